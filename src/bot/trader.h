#pragma once

#include <map>
#include <string>

#include "bot/trade_actions.h"
#include "config.h"
#include "core/database.h"
#include "platforms/registry.h"
#include "utils/clock.h"
#include "utils/settings.h"
#include "utils/telegram.h"

namespace corvane::bot {

// Buys, lists, lowers and moves listings on the marketplaces, and books each in the database.
class Trader : public TradeActions {
 public:
  Trader(const platforms::Platforms& platforms, core::Database& db, const utils::Settings& settings,
         const config::Config& cfg, utils::Telegram& telegram, const utils::Clock& clock,
         utils::Sleeper& sleeper);

  bool execute_buy(const core::Opportunity& opportunity) override;
  // True when the item is listed (or, in simulation, would have been).
  bool execute_sell(long long trade_id, const std::string& name, const std::string& asset_id,
                    double target_price, const std::string& platform);
  void manage_stale_listings() override;
  // sell prices: platform key -> name -> lowest price in USD.
  void relist_on_best_platform(
      const std::map<std::string, std::map<std::string, double>>& sell_prices);

 private:
  const platforms::Platforms& platforms_;
  core::Database& db_;
  const utils::Settings& settings_;
  const config::Config& cfg_;
  utils::Telegram& telegram_;
  const utils::Clock& clock_;
  utils::Sleeper& sleeper_;
};

}  // namespace corvane::bot
