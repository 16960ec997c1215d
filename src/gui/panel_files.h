#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

// The panel's side of the files it shares with the bot process. Every function takes the
// program directory; JSON files are written atomically, so the bot never reads half a file.
namespace corvane::gui {

// settings.json as an object, with the retired keys migrated in memory; a missing, unreadable
// or non-object file gives an empty object.
nlohmann::json read_settings(const std::filesystem::path& dir);
// Overlays `values` (an object) on the current file and writes the whole map back, indented by
// 2, non-ASCII text unescaped. Keys the panel does not know are kept. Throws on a failed write.
void write_settings(const std::filesystem::path& dir, const nlohmann::json& values);

// gui_control.json = {"paused": paused}. Throws on a failed write.
void write_control(const std::filesystem::path& dir, bool paused);
// Removes an old stop report (failure ignored), then writes gui_shutdown.json. Throws on a
// failed write of the request.
void request_bot_shutdown(const std::filesystem::path& dir);
// Removes gui_shutdown.json; failures are ignored.
void clear_bot_shutdown(const std::filesystem::path& dir);

// The bot's stop report. A count is shown as it stands: a whole number as an integer, anything
// else that is a number as it is; absent or not a number reads 0.
struct ShutdownReport {
  using Count = std::variant<long long, double>;
  Count removed = 0LL;
  Count failed = 0LL;
  bool empty() const;  // both counts 0: there was nothing to withdraw
};
// shutdown_report.json; nothing when it is missing, unreadable or not a JSON object.
std::optional<ShutdownReport> read_shutdown_report(const std::filesystem::path& dir);
// Removes shutdown_report.json; failures are ignored.
void remove_shutdown_report(const std::filesystem::path& dir);

// The pause flag: bot_state.json first, gui_control.json second; the first that exists and
// holds a JSON object gives its `paused` (missing: false). Neither: false.
bool read_state_paused(const std::filesystem::path& dir);

}  // namespace corvane::gui
