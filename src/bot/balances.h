#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "utils/settings.h"

namespace corvane::bot {

// The buy rotation and the sell set. The main thread changes them (platform selection, balance
// checks) while the Telegram poller and the approval worker read them, so they live under one
// lock and leave only as copies.
class Balances {
 public:
  explicit Balances(const utils::Settings& settings);

  std::vector<std::string> all_buy_platforms() const;
  std::vector<std::string> buy_platforms_order() const;
  std::vector<std::string> sell_platforms() const;

  // The panel's choice of marketplaces, once at start: with two or more known keys it becomes
  // the buy rotation and the sell set; otherwise the defaults stay.
  void _apply_platform_selection();

 private:
  const utils::Settings& settings_;
  mutable std::mutex mu_;
  // Named without the leading underscore: _ and a capital is reserved in C++.
  std::vector<std::string> ALL_BUY_PLATFORMS;
  std::vector<std::string> BUY_PLATFORMS_ORDER;
  std::vector<std::string> SELL_PLATFORMS;
};

}  // namespace corvane::bot
