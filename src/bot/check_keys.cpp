/*
 * Checks each configured credential once and prints one verdict line per service: marketplaces by
 * reading a balance, Steam by logging in and checking the session, Telegram by asking who the bot
 * is. run_check_keys loads the configuration and builds one HTTP client with the pinned CA file,
 * then runs the three checks in order on the same stream. Any failed check makes the exit code 1,
 * while a missing key only prints "no key". Text from outside services is escaped and shortened so
 * each verdict stays on one line.
 */
#include "bot/check_keys.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "community/client.h"
#include "community/exceptions.h"
#include "community/guard.h"
#include "config.h"
#include "net/http_client.h"
#include "utils/log.h"
#include "utils/program_dir.h"
#include "utils/text.h"

namespace corvane::bot {

namespace fs = std::filesystem;

namespace {

// Outside text: one line per service, whatever the service wrote.
std::string short_reason(const std::string& reason) {
  // Control characters are escaped before the text is cut to 120, so a reason with a line break
  // cannot split a verdict into two lines; an empty reason is shown as "no answer".
  return utils::shorten(utils::escape_control(reason.empty() ? "no answer" : reason), 120);
}

}  // namespace

// Walks config::PLATFORM_KEYS rather than the map, so lines come in that fixed order, and a key
// with no adapter in the registry prints nothing at all.
int check_keys(const platforms::Platforms& platforms, std::ostream& out) {
  int code = 0;
  for (std::string_view key : config::PLATFORM_KEYS) {
    auto it = platforms.find(key);
    if (it == platforms.end()) continue;
    platforms::MarketplaceAdapter& adapter = *it->second;
    // A marketplace without an API key is reported but never counts as a failure.
    if (!adapter.has_key()) {
      fmt::print(out, "{}: no key\n", key);
      continue;
    }
    // One balance read per marketplace; only a read that did not complete sets the code to 1.
    auto reading = adapter.read_balance();
    if (reading.done()) {
      fmt::print(out, "{}: OK ${:.2f}\n", key, reading.value);
    } else {
      fmt::print(out, "{}: FAILED {}\n", key, short_reason(reading.reason));
      code = 1;
    }
    // Flushed after each verdict, so the line is out before the next service is asked.
    out.flush();
  }
  return code;
}

bool check_steam(const config::Config& cfg, const fs::path& home, const std::string& ca_file,
                 std::ostream& out) {
  // Both the user name and the password must be present and non-empty; otherwise no login is tried
  // and the result is not a failure.
  const bool has_login = cfg.STEAM_USERNAME && !cfg.STEAM_USERNAME->empty() && cfg.STEAM_PASSWORD &&
                         !cfg.STEAM_PASSWORD->empty();
  if (!has_login) {
    fmt::print(out, "steam: no key\n");
    out.flush();
    return false;
  }
  std::string failure;
  try {
    fs::path mafile_path = cfg.MAFILE_PATH;
    // A relative mafile path is taken from the program directory, not the current working
    // directory.
    if (mafile_path.is_relative()) mafile_path = home / mafile_path;
    const community::MaFile mafile = community::read_mafile(mafile_path);
    // The shared secret is checked before any network request; whatever this throws lands in the
    // catch below like any other step.
    community::require_secret(mafile, "shared_secret");
    community::ClientOptions options;
    options.urls = community::SteamUrl::from_config(cfg);
    options.ca_file = ca_file;
    community::SteamClient client(*cfg.STEAM_USERNAME, *cfg.STEAM_PASSWORD, mafile.shared_secret,
                                  mafile.identity_secret, std::move(options));
    client.login();
    if (client.is_session_alive()) {
      fmt::print(out, "steam: OK {}\n", client.steam_id());
      out.flush();
      // false means success here: the function returns whether the check failed.
      return false;
    }
    // The login returned without an error, yet the session is not alive.
    failure = "the session check after the login failed";
  } catch (const std::exception& e) {
    // The client's errors name fields and steps, never values.
    failure = e.what();
  }
  fmt::print(out, "steam: FAILED {}\n", short_reason(failure));
  out.flush();
  return true;
}

bool check_telegram(const utils::Telegram& telegram, bool has_token, std::ostream& out) {
  if (!has_token) {
    fmt::print(out, "telegram: no key\n");
    out.flush();
    return false;
  }
  const auto me = telegram.get_me();
  if (me.username) {
    fmt::print(out, "telegram: OK @{}\n", short_reason(*me.username));
  } else {
    fmt::print(out, "telegram: FAILED {}\n", short_reason(me.failure));
  }
  out.flush();
  // The check fails exactly when getMe gave no bot name.
  return !me.username;
}

int run_check_keys(const fs::path& home, std::ostream& out, const config::Config* given) {
  // Details of a failure go to stderr, already masked; stdout keeps the one-line verdicts.
  log::add_sink(std::make_shared<log::StderrSink>(), log::Level::Error);
  if (!given) config::load_dotenv(home / ".env");
  // A given configuration skips both .env and the environment.
  const config::Config cfg = given ? *given : config::load_config(config::process_env());

  net::ClientOptions options;
  options.ca_file = utils::pinned_ca_file(home);
  net::HttpClient http(options);
  platforms::AdapterContext ctx(cfg, http, utils::system_clock(), utils::system_sleeper());
  int code = check_keys(platforms::make_platforms(ctx), out);
  // Steam is reached with the same pinned CA file as the marketplaces.
  if (check_steam(cfg, home, options.ca_file, out)) code = 1;
  const bool has_token = cfg.TELEGRAM_TOKEN && !cfg.TELEGRAM_TOKEN->empty();
  utils::Telegram telegram(
      utils::TelegramOptions{cfg.TELEGRAM_TOKEN, cfg.TELEGRAM_CHAT_ID, cfg.TELEGRAM_API_URL}, http,
      nullptr, utils::system_clock());
  if (check_telegram(telegram, has_token, out)) code = 1;
  log::flush();
  return code;
}

}  // namespace corvane::bot
