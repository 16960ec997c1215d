#include "bot/balances.h"
#include "bot/scan_cycle.h"
#include "bot/trader_harness.h"
#include "utils/control_files.h"
#include "utils/i18n_notify.h"
#include "utils/pause_flag.h"

namespace corvane::bot::trader_test {
namespace {

using Balance = std::map<std::string, double>;
using Keys = std::vector<std::string>;

// Balances over the marketplaces, Telegram and settings of the trader harness, with the pause
// callback wired as the control channel wires it.
class BalancesTest : public TraderTest {
 protected:
  BalancesTest() { rebuild(); }

  Balances& rebuild() {
    balances.emplace(settings, cfg, platforms, pause, *telegram);
    pause.register_state_change_callback([this](bool paused) {
      balances->on_pause_change(paused);
      ++pause_changes;
    });
    return *balances;
  }
  size_t resumed_messages() {
    return telegram_count(utils::t(&settings, "trading_resumed_balance"));
  }
  size_t paused_messages() { return telegram_count("Balance on all marketplaces is exhausted"); }

  utils::PauseFlag pause;
  std::optional<Balances> balances;
  int pause_changes = 0;
};

TEST_F(BalancesTest, ViablePlatformsAndTheirCeilings) {
  write_settings({{"MIN_BUY_PRICE", 2.0}, {"MAX_BUY_PRICE", 20}});
  test::LogCapture logs;
  balances->check_balances_and_set_platforms(
      {{"waxpeer", 2.99}, {"shadowpay", 3.00}, {"csfloat", 12.347}, {"marketcsgo", 50.0}});
  EXPECT_EQ(balances->buy_platforms_order(), (Keys{"shadowpay", "csfloat", "marketcsgo"}));
  EXPECT_EQ(balances->all_buy_platforms(), (Keys{"waxpeer", "shadowpay", "csfloat", "marketcsgo"}));
  const struct {
    const char* platform;
    std::optional<double> ceiling;
  } rows[] = {{"waxpeer", std::nullopt},  // dropped: its ceiling is left as it was
              {"shadowpay", 3.0},
              {"csfloat", 12.35},
              {"marketcsgo", 20.0}};
  for (const auto& r : rows)
    EXPECT_EQ(balances->platform_max_price(r.platform), r.ceiling) << r.platform;
  EXPECT_TRUE(logs.contains(
      "⏭️ Не покупаю (мало баланса, порог $3.00): waxpeer ($2.99)"));
  EXPECT_TRUE(
      logs.contains("⚠️ csfloat: баланс $12.35 — "
                    "макс. цена покупки ограничена балансом"));
  EXPECT_FALSE(pause.is_paused());

  // Topped up: back in the rotation at the next cycle, in its place.
  balances->check_balances_and_set_platforms(
      {{"waxpeer", 40.0}, {"shadowpay", 3.00}, {"csfloat", 12.347}, {"marketcsgo", 50.0}});
  EXPECT_EQ(balances->buy_platforms_order(),
            (Keys{"waxpeer", "shadowpay", "csfloat", "marketcsgo"}));
  EXPECT_EQ(balances->platform_max_price("waxpeer"), 20.0);
}

TEST_F(BalancesTest, ExhaustedForThreeCyclesPausesOnceAndSaysSoOnce) {
  test::LogCapture logs;
  balances->check_balances_and_set_platforms({{"waxpeer", 50.0}, {"csfloat", 50.0}});
  const Keys before = balances->buy_platforms_order();
  for (int i = 0; i < 3; ++i)
    balances->check_balances_and_set_platforms({{"waxpeer", 1.0}});
  int warnings = 0;
  for (const auto& r : logs.records())
    warnings += r.level == log::Level::Warning &&
                r.message == "💸 Баланс на всех площадках исчерпан — ставлю бота на паузу";
  EXPECT_EQ(warnings, 3);
  EXPECT_EQ(paused_messages(), 1u);
  EXPECT_EQ(pause_changes, 1);
  EXPECT_TRUE(pause.is_paused());
  EXPECT_TRUE(balances->auto_paused());
  EXPECT_EQ(balances->buy_platforms_order(), before);  // the rotation keeps its content
}

TEST_F(BalancesTest, MoneyBackLiftsOnlyThePauseThisLogicSet) {
  // Paused for balance, then money back: resumed, and the user is told.
  balances->check_balances_and_set_platforms({});
  ASSERT_TRUE(pause.is_paused());
  test::LogCapture logs;
  balances->check_balances_and_set_platforms({{"csfloat", 30.0}});
  EXPECT_FALSE(pause.is_paused());
  EXPECT_FALSE(balances->auto_paused());
  EXPECT_TRUE(logs.contains("💰 Баланс появился — снимаю авто-паузу, торговля возобновлена"));
  EXPECT_EQ(resumed_messages(), 1u);

  // Paused for balance, then the user touched the pause: it is theirs now.
  balances->check_balances_and_set_platforms({});
  ASSERT_TRUE(balances->auto_paused());
  pause.set_paused(true);  // the user presses Pause in Telegram
  EXPECT_FALSE(balances->auto_paused());
  balances->check_balances_and_set_platforms({{"csfloat", 30.0}});
  EXPECT_TRUE(pause.is_paused());
  EXPECT_EQ(resumed_messages(), 1u);

  // A plain user pause is never lifted by the balance logic.
  pause.set_paused(false);
  pause.set_paused(true);
  balances->check_balances_and_set_platforms({{"csfloat", 30.0}});
  EXPECT_TRUE(pause.is_paused());
}

// A read that our own stop cut short is no reading: it neither counts as an empty wallet nor
// pauses the bot, which would then stay paused after the restart.
TEST_F(BalancesTest, AReadCutShortByAStopIsNoReadingAndNeverPauses) {
  utils::StopFlag stop;
  ctx->stop = &stop;
  platforms = platforms::make_platforms(*ctx);
  stop.request_stop();
  const auto read = balances->get_balances();
  EXPECT_TRUE(read.empty()) << read.size();
  balances->check_balances_and_set_platforms(read);
  EXPECT_FALSE(pause.is_paused());
  EXPECT_EQ(paused_messages(), 0u);
  // A real reading of nothing still pauses.
  balances->check_balances_and_set_platforms({{"csfloat", 0.0}});
  EXPECT_TRUE(pause.is_paused());
}

// The pause the last run's balance logic set is lifted at the next start once money is back;
// a pause the user set is not.
TEST_F(BalancesTest, ARestoredBalancePauseLiftsWhenMoneyIsBack) {
  for (const bool automatic : {true, false}) {
    SCOPED_TRACE(automatic ? "set by the balance logic" : "set by the user");
    rebuild();
    pause.set_paused(true);  // as the saved state restores it
    if (automatic) balances->restore_auto_pause();
    balances->check_balances_and_set_platforms({{"csfloat", 30.0}});
    EXPECT_EQ(pause.is_paused(), !automatic);
    pause.set_paused(false);
  }
}

// The saved state says whose pause it is, and only for a pause that is on.
TEST(BotState, SavesThatAPauseIsTheBalanceLogicsOnlyWhenItIs) {
  test::TempDir dir;
  const auto file = dir / utils::STATE_FILE;
  const struct {
    bool paused;
    bool automatic;
    bool written;
  } rows[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const auto& r : rows) {
    CycleState state;
    state.auto_paused = r.automatic;
    write_bot_state(file, state, 0, r.paused);
    const auto saved = utils::read_json_file(file).value;
    EXPECT_EQ(saved.contains("auto_paused"), r.written) << r.paused << r.automatic;
    if (r.written) {
      EXPECT_EQ(saved["auto_paused"], true);
    }
  }
}

TEST_F(BalancesTest, AUserResumeWhileStillEmptyIsPausedAgainWithoutASecondNotice) {
  balances->check_balances_and_set_platforms({});
  pause.set_paused(false);  // the user resumes by hand
  balances->check_balances_and_set_platforms({});
  EXPECT_TRUE(pause.is_paused());
  EXPECT_TRUE(balances->auto_paused());
  EXPECT_EQ(paused_messages(), 1u);
  // Re-armed only by a cycle with a viable platform.
  balances->check_balances_and_set_platforms({{"csfloat", 30.0}});
  balances->check_balances_and_set_platforms({});
  EXPECT_EQ(paused_messages(), 2u);
}

TEST_F(BalancesTest, SimulationNeverShrinksTheRotationNorPauses) {
  cfg.DRY_RUN = true;
  rebuild();
  const auto read = balances->get_balances();
  EXPECT_EQ(
      read,
      (Balance{
          {"csfloat", 999.0}, {"marketcsgo", 999.0}, {"shadowpay", 999.0}, {"waxpeer", 999.0}}));
  balances->check_balances_and_set_platforms({});
  EXPECT_EQ(balances->buy_platforms_order(),
            (Keys{"waxpeer", "shadowpay", "csfloat", "marketcsgo"}));
  EXPECT_FALSE(pause.is_paused());
  EXPECT_EQ(balances->platform_max_price("csfloat"), 20.0);
  EXPECT_EQ(all_requests(), 0u);
}

TEST_F(BalancesTest, LiveBalancesFromEveryChosenPlatformAndNoneForAnUnreadableOne) {
  wax.set_balance(12'345);  // thousandths
  csf.set_balance(4'250);   // cents
  mc.set_balance(7.5);
  sp.server().script(
      "GET", fakes::FakeShadowPay::path("/user/balance"),
      {fakes::Reply::text("<html>502</html>", 502), fakes::Reply::text("<html>502</html>", 502),
       fakes::Reply::text("<html>502</html>", 502)});
  test::LogCapture logs;
  const auto read = balances->get_balances();
  EXPECT_EQ(
      read,
      (Balance{{"csfloat", 42.5}, {"marketcsgo", 7.5}, {"shadowpay", 0.0}, {"waxpeer", 12.345}}));
  EXPECT_TRUE(logs.contains("💰 Баланс waxpeer: $12.35"));
  EXPECT_TRUE(logs.contains("Ошибка баланса shadowpay: "));
  // The unreadable one leaves the rotation for this cycle.
  balances->check_balances_and_set_platforms(read);
  EXPECT_EQ(balances->buy_platforms_order(), (Keys{"waxpeer", "csfloat", "marketcsgo"}));
}

TEST_F(BalancesTest, SettingsEditedWhileRunningFallBackToTheEnvironment) {
  cfg.MIN_BUY_PRICE = 2.0;
  cfg.MAX_BUY_PRICE = 20.0;
  const struct {
    const char* name;
    json settings;
    std::optional<double> csfloat_ceiling;
    bool waxpeer_active;  // balance 3.10: viable at 2.0 (3.00), not at 3.0 (4.50)
    const char* log;
  } rows[] = {
      {"as set", {{"MIN_BUY_PRICE", 3.0}, {"MAX_BUY_PRICE", 15}}, 15.0, false, nullptr},
      {"least price 0: environment", {{"MIN_BUY_PRICE", 0}}, 20.0, true, nullptr},
      {"highest price as text",
       {{"MAX_BUY_PRICE", "lots"}},
       20.0,
       true,
       "Настройка MAX_BUY_PRICE = \"lots\" некорректна — использую 20.0"},
      {"negative least price",
       {{"MIN_BUY_PRICE", -3}},
       20.0,
       true,
       "Настройка MIN_BUY_PRICE = -3 некорректна — использую 2.0"},
      {"least above highest",
       {{"MIN_BUY_PRICE", 30}, {"MAX_BUY_PRICE", 10}},
       20.0,
       true,
       "MIN_BUY_PRICE 30.0 выше MAX_BUY_PRICE 10.0 — использую значения окружения"},
      {"flag in place of a price",
       {{"MAX_BUY_PRICE", true}},
       20.0,
       true,
       "Настройка MAX_BUY_PRICE = true некорректна"},
  };
  for (const auto& r : rows) {
    write_settings(r.settings);
    test::LogCapture logs;
    balances->check_balances_and_set_platforms({{"waxpeer", 3.10}, {"csfloat", 100.0}});
    EXPECT_EQ(balances->platform_max_price("csfloat"), r.csfloat_ceiling) << r.name;
    const Keys order = balances->buy_platforms_order();
    EXPECT_EQ(std::count(order.begin(), order.end(), "waxpeer") == 1, r.waxpeer_active) << r.name;
    if (r.log) {
      EXPECT_TRUE(logs.contains(r.log)) << r.name;
      EXPECT_GE(logs.count(log::Level::Warning), 1) << r.name;
    }
  }
}

}  // namespace
}  // namespace corvane::bot::trader_test
