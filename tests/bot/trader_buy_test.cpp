#include <latch>
#include <thread>

#include "bot/trader_harness.h"
#include "core/analyzer.h"

namespace corvane::bot::trader_test {
namespace {

// One purchasable offer of `name` at `price` on `platform`, with a wallet of `wallet`
// dollars; returns the opportunity that buys it and the route of the buy request.
struct Market {
  core::Opportunity opp;
  std::string method;
  std::string path;
};

Market stock(TraderHarness& h, const std::string& platform, const std::string& name, double price,
             double wallet, const std::string& id = "5001") {
  const auto thousandths = static_cast<long long>(std::llround(price * 1000));
  if (platform == "csfloat") {
    h.csf.set_balance(std::llround(wallet * 100));
    fakes::CSFloatListing l;
    l.id = id;
    l.asset_id = "asset-" + id;
    l.name = name;
    l.price = std::llround(price * 100);
    l.seller_id = fakes::FakeCSFloat::OTHER_STEAM_ID;
    h.csf.add_listing(l);
    return {opportunity(name, price, platform, id), "POST",
            fakes::FakeCSFloat::path("/listings/buy")};
  }
  if (platform == "waxpeer") {
    h.wax.set_balance(std::llround(wallet * 1000));
    h.wax.add_offer({id, name, thousandths});
    return {opportunity(name, price, platform, id), "GET", "/v1/buy-one-p2p"};
  }
  if (platform == "shadowpay") {
    h.sp.set_balance(wallet);
    h.sp.add_offer({std::stoll(id), name, price, 0.0});
    return {opportunity(name, price, platform, id), "POST",
            fakes::FakeShadowPay::path("/user/items/buy")};
  }
  h.mc.set_balance(wallet);
  h.mc.add_offer(name, {id, thousandths});
  // Market.CSGO candidates carry no id: the trader looks it up.
  return {opportunity(name, price, platform, std::nullopt), "GET",
          fakes::FakeMarketCSGO::path("/buy")};
}

fakes::FakeServer& server_of(TraderHarness& h, const std::string& platform) {
  if (platform == "csfloat") return h.csf.server();
  if (platform == "waxpeer") return h.wax.server();
  if (platform == "shadowpay") return h.sp.server();
  return h.mc.server();
}

const char* const kPlatforms[] = {"csfloat", "waxpeer", "shadowpay", "marketcsgo"};

TEST_F(TraderTest, BuysOnEachPlatformBooksPendingAndAcceptsTheOfferFiveSecondsLater) {
  for (const std::string platform : kPlatforms) {
    const std::string name = std::string(AK) + " " + platform;  // one name per row
    Market m = stock(*this, platform, name, 12.34, 100.0);
    test::LogCapture logs;
    const int before = incoming_runs.load();
    ASSERT_TRUE(trader->execute_buy(m.opp)) << platform;
    trader->join_follow_ups();

    EXPECT_EQ(server_of(*this, platform).count(m.method, m.path), 1u) << platform;
    EXPECT_TRUE(db.is_already_holding(name)) << platform;
    EXPECT_EQ(db.get_pending_trades().back().name, name) << platform;
    EXPECT_TRUE(db.get_purchase_intents().empty()) << platform;
    EXPECT_TRUE(logs.contains("✅ Куплено (ожидает доставки): " + name +
                              " за $12.34 | прибыль: "
                              "20.5% | trade_id="))
        << platform;
    EXPECT_EQ(telegram_count(name), 1u) << platform;
    EXPECT_EQ(incoming_runs.load(), before + 1) << platform;
  }
  // The CSFloat price travels as whole cents, checked by the marketplace against the listing.
  const auto buys = csf.server().requests("POST", fakes::FakeCSFloat::path("/listings/buy"));
  ASSERT_EQ(buys.size(), 1u);
  EXPECT_EQ(buys[0].json()["total_price"], 1234);
  // The Market.CSGO id came from the look-up and is booked with the trade.
  const auto mc_buys = mc.server().requests("GET", fakes::FakeMarketCSGO::path("/buy"));
  ASSERT_EQ(mc_buys.size(), 1u);
  EXPECT_EQ(mc_buys[0].param("id"), "5001");
  const auto sleeps = sleeper.sleeps();
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), utils::Duration(5s)), sleeps.end());
}

