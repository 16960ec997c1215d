/*
 * Checks how the panel starts and runs. open_panel shows the main window when settings.json names
 * one of the seven languages, and the language choice otherwise. A chosen language is saved and
 * opens the window. The real bot program is started, paused and stopped from the panel, and the
 * executable started without a usable display exits with a hint. PanelWindows closes the panel's
 * top-level windows when its scope ends, and main_window finds the visible BotGUI.
 */
#include "gui/app.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <nlohmann/json.hpp>

#include "e2e/bot_process_harness.h"
#include "gui/panel_test_support.h"
#include "gui/strings.h"

namespace corvane::test::gui {
namespace {

using corvane::gui::BotGUI;
using corvane::gui::LanguageChoice;
using corvane::gui::T;
using nlohmann::json;

// Closes whatever open_panel left open, so the next test starts with no windows.
struct PanelWindows {
  // qWait(0) runs pending events so the closes take effect before the next row or test starts.
  ~PanelWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<BotGUI*>(w) || qobject_cast<LanguageChoice*>(w)) w->close();
    }
    QTest::qWait(0);
  }
};

// Returns the first visible BotGUI, or null while only the language choice is up.
BotGUI* main_window() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* g = qobject_cast<BotGUI*>(w); g && g->isVisible()) return g;
  }
  return nullptr;
}

TEST(PanelStart, SavedLanguageOpensTheMainWindowElseTheChoice) {
  // Only a string naming one of the seven languages opens the window, and other keys such as
  // MIN_VOLUME do not get in the way. A language outside the seven, a number or a truncated file
  // all lead to the choice.
  const struct {
    const char* name;
    std::optional<std::string> settings;
    const char* lang;  // nullptr: the choice is shown
  } rows[] = {
      {"no settings file", std::nullopt, nullptr},
      {"Ukrainian saved", R"({"LANG": "uk", "MIN_VOLUME": 30})", "uk"},
      {"Turkish saved", R"({"LANG": "tr"})", "tr"},
      {"Russian saved", R"({"LANG": "ru"})", "ru"},
      {"a language outside the seven", R"({"LANG": "de"})", nullptr},
      {"a language that is no text", R"({"LANG": 5})", nullptr},
      {"a settings file cut short", R"({"LANG": "u)", nullptr},
  };
  for (const auto& row : rows) {
    PanelWindows cleanup;
    corvane::gui::set_lang("en");
    TempDir home;
    DialogLog dialogs;
    if (row.settings) write_file(home / "settings.json", *row.settings);
    QWidget* first = corvane::gui::open_panel(test_options(home.path(), dialogs));
    ASSERT_NE(first, nullptr) << row.name;
    if (row.lang) {
      EXPECT_NE(qobject_cast<BotGUI*>(first), nullptr) << row.name;
      EXPECT_EQ(corvane::gui::current_lang(), row.lang) << row.name;
    } else {
      EXPECT_NE(qobject_cast<LanguageChoice*>(first), nullptr) << row.name;
      EXPECT_EQ(main_window(), nullptr) << row.name;
    }
    // arbitrage.db must exist whichever window opens.
    EXPECT_TRUE(fs::exists(home / "arbitrage.db")) << row.name << ": the database is made first";
  }
  corvane::gui::set_lang("en");
}

