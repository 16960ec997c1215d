#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace corvane::utils {

struct JsonWriteOptions {
  int indent = -1;           // -1: one line
  bool ensure_ascii = true;  // write non-ASCII characters as \u escapes
};

// Writes `data` so that a reader in another process sees the whole old file or the whole
// new one: a ".tmp_*.json" file in the same directory, flushed to disk, then renamed over
// the target. On failure the temporary file is removed and the error is thrown. The file is
// readable by its owner only.
void write_json_atomic(const std::filesystem::path& path, const nlohmann::json& data,
                       const JsonWriteOptions& options = {});
// The same for text as it stands.
void write_text_atomic(const std::filesystem::path& path, std::string_view text);

enum class ReadStatus {
  Ok,
  Missing,
  Unreadable,  // not a regular file, no permission, a read error
  Malformed,   // read, but not what was expected (JSON only)
};

struct FileRead {
  ReadStatus status = ReadStatus::Missing;
  std::string text;
  std::string error;  // why it was not read; empty when Ok or Missing
};

// Far above any file of ours (settings, control files, .env, maFile); a larger one is not read.
inline constexpr size_t MAX_READ_BYTES = size_t{16} << 20;

// Reads a regular file whole. Anything else at the path (a FIFO, a device, a directory) is
// never read, since reading it may block for ever or never end; nor is a file larger than
// MAX_READ_BYTES, whose text could not even be held.
FileRead read_regular_file(const std::filesystem::path& path);

struct JsonRead {
  ReadStatus status = ReadStatus::Missing;
  nlohmann::json value;
  std::string error;
};

// A JSON file through read_regular_file and the depth-limited parser: text that is not JSON,
// or nests deeper than any file of ours does, is Malformed.
JsonRead read_json_file(const std::filesystem::path& path);

// A directory only the user may enter (parents are created as usual). Errors are ignored:
// whoever writes into it reports them.
void create_private_dir(const std::filesystem::path& dir);
// An empty file readable by its owner only, when nothing is at the path yet.
void create_private_file(const std::filesystem::path& path);

}  // namespace corvane::utils
