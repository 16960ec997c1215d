#include "gui/bot_process.h"

#include <signal.h>

#include "utils/control_files.h"
#include "utils/instance_lock.h"

namespace corvane::gui {

BotProcess::BotProcess(QString program, std::filesystem::path home, QProcessEnvironment env,
                       QObject* parent, QStringList args, std::filesystem::path bot_home)
    : QObject(parent) {
  const QString dir = QString::fromStdString(home.string());
  env.insert(QStringLiteral("CORVANE_HOME"),
             bot_home.empty() ? dir : QString::fromStdString(bot_home.string()));
  proc_.setProgram(program);
  proc_.setArguments(args);
  proc_.setWorkingDirectory(dir);
  proc_.setProcessEnvironment(env);
  proc_.setProcessChannelMode(QProcess::ForwardedChannels);
  proc_.setInputChannelMode(QProcess::ForwardedInputChannel);
  // Queued: a start failure found inside start() must not re-enter the caller.
  connect(
      &proc_, &QProcess::errorOccurred, this,
      [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) emit failed_to_start(proc_.errorString());
      },
      Qt::QueuedConnection);
  connect(
      &proc_, &QProcess::finished, this, [this] { emit finished(); }, Qt::QueuedConnection);
}

BotProcess::~BotProcess() {
  // QProcess would kill a live child and block until it is reaped; the owner stops the bot
  // gracefully before it lets this go, so here it is already gone or must go at once.
  if (proc_.state() != QProcess::NotRunning) {
    proc_.kill();
    proc_.waitForFinished(5000);
  }
}

void BotProcess::start() {
  proc_.start();
}

bool BotProcess::running() const {
  return proc_.state() != QProcess::NotRunning;
}

void BotProcess::terminate() {
  proc_.terminate();
}

void BotProcess::kill() {
  proc_.kill();
}

qint64 BotProcess::pid() const {
  return proc_.processId();
}

bool bot_lock_held(const std::filesystem::path& home) {
  return utils::InstanceLock::held(home / utils::BOT_LOCK_FILE);
}

bool signal_lock_holder(const std::filesystem::path& home, bool hard) {
  // Named by the lock itself, so only a process holding it right now is ever signalled.
  const auto pid = utils::InstanceLock::holder_pid(home / utils::BOT_LOCK_FILE);
  return pid && ::kill(*pid, hard ? SIGKILL : SIGTERM) == 0;
}

}  // namespace corvane::gui
