#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.h"

namespace corvane::fakes {

// ShadowPay as the adapter sees it: routes under /api/v2, the bearer key checked on every
// request, a paged catalogue and a small account whose state moves on buy, list and withdraw.
// Amounts are dollars on the wire. Scripted replies on server() go before all of it.
class FakeShadowPay {
 public:
  static constexpr std::string_view PREFIX = "/api/v2";

  // Another seller's offer in the catalogue (/user/items).
  struct Offer {
    long long id = 0;
    std::string name;
    double price = 0.0;
    double discount = 0.0;
  };
  // An item of the user's ShadowPay inventory, not on sale.
  struct Item {
    std::string asset_id;
    std::string name;
    bool tradable = true;
    std::string skip_reason;
    double min_price = 0.0;  // 0: no bound
    double max_price = 0.0;
  };
  // One of the user's offers on sale.
  struct OwnOffer {
    long long id = 0;
    Item item;
    double price = 0.0;
  };
  struct Purchase {
    long long id = 0;
    std::string name;
    double price = 0.0;  // what the offer cost
    nlohmann::json sent_price;
    std::string steamid;
    std::string trade_token;
  };

  explicit FakeShadowPay(std::string api_key = "shadowpay-test-key");
  ~FakeShadowPay();  // stops serving before the account state goes away
  FakeShadowPay(const FakeShadowPay&) = delete;
  FakeShadowPay& operator=(const FakeShadowPay&) = delete;

  std::string base_url() const;                        // ends in /api/v2, like the real one
  static std::string path(std::string_view endpoint);  // path("/user/items") = "/api/v2/user/items"
  FakeServer& server() { return server_; }
  const std::string& api_key() const { return api_key_; }

  void set_balance(double dollars);
  double balance() const;
  void credit(double dollars);  // money paid in by the world (a sale)

  void add_offer(Offer offer);
  std::vector<Offer> offers() const;
  // A catalogue of `count` offers over `names` names (id from 1, prices varied), for paging.
  void fill_catalogue(int count, int names);
  // Sorting by discount is refused from now on, as an API version without it would.
  void refuse_discount_sort();
  // metadata.total as sent, in place of the true count (a lying answer).
  void set_reported_total(std::optional<nlohmann::json> total);
  std::vector<Purchase> purchases() const;

  void add_item(Item item);
  std::vector<Item> inventory() const;
  std::vector<OwnOffer> own_offers() const;
  // The next inventory read answers empty, as while ShadowPay loads the Steam inventory.
  void inventory_loading();
  // An offer of the user's that the adapter did not make (e.g. listed by hand).
  long long add_own_offer(Item item, double price);

  // A buyer takes the own offer of this asset: it leaves the shop and the history gets a sale.
  // `state` is the sale's state in the history: "finished" once the item reached the buyer,
  // "pending" while ShadowPay's trade runs.
  bool buy_own_offer(const std::string& asset_id, const std::string& state = "finished");
  // The newest sale of this asset moves on to `state`; a cancelled one gives the item back to
  // the user's ShadowPay inventory, off sale. False when no such sale is running.
  bool settle_sale(const std::string& asset_id, const std::string& state);
  void add_operation(nlohmann::json operation);

 private:
  void install();
  bool authorised(const RecordedRequest& request) const;

  FakeServer server_;
  std::string api_key_;
  mutable std::mutex mu_;
  double balance_ = 0.0;
  std::vector<Offer> offers_;
  bool discount_refused_ = false;
  std::optional<nlohmann::json> reported_total_;
  std::vector<Purchase> purchases_;
  std::vector<Item> items_;
  std::vector<OwnOffer> own_offers_;
  bool inventory_loading_ = false;
  nlohmann::json operations_ = nlohmann::json::array();
  long long next_id_ = 700'000;
};

}  // namespace corvane::fakes
