/*
 * Wall-clock, stop-flag and sleeper helpers shared by the rest of the program. A sleeper given a
 * StopFlag waits on that flag's condition variable, so request_stop cuts the sleep short; without
 * a flag it simply sleeps.
 */
#include "utils/clock.h"

#include <thread>

namespace corvane::utils {

double Clock::epoch_seconds() const {
  return std::chrono::duration<double>(now().time_since_epoch()).count();
}

void StopFlag::request_stop() {
  {
    // The flag is stored under mu_ so the store cannot land between a waiter's predicate check and
    // its wait, which would lose the wakeup.
    std::lock_guard lock(mu_);
    stopped_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

bool StopFlag::wait_for(Duration d) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, d, [this] { return stopped_.load(std::memory_order_acquire); });
}

bool SystemSleeper::sleep_for(Duration d, StopFlag* stop) {
  if (stop) return stop->wait_for(d);
  std::this_thread::sleep_for(d);
  return false;
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

Sleeper& system_sleeper() {
  static SystemSleeper sleeper;
  return sleeper;
}

}  // namespace corvane::utils
