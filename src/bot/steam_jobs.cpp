/*
 * Does the Steam-side upkeep of the bot between cycles. A start-up step hands the marketplaces to
 * the trade service, accepts and confirms what is waiting, sends CSFloat deliveries and may give
 * Waxpeer a Steam token. The periodic jobs each make one trade-service call. Each of them returns
 * at once under DRY_RUN and runs inside guarded, so a std::exception is logged at debug level
 * instead of reaching the main loop. The keep-alive keeps the last ping result in
 * _mc_keepalive_online between calls, so it logs only when that state changes.
 */
#include "bot/steam_jobs.h"

#include <algorithm>

#include "platforms/marketcsgo.h"
#include "platforms/waxpeer.h"
#include "utils/log.h"

namespace corvane::bot {

namespace {

bool contains(const std::vector<std::string>& keys, const char* key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

template <class Adapter>
Adapter* adapter_of(const platforms::Platforms& platforms, const char* key) {
  auto it = platforms.find(key);
  // A missing key and an adapter of another type both give null, which callers treat as the
  // platform not being connected.
  return it == platforms.end() ? nullptr : dynamic_cast<Adapter*>(it->second.get());
}

// Every job catches everything: one failed run must not stop the main loop.
template <class Fn>
void guarded(const char* prefix, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log::debug("{}{}", prefix, e.what());
  }
}

}  // namespace

SteamJobs::SteamJobs(utils::SteamGuard& guard, const platforms::Platforms& platforms,
                     const config::Config& cfg, utils::ErrorNotice notice)
    : guard_(guard), platforms_(platforms), cfg_(cfg), notice_(std::move(notice)) {}

void SteamJobs::warn_missing_api_key() {
  // A key that is set but empty counts as missing; in simulation nothing is said.
  if (cfg_.DRY_RUN || (cfg_.STEAM_API_KEY && !cfg_.STEAM_API_KEY->empty())) return;
  log::error(
      "⚠️ STEAM_API_KEY не задан — авто-приём входящих трейдов отключён: купленные скины "
      "не "
      "будут автоматически приходить в Steam и осядут в статусе failed. Задайте STEAM_API_KEY в "
      ".env.");
  // The notice is optional, and whatever it throws is swallowed, so the warning itself never
  // throws.
  if (!notice_) return;
  try {
    notice_("ctx_no_steam_key", "body_no_steam_key", {});
  } catch (const std::exception&) {
  }
}

void SteamJobs::startup_step(const std::vector<std::string>& buy_platforms,
                             const std::vector<std::string>& sell_platforms) {
  try {
    guard_.register_platforms(&platforms_);
    log::info("🔑 Проверяю ожидающие Steam трейды...");
    guard_.process_incoming_trades();
    guard_.confirm_all_pending();
    // CSFloat deliveries go out only when CSFloat is a sell platform.
    if (contains(sell_platforms, "csfloat")) guard_.send_csfloat_trades();
    // Waxpeer sells straight from our Steam inventory and needs a Steam token for it; it is
    // handed over only when Waxpeer is really traded on and never in a simulation.
    if (!cfg_.DRY_RUN && contains(buy_platforms, "waxpeer") &&
        platforms::has_api_key(cfg_, "waxpeer")) {
      auto* waxpeer = adapter_of<platforms::Waxpeer>(platforms_, "waxpeer");
      auto client = guard_._get_client();
      if (waxpeer && client) {
        const utils::Secret token = client->refresh_token();
        // An empty token is never sent, and the inventory is synced only after Waxpeer accepts the
        // token.
        if (!token.empty() && waxpeer->set_steam_token(token.reveal())) waxpeer->sync_inventory();
      }
    }
  } catch (const std::exception& e) {
    // The first exception skips every remaining step, such as the Waxpeer token after a failed
    // confirmation.
    log::warning("Steam Guard недоступен: {}", e.what());
  }
}

void SteamJobs::_periodic_confirm() {
  if (cfg_.DRY_RUN) return;
  guarded("Периодическое подтверждение Steam Guard: ", [&] { guard_.confirm_all_pending(); });
}

void SteamJobs::_periodic_incoming() {
  if (cfg_.DRY_RUN) return;
  guarded("Периодический приём входящих трейдов: ", [&] { guard_.process_incoming_trades(); });
}

void SteamJobs::_deliver_csfloat() {
  if (cfg_.DRY_RUN) return;
  guarded("CSFloat авто-доставка: ", [&] { guard_.send_csfloat_trades(); });
}

void SteamJobs::_marketcsgo_keepalive() {
  if (cfg_.DRY_RUN) return;
  guarded("MarketCSGO keepalive: ", [&] {
    auto* market = adapter_of<platforms::MarketCSGO>(platforms_, "marketcsgo");
    if (!market) return;
    bool online = false;
    try {
      // A throwing ping counts as offline here instead of escaping to guarded, so the stored state
      // still updates.
      online = market->ping();
    } catch (const std::exception&) {
      online = false;
    }
    // The state starts empty: a first successful ping logs "active", while a first failed one logs
    // nothing, because the warning needs a previous true.
    if (online && _mc_keepalive_online != true) {
      log::info("✅ MarketCSGO: торговля активна (keepalive)");
    } else if (!online && _mc_keepalive_online == true) {
      log::warning(
          "⚠️ MarketCSGO: пинг не прошёл — торговля может "
          "остановиться");
    }
    _mc_keepalive_online = online;
  });
}

}  // namespace corvane::bot
