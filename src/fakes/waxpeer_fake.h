#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.h"

namespace corvane::fakes {

// Amounts are thousandths of a dollar, as on the wire.

// Another seller's offer, found by /v1/search-items-by-name and bought by /v1/buy-one-p2p.
struct WaxpeerOffer {
  std::string item_id;
  std::string name;
  long long price = 0;
};

// One of the user's items: in the Waxpeer inventory, or on sale when `price` > 0.
struct WaxpeerItem {
  std::string item_id;  // the Steam asset id
  std::string name;
  long long price = 0;
};

struct WaxpeerPurchase {
  std::string item_id;
  std::string name;
  long long price = 0;       // what the offer cost
  long long sent_price = 0;  // the `price` the buyer sent
  std::string partner;
  std::string token;
};

// An in-process Waxpeer: the requests and answers the adapter uses, with a little account
// state that buying, listing, repricing and removing change as the marketplace would. A wrong
// `api` key gets an authentication error. Scripted replies on server() go before all of it.
class FakeWaxpeer {
 public:
  explicit FakeWaxpeer(std::string api_key = "wax-test-key");

  FakeServer& server() { return server_; }
  std::string base_url() const { return server_.base_url(); }
  const std::string& api_key() const { return api_key_; }

  void set_balance(long long thousandths);
  long long balance() const;
  void credit(long long thousandths);  // money paid in by the world (a refund)

  // The `items` of /v1/prices exactly as they will be sent (any shape, for fault tests).
  void set_price_list(nlohmann::json items);
  static nlohmann::json price_entry(const std::string& name, long long min, long long steam_price,
                                    long long count);

  void add_offer(WaxpeerOffer offer);
  std::vector<WaxpeerOffer> offers() const;
  std::vector<WaxpeerPurchase> purchases() const;
  // Runs inside each purchase the fake carries out, before its answer goes out: a test's
  // fault between the marketplace's answer and the buyer's booking. Must not call the fake.
  void on_purchase(std::function<void()> hook);
  // Later purchases of this offer are refused as already sold.
  void sell_offer_elsewhere(const std::string& item_id);

  void add_item(WaxpeerItem item);
  std::vector<WaxpeerItem> inventory() const;  // not on sale
  std::vector<WaxpeerItem> listings() const;   // on sale

  // A buyer takes a listing: it leaves the shop and the history gets a sale with the seller's
  // amount after the 6 % fee. False when the item is not on sale.
  bool buy_listing(const std::string& item_id, int status = 2);
  // A buyer has started a deal on a listing: it leaves the shop, the item stays in the
  // Waxpeer inventory, and the history shows nothing until the deal ends. False when the item
  // is not on sale.
  bool start_deal(const std::string& item_id);
  // Prepends a history entry, as the end of a deal does (the history is newest first).
  void end_deal(nlohmann::json trade);
  // Appends a history entry older than those already there (the history is newest first).
  void add_history(nlohmann::json trade);
  nlohmann::json history() const;

  std::optional<std::string> steam_token() const;  // the Base64 text last sent
  int inventory_fetches() const;

 private:
  void install();
  bool authorised(const RecordedRequest& request) const;

  FakeServer server_;
  std::string api_key_;
  mutable std::mutex mu_;
  long long balance_ = 0;
  nlohmann::json price_list_ = nlohmann::json::array();
  std::vector<WaxpeerOffer> offers_;
  std::set<std::string> sold_elsewhere_;
  std::vector<WaxpeerPurchase> purchases_;
  std::function<void()> on_purchase_;
  std::vector<WaxpeerItem> items_;
  nlohmann::json history_ = nlohmann::json::array();
  std::optional<std::string> steam_token_;
  int inventory_fetches_ = 0;
  long long next_trade_id_ = 1;
};

}  // namespace corvane::fakes
