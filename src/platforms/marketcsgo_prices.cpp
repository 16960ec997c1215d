#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platforms/marketcsgo.h"
#include "platforms/marketcsgo_detail.h"
#include "utils/log.h"
#include "utils/numfmt.h"

#include "platforms/simd_json.h"

namespace corvane::platforms {

using namespace marketcsgo_detail;
namespace dom = simdjson::dom;

namespace {

constexpr const char* PRICES_ENDPOINT = "/prices/USD.json";

// A liquidity figure: absent for null, 0 when it cannot be read; `state` says which.
std::optional<long long> figure_of(dom::element value, BulkPrice::Figure& state) {
  if (value.is_null()) {
    state = BulkPrice::Figure::Null;
    return std::nullopt;
  }
  auto number = simd_number(value);
  if (!number || std::fabs(*number) >= 9e18) {
    state = BulkPrice::Figure::Unreadable;
    return 0;
  }
  state = BulkPrice::Figure::Number;
  return static_cast<long long>(std::trunc(*number));
}

// Reads one record; false when it has no readable price. `name` is its market_hash_name.
bool read_record(dom::object record, BulkPrice& out, std::string_view& name) {
  bool priced = false;
  for (dom::key_value_pair field : record) {
    const std::string_view key = field.key;
    if (key == "price") {
      auto price = simd_number(field.value);
      priced = price.has_value();
      if (priced) out.price = *price;
    } else if (key == "market_hash_name") {
      std::string_view text;
      name = field.value.get_string().get(text) ? std::string_view{} : text;
    } else if (key == "volume") {
      out.volume = figure_of(field.value, out.volume_figure);
    } else if (key == "count") {
      out.count = figure_of(field.value, out.count_figure);
    }
  }
  return priced;
}

// Four buckets per record: inserting into an empty bucket touches only the newest node, so
// building the 30,000-name map does not wait on a cache miss for nearly every record. A list
// far longer than any real one only gets the usual table.
void reserve_sparse(BulkPriceMap& map, size_t records) {
  constexpr size_t SPARSE_UP_TO = 250'000;
  map.rehash(records <= SPARSE_UP_TO ? records * 4 : records);
}

// One hash and one look-up per record (insert_or_assign looks the name up twice here).
void put(BulkPriceMap& map, std::string_view name, BulkPrice&& price) {
  auto [it, inserted] = map.try_emplace(std::string(name), std::move(price));
  if (!inserted) it->second = std::move(price);
}

}  // namespace

PriceListBody parse_price_list(const std::string& body) {
  PriceListBody out;
  // Reused per thread: the parser keeps its buffers between the scan cycles' lists.
  thread_local dom::parser parser;
  dom::element root;
  // Read in place when the text already has room for the parser's padding, else copied.
  if (parser.parse(body).get(root) != simdjson::SUCCESS) return out;
  out.kind = PriceListBody::Kind::Prices;

  dom::object answer;
  if (root.get_object().get(answer) != simdjson::SUCCESS) return out;
  dom::element success;
  if (answer["success"].get(success) == simdjson::SUCCESS && !simd_truthy(success)) {
    out.kind = PriceListBody::Kind::Refused;
    dom::element error;
    std::string_view text;
    if (answer["error"].get(error) != simdjson::SUCCESS || error.is_null()) {
      out.error = "unknown";
    } else if (error.get_string().get(text) == simdjson::SUCCESS) {
      out.error = std::string(text);
    } else {
      out.error = simdjson::minify(error);
    }
    return out;
  }

  dom::element items;
  if (answer["items"].get(items) != simdjson::SUCCESS) return out;
  std::string first_name;
  dom::array list;
  dom::object map;
  if (items.get_array().get(list) == simdjson::SUCCESS) {
    reserve_sparse(out.prices, list.size());
    for (dom::element entry : list) {
      dom::object record;
      if (entry.get_object().get(record) != simdjson::SUCCESS) continue;
      BulkPrice price;
      std::string_view name;
      if (!read_record(record, price, name) || name.empty()) continue;
      if (first_name.empty()) first_name = name;
      // A later record of the same name replaces the earlier one.
      put(out.prices, name, std::move(price));
    }
  } else if (items.get_object().get(map) == simdjson::SUCCESS) {
    reserve_sparse(out.prices, map.size());
    for (dom::key_value_pair field : map) {
      dom::object record;
      if (field.key.empty() || field.value.get_object().get(record) != simdjson::SUCCESS) continue;
      BulkPrice price;
      std::string_view own_name;  // the key names the item already
      if (!read_record(record, price, own_name)) continue;
      if (first_name.empty()) first_name.assign(field.key);
      put(out.prices, field.key, std::move(price));
    }
  }
  if (!first_name.empty()) out.sample_price = out.prices.at(first_name).price;
  return out;
}

std::optional<PriceListBody> MarketCSGO::fetch_price_list() {
  // The same discipline as get(), without a JSON tree of the whole list.
  spacing_.wait(MIN_INTERVAL, ctx_.clock, ctx_.sleeper);
  std::optional<PriceListBody> out;
  send_raw_with_retries(
      ctx_.http, ctx_.sleeper, make_request(net::Method::Get, PRICES_ENDPOINT, {}), get_policy(),
      Effect::Reads,
      [&](int attempt, const std::string& masked_error) {
        return scrub(fmt::format("MarketCSGO GET {} ошибка (попытка {}): {}", PRICES_ENDPOINT,
                                 attempt, masked_error));
      },
      [&](const net::Response& response) {
        PriceListBody body = parse_price_list(response.body);
        switch (body.kind) {
          case PriceListBody::Kind::Refused: {
            const std::string error = scrub(body.error);
            log::error("MarketCSGO error: {}", error);
            return Outcome<>::no(Verdict::Refused, "refused: " + reason_text(error));
          }
          case PriceListBody::Kind::Prices:
            out = std::move(body);
            return Outcome<>::ok();
          default:
            return Outcome<>::no(Verdict::Failed, "not JSON");
        }
      });
  return out;
}

BulkPriceMap MarketCSGO::get_prices() {
  try {
    auto body = fetch_price_list();
    if (!body || body->prices.empty()) return {};
    if (!_prices_format_checked.exchange(true)) {
      const double sample = body->sample_price.value_or(0.0);
      if (sample > 1000) {
        // clang-format off
        log::error("⚠️ MarketCSGO /prices/USD.json: цена {} > 1000 — возможно формат не USD! "
                   "Проверьте нормализацию цен.",
                   utils::format_number(sample));
        // clang-format on
      } else {
        log::debug("MarketCSGO /prices/USD.json: формат цен OK (sample={:.2f} USD)", sample);
      }
    }
    return std::move(body->prices);
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET {} ошибка: {}", PRICES_ENDPOINT, scrub(e.what()));
    return {};
  }
}

std::vector<core::BuyCandidate> MarketCSGO::get_listings(std::optional<double> max_price,
                                                         std::optional<double> min_price) {
  const double highest = max_price.value_or(ctx_.config.MAX_BUY_PRICE);
  const double lowest = min_price.value_or(ctx_.config.MIN_BUY_PRICE);
  std::vector<core::BuyCandidate> out;
  try {
    for (auto& [name, record] : get_prices()) {
      if (!listing_name_allowed(ctx_.settings, name)) continue;
      if (!(record.price >= lowest && record.price <= highest)) continue;
      const auto volume = record.listing_volume();
      if (!volume) continue;
      core::BuyCandidate candidate;
      candidate.name = name;
      candidate.buy_price = record.price;
      candidate.platform = PLATFORM;
      candidate.volume = *volume;
      out.push_back(std::move(candidate));
    }
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET {} ошибка: {}", PRICES_ENDPOINT, scrub(e.what()));
    out.clear();
  }
  // The map has no order of its own; the caller's stable sort by price then sees a fixed one.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.buy_price != b.buy_price ? a.buy_price < b.buy_price : a.name < b.name;
  });
  return out;
}

ListingsPage MarketCSGO::get_listings(std::optional<double> max_price,
                                      std::optional<std::string> cursor,
                                      std::optional<double> min_price) {
  (void)cursor;
  return {get_listings(max_price, min_price), std::nullopt};
}

}  // namespace corvane::platforms
