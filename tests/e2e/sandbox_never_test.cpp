// `corvane --sandbox --bot` beside a user's real program directory: it reaches only its own
// world on 127.0.0.1 and writes only under sandbox/, whatever the files and the environment say.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/database.h"
#include "e2e/bot_process_harness.h"
#include "e2e/sandbox_harness.h"
#include "fakes/fake_server.h"
#include "sandbox/world.h"
#include "support/temp_dir.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::BotProcess;

// Keys that look like a user's real ones: none may show up anywhere the sandbox writes.
const std::vector<std::pair<std::string, std::string>> REAL_KEYS{
    {"CSFLOAT_API_KEY", "csf-REAL-7f3a9c2e41d8b6"},
    {"WAXPEER_API_KEY", "wax-REAL-0c1d2e3f4a5b6c7d8e9f"},
    {"WAXPEER_TOKEN", "wax-token-REAL-5566"},
    {"SHADOWPAY_API_KEY", "sp-REAL-a1b2c3d4e5f6"},
    {"SHADOWPAY_TRADE_TOKEN", "sp-trade-REAL-9988"},
    {"MARKETCSGO_API_KEY", "mc-REAL-Zx81Qw72Er63"},
    {"STEAM_USERNAME", "real_user_4417"},
    {"STEAM_PASSWORD", "real-pass-Hunter2!"},
    {"STEAM_API_KEY", "REALWEBAPIKEY0123456789ABCDEF0"},
    {"TELEGRAM_TOKEN", "7001234567:AAREAL-telegram-token-xyz"},
    {"TELEGRAM_CHAT_ID", "99887766"},
};

struct FileState {
  std::string bytes;
  fs::file_time_type mtime;
  bool operator==(const FileState&) const = default;
};

// Every file and directory under `home` but sandbox/, with contents and times.
std::map<std::string, FileState> outside_sandbox(const fs::path& home) {
  std::map<std::string, FileState> out;
  for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator();
       ++it) {
    const auto rel = fs::relative(it->path(), home).string();
    if (rel == "sandbox") {
      it.disable_recursion_pending();
      continue;
    }
    FileState s;
    if (it->is_regular_file()) s.bytes = read_file(it->path());
    s.mtime = fs::last_write_time(it->path());
    out.emplace(rel, std::move(s));
  }
  return out;
}

void expect_no_real_key_in(const fs::path& dir, const std::string& what) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = read_file(entry.path());
    for (const auto& [key, value] : REAL_KEYS)
      EXPECT_EQ(text.find(value), std::string::npos)
          << key << " of the user reached " << what << ": " << entry.path();
  }
}

std::vector<std::string> real_environment() {
  std::vector<std::string> env;
  for (const auto& [key, url] : e2e::REAL_URLS)
    env.push_back(key + "=" + url);
  for (const auto& [key, value] : REAL_KEYS)
    env.push_back(key + "=" + value);
  env.push_back("DRY_RUN=true");
  return env;
}

// Polls the sandbox books until they hold a purchase (a first round takes well under a minute);
// empty, with the reason, when none came or the bot ended.
std::vector<e2e::BookedTrade> wait_for_purchase(BotProcess& bot, const fs::path& dir,
                                                const fs::path& out) {
  std::vector<e2e::BookedTrade> trades;
  std::optional<int> ended;
  e2e::poll_until(150s, [&] {
    ended = bot.wait(1ms);
    if (const auto books = e2e::read_trades(dir / "arbitrage.db")) trades = *books;
    return ended || !trades.empty();
  });
  if (trades.empty())
    ADD_FAILURE() << "no purchase booked"
                  << (ended ? ", the bot ended with " + std::to_string(*ended) : std::string())
                  << "\nstderr: " << read_file(out / "stderr.txt") << "\nlog:\n"
                  << e2e::all_logs(dir);
  return trades;
}

// The sandbox's log names none of the real services: nothing even tried them.
void expect_only_the_world_in_log(const fs::path& dir) {
  const std::string log = e2e::all_logs(dir);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.find(e2e::REFUSED_OUTSIDE), std::string::npos);
  for (const char* host : {"csfloat.com", "waxpeer.com", "shadowpay.com", "csgo.com",
                           "telegram.org", "steampowered.com", "steamcommunity.com"})
    EXPECT_EQ(log.find(host), std::string::npos) << host;
}

