#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/database.h"
#include "platforms/adapter.h"
#include "platforms/registry.h"
#include "utils/outcome.h"

namespace corvane::platforms {

// Names one listing on one marketplace. Some marketplaces address a listing by their own
// listing id, others by the Steam asset id of the item: the ids are kept as given and
// normalised by the operations below.
struct ListingRef {
  std::string platform;
  std::string name;                       // for log lines only
  std::optional<std::string> listing_id;  // the marketplace's own id, as the database keeps it
  std::optional<std::string> market_id;   // the same id under an own-listing row's name
  std::optional<std::string> asset_id;

  // A live row of the database.
  static ListingRef from_row(const core::ListingRow& row);
  // A row of an adapter's get_my_listings.
  static ListingRef from_own(const OwnListing& own);
  // A record from a JSON file (parked listings, panel rows): ids given as text or as numbers;
  // any other key is ignored.
  static ListingRef from_json(const nlohmann::json& record);

  // `listing_id` when non-empty, else `market_id`; absent when neither is.
  std::optional<std::string> normalised_listing_id() const;
  std::optional<std::string> normalised_asset_id() const;
  // The name as log lines show it: "?" when missing.
  std::string shown_name() const;
};

// Withdraws the listing from its marketplace. Done only when the marketplace confirmed it;
// Unknown when the answer was lost (the listing may be gone). Never throws; logs its own
// failures. Does not touch the database: the caller books the outcome.
utils::Outcome<> cancel_listing(const Platforms& platforms, const ListingRef& listing);

// Changes the listing's price on its marketplace; the same endings as cancel_listing. A
// Waxpeer edit that the marketplace refused is tried once more as a fresh listing at the new
// price; an edit whose answer was lost is not (it may have gone through).
utils::Outcome<> set_price_on_platform(const Platforms& platforms, const ListingRef& listing,
                                       double price);
// set_price_on_platform, Done with the price now on sale: ShadowPay may move it into the item's
// allowed range. A `break_even` (dollars: the price whose net after the fee is the cost) refuses
// a price that the range would push below it.
utils::Outcome<double> reprice_listing(const Platforms& platforms, const ListingRef& listing,
                                       double price, std::optional<double> break_even);

// Where a new listing went: the marketplace's own listing id when it gives one (CSFloat,
// Market.CSGO), and the price actually on sale (ShadowPay may move it into the item's range).
struct PlacedListing {
  std::optional<std::string> listing_id;
  double price = 0.0;
};

// Puts the asset on sale on `market`. Nothing when it is not on sale, or cannot be told: an
// answer lost on the way is settled from the marketplace's own listings, never guessed.
// Never sends anything else; the caller holds the marketplace's lock and books the result.
// A `break_even` as for reprice_listing.
std::optional<PlacedListing> place_listing(MarketplaceAdapter& market, const std::string& asset_id,
                                           double price,
                                           std::optional<double> break_even = std::nullopt);
// place_listing with its endings: Unknown when the answer was lost and the shop did not show
// the listing either (it may still appear), Refused or Failed when it provably was not made.
Outcome<PlacedListing> list_asset(MarketplaceAdapter& market, const std::string& asset_id,
                                  double price, std::optional<double> break_even = std::nullopt);
// Whether place_listing knows how to list on this marketplace.
bool can_place_listing(const MarketplaceAdapter& market);

}  // namespace corvane::platforms
