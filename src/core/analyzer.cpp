#include "core/analyzer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <unordered_set>

#include "core/database.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/numfmt.h"
#include "utils/settings.h"
#include "utils/text.h"

namespace corvane::core {

namespace {

using Json = nlohmann::json;

// A history entry that cannot be read as a price poisons the whole history.
struct BadEntry {};

// Python-like float(): numbers, booleans and numeric text; anything else is a BadEntry.
double to_number(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) throw BadEntry{};
  if (auto n = utils::number_from_text(v.get_ref<const std::string&>())) return *n;
  throw BadEntry{};
}

// Entries that are absent, zero or empty don't count as sales; they are skipped, not errors.
bool is_blank(const Json& v) {
  return !utils::json_truthy(v);
}

// Cents the way round2 gives them, without its text round trip where that cannot matter: below
// 1e7 the product v * 100 is within 1e-7 of the exact one, so unless it lies that close to a
// half cent, rounding it gives the same whole number of cents, and k / 100.0 is the nearest
// double to k cents just as reading "k/100" back would be.
double cents(double v) {
  if (!(std::fabs(v) < 1e7)) return round2(v);
  const double x = v * 100.0;
  const double k = std::round(x);
  if (std::fabs(std::fabs(x - k) - 0.5) < 1e-6) return round2(v);
  return k / 100.0;
}

// One sell platform of the run, resolved once so the per-item work is a single name lookup.
struct SellSide {
  const std::string* platform;
  const std::unordered_map<std::string, double>* prices;  // null: no prices for it
  const std::unordered_map<std::string, double>* fees;    // null: flat fee only
  double flat_fee;
};

std::vector<SellSide> resolve_sell_sides(const std::string& buy_platform,
                                         const std::vector<std::string>& sell_platforms,
                                         const PlatformPrices& sell_prices,
                                         const PlatformPrices* item_fees) {
  std::vector<SellSide> out;
  out.reserve(sell_platforms.size());
  for (const auto& p : sell_platforms) {
    if (p == buy_platform) continue;
    SellSide side{&p, nullptr, nullptr, config::fee_of(p)};
    if (auto it = sell_prices.find(p); it != sell_prices.end()) side.prices = &it->second;
    if (item_fees) {
      if (auto it = item_fees->find(p); it != item_fees->end()) side.fees = &it->second;
    }
    out.push_back(side);
  }
  return out;
}

std::string error_text(const std::exception_ptr& err) {
  try {
    std::rethrow_exception(err);
  } catch (const std::exception& e) {
    // Request errors may carry the address with its API key.
    return net::redact(e.what());
  } catch (...) {
    return "неизвестная ошибка";
  }
}

}  // namespace

Profit calc_profit(double buy_price, double sell_price, std::string_view sell_platform,
                   std::optional<double> fee) {
  const double f = fee ? *fee : config::fee_of(sell_platform);
  const double profit = sell_price * (1.0 - f) - buy_price;
  const double pct = buy_price > 0 ? profit / buy_price * 100.0 : 0.0;
  return {cents(pct), cents(profit)};
}

Volatility check_volatility(const PriceHistory& history, std::optional<double> max_volatility,
                            const config::Config& config) {
  const double limit = max_volatility ? *max_volatility : config.MAX_PRICE_VOLATILITY;
  const Volatility unusable{};
  if (history.size() < 3) return unusable;

  std::vector<double> prices;
  prices.reserve(history.size());
  try {
    for (const auto& entry : history) {
      if (is_blank(entry)) continue;
      const double p = to_number(entry);
      if (p > 0) prices.push_back(p);  // NaN fails this too
    }
  } catch (const BadEntry&) {
    return unusable;
  }
  if (prices.size() < 3) return unusable;

  long double sum = 0;
  for (double p : prices)
    sum += p;
  const long double n = static_cast<long double>(prices.size());
  const long double mean = sum / n;
  long double squares = 0;
  for (double p : prices)
    squares += (p - mean) * (p - mean);
  const double avg = static_cast<double>(mean);
  const double vol = static_cast<double>(std::sqrt(squares / (n - 1)) / mean * 100.0L);
  // An infinite price can't be averaged into anything meaningful.
  if (!std::isfinite(avg) || !std::isfinite(vol)) return unusable;
  return {vol <= limit, cents(avg), cents(vol)};
}