TEST_F(TraderTest, SimulationSendsNothingThatChangesAMarketplace) {
  cfg.DRY_RUN = true;
  build_trader();
  for (const std::string platform : kPlatforms)
    stock(*this, platform, std::string(AWP) + " " + platform, 5.0, 100.0);
  test::LogCapture logs;
  for (const std::string platform : kPlatforms) {
    const std::string name = std::string(AWP) + " " + platform;
    core::Opportunity opp = opportunity(name, 5.0, platform, "5001");
    if (platform == "marketcsgo") opp.item_id.reset();
    EXPECT_TRUE(trader->execute_buy(opp)) << platform;
    EXPECT_TRUE(logs.contains("[DRY RUN] Купил бы: " + name + " за $5.00 на " + platform))
        << platform;
  }
  // Listing, price drops and moves of rows on every platform.
  for (const std::string platform : kPlatforms) {
    const auto id = db.save_listing(0, std::string(AK) + platform, "as-" + platform, 10.0, 9.0,
                                    platform, std::string("L-") + platform);
    db.mark_listing_seen(id);
    EXPECT_TRUE(trader->execute_sell(0, AK, "as-" + platform, 10.0, platform)) << platform;
  }
  clock.advance(48h);
  trader->manage_stale_listings();
  trader->relist_on_best_platform({{"csfloat", {{std::string(AK) + "waxpeer", 50.0}}},
                                   {"waxpeer", {{std::string(AK) + "csfloat", 50.0}}}});
  trader->join_follow_ups();

  EXPECT_EQ(state_changes(), 0u);
  EXPECT_TRUE(db.get_pending_trades().empty());
  EXPECT_TRUE(db.get_purchase_intents().empty());
  EXPECT_TRUE(logs.contains("[DRY RUN] Снизил бы: "));
  EXPECT_TRUE(logs.contains("[DRY RUN] Переставил бы "));
  EXPECT_TRUE(logs.contains("[DRY RUN] Выставил бы: "));
  EXPECT_EQ(incoming_runs.load() + confirm_runs.load(), 0);
}

TEST_F(TraderTest, ANameAlreadyHeldOrPendingIsNotAskedForAtAll) {
  for (const char* status : {"pending", "bought"}) {
    const std::string name = std::string(AK) + status;
    db.save_trade(opportunity(name, 3.0, "waxpeer", "1"), status);
    test::LogCapture logs;
    wax.server().clear_requests();
    EXPECT_FALSE(trader->execute_buy(opportunity(name, 3.0, "waxpeer", "5001"))) << status;
    EXPECT_TRUE(wax.server().requests().empty()) << status;
    EXPECT_TRUE(logs.contains("⏭️  Пропускаю " + name + " — уже в портфеле"))
        << status;
  }
}

// The scan cycle and the approval worker buying the same opportunity at the same moment:
// exactly one buy request, one booked trade.
TEST_F(TraderTest, TwoThreadsRacingOnOneOpportunityBuyOnce) {
  wax.set_balance(1'000'000);
  for (int round = 0; round < 12; ++round) {
    const std::string name = std::string(AK) + " #" + std::to_string(round);
    const std::string id = std::to_string(7000 + round);
    wax.add_offer({id, name, 3000});
    // A second offer of the name: without the claim, the loser would buy this one.
    wax.add_offer({std::to_string(8000 + round), name, 3000});
    const core::Opportunity opp = opportunity(name, 3.0, "waxpeer", name);
    std::latch start(2);
    std::atomic<int> bought{0};
    auto buyer = [&] {
      start.arrive_and_wait();
      bought += trader->execute_buy(opp) ? 1 : 0;
    };
    std::thread a(buyer), b(buyer);
    a.join();
    b.join();
    EXPECT_EQ(bought.load(), 1) << name;
  }
  EXPECT_EQ(wax.purchases().size(), 12u);
  EXPECT_EQ(db.get_pending_trades().size(), 12u);
}

