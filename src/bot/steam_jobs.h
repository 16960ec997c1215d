#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "platforms/registry.h"
#include "utils/notice.h"
#include "utils/steam_guard.h"

namespace corvane::bot {

// The Steam side of the bot process between cycles: the start-up Steam step and the four
// upkeep jobs (confirmations, incoming offers, CSFloat deliveries, Market.CSGO keep-alive).
// All run on the main thread; the trade service they call is shared with the timers.
class SteamJobs {
 public:
  SteamJobs(utils::SteamGuard& guard, const platforms::Platforms& platforms,
            const config::Config& cfg, utils::ErrorNotice notice);

  // Live mode without a Steam Web API key: say once what the user loses.
  void warn_missing_api_key();
  // Hands the marketplaces to the trade service, takes what Steam has waiting, and gives
  // Waxpeer our Steam token when it is a buy platform with a key, in live mode. Never throws.
  void startup_step(const std::vector<std::string>& buy_platforms,
                    const std::vector<std::string>& sell_platforms);

  void _periodic_confirm();
  void _periodic_incoming();
  void _deliver_csfloat();
  void _marketcsgo_keepalive();

 private:
  utils::SteamGuard& guard_;
  const platforms::Platforms& platforms_;
  const config::Config& cfg_;
  utils::ErrorNotice notice_;
  std::optional<bool> _mc_keepalive_online;
};

}  // namespace corvane::bot
