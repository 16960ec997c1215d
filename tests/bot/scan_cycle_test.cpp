// The scan cycle's rotation, paging, caches, budgets and settings, in virtual time.
#include <SQLiteCpp/Statement.h>

#include <cmath>
#include <limits>

#include "bot/scan_cycle_fixture.h"

namespace corvane::bot::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One scan_log row: items scanned, opportunities found and items bought.
struct ScanRow {
  long long items = 0, opportunities = 0, bought = 0;
};

// Reads scan_log in insertion order (by id), so index 0 is the first cycle that wrote a record.
std::vector<ScanRow> scan_rows(const core::Database& db) {
  auto conn = db.get_conn();
  SQLite::Statement st(conn,
                       "SELECT items_scanned, opportunities, bought FROM scan_log ORDER BY id");
  std::vector<ScanRow> out;
  while (st.executeStep())
    out.push_back(
        {st.getColumn(0).getInt64(), st.getColumn(1).getInt64(), st.getColumn(2).getInt64()});
  return out;
}

// Builds n candidates named "<prefix> i (Field-Tested)" with ids "Li" and rising prices. Example:
// many("Item", 3, "csfloat") gives prices 5.00, 5.01 and 5.02 with ids L0 to L2.
std::vector<core::BuyCandidate> many(const std::string& prefix, int n, const std::string& platform,
                                     double from = 5.0, double step = 0.01) {
  std::vector<core::BuyCandidate> out;
  for (int i = 0; i < n; ++i)
    out.push_back(cand(prefix + " " + std::to_string(i) + " (Field-Tested)", from + step * i,
                       platform, std::string("L") + std::to_string(i)));
  return out;
}

// Counts the steps on earlier purchases, which run paused or not.
class CountingPurchases final : public EarlierPurchases {
 public:
  // The four earlier-purchase steps in the order they were called.
  std::vector<std::string> calls;
  void _check_pending_deliveries() override { calls.push_back("deliveries"); }
  void _reconcile_failed_trades() override { calls.push_back("reconcile"); }
  void _sell_bought_items() override { calls.push_back("sell"); }
  void _check_sold_listings() override { calls.push_back("sold"); }
};

using ScanCycleTest = CycleFixture;

// ------------------------------------------------------------------ rotation

TEST_F(ScanCycleTest, RotationIndexesTheCurrentListWithTheGrowingCounter) {
  const struct {
    const char* name;
    std::vector<std::string> order;
    long long counter;
    std::vector<std::string> expected;  // platforms of the next calls
  } rows[] = {
      {"four platforms from 0",
       {"waxpeer", "shadowpay", "csfloat", "marketcsgo"},
       0,
       {"waxpeer", "shadowpay", "csfloat", "marketcsgo", "waxpeer"}},
      {"counter 7 of four: position 3",
       {"waxpeer", "shadowpay", "csfloat", "marketcsgo"},
       7,
       {"marketcsgo", "waxpeer"}},
      {"one platform left", {"shadowpay"}, 5, {"shadowpay", "shadowpay", "shadowpay"}},
      {"list shortened to two", {"csfloat", "waxpeer"}, 3, {"waxpeer", "csfloat"}},
  };
  // Each call answers order[counter % size] and then increments the counter. Example: counter 7 of
  // four points at index 3 (marketcsgo), then 8 points at index 0 (waxpeer). For the list of two,
  // counter 3 gives index 1 (waxpeer), then index 0.
  for (const auto& r : rows) {
    balances.order = r.order;
    cycle().restore(CycleState{r.counter, std::nullopt, clock.epoch_seconds(), 0});
    for (size_t i = 0; i < r.expected.size(); ++i)
      EXPECT_EQ(cycle().get_next_buy_platform(), r.expected[i]) << r.name << ", call " << i;
    // The counter never wraps. It ends at its starting value plus the number of calls.
    EXPECT_EQ(cycle().state().buy_platform_idx,
              r.counter + static_cast<long long>(r.expected.size()))
        << r.name;
  }
  // With an empty list the next platform is nullopt instead of a modulo by zero.
  balances.order.clear();
  EXPECT_EQ(cycle().get_next_buy_platform(), std::nullopt) << "no platform: no division by zero";
}

