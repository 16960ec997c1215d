#include <fmt/format.h>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QThreadPool>

#include <exception>
#include <filesystem>
#include <system_error>

#include "gui/app.h"
#include "gui/main_window.h"
#include "gui/panel_files.h"
#include "gui/style.h"
#include "sandbox/world.h"

namespace corvane::gui {

namespace fs = std::filesystem;

namespace {

// A balance snapshot every 5 real seconds: over half a sandbox day, so the chart moves.
constexpr int kSandboxSnapshotMs = 5000;

}  // namespace

QWidget* open_sandbox_panel(sandbox::World& world, const fs::path& home, PanelOptions base) {
  // The language is asked in the sandbox the first time: it never reads the user's own files.
  const fs::path& dir = world.dir();
  base.home = dir;
  base.bot_args = {QStringLiteral("--sandbox"), QStringLiteral("--bot")};
  base.bot_home = home;
  base.sandbox = &world;
  base.clock = &world.clock();
  base.sleeper = &world.sleeper();
  base.snapshot_period_ms = kSandboxSnapshotMs;
  return open_panel(base);
}

int run_sandbox_panel(int argc, char** argv, const fs::path& home) {
  if (!check_display()) return 2;
  const fs::path dir = sandbox::sandbox_dir(home);
  // Before the first request: whatever a file says, nothing leaves this machine.
  sandbox::restrict_network();
  std::string error;
  auto world = sandbox::World::host(dir, sandbox::World::Options{}, error);
  if (!world) {
    fmt::print(stderr, "corvane: the sandbox cannot start: {}\n", error);
    return 2;
  }
  std::error_code ec;
  fs::current_path(dir, ec);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("CORVANE"));
  apply_dark_appearance(app);
  PanelOptions options = default_panel_options(dir);
  options.resources = resource_directory(home);
  const QString ico = QString::fromStdString((options.resources / "logo.ico").string());
  if (QFile::exists(ico)) QApplication::setWindowIcon(QIcon(ico));
  open_sandbox_panel(*world, home, std::move(options));
  const int code = QApplication::exec();
  // The closed window and its workers go before the world they use.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QThreadPool::globalInstance()->waitForDone();
  return code;
}

}  // namespace corvane::gui
