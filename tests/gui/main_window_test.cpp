/*
 * Tests the BotGUI panel window with fake bot shell scripts and, in the last tests, the real
 * CORVANE_BIN bot. Fake bots and the panel talk only through files in the program directory:
 * gui_control.json holds the pause command, bot_state.json the bot's acknowledgement,
 * gui_shutdown.json the stop request and shutdown_report.json the bot's summary. Dialogs go to a
 * DialogLog, whose answer field decides Yes or No, so tests read back question texts and message
 * kinds, titles and texts. Each test opens a window through open(), clicks buttons by object name
 * and uses wait_for to poll until the asynchronous start, pause and stop flows settle.
 */
#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/database.h"
#include "fakes/waxpeer_fake.h"
#include "gui/bot_process.h"
#include "gui/panel_test_support.h"
#include "gui/strings.h"
#include "utils/control_files.h"
#include "utils/instance_lock.h"

namespace corvane::test::gui {
namespace {

using corvane::gui::BotGUI;
using corvane::gui::PanelOptions;
using corvane::gui::T;
using nlohmann::json;

// Runs until asked to stop; then tells what the command file said and leaves `report`.
std::string obedient_bot(const std::string& report) {
  // The script exits with 9 unless its first argument is --bot, records that argument and
  // CORVANE_HOME in starts.txt, polls for gui_shutdown.json every 20 ms, then copies the command
  // file so the test sees the pause state at the moment the stop request arrived.
  std::string body =
      "[ \"$1\" = --bot ] || exit 9\n"
      "echo \"$1 $CORVANE_HOME\" >> starts.txt\n"
      "while [ ! -e gui_shutdown.json ]; do sleep 0.02; done\n"
      "cp gui_control.json control_at_stop.json\n";
  // An empty report means no shutdown_report.json is written; otherwise the report is wrapped in
  // single quotes, so it must hold none itself.
  if (!report.empty()) body += "printf '%s' '" + report + "' > shutdown_report.json\n";
  return body + "exit 0\n";
}

// Takes the pause command as the bot process does: its state file follows the command file.
const char* kAcknowledgingBot =
    "while [ ! -e gui_shutdown.json ]; do\n"
    "  [ -e gui_control.json ] && cp gui_control.json bot_state.json\n"
    "  sleep 0.02\n"
    "done\n";

// Hears the request, writes a report, and neither ends nor lets SIGTERM end it.
const char* kDeafBot =
    "trap '' TERM\n"
    "while [ ! -e gui_shutdown.json ]; do sleep 0.02; done\n"
    "printf '%s' '{\"removed\": 5, \"failed\": 0, \"done\": true}' > shutdown_report.json\n"
    "while :; do sleep 0.02; done\n";

class PanelWindow : public ::testing::Test {
 protected:
  void SetUp() override { corvane::gui::set_lang("en"); }

  // Writes the script as a fake bot in bin, outside home, and points the panel at it; every other
  // option comes from test_options.
  PanelOptions options_with_bot(const std::string& script) {
    PanelOptions o = test_options(home.path(), dialogs);
    o.bot_program = QString::fromStdString(write_fake_bot(bin.path(), "bot", script).string());
    return o;
  }
  // EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  std::unique_ptr<BotGUI> open(PanelOptions o) {
    auto w = std::make_unique<BotGUI>(std::move(o));
    w->start();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
  }
  static QString status(const BotGUI& w) {
    return w.findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
  }
  static QString pause_text(const BotGUI& w) {
    return w.findChild<QPushButton*>(QStringLiteral("btnPause"))->text();
  }
  static void click(BotGUI& w, const char* button) {
    auto* b = w.findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Parses a file in home as JSON; malformed content makes json::parse throw and fails the test.
  json file_json(const char* name) const { return json::parse(read_file(home / name)); }

  TempDir home;
  TempDir bin;  // the fake bots live outside the program directory
  DialogLog dialogs;
};

TEST_F(PanelWindow, StartRunsOneBotInTheProgramDirectoryAndClearsAnOldPause) {
  // A paused command left from an earlier run must be reset to not paused when Start is pressed.
  write_file(home / "gui_control.json", R"({"paused": true})");  // left by the last stop
  auto w = open(options_with_bot(obedient_bot("")));
  EXPECT_EQ(status(*w), T("st_stopped"));

  click(*w, "btnStart");
  EXPECT_EQ(status(*w), T("st_running"));
  EXPECT_EQ(file_json("gui_control.json"), (json{{"paused", false}}));
  ASSERT_TRUE(wait_for([&] { return fs::exists(home / "starts.txt"); }));
  // starts.txt gains one line per launch, so its exact content shows a single start with --bot and
  // CORVANE_HOME set to home.
  EXPECT_EQ(read_file(home / "starts.txt"), "--bot " + home.path().string() + "\n")
      << "one start, with --bot, in the program directory, which it is told";

  // A second Start while the bot runs is refused with one message and leaves the bot running.
  click(*w, "btnStart");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].title, T("title_bot"));
  EXPECT_EQ(dialogs.messages[0].text, T("bot_already_running"));
  EXPECT_TRUE(w->_bot_running());

