/*
 * Builds the API-settings tab: one card per service group of .env fields, a show-keys toggle,
 * Save, and a key check that runs the bot program with --check-keys. The fields are filled from
 * .env by a job handed to run_off_thread, and the page stays disabled until that read returns;
 * Save goes through the tab's WriteQueue and writes only the keys that changed. The check's stdout
 * is collected in pending_ and split into lines, each parsed by parse_key_line with the known
 * secrets masked and shown as a verdict label. When the process ends, every service still without
 * an answer is marked failed.
 */
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "config.h"
#include "gui/api_tab_check.h"
#include "gui/main_window.h"
#include "gui/palette.h"
#include "gui/panel_services.h"
#include "gui/settings_tab_io.h"
#include "gui/settings_tab_widgets.h"
#include "gui/strings.h"
#include "gui/style.h"
#include "gui/tabs.h"

namespace corvane::gui {

namespace {

namespace fs = std::filesystem;

// One .env key as the tab shows it: `label` is a string id passed to T, and a `masked` field
// echoes as a password and its text is hidden in the check's output.
struct EnvField {
  std::string_view group;
  std::string_view key;
  std::string_view label;
  bool masked;
};

// ENV_GROUPS: the cards in display order; the group name heads its card untranslated.
constexpr EnvField ENV_FIELDS[] = {
    {"Steam", "STEAM_API_KEY", "e_steam_api", true},
    {"Steam", "STEAM_USERNAME", "e_steam_login", false},
    {"Steam", "STEAM_PASSWORD", "e_steam_password", true},
    {"Steam", "MAFILE_PATH", "e_mafile", false},
    {"Waxpeer", "WAXPEER_API_KEY", "e_api_key", true},
    {"Waxpeer", "WAXPEER_PARTNER", "e_trade_partner", false},
    {"Waxpeer", "WAXPEER_TOKEN", "e_trade_token", true},
    {"CSFloat", "CSFLOAT_API_KEY", "e_api_key", true},
    {"MarketCSGO", "MARKETCSGO_API_KEY", "e_api_key", true},
    {"ShadowPay", "SHADOWPAY_API_KEY", "e_api_key_bearer", true},
    {"ShadowPay", "SHADOWPAY_STEAM_ID", "e_steam_id", false},
    {"ShadowPay", "SHADOWPAY_TRADE_TOKEN", "e_trade_token", true},
    {"Telegram", "TELEGRAM_TOKEN", "e_bot_token", true},
    {"Telegram", "TELEGRAM_CHAT_ID", "e_chat_id", false},
};
// Also the size of fields_, whose entry i is the line edit of ENV_FIELDS[i].
constexpr std::size_t kEnvFields = std::size(ENV_FIELDS);

// A check that has not ended by then is stopped; every service has long timed out itself.
constexpr int kCheckLimitMs = 180'000;

QString qstr(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

using Values = std::vector<std::pair<std::string, std::string>>;

// The off-thread .env read, carried back to the tab; a non-empty error disables Save.
struct EnvRead {
  Values entries;
  std::string error;
};

// Only the keys whose text differs from the file are written, so a line nobody edited stays
// exactly as it was, and a key absent from the file is not added as an empty value (an empty
// MAFILE_PATH is not the same as none).
void save_env(const fs::path& path, const Values& fields) {
  // The file is read again at write time rather than taken from what load() saw, and a read error
  // throws rather than writing over a file that could not be read.
  const config::DotenvFile current = config::read_dotenv(path);
  if (!current.error.empty()) throw std::runtime_error(current.error);
  Values updates;
  for (const auto& [key, text] : fields) {
    const auto it = std::find_if(current.entries.begin(), current.entries.end(),
                                 [&](const auto& e) { return e.first == key; });
    const bool present = it != current.entries.end();
    // Example: the file holds WAXPEER_TOKEN=abc; text "abc" is skipped, and text "" is written as
    // an empty value because the key is present; an absent MAFILE_PATH with "" is skipped, with
    // "x" it is written.
    if (present ? it->second == text : text.empty()) continue;
    updates.emplace_back(key, text);
  }
  config::write_dotenv(path, updates);
}

// The API-settings tab: the fourteen .env keys, Save, and the key check.
class ApiTab : public QObject {
 public:
  // build() must run before load(), whose callback fills fields_ and enables body_.
  ApiTab(BotGUI& window, QWidget* page) : QObject(page), window_(window), writes_(this) {
    build(page);
    load();
  }
  // The check process is a child of the tab. It is disconnected first so its finished signal
  // cannot reach on_check_end on a tab being destroyed, then killed and waited on for up to two
  // seconds.
  ~ApiTab() override {
    if (check_ && check_->state() != QProcess::NotRunning) {
      check_->disconnect();
      check_->kill();
      check_->waitForFinished(2000);
    }
  }

 private:
  void build(QWidget* page);
  QWidget* build_results(QWidget* parent);
  void load();
  void save_api();
  void check_keys();
  void on_check_output();
  void on_check_end(const QString& error);
  QStringList secrets() const;
  void show_verdict(const KeyVerdict& v);
  // With no dialog hook set in the options, the message is dropped.
  void message(DialogKind kind, const QString& title, const QString& text) {
    if (window_.options().dialogs.message)
      window_.options().dialogs.message(&window_, kind, title, text);
  }
  fs::path env_path() const { return window_.options().home / ".env"; }

  BotGUI& window_;
  WriteQueue writes_;
  QScrollArea* scroll_ = nullptr;
  QWidget* body_ = nullptr;
  std::array<QLineEdit*, kEnvFields> fields_{};
  // The masked values as read from .env, kept so they stay hidden in the check's output even after
  // their field is edited.
  QStringList loaded_secrets_;
  QLabel* status_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* check_button_ = nullptr;
  QWidget* results_ = nullptr;
  QLabel* check_status_ = nullptr;
  // Indexed like KEY_SERVICES; answered_[i] turns true once service i shows any state other than
  // checking.
  std::array<QLabel*, KEY_SERVICES.size()> verdicts_{};
  std::array<bool, KEY_SERVICES.size()> answered_{};
  // Null when no check is running; check_keys and on_check_end both test it, so neither acts out
  // of turn.
  QPointer<QProcess> check_;
  QByteArray pending_;  // output after the last full line
};

void ApiTab::build(QWidget* page) {
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  layout->setContentsMargins(8, 8, 8, 8);
  auto* scroll = scroll_ = new QScrollArea(page);
  scroll->setObjectName(QStringLiteral("apiScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea#apiScroll, QWidget#apiBody { background: "
                     "transparent; }"));
  body_ = new QWidget(scroll);
  body_->setObjectName(QStringLiteral("apiBody"));
  body_->setEnabled(false);  // until .env has been read
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(4, 0, 4, 0);
  column->setSpacing(12);

  // Fields are grouped by a change of `group`, so one group's entries must be adjacent in
  // ENV_FIELDS. The empty starting group differs from every real one, so the first field always
  // opens a card and `grid` is set before it is used.
  std::string_view group;
  QGridLayout* grid = nullptr;
  int row = 0;
  for (std::size_t i = 0; i < kEnvFields; ++i) {
    const EnvField& f = ENV_FIELDS[i];
    if (f.group != group) {
      group = f.group;
      auto [outer, inner] = _shell(body_);
      column->addWidget(outer);
      grid = new QGridLayout(inner);
      grid->setContentsMargins(16, 14, 16, 12);
      grid->setHorizontalSpacing(12);
      grid->setVerticalSpacing(8);
      grid->setColumnMinimumWidth(0, 180);
      grid->setColumnStretch(1, 1);
      QLabel* heading = _eyebrow(qstr(group), inner);
      heading->setContentsMargins(0, 0, 0, 6);
      // The heading spans both columns on row 0, so a card's fields start on row 1.
      grid->addWidget(heading, 0, 0, 1, 2);
      row = 1;
    }
    auto* label = new QLabel(T(f.label), grid->parentWidget());
    label->setFont(ui_font(13));
    auto* entry = new QLineEdit(grid->parentWidget());
    entry->setObjectName(QStringLiteral("env_") + qstr(f.key));
    entry->setFont(mono_font(12));
    entry->setMinimumWidth(300);
    entry->setFixedHeight(32);
    if (f.masked) {
      entry->setEchoMode(QLineEdit::Password);
      entry->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    }
    grid->addWidget(label, row, 0);
    grid->addWidget(entry, row, 1);
    ++row;
    // fields_[i] belongs to ENV_FIELDS[i]; show-keys, load, save and secrets all index the two
    // arrays together.
    fields_[i] = entry;
    if (f.key == "WAXPEER_API_KEY") {
      // What this key lets the robot hand over, said where the user gives it.
      auto* note = new QLabel(T("note_waxpeer_steam_token"), grid->parentWidget());
      note->setObjectName(QStringLiteral("waxpeerSteamTokenNote"));
      note->setFont(ui_font(11));
      note->setWordWrap(true);
      // The note takes its own row under the entry, in the field column only.
      grid->addWidget(note, row++, 1);
    }
  }

  auto* actions = new QHBoxLayout();
  actions->setContentsMargins(4, 4, 4, 0);
  auto* show_keys = new TickBox(T("chk_show_keys"), body_);
  show_keys->setObjectName(QStringLiteral("chkShowKeys"));
  show_keys->setFont(ui_font(13));
  check_button_ = new QPushButton(T("btn_check_keys"), body_);
  check_button_->setObjectName(QStringLiteral("btnCheckKeys"));
  style_button(check_button_, ButtonKind::secondary);
  check_button_->setFixedHeight(38);
  save_ = new QPushButton(T("btn_save"), body_);
  save_->setObjectName(QStringLiteral("btnSaveApi"));
  style_button(save_, ButtonKind::primary);
  save_->setFixedHeight(38);
  save_->setMinimumWidth(130);
  actions->addWidget(show_keys);
  actions->addStretch(1);
  actions->addWidget(check_button_);
  actions->addSpacing(10);
  actions->addWidget(save_);
  column->addLayout(actions);

  status_ = new QLabel(body_);
  status_->setObjectName(QStringLiteral("apiStatus"));
  status_->setFont(ui_font(12));
  status_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(RED)));
  status_->setWordWrap(true);
  status_->hide();
  column->addWidget(status_);
  column->addWidget(build_results(body_));
  column->addStretch(1);
  scroll->setWidget(body_);
  layout->addWidget(scroll, 1);

