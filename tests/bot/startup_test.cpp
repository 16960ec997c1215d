#include <gtest/gtest.h>

#include "bot/bot.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace corvane::bot {
namespace {

namespace fs = std::filesystem;
using utils::Json;
using Platforms = std::vector<std::string>;

class BotStartupTest : public ::testing::Test {
 protected:
  Bot make_bot(config::Config cfg = {}) {
    return Bot(home_.path(), std::move(cfg), clock_, sleeper_);
  }

  test::TempDir home_;
  test::ManualClock clock_;
  test::ManualSleeper sleeper_{clock_};
};

TEST_F(BotStartupTest, CreatesSettingsFromTheEnvironmentAndLogsTheRotation) {
  config::Config cfg;
  cfg.MIN_PROFIT_PCT = 7.0;
  cfg.PRICE_DROP_INTERVAL = 12;
  test::write_file(home_ / "gui_shutdown.json", "{}");
  test::write_file(home_ / "shutdown_report.json", "{}");
  test::LogCapture logs;
  Bot bot = make_bot(cfg);
  bot.startup();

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
  EXPECT_EQ(on_disk["MIN_PROFIT_PCT"], 7.0);
  EXPECT_EQ(on_disk["PRICE_DROP_INTERVAL"], 12);
  EXPECT_EQ(on_disk["PRICE_DROP_ENABLED"], true);
}

TEST_F(BotStartupTest, PlatformSelection) {
  const Platforms defaults_buy{"waxpeer", "shadowpay", "csfloat", "marketcsgo"};
  const Platforms defaults_sell{"waxpeer", "csfloat", "marketcsgo", "shadowpay"};
  const struct {
    const char* name;
    Json platforms;
    Platforms buy;
    Platforms sell;
    const char* log;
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
  };
  for (const auto& r : rows) {
    Json file = Json::object();
    if (!r.platforms.is_null()) file["PLATFORMS"] = r.platforms;
    test::write_file(home_ / "settings.json", file.dump());
    test::LogCapture logs;
    Bot bot = make_bot();
    bot.startup();
    EXPECT_EQ(bot.BUY_PLATFORMS_ORDER, r.buy) << r.name;
    EXPECT_EQ(bot.ALL_BUY_PLATFORMS, r.buy) << r.name;
    EXPECT_EQ(bot.SELL_PLATFORMS, r.sell) << r.name;
    if (r.log) {
      EXPECT_TRUE(logs.contains(r.log)) << r.name;
    }
  }
}

TEST_F(BotStartupTest, MainLoopSleepsOneSecondUntilStopped) {
  Bot bot = make_bot();
  bot.startup();
  utils::StopFlag stop;
  std::thread stopper([&] {
    while (sleeper_.sleeps().size() < 5)
      std::this_thread::yield();
    stop.request_stop();
  });
  bot.main_loop(stop);
  stopper.join();
  const auto sleeps = sleeper_.sleeps();
  ASSERT_GE(sleeps.size(), 5u);
  for (auto d : sleeps)
    EXPECT_EQ(d, std::chrono::seconds(1));
}

}  // namespace
}  // namespace corvane::bot
