#pragma once

#include <string_view>

#include "config.h"
#include "utils/settings.h"

namespace corvane::bot {

// The buy price range of the live settings. A value that is missing, null or 0 falls back to
// the environment value silently; one of the wrong type, negative or not finite falls back
// with a WARNING; a least price above the highest gives the environment pair with a WARNING.
struct BuyLimits {
  double min_price = 0.0;
  double max_price = 0.0;
};
BuyLimits buy_price_limits(const utils::Settings& settings, const config::Config& cfg);

// One positive amount of the live settings (a price, a percent) under the rules above.
double positive_setting(const utils::Settings& settings, std::string_view key, double fallback);

// PRICE_DROP_ENABLED: a flag; anything else is logged and read as on (the default).
bool price_drop_enabled(const utils::Settings& settings);
// PRICE_DROP_PCT under the rules above, and below 100 (a cut of 100 % or more gives items away).
double price_drop_pct(const utils::Settings& settings, const config::Config& cfg);

}  // namespace corvane::bot