  // Only masked fields change echo mode, and unticking puts them back to Password.
  connect(show_keys, &TickBox::toggled, this, [this](bool shown) {
    for (std::size_t i = 0; i < kEnvFields; ++i)
      if (ENV_FIELDS[i].masked)
        fields_[i]->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });
  connect(save_, &QPushButton::clicked, this, &ApiTab::save_api);
  connect(check_button_, &QPushButton::clicked, this, &ApiTab::check_keys);
}

QWidget* ApiTab::build_results(QWidget* parent) {
  auto [outer, inner] = _shell(parent);
  results_ = outer;
  auto* list = new QVBoxLayout(inner);
  list->setContentsMargins(16, 12, 16, 12);
  list->setSpacing(6);
  check_status_ = new QLabel(T("keys_check_hint"), inner);
  check_status_->setObjectName(QStringLiteral("keyCheckStatus"));
  check_status_->setFont(ui_font(12));
  check_status_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(SUB)));
  check_status_->setWordWrap(true);
  list->addWidget(check_status_);
  for (std::size_t i = 0; i < KEY_SERVICES.size(); ++i) {
    auto* label = new QLabel(inner);
    label->setObjectName(QStringLiteral("keyCheck_") + qstr(KEY_SERVICES[i].key));
    label->setFont(ui_font(13));
    label->setTextFormat(Qt::PlainText);  // the reasons are outside text
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    list->addWidget(label);
    verdicts_[i] = label;
  }
  results_->hide();
  return results_;
}

