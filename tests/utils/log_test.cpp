/*
 * Tests for the logging module: the line layout and origin text, the daily file sink, and the
 * global registry that sends records to sinks by level. The sink names one file per local day and
 * deletes old files of its own pattern. It also keeps its folder and files private to the owner.
 * The sink tests call write directly with a fixed Record and the exact text to append. The
 * registry tests go through the level functions and read back what the sink wrote, so only they
 * cover formatting and escaping end to end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "utils/log.h"

namespace corvane::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Matches one whole formatted line: local timestamp with milliseconds, then the level padded to
// eight characters, then the dotted module with function and line, then the message.
const std::regex kLine(
    R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \| (DEBUG   |INFO    |SUCCESS |WARNING |ERROR   |CRITICAL) \| [\w.]+:\w+:\d+ - .*)");

// getline drops the final newline, so a file ending in one yields no empty last entry.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(test::read_file(p));
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

// Local midnight of a fixed day, so day changes are under the test's control.
utils::TimePoint local_day_start(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // -1 lets mktime decide whether daylight saving applies, so the result is local midnight even on
  // a changeover date.
  tm.tm_isdst = -1;
  return utils::SysClock::from_time_t(std::mktime(&tm));
}

// Every sink test uses the same origin and Info level; only the time and message vary.
Record rec(utils::TimePoint t, std::string msg) {
  return Record{t, Level::Info, "m:f:1", std::move(msg)};
}

TEST(LogLine, Layout) {
  const Record r{local_day_start(2026, 12, 16) + 6h + 5min + 44s + 123ms, Level::Success,
                 "bot.startup:main:42", "Куплено | за $1.00"};
  // 6h 5min 44s 123ms after midnight prints as 06:05:44.123. The message's own " | " and non-ASCII
  // text pass through unchanged, so the layout never rewrites message content.
  EXPECT_EQ(format_line(r),
            "2026-12-16 06:05:44.123 | SUCCESS  | bot.startup:main:42 - Куплено | за $1.00");
  EXPECT_TRUE(std::regex_match(format_line(r), kLine));
}

TEST(LogLine, OriginNamesModuleFunctionAndLine) {
  const auto here = std::source_location::current();
  const std::string origin = origin_of(here);
  // The origin is the file stem, then the function name the location reports for a test body, then
  // the line of the capture.
  EXPECT_EQ(origin, "log_test:TestBody:" + std::to_string(here.line()));
}

TEST(DailyFileSink, NewFileOnANewDayAndAfterADayInUse) {
  test::TempDir dir;
  DailyFileSink sink(dir / "logs");
  const auto day = local_day_start(2026, 12, 16);
  // 10h and 23h after midnight fall on the 16th. 25h is 01:00 on the 17th, so the third write must
  // open a new file.
  sink.write(rec(day + 10h, "a"), "a");
  sink.write(rec(day + 23h, "b"), "b");
  sink.write(rec(day + 25h, "c"), "c");  // next day
  EXPECT_EQ(lines_of(dir / "logs" / "bot_2026-12-16.log"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(lines_of(dir / "logs" / "bot_2026-12-17.log"), (std::vector<std::string>{"c"}));

  // A restart on the same day appends to that day's file.
  DailyFileSink again(dir / "logs");
  // 26h is still the 17th, so the second sink finds that file and appends after "c" instead of
  // truncating it.
  again.write(rec(day + 26h, "d"), "d");
  EXPECT_EQ(lines_of(dir / "logs" / "bot_2026-12-17.log"), (std::vector<std::string>{"c", "d"}));
}

TEST(DailyFileSink, DeletesOnlyOldLogsOfItsOwnPattern) {
  test::TempDir dir;
  const auto logs = dir / "logs";
  fs::create_directories(logs);
  // Noon on the 16th. Each file's modification time is set relative to it, so the age check rests
  // on mtime, not on the date in the name.
  const auto now = local_day_start(2026, 12, 16) + 12h;
  auto age = [&](const char* name, utils::Duration d) {
    test::write_file(logs / name, "x");
    fs::last_write_time(logs / name, std::chrono::file_clock::from_sys(now - d));
  };
  // Eight days old is removed and six days old is kept, so the cut-off lies between the two. The
  // file with another prefix and the dateless bot_ file survive at fifteen days: only bot_ plus a
  // date is a candidate.
  age("bot_2026-12-08.log", 8 * 24h);
  age("bot_2026-12-10.log", 6 * 24h);
  age("other_2026-12-01.log", 15 * 24h);
  age("bot_notes.log", 15 * 24h);

  DailyFileSink sink(logs);
  // By the time this first write returns, the old file is gone and the day's file exists.
  sink.write(rec(now, "x"), "x");
  EXPECT_FALSE(fs::exists(logs / "bot_2026-12-08.log"));
  EXPECT_TRUE(fs::exists(logs / "bot_2026-12-10.log"));
  EXPECT_TRUE(fs::exists(logs / "other_2026-12-01.log"));
  EXPECT_TRUE(fs::exists(logs / "bot_notes.log"));
  EXPECT_TRUE(fs::exists(logs / "bot_2026-12-16.log"));
}

TEST(Registry, FileGetsInfoAndUpWholeLinesFromManyThreads) {
  test::TempDir dir;
  auto sink = std::make_shared<DailyFileSink>(dir / "logs");
  // Info is this sink's floor, so the debug call below must not reach the file.
  const SinkId id = add_sink(sink, Level::Info);
  debug("не в файл");
  std::vector<std::thread> threads;
  // Four threads of 250 lines plus the final warning make 1001 lines. Any mixing inside a line
  // would fail the regex match below.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 250; ++i)
        info("поток {} строка {}", t, i);
    });
  }
  for (auto& th : threads)
    th.join();
  warning("готово");
  remove_sink(id);

  const auto lines = lines_of(sink->current_path());
  ASSERT_EQ(lines.size(), 1001u);
  for (const auto& l : lines)
    ASSERT_TRUE(std::regex_match(l, kLine)) << l;
  // The warning is last because it is logged after every thread has joined; its origin begins with
  // this file's stem.
  EXPECT_NE(lines.back().find("| WARNING  | log_test:"), std::string::npos);
  EXPECT_EQ(test::read_file(sink->current_path()).find("не в файл"), std::string::npos);
}

// A marketplace's error text with a line break must not forge a line of its own.
TEST(Registry, ControlCharactersInAMessageStayOnOneLine) {
  test::TempDir dir;
  auto sink = std::make_shared<DailyFileSink>(dir / "logs");
  const SinkId id = add_sink(sink, Level::Info);
  // A newline followed by a well-formed log line, a carriage return and an escape sequence.
  // Without escaping, the file would gain a second line matching kLine.
  const std::string outside =
      "bad request\n2026-12-16 06:05:44.123 | CRITICAL | bot.startup:main:1 - forged\r\x1b[2J";
  error("Ошибка площадки: {}", outside);
  remove_sink(id);
  const auto lines = lines_of(sink->current_path());
  ASSERT_EQ(lines.size(), 1u);
  // The control characters appear as the two-character texts \n, \r and \x1b, so the whole message
  // stays on one physical line.
  EXPECT_TRUE(
      lines[0].ends_with(" - Ошибка площадки: bad request\\n2026-12-16 06:05:44.123 | CRITICAL | "
                         "bot.startup:main:1 - forged\\r\\x1b[2J"))
      << lines[0];
}

TEST(DailyFileSink, FilesAreTheUsersAlone) {
  test::TempDir dir;
  // Umask 022 alone would leave read access for group and others. The checks below show the sink
  // sets 0700 on the folder and 0600 on the file itself.
  const mode_t old = ::umask(022);
  DailyFileSink sink(dir / "logs");
  sink.write(rec(local_day_start(2026, 12, 16), "a"), "a");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(sink.current_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A file that cannot be opened is tried again once a minute, not on every line with a scan of
// the folder, and the failure is said once.
TEST(DailyFileSink, UnopenableFileIsRetriedOnceAMinute) {
  // ManualClock drives the sink's retry timer, so a minute passes without sleeping.
  test::TempDir dir;
  test::ManualClock clock;
  const auto logs = dir / "logs";
  // A regular file where the folder belongs makes creating the folder fail on the first write.
  test::write_file(logs, "a file where the folder should be");
  DailyFileSink sink(logs, 7, clock);
  const auto day = local_day_start(2026, 12, 16) + 10h;

  ::testing::internal::CaptureStderr();
  sink.write(rec(day, "lost 1"), "lost 1");
  fs::remove(logs);  // the user mends it
  // Neither these 50 writes nor the one at 59 seconds may retry. The folder still being absent
  // afterwards shows no creation was attempted.
  for (int i = 0; i < 50; ++i)
    sink.write(rec(day, "lost"), "lost");
  clock.advance(59s);
  sink.write(rec(day, "still waiting"), "still waiting");
  EXPECT_FALSE(fs::exists(logs)) << "tried again within the minute";
  clock.advance(1s);
  // At exactly 60 seconds the retry opens the file. Lines written while opening failed are
  // dropped, so only "back" appears.
  sink.write(rec(day, "back"), "back");
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(lines_of(logs / "bot_2026-12-16.log"), (std::vector<std::string>{"back"}));
  size_t notes = 0;
  // Counts the open-failure message in captured stderr; exactly one means it is reported once, not
  // once per write.
  for (size_t pos = 0; (pos = err.find("не удаётся открыть файл журнала", pos)) != err.npos; ++pos)
    ++notes;
  EXPECT_EQ(notes, 1u) << err;
}

// A planted link, for the file or for its folder, is not followed out of the program directory.
TEST(DailyFileSink, PlantedLinksAreNotFollowed) {
  const auto day = local_day_start(2026, 12, 16) + 10h;
  // One pass makes the logs folder a symlink to an outside directory. The other makes the day's
  // file a symlink to an outside file.
  for (const bool link_the_folder : {false, true}) {
    SCOPED_TRACE(link_the_folder ? "the logs folder" : "the day's file");
    test::TempDir dir;
    test::TempDir outside;
    const auto logs = dir / "logs";
    const auto target = outside / "victim";
    if (link_the_folder) {
      fs::create_directory(target);
      fs::create_directory_symlink(target, logs);
    } else {
      fs::create_directory(logs);
      test::write_file(target, "keep\n");
      fs::create_symlink(target, logs / "bot_2026-12-16.log");
    }
    DailyFileSink sink(logs);
    ::testing::internal::CaptureStderr();
    // Both links are refused: the outside directory stays empty, the outside file keeps its
    // content, and the failure is printed to stderr.
    sink.write(rec(day, "secret line"), "secret line");
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (link_the_folder) {
      EXPECT_TRUE(fs::is_empty(target));
    } else {
      EXPECT_EQ(test::read_file(target), "keep\n");
    }
    EXPECT_NE(err.find("не удаётся открыть файл журнала"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace corvane::log
