#include "sandbox/clock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace corvane::sandbox {

namespace {

constexpr uint64_t MAGIC = 0x434f5256414e4531ULL;  // "CORVANE1"

int64_t real_mono_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             utils::MonoClock::now().time_since_epoch())
      .count();
}

// Sandbox nanoseconds in `real_ns` of real time at `rate_micro` millionths.
int64_t scale(int64_t real_ns, int64_t rate_micro) {
  return static_cast<int64_t>(static_cast<double>(real_ns) * static_cast<double>(rate_micro) / 1e6);
}

}  // namespace

// One writer (the host), any number of readers in any process: a sequence lock over plain
// atomics in shared memory (lock-free atomics work across processes).
struct SharedClock::Shared {
  std::atomic<uint64_t> magic;
  std::atomic<uint64_t> seq;
  std::atomic<int64_t> base_real_ns;  // real monotonic reading at the anchor
  std::atomic<int64_t> base_wall_ns;  // sandbox wall time at the anchor
  std::atomic<int64_t> base_mono_ns;  // sandbox monotonic time at the anchor
  std::atomic<int64_t> rate_micro;    // speed factor, millionths
};
static_assert(std::atomic<int64_t>::is_always_lock_free);

namespace {

SharedClock::Shared* map_file(const std::filesystem::path& file, bool create) {
  const int fd = ::open(
      file.c_str(), create ? (O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC) : (O_RDWR | O_CLOEXEC), 0600);
  if (fd < 0) return nullptr;
  const size_t size = sizeof(SharedClock::Shared);
  if (create && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    return nullptr;
  }
  if (!create && ::lseek(fd, 0, SEEK_END) < static_cast<off_t>(size)) {
    ::close(fd);
    return nullptr;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return p == MAP_FAILED ? nullptr : static_cast<SharedClock::Shared*>(p);
}

}  // namespace

std::unique_ptr<SharedClock> SharedClock::create(const std::filesystem::path& file,
                                                 utils::TimePoint start, double rate) {
  Shared* s = map_file(file, true);
  if (!s) return nullptr;
  const int64_t real = real_mono_ns();
  s->seq.store(0);
  s->base_real_ns.store(real);
  s->base_wall_ns.store(
      std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
  s->base_mono_ns.store(real);
  s->rate_micro.store(std::llround(std::max(rate, 1e-6) * 1e6));
  s->magic.store(MAGIC, std::memory_order_release);
  return std::unique_ptr<SharedClock>(new SharedClock(s));
}

std::unique_ptr<SharedClock> SharedClock::open(const std::filesystem::path& file) {
  Shared* s = map_file(file, false);
  if (!s) return nullptr;
  if (s->magic.load(std::memory_order_acquire) != MAGIC) {
    ::munmap(s, sizeof(Shared));
    return nullptr;
  }
  return std::unique_ptr<SharedClock>(new SharedClock(s));
}

SharedClock::~SharedClock() {
  ::munmap(s_, sizeof(Shared));
}

SharedClock::Reading SharedClock::read() const {
  for (;;) {
    const uint64_t before = s_->seq.load(std::memory_order_acquire);
    if (before & 1) continue;  // the host is writing
    const int64_t base_real = s_->base_real_ns.load(std::memory_order_relaxed);
    const int64_t base_wall = s_->base_wall_ns.load(std::memory_order_relaxed);
    const int64_t base_mono = s_->base_mono_ns.load(std::memory_order_relaxed);
    const int64_t rate = s_->rate_micro.load(std::memory_order_relaxed);
    // Real time is taken inside the window: taken after it, a reading could apply the old
    // rate past a change the host made meanwhile, ahead of or behind every later reading.
    const int64_t real = real_mono_ns();
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s_->seq.load(std::memory_order_relaxed) != before) continue;
    const int64_t scaled = scale(real - base_real, rate);
    return {base_wall + scaled, base_mono + scaled};
  }
}

utils::TimePoint SharedClock::now() const {
  return utils::TimePoint(
      std::chrono::duration_cast<utils::Duration>(std::chrono::nanoseconds(read().wall_ns)));
}

utils::MonoTime SharedClock::mono_now() const {
  return utils::MonoTime(std::chrono::duration_cast<utils::MonoClock::duration>(
      std::chrono::nanoseconds(read().mono_ns)));
}

double SharedClock::rate() const {
  return static_cast<double>(s_->rate_micro.load(std::memory_order_acquire)) / 1e6;
}

void SharedClock::set_rate(double rate) {
  s_->seq.fetch_add(1, std::memory_order_acq_rel);  // odd: readers retry
  std::atomic_thread_fence(std::memory_order_release);
  // The new anchor is the reading at one real instant, taken while readers are turned away:
  // every reading before it is at most the anchor, every one after at least. The host is the
  // only writer, so the bases cannot change under it.
  const int64_t real = real_mono_ns();
  const int64_t scaled = scale(real - s_->base_real_ns.load(std::memory_order_relaxed),
                               s_->rate_micro.load(std::memory_order_relaxed));
  s_->base_wall_ns.store(s_->base_wall_ns.load(std::memory_order_relaxed) + scaled,
                         std::memory_order_relaxed);
  s_->base_mono_ns.store(s_->base_mono_ns.load(std::memory_order_relaxed) + scaled,
                         std::memory_order_relaxed);
  s_->base_real_ns.store(real, std::memory_order_relaxed);
  s_->rate_micro.store(std::llround(std::max(rate, 1e-6) * 1e6), std::memory_order_relaxed);
  s_->seq.fetch_add(1, std::memory_order_release);
}

utils::Duration ScaledSleeper::real_wait(utils::Duration d, double rate, utils::Duration floor) {
  if (d <= utils::Duration::zero()) return utils::Duration::zero();
  const auto scaled =
      std::chrono::duration_cast<utils::Duration>(std::chrono::duration<double, std::nano>(
          static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) /
          rate));
  if (d < std::chrono::seconds(1)) return scaled;
  return std::max(scaled, std::min(d, floor));
}

bool ScaledSleeper::sleep_for(utils::Duration d, utils::StopFlag* stop) {
  const auto real = real_wait(d, clock_.rate(), floor_);
  if (stop) return stop->wait_for(real);
  std::this_thread::sleep_for(real);
  return false;
}

}  // namespace corvane::sandbox
