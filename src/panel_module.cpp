// The desktop panel as a module the launcher loads only when the panel is asked for: the bot
// process never maps Qt and its dozens of libraries, which would triple its idle memory.
#include <filesystem>

#include "gui/app.h"

extern "C" {

__attribute__((visibility("default"))) int corvane_panel_display_ok() {
  return corvane::gui::check_display() ? 1 : 0;
}

__attribute__((visibility("default"))) int corvane_panel_run(int argc, char** argv,
                                                             const char* home) {
  return corvane::gui::run_panel(argc, argv, std::filesystem::path(home));
}

// The panel on the simulated market: it hosts the sandbox world in this process.
__attribute__((visibility("default"))) int corvane_panel_run_sandbox(int argc, char** argv,
                                                                     const char* home) {
  return corvane::gui::run_sandbox_panel(argc, argv, std::filesystem::path(home));
}
}
