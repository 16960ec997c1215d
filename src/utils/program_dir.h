#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::utils {

// CORVANE_HOME when set, else the directory that holds the executable.
std::filesystem::path program_directory();

// Keeps a copy of the CA bundle libcurl trusts as `dir`/cacert.pem and points SSL_CERT_FILE
// and REQUESTS_CA_BUNDLE at it. `source` overrides the bundle to copy (tests). Never throws:
// a failure leaves the environment as it was.
void pin_ca_bundle(const std::filesystem::path& dir,
                   std::optional<std::filesystem::path> source = std::nullopt);

// The pinned bundle in `dir` when it is there, else empty (libcurl's own bundle applies).
std::string pinned_ca_file(const std::filesystem::path& dir);

}  // namespace corvane::utils
