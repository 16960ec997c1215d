// What the scan cycle does with the opportunities it finds: simulate, buy, or ask first; never
// beyond the balance, the price limits or the number of buys a cycle allows.
#include <SQLiteCpp/Statement.h>

#include <cmath>
#include <limits>

#include "bot/scan_cycle_fixture.h"

namespace corvane::bot::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string FT = " (Field-Tested)";

// Buys on ShadowPay, sells on Waxpeer (fee 6 %): sell price S pays (0.94 S - B) / B.
class CycleBuyTest : public CycleFixture {
 protected:
  // Buying happens only on ShadowPay and selling only on Waxpeer, so every opportunity in these
  // tests is a ShadowPay listing priced against Waxpeer.
  CycleBuyTest() {
    balances.order = {"shadowpay"};
    balances.sells = {"waxpeer"};
  }
  // A listing on ShadowPay that sells on Waxpeer at `sell`.
  void item(const std::string& name, double buy, double sell) {
    items_.push_back(cand(name, buy, "shadowpay", "SP-" + name));
    market.set_catalogue("shadowpay", items_, 100);
    profitable(name, "waxpeer", sell);
  }
  void live() { cfg.DRY_RUN = false; }
  // Returns the texts of every sent message whose inline keyboard carries a "buy_yes:" button,
  // that is, the approval requests. The fake Telegram keeps its history across table rows, so
  // callers count the difference.
  std::vector<std::string> buy_confirms() const {
    std::vector<std::string> out;
    for (const auto& m : fake_tg.sent()) {
      if (m.contains("reply_markup") &&
          m["reply_markup"].dump().find("buy_yes:") != std::string::npos)
        out.push_back(m["text"]);
    }
    return out;
  }

  // Listings added so far, in order; republished whole by item().
  std::vector<core::BuyCandidate> items_;
};

