#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/panel_queries.h"
#include "platforms/adapter.h"

// What the inventory and active-listings tabs do on the marketplaces and in the books, apart
// from any widget. Every function here runs on a worker thread; each adapter call is made
// under the panel's lock for that marketplace, and a listing change is booked with the same
// database calls the bot process uses.
namespace corvane::gui {

class PanelServices;

// The platform keys offered in the listing editor, in this order.
inline const QStringList _AL_PLATFORMS = {QStringLiteral("csfloat"), QStringLiteral("marketcsgo"),
                                          QStringLiteral("waxpeer"), QStringLiteral("shadowpay")};

// A price typed by the user: a comma reads as a point, the value goes to the cent, and only a
// finite amount above 0 is a price.
std::optional<double> parse_price(const QString& text);

struct Sale {
  std::optional<std::string> platform;  // none: no marketplace offers the item
  double price = 0.0;
};

// Where the item nets the most after the seller fee: 98 % of that marketplace's lowest price,
// to the cent. Ties go to the earlier platform of `sell_platforms`; a marketplace without a
// key, without an offer or that fails is passed over.
Sale _best_sell(PanelServices& services, const std::string& name,
                const std::vector<std::string>& sell_platforms);

// What the books say of an inventory item before the panel lists it.
struct Holder {
  std::optional<core::AssetTrade> trade;  // none: no open trade holds the asset
  bool unreadable = false;                // the books could not be read: list nothing
};
Holder find_holder(PanelServices& services, const std::string& asset_id);

// The price below which a sale on `platform` nets less than `cost`.
double break_even_price(double cost, const std::string& platform);

// Puts the asset on sale on `platform` as the bot does. With a trade, the listing is booked
// under it (the price as listed and target), so the bot neither lists it again nor misses its
// sale; without one nothing is booked: a row no trade owns would be a listing the bot cannot
// account for. False when the marketplace did not list it, or when the books could not record
// the listing.
bool _list_and_save(PanelServices& services, const std::string& name, const std::string& asset_id,
                    const std::string& platform, double price,
                    std::optional<std::int64_t> trade_id);

// One live listing as the listings tab shows it: the marketplace's record and the purchase
// found in the books (none for a listing made by hand).
struct ShownListing {
  platforms::OwnListing own;
  std::optional<core::PurchaseInfo> info;
};

// The user's listings on the given marketplaces, in that order; a marketplace without a key
// or whose call fails is left out.
std::vector<ShownListing> fetch_listings(PanelServices& services,
                                         const std::vector<std::string>& selected);

// Withdraws the listing; when the marketplace confirms it, its row leaves the books. True only
// on the marketplace's confirmation.
bool withdraw_listing(PanelServices& services, const platforms::OwnListing& listing);

enum class MoveEnd {
  not_withdrawn,  // the old listing could not be withdrawn: nothing else was done
  listed,         // on sale on the new marketplace; the row now names it
  not_listed,     // withdrawn, but not put up again: the row is gone
};
MoveEnd move_listing(PanelServices& services, const platforms::OwnListing& listing,
                     const std::string& new_platform, double price);

// Re-prices the listing on its marketplace; the row follows on success.
bool change_listing_price(PanelServices& services, const platforms::OwnListing& listing,
                          double price);

}  // namespace corvane::gui
