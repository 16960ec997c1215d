/*
 * Table-driven tests of the panel's file helpers. Most rows get a fresh TempDir, lay out what sits
 * at a control-file path (nothing, some text, or a directory), then check what the reader returns.
 * The tests cover the pause flag, read from the state file and falling back to the command file,
 * and the shutdown report with its counts. They also cover settings, which are migrated on read
 * and merged on write, and the pause and stop-request files the panel writes. Each row's name is
 * streamed into its failure message, so a failing case names itself.
 */
#include "gui/panel_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using gui::ShutdownReport;
using nlohmann::json;

// A file's content, or a directory in its place, or nothing at all.
struct FileSpec {
  // No text and no directory means lay leaves the path missing.
  std::optional<std::string> text;
  bool directory = false;
};
const FileSpec kAbsent{};
FileSpec text(std::string t) {
  return {std::move(t), false};
}
const FileSpec kDirectory{std::nullopt, true};

// The directory is made before any text is written; kAbsent creates nothing.
void lay(const fs::path& path, const FileSpec& spec) {
  if (spec.directory) fs::create_directory(path);
  if (spec.text) write_file(path, *spec.text);
}

// Valid JSON that says paused, padded past 100 KiB; the row expecting false shows the reader
// passes over a file this large despite its content.
std::string big_json_with_pause() {
  return R"({"paused": true, "pad": ")" + std::string(100 * 1024, 'x') + "\"}";
}

// The state file decides whenever it parses as an object, even without the member; the command
// file counts only when the state file is missing or unusable.
TEST(PanelFiles, PauseFlagFromTheStateFileThenTheCommandFile) {
  const struct {
    const char* name;
    FileSpec state;
    FileSpec control;
    bool paused;
  } rows[] = {
      {"neither file", kAbsent, kAbsent, false},
      {"state says paused", text(R"({"paused": true})"), kAbsent, true},
      {"state wins over the command", text(R"({"paused": false})"), text(R"({"paused": true})"),
       false},
      {"no state: the command", kAbsent, text(R"({"paused": true})"), true},
      {"state without the member: not paused", text(R"({"cf_cursor": null})"),
       text(R"({"paused": true})"), false},
      {"half-written state is passed over", text(R"({"paused": tr)"), text(R"({"paused": true})"),
       true},
      {"empty state is passed over", text(""), text(R"({"paused": true})"), true},
      {"state that is no object is passed over", text("[true]"), text(R"({"paused": true})"), true},
      {"a directory as state is passed over", kDirectory, text(R"({"paused": true})"), true},
      {"a huge state file is passed over", text(big_json_with_pause()), kAbsent, false},
      {"both unreadable", text("not json"), text("{"), false},
  };
  // A new TempDir per row keeps one row's files from being read by the next.
  for (const auto& row : rows) {
    TempDir home;
    lay(home / "bot_state.json", row.state);
    lay(home / "gui_control.json", row.control);
    EXPECT_EQ(gui::read_state_paused(home.path()), row.paused) << row.name;
  }
}

