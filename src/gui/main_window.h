#pragma once

#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "gui/dialogs.h"

class QCloseEvent;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace corvane::sandbox {
class World;
}
namespace corvane::utils {
class Clock;
class Sleeper;
}  // namespace corvane::utils

namespace corvane::gui {

class BotProcess;
class PanelServices;
class BusyWindow;
class LogView;

// How the window puts messages and questions to the user: the dialog kit, unless a test
// answers in its place.
struct PanelDialogs {
  std::function<void(QWidget* parent, DialogKind kind, const QString& title, const QString& text)>
      message;
  std::function<bool(QWidget* parent, const QString& title, const QString& text)> ask;
  // The listing editor: (price text, platform key), or nothing on cancel.
  std::function<std::optional<std::pair<QString, QString>>(
      QWidget* parent, const QString& title, const QString& name, double price,
      const QStringList& platforms, const QString& current_platform)>
      listing_edit;

  static PanelDialogs kit();
};

// Where the window finds its files and its bot, and its periods (tests shorten them).
struct PanelOptions {
  std::filesystem::path home;       // program directory: settings, control files, database
  std::filesystem::path resources;  // logo.png, logo.ico
  QString bot_program;              // the executable started with --bot
  QStringList bot_args{QStringLiteral("--bot")};
  QProcessEnvironment bot_env = QProcessEnvironment::systemEnvironment();
  // CORVANE_HOME of the bot; `home` when empty. (A sandbox bot is given the user's program
  // directory and finds the sandbox under it, as the panel did.)
  std::filesystem::path bot_home;
  PanelDialogs dialogs = PanelDialogs::kit();
  int status_period_ms = 2000;
  int snapshot_period_ms = 30 * 60 * 1000;
  int stop_poll_ms = 200;
  int stop_limit_ms = 120'000;  // how long a graceful stop may take before the bot is ended
  int kill_grace_ms = 5000;     // after SIGTERM, before SIGKILL
  // The simulated world this panel hosts, null outside the sandbox. It outlives the window.
  sandbox::World* sandbox = nullptr;
  // Where the panel reads "now" and waits: the sandbox's fast time, or the system's when null.
  const utils::Clock* clock = nullptr;
  utils::Sleeper* sleeper = nullptr;

  const utils::Clock& now_clock() const;
  utils::Sleeper& wait_sleeper() const;
};

// The main window: header with logo, status and the Start, Pause and Stop buttons, and the
// five tabs. It starts, pauses and stops the bot process through the control files.
class BotGUI : public QWidget {
  Q_OBJECT

 public:
  explicit BotGUI(PanelOptions options, QWidget* parent = nullptr);
  ~BotGUI() override;

  // Shows the window and takes over its close button.
  void start();

  void start_bot();
  void stop_bot();
  void toggle_pause();
  // Pauses the bot, asks it to withdraw its listings and stop, waits on timers (at most
  // stop_limit_ms) behind a modal busy window, then reports. `then_destroy` closes the panel.
  void _graceful_shutdown(bool then_destroy);
  // True while the bot this panel started runs, or any bot holds the program directory's lock
  // (one started by hand or by an earlier panel): that one too is shown, paused and stopped.
  bool _bot_running() const;
  void _refresh_status();
  // DRY_RUN as the bot would read it now (.env over the environment). The bot then trades in
  // simulation, but the panel's own listing actions still reach the marketplaces.
  bool dry_run() const;
  // Called every 30 minutes, the first time 30 minutes after the window opens.
  void _balance_snapshot_tick();

  // The tab whose title is the translated `title_key` (tab_settings, tab_history, ...).
  QWidget* tab(std::string_view title_key) const;
  QTabWidget* tabs() const { return tabs_; }
  // The log view goes here, under the settings card.
  void add_to_settings_tab(QWidget* widget);
  // True while a graceful stop is under way (the busy window is up).
  bool stopping() const { return stop_phase_ != StopPhase::idle; }
  const PanelOptions& options() const { return options_; }
  // The panel's marketplace connections and books, shared by the tabs.
  PanelServices& services() { return *services_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // With CORVANE_PANEL_BENCH set, the moment the first frame is painted goes to stderr, so the
  // start-up benchmark in bench/ can time the cold start without a test hook in its way.
  bool event(QEvent* event) override;

 private:
  enum class StopPhase { idle, waiting, terminating, killing };

  QWidget* build_sandbox_banner();
  QWidget* build_header();
  QWidget* build_tabs();
  bool own_bot_running() const;
  // Ends the bot for a forced stop: SIGTERM first, SIGKILL when `hard`.
  void end_bot(bool hard);
  void on_stop_poll();
  void on_stop_deadline();
  void finish_stop();

  PanelOptions options_;
  std::unique_ptr<PanelServices> services_;
  QPointer<BotProcess> proc_;
  QLabel* status_label_ = nullptr;
  QLabel* mode_badge_ = nullptr;  // Simulation or Live
  QPushButton* pause_button_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QVBoxLayout* settings_layout_ = nullptr;
  LogView* log_view_ = nullptr;
  QTimer status_timer_;
  QTimer snapshot_timer_;

  StopPhase stop_phase_ = StopPhase::idle;
  bool then_destroy_ = false;
  bool forced_ = false;
  bool close_allowed_ = false;
  bool painted_ = false;
  QPointer<BusyWindow> busy_;
  QTimer stop_poll_;
  QTimer stop_deadline_;
};

}  // namespace corvane::gui
