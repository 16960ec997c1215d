/*
 * Reads the user's own CSFloat stall and trade list and turns them into the adapter's listing,
 * purchase, sale and incoming-offer records, and posts trade acceptances and offer registrations.
 * Own listings all come from one stall read in _stall, on which the listing, selling-item and
 * listing-id lookups are built. Every trade query goes through _trades, which fetches only the
 * first page of at most 100 trades. Every trade reader except _trade_records then matches trades
 * against the user's steam id as buyer or seller. Status readers return a default status when the
 * steam id is empty or the trades cannot be read, and "not_found" when no trade matches.
 */
#include <fmt/format.h>

#include "config.h"
#include "core/database.h"
#include "net/http_client.h"
#include "platforms/csfloat.h"
#include "platforms/csfloat_detail.h"
#include "utils/log.h"
#include "utils/text.h"

namespace corvane::platforms {

using namespace csfloat_detail;
using nlohmann::json;

namespace {

// How far before the purchase time a trade may have been opened and still be that purchase.
constexpr long long SINCE_ALLOWANCE = 300;

// Trades carry their item under contract.item; name and asset id are read from this object by
// every trade reader.
const json& item_of(const json& trade) {
  return json_get(json_get(trade, "contract"), "item");
}

// Lowercased so the comparisons below ignore case; a missing state becomes "", which matches no
// known state and so falls to "pending" in the status readers.
std::string state_of(const json& trade) {
  return utils::lower_ascii(json_text(json_get(trade, "state")).value_or(std::string()));
}

// The three terminal states that both status readers report as "failed".
bool ended_badly(const std::string& state) {
  return state == "cancelled" || state == "failed" || state == "expired";
}

}  // namespace

// ------------------------------------------------------------------ own listings

std::optional<std::vector<OwnListing>> CSFloat::_stall(bool with_empty_asset) {
  // Without a steam id there is no stall path, so the result is nullopt (unreadable), not an empty
  // list.
  const std::string me = steam_id();
  if (me.empty()) return std::nullopt;
  try {
    // When _get yields no value the stall counts as unreadable rather than empty, so callers can
    // tell the two apart.
    auto answer = _get("/users/" + net::url_escape(me) + "/stall").value_if_done();
    if (!answer) return std::nullopt;
    const json* rows = rows_of(*answer, "data");
    if (!rows) return std::nullopt;
    std::vector<OwnListing> out;
    for (const json& row : *rows) {
      // Only rows whose state is exactly "listed" count; unlike trade states this one is not
      // lowercased.
      if (!row.is_object() || json_text(json_get(row, "state")) != "listed") continue;
      const json& item = json_get(row, "item");
      OwnListing listing;
      listing.market_id = id_text(json_get(row, "id"));
      listing.asset_id = id_text(json_get(item, "asset_id"));
      listing.name = json_text(json_get(item, "market_hash_name")).value_or(std::string());
      listing.platform = PLATFORM;
      // The price comes in cents, e.g. 1234 becomes 12.34; without a readable price the listing
      // keeps its default price.
      if (auto cents = json_number(json_get(row, "price"))) listing.price = *cents / 100.0;
      // Callers keyed by asset id ask for with_empty_asset false, so listings without one are
      // dropped.
      if (!with_empty_asset && listing.asset_id.empty()) continue;
      out.push_back(std::move(listing));
    }
    return out;
  } catch (const std::exception& e) {
    // Any exception while reading the stall is logged, with the text scrubbed, and also ends as
    // unreadable.
    log::debug("CSFloat GET /users/stall ошибка: {}", _scrub(e.what()));
    return std::nullopt;
  }
}

// Unreadable and empty both become an empty list here; read_selling_items keeps the difference.
std::vector<OwnListing> CSFloat::get_my_listings() {
  return _stall(true).value_or(std::vector<OwnListing>{});
}

std::optional<std::vector<SellingItem>> CSFloat::read_selling_items() {
  // Passes nullopt through so an unreadable stall is not taken for a stall with nothing on sale.
  auto listings = _stall(false);
  if (!listings) return std::nullopt;
  std::vector<SellingItem> out;
  for (OwnListing& listing : *listings)
    out.push_back({std::move(listing.asset_id), std::move(listing.name)});
  return out;
}

std::vector<SellingItem> CSFloat::get_selling_items() {
  return read_selling_items().value_or(std::vector<SellingItem>{});
}

// The first listing with this asset id and a non-empty market id wins; an empty string means none
// was found or the stall could not be read.
std::string CSFloat::find_listing_id(const std::string& asset_id) {
  for (const OwnListing& listing : get_my_listings()) {
    if (listing.asset_id == asset_id && !listing.market_id.empty()) return listing.market_id;
  }
  return {};
}

// ------------------------------------------------------------------ trades

std::optional<std::vector<json>> CSFloat::_trades(const net::Pairs& extra) {
  // The caller's filters come first; limit and page are appended, so only the newest page of 100
  // trades is ever seen.
  net::Pairs params = extra;
  params.emplace_back("limit", "100");
  params.emplace_back("page", "0");
  auto answer = _get("/me/trades", params).value_if_done();
  if (!answer) return std::nullopt;
  // The trade list may sit under "trades" or, failing that, under "data".
  const json* rows = rows_of(*answer, "trades");
  if (!rows) rows = rows_of(*answer, "data");
  if (!rows) {
    log::debug("CSFloat GET /me/trades: в ответе нет списка сделок");
    return std::nullopt;
  }
  std::vector<json> out;
  for (const json& row : *rows) {
    // Non-object rows are dropped so every reader can call json_get on each trade.
    if (row.is_object()) out.push_back(row);
  }
  return out;
}

PurchaseStatus CSFloat::get_purchase_status(const std::string& market_hash_name,
                                            long long since_ts) {
  PurchaseStatus status;
  try {
    const std::string me = steam_id();
    // An empty status, not "not_found", means the trades could not be checked at all.
    if (me.empty()) return status;
    auto trades = _trades();
    if (!trades) return status;
    // Both names go through config::normalize_name, so the match is on normalized names, not raw
    // text.
    const std::string wanted = config::normalize_name(market_hash_name);
    for (const json& trade : *trades) {
      if (id_text(json_get(trade, "buyer_id")) != me) continue;
      const json& item = item_of(trade);
      auto name = json_text(json_get(item, "market_hash_name"));
      if (!name || config::normalize_name(*name) != wanted) continue;
      if (since_ts != 0) {
        // An earlier purchase of the same item must not pass for this one.
        auto created = iso_epoch(json_get(trade, "created_at"));
        // With since_ts 1000000, a trade created before 999700 is skipped; a trade whose
        // created_at cannot be read is kept.
        if (created && *created < since_ts - SINCE_ALLOWANCE) continue;
      }
      const std::string state = state_of(trade);
      // The first matching trade in the answer's order decides the status; later matches are never
      // looked at.
      if (ended_badly(state)) {
        status.status = "failed";
      } else if (state == "verified" ||
                 (state == "pending" &&
                  json_text(json_get(json_get(trade, "steam_offer"), "state")) == "3")) {
        // A "pending" trade whose Steam offer state is "3" also counts as delivered.
        status.status = "delivered";
      } else {
        status.status = "pending";
      }
      std::string asset = id_text(json_get(item, "asset_id"));
      // An empty asset id leaves status.asset_id untouched.
      if (!asset.empty()) status.asset_id = std::move(asset);
      return status;
    }
    status.status = "not_found";
  } catch (const std::exception& e) {
    log::debug("CSFloat GET /me/trades ошибка: {}", _scrub(e.what()));
    // An exception resets to the empty status, the same as an unreadable list.
    status = {};
  }
  return status;
}

SaleStatus CSFloat::get_sale_status(const std::string& asset_id) {
  SaleStatus status;
  try {
    const std::string me = steam_id();
    if (me.empty()) return status;
    auto trades = _trades();
    if (!trades) return status;
    for (const json& trade : *trades) {
      if (id_text(json_get(trade, "seller_id")) != me) continue;
      if (id_text(json_get(item_of(trade), "asset_id")) != asset_id) continue;
      const std::string state = state_of(trade);
      // Unlike the purchase check, the Steam offer state is not consulted: anything not failed or
      // verified is "pending".
      status.status = ended_badly(state) ? "failed" : state == "verified" ? "delivered" : "pending";
      return status;
    }
    status.status = "not_found";
  } catch (const std::exception& e) {
    log::debug("CSFloat GET /me/trades ошибка: {}", _scrub(e.what()));
    status = {};
  }
  return status;
}

double CSFloat::get_sold_price(const std::string& asset_id) {
  try {
    const std::string me = steam_id();
    if (me.empty()) return 0.0;
    auto trades = _trades();
    if (!trades) return 0.0;
    for (const json& trade : *trades) {
      if (id_text(json_get(trade, "seller_id")) != me) continue;
      if (id_text(json_get(item_of(trade), "asset_id")) != asset_id) continue;
      // A sale is made only when CSFloat has verified the buyer's trade; a running or a
      // cancelled one has a contract price all the same.
      if (state_of(trade) != "verified") continue;
      const json& price = json_get(json_get(trade, "contract"), "price");
      // A price that json_truthy rejects skips this trade and the search goes on to the next one.
      if (!json_truthy(price)) continue;
      auto cents = json_number(price);
      // The buyer's price: CSFloat reports the gross amount.
      return cents && *cents > 0 ? core::round2(*cents / 100.0) : 0.0;
    }
  } catch (const std::exception& e) {
    log::debug("CSFloat GET /me/trades ошибка: {}", _scrub(e.what()));
  }
  // 0.0 covers no verified sale found, a missing steam id and an unreadable list alike.
  return 0.0;
}

std::vector<IncomingOffer> CSFloat::get_incoming_offers() {
  std::vector<IncomingOffer> out;
  try {
    const std::string me = steam_id();
    if (me.empty()) return out;
    auto trades = _trades();
    if (!trades) return out;
    for (const json& trade : *trades) {
      if (id_text(json_get(trade, "buyer_id")) != me) continue;
      const json& offer = json_get(trade, "steam_offer");
      // 2: active, waiting for us; 3 accepted, 7 failed.
      if (json_text(json_get(offer, "state")) != "2") continue;
      std::string offer_id = id_text(json_get(offer, "id"));
      if (offer_id.empty()) continue;
      out.push_back({std::move(offer_id), id_text(json_get(trade, "seller_id")),
                     json_text(json_get(item_of(trade), "market_hash_name")).value_or("")});
    }
  } catch (const std::exception& e) {
    log::debug("CSFloat GET /me/trades ошибка: {}", _scrub(e.what()));
    // On an exception a partly built list is discarded, so callers get either every offer read or
    // none.
    out.clear();
  }
  return out;
}

// Filters by the trade state passed in the query only: trades are not matched against the user's
// steam id, and the state is kept as sent, not lowercased.
std::vector<CSFloatTrade> CSFloat::_trade_records(const char* state) {
  std::vector<CSFloatTrade> out;
  try {
    auto trades = _trades({{"state", state}});
    if (!trades) return out;
    for (const json& trade : *trades) {
      const json& item = item_of(trade);
      CSFloatTrade record;
      record.trade_id = id_text(json_get(trade, "id"));
      record.state = json_text(json_get(trade, "state")).value_or("");
      record.asset_id = id_text(json_get(item, "asset_id"));
      record.name = json_text(json_get(item, "market_hash_name")).value_or("");
      record.trade_url = json_text(json_get(trade, "trade_url")).value_or("");
      record.buyer_id = id_text(json_get(trade, "buyer_id"));
      const json& offer = json_get(trade, "steam_offer");
      // The Steam offer is copied only when it is an object; otherwise the record keeps its
      // default.
      if (offer.is_object()) record.steam_offer = offer;
      record.created_at = json_text(json_get(trade, "created_at")).value_or("");
      out.push_back(std::move(record));
    }
  } catch (const std::exception& e) {
    log::debug("CSFloat GET /me/trades ошибка: {}", _scrub(e.what()));
    out.clear();
  }
  return out;
}

std::vector<CSFloatTrade> CSFloat::get_pending_trades() {
  return _trade_records("pending");
}

std::vector<CSFloatTrade> CSFloat::get_queued_trades() {
  return _trade_records("queued");
}

Outcome<> CSFloat::accept_trades(const std::vector<std::string>& trade_ids) {
  std::vector<std::string> ids;
  // Empty ids are dropped; when none remain, the call succeeds without any request.
  for (const std::string& id : trade_ids) {
    if (!id.empty()) ids.push_back(id);
  }
  if (ids.empty()) return Outcome<>::ok();
  auto sent = _post("/trades/bulk/accept", json{{"trade_ids", ids}});
  if (sent.done()) return Outcome<>::ok();
  std::string shown;
  for (const std::string& id : ids)
    shown += fmt::format("{}'{}'", shown.empty() ? "" : ", ", id);
  log::debug("CSFloat: приём продаж не прошёл сейчас [{}]", _scrub(shown));
  // The post's own verdict is passed on, so callers can tell a failure from an unknown outcome.
  return Outcome<>::like(sent);
}

Outcome<> CSFloat::annotate_offer(const std::string& offer_id,
                                  const std::vector<std::string>& given_asset_ids,
                                  const std::optional<std::string>& other_steam_id64) {
  // The body always sends an empty received list; other_steam_id64 is added only when given and
  // non-empty.
  json body{{"given_asset_ids", given_asset_ids},
            {"received_asset_ids", json::array()},
            {"offer_id", offer_id}};
  if (other_steam_id64 && !other_steam_id64->empty()) body["other_steam_id64"] = *other_steam_id64;
  auto sent = _post("/trades/steam-status/new-offer", body);
  if (sent.done()) return Outcome<>::ok();
  log::error("CSFloat: не удалось зарегистрировать оффер {}", _scrub(offer_id));
  return Outcome<>::like(sent);
}

}  // namespace corvane::platforms
