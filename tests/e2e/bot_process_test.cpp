#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "core/database.h"
#include "e2e/bot_process_harness.h"
#include "fakes/csfloat_fake.h"
#include "fakes/fake_server.h"
#include "fakes/steam_fake.h"
#include "fakes/telegram_fake.h"
#include "fakes/waxpeer_fake.h"
#include "support/temp_dir.h"
#include "utils/i18n_notify.h"

extern char** environ;

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using e2e::BotProcess;
using e2e::todays_log;
using e2e::wait_for_log;

TEST(BotProcessE2E, StartsLogsRunsAndEndsCleanlyOnSigterm) {
  TempDir home;
  // 45.0 is no whole number: MIN_VOLUME keeps its default of 30.
  write_file(
      home / ".env",
      "MIN_PROFIT_PCT=7   # test\nMIN_VOLUME=45.0\nPRICE_DROP_INTERVAL=0\nMAX_BUY_PRICE=33\n");
  ::chmod((home / ".env").c_str(), 0600);        // as the panel writes it: no warning about it
  write_file(home / "gui_shutdown.json", "{}");  // left over from an earlier run
  BotProcess bot(home.path(), {"--bot"});
  ASSERT_TRUE(bot.running());
  ASSERT_TRUE(wait_for_log(home.path(), "Ротация площадок"));
  EXPECT_FALSE(bot.wait(1500ms).has_value()) << "the loop must keep running";
  EXPECT_FALSE(fs::exists(home / "gui_shutdown.json"));
  EXPECT_TRUE(fs::exists(home / "arbitrage.db"));

  const auto settings = nlohmann::json::parse(read_file(home / "settings.json"));
  EXPECT_EQ(settings.size(), 12u);
  EXPECT_EQ(settings["MIN_PROFIT_PCT"], 7.0);
  EXPECT_EQ(settings["MIN_VOLUME"], 30);
  EXPECT_EQ(settings["PRICE_DROP_INTERVAL"], 24);
  EXPECT_EQ(settings["MAX_BUY_PRICE"], 33.0);

  std::istringstream log(read_file(todays_log(home.path())));
  std::vector<std::string> lines;
  for (std::string l; std::getline(log, l);)
    lines.push_back(l);
  ASSERT_GE(lines.size(), 2u);
  const std::regex layout(
      R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \| (INFO    |SUCCESS |WARNING |ERROR   |CRITICAL) \| [\w.]+:\w+:\d+ - .+)");
  for (const auto& l : lines)
    EXPECT_TRUE(std::regex_match(l, layout)) << l;
  EXPECT_TRUE(lines[0].ends_with(" - 🤖 Бот запускается...")) << lines[0];
  EXPECT_TRUE(
      lines[1].ends_with(" - Ротация площадок: waxpeer → shadowpay → csfloat → marketcsgo → ..."))
      << lines[1];

  bot.signal(SIGTERM);
  EXPECT_EQ(bot.wait(5s), std::optional<int>(0));
  EXPECT_TRUE(fs::exists(home / "cacert.pem"));

  // What the bot creates is the user's alone, whatever umask it was started with.
  const struct {
    fs::path path;
    unsigned mode;
  } private_files[] = {{home / "logs", 0700},
                       {todays_log(home.path()), 0600},
                       {home / "arbitrage.db", 0600},
                       {home / "settings.json", 0600}};
  for (const auto& f : private_files) {
    struct stat st {};
    ASSERT_EQ(::stat(f.path.c_str(), &st), 0) << f.path;
    EXPECT_EQ(st.st_mode & 0777, f.mode) << f.path;
  }
}

