/*
 * Reads the marketplace's listing search into buy candidates, and fetches the lowest price and the
 * recent sales figures of one item. get_listings builds the search parameters in whole cents and
 * hands each good body to parse_csfloat_listings through _get_body, where an unreadable body
 * counts as a failed attempt. get_lowest_price and get_weekly_stats share the class-wide caches
 * under _cache_mu: a price lives PRICE_CACHE_TTL and weekly figures SALES_AVG_TTL. Expired weekly
 * figures are still returned when a fresh read fails, while an expired price never is.
 */
#include <fmt/format.h>
#include <simdjson.h>

#include <cmath>

#include "core/database.h"
#include "platforms/csfloat.h"
#include "platforms/csfloat_detail.h"
#include "platforms/simd_json.h"
#include "utils/log.h"
#include "utils/numfmt.h"
#include "utils/settings.h"

namespace corvane::platforms {

using namespace csfloat_detail;
using nlohmann::json;
namespace dom = simdjson::dom;

namespace {

constexpr const char* LISTINGS_PATH = "/listings";

// Ids come as text or whole numbers; anything else is no id.
std::optional<std::string> simd_id(dom::element value) {
  // Text is tried first, then signed, then unsigned whole numbers, so an id above the int64 range
  // still comes out in decimal.
  std::string_view text;
  if (value.get_string().get(text) == simdjson::SUCCESS) return std::string(text);
  int64_t n = 0;
  if (value.get_int64().get(n) == simdjson::SUCCESS) return std::to_string(n);
  uint64_t u = 0;
  if (value.get_uint64().get(u) == simdjson::SUCCESS) return std::to_string(u);
  return std::nullopt;
}

// A listing becomes a candidate only with a non-empty id, a positive price and an item name the
// settings allow; the price turns from cents into dollars (1234 -> 12.34).
std::optional<core::BuyCandidate> read_listing(dom::element entry,
                                               const utils::Settings* settings) {
  dom::object record;
  if (entry.get_object().get(record) != simdjson::SUCCESS) return std::nullopt;
  std::optional<std::string> id;
  std::optional<double> cents;
  std::string_view name;
  bool named = false;
  long long volume = 0;
  // One pass over the fields in any order; a key given twice keeps its last value, and unknown
  // keys are passed over.
  for (dom::key_value_pair field : record) {
    if (field.key == "id") {
      id = simd_id(field.value);
    } else if (field.key == "price") {
      cents = simd_number(field.value);
    } else if (field.key == "num_sales_recent") {
      // The bound keeps the cast to long long in range; a missing or out-of-range count leaves the
      // volume at 0.
      if (auto n = simd_number(field.value); n && std::fabs(*n) < 9e18)
        volume = static_cast<long long>(std::trunc(*n));
    } else if (field.key == "item") {
      // `named` records whether `item` carried a text name, so an item without one drops the whole
      // listing.
      named = field.value["market_hash_name"].get_string().get(name) == simdjson::SUCCESS;
    }
  }
  // Written as !(*cents > 0) so a NaN price is refused along with zero and negative ones.
  if (!id || id->empty() || !cents || !(*cents > 0) || !named) return std::nullopt;
  if (!listing_name_allowed(settings, name)) return std::nullopt;
  core::BuyCandidate candidate;
  candidate.id = std::move(*id);
  candidate.name.assign(name);
  candidate.buy_price = *cents / 100.0;
  candidate.platform = PLATFORM;
  candidate.volume = volume;
  return candidate;
}

}  // namespace

std::optional<ListingsPage> parse_csfloat_listings(std::string_view body,
                                                   const utils::Settings* settings,
                                                   const std::optional<std::string>& sent_cursor) {
  // One parser per thread, reused across calls; every element read from it is copied into strings
  // before returning, since the elements live in the parser's memory.
  thread_local dom::parser parser;
  dom::element answer;
  if (parser.parse(body.data(), body.size()).get(answer) != simdjson::SUCCESS) return std::nullopt;
  ListingsPage page;
  dom::array data;
  // A JSON body without a `data` list still counts as an answer: an empty page without a cursor,
  // which ends paging instead of making _get_body try again.
  if (answer["data"].get_array().get(data) != simdjson::SUCCESS) {
    log::debug("CSFloat GET {}: в ответе нет списка data", LISTINGS_PATH);
    return page;
  }
  for (dom::element entry : data) {
    if (auto candidate = read_listing(entry, settings))
      page.candidates.push_back(std::move(*candidate));
  }
  dom::element cursor;
  // A cursor that is absent, empty, or neither text nor a whole number leaves the page without
  // one, which ends the search.
  if (answer["cursor"].get(cursor) == simdjson::SUCCESS) {
    auto text = simd_id(cursor);
    if (text && !text->empty()) {
      if (sent_cursor && *text == *sent_cursor) {
        // The same page again would page forever: the search ends here.
        log::warning("CSFloat: курсор повторился, выдача закончена");
      } else {
        page.cursor = std::move(*text);
      }
    }
  }
  return page;
}

long long bound_cents(double dollars) {
  if (!std::isfinite(dollars) || dollars <= 0) return 0;
  // Huge amounts are capped at 1e14 cents so the multiplication and the cast cannot overflow.
  if (dollars >= 1e12) return 100'000'000'000'000LL;
  // The allowance only absorbs binary fractions (0.29 * 100 = 28.999...), never a real cent.
  return static_cast<long long>(std::trunc(dollars * 100 + 1e-6));
}

ListingsPage CSFloat::get_listings(std::optional<double> max_price,
                                   std::optional<std::string> cursor,
                                   std::optional<double> min_price) {
  try {
    // Without a bound the configured buy limits are used; both bounds are always sent, a
    // non-positive one as 0.
    const double highest = max_price.value_or(ctx_.config.MAX_BUY_PRICE);
    const double lowest = min_price.value_or(ctx_.config.MIN_BUY_PRICE);
    net::Pairs params{{"limit", std::to_string(PAGE_SIZE)},
                      {"max_price", std::to_string(bound_cents(highest))},
                      {"min_price", std::to_string(bound_cents(lowest))},
                      {"sort_by", "best_deal"},
                      {"type", "buy_now"}};
    if (ctx_.settings) {
      // The category parameter is added only when the settings exclude StatTrak, and the float
      // bounds only when the settings give an exterior range.
      if (utils::stattrak_excluded(*ctx_.settings)) params.emplace_back("category", "1");
      if (auto range = utils::exterior_float_range(*ctx_.settings)) {
        params.emplace_back("min_float", utils::format_number(range->first));
        params.emplace_back("max_float", utils::format_number(range->second));
      }
    }
    if (cursor && !cursor->empty()) params.emplace_back("cursor", *cursor);
    std::optional<ListingsPage> page;
    // The callback keeps the last parsed page; when no attempt succeeds the result is an empty
    // page with no cursor, and the Outcome itself is not looked at.
    _get_body(LISTINGS_PATH, params, [&](const std::string& body) {
      page = parse_csfloat_listings(body, ctx_.settings, cursor);
      return page.has_value();
    });
    return page.value_or(ListingsPage{});
  } catch (const std::exception& e) {
    log::debug("CSFloat GET {} ошибка: {}", LISTINGS_PATH, _scrub(e.what()));
    return {};
  }
}

// ------------------------------------------------------------------ lowest price

std::optional<double> CSFloat::cached_price(const std::string& market_hash_name) const {
  std::lock_guard lock(_cache_mu);
  auto it = _price_cache.find(market_hash_name);
  if (it == _price_cache.end()) return std::nullopt;
  // Age is measured on the monotonic clock so wall-clock changes cannot stretch a price's life; an
  // entry exactly PRICE_CACHE_TTL old counts as expired.
  if (ctx_.clock.mono_now() - it->second.second >= PRICE_CACHE_TTL) return std::nullopt;
  return it->second.first;
}

double CSFloat::get_lowest_price(const std::string& market_hash_name) {
  // A cached 0.0 means nobody offered the item when it was read.
  if (auto fresh = cached_price(market_hash_name)) return *fresh;
  // Past its cache age a price is unknown: money is never moved on what the market said hours
  // ago, also not while a rate-limit block keeps us from asking again.
  try {
    auto answer = _get(LISTINGS_PATH, {{"market_hash_name", market_hash_name},
                                       {"sort_by", "lowest_price"},
                                       {"type", "buy_now"},
                                       {"limit", "1"}})
                      .value_if_done();
    // A request that is not done (block, failure, lost answer) gives 0.0 and caches nothing, so
    // the next call asks again.
    if (!answer) return 0.0;
    const json& data = json_get(*answer, "data");
    if (!data.is_array()) return 0.0;
    double price = 0.0;
    if (!data.empty()) {
      auto cents = json_number(json_get(data.front(), "price"));
      // An unreadable or negative price gives 0.0 without caching it; only an empty `data` list
      // caches a 0.0.
      if (!cents || *cents < 0) {
        log::debug("CSFloat GET {}: нечитаемая цена для {}", LISTINGS_PATH, market_hash_name);
        return 0.0;
      }
      price = *cents / 100.0;
    }
    std::lock_guard lock(_cache_mu);
    // The lock covers only the write, so two threads may both fetch the same name; the later write
    // wins.
    _price_cache[market_hash_name] = {price, ctx_.clock.mono_now()};
    return price;
  } catch (const std::exception& e) {
    log::debug("CSFloat GET {} ошибка: {}", LISTINGS_PATH, _scrub(e.what()));
    return 0.0;
  }
}

// ------------------------------------------------------------------ weekly statistics

WeeklyStats weekly_stats_from_graph(const json& rows, long long cutoff_epoch) {
  WeeklyStats stats;
  double weighted = 0.0;
  std::vector<double> prices;
  for (const json& row : rows) {
    auto day = iso_epoch(json_get(row, "day"));
    // Rows without a readable day or older than the cutoff are skipped.
    if (!day || *day < cutoff_epoch) continue;
    const auto count_value = json_number(json_get(row, "count"));
    const long long count = count_value && std::fabs(*count_value) < 9e18
                                ? static_cast<long long>(std::trunc(*count_value))
                                : 0;
    const auto cents = json_number(json_get(row, "avg_price"));
    const double price = cents ? *cents / 100.0 : 0.0;
    // Rows with no sales or no positive price count neither toward the volume nor toward the
    // volatility.
    if (count <= 0 || !(price > 0)) continue;
    stats.volume += count;
    weighted += price * static_cast<double>(count);
    prices.push_back(price);
  }
  // Traced: 10 sales at 2.00 and 30 at 3.00 give volume 40, weighted 110, average 2.75.
  stats.avg_price =
      stats.volume > 0 ? core::round2(weighted / static_cast<double>(stats.volume)) : 0.0;
  // Volatility needs at least three days: the sample standard deviation of the unweighted daily
  // prices as a percent of their mean, e.g. 1, 2, 3 -> mean 2, deviation 1, 50.00.
  if (prices.size() >= 3) {
    double mean = 0.0;
    for (double p : prices)
      mean += p;
    mean /= static_cast<double>(prices.size());
    if (mean > 0) {
      double squares = 0.0;
      for (double p : prices)
        squares += (p - mean) * (p - mean);
      const double deviation = std::sqrt(squares / static_cast<double>(prices.size() - 1));
      stats.volatility = core::round2(deviation / mean * 100.0);
    }
  }
  return stats;
}

std::optional<WeeklyStats> CSFloat::get_weekly_stats(const std::string& market_hash_name,
                                                     int days) {
  // Keyed by the period too: a 30-day question must not get a 7-day answer.
  const auto key = std::make_pair(market_hash_name, days);
  std::optional<WeeklyStats> kept;
  {
    std::lock_guard lock(_cache_mu);
    if (auto it = _sales_avg_cache.find(key); it != _sales_avg_cache.end()) {
      if (ctx_.clock.mono_now() - it->second.second < SALES_AVG_TTL) return it->second.first;
      // An expired entry is kept to fall back on if the fresh read fails.
      kept = it->second.first;
    }
  }
  try {
    // The name is escaped because it travels as a path segment.
    const std::string endpoint = "/history/" + net::url_escape(market_hash_name) + "/graph";
    auto answer = _get(endpoint).value_if_done();
    // A failed or non-list answer returns the expired figures if any, else nothing, and caches
    // nothing.
    if (!answer || !answer->is_array()) return kept;
    // The cutoff uses the wall clock in Unix seconds, matching the rows' ISO days; 7 days reach
    // back 604800 seconds.
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(ctx_.clock.now().time_since_epoch())
            .count();
    WeeklyStats stats =
        weekly_stats_from_graph(*answer, now - static_cast<long long>(days) * 86400);
    std::lock_guard lock(_cache_mu);
    _sales_avg_cache[key] = {stats, ctx_.clock.mono_now()};
    return stats;
  } catch (const std::exception& e) {
    log::debug("CSFloat GET /history ошибка: {}", _scrub(e.what()));
    return kept;
  }
}

}  // namespace corvane::platforms
