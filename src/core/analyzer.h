#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config.h"
#include "core/opportunity.h"

namespace corvane::utils {
class Settings;
}

namespace corvane::core {

// platform key -> market hash name -> value (a lowest sell price in USD, or a fee fraction).
using PlatformPrices = std::unordered_map<std::string, std::unordered_map<std::string, double>>;

// Recent sale prices as the marketplace reported them. Entries stay raw JSON so that a value
// that is missing (null), zero or not a number at all can be told apart by the volatility check.
using PriceHistory = std::vector<nlohmann::json>;

// Recent sale prices of one item; may throw.
using HistoryFunction = std::function<PriceHistory(const std::string& name)>;

struct Profit {
  double profit_pct = 0.0;  // rounded to cents
  double profit_usd = 0.0;  // rounded to cents
};

// Profit after the seller's fee. `fee` absent: the platform's flat fee, 0.13 when unknown.
Profit calc_profit(double buy_price, double sell_price, std::string_view sell_platform,
                   std::optional<double> fee = std::nullopt);

struct Volatility {
  bool stable = false;
  double avg_price = 0.0;     // rounded to cents
  double volatility = 999.0;  // percent, rounded to cents
};

// Relative spread (sample standard deviation over mean) of the usable prices. Fewer than three
// usable prices, or any entry that is not a number, gives {false, 0, 999}.
// `max_volatility` absent: config.MAX_PRICE_VOLATILITY.
Volatility check_volatility(const PriceHistory& history, std::optional<double> max_volatility,
                            const config::Config& config);

// Thresholds of one run; each one absent falls back to the same-named value of the config.
struct AnalysisLimits {
  std::optional<double> min_profit_pct = std::nullopt;
  std::optional<long long> min_volume = std::nullopt;
  std::optional<double> max_volatility = std::nullopt;
  std::optional<double> min_buy_price = std::nullopt;
  std::optional<double> max_buy_price = std::nullopt;
};

// Why the candidates of one run were kept or dropped.
struct AnalysisCounters {
  long long checked = 0;
  long long passed = 0;
  long long blacklist = 0;
  long long price = 0;
  long long volume = 0;
  long long no_sell = 0;
  long long profit = 0;
  long long volatility = 0;
  long long name_filter = 0;
};

// Sell prices and item fees are keyed by normalised name (config::normalize_name); candidates
// keep their marketplace's spelling, which the records carry on for the purchase.
// One record per distinct item name (the first candidate of a name wins), each with its most
// profitable sell platform, highest profit_pct first; equal percents keep candidate order.
// The history function is called only for items profitable on some platform, and at most once
// per name unless it throws. `item_fees`, when given, overrides the flat fee per platform and name.
std::vector<Opportunity> find_best_opportunities(
    const std::vector<BuyCandidate>& candidates, const std::string& buy_platform,
    const std::vector<std::string>& sell_platforms, const PlatformPrices& sell_prices,
    const HistoryFunction& history, const utils::Settings& settings, const config::Config& config,
    const AnalysisLimits& limits = {}, const PlatformPrices* item_fees = nullptr,
    AnalysisCounters* counters = nullptr);

}  // namespace corvane::core