// Worked numbers with buy 10: sell 15 gives 14.1 - 10 = 41 %, sell 14.89 gives 13.9966 - 10 =
// 39.97 %, sell 12.24 gives 11.5056 - 10 = 15.06 %. Only the live rows above 40 % or with
// confirmation on end in a request.
TEST_F(CycleBuyTest, ProfitAboveFortyPercentAlwaysAsksAndConfirmationDecidesTheRest) {
  const struct {
    const char* name;
    bool dry_run;
    bool confirmation;
    double sell;  // buy price 10
    bool bought;
    bool asked;
    const char* log;
  } rows[] = {
      {"41 % without confirmation: asked", false, false, 15.0, false, true,
       "⚠️ Прибыль 41% > 40% — запрошено подтверждение для A "
       "(Field-Tested) "
       "(ключ: "},
      {"39.97 % without confirmation: bought", false, false, 14.89, true, false,
       "⚡ Авто-покупка (подтверждение в Telegram отключено): A (Field-Tested)"},
      {"15 % with confirmation: asked", false, true, 12.24, false, true,
       "📨 Отправлено подтверждение для A (Field-Tested) (ключ: "},
      {"41 % in simulation: the trader only logs", true, false, 15.0, true, false, nullptr},
      {"confirmation on in simulation: nothing asked", true, true, 12.24, true, false, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    cfg.DRY_RUN = r.dry_run;
    write_settings({{"BUY_CONFIRMATION", r.confirmation}});
    balances.balances = {{"shadowpay", 100.0}};
    // A fresh trader and Approvals per row, so bought() and pending_count() start at zero each
    // time.
    RecordingTrader t;
    Approvals a(t, answers, market, telegram.error_notice(), clock, sleeper);
    // Without this, the catalogue would still hold the previous row's listing under the same name.
    items_.clear();
    item("A" + FT, 10.0, r.sell);
    ScanCycle c(ScanCycle::Deps{cfg,
                                settings,
                                db,
                                market,
                                balances,
                                t,
                                a,
                                telegram,
                                pause,
                                purchases,
                                clock,
                                sleeper,
                                nullptr,
                                {}});
    // Requests from earlier rows are still in the fake Telegram history, so only the growth is
    // checked.
    const size_t confirms_before = buy_confirms().size();
    LogCapture logs;
    c.run_cycle();
    EXPECT_EQ(t.bought().size(), r.bought ? 1u : 0u);
    EXPECT_EQ(a.pending_count(), r.asked ? 1u : 0u);
    EXPECT_EQ(buy_confirms().size() - confirms_before, r.asked ? 1u : 0u);
    if (r.log) {
      EXPECT_TRUE(logs.contains(r.log));
    }
    if (r.asked) {
      // Filed under the key the message carries.
      const auto sent = fake_tg.sent().back();
      const std::string data = sent["reply_markup"]["inline_keyboard"][0][0]["callback_data"];
      ASSERT_TRUE(data.starts_with("buy_yes:"));
      // Drops the 8-character "buy_yes:" prefix, leaving the key under which the pending approval
      // must be filed.
      const auto filed = a.pending(data.substr(8));
      ASSERT_TRUE(filed.has_value());
      EXPECT_EQ(filed->name, "A" + FT);
      EXPECT_DOUBLE_EQ(filed->buy_price, 10.0);
    }
  }
}

// A pays (0.94 × 12.5 - 10) / 10 = 17.5 % and B pays (0.94 × 9.5 - 8) / 8 = 11.6 %, so A is tried
// first. With 15 the cycle buys A, leaving 5, which is below B's 8, so it warns and stops; with 20
// both fit, leaving 2.
TEST_F(CycleBuyTest, TheBalanceLimitsLivePurchasesAndUnreadableCountsAsNone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::map<std::string, double> balances;
    bool trader_buys;
    std::vector<std::string> bought;
    bool warned;
  } rows[] = {
      // A (17.5 %) ranks before B (11.6 %).
      {"15 pays A, leaves 5, B stops the loop", {{"shadowpay", 15.0}}, true, {"A" + FT}, true},
      {"20 pays both", {{"shadowpay", 20.0}}, true, {"A" + FT, "B" + FT}, false},
      {"exactly the price", {{"shadowpay", 10.0}}, true, {"A" + FT}, true},
      {"missing balance is none", {}, true, {}, true},
      {"unreadable balance is none", {{"shadowpay", nan}}, true, {}, true},
      {"other platform's money does not count", {{"waxpeer", 500.0}}, true, {}, true},
      // Not bought: the balance stays whole, so B is tried too.
      {"a refused purchase keeps the balance",
       {{"shadowpay", 15.0}},
       false,
       {"A" + FT, "B" + FT},
       false},
  };
  // Balance limits apply only to live purchases, and confirmation is off so that each opportunity
  // goes straight to the trader.
  live();
  write_settings({{"BUY_CONFIRMATION", false}});
  item("A" + FT, 10.0, 12.5);
  item("B" + FT, 8.0, 9.5);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    balances.balances = r.balances;
    RecordingTrader t;
    // A trader that answers false has not bought, so its price is not taken from the balance.
    t.answer = r.trader_buys;
    ScanCycle c(ScanCycle::Deps{cfg,
                                settings,
                                db,
                                market,
                                balances,
                                t,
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
    EXPECT_EQ(t.names(), r.bought);
    EXPECT_EQ(logs.contains("⚠️ Недостаточно средств на shadowpay"),
              r.warned);
  }
}

// The balance of 12 covers one purchase at 10, yet requests are not held back by it. R11 has the
// highest sell price, and only the cap of 10 per cycle limits how many of the 12 are sent.
TEST_F(CycleBuyTest, EveryApprovalRequestIsSentEvenIfTheBalanceCoversOne) {
  live();
  write_settings({{"BUY_CONFIRMATION", true}});
  balances.balances = {{"shadowpay", 12.0}};
  for (int i = 0; i < 12; ++i)
    item("R" + std::to_string(i) + FT, 10.0, 12.5 + i * 0.01);
  cycle().run_cycle();
  EXPECT_EQ(approvals.pending_count(), 10u) << "MAX_BUYS_PER_CYCLE of them";
  EXPECT_EQ(buy_confirms().size(), 10u);
  EXPECT_TRUE(trader.bought().empty());
  // Each acted-on opportunity is followed by the 2-second pause.
  const auto sleeps = sleeper.sleeps();
  // Ten requests and ten 2-second pauses show that the pause follows each acted-on opportunity,
  // not each listing.
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), utils::Duration(2s)), 10);
}

