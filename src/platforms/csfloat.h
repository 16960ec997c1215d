#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platforms/adapter.h"
#include "platforms/request.h"

namespace corvane::platforms {

// Sales of one item over the last days, from the marketplace's daily graph.
struct WeeklyStats {
  long long volume = 0;
  double avg_price = 0.0;   // dollars, volume-weighted, 2 decimals
  double volatility = 0.0;  // percent, 2 decimals
  bool operator==(const WeeklyStats&) const = default;
};

// One sale of ours as the marketplace keeps it, for the seller's side of the trade.
struct CSFloatTrade {
  std::string trade_id;
  std::string state;
  std::string asset_id;
  std::string name;
  std::string trade_url;  // the buyer's trade link, empty until the sale is accepted
  std::string buyer_id;
  nlohmann::json steam_offer = nlohmann::json::object();  // `id` and numeric `state`; may be {}
  std::string created_at;
};

// A Steam offer a seller has sent us for a purchase, waiting for our acceptance.
struct IncomingOffer {
  std::string offer_id;
  std::string seller_steam_id;
  std::string name;
};

// The listing search body read into candidates: the filters every adapter applies, the
// marketplace's cursor (absent at the end or when it repeats `sent_cursor`). Absent when the
// body is not a search answer at all.
std::optional<ListingsPage> parse_csfloat_listings(std::string_view body,
                                                   const utils::Settings* settings,
                                                   const std::optional<std::string>& sent_cursor);

// Dollars to the search's cent bounds: truncated toward zero, as the marketplace's own filter
// reads them (10.999 -> 1099), without losing a cent to binary fractions (0.29 -> 29).
long long bound_cents(double dollars);

// Weekly figures from graph rows (`day`, `count`, `avg_price` in cents); rows before
// `cutoff_epoch` or unreadable are left out.
WeeklyStats weekly_stats_from_graph(const nlohmann::json& rows, long long cutoff_epoch);

// CSFloat: every amount on the wire is whole cents; the key travels in the Authorization
// header only. GETs are spaced and share one process-wide rate-limit block.
class CSFloat final : public MarketplaceAdapter {
 public:
  static constexpr std::array<int, 3> _RL_BACKOFF{60, 120, 300};
  static constexpr std::chrono::seconds PRICE_CACHE_TTL{14400};
  static constexpr std::chrono::seconds SALES_AVG_TTL{3600};
  static constexpr std::chrono::milliseconds MIN_INTERVAL{1200};
  static constexpr int PAGE_SIZE = 50;

  explicit CSFloat(const AdapterContext& ctx);

  std::string platform_key() const override { return "csfloat"; }
  bool has_key() const override;

  double get_balance() override;
  Outcome<double> read_balance() override;
  std::vector<InventoryItem> get_inventory() override;

  ListingsPage get_listings(std::optional<double> max_price, std::optional<std::string> cursor,
                            std::optional<double> min_price) override;
  // A cached price younger than PRICE_CACHE_TTL, else a fresh one; 0.0 when nobody offers the
  // item and also when no fresh price can be had (a block, a failed request): never an old one.
  double get_lowest_price(const std::string& market_hash_name) override;
  // The cached lowest price while younger than 4 hours (0.0 when nobody offered the item).
  std::optional<double> cached_price(const std::string& market_hash_name) const;
  std::optional<WeeklyStats> get_weekly_stats(const std::string& market_hash_name, int days = 7);

  // Spends money. `total_price` (dollars, turned into cents here) must equal the listing's
  // price or the marketplace refuses; without it the listing's own price is read first (no
  // protection). Done with the answer; Unknown when the answer was lost: settle it with
  // get_purchase_status(name, time of the purchase), never by buying again.
  Outcome<nlohmann::json> buy_item(const std::string& listing_id,
                                   std::optional<double> total_price);
  // Done with the created listing record, whose `id` is the listing id. Unknown when the
  // answer was lost or carries no id: find_listing_id(asset_id) tells whether it was made.
  Outcome<nlohmann::json> list_item(const std::string& asset_id, double price_usd);
  // Done with the answer (true for an empty one). Sent once: a later cycle tries again.
  Outcome<nlohmann::json> update_listing_price(const std::string& listing_id, double new_price_usd);
  Outcome<> delete_listing(const std::string& listing_id);
  std::string find_listing_id(const std::string& asset_id);

