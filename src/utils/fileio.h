#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

namespace corvane::utils {

struct JsonWriteOptions {
  int indent = -1;           // -1: one line
  bool ensure_ascii = true;  // write non-ASCII characters as \u escapes
};

// Writes `data` so that a reader in another process sees the whole old file or the whole
// new one: a ".tmp_*.json" file in the same directory, flushed to disk, then renamed over
// the target. On failure the temporary file is removed and the error is thrown.
void write_json_atomic(const std::filesystem::path& path, const nlohmann::json& data,
                       const JsonWriteOptions& options = {});

}  // namespace corvane::utils