TEST_F(CycleBuyTest, NothingOutsideTheLimitsReachesTheTraderWhateverTheMarketplaceSends) {
  live();
  write_settings({{"BUY_CONFIRMATION", false}, {"MAX_BUY_PRICE", 20.0}});
  balances.balances = {{"shadowpay", 1000.0}};
  // The ceiling of 15 is tighter than MAX_BUY_PRICE 20, so 15 becomes the top of the allowed
  // range; the listing at 16 is dropped although it is under MAX_BUY_PRICE.
  balances.ceilings = {{"shadowpay", 15.0}};  // what the balance logic allows
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    double price;
    bool bought;
  } rows[] = {
      {"inside", 10.0, true},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), false},
      {"infinite", inf, false},
      {"negative", -3.0, false},
      {"zero", 0.0, false},
      {"above the ceiling", 16.0, false},
      {"above MAX_BUY_PRICE", 25.0, false},
      {"below MIN_BUY_PRICE", 0.5, false},
  };
  // All eight listings sell at 12.5; only the one at 10 stays in range, so seven are discarded,
  // which matches the count in the expected log line.
  for (const auto& r : rows)
    item(std::string(r.name) + FT, r.price, 12.5);
  LogCapture logs;
  cycle().run_cycle();
  std::vector<std::string> expected;
  for (const auto& r : rows)
    if (r.bought) expected.push_back(std::string(r.name) + FT);
  EXPECT_EQ(trader.names(), expected);
  for (const auto& o : trader.bought()) {
    // Checks what reached the trader as well as which names did, so a bad price cannot slip
    // through under a good name.
    EXPECT_TRUE(std::isfinite(o.buy_price) && o.buy_price > 0 && o.buy_price <= 15.0) << o.name;
  }
  EXPECT_TRUE(logs.contains("shadowpay: отброшено 7 предметов с ценой вне диапазона $1.0–$15.0"));
}

// DRY_RUN is not switched off here, so the cycle simulates: no balance is needed and no
// confirmation is sent although BUY_CONFIRMATION is on.
TEST_F(CycleBuyTest, AFullSimulatedCycleBooksItsScanAndRunsTheStaleListingPass) {
  write_settings({{"BUY_CONFIRMATION", true}});
  // In simulation the balance does not matter and nothing is asked.
  for (int i = 0; i < 3; ++i)
    item("S" + std::to_string(i) + FT, 10.0, 13.0 + i);
  // (0.94 × 10.5 - 10) / 10 = -1.3 %, so Dull is counted as scanned but is not an opportunity: 4
  // scanned, 3 opportunities.
  item("Dull" + FT, 10.0, 10.5);  // 1.3 %: below the least profit
  LogCapture logs;
  cycle().run_cycle();
  // S2, S1 and S0 pay 41 %, 31.6 % and 22.2 %, so they are handled in falling order of profit.
  EXPECT_EQ(trader.names(), (std::vector<std::string>{"S2" + FT, "S1" + FT, "S0" + FT}));
  EXPECT_EQ(approvals.pending_count(), 0u);
  EXPECT_EQ(trader.stale_passes(), 1);
  // saves counts the bookings made during the cycle; one full cycle books exactly once.
  EXPECT_EQ(saves, 1);
  auto conn = db.get_conn();
  SQLite::Statement st(conn, "SELECT items_scanned, opportunities, bought FROM scan_log");
  ASSERT_TRUE(st.executeStep());
  EXPECT_EQ(st.getColumn(0).getInt(), 4);
  EXPECT_EQ(st.getColumn(1).getInt(), 3);
  EXPECT_EQ(st.getColumn(2).getInt(), 3);
  EXPECT_TRUE(logs.contains("🔍 Новый цикл | DRY_RUN=True"));
  EXPECT_TRUE(logs.contains("🔄 Покупаем на: shadowpay | Продаём на: ['waxpeer']"));
  EXPECT_TRUE(logs.contains("Цены продажи получены — waxpeer: 4/4"));
  EXPECT_TRUE(logs.contains(
      "  #1 S2 (Field-Tested) | $10.00 (shadowpay) → $15.00 (waxpeer) | +41.0% | объём: 100 "
      "[mc_bulk] | волат.: "));
  EXPECT_TRUE(logs.contains("📊 Итог | куплено: 3 | всего сделок: 0 | прибыль: $0.0"));
  const auto msgs = logs.messages();
  // The cycle's last log line is a separator of 50 '=' characters.
  EXPECT_EQ(msgs.back(), std::string(50, '='));
}

}  // namespace
}  // namespace corvane::bot::test