  dialogs.answer = false;  // Stop, then No: nothing happens
  click(*w, "btnStop");
  EXPECT_EQ(dialogs.questions, (std::vector<QString>{T("stop_confirm")}));
  // Answering No writes no shutdown request and begins no stop sequence.
  EXPECT_FALSE(fs::exists(home / "gui_shutdown.json"));
  EXPECT_FALSE(w->stopping());
  EXPECT_EQ(read_file(home / "starts.txt"), "--bot " + home.path().string() + "\n");
}

TEST_F(PanelWindow, ABotThatCannotStartIsReportedAndTheStatusStaysStopped) {
  PanelOptions o = test_options(home.path(), dialogs);  // names a program that is not there
  auto w = open(std::move(o));
  click(*w, "btnStart");
  // The start error arrives asynchronously, so the test polls for the message before checking its
  // kind and title.
  ASSERT_TRUE(wait_for([&] { return !dialogs.messages.empty(); }));
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::error);
  EXPECT_EQ(dialogs.messages[0].title, T("title_start_error"));
  EXPECT_FALSE(dialogs.messages[0].text.isEmpty()) << "the system's error text";
  EXPECT_FALSE(w->_bot_running());
  EXPECT_EQ(status(*w), T("st_stopped"));
}

TEST_F(PanelWindow, ABotThatEndsByItselfShowsAsStopped) {
  // The script exits with code 3 at once; the panel must notice by itself and show stopped without
  // any dialog.
  auto w = open(options_with_bot("exit 3\n"));
  click(*w, "btnStart");
  EXPECT_EQ(status(*w), T("st_running"));
  ASSERT_TRUE(wait_for([&] { return status(*w) == T("st_stopped"); }));
  EXPECT_FALSE(w->_bot_running());
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(PanelWindow, PauseFollowsTheBotsAcknowledgement) {
  auto w = open(options_with_bot(kAcknowledgingBot));
  click(*w, "btnStart");
  // Waiting for bot_state.json ensures the script's copy loop is running before the first press.
  ASSERT_TRUE(wait_for([&] { return fs::exists(home / "bot_state.json"); }));

  click(*w, "btnPause");
  // The command file changes at once on the click, but the status changes only when the bot's
  // state file echoes it, hence the wait.
  EXPECT_EQ(file_json("gui_control.json"), (json{{"paused", true}}));
  ASSERT_TRUE(wait_for([&] { return status(*w) == T("st_paused"); }));
  EXPECT_EQ(pause_text(*w), T("btn_resume"));
  // Besides its text, the status label carries a state property set to paused.
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("statusLabel"))->property("state"), "paused");

  click(*w, "btnPause");
  EXPECT_EQ(file_json("gui_control.json"), (json{{"paused", false}}));
  ASSERT_TRUE(wait_for([&] { return status(*w) == T("st_running"); }));
  EXPECT_EQ(pause_text(*w), T("btn_pause"));
}

TEST_F(PanelWindow, PauseBeforeTheBotAnswersAsksForThePauseAgain) {
  // The bot has not taken the first press yet: its state file still says running.
  write_file(home / "bot_state.json", R"({"paused": false})");
  // No bot program is started here; the panel only writes commands.
  auto w = open(test_options(home.path(), dialogs));
  // Both presses see a state file still saying running, so each asks for pause and the file stays
  // paused:true instead of toggling back.
  click(*w, "btnPause");
  click(*w, "btnPause");
  EXPECT_EQ(file_json("gui_control.json"), (json{{"paused", true}}));
  EXPECT_EQ(status(*w), T("st_stopped")) << "the panel shows no pause of a bot it did not start";

  fs::remove(home / "gui_control.json");
  // Making gui_control.json a non-empty directory makes the write fail, which must raise an error
  // dialog.
  fs::create_directories(home / "gui_control.json" / "x");  // the command cannot be written
  click(*w, "btnPause");
  ASSERT_EQ(dialogs.messages.size(), 1u) << "a pause that was not written is not silent";
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::error);
}

