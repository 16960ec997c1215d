// How the bot process starts the engine: one cycle and one stale-listing pass at start-up, the
// two timer jobs, the approval worker started and, at the end, stopped.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <thread>

#include "bot/bot.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "utils/fileio.h"

namespace corvane::bot {
namespace {

using namespace std::chrono_literals;

config::Config local_config() {
  config::Config cfg;
  // Start-up runs a scan cycle: nothing may leave this machine.
  for (auto* url : {&cfg.CSFLOAT_API_URL, &cfg.WAXPEER_API_URL, &cfg.SHADOWPAY_API_URL,
                    &cfg.MARKETCSGO_API_URL, &cfg.TELEGRAM_API_URL, &cfg.STEAM_API_URL,
                    &cfg.STEAM_COMMUNITY_URL, &cfg.STEAM_STORE_URL, &cfg.STEAM_LOGIN_URL})
    *url = "http://127.0.0.1:9";
  // Every marketplace has a key, or it would not be traded on.
  cfg.CSFLOAT_API_KEY = utils::Secret("csf-key");
  cfg.MARKETCSGO_API_KEY = utils::Secret("mc-key");
  cfg.WAXPEER_API_KEY = utils::Secret("wax-key");
  cfg.SHADOWPAY_API_KEY = utils::Secret("sp-key");
  cfg.SCAN_INTERVAL = 7;
  cfg.PRICE_DROP_INTERVAL = 5;
  return cfg;
}

TEST(EngineWiringTest, StartUpRunsOneCycleRegistersTheJobsAndStartsTheWorker) {
  test::TempDir home;
  test::ManualClock clock;
  test::ManualSleeper sleeper(clock);
  test::LogCapture logs(log::Level::Info);
  Bot bot(home.path(), local_config(), clock, sleeper);
  ASSERT_EQ(bot.startup(), Bot::Started::Ok);

  // The cycle ran (nothing could be fetched from the closed ports) and saved the state.
  EXPECT_TRUE(logs.contains("🔍 Новый цикл | DRY_RUN=True"));
  EXPECT_TRUE(logs.contains("Нет предметов с waxpeer"));
  SQLite::Database conn(home / DATABASE_FILE, SQLite::OPEN_READONLY, 10000);
  EXPECT_EQ(conn.execAndGet("SELECT COUNT(*) FROM scan_log").getInt(), 1);
  const auto state = utils::read_json_file(home / STATE_FILE);
  ASSERT_EQ(state.status, utils::ReadStatus::Ok);
  EXPECT_EQ(state.value["buy_platform_idx"], 1);
  EXPECT_EQ(state.value["paused"], false);
  EXPECT_EQ(state.value["cf_cursor"], nullptr);
  for (const char* key : {"mc_offset", "wp_cache_offset", "cf_cursor_reset"})
    EXPECT_TRUE(state.value.contains(key)) << key;

  // The jobs: first runs one period after registration.
  const auto now = clock.mono_now();
  EXPECT_EQ(bot.scheduler().next_run("run_cycle"), now + 7min);
  EXPECT_EQ(bot.scheduler().next_run("_manage_stale_listings"), now + 5h);
  EXPECT_TRUE(bot.approvals().running());

  // The second cycle comes with its job, on the second platform of the rotation.
  clock.advance(7min);
  utils::StopFlag stop;
  std::thread stopper([&] {
    while (!logs.contains("Нет предметов с shadowpay"))
      std::this_thread::sleep_for(1ms);
    stop.request_stop();
  });
  bot.main_loop(stop);
  stopper.join();
  EXPECT_EQ(conn.execAndGet("SELECT COUNT(*) FROM scan_log").getInt(), 2);
}

TEST(EngineWiringTest, MainStopsAndJoinsTheApprovalWorker) {
  test::TempDir home;
  test::ManualClock clock;
  test::ManualSleeper sleeper(clock);
  Bot bot(home.path(), local_config(), clock, sleeper);
  utils::StopFlag stop;
  std::thread stopper([&] {
    while (!bot.approvals().running())
      std::this_thread::sleep_for(1ms);
    stop.request_stop();
  });
  EXPECT_EQ(bot.main(stop), 0);
  stopper.join();
  EXPECT_FALSE(bot.approvals().running());
}

}  // namespace
}  // namespace corvane::bot
