// The panel's side of the control files, played by the test against the real bot process.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include <SQLiteCpp/Database.h>

#include <mutex>

#include "bot/bot.h"
#include "core/database.h"
#include "e2e/bot_process_harness.h"
#include "fakes/marketcsgo_fake.h"
#include "fakes/scripted_market.h"
#include "fakes/shadowpay_fake.h"
#include "fakes/telegram_fake.h"
#include "fakes/waxpeer_fake.h"
#include "platforms/csfloat.h"
#include "platforms/marketcsgo.h"
#include "platforms/shadowpay.h"
#include "platforms/waxpeer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "utils/control_files.h"
#include "utils/fileio.h"
#include "utils/i18n_notify.h"
#include "utils/instance_lock.h"

namespace corvane::test::e2e {
namespace {

using nlohmann::json;

constexpr const char* AK = "AK-47 | Redline (Field-Tested)";
constexpr const char* AWP = "AWP | Asiimov (Battle-Scarred)";
constexpr const char* M4 = "M4A1-S | Basilisk (Minimal Wear)";

// Sanitizer builds start slowly: a generous bound, never a timing claim.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 90s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool log_has(const fs::path& home, const std::string& text) {
  return eventually([&] { return read_file(todays_log(home)).find(text) != std::string::npos; });
}

json read_json(const fs::path& file) {
  return json::parse(read_file(file));
}

// A program directory trading on Waxpeer and ShadowPay (Market.CSGO for its volume figures),
// with Telegram; three live Waxpeer listings are booked: two on sale there, one already gone.
struct Desk {
  explicit Desk(bool dry_run) {
    wax.set_balance(100'000);
    sp.set_balance(100.0);
    wax.add_item({"a-1", AK, 7250});
    wax.add_item({"a-2", AWP, 9100});
    write_file(home / ".env",
               std::string("DRY_RUN=") + (dry_run ? "true" : "false") +
                   "\nWAXPEER_API_KEY=" + wax.api_key() + "\nWAXPEER_API_URL=" + wax.base_url() +
                   "\nTELEGRAM_TOKEN=" + tg.token() + "\nTELEGRAM_CHAT_ID=" + tg.chat_id() +
                   "\nTELEGRAM_API_URL=" + tg.base_url() + "\n");
    write_file(home / "settings.json",
               json{{"LANG", "en"}, {"PLATFORMS", {"waxpeer", "shadowpay"}}}.dump());
    core::Database db(home / utils::DATABASE_FILE, utils::system_clock());
    db.init_db();
    db.save_listing(0, AK, "a-1", 7.25, 7.25, "waxpeer");
    db.save_listing(0, AWP, "a-2", 9.1, 9.1, "waxpeer");
    db.save_listing(0, M4, "a-gone", 3.0, 3.0, "waxpeer");
  }
  fs::path file(const char* name) const { return home / name; }
  // The panel's writes go through the same atomic write as the bot's.
  void write(const char* name, const json& value) { utils::write_json_atomic(file(name), value); }

  fakes::FakeWaxpeer wax;
  fakes::FakeShadowPay sp;
  fakes::FakeMarketCSGO mc;
  fakes::FakeTelegram tg;
  TempDir home;
};

// Pause from the panel, then Stop: the bot withdraws what it can, parks it, reports and ends
// with 0; the next start lists the parked items again at their prices.
TEST(ControlE2E, PauseThenStopWithdrawsParksReportsAndTheNextStartRestores) {
  Desk desk(/*dry_run=*/false);
  {
    BotProcess bot(desk.home.path(), {"--bot"});
    ASSERT_TRUE(log_has(desk.home.path(), "Проверяю ожидающие Steam трейды"));
    desk.write(utils::GUI_CONTROL_FILE, {{"paused", true}});
    ASSERT_TRUE(log_has(desk.home.path(), "⏸ GUI: пауза"));
    ASSERT_TRUE(
        eventually([&] { return read_json(desk.file(utils::STATE_FILE)).value("paused", false); }));

    desk.wax.server().clear_requests();
    desk.write(utils::SHUTDOWN_FILE, {{"requested", true}});
    ASSERT_EQ(bot.wait(120s), std::optional<int>(0)) << read_file(todays_log(desk.home.path()));
  }
  EXPECT_EQ(read_json(desk.file(utils::SHUTDOWN_REPORT_FILE)),
            json({{"removed", 2}, {"failed", 1}, {"done", true}}));
  EXPECT_FALSE(fs::exists(desk.file(utils::SHUTDOWN_FILE)));
  EXPECT_TRUE(desk.wax.listings().empty());
  EXPECT_EQ(desk.wax.server().state_changes().size(), 3u) << "one request per listing";
  EXPECT_TRUE(desk.sp.server().state_changes().empty());
  const json park = read_json(desk.file(utils::PARKED_FILE));
  ASSERT_EQ(park.size(), 2u) << park;
  EXPECT_EQ(park[0], json({{"trade_id", nullptr},
                           {"name", AK},
                           {"asset_id", "a-1"},
                           {"listed_price", 7.25},
                           {"platform", "waxpeer"}}));
  EXPECT_EQ(park[1]["asset_id"], "a-2");
  EXPECT_TRUE(log_has(
      desk.home.path(),
      "🛑 Листинги обработаны, завершаю работу бота."));

  // The next start: a panel Start says "not paused" first.
  desk.write(utils::GUI_CONTROL_FILE, {{"paused", false}});
  desk.wax.server().clear_requests();
  BotProcess again(desk.home.path(), {"--bot"});
  ASSERT_TRUE(log_has(desk.home.path(),
                      "🔁 Восстановление листингов: восстановлено 2, пропущено 0, не удалось 0"));
  ASSERT_EQ(desk.wax.listings().size(), 2u);
  EXPECT_EQ(desk.wax.listings()[0].price, 7250);
  EXPECT_EQ(desk.wax.listings()[1].price, 9100);
  EXPECT_EQ(read_json(desk.file(utils::PARKED_FILE)), json::array());
  EXPECT_FALSE(fs::exists(desk.file(utils::SHUTDOWN_REPORT_FILE))) << "cleared at start";
  const std::string notice =
      utils::t_in("en", "listings_restored", {{"restored", 2}, {"skipped", 0}, {"failed", 0}});
  EXPECT_TRUE(eventually([&] {
    for (const auto& m : desk.tg.sent())
      if (m.value("text", "") == notice) return true;
    return false;
  }));
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait(60s), std::optional<int>(0));
}

// In simulation a stop withdraws nothing and parks nothing, and the start relists nothing.
TEST(ControlE2E, StopInSimulationSendsNothingToTheMarketplace) {
  Desk desk(/*dry_run=*/true);
  desk.write(utils::PARKED_FILE, json::array({{{"trade_id", nullptr},
                                               {"name", AK},
                                               {"asset_id", "a-9"},
                                               {"listed_price", 5.0},
                                               {"platform", "waxpeer"}}}));
  BotProcess bot(desk.home.path(), {"--bot"});
  ASSERT_TRUE(log_has(desk.home.path(), "Проверяю ожидающие Steam трейды"));
  desk.write(utils::SHUTDOWN_FILE, {{"requested", true}});
  ASSERT_EQ(bot.wait(120s), std::optional<int>(0)) << read_file(todays_log(desk.home.path()));
  EXPECT_EQ(read_json(desk.file(utils::SHUTDOWN_REPORT_FILE)),
            json({{"removed", 0}, {"failed", 0}, {"done", true}}));
  EXPECT_EQ(read_json(desk.file(utils::PARKED_FILE)), json::array());
  EXPECT_TRUE(desk.wax.server().state_changes().empty());
  EXPECT_TRUE(desk.sp.server().state_changes().empty());
  EXPECT_TRUE(desk.mc.server().state_changes().empty());
  EXPECT_EQ(desk.wax.listings().size(), 2u);
  EXPECT_TRUE(log_has(desk.home.path(), "[DRY RUN] Снятие листингов пропущено"));
}

// A second bot in the same program directory refuses at once with exit code 2 and leaves the
// first one running; once the first has ended, a new one starts.
TEST(ControlE2E, OneBotPerProgramDirectory) {
  TempDir home;
  BotProcess first(home.path(), {"--bot"});
  ASSERT_TRUE(log_has(home.path(), "Ротация площадок"));
  EXPECT_TRUE(utils::InstanceLock::held(home / utils::BOT_LOCK_FILE));
  BotProcess second(home.path(), {"--bot"}, {}, home.path());
  EXPECT_EQ(second.wait(60s), std::optional<int>(2));
  EXPECT_NE(read_file(home / "stderr.txt").find("Бот уже запущен"), std::string::npos);
  EXPECT_FALSE(first.wait(500ms).has_value()) << "the first one runs on";
  first.signal(SIGTERM);
  ASSERT_EQ(first.wait(60s), std::optional<int>(0));
  EXPECT_FALSE(utils::InstanceLock::held(home / utils::BOT_LOCK_FILE));
  BotProcess third(home.path(), {"--bot"});
  EXPECT_FALSE(third.wait(1s).has_value());
  third.signal(SIGTERM);
  EXPECT_EQ(third.wait(60s), std::optional<int>(0));
}

// Virtual time in which every pause of the bot's main thread also stands for half a minute of
// slow answers around it, so one cycle takes several minutes. The panel's stop request is
// written the first time `when` holds after a pause.
class SlowWorld final : public utils::Sleeper {
 public:
  static constexpr auto SLOW_ANSWERS = 30s;