void ApiTab::load() {
  const fs::path path = env_path();
  run_off_thread(
      this,
      [path] {
        config::DotenvFile f = config::read_dotenv(path);
        return EnvRead{std::move(f.entries), std::move(f.error)};
      },
      [this](const EnvRead& read) {
        for (std::size_t i = 0; i < kEnvFields; ++i) {
          for (const auto& [key, value] : read.entries) {
            if (key != ENV_FIELDS[i].key) continue;
            fields_[i]->setText(QString::fromStdString(value));
            if (ENV_FIELDS[i].masked) loaded_secrets_ << fields_[i]->text();
          }
        }
        // Entries read before the error are still shown, and the page is enabled either way, so
        // the key check stays usable while Save does not.
        if (!read.error.empty()) {
          // A file we cannot read is not overwritten from empty fields.
          status_->setText(T("env_read_error", {{"e", read.error}}));
          status_->show();
          save_->setEnabled(false);
        }
        body_->setEnabled(true);
      });
}

void ApiTab::save_api() {
  Values fields;
  for (std::size_t i = 0; i < kEnvFields; ++i)
    fields.emplace_back(std::string(ENV_FIELDS[i].key), fields_[i]->text().trimmed().toStdString());
  // Save stays disabled until the write's callback runs, so it cannot be clicked again while the
  // write is pending.
  save_->setEnabled(false);
  // The path and values are copied into the job, so edits made while it waits do not change what
  // is written.
  writes_.post([path = env_path(), fields = std::move(fields)] { save_env(path, fields); },
               [this](const std::optional<std::string>& error) {
                 save_->setEnabled(true);
                 if (error) {
                   message(DialogKind::error, T("title_settings_error"),
                           T("err_write", {{"file", ".env"}, {"e", *error}}));
                   return;
                 }
                 message(DialogKind::info, T("title_saved"), T("msg_api_saved"));
               });
}

