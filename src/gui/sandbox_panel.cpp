#include <fmt/format.h>
#include <QApplication>
#include <QFile>
#include <QIcon>

#include <filesystem>
#include <system_error>

#include "gui/app.h"
#include "gui/main_window.h"
#include "gui/style.h"
#include "sandbox/world.h"

namespace corvane::gui {

namespace fs = std::filesystem;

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
  options.bot_args = {QStringLiteral("--sandbox"), QStringLiteral("--bot")};
  options.bot_home = home;
  const QString ico = QString::fromStdString((options.resources / "logo.ico").string());
  if (QFile::exists(ico)) QApplication::setWindowIcon(QIcon(ico));
  open_panel(options);
  return QApplication::exec();
}

}  // namespace corvane::gui
