#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace corvane::test {

inline mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// A umask that would leave files readable by all, so only explicit modes keep them private.
class OpenUmask {
 public:
  OpenUmask() : old_(::umask(022)) {}
  ~OpenUmask() { ::umask(old_); }
  OpenUmask(const OpenUmask&) = delete;
  OpenUmask& operator=(const OpenUmask&) = delete;

 private:
  mode_t old_;
};

}  // namespace corvane::test