QStringList ApiTab::secrets() const {
  // Both the values read from .env and the masked fields' current trimmed text, so whichever form
  // of a key appears in the output is hidden. Empty texts are included here; masked() skips them.
  QStringList out = loaded_secrets_;
  for (std::size_t i = 0; i < kEnvFields; ++i)
    if (ENV_FIELDS[i].masked) out << fields_[i]->text().trimmed();
  return out;
}

void ApiTab::check_keys() {
  // A click while a check is running does nothing.
  if (check_) return;
  check_button_->setEnabled(false);
  // Every service starts as checking and unanswered, and any partial line left over from an
  // earlier run is dropped.
  answered_.fill(false);
  pending_.clear();
  for (std::size_t i = 0; i < KEY_SERVICES.size(); ++i)
    show_verdict(KeyVerdict{i, KeyState::checking, {}});
  check_status_->setText(T("keys_check_hint"));
  results_->show();
  // Once the layout has made room for them, bring the six lines into view.
  QTimer::singleShot(0, this, [this] { scroll_->ensureWidgetVisible(results_, 0, 8); });

  const PanelOptions& o = window_.options();
  auto* proc = new QProcess(this);
  check_ = proc;
  QProcessEnvironment env = o.bot_env;
  // The sandbox's check reads the sandbox's keys and reaches its world alone, whatever the
  // environment holds; it finds the sandbox under the user's directory, as its bot does.
  const bool sandbox = o.sandbox != nullptr;
  // Outside the sandbox, or when bot_home is empty, the check runs against the panel's own home.
  const std::filesystem::path check_home = sandbox && !o.bot_home.empty() ? o.bot_home : o.home;
  env.insert(QStringLiteral("CORVANE_HOME"), QString::fromStdString(check_home.string()));
  proc->setProcessEnvironment(env);
  proc->setWorkingDirectory(QString::fromStdString(o.home.string()));
  // Details of failures go to stderr; the tab shows only the one-line verdicts.
  proc->setStandardErrorFile(QProcess::nullDevice());
  proc->setProgram(o.bot_program);
  proc->setArguments(sandbox
                         ? QStringList{QStringLiteral("--sandbox"), QStringLiteral("--check-keys")}
                         : QStringList{QStringLiteral("--check-keys")});
  connect(proc, &QProcess::readyReadStandardOutput, this, &ApiTab::on_check_output);
  // finished also follows a crash or the time-limit kill. FailedToStart is handled on its own
  // because Qt does not emit finished when the process never started.
  connect(proc, &QProcess::finished, this, [this] { on_check_end({}); });
  connect(proc, &QProcess::errorOccurred, this, [this, proc](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) on_check_end(proc->errorString());
  });
  // The timer is a child of the process and goes with it. Its kill makes the process finish, which
  // runs on_check_end.
  auto* limit = new QTimer(proc);
  limit->setSingleShot(true);
  connect(limit, &QTimer::timeout, proc, [proc] { proc->kill(); });
  limit->start(kCheckLimitMs);
  proc->start();
}

