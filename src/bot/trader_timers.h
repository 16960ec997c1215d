#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "utils/clock.h"

namespace corvane::bot {

// One-shot delayed calls, each on a short-lived thread of its own that this object owns:
// started here, joined here (finished ones at the next start, the rest at stop or
// destruction). The wait goes through the injected Sleeper, so tests run it in virtual time.
class FollowUpTimers {
 public:
  explicit FollowUpTimers(utils::Sleeper& sleeper);
  ~FollowUpTimers();
  FollowUpTimers(const FollowUpTimers&) = delete;
  FollowUpTimers& operator=(const FollowUpTimers&) = delete;

  // Calls `fn` after `delay` on a new thread; a failure of `fn` is logged, never raised.
  // Ignored once stop() has been called.
  void start(utils::Duration delay, std::function<void()> fn);
  // Waits until every call started so far has run (tests; a graceful end).
  void join_all();
  // Cuts pending waits short (their calls are dropped) and joins every thread.
  void stop();

 private:
  struct Timer {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_finished_locked();

  utils::Sleeper& sleeper_;
  utils::StopFlag stop_;
  std::mutex mu_;
  std::vector<Timer> timers_;
};

}  // namespace corvane::bot