std::vector<Opportunity> find_best_opportunities(
    const std::vector<BuyCandidate>& candidates, const std::string& buy_platform,
    const std::vector<std::string>& sell_platforms, const PlatformPrices& sell_prices,
    const HistoryFunction& history, const utils::Settings& settings, const config::Config& config,
    const AnalysisLimits& limits, const PlatformPrices* item_fees, AnalysisCounters* counters) {
  const double min_profit = limits.min_profit_pct.value_or(config.MIN_PROFIT_PCT);
  const long long min_volume = limits.min_volume.value_or(config.MIN_VOLUME);
  const double max_volatility = limits.max_volatility.value_or(config.MAX_PRICE_VOLATILITY);
  const double min_price = limits.min_buy_price.value_or(config.MIN_BUY_PRICE);
  const double max_price = limits.max_buy_price.value_or(config.MAX_BUY_PRICE);

  const auto sides = resolve_sell_sides(buy_platform, sell_platforms, sell_prices, item_fees);
  // Arguments of skipped lines are costly to format; build them only when someone listens.
  const bool debug = log::enabled(log::Level::Debug);

  AnalysisCounters c;
  std::vector<Opportunity> found;
  std::unordered_set<std::string> seen;
  seen.reserve(candidates.size());
  std::string lower;

  for (const auto& cand : candidates) {
    const std::string& name = cand.name;
    // Each marketplace spells a name its own way; the price maps are keyed by one spelling.
    const std::string key = config::normalize_name(name);
    if (key.empty() || !seen.insert(key).second) continue;
    ++c.checked;

    if (config::is_blacklisted(name, lower)) {
      ++c.blacklist;
      if (debug) log::debug("⏭️  {} — отсеян (чёрный список)", name);
      continue;
    }
    if (!utils::skin_name_allowed(settings, name)) {
      ++c.name_filter;
      if (debug)
        log::debug("⏭️  {} — отсеян (фильтр по названиям)", name);
      continue;
    }
    const double buy_price = cand.buy_price;
    if (!(buy_price > 0) || buy_price < min_price || buy_price > max_price) {
      ++c.price;
      if (debug) {
        log::debug(
            "⏭️  {} — отсеян (цена покупки ${} вне диапазона "
            "${}–${})",
            name, utils::format_number(buy_price), utils::format_number(min_price),
            utils::format_number(max_price));
      }
      continue;
    }
    if (cand.volume <= 0 || cand.volume < min_volume) {
      ++c.volume;
      if (debug) {
        log::debug("⏭️  {} — отсеян (объём {} < {})", name,
                   utils::format_number(cand.volume), utils::format_number(min_volume));
      }
      continue;
    }

    bool sell_seen = false;
    bool volatility_failed = false;
    // Names are analysed once per run, so the history of this candidate is the run's only
    // lookup for its name; a throw leaves it unset and the next platform asks again.
    std::optional<Volatility> vol;
    struct Best {
      const SellSide* side;
      double sell_price;
      double fee;
      Profit profit;
    };
    std::optional<Best> best;

    for (const auto& side : sides) {
      if (!side.prices) continue;
      const auto pit = side.prices->find(key);
      if (pit == side.prices->end()) continue;
      const double sell_price = pit->second;
      if (!(sell_price > 0) || !std::isfinite(sell_price)) continue;
      sell_seen = true;

      double fee = side.flat_fee;
      if (side.fees) {
        if (auto fit = side.fees->find(key); fit != side.fees->end()) fee = fit->second;
      }
      const Profit profit = calc_profit(buy_price, sell_price, *side.platform, fee);
      if (profit.profit_pct < min_profit) continue;

      if (!vol) {
        try {
          vol = check_volatility(history(key), max_volatility, config);
        } catch (...) {
          if (debug) {
            log::debug("⏭️  {} — ошибка получения истории: {}", name,
                       error_text(std::current_exception()));
          }
          volatility_failed = true;
          continue;
        }
      }
      if (!vol->stable) {
        volatility_failed = true;
        continue;
      }
      if (!best || profit.profit_pct > best->profit.profit_pct)
        best = Best{&side, sell_price, fee, profit};
    }

    if (best) {
      ++c.passed;
      const double shown_price = cents(best->sell_price);
      found.push_back(Opportunity{.name = name,
                                  .buy_price = buy_price,
                                  .buy_platform = buy_platform,
                                  .item_id = cand.id,
                                  .sell_price = shown_price,
                                  .market_sell_price = shown_price,
                                  .sell_platform = *best->side->platform,
                                  .profit_pct = best->profit.profit_pct,
                                  .profit_usd = best->profit.profit_usd,
                                  .volume = cand.volume,
                                  .avg_price = vol->avg_price,
                                  .volatility = vol->volatility,
                                  .sell_fee = best->fee});
      log::info("✅ {} — прошёл: продажа на {} +{}% (${}), объём {}", name,
                found.back().sell_platform, utils::format_number(found.back().profit_pct),
                utils::format_number(found.back().profit_usd),
                utils::format_number(found.back().volume));
    } else if (!sell_seen) {
      ++c.no_sell;
      log::info(
          "⏭️  {} — отсеян (нет цены продажи на площадках)",
          name);
    } else if (volatility_failed) {
      ++c.volatility;
      log::info(
          "⏭️  {} — отсеян (высокая волатильность, лимит {}%)",
          name, utils::format_number(max_volatility));
    } else {
      ++c.profit;
      log::info("⏭️  {} — отсеян (прибыль ниже {}%)", name,
                utils::format_number(min_profit));
    }
  }

  log::info(
      "📊 Итог анализа: проверено {} · прошли {} · отсеяно — цена: {}, объём: {}, нет цены "
      "продажи: {}, прибыль: {}, волатильность: {}, чёрный список: {}, фильтр названий: {}",
      c.checked, c.passed, c.price, c.volume, c.no_sell, c.profit, c.volatility, c.blacklist,
      c.name_filter);

  // Rank by index: the records are big, the keys are one double each.
  std::vector<size_t> order(found.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return found[a].profit_pct > found[b].profit_pct; });
  std::vector<Opportunity> ranked;
  ranked.reserve(found.size());
  for (size_t i : order)
    ranked.push_back(std::move(found[i]));
  if (counters) *counters = c;
  return ranked;
}

}  // namespace corvane::core
