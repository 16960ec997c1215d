#include "bot/balances.h"

#include <fmt/format.h>

#include <algorithm>

#include "config.h"
#include "utils/log.h"

namespace corvane::bot {

Balances::Balances(const utils::Settings& settings, const config::Config& cfg,
                   const platforms::Platforms& platforms, utils::PauseFlag& pause,
                   utils::Telegram& telegram)
    : settings_(settings),
      cfg_(cfg),
      platforms_(platforms),
      pause_(pause),
      telegram_(telegram),
      ALL_BUY_PLATFORMS(config::BUY_PLATFORMS_ORDER),
      BUY_PLATFORMS_ORDER(config::BUY_PLATFORMS_ORDER),
      SELL_PLATFORMS(config::SELL_PLATFORMS) {}

std::vector<std::string> Balances::all_buy_platforms() const {
  std::lock_guard lock(mu_);
  return ALL_BUY_PLATFORMS;
}

std::vector<std::string> Balances::buy_platforms_order() const {
  std::lock_guard lock(mu_);
  return BUY_PLATFORMS_ORDER;
}

std::vector<std::string> Balances::sell_platforms() const {
  std::lock_guard lock(mu_);
  return SELL_PLATFORMS;
}

void Balances::_apply_platform_selection() {
  const utils::Json stored = settings_.get("PLATFORMS");
  if (!stored.is_array()) return;

  std::vector<std::string> selected;
  for (const auto& el : stored) {
    if (!el.is_string()) continue;
    const auto& key = el.get_ref<const std::string&>();
    if (std::find(config::PLATFORM_KEYS.begin(), config::PLATFORM_KEYS.end(), key) !=
        config::PLATFORM_KEYS.end()) {
      selected.push_back(key);
    }
  }

  if (selected.size() < 2) {
    log::warning("В настройках < 2 валидных площадок ({}) — оставляю по умолчанию",
                 fmt::join(selected, ", "));
    return;
  }
  {
    std::lock_guard lock(mu_);
    BUY_PLATFORMS_ORDER = selected;
    ALL_BUY_PLATFORMS = selected;
    SELL_PLATFORMS = selected;
  }
  log::info("Активные площадки из настроек: {}", fmt::join(selected, ", "));
}

// Not yet built: the balance reading and the ceilings come with the trader work.
std::map<std::string, double> Balances::get_balances() {
  return {};
}

void Balances::check_balances_and_set_platforms(const std::map<std::string, double>&) {}

std::optional<double> Balances::platform_max_price(const std::string& platform) const {
  std::lock_guard lock(mu_);
  auto it = _platform_max_price.find(platform);
  if (it == _platform_max_price.end()) return std::nullopt;
  return it->second;
}

}  // namespace corvane::bot