TEST_F(ScanCycleTest, PausedCycleAdvancesPurchasesButNeitherSearchesNorRotates) {
  CountingPurchases counting;
  ScanCycle paused_cycle(ScanCycle::Deps{cfg, settings, db, market, balances, trader, approvals,
                                         telegram, pause, counting, clock, sleeper, nullptr,
                                         [this] { ++saves; }});
  pause.set_paused(true);
  LogCapture logs;
  paused_cycle.run_cycle();
  // A paused cycle still runs all four earlier-purchase steps, in this order.
  EXPECT_EQ(counting.calls, (std::vector<std::string>{"deliveries", "reconcile", "sell", "sold"}));
  EXPECT_TRUE(logs.contains(
      "⏸ Бот на паузе — пропускаю поиск и покупку новых "
      "скинов"));
  // While paused there is no search and the rotation does not move. The cycle still saves once and
  // checks balances once, but it writes no scan record and does no pass over stale listings.
  EXPECT_EQ(paused_cycle.state().buy_platform_idx, 0);
  EXPECT_TRUE(market.listing_calls().empty());
  EXPECT_TRUE(scan_rows(db).empty());
  EXPECT_EQ(trader.stale_passes(), 0);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(balances.checks, 1);
}

// The rotation moves to the next platform before the rate limit is seen, so CSFloat's turn is
// spent and the following cycle goes to Waxpeer.
TEST_F(ScanCycleTest, CSFloatRateLimitEndsTheCycleAfterTheRotationWithoutARecord) {
  balances.order = {"csfloat", "waxpeer"};
  market.set_rate_limited(true);
  LogCapture logs;
  cycle().run_cycle();
  EXPECT_TRUE(logs.contains("CSFloat: rate limit активен, пропускаю цикл"));
  EXPECT_EQ(cycle().state().buy_platform_idx, 1);
  EXPECT_TRUE(market.listing_calls().empty());
  EXPECT_TRUE(scan_rows(db).empty());
  EXPECT_EQ(saves, 0) << "a cycle cut short by the rate limit saves nothing";
  EXPECT_EQ(trader.stale_passes(), 0);

  // The next platform of the rotation is scanned normally.
  cycle().run_cycle();
  ASSERT_FALSE(market.listing_calls().empty());
  EXPECT_EQ(market.listing_calls()[0].platform, "waxpeer");
}

TEST_F(ScanCycleTest, EmptyRotationWarnsAndBuysNothing) {
  balances.order.clear();
  LogCapture logs;
  cycle().run_cycle();
  EXPECT_TRUE(logs.contains("Нет площадок для покупки"));
  EXPECT_TRUE(market.listing_calls().empty());
  EXPECT_TRUE(trader.bought().empty());
}

// ------------------------------------------------------------------ paging and cursors

