#pragma once

#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

#include "support/virtual_clock.h"
#include "utils/clock.h"

namespace corvane::platforms::testing_overlap {

// A clock whose first monotonic readings wait (up to `patience`) until `parties` callers read
// it at once. Threads sharing one spacing slot then really race for it: only a lock around
// the reading and the reservation keeps them apart (with the lock, the first caller waits out
// its patience alone and the others follow it).
class MeetingClock final : public utils::Clock {
 public:
  MeetingClock(const test::ManualClock& inner, int parties,
               std::chrono::milliseconds patience = std::chrono::milliseconds(300))
      : inner_(inner), parties_(parties), patience_(patience) {}

  utils::TimePoint now() const override { return inner_.now(); }
  utils::MonoTime mono_now() const override {
    std::unique_lock lock(mu_);
    if (arrived_ < parties_) {
      if (++arrived_ >= parties_) {
        met_.notify_all();
      } else {
        met_.wait_for(lock, patience_, [&] { return arrived_ >= parties_; });
      }
    }
    return inner_.mono_now();
  }

 private:
  const test::ManualClock& inner_;
  const int parties_;
  const std::chrono::milliseconds patience_;
  mutable std::mutex mu_;
  mutable std::condition_variable met_;
  mutable int arrived_ = 0;
};

// Runs `a` and `b` on two threads released together.
template <class A, class B>
void overlap(A&& a, B&& b) {
  std::latch start(2);
  std::thread first([&] {
    start.arrive_and_wait();
    a();
  });
  std::thread second([&] {
    start.arrive_and_wait();
    b();
  });
  first.join();
  second.join();
}

}  // namespace corvane::platforms::testing_overlap