TEST_F(PanelWindow, StopWaitsBehindTheBusyWindowAndReportsWhatTheBotSaid) {
  // Each row pairs the report the fake bot writes with the message the panel should show; failed
  // -1 goes through shutdown_report as given, and an all-zero report uses the separate none text.
  const struct {
    const char* name;
    std::string report;  // what the bot leaves; empty: no report at all
    std::optional<QString> shown;
  } rows[] = {
      {"three removed, one failed", R"({"removed": 3, "failed": 1, "done": true})",
       T("shutdown_report", {{"removed", 3LL}, {"failed", 1LL}})},
      {"no listings", R"({"removed": 0, "failed": 0, "done": true})", T("shutdown_report_none")},
      {"withdrawal broke off", R"({"removed": 0, "failed": -1, "done": true})",
       T("shutdown_report", {{"removed", 0LL}, {"failed", -1LL}})},
      {"ended without a report", "", std::nullopt},
  };
  for (const auto& row : rows) {
    // Each row gets its own program directory and dialog log, so files and messages from one run
    // cannot carry into the next.
    TempDir run_home;
    DialogLog log;
    PanelOptions o = test_options(run_home.path(), log);
    o.bot_program = QString::fromStdString(
        write_fake_bot(bin.path(), "bot", obedient_bot(row.report)).string());
    auto w = open(std::move(o));
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnStart")), Qt::LeftButton);
    // Stop follows Start at once; the log's answer is left unset here and the stop goes ahead.
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnStop")), Qt::LeftButton);
    EXPECT_EQ(log.questions, (std::vector<QString>{T("stop_confirm")})) << row.name;

    ASSERT_TRUE(wait_for([&] { return !w->stopping(); })) << row.name;
    // The bot copied control_at_stop.json when it saw gui_shutdown.json, so it proves the panel
    // wrote the pause before the stop request.
    EXPECT_EQ(json::parse(read_file(run_home / "control_at_stop.json")), (json{{"paused", true}}))
        << row.name << ": the bot is paused before it is asked to stop";
    // After the stop the panel has removed both the request and the report, leaving only the pause
    // command.
    EXPECT_FALSE(fs::exists(run_home / "gui_shutdown.json")) << row.name;
    EXPECT_FALSE(fs::exists(run_home / "shutdown_report.json")) << row.name;
    EXPECT_EQ(json::parse(read_file(run_home / "gui_control.json")), (json{{"paused", true}}))
        << row.name << ": the pause outlives the stop until the next Start";
    // Null means no top-level widget named busyWindow remains.
    EXPECT_EQ(top_level("busyWindow"), nullptr) << row.name;
    EXPECT_TRUE(w->isVisible()) << row.name << ": Stop does not close the panel";
    EXPECT_EQ(status(*w), T("st_stopped")) << row.name;
    if (row.shown) {
      ASSERT_EQ(log.messages.size(), 1u) << row.name;
      EXPECT_EQ(log.messages[0].kind, DialogKind::info) << row.name;
      EXPECT_EQ(log.messages[0].title, T("title_shutdown_done")) << row.name;
      EXPECT_EQ(log.messages[0].text, *row.shown) << row.name;
    } else {
      EXPECT_TRUE(log.messages.empty()) << row.name;
    }
  }
}

