/*
 * Drives the seller's side of CSFloat sales from the Steam account. Each run of
 * send_csfloat_trades does five things in order: it loads the offers kept in the books once,
 * settles and re-registers offers already sent, accepts queued sales, sends one Steam offer per
 * pending trade, and registers that offer with CSFloat. Three collections are shared under mu_.
 * _csfloat_sent marks trades that need no new offer. offer_of_trade_ holds our latest offer per
 * trade and mirrors the books. sent_offers_ maps each offer to the asset it gives. A failed sale
 * is reported to the user at most once per trade through _escalate_overdue.
 */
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
  // A missing or non-numeric state counts as not dead, so such an offer is never replaced.
  const auto n = json_number(state);
  if (!n) return false;
  const long long s = static_cast<long long>(*n);
  return s == 5 || s == 6 || s == 7 || s == 8 || s == 10;
}

// The id may arrive as a string or an integer; both give the same decimal text. Anything else,
// including a missing id, gives an empty string, which callers read as no offer.
std::string offer_id_of(const nlohmann::json& steam_offer) {
  const nlohmann::json& id = json_get(steam_offer, "id");
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer()) return std::to_string(id.get<long long>());
  return {};
}

}  // namespace

// Null when no marketplaces were registered, when the "csfloat" key is absent, or when that entry
// is not a CSFloat object; the map pointer is read under mu_.
platforms::CSFloat* SteamGuard::csfloat() const {
  std::lock_guard lock(mu_);
  if (!_PLATFORMS) return nullptr;
  auto it = _PLATFORMS->find("csfloat");
  if (it == _PLATFORMS->end()) return nullptr;
  return dynamic_cast<platforms::CSFloat*>(it->second.get());
}

// Only an explicit "failed" status gives true. An empty asset id, no CSFloat, any other status, or
// an error while reading all give false, so nothing is reported on doubt.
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
  // A trade without an id cannot be kept in the notified set, so it is never escalated.
  if (trade.trade_id.empty()) return;
  {
    std::lock_guard lock(mu_);
    // A cheap check first, so a trade already reported costs no status request.
    if (_csfloat_fail_notified.contains(trade.trade_id)) return;
  }
  if (!_csfloat_sale_failed(trade)) return;
  {
    std::lock_guard lock(mu_);
    // The lock is released during the status request, so another thread may report the same trade
    // meanwhile; the insert's result lets only the first thread go on.
    if (!_csfloat_fail_notified.insert(trade.trade_id).second) return;
  }
  const std::string name = trade.name.empty() ? trade.trade_id : trade.name;
  // Without a text function, the reason key itself is shown.
  const std::string reason = text_ ? text_(reason_key, values) : std::string(reason_key);
  log::error("❌ CSFloat: {} — сделка сорвана площадкой — {}", escape_control(name), reason);
  notice("ctx_csfloat_not_delivered", "body_csfloat_not_delivered",
         {{"name", name}, {"reason", reason}});
}

void SteamGuard::load_csfloat_offers() {
  const core::Database* books = nullptr;
  {
    std::lock_guard lock(mu_);
    // The books are read at most once per process. With no books set, it returns without marking
    // them loaded, so books registered later are still read.
    if (offers_loaded_ || !offer_books_) return;
    books = offer_books_;
  }
  std::vector<core::CsfloatSaleOffer> kept;
  try {
    kept = books->get_csfloat_offers();
  } catch (const std::exception& e) {
    log::error("CSFloat: оферы покупателям не прочитаны из базы: {}", e.what());
    // The books are not marked loaded, so the next run tries the read again.
    return;
  }
  std::lock_guard lock(mu_);
  for (auto& offer : kept) {
    // An offer we sent before a restart is not sent again while it may be alive.
    _csfloat_sent.insert(offer.trade_id);
    // Each kept offer again maps to its single asset, as it did when it was first sent.
    sent_offers_[offer.offer_id] = {offer.asset_id};
    offer_of_trade_[offer.trade_id] = std::move(offer);
  }
  offers_loaded_ = true;
}

