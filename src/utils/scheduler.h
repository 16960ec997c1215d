#pragma once

#include <functional>
#include <list>
#include <optional>
#include <string>

#include "utils/clock.h"

namespace corvane::utils {

// The longest period a setting may ask for, in hours and in minutes. Far beyond any real use;
// a larger number, once in the clock's nanoseconds, would overflow and run its job back to back.
inline constexpr int MAX_INTERVAL_HOURS = 30 * 24;
inline constexpr int MAX_INTERVAL_MINUTES = MAX_INTERVAL_HOURS * 60;

// Fixed-period timer jobs run by the owner's loop, on the monotonic clock. A job's first run
// falls one period after it is registered and each later run one period after its previous
// run ended, so a slow job never piles up runs. A job may register further jobs; they first
// run on a later pass.
class Scheduler {
 public:
  explicit Scheduler(const Clock& clock) : clock_(clock) {}

  void every(std::string name, Duration period, std::function<void()> work);

  // Runs every job that is due now, earliest due first. A job that throws is logged and
  // keeps its schedule; the loop must outlive one bad run.
  void run_pending();

  std::optional<MonoTime> next_run(const std::string& name) const;

 private:
  struct Job {
    std::string name;
    Duration period;
    std::function<void()> work;
    MonoTime next;
    unsigned long seq;  // registration order breaks ties
  };

  const Clock& clock_;
  std::list<Job> jobs_;  // a list: registering from inside a job must not move the running one
  unsigned long seq_ = 0;
};

}  // namespace corvane::utils
