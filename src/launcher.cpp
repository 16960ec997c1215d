#include <curl/curl.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>

#include "bot/bot.h"
#include "bot/check_keys.h"
#include "bot/guard_code.h"
#include "utils/program_dir.h"
#include "utils/text.h"
#include "version.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: corvane [--sandbox] [--bot | --check-keys] | --guard-code | --help | --version\n"
    "\n"
    "  (no argument)  open the desktop panel\n"
    "  --bot          run the headless trading bot process\n"
    "  --sandbox      try it all on a simulated market with play money, no keys, no network:\n"
    "                 the panel (or, with --bot, the bot alone; with --check-keys, the key\n"
    "                 check) in the directory sandbox/\n"
    "  --check-keys   test the keys in .env: marketplace balances, a Steam login, the Telegram "
    "bot\n"
    "  --guard-code   print the current Steam Guard code from the maFile at MAFILE_PATH\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "The program directory (.env, settings.json, arbitrage.db, logs/) is CORVANE_HOME\n"
    "when set, else the directory of the executable.\n";

constexpr std::string_view kKnown[] = {"--bot",  "--check-keys", "--guard-code", "--sandbox",
                                       "--help", "-h",           "--version"};

// A module beside the executable (the panel, the sandbox world), loaded only for the roles that
// need it; null after a message on stderr.
void* load_module(const char* file, const char* what) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto module = (ec ? std::filesystem::path() : exe.parent_path()) / file;
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    fmt::print(stderr, "corvane: {} cannot be loaded ({}): {}\n", what, module.string(),
               why ? why : "unknown error");
  }
  return handle;
}

template <typename Fn>
Fn symbol(void* handle, const char* name) {
  return reinterpret_cast<Fn>(::dlsym(handle, name));
}

// The desktop panel.
struct Panel {
  int (*display_ok)() = nullptr;
  int (*run)(int, char**, const char*) = nullptr;
  int (*run_sandbox)(int, char**, const char*) = nullptr;
};

std::optional<Panel> load_panel() {
  void* handle = load_module("libcorvane_panel.so", "the desktop panel");
  if (!handle) {
    fmt::print(stderr, "The trading bot runs without it: corvane --bot\n");
    return std::nullopt;
  }
  Panel p;
  p.display_ok = symbol<int (*)()>(handle, "corvane_panel_display_ok");
  p.run = symbol<int (*)(int, char**, const char*)>(handle, "corvane_panel_run");
  p.run_sandbox = symbol<int (*)(int, char**, const char*)>(handle, "corvane_panel_run_sandbox");
  if (!p.display_ok || !p.run || !p.run_sandbox) {
    fmt::print(stderr, "corvane: libcorvane_panel.so is not this version's panel\n");
    return std::nullopt;
  }
  return p;
}

// The simulated world and the bot or key check inside it.
struct SandboxWorld {
  int (*run_bot)(const char*) = nullptr;
  int (*run_check_keys)(const char*) = nullptr;
};

std::optional<SandboxWorld> load_sandbox_world() {
  void* handle = load_module("libcorvane_sandbox_world.so", "the sandbox");
  if (!handle) return std::nullopt;
  SandboxWorld w;
  w.run_bot = symbol<int (*)(const char*)>(handle, "corvane_sandbox_run_bot");
  w.run_check_keys = symbol<int (*)(const char*)>(handle, "corvane_sandbox_run_check_keys");
  if (!w.run_bot || !w.run_check_keys) {
    fmt::print(stderr, "corvane: libcorvane_sandbox_world.so is not this version's sandbox\n");
    return std::nullopt;
  }
  return w;
}

bool has_arg(int argc, char** argv, std::string_view arg) {
  for (int i = 1; i < argc; ++i) {
    if (arg == argv[i]) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a stop request in the first milliseconds must reach the bot's watcher, not
  // kill the process with half a start behind it.
  corvane::bot::block_stop_signals();
  // A reader of stderr that went away must not take the bot with it.
  ::signal(SIGPIPE, SIG_IGN);
  // Logs, the database and the settings hold trading history and limits: the user's alone.
  ::umask(077);

  // A mistyped argument must never start trading.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (std::find(std::begin(kKnown), std::end(kKnown), arg) == std::end(kKnown)) {
      fmt::print(stderr, "corvane: unknown argument: {}\n\n{}", corvane::utils::escape_control(arg),
                 kUsage);
      return 2;
    }
  }
  if (has_arg(argc, argv, "--help") || has_arg(argc, argv, "-h")) {
    fmt::print("{}", kUsage);
    return 0;
  }
  if (has_arg(argc, argv, "--version")) {
    fmt::print("corvane {}\n", CORVANE_VERSION);
    return 0;
  }
  const bool sandbox = has_arg(argc, argv, "--sandbox");
  const bool check_keys = has_arg(argc, argv, "--check-keys");
  const bool guard_code = has_arg(argc, argv, "--guard-code");
  // The sandbox never mixes with the tools that act on the real account.
  if (sandbox && guard_code) {
    fmt::print(stderr, "corvane: --sandbox goes alone, with --bot or with --check-keys\n\n{}",
               kUsage);
    return 2;
  }
  const bool bot = has_arg(argc, argv, "--bot") && !check_keys && !guard_code;
  const bool panel = argc < 2 || (sandbox && !bot && !check_keys);
  // Only the bot has a watcher for the stop signals; the key check ends on them as usual.
  if (!bot) corvane::bot::unblock_stop_signals();
  // Without a display the panel says so at once and points to the bot process.
  std::optional<Panel> panel_module;
  if (panel) {
    panel_module = load_panel();
    if (!panel_module || !panel_module->display_ok()) return 2;
  }
  std::optional<SandboxWorld> world_module;
  if (sandbox && !panel) {
    world_module = load_sandbox_world();
    if (!world_module) return 2;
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
  // The sandbox speaks plain HTTP to 127.0.0.1 and writes nothing beside the user's files.
  if (!sandbox) corvane::utils::pin_ca_bundle(home);

  const int code = panel && sandbox        ? panel_module->run_sandbox(argc, argv, home.c_str())
                   : panel                 ? panel_module->run(argc, argv, home.c_str())
                   : bot && sandbox        ? world_module->run_bot(home.c_str())
                   : bot                   ? corvane::bot::run_bot_process(home)
                   : check_keys && sandbox ? world_module->run_check_keys(home.c_str())
                   : guard_code ? corvane::bot::run_guard_code(home, std::cout, std::cerr)
                                : corvane::bot::run_check_keys(home, std::cout);
  curl_global_cleanup();
  return code;
}
