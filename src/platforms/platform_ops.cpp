#include "platforms/platform_ops.h"

#include <nlohmann/json.hpp>

#include <exception>

#include "platforms/csfloat.h"
#include "platforms/marketcsgo.h"
#include "platforms/shadowpay.h"
#include "platforms/waxpeer.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/text.h"

namespace corvane::platforms {

using Ended = utils::Outcome<>;

namespace {

std::optional<std::string> non_empty(const std::optional<std::string>& id) {
  if (!id || id->empty()) return std::nullopt;
  return id;
}

// An id of a JSON record: text as it is, a whole number in decimal; anything else is none.
std::optional<std::string> id_of(const nlohmann::json& record, const char* key) {
  const nlohmann::json& value = utils::json_get(record, key);
  if (value.is_number_float()) {
    // 1.0 is an id written by a JSON writer that knows no integers; 1.5 is no id.
    const double d = value.get<double>();
    if (d == static_cast<double>(static_cast<long long>(d))) {
      return std::to_string(static_cast<long long>(d));
    }
    return std::nullopt;
  }
  return utils::json_text(value);
}

// Whether the asset is among the shop's own listings; false when they cannot be read.
bool shop_shows(MarketplaceAdapter& market, const std::string& asset_id) {
  auto items = market.read_selling_items();
  if (!items) return false;
  for (const auto& item : *items) {
    if (item.asset_id == asset_id) return true;
  }
  return false;
}

MarketplaceAdapter* adapter_of(const Platforms& platforms, const std::string& key) {
  auto it = platforms.find(key);
  return it == platforms.end() ? nullptr : it->second.get();
}

// The adapter as its class, when the key names the class it really is.
template <class T>
T* as(MarketplaceAdapter* adapter) {
  return dynamic_cast<T*>(adapter);
}

Ended no_adapter_class() {
  return Ended::no(utils::Verdict::Failed, "adapter of another class");
}

Ended withdraw(MarketplaceAdapter* adapter, const ListingRef& listing) {
  const std::string& platform = listing.platform;
  const std::string name = listing.shown_name();
  auto listing_id = listing.normalised_listing_id();
  const auto asset_id = listing.normalised_asset_id();

  if (platform == "csfloat") {
    auto* cf = as<CSFloat>(adapter);
    if (!cf) return no_adapter_class();
    if (!listing_id && asset_id) listing_id = non_empty(cf->find_listing_id(*asset_id));
    if (!listing_id) {
      log::warning("⚠️ {} (csfloat): нет listing_id — не могу снять", name);
      return Ended::no(utils::Verdict::Failed, "no listing id");
    }
    return cf->delete_listing(*listing_id);
  }
  if (platform == "marketcsgo") {
    auto* mc = as<MarketCSGO>(adapter);
    if (!mc) return no_adapter_class();
    if (!listing_id) {
      log::warning("⚠️ {} (marketcsgo): нет listing_id — не могу снять", name);
      return Ended::no(utils::Verdict::Failed, "no listing id");
    }
    return mc->remove_from_sale(*listing_id);
  }
  if (platform == "waxpeer" || platform == "shadowpay") {
    if (!asset_id) {
      log::warning("⚠️ {} ({}): нет asset_id — не могу снять", name, platform);
      return Ended::no(utils::Verdict::Failed, "no asset id");
    }
    if (platform == "waxpeer") {
      auto* wp = as<Waxpeer>(adapter);
      return wp ? wp->cancel_listing(*asset_id) : no_adapter_class();
    }
    auto* sp = as<ShadowPay>(adapter);
    return sp ? sp->cancel_listing(*asset_id) : no_adapter_class();
  }
  return Ended::no(utils::Verdict::Failed, "unknown platform");
}

using Repriced = utils::Outcome<double>;

Repriced reprice(MarketplaceAdapter* adapter, const ListingRef& listing, double price,
                 std::optional<double> break_even) {
  auto at_asked = [price](const Ended& ended) {
    return ended.done() ? Repriced::ok(price) : Repriced::like(ended);
  };
  const std::string& platform = listing.platform;
  const auto listing_id = listing.normalised_listing_id();
  const auto asset_id = listing.normalised_asset_id();

  if (platform == "csfloat") {
    // By listing id only: a look-up by asset id would cost a stall read per price cut.
    auto* cf = as<CSFloat>(adapter);
    if (!cf) return Repriced::like(no_adapter_class());
    if (!listing_id) return Repriced::no(utils::Verdict::Failed, "no listing id");
    return at_asked(Ended::like(cf->update_listing_price(*listing_id, price)));
  }
  if (platform == "marketcsgo") {
    auto* mc = as<MarketCSGO>(adapter);
    if (!mc) return Repriced::like(no_adapter_class());
    if (!listing_id) return Repriced::no(utils::Verdict::Failed, "no listing id");
    return at_asked(Ended::like(mc->set_price(*listing_id, price)));
  }
  if (platform == "waxpeer") {
    auto* wp = as<Waxpeer>(adapter);
    if (!wp) return Repriced::like(no_adapter_class());
    if (!asset_id) return Repriced::no(utils::Verdict::Failed, "no asset id");
    Ended edited = wp->edit_item(*asset_id, price);
    // A fresh listing only after an edit that provably changed nothing: after a lost answer
    // the item may already carry the new price.
    if (edited.done() || edited.unknown()) return at_asked(edited);
    // An item off the storefront may be in a buyer's deal: listing it again would sell it twice.
    // Only one the shop still shows on sale is put up afresh.
    if (!shop_shows(*adapter, *asset_id)) {
      log::warning(
          "⚠️ {} (waxpeer): цена не изменена, предмета нет на витрине — не выставляю заново",
          listing.shown_name());
      return at_asked(edited);
    }
    return at_asked(wp->list_item(*asset_id, price));
  }
  if (platform == "shadowpay") {
    auto* sp = as<ShadowPay>(adapter);
    if (!sp) return Repriced::like(no_adapter_class());
    if (!asset_id) return Repriced::no(utils::Verdict::Failed, "no asset id");
    auto repriced = sp->update_listing_price(*asset_id, price, 0.0, break_even);
    if (!repriced.done()) {
      log::warning("ShadowPay: {} после смены цены: {}", listing.shown_name(),
                   listing_state_name(repriced.value.listing));
      return Repriced::like(repriced);
    }
    // The item's allowed range may have moved the price: the row keeps what is on sale.
    const double listed = repriced.value.listed.price;
    return Repriced::ok(listed > 0 ? listed : price);
  }
  return Repriced::no(utils::Verdict::Failed, "unknown platform");
}

}  // namespace

// ------------------------------------------------------------------ ListingRef

ListingRef ListingRef::from_row(const core::ListingRow& row) {
  ListingRef ref;
  ref.platform = row.platform.value_or("");
  ref.name = row.name;
  ref.listing_id = row.listing_id;
  ref.asset_id = row.asset_id;
  return ref;
}

ListingRef ListingRef::from_own(const OwnListing& own) {
  ListingRef ref;
  ref.platform = own.platform;
  ref.name = own.name;
  ref.market_id = own.market_id;
  ref.asset_id = own.asset_id;
  return ref;
}

ListingRef ListingRef::from_json(const nlohmann::json& record) {
  ListingRef ref;
  ref.platform = utils::json_text(utils::json_get(record, "platform")).value_or("");
  const nlohmann::json& name = utils::json_get(record, "name");
  if (name.is_string()) ref.name = name.get<std::string>();
  ref.listing_id = id_of(record, "listing_id");
  ref.market_id = id_of(record, "market_id");
  ref.asset_id = id_of(record, "asset_id");
  return ref;
}

std::optional<std::string> ListingRef::normalised_listing_id() const {
  if (auto id = non_empty(listing_id)) return id;
  return non_empty(market_id);
}

std::optional<std::string> ListingRef::normalised_asset_id() const {
  return non_empty(asset_id);
}

std::string ListingRef::shown_name() const {
  return name.empty() ? std::string("?") : name;
}

// ------------------------------------------------------------------ the operations

Ended cancel_listing(const Platforms& platforms, const ListingRef& listing) {
  MarketplaceAdapter* adapter = adapter_of(platforms, listing.platform);
  if (!adapter) {
    log::warning("⚠️ Неизвестная площадка листинга: {}",
                 utils::escape_control(listing.platform));
    return Ended::no(utils::Verdict::Failed, "no adapter");
  }
  try {
    return withdraw(adapter, listing);
  } catch (const std::exception& e) {
    log::error("Ошибка снятия {} с {}: {}", listing.shown_name(), listing.platform, e.what());
    // Whether the request went out cannot be told any more.
    return Ended::no(utils::Verdict::Unknown, "error");
  }
}

Ended set_price_on_platform(const Platforms& platforms, const ListingRef& listing, double price) {
  return Ended::like(reprice_listing(platforms, listing, price, std::nullopt));
}

utils::Outcome<double> reprice_listing(const Platforms& platforms, const ListingRef& listing,
                                       double price, std::optional<double> break_even) {
  MarketplaceAdapter* adapter = adapter_of(platforms, listing.platform);
  if (!adapter) return Repriced::no(utils::Verdict::Failed, "no adapter");
  try {
    return reprice(adapter, listing, price, break_even);
  } catch (const std::exception& e) {
    log::error("Ошибка смены цены {} на {}: {}", listing.shown_name(), listing.platform, e.what());
    return Repriced::no(utils::Verdict::Unknown, "error");
  }
}

Outcome<PlacedListing> list_asset(MarketplaceAdapter& market, const std::string& asset_id,
                                  double price, std::optional<double> break_even) {
  using Placed = Outcome<PlacedListing>;
  // Made or not cannot be told: the caller settles it from the shop's own listings later.
  auto lost = [] { return Placed::no(utils::Verdict::Unknown, "not seen in the shop"); };
  if (auto* cf = dynamic_cast<CSFloat*>(&market)) {
    auto sent = cf->list_item(asset_id, price);
    if (sent.done()) {
      auto id = utils::json_text(utils::json_get(sent.value, "id"));
      if (id && !id->empty()) return Placed::ok({std::move(id), price});
    }
    if (sent.done() || sent.unknown()) {
      // Made or not: the stall tells, and a listing found there is booked with its id.
      std::string id = cf->find_listing_id(asset_id);
      if (!id.empty()) return Placed::ok({std::move(id), price});
      return lost();
    }
    return Placed::like(sent);
  }
  if (auto* mc = dynamic_cast<MarketCSGO*>(&market)) {
    // add_to_sale has read its items after a lost answer already.
    auto sent = mc->add_to_sale(asset_id, price);
    if (sent.done() && !sent.value.empty()) return Placed::ok({std::move(sent.value), price});
    if (sent.done() || sent.unknown()) return lost();
    return Placed::like(sent);
  }
  if (auto* wp = dynamic_cast<Waxpeer*>(&market)) {
    auto sent = wp->list_item(asset_id, price);
    if (sent.done() || (sent.unknown() && shop_shows(market, asset_id)))
      return Placed::ok({std::nullopt, price});
    return sent.unknown() ? lost() : Placed::like(sent);
  }
  if (auto* sp = dynamic_cast<ShadowPay*>(&market)) {
    auto sent = sp->list_item(asset_id, price, break_even);
    // The item's allowed range may have moved the price: the row keeps what is on sale.
    if (sent.done())
      return Placed::ok({std::nullopt, sent.value.price > 0 ? sent.value.price : price});
    if (sent.unknown() && shop_shows(market, asset_id)) return Placed::ok({std::nullopt, price});
    return sent.unknown() ? lost() : Placed::like(sent);
  }
  return Placed::no(utils::Verdict::Failed, "unknown platform");
}

std::optional<PlacedListing> place_listing(MarketplaceAdapter& market, const std::string& asset_id,
                                           double price, std::optional<double> break_even) {
  return list_asset(market, asset_id, price, break_even).value_if_done();
}

bool can_place_listing(const MarketplaceAdapter& market) {
  return dynamic_cast<const CSFloat*>(&market) || dynamic_cast<const MarketCSGO*>(&market) ||
         dynamic_cast<const Waxpeer*>(&market) || dynamic_cast<const ShadowPay*>(&market);
}

}  // namespace corvane::platforms
