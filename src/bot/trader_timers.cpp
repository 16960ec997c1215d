/*
 * Runs each delayed call on its own thread and keeps that thread in timers_ under mu_ until it is
 * joined. A shared done flag, set as the thread ends, lets start join only finished threads, so
 * that join does not wait. join_all takes the list out under the lock and joins outside it, so a
 * running call can still reach start. stop raises the flag before joining so that pending sleeps
 * end and their calls are skipped.
 */
#include "bot/trader_timers.h"

#include <exception>

#include "utils/log.h"

namespace corvane::bot {

FollowUpTimers::FollowUpTimers(utils::Sleeper& sleeper) : sleeper_(sleeper) {}

FollowUpTimers::~FollowUpTimers() {
  stop();
}

void FollowUpTimers::start(utils::Duration delay, std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (stop_.stop_requested()) return;
  reap_finished_locked();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, delay, fn = std::move(fn), done] {
    // A true result from sleep_for is taken as a cut-short wait, and fn is then not called.
    if (!sleeper_.sleep_for(delay, &stop_)) {
      try {
        fn();
      } catch (const std::exception& e) {
        log::error("Ошибка отложенной задачи: {}", e.what());
      } catch (...) {
        log::error("Ошибка отложенной задачи");
      }
    }
    // The flag is set after a throw or a skip too, so reap_finished_locked can always join the
    // thread.
    done->store(true);
  });
  timers_.push_back({std::move(thread), std::move(done)});
}

void FollowUpTimers::reap_finished_locked() {
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
}

void FollowUpTimers::join_all() {
  std::vector<Timer> timers;
  {
    std::lock_guard lock(mu_);
    timers.swap(timers_);
  }
  for (auto& t : timers)
    t.thread.join();
}

void FollowUpTimers::stop() {
  stop_.request_stop();
  join_all();
}

}  // namespace corvane::bot
