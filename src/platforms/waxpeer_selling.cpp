/*
 * Lists, reprices and removes own listings, reads sale outcomes from the trade history, and reads
 * own listings and inventory. Each change is posted with Effect::Changes and settled by
 * _change_ending; the history readers share _history and history_trades; the listing and inventory
 * readers share _own_items, which keeps only object items.
 */
#include <fmt/format.h>

#include "config.h"
#include "core/database.h"
#include "platforms/waxpeer.h"
#include "platforms/waxpeer_detail.h"
#include "utils/log.h"

namespace corvane::platforms {

using namespace waxpeer_detail;
using nlohmann::json;

namespace {

constexpr const char* LISTED_PATH = "/v1/list-items-steam";

// Waxpeer's trade states for a cancelled or refused trade.
bool trade_broken(const json& trade) {
  auto status = finite_number(json_get(trade, "status"));
  // The status may be a number or numeric text; only 5 and 6 count as broken.
  return status && (*status == 5 || *status == 6);
}

// The trades of a history answer; absent when the answer cannot be read as one.
std::optional<json> history_trades(const std::optional<json>& answer) {
  if (!answer || !succeeded(*answer)) return std::nullopt;
  const json& data = json_get(*answer, "data");
  // A null data or a null trades reads as an empty list; any other wrong shape is unreadable and
  // gives none.
  if (!data.is_null() && !data.is_object()) return std::nullopt;
  const json& trades = json_get(data, "trades");
  if (trades.is_null()) return json::array();
  if (!trades.is_array()) return std::nullopt;
  return trades;
}

bool is_sale_of(const json& trade, const std::string& asset_id) {
  // The item_id is compared as text, so a numeric id in the answer still matches the asset id
  // string.
  return trade.is_object() && text_member(trade, "action") == "sell" &&
         json_text(json_get(trade, "item_id")) == asset_id;
}

// A listing answer says no when it carries `success` (or, for a removal, `removed`) and that
// is not true.
bool carries(const Outcome<json>& sent, std::string_view key) {
  // Only the key's presence matters; its value is judged by the caller's accepted test.
  return sent.done() && sent.value.is_object() && sent.value.contains(key);
}

std::optional<json> answer_of(const Outcome<json>& sent) {
  if (!sent.done()) return std::nullopt;
  return sent.value;
}

std::string item_name(const json& item) {
  std::string name = text_member(item, "name");
  // Falls back to the name nested under steam_price when the item has no name of its own.
  if (name.empty()) name = text_member(json_get(item, "steam_price"), "name");
  return name;
}

}  // namespace

// ------------------------------------------------------------------ listing

Outcome<> Waxpeer::list_item(const std::string& asset_id, double price_usd,
                             const std::string& title) {
  (void)title;
  // Set just before the post, so an exception thrown after it reports Unknown.
  bool sent_once = false;
  try {
    const auto units = price_units(price_usd, 1000);
    if (!units) {
      log::error("Waxpeer: ошибка выставления {}: некорректная цена {}", asset_id, price_usd);
      return Outcome<>::no(Verdict::Failed, "invalid price");
    }
    sent_once = true;
    // The id is sent as given here, while edit and removal send id_value; the price is in
    // thousandths.
    const auto sent = _post(
        LISTED_PATH, json{{"items", json::array({{{"item_id", asset_id}, {"price", *units}}})}},
        Effect::Changes);
    Outcome<> ending = _change_ending(sent, sent.done() && succeeded(sent.value),
                                      carries(sent, "success"), "выставление", asset_id);
    // Done and unknown endings go back without the failure log; an unknown one is already logged.
    if (ending.done() || ending.unknown()) return ending;
    log::error("Waxpeer: ошибка выставления {}: {}", asset_id, _data(answer_of(sent)));
    return ending;
  } catch (const std::exception& e) {
    log::error("Waxpeer: ошибка выставления {}: {}", asset_id, _scrub(e.what()));
    return Outcome<>::no(sent_once ? Verdict::Unknown : Verdict::Failed, "error");
  }
}

Outcome<> Waxpeer::edit_item(const std::string& asset_id, double price_usd) {
  bool sent_once = false;
  try {
    const auto units = price_units(price_usd, 1000);
    if (!units) {
      log::error("Waxpeer: ошибка смены цены {}: некорректная цена {}", asset_id, price_usd);
      return Outcome<>::no(Verdict::Failed, "invalid price");
    }
    sent_once = true;
    const auto sent =
        _post("/v1/edit-items",
              json{{"items", json::array({{{"item_id", id_value(asset_id)}, {"price", *units}}})}},
              Effect::Changes);
    Outcome<> ending = _change_ending(sent, sent.done() && succeeded(sent.value),
                                      carries(sent, "success"), "смена цены", asset_id);
    if (ending.done() || ending.unknown()) return ending;
    log::error("Waxpeer: ошибка смены цены {}: {}", asset_id, _data(answer_of(sent)));
    return ending;
  } catch (const std::exception& e) {
    log::error("Waxpeer: ошибка смены цены {}: {}", asset_id, _scrub(e.what()));
    return Outcome<>::no(sent_once ? Verdict::Unknown : Verdict::Failed, "error");
  }
}

Outcome<> Waxpeer::cancel_listing(const std::string& item_id) {
  try {
    const auto sent =
        _post("/v1/remove-items", json{{"ids", json::array({id_value(item_id)})}}, Effect::Changes);
    // Accepted when either success or removed is truthy; carrying either key counts as the
    // answer's own word.
    const bool accepted =
        sent.done() && (succeeded(sent.value) || json_truthy(json_get(sent.value, "removed")));
    Outcome<> ending =
        _change_ending(sent, accepted, carries(sent, "success") || carries(sent, "removed"),
                       "снятие с продажи", item_id);
    if (ending.done() || ending.unknown()) return ending;
    log::error("Waxpeer: ошибка снятия с продажи {}: {}", item_id, _data(answer_of(sent)));
    return ending;
  } catch (const std::exception& e) {
    log::error("Waxpeer: ошибка снятия с продажи {}: {}", item_id, _scrub(e.what()));
    // There is no sent_once flag here: any exception counts as possibly sent.
    return Outcome<>::no(Verdict::Unknown, "error");
  }
}

// ------------------------------------------------------------------ sales

std::optional<json> Waxpeer::_history() {
  // Only the first page, newest first, posted with the default read effect so it may be repeated;
  // each caller fetches its own copy.
  return _post("/v1/my-history", json{{"skip", 0}, {"sort", "DESC"}}).value_if_done();
}

double Waxpeer::get_sold_price(const std::string& asset_id) {
  try {
    auto trades = history_trades(_history());
    if (!trades) return 0.0;
    // With a fee of 0.06, a net of 9400 thousandths is 9.40, and 9.40 / 0.94 gives 10.00.
    const double fee = config::fee_of(PLATFORM, 0.06);
    for (const json& trade : *trades) {
      if (!is_sale_of(trade, asset_id) || trade_broken(trade)) continue;
      const json& price = json_get(trade, "price");
      // The price is used when truthy, else give_amount; an unreadable amount stops the search
      // with 0.0, while a zero one moves on to older trades.
      auto amount = finite_number(json_truthy(price) ? price : json_get(trade, "give_amount"));
      if (!amount) return 0.0;
      // Waxpeer reports what the seller got; callers want what the buyer paid.
      const double net = *amount / 1000.0;
      if (net > 0) return core::round2(net / (1.0 - fee));
    }
  } catch (const std::exception& e) {
    log::error("Waxpeer POST /v1/my-history ошибка: {}", _scrub(e.what()));
  }
  return 0.0;
}

SaleStatus Waxpeer::get_sale_status(const std::string& asset_id) {
  SaleStatus out;
  try {
    auto trades = history_trades(_history());
    if (!trades) return out;
    // Once the history is read, no matching sale means not_found; the first match in the answer's
    // order decides between failed and delivered.
    out.status = "not_found";
    for (const json& trade : *trades) {
      if (!is_sale_of(trade, asset_id)) continue;
      out.status = trade_broken(trade) ? "failed" : "delivered";
      break;
    }
  } catch (const std::exception& e) {
    log::error("Waxpeer POST /v1/my-history ошибка: {}", _scrub(e.what()));
    // An exception leaves the status unknown.
    out.status = "unknown";
  }
  return out;
}

// ------------------------------------------------------------------ own items

std::optional<std::vector<json>> Waxpeer::_own_items(const std::string& path) {
  auto answer = _get(path, {{"game", GAME}}).value_if_done();
  if (!answer || !succeeded(*answer)) return std::nullopt;
  const json& items = json_get(*answer, "items");
  // A null items reads as an empty list and any other non-array as unreadable; items that are not
  // objects are dropped.
  if (items.is_null()) return std::vector<json>{};
  if (!items.is_array()) return std::nullopt;
  std::vector<json> out;
  for (const json& item : items) {
    if (item.is_object()) out.push_back(item);
  }
  return out;
}

std::vector<OwnListing> Waxpeer::get_my_listings() {
  std::vector<OwnListing> out;
  try {
    auto items = _own_items(LISTED_PATH);
    if (!items) return {};
    for (const json& item : *items) {
      auto id = json_text(json_get(item, "item_id"));
      if (!id || id->empty()) continue;
      OwnListing listing;
      listing.market_id = *id;
      listing.asset_id = *id;
      listing.name = item_name(item);
      // A listing whose price cannot be read is still on sale; dropping it would look sold.
      listing.price = finite_number(json_get(item, "price")).value_or(0.0) / 1000.0;
      listing.platform = PLATFORM;
      out.push_back(std::move(listing));
    }
  } catch (const std::exception& e) {
    log::error("Waxpeer GET {} ошибка: {}", LISTED_PATH, _scrub(e.what()));
    return {};
  }
  return out;
}

std::optional<std::vector<SellingItem>> Waxpeer::read_selling_items() {
  try {
    auto items = _own_items(LISTED_PATH);
    // None only when the list could not be read; an empty vector means nothing is listed.
    if (!items) return std::nullopt;
    std::vector<SellingItem> out;
    for (const json& item : *items) {
      auto id = json_text(json_get(item, "item_id"));
      if (!id || id->empty()) continue;
      out.push_back({*id, item_name(item)});
    }
    return out;
  } catch (const std::exception& e) {
    log::error("Waxpeer GET {} ошибка: {}", LISTED_PATH, _scrub(e.what()));
    return std::nullopt;
  }
}

std::vector<SellingItem> Waxpeer::get_selling_items() {
  return read_selling_items().value_or(std::vector<SellingItem>{});
}

std::vector<InventoryItem> Waxpeer::get_inventory() {
  std::vector<InventoryItem> out;
  try {
    // Asks Waxpeer to re-read the Steam inventory first; its answer says nothing we need.
    _get("/v1/fetch-my-inventory", {{"game", GAME}});
    auto items = _own_items("/v1/get-my-inventory");
    if (!items) return {};
    for (const json& item : *items) {
      auto id = json_text(json_get(item, "item_id"));
      if (!id || id->empty()) continue;
      // Only items with a non-empty item_id are kept; the name is empty when it is not text.
      out.push_back({*id, text_member(item, "name"), PLATFORM});
    }
  } catch (const std::exception& e) {
    log::error("Waxpeer GET /v1/get-my-inventory ошибка: {}", _scrub(e.what()));
    return {};
  }
  return out;
}

}  // namespace corvane::platforms
