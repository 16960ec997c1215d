/*
 * Tests the arbitrage analysis. calc_profit turns a buy price, a sell price and a fee into a
 * rounded percent and dollar profit, and check_volatility judges a price history.
 * find_best_opportunities runs candidates through the early filters, picks the best sell platform,
 * fetches history only for profitable items, and returns opportunities sorted by profit. The
 * AnalyzerTest fixture wires each run to one buy platform, an in-memory history source that counts
 * and can fail calls, a settings file in a temp dir and a log capture. Tests then check the
 * returned records, the counters and the log lines of each run.
 */
#include "core/analyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/settings.h"

namespace corvane::core {
namespace {

using Json = nlohmann::json;

const std::string kAk = "AK-47 | Redline (Field-Tested)";
const std::string kAwp = "AWP | Asiimov (Battle-Scarred)";
const std::string kM4 = "M4A1-S | Nitro (Minimal Wear)";
const std::string kUsp = "USP-S | Cortex (Factory New)";

// Puts every counter on one line, so a failed comparison shows all fields at once instead of only
// saying that they differ.
std::string str(const AnalysisCounters& c) {
  return fmt::format(
      "checked={} passed={} blacklist={} price={} volume={} no_sell={} profit={} volatility={} "
      "name_filter={}",
      c.checked, c.passed, c.blacklist, c.price, c.volume, c.no_sell, c.profit, c.volatility,
      c.name_filter);
}

// Designated initialisers in the tables leave checked at 0; this sets it, so the expected counters
// match a run that saw that many candidates.
AnalysisCounters counted(long long checked, AnalysisCounters c) {
  c.checked = checked;
  return c;
}

// Every candidate is bought on the same platform that run passes as the buy platform, so that
// platform's own sell price must be ignored; the default volume of 100 is well above the
// configured least of 30.
BuyCandidate cand(const std::string& name, double price, long long volume = 100,
                  std::optional<std::string> id = std::nullopt) {
  return BuyCandidate{name, price, std::move(id), "waxpeer", volume, "mc_bulk"};
}

// Answers from memory, counting the calls per name; may throw a given number of times first.
struct FakeHistory {
  // Any name without an entry in answers gets this history, so it passes a 20 % limit.
  PriceHistory stable{10.0, 10.5, 9.5, 10.0};  // mean 10, spread ~4%
  std::map<std::string, PriceHistory> answers;
  std::map<std::string, int> calls;
  // Each call made while this is positive throws error and counts down, so 1 makes only the first
  // fetch fail.
  int throws_left = 0;
  std::string error = "connection reset";

