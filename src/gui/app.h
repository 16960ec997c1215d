#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>

#include "gui/main_window.h"

namespace corvane::gui {

// The first-run language choice: seven buttons; a click writes LANG to settings.json, makes it
// the interface language and calls `on_done`, then the window closes. Its two lines are fixed
// texts, since no language is known yet.
class LanguageChoice : public QWidget {
  Q_OBJECT

 public:
  LanguageChoice(std::filesystem::path home, std::function<void()> on_done,
                 QWidget* parent = nullptr);

 private:
  void choose(const char* code);

  std::filesystem::path home_;
  std::function<void()> on_done_;
};

// Whether a windowing system can be reached: QT_QPA_PLATFORM names one, or DISPLAY or
// WAYLAND_DISPLAY is set. Checked before QApplication, which would abort without one.
bool display_available();
// display_available, and when there is none a message on stderr that names --bot.
bool check_display();

// Where logo.png and logo.ico are: beside the executable when they are there, else the program
// directory.
std::filesystem::path resource_directory(const std::filesystem::path& home);

// The options of the real panel: this executable as the bot, the given program directory.
PanelOptions default_panel_options(const std::filesystem::path& home);

// Start-up without the event loop: database, then the language choice or at once the main
// window. Returns the window shown first. Needs a QApplication.
QWidget* open_panel(const PanelOptions& options);

// The panel's entry: the whole start-up and the event loop. Returns the exit code; without a
// display, 2 at once with a message naming --bot.
int run_panel(int argc, char** argv, const std::filesystem::path& home);

// The sandbox panel on a world its caller hosts (sandbox::sandbox_dir(home)): `base` with the
// sandbox's directory, clock and periods, and a bot that joins the world. The world must
// outlive the window. Returns the window shown first, as open_panel does.
QWidget* open_sandbox_panel(sandbox::World& world, const std::filesystem::path& home,
                            PanelOptions base);

// `corvane --sandbox`: the panel on the sandbox directory under `home`, hosting the simulated
// world in this process; its Start runs `corvane --sandbox --bot`, which joins that world.
int run_sandbox_panel(int argc, char** argv, const std::filesystem::path& home);

}  // namespace corvane::gui