void SteamGuard::remember_csfloat_offer(const SentCsfloatOffer& offer) {
  const core::Database* books = nullptr;
  {
    std::lock_guard lock(mu_);
    // Memory is updated first and the books second, outside the lock. A failed write leaves only
    // the in-memory record, which a restart then loses.
    offer_of_trade_[offer.trade_id] = offer;
    books = offer_books_;
  }
  if (!books) return;
  try {
    books->save_csfloat_offer(offer);
  } catch (const std::exception& e) {
    log::error("CSFloat: офер {} не записан в базу: {}", offer.offer_id, e.what());
  }
}

void SteamGuard::forget_csfloat_offer(const std::string& trade_id) {
  const core::Database* books = nullptr;
  {
    std::lock_guard lock(mu_);
    // Memory is dropped first; if the delete in the books fails, the record comes back on the next
    // start and is settled again.
    offer_of_trade_.erase(trade_id);
    books = offer_books_;
  }
  if (!books) return;
  try {
    books->delete_csfloat_offer(trade_id);
  } catch (const std::exception& e) {
    log::error("CSFloat: офер сделки {} не удалён из базы: {}", trade_id, e.what());
  }
}

// A sale that CSFloat has failed (refunded, cancelled) must not leave our offer open: the
// buyer could still take the item. A delivered sale needs its record no more.
void SteamGuard::settle_sent_csfloat_offers(platforms::CSFloat& cs) {
  // Works on a copy, so mu_ is not held across network calls and forget_csfloat_offer can take it
  // itself.
  std::map<std::string, SentCsfloatOffer> open;
  {
    std::lock_guard lock(mu_);
    open = offer_of_trade_;
  }
  for (const auto& [trade_id, sent] : open) {
    std::string status;
    try {
      status = cs.get_sale_status(sent.asset_id).status;
    } catch (const std::exception& e) {
      log::debug("CSFloat: статус продажи {} не получен: {}", sent.asset_id, e.what());
      // A status that cannot be read leaves the record for a later run.
      continue;
    }
    if (status == "delivered") {
      forget_csfloat_offer(trade_id);
      continue;
    }
    // Any status other than "delivered" or "failed" means the sale is still running, so the offer
    // stays open.
    if (status != "failed") continue;
    auto client = _get_client();
    // Without a login no offer can be withdrawn, so the remaining records wait for a later run.
    if (!client) break;
    // The record is dropped only after a successful cancel, so a failed cancel is tried again on
    // the next run.
    if (cancel_trade_offer(*client, sent.offer_id)) forget_csfloat_offer(trade_id);
  }
}

// CSFloat learns of our offer only through its registration; one that failed is tried again.
void SteamGuard::register_csfloat_offers(platforms::CSFloat& cs) {
  std::vector<SentCsfloatOffer> unregistered;
  {
    std::lock_guard lock(mu_);
    for (const auto& [trade_id, sent] : offer_of_trade_) {
      if (!sent.registered) unregistered.push_back(sent);
    }
  }
  for (auto& sent : unregistered) {
    // An empty buyer id is passed as no buyer rather than as an empty string.
    const auto done = cs.annotate_offer(
        sent.offer_id, {sent.asset_id},
        sent.buyer_id.empty() ? std::nullopt : std::optional<std::string>(sent.buyer_id));
    if (!done.done()) {
      log::warning("CSFloat: офер {} не зарегистрирован: {} — повторю позже", sent.offer_id,
                   done.reason);
      continue;
    }
    sent.registered = true;
    // Saved again with registered set, so neither this loop nor a restart registers the offer
    // twice.
    remember_csfloat_offer(sent);
  }
}