TEST(PanelFiles, StopReportCountsAsTheyStand) {
  const struct {
    const char* name;
    FileSpec file;
    // nullopt means the reader returns no report for this file.
    std::optional<ShutdownReport> report;
  } rows[] = {
      {"missing", kAbsent, std::nullopt},
      {"half-written", text(R"({"removed": 3, "fai)"), std::nullopt},
      {"not an object", text("[3, 1]"), std::nullopt},
      {"a directory", kDirectory, std::nullopt},
      {"three removed, one failed", text(R"({"removed": 3, "failed": 1, "done": true})"),
       ShutdownReport{3LL, 1LL}},
      {"withdrawal broke off", text(R"({"removed": 0, "failed": -1, "done": true})"),
       ShutdownReport{0LL, -1LL}},
      {"counts absent read 0", text(R"({"done": true})"), ShutdownReport{0LL, 0LL}},
      {"a count that is no number reads 0", text(R"({"removed": "many", "failed": null})"),
       ShutdownReport{0LL, 0LL}},
      {"a fraction stays a fraction", text(R"({"removed": 2.5, "failed": 0})"),
       ShutdownReport{2.5, 0LL}},
  };
  for (const auto& row : rows) {
    TempDir home;
    lay(home / "shutdown_report.json", row.file);
    const auto got = gui::read_shutdown_report(home.path());
    // Presence is checked first and stops the test on a mismatch, so row.report is never
    // dereferenced when it is empty.
    ASSERT_EQ(got.has_value(), row.report.has_value()) << row.name;
    if (!got) continue;
    EXPECT_EQ(got->removed, row.report->removed) << row.name;
    EXPECT_EQ(got->failed, row.report->failed) << row.name;
  }
  // Only zero removed and zero failed is empty; failed = -1 marks a withdrawal that broke off.
  EXPECT_TRUE((ShutdownReport{0LL, 0LL}.empty()));
  EXPECT_FALSE((ShutdownReport{0LL, -1LL}.empty())) << "a broken-off withdrawal is no empty stop";
}

TEST(PanelFiles, SettingsAreMergedAndWrittenReadably) {
  TempDir home;
  write_file(home / "settings.json",
             R"({"MIN_PROFIT_PCT": 7, "FUTURE_KEY": {"x": 1}, "SKIN_FILTER": ["AK-47"],
                 "SKIN_FILTER_ENABLED": false, "LANG": "de"})");
  // With SKIN_FILTER_ENABLED false, reading drops the flag and empties the pattern list in memory;
  // the file on disk is not rewritten here.
  const json read = gui::read_settings(home.path());
  EXPECT_FALSE(read.contains("SKIN_FILTER_ENABLED")) << "migrated in memory";
  EXPECT_EQ(read["SKIN_FILTER"], json::array()) << "a switched-off pattern list must not filter";

  // Only LANG and NOTE are passed; the rest of the file must survive the write.
  gui::write_settings(home.path(), json{{"LANG", "uk"}, {"NOTE", "Привіт"}});
  const std::string text = read_file(home / "settings.json");
  const json written = json::parse(text);
  EXPECT_EQ(written["LANG"], "uk");
  EXPECT_EQ(written["MIN_PROFIT_PCT"], 7) << "keys not given are kept";
  EXPECT_EQ(written["FUTURE_KEY"], (json{{"x", 1}})) << "unknown keys are carried through";
  EXPECT_NE(text.find("Привіт"), std::string::npos) << "non-ASCII text unescaped: " << text;
  EXPECT_NE(text.find("\n  \"LANG\""), std::string::npos) << "indented by 2: " << text;
  // The write goes through a temporary file that is renamed into place; none may be left behind.
  for (const auto& e : fs::directory_iterator(home.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".tmp_")) << e.path();
}

TEST(PanelFiles, UnusableSettingsReadAsEmpty) {
  const struct {
    const char* name;
    FileSpec file;
  } rows[] = {{"missing", kAbsent},
              {"truncated", text(R"({"LANG": "p)")},
              {"an array", text(R"(["LANG", "pl"])")},
              {"a directory", kDirectory}};
  for (const auto& row : rows) {
    TempDir home;
    lay(home / "settings.json", row.file);
    EXPECT_EQ(gui::read_settings(home.path()), json::object()) << row.name;
  }
  // With no settings file yet, the written file holds only the given keys.
  TempDir fresh;
  gui::write_settings(fresh.path(), json{{"LANG", "pl"}});
  EXPECT_EQ(json::parse(read_file(fresh / "settings.json")), (json{{"LANG", "pl"}}));
}

TEST(PanelFiles, CommandAndStopRequestFiles) {
  TempDir home;
  gui::write_control(home.path(), true);
  EXPECT_EQ(json::parse(read_file(home / "gui_control.json")), (json{{"paused", true}}));
  gui::write_control(home.path(), false);
  EXPECT_EQ(json::parse(read_file(home / "gui_control.json")), (json{{"paused", false}}));

  write_file(home / "shutdown_report.json", R"({"removed": 9, "failed": 9, "done": true})");
  // Requesting a stop deletes any earlier report first, so a stale one with its old counts is not
  // mistaken for this stop's result.
  gui::request_bot_shutdown(home.path());
  EXPECT_FALSE(fs::exists(home / "shutdown_report.json")) << "an old report must not be read";
  EXPECT_EQ(json::parse(read_file(home / "gui_shutdown.json")), (json{{"requested", true}}));

  gui::clear_bot_shutdown(home.path());
  EXPECT_FALSE(fs::exists(home / "gui_shutdown.json"));
  // Clearing twice must not throw when the request file is already gone.
  gui::clear_bot_shutdown(home.path());  // nothing there: no failure
  gui::remove_shutdown_report(home.path());

  // A non-empty directory where the command file goes: the rename fails even for root.
  TempDir blocked;
  // A rename cannot replace a non-empty directory, so write_control must throw rather than leave a
  // pause unwritten.
  fs::create_directories(blocked / "gui_control.json" / "x");
  EXPECT_ANY_THROW(gui::write_control(blocked.path(), true))
      << "a pause that was not written must not pass for one";
}

}  // namespace
}  // namespace corvane::test
