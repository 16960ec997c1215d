#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "bot/trade_actions.h"
#include "bot/trader_timers.h"
#include "config.h"
#include "core/database.h"
#include "platforms/registry.h"
#include "utils/clock.h"
#include "utils/outcome.h"
#include "utils/settings.h"
#include "utils/telegram.h"

namespace corvane::platforms {
class Waxpeer;
}

namespace corvane::bot {

// What the Steam trade service does for the trader, 5 seconds after each live purchase and
// listing. Either may be empty: the service is not available then.
struct FollowUps {
  std::function<void()> process_incoming_trades;  // accept the seller's incoming offer
  std::function<void()> confirm_all_pending;      // allow the listing's mobile confirmation
  // Called as soon as a live purchase is booked, before its delivery is accepted (trade id,
  // item name); may be empty.
  std::function<void(std::int64_t, const std::string&)> purchase_booked;
  bool available() const { return process_incoming_trades && confirm_all_pending; }
};

// Buys, lists, lowers and moves listings on the marketplaces, and books each in the database.
// execute_buy may run on the scan cycle's and the approval worker's threads at once; the
// other operations run on the main thread.
class Trader : public TradeActions {
 public:
  static constexpr double PRICE_FLOOR_FACTOR = 1.05;  // 5 % over break-even
  static constexpr double RELIST_MARGIN = 1.025;      // 2.5 % more net to move a listing
  static constexpr long long TRADE_HOLD_DAYS = 7;
  static constexpr long long BAN_NOTICE_SECONDS = 86400;
  static constexpr std::chrono::seconds FOLLOW_UP_DELAY{5};
  static constexpr std::chrono::seconds PRICE_CHANGE_PAUSE{1};

  // `stop`, when given, cuts the pauses short. Everything referenced must outlive the trader.
  Trader(const platforms::Platforms& platforms, core::Database& db, const utils::Settings& settings,
         const config::Config& cfg, utils::Telegram& telegram, const utils::Clock& clock,
         utils::Sleeper& sleeper, FollowUps follow_ups = {}, utils::StopFlag* stop = nullptr);
  ~Trader() override;

  // True when the item was bought, or may have been (the answer was lost: booked as pending
  // for delivery tracking to settle), or in simulation would have been.
  bool execute_buy(const core::Opportunity& opportunity) override;
  // True when the item is listed, or may be (a lost answer the shop cannot settle is booked as
  // made), or in simulation would have been.
  bool execute_sell(long long trade_id, const std::string& name, const std::string& asset_id,
                    double target_price, const std::string& platform);
  enum class SellResult { Listed, NotListed, Unknown };
  // execute_sell with its three endings: Unknown when the answer was lost and the platform's
  // own listings cannot tell. `replaces` is the live row this listing takes over (a move, a
  // relist); any other live row of the asset refuses the listing: one item, one listing.
  SellResult sell(long long trade_id, const std::string& name, const std::string& asset_id,
                  double target_price, const std::string& platform,
                  std::optional<std::int64_t> replaces = std::nullopt);
  // A listing whose outcome stayed unknown, booked as made (replacing `replaces`), so that
  // nothing lists the item again while it may be on sale.
  void book_unknown_listing(long long trade_id, const std::string& name,
                            const std::string& asset_id, double price, const std::string& platform,
                            std::optional<std::int64_t> replaces);
  void manage_stale_listings() override;
  // sell prices: platform key -> name -> lowest price in USD.
  void relist_on_best_platform(
      const std::map<std::string, std::map<std::string, double>>& sell_prices);

  // At start and before every cycle: books every purchase that was sent but never booked
  // (the booking failed or the process died), as `pending` with a note, stamped with the time
  // it was sent and with what the marketplace can tell of it, and tells the user. A purchase
  // still under way on another thread is left to it. Returns how many were booked.
  int recover_purchase_intents();

  // Waits for the follow-up timers started so far (tests, a graceful end).
  void join_follow_ups() { timers_.join_all(); }
  // Drops the timers still waiting and joins their threads.
  void stop_follow_ups() { timers_.stop(); }

 private:
  enum class BuyEnding { Bought, Unknown, NotBought };

  platforms::MarketplaceAdapter* adapter(const std::string& platform) const;
  // Puts the cheapest Market.CSGO offer at or below the analysed price into `opp` (its id and
  // price); false when there is none or the offers cannot be read.
  bool pick_market_csgo_offer(core::Opportunity& opp);
  // The same for a Waxpeer candidate named by its item: the cheapest offer within 5 % of the
  // analysed price and MAX_BUY_PRICE, refused when it leaves less than MIN_PROFIT_PCT.
  bool pick_waxpeer_offer(platforms::Waxpeer& wp, core::Opportunity& opp);
  // A new buy price for `opp`, its profit figures counted again at the same sell price.
  static void reprice_opportunity(core::Opportunity& opp, double price);
  bool buy_price_allowed(const core::Opportunity& opp) const;
  bool balance_covers(platforms::MarketplaceAdapter& adapter, const core::Opportunity& opp);
  // `charged` is what the marketplace took, as far as it says.
  BuyEnding send_buy(platforms::MarketplaceAdapter& adapter, const core::Opportunity& opp,
                     std::string& reason, double& charged);
  void tell_buy_failed(const core::Opportunity& opp);
  bool buy_live(core::Opportunity opp);
  void book_bought(std::int64_t intent_id, const core::Opportunity& opp, bool answer_lost,
                   const std::string& reason);
  void notify_bought(const core::Opportunity& opp);
  // The listing's id when the item is now on sale; nothing when it is not (or cannot be told).
  struct Listed {
    std::optional<std::string> listing_id;
    double price = 0.0;
  };
  utils::Outcome<Listed> list_on(platforms::MarketplaceAdapter& adapter, const std::string& name,
                                 const std::string& asset_id, double price,
                                 const std::string& platform, std::optional<double> break_even);
  // The asset among the shop's own listings; `readable` says whether they could be read.
  std::optional<Listed> find_own_listing(platforms::MarketplaceAdapter& market,
                                         const std::string& asset_id, double price, bool& readable);
  // The sell price whose net after the platform's fee is `cost`.
  static double break_even_price(double cost, const std::string& platform);
  bool trade_hold_blocks(long long trade_id, const std::string& name);
  void reduce_one(const core::StaleListing& row, double drop_pct);
  void relist_one(const core::ListingRow& row,
                  const std::map<std::string, std::map<std::string, double>>& sell_prices);
  std::string tr(std::string_view key, const utils::NotifyValues& values = {}) const;
  void follow_up(const std::function<void()>& fn);

  const platforms::Platforms& platforms_;
  core::Database& db_;
  const utils::Settings& settings_;
  const config::Config& cfg_;
  utils::Telegram& telegram_;
  const utils::Clock& clock_;
  utils::Sleeper& sleeper_;
  FollowUps follow_ups_;
  utils::StopFlag* stop_;

  std::mutex mu_;
  std::set<std::string> _buying;  // names whose purchase is under way, under mu_
  std::set<std::int64_t> _floor_notified;
  std::set<std::int64_t> _ban_notified;

  FollowUpTimers timers_;  // last: its threads stop before the rest goes
};

}  // namespace corvane::bot
