/*
 * Tests the Scheduler over a ManualClock. Jobs registered with every run from run_pending once
 * due, earliest first. Each job's next run counts from when it returns. Due times follow the
 * clock's monotonic side, so wall clock steps change nothing, and a job that throws is logged but
 * stays scheduled.
 */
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
  const MonoTime t0 = clock.mono_now();
  std::vector<MonoTime> runs;
  // Each run advances the clock four minutes, acting as a job that takes that long.
  s.every("scan", 15min, [&] {
    runs.push_back(clock.mono_now());
    clock.advance(4min);  // a slow cycle
  });

  clock.advance(15min - 1s);
  s.run_pending();
  EXPECT_TRUE(runs.empty()) << "first run is one period after registration";
  clock.advance(1s);
  s.run_pending();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], t0 + 15min);
  // The first run starts at t0+15min and ends at t0+19min, so the next is t0+34min, not t0+30min.
  EXPECT_EQ(s.next_run("scan"), t0 + 15min + 4min + 15min);

  clock.advance(t0 + 34min - clock.mono_now());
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
  // incoming and keepalive fall due at 2 minutes and confirm at 3, so one pass runs them earliest
  // first. The tie keeps registration order.
  clock.advance(10min);  // all overdue after, say, a long cycle
  s.run_pending();
  EXPECT_EQ(order, (std::vector<std::string>{"incoming", "keepalive", "confirm"}));
  // Each job ran once and is due a full period after that run, so an immediate second pass runs
  // nothing, even though several periods were missed.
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
  // One error record per failing run: two runs give two.
  EXPECT_EQ(logs.count(log::Level::Error), 2);
}

TEST(Scheduler, WallClockStepsNeitherStallNorHurryJobs) {
  test::ManualClock clock;
  Scheduler s(clock);
  int runs = 0;
  s.every("keepalive", 3min, [&] { ++runs; });

  // Only wall time moves; the job still falls due three monotonic minutes after registration.
  clock.set_wall(clock.now() - 1h);  // the system clock steps back
  clock.advance(3min);
  s.run_pending();
  EXPECT_EQ(runs, 1) << "a step back must not push the job an hour out";

  clock.set_wall(clock.now() + 5h);  // and forward
  s.run_pending();
  EXPECT_EQ(runs, 1) << "a step forward must not make the job due early";
  clock.advance(3min);
  s.run_pending();
  EXPECT_EQ(runs, 2);
}

TEST(Scheduler, JobMayRegisterFurtherJobs) {
  test::ManualClock clock;
  Scheduler s(clock);
  std::vector<std::string> order;
  // Enough registrations to make a growing vector move the job that is running.
  s.every("setup", 1min, [&] {
    order.push_back("setup");
    // Each new job captures order by reference and its own index; only job0 records itself, so
    // order shows when registered jobs run.
    for (int i = 0; i < 64; ++i)
      s.every("job" + std::to_string(i), 1min, [&order, i] {
        if (i == 0) order.push_back("job0");
      });
    order.push_back("setup done");
  });
  clock.advance(1min);
  s.run_pending();
  // Jobs added during a pass do not run in that pass; they are due one period after registration,
  // so job0 first runs in the next pass.
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "setup done"}));
  clock.advance(1min);
  s.run_pending();
  EXPECT_EQ(order.back(), "job0");
}

}  // namespace
}  // namespace corvane::utils
