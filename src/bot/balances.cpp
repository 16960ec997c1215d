/*
 * Decides which platforms the bot buys and sells on and how much it may pay on each one. The
 * constructor keeps only platforms that have an API key, and _apply_platform_selection can replace
 * all three lists with a stored choice. In each cycle get_balances reads the money, and
 * check_balances_and_set_platforms narrows the buy order to the platforms that can afford a
 * purchase, caps the price per platform, and pauses or resumes the bot. The lists and price caps
 * are guarded by mu_ and handed out as copies. Atomic flags carry a cut-short read from
 * get_balances to the check and mark a pause as the bot's own.
 */
#include "bot/balances.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "bot/trader_limits.h"
#include "config.h"
#include "core/database.h"
#include "utils/i18n_notify.h"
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
      ALL_BUY_PLATFORMS(with_key(cfg, config::BUY_PLATFORMS_ORDER)),
      BUY_PLATFORMS_ORDER(ALL_BUY_PLATFORMS),
      SELL_PLATFORMS(with_key(cfg, config::SELL_PLATFORMS)) {}

std::vector<std::string> Balances::with_key(const config::Config& cfg,
                                            const std::vector<std::string>& keys) {
  // Keeps the order of `keys` and drops any key without an API key.
  std::vector<std::string> out;
  for (const auto& key : keys)
    if (platforms::has_api_key(cfg, key)) out.push_back(key);
  return out;
}

std::vector<std::string> Balances::all_buy_platforms() const {
  std::lock_guard lock(mu_);
  // A copy made under the lock, so callers can iterate it while another thread replaces the list.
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
  for (const auto key : config::PLATFORM_KEYS) {
    if (!platforms::has_api_key(cfg_, key))
      log::warning("{}: API-ключ не задан — площадка не используется", key);
  }
  const utils::Json stored = settings_.get("PLATFORMS");
  // With no stored value, or one that is not an array, the lists from the constructor stay as they
  // are.
  if (!stored.is_array()) return;

  std::vector<std::string> selected;
  for (const auto& el : stored) {
    // Non-strings and unknown keys are dropped; a repeated key is kept each time it appears.
    if (!el.is_string()) continue;
    const auto& key = el.get_ref<const std::string&>();
    if (std::find(config::PLATFORM_KEYS.begin(), config::PLATFORM_KEYS.end(), key) !=
        config::PLATFORM_KEYS.end()) {
      selected.push_back(key);
    }
  }

  // Counted before the API-key filter, so two valid keys of which only one has an API key pass
  // this test and leave a single platform.
  if (selected.size() < 2) {
    log::warning("В настройках < 2 валидных площадок ({}) — оставляю по умолчанию",
                 fmt::join(selected, ", "));
    return;
  }
  log::info("Активные площадки из настроек: {}", fmt::join(selected, ", "));
  selected = with_key(cfg_, selected);
  {
    std::lock_guard lock(mu_);
    // The stored choice sets the buy order, the full buy list and the sell list alike.
    BUY_PLATFORMS_ORDER = selected;
    ALL_BUY_PLATFORMS = selected;
    SELL_PLATFORMS = selected;
  }
}

std::map<std::string, double> Balances::get_balances() {
  std::map<std::string, double> out;
  if (cfg_.DRY_RUN) {
    // Dry run: each platform in the current buy order gets 999.0 and nothing is read.
    for (const auto& platform : buy_platforms_order())
      out[platform] = 999.0;
    return out;
  }
  // Every chosen platform, also those dropped for want of money: a top-up brings them back.
  bool cut_short = false;
  for (const auto& platform : all_buy_platforms()) {
    auto it = platforms_.find(platform);
    // A platform with no adapter gets no entry in the map; the check later treats a missing entry
    // as a balance of 0.
    if (it == platforms_.end()) continue;
    double balance = 0.0;
    try {
      auto read = it->second->read_balance();
      if (!read.done()) {
        // A read our own stop cut short is no fault of the marketplace's, and no reading.
        if (read.reason == "stopped") {
          log::info("Баланс {} не прочитан: бот останавливается", platform);
          cut_short = true;
          // Left out of the map entirely; the flag set here keeps the check from pausing the bot.
          continue;
        }
        log::error("Ошибка баланса {}: {}", platform, read.reason);
      } else if (!std::isfinite(read.value) || read.value < 0) {
        // Not a sum anyone can spend: counted as none, never as enough.
        log::error("Ошибка баланса {}: некорректная сумма", platform);
      } else {
        balance = read.value;
        log::info("💰 Баланс {}: ${:.2f}", platform, balance);
      }
    } catch (const std::exception& e) {
      log::error("Ошибка баланса {}: {}", platform, e.what());
    }
    // A failed read, a thrown error or an unusable sum is all recorded as 0.
    out[platform] = balance;
  }
  // Handed to check_balances_and_set_platforms, which reads and clears it in one exchange.
  _read_cut_short.store(cut_short);
  return out;
}