  HistoryFunction fn() {
    return [this](const std::string& name) {
      // The call is counted before any throw, so a failed fetch still shows in calls.
      ++calls[name];
      if (throws_left > 0) {
        --throws_left;
        throw std::runtime_error(error);
      }
      auto it = answers.find(name);
      return it == answers.end() ? stable : it->second;
    };
  }
  int total_calls() const {
    int n = 0;
    for (const auto& [_, k] : calls)
      n += k;
    return n;
  }
};

// ------------------------------------------------------------------ calc_profit

TEST(CalcProfit, FeeChoiceAndRounding) {
  // Each row gives the expected percent and dollar profit. With buy 10, sell 12 and a 2 % fee: 12
  // × 0.98 − 10 = 1.76 dollars, which is 17.6 % of the buy price; a missing fee falls back to the
  // platform's flat rate.
  const struct {
    const char* name;
    double buy, sell;
    const char* platform;
    std::optional<double> fee;
    double pct, usd;
  } rows[] = {
      {"given fee", 10, 12, "waxpeer", 0.02, 17.6, 1.76},
      {"flat fee of the platform", 10, 12, "waxpeer", std::nullopt, 12.8, 1.28},
      {"csfloat flat fee", 10, 12, "csfloat", std::nullopt, 17.6, 1.76},
      {"unknown platform pays 0.13", 10, 20, "bitskins", std::nullopt, 74.0, 7.4},
      {"steam is in the table", 10, 20, "steam", std::nullopt, 74.0, 7.4},
      {"loss", 10, 9, "csfloat", std::nullopt, -11.8, -1.18},
      {"zero fee", 4, 5, "csfloat", 0.0, 25.0, 1.0},
      // 3.3 * 0.95 - 3 = 0.13499999999999979: a decimal tie that the binary value is not.
      {"rounds the binary value", 3, 3.3, "marketcsgo", std::nullopt, 4.5, 0.13},
  };
  for (const auto& r : rows) {
    const Profit p = calc_profit(r.buy, r.sell, r.platform, r.fee);
    EXPECT_DOUBLE_EQ(p.profit_pct, r.pct) << r.name;
    EXPECT_DOUBLE_EQ(p.profit_usd, r.usd) << r.name;
  }
}

// ------------------------------------------------------------------ check_volatility

TEST(CheckVolatility, UsablePricesAndSpread) {
  // Default configuration; only the last table row reads its volatility limit, which is then
  // lowered below.
  config::Config cfg;
  const double inf = std::numeric_limits<double>::infinity();
  // A failing history gives stable false, avg 0 and volatility 999. Three usable prices are
  // needed, and zeros and negatives do not count toward them. Nulls and empty text are skipped,
  // but one non-numeric, list or infinite entry spoils the whole history. For {10, 11, 12} the
  // mean is 11, the sample deviation 1, and 1 / 11 = 9.09 %.
  const struct {
    const char* name;
    PriceHistory history;
    std::optional<double> limit;
    Volatility want;
  } rows[] = {
      {"empty", {}, 20.0, {false, 0, 999}},
      {"two entries", {10, 11}, 20.0, {false, 0, 999}},
      {"two usable among zeros", {10, 0, 11, 0.0}, 20.0, {false, 0, 999}},
      {"all zeros", {0, 0, 0, 0}, 20.0, {false, 0, 999}},
      {"negatives are not sales", {10, -11, 12, -1}, 20.0, {false, 0, 999}},
      {"null and empty text skipped", {10, nullptr, 11, "", 12}, 20.0, {true, 11.0, 9.09}},
      {"numeric text", {"10", " 11.0 ", "+12"}, 20.0, {true, 11.0, 9.09}},
      {"text that is no number", {10, 11, 12, "n/a"}, 20.0, {false, 0, 999}},
      {"two signs", {10, 11, 12, "+-5"}, 20.0, {false, 0, 999}},
      {"a list is no number", {10, 11, 12, Json{1, 2}}, 20.0, {false, 0, 999}},
      {"an infinite price", {10, 11, 12, inf}, 20.0, {false, 0, 999}},
      {"spread exactly the limit", {10, 10, 10}, 0.0, {true, 10.0, 0.0}},
      // 9.0909... is above 9.09: the limit is compared before rounding.
      {"rounded figure equal to the limit", {10, 11, 12}, 9.09, {false, 11.0, 9.09}},
      {"sample deviation, n-1", {1, 2, 3, 4}, 100.0, {true, 2.5, 51.64}},
      {"limit from the configuration", {10, 11, 12}, std::nullopt, {true, 11.0, 9.09}},
  };
  // A spread exactly at the limit passes, so the check is inclusive. For {1, 2, 3, 4} the squared
  // deviations from 2.5 sum to 5; divided by n − 1 = 3 and rooted they give 1.291, and 1.291 / 2.5
  // = 51.64 %.
  for (const auto& r : rows) {
    const Volatility v = check_volatility(r.history, r.limit, cfg);
    EXPECT_EQ(v.stable, r.want.stable) << r.name;
    EXPECT_DOUBLE_EQ(v.avg_price, r.want.avg_price) << r.name;
    EXPECT_DOUBLE_EQ(v.volatility, r.want.volatility) << r.name;
  }
  // The same 9.09 % history now fails, so a nullopt limit reads the configuration at call time.
  cfg.MAX_PRICE_VOLATILITY = 9.0;
  EXPECT_FALSE(check_volatility({10, 11, 12}, std::nullopt, cfg).stable);
}

// ------------------------------------------------------------------ find_best_opportunities

class AnalyzerTest : public ::testing::Test {
 protected:
  // The tests compare counters_ after each call against one run's figures, so every run leaves
  // only its own counts there; history_ keeps its call counts across runs.
  std::vector<Opportunity> run(const std::vector<BuyCandidate>& cands,
                               const AnalysisLimits& limits = {},
                               const PlatformPrices* fees = nullptr) {
    return find_best_opportunities(cands, "waxpeer", sell_platforms_, prices_, history_.fn(),
                                   settings_, config_, limits, fees, &counters_);
  }

