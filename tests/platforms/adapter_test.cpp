/*
 * Tests the request machinery the platform adapters share, run against a local fake HTTP server on
 * virtual time. It covers three parts: the unit-rounding and JSON reading helpers,
 * send_with_retries with its pauses, retries and verdicts, and RequestSpacing's minimum interval
 * between call starts. The RequestRoutine fixture gives every test one RequestPolicy (500 ms
 * spacing, 10 s rate-limit pause, 300 ms time-out) and a ManualSleeper bound to a ManualClock, so
 * a pause is recorded rather than waited. Each test scripts or hand-codes the fake's replies. It
 * then checks the verdict, the reason, the request count, the recorded sleeps and the captured log
 * lines.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_server.h"
#include "platforms/adapter.h"
#include "platforms/outcome_print.h"
#include "platforms/overlap.h"
#include "platforms/request.h"
#include "support/log_capture.h"
#include "support/virtual_clock.h"

namespace corvane::platforms {
namespace {

using fakes::FakeServer;
using fakes::Reply;
using namespace std::chrono_literals;

// Each row is dollars times scale, rounded half to even. For example, 0.125 x 100 = 12.5 gives 12,
// 0.135 x 100 gives 14, 0.0015 x 1000 = 1.5 gives 2, and 0.0005 x 1000 = 0.5 gives 0. 10.999 x 100
// = 1099.9 is rounded up to 1100, not truncated.
TEST(ToUnits, RoundsHalfToEvenTowardTheMarketplace) {
  struct Case {
    double dollars;
    int scale;
    long long units;
  } cases[] = {
      {12.34, 1000, 12340}, {12.34, 100, 1234}, {0.125, 100, 12},  {0.135, 100, 14},
      {10.999, 100, 1100},  {0.0005, 1000, 0},  {0.0015, 1000, 2}, {3.0, 1000, 3000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_units(c.dollars, c.scale), c.units) << c.dollars << " x " << c.scale;
  }
}

TEST(JsonHelpers, ReadNumbersAndTextFromAnyShape) {
  using nlohmann::json;
  EXPECT_EQ(json_number(json(12.5)), 12.5);
  // json_number also parses numeric strings, and surrounding spaces are allowed. A trailing
  // non-digit, an empty string, an array or null gives no value instead of throwing.
  EXPECT_EQ(json_number(json("12.5")), 12.5);
  EXPECT_EQ(json_number(json(" 7 ")), 7.0);
  EXPECT_FALSE(json_number(json("12a")).has_value());
  EXPECT_FALSE(json_number(json("")).has_value());
  EXPECT_FALSE(json_number(json::array()).has_value());
  EXPECT_FALSE(json_number(json()).has_value());

  EXPECT_EQ(json_text(json(123)), "123");
  // An integral double is rendered without a fractional part, so 123.0 reads as "123", the same as
  // the integer 123. An object gives no text at all.
  EXPECT_EQ(json_text(json(123.0)), "123");
  EXPECT_EQ(json_text(json("abc")), "abc");
  EXPECT_FALSE(json_text(json::object()).has_value());

  // Zero, the empty string and the empty array are falsy. The string "0" and any non-zero number
  // are truthy.
  EXPECT_FALSE(json_truthy(json(0)));
  EXPECT_FALSE(json_truthy(json("")));
  EXPECT_FALSE(json_truthy(json::array()));
  EXPECT_TRUE(json_truthy(json("0")));
  EXPECT_TRUE(json_truthy(json(2)));

  // Looking a key up in a non-object yields null rather than an error.
  EXPECT_TRUE(json_get(json::array({1}), "x").is_null());
  EXPECT_EQ(json_get(json{{"x", 1}}, "x"), 1);
}

class RequestRoutine : public ::testing::Test {
 protected:
  // The sleeper is bound to the virtual clock, and the spacing tests below show that each recorded
  // sleep moves that clock on. A 3 s or 10 s pause therefore already covers the 500 ms spacing, so
  // no separate spacing wait shows in these tests' sleeps.
  RequestRoutine() : sleeper(clock) {
    policy.min_interval = 500ms;
    policy.rate_limit_pause = 10s;
    policy.rate_limit_warning = "rate limited";
    // 300 ms is shorter than the 800 ms reply delay used below, so that delayed reply counts as a
    // time-out.
    policy.timeout = 300ms;
  }

  // Sends one GET through send_with_retries to the fake's /v1/user unless another URL is given.
  // The api query parameter carries a recognisable key, so tests can prove it never reaches a log
  // line. The lambda prefixes each error with its attempt number, which the logs then show as
  // "attempt 1: ...".
  Outcome<nlohmann::json> call(Effect effect = Effect::Reads, const RefusalCheck& refused = {},
                               std::string url = {}) {
    net::Request req;
    req.url = url.empty() ? fake.base_url() + "/v1/user" : url;
    req.query = {{"api", "KEY-SENTINEL-1234"}};
    return send_with_retries(
        http, sleeper, req, policy, effect,
        [](int attempt, const std::string& e) { return fmt::format("attempt {}: {}", attempt, e); },
        refused);
  }

  FakeServer fake;
  net::HttpClient http;
  test::ManualClock clock;
  test::ManualSleeper sleeper;
  RequestPolicy policy;
};

// Rate limits pause the policy's 10 s after every one of the three attempts, the last included,
// and each logs one warning. Ordinary failures below wait 3 s only between attempts.
TEST_F(RequestRoutine, ThreeRateLimitsEndAbsentAfterThreePauses) {
  fake.script("GET", "/v1/user",
              {Reply::json({}, 429), Reply::json({}, 429), Reply::json({}, 429)});
  test::LogCapture logs;
  auto answer = call();
  EXPECT_EQ(answer.verdict, Verdict::Failed);
  EXPECT_EQ(answer.reason, "rate limit");
  EXPECT_EQ(fake.count("GET", "/v1/user"), 3u);
  EXPECT_EQ(sleeper.sleeps(), (std::vector<utils::Duration>{10s, 10s, 10s}));
  EXPECT_EQ(logs.count(log::Level::Warning), 3);
}

// A stop must not wait out the pauses: the call ends at the first one, with nothing resent.
TEST_F(RequestRoutine, AStopRequestCutsThePausesShort) {
  // Both a 429 and a 500 would normally lead to a pause and a resend. The stop flag, raised from
  // inside the handler, makes the call end "stopped" after the single request.
  for (int status : {429, 500}) {
    SCOPED_TRACE(status);
    utils::StopFlag stop;
    policy.stop = &stop;
    fake.clear_requests();
    fake.on("GET", "/v1/user", [&](const fakes::RecordedRequest&) {
      stop.request_stop();  // arrives while the request is under way
      return Reply::json({}, status);
    });
    auto answer = call();
    EXPECT_EQ(answer.verdict, Verdict::Failed);
    EXPECT_EQ(answer.reason, "stopped");
    EXPECT_EQ(fake.count("GET", "/v1/user"), 1u);
  }
}

// A server error, a non-JSON body and a reply slower than the time-out are each retried once after
// 3 s. The second scripted reply then succeeds.
TEST_F(RequestRoutine, FailuresAreRetriedAfterThreeSecondsWithMaskedErrors) {
  struct Case {
    const char* name;
    Reply reply;
  } cases[] = {
      {"server error", Reply::json({{"error", "boom"}}, 500)},
      {"not json", Reply::text("<html>")},
      {"time-out",
       [] {
         Reply r = Reply::json({});
         r.delay = 800ms;
         return r;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear_requests();
    fake.script("GET", "/v1/user", {c.reply, Reply::json({{"ok", 1}})});
    test::LogCapture logs;
    // The sleeper keeps its record across cases, so only growth from this count is checked:
    // exactly one 3 s wait before the successful second attempt.
    const auto before = sleeper.sleeps().size();
    auto answer = call();
    ASSERT_TRUE(answer.done());
    EXPECT_EQ(answer.value["ok"], 1);
    auto sleeps = sleeper.sleeps();
    ASSERT_EQ(sleeps.size(), before + 1);
    EXPECT_EQ(sleeps.back(), 3s);
    // There is one error line for the failed attempt, and no captured line may contain the key
    // sent in the query.
    ASSERT_EQ(logs.count(log::Level::Error), 1);
    EXPECT_TRUE(logs.contains("attempt 1: "));
    for (const auto& m : logs.messages())
      EXPECT_EQ(m.find("KEY-SENTINEL-1234"), std::string::npos) << m;
  }
}

TEST_F(RequestRoutine, ARefusedAnswerIsNotRetried) {
  fake.on("GET", "/v1/user", [](const fakes::RecordedRequest&) {
    return Reply::json({{"success", false}});
  });
  // The refusal check inspects the parsed answer. Returning a reason makes the outcome Refused at
  // once, with no retry and no pause.
  auto answer = call(Effect::Reads, [](const nlohmann::json& a) -> std::optional<std::string> {
    if (a.value("success", true)) return std::nullopt;
    return "refused: no";
  });
  EXPECT_EQ(answer.verdict, Verdict::Refused);
  EXPECT_EQ(answer.reason, "refused: no");
  EXPECT_EQ(fake.count("GET", "/v1/user"), 1u);
  EXPECT_TRUE(sleeper.sleeps().empty());
}

// Three attempts with a 3 s wait between each pair and none after the last. The reason names the
// status of the final answer.
TEST_F(RequestRoutine, AllAttemptsFailingGivesAbsentWithoutWaitingAfterTheLast) {
  fake.on("GET", "/v1/user", [](const fakes::RecordedRequest&) { return Reply::json({}, 503); });
  auto answer = call();
  EXPECT_EQ(answer.verdict, Verdict::Failed);
  EXPECT_EQ(answer.reason, "HTTP 503");
  EXPECT_EQ(fake.count("GET", "/v1/user"), 3u);
  EXPECT_EQ(sleeper.sleeps(), (std::vector<utils::Duration>{3s, 3s}));
}

// A change is sent again only after an answer proving it was not carried out; a read keeps
// its three attempts whatever went wrong.
TEST_F(RequestRoutine, AChangeIsRepeatedOnlyAfterProofThatNothingHappened) {
  // With a 100 ms time-out, the 400 ms late reply below counts as a time-out.
  policy.timeout = 100ms;
  struct Case {
    const char* row;
    std::vector<Reply> replies;  // served in order; then a good answer
    Verdict change;
    size_t change_requests;
    const char* reason;
  };
  Reply late = Reply::json({{"ok", 1}});
  late.delay = 400ms;
  Reply cut = Reply::json({{"ok", 1}});
  cut.cut = true;
  // For a change, among these rows only a 429 proves nothing was carried out, so only it is resent
  // (2 requests, then Done). A 5xx, unreadable, late or cut answer may follow an action and ends
  // Unknown after one request; a 400 ends Refused. A read is retried after each of them and ends
  // Done after replies.size() + 1 requests.
  const Case cases[] = {
      {"a rate limit is proof", {Reply::json({}, 429)}, Verdict::Done, 2, ""},
      {"HTTP 502", {Reply::text("bad gateway", 502)}, Verdict::Unknown, 1, "HTTP 502"},
      {"HTTP 500", {Reply::text("oops", 500)}, Verdict::Unknown, 1, "HTTP 500"},
      {"not JSON", {Reply::text("<html>")}, Verdict::Unknown, 1, "not JSON"},
      {"time-out", {late}, Verdict::Unknown, 1, "time-out"},
      {"connection closed mid-answer", {cut}, Verdict::Unknown, 1, "connection lost"},
      {"HTTP 400 is a refusal",
       {Reply::json({{"msg", "bad"}}, 400)},
       Verdict::Refused,
       1,
       "HTTP 400"},
      {"a good answer", {}, Verdict::Done, 1, ""},
  };
  // Serves a good answer whenever no scripted reply is left, so every row ends in success if it is
  // retried.
  fake.on("GET", "/v1/user", [](const fakes::RecordedRequest&) {
    return Reply::json({{"ok", 1}});
  });
  for (const auto& c : cases) {
    for (Effect effect : {Effect::Changes, Effect::Reads}) {
      const bool changes = effect == Effect::Changes;
      const std::string where = std::string(c.row) + (changes ? " / change" : " / read");
      // Requests are cleared on each pass, so the counts below are per row and per effect.
      fake.clear_requests();
      fake.script("GET", "/v1/user", c.replies);
      auto answer = call(effect);
      if (changes) {
        EXPECT_EQ(answer.verdict, c.change) << where;
        EXPECT_EQ(answer.reason, c.reason) << where;
        EXPECT_EQ(fake.count("GET", "/v1/user"), c.change_requests) << where;
      } else {
        EXPECT_EQ(answer.verdict, Verdict::Done) << where;
        EXPECT_EQ(fake.count("GET", "/v1/user"), c.replies.size() + 1) << where;
      }
      if (answer.done()) {
        EXPECT_EQ(answer.value["ok"], 1) << where;
      }
    }
  }
}

TEST_F(RequestRoutine, AChangeThatNeverLeftIsTriedAgainAndEndsFailed) {
  // Nothing listens on port 1: the connection is refused, so the server never saw it.
  auto answer = call(Effect::Changes, {}, "http://127.0.0.1:1/v1/buy");
  EXPECT_EQ(answer.verdict, Verdict::Failed);
  EXPECT_EQ(answer.reason, "no connection");
  // A refused connection proves the server never saw the request, so even a change is tried three
  // times, with 3 s between attempts, and ends Failed.
  EXPECT_EQ(sleeper.sleeps(), (std::vector<utils::Duration>{3s, 3s})) << "three attempts";
}

TEST_F(RequestRoutine, ARefusalReasonIsOneShortLine) {
  // The input holds a newline and 300 extra characters. reason_text must return one line of at
  // most 100 characters.
  const std::string forged = "bad\nwaxpeer: OK $999.00" + std::string(300, 'x');
  const std::string reason = reason_text(forged);
  EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  EXPECT_LE(reason.size(), 100u);
}

TEST(RequestSpacingTest, CallsOfOneObjectStartAtLeastTheIntervalApart) {
  test::ManualClock clock;
  test::ManualSleeper sleeper(clock);
  RequestSpacing spacing;
  spacing.wait(500ms, clock, sleeper);  // first call: no wait
  EXPECT_TRUE(sleeper.sleeps().empty());
  clock.advance(200ms);
  // 200 ms into a 500 ms interval, 300 ms remain, and that is the wait recorded.
  spacing.wait(500ms, clock, sleeper);
  EXPECT_EQ(sleeper.sleeps(), (std::vector<utils::Duration>{300ms}));
  clock.advance(2s);
  // 2 s later the interval has long passed, so no further wait is added.
  spacing.wait(500ms, clock, sleeper);
  EXPECT_EQ(sleeper.sleeps().size(), 1u);
}

// The system clock stepping back an hour must not make the next call sleep an hour, nor a step
// forward let two calls start together.
TEST(RequestSpacingTest, WallClockStepsChangeNothing) {
  test::ManualClock clock;
  test::ManualSleeper sleeper(clock);
  RequestSpacing spacing;
  spacing.wait(500ms, clock, sleeper);
  // set_wall moves only the wall time, and spacing is measured on the monotonic clock. The second
  // call therefore waits the full 500 ms, and after a 5 h forward step the third waits 500 ms as
  // well.
  clock.set_wall(clock.now() - 1h);
  spacing.wait(500ms, clock, sleeper);
  EXPECT_EQ(sleeper.sleeps(), (std::vector<utils::Duration>{500ms}));
  clock.set_wall(clock.now() + 5h);
  spacing.wait(500ms, clock, sleeper);
  EXPECT_EQ(sleeper.sleeps(), (std::vector<utils::Duration>{500ms, 500ms}));
}

// Sleeps only record: the clock stands still, so every slot shows in the waits.
class StillSleeper final : public utils::Sleeper {
 public:
  bool sleep_for(utils::Duration d, utils::StopFlag*) override {
    // Several threads sleep at once in the tests below, so the record is guarded by the mutex.
    std::lock_guard lock(mu);
    waits.push_back(d);
    return false;
  }
  std::mutex mu;
  std::vector<utils::Duration> waits;
};

// Two callers read the clock at the same moment: without the lock both would take the free
// slot and start together.
TEST(RequestSpacingTest, TwoCallersReadingTheClockTogetherStillGetTwoSlots) {
  test::ManualClock clock;
  // MeetingClock makes the two callers' clock reads coincide. The first takes the free slot
  // without sleeping, and the lock forces the second onto the next slot, 500 ms later.
  testing_overlap::MeetingClock meeting(clock, 2);
  StillSleeper sleeper;
  RequestSpacing spacing;
  testing_overlap::overlap([&] { spacing.wait(500ms, meeting, sleeper); },
                           [&] { spacing.wait(500ms, meeting, sleeper); });
  EXPECT_EQ(sleeper.waits, (std::vector<utils::Duration>{500ms}));
}

TEST(RequestSpacingTest, ThreadsSharingAnObjectGetDistinctSlots) {
  test::ManualClock clock;
  StillSleeper sleeper;
  RequestSpacing spacing;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] { spacing.wait(250ms, clock, sleeper); });
  }
  for (auto& t : threads)
    t.join();
  std::sort(sleeper.waits.begin(), sleeper.waits.end());
  // With the clock standing still, four callers reserve slots at 0, 250, 500 and 750 ms. The first
  // waits nothing, so three waits are recorded; they are sorted because the threads finish in any
  // order.
  EXPECT_EQ(sleeper.waits, (std::vector<utils::Duration>{250ms, 500ms, 750ms}));
}

}  // namespace
}  // namespace corvane::platforms