TEST_F(PanelWindow, TheBusyWindowHoldsTheInputUntilTheBotHasEnded) {
  // This bot takes the request but waits for the test to let it end.
  auto w = open(options_with_bot(
      "while [ ! -e gui_shutdown.json ]; do sleep 0.02; done\n"
      "while [ ! -e let_go ]; do sleep 0.02; done\n"
      "printf '%s' '{\"removed\": 3, \"failed\": 1, \"done\": true}' > shutdown_report.json\n"));
  click(*w, "btnStart");
  w->stop_bot();
  ASSERT_TRUE(w->stopping());
  QWidget* busy = top_level("busyWindow");
  ASSERT_NE(busy, nullptr);
  EXPECT_TRUE(busy->isModal());
  EXPECT_EQ(busy->windowTitle(), T("title_exit"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(busy));
  save_screenshot(busy, "busy_window");

  // Neither close() nor Escape may dismiss the modal busy window while the bot is still running.
  busy->close();  // the user may not close it
  QTest::keyClick(busy, Qt::Key_Escape);
  EXPECT_TRUE(busy->isVisible());
  EXPECT_FALSE(w->close()) << "the panel does not close while the bot stops";
  EXPECT_EQ(dialogs.questions.size(), 1u) << "and asks nothing more";
  // The status refresh goes on while the panel waits.
  write_file(home / "bot_state.json", R"({"paused": true})");
  EXPECT_TRUE(wait_for([&] { return status(*w) == T("st_paused"); }));

  // let_go releases the script, which then writes its report and ends; the report dialog appears
  // once stopping is over.
  write_file(home / "let_go", "");
  ASSERT_TRUE(wait_for([&] { return !w->stopping(); }));
  EXPECT_EQ(top_level("busyWindow"), nullptr);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, T("shutdown_report", {{"removed", 3LL}, {"failed", 1LL}}));
}

TEST_F(PanelWindow, ABotThatIgnoresTheRequestIsEndedAndTheUserWarned) {
  // kDeafBot ignores SIGTERM and never exits, so the short stop limit runs out, SIGTERM does
  // nothing, and after kill_grace_ms the bot is killed.
  PanelOptions o = options_with_bot(kDeafBot);
  o.stop_limit_ms = 300;  // stands for the 120 seconds
  o.kill_grace_ms = 200;
  auto w = open(std::move(o));
  click(*w, "btnStart");
  click(*w, "btnStop");
  ASSERT_TRUE(wait_for([&] { return !w->stopping(); }));
  EXPECT_FALSE(w->_bot_running()) << "SIGTERM was ignored, so the bot was killed";
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::warning);
  EXPECT_EQ(dialogs.messages[0].title, T("title_shutdown_done"));
  EXPECT_EQ(dialogs.messages[0].text, T("shutdown_forced"))
      << "forced is said even though the bot left a report";
  // The leftover report and request files are removed even when the stop was forced.
  EXPECT_FALSE(fs::exists(home / "shutdown_report.json"));
  EXPECT_FALSE(fs::exists(home / "gui_shutdown.json"));
  EXPECT_EQ(status(*w), T("st_stopped"));
}

TEST_F(PanelWindow, CloseButtonRules) {
  // bot says whether Start is pressed, answer is the reply to the exit question, and closes and
  // asked are the expected outcome.
  const struct {
    const char* name;
    bool bot;
    bool answer;
    bool closes;
    bool asked;
  } rows[] = {
      {"no bot: closes at once without a question", false, true, true, false},
      {"bot running, No: stays open with the bot", true, false, false, true},
      {"bot running, Yes: stops the bot, then closes", true, true, true, true},
  };
  for (const auto& row : rows) {
    TempDir run_home;
    DialogLog log;
    log.answer = row.answer;
    PanelOptions o = test_options(run_home.path(), log);
    o.bot_program = QString::fromStdString(
        write_fake_bot(bin.path(), "bot",
                       obedient_bot(R"({"removed": 2, "failed": 0, "done": true})"))
            .string());
    auto w = open(std::move(o));
    if (row.bot) {
      QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnStart")), Qt::LeftButton);
    }
    w->close();
    EXPECT_EQ(log.questions.size(), row.asked ? 1u : 0u) << row.name;
    if (row.asked) {
      EXPECT_EQ(log.questions[0], T("exit_confirm")) << row.name;
    }
    // Waits for any stop to finish before checking visibility, because Yes closes only after the
    // bot has ended.
    ASSERT_TRUE(wait_for([&] { return !w->stopping(); })) << row.name;
    EXPECT_EQ(!w->isVisible(), row.closes) << row.name;
    // Expected true only in the No row, where a bot was started and the window stayed open.
    EXPECT_EQ(w->_bot_running(), row.bot && !row.closes) << row.name;
    if (row.bot && row.closes) {
      ASSERT_EQ(log.messages.size(), 1u) << row.name << ": the report is shown before closing";
      EXPECT_EQ(log.messages[0].text, T("shutdown_report", {{"removed", 2LL}, {"failed", 0LL}}));
    }
  }
}

