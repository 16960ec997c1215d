#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/market_models.h"
#include "community/market_pages.h"
#include "community/utils.h"
#include "utils/clock.h"

namespace corvane::community {

class ConfirmationExecutor;

struct MarketOptions {
  const utils::Clock* clock = nullptr;  // null: the system clock
  utils::Sleeper* sleeper = nullptr;    // null: the system sleeper
  // Whether the confirmation executor holds an identity secret (buy orders need one).
  bool can_confirm = false;
  // Simulation: orders and listings are logged with "[DRY RUN]" and never sent.
  bool dry_run = false;
};

// The account's Steam Community market: prices, its listings and buy orders, placing and
// cancelling them, and its market history. Shares the client's session.
//
// Placing and cancelling change Steam state and are sent once: never repeated by this class.
// An error after which the request may have been carried out says so (outcome_unknown()).
class SteamMarket {
 public:
  SteamMarket(std::string steam_id, std::optional<long long> currency_id,
              ConfirmationExecutor* confirmations, Session& session, MarketOptions options = {});

  // Set by the client once its login has succeeded; guarded operations refuse before.
  bool was_login_executed = false;

  const std::string& steam_id() const { return steam_id_; }
  std::optional<long long> currency_id() const { return currency_id_; }

  // Guarded.
  PriceHistory get_price_history(std::string_view app_id, std::string_view market_name);
  // Not guarded. The object's currency when none is given (left out when neither is known).
  OrderHistogram get_orders_histogram(std::string_view item_nameid, std::string_view app_id,
                                      std::string_view market_name,
                                      std::optional<long long> currency_id = std::nullopt);
  // Guarded. The market page, then render pages for the listings it does not show.
  MyListings get_my_market_listings(std::chrono::milliseconds delay = std::chrono::seconds(3));

  // Guarded. `price_single_item` is a decimal number in the wallet's minor units, as Steam
  // takes it; price_total is that times `quantity`, exactly. std::invalid_argument for a bad
  // price or quantity, or `confirm` without an identity secret. Steam's answer.
  nlohmann::json create_buy_order(std::string_view app_id, std::string_view market_name,
                                  std::string_view price_single_item, int quantity,
                                  bool confirm = true);
  // Guarded. `money_to_receive` in the wallet's minor units. Steam's answer; the listing's
  // mobile confirmation is left to the caller.
  nlohmann::json create_sell_order(std::string_view asset_id, std::string_view app_id,
                                   std::string_view context_id, long long money_to_receive,
                                   int amount = 1);
  // Guarded.
  void cancel_sell_order(std::string_view listing_id);
  nlohmann::json cancel_buy_order(std::string_view buy_order_id);
  // Guarded. The account's buy order for the item, or nothing.
  std::optional<BuyOrder> check_placed_buy_order(std::string_view app_id,
                                                 std::string_view market_name);

  // Not guarded. Pages of 500, `delay` before each; `attempts` failed pages over the whole
  // read are fetched again.
  std::vector<HistoryEvent> get_my_history(
      int events = 5000, std::chrono::milliseconds delay = std::chrono::seconds(3),
      int attempts = 3);
  // Events up to the first one older than `since` (Unix seconds).
  std::vector<HistoryEvent> get_my_history_up_to_date(
      long long since, std::chrono::milliseconds delay = std::chrono::seconds(3), int attempts = 3);

  // price × quantity in exact decimal ("0.10" × 3 = "0.30"); std::invalid_argument for text
  // that is not a plain non-negative decimal number.
  static std::string exact_total(std::string_view price, int quantity);

 private:
  void login_required() const;
  std::string listing_page(std::string_view app_id, std::string_view market_name) const;
  std::string sessionid() const;
  HistoryPage history_page(int start, int count);
  HistoryPage fetch_history_page(int start, int count, std::chrono::milliseconds delay,
                                 int& attempts);
  nlohmann::json send_buy_order(const net::Pairs& form, const std::string& referer);

  std::string steam_id_;
  std::optional<long long> currency_id_;
  ConfirmationExecutor* confirmations_;
  Session& session_;
  const utils::Clock& clock_;
  utils::Sleeper& sleeper_;
  bool can_confirm_;
  bool dry_run_;
};

}  // namespace corvane::community
