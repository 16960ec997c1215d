#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "bot/balances.h"
#include "bot/bot.h"
#include "support/file_modes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "utils/fileio.h"

namespace corvane::bot {
namespace {

namespace fs = std::filesystem;
using utils::Json;
using Platforms = std::vector<std::string>;

using test::mode_of;
using test::OpenUmask;

// A marketplace is traded on only with its API key: every one has a key unless a test says not.
config::Config with_all_keys(config::Config cfg = {}) {
  cfg.CSFLOAT_API_KEY = utils::Secret("csf-key");
  cfg.MARKETCSGO_API_KEY = utils::Secret("mc-key");
  cfg.WAXPEER_API_KEY = utils::Secret("wax-key");
  cfg.SHADOWPAY_API_KEY = utils::Secret("sp-key");
  return cfg;
}

class BotStartupTest : public ::testing::Test {
 protected:
  Bot make_bot(config::Config cfg = with_all_keys()) {
    // Start-up runs a scan cycle: nothing may leave this machine.
    for (auto* url : {&cfg.CSFLOAT_API_URL, &cfg.WAXPEER_API_URL, &cfg.SHADOWPAY_API_URL,
                      &cfg.MARKETCSGO_API_URL, &cfg.TELEGRAM_API_URL, &cfg.STEAM_API_URL,
                      &cfg.STEAM_COMMUNITY_URL, &cfg.STEAM_STORE_URL, &cfg.STEAM_LOGIN_URL})
      *url = "http://127.0.0.1:9";
    return Bot(home_.path(), std::move(cfg), clock_, sleeper_);
  }