TEST_F(PanelWindow, HeaderAndTabs) {
  auto w = open(test_options(home.path(), dialogs));
  EXPECT_EQ(w->windowTitle(), "CORVANE");
  // The window opens at a fixed 920x920 size.
  EXPECT_EQ(w->size(), QSize(920, 920));
  // The logo label exists when logo.png is found under the resources; the CV monogram appears only
  // when it is not, as the last block checks with an empty resources folder.
  EXPECT_NE(w->findChild<QLabel*>(QStringLiteral("logo")), nullptr) << "logo.png is found";
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("monogram")), nullptr);
  EXPECT_FALSE(w->windowIcon().isNull()) << "logo.ico is found";
  EXPECT_FALSE(QImage(QString::fromStdString((built_resources() / "logo.ico").string())).isNull())
      << "and reads as an image";

  const char* keys[] = {"tab_settings", "tab_history", "tab_inventory", "tab_listings", "tab_api"};
  ASSERT_EQ(w->tabs()->count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(w->tabs()->tabText(i), T(keys[i])) << keys[i];
    EXPECT_EQ(w->tab(keys[i]), w->tabs()->widget(i)) << keys[i];
  }
  auto* extra = new QLabel(QStringLiteral("log view"));
  // add_to_settings_tab reparents the widget to the settings tab, which then owns it.
  w->add_to_settings_tab(extra);
  EXPECT_EQ(extra->parentWidget(), w->tab("tab_settings"));
  save_screenshot(w.get(), "main_window_en");

  // A Russian window is opened only for its screenshot; English is restored after because set_lang
  // is shared by every window.
  corvane::gui::set_lang("ru");
  auto ru = open(test_options(home.path(), dialogs));
  save_screenshot(ru.get(), "main_window_ru");
  corvane::gui::set_lang("en");

  TempDir no_resources;
  PanelOptions bare = test_options(home.path(), dialogs);
  bare.resources = no_resources.path();
  auto mono = open(std::move(bare));
  auto* cv = mono->findChild<QLabel*>(QStringLiteral("monogram"));
  ASSERT_NE(cv, nullptr) << "without logo.png the monogram stands in";
  EXPECT_EQ(cv->text(), "CV");
  EXPECT_EQ(mono->findChild<QLabel*>(QStringLiteral("logo")), nullptr);
}

// Whether any of the bot's log files holds `text`.
bool bot_logged(const fs::path& home, const std::string& text) {
  std::error_code ec;
  // The error_code overload turns a missing logs folder into an empty loop rather than an
  // exception, so the result is false.
  for (const auto& e : fs::directory_iterator(home / "logs", ec))
    if (read_file(e.path()).find(text) != std::string::npos) return true;
  return false;
}

// `corvane --bot` started by hand in `home`, not by any panel.
class HandStartedBot {
 public:
  // Runs the real binary with --bot, with the working directory and CORVANE_HOME both set to home,
  // starting from clean_bot_env() unless another environment is passed.
  explicit HandStartedBot(const fs::path& home, QProcessEnvironment env = clean_bot_env()) {
    env.insert(QStringLiteral("CORVANE_HOME"), QString::fromStdString(home.string()));
    proc_.setProgram(QStringLiteral(CORVANE_BIN));
    proc_.setArguments({QStringLiteral("--bot")});
    proc_.setWorkingDirectory(QString::fromStdString(home.string()));
    proc_.setProcessEnvironment(env);
    proc_.start();
  }
  // Kills the bot if still running and waits up to 10 seconds, so no real bot outlives its test.
  ~HandStartedBot() {
    if (proc_.state() != QProcess::NotRunning) {
      proc_.kill();
      proc_.waitForFinished(10'000);
    }
  }
  QProcess& process() { return proc_; }
  // True once the process has exited or never started.
  bool ended() { return proc_.state() == QProcess::NotRunning; }

 private:
  QProcess proc_;
};

// Sanitizer builds start the real bot slowly: generous bounds, never timing claims.
constexpr int kBotLimitMs = 120'000;

// A bot started by hand holds the program directory's lock: the panel shows it, refuses to start
// a second one, pauses and stops it through the control files, and closes without stopping it.
TEST_F(PanelWindow, ABotItDidNotStartIsShownPausedAndStopped) {
  HandStartedBot bot(home.path());
  // The bot's lock being held marks that its start-up got far enough to count as running.
  ASSERT_TRUE(wait_for([&] { return corvane::gui::bot_lock_held(home.path()); }, kBotLimitMs));

  {
    // This panel has no bot program of its own; on close it asks nothing, leaves the hand-started
    // bot alone and is destroyed at the end of the block.
    DialogLog log;
    PanelOptions o = test_options(home.path(), log);
    auto first = open(std::move(o));
    EXPECT_EQ(status(*first), T("st_running"));
    EXPECT_TRUE(first->close()) << "the panel closes at once: the bot is not its own";
    EXPECT_TRUE(log.questions.empty());
  }
  EXPECT_FALSE(bot.ended()) << "and the bot runs on";

  // The fake bot set here must never launch: Start is refused because the lock is held, which
  // starts.txt staying absent shows.
  auto w = open(options_with_bot(obedient_bot("")));
  EXPECT_TRUE(w->_bot_running());
  click(*w, "btnStart");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, T("bot_already_running"));
  EXPECT_FALSE(fs::exists(home / "starts.txt")) << "no second bot";
  dialogs.messages.clear();

