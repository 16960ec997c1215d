#include <curl/curl.h>
#include <fmt/format.h>

#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

#include "bot/bot.h"
#include "bot/check_keys.h"
#include "utils/program_dir.h"
#include "version.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: corvane [--bot] [--check-keys] [--help] [--version]\n"
    "\n"
    "  (no argument)  open the desktop panel\n"
    "  --bot          run the headless trading bot process\n"
    "  --check-keys   read each marketplace balance once to test the API keys in .env\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "The program directory (.env, settings.json, arbitrage.db, logs/) is CORVANE_HOME\n"
    "when set, else the directory of the executable.\n";

bool has_arg(int argc, char** argv, std::string_view arg) {
  for (int i = 1; i < argc; ++i) {
    if (arg == argv[i]) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (has_arg(argc, argv, "--help") || has_arg(argc, argv, "-h")) {
    fmt::print("{}", kUsage);
    return 0;
  }
  if (has_arg(argc, argv, "--version")) {
    fmt::print("corvane {}\n", CORVANE_VERSION);
    return 0;
  }

  namespace fs = std::filesystem;
  const fs::path home = corvane::utils::program_directory();
  std::error_code ec;
  fs::create_directories(home, ec);
  fs::current_path(home, ec);
  if (ec) {
    fmt::print(stderr, "corvane: cannot enter the program directory {}: {}\n", home.string(),
               ec.message());
    return 2;
  }

  curl_global_init(CURL_GLOBAL_DEFAULT);
  corvane::utils::pin_ca_bundle(home);

  int code = 0;
  if (has_arg(argc, argv, "--check-keys")) {
    code = corvane::bot::run_check_keys(home, std::cout);
  } else {
    // The panel is not built yet; both roles run the bot process for now.
    code = corvane::bot::run_bot_process(home);
  }
  curl_global_cleanup();
  return code;
}
