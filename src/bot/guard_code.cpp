/*
 * Loads .env and the config, reads the shared secret from the maFile and prints the current Steam
 * Guard code with its remaining seconds.
 */
#include "bot/guard_code.h"

#include <fmt/format.h>

#include "community/exceptions.h"
#include "community/guard.h"
#include "config.h"

namespace corvane::bot {

int run_guard_code(const std::filesystem::path& home, std::ostream& out, std::ostream& err) {
  return run_guard_code(home, out, err, utils::system_clock());
}

int run_guard_code(const std::filesystem::path& home, std::ostream& out, std::ostream& err,
                   const utils::Clock& clock) {
  config::load_dotenv(home / ".env");
  const config::Config cfg = config::load_config(config::process_env());
  std::filesystem::path path = cfg.MAFILE_PATH;
  // A relative MAFILE_PATH is taken from the program directory, not the working directory.
  if (path.is_relative()) path = home / path;
  try {
    const community::MaFile mafile = community::read_mafile(path);
    const utils::Secret& secret = community::require_secret(mafile, "shared_secret");
    // One reading for both numbers, so the code and its remaining time agree.
    const std::int64_t now = community::unix_seconds(clock);
    const std::string code = community::generate_one_time_code(secret, now);
    // With period P and now = kP + r, left is P - r, so it runs from P down to 1 and is never 0.
    const std::int64_t left = community::CODE_PERIOD_SECONDS - now % community::CODE_PERIOD_SECONDS;
    out << fmt::format("{} (valid for {} s)\n", code, left);
    return 0;
  } catch (const community::SteamError& e) {
    err << "guard code: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace corvane::bot