  // Messages of one level from the capture that lasts the whole test, in the order they were
  // logged.
  std::vector<std::string> lines(log::Level level) const {
    std::vector<std::string> out;
    for (const auto& r : log_.records())
      if (r.level == level) out.push_back(r.message);
    return out;
  }

  test::TempDir dir_;
  // Built from dir_, which must therefore be declared first.
  utils::Settings settings_{dir_ / "settings.json"};
  config::Config config_;  // profit 10 %, volume 30, price 2..20, volatility 20 %
  std::vector<std::string> sell_platforms_{"waxpeer", "csfloat", "marketcsgo", "shadowpay"};
  // Platform name to item name to sell price; each test fills it before running.
  PlatformPrices prices_;
  FakeHistory history_;
  AnalysisCounters counters_;
  // Holds everything logged during the test; tests that need only one run's lines open a scoped
  // capture instead.
  test::LogCapture log_;
};

// Blacklist matching ignores case, even for non-ASCII letters. Both price bounds are inclusive and
// limits can override them. A zero price or zero volume is rejected even when its bound is zero,
// and volume must reach the least value.
TEST_F(AnalyzerTest, EarlyFiltersAndTheirBounds) {
  // Sells for 3x the buy price on csfloat: only the early filters can stop it.
  const struct {
    const char* name;
    BuyCandidate c;
    AnalysisLimits limits;
    AnalysisCounters want;
    const char* debug;  // the DEBUG line, or "" when the item passes
  } rows[] = {
      {"blacklisted, any case",
       cand("Sticker | Titan (Holo) | Katowice 2014", 5),
       {},
       {.blacklist = 1},
       "⏭️  Sticker | Titan (Holo) | Katowice 2014 — отсеян (чёрный "
       "список)"},
      {"blacklist in capitals",
       cand("SOUVENIR AWP | Dragon Lore (Factory New)", 5),
       {},
       {.blacklist = 1},
       "⏭️  SOUVENIR AWP | Dragon Lore (Factory New) — отсеян (чёрный "
       "список)"},
      {"blacklisted, name not ASCII",
       cand("\u2605 StatTrak\u2122 Music Kit | Hotline", 5),
       {},
       {.blacklist = 1},
       "⏭️  \u2605 StatTrak\u2122 Music Kit | Hotline — отсеян (чёрный "
       "список)"},
      {"Kelvin sign lower-cases to k",
       cand("Operator | \u212ASK", 5),
       {},
       {.blacklist = 1},
       "⏭️  Operator | \u212ASK — отсеян (чёрный список)"},
      {"price at the least bound", cand(kAk, 2.0), {}, {.passed = 1}, ""},
      {"price at the highest bound", cand(kAk, 20.0), {}, {.passed = 1}, ""},
      {"price below",
       cand(kAk, 1.99),
       {},
       {.price = 1},
       "⏭️  AK-47 | Redline (Field-Tested) — отсеян (цена покупки $1.99 "
       "вне "
       "диапазона "
       "$2.0–$20.0)"},
      {"price above",
       cand(kAk, 20.5),
       {.max_buy_price = 20.25},
       {.price = 1},
       "⏭️  AK-47 | Redline (Field-Tested) — отсеян (цена покупки $20.5 "
       "вне "
       "диапазона "
       "$2.0–$20.25)"},
      {"price 0 with least price 0",
       cand(kAk, 0.0),
       {.min_buy_price = 0.0},
       {.price = 1},
       "⏭️  AK-47 | Redline (Field-Tested) — отсеян (цена покупки $0.0 "
       "вне "
       "диапазона "
       "$0.0–$20.0)"},
      {"volume at the least", cand(kAk, 5, 30), {}, {.passed = 1}, ""},
      {"volume below",
       cand(kAk, 5, 29),
       {},
       {.volume = 1},
       "⏭️  AK-47 | Redline (Field-Tested) — отсеян (объём 29 < 30)"},
      {"volume 0 with least volume 0",
       cand(kAk, 5, 0),
       {.min_volume = 0},
       {.volume = 1},
       "⏭️  AK-47 | Redline (Field-Tested) — отсеян (объём 0 < 0)"},
  };
  for (const auto& r : rows) {
    // Replaced for every row, so only this row's item has a sell price.
    prices_ = {{"csfloat", {{r.c.name, r.c.buy_price * 3 + 1}}}};
    // Scoped to this row, so only its own DEBUG lines are compared.
    test::LogCapture cap;
    const auto got = run({r.c}, r.limits);
    EXPECT_EQ(str(counters_), str(counted(1, r.want))) << r.name;
    EXPECT_EQ(static_cast<long long>(got.size()), r.want.passed) << r.name;
    std::vector<std::string> debug;
    for (const auto& rec : cap.records())
      if (rec.level == log::Level::Debug) debug.push_back(rec.message);
    EXPECT_EQ(debug, *r.debug ? std::vector<std::string>{r.debug} : std::vector<std::string>{})
        << r.name;
  }
  // Only the three passing rows (both price bounds and the least volume) reach the history source;
  // every filtered item stops before any fetch.
  EXPECT_EQ(history_.total_calls(), 3) << "one fetch per item that got through";
}

TEST_F(AnalyzerTest, NameFilterFromTheSettings) {
  // Only names containing the filter word pass, and the lower-case word still matches the
  // upper-case name.
  settings_.set("SKIN_FILTER", Json{"awp"});
  prices_ = {{"csfloat", {{kAk, 20.0}, {kAwp, 20.0}}}};
  const auto got = run({cand(kAk, 5), cand(kAwp, 5)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, kAwp);
  EXPECT_EQ(str(counters_), str(counted(2, {.passed = 1, .name_filter = 1})));
  EXPECT_EQ(lines(log::Level::Debug),
            std::vector<std::string>{
                "⏭️  AK-47 | Redline (Field-Tested) — отсеян (фильтр по "
                "названиям)"});
}

TEST_F(AnalyzerTest, OnlyTheFirstCandidateOfANameIsAnalysed) {
  prices_ = {{"csfloat", {{kAk, 12.0}}}};
  // The later duplicate is skipped even though it is cheaper, and the nameless candidate is not
  // counted at all: checked stays at 1.
  const auto got = run({cand(kAk, 10, 100, "first"), cand("", 1), cand(kAk, 3, 100, "cheaper")});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].item_id, "first");
  EXPECT_DOUBLE_EQ(got[0].buy_price, 10.0);
  EXPECT_EQ(str(counters_), str(counted(1, {.passed = 1})));
  EXPECT_EQ(history_.calls[kAk], 1);
}

// The sell prices are keyed by normalised name; a candidate spelt otherwise by its own
// marketplace still meets them, and two spellings of one item are one item.
TEST_F(AnalyzerTest, CandidateNamesMeetTheSellPricesNormalised) {
  // A no-break space and a trailing blank both normalise away, so both candidates are one item,
  // and the fee map keyed by the plain name still applies.
  const std::string nbsp = "AK-47 |\u00a0Redline (Field-Tested)";
  const std::string blank = kAk + " ";
  prices_ = {{"csfloat", {{kAk, 12.0}}}};
  const PlatformPrices fees{{"csfloat", {{kAk, 0.05}}}};
  const auto got = run({cand(nbsp, 10, 100, "first"), cand(blank, 3, 100, "second")}, {}, &fees);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, nbsp) << "the purchase keeps its marketplace's spelling";
  EXPECT_EQ(got[0].item_id, "first");
  EXPECT_EQ(got[0].sell_platform, "csfloat");
  EXPECT_DOUBLE_EQ(got[0].sell_fee, 0.05);
  EXPECT_EQ(str(counters_), str(counted(1, {.passed = 1})));
  EXPECT_EQ(history_.calls[kAk], 1);
}