  std::vector<OwnListing> get_my_listings() override;
  std::vector<SellingItem> get_selling_items() override;
  std::optional<std::vector<SellingItem>> read_selling_items() override;

  PurchaseStatus get_purchase_status(const std::string& market_hash_name,
                                     long long since_ts) override;
  SaleStatus get_sale_status(const std::string& asset_id) override;
  double get_sold_price(const std::string& asset_id) override;
  std::vector<IncomingOffer> get_incoming_offers();
  std::vector<CSFloatTrade> get_pending_trades();
  std::vector<CSFloatTrade> get_queued_trades();
  // Done at once when no id is left to send.
  Outcome<> accept_trades(const std::vector<std::string>& trade_ids);
  Outcome<> annotate_offer(const std::string& offer_id,
                           const std::vector<std::string>& given_asset_ids,
                           const std::optional<std::string>& other_steam_id64 = std::nullopt);

  // Our own Steam id, asked of the marketplace until it is known; empty when it cannot be.
  std::string steam_id();

  // The process-wide GET block, readable without waiting for any lock.
  static bool _rate_limited();
  static std::optional<utils::MonoTime> _rate_limit_until();
  // True while the block holds at `now`: the scan cycle skips CSFloat then.
  static bool blocked(utils::MonoTime now);
  static int _rl_streak();
  // Forgets the block and both caches (tests).
  static void reset_class_state();

 private:
  using BodyRead = std::function<bool(const std::string& body)>;
  // The GET routine: block test, spacing, 3 attempts; `read` takes a good body (false: not
  // readable, counted as a failed attempt).
  Outcome<> _get_body(const std::string& endpoint, const net::Pairs& params, const BodyRead& read);
  Outcome<nlohmann::json> _get(const std::string& endpoint, const net::Pairs& params = {});
  Outcome<nlohmann::json> _post(const std::string& endpoint, const nlohmann::json& body);
  // PATCH and DELETE: one attempt, no spacing and no block test.
  struct OnceAnswer {
    Outcome<> ended;
    long status = 0;
    std::string body;
  };
  OnceAnswer _send_once(net::Method method, const std::string& endpoint,
                        const std::optional<nlohmann::json>& body, std::string_view rate_warning,
                        std::string_view status_error, std::string_view transport_error);
  net::Request _request(net::Method method, const std::string& endpoint,
                        const net::Pairs& params) const;
  std::string _scrub(std::string_view text) const;
  std::optional<std::vector<nlohmann::json>> _trades(const net::Pairs& extra = {});
  std::optional<std::vector<OwnListing>> _stall(bool with_empty_asset);
  std::vector<CSFloatTrade> _trade_records(const char* state);

  static void _block_after_429(utils::MonoTime now);

  AdapterContext ctx_;
  RequestSpacing spacing_;
  std::mutex steam_id_mu_;
  std::string steam_id_;

  // Shared by every object of the class: one block and one pair of caches a process.
  inline static std::mutex _rl_mu;
  inline static std::atomic<bool> _rate_limited_flag{false};
  inline static std::atomic<utils::MonoClock::rep> _rate_limit_until_ticks{0};
  inline static int _rl_streak_count = 0;
  inline static std::mutex _cache_mu;
  inline static std::unordered_map<std::string, std::pair<double, utils::MonoTime>> _price_cache;
  inline static std::map<std::pair<std::string, int>, std::pair<WeeklyStats, utils::MonoTime>>
      _sales_avg_cache;
};

}  // namespace corvane::platforms
