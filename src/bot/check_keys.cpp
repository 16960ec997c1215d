#include "bot/check_keys.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "config.h"
#include "net/http_client.h"
#include "utils/log.h"
#include "utils/program_dir.h"
#include "utils/text.h"

namespace corvane::bot {

namespace fs = std::filesystem;

int check_keys(const platforms::Platforms& platforms, std::ostream& out) {
  int code = 0;
  for (std::string_view key : config::PLATFORM_KEYS) {
    auto it = platforms.find(key);
    if (it == platforms.end()) continue;
    platforms::MarketplaceAdapter& adapter = *it->second;
    if (!adapter.has_key()) {
      fmt::print(out, "{}: no key\n", key);
      continue;
    }
    auto reading = adapter.read_balance();
    if (reading.done()) {
      fmt::print(out, "{}: OK ${:.2f}\n", key, reading.value);
    } else {
      // Outside text: one line per marketplace, whatever the marketplace wrote.
      const std::string reason = utils::shorten(
          utils::escape_control(reading.reason.empty() ? "no answer" : reading.reason), 120);
      fmt::print(out, "{}: FAILED {}\n", key, reason);
      code = 1;
    }
    out.flush();
  }
  return code;
}

int run_check_keys(const fs::path& home, std::ostream& out) {
  // Details of a failure go to stderr, already masked; stdout keeps the one-line verdicts.
  log::add_sink(std::make_shared<log::StderrSink>(), log::Level::Error);
  config::load_dotenv(home / ".env");
  const config::Config cfg = config::load_config(config::process_env());

  net::ClientOptions options;
  options.ca_file = utils::pinned_ca_file(home);
  net::HttpClient http(options);
  platforms::AdapterContext ctx(cfg, http, utils::system_clock(), utils::system_sleeper());
  const int code = check_keys(platforms::make_platforms(ctx), out);
  log::flush();
  return code;
}

}  // namespace corvane::bot
