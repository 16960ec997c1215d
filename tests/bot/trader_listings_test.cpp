/*
 * Drives the trader's selling paths against fake marketplaces, a manual clock and the test
 * database: the trade-hold check before a sale, first listings on each platform, the daily price
 * cuts of manage_stale_listings and the moves of relist_on_best_platform. Each test books trades
 * and listings straight into the database, scripts or loses fake replies, calls one trader method,
 * then reads back the active listing rows, the fakes' recorded requests, log lines and notice
 * counts. Table rows share one fixture and its state, so most rows use their own item name or
 * asset or remove their listing row before the next, while some rows build on what the row before
 * left. StaleTest and RelistTest add helpers that book an already confirmed listing.
 */
#include "bot/trader_harness.h"

namespace corvane::bot::trader_test {
namespace {

// One day; holds, clock advances and release times below are counted in it.
constexpr auto kDay = std::chrono::hours(24);

// A trade of `name` bought at `cost`, delivered long enough ago that its hold is over.
std::int64_t held_trade(TraderHarness& h, const std::string& name, double cost,
                        const std::string& sell_platform = "csfloat") {
  const auto id = h.db.save_trade(opportunity(name, cost, "waxpeer", "1", sell_platform));
  h.db.mark_trade_delivered(id);
  // Eight days puts the delivery past the seven-day hold that
  // TheHoldShowsItsEndAndIsOverAtSevenDays pins, so execute_sell on the returned trade is not
  // stopped by a hold. The advance moves the fixture's shared clock for every later step as well.
  h.clock.advance(8 * kDay);
  return id;
}

// ------------------------------------------------------------------ trade hold

TEST_F(TraderTest, TradeHoldKeepsTheItemAndWarnsOnceADayBeforeItEnds) {
  // One inventory item serves every row, so the item is present and the hold is what stops each
  // sale.
  wax.add_item({"a-hold", AK, 0});
  // Each row gives the hold either as a known release time or, with none known, as a delivery some
  // time ago; log is a fragment of the hold line and notices is how many ending warnings that
  // row's item gets. Days left are rounded up: 20 hours shows 1, 3 days and 1 second shows 4, and
  // a delivery 6 days 23 hours ago leaves 1 hour of the 7-day hold, shown as 1. Only the two rows
  // with under a day left get a warning.
  const struct {
    const char* name;
    std::optional<std::chrono::seconds> release_in;  // known release, from now
    std::chrono::seconds delivered_ago;              // without a known release
    const char* log;
    size_t notices;
  } rows[] = {
      {"release 20 hours ahead", 20h, 0s, "(ещё ~1 дн)", 1},
      {"release 3 days and 1 second ahead", 3 * kDay + 1s, 0s, "(ещё ~4 дн)", 0},
      {"no release, delivered 6 days 23 hours ago", std::nullopt, 6 * kDay + 23h,
       "трейд бан ещё 1 дней", 1},
      {"no release, delivered 2 days ago", std::nullopt, 2 * kDay, "трейд бан ещё 5 дней", 0},
  };
  // Rows run one after another on the shared clock; advancing it for a later row does not revisit
  // earlier trades, which were already checked.
  for (const auto& r : rows) {
    // Each row gets its own item name, so telegram_count counts that row's notices alone.
    const std::string name = std::string(AK) + " / " + r.name;
    const auto trade = db.save_trade(opportunity(name, 3.0, "waxpeer", "1"));
    // Both branches mark the trade delivered; with a known release the end is set from
    // db.utcnow(), otherwise the hold is counted from the delivery, which the clock advance then
    // pushes into the past.
    if (r.release_in) {
      db.mark_trade_delivered(trade);
      db.save_tradable_at(trade, db.utcnow() + *r.release_in);
    } else {
      db.mark_trade_delivered(trade);
      clock.advance(r.delivered_ago);
    }
    test::LogCapture logs;
    // Called twice at the same instant: both calls must refuse, and the notice count below shows
    // the ending warning is not sent again on the second call.
    EXPECT_FALSE(trader->execute_sell(trade, name, "a-hold", 5.0, "waxpeer")) << r.name;
    EXPECT_FALSE(trader->execute_sell(trade, name, "a-hold", 5.0, "waxpeer")) << r.name;
    EXPECT_TRUE(logs.contains(r.log)) << r.name;
    EXPECT_EQ(telegram_count(name), r.notices) << r.name;
  }
  // For no row was a state-changing request sent to the Waxpeer fake, and no listing row was
  // booked.
  EXPECT_TRUE(wax.server().state_changes().empty());
  EXPECT_TRUE(db.get_active_listings().empty());
  // Two warnings in all: the 20-hour row and the 6-days-23-hours row.
  EXPECT_EQ(telegram_count("Trade ban is ending"), 2u);
}

TEST_F(TraderTest, TheHoldShowsItsEndAndIsOverAtSevenDays) {
  // This trade is never marked delivered; a stored release time alone holds it, and the log shows
  // that time in UTC with the days left rounded up to 4.
  const auto trade = db.save_trade(opportunity(AK, 3.0, "waxpeer", "1"));
  db.save_tradable_at(trade, db.utcnow() + 3 * kDay + 1s);
  test::LogCapture logs;
  EXPECT_FALSE(trader->execute_sell(trade, AK, "a-7", 5.0, "waxpeer"));
  EXPECT_TRUE(
      logs.contains("⏳ " + std::string(AK) + " — трейд-холд до 2027-01-18 08:00 UTC (ещё ~4 дн)"));

  const auto plain = db.save_trade(opportunity(AWP, 3.0, "waxpeer", "1"));
  db.mark_trade_delivered(plain);
  wax.add_item({"a-8", AWP, 0});
  // One second short of seven days since delivery the sale is still refused; at exactly seven days
  // the hold is over and the listing goes through, so the boundary counts as released.
  clock.advance(7 * kDay - 1s);
  EXPECT_FALSE(trader->execute_sell(plain, AWP, "a-8", 5.0, "waxpeer"));
  clock.advance(1s);
  EXPECT_TRUE(trader->execute_sell(plain, AWP, "a-8", 5.0, "waxpeer"));
}

// ------------------------------------------------------------------ listing

TEST_F(TraderTest, ListsOnEachPlatformAndBooksTheRow) {
  // Each platform's fake gets the asset that its row below lists, under its own id.
  csf.add_inventory("a-cf", AK);
  mc.add_inventory("a-mc", AK);
  wax.add_item({"a-wp", AK, 0});
  fakes::FakeShadowPay::Item item;
  item.asset_id = "70001";
  item.name = AK;
  item.max_price = 11.0;  // ShadowPay puts it on sale at 11.00, not 12.50
  sp.add_item(item);
  // booked is the price the row must record, and has_listing_id whether the row keeps an id from
  // the platform: CSFloat and Market.CSGO rows do, Waxpeer and ShadowPay rows do not.
  const struct {
    const char* platform;
    const char* asset;
    double booked;
    bool has_listing_id;
  } rows[] = {
      {"csfloat", "a-cf", 12.5, true},
      {"marketcsgo", "a-mc", 12.5, true},
      {"waxpeer", "a-wp", 12.5, false},
      {"shadowpay", "70001", 11.0, false},
  };
  // One delivered trade is sold on all four platforms in turn; its default sell platform of
  // csfloat does not stop a sale elsewhere.
  const auto trade = held_trade(*this, AK, 9.0);
  for (const auto& r : rows) {
    test::LogCapture logs;
    // The count is compared only after join_follow_ups, and must rise by exactly one for each
    // successful listing.
    const int confirms = confirm_runs.load();
    ASSERT_TRUE(trader->execute_sell(trade, AK, r.asset, 12.5, r.platform)) << r.platform;
    trader->join_follow_ups();
    EXPECT_EQ(confirm_runs.load(), confirms + 1) << r.platform;
    const auto rows_now = db.get_active_listings();
    ASSERT_EQ(rows_now.size(), 1u) << r.platform;  // one live row per asset: the newest
    const auto& row = rows_now.back();
    EXPECT_EQ(row.platform, r.platform);
    EXPECT_EQ(row.asset_id, r.asset);
    EXPECT_DOUBLE_EQ(row.listed_price, r.booked) << r.platform;
    EXPECT_EQ(row.listing_id.has_value(), r.has_listing_id) << r.platform;
    EXPECT_TRUE(logs.contains("📦 Выставлено: " + std::string(AK) + " за $")) << r.platform;
    // Removing the row keeps exactly one active row to read for the next platform; it does not
    // withdraw the item from the fake marketplace, which is why the CSFloat and Market.CSGO fakes
    // still show their one listing after the loop.
    db.remove_listing(row.id);
  }
  ASSERT_EQ(csf.own_listings().size(), 1u);
  EXPECT_EQ(csf.server().state_changes().size(), 1u);
  EXPECT_EQ(mc.own_items().size(), 1u);
}

// Cost 10.00 planned at 13.00 on ShadowPay, whose range for the item ends at 8.00: listing it
// there would sell at a loss.
TEST_F(TraderTest, AShadowPayMaximumBelowTheBreakEvenIsNotListed) {
  // The break-even values in the row names are the prices the trader must not list under for a
  // 10.00 cost; only the row whose ShadowPay maximum clears it is listed, at that maximum rather
  // than the planned 13.00.
  const struct {
    const char* name;
    double max_price;
    bool listed;
  } rows[] = {
      {"max 8.00, break-even 10.31", 8.0, false},
      {"max 10.30, a cent under the break-even", 10.3, false},
      {"max 10.40, over the break-even", 10.4, true},
  };
  int n = 0;
  for (const auto& r : rows) {
    const std::string name = std::string(AK) + " / " + r.name;
    // A distinct asset id per row, 71000, 71001 and 71002, keeps each row's ShadowPay item apart.
    const std::string asset = std::to_string(71000 + n++);
    fakes::FakeShadowPay::Item item;
    item.asset_id = asset;
    item.name = name;
    item.max_price = r.max_price;
    sp.add_item(item);
    const auto trade = held_trade(*this, name, 10.0, "shadowpay");
    EXPECT_EQ(trader->execute_sell(trade, name, asset, 13.0, "shadowpay"), r.listed) << r.name;
    const auto live = db.get_active_listings();
    // A refused row books nothing; a listed row books the ShadowPay maximum and is removed so the
    // next row starts with no active listings.
    ASSERT_EQ(live.size(), r.listed ? 1u : 0u) << r.name;
    if (r.listed) {
      EXPECT_DOUBLE_EQ(live[0].listed_price, r.max_price) << r.name;
      db.remove_listing(live[0].id);
    }
  }
  // Only the 10.40 row left an offer on ShadowPay.
  EXPECT_EQ(sp.own_offers().size(), 1u);
}

TEST_F(TraderTest, AFailedListingIsNotBooked) {
  const auto trade = held_trade(*this, AK, 9.0);
  test::LogCapture logs;
  // Nothing in the Market.CSGO inventory: the marketplace refuses.
  EXPECT_FALSE(trader->execute_sell(trade, AK, "a-none", 12.5, "marketcsgo"));
  EXPECT_TRUE(logs.contains("MarketCSGO: не удалось выставить " + std::string(AK)));
  // A platform name with no connected client is refused with its own log line.
  EXPECT_FALSE(trader->execute_sell(trade, AK, "a-none", 12.5, "steam"));
  EXPECT_TRUE(logs.contains("Платформа 'steam' не подключена"));
  // A negative price is refused too, and no row is booked for it.
  EXPECT_FALSE(trader->execute_sell(trade, AK, "a-none", -1.0, "waxpeer"));
  EXPECT_TRUE(db.get_active_listings().empty());
  // No listing was made, so confirm_runs never moved from zero.
  EXPECT_EQ(confirm_runs.load(), 0);
}

// ------------------------------------------------------------------ price drops

class StaleTest : public TraderTest {
 protected:
  // A confirmed Market.CSGO listing of `name` at `price` from a trade that cost `cost`.
  std::int64_t mc_listing(const std::string& name, double price, double cost,
                          bool with_listing_id = true) {
    // Going through held_trade means the hold is over and only the listing matters in these tests.
    const auto trade = held_trade(*this, name, cost, "marketcsgo");
    // The fake assigns an item id; with_listing_id books it as the row's listing_id, and without
    // it the row has none, which a cut then skips.
    const long long item_id = mc.add_own_item({0, "as-" + name, name, price, "1"});
    std::optional<std::string> listing_id;
    if (with_listing_id) listing_id = std::to_string(item_id);
    const auto row =
        db.save_listing(trade, name, "as-" + name, price, price, "marketcsgo",
                        listing_id ? std::optional<std::string_view>(*listing_id) : std::nullopt);
    // Marking the row seen makes it the confirmed listing the helper's comment describes, which
    // the cut tests start from.
    db.mark_listing_seen(row);
    return row;
  }
  std::vector<fakes::RecordedRequest> set_price_requests() {
    // Market.CSGO price changes are GET requests to /set-price with the price in thousandths, so
    // 9.95 is sent as 9950.
    return mc.server().requests("GET", fakes::FakeMarketCSGO::path("/set-price"));
  }
  void next_pass() {
    // 25 hours between passes, a bit over kDay, so every pass finds the rows a day older than the
    // last.
    clock.advance(25h);
    trader->manage_stale_listings();
  }
};

TEST_F(StaleTest, DropsToTheFloorOnceThenHoldsAndWarnsOnce) {
  // 10.00 bought at 9.00 on a 5 % fee platform: floor 9.00 / 0.95 * 1.05 = 9.95.
  const auto row = mc_listing(AK, 10.0, 9.0);
  test::LogCapture logs;
  // The default cut is 0.5 %: 10.00 x 0.995 = 9.95 lands exactly on the floor, so the first pass
  // cuts straight to it.
  next_pass();
  auto sent = set_price_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("price"), "9950");
  auto live = db.get_active_listings();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].id, row);
  EXPECT_DOUBLE_EQ(live[0].listed_price, 9.95);
  EXPECT_EQ(live[0].drop_count, 1);
  EXPECT_EQ(telegram_count("Price lowered"), 1u);
  EXPECT_EQ(telegram_count("Price at minimum"), 0u);
  // After the cut the trader's last sleep is one second.
  const auto sleeps = sleeper.sleeps();
  EXPECT_EQ(sleeps.back(), utils::Duration(1s));

  // 9.90 would be under the floor, and 9.95 is not above it: held, one notice only.
  next_pass();
  next_pass();
  // Across the second and third passes no further /set-price is sent, since 9.95 x 0.995 = 9.90 is
  // under the floor: the first hold sends one minimum notice, the next one only logs that it
  // skips.
  EXPECT_EQ(set_price_requests().size(), 1u);
  EXPECT_EQ(telegram_count("Price at minimum"), 1u);
  EXPECT_TRUE(
      logs.contains("⚠️  " + std::string(AK) + ": достигнут минимум прибыли 5% ($9.95)"));
  EXPECT_TRUE(logs.contains(std::string(AK) + ": уже на минимуме прибыли 5%, пропускаю"));
  EXPECT_DOUBLE_EQ(db.get_active_listings()[0].listed_price, 9.95);
}