  // The real bot takes the command once its start-up is through.
  click(*w, "btnPause");
  EXPECT_EQ(file_json("gui_control.json"), (json{{"paused", true}}));
  ASSERT_TRUE(wait_for([&] { return status(*w) == T("st_paused"); }, kBotLimitMs))
      << read_file(home / "gui_control.json");

  click(*w, "btnStop");
  EXPECT_EQ(dialogs.questions, (std::vector<QString>{T("stop_confirm")}));
  ASSERT_TRUE(wait_for([&] { return !w->stopping(); }, kBotLimitMs));
  ASSERT_TRUE(wait_for([&] { return bot.ended(); }, kBotLimitMs));
  // Exit code 0 shows the real bot ended through the stop request, not by being killed.
  EXPECT_EQ(bot.process().exitCode(), 0);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::info);
  EXPECT_EQ(dialogs.messages[0].text, T("shutdown_report_none")) << "simulation: nothing listed";
  EXPECT_EQ(status(*w), T("st_stopped"));
  EXPECT_FALSE(fs::exists(home / "shutdown_report.json"));
}

// A bot started by hand that does not answer (here: stopped by SIGSTOP) is ended after the
// limit through the process id its lock names, and the user is warned.
TEST_F(PanelWindow, AnUnansweringBotItDidNotStartIsEndedAfterTheLimit) {
  HandStartedBot bot(home.path());
  ASSERT_TRUE(wait_for([&] { return corvane::gui::bot_lock_held(home.path()); }, kBotLimitMs));
  // The pid read from the lock must match the one QProcess started, so the signal the panel sends
  // reaches this process.
  ASSERT_EQ(utils::InstanceLock::holder_pid(home / utils::BOT_LOCK_FILE),
            std::optional<pid_t>(static_cast<pid_t>(bot.process().processId())));
  ::kill(static_cast<pid_t>(bot.process().processId()), SIGSTOP);

  PanelOptions o = test_options(home.path(), dialogs);
  o.stop_limit_ms = 300;  // stands for the 120 seconds
  o.kill_grace_ms = 200;
  auto w = open(std::move(o));
  click(*w, "btnStop");
  ASSERT_TRUE(wait_for([&] { return !w->stopping(); }));
  ASSERT_TRUE(wait_for([&] { return bot.ended(); }));
  // QProcess reports CrashExit for a process ended by a signal, here the panel's kill of the
  // stopped bot.
  EXPECT_EQ(bot.process().exitStatus(), QProcess::CrashExit) << "ended by a signal";
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::warning);
  EXPECT_EQ(dialogs.messages[0].text, T("shutdown_forced"));
  EXPECT_TRUE(wait_for([&] { return status(*w) == T("st_stopped"); }));
}

