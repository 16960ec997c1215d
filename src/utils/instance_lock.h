#pragma once

#include <filesystem>
#include <optional>

namespace corvane::utils {

// An exclusive lock on a file, held for the object's life. The kernel drops it when the
// process ends, however it ends, so a crashed holder never leaves it stuck.
class InstanceLock {
 public:
  // The lock, or nothing when another process holds it (or the file cannot be opened).
  static std::optional<InstanceLock> acquire(const std::filesystem::path& file);
  // Whether some process holds the lock right now.
  static bool held(const std::filesystem::path& file);

  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace corvane::utils
