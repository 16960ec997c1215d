#include <gtest/gtest.h>

#include <stdexcept>

#include "support/log_capture.h"
#include "support/virtual_clock.h"
#include "utils/scheduler.h"

namespace corvane::utils {
namespace {

using namespace std::chrono_literals;

TEST(Scheduler, PeriodsCountFromTheEndOfThePreviousRun) {
  test::ManualClock clock;
  Scheduler s(clock);
  const TimePoint t0 = clock.now();
  std::vector<TimePoint> runs;
  s.every("scan", 15min, [&] {
    runs.push_back(clock.now());
    clock.advance(4min);  // a slow cycle
  });

  clock.advance(15min - 1s);
  s.run_pending();
  EXPECT_TRUE(runs.empty()) << "first run is one period after registration";
  clock.advance(1s);
  s.run_pending();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], t0 + 15min);
  EXPECT_EQ(s.next_run("scan"), t0 + 15min + 4min + 15min);

  clock.set(t0 + 34min);
  s.run_pending();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1], t0 + 34min);
}

TEST(Scheduler, EarliestDueRunsFirstAndEachJobOncePerPass) {
  test::ManualClock clock;
  Scheduler s(clock);
  std::vector<std::string> order;
  s.every("confirm", 3min, [&] { order.push_back("confirm"); });
  s.every("incoming", 2min, [&] { order.push_back("incoming"); });
  s.every("keepalive", 2min, [&] { order.push_back("keepalive"); });
  clock.advance(10min);  // all overdue after, say, a long cycle
  s.run_pending();
  EXPECT_EQ(order, (std::vector<std::string>{"incoming", "keepalive", "confirm"}));
  s.run_pending();
  EXPECT_EQ(order.size(), 3u) << "rescheduled one period ahead, not caught up";
}

TEST(Scheduler, FailingJobIsLoggedAndKeepsItsSchedule) {
  test::ManualClock clock;
  Scheduler s(clock);
  int good = 0;
  s.every("bad", 1min, [] { throw std::runtime_error("boom"); });
  s.every("good", 1min, [&] { ++good; });
  test::LogCapture logs;
  clock.advance(1min);
  s.run_pending();
  EXPECT_EQ(good, 1);
  EXPECT_TRUE(logs.contains("Ошибка задачи bad: boom"));
  clock.advance(1min);
  s.run_pending();
  EXPECT_EQ(good, 2);
  EXPECT_EQ(logs.count(log::Level::Error), 2);
}

}  // namespace
}  // namespace corvane::utils
