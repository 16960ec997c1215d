#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platforms/adapter.h"
#include "platforms/request.h"

namespace corvane::platforms {

// One record of the bulk price list. Its market_hash_name is the key of the map that holds
// it: a second copy per record costs the scan cycle about 2 ms a list.
struct BulkPrice {
  // How a liquidity figure stands in the record.
  enum class Figure : unsigned char { Missing, Null, Number, Unreadable };

  double price = 0.0;               // dollars
  std::optional<long long> volume;  // absent when the list gives none (or null); 0 unreadable
  std::optional<long long> count;
  Figure volume_figure = Figure::Missing;
  Figure count_figure = Figure::Missing;

  // The figure the scan compares across platforms: volume, else count, else 0.
  long long liquidity() const { return volume ? *volume : count.value_or(0); }
  // A candidate's own volume: the record's `volume` when it has that key, else its `count`,
  // else 0; absent when the figure it has cannot be read (null included): such a record is
  // no candidate.
  std::optional<long long> listing_volume() const {
    if (volume_figure != Figure::Missing)
      return volume_figure == Figure::Number ? volume : std::nullopt;
    if (count_figure != Figure::Missing)
      return count_figure == Figure::Number ? count : std::nullopt;
    return 0;
  }
  bool operator==(const BulkPrice&) const = default;
};

using BulkPriceMap = std::unordered_map<std::string, BulkPrice>;

// What a /prices/USD.json body holds, read without building a full JSON tree: the list is
// about 3 MB every scan cycle.
struct PriceListBody {
  enum class Kind { Prices, NotJson, Refused };
  Kind kind = Kind::NotJson;
  BulkPriceMap prices;                 // empty for an answer of any other shape
  std::optional<double> sample_price;  // the first record's price, for the unit check
  std::string error;                   // the marketplace's text of a refusal
};

// Reads list form (records carrying `market_hash_name`) and map form (name -> record) alike.
// Records without a readable price are dropped; an unreadable volume or count counts as 0.
PriceListBody parse_price_list(const std::string& body);

class MarketCSGO final : public MarketplaceAdapter {
 public:
  // Pause after the n-th consecutive keep-alive failure (index capped at 4), in seconds.
  static constexpr std::array<int, 5> PING_BACKOFF_STEPS{0, 0, 0, 900, 1800};

  explicit MarketCSGO(const AdapterContext& ctx);

  std::string platform_key() const override { return "marketcsgo"; }
  bool has_key() const override;

  // Keeps the user's trading online; true when the marketplace says it is.
  bool ping();

  double get_balance() override;
  Outcome<double> read_balance() override;
  std::vector<InventoryItem> get_inventory() override;
  BulkPriceMap get_prices();
  // The whole bulk list at once: the cursor is ignored and none is returned.
  ListingsPage get_listings(std::optional<double> max_price, std::optional<std::string> cursor,
                            std::optional<double> min_price) override;
  std::vector<core::BuyCandidate> get_listings(std::optional<double> max_price = std::nullopt,
                                               std::optional<double> min_price = std::nullopt);
  // The name's sales record (with its `history` of [time, price] pairs); empty object if none.
  nlohmann::json get_item_history(const std::string& market_hash_name);
  double get_lowest_price(const std::string& market_hash_name) override;

  // One offer of an item on sale.
  struct Offer {
    std::string id;      // the market item id to buy
    double price = 0.0;  // dollars, from whole thousandths
  };
  // The cheapest offer of the name priced at most `max_price` (compared in thousandths). Done
  // with none when nothing qualifies; Failed or Refused when the offers could not be read.
  Outcome<std::optional<Offer>> cheapest_offer(const std::string& market_hash_name,
                                               double max_price);

  // Done with the marketplace's answer record; Unknown when the answer was lost (the item
  // may have been bought). `price` is the most the marketplace may charge.
  Outcome<nlohmann::json> buy_item(const std::string& item_id, double price);
  // What a purchase answer says was charged, in dollars; none when it does not say.
  static std::optional<double> charged_price(const nlohmann::json& buy_answer);
  // Done with the market item id of the listing. An item found on sale after a failed or lost
  // answer counts as listed; Unknown when the answer was lost and the shop does not show it.
  Outcome<std::string> add_to_sale(const std::string& asset_id, double price);
  Outcome<nlohmann::json> set_price(const std::string& item_id, double price);
  Outcome<> remove_from_sale(const std::string& item_id);

  // The own items as the marketplace lists them (always an array).
  nlohmann::json get_my_offers();
  std::vector<OwnListing> get_my_listings() override;
  std::vector<SellingItem> get_selling_items() override;
  std::optional<std::vector<SellingItem>> read_selling_items() override;

  // The history entries; absent unless the answer says `success`.
  std::optional<nlohmann::json> get_history();
  PurchaseStatus get_purchase_status(const std::string& market_hash_name,
                                     long long since_ts) override;
  SaleStatus get_sale_status(const std::string& asset_id) override;
  double get_sold_price(const std::string& asset_id) override;

  // The GET routine every operation uses: `endpoint` is relative to the API base (e.g.
  // "/search-list-items-by-hash-name-all"); the key is added here. An endpoint that is not
  // a known read (/buy, /add-to-sale, /set-price, ...) is sent as a state change: never again
  // after a lost answer, which ends Unknown.
  Outcome<nlohmann::json> get(const std::string& endpoint, const net::Pairs& params = {});
  // True for the endpoints that only read.
  static bool reads_only(std::string_view endpoint);

  struct PingState {
    int fail_streak = 0;
    std::optional<utils::MonoTime> blocked_until;  // on the monotonic clock
  };
  static PingState ping_state();
  // Forgets the class-wide keep-alive back-off and the price-format check (tests).
  static void reset_class_state();

 private:
  RequestPolicy get_policy() const;
  net::Request make_request(net::Method method, const std::string& endpoint,
                            const net::Pairs& params) const;
  std::optional<PriceListBody> fetch_price_list();
  // The own items, absent when they could not be read.
  std::optional<nlohmann::json> read_my_offers();
  std::optional<std::vector<OwnListing>> read_my_listings();
  // Masks anything that can carry a credential before it is logged.
  std::string scrub(std::string_view text) const;
  std::optional<std::string> steam_access_token() const;
  void ping_failed();
  void ping_recovered();

  AdapterContext ctx_;
  RequestSpacing spacing_;

  // Shared by every object of the class: one keep-alive state and one format check a process.
  inline static std::mutex _ping_mu;
  inline static int _ping_fail_streak = 0;
  inline static std::optional<utils::MonoTime> _ping_blocked_until;
  inline static std::atomic<bool> _prices_format_checked{false};
};

}  // namespace corvane::platforms
