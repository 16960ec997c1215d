#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.h"
#include "core/opportunity.h"
#include "net/http_client.h"
#include "utils/clock.h"
#include "utils/notice.h"
#include "utils/outcome.h"

namespace corvane::utils {
class Settings;
}

namespace corvane::platforms {

using utils::Outcome;
using utils::Verdict;

// How a purchase or a sale has ended, as far as the marketplace can tell.
struct PurchaseStatus {
  std::string status = "unknown";  // delivered, failed, pending, not_found, unknown
  std::optional<std::string> asset_id;
  std::optional<long long> tradable_at;  // Unix seconds at which the trade hold ends
};

struct SaleStatus {
  std::string status = "unknown";
};

// One of the user's own listings on a marketplace.
struct OwnListing {
  std::string market_id;
  std::string asset_id;
  std::string name;
  double price = 0.0;
  std::string platform;
};

struct SellingItem {
  std::string asset_id;
  std::string name;
};

struct InventoryItem {
  std::string asset_id;
  std::string name;
  std::string platform;
};

struct ListingsPage {
  std::vector<core::BuyCandidate> candidates;
  std::optional<std::string> cursor;  // absent at the end
};

using utils::ErrorNotice;
using utils::NoticeValues;

// The Steam session whose cookies carry the access token some marketplaces need.
class SteamSessionSource {
 public:
  virtual ~SteamSessionSource() = default;
  // The session's cookies; absent when there is no Steam client.
  virtual std::optional<std::vector<net::Cookie>> steam_cookies() = 0;
};

// What every adapter is built from. Everything referenced must outlive the adapter.
struct AdapterContext {
  AdapterContext(const config::Config& config, net::HttpClient& http, const utils::Clock& clock,
                 utils::Sleeper& sleeper)
      : config(config), http(http), clock(clock), sleeper(sleeper) {}

  const config::Config& config;
  net::HttpClient& http;
  const utils::Clock& clock;
  utils::Sleeper& sleeper;
  const utils::Settings* settings = nullptr;  // item filters; none lets every name through
  ErrorNotice notice;                         // may be empty: nothing is sent
  SteamSessionSource* steam = nullptr;
  // Per-attempt time-out of marketplace requests; tests shorten it to see time-outs quickly.
  std::chrono::milliseconds request_timeout{10'000};
  // The process's stop request: cuts pauses and transfers short. None in tests and the panel.
  utils::StopFlag* stop = nullptr;
};

// The operation set shared by the marketplace classes. The base answers are the neutral
// ones, so a caller may use any adapter for these without knowing its class.
class MarketplaceAdapter {
 public:
  virtual ~MarketplaceAdapter() = default;

  virtual std::string platform_key() const = 0;
  // True when the adapter has the credential its marketplace needs.
  virtual bool has_key() const = 0;

  virtual double get_balance() { return 0.0; }

  // The balance when the marketplace tells it (Done); otherwise Refused or Failed with a
  // short reason (never an address or key). Lets a caller tell a refused key from an empty
  // wallet.
  virtual Outcome<double> read_balance() { return Outcome<double>::ok(get_balance()); }
  virtual ListingsPage get_listings(std::optional<double> max_price,
                                    std::optional<std::string> cursor,
                                    std::optional<double> min_price) {
    (void)max_price, (void)cursor, (void)min_price;
    return {};
  }
  virtual double get_lowest_price(const std::string& market_hash_name) {
    (void)market_hash_name;
    return 0.0;
  }
  virtual std::vector<OwnListing> get_my_listings() { return {}; }
  virtual std::vector<SellingItem> get_selling_items() { return {}; }
  // As get_selling_items, but absent when the list could not be read: a failed read must not
  // look like a shop whose items have all sold. Absent here: no such list at all.
  virtual std::optional<std::vector<SellingItem>> read_selling_items() { return std::nullopt; }
  virtual double get_sold_price(const std::string& asset_id) {
    (void)asset_id;
    return 0.0;
  }
  virtual SaleStatus get_sale_status(const std::string& asset_id) {
    (void)asset_id;
    return {};
  }
  virtual PurchaseStatus get_purchase_status(const std::string& market_hash_name,
                                             long long since_ts) {
    (void)market_hash_name, (void)since_ts;
    return {};
  }
  virtual std::vector<InventoryItem> get_inventory() { return {}; }
};

// Passes the listing filters every adapter applies: an exterior suffix and the user's
// name filters. Prices are tested by each adapter where its marketplace needs it.
bool listing_name_allowed(const utils::Settings* settings, std::string_view name);

// Dollars to the nearest whole 1/`scale` dollar (cents: 100, thousandths: 1000), an exact
// half going to the even neighbour: 12.34 -> 12340 thousandths, 0.125 -> 12 cents.
long long to_units(double dollars, int scale);
// to_units for a price the marketplace will act on: absent unless the price is a finite
// number that comes to at least one unit (0 would give an item away or withdraw it).
std::optional<long long> price_units(double dollars, int scale);

}  // namespace corvane::platforms