TEST(PanelStart, ChoosingPolishSavesItAndOpensThePolishWindow) {
  PanelWindows cleanup;
  corvane::gui::set_lang("en");
  TempDir home;
  DialogLog dialogs;
  QWidget* choice = corvane::gui::open_panel(test_options(home.path(), dialogs));
  ASSERT_NE(qobject_cast<LanguageChoice*>(choice), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(choice));
  EXPECT_EQ(choice->size(), QSize(540, 470));
  save_screenshot(choice, "language_choice");

  // The buttons must stand in this order, left to right and row by row. last starts at (-1, -1) so
  // the first button passes.
  const char* order[] = {"lang_ru", "lang_en", "lang_uk", "lang_es",
                         "lang_pt", "lang_pl", "lang_tr"};
  QPoint last(-1, -1);
  for (const char* name : order) {
    auto* b = choice->findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    const QPoint at = b->pos();
    EXPECT_TRUE(at.y() > last.y() || (at.y() == last.y() && at.x() > last.x()))
        << name << " stands after the one before it, two to a row";
    last = at;
  }

  // Clicking Polish writes a settings.json holding only LANG, switches the language and opens the
  // main window, whose first tab is already in Polish. The choice window then hides.
  QTest::mouseClick(choice->findChild<QPushButton*>(QStringLiteral("lang_pl")), Qt::LeftButton);
  EXPECT_EQ(json::parse(read_file(home / "settings.json")), (json{{"LANG", "pl"}}));
  EXPECT_EQ(corvane::gui::current_lang(), "pl");
  BotGUI* w = main_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->tabs()->tabText(0), T("tab_settings"));
  ASSERT_TRUE(wait_for([&] {
    for (QWidget* t : QApplication::topLevelWidgets())
      if (qobject_cast<LanguageChoice*>(t) && t->isVisible()) return false;
    return true;
  }));
  corvane::gui::set_lang("en");
}

// The real `corvane --bot` as the child, its services on closed local ports.
TEST(PanelWithRealBot, StartPauseAndStop) {
  corvane::gui::set_lang("en");
  TempDir home;
  DialogLog dialogs;
  write_file(home / ".env", "DRY_RUN=true\n");
  auto o = test_options(home.path(), dialogs);
  o.bot_program = QStringLiteral(CORVANE_BIN);
  o.stop_limit_ms = 5000;  // this bot may or may not withdraw in time: either ending is checked
  o.kill_grace_ms = 5000;
  BotGUI w(o);
  w.start();
  // The status reads running right after the click, and today's log appearing under home shows the
  // bot runs there.
  QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnStart")), Qt::LeftButton);
  EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("statusLabel"))->text(), T("st_running"));
  ASSERT_TRUE(wait_for([&] { return fs::exists(e2e::todays_log(home.path())); }))
      << "the bot runs in the program directory";

  // Pause is passed to the bot through gui_control.json.
  QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnPause")), Qt::LeftButton);
  EXPECT_EQ(json::parse(read_file(home / "gui_control.json")), (json{{"paused", true}}));

  // stopping() turns true at once and false when the stop ends, here within 60 seconds. Afterwards
  // one shutdown-done dialog has been shown, and neither gui_shutdown.json nor
  // shutdown_report.json is left in home.
  QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnStop")), Qt::LeftButton);
  ASSERT_TRUE(w.stopping());
  ASSERT_TRUE(wait_for([&] { return !w.stopping(); }, 60'000));
  EXPECT_FALSE(w._bot_running());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].title, T("title_shutdown_done"));
  EXPECT_FALSE(fs::exists(home / "gui_shutdown.json"));
  EXPECT_FALSE(fs::exists(home / "shutdown_report.json"));
  EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("statusLabel"))->text(), T("st_stopped"));
}

TEST(PanelStart, WithoutADisplayTheExecutableSaysToUseBot) {
  const struct {
    const char* name;
    const char* display;  // nullptr: none set
  } rows[] = {
      {"no display named", nullptr},
      {"a display nobody serves", ":987"},
  };
  for (const auto& row : rows) {
    TempDir home;
    // A bare environment: PATH, the home through CORVANE_HOME, the sanitizer options when they are
    // set so a sanitized build behaves the same, and DISPLAY only for the second row.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("CORVANE_HOME"), QString::fromStdString(home.path().string()));
    for (const char* key : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* v = std::getenv(key)) env.insert(QString::fromLatin1(key), v);
    }
    if (row.display) env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(row.display));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CORVANE_BIN), {});
    // Both rows must end normally with exit code 2 and name corvane --bot on stderr.
    ASSERT_TRUE(p.waitForFinished(60'000)) << row.name;
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << row.name << ": no crash";
    EXPECT_EQ(p.exitCode(), 2) << row.name;
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("corvane --bot")))
        << row.name << ": " << err.toStdString();
  }
}

}  // namespace
}  // namespace corvane::test::gui
