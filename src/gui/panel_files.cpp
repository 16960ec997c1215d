/*
 * Reads and writes the JSON files the panel shares with the bot in the program directory. Every
 * reader goes through read_object, which gives an object or nothing, so a missing, unreadable or
 * non-object file becomes a default rather than an error. The control files are also size-checked
 * first. Writers go through write_json_atomic and pass its failures up, while removals ignore
 * theirs. A stop request deletes any earlier report before the request exists.
 */
#include "gui/panel_files.h"

#include <cmath>
#include <system_error>

#include "utils/control_files.h"
#include "utils/fileio.h"
#include "utils/json_read.h"
#include "utils/settings.h"

namespace corvane::gui {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The control files hold a few members. They are read on the event thread every two seconds,
// so anything far larger is not one of ours and is passed over instead of read.
constexpr std::uintmax_t kControlFileLimit = 64 * 1024;

// A limit of 0 skips the size check. A size that cannot be read does not stop the read either; the
// read then succeeds or fails on its own.
std::optional<json> read_object(const fs::path& path, std::uintmax_t limit = 0) {
  if (limit > 0) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!ec && size > limit) return std::nullopt;
  }
  utils::JsonRead r = utils::read_json_file(path);
  if (r.status != utils::ReadStatus::Ok || !r.value.is_object()) return std::nullopt;
  return std::move(r.value);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

ShutdownReport::Count count_of(const json& report, const char* key) {
  const auto n = utils::json_number(utils::json_get(report, key));
  if (!n) return 0LL;
  // Whole values under 9e15 in magnitude become integers, since each such double converts to long
  // long exactly: 3.0 gives 3, while 2.5 or 1e16 stay doubles.
  if (std::trunc(*n) == *n && std::fabs(*n) < 9.0e15) return static_cast<long long>(*n);
  return *n;
}

bool is_zero(const ShutdownReport::Count& c) {
  return std::visit([](auto v) { return v == 0; }, c);
}

}  // namespace

json read_settings(const fs::path& dir) {
  auto obj = read_object(dir / utils::SETTINGS_FILE);
  if (!obj) return json::object();
  try {
    // The migration changes only this in-memory copy; the file on disk is left as it was.
    utils::migrate_settings(*obj);
  } catch (...) {
    // A migration that fails leaves the map as it was read.
  }
  return std::move(*obj);
}

void write_settings(const fs::path& dir, const json& values) {
  // Read-modify-write: starting from the current file keeps every key `values` does not name. A
  // non-object `values` changes nothing, but the map is still written back.
  json current = read_settings(dir);
  if (values.is_object()) {
    for (const auto& [key, value] : values.items())
      current[key] = value;
  }
  utils::write_json_atomic(dir / utils::SETTINGS_FILE, current,
                           utils::JsonWriteOptions{.indent = 2, .ensure_ascii = false});
}

void write_control(const fs::path& dir, bool paused) {
  utils::write_json_atomic(dir / utils::GUI_CONTROL_FILE, json{{"paused", paused}});
}

void request_bot_shutdown(const fs::path& dir) {
  remove_shutdown_report(dir);
  utils::write_json_atomic(dir / utils::SHUTDOWN_FILE, json{{"requested", true}});
}

void clear_bot_shutdown(const fs::path& dir) {
  remove_quietly(dir / utils::SHUTDOWN_FILE);
}

bool ShutdownReport::empty() const {
  return is_zero(removed) && is_zero(failed);
}

std::optional<ShutdownReport> read_shutdown_report(const fs::path& dir) {
  const auto obj = read_object(dir / utils::SHUTDOWN_REPORT_FILE, kControlFileLimit);
  if (!obj) return std::nullopt;
  return ShutdownReport{count_of(*obj, "removed"), count_of(*obj, "failed")};
}

void remove_shutdown_report(const fs::path& dir) {
  remove_quietly(dir / utils::SHUTDOWN_REPORT_FILE);
}

bool read_state_paused(const fs::path& dir) {
  // The first file holding an object decides, even without `paused`: a bot_state.json lacking the
  // key gives false and gui_control.json is not read.
  for (const char* name : {utils::STATE_FILE, utils::GUI_CONTROL_FILE}) {
    if (const auto obj = read_object(dir / name, kControlFileLimit))
      return utils::json_truthy(utils::json_get(*obj, "paused"));
  }
  return false;
}

}  // namespace corvane::gui