// As doubles 10.01 - 10.00 is just under 0.01: a one-cent step must still be taken.
TEST_F(StaleTest, OneCentStepsAreTakenToTheCent) {
  // Both rows start at 10.01 and must send 10000: a 0.1 % cut of 10.01 is 0.01001, a cut to
  // exactly 10.00, and with cost 9.05 a 10 % cut to 9.009 is raised back to the floor of 10.00.
  const struct {
    const char* name;
    double cost;
    double drop_pct;
    const char* sent;
  } rows[] = {
      {"a cut of one cent", 5.0, 0.1, "10000"},
      // 9.05 / 0.95 * 1.05 gives a floor of 10.00; a 10 % cut would go below it.
      {"the last step, to the floor", 9.05, 10.0, "10000"},
  };
  for (const auto& r : rows) {
    // The rewritten settings are read by the pass that follows.
    write_settings({{"PRICE_DROP_PCT", r.drop_pct}});
    const std::string name = std::string(AK) + " / " + r.name;
    const auto row = mc_listing(name, 10.01, r.cost);
    // Clearing recorded requests leaves only this row's /set-price to check.
    mc.server().clear_requests();
    next_pass();
    const auto sent = set_price_requests();
    ASSERT_EQ(sent.size(), 1u) << r.name;
    EXPECT_EQ(sent[0].param("price"), r.sent) << r.name;
    const auto live = db.get_active_listings();
    ASSERT_EQ(live.size(), 1u) << r.name;
    EXPECT_EQ(live[0].id, row) << r.name;
    EXPECT_DOUBLE_EQ(live[0].listed_price, 10.0) << r.name;
    // Removed so the next row's pass handles only its own listing.
    db.remove_listing(row);
  }
}