TEST_F(TraderTest, NoBuyOutsideThePriceLimitsWhateverTheSettingsHold) {
  wax.set_balance(1'000'000);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    json settings;
    double price;
    bool bought;
    const char* log;
  } rows[] = {
      {"not a number", json::object(), nan, false, "некорректная цена покупки"},
      {"infinite", json::object(), inf, false, "некорректная цена покупки"},
      {"zero", json::object(), 0.0, false, "некорректная цена покупки"},
      {"negative", json::object(), -4.0, false, "некорректная цена покупки"},
      {"above the setting", {{"MAX_BUY_PRICE", 15.0}}, 15.01, false, "выше MAX_BUY_PRICE"},
      {"at the setting", {{"MAX_BUY_PRICE", 15.0}}, 15.0, true, nullptr},
      {"setting is text: environment 20",
       {{"MAX_BUY_PRICE", "abc"}},
       20.5,
       false,
       "Настройка MAX_BUY_PRICE = \"abc\" некорректна — использую 20.0"},
      {"setting negative: environment 20",
       {{"MAX_BUY_PRICE", -50}},
       20.5,
       false,
       "Настройка MAX_BUY_PRICE = -50 некорректна"},
      {"min above max: environment pair",
       {{"MIN_BUY_PRICE", 90}, {"MAX_BUY_PRICE", 80}},
       50.0,
       false,
       "MIN_BUY_PRICE 90.0 выше MAX_BUY_PRICE 80.0"},
  };
  int n = 0;
  for (const auto& r : rows) {
    write_settings(r.settings);
    const std::string name = std::string(AK) + " " + std::to_string(n);
    const std::string id = std::to_string(9100 + n++);
    const double offer = std::isfinite(r.price) && r.price > 0 ? r.price : 1.0;
    wax.add_offer({id, name, std::llround(offer * 1000)});
    test::LogCapture logs;
    const size_t before = wax.purchases().size();
    EXPECT_EQ(trader->execute_buy(opportunity(name, r.price, "waxpeer", id)), r.bought) << r.name;
    EXPECT_EQ(wax.purchases().size(), before + (r.bought ? 1 : 0)) << r.name;
    if (r.log) {
      EXPECT_TRUE(logs.contains(r.log)) << r.name;
    }
  }
}

