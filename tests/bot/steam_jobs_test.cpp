/*
 * Tests the Steam jobs that run at start-up and on timers, against fake Steam, Waxpeer and
 * Market.CSGO servers. Each test calls build, which writes an maFile, creates a SteamGuard from
 * it, builds both adapters over that guard, and builds the jobs over the guard and adapters. Build
 * can be called again with other dry-run and key switches; it changes the fixture's shared cfg in
 * place. Checks count the requests each fake server received and the log lines captured.
 * Market.CSGO's class-wide state is reset between builds, between steps and at teardown, so no
 * state carries over.
 */
#include "bot/steam_jobs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "community/steam_fixture.h"
#include "fakes/marketcsgo_fake.h"
#include "fakes/waxpeer_fake.h"
#include "platforms/marketcsgo.h"
#include "platforms/waxpeer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace corvane::bot {
namespace {

using nlohmann::json;

// The Steam jobs over a fake Steam, Waxpeer and Market.CSGO, the adapters reaching Steam
// through the trade service as in the bot process.
class SteamJobsTest : public community::test::SteamTest {
 protected:
  void build(bool dry_run, bool wax_key = true, bool mc_key = true) {
    // Jobs are dropped first because they were built over the guard and adapters that this call
    // replaces.
    jobs.reset();
    // Cleared so the new adapters, not ones left from an earlier build, sit under these names.
    ps.clear();
    std::ofstream(dir / "account.maFile") << json{
        {"shared_secret", steam.account().shared_secret},
        {"identity_secret",
         steam.account().identity_secret}}.dump();
    cfg.DRY_RUN = dry_run;
    // An empty secret is how this fixture builds the "no Waxpeer key" case.
    cfg.WAXPEER_API_KEY = utils::Secret(wax_key ? "wax-test-key" : "");
    cfg.WAXPEER_API_URL = waxpeer.base_url();
    // Reset before the conditional set, so a build without the key does not keep the one an
    // earlier build put into the shared cfg.
    cfg.MARKETCSGO_API_KEY.reset();
    if (mc_key) cfg.MARKETCSGO_API_KEY = utils::Secret("mc-test-key-0001");
    cfg.MARKETCSGO_API_URL = market.base_url();
    cfg.STEAM_COMMUNITY_URL = steam.urls().COMMUNITY;
    // Class-wide state outlives any one adapter, so each build clears it to start fresh.
    platforms::MarketCSGO::reset_class_state();

    utils::SteamGuardOptions o;
    o.username = steam.account().username;
    o.password = utils::Secret(steam.account().password);
    o.mafile_path = dir / "account.maFile";
    o.urls = steam.urls();
    o.dry_run = dry_run;
    o.session_timeout = std::chrono::seconds(5);
    guard.emplace(o, http, clock, sleeper, utils::ErrorNotice{});

    platforms::AdapterContext ctx(cfg, http, clock, sleeper);
    ctx.steam = &*guard;
    ps.emplace("waxpeer", std::make_unique<platforms::Waxpeer>(ctx));
    ps.emplace("marketcsgo", std::make_unique<platforms::MarketCSGO>(ctx));
    jobs.emplace(*guard, ps, cfg, utils::ErrorNotice{});
  }
  ~SteamJobsTest() override { platforms::MarketCSGO::reset_class_state(); }

