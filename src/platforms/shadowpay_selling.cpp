/*
 * Implements ShadowPay's selling side: the sellable inventory, the user's own offers, listing,
 * withdrawal, repricing, and sale results read from the operations history. list_item finds the
 * item through get_sellable_inventory, clamps the price to the item's min/max range in whole cents
 * and posts one offer. _withdraw finds our own offer for a Steam asset id and deletes it by offer
 * id. update_listing_price chains _read_my_offers, _withdraw and list_item, falls back to
 * relisting at the old price, and reports where the item ended up on every path. Offer readers go
 * through _read_my_offers, sale readers through _operations.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/database.h"
#include "net/masking.h"
#include "platforms/shadowpay.h"
#include "platforms/shadowpay_detail.h"
#include "utils/log.h"
#include "utils/numfmt.h"
#include "utils/text.h"

namespace corvane::platforms {

using namespace shadowpay_detail;
using nlohmann::json;

namespace {

// Pause before relisting a withdrawn item; RESTORE_WAIT is the longer pause before relisting at
// the old price after a failed relist.
constexpr auto RELIST_WAIT = 500ms;
constexpr auto RESTORE_WAIT = 1s;
// Longest excerpt of an unexpected answer that goes into a log line, cut after masking.
constexpr size_t SHOWN_CHARS = 200;

std::string money(double dollars) {
  return utils::format_number(dollars);
}

// Saturated far beyond any real price, so that no amount can overflow the conversion.
long long cents(double dollars) {
  // Magnitudes of 1e15 dollars or more saturate. nan fails the comparison too and maps to the
  // minimum, because nan > 0 is false.
  if (!(std::fabs(dollars) < 1e15))
    return dollars > 0 ? std::numeric_limits<long long>::max()
                       : std::numeric_limits<long long>::min();
  // Below 1e15 dollars the cent count stays under 1e17, far inside long long.
  return to_units(dollars, 100);
}

// A bound of the item's allowed price range; 0, missing or unreadable is no bound.
std::optional<double> bound(const json& entry, std::string_view key) {
  auto value = dollars(json_get(entry, key));
  // A min_price or max_price of 0 means no limit, not a limit of 0.
  if (value && *value > 0) return value;
  return std::nullopt;
}

// Case-insensitive. Only these four states mark a sale that will not happen; get_sale_status reads
// any other unfinished state as pending.
bool sale_broken(const std::string& state) {
  const std::string lower = utils::to_lower(state);
  return lower == "cancelled" || lower == "canceled" || lower == "failed" || lower == "expired";
}

// Only a finished operation has carried the item to the buyer; any other state may still end
// either way.
bool sale_completed(const std::string& state) {
  const std::string lower = utils::to_lower(state);
  return lower == "finished" || lower == "completed" || lower == "success";
}

// An empty asset id matches nothing, so it never matches items whose steam_asset_id is missing and
// reads as empty text.
bool carries_asset(const json& operation, const std::string& asset_id) {
  const json& items = json_get(operation, "items");
  if (asset_id.empty() || !items.is_array()) return false;
  return std::any_of(items.begin(), items.end(), [&](const json& item) {
    return id_text(json_get(item, "steam_asset_id")) == asset_id;
  });
}

// Builds a repricing outcome. listed defaults to price 0 and unclamped for endings that have no
// price on sale.
Outcome<ShadowPayRepricing> repricing(Verdict verdict, ShadowPayListing listing, std::string reason,
                                      ShadowPayListed listed = {}) {
  return {verdict, {listing, listed}, std::move(reason)};
}

}  // namespace

// ------------------------------------------------------------------ inventory and listing

std::vector<json> ShadowPay::get_sellable_inventory() {
  try {
    // At most two reads, 2 s apart. The second read happens only when the first gave an array with
    // no object entries.
    for (int round = 0; round < 2; ++round) {
      // The first request may only start ShadowPay's loading of the Steam inventory.
      if (round > 0) ctx_.sleeper.sleep_for(2s);
      auto answer = _get("/user/inventory", {{"project", PROJECT}}).value_if_done();
      // A failed request ends at once with an empty list and no retry.
      if (!answer) return {};
      const json& data = json_get(*answer, "data");
      if (!data.is_array()) {
        log::error(
            "ShadowPay инвентарь ошибка: data не список: {}",
            net::mask_then_cut(answer->dump(), SHOWN_CHARS, [this](auto t) { return _scrub(t); }));
        return {};
      }
      std::vector<json> out;
      for (const json& entry : data) {
        if (entry.is_object()) out.push_back(entry);
      }
      if (!out.empty()) return out;
    }
  } catch (const std::exception& e) {
    log::error("ShadowPay инвентарь ошибка: {}", _scrub(e.what()));
  }
  return {};
}

Outcome<ShadowPayListed> ShadowPay::list_item(const std::string& asset_id, double price_usd,
                                              std::optional<double> break_even) {
  using Listed = Outcome<ShadowPayListed>;
  // Set just before the POST. An exception after that may have left the item listed, so it reports
  // Unknown instead of Failed.
  bool sent_once = false;
  try {
    // The asked price is checked before any request; the clamped price is checked again before
    // sending.
    if (!price_units(price_usd, 100)) {
      log::error("ShadowPay: ошибка выставления {}: некорректная цена {}", asset_id,
                 money(price_usd));
      return Listed::no(Verdict::Failed, "invalid price");
    }
    const std::vector<json> inventory = get_sellable_inventory();
    // Matched by the inventory's asset_id first, then by market hash name, so a name passed as
    // asset_id lists the first entry with that name.
    auto entry = std::find_if(inventory.begin(), inventory.end(), [&](const json& e) {
      return id_text(json_get(e, "asset_id")) == asset_id;
    });
    if (entry == inventory.end()) {
      entry = std::find_if(inventory.begin(), inventory.end(), [&](const json& e) {
        return text_member(e, "steam_market_hash_name") == asset_id;
      });
    }
    if (entry == inventory.end()) {
      log::error("ShadowPay: предмет {} не найден в инвентаре ShadowPay", asset_id);
      return Listed::no(Verdict::Failed, "not in inventory");
    }
    std::string name = text_member(*entry, "steam_market_hash_name");
    if (name.empty()) name = asset_id;

    const json& tradable = json_get(*entry, "tradable");
    // Only an explicit falsy tradable refuses; a missing or null flag lets the item through.
    if (!tradable.is_null() && !json_truthy(tradable)) {
      log::error("ShadowPay: {} не tradable — пропускаю", name);
      return Listed::no(Verdict::Failed, "not tradable");
    }
    const json& skip = json_get(*entry, "skip_reason");
    if (json_truthy(skip)) {
      const std::string reason = skip.is_string() ? skip.get<std::string>() : skip.dump();
      log::error("ShadowPay: {} нельзя выставить ({})", name, _scrub(reason));
      return Listed::no(Verdict::Failed, "skipped: " + reason_text(_scrub(reason)));
    }
    // The offer uses the matched entry's own asset_id when it has one. After a match by name, that
    // is the entry's id, not the text that was passed in.
    std::string ref_text = id_text(json_get(*entry, "asset_id"));
    if (ref_text.empty()) ref_text = asset_id;
    // The id must be 1 to 19 decimal digits, because the body sends it as a JSON number.
    const auto offer_ref = whole_id(ref_text);
    if (!offer_ref) {
      log::error("ShadowPay: некорректный asset_id для {}: {}", name, ref_text);
      return Listed::no(Verdict::Failed, "invalid asset id");
    }

    // Compared in whole cents, the unit of a listing price here.
    ShadowPayListed listed{core::round2(price_usd), false};
    // The min is applied first and the max second, so the max prevails when they conflict.
    // Example: asked 0.50 with min 0.75 and max 0.60 is raised to 0.75, then lowered to 0.60, and
    // marked clamped.
    if (auto lo = bound(*entry, "min_price"); lo && cents(listed.price) < cents(*lo)) {
      log::warning("ShadowPay: цена {} ${} ниже min ${}, поднимаю", name, money(listed.price),
                   money(*lo));
      listed = {*lo, true};
    }
    if (auto hi = bound(*entry, "max_price"); hi && cents(listed.price) > cents(*hi)) {
      log::warning("ShadowPay: цена {} ${} выше max ${}, опускаю", name, money(listed.price),
                   money(*hi));
      listed = {*hi, true};
      // Lowered by ShadowPay's range, not by the caller: below cost it would sell at a loss.
      if (break_even && std::isfinite(*break_even) && cents(*hi) < cents(*break_even)) {
        // Example: break_even 0.70 against max 0.60 is 60 < 70 cents, so nothing is sent. A
        // non-finite break_even is ignored, and a raise to min_price is never checked against it.
        log::error("ShadowPay: {} не выставлен: max ${} ниже безубыточной ${}", name, money(*hi),
                   money(*break_even));
        return Listed::no(Verdict::Failed, "max price below break-even");
      }
    }
    if (!price_units(listed.price, 100)) {
      log::error("ShadowPay: ошибка выставления {}: некорректная цена {}", name,
                 money(listed.price));
      return Listed::no(Verdict::Failed, "invalid price");
    }

    // One offer per request, identified by the numeric asset id. The price is the dollar figure
    // after clamping.
    const json body = {{"offers", json::array({{{"id", *offer_ref},
                                                {"project", PROJECT},
                                                {"price", listed.price},
                                                {"currency", "USD"}}})}};
    sent_once = true;
    const auto sent = _send(net::Method::Post, OFFERS_PATH, body, Effect::Changes);
    Outcome<> ending = _change_ending(sent, "выставление", name);
    // A lost answer stays Unknown, because the offer may exist.
    if (ending.unknown()) return Listed::like(ending);
    if (!ending.done()) {
      log::error("ShadowPay: ошибка выставления {}", name);
      return Listed::like(ending);
    }
    // A success status can still carry per-offer errors. The first one's text becomes the reason,
    // and the listing counts as Refused. The replace handler keeps invalid UTF-8 from making dump
    // throw.
    const json& errors = json_get(sent.value, "errors");
    if (errors.is_array() && !errors.empty()) {
      const json& first = json_get(errors.front(), "error");
      const std::string error =
          _scrub(first.is_string() ? first.get<std::string>()
                                   : first.dump(-1, ' ', false, json::error_handler_t::replace));
      log::error("ShadowPay: ошибка выставления {}: {}", name, error);
      return Listed::no(Verdict::Refused, "refused: " + reason_text(error));
    }
    log::info("ShadowPay: выставлен {} (asset_id={}) за ${}", name, *offer_ref,
              money(listed.price));
    return Listed::ok(listed);
  } catch (const std::exception& e) {
    log::error("ShadowPay: ошибка выставления {}: {}", asset_id, _scrub(e.what()));
    return Listed::no(sent_once ? Verdict::Unknown : Verdict::Failed, "error");
  }
}

// ------------------------------------------------------------------ withdrawal and repricing

Outcome<> ShadowPay::_withdraw(const std::string& asset_id, const std::vector<json>& offers) {
  // Matched by the offer's Steam asset id (steam_asset_id, else assetid); an empty asset_id never
  // matches.
  auto offer = std::find_if(offers.begin(), offers.end(), [&](const json& o) {
    return !asset_id.empty() && offer_asset_id(o) == asset_id;
  });
  // Only an offer of ours is withdrawn: the asset id sent as an offer id would withdraw
  // nothing, or someone else's offer, and count as done.
  if (offer == offers.end()) {
    log::error("ShadowPay: не нашёл оффер для {}", asset_id);
    return Outcome<>::no(Verdict::Failed, "no own offer");
  }
  const std::string offer_id = id_text(json_get(*offer, "id"));
  // The DELETE body sends the offer's own id as a JSON number, so it must be whole decimal digits.
  const auto number = whole_id(offer_id);
  if (!number) {
    log::error("ShadowPay: не нашёл оффер для {} (id оффера {})", asset_id, offer_id);
    return Outcome<>::no(Verdict::Failed, "unreadable offer id");
  }
  const auto sent = _send(net::Method::Delete, OFFERS_PATH,
                          json{{"item_ids", json::array({*number})}}, Effect::Changes);
  // Only a success status makes the withdrawal done; a lost answer comes back Unknown.
  return _change_ending(sent, "снятие с продажи", asset_id);
}

Outcome<> ShadowPay::cancel_listing(const std::string& item_id) {
  try {
    auto offers = _read_my_offers();
    // Without the own offers no withdrawal is tried, so nothing has changed.
    if (!offers) return Outcome<>::no(Verdict::Failed, "own offers unreadable");
    return _withdraw(item_id, *offers);
  } catch (const std::exception& e) {
    log::error("ShadowPay DELETE {} ошибка: {}", OFFERS_PATH, _scrub(e.what()));
    // The exception may come after the DELETE was sent, so the outcome is Unknown rather than
    // Failed.
    return Outcome<>::no(Verdict::Unknown, "error");
  }
}

Outcome<ShadowPayRepricing> ShadowPay::update_listing_price(const std::string& item_id,
                                                            double new_price, double old_price,
                                                            std::optional<double> break_even) {
  // Set once the old offer is gone. From then on a thrown error reports Unknown, since the item
  // may be off sale or already relisted.
  bool withdrawn = false;
  try {
    // Checked before the withdrawal: afterwards a bad price would leave the item off sale.
    if (!price_units(new_price, 100)) {
      log::error("ShadowPay: ошибка смены цены {}: некорректная цена {}", item_id,
                 money(new_price));
      return repricing(Verdict::Failed, ShadowPayListing::Unchanged, "invalid price");
    }
    auto offers = _read_my_offers();
    if (!offers)
      return repricing(Verdict::Failed, ShadowPayListing::Unchanged, "own offers unreadable");
    // A missing, zero, negative or non-finite old_price is replaced by the price of our own offer
    // for this asset. It becomes 0 when no offer matches or the price is unreadable, and 0 later
    // means no restore is tried.
    if (!(old_price > 0) || !std::isfinite(old_price)) {
      old_price = 0.0;
      for (const json& offer : *offers) {
        if (!item_id.empty() && offer_asset_id(offer) == item_id) {
          old_price = dollars(json_get(offer, "price")).value_or(0.0);
          break;
        }
      }
    }

    const Outcome<> withdrawal = _withdraw(item_id, *offers);
    // A lost withdrawal answer leaves it open whether the item is still on sale, so the listing is
    // Unknown. A clear failure leaves it Unchanged.
    if (withdrawal.unknown())
      return repricing(Verdict::Unknown, ShadowPayListing::Unknown, withdrawal.reason);
    if (!withdrawal.done())
      return repricing(withdrawal.verdict, ShadowPayListing::Unchanged, withdrawal.reason);
    withdrawn = true;

    ctx_.sleeper.sleep_for(RELIST_WAIT);
    // list_item looks the item up in the sellable inventory again, so the withdrawn item has to be
    // back in that inventory by now.
    const auto listed = list_item(item_id, new_price, break_even);
    if (listed.done())
      return repricing(Verdict::Done, ShadowPayListing::Repriced, {}, listed.value);
    // No restore follows an Unknown relist, since the new offer may already exist.
    if (listed.unknown())
      return repricing(Verdict::Unknown, ShadowPayListing::Unknown, listed.reason);

    log::error("ShadowPay: {} снят с продажи, выставить по ${} не удалось ({})", item_id,
               money(new_price), listed.reason);
    // A restore is tried only when old_price is a valid price; with old_price 0 the item stays off
    // the market.
    if (price_units(old_price, 100)) {
      ctx_.sleeper.sleep_for(RESTORE_WAIT);
      const auto restored = list_item(item_id, old_price, break_even);
      if (restored.done()) {
        log::warning("ShadowPay: цена {} не сменилась — возвращён по старой ${}", item_id,
                     money(old_price));
        // The verdict stays that of the failed relist, so the caller sees the price did not
        // change. The listing says the item is on sale at restored.value, which clamping may have
        // moved from old_price.
        return repricing(listed.verdict, ShadowPayListing::Restored, listed.reason, restored.value);
      }
      if (restored.unknown())
        return repricing(Verdict::Unknown, ShadowPayListing::Unknown, restored.reason);
    }
    // Reached when the restore failed or was not tried.
    log::error("ShadowPay: {} снят с продажи и не выставлен снова", item_id);
    return repricing(listed.verdict, ShadowPayListing::OffMarket, listed.reason);
  } catch (const std::exception& e) {
    log::error("ShadowPay: ошибка смены цены {}: {}", item_id, _scrub(e.what()));
    if (withdrawn) return repricing(Verdict::Unknown, ShadowPayListing::Unknown, "error");
    return repricing(Verdict::Failed, ShadowPayListing::Unchanged, "error");
  }
}

// ------------------------------------------------------------------ own offers

std::optional<std::vector<json>> ShadowPay::_read_my_offers() {
  // Shared by every own-offer reader. It gives nothing for a failed request or a data member that
  // is not an array, and it drops entries that are not objects.
  auto answer = _get(OFFERS_PATH, {{"project", PROJECT}}).value_if_done();
  if (!answer) return std::nullopt;
  const json& data = json_get(*answer, "data");
  if (!data.is_array()) {
    log::error(
        "ShadowPay GET {}: data не список: {}", OFFERS_PATH,
        net::mask_then_cut(answer->dump(), SHOWN_CHARS, [this](auto t) { return _scrub(t); }));
    return std::nullopt;
  }
  std::vector<json> out;
  for (const json& offer : data) {
    if (offer.is_object()) out.push_back(offer);
  }
  return out;
}

std::vector<json> ShadowPay::get_my_offers() {
  try {
    return _read_my_offers().value_or(std::vector<json>{});
  } catch (const std::exception& e) {
    log::error("ShadowPay GET {} ошибка: {}", OFFERS_PATH, _scrub(e.what()));
    return {};
  }
}

std::vector<InventoryItem> ShadowPay::get_inventory() {
  std::vector<InventoryItem> out;
  try {
    auto offers = _read_my_offers();
    if (!offers) return {};
    for (const json& offer : *offers) {
      // Uses assetid, then steam_item_id, unlike offer_asset_id, which reads steam_asset_id first.
      // An offer with neither is still kept with an empty asset id.
      std::string asset_id = id_text(json_get(offer, "assetid"));
      if (asset_id.empty()) asset_id = id_text(json_get(offer, "steam_item_id"));
      out.push_back({std::move(asset_id), item_name(offer), PLATFORM});
    }
  } catch (const std::exception& e) {
    log::error("ShadowPay инвентарь ошибка: {}", _scrub(e.what()));
    return {};
  }
  return out;
}

std::optional<std::vector<SellingItem>> ShadowPay::read_selling_items() {
  try {
    auto offers = _read_my_offers();
    if (!offers) return std::nullopt;
    std::vector<SellingItem> out;
    for (const json& offer : *offers) {
      std::string asset_id = offer_asset_id(offer);
      // Offers without a Steam asset id are left out.
      if (asset_id.empty()) continue;
      out.push_back({std::move(asset_id), item_name(offer)});
    }
    return out;
  } catch (const std::exception& e) {
    log::error("ShadowPay GET {} ошибка: {}", OFFERS_PATH, _scrub(e.what()));
    return std::nullopt;
  }
}

std::vector<SellingItem> ShadowPay::get_selling_items() {
  // An unreadable answer becomes an empty list here; read_selling_items keeps the two cases apart.
  return read_selling_items().value_or(std::vector<SellingItem>{});
}

std::vector<OwnListing> ShadowPay::get_my_listings() {
  std::vector<OwnListing> out;
  try {
    auto offers = _read_my_offers();
    if (!offers) return {};
    for (const json& offer : *offers) {
      OwnListing listing;
      // market_id is the offer's own id, the one a withdrawal deletes by, distinct from the Steam
      // asset id.
      listing.market_id = id_text(json_get(offer, "id"));
      listing.asset_id = offer_asset_id(offer);
      listing.name = item_name(offer);
      // A listing whose price cannot be read is still on sale; dropping it would look sold.
      listing.price = dollars(json_get(offer, "price")).value_or(0.0);
      listing.platform = PLATFORM;
      out.push_back(std::move(listing));
    }
  } catch (const std::exception& e) {
    log::error("ShadowPay GET {} ошибка: {}", OFFERS_PATH, _scrub(e.what()));
    return {};
  }
  return out;
}

// ------------------------------------------------------------------ sales

std::optional<std::vector<json>> ShadowPay::_operations() {
  // Only the first 50 operations (offset 0) are read; an operation beyond them is not found.
  auto answer = _get("/user/operations", {{"limit", "50"}, {"offset", "0"}}).value_if_done();
  if (!answer) return std::nullopt;
  const json& data = json_get(*answer, "data");
  if (!data.is_array()) return std::nullopt;
  std::vector<json> out;
  for (const json& operation : data) {
    if (operation.is_object()) out.push_back(operation);
  }
  return out;
}

double ShadowPay::get_sold_price(const std::string& asset_id) {
  try {
    auto operations = _operations();
    if (!operations) return 0.0;
    for (const json& operation : *operations) {
      // The first completed sell operation carrying the asset decides the price, rounded to cents.
      // If its price is unreadable the result is 0, and later operations are not checked.
      if (text_member(operation, "type") != "sell") continue;
      if (!sale_completed(text_member(operation, "state"))) continue;
      if (!carries_asset(operation, asset_id)) continue;
      const auto price = dollars(json_get(operation, "price"));
      return price ? core::round2(*price) : 0.0;
    }
  } catch (const std::exception& e) {
    log::error("ShadowPay GET /user/operations ошибка: {}", _scrub(e.what()));
  }
  return 0.0;
}

SaleStatus ShadowPay::get_sale_status(const std::string& asset_id) {
  SaleStatus out;
  try {
    auto operations = _operations();
    // A failed read leaves status at its default; a successful read starts from not_found.
    if (!operations) return out;
    out.status = "not_found";
    for (const json& operation : *operations) {
      if (text_member(operation, "type") != "sell" || !carries_asset(operation, asset_id)) continue;
      const std::string state = text_member(operation, "state");
      // Only the first sell operation carrying the asset decides. finished, completed or success
      // gives delivered, a broken state gives failed, and anything else, an empty state included,
      // gives pending.
      out.status = sale_completed(state) ? "delivered" : sale_broken(state) ? "failed" : "pending";
      break;
    }
  } catch (const std::exception& e) {
    log::error("ShadowPay GET /user/operations ошибка: {}", _scrub(e.what()));
    // An exception reports unknown, unlike a failed read, which keeps the default.
    out.status = "unknown";
  }
  return out;
}

}  // namespace corvane::platforms