TEST(BotProcessE2E, BadInputIsReportedAndSigintEndsIt) {
  TempDir home;
  write_file(home / ".env", "DRY_RUN=maybe\nTELEGRAM_TOKEN 123:secret\n");
  write_file(home / "settings.json", "{\"MIN_PROFIT_PCT\": ");
  BotProcess bot(home.path(), {"--bot"});
  ASSERT_TRUE(wait_for_log(home.path(), "Ротация площадок"));
  const std::string log = read_file(todays_log(home.path()));
  EXPECT_NE(log.find("WARNING  | bot.process:run_bot_process:"), std::string::npos);
  EXPECT_NE(log.find("DRY_RUN=«maybe» не распознан"), std::string::npos);
  EXPECT_NE(log.find("Строка 2 файла .env пропущена"), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos) << "a skipped line is never echoed";
  EXPECT_NE(log.find("[DRY RUN]"), std::string::npos);
  // Start-up honours a stop between steps: let it reach the settings first.
  ASSERT_TRUE(wait_for_log(home.path(), "Повреждённый файл настроек сохранён как"));
  bot.signal(SIGINT);
  EXPECT_EQ(bot.wait(5s), std::optional<int>(0));
  // The unreadable settings were replaced by the defaults at start.
  EXPECT_EQ(nlohmann::json::parse(read_file(home / "settings.json"))["MIN_PROFIT_PCT"], 10.0);
  EXPECT_NE(read_file(todays_log(home.path())).find("Ошибка загрузки настроек: "),
            std::string::npos);
  EXPECT_EQ(read_file(home / "settings.json.broken"), "{\"MIN_PROFIT_PCT\": ");
}

// Start-up greets the user in the chosen language with the main menu; without a token the
// process runs all the same and sends nothing.
TEST(BotProcessE2E, StartUpMessageGoesToTelegramInTheUsersLanguage) {
  struct Case {
    const char* name;
    const char* lang;  // nullptr: no token
    const char* expect_lang;
  } cases[] = {{"polish", "pl", "pl"}, {"unknown language", "de", "en"}, {"no token", nullptr, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeTelegram telegram;
    TempDir home;
    std::string env =
        "MIN_PROFIT_PCT=8\nTELEGRAM_CHAT_ID=555\nTELEGRAM_API_URL=" + telegram.base_url() + "\n";
    if (c.lang) env += "TELEGRAM_TOKEN=" + telegram.token() + "\n";
    write_file(home / ".env", env);
    write_file(home / "settings.json",
               nlohmann::json{
                   {"LANG", c.lang ? c.lang : "pl"}, {"MAX_BUY_PRICE", 25}, {"MIN_PROFIT_PCT", 3}}
                   .dump());
    BotProcess bot(home.path(), {"--bot"});
    ASSERT_TRUE(wait_for_log(home.path(), "Настройки загружены"));
    // Start-up honours a stop between steps: let it send (or, without a token, pass) the
    // message first.
    for (int i = 0; c.lang && i < 250 && telegram.sent().empty(); ++i)
      std::this_thread::sleep_for(20ms);
    if (!c.lang) std::this_thread::sleep_for(500ms);
    bot.signal(SIGTERM);
    ASSERT_EQ(bot.wait(10s), std::optional<int>(0));

    auto sent = telegram.sent();
    if (!c.lang) {
      EXPECT_TRUE(telegram.calls().empty());
      continue;
    }
    // There is no maFile here: the failed Steam login may add its one notice.
    const std::string login_failed = utils::t_in(c.expect_lang, "ctx_steam_login_failed");
    std::erase_if(sent, [&](const nlohmann::json& m) {
      return m.value("text", "").find(login_failed) != std::string::npos;
    });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["chat_id"], "555");
    EXPECT_EQ(sent[0]["parse_mode"], "HTML");
    EXPECT_EQ(sent[0]["text"],
              utils::t_in(c.expect_lang, "started",
                          // Least profit from the environment, highest price from the live setting;
                          // no marketplace has a key here, so none is sold on.
                          {{"min_profit", 8.0}, {"max_price", 25}, {"sell_platform", "[]"}}));
    const auto& rows = sent[0]["reply_markup"]["inline_keyboard"];
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0]["text"], utils::t_in(c.expect_lang, "btn_menu_stats"));
    EXPECT_EQ(rows[3][0]["callback_data"], "status");
    EXPECT_EQ(read_file(todays_log(home.path())).find(telegram.token()), std::string::npos);
  }
}

