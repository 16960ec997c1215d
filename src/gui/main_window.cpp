/*
 * Builds the main window and connects its buttons to the bot process. The constructor lays out the
 * optional sandbox banner, the header and the tabs, then puts the log card into the settings tab.
 * It then starts the status and balance-snapshot timers and only configures the stop timers. The
 * status is recomputed on every tick from the panel's own child, the program directory's lock and
 * the state files, so a bot started elsewhere is shown too. Start and Pause write the control
 * files, and Stop hands over to _graceful_shutdown after a confirmation.
 */
#include "gui/main_window.h"

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "gui/bot_process.h"
#include "gui/log_view.h"
#include "gui/palette.h"
#include "gui/panel_files.h"
#include "gui/panel_services.h"
#include "gui/strings.h"
#include "gui/style.h"
#include "gui/tabs.h"
#include "sandbox/world.h"
#include "utils/clock.h"

namespace corvane::gui {

namespace {

// The order here is the tab order; the telegram entry is skipped outside the sandbox, leaving five
// tabs.
constexpr std::string_view kTabKeys[] = {"tab_settings", "tab_history", "tab_inventory",
                                         "tab_listings", "tab_api",     "tab_telegram"};

// The size is passed explicitly because a string_view need not end in a null character.
QString qstr(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The caption is translated from `key`, while the object name stays the fixed Latin-1 `name`
// whatever the language; every header button is 36 px high and `width` px wide.
QPushButton* header_button(const char* key, const char* name, ButtonKind kind, int width,
                           QWidget* parent) {
  auto* b = new QPushButton(T(key), parent);
  b->setObjectName(QString::fromLatin1(name));
  style_button(b, kind);
  b->setFont(ui_font(13, true));
  b->setFixedSize(width, 36);
  return b;
}

}  // namespace

// With no injected clock, the panel reads the system clock.
const utils::Clock& PanelOptions::now_clock() const {
  return clock ? *clock : utils::system_clock();
}

utils::Sleeper& PanelOptions::wait_sleeper() const {
  return sleeper ? *sleeper : utils::system_sleeper();
}

// Any dialog kind other than error or warning is shown as an information message.
PanelDialogs PanelDialogs::kit() {
  PanelDialogs d;
  d.message = [](QWidget* parent, DialogKind kind, const QString& title, const QString& text) {
    switch (kind) {
      case DialogKind::error:
        msg_error(parent, title, text);
        break;
      case DialogKind::warning:
        msg_warning(parent, title, text);
        break;
      default:
        msg_info(parent, title, text);
        break;
    }
  };
  d.ask = [](QWidget* parent, const QString& title, const QString& text) {
    return ask_yesno(parent, title, text);
  };
  d.listing_edit = &ask_listing_edit;
  return d;
}

// Members are initialised in declaration order and options_ comes before services_, so the
// services read the moved-in options rather than the emptied parameter; a non-null sandbox puts
// them in sandbox mode.
BotGUI::BotGUI(PanelOptions options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      services_(std::make_unique<PanelServices>(options_.home, options_.now_clock(),
                                                options_.wait_sleeper(),
                                                options_.sandbox != nullptr)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(options_.sandbox ? T("sandbox_window_title") : QStringLiteral("CORVANE"));
  const QString ico = QString::fromStdString((options_.resources / "logo.ico").string());
  // The icon is set only when the file exists.
  if (QFile::exists(ico)) setWindowIcon(QIcon(ico));
  resize(920, 920);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 16, 16, 8);
  root->setSpacing(0);
  // The banner sits above the header, with 10 px between them, only in the sandbox.
  if (options_.sandbox) {
    root->addWidget(build_sandbox_banner());
    root->addSpacing(10);
  }
  root->addWidget(build_header());
  root->addSpacing(16);  // 8 px under the header, 8 px above the tab frame
  root->addWidget(build_tabs(), 1);
  // The live log fills the lower part of the settings tab.
  log_view_ = _build_log(nullptr, options_.home / "logs");
  // This must follow build_tabs, which sets settings_layout_ and appends the closing stretch this
  // insert goes before.
  add_to_settings_tab(log_view_);

  connect(&status_timer_, &QTimer::timeout, this, &BotGUI::_refresh_status);
  status_timer_.start(options_.status_period_ms);
  // One immediate refresh replaces the "—" placeholder without waiting a full status period.
  _refresh_status();

  connect(&snapshot_timer_, &QTimer::timeout, this, &BotGUI::_balance_snapshot_tick);
  // There is no immediate call here, so the first snapshot comes one full period after start-up.
  snapshot_timer_.start(options_.snapshot_period_ms);

  // The poll timer is only configured here; _graceful_shutdown starts it. The single-shot deadline
  // is restarted for each stop phase.
  stop_poll_.setInterval(options_.stop_poll_ms);
  connect(&stop_poll_, &QTimer::timeout, this, &BotGUI::on_stop_poll);
  stop_deadline_.setSingleShot(true);
  connect(&stop_deadline_, &QTimer::timeout, this, &BotGUI::on_stop_deadline);
}

BotGUI::~BotGUI() = default;

QWidget* BotGUI::build_header() {
  auto* header = new QFrame(this);
  header->setObjectName(QStringLiteral("header"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 18, 0);
  row->setSpacing(0);

  // A missing or unreadable logo.png gives a null pixmap, and the text monogram takes its place.
  QPixmap logo(QString::fromStdString((options_.resources / "logo.png").string()));
  if (!logo.isNull()) {
    auto* img = new QLabel(header);
    img->setObjectName(QStringLiteral("logo"));
    img->setPixmap(logo.scaled(99, 99, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    img->setFixedSize(99, 99);
    row->addSpacing(18);
    row->addWidget(img);
    row->addSpacing(4);
  } else {
    auto* mono = new QLabel(QStringLiteral("CV"), header);
    mono->setObjectName(QStringLiteral("monogram"));
    mono->setFont(ui_font(30, true));
    row->addSpacing(20);
    row->addWidget(mono);
    row->addSpacing(6);
  }
  row->addSpacing(8);

  auto* left = new QVBoxLayout();
  left->setContentsMargins(0, 14, 0, 14);
  left->setSpacing(0);
  auto* title = new QHBoxLayout();
  title->setSpacing(0);
  // CORV-ANE: the raven (corvus) in the light half, the rest in gold.
  auto* word_fg = new QLabel(QStringLiteral("CORV"), header);
  word_fg->setObjectName(QStringLiteral("wordFg"));
  auto* word_gold = new QLabel(QStringLiteral("ANE"), header);
  word_gold->setObjectName(QStringLiteral("wordGold"));
  for (QLabel* w : {word_fg, word_gold}) {
    w->setFont(ui_font(24, true));
    title->addWidget(w);
  }
  title->addStretch(1);
  left->addStretch(1);
  left->addLayout(title);
  left->addSpacing(8);

  auto* pill = new QFrame(header);
  pill->setObjectName(QStringLiteral("statusPill"));
  auto* pill_row = new QHBoxLayout(pill);
  pill_row->setContentsMargins(12, 3, 12, 3);
  // The placeholder text lasts only until the constructor's first _refresh_status.
  status_label_ = new QLabel(QStringLiteral("—"), pill);
  status_label_->setObjectName(QStringLiteral("statusLabel"));
  status_label_->setFont(mono_font(12, true));
  pill_row->addWidget(status_label_);
  mode_badge_ = new QLabel(header);
  mode_badge_->setObjectName(QStringLiteral("modeBadge"));
  mode_badge_->setFont(mono_font(12, true));
  auto* pill_line = new QHBoxLayout();
  pill_line->addWidget(pill);
  pill_line->addSpacing(8);
  pill_line->addWidget(mode_badge_);
  pill_line->addStretch(1);
  left->addLayout(pill_line);
  left->addStretch(1);
  row->addLayout(left);
  row->addStretch(1);

  auto* start = header_button("btn_start", "btnStart", ButtonKind::primary, 112, header);
  pause_button_ = header_button("btn_pause", "btnPause", ButtonKind::secondary, 120, header);
  auto* stop = header_button("btn_stop", "btnStop", ButtonKind::secondary, 120, header);
  // The 5 px on each side of every button makes 10 px between neighbouring buttons.
  for (QPushButton* b : {start, pause_button_, stop}) {
    row->addSpacing(5);
    row->addWidget(b);
    row->addSpacing(5);
  }
  connect(start, &QPushButton::clicked, this, &BotGUI::start_bot);
  connect(pause_button_, &QPushButton::clicked, this, &BotGUI::toggle_pause);
  connect(stop, &QPushButton::clicked, this, &BotGUI::stop_bot);
  return header;
}

QWidget* BotGUI::build_sandbox_banner() {
  auto* banner = new QFrame(this);
  banner->setObjectName(QStringLiteral("sandboxBanner"));
  banner->setAttribute(Qt::WA_StyledBackground);
  banner->setStyleSheet(
      QStringLiteral("QFrame#sandboxBanner { background: %1; border-radius: 10px; }"
                     "QFrame#sandboxBanner QLabel { color: %2; background: transparent; }")
          .arg(QLatin1String(ORANGE), QLatin1String(ON_GOLD)));
  auto* row = new QHBoxLayout(banner);
  row->setContentsMargins(16, 7, 16, 7);
  auto* text = new QLabel(T("sandbox_banner"), banner);
  text->setObjectName(QStringLiteral("sandboxBannerText"));
  text->setFont(ui_font(13, true));
  row->addWidget(text);
  row->addStretch(1);
  auto* now_label = new QLabel(banner);
  now_label->setObjectName(QStringLiteral("sandboxTime"));
  now_label->setFont(mono_font(12, true));
  row->addWidget(now_label);
  // The sandbox day passes in seconds: its time is shown beside the banner's text.
  auto show_time = [this, now_label] {
    const sandbox::SharedClock& clock = options_.sandbox->clock();
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
    // The clock's seconds since the epoch are shown in UTC to the minute; a rate below FAST_RATE
    // selects the slow-time wording.
    const QString when =
        QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const bool slow = clock.rate() < sandbox::FAST_RATE;
    now_label->setText(T(slow ? "sandbox_time_slow" : "sandbox_time", {{"time", when}}));
  };
  show_time();
  auto* ticker = new QTimer(banner);
  connect(ticker, &QTimer::timeout, banner, show_time);
  ticker->start(1000);
  return banner;
}

QWidget* BotGUI::build_tabs() {
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tabs"));
  tabs_->setDocumentMode(false);
  tabs_->tabBar()->setFont(ui_font(13, true));
  tabs_->tabBar()->setDrawBase(false);
  tabs_->tabBar()->setExpanding(false);
  for (std::string_view key : kTabKeys) {
    // Only the sandbox gets the telegram tab.
    if (key == "tab_telegram" && !options_.sandbox) continue;
    auto* page = new QWidget(tabs_);
    page->setObjectName(qstr(key));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    tabs_->addTab(page, T(key));
    if (key == "tab_settings") {
      // The settings layout is kept so that add_to_settings_tab can insert into it later.
      settings_layout_ = layout;
      build_settings_tab(*this, page);
    } else if (key == "tab_history") {
      build_history_tab(*this, page);
    } else if (key == "tab_inventory") {
      build_inventory_tab(*this, page);
    } else if (key == "tab_listings") {
      build_listings_tab(*this, page);
    } else if (key == "tab_api") {
      build_api_tab(*this, page);
    } else {
      build_telegram_tab(*this, page);
    }
  }
  // The closing stretch keeps the settings content at the top; add_to_settings_tab relies on the
  // stretch being the last item.
  settings_layout_->addStretch(1);
  return tabs_;
}

// The lookup compares translated titles, so the first tab whose text matches wins, and nullptr
// comes back when none does.
QWidget* BotGUI::tab(std::string_view title_key) const {
  const QString title = T(title_key);
  for (int i = 0; i < tabs_->count(); ++i) {
    if (tabs_->tabText(i) == title) return tabs_->widget(i);
  }
  return nullptr;
}

void BotGUI::add_to_settings_tab(QWidget* widget) {
  // Before the closing stretch, so the widget sits under what is already there.
  settings_layout_->insertWidget(settings_layout_->count() - 1, widget, 1);
}

void BotGUI::start() {
  // The close button's rules live in closeEvent.
  show();
  // The log's refresh loop begins only when the window is shown, not in the constructor.
  _refresh_log(log_view_);
}

bool BotGUI::own_bot_running() const {
  // proc_ is a QPointer, so it reads null once the process object has been deleted.
  return proc_ && proc_->running();
}

bool BotGUI::_bot_running() const {
  // The lock check finds bots this panel did not start.
  return own_bot_running() || bot_lock_held(options_.home);
}

void BotGUI::_refresh_status() {
  const bool running = _bot_running();
  // The paused state is consulted only for a running bot; a stopped bot is never shown as paused.
  const bool paused = running && read_state_paused(options_.home);
  const char* state = !running ? "stopped" : paused ? "paused" : "running";
  status_label_->setText(!running ? T("st_stopped") : paused ? T("st_paused") : T("st_running"));
  // The dynamic property is set and the label repolished only when the state changes, so style
  // rules keyed on it update without a repolish every period.
  if (status_label_->property("state").toString() != QLatin1String(state)) {
    status_label_->setProperty("state", QString::fromLatin1(state));
    repolish(status_label_);
  }
  pause_button_->setText(paused ? T("btn_resume") : T("btn_pause"));

  const bool simulation = dry_run();
  const char* mode = simulation ? "simulation" : "live";
  mode_badge_->setText(simulation ? T("mode_sim") : T("mode_live"));
  mode_badge_->setToolTip(simulation ? T("mode_sim_tip") : T("mode_live_tip"));
  if (mode_badge_->property("mode").toString() != QLatin1String(mode)) {
    mode_badge_->setProperty("mode", QString::fromLatin1(mode));
    repolish(mode_badge_);
  }
}

bool BotGUI::dry_run() const {
  try {
    return services_->config().DRY_RUN;
  } catch (const std::exception&) {
    // Any exception while reading the configuration counts as simulation.
    return true;  // as the bot does when it cannot tell
  }
}

void BotGUI::start_bot() {
  // A second bot is never started over a running one, whether this panel started it or not.
  if (_bot_running()) {
    options_.dialogs.message(this, DialogKind::info, T("title_bot"), T("bot_already_running"));
    return;
  }
  // A new bot must never start paused by an old command.
  try {
    write_control(options_.home, false);
  } catch (const std::exception&) {
    // Not fatal: the bot then follows the last command, and Pause/Resume still works.
  }
  auto* p = new BotProcess(options_.bot_program, options_.home, options_.bot_env, this,
                           options_.bot_args, options_.bot_home);
  // The handler clears proc_ only if it still points to this process, because a later start may
  // already have replaced it.
  connect(p, &BotProcess::failed_to_start, this, [this, p](const QString& error) {
    if (proc_ == p) proc_ = nullptr;
    p->deleteLater();
    _refresh_status();
    options_.dialogs.message(this, DialogKind::error, T("title_start_error"), error);
  });
  connect(p, &BotProcess::finished, this, &BotGUI::_refresh_status);
  // An earlier child is deleted later, not at once; reaching this point means no bot is running,
  // so it has ended.
  if (proc_) proc_->deleteLater();  // an earlier child that has ended
  proc_ = p;
  p->start();
  _refresh_status();
}

void BotGUI::toggle_pause() {
  try {
    // The new command inverts the paused state read from the state file, not the button's caption.
    write_control(options_.home, !read_state_paused(options_.home));
  } catch (const std::exception& e) {
    // A pause that silently did not happen would let the bot go on buying.
    options_.dialogs.message(this, DialogKind::error, T("title_bot"),
                             QString::fromLocal8Bit(e.what()));
  }
  _refresh_status();
}

void BotGUI::stop_bot() {
  if (!_bot_running()) {
    options_.dialogs.message(this, DialogKind::info, T("title_bot"), T("bot_not_running"));
    return;
  }
  if (!options_.dialogs.ask(this, T("title_stop_confirm"), T("stop_confirm"))) return;
  // Passing false keeps the panel open after the stop.
  _graceful_shutdown(false);
}

bool BotGUI::event(QEvent* e) {
  // Only the window's first paint is handled; painted_ makes every later paint skip this block.
  if (e->type() == QEvent::Paint && !painted_) {
    painted_ = true;
    const char* bench = std::getenv("CORVANE_PANEL_BENCH");
    if (bench != nullptr && *bench != '\0') {
      // After this paint and its flush to the screen: the next turn of the event loop.
      QTimer::singleShot(0, this, [] {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        // The seconds are printed followed by the nanoseconds padded to nine digits, which reads
        // as one nanosecond count: 12 s and 5 ns print as 12000000005.
        std::fprintf(stderr, "corvane-first-paint-ns=%lld%09ld\n",
                     static_cast<long long>(ts.tv_sec), ts.tv_nsec);
        std::fflush(stderr);
      });
    }
  }
  return QWidget::event(e);
}

void BotGUI::_balance_snapshot_tick() {
  // The snapshot logic takes the whole window, so it can reach the panel's services and tabs.
  take_balance_snapshot(*this);
}

}  // namespace corvane::gui