  test::TempDir home_;
  test::ManualClock clock_;
  test::ManualSleeper sleeper_{clock_};
};

TEST_F(BotStartupTest, CreatesSettingsFromTheEnvironmentAndLogsTheRotation) {
  // Every value differs from the built-in default, so each one shows where it came from.
  config::Config cfg;
  cfg.MIN_PROFIT_PCT = 7.5;
  cfg.MIN_VOLUME = 45;
  cfg.MAX_BUY_PRICE = 33.0;
  cfg.MIN_BUY_PRICE = 1.25;
  cfg.MAX_PRICE_VOLATILITY = 12.0;
  cfg.PRICE_DROP_PCT = 1.5;
  cfg.PRICE_DROP_INTERVAL = 12;
  cfg = with_all_keys(cfg);
  test::write_file(home_ / "gui_shutdown.json", "{}");
  test::write_file(home_ / "shutdown_report.json", "{}");
  test::LogCapture logs;
  OpenUmask umask;
  Bot bot = make_bot(cfg);
  EXPECT_EQ(bot.startup(), Bot::Started::Ok);

  const auto msgs = logs.messages();
  ASSERT_GE(msgs.size(), 2u);
  EXPECT_EQ(msgs[0], "🤖 Бот запускается...");
  EXPECT_EQ(msgs[1], "Ротация площадок: waxpeer → shadowpay → csfloat → marketcsgo → ...");
  EXPECT_TRUE(logs.contains("База данных инициализирована"));
  EXPECT_TRUE(bot.db().get_active_listings().empty());  // the tables exist
  EXPECT_TRUE(fs::is_directory(home_ / "logs"));
  EXPECT_FALSE(fs::exists(home_ / "gui_shutdown.json"));
  EXPECT_FALSE(fs::exists(home_ / "shutdown_report.json"));

  const Json on_disk = Json::parse(test::read_file(home_ / "settings.json"));
  EXPECT_EQ(on_disk.size(), 12u);
  const Json want{{"MIN_PROFIT_PCT", 7.5},        {"MIN_VOLUME", 45},
                  {"MAX_BUY_PRICE", 33.0},        {"MIN_BUY_PRICE", 1.25},
                  {"MAX_PRICE_VOLATILITY", 12.0}, {"PRICE_DROP_PCT", 1.5},
                  {"PRICE_DROP_INTERVAL", 12},    {"PRICE_DROP_ENABLED", true}};
  for (auto it = want.begin(); it != want.end(); ++it)
    EXPECT_EQ(on_disk[it.key()], it.value()) << it.key();

  // What the bot creates is private, whatever the umask.
  EXPECT_EQ(mode_of(home_ / "logs"), 0700u);
  EXPECT_EQ(mode_of(home_ / "arbitrage.db"), 0600u);
  EXPECT_EQ(mode_of(home_ / "settings.json"), 0600u);
  auto conn = bot.db().get_conn();  // open: its -wal and -shm exist
  conn.exec("CREATE TABLE t (x)");
  EXPECT_EQ(mode_of(home_ / "arbitrage.db-wal"), 0600u);
  EXPECT_EQ(mode_of(home_ / "arbitrage.db-shm"), 0600u);
}

TEST_F(BotStartupTest, PlatformSelection) {
  const Platforms defaults_buy{"waxpeer", "shadowpay", "csfloat", "marketcsgo"};
  const Platforms defaults_sell{"waxpeer", "csfloat", "marketcsgo", "shadowpay"};
  const char* no_wax = "waxpeer: API-ключ не задан — площадка не используется";
  const struct {
    const char* name;
    Json platforms;
    Platforms buy;
    Platforms sell;
    const char* log;
    bool wax_key = true;
  } rows[] = {
      {"not stored", nullptr, defaults_buy, defaults_sell, nullptr},
      {"not a list", "csfloat", defaults_buy, defaults_sell, nullptr},
      {"one valid and one unknown", Json{"csfloat", "steam"}, defaults_buy, defaults_sell,
       "В настройках < 2 валидных площадок (csfloat) — оставляю по умолчанию"},
      {"two chosen",
       Json{"shadowpay", "csfloat"},
       {"shadowpay", "csfloat"},
       {"shadowpay", "csfloat"},
       "Активные площадки из настроек: shadowpay, csfloat"},
      {"defaults without the Waxpeer key",
       nullptr,
       {"shadowpay", "csfloat", "marketcsgo"},
       {"csfloat", "marketcsgo", "shadowpay"},
       no_wax,
       false},
      {"chosen without the Waxpeer key",
       Json{"waxpeer", "csfloat", "shadowpay"},
       {"csfloat", "shadowpay"},
       {"csfloat", "shadowpay"},
       no_wax,
       false},
  };
  for (const auto& r : rows) {
    Json file = Json::object();
    if (!r.platforms.is_null()) file["PLATFORMS"] = r.platforms;
    test::write_file(home_ / "settings.json", file.dump());
    test::LogCapture logs;
    config::Config cfg = with_all_keys();
    if (!r.wax_key) cfg.WAXPEER_API_KEY = {};
    Bot bot = make_bot(cfg);
    bot.startup();
    EXPECT_EQ(bot.balances().buy_platforms_order(), r.buy) << r.name;
    EXPECT_EQ(bot.balances().all_buy_platforms(), r.buy) << r.name;
    EXPECT_EQ(bot.balances().sell_platforms(), r.sell) << r.name;
    if (r.log) {
      EXPECT_TRUE(logs.contains(r.log)) << r.name;
    }
  }
}

// Other threads read the lists while the main thread replaces them: each copy is one whole
// list, the default or one of the choices.
TEST(Balances, ReadersGetWholeListsWhileTheSelectionIsApplied) {
  test::TempDir dir;
  const Platforms a{"shadowpay", "csfloat"};
  const Platforms b{"waxpeer", "marketcsgo", "csfloat", "shadowpay"};
  const Platforms defaults_sell{"waxpeer", "csfloat", "marketcsgo", "shadowpay"};
  utils::Settings settings(dir / "settings.json");
  const config::Config cfg = with_all_keys();
  const platforms::Platforms adapters;
  utils::PauseFlag pause;
  net::HttpClient http;
  test::ManualClock clock;
  utils::Telegram telegram(utils::TelegramOptions{}, http, &settings, clock);
  Balances balances(settings, cfg, adapters, pause, telegram);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const Platforms sell = balances.sell_platforms();
        if (sell != a && sell != b && sell != defaults_sell) ++torn;
        ++reads;
      }
    });
  }
  for (int i = 0; i < 400 || reads.load() < 1000; ++i) {
    utils::write_json_atomic(dir / "settings.json", Json{{"PLATFORMS", i % 2 ? a : b}});
    settings.reload();
    balances._apply_platform_selection();
  }
  done.store(true);
  for (auto& t : readers)
    t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(balances.buy_platforms_order(), balances.all_buy_platforms());
}

