#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platforms/adapter.h"
#include "platforms/request.h"
#include "platforms/shadowpay_prices.h"

namespace corvane::platforms {

// What a listing came to: the price it is on sale at, which ShadowPay's allowed range for the
// item may have moved away from the price asked for.
struct ShadowPayListed {
  double price = 0.0;    // dollars, as listed
  bool clamped = false;  // the item's min or max price replaced the asked price
};

// Where a repricing left the item. Set on every verdict (not only Done): the caller's listing
// row must follow it, in particular OffMarket, where the item was withdrawn and could not be
// put back on sale.
enum class ShadowPayListing {
  Unchanged,  // nothing was withdrawn: still on sale at the old price
  Repriced,   // on sale at the new price (Done)
  Restored,   // the new listing failed; on sale again at the old price
  OffMarket,  // withdrawn and not listed again: no longer on sale
  Unknown,    // an answer was lost: settle it from get_my_listings
};

const char* listing_state_name(ShadowPayListing state);

struct ShadowPayRepricing {
  ShadowPayListing listing = ShadowPayListing::Unknown;
  ShadowPayListed listed;  // the price on sale for Repriced and Restored
};

// ShadowPay: offers paged from its catalogue, purchases sent to the user's Steam trade link,
// sales from the ShadowPay inventory. Amounts are dollars on the wire.
class ShadowPay final : public MarketplaceAdapter {
 public:
  static constexpr long long PAGE_SIZE = 100;
  static constexpr double PRICES_CACHE_TTL = 300.0;  // seconds
  static constexpr int LOWEST_PRICE_PAGES = 3;

  explicit ShadowPay(const AdapterContext& ctx);

  std::string platform_key() const override { return "shadowpay"; }
  bool has_key() const override;

  double get_balance() override;
  Outcome<double> read_balance() override;
  ListingsPage get_listings(std::optional<double> max_price, std::optional<std::string> cursor,
                            std::optional<double> min_price) override;
  // Lowest price per name over every page of the catalogue; kept 300 s for the whole process.
  std::unordered_map<std::string, double> get_prices();
  // The cheapest offer whose name is the asked one (compared normalised); 0.0 when none is
  // among the first LOWEST_PRICE_PAGES pages of the search, or on failure.
  double get_lowest_price(const std::string& market_hash_name) override;

  // Done with the price charged: the marketplace's word, else the price sent. Unknown when
  // the answer was lost: the item may have been bought.
  Outcome<double> buy_item(const std::string& item_id, double price);
  // ShadowPay cannot tell; deliveries are confirmed from the Steam inventory.
  PurchaseStatus get_purchase_status(const std::string& market_hash_name,
                                     long long since_ts) override;

  // The items ShadowPay may sell (the entries of its inventory); empty when unreadable.
  std::vector<nlohmann::json> get_sellable_inventory();
  // Done with the price actually listed. A `break_even` (dollars) refuses a listing that the
  // item's max price would push below it.
  Outcome<ShadowPayListed> list_item(const std::string& asset_id, double price_usd,
                                     std::optional<double> break_even = std::nullopt);
  // Withdraws and lists again (ShadowPay has no repricing request). `item_id` is the Steam
  // asset id; `old_price` 0 looks it up. The value says where the item is on every verdict.
  Outcome<ShadowPayRepricing> update_listing_price(const std::string& item_id, double new_price,
                                                   double old_price = 0.0,
                                                   std::optional<double> break_even = std::nullopt);
  // Withdraws the own offer of this Steam asset id; Failed when no own offer carries it.
  Outcome<> cancel_listing(const std::string& item_id);

  // The user's offers on sale; empty when unreadable.
  std::vector<nlohmann::json> get_my_offers();
  std::vector<InventoryItem> get_inventory() override;
  std::vector<SellingItem> get_selling_items() override;
  std::optional<std::vector<SellingItem>> read_selling_items() override;
  std::vector<OwnListing> get_my_listings() override;
  double get_sold_price(const std::string& asset_id) override;
  SaleStatus get_sale_status(const std::string& asset_id) override;

  // The catalogue's sort column for get_listings: "discount" until ShadowPay refuses it.
  static std::string buy_sort_column();
  // Forgets the price cache and the sort column (tests).
  static void reset_class_state();

 private:
  Outcome<nlohmann::json> _get(const std::string& path, net::Pairs params = {});
  Outcome<nlohmann::json> _send(net::Method method, const std::string& path,
                                const nlohmann::json& body, Effect effect);
  net::Request _request(net::Method method, const std::string& path, net::Pairs params) const;
  RequestPolicy _policy() const;
  std::string _error_line(net::Method method, const std::string& path, int attempt,
                          const std::string& masked_error) const;
  // Logs a refusal (`status` other than success) and gives its reason; nothing otherwise.
  std::optional<std::string> _refusal(net::Method method, const std::string& path,
                                      const nlohmann::json& answer) const;
  // The ending of a change: only an object saying `status` success is done.
  Outcome<> _change_ending(const Outcome<nlohmann::json>& sent, std::string_view what,
                           const std::string& ref) const;
  std::optional<ShadowPayPage> _fetch_page(const net::Pairs& params, ShadowPayPriceMap& into);
  std::optional<std::vector<nlohmann::json>> _read_my_offers();
  std::optional<std::vector<nlohmann::json>> _operations();
  // Withdraws the offer of `asset_id` found among `offers`.
  Outcome<> _withdraw(const std::string& asset_id, const std::vector<nlohmann::json>& offers);
  std::string _scrub(std::string_view text) const;

  AdapterContext ctx_;
  RequestSpacing spacing_;

  // Shared by every object of the class in one process.
  inline static std::mutex _class_mu;
  inline static std::shared_ptr<const std::unordered_map<std::string, double>> _prices_cache;
  inline static utils::MonoTime _prices_cache_ts{};
  inline static std::string _buy_sort_column = "discount";
};

}  // namespace corvane::platforms
