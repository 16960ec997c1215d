/*
 * Reads the buy-price bounds, the price-drop switch and the drop percent from the live settings,
 * falling back to values from the config. positive_setting is the shared reader. A null or zero
 * value gives the fallback quietly. Any other value that is not a finite positive number gives the
 * fallback with a warning. buy_price_limits and price_drop_pct build on it, each adding a
 * cross-check of its own.
 */
#include "bot/trader_limits.h"

#include <cmath>

#include "utils/log.h"
#include "utils/numfmt.h"
#include "utils/text.h"

namespace corvane::bot {

namespace {

// Renders a rejected value for a log line. It dumps compact JSON with invalid UTF-8 replaced, cuts
// it to its first 60 characters, then passes the result through escape_control.
std::string shown(const utils::Json& value) {
  return utils::escape_control(
      utils::first_chars(value.dump(-1, ' ', false, utils::Json::error_handler_t::replace), 60));
}

}  // namespace

double positive_setting(const utils::Settings& settings, std::string_view key, double fallback) {
  const utils::Json value = settings.get(key);
  if (value.is_null()) return fallback;
  // Flags and text are not amounts, even where JSON readers would take them for one.
  if (value.is_number() && !value.is_boolean()) {
    const double number = value.get<double>();
    // Zero counts as unset, like null: the fallback comes back without a warning.
    if (number == 0.0) return fallback;
    if (std::isfinite(number) && number > 0) return number;
  }
  log::warning("Настройка {} = {} некорректна — использую {}", key, shown(value),
               utils::format_number(fallback));
  return fallback;
}

BuyLimits buy_price_limits(const utils::Settings& settings, const config::Config& cfg) {
  BuyLimits limits{positive_setting(settings, "MIN_BUY_PRICE", cfg.MIN_BUY_PRICE),
                   positive_setting(settings, "MAX_BUY_PRICE", cfg.MAX_BUY_PRICE)};
  // Each bound is read alone, so settings of 50 and 20 pass both reads. Both are then replaced,
  // not just one: with environment values 1 and 30, the result is 1 and 30.
  if (limits.min_price > limits.max_price) {
    log::warning("MIN_BUY_PRICE {} выше MAX_BUY_PRICE {} — использую значения окружения ({} и {})",
                 utils::format_number(limits.min_price), utils::format_number(limits.max_price),
                 utils::format_number(cfg.MIN_BUY_PRICE), utils::format_number(cfg.MAX_BUY_PRICE));
    limits = {cfg.MIN_BUY_PRICE, cfg.MAX_BUY_PRICE};
  }
  return limits;
}

bool price_drop_enabled(const utils::Settings& settings) {
  const utils::Json value = settings.get("PRICE_DROP_ENABLED");
  // Only a JSON bool is taken as given. A string such as "false" is logged and read as on; only a
  // missing or null value skips the warning.
  if (value.is_boolean()) return value.get<bool>();
  if (!value.is_null()) {
    log::warning("Настройка PRICE_DROP_ENABLED = {} некорректна — использую true", shown(value));
  }
  return true;
}

double price_drop_pct(const utils::Settings& settings, const config::Config& cfg) {
  const double pct = positive_setting(settings, "PRICE_DROP_PCT", cfg.PRICE_DROP_PCT);
  // positive_setting has already ensured a value above 0, so only 100 or more is left to reject
  // here. That case returns the config value, which this code does not check further.
  if (pct < 100.0) return pct;
  log::warning("Настройка PRICE_DROP_PCT = {} некорректна — использую {}",
               utils::format_number(pct), utils::format_number(cfg.PRICE_DROP_PCT));
  return cfg.PRICE_DROP_PCT;
}

}  // namespace corvane::bot
