#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "platforms/registry.h"
#include "utils/pause_flag.h"
#include "utils/settings.h"
#include "utils/telegram.h"

namespace corvane::bot {

// A buy platform is worth keeping in the rotation with at least this many least buy prices.
inline constexpr double MIN_VIABLE_BUY_BALANCE_MULT = 1.5;

// The buy rotation and the sell set. The main thread changes them (platform selection, balance
// checks) while the Telegram poller and the approval worker read them, so they live under one
// lock and leave only as copies.
class Balances {
 public:
  Balances(const utils::Settings& settings, const config::Config& cfg,
           const platforms::Platforms& platforms, utils::PauseFlag& pause,
           utils::Telegram& telegram);

  std::vector<std::string> all_buy_platforms() const;
  std::vector<std::string> buy_platforms_order() const;
  std::vector<std::string> sell_platforms() const;

  // The panel's choice of marketplaces, once at start: with two or more known keys it becomes
  // the buy rotation and the sell set; otherwise the defaults stay. Either way a marketplace
  // without its API key is left out.
  void _apply_platform_selection();

  // Platform key -> balance in USD: every chosen buy platform in live mode (0.0 when it
  // cannot be read; absent when our own stop cut its read short), 999.0 for each active one in
  // simulation.
  std::map<std::string, double> get_balances();
  // Sets the price ceilings, the active rotation and the balance pause; at start (live) and at
  // the start of every cycle.
  void check_balances_and_set_platforms(const std::map<std::string, double>& balances);
  // The highest price to look for on a buy platform; none before the first balance check.
  std::optional<double> platform_max_price(const std::string& platform) const;

  // For the pause-change callback: a change of the pause flag that this logic did not make
  // (the user's, from Telegram or the panel) takes the pause out of its hands, so it never
  // lifts a pause the user set or touched.
  void on_pause_change(bool paused);
  // True while the current pause was set by the balance logic and nobody has changed it since.
  bool auto_paused() const { return _auto_paused.load(); }
  // At start: the restored pause was set by this logic in the last run, so the balances may
  // lift it again.
  void restore_auto_pause();

 private:
  // The platforms of `keys` that have an API key, in order.
  static std::vector<std::string> with_key(const config::Config& cfg,
                                           const std::vector<std::string>& keys);

  const utils::Settings& settings_;
  const config::Config& cfg_;
  const platforms::Platforms& platforms_;
  utils::PauseFlag& pause_;
  utils::Telegram& telegram_;
  mutable std::mutex mu_;
  // Named without the leading underscore: _ and a capital is reserved in C++.
  std::vector<std::string> ALL_BUY_PLATFORMS;
  std::vector<std::string> BUY_PLATFORMS_ORDER;
  std::vector<std::string> SELL_PLATFORMS;
  std::map<std::string, double> _platform_max_price;
  // Pause authorship: atomics, since the pause callback may run on the Telegram poller.
  std::atomic<bool> _no_balance_notified{false};
  std::atomic<bool> _auto_paused{false};
  std::atomic<bool> _auto_transition{false};
  // The last get_balances was cut short by a stop; taken by the next check.
  std::atomic<bool> _read_cut_short{false};

  void _pause_for_balance();
  void _resume_after_balance();
};

}  // namespace corvane::bot
