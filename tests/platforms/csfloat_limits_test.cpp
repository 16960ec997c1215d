#include <functional>

#include "platforms/csfloat_harness.h"
#include "platforms/overlap.h"

namespace corvane::platforms::csfloat_test {
namespace {

using testing_overlap::MeetingClock;
using testing_overlap::overlap;

Reply limited() {
  return Reply::json({{"message", "too many requests"}}, 429);
}

// Three 429s in a row block for 60, 120 and 300 s, a fourth for 300 again; one good answer
// starts over at 60. Blocked calls send nothing and answer their neutral value.
TEST_F(CSFloatTest, RateLimitBlocksGrowAndOneGoodAnswerResetsThem) {
  test::LogCapture logs;
  fake.set_balance(700);
  struct Step {
    const char* name;
    bool limit;  // the next GET is answered 429
    int block;   // seconds the block then lasts (0: no block)
  } steps[] = {
      {"first 429", true, 60},   {"second 429", true, 120},   {"third 429", true, 300},
      {"fourth 429", true, 300}, {"a good answer", false, 0}, {"after the reset", true, 60},
  };
  for (const Step& step : steps) {
    if (step.limit) script("GET", "/me", {limited()});
    const size_t before = count("GET", "/me");
    const double balance = csf->get_balance();
    EXPECT_EQ(count("GET", "/me"), before + 1) << step.name;  // no second attempt after a 429
    if (!step.block) {
      EXPECT_DOUBLE_EQ(balance, 7.0) << step.name;
      EXPECT_EQ(CSFloat::_rl_streak(), 0) << step.name;
      continue;
    }
    EXPECT_DOUBLE_EQ(balance, 0.0) << step.name;
    EXPECT_TRUE(CSFloat::_rate_limited()) << step.name;
    EXPECT_EQ(CSFloat::_rate_limit_until(),
              std::optional(clock.mono_now() + std::chrono::seconds(step.block)))
        << step.name;
    // Blocked: every GET of every object answers at once, without a request.
    CSFloat other(*ctx);
    clock.advance(std::chrono::seconds(step.block) - 1s);
    EXPECT_TRUE(CSFloat::blocked(clock.mono_now())) << step.name;
    EXPECT_DOUBLE_EQ(other.get_balance(), 0.0) << step.name;
    EXPECT_TRUE(other.get_listings(20.0, std::nullopt, 2.0).candidates.empty()) << step.name;
    EXPECT_EQ(other.get_purchase_status(REDLINE, 0).status, "unknown") << step.name;
    EXPECT_EQ(fake.server().requests().size(), count("GET", "/me")) << step.name;
    EXPECT_EQ(count("GET", "/me"), before + 1) << step.name;
    clock.advance(1s);
    EXPECT_FALSE(CSFloat::blocked(clock.mono_now())) << step.name;
  }
  EXPECT_TRUE(logs.contains("CSFloat: rate limit, пауза 60 сек (подряд 1)"));
  EXPECT_TRUE(logs.contains("CSFloat: rate limit, пауза 300 сек (подряд 4)"));
  EXPECT_TRUE(logs.contains("CSFloat: rate limit, пауза 60 сек (подряд 1)"));
}

// A cached price serves while it is fresh; past its age it is never given again, neither
// during a block (no request) nor when the request fails: the price is then unknown (0).
TEST_F(CSFloatTest, AnOldCachedPriceIsNeverTheLowestPrice) {
  const std::string howl = "M4A4 | Howl (Minimal Wear)";
  fake.add_listing(make_listing("1", "a1", REDLINE, 1200));
  fake.add_listing(make_listing("2", "a2", howl, 3000));
  ASSERT_DOUBLE_EQ(csf->get_lowest_price(REDLINE), 12.0);
  clock.advance(3h);
  ASSERT_DOUBLE_EQ(csf->get_lowest_price(howl), 30.0);
  clock.advance(1h + 30min);  // Redline's price is 4.5 hours old, Howl's 1.5 hours
  fake.add_listing(make_listing("3", "a3", REDLINE, 1050));

  // Steps in order, each after the set-up of its own row.
  struct Row {
    const char* name;
    std::function<void()> setup;
    std::string item;
    double expected;
    bool asks;
  } rows[] = {
      {"fresh, during a block",
       [&] {
         script("GET", "/me", {limited()});
         csf->get_balance();
         ASSERT_TRUE(CSFloat::blocked(clock.mono_now()));
       },
       howl, 30.0, false},
      {"old, during a block", [] {}, REDLINE, 0.0, false},
      {"old, the request fails",
       [&] {
         clock.advance(61s);  // the block is over
         script("GET", "/listings",
                {Reply::text("down", 502), Reply::text("down", 502), Reply::text("down", 502)});
       },
       REDLINE, 0.0, true},
      {"old, the answer is unreadable",
       [&] {
         script("GET", "/listings", {Reply::json({{"data", json::array({json{{"price", "?"}}})}})});
       },
       REDLINE, 0.0, true},
      {"old, the marketplace answers", [] {}, REDLINE, 10.5, true},
  };
  for (const Row& row : rows) {
    row.setup();
    const size_t before = count("GET", "/listings");
    EXPECT_DOUBLE_EQ(csf->get_lowest_price(row.item), row.expected) << row.name;
    EXPECT_EQ(count("GET", "/listings") > before, row.asks) << row.name;
  }
}

TEST_F(CSFloatTest, PostsDoNotLookAtTheBlock) {
  script("GET", "/me", {limited()});
  csf->get_balance();
  ASSERT_TRUE(CSFloat::blocked(clock.mono_now()));
  // POSTs do not look at the block; they wait 10 s on their own 429.
  fake.set_balance(5000);
  fake.add_listing(make_listing("2", "a2", REDLINE, 1000));
  script("POST", "/listings/buy", {limited()});
  EXPECT_EQ(csf->buy_item("2", 10.0).verdict, Verdict::Done);
  EXPECT_EQ(count("POST", "/listings/buy"), 2u);
  EXPECT_EQ(sleeper.sleeps().back(), 10s);
}

// A weekly-statistics pass: a 429 on one name stops the pass without a further request.
TEST_F(CSFloatTest, A429InAStatisticsPassSendsNothingMore) {
  const std::vector<std::string> names = {"A | B (Field-Tested)", "C | D (Field-Tested)",
                                          "E | F (Field-Tested)", "G | H (Field-Tested)"};
  fake.server().fallback([](const RecordedRequest&) { return limited(); });
  for (const auto& name : names)
    EXPECT_FALSE(csf->get_weekly_stats(name)) << name;
  EXPECT_EQ(fake.server().requests().size(), 1u);
}

// A sleeper that records each wait and returns at once, the clock standing still: every
// caller's wait then shows the slot it reserved.
class StillSleeper final : public utils::Sleeper {
 public:
  bool sleep_for(utils::Duration d, utils::StopFlag* = nullptr) override {
    std::lock_guard lock(mu);
    waits.push_back(d);
    return false;
  }
  std::mutex mu;
  std::vector<utils::Duration> waits;
};

// Two threads on one object, reading the clock at the same moment, get GET slots 1.2 s apart.
TEST_F(CSFloatTest, TwoThreadsNeverSendGetsCloserThanTheSpacing) {
  fake.set_balance(100);
  MeetingClock meeting(clock, 2);
  StillSleeper still;
  AdapterContext shared_ctx(config, http, meeting, still);
  CSFloat shared(shared_ctx);
  overlap(
      [&] {
        for (int i = 0; i < 3; ++i)
          shared.get_balance();
      },
      [&] {
        for (int i = 0; i < 3; ++i)
          shared.get_inventory();
      });
  EXPECT_EQ(fake.get_arrivals().size(), 6u);
  std::sort(still.waits.begin(), still.waits.end());
  EXPECT_EQ(still.waits, (std::vector<utils::Duration>{1200ms, 2400ms, 3600ms, 4800ms, 6000ms}));
}

struct Change {
  const char* name;
  const char* method;
  std::string path;
  std::function<Outcome<>(CSFloat&)> call;
  std::function<bool(FakeCSFloat&)> carried_out;
};

template <class T>
Outcome<> plain(const Outcome<T>& o) {
  return Outcome<>::like(o);
}

std::vector<Change> changes() {
  return {
      {"buy", "POST", "/listings/buy", [](CSFloat& c) { return plain(c.buy_item("555", 12.34)); },
       [](FakeCSFloat& f) { return f.purchases().size() == 1; }},
      {"list", "POST", "/listings", [](CSFloat& c) { return plain(c.list_item("900", 7.0)); },
       [](FakeCSFloat& f) { return f.own_listings().size() == 2; }},
      {"reprice", "PATCH", "/listings/777",
       [](CSFloat& c) { return plain(c.update_listing_price("777", 40.0)); },
       [](FakeCSFloat& f) { return f.own_listings().at(0).price == 4000; }},
      {"withdraw", "DELETE", "/listings/777", [](CSFloat& c) { return c.delete_listing("777"); },
       [](FakeCSFloat& f) { return f.own_listings().empty(); }},
      {"accept", "POST", "/trades/bulk/accept", [](CSFloat& c) { return c.accept_trades({"41"}); },
       [](FakeCSFloat& f) { return f.trades()[0]["state"] == "pending"; }},
      {"annotate", "POST", "/trades/steam-status/new-offer",
       [](CSFloat& c) { return c.annotate_offer("8001", {"41"}); },
       [](FakeCSFloat& f) { return f.annotations().size() == 1; }},
  };
}

// The marketplace acts, then the answer is lost: the change is sent once and ends Unknown.
// A purchase is then settled with get_purchase_status, which sees it.
TEST(CSFloatLostAnswer, AChangeIsSentOnceAndItsOutcomeIsUnknown) {
  for (Loss loss : {Loss::TimeOut, Loss::BadGateway, Loss::Cut}) {
    for (const Change& change : changes()) {
      const std::string where =
          std::string(change.name) + " / loss " + std::to_string(static_cast<int>(loss));
      CSFloatHarness h;
      test::LogCapture logs;
      CSFloat& csf = h.rebuild(150ms);
      h.fake.set_balance(5000);
      h.fake.add_listing(make_listing("555", "a555", REDLINE, 1234));
      h.fake.add_listing(make_listing("777", "901", REDLINE, 5000, ME));
      h.fake.add_inventory("900", REDLINE);
      h.fake.add_trade(CSFloatHarness::trade("41", "queued", OTHER, ME, "41", REDLINE));
      h.fake.server().lose_answers(change.method, FakeCSFloat::path(change.path), loss, 1, 600ms);

      const Outcome<> outcome = change.call(csf);

      EXPECT_EQ(outcome.verdict, Verdict::Unknown) << where;
      EXPECT_EQ(h.count(change.method, change.path), 1u) << where;
      EXPECT_TRUE(change.carried_out(h.fake)) << where;
      expect_no_key(logs, where);
      if (std::string(change.name) == "buy") {
        EXPECT_EQ(csf.get_purchase_status(REDLINE, 1'800'000'000).status, "pending") << where;
      }
    }
  }
}

// Malformed answers to every change: no exception, sent once, never "failed" once the
// marketplace may have acted (a 5xx is unknown, a 4xx a refusal), never a key.
TEST(CSFloatMalformedChange, AnAnsweredChangeIsNeverReportedAsFailed) {
  struct Shape {
    const char* name;
    Reply reply;
  };
  const Shape shapes[] = {
      {"HTTP 500", Reply::text("boom csf-test-KEY-SENTINEL-5150", 500)},
      {"HTTP 400", Reply::json({{"message", "bad csf-test-KEY-SENTINEL-5150"}}, 400)},
      {"not JSON", Reply::text("<html>KEY csf-test-KEY-SENTINEL-5150</html>")},
      {"a number", Reply::json(42)},
      {"text as numbers", Reply::json({{"id", true}, {"price", "cheap"}})},
  };
  test::LogCapture logs;
  for (const Shape& shape : shapes) {
    for (const Change& change : changes()) {
      const std::string where = std::string(change.name) + " / " + shape.name;
      CSFloatHarness h;
      CSFloat& csf = *h.csf;
      h.script(change.method, change.path, {shape.reply, shape.reply, shape.reply});
      Outcome<> outcome;
      EXPECT_NO_THROW(outcome = change.call(csf)) << where;
      EXPECT_NE(outcome.verdict, Verdict::Failed) << where << ": it was answered";
      EXPECT_EQ(h.count(change.method, change.path), 1u) << where << ": sent once";
      if (std::string(shape.name) == "HTTP 500") {
        EXPECT_EQ(outcome.verdict, Verdict::Unknown) << where;
      }
      if (std::string(shape.name) == "HTTP 400") {
        EXPECT_EQ(outcome.verdict, Verdict::Refused) << where;
      }
    }
  }
  expect_no_key(logs);
}

// Malformed answers through every read: no exception, the neutral answer, never a key.
TEST_F(CSFloatTest, MalformedAnswersGiveNeutralValues) {
  struct Shape {
    const char* name;
    Reply reply;
  };
  const Shape shapes[] = {
      {"HTTP 500", Reply::text("boom", 500)},
      {"not JSON", Reply::text("<html>KEY csf-test-KEY-SENTINEL-5150</html>")},
      {"a list", Reply::json(json::array({1, 2}))},
      {"a number", Reply::json(42)},
      {"null", Reply::json(nullptr)},
      {"empty object", Reply::json(json::object())},
      {"data of the wrong kind", Reply::json({{"data", "x"}, {"trades", 5}, {"user", "me"}})},
      {"numbers as text, text as numbers",
       Reply::json({{"user", {{"balance", "x12"}, {"steam_id", true}}},
                    {"data", {{{"id", true}, {"price", "cheap"}, {"item", 7}}}},
                    {"trades", {{{"buyer_id", 1}, {"contract", "x"}}}}})},
      {"empty page", Reply::json({{"data", json::array()}, {"trades", json::array()}})},
  };
  test::LogCapture logs;
  for (const Shape& shape : shapes) {
    CSFloatHarness h;
    h.fake.server().fallback([&](const RecordedRequest&) { return shape.reply; });
    for (const char* p : {"/me", "/me/inventory", "/listings", "/me/trades"})
      h.script("GET", p, {shape.reply, shape.reply, shape.reply});
    CSFloat& c = *h.csf;
    EXPECT_NO_THROW({
      EXPECT_DOUBLE_EQ(c.get_balance(), 0.0) << shape.name;
      EXPECT_TRUE(c.get_inventory().empty()) << shape.name;
      const auto page = c.get_listings(20.0, std::nullopt, 2.0);
      EXPECT_TRUE(page.candidates.empty()) << shape.name;
      EXPECT_FALSE(page.cursor) << shape.name;
      EXPECT_DOUBLE_EQ(c.get_lowest_price(REDLINE), 0.0) << shape.name;
      EXPECT_FALSE(c.get_weekly_stats(REDLINE) && c.get_weekly_stats(REDLINE)->volume > 0)
          << shape.name;
      EXPECT_TRUE(c.get_my_listings().empty()) << shape.name;
      EXPECT_FALSE(c.read_selling_items() && !c.read_selling_items()->empty()) << shape.name;
      EXPECT_NE(c.get_purchase_status(REDLINE, 0).status, "delivered") << shape.name;
      EXPECT_NE(c.get_sale_status("1").status, "delivered") << shape.name;
      EXPECT_DOUBLE_EQ(c.get_sold_price("1"), 0.0) << shape.name;
      EXPECT_TRUE(c.get_incoming_offers().empty()) << shape.name;
      EXPECT_TRUE(c.get_pending_trades().empty()) << shape.name;
    }) << shape.name;
  }
  expect_no_key(logs);
  EXPECT_TRUE(logs.contains("CSFloat GET /me ошибка (попытка 1): HTTP 500"));
}

}  // namespace
}  // namespace corvane::platforms::csfloat_test
