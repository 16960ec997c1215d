// The scan cycle's market data: sell prices, price history, volumes and the CSFloat gate.
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <unordered_set>

#include "bot/scan_cycle.h"
#include "net/masking.h"
#include "utils/fileio.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/numfmt.h"
#include "utils/text.h"

namespace corvane::bot {

using namespace std::chrono_literals;
using nlohmann::json;
using utils::format_number;

namespace {

// Every caught exception text in this file passes through net::redact before it reaches a log
// line.
std::string error_text(const std::exception& e) {
  return net::redact(e.what());
}

// A setting as the user wrote it, for a warning line: one line, not too long.
std::string shown(const json& value) {
  // The dump is escaped before it is cut to 60 characters, so a newline inside a string setting
  // cannot split the warning line.
  return utils::shorten(utils::escape_control(value.dump()), 60);
}

// A number setting that must be finite and at least `floor` (above it when `strict`); anything
// else falls back to the environment's value with a WARNING.
double number_setting(const utils::Settings& settings, const char* key, double fallback,
                      double floor, bool strict) {
  // Worked cases: with floor 0 and strict false, 0 is accepted and -1 falls back; with strict true
  // (MAX_BUY_PRICE), 0 also falls back. NaN and infinity fail the isfinite test either way.
  const json value = settings.get(key);
  // A flag is no number, even though JSON readers would make 1 of true.
  const auto n = value.is_boolean() ? std::nullopt : utils::json_number(value);
  if (n && std::isfinite(*n) && (strict ? *n > floor : *n >= floor)) return *n;
  log::warning("Настройка {}={} недопустима — использую {}", key, shown(value),
               format_number(fallback));
  // The fallback is returned as given; it is not itself checked against floor.
  return fallback;
}

// Moves every entry whose key is not in its normalised form to that form (the value stays in
// place); when two spellings meet, `better(kept, other)` says whether the other one wins.
template <class Map, class Better>
void rekey_by_normalised_name(Map& map, Better better) {
  // The renames are collected first and applied afterwards, because extracting and inserting while
  // iterating the map would invalidate the loop's iterators.
  std::vector<std::pair<std::string, std::string>> moves;  // as spelt, normalised
  for (const auto& entry : map) {
    std::string key = config::normalize_name(entry.first);
    if (key != entry.first) moves.emplace_back(entry.first, std::move(key));
  }
  for (auto& [spelt, key] : moves) {
    // extract keeps the entry's value without copying it. When the normalised key is already taken
    // and better says no, the extracted node is dropped here. With three spellings of one name,
    // each later spelling is weighed against whichever value currently holds the key.
    auto node = map.extract(spelt);
    auto kept = map.find(key);
    if (kept == map.end()) {
      node.key() = std::move(key);
      map.insert(std::move(node));
    } else if (better(kept->second, node.mapped())) {
      kept->second = std::move(node.mapped());
    }
  }
}

}  // namespace

void key_by_normalised_name(SellPrices& prices) {
  rekey_by_normalised_name(prices, [](double kept, double other) { return other < kept; });
}

void key_by_normalised_name(platforms::BulkPriceMap& bulk) {
  rekey_by_normalised_name(
      bulk, [](const platforms::BulkPrice& kept, const platforms::BulkPrice& other) {
        const bool kept_priced = kept.price > 0 && std::isfinite(kept.price);
        const bool other_priced = other.price > 0 && std::isfinite(other.price);
        // A priced record beats an unpriced one whatever the numbers: kept 0 against other 12.00
        // takes 12.00. Between two records with equal prices, the higher liquidity wins, e.g.
        // liquidity 7 over 3.
        if (kept_priced != other_priced) return other_priced;
        if (other.price != kept.price) return other.price < kept.price;
        return other.liquidity() > kept.liquidity();
      });
}

CycleLimits read_cycle_limits(const utils::Settings& settings, const config::Config& cfg) {
  CycleLimits l;
  l.min_profit_pct = number_setting(settings, "MIN_PROFIT_PCT", cfg.MIN_PROFIT_PCT, 0, false);
  const double volume = number_setting(settings, "MIN_VOLUME", cfg.MIN_VOLUME, 0, false);
  // Volumes at or above 1e15 are clamped so the cast to long long cannot overflow. Below that, the
  // fraction is dropped, so 12.9 becomes 12.
  l.min_volume = volume >= 1e15 ? 1'000'000'000'000'000LL : static_cast<long long>(volume);
  l.max_volatility =
      number_setting(settings, "MAX_PRICE_VOLATILITY", cfg.MAX_PRICE_VOLATILITY, 0, false);
  l.min_buy_price = number_setting(settings, "MIN_BUY_PRICE", cfg.MIN_BUY_PRICE, 0, false);
  l.max_buy_price = number_setting(settings, "MAX_BUY_PRICE", cfg.MAX_BUY_PRICE, 0, true);

  // Only a JSON boolean is accepted here; a string "true" or the number 1 falls back to true.
  const json confirm = settings.get("BUY_CONFIRMATION");
  if (confirm.is_boolean()) {
    l.buy_confirmation = confirm.get<bool>();
  } else {
    // Asking is the safe side: a purchase then waits for the user.
    log::warning("Настройка BUY_CONFIRMATION={} недопустима — использую true", shown(confirm));
    l.buy_confirmation = true;
  }

  // The negated test also catches a config fallback of 0 or NaN, which number_setting returns
  // unchecked. For example, MIN 5 and MAX 3 trips the first test.
  if (l.min_buy_price > l.max_buy_price || !(l.max_buy_price > 0)) {
    // No guess at what the user meant: nothing is searched or bought until it is fixed.
    log::warning("MIN_BUY_PRICE ${} выше MAX_BUY_PRICE ${} — поиск и покупка пропущены",
                 format_number(l.min_buy_price), format_number(l.max_buy_price));
    l.usable = false;
  }
  return l;
}

// The cursor is written as JSON null when absent. The auto_paused key appears only while the bot
// is paused by itself and is left out otherwise.
void write_bot_state(const std::filesystem::path& file, const CycleState& state,
                     long long wp_cache_offset, bool paused) {
  json data{{"cf_cursor", state.cf_cursor ? json(*state.cf_cursor) : json(nullptr)},
            {"mc_offset", state.mc_offset},
            {"wp_cache_offset", wp_cache_offset},
            {"cf_cursor_reset", state.cf_cursor_reset},
            {"buy_platform_idx", state.buy_platform_idx},
            {"paused", paused}};
  // The whole object is handed to write_json_atomic in one call.
  if (paused && state.auto_paused) data["auto_paused"] = true;
  utils::write_json_atomic(file, data);
}

// The lookup uses the normalised name, so bulk entries kept under any other spelling never match.
// A candidate with no match gets volume 0, yet it is still marked as sourced from mc_bulk.
void ScanCycle::_enrich_volume_from_mc(std::vector<core::BuyCandidate>& candidates,
                                       const platforms::BulkPriceMap& bulk) {
  for (auto& c : candidates) {
    auto it = bulk.find(config::normalize_name(c.name));
    c.volume = it == bulk.end() ? 0 : it->second.liquidity();
    c.vol_src = "mc_bulk";
  }
}

// Any throw, including the one for an unknown platform, is logged and turned into an empty map, so
// callers see "no prices" rather than an exception. A successful result is re-keyed with the
// cheaper spelling winning.
SellPrices ScanCycle::load_platform_prices(const std::string& platform) {
  SellPrices out;
  try {
    if (platform == "marketcsgo") {
      for (const auto& [name, record] : d_.markets.marketcsgo_bulk()) {
        if (record.price > 0 && std::isfinite(record.price)) out.emplace(name, record.price);
      }
    } else if (platform == "csfloat") {
      if (d_.markets.csfloat_rate_limited()) {
        log::warning("CSFloat: rate limit активен, пропускаю");
        return {};
      }
      std::optional<std::string> cursor;
      for (int page = 0; page < 4; ++page) {
        // The pause and the stop check happen only between pages: at most four pages, each after
        // the first preceded by a 2 s wait that ends the loop when pause_for returns true.
        if (page > 0 && (winding_down() || pause_for(2000ms))) break;
        // Buy-side listings serve as sell prices here, bounded by SELL_PRICE_CAP above and the
        // config's MIN_BUY_PRICE below.
        auto got = d_.markets.get_listings("csfloat", SELL_PRICE_CAP, cursor, d_.cfg.MIN_BUY_PRICE);
        for (const auto& c : got.candidates) {
          if (c.name.empty() || !(c.buy_price > 0) || !std::isfinite(c.buy_price)) continue;
          auto [it, fresh] = out.emplace(c.name, c.buy_price);
          // A repeated name keeps its cheapest listing: 7.20 followed by 6.90 leaves 6.90.
          if (!fresh && c.buy_price < it->second) it->second = c.buy_price;
        }
        cursor = got.cursor;
        // A missing cursor means the last page was read.
        if (!cursor) break;
      }
      log::info("CSFloat цены загружены: {} предметов", out.size());
    } else if (platform == "waxpeer" || platform == "shadowpay") {
      // Tens of thousands of names: filtered where they lie rather than copied.
      out = d_.markets.price_list(platform);
      std::erase_if(out, [](const auto& entry) {
        return !(entry.second > 0 && std::isfinite(entry.second));
      });
      log::info("{} цены загружены: {} предметов", platform == "waxpeer" ? "Waxpeer" : "ShadowPay",
                out.size());
    } else {
      throw std::runtime_error("Платформа '" + platform + "' не подключена");
    }
  } catch (const std::exception& e) {
    log::error("Ошибка загрузки цен {}: {}", platform, error_text(e));
    return {};
  }
  key_by_normalised_name(out);
  return out;
}

// Only sales from the last 604800 s (seven days) by the injected clock are kept. For example, with
// the clock at 1,000,000, the cutoff is 395,200. Malformed entries and entries with an unreadable
// time are skipped one by one.
core::PriceHistory ScanCycle::get_price_history(const std::string& name) {
  core::PriceHistory out;
  // The analysis of a cycle that is stopping is not acted on: no more look-ups.
  if (winding_down()) return out;
  try {
    const json info = d_.markets.marketcsgo_item_history(name);
    const json& history = utils::json_get(info, "history");
    if (!history.is_array()) return {};
    const double since = d_.clock.epoch_seconds() - 604800.0;
    for (const auto& entry : history) {
      if (!entry.is_array() || entry.size() < 2) continue;
      // Booleans are refused for the same reason as in number_setting.
      const auto when = entry[0].is_boolean() ? std::nullopt : utils::json_number(entry[0]);
      if (!when) continue;
      if (*when < since) continue;
      const auto price = entry[1].is_boolean() ? std::nullopt : utils::json_number(entry[1]);
      // One price that is no number makes the whole history unusable.
      if (!price) return {};
      out.emplace_back(*price);
    }
  } catch (const std::exception& e) {
    log::debug("История цен {} недоступна: {}", name, error_text(e));
    return {};
  }
  return out;
}

// The batch pages seed the map. Each remaining candidate name is then tried once: first the free
// cache, then a live look-up while the per-cycle budget lasts.
SellPrices ScanCycle::csfloat_sell_prices(const std::vector<core::BuyCandidate>& candidates) {
  SellPrices prices = load_platform_prices("csfloat");
  const size_t seeded = prices.size();
  int lookups = 0;
  bool blocked = false;
  std::unordered_set<std::string> asked;
  for (const auto& c : candidates) {
    const std::string key = config::normalize_name(c.name);
    // asked stops a name that appears in several candidates from being tried twice.
    if (prices.count(key) || !asked.insert(key).second) continue;
    std::optional<double> cached;
    try {
      cached = d_.markets.csfloat_cached_price(key);
    } catch (const std::exception&) {
    }
    if (cached) {
      // A cached 0 says nobody offers it: neither used nor asked again.
      if (*cached > 0) prices.emplace(key, *cached);
      continue;
    }
    // Once blocked or out of budget, the loop still runs on, so later names can still be served
    // from the cache.
    if (blocked || lookups >= CSFLOAT_SELL_LOOKUPS_PER_CYCLE) continue;
    if (winding_down()) break;
    // A block answers every look-up with "unknown" without asking: none is spent on it.
    if ((blocked = d_.markets.csfloat_rate_limited())) continue;
    try {
      const double p = d_.markets.get_lowest_price("csfloat", key);
      // The budget is spent only when the call returns; a throwing look-up costs nothing.
      ++lookups;
      if (p > 0 && std::isfinite(p)) prices.emplace(key, p);
    } catch (const std::exception& e) {
      log::debug("CSFloat цена {} недоступна: {}", c.name, error_text(e));
    }
  }
  log::info("CSFloat цены продажи: {} предметов (батч {} + запросов {}/{})", prices.size(), seeded,
            lookups, CSFLOAT_SELL_LOOKUPS_PER_CYCLE);
  return prices;
}

// Each sell platform gets one source: the CSFloat mix, the cycle's bulk map, per-candidate
// look-ups when buying on marketcsgo, or the platform's full list. A winding-down cycle stops
// before the next platform.
core::PlatformPrices ScanCycle::collect_sell_prices(
    const std::string& buy_platform, const std::vector<std::string>& sell_platforms,
    const std::vector<core::BuyCandidate>& candidates, const platforms::BulkPriceMap& bulk) {
  core::PlatformPrices all;
  for (const auto& sp : sell_platforms) {
    if (winding_down()) break;
    log::info("Загружаю цены с {}...", sp);
    SellPrices prices;
    if (sp == "csfloat") {
      prices = csfloat_sell_prices(candidates);
    } else if (sp == "marketcsgo" && !bulk.empty()) {
      // Only the candidates' names are ever looked up; the count is the whole list's.
      size_t usable = 0;
      for (const auto& [name, record] : bulk)
        usable += record.price > 0 && std::isfinite(record.price);
      for (const auto& c : candidates) {
        std::string key = config::normalize_name(c.name);
        auto it = bulk.find(key);
        if (it != bulk.end() && it->second.price > 0 && std::isfinite(it->second.price))
          prices.emplace(std::move(key), it->second.price);
      }
      log::info("MarketCSGO цены из кэша цикла: {} предметов", usable);
    } else if (buy_platform == "marketcsgo") {
      for (const auto& c : candidates) {
        if (winding_down()) break;
        std::string key = config::normalize_name(c.name);
        // Duplicate candidate names are looked up once.
        if (prices.count(key)) continue;
        try {
          const double p = d_.markets.get_lowest_price(sp, key);
          if (p > 0 && std::isfinite(p)) prices.emplace(std::move(key), p);
        } catch (const std::exception& e) {
          log::debug("Цена {} на {} недоступна: {}", c.name, sp, error_text(e));
        }
      }
    } else {
      prices = load_platform_prices(sp);
    }
    all[sp] = std::move(prices);
  }
  std::vector<std::string> keys;
  keys.reserve(candidates.size());
  for (const auto& c : candidates)
    keys.push_back(config::normalize_name(c.name));
  std::vector<std::string> parts;
  for (const auto& sp : sell_platforms) {
    const auto& prices = all[sp];
    size_t priced = 0;
    // The total is the candidate count, duplicates included: three candidates with two priced log
    // "waxpeer: 2/3".
    for (const auto& key : keys)
      priced += prices.count(key);
    parts.push_back(fmt::format("{}: {}/{}", sp, priced, candidates.size()));
  }
  log::info("Цены продажи получены — {}", fmt::join(parts, ", "));
  return all;
}

// Checks are made only until MAX_BUYS_PER_CYCLE opportunities have been kept. After that, the rest
// pass through unchecked in their given order, as do those for platforms outside the CSFloat data
// list or with no weekly stats.
std::vector<core::Opportunity> ScanCycle::_apply_csfloat_gate(
    std::vector<core::Opportunity> opportunities) {
  if (opportunities.empty()) return opportunities;
  // The cycle's checked thresholds, so a bad setting cannot switch the gate off.
  const CycleLimits limits = limits_ ? *limits_ : read_cycle_limits(d_.settings, d_.cfg);
  const long long min_volume = limits.min_volume;
  const double max_volatility = limits.max_volatility;
  // When all three tests are switched off, no stats are requested at all.
  if (min_volume <= 0 && max_volatility <= 0 && SOLD_BELOW_MIN_MARGIN <= 0) return opportunities;

  // A negative setting clamps to 0, and then every opportunity passes unchecked.
  const size_t keep_goal = static_cast<size_t>(std::max(d_.cfg.MAX_BUYS_PER_CYCLE, 0));
  std::vector<core::Opportunity> kept;
  kept.reserve(opportunities.size());
  for (auto& o : opportunities) {
    // A stopping cycle keeps the rest unchecked rather than dropping them, and makes no more stats
    // requests.
    if (kept.size() >= keep_goal || winding_down()) {
      kept.push_back(std::move(o));
      continue;
    }
    const bool data_platform =
        std::find(_CSFLOAT_DATA_SELL_PLATFORMS.begin(), _CSFLOAT_DATA_SELL_PLATFORMS.end(),
                  o.sell_platform) != _CSFLOAT_DATA_SELL_PLATFORMS.end();
    if (!data_platform) {
      kept.push_back(std::move(o));
      continue;
    }
    std::optional<platforms::WeeklyStats> stats;
    try {
      stats = d_.markets.csfloat_weekly_stats(o.name);
    } catch (const std::exception& e) {
      log::debug("CSFloat недельная статистика недоступна для {}: {}", o.name, error_text(e));
    }
    // A failed or empty stats read keeps the opportunity.
    if (!stats) {
      kept.push_back(std::move(o));
      continue;
    }
    if (min_volume > 0 && stats->volume < min_volume) {
      log::info(
          "⏭️  {} ({}) — отсеян: объём продаж CSFloat за 7д {} < {}",
          o.name, o.sell_platform, stats->volume, min_volume);
      continue;
    }
    if (max_volatility > 0 && stats->volatility > max_volatility) {
      log::info(
          "⏭️  {} ({}) — отсеян: волатильность CSFloat за 7д {}% > {}%",
          o.name, o.sell_platform, format_number(stats->volatility), format_number(max_volatility));
      continue;
    }
    // The market's own minimum comes first, then the planned sell price. With a margin of 0.1, a
    // minimum of 10.00 gives a floor of 9.00, so an average of 8.90 is dropped.
    const double market_min =
        o.market_sell_price > 0 ? o.market_sell_price : (o.sell_price > 0 ? o.sell_price : 0.0);
    // This test applies only to CSFloat sales, while the volume and volatility tests apply to
    // every data platform.
    if (o.sell_platform == "csfloat" && stats->avg_price > 0 && market_min > 0 &&
        stats->avg_price < market_min * (1 - SOLD_BELOW_MIN_MARGIN)) {
      log::info(
          "⏭️  {} — отсеян: средняя продаж CSFloat ${:.2f} ниже "
          "текущего "
          "минимума "
          "${:.2f} "
          "более чем на {:.0f}%",
          o.name, stats->avg_price, market_min, SOLD_BELOW_MIN_MARGIN * 100);
      continue;
    }
    kept.push_back(std::move(o));
  }
  return kept;
}

}  // namespace corvane::bot
