/*
 * Starts the desktop panel. It checks for a display before QApplication exists and guards that
 * construction with a message handler that turns Qt's fatal abort into a hint and exit code 2. It
 * then applies the dark look and the icon and opens the panel. open_panel prepares the database,
 * then opens the main window at once when settings.json holds a supported LANG; otherwise
 * LanguageChoice comes first, and its click stores the language and opens the main window.
 */
#include "gui/app.h"

#include <fmt/format.h>

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <exception>

#include "core/database.h"
#include "gui/panel_files.h"
#include "gui/strings.h"
#include "gui/style.h"
#include "utils/control_files.h"
#include "utils/json_read.h"

namespace corvane::gui {

namespace fs = std::filesystem;

namespace {

// Laid out two per row in this order: index 6 lands alone on row 3, column 0.
constexpr std::pair<const char*, const char*> kLanguages[] = {
    {"ru", "Русский"},   {"en", "English"}, {"uk", "Українська"}, {"es", "Español"},
    {"pt", "Português"}, {"pl", "Polski"},  {"tr", "Türkçe"}};

constexpr const char* kNoDisplay =
    "corvane: no display for the desktop panel ({}).\n"
    "On a machine without a display, run the trading bot alone: corvane --bot\n";

// An empty variable counts as unset.
bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

QtMessageHandler g_previous_handler = nullptr;

// A display that is named but cannot be reached makes Qt abort with a fatal message; end
// with our own hint and exit code instead of a crash.
void startup_message_handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
  // _Exit ends the process at once without running destructors; 2 is the same code run_panel
  // returns when no display is set.
  if (type == QtFatalMsg) {
    fmt::print(stderr, kNoDisplay, msg.toStdString());
    std::fflush(stderr);
    std::_Exit(2);
  }
  if (g_previous_handler) g_previous_handler(type, ctx, msg);
}

QString language_of(const nlohmann::json& settings) {
  const auto& lang = utils::json_get(settings, "LANG");
  // A missing, non-string or unsupported LANG gives an empty string, which makes open_panel ask
  // for the language.
  if (!lang.is_string()) return {};
  const auto& code = lang.get_ref<const std::string&>();
  for (auto l : SUPPORTED_LANGS)
    if (l == code) return QString::fromStdString(code);
  return {};
}

BotGUI* open_main_window(const PanelOptions& options) {
  auto* window = new BotGUI(options);
  // The window deletes itself when closed, so the caller does not own the returned pointer.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->start();
  return window;
}

}  // namespace

LanguageChoice::LanguageChoice(fs::path home, std::function<void()> on_done, QWidget* parent)
    : QWidget(parent), home_(std::move(home)), on_done_(std::move(on_done)) {
  setObjectName(QStringLiteral("languageChoice"));
  setWindowTitle(QStringLiteral("CORVANE"));
  setFixedSize(540, 470);
  setAttribute(Qt::WA_StyledBackground);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 36, 0, 0);
  column->setSpacing(0);
  auto* title = new QLabel(QStringLiteral("CORVANE"), this);
  title->setObjectName(QStringLiteral("languageTitle"));
  title->setFont(ui_font(22, true));
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  column->addSpacing(6);
  auto* prompt = new QLabel(QStringLiteral("Выберите язык  ·  Choose language"), this);
  prompt->setFont(ui_font(14));
  prompt->setAlignment(Qt::AlignHCenter);
  column->addWidget(prompt);
  column->addSpacing(22);

  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(16);  // 8 px on either side of each button
  grid->setVerticalSpacing(14);    // 7 px above and below each
  int i = 0;
  for (const auto& [code, name] : kLanguages) {
    auto* b = new QPushButton(QString::fromUtf8(name), this);
    b->setObjectName(QStringLiteral("lang_") + QString::fromLatin1(code));
    b->setProperty("kind", QStringLiteral("language"));
    b->setFont(ui_font(14, true));
    b->setFixedSize(210, 46);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QPushButton::clicked, this, [this, code = code] { choose(code); });
    grid->addWidget(b, i / 2, i % 2);
    ++i;
  }
  auto* centred = new QHBoxLayout();
  centred->addStretch(1);
  centred->addLayout(grid);
  centred->addStretch(1);
  column->addLayout(centred);
  column->addStretch(1);
}

void LanguageChoice::choose(const char* code) {
  try {
    write_settings(home_, nlohmann::json{{"LANG", code}});
  } catch (const std::exception&) {
    // The choice still holds for this session; the next start asks again.
  }
  set_lang(code);
  // on_done runs before close, so the main window is already open when this window goes.
  if (on_done_) on_done_();
  close();
}

bool display_available() {
  return env_set("QT_QPA_PLATFORM") || env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
}

bool check_display() {
  if (display_available()) return true;
  fmt::print(stderr, kNoDisplay, "DISPLAY and WAYLAND_DISPLAY are not set");
  return false;
}

fs::path resource_directory(const fs::path& home) {
  const fs::path exe_dir = QCoreApplication::applicationDirPath().toStdString();
  std::error_code ec;
  // The error_code form returns false on a filesystem error instead of throwing, which falls back
  // to home.
  if (fs::exists(exe_dir / "logo.png", ec)) return exe_dir;
  return home;
}

PanelOptions default_panel_options(const fs::path& home) {
  PanelOptions o;
  o.home = home;
  o.resources = resource_directory(home);
  // The bot and its key check are started as this same executable.
  o.bot_program = QCoreApplication::applicationFilePath();
  return o;
}

QWidget* open_panel(const PanelOptions& options) {
  try {
    core::Database(options.home / utils::DATABASE_FILE, options.now_clock()).init_db();
  } catch (const std::exception&) {
    // The tabs that read the database show their own error lines.
  }
  const QString lang = language_of(read_settings(options.home));
  if (!lang.isEmpty()) {
    set_lang(lang.toStdString());
    return open_main_window(options);
  }
  // options is copied into the callback because the click arrives from the event loop after
  // open_panel has returned.
  auto* choice = new LanguageChoice(options.home, [options] { open_main_window(options); });
  choice->setAttribute(Qt::WA_DeleteOnClose);
  choice->show();
  return choice;
}

int run_panel(int argc, char** argv, const fs::path& home) {
  if (!check_display()) return 2;
  // The handler is installed only around QApplication's construction, where an unreachable display
  // aborts, and the earlier handler is restored right after.
  g_previous_handler = qInstallMessageHandler(startup_message_handler);
  QApplication app(argc, argv);
  qInstallMessageHandler(g_previous_handler);
  QApplication::setApplicationName(QStringLiteral("CORVANE"));
  apply_dark_appearance(app);
  const PanelOptions options = default_panel_options(home);
  const QString ico = QString::fromStdString((options.resources / "logo.ico").string());
  // Dialogs and the busy window take the application's icon.
  if (QFile::exists(ico)) QApplication::setWindowIcon(QIcon(ico));
  open_panel(options);
  return QApplication::exec();
}

}  // namespace corvane::gui
