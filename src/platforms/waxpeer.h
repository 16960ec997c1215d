#pragma once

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
#include "platforms/waxpeer_prices.h"

namespace corvane::platforms {

// Waxpeer: peer-to-peer purchases from its bulk price list, sales straight from the Steam
// inventory. Every amount on the wire is thousandths of a dollar.
class Waxpeer final : public MarketplaceAdapter {
 public:
  static constexpr long long PAGE_SIZE = 500;

  explicit Waxpeer(const AdapterContext& ctx);

  std::string platform_key() const override { return "waxpeer"; }
  bool has_key() const override;

  double get_balance() override;
  Outcome<double> read_balance() override;
  // The next 500 entries of the class-wide pass over the price list, sorted by discount. The
  // cursor argument is not read: the position is kept here, the returned one only says that
  // more entries follow.
  ListingsPage get_listings(std::optional<double> max_price, std::optional<std::string> cursor,
                            std::optional<double> min_price) override;
  double get_lowest_price(const std::string& market_hash_name) override;
  std::unordered_map<std::string, double> get_prices();

  // One offer of an item on sale.
  struct Offer {
    std::string item_id;
    double price = 0.0;  // dollars, from whole thousandths
  };
  // The cheapest offer of exactly this name priced at most `max_price` (compared in
  // thousandths); none when there is none or the search failed.
  std::optional<Offer> cheapest_offer(const std::string& market_hash_name, double max_price);
  // The id of cheapest_offer; empty when none.
  std::string get_real_item_id(const std::string& market_hash_name, double max_price);
  // `item_id` is a listing id, or a name (from get_listings) whose cheapest offer within 5 %
  // of `price` is bought at its own price. Done with the price charged: the marketplace's
  // word, else the price sent. Unknown when the answer was lost: it may have been bought.
  Outcome<double> buy_item(const std::string& item_id, double price);
  // Waxpeer cannot tell; deliveries are confirmed from the Steam inventory.
  PurchaseStatus get_purchase_status(const std::string& market_hash_name,
                                     long long since_ts) override;

  bool sync_inventory();
  bool set_steam_token(const std::string& token);

  Outcome<> list_item(const std::string& asset_id, double price_usd, const std::string& title = {});
  Outcome<> edit_item(const std::string& asset_id, double price_usd);
  Outcome<> cancel_listing(const std::string& item_id);

  double get_sold_price(const std::string& asset_id) override;
  SaleStatus get_sale_status(const std::string& asset_id) override;
  std::vector<OwnListing> get_my_listings() override;
  std::vector<SellingItem> get_selling_items() override;
  // As get_selling_items, but absent when the list could not be read: a failed read must not
  // look like a shop whose items have all sold.
  std::optional<std::vector<SellingItem>> read_selling_items() override;
  std::vector<InventoryItem> get_inventory() override;

  // The position of the next page in the pass; saved with the bot state and set again at start.
  static long long wp_cache_offset();
  static void set_wp_cache_offset(long long offset);
  // Forgets the pass and its position (tests).
  static void reset_listing_pass();

 private:
  Outcome<nlohmann::json> _get(const std::string& path, net::Pairs params = {},
                               Effect effect = Effect::Reads);
  Outcome<nlohmann::json> _post(const std::string& path, const nlohmann::json& body,
                                Effect effect = Effect::Reads);
  // How a state change ended, from the routine's outcome and the answer's own word (`accepted`,
  // or `said_no`; an answer saying neither is unreadable). Logs an unknown ending itself.
  Outcome<> _change_ending(const Outcome<nlohmann::json>& sent, bool accepted, bool said_no,
                           std::string_view what, const std::string& ref) const;
  std::optional<WaxpeerPriceList> _fetch_price_list();
  net::Request _request(net::Method method, const std::string& path, net::Pairs params) const;
  RequestPolicy _policy() const;
  std::optional<std::vector<nlohmann::json>> _own_items(const std::string& path);
  std::optional<nlohmann::json> _history();
  // Masks anything that can carry a credential before it is logged or sent to the user.
  std::string _scrub(std::string_view text) const;
  std::string _data(const std::optional<nlohmann::json>& answer) const;

  AdapterContext ctx_;
  RequestSpacing spacing_;

  // One pass per process: the scan cycle pages through it, whichever object it uses.
  inline static std::mutex _pass_mu;
  inline static std::vector<WaxpeerPriceEntry> _pass;
  inline static std::atomic<long long> _wp_cache_offset{0};
};

}  // namespace corvane::platforms
