/*
 * Tests the Settings store backed by settings.json. It covers loading with a map passed at start
 * and built-in defaults behind it, migration of a retired key, and broken or unreadable files. It
 * also covers saves that merge with the file on disk, the price-drop interval reader, and
 * snapshots that stay whole while the file changes. Most tests write the file directly, construct
 * Settings, call load_settings or reload, then compare memory with disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "support/file_modes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/fileio.h"
#include "utils/settings.h"

namespace corvane::utils {
namespace {

namespace fs = std::filesystem;

using test::mode_of;
using test::OpenUmask;

Json read_json(const std::filesystem::path& p) {
  return Json::parse(test::read_file(p));
}

// Each test gets a fresh temporary directory, so settings.json never carries over between tests.
class SettingsTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "settings.json"; }
  test::TempDir dir_;
};

TEST_F(SettingsTest, MissingFileIsCreatedWithDefaultsAndEnvironmentValues) {
  Settings s(file());
  // With no file present, the file written holds twelve keys in all, with these three taken from
  // the passed map. A float stays a float and an integer stays an integer on disk.
  s.load_settings({{"MIN_PROFIT_PCT", 7.0}, {"MIN_VOLUME", 30}, {"PRICE_DROP_ENABLED", true}});
  const Json on_disk = read_json(file());
  EXPECT_EQ(on_disk.size(), 12u);
  EXPECT_EQ(on_disk["MIN_PROFIT_PCT"], 7.0);
  EXPECT_TRUE(on_disk["MIN_PROFIT_PCT"].is_number_float());
  EXPECT_EQ(on_disk["MIN_VOLUME"], 30);
  EXPECT_TRUE(on_disk["MIN_VOLUME"].is_number_integer());
  EXPECT_EQ(on_disk["SKIN_FILTER"], Json::array());
  EXPECT_EQ(on_disk["BUY_CONFIRMATION"], true);
  // get_all answers with exactly what was written.
  EXPECT_EQ(s.get_all(), on_disk);
}

TEST_F(SettingsTest, PartialFileIsAnsweredFromDefaultsAndNotRewritten) {
  const std::string text = R"({"MIN_PROFIT_PCT": 7, "LANG": null})";
  test::write_file(file(), text);
  test::LogCapture logs;
  Settings s(file());
  // The checks show the lookup order: the file's own value, then the map passed to load_settings,
  // then the built-in defaults, then null for an unknown key. A null stored in the file is
  // returned as null instead of falling through.
  s.load_settings({{"MIN_VOLUME", 45}});
  EXPECT_EQ(s.get("MIN_PROFIT_PCT"), 7);
  EXPECT_EQ(s.get("MIN_VOLUME"), 45);  // from the defaults passed at start
  EXPECT_EQ(s.get("MAX_BUY_PRICE"), 20.0);
  EXPECT_TRUE(s.get("LANG").is_null());  // null in the file stays null
  EXPECT_TRUE(s.get("NO_SUCH_KEY").is_null());
  // get_all holds only the file's two keys, and the file text is unchanged byte for byte, so
  // answered defaults are not written back.
  EXPECT_EQ(s.get_all().size(), 2u);
  EXPECT_EQ(test::read_file(file()), text);
  EXPECT_TRUE(logs.contains("✅ Настройки загружены из settings.json"));
}

TEST_F(SettingsTest, MigrationOfTheRetiredSkinFilterSwitch) {
  const struct {
    const char* name;
    Json enabled;
    Json want_filter;
  } rows[] = {
      {"switched off empties the list", false, Json::array()},
      {"switched on keeps the list", true, Json{"awp"}},
      {"empty text counts as off", "", Json::array()},
  };
  // Each row writes the retired switch beside a one-item list. Loading drops the switch from disk
  // and, when it reads as off (false or empty text), empties the list both in memory and on disk.
  for (const auto& r : rows) {
    test::write_file(file(),
                     Json{{"SKIN_FILTER_ENABLED", r.enabled}, {"SKIN_FILTER", {"awp"}}}.dump());
    Settings s(file());
    s.load_settings();
    const Json on_disk = read_json(file());
    EXPECT_FALSE(on_disk.contains("SKIN_FILTER_ENABLED")) << r.name;
    EXPECT_EQ(on_disk["SKIN_FILTER"], r.want_filter) << r.name;
    EXPECT_EQ(s.get("SKIN_FILTER"), r.want_filter) << r.name;
  }
  Json untouched{{"MIN_VOLUME", 5}};
  // A file without the retired key needs no migration, and migrate_settings reports false.
  EXPECT_FALSE(migrate_settings(untouched));
}

TEST_F(SettingsTest, BrokenFileAtReloadKeepsValuesAndAtStartIsReplaced) {
  test::write_file(file(), R"({"MIN_PROFIT_PCT": 12.5})");
  Settings s(file());
  s.load_settings();
  test::write_file(file(), R"({"MIN_PROFIT_PCT": 3)");  // truncated mid-write by a user
  {
    test::LogCapture logs;
    // A reload that cannot parse keeps 12.5 from the last good load, and exactly one debug record
    // is logged.
    s.reload();
    EXPECT_EQ(s.get("MIN_PROFIT_PCT"), 12.5);
    EXPECT_TRUE(logs.contains("Не удалось перечитать настройки: "));
    EXPECT_EQ(logs.count(log::Level::Debug), 1);
  }
  test::LogCapture logs;
  Settings restarted(file());
  // At start, a file that will not parse is moved to settings.json.broken and the built-in
  // defaults are written in its place.
  restarted.load_settings();
  EXPECT_TRUE(logs.contains("Ошибка загрузки настроек: "));
  EXPECT_EQ(read_json(file()), Settings::builtin_defaults());
  // The unreadable original is kept for the user.
  EXPECT_EQ(test::read_file(dir_ / "settings.json.broken"), R"({"MIN_PROFIT_PCT": 3)");
}

TEST_F(SettingsTest, NonObjectOrTooDeepFileGoesTheBrokenWay) {
  // 60,000 levels: copying or dumping that recursion would crash every start.
  const std::string deep = std::string(60'000, '[') + std::string(60'000, ']');
  const std::string deep_in_object = R"({"SKIN_FILTER": )" + deep + "}";
  const struct {
    const char* name;
    std::string text;
  } rows[] = {{"a list", "[1, 2]"}, {"deep list", deep}, {"deep inside an object", deep_in_object}};
  // A top-level list, and deep nesting at the top or under a key, all take the broken-file path at
  // start.
  for (const auto& r : rows) {
    test::write_file(file(), r.text);
    fs::remove(dir_ / "settings.json.broken");
    test::LogCapture logs;
    // With OpenUmask in scope, both the moved file and the newly written one still come out 0600.
    OpenUmask umask;
    Settings s(file());
    s.load_settings();
    EXPECT_TRUE(logs.contains("Ошибка загрузки настроек: ")) << r.name;
    EXPECT_EQ(read_json(file()), Settings::builtin_defaults()) << r.name;
    EXPECT_EQ(test::read_file(dir_ / "settings.json.broken"), r.text) << r.name;
    EXPECT_EQ(mode_of(dir_ / "settings.json.broken"), 0600u) << r.name;
    EXPECT_EQ(mode_of(file()), 0600u) << r.name;
    // A reload meets the same file later on and keeps what it has.
    test::write_file(file(), r.text);
    s.reload();
    // 30 is the built-in value written at load; reloading the same bad text leaves it.
    EXPECT_EQ(s.get("MIN_VOLUME"), 30) << r.name;
  }
}

// The user's limits and filters are in a file we merely cannot read: it is never replaced,
// neither at start nor by a later save, and the bot runs on the defaults in memory.
TEST_F(SettingsTest, UnreadableFileIsNeverReplaced) {
  // Root reads past permission bits, so a directory and a FIFO stand in for an unreadable file;
  // a FIFO would also block a plain open for ever.
  struct Row {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::function<bool(const fs::path&)> still_there;
  };
  std::vector<Row> rows{
      {"directory", [](const fs::path& p) { fs::create_directory(p); },
       [](const fs::path& p) { return fs::is_directory(p); }},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       [](const fs::path& p) { return fs::is_fifo(p); }},
  };
  // Permission bits stop only non-root users, so this row is added only for them.
  if (::geteuid() != 0) {
    rows.push_back({"no read permission",
                    [](const fs::path& p) {
                      test::write_file(p, R"({"MIN_VOLUME": 99})");
                      fs::permissions(p, fs::perms::none);
                    },
                    [](const fs::path& p) {
                      // Read access is given back so the content can be compared.
                      fs::permissions(p, fs::perms::owner_read);
                      return test::read_file(p) == R"({"MIN_VOLUME": 99})";
                    }});
  }
  for (const auto& r : rows) {
    test::TempDir dir;
    const fs::path path = dir / "settings.json";
    r.make(path);
    test::LogCapture logs;
    Settings s(path);
    // The unreadable file still lets Settings answer from the passed map and the built-in
    // defaults.
    s.load_settings({{"MIN_VOLUME", 45}});
    EXPECT_EQ(s.get("MIN_VOLUME"), 45) << r.name;
    EXPECT_EQ(s.get("MAX_BUY_PRICE"), 20.0) << r.name;
    EXPECT_TRUE(logs.contains("Ошибка загрузки настроек: ")) << r.name;
    EXPECT_TRUE(
        logs.contains("Файл settings.json не читается — работаю на настройках по "
                      "умолчанию, файл не трогаю"))
        << r.name;
    // The counts are pinned: two warnings after load, and two errors once the save has run.
    EXPECT_EQ(logs.count(log::Level::Warning), 2) << r.name;
    s.set("MAX_BUY_PRICE", 50.0);
    // The save must not write over the unreadable path, yet the new value stays in memory.
    // still_there confirms the original kind and content, and no .broken copy appears.
    s.save_settings();
    EXPECT_EQ(s.get("MAX_BUY_PRICE"), 50.0) << r.name;
    EXPECT_EQ(logs.count(log::Level::Error), 2) << r.name;
    EXPECT_TRUE(r.still_there(path)) << r.name;
    EXPECT_FALSE(fs::exists(dir / "settings.json.broken")) << r.name;
  }
}

TEST_F(SettingsTest, PriceDropIntervalReader) {
  const struct {
    const char* name;
    Json value;  // null: key absent from the file
    int want;
  } rows[] = {
      {"whole", 6, 6},
      {"fraction is cut", 6.9, 6},
      {"numeric text", "8", 8},
      {"zero", 0, 12},
      {"below one after the cut", 0.5, 12},
      {"negative", -3, 12},
      {"text", "soon", 12},
      {"flag", true, 12},
      {"null in the file", Json(nullptr), 12},
      {"huge", 1e300, 12},
      {"past thirty days", 9999999, 720},
      {"thirty days", 720, 720},
  };
  // Each row writes only the interval key and reloads. Numbers and numeric text are cut toward
  // zero, so 6.9 gives 6. A result below one, text, a flag, null or 1e300 gives the fallback 12.
  // 9999999 is capped at 720 hours.
  for (const auto& r : rows) {
    test::write_file(file(), Json{{"PRICE_DROP_INTERVAL", r.value}}.dump());
    Settings s(file());
    s.reload();
    EXPECT_EQ(price_drop_interval_hours(s, 12), r.want) << r.name;
  }
  // Absent from the file: the defaults map answers, which holds the environment value.
  test::write_file(file(), "{}");
  Settings s(file());
  // The file has no such key, so the map passed at load supplies 5.
  s.load_settings({{"PRICE_DROP_INTERVAL", 5}});
  EXPECT_EQ(price_drop_interval_hours(s, 12), 5);
}

TEST_F(SettingsTest, SetKeepsWhatThePanelWroteMeanwhile) {
  Settings s(file());
  s.load_settings();
  // Simulates another writer changing two keys in the file after load.
  Json panel = read_json(file());
  panel["MIN_VOLUME"] = 99;
  panel["LANG"] = "en";
  test::write_file(file(), panel.dump());
  // set works from the current file and changes only its own key, so the 99 and "en" written
  // meanwhile survive.
  s.set("MIN_PROFIT_PCT", 15.0);
  const Json on_disk = read_json(file());
  EXPECT_EQ(on_disk["MIN_VOLUME"], 99);
  EXPECT_EQ(on_disk["LANG"], "en");
  EXPECT_EQ(on_disk["MIN_PROFIT_PCT"], 15.0);
  // The bot writes non-ASCII as escapes.
  s.set("LANG", "ру");
  EXPECT_NE(test::read_file(file()).find("\\u0440\\u0443"), std::string::npos);
}

TEST_F(SettingsTest, FailedSaveIsLoggedAndKeepsTheValueInMemory) {
  // The parent directory does not exist, so the save fails while memory still takes the value.
  Settings s(dir_ / "no_such_dir" / "settings.json");
  test::LogCapture logs;
  s.set("MIN_VOLUME", 77);
  EXPECT_EQ(s.get("MIN_VOLUME"), 77);
  EXPECT_TRUE(logs.contains("Ошибка сохранения настроек: "));
}

TEST_F(SettingsTest, ReadersNeverSeeHalfAMap) {
  // Two complete files alternate; each snapshot must carry one of them whole.
  const Json a{{"MIN_VOLUME", 1}, {"MAX_BUY_PRICE", 1.0}};
  const Json b{{"MIN_VOLUME", 2}, {"MAX_BUY_PRICE", 2.0}};
  test::write_file(file(), a.dump());
  Settings s(file());
  s.load_settings();
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // The two keys of one snapshot differ only if it mixes file a with file b.
  std::thread reader([&] {
    while (!done.load()) {
      const auto snap = s.snapshot();
      if (snap->current["MIN_VOLUME"].get<int>() != snap->current["MAX_BUY_PRICE"].get<double>())
        ++torn;
    }
  });
  // Each iteration replaces the file atomically with a or b. Every third iteration publishes
  // through set, the others through reload, so both paths race the reader.
  for (int i = 0; i < 200; ++i) {
    write_json_atomic(file(), i % 2 ? a : b);
    if (i % 3 == 0) {
      s.set("LANG", "en");  // a Telegram edit between reloads
    } else {
      s.reload();
    }
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace corvane::utils