// A user who has just entered keys: one verdict per marketplace, no key value anywhere.
TEST(CheckKeysE2E, OneVerdictPerMarketplaceAndNoKeyInTheOutput) {
  fakes::FakeWaxpeer waxpeer("WAX-SENTINEL-KEY-1");
  waxpeer.set_balance(12340);
  fakes::FakeCSFloat csfloat("CSF-test-SENTINEL-3");
  csfloat.set_balance(5000);
  fakes::FakeServer market;  // refuses the key: an answer with success false is not retried
  market.on("GET", "/api/v2/get-money", [](const fakes::RecordedRequest&) {
    return fakes::Reply::json({{"success", false}, {"error", "Bad KEY"}});
  });
  TempDir home;
  write_file(home / ".env",
             "CSFLOAT_API_KEY=CSF-test-SENTINEL-3\nCSFLOAT_API_URL=" + csfloat.base_url() +
                 "\nWAXPEER_API_KEY=WAX-SENTINEL-KEY-1\nWAXPEER_API_URL=" + waxpeer.base_url() +
                 "\nMARKETCSGO_API_URL=" + market.base_url() + "/api/v2\n");
  {
    // The environment wins over .env, as for the bot.
    BotProcess check(home.path(), {"--check-keys"}, {"MARKETCSGO_API_KEY=MC-SENTINEL-KEY-2"},
                     home.path());
    ASSERT_EQ(check.wait(20s), std::optional<int>(1));
  }
  const std::string out = read_file(home / "stdout.txt");
  EXPECT_EQ(out,
            "csfloat: OK $50.00\nmarketcsgo: FAILED refused: Bad KEY\nwaxpeer: OK $12.34\n"
            "shadowpay: no key\nsteam: no key\ntelegram: no key\n");
  const std::string err = read_file(home / "stderr.txt");
  for (const auto& text : {out, err}) {
    EXPECT_EQ(text.find("SENTINEL"), std::string::npos) << text;
  }
  EXPECT_EQ(market.requests("GET", "/api/v2/get-money").at(0).param("key"), "MC-SENTINEL-KEY-2");
  EXPECT_EQ(csfloat.server().requests("GET", "/api/v1/me").at(0).header("Authorization"),
            "CSF-test-SENTINEL-3");

  // Only working keys: exit 0; a marketplace without a key is named as such.
  BotProcess again(home.path(), {"--check-keys"}, {}, home.path());
  ASSERT_EQ(again.wait(20s), std::optional<int>(0));
  EXPECT_EQ(read_file(home / "stdout.txt"),
            "csfloat: OK $50.00\nmarketcsgo: no key\nwaxpeer: OK $12.34\nshadowpay: no key\n"
            "steam: no key\ntelegram: no key\n");
}

// Steam is checked by a real login and session check, Telegram by getMe; a wrong password or
// token fails its line without showing any secret.
TEST(CheckKeysE2E, SteamLoginAndTelegramBot) {
  fakes::FakeSteam steam(utils::system_clock());
  fakes::FakeTelegram telegram;
  const auto& account = steam.account();
  TempDir home;
  write_file(home / "fake.maFile", R"({"shared_secret":")" + account.shared_secret +
                                       R"(","identity_secret":")" + account.identity_secret +
                                       R"("})");
  const auto urls = steam.urls();
  const std::vector<std::string> common{"MAFILE_PATH=./fake.maFile",
                                        "STEAM_USERNAME=" + account.username,
                                        "STEAM_API_URL=" + urls.API,
                                        "STEAM_COMMUNITY_URL=" + urls.COMMUNITY,
                                        "STEAM_STORE_URL=" + urls.STORE,
                                        "STEAM_LOGIN_URL=" + urls.LOGIN,
                                        "TELEGRAM_API_URL=" + telegram.base_url()};
  auto with = [&](std::vector<std::string> extra) {
    auto env = common;
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  };
  {
    BotProcess good(
        home.path(), {"--check-keys"},
        with({"STEAM_PASSWORD=" + account.password, "TELEGRAM_TOKEN=" + telegram.token()}),
        home.path());
    ASSERT_EQ(good.wait(30s), std::optional<int>(0));
  }
  EXPECT_EQ(read_file(home / "stdout.txt"),
            "csfloat: no key\nmarketcsgo: no key\nwaxpeer: no key\nshadowpay: no key\n"
            "steam: OK " +
                account.steam_id + "\ntelegram: OK @corvane_test_bot\n");
  EXPECT_EQ(steam.decrypted_passwords().size(), 1u);
  {
    BotProcess bad(home.path(), {"--check-keys"},
                   with({"STEAM_PASSWORD=wrong-SENTINEL-pass", "TELEGRAM_TOKEN=999:SENTINEL"}),
                   home.path());
    ASSERT_EQ(bad.wait(30s), std::optional<int>(1));
  }
  const std::string out = read_file(home / "stdout.txt");
  EXPECT_NE(out.find("\nsteam: FAILED "), std::string::npos) << out;
  EXPECT_NE(out.find("\ntelegram: FAILED "), std::string::npos) << out;
  for (const auto& text : {out, read_file(home / "stderr.txt")}) {
    for (const std::string& secret : {std::string("SENTINEL"), account.password,
                                      account.shared_secret, account.identity_secret}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
  }
}

