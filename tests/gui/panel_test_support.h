#pragma once

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QTest>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/main_window.h"
#include "gui/style.h"
#include "support/temp_dir.h"

// What the panel's window tests share: fake bots, answered dialogs, screenshots.
namespace corvane::test::gui {

namespace fs = std::filesystem;
using corvane::gui::DialogKind;

// Every message and question the window put to the user, answered as the test says.
struct DialogLog {
  struct Shown {
    DialogKind kind;
    QString title;
    QString text;
  };
  std::vector<Shown> messages;
  std::vector<QString> questions;  // the texts asked
  std::deque<bool> answers;        // given first, one per question
  bool answer = true;              // then this, to every question

  corvane::gui::PanelDialogs hooks() {
    corvane::gui::PanelDialogs d;
    d.message = [this](QWidget*, DialogKind kind, const QString& title, const QString& text) {
      messages.push_back({kind, title, text});
    };
    d.ask = [this](QWidget*, const QString&, const QString& text) {
      questions.push_back(text);
      if (answers.empty()) return answer;
      const bool given = answers.front();
      answers.pop_front();
      return given;
    };
    return d;
  }
};

// A stand-in for `corvane --bot`: a small script that acts as the test needs. It runs in the
// program directory, so its relative file names are the control files.
inline fs::path write_fake_bot(const fs::path& dir, const std::string& name,
                               const std::string& body) {
  const fs::path script = dir / name;
  write_file(script, "#!/bin/sh\n" + body);
  ::chmod(script.c_str(), 0700);
  return script;
}

// The bot's environment in tests: nothing of the test process leaks in, and any service the
// real binary would call is a closed local port.
inline QProcessEnvironment clean_bot_env() {
  QProcessEnvironment env;
  env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
  for (const char* key : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"}) {
    if (const char* v = std::getenv(key))
      env.insert(QString::fromLatin1(key), QString::fromLocal8Bit(v));
  }
  for (const char* key : {"CSFLOAT_API_URL", "WAXPEER_API_URL", "SHADOWPAY_API_URL",
                          "MARKETCSGO_API_URL", "TELEGRAM_API_URL", "STEAM_API_URL",
                          "STEAM_COMMUNITY_URL", "STEAM_STORE_URL", "STEAM_LOGIN_URL"})
    env.insert(QString::fromLatin1(key), QStringLiteral("http://127.0.0.1:9"));
  return env;
}

// The logo and icon are copied beside the built executable.
inline fs::path built_resources() {
  return fs::path(CORVANE_BIN).parent_path();
}

// Periods short enough for a test, long enough for a loaded machine; the panel's own look.
inline corvane::gui::PanelOptions test_options(const fs::path& home, DialogLog& dialogs) {
  static const bool looks_dark = [] {
    corvane::gui::apply_dark_appearance(*qApp);
    return true;
  }();
  (void)looks_dark;
  corvane::gui::PanelOptions o;
  o.home = home;
  o.resources = built_resources();
  o.bot_program = QString::fromStdString((home / "no-bot-here").string());
  o.bot_env = clean_bot_env();
  o.dialogs = dialogs.hooks();
  o.status_period_ms = 50;
  o.stop_poll_ms = 20;
  o.stop_limit_ms = 60'000;
  o.kill_grace_ms = 2'000;
  return o;
}

inline void save_screenshot(QWidget* w, const std::string& name) {
  QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
  w->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + QString::fromStdString(name) + ".png");
}

// Waits for an event the window reacts to; the limit only keeps a broken build from hanging.
template <typename Pred>
bool wait_for(Pred pred, int limit_ms = 30'000) {
  return QTest::qWaitFor(pred, limit_ms);
}

inline QWidget* top_level(const char* object_name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String(object_name) && w->isVisible()) return w;
  }
  return nullptr;
}

}  // namespace corvane::test::gui