void Balances::check_balances_and_set_platforms(const std::map<std::string, double>& balances) {
  const BuyLimits limits = buy_price_limits(settings_, cfg_);
  const double max_price = limits.max_price;
  const std::vector<std::string> chosen = all_buy_platforms();

  if (cfg_.DRY_RUN) {
    std::lock_guard lock(mu_);
    for (const auto& platform : chosen)
      _platform_max_price[platform] = max_price;
    return;
  }

  const bool cut_short = _read_cut_short.exchange(false);
  // The least balance worth buying with; for example, if the multiplier were 3, a minimum price of
  // 2.00 would give 6.00.
  const double viable = core::round2(limits.min_price * MIN_VIABLE_BUY_BALANCE_MULT);
  std::vector<std::string> active;
  std::vector<std::string> skipped;
  {
    std::lock_guard lock(mu_);
    for (const auto& platform : chosen) {
      auto it = balances.find(platform);
      double balance = it == balances.end() ? 0.0 : it->second;
      if (!std::isfinite(balance)) balance = 0.0;
      if (balance < viable) {
        skipped.push_back(fmt::format("{} (${:.2f})", platform, balance));
        continue;
      }
      active.push_back(platform);
      // A balance below the overall maximum becomes this platform's cap, so the bot never plans a
      // purchase it cannot pay for.
      if (balance < max_price) {
        _platform_max_price[platform] = core::round2(balance);
        log::info(
            "⚠️ {}: баланс ${:.2f} — "
            "макс. цена покупки ограничена балансом",
            platform, balance);
      } else {
        _platform_max_price[platform] = max_price;
      }
    }
    // When no platform has enough money, the previous buy order is kept.
    if (!active.empty()) BUY_PLATFORMS_ORDER = active;
  }
  if (!skipped.empty()) {
    log::info("⏭️ Не покупаю (мало баланса, порог ${:.2f}): {}",
              viable, fmt::join(skipped, ", "));
  }

  if (active.empty()) {
    // Only balances really read as too small pause: a stop that cut a read short says nothing
    // about the money.
    if (cut_short) return;
    log::warning("💸 Баланс на всех площадках исчерпан — ставлю бота на паузу");
    // exchange sends the notice only once while the shortage lasts; it is re-armed when some
    // platform becomes active again.
    if (!_no_balance_notified.exchange(true)) telegram_.notify_paused_no_balance();
    // A pause that is already set, for instance the user's own, is not taken over and not marked
    // as automatic.
    if (!pause_.is_paused()) _pause_for_balance();
    return;
  }
  _no_balance_notified.store(false);
  // Resumes only a pause the bot set itself; a pause that the user made or changed stays.
  if (_auto_paused.load() && pause_.is_paused()) _resume_after_balance();
}

void Balances::_pause_for_balance() {
  // While this flag is set, on_pause_change leaves _auto_paused alone, so this change is not
  // mistaken for the user's.
  _auto_transition.store(true);
  try {
    pause_.set_paused(true);
  } catch (...) {
    // Cleared before rethrowing, so a failed pause does not cause later pause changes to be
    // ignored.
    _auto_transition.store(false);
    throw;
  }
  _auto_transition.store(false);
  // Set only after set_paused returned, so the mark covers only a pause that took effect.
  _auto_paused.store(true);
}

void Balances::_resume_after_balance() {
  _auto_transition.store(true);
  try {
    pause_.set_paused(false);
  } catch (...) {
    _auto_transition.store(false);
    throw;
  }
  _auto_transition.store(false);
  _auto_paused.store(false);
  log::info("💰 Баланс появился — снимаю авто-паузу, торговля возобновлена");
  try {
    telegram_._send(utils::t(&settings_, "trading_resumed_balance"));
  } catch (const std::exception&) {
    // The resume stands; the message is only a courtesy.
  }
}

void Balances::restore_auto_pause() {
  // Any pause present when this is called is treated as the bot's own, so enough balance later
  // lifts it.
  if (pause_.is_paused()) _auto_paused.store(true);
}

void Balances::on_pause_change(bool /*paused*/) {
  // A change that did not come from _pause_for_balance or _resume_after_balance takes the pause
  // out of the bot's hands.
  if (!_auto_transition.load()) _auto_paused.store(false);
}

std::optional<double> Balances::platform_max_price(const std::string& platform) const {
  std::lock_guard lock(mu_);
  auto it = _platform_max_price.find(platform);
  // nullopt for a platform that no check has capped yet, such as any platform before the first
  // cycle.
  if (it == _platform_max_price.end()) return std::nullopt;
  return it->second;
}

}  // namespace corvane::bot