// A mistyped argument must never start trading; no argument opens the panel, which without a
// display (this clean environment has none) says so and points to --bot. Neither touches the
// program directory.
TEST(BotProcessE2E, NoOrUnknownArgumentPrintsTheUsageAndStartsNothing) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  } rows[] = {
      {"no argument, no display", {}, "corvane --bot"},
      {"unknown argument", {"--guard-cod"}, "Usage: corvane"},
      {"unknown argument before --bot", {"wherever", "--bot"}, "Usage: corvane"},
      {"unknown argument after --bot", {"--bot", "--sell-everything"}, "Usage: corvane"},
  };
  for (const auto& r : rows) {
    TempDir home;
    TempDir out;
    BotProcess p(home / "program", r.args, {}, out.path());
    EXPECT_EQ(p.wait(5s), std::optional<int>(2)) << r.name;
    EXPECT_NE(read_file(out / "stderr.txt").find(r.says), std::string::npos) << r.name;
    EXPECT_FALSE(fs::exists(home / "program")) << r.name << ": the program directory was touched";
  }
}

// A stop request in the first moments of a start (right after the program directory is set
// up) ends the process cleanly; SIGHUP, as when the terminal goes, counts as one.
TEST(BotProcessE2E, EarlyStopSignalEndsTheProcessCleanly) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    TempDir home;
    // A long .env keeps the process busy reading it while the signal arrives.
    std::string env;
    for (int i = 0; i < 400'000; ++i)
      env += "# padding line of a long comment block\n";
    write_file(home / ".env", env);
    BotProcess bot(home.path(), {"--bot"});
    ASSERT_TRUE(bot.running());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(home / "cacert.pem") && std::chrono::steady_clock::now() < deadline) {
    }
    bot.signal(sig);
    EXPECT_EQ(bot.wait(10s), std::optional<int>(0));
    EXPECT_FALSE(fs::exists(home / "settings.json")) << "start-up went on after the stop";
  }
  // Also once it runs.
  TempDir home;
  BotProcess bot(home.path(), {"--bot"});
  ASSERT_TRUE(wait_for_log(home.path(), "Ротация площадок"));
  bot.signal(SIGHUP);
  EXPECT_EQ(bot.wait(5s), std::optional<int>(0));
  EXPECT_NE(read_file(todays_log(home.path())).find("Получен сигнал SIGHUP"), std::string::npos);
}

// The panel reading the bot's stderr may go away; the bot must not go with it.
TEST(BotProcessE2E, ClosedStderrDoesNotKillTheBot) {
  TempDir home;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);  // the child must not hold the read end
  BotProcess bot(home.path(), {"--bot"}, {}, {}, fds[1]);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(wait_for_log(home.path(), "Ротация площадок"));
  EXPECT_FALSE(bot.wait(1s).has_value()) << "the bot died";
  bot.signal(SIGTERM);
  EXPECT_EQ(bot.wait(5s), std::optional<int>(0));
}

// A FIFO where settings.json should be is never read (that would block for ever, through
// SIGTERM) nor replaced: the bot runs on defaults.
TEST(BotProcessE2E, SettingsFifoIsNeitherReadNorReplaced) {
  TempDir home;
  ASSERT_EQ(::mkfifo((home / "settings.json").c_str(), 0600), 0);
  BotProcess bot(home.path(), {"--bot"});
  ASSERT_TRUE(wait_for_log(home.path(), "Ротация площадок"));
  ASSERT_TRUE(wait_for_log(home.path(), "файл не трогаю"));
  bot.signal(SIGTERM);
  EXPECT_EQ(bot.wait(5s), std::optional<int>(0));
  EXPECT_TRUE(fs::is_fifo(home / "settings.json"));
  EXPECT_NE(read_file(todays_log(home.path())).find("| WARNING  | utils.settings:"),
            std::string::npos);
}

