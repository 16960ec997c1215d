/*
 * Holds the trader's shared references and its follow-up timers, plus the adapter lookup,
 * translation and delayed follow-up helpers that the buy and sell code uses. Follow-ups run
 * FOLLOW_UP_DELAY later on timers_ threads, and only when both Steam trade callbacks exist.
 */
#include "bot/trader.h"

#include <exception>

#include "utils/i18n_notify.h"
#include "utils/log.h"

namespace corvane::bot {

Trader::Trader(const platforms::Platforms& platforms, core::Database& db,
               const utils::Settings& settings, const config::Config& cfg,
               utils::Telegram& telegram, const utils::Clock& clock, utils::Sleeper& sleeper,
               FollowUps follow_ups, utils::StopFlag* stop)
    : platforms_(platforms),
      db_(db),
      settings_(settings),
      cfg_(cfg),
      telegram_(telegram),
      clock_(clock),
      sleeper_(sleeper),
      follow_ups_(std::move(follow_ups)),
      stop_(stop),
      timers_(sleeper) {
  if (!follow_ups_.available()) log::warning("Steam Guard не доступен");
}

Trader::~Trader() {
  // Stopping the timers first means no follow-up can run against members that are being destroyed.
  timers_.stop();
}

platforms::MarketplaceAdapter* Trader::adapter(const std::string& platform) const {
  auto it = platforms_.find(platform);
  return it == platforms_.end() ? nullptr : it->second.get();
}

std::string Trader::tr(std::string_view key, const utils::NotifyValues& values) const {
  return utils::t(&settings_, key, values);
}

void Trader::follow_up(const std::function<void()>& fn) {
  // An empty callback is skipped as well as an unavailable service.
  if (!follow_ups_.available() || !fn) return;
  timers_.start(FOLLOW_UP_DELAY, fn);
}

}  // namespace corvane::bot
