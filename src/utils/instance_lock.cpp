#include "utils/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::utils {

namespace {

int open_lock_file(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool try_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

std::optional<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file) {
  const int fd = open_lock_file(file);
  if (fd < 0) return std::nullopt;
  if (!try_lock(fd)) {
    ::close(fd);
    return std::nullopt;
  }
  return InstanceLock(fd);
}

bool InstanceLock::held(const std::filesystem::path& file) {
  const int fd = open_lock_file(file);
  if (fd < 0) return false;
  const bool free = try_lock(fd);
  ::close(fd);  // releases the lock just taken
  return !free;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace corvane::utils