// A database that takes no writes would lose every booking: the bot refuses to start.
TEST(BotProcessE2E, ReadOnlyDatabaseEndsStartUpWithExitOne) {
  TempDir home;
  core::Database(home / "arbitrage.db").init_db();  // a database from an earlier run
  {
    // A newer write format in the header: SQLite opens the file read-only, even for root.
    std::fstream f(home / "arbitrage.db", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(18);
    f.put('\x03');
  }
  BotProcess bot(home.path(), {"--bot"});
  EXPECT_EQ(bot.wait(10s), std::optional<int>(1));
  const std::string log = read_file(todays_log(home.path()));
  EXPECT_NE(log.find("| CRITICAL | bot.startup:"), std::string::npos) << log;
  EXPECT_NE(log.find("База данных arbitrage.db недоступна для записи: "), std::string::npos);
}

// A service address that would carry keys in clear text, or to an unknown scheme, ends the
// start with one clear line per key; a .env other users can read is said at start.
TEST(BotProcessE2E, PlainHttpToAnotherHostEndsStartUpAndOpenKeyFilesAreSaid) {
  TempDir home;
  test::write_file(home / ".env",
                   "CSFLOAT_API_URL=http://csfloat.example/api/v1?key=leaky-key-1234\n"
                   "TELEGRAM_API_URL=ftp://api.telegram.org\n");
  ::chmod((home / ".env").c_str(), 0644);
  BotProcess bot(home.path(), {"--bot"});
  EXPECT_EQ(bot.wait(10s), std::optional<int>(2));
  const std::string log = read_file(todays_log(home.path()));
  EXPECT_NE(log.find("Адрес сервиса не принят: CSFLOAT_API_URL=http://csfloat.example"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Адрес сервиса не принят: TELEGRAM_API_URL=ftp://"), std::string::npos);
  EXPECT_EQ(log.find("leaky-key"), std::string::npos);
  EXPECT_NE(log.find("доступен для чтения другим пользователям"), std::string::npos);
  EXPECT_FALSE(fs::exists(home / "arbitrage.db"));
}

// The command as the user runs it: a five-character code and its seconds, never the secret;
// exit 1 with one clear line when the maFile is missing.
TEST(GuardCodeE2E, PrintsACodeFromTheMaFileAndNeverTheSecret) {
  TempDir home;
  write_file(home / "fake.maFile", R"({"shared_secret":"ZmFrZS1zaGFyZWQtc2VjcmV0LXRlc3Qh"})");
  {
    BotProcess p(home.path(), {"--guard-code"}, {"MAFILE_PATH=./fake.maFile"}, home.path());
    ASSERT_EQ(p.wait(10s), std::optional<int>(0));
  }
  const std::string out = read_file(home / "stdout.txt");
  EXPECT_TRUE(std::regex_match(out, std::regex("[2-9BCDFGHJKMNPQRTVWXY]{5} \\(valid for "
                                               "([1-9]|[12][0-9]|30) s\\)\n")))
      << out;
  EXPECT_EQ(out.find("ZmFrZS1"), std::string::npos);

  BotProcess missing(home.path(), {"--guard-code"}, {"MAFILE_PATH=./none.maFile"}, home.path());
  ASSERT_EQ(missing.wait(10s), std::optional<int>(1));
  EXPECT_EQ(read_file(home / "stdout.txt"), "");
  EXPECT_NE(read_file(home / "stderr.txt"), "");
}

TEST(BotProcessE2E, VersionAndHelpTouchNothing) {
  TempDir home;
  for (const char* arg : {"--version", "--help"}) {
    BotProcess p(home.path(), {arg});
    EXPECT_EQ(p.wait(5s), std::optional<int>(0)) << arg;
  }
  EXPECT_TRUE(fs::is_empty(home.path()));
}

}  // namespace
}  // namespace corvane::test