int SteamGuard::send_csfloat_trades() {
  platforms::CSFloat* cs = csfloat();
  // With no CSFloat or no key there is nothing to do: 0 offers sent.
  if (!cs || !cs->has_key()) return 0;
  if (options_.dry_run) {
    log::debug("[DRY RUN] CSFloat: продажи не принимаю и оферы не отправляю");
    return 0;
  }

  // Loading comes first so that settling, registering and the resend check below all see offers
  // sent before a restart.
  load_csfloat_offers();
  settle_sent_csfloat_offers(*cs);
  register_csfloat_offers(*cs);

  try {
    std::vector<std::string> ids;
    const auto queued = cs->get_queued_trades();
    for (const auto& t : queued) {
      if (!t.trade_id.empty()) ids.push_back(t.trade_id);
    }
    if (!ids.empty()) {
      // All queued trades are accepted in one call. If the call is refused, every queued trade is
      // checked for a failed sale and reported.
      if (cs->accept_trades(ids).done()) {
        log::info("🤝 CSFloat: принято продаж: {}", ids.size());
        // A true result from pause ends the run at once.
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
  // A login is attempted only when trades wait to be sent.
  auto client = _get_client();
  if (!client) return 0;

  int sent_count = 0;
  for (const auto& trade : trades) {
    {
      std::lock_guard lock(mu_);
      const std::string existing = offer_id_of(trade.steam_offer);
      const bool dead = !existing.empty() && dead_state(json_get(trade.steam_offer, "state"));
      if (_csfloat_sent.contains(trade.trade_id)) {
        // The buyer declined our offer or it expired while the sale still waits: send another.
        // CSFloat may still show an older offer than our newest; that one is not ours to judge.
        const auto ours = offer_of_trade_.find(trade.trade_id);
        // Example: we sent offer A and CSFloat shows A as declined, so A is dead and matches our
        // record, and a new offer is sent. If CSFloat shows an older dead offer B while our record
        // holds C, the trade is skipped.
        if (!dead || (ours != offer_of_trade_.end() && ours->second.offer_id != existing)) continue;
        log::info("CSFloat: офер {} сделки {} больше не действует — отправляю новый", existing,
                  trade.trade_id);
        _csfloat_sent.erase(trade.trade_id);
      } else if (!existing.empty() && !dead) {
        // A live offer we have no record of is taken as covering the trade; the trade is marked
        // sent and left alone.
        _csfloat_sent.insert(trade.trade_id);
        continue;
      }
    }
    if (trade.asset_id.empty() || trade.trade_url.empty()) {
      log::debug("CSFloat: у сделки {} ещё нет трейд-ссылки", trade.trade_id);
      // Waiting for a trade URL is normal, so this only reports when CSFloat already calls the
      // sale failed.
      _escalate_overdue(trade, "reason_no_trade_url");
      continue;
    }
    try {
      community::OfferAsset asset;
      asset.assetid = trade.asset_id;
      asset.appid = "730";
      asset.contextid = "2";
      asset.amount = 1;
      // Gives the one item to the buyer's trade URL and asks nothing in return.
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
        // Marked before registration, so a later run never sends a second offer for this trade
        // even if registering fails.
        _csfloat_sent.insert(trade.trade_id);
      }
      // Booked before CSFloat is told, so neither a lost registration nor a restart loses it.
      SentCsfloatOffer sent{trade.trade_id, offer_id, trade.asset_id, trade.buyer_id, false};
      remember_csfloat_offer(sent);
      const auto annotated = cs->annotate_offer(
          offer_id, {trade.asset_id},
          trade.buyer_id.empty() ? std::nullopt : std::optional<std::string>(trade.buyer_id));
      if (annotated.done()) {
        sent.registered = true;
        remember_csfloat_offer(sent);
      } else {
        log::warning("CSFloat: офер {} не зарегистрирован: {} — повторю позже", offer_id,
                     annotated.reason);
      }
      // Counted as sent even when registration failed; register_csfloat_offers retries it on later
      // runs.
      ++sent_count;
      if (pause(2s)) return sent_count;
      // Runs confirm_all_pending after each offer that was sent, once the pause has passed.
      confirm_all_pending();
    } catch (const std::exception& e) {
      log::debug("CSFloat: офер для сделки {} не отправлен: {}", trade.trade_id, e.what());
      _escalate_overdue(trade, "reason_send_error", {{"e", e.what()}});
    }
    // Pauses between trades, also after a failed one.
    if (pause(2s)) return sent_count;
  }
  return sent_count;
}

}  // namespace corvane::utils