TEST_F(ScanCycleTest, PagedPlatformsStopAtTheGoalThePageCapOrTheEnd) {
  // The page cap per platform is 8 for CSFloat, 10 for Waxpeer and 12 for ShadowPay. The pause
  // between pages is 2000 ms for CSFloat and 500 ms for the others. A page with no cursor ends the
  // search early.
  const struct {
    const char* name;
    std::string platform;
    int items;
    size_t page;
    size_t expected_calls;
    std::vector<std::chrono::milliseconds> pauses;
  } rows[] = {
      {"csfloat: two pages of 50 reach 100", "csfloat", 500, 50, 2, {2000ms}},
      {"csfloat: cap of 8 pages", "csfloat", 500, 10, 8, std::vector(7, 2000ms)},
      {"waxpeer: one page of 500", "waxpeer", 800, 500, 1, {}},
      {"waxpeer: cap of 10", "waxpeer", 800, 5, 10, std::vector(9, 500ms)},
      {"shadowpay: cap of 12", "shadowpay", 800, 5, 12, std::vector(11, 500ms)},
      {"shadowpay: the catalogue ends", "shadowpay", 30, 20, 2, {500ms}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets its own market, balances and sleeper so its calls and pauses are counted
    // alone. The empty callback means no save is counted.
    MemoryMarket fresh;
    fresh.set_catalogue(r.platform, many("Item", r.items, r.platform), r.page);
    TestBalances b;
    b.order = {r.platform};
    ManualSleeper s(clock);
    ScanCycle c(ScanCycle::Deps{cfg,
                                settings,
                                db,
                                fresh,
                                b,
                                trader,
                                approvals,
                                telegram,
                                pause,
                                purchases,
                                clock,
                                s,
                                nullptr,
                                {}});
    c.run_cycle();
    std::vector<MemoryMarket::ListingCall> calls;
    for (const auto& call : fresh.listing_calls())
      if (call.platform == r.platform) calls.push_back(call);
    EXPECT_EQ(calls.size(), r.expected_calls);
    // Only the pauses between pages come before the buy loop: nothing is profitable here.
    EXPECT_EQ(s.sleeps(), std::vector<utils::Duration>(r.pauses.begin(), r.pauses.end()));
    for (size_t i = 0; i < calls.size(); ++i) {
      // The price bounds come from the settings defaults, which are 50.0 and 1.0.
      EXPECT_EQ(calls[i].max_price, 50.0) << i;
      EXPECT_EQ(calls[i].min_price, 1.0) << i;
      if (r.platform == "shadowpay" && i == 0) {
        EXPECT_EQ(calls[i].cursor, std::nullopt);
      }
      if (r.platform == "waxpeer") {
        EXPECT_EQ(calls[i].cursor, std::nullopt) << "own position";
      }
    }
  }
}

TEST_F(ScanCycleTest, CSFloatCursorContinuesIsDroppedOnANewCeilingAndAfterTwoDays) {
  balances.order = {"csfloat"};
  market.set_catalogue("csfloat", many("Item", 1000, "csfloat"), 50);
  cycle().run_cycle();
  // Two pages of 50 end at item 100, so the stored cursor is "100".
  EXPECT_EQ(cycle().state().cf_cursor, "100");

  // Continues where it stopped.
  cycle().run_cycle();
  auto calls = market.listing_calls();
  ASSERT_EQ(calls.size(), 4u);
  // Each cycle makes two calls, so calls[2] is the first call of the second cycle.
  EXPECT_EQ(calls[2].cursor, "100");
  EXPECT_EQ(cycle().state().cf_cursor, "200");

  // A higher MAX_BUY_PRICE: the held cursor belongs to another search.
  write_settings({{"MAX_BUY_PRICE", 60.0}});
  {
    LogCapture logs;
    cycle().run_cycle();
    EXPECT_TRUE(logs.contains("🔄 CSFloat курсор сброшен: MAX_BUY_PRICE изменился $50.0 → $60.0"));
  }
  calls = market.listing_calls();
  EXPECT_EQ(calls[4].cursor, std::nullopt);
  // Changing MAX_BUY_PRICE drops the held cursor and searches from the start under the new
  // ceiling.
  EXPECT_EQ(calls[4].max_price, 60.0);

  // A balance ceiling below the setting is the ceiling of the CSFloat search.
  balances.ceilings["csfloat"] = 12.347;
  cycle().run_cycle();
  calls = market.listing_calls();
  EXPECT_EQ(calls[6].cursor, std::nullopt);
  // A balance ceiling below the setting also starts a new search, and the ceiling is passed on
  // unrounded.
  EXPECT_DOUBLE_EQ(*calls[6].max_price, 12.347);

  // Older than two days: dropped whatever the ceiling.
  clock.advance(std::chrono::seconds(172801));
  const double reset_at = clock.epoch_seconds();
  {
    LogCapture logs;
    cycle().run_cycle();
    EXPECT_TRUE(logs.contains("🔄 CSFloat курсор сброшен (2 суток)"));
  }
  calls = market.listing_calls();
  EXPECT_EQ(calls[8].cursor, std::nullopt);
  // The time of the reset is stored, so the next two-day limit counts from now.
  EXPECT_DOUBLE_EQ(cycle().state().cf_cursor_reset, reset_at);
}

TEST_F(ScanCycleTest, MarketCsgoCacheServes100Then100Then50ThenRefetches) {
  balances.order = {"marketcsgo"};
  // Listed in no order; the cache is sorted by price, cheapest first.
  std::vector<core::BuyCandidate> all;
  for (int i = 0; i < 250; ++i) {
    // Because 37 and 250 share no factor, (i * 37) % 250 visits every value from 0 to 249 once.
    // The prices are therefore distinct, from 3.00 to 5.49, and arrive in scrambled order.
    auto c = cand("MC " + std::to_string(i) + " (Field-Tested)", 3.0 + ((i * 37) % 250) * 0.01,
                  "marketcsgo", std::nullopt, 40);
    all.push_back(c);
  }
  market.set_mc_all(all);
  std::vector<std::string> sizes;
  for (int cycle_no = 0; cycle_no < 4; ++cycle_no) {
    LogCapture logs;
    cycle().run_cycle();
    for (const auto& m : logs.messages())
      if (m.starts_with("Market.CSGO: ")) sizes.push_back(m);
    if (cycle_no == 0) {
      EXPECT_TRUE(logs.contains("Market.CSGO кэш обновлён: 250 предметов"));
      EXPECT_EQ(cycle().state().mc_offset, 100);
    }
  }
  EXPECT_EQ(sizes,
            (std::vector<std::string>{"Market.CSGO: 100 предметов", "Market.CSGO: 100 предметов",
                                      "Market.CSGO: 50 предметов", "Market.CSGO: 100 предметов"}));
  // The first cycle fetches 250 items and the next two serve the rest as 100 and 50. The fourth
  // cycle runs out, fetches again and serves the first 100 of the new list.
  EXPECT_EQ(market.mc_all_calls(), 2) << "the fourth cycle fetches the list again";
  EXPECT_EQ(cycle().state().mc_offset, 100);
  EXPECT_EQ(cycle().mc_cache_size(), 250u);
}

TEST_F(ScanCycleTest, MarketCsgoPagesAreCheapestFirstAndSellPricesComeOneRequestEach) {
  balances.order = {"marketcsgo"};
  balances.sells = {"marketcsgo", "waxpeer", "shadowpay"};
  std::vector<core::BuyCandidate> all;
  for (int i = 0; i < 150; ++i)
    all.push_back(cand("MC " + std::to_string(i) + " (Field-Tested)", 10.0 - i * 0.05, "marketcsgo",
                       std::nullopt, 40));
  market.set_mc_all(all);
  cycle().run_cycle();
  const auto wax = market.lowest_calls("waxpeer");
  const auto shadow = market.lowest_calls("shadowpay");
  ASSERT_EQ(wax.size(), 100u);
  // Each of the 100 names gets one lowest-price request on every sell platform except marketcsgo,
  // whose prices come from the bulk list.
  EXPECT_EQ(shadow.size(), 100u);
  // The cheapest hundred: names 50..149, the cheapest first.
  EXPECT_EQ(wax.front(), "MC 149 (Field-Tested)");
  EXPECT_EQ(wax.back(), "MC 50 (Field-Tested)");
}

// ------------------------------------------------------------------ sell prices

TEST_F(ScanCycleTest, CSFloatLookupsStopAtSixtyAndCachedZerosAreNeitherUsedNorAsked) {
  // No CSFloat look-up is made for a name that has a cached price or a cached zero, and look-ups
  // stop at 60 per cycle. Example: 70 candidates with 20 cached zeros leave 50 to ask, which is
  // below the cap.
  const struct {
    const char* name;
    int candidates;
    int cached_zero;
    int cached_price;
    size_t expected_requests;
    int block_after = -1;  // CSFloat blocked after this many look-ups (-1: never)
  } rows[] = {
      {"100 unpriced", 100, 0, 0, 60},
      {"40 unpriced", 40, 0, 0, 40},
      {"70 with 20 cached zeros", 70, 20, 0, 50},
      {"100 with 50 cached prices", 100, 0, 50, 50},
      // A block answers "unknown" without asking: no look-up is spent on it.
      {"blocked from the start", 100, 0, 0, 0, 0},
      {"blocked after 10 look-ups", 100, 0, 0, 10, 10},
      {"blocked, 30 cached prices still serve", 100, 0, 30, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    MemoryMarket fresh;
    if (r.block_after == 0) fresh.set_rate_limited(true);
    // The hook is copied on each call, so a count held inside it would start again each time.
    int looked_up = 0;  // the hook is copied for each call: the count lives out here
    if (r.block_after > 0) {
      // The block is switched on during the limit-th call, after that call has been recorded, so
      // exactly `limit` requests are counted.
      fresh.on_lowest([&fresh, &looked_up, limit = r.block_after] {
        if (++looked_up == limit) fresh.set_rate_limited(true);
      });
    }
    auto items = many("Item", r.candidates, "waxpeer");
    for (int i = 0; i < r.cached_zero; ++i)
      fresh.set_cached(items[i].name, 0.0);
    for (int i = 0; i < r.cached_price; ++i)
      fresh.set_cached(items[i].name, 7.0);
    fresh.set_catalogue("waxpeer", items, 500);
    TestBalances b;
    b.order = {"waxpeer"};
    b.sells = {"csfloat"};
    ScanCycle c(ScanCycle::Deps{cfg,
                                settings,
                                db,
                                fresh,
                                b,
                                trader,
                                approvals,
                                telegram,
                                pause,
                                purchases,
                                clock,
                                sleeper,
                                nullptr,
                                {}});
    LogCapture logs;
    c.run_cycle();
    const auto asked = fresh.lowest_calls("csfloat");
    EXPECT_EQ(asked.size(), r.expected_requests);
    for (int i = 0; i < r.cached_zero + r.cached_price; ++i)
      EXPECT_EQ(std::count(asked.begin(), asked.end(), items[i].name), 0) << items[i].name;
    // The fresh market sets no CSFloat listings, so every look-up answers 0.0. Only the cached
    // prices end up priced, which is why the first count in the log equals r.cached_price.
    EXPECT_TRUE(
        logs.contains(fmt::format("CSFloat цены продажи: {} предметов (батч 0 + запросов {}/60)",
                                  r.cached_price, r.expected_requests)));
  }
}

// A candidate's volume is replaced by the bulk volume, or the bulk count when there is no volume,
// or 0. Its own volume of 999 is never kept.
TEST_F(ScanCycleTest, CandidateVolumeComesFromTheBulkList) {
  platforms::BulkPriceMap bulk;
  auto rec = [](std::optional<long long> volume, std::optional<long long> count) {
    platforms::BulkPrice p;
    p.price = 1.0;
    p.volume = volume;
    p.count = count;
    return p;
  };
  bulk["with volume"] = rec(40, 3);
  bulk["count only"] = rec(std::nullopt, 12);
  bulk["neither"] = rec(std::nullopt, std::nullopt);
  const struct {
    const char* name;
    long long own_volume;
    long long expected;
  } rows[] = {
      {"with volume", 999, 40},
      {"count only", 999, 12},
      {"neither", 999, 0},
      {"not in the list", 999, 0},
  };
  std::vector<core::BuyCandidate> cs;
  for (const auto& r : rows)
    cs.push_back(cand(r.name, 5, "waxpeer", "x", r.own_volume));
  ScanCycle::_enrich_volume_from_mc(cs, bulk);
  for (size_t i = 0; i < cs.size(); ++i) {
    EXPECT_EQ(cs[i].volume, rows[i].expected) << rows[i].name;
    // The source is marked "mc_bulk" for every candidate, including one the bulk list does not
    // contain.
    EXPECT_EQ(cs[i].vol_src, "mc_bulk") << rows[i].name;
  }
}

// Each marketplace spells some names its own way (a no-break space, a trailing or a doubled
// blank); volume, sell prices and history still meet the candidate, which keeps the spelling
// of its own marketplace for the purchase.
TEST_F(ScanCycleTest, NamesMeetAcrossMarketplacesHoweverEachSpellsThem) {
  const std::string name = "AK-47 | Redline (Field-Tested)";
  const std::string waxpeer_spelling = "AK-47 |\u00a0Redline (Field-Tested)";
  const std::string csfloat_spelling = "AK-47 | Redline  (Field-Tested)";
  balances.order = {"waxpeer"};
  balances.sells = {"marketcsgo", "shadowpay", "csfloat"};
  market.set_catalogue("waxpeer", {cand(waxpeer_spelling, 10.0, "waxpeer", "W1")}, 50);
  // The bulk entry is keyed with a trailing blank, yet it still matches the candidate.
  market.set_bulk(name + " ", 12.0, 100);
  market.set_price_list("shadowpay", {{"AK-47 | Redline\u00a0(Field-Tested)", 14.0}});
  // This CSFloat catalogue entry, with its doubled blank, is what prices the name on CSFloat at
  // 13.0.
  market.set_catalogue("csfloat", {cand(csfloat_spelling, 13.0, "csfloat", "C1")}, 50);
  steady_history(name, 14.0);
  LogCapture logs;
  cycle().run_cycle();
  ASSERT_EQ(trader.bought().size(), 1u) << ::testing::PrintToString(logs.messages());
  const core::Opportunity o = trader.bought()[0];
  EXPECT_EQ(o.name, waxpeer_spelling);
  EXPECT_EQ(o.volume, 100);
  // Of the three sell prices (12.0, 14.0 and 13.0), ShadowPay's 14.0 is the highest and wins.
  EXPECT_EQ(o.sell_platform, "shadowpay");
  EXPECT_DOUBLE_EQ(o.sell_price, 14.0);
  EXPECT_TRUE(
      logs.contains("Цены продажи получены — marketcsgo: 1/1, shadowpay: 1/1, csfloat: 1/1"));
  // Nothing left to ask CSFloat about: its batch already priced the name.
  EXPECT_TRUE(market.lowest_calls("csfloat").empty());
}

TEST_F(ScanCycleTest, TwoSpellingsOfOneItemKeepTheLowerPrice) {
  // Keys are normalised: no-break spaces become blanks, and leading and trailing blanks are
  // trimmed. Where spellings collide, the lowest price wins. Example: 9.0, 8.5 and 9.5 for one
  // item keep 8.5.
  SellPrices prices{{"A | B (Field-Tested)", 9.0},
                    {"A |\u00a0B (Field-Tested)", 8.5},
                    {" A | B (Field-Tested)", 9.5},
                    {"C | D (Field-Tested) ", 3.0}};
  key_by_normalised_name(prices);
  EXPECT_EQ(prices, (SellPrices{{"A | B (Field-Tested)", 8.5}, {"C | D (Field-Tested)", 3.0}}));
}

// Seven days is 604800 seconds. An entry exactly that old is kept and one a second older is
// dropped. Price strings such as "5.5" are read as numbers, and entries keep their given order.
TEST_F(ScanCycleTest, PriceHistoryKeepsTheLastSevenDaysAndFailsWhole) {
  const long long now = static_cast<long long>(clock.epoch_seconds());
  const struct {
    const char* name;
    json info;
    std::vector<double> expected;
  } rows[] = {
      {"recent entries in order", {{"history", {{now - 10, 5.0}, {now - 20, "5.5"}}}}, {5.0, 5.5}},
      {"older than seven days dropped",
       {{"history", {{now - 604801, 9.0}, {now - 604800, 4.0}}}},
       {4.0}},
      {"non-numeric time skipped", {{"history", {{"yesterday", 9.0}, {now, 3.0}}}}, {3.0}},
      {"short entry skipped", {{"history", {json::array({now}), {now, 2.0}}}}, {2.0}},
      {"non-numeric price empties all", {{"history", {{now, 2.0}, {now, "n/a"}}}}, {}},
      {"no history key", {{"data", json::array()}}, {}},
      {"history not a list", {{"history", "none"}}, {}},
  };
  for (const auto& r : rows) {
    market.set_history(r.name, r.info);
    const auto got = cycle().get_price_history(r.name);
    std::vector<double> prices;
    for (const auto& p : got)
      prices.push_back(p.get<double>());
    EXPECT_EQ(prices, r.expected) << r.name;
  }
}

// ------------------------------------------------------------------ the CSFloat gate

core::Opportunity opp(const std::string& name, const std::string& sell, double price = 10,
                      double pct = 20) {
  // The sell price is 1.3 times the buy price, so the default buy price of 10 sells at 13.0. The
  // item id repeats the name.
  core::Opportunity o;
  o.name = name;
  o.buy_price = price;
  o.buy_platform = "waxpeer";
  o.item_id = name;
  o.sell_platform = sell;
  o.sell_price = o.market_sell_price = price * 1.3;
  o.profit_pct = pct;
  o.volume = 50;
  return o;
}

TEST_F(ScanCycleTest, GateChecksOnlyAsManyAsCanBeBoughtAndDropsByCSFloatSales) {
  write_settings({{"MIN_VOLUME", 10}, {"MAX_PRICE_VOLATILITY", 15}});
  std::vector<core::Opportunity> opps;
  for (int i = 0; i < 13; ++i)
    opps.push_back(opp("O" + std::to_string(i), "waxpeer"));
  // The stats are given as volume, average price and volatility.
  market.set_stats("O0", {3, 10.0, 2.0});    // volume below 10
  market.set_stats("O1", {50, 10.0, 30.0});  // too volatile
  for (int i = 2; i < 13; ++i)
    market.set_stats("O" + std::to_string(i), {50, 13.0, 2.0});
  LogCapture logs;
  const auto kept = cycle()._apply_csfloat_gate(opps);
  ASSERT_EQ(kept.size(), 11u);
  EXPECT_EQ(kept.front().name, "O2");
  EXPECT_EQ(kept.back().name, "O12") << "appended unchecked";
  // O0 to O11 are checked (two dropped, ten kept) and checking stops there. O12 is added to the
  // result without a check.
  EXPECT_EQ(market.stats_calls().size(), 12u) << "checks stop once ten are kept";
  EXPECT_TRUE(logs.contains(
      "⏭️  O0 (waxpeer) — отсеян: объём продаж CSFloat за 7д 3 < 10"));
  EXPECT_TRUE(logs.contains(
      "⏭️  O1 (waxpeer) — отсеян: волатильность CSFloat за 7д 30.0% > "
      "15.0%"));

  const struct {
    const char* name;
    std::string sell;
    std::optional<platforms::WeeklyStats> stats;
    bool throws;
    bool kept;
  } rows[] = {
      {"marketcsgo is not checked", "marketcsgo", platforms::WeeklyStats{0, 1, 99}, false, true},
      {"no statistics", "csfloat", std::nullopt, false, true},
      {"statistics fail", "csfloat", std::nullopt, true, true},
      // Sell price 13.0: 5 % below is 12.35.
      {"csfloat average far below the lowest listing", "csfloat",
       platforms::WeeklyStats{50, 12.34, 1}, false, false},
      {"csfloat average at the margin", "csfloat", platforms::WeeklyStats{50, 12.35, 1}, false,
       true},
      {"the sold-price test is CSFloat's own", "waxpeer", platforms::WeeklyStats{50, 1.0, 1}, false,
       true},
  };
  for (const auto& r : rows) {
    const std::string name = std::string("G ") + r.name;
    if (r.stats) market.set_stats(name, *r.stats);
    if (r.throws) market.throw_stats(name);
    const auto out = cycle()._apply_csfloat_gate({opp(name, r.sell)});
    EXPECT_EQ(out.size(), r.kept ? 1u : 0u) << r.name;
  }
}

// ------------------------------------------------------------------ settings edited while running

TEST_F(ScanCycleTest, BadSettingsWarnAndFallBackWithoutBuyingOutsideTheLimits) {
  // When a setting is invalid, these config values are the fallbacks.
  cfg.MAX_BUY_PRICE = 20.0;
  cfg.MIN_BUY_PRICE = 2.0;
  const struct {
    const char* name;
    json patch;
    const char* warning;
    std::optional<double> searched_max;  // none: no search at all
    double searched_min;
  } rows[] = {
      {"max of the wrong type", {{"MAX_BUY_PRICE", "lots"}}, "MAX_BUY_PRICE=\"lots\"", 20.0, 1.0},
      {"max negative", {{"MAX_BUY_PRICE", -5}}, "MAX_BUY_PRICE=-5", 20.0, 1.0},
      {"max a flag", {{"MAX_BUY_PRICE", true}}, "MAX_BUY_PRICE=true", 20.0, 1.0},
      {"min negative", {{"MIN_BUY_PRICE", -1}}, "MIN_BUY_PRICE=-1", 50.0, 2.0},
      {"min above max",
       {{"MIN_BUY_PRICE", 30}, {"MAX_BUY_PRICE", 10}},
       "выше MAX_BUY_PRICE",
       std::nullopt,
       0},
      {"profit a list", {{"MIN_PROFIT_PCT", json::array()}}, "MIN_PROFIT_PCT=[]", 50.0, 1.0},
      {"confirmation a text", {{"BUY_CONFIRMATION", "no"}}, "BUY_CONFIRMATION=\"no\"", 50.0, 1.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // write_settings rewrites the whole file from the defaults each time, so one row's patch does
    // not carry into the next.
    write_settings(r.patch);
    MemoryMarket fresh;
    fresh.set_catalogue("shadowpay", many("Item", 10, "shadowpay"), 100);
    TestBalances b;
    b.order = {"shadowpay"};
    ScanCycle c(ScanCycle::Deps{cfg,
                                settings,
                                db,
                                fresh,
                                b,
                                trader,
                                approvals,
                                telegram,
                                pause,
                                purchases,
                                clock,
                                sleeper,
                                nullptr,
                                {}});
    LogCapture logs;
    c.run_cycle();
    EXPECT_TRUE(logs.contains(r.warning));
    EXPECT_GE(logs.count(log::Level::Warning), 1);
    const auto calls = fresh.listing_calls();
    if (!r.searched_max) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_FALSE(calls.empty());
    // An invalid maximum falls back to the config's 20.0 while the valid minimum of 1.0 stays. An
    // invalid minimum falls back to 2.0 under the file's 50.0. A minimum above the maximum stops
    // the search altogether.
    EXPECT_EQ(calls[0].max_price, *r.searched_max);
    EXPECT_EQ(calls[0].min_price, r.searched_min);
  }
}

TEST_F(ScanCycleTest, FailingPlatformEndsItsPartAndTheNextCycleStartsNormally) {
  balances.order = {"csfloat"};
  balances.sells = {"waxpeer"};
  market.set_catalogue("csfloat", many("Item", 300, "csfloat"), 50);
  // Two pages of 50 leave the cursor at "100".
  cycle().run_cycle();  // positions the cursor at 100
  // The next fetch fails at once.
  market.fail_listings("csfloat");
  {
    LogCapture logs;
    cycle().run_cycle();
    EXPECT_TRUE(logs.contains("Ошибка загрузки csfloat: connection reset"));
    EXPECT_TRUE(logs.contains("Всего для анализа: 0 предметов"));
    EXPECT_TRUE(logs.contains("Нет предметов с csfloat"));
  }
  const auto sent = fake_tg.sent();
  ASSERT_FALSE(sent.empty());
  // The load error is also sent through the fake Telegram API, and the text includes the error
  // message.
  EXPECT_NE(sent.back()["text"].get<std::string>().find("connection reset"), std::string::npos);
  EXPECT_EQ(cycle().state().cf_cursor, "100") << "the position survives the failure";
  const auto rows = scan_rows(db);
  // The failed cycle still writes its scan record, with 0 items.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].items, 0);

  LogCapture logs;
  cycle().run_cycle();
  // The next cycle reads from the kept cursor again and gets two full pages.
  EXPECT_TRUE(logs.contains("Всего для анализа: 100 предметов"));
  EXPECT_EQ(scan_rows(db).size(), 3u);
}

// A sell platform whose prices cannot be read contributes none; the rest of the cycle goes on
// and buys what the other platforms pay for.
TEST_F(ScanCycleTest, SellPlatformThatFailsContributesNoPricesAndTheCycleGoesOn) {
  balances.order = {"csfloat"};
  balances.sells = {"waxpeer", "shadowpay"};
  market.set_catalogue("csfloat",
                       {cand("Good (Field-Tested)", 10.0, "csfloat"),
                        cand("Waxpeer only (Field-Tested)", 10.0, "csfloat")},
                       50);
  profitable("Good (Field-Tested)", "shadowpay", 12.5);
  profitable("Waxpeer only (Field-Tested)", "waxpeer", 12.5);
  market.fail_price_list("waxpeer");
  LogCapture logs;
  cycle().run_cycle();
  EXPECT_TRUE(logs.contains("Ошибка загрузки цен waxpeer: 502 Bad Gateway"));
  // Waxpeer's failure gives it 0 of the 2 names and does not stop ShadowPay from pricing one.
  EXPECT_TRUE(logs.contains("Цены продажи получены — waxpeer: 0/2, shadowpay: 1/2"));
  // Only the item that ShadowPay pays for is bought. The item priced only on Waxpeer has no sell
  // price.
  EXPECT_EQ(trader.names(), std::vector<std::string>{"Good (Field-Tested)"});
  ASSERT_EQ(scan_rows(db).size(), 1u);
  EXPECT_EQ(scan_rows(db)[0].opportunities, 1);
  EXPECT_EQ(saves, 1);
}

}  // namespace
}  // namespace corvane::bot::test
