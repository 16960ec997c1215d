// The approval worker: answers, expiry and the price re-check in virtual time; its thread
// started and stopped for real.
#include <barrier>
#include <condition_variable>
#include <limits>
#include <thread>

#include "bot/scan_cycle_fixture.h"

namespace corvane::bot::test {
namespace {

using namespace std::chrono_literals;

core::Opportunity opp(const std::string& name, double price = 10.0,
                      const std::string& platform = "shadowpay") {
  core::Opportunity o;
  o.name = name;
  o.buy_price = price;
  o.buy_platform = platform;
  o.item_id = "SP-" + name;
  o.sell_platform = "waxpeer";
  o.sell_price = o.market_sell_price = price * 1.3;
  o.profit_pct = 20;
  return o;
}

// The item still offered at the analysed 10.00 and still selling on Waxpeer at 13.00 (22 %).
void still_priced(MemoryMarket& m, const std::string& name) {
  m.set_lowest("shadowpay", name, 10.0);
  m.set_lowest("waxpeer", name, 13.0);
}

using ApprovalsTest = CycleFixture;

TEST_F(ApprovalsTest, PriceRecheckAllowsTwoPercentAndCancelsAboveOrWithoutListings) {
  const struct {
    const char* name;
    std::optional<double> current;  // none: the read raises
    bool platform_known;
    bool bought;
    const char* log;  // expected line, if any
    bool notice;
  } rows[] = {
      {"exactly 2 % above: bought", 10.20, true, true, nullptr, false},
      {"2.01 % above: cancelled", 10.201, true, false,
       "⛔ P: цена выросла $10.00 → $10.20 — покупка отменена", true},
      {"cheaper now: bought at the analysed price", 9.0, true, true, nullptr, false},
      {"no listing left", 0.0, true, false,
       "⛔ P: листингов на shadowpay больше нет — покупка отменена", true},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), true, false,
       "листингов на shadowpay больше нет", true},
      {"re-check raises: the marketplace's own check decides", std::nullopt, true, true,
       "Перепроверка цены P не удалась (timeout) — покупаю по защите API", false},
      {"platform without an adapter", 50.0, false, true, nullptr, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    MemoryMarket m;
    m.set_lowest("waxpeer", "P", 13.0);
    if (r.current)
      m.set_lowest("shadowpay", "P", *r.current);
    else
      m.throw_lowest("shadowpay", "P");
    if (!r.platform_known) m.remove_platform("shadowpay");
    RecordingTrader t;
    TestAnswers ans;
    Approvals a(t, ans, m, telegram.error_notice(), clock, sleeper);
    a.add("k1", opp("P"));
    ans.approve("k1");
    const size_t sent_before = fake_tg.sent().size();
    LogCapture logs;
    a._process_confirmations_once();
    EXPECT_EQ(t.bought().size(), r.bought ? 1u : 0u);
    if (r.bought) {
      EXPECT_DOUBLE_EQ(t.bought()[0].buy_price, 10.0);
    }
    EXPECT_TRUE(logs.contains("✅ Пользователь подтвердил покупку: P"));
    if (r.log) {
      EXPECT_TRUE(logs.contains(r.log));
    }
    EXPECT_EQ(fake_tg.sent().size() - sent_before, r.notice ? 1u : 0u);
    EXPECT_EQ(a.pending_count(), 0u);
  }
}

// Hours after the analysis the sell side may have fallen too: the purchase must still earn the
// least profit at the planned sell platform's price today, after its fee.
TEST_F(ApprovalsTest, SellRecheckCancelsWhenTheProfitFellBelowTheLeast) {
  const struct {
    const char* name;
    double buy_now;
    std::optional<double> sell_now;  // none: the read raises
    bool bought;
    const char* log;
    const char* notice;  // part of the notice's text
  } rows[] = {
      {"sell price unchanged", 20.0, 26.0, true, nullptr, nullptr},
      {"24.00 fell to 19.50", 20.0, 19.50, false,
       "⛔ Q: цена продажи на waxpeer упала $26.00 → $19.50, прибыль -8.35% < 10.0% — покупка "
       "отменена",
       "$19.50"},
      // 23.41 less 6 % is 22.0054 (10.03 %); 23.40 less 6 % is 21.996 (9.98 %).
      {"just above the least profit", 20.0, 23.41, true, nullptr, nullptr},
      {"just below the least profit", 20.0, 23.40, false, "прибыль 9.98% < 10.0%", "$23.40"},
      {"nobody sells it there any more", 20.0, 0.0, false,
       "⛔ Q: цены продажи на waxpeer нет — покупка отменена", "waxpeer"},
      {"the sell read raises", 20.0, std::nullopt, false, "цены продажи на waxpeer нет", "waxpeer"},
      {"the buy side already refused: one notice", 25.0, 19.5, false, "цена выросла", "$25.00"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    MemoryMarket m;
    m.set_lowest("shadowpay", "Q", r.buy_now);
    if (r.sell_now)
      m.set_lowest("waxpeer", "Q", *r.sell_now);
    else
      m.throw_lowest("waxpeer", "Q");
    RecordingTrader t;
    TestAnswers ans;
    Approvals a(t, ans, m, telegram.error_notice(), clock, sleeper);
    a.set_min_profit_pct(10);
    core::Opportunity o = opp("Q", 20.0);
    o.sell_price = o.market_sell_price = 26.0;
    o.sell_fee = 0.06;
    a.add("kq", o);
    ans.approve("kq");
    const size_t sent_before = fake_tg.sent().size();
    LogCapture logs;
    a._process_confirmations_once();
    EXPECT_EQ(t.bought().size(), r.bought ? 1u : 0u);
    if (r.log) {
      EXPECT_TRUE(logs.contains(r.log)) << ::testing::PrintToString(logs.messages());
    }
    const auto sent = fake_tg.sent();
    ASSERT_EQ(sent.size() - sent_before, r.notice ? 1u : 0u);
    if (r.notice) {
      const std::string text = sent.back().value("text", "");
      EXPECT_NE(text.find(r.notice), std::string::npos) << text;
    }
  }
}

// The least profit is the one in the settings when the cycle last read them, not the one of
// the analysis: a raised MIN_PROFIT_PCT holds back an approval that no longer meets it.
TEST_F(ApprovalsTest, TheLeastProfitComesFromTheSettingsTheCycleReadLast) {
  still_priced(market, "R");  // 13.00 on Waxpeer: 22.2 % over 10.00
  write_settings({{"MIN_PROFIT_PCT", 25.0}});
  pause.set_paused(true);
  cycle().run_cycle();
  approvals.add("kr", opp("R"));
  answers.approve("kr");
  approvals._process_confirmations_once();
  EXPECT_TRUE(trader.bought().empty());

  write_settings({{"MIN_PROFIT_PCT", 20.0}});
  cycle().run_cycle();
  approvals.add("kr2", opp("R"));
  answers.approve("kr2");
  approvals._process_confirmations_once();
  EXPECT_EQ(trader.names(), std::vector<std::string>{"R"});
}

TEST_F(ApprovalsTest, AnswersEndRequestsAndAKeyBuysAtMostOnce) {
  still_priced(market, "A");
  still_priced(market, "B");
  still_priced(market, "C");
  approvals.add("ka", opp("A"));
  approvals.add("kb", opp("B"));
  approvals.add("kc", opp("C"));
  answers.approve("ka");
  answers.reject("kb");
  answers.approve("kc");
  answers.reject("kc");  // both: approval wins
  LogCapture logs;
  approvals._process_confirmations_once();
  EXPECT_EQ(trader.names(), (std::vector<std::string>{"A", "C"}));
  EXPECT_TRUE(logs.contains("❌ Пользователь отклонил покупку: B"));
  EXPECT_EQ(approvals.pending_count(), 0u);
  EXPECT_EQ(answers.consumed(), 3);

  // Buy pressed again on the same message: the request is gone, nothing more is bought.
  answers.approve("ka");
  approvals._process_confirmations_once();
  approvals._process_confirmations_once();
  EXPECT_EQ(trader.names(), (std::vector<std::string>{"A", "C"}));

  // Unanswered requests stay.
  approvals.add("kd", opp("D"));
  approvals._process_confirmations_once();
  EXPECT_EQ(approvals.pending_count(), 1u);
}

TEST_F(ApprovalsTest, RequestsExpireAfterSixHoursOnTheMonotonicClock) {
  const struct {
    const char* name;
    utils::Duration mono_wait;
    utils::Duration wall_step;
    bool bought;
  } rows[] = {
      {"approved after 5 h 59 min", 5h + 59min, 0s, true},
      {"approved at exactly 6 h", 6h, 0s, true},
      {"approved after 6 h 1 s", 6h + 1s, 0s, false},
      {"the wall clock jumps 7 h: not expired", 1min, 7h, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    MemoryMarket m;
    still_priced(m, "E");
    RecordingTrader t;
    TestAnswers ans;
    Approvals a(t, ans, m, telegram.error_notice(), clock, sleeper);
    a.add("ke", opp("E"));
    clock.advance(r.mono_wait);
    if (r.wall_step != 0s) clock.set_wall(clock.now() + r.wall_step);
    const size_t sent_before = fake_tg.sent().size();
    LogCapture logs;
    // Unanswered until now: the expiry comes first in each pass.
    a._process_confirmations_once();
    ans.approve("ke");
    a._process_confirmations_once();
    EXPECT_EQ(t.bought().size(), r.bought ? 1u : 0u);
    EXPECT_EQ(logs.contains("⏰ Подтверждение для E истекло (6ч)"), !r.bought);
    EXPECT_EQ(fake_tg.sent().size() - sent_before, r.bought ? 0u : 1u) << "one timeout notice";
    EXPECT_EQ(a.pending_count(), 0u);
  }
}

// The worker and the scan cycle's own thread filing and answering at once: each approved
// request is bought exactly once, none is lost.
TEST_F(ApprovalsTest, ConcurrentPassesBuyEachApprovedRequestOnce) {
  constexpr int N = 300;
  for (int i = 0; i < N; ++i)
    still_priced(market, "I" + std::to_string(i));
  std::barrier start(3);
  auto worker = [&] {
    start.arrive_and_wait();
    for (int round = 0; round < 400; ++round)
      approvals._process_confirmations_once();
  };
  std::thread w1(worker), w2(worker);
  start.arrive_and_wait();
  for (int i = 0; i < N; ++i) {
    const std::string key = "k" + std::to_string(i);
    approvals.add(key, opp("I" + std::to_string(i)));
    answers.approve(key);
  }
  w1.join();
  w2.join();
  approvals._process_confirmations_once();
  auto names = trader.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.size(), static_cast<size_t>(N));
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "a request bought twice";
}

TEST_F(ApprovalsTest, NoPriceThatIsNotAPositiveNumberIsEverBought) {
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    approvals.add("kx", opp("X", bad));
    still_priced(market, "X");
    answers.approve("kx");
    approvals._process_confirmations_once();
  }
  EXPECT_TRUE(trader.bought().empty());
}

// Lets the worker's 3-second waits end one at a time; a stop ends any of them at once.
class GateSleeper final : public utils::Sleeper {
 public:
  bool sleep_for(utils::Duration d, utils::StopFlag* stop) override {
    std::unique_lock lock(mu_);
    waits_.push_back(d);
    while (true) {
      if (stop && stop->stop_requested()) return true;
      if (ticks_ > 0) {
        --ticks_;
        return false;
      }
      cv_.wait_for(lock, 5ms);
    }
  }
  void tick() {
    std::lock_guard lock(mu_);
    ++ticks_;
    cv_.notify_all();
  }
  std::vector<utils::Duration> waits() const {
    std::lock_guard lock(mu_);
    return waits_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int ticks_ = 0;
  std::vector<utils::Duration> waits_;
};

TEST_F(ApprovalsTest, WorkerThreadPollsEveryThreeSecondsAndStopsPromptly) {
  GateSleeper gate;
  still_priced(market, "W");
  Approvals a(trader, answers, market, telegram.error_notice(), clock, gate);
  a.start();
  EXPECT_TRUE(a.running());
  a.add("kw", opp("W"));
  answers.approve("kw");
  // Polled while paused as well: the worker has no pause switch.
  pause.set_paused(true);
  gate.tick();
  for (int i = 0; i < 2000 && trader.bought().empty(); ++i)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(trader.names(), std::vector<std::string>{"W"});
  // Stopped in the middle of a wait: the join returns without another tick.
  a.stop();
  EXPECT_FALSE(a.running());
  const auto waits = gate.waits();
  ASSERT_GE(waits.size(), 1u);
  for (auto w : waits)
    EXPECT_EQ(w, utils::Duration(3s));
  a.start();  // a stopped worker stays stopped
  EXPECT_FALSE(a.running());
}

}  // namespace
}  // namespace corvane::bot::test
