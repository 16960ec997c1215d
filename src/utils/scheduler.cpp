#include "utils/scheduler.h"

#include <algorithm>
#include <exception>

#include "utils/log.h"

namespace corvane::utils {

void Scheduler::every(std::string name, Duration period, std::function<void()> work) {
  jobs_.push_back(Job{std::move(name), period, std::move(work), clock_.now() + period, seq_++});
}

void Scheduler::run_pending() {
  const TimePoint now = clock_.now();
  std::vector<size_t> due;
  for (size_t i = 0; i < jobs_.size(); ++i) {
    if (jobs_[i].next <= now) due.push_back(i);
  }
  std::sort(due.begin(), due.end(), [this](size_t a, size_t b) {
    if (jobs_[a].next != jobs_[b].next) return jobs_[a].next < jobs_[b].next;
    return jobs_[a].seq < jobs_[b].seq;
  });
  for (size_t i : due) {
    Job& job = jobs_[i];
    try {
      job.work();
    } catch (const std::exception& e) {
      log::error("Ошибка задачи {}: {}", job.name, e.what());
    } catch (...) {
      log::error("Ошибка задачи {}: неизвестная ошибка", job.name);
    }
    job.next = clock_.now() + job.period;
  }
}

std::optional<TimePoint> Scheduler::next_run(const std::string& name) const {
  for (const auto& j : jobs_) {
    if (j.name == name) return j.next;
  }
  return std::nullopt;
}

}  // namespace corvane::utils
