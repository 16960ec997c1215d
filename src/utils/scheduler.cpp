/*
 * Runs named fixed-period jobs when the owner's loop calls run_pending, ordering the due ones by
 * due time, then by registration order.
 */
#include "utils/scheduler.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "utils/log.h"

namespace corvane::utils {

void Scheduler::every(std::string name, Duration period, std::function<void()> work) {
  jobs_.push_back(
      Job{std::move(name), period, std::move(work), clock_.mono_now() + period, seq_++});
}

void Scheduler::run_pending() {
  const MonoTime now = clock_.mono_now();
  // Due jobs are picked before any of them runs, so a job registered during this pass waits for a
  // later one.
  std::vector<Job*> due;
  for (Job& job : jobs_) {
    if (job.next <= now) due.push_back(&job);
  }
  std::sort(due.begin(), due.end(), [](const Job* a, const Job* b) {
    if (a->next != b->next) return a->next < b->next;
    return a->seq < b->seq;
  });
  for (Job* job : due) {
    try {
      job->work();
    } catch (const std::exception& e) {
      log::error("Ошибка задачи {}: {}", job->name, e.what());
    } catch (...) {
      log::error("Ошибка задачи {}: неизвестная ошибка", job->name);
    }
    // The next run counts from when this run ended: a 10-minute job that takes 2 minutes next
    // starts 12 minutes after its last start.
    job->next = clock_.mono_now() + job->period;
  }
}

std::optional<MonoTime> Scheduler::next_run(const std::string& name) const {
  for (const auto& j : jobs_) {
    if (j.name == name) return j.next;
  }
  return std::nullopt;
}

}  // namespace corvane::utils