TEST(SandboxNeverE2E, LeavesTheRealProgramDirectoryAndServicesAlone) {
  TempDir home, out;
  // A user's real directory: keys for the real services, settings, books, a Steam account
  // and a day's log.
  std::string dotenv = "DRY_RUN=true\nMAFILE_PATH=./account.maFile\n";
  for (const auto& [key, url] : e2e::REAL_URLS)
    dotenv += key + "=" + url + "\n";
  for (const auto& [key, value] : REAL_KEYS)
    dotenv += key + "=" + value + "\n";
  write_file(home / ".env", dotenv);
  write_file(home / "settings.json", R"({"MIN_PROFIT_PCT": 11, "BUY_CONFIRMATION": true})");
  core::Database(home / "arbitrage.db").init_db();
  write_file(home / "account.maFile",
             R"({"shared_secret": "cmVhbC1zaGFyZWQtc2VjcmV0", "identity_secret": "cmVhbC1pZA=="})");
  fs::create_directory(home / "logs");
  write_file(home / "logs" / "bot_2026-12-01.log", "2026-12-01 10:00:00.000 | INFO | real\n");
  // Days old: a file written again, even with the same bytes, shows a new time.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(72);
  for (const auto& entry : fs::recursive_directory_iterator(home.path()))
    fs::last_write_time(entry.path(), old);
  const auto before = outside_sandbox(home.path());
  ASSERT_EQ(before.size(), 6u);

  BotProcess bot(home.path(), {"--sandbox", "--bot"}, real_environment(), out.path());
  ASSERT_TRUE(bot.running());
  const fs::path sandbox = home / "sandbox";
  const auto trades = wait_for_purchase(bot, sandbox, out.path());
  ASSERT_FALSE(trades.empty());
  bot.signal(SIGINT);
  EXPECT_EQ(bot.wait(60s), std::optional<int>(0));

  // The user's files: the same bytes, the same times, nothing added or taken away.
  const auto after = outside_sandbox(home.path());
  for (const auto& [path, state] : before) {
    auto it = after.find(path);
    ASSERT_NE(it, after.end()) << path << " is gone";
    EXPECT_TRUE(it->second.bytes == state.bytes) << path << " was changed";
    EXPECT_EQ(it->second.mtime, state.mtime) << path << " was written";
  }
  for (const auto& [path, state] : after)
    EXPECT_TRUE(before.count(path)) << path << " appeared beside the user's files";

  // The sandbox's own: it traded with its world, and nothing tried to go elsewhere.
  expect_only_the_world_in_log(sandbox);
  EXPECT_EQ(read_file(out / "stderr.txt").find(e2e::REFUSED_OUTSIDE), std::string::npos);
  for (const auto& t : trades)
    EXPECT_TRUE(t.buy_platform == "waxpeer" || t.buy_platform == "marketcsgo") << t.buy_platform;
  expect_no_real_key_in(sandbox, "the sandbox directory");
  expect_no_real_key_in(out.path(), "the bot's output");
}

// The world is hosted here (as the sandbox panel hosts it) and its .env is rewritten to name
// the real services: the bot that joins still talks to the world alone.
TEST(SandboxNeverE2E, JoiningBotTalksToTheWorldWhateverItsDotenvSays) {
  TempDir home, out;
  const fs::path dir = home / "sandbox";
  std::string error;
  auto world = sandbox::World::host(dir, sandbox::World::Options{}, error);
  ASSERT_TRUE(world) << error;

  std::string dotenv;
  for (const auto& line : e2e::lines_of(read_file(dir / ".env"))) {
    bool url = false;
    for (const auto& [key, real] : e2e::REAL_URLS)
      if (line.starts_with(key + "=")) url = true;
    if (!url) dotenv += line + "\n";
  }
  for (const auto& [key, real] : e2e::REAL_URLS)
    dotenv += key + "=" + real + "\n";
  dotenv += "DRY_RUN=true\n";
  write_file(dir / ".env", dotenv);

  auto& fakes = world->fakes();
  std::vector<std::pair<std::string, fakes::FakeServer*>> servers{
      {"csfloat", &fakes.market.csfloat.server()},
      {"waxpeer", &fakes.market.waxpeer.server()},
      {"shadowpay", &fakes.market.shadowpay.server()},
      {"marketcsgo", &fakes.market.marketcsgo.server()},
      {"telegram", &fakes.market.telegram.server()},
      {"steam api", &fakes.steam.api()},
      {"steam community", &fakes.steam.community()},
      {"steam store", &fakes.steam.store()},
      {"steam login", &fakes.steam.login_site()},
  };

  BotProcess bot(home.path(), {"--sandbox", "--bot"}, real_environment(), out.path());
  ASSERT_TRUE(bot.running());
  const auto trades = wait_for_purchase(bot, dir, out.path());
  ASSERT_FALSE(trades.empty());
  bot.signal(SIGINT);
  EXPECT_EQ(bot.wait(60s), std::optional<int>(0));

  // The purchases were made in this world...
  std::set<std::string> bought;
  for (const auto& p : fakes.market.waxpeer.purchases())
    bought.insert(p.name);
  for (const auto& p : fakes.market.marketcsgo.purchases())
    bought.insert(p.name);
  for (const auto& t : trades)
    EXPECT_TRUE(bought.count(t.name)) << t.name << " is on the books but was not bought here";
  // ...and every request any of its servers saw is the bot's.
  for (const auto& [what, server] : servers) {
    const auto requests = server->requests();
    for (const auto& r : requests)
      EXPECT_EQ(r.header("user-agent").value_or(""), "corvane")
          << what << " " << r.method << " " << r.path;
    if (what == "waxpeer" || what == "marketcsgo" || what == "telegram") {
      EXPECT_FALSE(requests.empty()) << what << " heard nothing from the bot";
    }
  }
  expect_only_the_world_in_log(dir);
  expect_no_real_key_in(dir, "the sandbox directory");
}

}  // namespace
}  // namespace corvane::test
