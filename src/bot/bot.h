#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "config.h"
#include "core/database.h"
#include "net/http_client.h"
#include "utils/clock.h"
#include "utils/scheduler.h"
#include "utils/settings.h"
#include "utils/telegram.h"

namespace corvane::bot {

inline constexpr const char* STATE_FILE = "bot_state.json";
inline constexpr const char* GUI_CONTROL_FILE = "gui_control.json";
inline constexpr const char* SHUTDOWN_FILE = "gui_shutdown.json";
inline constexpr const char* SHUTDOWN_REPORT_FILE = "shutdown_report.json";
inline constexpr const char* PARKED_FILE = "parked_listings.json";

// The bot process: its configuration, shared state, start-up and one-second loop.
class Bot {
 public:
  Bot(std::filesystem::path home, config::Config cfg, utils::Clock& clock, utils::Sleeper& sleeper);

  // Start-up, then the main loop until `stop` is requested. Returns the exit code.
  int main(utils::StopFlag& stop);

  void startup();
  void main_loop(utils::StopFlag& stop);

  // Buy rotation and sell set from the panel's choice in settings, once at start.
  void _apply_platform_selection();

  const core::Database& db() const { return db_; }
  utils::Telegram& telegram() { return telegram_; }

  // Named without the leading underscore: _ and a capital is reserved in C++.
  std::vector<std::string> ALL_BUY_PLATFORMS;
  std::vector<std::string> BUY_PLATFORMS_ORDER;
  std::vector<std::string> SELL_PLATFORMS;

 private:
  std::filesystem::path file(const char* name) const { return home_ / name; }

  std::filesystem::path home_;
  config::Config cfg_;
  utils::Clock& clock_;
  utils::Sleeper& sleeper_;
  utils::Settings settings_;
  core::Database db_;
  utils::Scheduler scheduler_;
  net::HttpClient http_;  // marketplaces and Telegram: one connection pool
  utils::Telegram telegram_;
};

// Everything `corvane --bot` does in the program directory `home`: log sinks, .env,
// configuration, signal handling, then Bot::main. Returns the process exit code.
int run_bot_process(const std::filesystem::path& home);

// The sell platforms as the start-up message shows them: ['csfloat', 'waxpeer'].
std::string platform_list_text(const std::vector<std::string>& keys);

}  // namespace corvane::bot