// ShadowPay lists within the item's own range: the row keeps the price on sale, and a range
// that would sell below cost is refused.
TEST_F(StaleTest, AShadowPayCutBooksThePriceListedAndNeverGoesBelowCost) {
  // A 5 % cut of 12.00 is 11.40; ShadowPay's minimum for the item is 11.70, so the offer goes on
  // sale at 11.70 and the row books that price rather than 11.40.
  write_settings({{"PRICE_DROP_PCT", 5.0}});
  fakes::FakeShadowPay::Item item;
  item.asset_id = "70002";
  item.name = AK;
  item.min_price = 11.7;  // the cut to 11.40 is put on sale at 11.70
  sp.add_own_offer(item, 12.0);
  const auto trade = held_trade(*this, AK, 5.0, "shadowpay");
  // The row is booked straight into the database at 12.00 with no listing id; the cut still
  // reaches ShadowPay through the asset id.
  const auto row = db.save_listing(trade, AK, "70002", 12.0, 12.0, "shadowpay");
  db.mark_listing_seen(row);
  next_pass();
  const auto offers = sp.own_offers();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_DOUBLE_EQ(offers[0].price, 11.7);
  const auto live = db.get_active_listings();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_DOUBLE_EQ(live[0].listed_price, 11.7);
  EXPECT_EQ(live[0].drop_count, 1);
}

