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

// Market.CSGO as the adapter sees it: routes under /api/v2, the key checked on every request,
// and a small shop whose state moves on buy, list, reprice and withdraw. Prices of offers
// and listings requests are thousandths; balance, own items and the bulk list are dollars.
class FakeMarketCSGO {
 public:
  static constexpr std::string_view PREFIX = "/api/v2";

  struct Offer {
    std::string id;
    long long price = 0;  // thousandths
  };
  struct OwnItem {
    long long item_id = 0;
    std::string asset_id;
    std::string name;
    double price = 0.0;  // dollars
    std::string status = "1";
  };
  struct InventoryItem {
    std::string asset_id;
    std::string name;
  };
  struct Purchase {
    std::string id;
    std::string name;
    long long price = 0;  // thousandths actually paid
    std::string asset_id;
  };

  explicit FakeMarketCSGO(std::string api_key = "fake-marketcsgo-key",
                          const utils::Clock& clock = utils::system_clock());
  ~FakeMarketCSGO();  // stops serving before the shop state goes away
  FakeMarketCSGO(const FakeMarketCSGO&) = delete;
  FakeMarketCSGO& operator=(const FakeMarketCSGO&) = delete;

  std::string base_url() const;  // ends in /api/v2, like the real one
  // A route path for scripting faults: path("/buy") is "/api/v2/buy".
  static std::string path(std::string_view endpoint);
  FakeServer& server() { return server_; }
  const std::string& api_key() const { return api_key_; }

  void set_balance(double dollars);
  double balance() const;
  void credit(double dollars);  // money paid in by the world (a refund)

  void add_inventory(const std::string& asset_id, const std::string& name);
  std::vector<InventoryItem> inventory() const;

  // The bulk list's `items`, list or map form, served in a success answer.
  void set_price_list(nlohmann::json items);
  // A whole /prices/USD.json body served as it is (large lists are built once).
  void set_price_list_body(std::string body);

  void add_offer(const std::string& name, Offer offer);
  std::vector<Offer> offers(const std::string& name) const;
  void set_item_info(const std::string& name, nlohmann::json info);

  // Returns the item id given to it (a new one when 0).
  long long add_own_item(OwnItem item);
  std::vector<OwnItem> own_items() const;
  std::optional<OwnItem> own_item(long long item_id) const;

  void add_history(nlohmann::json entry);
  // Off: a purchase enters the account history at once, under an id of this fake's. On: only
  // when whoever models the delivery adds it (add_history), with the Steam asset id, as the
  // marketplace shows a purchase once it is delivered.
  void set_history_on_delivery(bool on);
  nlohmann::json history() const;
  // A buyer takes the listing: it leaves the shop and a sale of `received` thousandths (the
  // seller's share) enters the history. False when no such listing exists.
  bool complete_sale(long long item_id, long long received);
  std::vector<Purchase> purchases() const;

  // What /ping-new answers to a good key; the tokens it received, in order.
  void set_ping_answer(nlohmann::json answer);
  std::vector<std::string> ping_tokens() const;

 private:
  void install_routes();
  long long now() const;
  nlohmann::json own_item_json(const OwnItem& item) const;

  std::string api_key_;
  const utils::Clock& clock_;
  FakeServer server_;

  mutable std::mutex mu_;
  double balance_ = 0.0;
  std::vector<InventoryItem> inventory_;
  nlohmann::json price_items_ = nlohmann::json::array();
  std::optional<std::string> price_body_;
  std::map<std::string, std::vector<Offer>> offers_;
  std::map<std::string, nlohmann::json> item_info_;
  std::vector<OwnItem> own_items_;
  nlohmann::json history_ = nlohmann::json::array();
  bool history_on_delivery_ = false;
  std::vector<Purchase> purchases_;
  nlohmann::json ping_answer_ = {{"success", true}, {"online", true}, {"p2p", true}};
  std::vector<std::string> ping_tokens_;
  long long next_id_ = 100000;
};

}  // namespace corvane::fakes
