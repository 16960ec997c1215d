#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "utils/clock.h"

namespace corvane::sandbox {

// Sandbox time: the real monotonic clock run `rate` times faster from an anchor. It lives in a
// small mapped file, so the panel that hosts the world and a bot it starts read one clock, and
// a change of rate (slow time while a purchase waits for the user) reaches both at once.
class SharedClock final : public utils::Clock {
 public:
  // Creates the file afresh (the world's host): sandbox time starts at `start` and runs `rate`
  // times faster than real time. Null when the file cannot be made.
  static std::unique_ptr<SharedClock> create(const std::filesystem::path& file,
                                             utils::TimePoint start, double rate);
  // Maps the file a host made; null when it is missing or not a sandbox clock.
  static std::unique_ptr<SharedClock> open(const std::filesystem::path& file);
  ~SharedClock() override;
  SharedClock(const SharedClock&) = delete;
  SharedClock& operator=(const SharedClock&) = delete;

  utils::TimePoint now() const override;
  utils::MonoTime mono_now() const override;
  double rate() const;
  // From now on time runs at `rate`; both readings go on from where they are.
  void set_rate(double rate);

  struct Shared;

 private:
  explicit SharedClock(Shared* shared) : s_(shared) {}
  struct Reading {
    int64_t wall_ns;
    int64_t mono_ns;
  };
  Reading read() const;

  Shared* s_;
};

// Sleeps in sandbox time: `d` takes d / rate of real time. A wait of a second or more takes at
// least `floor` of real time, so loops that tick in sandbox seconds do not spin; shorter waits
// (request spacing) are scaled alone.
class ScaledSleeper final : public utils::Sleeper {
 public:
  explicit ScaledSleeper(const SharedClock& clock,
                         utils::Duration floor = std::chrono::milliseconds(250))
      : clock_(clock), floor_(floor) {}
  bool sleep_for(utils::Duration d, utils::StopFlag* stop = nullptr) override;
  // The real time a sandbox wait of `d` takes at `rate`.
  static utils::Duration real_wait(utils::Duration d, double rate, utils::Duration floor);

 private:
  const SharedClock& clock_;
  utils::Duration floor_;
};

}  // namespace corvane::sandbox