TEST_F(AnalyzerTest, BuildsTheRecordFromTheBestPlatform) {
  // Its own answer, so avg_price and volatility come out as 11 and 9.09.
  history_.answers[kAk] = {10, 11, 12};
  prices_ = {{"waxpeer", {{kAk, 1000.0}}},  // the buy platform's own price is never a sell side
             {"csfloat", {{kAk, 12.0}}},
             {"marketcsgo", {{kAk, 12.345}}},  // 11.73 after 5 %: less than csfloat
             {"shadowpay", {{kAk, 0.0}}}};
  // Volume 77 and the id pass straight from the candidate into the record.
  const auto got = run({cand(kAk, 10, 77, "L-1")});
  ASSERT_EQ(got.size(), 1u);
  const Opportunity& o = got[0];
  EXPECT_EQ(o.name, kAk);
  EXPECT_EQ(o.buy_platform, "waxpeer");
  EXPECT_EQ(o.item_id, "L-1");
  EXPECT_EQ(o.sell_platform, "csfloat");
  EXPECT_DOUBLE_EQ(o.sell_price, 12.0);
  EXPECT_DOUBLE_EQ(o.market_sell_price, 12.0);
  // 12 × 0.98 − 10 = 1.76 on a buy price of 10, at the chosen platform's flat 2 %, which sell_fee
  // records.
  EXPECT_DOUBLE_EQ(o.profit_pct, 17.6);
  EXPECT_DOUBLE_EQ(o.profit_usd, 1.76);
  EXPECT_DOUBLE_EQ(o.sell_fee, 0.02);
  EXPECT_EQ(o.volume, 77);
  EXPECT_DOUBLE_EQ(o.avg_price, 11.0);
  EXPECT_DOUBLE_EQ(o.volatility, 9.09);
  EXPECT_EQ(history_.calls[kAk], 1) << "fetched once for two profitable platforms";

  // Sell prices are shown to the cent.
  prices_ = {{"csfloat", {{kAk, 12.3456}}}};
  // A second run on the fixture's stable history; it checks only that 12.3456 is rounded to 12.35.
  const auto rounded = run({cand(kAk, 10)});
  ASSERT_EQ(rounded.size(), 1u);
  EXPECT_DOUBLE_EQ(rounded[0].sell_price, 12.35);
  EXPECT_DOUBLE_EQ(rounded[0].market_sell_price, 12.35);
}

