#include <fmt/format.h>

#include "community/exceptions.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/steam_guard.h"
#include "utils/text.h"

namespace corvane::utils {

using namespace std::chrono_literals;

namespace {

// Steam's Expired, Canceled, Declined, InvalidItems and CanceledBySecondFactor.
bool dead_state(const nlohmann::json& state) {
  const auto n = json_number(state);
  if (!n) return false;
  const long long s = static_cast<long long>(*n);
  return s == 5 || s == 6 || s == 7 || s == 8 || s == 10;
}

std::string offer_id_of(const nlohmann::json& steam_offer) {
  const nlohmann::json& id = json_get(steam_offer, "id");
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer()) return std::to_string(id.get<long long>());
  return {};
}

}  // namespace

platforms::CSFloat* SteamGuard::csfloat() const {
  std::lock_guard lock(mu_);
  if (!_PLATFORMS) return nullptr;
  auto it = _PLATFORMS->find("csfloat");
  if (it == _PLATFORMS->end()) return nullptr;
  return dynamic_cast<platforms::CSFloat*>(it->second.get());
}

bool SteamGuard::_csfloat_sale_failed(const platforms::CSFloatTrade& trade) {
  if (trade.asset_id.empty()) return false;
  platforms::CSFloat* cs = csfloat();
  if (!cs) return false;
  try {
    return cs->get_sale_status(trade.asset_id).status == "failed";
  } catch (const std::exception& e) {
    log::debug("CSFloat: статус продажи {} не получен: {}", trade.asset_id, e.what());
    return false;
  }
}

void SteamGuard::_escalate_overdue(const platforms::CSFloatTrade& trade,
                                   std::string_view reason_key, const NoticeValues& values) {
  if (trade.trade_id.empty()) return;
  {
    std::lock_guard lock(mu_);
    if (_csfloat_fail_notified.contains(trade.trade_id)) return;
  }
  if (!_csfloat_sale_failed(trade)) return;
  {
    std::lock_guard lock(mu_);
    if (!_csfloat_fail_notified.insert(trade.trade_id).second) return;
  }
  const std::string name = trade.name.empty() ? trade.trade_id : trade.name;
  const std::string reason = text_ ? text_(reason_key, values) : std::string(reason_key);
  log::error("❌ CSFloat: {} — сделка сорвана площадкой — {}", escape_control(name), reason);
  notice("ctx_csfloat_not_delivered", "body_csfloat_not_delivered",
         {{"name", name}, {"reason", reason}});
}

int SteamGuard::send_csfloat_trades() {
  platforms::CSFloat* cs = csfloat();
  if (!cs || !cs->has_key()) return 0;
  if (options_.dry_run) {
    log::debug("[DRY RUN] CSFloat: продажи не принимаю и оферы не отправляю");
    return 0;
  }

  // A sale that CSFloat has failed (refunded, cancelled) must not leave our offer open: the
  // buyer could still take the item.
  std::map<std::string, SentCsfloatOffer> open;
  {
    std::lock_guard lock(mu_);
    open = offer_of_trade_;
  }
  for (const auto& [trade_id, sent] : open) {
    platforms::CSFloatTrade probe;
    probe.trade_id = trade_id;
    probe.asset_id = sent.asset_id;
    if (!_csfloat_sale_failed(probe)) continue;
    auto client = _get_client();
    if (!client) break;
    if (cancel_trade_offer(*client, sent.offer_id)) {
      std::lock_guard lock(mu_);
      offer_of_trade_.erase(trade_id);
    }
  }

  try {
    std::vector<std::string> ids;
    const auto queued = cs->get_queued_trades();
    for (const auto& t : queued) {
      if (!t.trade_id.empty()) ids.push_back(t.trade_id);
    }
    if (!ids.empty()) {
      if (cs->accept_trades(ids).done()) {
        log::info("🤝 CSFloat: принято продаж: {}", ids.size());
        if (pause(2s)) return 0;
      } else {
        for (const auto& t : queued)
          _escalate_overdue(t, "reason_accept_failed");
      }
    }
  } catch (const std::exception& e) {
    log::debug("CSFloat: продажи не приняты: {}", e.what());
  }

  std::vector<platforms::CSFloatTrade> trades;
  try {
    trades = cs->get_pending_trades();
  } catch (const std::exception& e) {
    log::debug("CSFloat: сделки к отправке не получены: {}", e.what());
    return 0;
  }
  if (trades.empty()) return 0;
  auto client = _get_client();
  if (!client) return 0;

  int sent_count = 0;
  for (const auto& trade : trades) {
    {
      std::lock_guard lock(mu_);
      if (_csfloat_sent.contains(trade.trade_id)) continue;
      const std::string existing = offer_id_of(trade.steam_offer);
      if (!existing.empty() && !dead_state(json_get(trade.steam_offer, "state"))) {
        _csfloat_sent.insert(trade.trade_id);
        continue;
      }
    }
    if (trade.asset_id.empty() || trade.trade_url.empty()) {
      log::debug("CSFloat: у сделки {} ещё нет трейд-ссылки", trade.trade_id);
      _escalate_overdue(trade, "reason_no_trade_url");
      continue;
    }
    try {
      community::OfferAsset asset;
      asset.assetid = trade.asset_id;
      asset.appid = "730";
      asset.contextid = "2";
      asset.amount = 1;
      const nlohmann::json answer = client->send_offer_with_url({asset}, {}, trade.trade_url, "");
      const std::string offer_id =
          offer_id_of(nlohmann::json{{"id", json_get(answer, "tradeofferid")}});
      if (offer_id.empty()) {
        log::debug("CSFloat: офер для сделки {} не создан", trade.trade_id);
        _escalate_overdue(trade, "reason_offer_not_created",
                          {{"resp", shorten(escape_control(answer.dump()), 200)}});
        continue;
      }
      log::info("📤 CSFloat: отправлен оффер {} — {} → покупателю {}", offer_id,
                escape_control(trade.name), trade.buyer_id);
      {
        std::lock_guard lock(mu_);
        sent_offers_[offer_id] = {trade.asset_id};
        offer_of_trade_[trade.trade_id] = {offer_id, trade.asset_id};
        _csfloat_sent.insert(trade.trade_id);
      }
      const auto annotated = cs->annotate_offer(
          offer_id, {trade.asset_id},
          trade.buyer_id.empty() ? std::nullopt : std::optional<std::string>(trade.buyer_id));
      if (!annotated.done()) {
        log::debug("CSFloat: офер {} не зарегистрирован: {}", offer_id, annotated.reason);
      }
      ++sent_count;
      if (pause(2s)) return sent_count;
      confirm_all_pending();
    } catch (const std::exception& e) {
      log::debug("CSFloat: офер для сделки {} не отправлен: {}", trade.trade_id, e.what());
      _escalate_overdue(trade, "reason_send_error", {{"e", e.what()}});
    }
    if (pause(2s)) return sent_count;
  }
  return sent_count;
}

}  // namespace corvane::utils
