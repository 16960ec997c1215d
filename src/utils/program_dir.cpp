#include "utils/program_dir.h"

#include <curl/curl.h>

#include <cstdlib>
#include <system_error>

namespace corvane::utils {

namespace fs = std::filesystem;

fs::path program_directory() {
  if (const char* home = std::getenv("CORVANE_HOME"); home && *home) {
    return fs::absolute(home);
  }
  std::error_code ec;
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

void pin_ca_bundle(const fs::path& dir, std::optional<fs::path> source) {
  try {
    if (!source) source = curl_ca_bundle();
    const fs::path dest = fs::absolute(dir / "cacert.pem");
    std::error_code ec;
    const bool have_source = source && fs::is_regular_file(*source, ec);
    const bool have_dest = fs::exists(dest, ec);
    if (have_source && (!have_dest || fs::file_size(*source, ec) != fs::file_size(dest, ec))) {
      fs::copy_file(*source, dest, fs::copy_options::overwrite_existing, ec);
    }
    if (fs::exists(dest, ec)) {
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
