#include "bot/trader.h"

namespace corvane::bot {

Trader::Trader(const platforms::Platforms& platforms, core::Database& db,
               const utils::Settings& settings, const config::Config& cfg,
               utils::Telegram& telegram, const utils::Clock& clock, utils::Sleeper& sleeper)
    : platforms_(platforms),
      db_(db),
      settings_(settings),
      cfg_(cfg),
      telegram_(telegram),
      clock_(clock),
      sleeper_(sleeper) {}

// Not yet built: buying, listing and the stale-listing pass come with the trader work.
bool Trader::execute_buy(const core::Opportunity&) {
  return false;
}

bool Trader::execute_sell(long long, const std::string&, const std::string&, double,
                          const std::string&) {
  return false;
}

void Trader::manage_stale_listings() {}

void Trader::relist_on_best_platform(const std::map<std::string, std::map<std::string, double>>&) {}

}  // namespace corvane::bot
