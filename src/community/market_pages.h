#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/market_models.h"
#include "utils/clock.h"

// Reading the market's pages and answers. Pure functions: the requests are in market.cpp.
// A row that cannot be read whole (a price or date that does not parse, a field missing) is
// skipped; a page without the block it must have raises.
namespace corvane::community {

// Where the item of a listing is: app id, context id, asset id.
struct AssetAddress {
  std::string app_id;
  std::string context_id;
  std::string asset_id;
  bool operator==(const AssetAddress&) const = default;
};

// Listing id -> address, from the hover calls of a script
// ("CreateItemHoverFromContainer( g_rgAssets, 'mylisting_<id>_name', 730, '2', '<asset>', 0 );").
std::map<std::string, AssetAddress> parse_hovers(std::string_view script);

// "12 Mar" (or "Mar 12") as the listing date of a page read at `now`: the year of `now`, or
// the one before when the date would lie after today. Nothing for a date that cannot be.
struct ListedDate {
  std::string created_on;  // the displayed text with its year
  long long created_timestamp = 0;
};
std::optional<ListedDate> parse_listed_date(std::string_view text, utils::TimePoint now);

struct MyListingsPage {
  MyListings listings;
  std::optional<long long> shown;  // listings the page shows
  std::optional<long long> total;  // the account's listings in all
};
// The market page: SessionIsInvalid when it shows no login, ApiException when it is logged
// in but has no myListings block.
MyListingsPage parse_my_listings_page(std::string_view page, utils::TimePoint now);
// One answer of the listings render request: its sell listings. ApiException when it is not a
// successful JSON answer.
std::map<std::string, SellListing> parse_listings_render(std::string_view body,
                                                         utils::TimePoint now);

// The account's buy order on an item's listing page, or nothing. SessionIsInvalid when the
// page shows no login, ApiException("No one is selling this item") when it has no order data.
std::optional<BuyOrder> parse_placed_buy_order(std::string_view page, const std::string& item_link);

// ApiException when `success` is false; unreadable entries are skipped.
PriceHistory parse_price_history(const nlohmann::json& answer);
// ApiException("Buy or sell order graph not in body") without both graphs.
OrderHistogram parse_orders_histogram(const nlohmann::json& answer);
struct HistoryPage {
  std::vector<HistoryEvent> events;  // the readable ones
  size_t raw_events = 0;             // as many as the page listed
  long long total_count = 0;
};
// ApiException("An empty response returned") when `total_count` is 0 or missing.
HistoryPage parse_history_page(const nlohmann::json& answer);

}  // namespace corvane::community
