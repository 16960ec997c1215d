/*
 * Tests the log card: read_log_tail against a slow line-by-line reference, _latest_log choosing
 * the bot log by modification time, the phrase table and line localisation in each language, and
 * the LogView widget fed through files in a temporary logs folder. The view tests build the widget
 * inside a shown host, write a log file, then call refresh(), which starts _refresh_log and waits
 * for the refreshed signal before reading the document's blocks and their foreground colours. Each
 * view check follows the order write, refresh, inspect, because the view changes only when a
 * refresh completes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "gui/log_phrases.h"
#include "gui/log_view.h"
#include "gui/palette.h"
#include "gui/strings.h"
#include "support/temp_dir.h"

namespace corvane::gui {
namespace {

namespace fs = std::filesystem;

// Writes the bytes unchanged in binary mode, truncating by default; append=true adds to the end,
// which the growing-file test uses to imitate the bot writing more.
void write_file(const fs::path& p, const std::string& text, bool append = false) {
  std::ofstream out(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << text;
}

// A line as the bot's log sink writes it.
std::string fmt_line_impl(const std::string& level, const std::string& msg) {
  std::string padded = level;
  // Pads the level with spaces to at least 8 characters, as in the sink's column: "INFO" becomes
  // "INFO    " and "SUCCESS" gains one space, while longer levels stay as they are.
  padded.resize(std::max<std::size_t>(8, level.size()), ' ');
  return "2026-12-16 06:05:44.123 | " + padded + " | bot.startup:main:42 - " + msg + "\n";
}

// The last `n` lines the slow, obvious way.
std::string reference_tail(const std::string& text, int n) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  // Splits into lines that keep their '\n'; a last line without one runs to the end of the text,
  // so "a\nb\nc" gives "a\n", "b\n", "c", and empty text gives no lines.
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(from, end - from));
    from = end;
  }
  std::string out;
  // Starts at size minus n when there are more lines than asked, else at 0, so asking 5000 of the
  // 3000 lines returns the whole text.
  for (std::size_t i = lines.size() > static_cast<std::size_t>(n) ? lines.size() - n : 0;
       i < lines.size(); ++i)
    out += lines[i];
  return out;
}

TEST(LogTail, LastLinesWithTheirEnds) {
  std::string big;
  // 3000 lines whose lengths vary with i % 97 (0 to 96 x's), giving a text large enough for the
  // case named many chunks.
  for (int i = 0; i < 3000; ++i)
    big += "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x') + "\n";
  struct Case {
    const char* name;
    std::string text;
    int lines;
  };
  const std::vector<Case> cases = {
      {"empty file", "", 200},
      {"one line without end", "only", 200},
      {"fewer lines than asked", "a\nb\n", 200},
      {"newline at the end ends the last line", "a\nb\nc\n", 2},
      {"no newline at the end", "a\nb\nc", 2},
      {"exactly as many as asked", "a\nb\n", 2},
      {"empty lines count", "a\n\n\nb\n", 3},
      {"carriage returns kept", "a\r\nb\r\nc\r\n", 2},
      {"only newlines", "\n\n\n\n", 2},
      {"many chunks", big, 200},
      {"whole large file", big, 5000},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    // The same path is rewritten for each case, so each case replaces the previous content.
    const fs::path p = dir / "bot_2026-12-16.log";
    write_file(p, c.text);
    const auto got = read_log_tail(p, c.lines);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, reference_tail(c.text, c.lines)) << c.name;
  }
  // A file that does not exist yields an empty optional, not an empty string.
  EXPECT_FALSE(read_log_tail(dir / "missing.log").has_value());
  // A file whose last line never ends is read only up to the cap.
  write_file(dir / "long.log", "head\n" + std::string(100000, 'y'));
  // The third argument caps the bytes read: the 100000-byte unterminated last line comes back as
  // exactly 1000 y's, with neither head nor the rest of the line.
  EXPECT_EQ(read_log_tail(dir / "long.log", 200, 1000), std::string(1000, 'y'));
}

TEST(LogTail, NewestFileByModificationTimeNotName) {
  test::TempDir dir;
  // No value both when the folder is missing and when it holds no matching file.
  EXPECT_FALSE(_latest_log(dir / "logs").has_value()) << "missing folder";
  fs::create_directories(dir / "logs");
  EXPECT_FALSE(_latest_log(dir / "logs").has_value()) << "empty folder";
  const auto now = fs::file_time_type::clock::now();
  // The later-named file is made 30 hours old and the earlier-named one 1 hour old, so choosing by
  // name would pick the wrong file.
  write_file(dir / "logs/bot_2026-12-17.log", "new name, old file\n");
  fs::last_write_time(dir / "logs/bot_2026-12-17.log", now - std::chrono::hours(30));
  write_file(dir / "logs/bot_2026-12-16.log", "written last\n");
  fs::last_write_time(dir / "logs/bot_2026-12-16.log", now - std::chrono::hours(1));
  // other.log, a .txt file and a directory ending in .log are decoys; the expected result shows
  // none of them is taken.
  write_file(dir / "logs/other.log", "not ours\n");
  write_file(dir / "logs/bot_2026-12-18.txt", "not a log\n");
  fs::create_directories(dir / "logs/bot_dir.log");
  EXPECT_EQ(_latest_log(dir / "logs"), dir / "logs/bot_2026-12-16.log");
}

struct PhraseCase {
  const char* name;
  std::string ru;
  std::string en;
};

TEST(LogPhrases, TableRowsAndOrder) {
  const auto rows = _LOG_PHRASES();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string ru(rows[i].ru), en(rows[i].en);
    // Each ru text must hold at least one of these two bytes and each en text neither, so a row
    // with its columns swapped fails here.
    EXPECT_NE(ru.find_first_of("\xD0\xD1"), std::string::npos) << i << " " << ru;
    EXPECT_EQ(en.find_first_of("\xD0\xD1"), std::string::npos) << i << " " << en;
    // A shorter phrase applied first would break every longer one holding it.
    for (std::size_t j = i + 1; j < rows.size(); ++j)
      EXPECT_EQ(rows[j].ru.find(rows[i].ru), std::string_view::npos)
          << "'" << ru << "' comes before '" << rows[j].ru << "'";
  }
}

TEST(LogPhrases, LinesInEveryLanguage) {
  const std::vector<PhraseCase> cases = {
      {"whole message", "⏸ GUI: пауза", "⏸ GUI: pause"},
      {"fragments around a number", "Снимаю 3 листингов с площадок перед остановкой...",
       "Withdrawing 3 listings from marketplaces before stopping..."},
      {"report with values", "Снятие завершено: снято 3, запарковано 1",
       "Withdrawal done: withdrawn 3, parked 1"},
      {"emoji message", "💸 Баланс на всех площадках исчерпан — ставлю бота на паузу",
       "💸 Balance exhausted on all marketplaces — pausing the bot"},
      {"longer filter phrase before its words", "AK отсеян (высокая волатильность, лимит 30%)",
       "AK filtered out (high volatility, limit 30%)"},
      {"dry run", "[DRY RUN] Выставил бы: AK на csfloat за $12.50",
       "[DRY RUN] Would list: AK on csfloat for $12.50"},
      {"rate limit", "csfloat: rate limit, пауза 60 сек", "csfloat: rate limit, pause 60s"},
      {"single words", "Ошибка: не удалось, ошибка", "Error: failed, error"},
      {"every occurrence", " на  на ", " on  on "},
      {"word inside a longer word kept whole", "принято продаж: 2", "sales accepted: 2"},
      {"acceptance error stays one phrase", "Ошибка принятия трейда 55",
       "Trade acceptance error 55"},
      {"counted after filtered", "отсеяно 4", "filtered out 4"},
      {"no Cyrillic, untouched", "csfloat: 200 OK | {x}", "csfloat: 200 OK | {x}"},
  };
  // Each case is checked in en, in ru (where the line comes back unchanged) and in every other
  // interface language, which must give the English text.
  for (const auto& c : cases) {
    EXPECT_EQ(localize_log_line(c.ru, "en"), c.en) << c.name;
    EXPECT_EQ(localize_log_line(c.ru, "ru"), c.ru) << c.name << " (ru)";
    for (auto lang : {"uk", "es", "pt", "pl", "tr"})
      EXPECT_EQ(localize_log_line(c.ru, lang), c.en) << c.name << " (" << lang << ")";
  }
  // _localize_log_line takes its language from set_lang, not from an argument; English is restored
  // at the end so later tests start from the fixture's default.
  set_lang("ru");
  EXPECT_EQ(_localize_log_line(QString::fromUtf8("⏸ GUI: пауза")).toStdString(),
            "⏸ GUI: пауза");
  set_lang("pl");
  EXPECT_EQ(_localize_log_line(QString::fromUtf8("⏸ GUI: пауза")).toStdString(),
            "⏸ GUI: pause");
  set_lang("en");
}

class LogViewTest : public ::testing::Test {
 protected:
  // Builds the view in a 900x420 host with a vertical layout and the panel background, pointed at
  // an empty logs folder; waiting for exposure gives the later scroll-bar checks a laid-out
  // widget.
  void SetUp() override {
    set_lang("en");
    logs_ = dir_.path() / "logs";
    fs::create_directories(logs_);
    host_ = std::make_unique<QWidget>();
    host_->resize(900, 420);
    host_->setStyleSheet(QString("background: %1;").arg(BG));
    // Created with the host as parent, so the host owns it; _build_log receives the host only
    // afterwards.
    new QVBoxLayout(host_.get());
    view_ = _build_log(host_.get(), logs_);
    host_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
  }
  // set_lang is global state, so English is restored even when a test switched language.
  void TearDown() override { set_lang("en"); }

  // One refresh, back on the event thread.
  void refresh() {
    // The spy is attached before the refresh is requested, so a fast signal is not missed; wait
    // runs the event loop for up to 10 seconds.
    QSignalSpy spy(view_, &LogView::refreshed);
    _refresh_log(view_);
    ASSERT_TRUE(spy.wait(10000)) << "no refresh came back";
  }
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    // One entry per text block, so each displayed log line becomes one string without its newline.
    for (auto b = view_->box()->document()->begin(); b.isValid(); b = b.next())
      out.push_back(b.text().toStdString());
    return out;
  }
  QColor colour(int block) const {
    const QTextBlock b = view_->box()->document()->findBlockByNumber(block);
    QTextCursor cur(b);
    // A cursor's charFormat is that of the character before it, so position+1 reads the block's
    // first character.
    cur.setPosition(b.position() + 1);
    return cur.charFormat().foreground().color();
  }

  test::TempDir dir_;
  fs::path logs_;
  std::unique_ptr<QWidget> host_;
  LogView* view_ = nullptr;
};

// Looks up the expected colour in LEVEL_COLORS; an unknown level gives an invalid QColor, which no
// shown colour equals.
QColor level_colour(std::string_view level) {
  for (const auto& [name, colour] : LEVEL_COLORS)
    if (name == level) return QColor(colour);
  return {};
}

TEST_F(LogViewTest, LastLinesColouredByLevel) {
  std::string text = "no level field on the first line\n";
  for (int i = 0; i < 250; ++i)
    text += fmt_line_impl("INFO", "filler " + std::to_string(i));
  text += fmt_line_impl("WARNING", "⚠️ careful");
  text += "continuation of the warning\n";
  text += "2026-12-16 06:05:44.123 |   ERROR   | a:b:1 - padded level\n";
  text += "2026-12-16 06:05:44.123 | NOTICE | a:b:1 - not a level\n";
  text += fmt_line_impl("SUCCESS", "✅ done");
  text += fmt_line_impl("DEBUG", "dbg");
  text += fmt_line_impl("CRITICAL", "crit");
  text += "only | one bar\n";
  write_file(logs_ / "bot_2026-12-16.log", text);
  refresh();

  const auto lines = shown();
  ASSERT_EQ(lines.size(), 200u);
  // 259 lines are written and 200 kept, so the plain first line and fillers 0 to 57 are dropped
  // and filler 58 leads.
  EXPECT_NE(lines.front().find("filler 58"), std::string::npos) << lines.front();
  struct Row {
    const char* name;
    int from_end;
    const char* level;
  };
  // from_end counts back from the last block: 1 is block 199 ("only | one bar") and 9 is the last
  // INFO filler; lines without a recognised level take the colour of the line above.
  for (const Row& r : std::vector<Row>{{"warning line", 8, "WARNING"},
                                       {"continuation takes the colour above", 7, "WARNING"},
                                       {"level trimmed", 6, "ERROR"},
                                       {"unknown level keeps the current one", 5, "ERROR"},
                                       {"success", 4, "SUCCESS"},
                                       {"debug", 3, "DEBUG"},
                                       {"critical", 2, "CRITICAL"},
                                       {"two fields are not a level line", 1, "CRITICAL"},
                                       {"info", 9, "INFO"}})
    EXPECT_EQ(colour(200 - r.from_end), level_colour(r.level)) << r.name;
  EXPECT_TRUE(view_->box()->isReadOnly());
  EXPECT_TRUE(view_->refresh_pending()) << "the next refresh is armed";

  // A file of one unlevelled line checks the starting colour when no earlier line sets one.
  write_file(logs_ / "bot_2026-12-16.log", "first line without level\n");
  refresh();
  EXPECT_EQ(colour(0), level_colour("INFO")) << "a first line without level is INFO";
}

TEST_F(LogViewTest, GrowingFileNewDayAndMissingFolder) {
  const fs::path day1 = logs_ / "bot_2026-12-16.log";
  // In the English interface the Russian message is translated while the timestamp, level and
  // source fields stay as written.
  write_file(day1, fmt_line_impl("INFO", "🔍 Новый цикл"));
  refresh();
  EXPECT_EQ(shown().back(),
            "2026-12-16 06:05:44.123 | INFO     | bot.startup:main:42 - 🔍 New cycle");

  // A partly written line shows as it is, then whole.
  write_file(day1, "2026-12-16 06:05:45.000 | ERROR    | x:y:1 - Ошиб", true);
  refresh();
  write_file(day1, "ка покупки\n", true);
  refresh();
  EXPECT_EQ(shown().back(), "2026-12-16 06:05:45.000 | ERROR    | x:y:1 - Purchase error");
  // Block 1 because the file now holds two lines: the INFO line and the ERROR line.
  EXPECT_EQ(colour(1), level_colour("ERROR"));

  // After midnight the bot starts a new file.
  write_file(logs_ / "bot_2026-12-17.log", fmt_line_impl("INFO", "⏸ GUI: пауза"));
  // The older file is aged two hours after the new one is written, so the new file is newest by
  // modification time and replaces the view rather than adding to it.
  fs::last_write_time(day1, fs::file_time_type::clock::now() - std::chrono::hours(2));
  refresh();
  EXPECT_EQ(shown(),
            std::vector<std::string>{
                "2026-12-16 06:05:44.123 | INFO     | bot.startup:main:42 - ⏸ GUI: pause"});

  // The folder vanishes: what is shown stays, and refreshing goes on.
  const auto before = shown();
  // With the folder gone a refresh leaves the shown lines as they were and keeps the next refresh
  // scheduled.
  fs::remove_all(logs_);
  refresh();
  EXPECT_EQ(shown(), before);
  EXPECT_TRUE(view_->refresh_pending());
  fs::create_directories(logs_);
  write_file(logs_ / "bot_2026-12-18.log", fmt_line_impl("INFO", "back"));
  refresh();
  // Once the folder returns with a new file, the view shows just that file's one line.
  EXPECT_EQ(shown().size(), 1u);
}

TEST_F(LogViewTest, RussianInterfaceShowsTheLogAsWritten) {
  set_lang("ru");
  // The invalid byte pair is expected to vanish while the rest of its line stays, and the ru
  // interface leaves the Russian text untranslated.
  write_file(logs_ / "bot_2026-12-16.log",
             fmt_line_impl("INFO", "⏸ GUI: пауза") + "\xFF\xFE broken bytes dropped\n");
  refresh();
  EXPECT_EQ(shown(),
            (std::vector<std::string>{
                "2026-12-16 06:05:44.123 | INFO     | bot.startup:main:42 - ⏸ GUI: пауза",
                " broken bytes dropped"}));
}

TEST_F(LogViewTest, ScrolledUpStaysFollowingAtTheEndFollows) {
  const fs::path p = logs_ / "bot_2026-12-16.log";
  std::string text;
  for (int i = 0; i < 150; ++i)
    text += fmt_line_impl("INFO", "line " + std::to_string(i));
  write_file(p, text);
  refresh();
  // 150 lines overflow the 420-pixel host, so the scroll bar has a range to test.
  QScrollBar* sb = view_->box()->verticalScrollBar();
  ASSERT_GT(sb->maximum(), 0);
  EXPECT_EQ(sb->value(), sb->maximum()) << "starts at the end";

  write_file(p, fmt_line_impl("INFO", "more"), true);
  refresh();
  EXPECT_EQ(sb->value(), sb->maximum()) << "at the end follows new lines";

  // A quarter of the range puts the view away from the end; after more text the value may move by
  // at most 2 while the maximum grows.
  sb->setValue(sb->maximum() / 4);
  const int kept = sb->value();
  write_file(p, fmt_line_impl("INFO", "more again"), true);
  refresh();
  EXPECT_NEAR(sb->value(), kept, 2) << "scrolled up keeps its place";
  EXPECT_LT(sb->value(), sb->maximum());
}

// A screenshot of the card for review.
TEST_F(LogViewTest, Screenshot) {
  std::string text;
  text += fmt_line_impl("INFO", "🤖 Бот запускается...");
  text += fmt_line_impl("SUCCESS", "✅ Steam авторизация успешна");
  text += fmt_line_impl("INFO", "🔍 Новый цикл");
  text += fmt_line_impl("WARNING", "⚠️ Недостаточно средств на waxpeer");
  text += fmt_line_impl("ERROR", "Ошибка покупки AK-47 | Redline: timeout");
  text += fmt_line_impl("DEBUG", "debug detail");
  text += fmt_line_impl("CRITICAL", "arbitrage.db: disk I/O error");
  write_file(logs_ / "bot_2026-12-16.log", text);
  refresh();
  // The screenshot folder is created if missing, and a grab of the whole host is saved as a PNG.
  QDir().mkpath(SCREENSHOT_DIR);
  EXPECT_TRUE(host_->grab().save(QString(SCREENSHOT_DIR) + "/log_view_en.png"));
}

}  // namespace
}  // namespace corvane::gui