  SlowWorld(ManualClock& clock, fs::path request, std::function<bool()> when)
      : inner_(clock), clock_(clock), request_(std::move(request)), when_(std::move(when)) {}

  bool sleep_for(utils::Duration d, utils::StopFlag* stop) override {
    const bool stopped = inner_.sleep_for(d + SLOW_ANSWERS, stop);
    std::lock_guard lock(mu_);
    if (!requested_at_ && when_()) {
      utils::write_json_atomic(request_, json{{"requested", true}});
      requested_at_ = clock_.mono_now();
    }
    return stopped;
  }
  std::optional<utils::MonoTime> requested_at() const {
    std::lock_guard lock(mu_);
    return requested_at_;
  }

 private:
  ManualSleeper inner_;
  ManualClock& clock_;
  fs::path request_;
  std::function<bool()> when_;
  mutable std::mutex mu_;
  std::optional<utils::MonoTime> requested_at_;
};

// A stop asked for in the middle of a slow live cycle (the start-up one) is carried out at the
// cycle's next step: no purchase after the request, the one made before it booked, the report
// written within seconds of virtual time, far inside the panel's 120.
TEST(ControlE2E, AStopDuringASlowCycleEndsItAtTheNextStepAndReports) {
  const struct {
    const char* name;
    bool after_first_purchase;  // else: once the sell prices are being loaded
    size_t bought;
  } rows[] = {
      {"while prices load", false, 0},
      {"between two purchases", true, 1},
  };
  for (const auto& row : rows) {
    platforms::CSFloat::reset_class_state();
    platforms::MarketCSGO::reset_class_state();
    platforms::ShadowPay::reset_class_state();
    platforms::Waxpeer::reset_listing_pass();
    ManualClock clock;
    fakes::ScriptedMarket market(clock);
    market.set_balances(100.0);
    ASSERT_EQ(market.expected_buys("waxpeer").size(), 3u) << "the first cycle would buy three";
    TempDir home;
    write_file(home / "settings.json", R"({"BUY_CONFIRMATION": false})");
    LogCapture logs(log::Level::Info);
    SlowWorld world(clock, home / utils::SHUTDOWN_FILE, [&] {
      return row.after_first_purchase ? !market.waxpeer.purchases().empty()
                                      : logs.contains("Загружаю цены с");
    });
    utils::StopFlag stop;
    {
      bot::Bot bot(home.path(), market.config(/*dry_run=*/false), clock, world, &stop);
      ASSERT_EQ(bot.main(stop), 0) << row.name;
    }
    ASSERT_TRUE(world.requested_at()) << row.name;
    EXPECT_LE(clock.mono_now() - *world.requested_at(), 2 * SlowWorld::SLOW_ANSWERS) << row.name;
    EXPECT_EQ(market.waxpeer.purchases().size(), row.bought) << row.name;
    SQLite::Database conn(home / utils::DATABASE_FILE, SQLite::OPEN_READONLY, 10000);
    EXPECT_EQ(conn.execAndGet("SELECT COUNT(*) FROM trades WHERE status = 'pending'").getInt64(),
              static_cast<long long>(row.bought))
        << row.name << ": the purchase made is booked";
    EXPECT_EQ(read_json(home / utils::SHUTDOWN_REPORT_FILE),
              json({{"removed", 0}, {"failed", 0}, {"done", true}}))
        << row.name;
    EXPECT_FALSE(fs::exists(home / utils::SHUTDOWN_FILE)) << row.name;
    EXPECT_TRUE(logs.contains(
        "🛑 Получена команда завершения — прерываю цикл"))
        << row.name;
    EXPECT_TRUE(logs.contains(
        "🛑 Листинги обработаны, завершаю работу бота."))
        << row.name;
    EXPECT_FALSE(logs.contains("Проверяю зависшие листинги")) << row.name;
  }
}

}  // namespace
}  // namespace corvane::test::e2e
