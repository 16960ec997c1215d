// The graceful stop and the close button: the bot withdraws its listings and ends while a
// modal busy window holds the input; every wait is a timer, so the panel keeps painting and
// its own timers keep running.
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>
#include <system_error>

#include "gui/bot_process.h"
#include "gui/main_window.h"
#include "gui/panel_files.h"
#include "gui/strings.h"
#include "gui/style.h"
#include "utils/control_files.h"

namespace corvane::gui {

namespace fs = std::filesystem;

// Modal, fixed-size, and not closable by the user: the stop ends it, nothing else.
class BusyWindow : public QDialog {
 public:
  explicit BusyWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("busyWindow"));
    setWindowTitle(T("title_exit"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("busyCard"));
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(26, 24, 26, 24);
    auto* text = new QLabel(T("shutdown_busy"), card);
    text->setObjectName(QStringLiteral("busyText"));
    text->setFont(ui_font(13));
    text->setWordWrap(true);
    text->setFixedWidth(380);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    inner->addWidget(text);
    outer->addWidget(card);
  }

  void finish() {
    done_ = true;
    close();
  }

 protected:
  void reject() override {
    if (done_) QDialog::reject();
  }
  void closeEvent(QCloseEvent* e) override {
    if (done_) {
      QDialog::closeEvent(e);
    } else {
      e->ignore();
    }
  }

 private:
  bool done_ = false;
};

void BotGUI::_graceful_shutdown(bool then_destroy) {
  if (stop_phase_ != StopPhase::idle) return;
  then_destroy_ = then_destroy;
  forced_ = false;
  // Paused first, so nothing more is bought while the bot stops.
  try {
    write_control(options_.home, true);
  } catch (const std::exception&) {
  }
  try {
    request_bot_shutdown(options_.home);
  } catch (const std::exception&) {
    // The bot will not see the request; the time limit ends it and the user is warned.
  }
  busy_ = new BusyWindow(this);
  busy_->setAttribute(Qt::WA_DeleteOnClose);
  busy_->show();
  stop_phase_ = StopPhase::waiting;
  stop_poll_.start();
  stop_deadline_.start(options_.stop_limit_ms);
}

void BotGUI::on_stop_poll() {
  if (!_bot_running()) {
    finish_stop();
    return;
  }
  // A bot still starting clears the stop files of an earlier run, and this request with them
  // when Stop follows Start at once: ask again until the bot has reported.
  std::error_code ec;
  const bool asked = fs::exists(options_.home / utils::SHUTDOWN_FILE, ec);
  const bool reported = fs::exists(options_.home / utils::SHUTDOWN_REPORT_FILE, ec);
  if (stop_phase_ == StopPhase::waiting && !asked && !reported) {
    try {
      request_bot_shutdown(options_.home);
    } catch (const std::exception&) {
      // Tried again at the next poll; the time limit still holds.
    }
  }
}

void BotGUI::on_stop_deadline() {
  switch (stop_phase_) {
    case StopPhase::waiting:
      forced_ = true;
      stop_phase_ = StopPhase::terminating;
      end_bot(false);
      stop_deadline_.start(options_.kill_grace_ms);
      break;
    case StopPhase::terminating:
      stop_phase_ = StopPhase::killing;
      end_bot(true);
      stop_deadline_.start(options_.kill_grace_ms);
      break;
    case StopPhase::killing:
      finish_stop();  // nothing more can be done; the status shows what is left
      break;
    case StopPhase::idle:
      break;
  }
}

void BotGUI::end_bot(bool hard) {
  if (own_bot_running()) {
    if (hard) {
      proc_->kill();
    } else {
      proc_->terminate();
    }
  } else {
    signal_lock_holder(options_.home, hard);
  }
}

void BotGUI::finish_stop() {
  stop_poll_.stop();
  stop_deadline_.stop();
  stop_phase_ = StopPhase::idle;
  if (busy_) busy_->finish();
  clear_bot_shutdown(options_.home);
  const auto report = read_shutdown_report(options_.home);
  remove_shutdown_report(options_.home);

  const QString title = T("title_shutdown_done");
  if (forced_) {
    options_.dialogs.message(this, DialogKind::warning, title, T("shutdown_forced"));
  } else if (report) {
    if (report->empty()) {
      options_.dialogs.message(this, DialogKind::info, title, T("shutdown_report_none"));
    } else {
      const auto value = [](const ShutdownReport::Count& c) -> TValue {
        return std::visit([](auto v) -> TValue { return v; }, c);
      };
      options_.dialogs.message(this, DialogKind::info, title,
                               T("shutdown_report", {{"removed", value(report->removed)},
                                                     {"failed", value(report->failed)}}));
    }
  }
  if (then_destroy_) {
    close_allowed_ = true;
    close();
  } else {
    _refresh_status();
  }
}

void BotGUI::closeEvent(QCloseEvent* event) {
  // A bot this panel did not start lives on without it, and is seen again at the next start.
  if (close_allowed_ || (!stopping() && !own_bot_running())) {
    event->accept();
    return;
  }
  event->ignore();
  if (stopping()) return;  // the stop under way decides
  if (options_.dialogs.ask(this, T("title_exit"), T("exit_confirm"))) _graceful_shutdown(true);
}

}  // namespace corvane::gui
