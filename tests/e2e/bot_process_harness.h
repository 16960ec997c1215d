#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

// Starting the real `corvane` binary for end-to-end tests, and reading its log.
namespace corvane::test::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The real binary in a clean environment: only what the test names is passed on.
class BotProcess {
 public:
  // `out_dir`, when given, receives the process's stdout and stderr as stdout.txt, stderr.txt.
  // `stderr_fd`, when given, becomes the process's stderr.
  BotProcess(const fs::path& home, std::vector<std::string> args,
             std::vector<std::string> extra_env = {}, const fs::path& out_dir = {},
             int stderr_fd = -1) {
    std::vector<std::string> env{"CORVANE_HOME=" + home.string(), "PATH=/usr/bin:/bin"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"}) {
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    // Start-up runs a scan cycle: a service the test does not point anywhere gets a closed
    // local port, so nothing leaves this machine.
    const std::string dotenv = read_file(home / ".env");
    for (const char* key : {"CSFLOAT_API_URL", "WAXPEER_API_URL", "SHADOWPAY_API_URL",
                            "MARKETCSGO_API_URL", "TELEGRAM_API_URL", "STEAM_API_URL",
                            "STEAM_COMMUNITY_URL", "STEAM_STORE_URL", "STEAM_LOGIN_URL"}) {
      const std::string k = std::string(key) + "=";
      const bool named = dotenv.find(k) != std::string::npos ||
                         std::any_of(extra_env.begin(), extra_env.end(),
                                     [&](const std::string& e) { return e.starts_with(k); });
      if (!named) env.push_back(k + "http://127.0.0.1:9");
    }
    args.insert(args.begin(), CORVANE_BIN);
    std::vector<char*> argv, envp;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (out_dir / "stdout.txt").string(),
                      err = (out_dir / "stderr.txt").string();
    if (!out_dir.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
      posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    }
    if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
    // Signals as a shell or the panel would leave them: this test process ignores SIGPIPE (the
    // fake servers need that), and an ignored signal would stay ignored in the child.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (posix_spawn(&pid_, CORVANE_BIN, &actions, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~BotProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0 && !exited_; }
  pid_t pid() const { return pid_; }
  void signal(int sig) { ::kill(pid_, sig); }
  // Exit status, or nothing if the process did not end in time.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

inline fs::path todays_log(const fs::path& home) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  return home / "logs" / (std::string("bot_") + day + ".log");
}

// Polls until the log holds `text` (start-up is quick, but sanitizer builds are slow).
inline bool wait_for_log(const fs::path& home, const std::string& text) {
  for (int i = 0; i < 500; ++i) {
    if (read_file(todays_log(home)).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace corvane::test::e2e
