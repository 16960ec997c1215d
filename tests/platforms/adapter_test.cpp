#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_server.h"
#include "platforms/adapter.h"
#include "platforms/request.h"
#include "support/log_capture.h"
#include "support/virtual_clock.h"

namespace corvane::platforms {
namespace {

using fakes::FakeServer;
using fakes::Reply;
using namespace std::chrono_literals;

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
  EXPECT_EQ(json_number(json("12.5")), 12.5);
  EXPECT_EQ(json_number(json(" 7 ")), 7.0);
  EXPECT_FALSE(json_number(json("12a")).has_value());
  EXPECT_FALSE(json_number(json("")).has_value());
  EXPECT_FALSE(json_number(json::array()).has_value());
  EXPECT_FALSE(json_number(json()).has_value());

  EXPECT_EQ(json_text(json(123)), "123");
  EXPECT_EQ(json_text(json(123.0)), "123");
  EXPECT_EQ(json_text(json("abc")), "abc");
  EXPECT_FALSE(json_text(json::object()).has_value());

  EXPECT_FALSE(json_truthy(json(0)));
  EXPECT_FALSE(json_truthy(json("")));
  EXPECT_FALSE(json_truthy(json::array()));
  EXPECT_TRUE(json_truthy(json("0")));
  EXPECT_TRUE(json_truthy(json(2)));

  EXPECT_TRUE(json_get(json::array({1}), "x").is_null());
  EXPECT_EQ(json_get(json{{"x", 1}}, "x"), 1);
}

class RequestRoutine : public ::testing::Test {
 protected:
  RequestRoutine() : sleeper(clock) {
    policy.min_interval = 500ms;
    policy.rate_limit_pause = 10s;
    policy.rate_limit_warning = "rate limited";
    policy.timeout = 300ms;
  }

  std::optional<nlohmann::json> call(const RefusalCheck& refused = {},
                                     std::string* failure = nullptr) {
    net::Request req;
    req.url = fake.base_url() + "/v1/user";
    req.query = {{"api", "KEY-SENTINEL-1234"}};
    return send_with_retries(
        http, sleeper, req, policy,
        [](int attempt, const std::string& e) { return fmt::format("attempt {}: {}", attempt, e); },
        refused, failure);
  }

  FakeServer fake;
  net::HttpClient http;
  test::ManualClock clock;
  test::ManualSleeper sleeper;
  RequestPolicy policy;
};

TEST_F(RequestRoutine, ThreeRateLimitsEndAbsentAfterThreePauses) {
  fake.script("GET", "/v1/user",
              {Reply::json({}, 429), Reply::json({}, 429), Reply::json({}, 429)});
  test::LogCapture logs;
  EXPECT_FALSE(call().has_value());
  EXPECT_EQ(fake.count("GET", "/v1/user"), 3u);
  EXPECT_EQ(sleeper.sleeps(), (std::vector<utils::Duration>{10s, 10s, 10s}));
  EXPECT_EQ(logs.count(log::Level::Warning), 3);
}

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
    const auto before = sleeper.sleeps().size();
    auto answer = call();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["ok"], 1);
    auto sleeps = sleeper.sleeps();
    ASSERT_EQ(sleeps.size(), before + 1);
    EXPECT_EQ(sleeps.back(), 3s);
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
  std::string failure;
  auto answer =
      call([](const nlohmann::json& a) { return a.value("success", true) == false; }, &failure);
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(failure, "refused");
  EXPECT_EQ(fake.count("GET", "/v1/user"), 1u);
  EXPECT_TRUE(sleeper.sleeps().empty());
}

TEST_F(RequestRoutine, AllAttemptsFailingGivesAbsentWithoutWaitingAfterTheLast) {
  fake.on("GET", "/v1/user", [](const fakes::RecordedRequest&) { return Reply::json({}, 503); });
  EXPECT_FALSE(call().has_value());
  EXPECT_EQ(fake.count("GET", "/v1/user"), 3u);
  EXPECT_EQ(sleeper.sleeps(), (std::vector<utils::Duration>{3s, 3s}));
}

TEST(RequestSpacingTest, CallsOfOneObjectStartAtLeastTheIntervalApart) {
  test::ManualClock clock;
  test::ManualSleeper sleeper(clock);
  RequestSpacing spacing;
  spacing.wait(500ms, clock, sleeper);  // first call: no wait
  EXPECT_TRUE(sleeper.sleeps().empty());
  clock.advance(200ms);
  spacing.wait(500ms, clock, sleeper);
  EXPECT_EQ(sleeper.sleeps(), (std::vector<utils::Duration>{300ms}));
  clock.advance(2s);
  spacing.wait(500ms, clock, sleeper);
  EXPECT_EQ(sleeper.sleeps().size(), 1u);
}

// Sleeps only record: the clock stands still, so every slot shows in the waits.
class StillSleeper final : public utils::Sleeper {
 public:
  bool sleep_for(utils::Duration d, utils::StopFlag*) override {
    std::lock_guard lock(mu);
    waits.push_back(d);
    return false;
  }
  std::mutex mu;
  std::vector<utils::Duration> waits;
};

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
  EXPECT_EQ(sleeper.waits, (std::vector<utils::Duration>{250ms, 500ms, 750ms}));
}

}  // namespace
}  // namespace corvane::platforms
