#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.h"
#include "utils/clock.h"

namespace corvane::fakes {

// Amounts are whole cents, as on the wire.

// A listing on the market: another seller's, or ours (then it is in our stall).
struct CSFloatListing {
  std::string id;
  std::string asset_id;
  std::string name;
  long long price = 0;
  std::string seller_id;
  long long num_sales_recent = 0;
  double float_value = 0.2;
  bool stattrak = false;
};

struct CSFloatPurchase {
  std::string listing_id;
  long long price = 0;        // what the listing cost
  long long total_price = 0;  // what the buyer sent
};

// An in-process CSFloat under /api/v1: the requests the adapter uses, with account state that
// buying, listing, repricing and withdrawing change. The key must be the bare Authorization
// header; the search pages with opaque cursors that can be made to expire (409). Scripted
// replies on server() go before all of it.
class FakeCSFloat {
 public:
  static constexpr const char* OWN_STEAM_ID = "76561198000000001";
  static constexpr const char* OTHER_STEAM_ID = "76561198000000999";

  // `clock` stamps each request's arrival (and the trades' created_at); the system clock when
  // none is given.
  explicit FakeCSFloat(std::string api_key = "csf-test-key", const utils::Clock* clock = nullptr);

  FakeServer& server() { return server_; }
  std::string base_url() const { return server_.base_url() + "/api/v1"; }
  static std::string path(std::string_view endpoint) { return "/api/v1" + std::string(endpoint); }

  void set_balance(long long cents);
  long long balance() const;
  void credit(long long cents);  // money paid in by the world (a sale)

  // Another seller's listing, bought by POST /listings/buy.
  void add_listing(CSFloatListing listing);
  std::vector<CSFloatListing> market() const;
  std::vector<CSFloatPurchase> purchases() const;

  // An item of ours that can be listed.
  void add_inventory(std::string asset_id, std::string name);
  std::map<std::string, std::string> inventory() const;  // asset id -> name
  std::vector<CSFloatListing> own_listings() const;

  // Trades of /me/trades, in answer order; stored as given.
  void add_trade(nlohmann::json trade);
  nlohmann::json trades() const;
  // CSFloat moves a trade on (e.g. to "failed" when the buyer is refunded).
  void set_trade_state(const std::string& trade_id, const std::string& state);
  std::vector<nlohmann::json> annotations() const;

  void set_graph(const std::string& name, nlohmann::json rows);

  // A buyer takes our listing of this asset: it leaves the stall and a sale waits for our
  // acceptance ("queued"). The trade id; empty when no listing of ours holds the asset.
  std::string buyer_takes(const std::string& asset_id, const std::string& buyer_id);
  // CSFloat's record of the Steam offer of a trade, and the trade's state.
  void set_steam_offer(const std::string& trade_id, const std::string& offer_id, int offer_state,
                       const std::string& trade_state);

  // Every cursor handed out so far answers 409 from now on.
  void expire_cursors();

  // Monotonic arrival of each GET, in order.
  std::vector<utils::MonoTime> get_arrivals() const;

 private:
  void install();
  void route(const std::string& method, const std::string& path, Handler handler,
             bool changes = false);
  void listing_routes(const std::string& id);
  Reply search(const RecordedRequest& request);
  nlohmann::json listing_json(const CSFloatListing& listing) const;
  std::string now_iso() const;
  // A trade record as CSFloat makes one when a listing is bought: queued, no offer yet.
  nlohmann::json new_trade(const std::string& id, const std::string& buyer_id,
                           const std::string& seller_id, const CSFloatListing& listing) const;

  FakeServer server_;
  std::string api_key_;
  const utils::Clock& clock_;
  mutable std::mutex mu_;
  long long balance_ = 0;
  std::vector<CSFloatListing> market_;
  std::vector<CSFloatListing> own_;
  std::map<std::string, std::string> inventory_;
  std::vector<CSFloatPurchase> purchases_;
  nlohmann::json trades_ = nlohmann::json::array();
  std::vector<nlohmann::json> annotations_;
  std::map<std::string, nlohmann::json> graphs_;
  std::map<std::string, size_t> cursors_;            // cursor -> offset of the next page
  std::map<std::string, std::string> cursor_query_;  // cursor -> the search it continues
  int cursor_generation_ = 0;
  long long next_id_ = 900000001;
  std::vector<utils::MonoTime> arrivals_;
};

}  // namespace corvane::fakes
