#include <fmt/format.h>

#include <algorithm>

#include "bot/bot.h"
#include "utils/log.h"

namespace corvane::bot {

void Bot::_apply_platform_selection() {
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
  BUY_PLATFORMS_ORDER = selected;
  ALL_BUY_PLATFORMS = selected;
  SELL_PLATFORMS = selected;
  log::info("Активные площадки из настроек: {}", fmt::join(selected, ", "));
}

}  // namespace corvane::bot