TEST_F(StaleTest, CutsThatAreSkipped) {
  // Each row leaves a cut unsent for its own reason: another seller already at the listing's
  // price, another seller within a tenth of a cent of it (9.999 against 10.00), or no listing id
  // to send the cut for.
  const struct {
    const char* name;
    double price;
    double cost;
    bool listing_id;
    std::optional<long long> cheapest_offer;  // thousandths, another seller's
    const char* log;
  } rows[] = {
      {"already the cheapest offer", 10.0, 5.0, true, 10000,
       "уже минимальная цена на marketcsgo ($10.00) — не снижаю"},
      {"within a tenth of a cent", 10.0, 5.0, true, 9999, "уже минимальная цена"},
      {"no listing id", 10.0, 5.0, false, std::nullopt,
       "нет listing_id на marketcsgo — пропускаю снижение цены"},
  };
  for (const auto& r : rows) {
    const std::string name = std::string(AWP) + " / " + r.name;
    mc_listing(name, r.price, r.cost, r.listing_id);
    // The other seller's offer goes in under its own asset id, apart from the listing's.
    if (r.cheapest_offer) mc.add_offer(name, {"x-" + name, *r.cheapest_offer});
    test::LogCapture logs;
    next_pass();
    EXPECT_TRUE(logs.contains(r.log)) << r.name;
    EXPECT_TRUE(set_price_requests().empty()) << r.name;
    // All rows are removed so the next row's pass sees only its own listing.
    for (const auto& row : db.get_active_listings())
      db.remove_listing(row.id);
  }
}