// Stop pressed the moment after Start: the request reaches a bot still starting up, which
// takes it as its own (not as a leftover of an earlier run), stops there and reports.
TEST_F(PanelWindow, StopRightAfterStartIsHonouredByTheStartingBot) {
  PanelOptions o = test_options(home.path(), dialogs);
  // The panel starts the real binary itself, with the full limit so nothing is forced.
  o.bot_program = QStringLiteral(CORVANE_BIN);
  o.stop_limit_ms = kBotLimitMs;
  auto w = open(std::move(o));
  click(*w, "btnStart");
  click(*w, "btnStop");
  // The extra 30 seconds past the stop limit leaves room for the panel's own wait to end after the
  // bot does.
  ASSERT_TRUE(wait_for([&] { return !w->stopping(); }, kBotLimitMs + 30'000));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::info) << "not forced";
  EXPECT_EQ(dialogs.messages[0].text, T("shutdown_report_none"));
  EXPECT_EQ(status(*w), T("st_stopped"));
}

// Stop with the real bot the panel started, live against a fake Waxpeer with four listings, one
// of which is no longer there to withdraw: the panel reports what the bot reported.
TEST_F(PanelWindow, StopWithTheRealBotShowsRemovedThreeFailedOne) {
  fakes::FakeWaxpeer wax;
  const char* names[] = {"AK-47 | Redline (Field-Tested)", "AWP | Asiimov (Battle-Scarred)",
                         "M4A1-S | Basilisk (Minimal Wear)", "Glock-18 | Fade (Factory New)"};
  // Only the first three items are put on the fake Waxpeer, with values 5000, 6000 and 7000.
  for (int i = 0; i < 3; ++i)
    wax.add_item({"a-" + std::to_string(i), names[i], 5000 + 1000 * i});
  // The fake's API key here and WAXPEER_API_URL below point the bot at the fake, with DRY_RUN off.
  write_file(home / ".env", "DRY_RUN=false\nWAXPEER_API_KEY=" + wax.api_key() + "\n");
  write_file(home / "settings.json",
             json{{"LANG", "en"}, {"PLATFORMS", {"waxpeer", "shadowpay"}}}.dump());
  {
    // The database is destroyed at the end of this block, before the bot opens the same file.
    core::Database db(home / utils::DATABASE_FILE, utils::system_clock());
    db.init_db();
    for (int i = 0; i < 3; ++i)
      db.save_listing(0, names[i], "a-" + std::to_string(i), 5.0 + i, 5.0 + i, "waxpeer");
    // The fourth listing, a-gone, is booked locally but absent on the fake, so its withdrawal
    // fails and gives failed 1.
    db.save_listing(0, names[3], "a-gone", 3.0, 3.0, "waxpeer");
  }
  PanelOptions o = test_options(home.path(), dialogs);
  o.bot_program = QStringLiteral(CORVANE_BIN);
  o.bot_env.insert(QStringLiteral("WAXPEER_API_URL"), QString::fromStdString(wax.base_url()));
  o.stop_limit_ms = kBotLimitMs;
  auto w = open(std::move(o));
  click(*w, "btnStart");
  // Past the clearing of old stop files at its start, so the request is its own.
  ASSERT_TRUE(wait_for([&] { return bot_logged(home.path(), "Проверяю ожидающие Steam трейды"); },
                       kBotLimitMs));

  // The bot has logged a step past its start-up clearing of old stop files, so this request counts
  // as its own.
  click(*w, "btnStop");
  ASSERT_TRUE(wait_for([&] { return !w->stopping(); }, kBotLimitMs + 30'000));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::info);
  EXPECT_EQ(dialogs.messages[0].title, T("title_shutdown_done"));
  EXPECT_EQ(dialogs.messages[0].text, T("shutdown_report", {{"removed", 3LL}, {"failed", 1LL}}));
  EXPECT_NE(dialogs.messages[0].text.indexOf(QStringLiteral("Listings removed: 3")), -1);
  EXPECT_NE(dialogs.messages[0].text.indexOf(QStringLiteral("Failed to remove: 1")), -1);
  // Afterwards the fake holds no listings, the database keeps only a-gone active, and PARKED_FILE
  // holds three entries, one per withdrawn item.
  EXPECT_TRUE(wax.listings().empty());
  core::Database db(home / utils::DATABASE_FILE, utils::system_clock());
  const auto left = db.get_active_listings();
  ASSERT_EQ(left.size(), 1u) << "the one that could not be withdrawn stays booked";
  EXPECT_EQ(left[0].asset_id, std::optional<std::string>("a-gone"));
  EXPECT_EQ(json::parse(read_file(home / utils::PARKED_FILE)).size(), 3u);
  EXPECT_EQ(status(*w), T("st_stopped"));
}

}  // namespace
}  // namespace corvane::test::gui