void ApiTab::on_check_output() {
  if (!check_) return;
  pending_ += check_->readAllStandardOutput();
  // The secrets are gathered once per chunk of output, not once per line.
  const QStringList hide = secrets();
  // Only complete lines are parsed; text after the last newline waits in pending_. Example:
  // "csfloat: OK $5\nste" shows the csfloat verdict and keeps "ste" for the next chunk.
  for (qsizetype nl = pending_.indexOf('\n'); nl >= 0; nl = pending_.indexOf('\n')) {
    const QString line = QString::fromUtf8(pending_.left(nl));
    pending_.remove(0, nl + 1);
    // Lines that name no service are ignored.
    if (auto v = parse_key_line(line, hide)) show_verdict(*v);
  }
}

void ApiTab::on_check_end(const QString& error) {
  // Both finished and errorOccurred can lead here; after the first call check_ is null, so any
  // later call returns at once.
  if (!check_) return;
  on_check_output();
  // A last line without a newline is terminated and parsed, so its verdict is not lost.
  if (!pending_.isEmpty()) {
    pending_ += '\n';
    on_check_output();
  }
  // deleteLater, not delete, because this may run inside one of the process's own signals.
  // Clearing check_ lets the next click start a new check.
  check_->deleteLater();
  check_ = nullptr;
  // Only a start failure replaces the hint text; after a normal end the hint stays.
  if (!error.isEmpty()) {
    check_status_->setText(T("keys_run_error", {{"e", error}}));
  }
  // A service the check never reached is reported as unanswered, not left "checking".
  for (std::size_t i = 0; i < KEY_SERVICES.size(); ++i)
    if (!answered_[i]) show_verdict(KeyVerdict{i, KeyState::failed, T("keys_no_answer")});
  check_button_->setEnabled(true);
}

void ApiTab::show_verdict(const KeyVerdict& v) {
  // v.service must index KEY_SERVICES; parse_key_line and the callers here only produce such
  // indices.
  QLabel* label = verdicts_[v.service];
  label->setText(key_verdict_text(v));
  // Green for ok, red for failed, SUB for checking and no_key.
  const char* colour = v.state == KeyState::ok ? GREEN : v.state == KeyState::failed ? RED : SUB;
  label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
  label->setProperty("state", static_cast<int>(v.state));
  // The placeholders check_keys sets are in the checking state, so they do not count as answers.
  if (v.state != KeyState::checking) answered_[v.service] = true;
}

}  // namespace

void build_api_tab(BotGUI& window, QWidget* page) {
  // The tab is parented to the page through QObject(page), so the page owns it and no pointer is
  // kept.
  new ApiTab(window, page);
}

}  // namespace corvane::gui