TEST_F(StaleTest, ACutTheMarketplaceRefusesIsNotBookedAndIsTriedAgain) {
  mc_listing(AK, 10.0, 5.0);
  // The next /set-price answer is a refusal; later ones are the fake's normal answer.
  mc.server().script("GET", fakes::FakeMarketCSGO::path("/set-price"),
                     {fakes::Reply::json({{"success", false}, {"error", "busy"}})});
  next_pass();
  // A refused cut changes neither the drop count nor the booked price.
  EXPECT_EQ(db.get_active_listings()[0].drop_count, 0);
  EXPECT_DOUBLE_EQ(db.get_active_listings()[0].listed_price, 10.0);
  next_pass();
  // The next pass tries the same cut again: two requests in all, and this time 9.95 is booked.
  EXPECT_EQ(set_price_requests().size(), 2u);
  EXPECT_DOUBLE_EQ(db.get_active_listings()[0].listed_price, 9.95);
}

// A listing off the storefront or gone from Steam may be in a buyer's deal: no cut is sent.
TEST_F(StaleTest, ARowOffTheStorefrontOrGoneFromSteamIsNotCut) {
  const struct {
    const char* name;
    // mark is a pointer to a const Database member, so each row marks the listing its own way
    // through db.*mark.
    void (core::Database::*mark)(std::int64_t) const;
  } rows[] = {{"off the storefront", &core::Database::mark_listing_off_market},
              {"gone from Steam", &core::Database::mark_listing_missing}};
  for (const auto& r : rows) {
    const auto row = mc_listing(std::string(AK) + " / " + r.name, 10.0, 5.0);
    (db.*r.mark)(row);
    test::LogCapture logs;
    next_pass();
    EXPECT_TRUE(set_price_requests().empty()) << r.name;
    // The log line that reports listings due for a cut never appears, so the marked row is left
    // out before any cut is planned.
    EXPECT_FALSE(logs.contains("листингов для снижения цены")) << r.name;
    db.remove_listing(row);
  }
}

// A Waxpeer edit is refused when the item has left the storefront: a fresh listing then would
// put it on sale during the buyer's deal. Only an item the shop still shows is listed afresh.
TEST_F(StaleTest, ARefusedWaxpeerEditRelistsOnlyAnItemStillOnTheStorefront) {
  // deal_running starts a buyer's deal on the fake before the pass; listed_afresh says whether the
  // refused edit must be followed by a fresh listing.
  const struct {
    const char* name;
    bool deal_running;
    bool listed_afresh;
  } rows[] = {{"a buyer's deal runs", true, false}, {"still on the storefront", false, true}};
  int n = 0;
  for (const auto& r : rows) {
    const std::string name = std::string(AK) + " / " + r.name;
    const std::string asset = "wx-" + std::to_string(++n);
    const auto trade = held_trade(*this, name, 5.0, "waxpeer");
    // Price 14250 in thousandths, the 14.25 booked below.
    wax.add_item({asset, name, 14250});
    const auto row = db.save_listing(trade, name, asset, 14.25, 14.25, "waxpeer");
    db.mark_listing_seen(row);
    // With a deal running the fake refuses the edit itself; the other row scripts a refusal
    // instead, so both rows see exactly one refused edit.
    if (r.deal_running) {
      ASSERT_TRUE(wax.start_deal(asset)) << r.name;
    } else {
      // Refused for another reason; the shop takes the same item listed again at the new price.
      wax.server().script("POST", "/v1/edit-items",
                          {fakes::Reply::json({{"success", false}, {"msg", "busy"}})});
      // The fresh listing answers at 14180: the default 0.5 % cut of 14.25 is 14.17875, which
      // rounds to 14.18.
      wax.server().script(
          "POST", "/v1/list-items-steam",
          {fakes::Reply::json(
              {{"success", true}, {"listed", {{{"item_id", asset}, {"price", 14180}}}}})});
    }
    wax.server().clear_requests();
    next_pass();
    EXPECT_EQ(wax.server().count("POST", "/v1/edit-items"), 1u) << r.name;
    EXPECT_EQ(wax.server().count("POST", "/v1/list-items-steam"), r.listed_afresh ? 1u : 0u)
        << r.name;
    const auto live = db.get_active_listings();
    ASSERT_EQ(live.size(), 1u) << r.name;
    // Only the fresh listing changes the booked price; the row with a deal running keeps 14.25.
    EXPECT_DOUBLE_EQ(live[0].listed_price, r.listed_afresh ? 14.18 : 14.25) << r.name;
    db.remove_listing(row);
  }
}

