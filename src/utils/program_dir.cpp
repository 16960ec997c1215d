/*
 * Finds the program's directory and keeps a pinned copy of the CA bundle libcurl uses there.
 * pin_ca_bundle reads that bundle (or a given source), rewrites dir/cacert.pem through a temporary
 * file and rename only when the contents differ, then points SSL_CERT_FILE and REQUESTS_CA_BUNDLE
 * at it. pinned_ca_file reports that path, or empty when no such entry exists.
 */
#include "utils/program_dir.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace corvane::utils {

namespace fs = std::filesystem;

fs::path program_directory() {
  // An empty CORVANE_HOME counts as unset; a relative value is made absolute against the current
  // directory.
  if (const char* home = std::getenv("CORVANE_HOME"); home && *home) {
    return fs::absolute(home);
  }
  std::error_code ec;
  // On Linux /proc/self/exe resolves to the running binary; when it cannot be read, the current
  // directory is used, or an empty path if even that fails.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) return exe.parent_path();
  return fs::current_path(ec);
}

namespace {

std::optional<fs::path> curl_ca_bundle() {
  CURL* h = curl_easy_init();
  if (!h) return std::nullopt;
  char* path = nullptr;
  std::optional<fs::path> out;
  if (curl_easy_getinfo(h, CURLINFO_CAINFO, &path) == CURLE_OK && path && *path) out = path;
  curl_easy_cleanup(h);
  return out;
}

}  // namespace

namespace {

std::optional<std::string> read_whole(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Another process may be starting with the bundle at the same moment: it must find the old
// file or the new one whole, never half of it.
bool replace_atomically(const fs::path& dest, const std::string& data) {
  std::string tmpl = (dest.parent_path() / ".cacert_XXXXXX").string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  bool ok = true;
  // write may take only part of the buffer, so the loop advances until everything is written;
  // EINTR retries, and a zero-byte write counts as failure so the loop cannot spin.
  for (std::string_view left = data; ok && !left.empty();) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) left.remove_prefix(static_cast<size_t>(n));
  }
  // The data reaches the disk before the rename makes it visible under the final name, and the
  // temporary file sits beside the destination so the rename stays on one filesystem.
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmpl.c_str(), dest.c_str()) == 0;
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

}  // namespace

void pin_ca_bundle(const fs::path& dir, std::optional<fs::path> source) {
  try {
    if (!source) source = curl_ca_bundle();
    const fs::path dest = fs::absolute(dir / "cacert.pem");
    if (source) {
      const auto fresh = read_whole(*source);
      // Only a non-empty source that differs from the pinned copy is written, so an unchanged
      // bundle causes no write and an empty read never wipes the pinned copy.
      if (fresh && !fresh->empty() && read_whole(dest) != fresh) replace_atomically(dest, *fresh);
    }
    std::error_code ec;
    if (fs::is_regular_file(dest, ec)) {
      ::setenv("SSL_CERT_FILE", dest.c_str(), 1);
      ::setenv("REQUESTS_CA_BUNDLE", dest.c_str(), 1);
    }
  } catch (...) {
    // Start-up goes on without a pinned bundle.
  }
}

std::string pinned_ca_file(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto file = dir / "cacert.pem";
  return std::filesystem::exists(file, ec) ? file.string() : std::string();
}

}  // namespace corvane::utils
