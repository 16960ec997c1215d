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

}  // namespace corvane::platforms
