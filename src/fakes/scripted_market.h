#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config.h"
#include "fakes/csfloat_fake.h"
#include "fakes/fake_server.h"
#include "fakes/marketcsgo_fake.h"
#include "fakes/shadowpay_fake.h"
#include "fakes/telegram_fake.h"
#include "fakes/waxpeer_fake.h"
#include "utils/clock.h"

namespace corvane::fakes {

// All four marketplaces and the Telegram Bot API, filled with one market whose right answer is
// known in advance. A few hundred items cost the same ($10) everywhere, so nothing pays after
// the fees; on each buy platform a handful of "winners" cost $7.50 and pay about 30 % when
// sold at $10 elsewhere (on CSFloat, whose fee is lowest; CSFloat's own winners on ShadowPay).
// Decoys look cheap too but must be refused: too little volume, a volatile history, a
// blacklisted name, weak CSFloat sales. Every item has a Market.CSGO bulk entry, histories
// and CSFloat weekly statistics dated by `clock`.
class ScriptedMarket {
 public:
  static constexpr int ITEMS = 240;  // plain items, priced $10 wherever they are offered
  // Plain items from this one on are not on Waxpeer: not every item is on every marketplace,
  // and a Waxpeer cycle then needs no CSFloat price beyond its first four pages (no lookups).
  static constexpr int WAXPEER_ITEMS = 180;
  static constexpr double WINNER_PRICE = 7.5;
  static constexpr double PLAIN_PRICE = 10.0;

  // How the market is filled. Tests take the defaults; the sandbox asks for names a player
  // knows, prices that differ from item to item, and bargains only where its world delivers.
  struct Script {
    std::vector<std::string> winner_platforms{"csfloat", "waxpeer", "shadowpay", "marketcsgo"};
    bool realistic = false;
    unsigned seed = 1;
  };

  explicit ScriptedMarket(const utils::Clock& clock = utils::system_clock());
  ScriptedMarket(const utils::Clock& clock, Script script);

  FakeCSFloat csfloat;
  FakeWaxpeer waxpeer;
  FakeShadowPay shadowpay;
  FakeMarketCSGO marketcsgo;
  FakeTelegram telegram;

  // One expected purchase of a cycle.
  struct Buy {
    std::string name;
    double buy_price = 0;
    std::string buy_platform;
    std::string sell_platform;
    double sell_price = 0;
  };
  // What one cycle on `buy_platform` must buy, best first (all winners pay the same percent, so
  // in the order the platform lists them), with the default settings and four sell platforms.
  std::vector<Buy> expected_buys(const std::string& buy_platform) const;
  // Every name the scripted market offers on `platform` below the plain price.
  std::vector<std::string> cheap_names(const std::string& platform) const;

  // Keys and addresses of every fake, as .env lines (no DRY_RUN line).
  std::string dotenv() const;
  // The same as a configuration; `dry_run` as given.
  config::Config config(bool dry_run) const;

  // Every state-changing request any marketplace fake has received.
  std::vector<RecordedRequest> state_changes();
  // Account balances in dollars, as each fake holds them.
  void set_balances(double dollars);
  std::map<std::string, double> balances() const;

  static std::string item_name(int i);

  // A new bargain on `platform` under a new name: a quarter below its price everywhere else.
  // Returns its name. Not safe beside another call of it or of the constructor.
  std::string add_bargain(const std::string& platform);
  // The price an item usually sells for (its history's level); 0 for a name not in the market.
  double usual_price(const std::string& name) const;
  // Sales histories and graphs dated again from the clock's now: a market that runs for weeks
  // keeps a fresh last week.
  void refresh_histories();
  // A bargain that has sold out leaves the price lists as a real marketplace's would: gone
  // from Waxpeer's, back at its usual price (offered by others) on Market.CSGO's. Returns how
  // many were taken out this call.
  int forget_sold_out();
  // Bargains on `platform` that forget_sold_out has not yet found sold out.
  int open_bargains(const std::string& platform) const;

 private:
  void add_plain(const std::string& name, bool on_waxpeer);
  void add_winner(const std::string& name, const std::string& platform, double plain);
  // `prices`: platform -> price; a platform it lacks does not offer the item. `plain` is the
  // price its history and sales graph hover around.
  void put(const std::string& name, const std::map<std::string, double>& prices, long long volume,
           bool steady, long long csfloat_week_volume, double plain = PLAIN_PRICE);
  std::string realistic_name(int i, const char* exterior) const;
  double price_of(int i) const;

  const utils::Clock& clock_;
  Script script_;
  int bargains_ = 0;
  std::map<std::string, double> usual_;
  std::set<std::string> sold_out_;
  struct History {
    double plain = PLAIN_PRICE;
    bool steady = true;
    long long week_volume = 0;
  };
  std::map<std::string, History> histories_;
  void put_history(const std::string& name, const History& h);
  std::map<std::string, std::vector<std::string>> winners_;  // buy platform -> names, in order
  std::map<std::string, std::vector<std::string>> cheap_;
  nlohmann::json mc_list_ = nlohmann::json::array();
  nlohmann::json wax_list_ = nlohmann::json::array();
  long long next_id_ = 1;
};

}  // namespace corvane::fakes
