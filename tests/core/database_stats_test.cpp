/*
 * Tests the reporting queries of Database: totals over sold trades, counts and sums within day,
 * week and month windows, the newest-first trade overview, capital still held, payouts expected
 * after platform fees, and balance snapshots. Rows are made through save_trade and then rewritten
 * with SQL, so stamps sit at exact offsets from the fixture's still clock and window edges can be
 * tested to the second.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "config.h"
#include "core/database.h"
#include "core/database_fixture.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// trade() leaves profit_pct at make_opp's 14, so a missing percent must be written as NULL
// explicitly.
class DatabaseStatsTest : public DatabaseTest {
 protected:
  // A sold trade with chosen purchase and sale times and realised figures.
  std::int64_t sold(const std::string& name, std::chrono::seconds bought_ago,
                    std::chrono::seconds sold_ago, double sell_price, double profit_usd,
                    std::optional<double> profit_pct, const std::string& platform = "csfloat") {
    const auto id = trade(name, "sold", ago(bought_ago));
    exec(
        "UPDATE trades SET sold_at = ?, sell_price = ?, profit_usd = ?, sell_platform = ? "
        "WHERE id = ?",
        ago(sold_ago), sell_price, profit_usd, platform, id);
    if (profit_pct) {
      exec("UPDATE trades SET profit_pct = ? WHERE id = ?", *profit_pct, id);
    } else {
      exec("UPDATE trades SET profit_pct = NULL WHERE id = ?", id);
    }
    return id;
  }
};

// On an empty file every figure is zero and every list and lookup is empty.
TEST_F(DatabaseStatsTest, EmptyFileGivesZerosAndNothing) {
  const auto stats = db.get_stats();
  EXPECT_EQ(stats.total_trades, 0);
  EXPECT_EQ(stats.sold, 0);
  EXPECT_EQ(stats.total_profit, 0.0);
  EXPECT_EQ(stats.avg_profit_pct, 0.0);
  for (const char* period : {"day", "week", "month", "all"}) {
    const auto p = db.get_stats_by_period(period);
    EXPECT_EQ(p.bought + p.sold, 0) << period;
    EXPECT_EQ(p.profit_usd + p.avg_profit_pct + p.turnover, 0.0) << period;
    EXPECT_TRUE(db.get_history_by_period(period).empty()) << period;
  }
  EXPECT_TRUE(db.get_trades_overview().empty());
  EXPECT_EQ(db.get_pending_capital(), 0.0);
  EXPECT_EQ(db.get_pending_payouts(config::FEES), 0.0);
  EXPECT_EQ(db.get_balance_snapshot_before("9999-12-31 23:59:59"), std::nullopt);
  EXPECT_TRUE(db.get_balance_history().empty());
}

// total_trades counts every status, while the sums use only the three sold rows.
TEST_F(DatabaseStatsTest, StatsSumSoldTradesOnly) {
  trade("open", "bought");
  trade("lost", "failed");
  sold("a", 48h, 24h, 20.0, 1.005, 10.0);
  sold("b", 48h, 24h, 30.0, 2.0, std::nullopt);
  sold("c", 48h, 24h, 40.0, 0.111, 13.34);
  const auto stats = db.get_stats();
  EXPECT_EQ(stats.total_trades, 5);
  EXPECT_EQ(stats.sold, 3);
  EXPECT_EQ(stats.total_profit, 3.12);     // 3.116
  EXPECT_EQ(stats.avg_profit_pct, 11.67);  // NULL left out: (10 + 13.34) / 2
}

// The clock stands still, so a trade exactly seven days old sits on the week's edge and is
// counted, and the 40-day one falls outside month.
TEST_F(DatabaseStatsTest, PeriodWindowsCountPurchasesAndSalesSeparately) {
  trade("bought 2h ago", "bought", ago(2h));
  trade("failed 3h ago", "failed", ago(3h));
  sold("bought 25h ago, sold 2h ago", 25h, 2h, 50.0, 5.0, 11.0);
  sold("sold 3 days ago", 6 * 24h, 3 * 24h, 20.0, 2.0, 10.0);
  sold("sold 20 days ago", 21 * 24h, 20 * 24h, 10.0, -1.0, std::nullopt);
  trade("bought 40 days ago", "pending", ago(40 * 24h));
  sold("sold 31 days ago", 35 * 24h, 31 * 24h, 100.0, 10.0, 11.0);
  trade("bought exactly 7 days ago", "bought", ago(7 * 24h));

  struct Case {
    const char* period;
    core::PeriodStats want;
  };
  // Purchases count by bought_at whatever the status, failed included. Sales count by sold_at and
  // give profit, the mean of the non-NULL percents, and turnover, the sum of sell prices. For
  // week, purchases at 2h, 3h, 25h, 6 days and 7 days give 5; sales at 2h and 3 days give 7, (11 +
  // 10) / 2 = 10.5 and 70. An unknown period name gives the month figures.
  const Case cases[] = {
      {"day", {2, 1, 5.0, 11.0, 50.0}},    {"week", {5, 2, 7.0, 10.5, 70.0}},
      {"month", {6, 3, 6.0, 10.5, 80.0}},  {"fortnight", {6, 3, 6.0, 10.5, 80.0}},
      {"all", {8, 4, 16.0, 10.67, 180.0}},
  };
  for (const auto& c : cases) {
    const auto got = db.get_stats_by_period(c.period);
    EXPECT_EQ(got.bought, c.want.bought) << c.period;
    EXPECT_EQ(got.sold, c.want.sold) << c.period;
    EXPECT_EQ(got.profit_usd, c.want.profit_usd) << c.period;
    EXPECT_EQ(got.avg_profit_pct, c.want.avg_profit_pct) << c.period;
    EXPECT_EQ(got.turnover, c.want.turnover) << c.period;
  }

  // History lists trades bought in the window, newest purchase first, failed ones included.
  std::vector<std::string> names;
  for (const auto& h : db.get_history_by_period("week"))
    names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"bought 2h ago", "failed 3h ago",
                                             "bought 25h ago, sold 2h ago", "sold 3 days ago",
                                             "bought exactly 7 days ago"}));
  const auto all = db.get_history_by_period("all");
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all.back().name, "bought 40 days ago");
  const auto& first = all.front();
  EXPECT_EQ(first.buy_price, 10.0);
  EXPECT_EQ(first.buy_platform, "waxpeer");
  EXPECT_EQ(first.sell_price, 12.0);
  EXPECT_EQ(first.sell_platform, "csfloat");
  EXPECT_EQ(first.profit_pct, 14.0);
  EXPECT_EQ(first.profit_usd, 1.4);
  EXPECT_EQ(first.status, "bought");
  EXPECT_EQ(first.bought_at, ago(2h));
}

// Rows are ordered by bought_at, newest first, not by insertion. ban_start is delivered_at when
// set, else bought_at, and listed_platform comes from the listing with the later listed_at, here
// the one inserted first.
TEST_F(DatabaseStatsTest, OverviewListsNewestTradesWithBanStartAndLatestListingPlatform) {
  const auto two_rows = trade("two listings", "bought", "2027-01-10 00:00:00");
  exec("UPDATE trades SET delivered_at = '2027-01-10 00:30:00' WHERE id = ?", two_rows);
  const auto a = db.save_listing(two_rows, "two listings", "1", 5.0, 5.0, "waxpeer");
  const auto b = db.save_listing(two_rows, "two listings", "2", 5.0, 5.0, "csfloat");
  exec("UPDATE active_listings SET listed_at = '2027-01-12 00:00:00' WHERE id = ?", a);
  exec(
      "UPDATE active_listings SET listed_at = '2027-01-11 00:00:00', listed_price = -1 "
      "WHERE id = ?",
      b);
  const auto unlisted = trade("unlisted", "pending", "2027-01-11 00:00:00");
  // Inserted last but bought earliest (a clock set back): it must not take a newer one's place.
  const auto late_row = trade("late row, old stamp", "failed", "2027-01-01 00:00:00");

  const auto rows = db.get_trades_overview();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, unlisted);
  EXPECT_EQ(rows[0].ban_start, "2027-01-11 00:00:00");
  EXPECT_EQ(rows[0].listed_platform, std::nullopt);
  EXPECT_EQ(rows[1].id, two_rows);
  EXPECT_EQ(rows[1].ban_start, "2027-01-10 00:30:00");
  EXPECT_EQ(rows[1].listed_platform, "waxpeer");
  EXPECT_EQ(rows[1].sold_at, std::nullopt);
  EXPECT_EQ(rows[2].id, late_row);

  // The limit keeps the newest rows; zero gives none.
  const auto top2 = db.get_trades_overview(2);
  ASSERT_EQ(top2.size(), 2u);
  EXPECT_EQ(top2[0].id, unlisted);
  EXPECT_EQ(top2[1].id, two_rows);
  const auto top1 = db.get_trades_overview(1);
  ASSERT_EQ(top1.size(), 1u);
  EXPECT_EQ(top1[0].id, unlisted);
  EXPECT_TRUE(db.get_trades_overview(0).empty());
}

// 1.111 + 2.222 rounds to 3.33. Only pending and bought trades count, and any listing row, even
// one priced −1, takes a trade out; a listing with no trade changes nothing.
TEST_F(DatabaseStatsTest, PendingCapitalIsHeldTradesWithoutAnyListingRow) {
  trade("pending", "pending", std::nullopt, 1.111);
  trade("bought", "bought", std::nullopt, 2.222);
  const auto listed = trade("listed", "bought", std::nullopt, 50.0);
  const auto dead = trade("dead row", "bought", std::nullopt, 60.0);
  trade("failed", "failed", std::nullopt, 70.0);
  trade("sold", "sold", std::nullopt, 80.0);
  db.save_listing(listed, "listed", "x", 1.0, 1.0, "csfloat");
  exec("INSERT INTO active_listings (trade_id, name, listed_price) VALUES (?, 'dead', -1)", dead);
  exec("INSERT INTO active_listings (trade_id, name, listed_price) VALUES (NULL, 'odd', 1)");
  EXPECT_EQ(db.get_pending_capital(), 3.33);
}

// A sale counts when sold_at is at most seven days back, the edge included, and pays its price
// times one minus its platform's fee. The fee is 13 % for an unknown or NULL platform, and a NULL
// price adds nothing: 98 + 9.4 + 17.4 + 0.87 = 125.67.
TEST_F(DatabaseStatsTest, PendingPayoutsCountSalesOfTheLastSevenDaysAfterFees) {
  sold("csfloat sale", 10 * 24h, 2 * 24h, 100.0, 0.0, 0.0, "csfloat");     // 98
  sold("edge sale", 10 * 24h, 7 * 24h, 10.0, 0.0, 0.0, "waxpeer");         // 9.4
  sold("too old", 10 * 24h, 7 * 24h + 1min, 1000.0, 0.0, 0.0, "csfloat");  // out
  sold("odd platform", 10 * 24h, 1h, 20.0, 0.0, 0.0, "bitskins");          // 17.4
  sold("free", 10 * 24h, 1h, 0.0, 0.0, 0.0, "csfloat");
  const auto null_price = sold("no price", 10 * 24h, 1h, 1.0, 0.0, 0.0);
  exec("UPDATE trades SET sell_price = NULL WHERE id = ?", null_price);
  const auto null_platform = sold("no platform", 10 * 24h, 1h, 1.0, 0.0, 0.0);  // 0.87
  exec("UPDATE trades SET sell_platform = NULL WHERE id = ?", null_platform);
  trade("bought recently", "bought", ago(1h));

  EXPECT_EQ(db.get_pending_payouts(config::FEES), 125.67);
  EXPECT_EQ(db.get_pending_payouts(), 113.97);  // 131 * 0.87, every platform at 13 %
  EXPECT_EQ(db.get_pending_payouts(core::FeeTable{}), 113.97);
}

// Each figure is rounded to cents, and grand_total is rounded from the unrounded sum. The
// breakdown is stored as JSON with sorted keys and escaped non-ASCII letters, and as "{}" when it
// is empty or not given.
TEST_F(DatabaseStatsTest, BalanceSnapshotsRoundAndKeepTheBreakdownAsJsonText) {
  const auto first = db.save_balance_snapshot(1.234, 2.345, 0.0);
  const auto second = db.save_balance_snapshot(
      10.0, 20.5, 3.333, core::Breakdown{{"waxpeer", 3.0}, {"csfloat", 12.5}, {"ünï", 0.1}});
  EXPECT_GT(second, first);

  // History is newest first, so the first snapshot sits at index 1.
  auto history = db.get_balance_history();
  ASSERT_EQ(history.size(), 2u);
  const auto& a = history[1];
  EXPECT_EQ(a.id, first);
  EXPECT_EQ(a.cash_total, 1.23);
  EXPECT_EQ(a.listed_value, 2.35);
  EXPECT_EQ(a.pending_value, 0.0);
  EXPECT_EQ(a.grand_total, 3.58);  // of 3.579, not of 1.23 + 2.35
  EXPECT_EQ(a.breakdown, "{}");
  EXPECT_TRUE(a.taken_at && core::parse_timestamp(*a.taken_at));
  EXPECT_EQ(history[0].grand_total, 33.83);
  EXPECT_EQ(history[0].breakdown, R"({"csfloat": 12.5, "waxpeer": 3.0, "\u00fcn\u00ef": 0.1})");
  // Ids follow one another, one per saved snapshot.
  EXPECT_EQ(db.save_balance_snapshot(0, 0, 0, core::Breakdown{}), second + 1);
  EXPECT_EQ(db.get_balance_history().at(0).breakdown, "{}");
}

// The stamps are rewritten out of id order, so the results show that ordering goes by taken_at,
// not by id.
TEST_F(DatabaseStatsTest, SnapshotBeforeACutoffAndHistoryAreNewestFirst) {
  for (const char* stamp : {"2027-01-10 00:00:00", "2027-01-12 00:00:00", "2027-01-11 00:00:00"}) {
    const auto id = db.save_balance_snapshot(1, 1, 1);
    exec("UPDATE balance_snapshots SET taken_at = ? WHERE id = ?", std::string(stamp), id);
  }
  EXPECT_EQ(db.get_balance_snapshot_before("2027-01-09 23:59:59"), std::nullopt);
  // Gives the latest snapshot taken at or before the cutoff: id 3 at its exact stamp and half a
  // day later, and id 2, the latest stamp, for a far cutoff.
  auto hit = db.get_balance_snapshot_before("2027-01-11 00:00:00");  // inclusive
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->taken_at, "2027-01-11 00:00:00");
  EXPECT_EQ(hit->id, 3);
  EXPECT_EQ(db.get_balance_snapshot_before("2027-01-11 12:00:00")->id, 3);
  EXPECT_EQ(db.get_balance_snapshot_before("2030-01-01 00:00:00")->id, 2);

  // A limit of 2 keeps the two latest stamps, newest first.
  auto history = db.get_balance_history(2);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].taken_at, "2027-01-12 00:00:00");
  EXPECT_EQ(history[1].taken_at, "2027-01-11 00:00:00");
}

}  // namespace
}  // namespace corvane::test