// Keeping the first profitable platform instead of the best must not pass.
TEST_F(AnalyzerTest, ALaterPlatformThatPaysMoreWins) {
  // A passing history, so the winner depends only on the net price.
  history_.answers[kAk] = {10, 11, 12};
  prices_ = {{"csfloat", {{kAk, 12.0}}},     // 11.76 after 2 %: profitable, first in order
             {"marketcsgo", {{kAk, 12.5}}},  // 11.875 after 5 %
             {"shadowpay", {{kAk, 14.0}}}};  // 13.58 after 3 %: the best, last in order
  const auto got = run({cand(kAk, 10)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sell_platform, "shadowpay");
  EXPECT_DOUBLE_EQ(got[0].sell_price, 14.0);
  EXPECT_DOUBLE_EQ(got[0].sell_fee, 0.03);
  // 13.58 − 10 = 3.58 on 10.
  EXPECT_DOUBLE_EQ(got[0].profit_pct, 35.8);
}

TEST_F(AnalyzerTest, OwnPlatformPriceAloneMeansNoSellPrice) {
  // The buy platform's price is skipped and a negative price counts as none, so no platform is
  // left: the item counts as no_sell and no history is fetched.
  prices_ = {{"waxpeer", {{kAk, 1000.0}}}, {"csfloat", {{kAk, -1.0}}}};
  EXPECT_TRUE(run({cand(kAk, 10)}).empty());
  EXPECT_EQ(str(counters_), str(counted(1, {.no_sell = 1})));
  EXPECT_EQ(history_.total_calls(), 0);
}

TEST_F(AnalyzerTest, EqualPercentKeepsTheEarlierPlatformAndItemFeesApply) {
  // Flat fees differ (2 % and 3 %); the per-item map makes them equal for this item only.
  const PlatformPrices fees{{"csfloat", {{kAk, 0.05}}}, {"shadowpay", {{kAk, 0.05}}}};
  // At 12 with 5 % each, both net 11.4 and give 14 %: a tie.
  prices_ = {{"csfloat", {{kAk, 12.0}}}, {"shadowpay", {{kAk, 12.0}}}};
  // Both orders, to show the tie goes to whichever platform is listed first, not to a fixed name.
  for (const auto& order : {std::vector<std::string>{"shadowpay", "csfloat"},
                            std::vector<std::string>{"csfloat", "shadowpay"}}) {
    sell_platforms_ = order;
    const auto got = run({cand(kAk, 10)}, {}, &fees);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sell_platform, order.front());
    EXPECT_DOUBLE_EQ(got[0].sell_fee, 0.05);
    EXPECT_DOUBLE_EQ(got[0].profit_pct, 14.0);
  }
  // Without the map the flat fees decide.
  const auto flat = run({cand(kAk, 10)});
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].sell_platform, "csfloat");
}

