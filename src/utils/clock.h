#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane::utils {

using SysClock = std::chrono::system_clock;
using TimePoint = SysClock::time_point;
using Duration = SysClock::duration;
using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;

// Two readings, injectable so tests can move them without waiting. Wall time is for stamps,
// keys and log lines; every interval, spacing, back-off and expiry uses the monotonic one,
// so a step of the system clock never stalls or hurries the robot.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual MonoTime mono_now() const = 0;
  double epoch_seconds() const;
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return SysClock::now(); }
  MonoTime mono_now() const override { return MonoClock::now(); }
};

// A stop request that wakes anyone sleeping on it.
class StopFlag {
 public:
  void request_stop();
  bool stop_requested() const { return stopped_.load(std::memory_order_acquire); }
  // Waits up to `d`; true when the stop was requested.
  bool wait_for(Duration d);

 private:
  std::atomic<bool> stopped_{false};
  std::mutex mu_;
  std::condition_variable cv_;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Sleeps for `d`, cut short by `stop`; returns true when stopped.
  virtual bool sleep_for(Duration d, StopFlag* stop = nullptr) = 0;
};

class SystemSleeper final : public Sleeper {
 public:
  bool sleep_for(Duration d, StopFlag* stop = nullptr) override;
};

// Process-wide system clock and sleeper for production owners.
Clock& system_clock();
Sleeper& system_sleeper();

}  // namespace corvane::utils