TEST_F(StaleTest, SettingsEditedWhileRunning) {
  // One listing with cost 5.00 carries through all rows, so its floor stays far below every price
  // reached, and each row's cut starts from the price the row before left.
  mc_listing(AK, 10.0, 5.0);
  // Bad values fall back to the default 0.5 %: the first row cuts nothing and leaves 10.00, then
  // 10.00 x 0.995 = 9.95, then 9.95 x 0.995 = 9.90, then a 1 % cut of 9.90 is 9.801, sent as 9800.
  const struct {
    const char* name;
    json settings;
    std::optional<const char*> price;  // what the cut sends; none: no cut
    const char* log;
  } rows[] = {
      {"switched off",
       {{"PRICE_DROP_ENABLED", false}},
       std::nullopt,
       "Снижение цены отключено в настройках"},
      {"percent as text: environment 0.5",
       {{"PRICE_DROP_PCT", "ten"}},
       "9950",
       "Настройка PRICE_DROP_PCT = \"ten\" некорректна — использую 0.5"},
      {"percent over 100: environment 0.5",
       {{"PRICE_DROP_PCT", 250}},
       "9900",
       "Настройка PRICE_DROP_PCT = 250.0 некорректна"},
      {"flag as text: on",
       {{"PRICE_DROP_ENABLED", "no"}, {"PRICE_DROP_PCT", 1}},
       "9800",
       "Настройка PRICE_DROP_ENABLED = \"no\" некорректна — использую true"},
  };
  for (const auto& r : rows) {
    write_settings(r.settings);
    mc.server().clear_requests();
    test::LogCapture logs;
    next_pass();
    EXPECT_TRUE(logs.contains(r.log)) << r.name;
    const auto sent = set_price_requests();
    if (r.price) {
      ASSERT_EQ(sent.size(), 1u) << r.name;
      EXPECT_EQ(sent[0].param("price"), *r.price) << r.name;
    } else {
      EXPECT_TRUE(sent.empty()) << r.name;
    }
  }
}

// ------------------------------------------------------------------ moves

class RelistTest : public TraderTest {
 protected:
  // A confirmed Waxpeer listing at 10.00 (net 9.40 after its 6 % fee).
  std::int64_t waxpeer_listing() {
    // Cost 7.00; the item is on the Waxpeer fake at 10000 thousandths, matching the 10.00 row.
    const auto trade = held_trade(*this, AK, 7.0, "waxpeer");
    wax.add_item({"a-1", AK, 10000});
    const auto row = db.save_listing(trade, AK, "a-1", 10.0, 10.0, "waxpeer");
    db.mark_listing_seen(row);
    return row;
  }
  using Prices = std::map<std::string, std::map<std::string, double>>;
};

TEST_F(RelistTest, MovesOnlyForTwoAndAHalfPercentMoreNet) {
  waxpeer_listing();
  // CSFloat gets the same asset so a move there can succeed.
  csf.add_inventory("a-1", AK);
  // CSFloat at 9.80 nets 9.604, under 9.40 * 1.025 = 9.635: it stays.
  trader->relist_on_best_platform(Prices{{"csfloat", {{AK, 9.80}}}, {"waxpeer", {{AK, 1.0}}}});
  // No state-changing request was sent: nothing withdrawn and nothing listed.
  EXPECT_EQ(state_changes(), 0u);
  EXPECT_EQ(db.get_active_listings()[0].platform, "waxpeer");

  // At 9.90 it nets 9.702: moved at CSFloat's lowest price.
  test::LogCapture logs;
  trader->relist_on_best_platform(Prices{{"csfloat", {{AK, 9.90}}}});
  // The checks below run only after join_follow_ups.
  trader->join_follow_ups();
  EXPECT_TRUE(logs.contains("🔄 Перемещаю " + std::string(AK) + ": waxpeer → csfloat"));
  const auto live = db.get_active_listings();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].platform, "csfloat");
  EXPECT_DOUBLE_EQ(live[0].listed_price, 9.90);
  ASSERT_EQ(csf.own_listings().size(), 1u);
  EXPECT_EQ(live[0].listing_id, csf.own_listings()[0].id);
  // CSFloat holds the price in cents, so 9.90 is 990, while the row books 9.90 and CSFloat's
  // listing id.
  EXPECT_EQ(csf.own_listings()[0].price, 990);
  // The old Waxpeer listing is gone, so the item is on sale in one shop only.
  EXPECT_TRUE(wax.listings().empty());
  EXPECT_EQ(telegram_count("Relisted for sale"), 1u);
}

