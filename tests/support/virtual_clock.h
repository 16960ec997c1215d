#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "utils/clock.h"

namespace corvane::test {

// A clock that moves only when told to. advance() moves both readings; set_wall() steps the
// wall reading alone, as an NTP correction or a user changing the system time would.
class ManualClock final : public utils::Clock {
 public:
  explicit ManualClock(
      utils::TimePoint start = utils::TimePoint(std::chrono::seconds(1'800'000'000)))
      : now_(start) {}
  utils::TimePoint now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  utils::MonoTime mono_now() const override {
    std::lock_guard lock(mu_);
    return mono_;
  }
  void advance(utils::Duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
    mono_ += std::chrono::duration_cast<utils::MonoClock::duration>(d);
  }
  void set_wall(utils::TimePoint t) {
    std::lock_guard lock(mu_);
    now_ = t;
  }

 private:
  mutable std::mutex mu_;
  utils::TimePoint now_;
  utils::MonoTime mono_{std::chrono::hours(1000)};
};

// Sleeping moves the manual clock forward at once and records the request.
class ManualSleeper final : public utils::Sleeper {
 public:
  explicit ManualSleeper(ManualClock& clock) : clock_(clock) {}
  bool sleep_for(utils::Duration d, utils::StopFlag* stop = nullptr) override {
    {
      std::lock_guard lock(mu_);
      sleeps_.push_back(d);
    }
    if (stop && stop->stop_requested()) return true;
    clock_.advance(d);
    return stop && stop->stop_requested();
  }
  std::vector<utils::Duration> sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

 private:
  ManualClock& clock_;
  mutable std::mutex mu_;
  std::vector<utils::Duration> sleeps_;
};

}  // namespace corvane::test
