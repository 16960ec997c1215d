#pragma once

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <filesystem>

namespace corvane::gui {

// The bot process this panel started: the given executable with `--bot`, working in the
// program directory, its output on the panel's own streams. Nothing here waits: starting,
// failing and ending are reported by signals on the event thread.
class BotProcess : public QObject {
  Q_OBJECT

 public:
  // `env` is the child's environment; CORVANE_HOME is set to `home` in it, so the child uses the
  // panel's program directory wherever its executable lies.
  // `args` default to --bot; `bot_home`, when set, is the bot's CORVANE_HOME instead of `home`.
  BotProcess(QString program, std::filesystem::path home, QProcessEnvironment env,
             QObject* parent = nullptr, QStringList args = {QStringLiteral("--bot")},
             std::filesystem::path bot_home = {});
  ~BotProcess() override;

  // Asks the system to start the child. A failure arrives as failed_to_start.
  void start();
  // True from start until the child is known to have ended (or failed to start).
  bool running() const;
  // SIGTERM, then SIGKILL: the two steps of a forced stop.
  void terminate();
  void kill();
  qint64 pid() const;

 signals:
  void failed_to_start(const QString& error);
  void finished();

 private:
  QProcess proc_;
};

// The bot process holding the program directory's bot lock, whoever started it.
bool bot_lock_held(const std::filesystem::path& home);
// Sends SIGTERM (or SIGKILL when `hard`) to the holder of the bot lock; false when no holder
// can be named.
bool signal_lock_holder(const std::filesystem::path& home, bool hard);

}  // namespace corvane::gui