TEST_F(BotStartupTest, ReadOnlyDatabaseStopsStartUp) {
  // SQLite treats a file whose header asks for a newer write format as read-only: it opens,
  // reads and passes init_db, like a file the user may not write, and root cannot override it.
  {
    core::Database db(home_ / "arbitrage.db");
    db.init_db();
  }
  {
    std::fstream f(home_ / "arbitrage.db", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(18);
    f.put('\x03');
  }
  const std::string before = test::read_file(home_ / "arbitrage.db");
  test::LogCapture logs;
  Bot bot = make_bot();
  EXPECT_EQ(bot.startup(), Bot::Started::Failed);
  ASSERT_EQ(logs.count(log::Level::Critical), 1);
  EXPECT_TRUE(logs.contains("База данных arbitrage.db недоступна для записи: "));
  EXPECT_FALSE(fs::exists(home_ / "settings.json")) << "start-up went on";
  EXPECT_EQ(test::read_file(home_ / "arbitrage.db"), before);

  // A writable database passes the same check and keeps no trace of it.
  fs::remove(home_ / "arbitrage.db");
  Bot fresh = make_bot();
  EXPECT_EQ(fresh.startup(), Bot::Started::Ok);
  SQLite::Database conn(home_ / "arbitrage.db", SQLite::OPEN_READONLY, 10000);
  EXPECT_FALSE(conn.tableExists("corvane_write_check"));
}

TEST_F(BotStartupTest, StopRequestEndsStartUpBetweenSteps) {
  utils::StopFlag stop;
  stop.request_stop();
  Bot bot = make_bot();
  EXPECT_EQ(bot.startup(&stop), Bot::Started::Stopped);
  EXPECT_FALSE(fs::exists(home_ / "arbitrage.db"));
  EXPECT_FALSE(fs::exists(home_ / "settings.json"));
  EXPECT_EQ(make_bot().main(stop), 0);
}

// A purchase whose booking failed while the bot runs is booked by the next scan cycle, not only
// at the next start, with the time its request went out.
TEST_F(BotStartupTest, APurchaseLeftUnbookedIsBookedAtTheNextCycle) {
  Bot bot = make_bot();
  ASSERT_EQ(bot.startup(), Bot::Started::Ok);
  core::Opportunity opp;
  opp.name = "AK-47 | Redline (Field-Tested)";
  opp.buy_price = 9.0;
  opp.buy_platform = "waxpeer";
  opp.item_id = "101";
  opp.sell_price = 12.0;
  opp.sell_platform = "csfloat";
  const auto sent_at = bot.db().utcnow();
  bot.db().save_purchase_intent(opp);
  const size_t before = sleeper_.sleeps().size();
  utils::StopFlag stop;
  std::thread stopper([&] {
    // One cycle is due within 15 minutes of loop passes; the bound only ends a failing run.
    while (!bot.db().get_purchase_intents().empty() && sleeper_.sleeps().size() < before + 3000)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.request_stop();
  });
  bot.main_loop(stop);
  stopper.join();
  EXPECT_TRUE(bot.db().get_purchase_intents().empty());
  const auto pending = bot.db().get_pending_trades();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(bot.db().get_trade_bought_at(pending[0].id), sent_at);
}

TEST_F(BotStartupTest, MainLoopSleepsOneSecondUntilStopped) {
  Bot bot = make_bot();
  bot.startup();
  // Start-up's own waits (its scan cycle) are not the loop's.
  const size_t before = sleeper_.sleeps().size();
  utils::StopFlag stop;
  std::thread stopper([&] {
    while (sleeper_.sleeps().size() < before + 5)
      std::this_thread::yield();
    stop.request_stop();
  });
  bot.main_loop(stop);
  stopper.join();
  const auto sleeps = sleeper_.sleeps();
  ASSERT_GE(sleeps.size(), before + 5);
  // The first passes: later ones may already run the scan job with waits of its own.
  for (size_t i = before; i < before + 5; ++i)
    EXPECT_EQ(sleeps[i], std::chrono::seconds(1));
}

}  // namespace
}  // namespace corvane::bot