  corvane::test::TempDir dir;
  net::HttpClient http;
  fakes::FakeWaxpeer waxpeer;
  fakes::FakeMarketCSGO market{"mc-test-key-0001", clock};
  config::Config cfg;
  std::optional<utils::SteamGuard> guard;
  platforms::Platforms ps;
  std::optional<SteamJobs> jobs;
};

TEST_F(SteamJobsTest, StartupGivesWaxpeerOurSteamTokenOnlyWhenItBuys) {
  build(false);
  // Waxpeer is absent from the first list here and present in the second, so only the second call
  // may hand it the token.
  jobs->startup_step({"shadowpay", "csfloat"}, {"csfloat"});
  EXPECT_FALSE(waxpeer.steam_token());
  jobs->startup_step({"waxpeer", "csfloat"}, {"csfloat"});
  ASSERT_TRUE(waxpeer.steam_token());
  EXPECT_FALSE(waxpeer.steam_token()->empty());
}

// A Steam credential goes only to a marketplace that is traded on, has its key, and the bot is
// live; anything else must not even reach the marketplace's address.
TEST_F(SteamJobsTest, SteamCredentialsReachNoMarketplaceWithoutKeyOrInSimulation) {
  const struct {
    const char* name;
    bool dry_run;
    bool wax_key;
    bool mc_key;
  } rows[] = {
      {"simulation", true, true, true},
      {"no Waxpeer key", false, false, true},
      {"no Market.CSGO key", false, true, false},
      {"live with both keys", false, true, true},
  };
  // Both servers' request logs are cleared before each build, so the counts below cover only this
  // row's start-up step and one keepalive.
  for (const auto& r : rows) {
    waxpeer.server().clear_requests();
    market.server().clear_requests();
    build(r.dry_run, r.wax_key, r.mc_key);
    jobs->startup_step({"waxpeer", "marketcsgo"}, {"waxpeer", "marketcsgo"});
    jobs->_marketcsgo_keepalive();
    // Cleared so the next row's keepalive is not held back by what this row's ping left behind.
    platforms::MarketCSGO::reset_class_state();
    // The adapters refuse on their own too, whoever calls them.
    auto* wax = dynamic_cast<platforms::Waxpeer*>(ps.at("waxpeer").get());
    auto* mc = dynamic_cast<platforms::MarketCSGO*>(ps.at("marketcsgo").get());
    if (!r.wax_key) {
      EXPECT_FALSE(wax->set_steam_token("a-steam-token")) << r.name;
    }
    if (!r.mc_key) {
      EXPECT_FALSE(mc->ping()) << r.name;
    }
    // Trace: only "live with both keys" and "no Market.CSGO key" pass this test for Waxpeer, each
    // expecting exactly one token POST.
    if (r.dry_run || !r.wax_key) {
      EXPECT_EQ(waxpeer.server().count("POST", "/v1/user/steam-token"), 0u) << r.name;
    } else {
      EXPECT_EQ(waxpeer.server().count("POST", "/v1/user/steam-token"), 1u) << r.name;
    }
    if (r.dry_run || !r.mc_key) {
      EXPECT_EQ(market.server().count("POST", fakes::FakeMarketCSGO::path("/ping-new")), 0u)
          << r.name;
    } else {
      EXPECT_EQ(market.server().count("POST", fakes::FakeMarketCSGO::path("/ping-new")), 1u)
          << r.name;
    }
  }
}

TEST_F(SteamJobsTest, KeepAliveLogsOnlyChanges) {
  build(false);
  struct Step {
    bool online;
    const char* line;  // expected new line, or none
  };
  const json up = {{"success", true}, {"online", true}, {"p2p", true}};
  const json down = {{"success", false}, {"message", "service unavailable"}};
  // The first step is offline and logs nothing, so a run that starts offline logs nothing. After
  // that, a line appears only when online flips: step 2 repeats online and step 4 repeats offline,
  // and both stay silent.
  const Step steps[] = {
      {false, nullptr},
      {true, "✅ MarketCSGO: торговля активна (keepalive)"},
      {true, nullptr},
      {false,
       "⚠️ MarketCSGO: пинг не прошёл — торговля может "
       "остановиться"},
      {false, nullptr},
      {true, "✅ MarketCSGO: торговля активна (keepalive)"}};
  int i = 0;
  for (const auto& step : steps) {
    market.set_ping_answer(step.online ? up : down);
    corvane::test::LogCapture logs;
    jobs->_marketcsgo_keepalive();
    // Any MarketCSGO line counts here, so a step expected to be silent fails on any such message,
    // not just the two listed ones.
    const bool any = logs.contains("MarketCSGO:");
    EXPECT_EQ(any, step.line != nullptr) << "step " << i;
    if (step.line) {
      EXPECT_TRUE(logs.contains(step.line)) << "step " << i;
    }
    ++i;
    platforms::MarketCSGO::reset_class_state();  // no back-off between the steps
  }
}

TEST_F(SteamJobsTest, SimulationJobsSendNothing) {
  build(true);
  // Market.CSGO has its own server, so its requests are added to the fixture's total; the four
  // jobs must leave the sum unchanged.
  const size_t before = total_requests() + market.server().requests().size();
  jobs->_periodic_confirm();
  jobs->_periodic_incoming();
  jobs->_deliver_csfloat();
  jobs->_marketcsgo_keepalive();
  EXPECT_EQ(total_requests() + market.server().requests().size(), before);
}

}  // namespace
}  // namespace corvane::bot