// Waxpeer buys by name the first offer within 5 % of the analysed price: never one above the
// highest buy price.
TEST_F(TraderTest, AWaxpeerOfferAboveTheHighestPriceIsNotBoughtByName) {
  write_settings({{"MAX_BUY_PRICE", 20.0}});
  wax.set_balance(1'000'000);
  wax.add_offer({"9301", AK, 20'500});
  test::LogCapture logs;
  EXPECT_FALSE(trader->execute_buy(opportunity(AK, 19.8, "waxpeer", AK)));
  EXPECT_TRUE(
      logs.contains("Waxpeer: не найден листинг для " + std::string(AK) + " по цене $20.00"));
  EXPECT_TRUE(wax.purchases().empty());
  EXPECT_TRUE(db.get_purchase_intents().empty());
  // Within both bounds it is bought.
  wax.add_offer({"9302", AK, 19'900});
  EXPECT_TRUE(trader->execute_buy(opportunity(AK, 19.8, "waxpeer", AK)));
  ASSERT_EQ(wax.purchases().size(), 1u);
  EXPECT_EQ(wax.purchases()[0].item_id, "9302");
}

// Buying by name on Waxpeer: the cheapest offer that keeps the margin, booked at what Waxpeer
// charged; the first offer within 5 % may cost more than another.
TEST_F(TraderTest, AWaxpeerNameIsBoughtAtTheCheapestOfferKeepingTheMarginAndBookedAsCharged) {
  write_settings({{"MAX_BUY_PRICE", 50.0}});
  wax.set_balance(1'000'000);
  const struct {
    const char* name;
    std::vector<long long> offers;  // thousandths, in the search's order
    double sell_price;              // planned, on CSFloat (fee 2 %)
    std::optional<double> booked;   // none: not bought
  } rows[] = {
      {"the cheapest, not the first within 5 %", {20'790, 20'100, 21'000}, 25.74, 20.10},
      // At 22.50 the net is 22.05: 19.90 leaves 10.8 %, 20.10 only 9.7 %.
      {"the cheapest keeps the margin", {20'100, 19'900}, 22.50, 19.90},
      {"none keeps the margin", {20'790, 20'100}, 22.50, std::nullopt},
  };
  int n = 0;
  for (const auto& r : rows) {
    const std::string name = std::string(AK) + " / " + r.name;
    for (long long price : r.offers)
      wax.add_offer({std::to_string(9400 + n++), name, price});
    core::Opportunity opp = opportunity(name, 19.8, "waxpeer", name);
    opp.sell_price = r.sell_price;
    const size_t before = wax.purchases().size();
    test::LogCapture logs;
    EXPECT_EQ(trader->execute_buy(opp), r.booked.has_value()) << r.name;
    EXPECT_TRUE(db.get_purchase_intents().empty()) << r.name;
    if (!r.booked) {
      EXPECT_EQ(wax.purchases().size(), before) << r.name;
      EXPECT_TRUE(logs.contains("ниже MIN_PROFIT_PCT 10")) << r.name;
      continue;
    }
    ASSERT_EQ(wax.purchases().size(), before + 1) << r.name;
    EXPECT_EQ(wax.purchases().back().price, std::llround(*r.booked * 1000)) << r.name;
    const auto info = db.get_purchase_info(name);
    ASSERT_TRUE(info && info->buy_price) << r.name;
    EXPECT_DOUBLE_EQ(*info->buy_price, *r.booked) << r.name;
    // The profit booked is the one at the price paid.
    const auto profit = core::calc_profit(*r.booked, r.sell_price, "csfloat");
    EXPECT_DOUBLE_EQ(info->profit_pct.value_or(-1), profit.profit_pct) << r.name;
  }
}

// Whatever was sent, the books keep the sum the marketplace says it took.
TEST_F(TraderTest, ThePriceChargedIsBookedWhereTheMarketplaceSaysIt) {
  wax.set_balance(1'000'000);
  wax.server().script("GET", "/v1/buy-one-p2p",
                      {fakes::Reply::json({{"success", true}, {"id", 1}, {"price", 11'870}})});
  ASSERT_TRUE(trader->execute_buy(opportunity(AK, 12.0, "waxpeer", "9501")));
  mc.set_balance(100.0);
  mc.server().script("GET", fakes::FakeMarketCSGO::path("/buy"),
                     {fakes::Reply::json({{"success", true}, {"id", "9502"}, {"price", 7'450}})});
  ASSERT_TRUE(trader->execute_buy(opportunity(AWP, 7.5, "marketcsgo", "9502")));
  sp.set_balance(100.0);
  sp.server().script(
      "POST", fakes::FakeShadowPay::path("/user/items/buy"),
      {fakes::Reply::json({{"status", "success"}, {"data", {{"id", 9503}, {"price", 4.95}}}})});
  const std::string knife = "★ Karambit | Fade (Factory New)";
  ASSERT_TRUE(trader->execute_buy(opportunity(knife, 5.0, "shadowpay", "9503")));
  const auto sp_info = db.get_purchase_info(knife);
  ASSERT_TRUE(sp_info && sp_info->buy_price);
  EXPECT_DOUBLE_EQ(*sp_info->buy_price, 4.95);
  const auto wax_info = db.get_purchase_info(AK);
  ASSERT_TRUE(wax_info && wax_info->buy_price);
  EXPECT_DOUBLE_EQ(*wax_info->buy_price, 11.87);
  const auto mc_info = db.get_purchase_info(AWP);
  ASSERT_TRUE(mc_info && mc_info->buy_price);
  EXPECT_DOUBLE_EQ(*mc_info->buy_price, 7.45);
}

// Entries at 12.000 and 10.000 for an analysed 10.00: the first would be refused.
TEST_F(TraderTest, MarketCSGOBuysTheCheapestEntryTheAnalysedPricePaysFor) {
  const struct {
    const char* name;
    std::vector<long long> entries;  // thousandths, in the search's order
    std::optional<std::string> bought;
    double booked;
  } rows[] = {
      {"the second entry", {12'000, 10'000}, "e-1", 10.0},
      {"a cheaper one", {12'000, 10'000, 9'500}, "e-2", 9.5},
      {"none at or below", {12'000, 10'010}, std::nullopt, 0.0},
  };
  mc.set_balance(1000.0);
  for (const auto& r : rows) {
    const std::string name = std::string(AK) + " / " + r.name;
    for (size_t i = 0; i < r.entries.size(); ++i)
      mc.add_offer(name, {"e-" + std::to_string(i), r.entries[i]});
    mc.server().clear_requests();
    test::LogCapture logs;
    EXPECT_EQ(trader->execute_buy(opportunity(name, 10.0, "marketcsgo", std::nullopt)),
              r.bought.has_value())
        << r.name;
    const auto buys = mc.server().requests("GET", fakes::FakeMarketCSGO::path("/buy"));
    if (!r.bought) {
      EXPECT_TRUE(buys.empty()) << r.name;
      EXPECT_TRUE(logs.contains("Не удалось получить item_id для " + name)) << r.name;
      continue;
    }
    ASSERT_EQ(buys.size(), 1u) << r.name;
    EXPECT_EQ(buys[0].param("id"), *r.bought) << r.name;
    const auto info = db.get_purchase_info(name);
    ASSERT_TRUE(info && info->buy_price) << r.name;
    EXPECT_DOUBLE_EQ(*info->buy_price, r.booked) << r.name;
  }
}

TEST_F(TraderTest, BalanceFifteenPaysForTenButNotForEightMore) {
  stock(*this, "shadowpay", AK, 10.0, 15.0, "301");
  sp.add_offer({302, AWP, 8.0, 0.0});
  test::LogCapture logs;
  EXPECT_TRUE(trader->execute_buy(opportunity(AK, 10.0, "shadowpay", "301")));
  EXPECT_FALSE(trader->execute_buy(opportunity(AWP, 8.0, "shadowpay", "302")));
  EXPECT_TRUE(logs.contains("⚠️ Недостаточно средств на shadowpay"));
  EXPECT_EQ(sp.purchases().size(), 1u);
  EXPECT_DOUBLE_EQ(sp.balance(), 5.0);
}

TEST_F(TraderTest, ABalanceThatCannotBeReadCountsAsNone) {
  stock(*this, "csfloat", AK, 4.0, 100.0, "401");
  csf.server().script("GET", fakes::FakeCSFloat::path("/me"),
                      {fakes::Reply::text("<html>maintenance</html>", 503),
                       fakes::Reply::text("<html>maintenance</html>", 503),
                       fakes::Reply::text("<html>maintenance</html>", 503)});
  test::LogCapture logs;
  EXPECT_FALSE(trader->execute_buy(opportunity(AK, 4.0, "csfloat", "401")));
  EXPECT_TRUE(logs.contains("⚠️ Баланс csfloat не прочитан"));
  EXPECT_TRUE(csf.server().state_changes().empty());
  EXPECT_TRUE(db.get_purchase_intents().empty());
}

TEST_F(TraderTest, ARefusedPurchaseIsNotBookedAndTheUserIsTold) {
  Market m = stock(*this, "waxpeer", AK, 6.0, 100.0, "601");
  wax.sell_offer_elsewhere("601");
  test::LogCapture logs;
  EXPECT_FALSE(trader->execute_buy(m.opp));
  EXPECT_TRUE(
      logs.contains("Покупка " + std::string(AK) + " не удалась — скин уже продан или ошибка API"));
  EXPECT_FALSE(db.is_already_holding(AK));
  EXPECT_TRUE(db.get_purchase_intents().empty());
  EXPECT_GE(telegram_count(AK), 1u);
  // Nothing holds the name any more: a later offer can be bought.
  wax.add_offer({"602", AK, 6000});
  EXPECT_TRUE(trader->execute_buy(opportunity(AK, 6.0, "waxpeer", "602")));
}

// The answer is lost after the marketplace may have bought: never sent again, booked as
// pending for delivery tracking to settle, and the user is told.
TEST_F(TraderTest, ALostAnswerIsMaybeBoughtBookedAndNeverRetried) {
  for (const std::string platform : kPlatforms) {
    const std::string name = std::string(AWP) + " " + platform;
    Market m = stock(*this, platform, name, 7.0, 100.0, "7101");
    server_of(*this, platform).lose_answers(m.method, m.path, fakes::Loss::BadGateway);
    test::LogCapture logs;
    EXPECT_TRUE(trader->execute_buy(m.opp)) << platform;
    EXPECT_EQ(server_of(*this, platform).count(m.method, m.path), 1u) << platform;
    const auto pending = db.get_pending_trades();
    ASSERT_FALSE(pending.empty()) << platform;
    EXPECT_EQ(pending.back().name, name) << platform;
    const auto note = db.get_trade_notes(pending.back().id);
    ASSERT_TRUE(note) << platform;
    EXPECT_NE(note->find("ответ на покупку потерян"), std::string::npos) << platform;
    EXPECT_TRUE(db.get_purchase_intents().empty()) << platform;
    EXPECT_TRUE(logs.contains("ответ площадки потерян")) << platform;
    EXPECT_GE(telegram_count("ответ площадки потерян"), 1u) << platform;
    // A second try finds the name held.
    EXPECT_FALSE(trader->execute_buy(m.opp)) << platform;
    EXPECT_EQ(server_of(*this, platform).count(m.method, m.path), 1u) << platform;
  }
}

// The marketplace bought, then the database refused the booking: the journal keeps the
// purchase, and the next start books it with a note and tells the user.
TEST_F(TraderTest, APurchaseWhoseBookingFailedIsBookedAtTheNextStart) {
  Market m = stock(*this, "waxpeer", AK, 8.0, 100.0, "801");
  size_t intents_at_purchase = 0;
  wax.on_purchase([&] {
    intents_at_purchase = db.get_purchase_intents().size();  // on disk before the request
    set_database_read_only(true);
  });
  test::LogCapture logs;
  EXPECT_TRUE(trader->execute_buy(m.opp));
  EXPECT_EQ(wax.purchases().size(), 1u);
  EXPECT_TRUE(logs.contains("сделана, но не записана в базу"));
  EXPECT_EQ(logs.count(log::Level::Critical), 1);
  EXPECT_EQ(intents_at_purchase, 1u);

  set_database_read_only(false);
  ASSERT_EQ(db.get_purchase_intents().size(), 1u);
  EXPECT_FALSE(db.is_already_holding(AK));
  // Even before the restart the name counts as held: no second purchase.
  wax.add_offer({"802", AK, 8000});
  EXPECT_FALSE(trader->execute_buy(opportunity(AK, 8.0, "waxpeer", "802")));
  EXPECT_EQ(wax.purchases().size(), 1u);

  build_trader();  // the next start
  EXPECT_EQ(trader->recover_purchase_intents(), 1);
  const auto pending = db.get_pending_trades();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].name, AK);
  const auto note = db.get_trade_notes(pending[0].id);
  ASSERT_TRUE(note);
  EXPECT_NE(note->find("статус площадки: unknown"), std::string::npos) << *note;
  EXPECT_TRUE(db.get_purchase_intents().empty());
  EXPECT_GE(telegram_count("не была записана"), 1u);
  // Booked once: a second recovery finds nothing.
  EXPECT_EQ(trader->recover_purchase_intents(), 0);
  EXPECT_EQ(db.get_pending_trades().size(), 1u);
}

// Bought at 12:00 and recovered at 16:00: the trade is stamped 12:00, so the marketplace's
// records of the purchase are looked up from then, not from the restart.
TEST_F(TraderTest, ARecoveredPurchaseIsBookedAtTheTimeItWasSent) {
  Market m = stock(*this, "marketcsgo", AK, 9.0, 100.0, "1201");
  m.opp.item_id = "1201";
  const auto sent_at = db.utcnow();
  db.save_purchase_intent(m.opp);
  auto* mc_adapter = dynamic_cast<platforms::MarketCSGO*>(platforms.at("marketcsgo").get());
  ASSERT_TRUE(mc_adapter->buy_item("1201", 9.0).done());
  clock.advance(4h);

  build_trader();
  EXPECT_EQ(trader->recover_purchase_intents(), 1);
  const auto pending = db.get_pending_trades();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(db.get_trade_bought_at(pending[0].id), sent_at);
  const auto note = db.get_trade_notes(pending[0].id);
  ASSERT_TRUE(note);
  EXPECT_NE(note->find("статус площадки: delivered"), std::string::npos) << *note;
}

// A cycle recovers what an earlier booking left behind, but never a purchase still under way
// on the approval worker's thread: that one is booked once, by its own thread.
TEST_F(TraderTest, RecoveryBetweenCyclesLeavesAPurchaseUnderWayAlone) {
  Market m = stock(*this, "waxpeer", AK, 8.0, 100.0, "1301");
  int recovered_meanwhile = -1;
  wax.on_purchase([&] { recovered_meanwhile = trader->recover_purchase_intents(); });
  EXPECT_TRUE(trader->execute_buy(m.opp));
  EXPECT_EQ(recovered_meanwhile, 0);
  EXPECT_EQ(db.get_pending_trades().size(), 1u);
  EXPECT_TRUE(db.get_purchase_intents().empty());
  // An intent left over by a failed booking goes at the next pass, without a restart.
  core::Opportunity left = opportunity(AWP, 5.0, "waxpeer", "1302");
  db.save_purchase_intent(left);
  EXPECT_EQ(trader->recover_purchase_intents(), 1);
  EXPECT_EQ(db.get_pending_trades().size(), 2u);
}

// The process died between the answer and the booking: CSFloat's own records tell the
// purchase, and its asset id is kept.
TEST_F(TraderTest, RecoveryAsksTheMarketplaceWhereItCanTell) {
  Market m = stock(*this, "csfloat", AK, 9.5, 100.0, "901");
  db.save_purchase_intent(m.opp);
  ASSERT_TRUE(platforms.at("csfloat")->get_purchase_status(AK, 0).status.starts_with("not_found"));
  auto* cf = dynamic_cast<platforms::CSFloat*>(platforms.at("csfloat").get());
  ASSERT_TRUE(cf->buy_item("901", 9.5).done());

  build_trader();
  EXPECT_EQ(trader->recover_purchase_intents(), 1);
  const auto pending = db.get_pending_trades();
  ASSERT_EQ(pending.size(), 1u);
  const auto note = db.get_trade_notes(pending[0].id);
  ASSERT_TRUE(note);
  EXPECT_NE(note->find("статус площадки: pending"), std::string::npos) << *note;
  auto conn = db.get_conn();
  EXPECT_EQ(conn.execAndGet("SELECT asset_id FROM trades").getString(), "asset-901");
}

TEST_F(TraderTest, MissingItemIdsAndMissingAdapters) {
  mc.set_balance(100.0);
  const struct {
    const char* name;
    core::Opportunity opp;
    const char* log;
  } rows[] = {
      {"Market.CSGO look-up finds no offer", opportunity(AK, 3.0, "marketcsgo", std::nullopt),
       "Не удалось получить item_id для AK-47 | Redline (Field-Tested)"},
      {"other platform without id", opportunity(AK, 3.0, "waxpeer", std::nullopt),
       "Нет item_id для AK-47 | Redline (Field-Tested) на waxpeer, пропускаю"},
      {"no adapter", opportunity(AK, 3.0, "steam", "1"), "Платформа 'steam' не подключена"},
  };
  for (const auto& r : rows) {
    test::LogCapture logs;
    EXPECT_FALSE(trader->execute_buy(r.opp)) << r.name;
    EXPECT_TRUE(logs.contains(r.log)) << r.name;
  }
  EXPECT_EQ(state_changes(), 0u);
  EXPECT_TRUE(db.get_purchase_intents().empty());
}

}  // namespace
}  // namespace corvane::bot::trader_test
