#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace corvane::utils {

// An exclusive lock on a file, held for the object's life. The kernel drops it when the
// process ends, however it ends, so a crashed holder never leaves it stuck. The holder's
// process id is written into the file, so another program can name the holder.
class InstanceLock {
 public:
  // The lock, or nothing when another holder has it (or the file cannot be opened).
  static std::optional<InstanceLock> acquire(const std::filesystem::path& file);
  // Whether some holder has the lock right now. Only looks: never takes the lock, not even for
  // a moment, so a holder starting at the same time is never turned away by the look.
  static bool held(const std::filesystem::path& file);
  // The process id the holder wrote, while the lock is held; nothing otherwise.
  static std::optional<pid_t> holder_pid(const std::filesystem::path& file);

  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace corvane::utils