// Every platform is held to the same bar, the listing's own net x 1.025, and the move goes
// to the one that nets most among those that clear it, whatever their order in the map.
TEST_F(RelistTest, TheMoveGoesToTheBestPlatformThatClearsTheBar) {
  waxpeer_listing();  // net 9.40: the bar is 9.635
  // With DRY_RUN set and the trader rebuilt from that config, no row moves the listing, so every
  // row starts from the same Waxpeer listing at net 9.40.
  cfg.DRY_RUN = true;
  build_trader();
  // Nets use fees of 2 % on CSFloat, 5 % on Market.CSGO and about 3 % on ShadowPay: in the third
  // row CSFloat 9.80 nets 9.604 and Market.CSGO 9.90 nets 9.405, both under 9.635, while ShadowPay
  // 9.95 nets about 9.65 and clears; in the fourth ShadowPay 9.90 nets about 9.60 and fails; in
  // the second CSFloat 10.20 nets 9.996, above ShadowPay's 9.846.
  const struct {
    const char* name;
    Prices prices;
    const char* moved_to;  // nullptr: stays
    const char* price;
  } rows[] = {
      // CSFloat nets 9.643 and clears; ShadowPay nets 9.846 and wins though it comes later.
      {"a later platform nets more",
       {{"csfloat", {{AK, 9.84}}}, {"shadowpay", {{AK, 10.15}}}},
       "shadowpay",
       "10.15"},
      {"both clear, the earlier one nets more",
       {{"csfloat", {{AK, 10.20}}}, {"shadowpay", {{AK, 10.15}}}},
       "csfloat",
       "10.2"},
      {"only the later one clears",
       {{"csfloat", {{AK, 9.80}}}, {"marketcsgo", {{AK, 9.90}}}, {"shadowpay", {{AK, 9.95}}}},
       "shadowpay",
       "9.95"},
      {"none clears", {{"csfloat", {{AK, 9.80}}}, {"shadowpay", {{AK, 9.90}}}}, nullptr, nullptr},
      {"the listing's own platform never counts", {{"waxpeer", {{AK, 50.0}}}}, nullptr, nullptr},
  };
  for (const auto& r : rows) {
    test::LogCapture logs;
    trader->relist_on_best_platform(r.prices);
    if (r.moved_to) {
      // Prices print in their shortest form, so 10.20 shows as 10.2.
      EXPECT_TRUE(logs.contains(
          fmt::format("[DRY RUN] Переставил бы {} на {} за ${}", AK, r.moved_to, r.price)))
          << r.name << ": " << ::testing::PrintToString(logs.messages());
    } else {
      EXPECT_FALSE(logs.contains("[DRY RUN] Переставил бы")) << r.name;
    }
  }
}

TEST_F(RelistTest, AMoveWhoseWithdrawalFailsLeavesTheListing) {
  const auto row = waxpeer_listing();
  csf.add_inventory("a-1", AK);
  // Waxpeer refuses the withdrawal, reporting nothing removed.
  wax.server().script("POST", "/v1/remove-items",
                      {fakes::Reply::json({{"success", false}, {"removed", 0}})});
  test::LogCapture logs;
  trader->relist_on_best_platform(Prices{{"csfloat", {{AK, 12.0}}}});
  EXPECT_TRUE(logs.contains("⚠️ " + std::string(AK) +
                            ": не удалось снять с waxpeer — перенос отменён"));
  const auto live = db.get_active_listings();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].id, row);
  // The move stops before anything is listed on CSFloat.
  EXPECT_TRUE(csf.server().state_changes().empty());
}

