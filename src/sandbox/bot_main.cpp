#include "sandbox/bot_main.h"

#include <fmt/format.h>

#include <memory>
#include <system_error>

#include "bot/bot.h"
#include "bot/check_keys.h"
#include "sandbox/world.h"
#include "utils/instance_lock.h"

namespace corvane::sandbox {

namespace fs = std::filesystem;

int run_sandbox_bot(const fs::path& home) {
  const fs::path dir = sandbox_dir(home);
  if (std::string problem = sandbox_dir_problem(dir); !problem.empty()) {
    fmt::print(stderr, "corvane: the sandbox cannot start: {}\n", problem);
    return 2;
  }
  // Before the first request: whatever a file says, nothing leaves this machine.
  restrict_network();

  std::unique_ptr<World> hosted;
  std::unique_ptr<SharedClock> joined;
  if (!utils::InstanceLock::held(dir / WORLD_LOCK_FILE)) {
    std::string error;
    hosted = World::host(dir, World::Options{}, error);
    if (!hosted) {
      fmt::print(stderr, "corvane: the sandbox cannot start: {}\n", error);
      return 2;
    }
  } else {
    joined = SharedClock::open(dir / WORLD_CLOCK_FILE);
    if (!joined) {
      fmt::print(stderr, "corvane: the sandbox world's clock ({}) cannot be read\n",
                 (dir / WORLD_CLOCK_FILE).string());
      return 2;
    }
  }
  std::error_code ec;
  fs::current_path(dir, ec);
  if (ec) {
    fmt::print(stderr, "corvane: cannot enter the sandbox directory {}: {}\n", dir.string(),
               ec.message());
    return 2;
  }
  SharedClock& clock = hosted ? hosted->clock() : *joined;
  // Waits inside the bot's work run on sandbox time alone; only the main loop's one-second
  // tick keeps it in real time, or its timer jobs (due every few sandbox minutes) would poll
  // the world many times a second.
  ScaledSleeper sleeper(clock, utils::Duration::zero());
  ScaledSleeper tick(clock, std::chrono::seconds(1));
  bot::ProcessSetup setup;
  setup.clock = &clock;
  setup.sleeper = &sleeper;
  setup.loop_sleeper = &tick;
  setup.config = [&dir](std::string& error) { return bot_config(dir, error); };
  return bot::run_bot_process(dir, setup);
}

int run_sandbox_check_keys(const fs::path& home, std::ostream& out) {
  const fs::path dir = sandbox_dir(home);
  restrict_network();
  if (std::string problem = sandbox_dir_problem(dir); !problem.empty()) {
    fmt::print(stderr, "corvane: {}\n", problem);
    return 2;
  }
  std::string error;
  const auto cfg = bot_config(dir, error);
  if (!cfg) {
    fmt::print(stderr, "corvane: {}\n", error);
    return 2;
  }
  std::error_code ec;
  fs::current_path(dir, ec);  // the maFile path in the sandbox .env is relative
  return bot::run_check_keys(dir, out, &*cfg);
}

}  // namespace corvane::sandbox