TEST_F(AnalyzerTest, ProfitThresholdIsInclusiveAndDefaultsToTheConfiguration) {
  prices_ = {{"csfloat", {{kAk, 12.0}}}};  // 17.6 %
  // Exactly 17.6 % passes, so the threshold is inclusive.
  EXPECT_EQ(run({cand(kAk, 10)}, {.min_profit_pct = 17.6}).size(), 1u);
  EXPECT_TRUE(run({cand(kAk, 10)}, {.min_profit_pct = 17.61}).empty());
  // Only the last run's counters remain.
  EXPECT_EQ(str(counters_), str(counted(1, {.profit = 1})));
  config_.MIN_PROFIT_PCT = 18;
  // With no limits given, the configured 18 % applies and 17.6 % falls short.
  EXPECT_TRUE(run({cand(kAk, 10)}).empty());
  EXPECT_EQ(history_.calls[kAk], 1) << "no history for the runs below the threshold";
}

TEST_F(AnalyzerTest, HistoryIsFetchedOnlyForProfitableItems) {
  // kAk nets 10.29 at 2 % and 10.26 at 5 %, under 3 % profit on both; kAwp nets 14.7, which is 47
  // %.
  prices_ = {{"csfloat", {{kAk, 10.5}, {kAwp, 15.0}}}, {"marketcsgo", {{kAk, 10.8}}}};
  const auto got = run({cand(kAk, 10), cand(kAwp, 10)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(history_.calls.count(kAk), 0u);
  EXPECT_EQ(history_.calls[kAwp], 1);
  EXPECT_EQ(str(counters_), str(counted(2, {.passed = 1, .profit = 1})));
}

TEST_F(AnalyzerTest, AFailedFetchIsRetriedOnTheNextPlatformAndRedacted) {
  // Both platforms are profitable: 47 % on the first and 33 % on the second, so a failed fetch has
  // a second platform to retry on.
  prices_ = {{"csfloat", {{kAk, 15.0}}}, {"marketcsgo", {{kAk, 14.0}}}};
  history_.error = "GET https://market.csgo.com/api/v2/get-list-items-info?key=SECRET42 failed";

  history_.throws_left = 1;  // the second platform gets an answer
  auto got = run({cand(kAk, 10)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sell_platform, "marketcsgo");
  // The failed call is counted too, so one item shows two fetches.
  EXPECT_EQ(history_.calls[kAk], 2);

  history_.calls.clear();
  // Both platforms' fetches fail, so the item ends as a volatility failure with an error line.
  history_.throws_left = 2;
  const test::LogCapture cap;
  got = run({cand(kAk, 10)});
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(history_.calls[kAk], 2);
  EXPECT_EQ(str(counters_), str(counted(1, {.volatility = 1})));
  // The key value in the query is masked with asterisks in the logged error.
  const std::string line =
      "⏭️  AK-47 | Redline (Field-Tested) — ошибка получения истории: "
      "GET "
      "https://market.csgo.com/api/v2/get-list-items-info?key=*** failed";
  // The error line is the first message the scoped capture holds.
  EXPECT_EQ(cap.messages().front(), line);
  EXPECT_FALSE(cap.contains("SECRET42"));
}

// Once one fetch returns a history that cannot be used, the item fails on volatility without
// trying the second profitable platform.
TEST_F(AnalyzerTest, UnusableHistoryIsAVolatilityFailureNotAProfitFailure) {
  const struct {
    const char* name;
    PriceHistory history;
  } rows[] = {
      {"empty", {}},
      {"two usable prices", {10, 0, 11}},
      {"all zeros", {0, 0, 0}},
      {"too volatile", {5, 10, 20}},
  };
  // Two profitable platforms, so a retry after an unusable history would show as a second call;
  // {5, 10, 20} has mean 11.67 and sample deviation 7.64, which is 65.5 %.
  prices_ = {{"csfloat", {{kAk, 15.0}}}, {"marketcsgo", {{kAk, 15.0}}}};
  for (const auto& r : rows) {
    history_.answers[kAk] = r.history;
    history_.calls.clear();
    EXPECT_TRUE(run({cand(kAk, 10)}).empty()) << r.name;
    EXPECT_EQ(str(counters_), str(counted(1, {.volatility = 1}))) << r.name;
    EXPECT_EQ(history_.calls[kAk], 1) << r.name;
  }
}

// One candidate per outcome plus a repeated name that is never counted, so checked is 7. Only the
// passed, profit, volatility and no-sell outcomes log INFO lines; blacklist, price and volume
// rejections appear only in the summary counts.
TEST_F(AnalyzerTest, InfoLinesAndSummary) {
  history_.answers[kM4] = {5, 10, 20};
  // kAwp nets 9.90 at 2 %, a loss; kM4 is profitable, but its history spreads 65.5 %, over the
  // 12.5 % limit given below. kAk with "!" is a separate name priced above 20, and the volume-3
  // item fails on volume.
  prices_ = {{"csfloat", {{kAk, 12.0}, {kAwp, 10.1}, {kM4, 15.0}}}};
  const std::vector<BuyCandidate> cands{
      cand(kAk, 10),       cand(kAwp, 10),
      cand(kM4, 10),       cand(kUsp, 10),
      cand(kUsp, 10),      cand("Sticker | Crown (Foil)", 10),
      cand(kAk + "!", 30), cand("Glock-18 | Fade (Factory New)", 10, 3),
  };
  run(cands, {.max_volatility = 12.5});
  EXPECT_EQ(
      lines(log::Level::Info),
      (std::vector<std::string>{
          "✅ AK-47 | Redline (Field-Tested) — прошёл: продажа на csfloat +17.6% ($1.76), "
          "объём 100",
          "⏭️  AWP | Asiimov (Battle-Scarred) — отсеян (прибыль ниже 10.0%)",
          "⏭️  M4A1-S | Nitro (Minimal Wear) — отсеян (высокая "
          "волатильность, "
          "лимит "
          "12.5%)",
          "⏭️  USP-S | Cortex (Factory New) — отсеян (нет цены продажи "
          "на "
          "площадках)",
          "📊 Итог анализа: проверено 7 · прошли 1 · отсеяно — цена: 1, объём: 1, нет цены "
          "продажи: 1, прибыль: 1, волатильность: 1, чёрный список: 1, фильтр названий: 0",
      }));
}

// After the 2 % fee A gives 12.7, B 27.4, C 12.7 and D 17.6; the A–C tie keeps input order, so the
// sort is stable.
TEST_F(AnalyzerTest, SortedByProfitHighestFirstKeepingCandidateOrderOnTies) {
  prices_ = {{"csfloat",
              {{"A (Field-Tested)", 11.5},
               {"B (Field-Tested)", 13.0},
               {"C (Field-Tested)", 11.5},
               {"D (Field-Tested)", 12.0}}}};
  const auto got = run({cand("A (Field-Tested)", 10), cand("B (Field-Tested)", 10),
                        cand("C (Field-Tested)", 10), cand("D (Field-Tested)", 10)});
  std::vector<std::string> order;
  for (const auto& o : got)
    order.push_back(o.name + " " + fmt::format("{}", o.profit_pct));
  EXPECT_EQ(order, (std::vector<std::string>{"B (Field-Tested) 27.4", "D (Field-Tested) 17.6",
                                             "A (Field-Tested) 12.7", "C (Field-Tested) 12.7"}));
}

}  // namespace
}  // namespace corvane::core