TEST_F(RelistTest, AFailedMoveGoesBackOrLeavesAnUnlistedPurchase) {
  // CSFloat refuses the listing (the item is not in its inventory) in both rows.
  {
    // CSFloat has no inventory entry for a-1 in this block, so its listing is refused and the
    // trader lists the item back on Waxpeer at its old 10.00.
    waxpeer_listing();
    test::LogCapture logs;
    trader->relist_on_best_platform(Prices{{"csfloat", {{AK, 12.0}}}});
    EXPECT_TRUE(logs.contains("↩️ " + std::string(AK) +
                              ": перенос на csfloat не удался — возвращён на waxpeer"));
    const auto live = db.get_active_listings();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].platform, "waxpeer");
    EXPECT_DOUBLE_EQ(live[0].listed_price, 10.0);
    ASSERT_EQ(wax.listings().size(), 1u);
    // Waxpeer prices are in thousandths: 10000 is the 10.00 listing restored.
    EXPECT_EQ(wax.listings()[0].price, 10000);
    db.remove_listing(live[0].id);
  }
  {
    waxpeer_listing();
    // Now Waxpeer also refuses the listing back, leaving the item withdrawn and listed nowhere.
    wax.server().script("POST", "/v1/list-items-steam",
                        {fakes::Reply::json({{"success", false}, {"msg", "maintenance"}})});
    test::LogCapture logs;
    trader->relist_on_best_platform(Prices{{"csfloat", {{AK, 12.0}}}});
    EXPECT_TRUE(
        logs.contains("❌ " + std::string(AK) + ": снят с waxpeer, выставить заново не удалось"));
    EXPECT_TRUE(db.get_active_listings().empty());
    // Two unlisted purchases: this block's trade and the first block's, whose row was removed
    // above.
    EXPECT_EQ(db.get_unlisted_bought_trades().size(), 2u);
    EXPECT_GE(telegram_count(AK), 1u);
  }
}

// A move whose listing answer is lost is settled from the new shop's own listings; while they
// cannot tell, it is booked there as maybe made. Never is the item put back on the old shop too.
TEST_F(RelistTest, AMoveWhoseAnswerIsLostIsNeverListedInTwoShops) {
  const struct {
    const char* name;
    size_t unreadable;  // reads of Market.CSGO's items that fail
    bool with_id;       // the row carries the listing id the shop showed
  } rows[] = {{"the shop shows it at the second look", 1, true},
              {"the shop cannot be read", 20, false}};
  size_t n = 0;
  for (const auto& r : rows) {
    const std::string name = std::string(AK) + " / " + r.name;
    const std::string asset = "a-lost-" + std::to_string(++n);
    const auto trade = held_trade(*this, name, 7.0, "waxpeer");
    wax.add_item({asset, name, 10000});
    const auto old = db.save_listing(trade, name, asset, 10.0, 10.0, "waxpeer");
    db.mark_listing_seen(old);
    mc.add_inventory(asset, name);
    // Market.CSGO carries out the listing but its answer is lost, so the reply cannot tell the
    // trader whether it was made.
    mc.server().lose_answers("GET", fakes::FakeMarketCSGO::path("/add-to-sale"),
                             fakes::Loss::BadGateway);
    // The first r.unreadable reads of Market.CSGO's items fail with 500: one failure and then a
    // readable list, or twenty failures so the list is never read.
    mc.server().script("GET", fakes::FakeMarketCSGO::path("/items"),
                       std::vector<fakes::Reply>(r.unreadable, fakes::Reply::json(nullptr, 500)));
    trader->relist_on_best_platform(Prices{{"marketcsgo", {{name, 12.0}}}});

    // n counts the rows so far: exactly one listing attempt per row, none repeated after the lost
    // answer.
    EXPECT_EQ(mc.server().count("GET", fakes::FakeMarketCSGO::path("/add-to-sale")), n) << r.name;
    for (const auto& item : wax.listings())
      EXPECT_NE(item.item_id, asset) << r.name << ": back on the old shop as well";
    std::vector<core::ListingRow> rows_of_asset;
    for (const auto& row : db.get_active_listings())
      if (row.asset_id == asset) rows_of_asset.push_back(row);
    ASSERT_EQ(rows_of_asset.size(), 1u) << r.name;
    EXPECT_EQ(rows_of_asset[0].platform, "marketcsgo") << r.name;
    EXPECT_DOUBLE_EQ(rows_of_asset[0].listed_price, 12.0) << r.name;
    // The id is kept only when the shop's list showed it; a row booked as maybe made has none, but
    // both point at the same trade.
    EXPECT_EQ(rows_of_asset[0].listing_id.has_value(), r.with_id) << r.name;
    EXPECT_EQ(rows_of_asset[0].trade_id, trade) << r.name;
  }
}

// Off the storefront or gone from Steam, a buyer's deal may be running: not moved.
TEST_F(RelistTest, ARowOffTheStorefrontOrGoneFromSteamIsNotMoved) {
  const auto row = waxpeer_listing();
  csf.add_inventory("a-1", AK);
  // First pass with the row off the storefront, second with it back on the storefront but missing
  // from Steam; neither moves it.
  db.mark_listing_off_market(row);
  trader->relist_on_best_platform(Prices{{"csfloat", {{AK, 12.0}}}});
  db.clear_listing_off_market(row);
  db.mark_listing_missing(row);
  trader->relist_on_best_platform(Prices{{"csfloat", {{AK, 12.0}}}});
  EXPECT_EQ(state_changes(), 0u);
  ASSERT_EQ(db.get_active_listings().size(), 1u);
  EXPECT_EQ(db.get_active_listings()[0].id, row);
}

}  // namespace
}  // namespace corvane::bot::trader_test
