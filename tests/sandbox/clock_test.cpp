#include "sandbox/clock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace corvane::sandbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;
using test::write_file;

const utils::TimePoint START(std::chrono::seconds(1'800'000'000));

int64_t ns(utils::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
int64_t ns(utils::MonoTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
int64_t ns(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

TEST(SharedClock, StartsWhereAskedAndRunsRateTimesFaster) {
  TempDir dir;
  const auto before = std::chrono::steady_clock::now();
  auto clock = SharedClock::create(dir / "world.clock", START, 1000);
  ASSERT_TRUE(clock);
  const auto w0 = clock->now();
  const auto m0 = clock->mono_now();
  const auto real0 = std::chrono::steady_clock::now();
  EXPECT_GE(w0, START);
  EXPECT_LE(ns(w0) - ns(START), 1000 * ns(real0 - before) + 1000);
  EXPECT_DOUBLE_EQ(clock->rate(), 1000);

  std::this_thread::sleep_for(20ms);
  const auto w1 = clock->now();
  const auto m1 = clock->mono_now();
  const auto real1 = std::chrono::steady_clock::now();
  // 20 ms of real time are at least 20 sandbox seconds, and no more than 1000 times the real
  // time that passed around the readings.
  EXPECT_GE(w1 - w0, 20s);
  EXPECT_LE(ns(w1 - w0), 1000 * ns(real1 - before) + 1000);
  EXPECT_GE(m1 - m0, 20s);
  EXPECT_LE(ns(m1 - m0), 1000 * ns(real1 - before) + 1000);
}

TEST(SharedClock, TwoMappingsOfOneFileReadOneClock) {
  TempDir dir;
  auto host = SharedClock::create(dir / "world.clock", START, 12000);
  ASSERT_TRUE(host);
  auto guest = SharedClock::open(dir / "world.clock");
  ASSERT_TRUE(guest);

  for (double rate : {12000.0, 60.0, 1.0, 0.5}) {
    host->set_rate(rate);
    EXPECT_DOUBLE_EQ(guest->rate(), rate);
    // The guest's reading lies between two readings of the host's.
    const auto a = host->now();
    const auto g = guest->now();
    const auto b = host->now();
    EXPECT_LE(a, g) << rate;
    EXPECT_LE(g, b) << rate;
    const auto ma = host->mono_now();
    const auto mg = guest->mono_now();
    const auto mb = host->mono_now();
    EXPECT_LE(ma, mg) << rate;
    EXPECT_LE(mg, mb) << rate;
  }
}

// A bot is another process: it maps the file itself and sees the host's rate changes.
TEST(SharedClock, AnotherProcessReadsTheHostsClock) {
  TempDir dir;
  auto host = SharedClock::create(dir / "world.clock", START, 12000);
  ASSERT_TRUE(host);
  int ready[2], go[2], answer[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(answer), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto clock = SharedClock::open(dir / "world.clock");
    char byte = clock ? 1 : 0;
    if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(2);
    if (!clock) ::_exit(3);
    const int64_t reading[2] = {ns(clock->now()), static_cast<int64_t>(clock->rate() * 1000)};
    ::_exit(::write(answer[1], reading, sizeof reading) == sizeof reading ? 0 : 4);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 1) << "the child could not open the clock";
  host->set_rate(2.5);  // after the child mapped the file
  const auto before = host->now();
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  int64_t reading[2] = {0, 0};
  ASSERT_EQ(::read(answer[0], reading, sizeof reading), static_cast<ssize_t>(sizeof reading));
  const auto after = host->now();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {ready[0], ready[1], go[0], go[1], answer[0], answer[1]})
    ::close(fd);

  EXPECT_EQ(reading[1], 2500);
  EXPECT_LE(ns(before), reading[0]);
  EXPECT_LE(reading[0], ns(after));
}

// The host changes the rate while readers in other threads read: no reading goes back, and
// none jumps further than the fastest rate allows over the real time around it.
TEST(SharedClock, RateChangesKeepTimeContinuousForConcurrentReaders) {
  TempDir dir;
  auto host = SharedClock::create(dir / "world.clock", START, 12000);
  ASSERT_TRUE(host);
  auto guest = SharedClock::open(dir / "world.clock");
  ASSERT_TRUE(guest);
  constexpr double MAX_RATE = 12000;
  const double rates[] = {12000, 1, 60, 3.5, 12000, 0.25};

  std::atomic<bool> writing{false}, done{false};
  std::atomic<int> readers_ready{0};
  struct Result {
    std::atomic<long> reads_while_writing{0};
    long backwards = 0;
    long jumps = 0;
    int64_t worst_back_ns = 0;
    int64_t worst_jump_ns = 0;
  };
  constexpr int READERS = 3;
  std::array<Result, READERS> results;
  std::vector<std::thread> readers;
  for (int r = 0; r < READERS; ++r) {
    readers.emplace_back([&, r] {
      // Readers of both mappings, of both readings.
      const SharedClock& clock = r % 2 ? *guest : *host;
      const bool mono = r == 2;
      Result& res = results[r];
      auto read = [&] { return mono ? ns(clock.mono_now()) : ns(clock.now()); };
      readers_ready.fetch_add(1);
      while (!writing.load())
        std::this_thread::yield();
      // Each reading is bracketed by real time: between two readings the clock can have run
      // at most MAX_RATE times the real time from before the first to after the second.
      auto last_real = std::chrono::steady_clock::now();
      int64_t last = read();
      while (!done.load()) {
        const auto real_before = std::chrono::steady_clock::now();
        const int64_t now = read();
        const auto real_after = std::chrono::steady_clock::now();
        if (now < last) {
          ++res.backwards;
          res.worst_back_ns = std::max(res.worst_back_ns, last - now);
        }
        const auto allowed =
            static_cast<int64_t>(MAX_RATE * static_cast<double>(ns(real_after - last_real))) + 1000;
        if (now - last > allowed) {
          ++res.jumps;
          res.worst_jump_ns = std::max(res.worst_jump_ns, now - last - allowed);
        }
        ++res.reads_while_writing;
        last = now;
        last_real = real_before;
      }
    });
  }
  while (readers_ready.load() < READERS)
    std::this_thread::yield();
  const auto start_real = std::chrono::steady_clock::now();
  const auto start_time = host->now();
  writing.store(true);
  long changes = 0;
  // A loaded machine may leave a reader waiting for a while: the writer goes on until every
  // reader has read many times while the rate kept changing.
  auto overlapped = [&] {
    for (const auto& r : results)
      if (r.reads_while_writing.load() < 5000) return false;
    return true;
  };
  for (auto elapsed = 0ms; elapsed < 300ms || (!overlapped() && elapsed < 20s);
       elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
           std::chrono::steady_clock::now() - start_real)) {
    for (double rate : rates) {
      host->set_rate(rate);
      ++changes;
    }
  }
  done.store(true);
  for (auto& t : readers)
    t.join();
  const auto end_time = host->now();
  const auto end_real = std::chrono::steady_clock::now();

  EXPECT_GT(changes, 1000);
  for (int r = 0; r < READERS; ++r) {
    SCOPED_TRACE(r);
    EXPECT_GE(results[r].reads_while_writing.load(), 5000);
    EXPECT_EQ(results[r].backwards, 0) << "worst step back " << results[r].worst_back_ns << " ns";
    EXPECT_EQ(results[r].jumps, 0) << "worst jump " << results[r].worst_jump_ns << " ns";
  }
  EXPECT_GE(end_time, start_time);
  EXPECT_LE(ns(end_time) - ns(start_time),
            static_cast<int64_t>(MAX_RATE * static_cast<double>(ns(end_real - start_real))));
  host->set_rate(1);
  EXPECT_DOUBLE_EQ(guest->rate(), 1);
}

TEST(SharedClock, OpenRefusesWhatIsNoSandboxClock) {
  TempDir dir;
  ASSERT_TRUE(SharedClock::create(dir / "real.clock", START, 12000));
  const std::string real = test::read_file(dir / "real.clock");
  ASSERT_FALSE(real.empty());

  write_file(dir / "short.clock", real.substr(0, real.size() - 1));
  write_file(dir / "empty.clock", "");
  write_file(dir / "zeros.clock", std::string(real.size(), '\0'));
  std::string foreign = real;
  foreign[0] = static_cast<char>(foreign[0] ^ 0x20);  // another magic
  write_file(dir / "foreign.clock", foreign);
  write_file(dir / "text.clock", std::string(real.size() * 4, 'x'));
  fs::create_directory(dir / "dir.clock");

  for (const char* name : {"missing.clock", "short.clock", "empty.clock", "zeros.clock",
                           "foreign.clock", "text.clock", "dir.clock"})
    EXPECT_FALSE(SharedClock::open(dir / name)) << name;
  // The file a host made opens, also when it is longer than the clock (a later version).
  EXPECT_TRUE(SharedClock::open(dir / "real.clock"));
  write_file(dir / "longer.clock", real + std::string(64, '\0'));
  EXPECT_TRUE(SharedClock::open(dir / "longer.clock"));
  EXPECT_FALSE(SharedClock::create(dir / "no" / "such" / "world.clock", START, 1));
}

TEST(ScaledSleeper, RealWaitScalesShortWaitsAloneAndFloorsLongOnes) {
  using std::chrono::hours, std::chrono::minutes, std::chrono::seconds, std::chrono::milliseconds,
      std::chrono::microseconds;
  const struct {
    utils::Duration wait;
    double rate;
    utils::Duration floor;
    utils::Duration real;
  } cases[] = {
      {0s, 12000, 250ms, 0s},
      {-5s, 12000, 250ms, 0s},
      // Below a second: request spacing, scaled alone whatever the floor.
      {milliseconds(600), 12000, 250ms, microseconds(50)},
      {milliseconds(999), 10, 250ms, microseconds(99900)},
      {milliseconds(500), 0.5, 250ms, seconds(1)},
      // A second or more takes at least the floor...
      {1s, 12000, 250ms, 250ms},
      {seconds(30), 60, 250ms, 500ms},
      {seconds(3), 60, 250ms, 250ms},
      // ...but never longer than the wait itself.
      {1s, 12000, 2s, 1s},
      {seconds(5), 12000, minutes(1), seconds(5)},
      // Long waits are scaled.
      {hours(2), 12000, 250ms, 600ms},
      {hours(12), 24000, 250ms, 1800ms},
      {hours(1), 60, 250ms, minutes(1)},
      {1s, 1, 250ms, 1s},
      {seconds(10), 0.5, 250ms, seconds(20)},
  };
  for (const auto& c : cases) {
    const auto got = ScaledSleeper::real_wait(c.wait, c.rate, c.floor);
    EXPECT_NEAR(
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(got).count()),
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(c.real).count()),
        1000.0)
        << "wait " << std::chrono::duration_cast<milliseconds>(c.wait).count() << " ms at rate "
        << c.rate << ", floor " << std::chrono::duration_cast<milliseconds>(c.floor).count()
        << " ms";
  }
}

// The sleeper reads the rate when it sleeps, not when it was made: a bot that joined at one
// rate follows the host's later changes.
TEST(ScaledSleeper, SleepsAtTheRateTheClockHasNow) {
  TempDir dir;
  auto clock = SharedClock::create(dir / "world.clock", START, 1);
  ASSERT_TRUE(clock);
  ScaledSleeper sleeper(*clock, 1ms);
  clock->set_rate(1e6);
  utils::StopFlag stop, finished;
  // Cuts a sleep at a stale rate (an hour) short, so the test fails instead of hanging.
  std::thread guard([&] {
    if (!finished.wait_for(10s)) stop.request_stop();
  });
  const auto before = std::chrono::steady_clock::now();
  const bool stopped = sleeper.sleep_for(std::chrono::hours(1), &stop);  // 3.6 ms at 1e6
  const auto took = std::chrono::steady_clock::now() - before;
  finished.request_stop();
  guard.join();
  EXPECT_FALSE(stopped) << "slept at the rate of the sleeper's construction";
  EXPECT_GE(took, 3600us);
}

}  // namespace
}  // namespace corvane::sandbox
