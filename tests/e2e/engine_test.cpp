// The trading engine end to end: the bot against all four marketplaces and Telegram, over a
// scripted market whose right answer is known in advance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <set>
#include <thread>

#include "bot/approvals.h"
#include "bot/bot.h"
#include "bot/trader.h"
#include "core/database.h"
#include "e2e/bot_process_harness.h"
#include "fakes/scripted_market.h"
#include "platforms/csfloat.h"
#include "platforms/marketcsgo.h"
#include "platforms/registry.h"
#include "platforms/shadowpay.h"
#include "platforms/waxpeer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "utils/buy_answers.h"

extern char** environ;

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::ScriptedMarket;

void reset_adapter_class_state() {
  platforms::CSFloat::reset_class_state();
  platforms::MarketCSGO::reset_class_state();
  platforms::ShadowPay::reset_class_state();
  platforms::Waxpeer::reset_listing_pass();
}

// `corvane --bot` in `home` with only the environment the test names; its output goes to
// stdout.txt and stderr.txt there.
class Corvane {
 public:
  explicit Corvane(const fs::path& home, std::vector<std::string> env_extra = {})
      : process_(home, {"--bot"}, std::move(env_extra), home) {}
  bool running() const { return process_.running(); }
  std::optional<int> stop(std::chrono::milliseconds limit = 20s) {
    process_.signal(SIGTERM);
    return process_.wait(limit);
  }

 private:
  e2e::BotProcess process_;
};

std::string all_logs(const fs::path& home) {
  std::string out;
  if (!fs::exists(home / "logs")) return out;
  for (const auto& e : fs::directory_iterator(home / "logs"))
    out += read_file(e.path());
  return out;
}

bool wait_for_log(const fs::path& home, const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (all_logs(home).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The names of the "  #i name | ..." lines of the first cycle on each buy platform.
std::map<std::string, std::set<std::string>> first_cycle_picks(
    const std::vector<std::string>& messages) {
  std::map<std::string, std::set<std::string>> out;
  std::string platform;
  bool collecting = false;
  for (const auto& m : messages) {
    if (m.starts_with("🔄 Покупаем на: ")) {
      platform = m.substr(std::string("🔄 Покупаем на: ").size());
      platform = platform.substr(0, platform.find(' '));
      collecting = !out.count(platform);
      if (collecting) out[platform];
    } else if (collecting && m.starts_with("  #")) {
      const auto from = m.find(' ', 3) + 1;
      out[platform].insert(m.substr(from, m.find(" | $") - from));
    } else if (m.starts_with("📊 Итог |")) {
      collecting = false;
    }
  }
  return out;
}

std::set<std::string> expected_names(const ScriptedMarket& market, const std::string& platform) {
  std::set<std::string> out;
  for (const auto& b : market.expected_buys(platform))
    out.insert(b.name);
  return out;
}

long long count_rows(const fs::path& db, const char* table) {
  SQLite::Database conn(db, SQLite::OPEN_READONLY, 10000);
  return conn.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64();
}

// Virtual time for the main thread's loop and pauses; the run ends at `deadline`.
class StoppingSleeper final : public utils::Sleeper {
 public:
  StoppingSleeper(ManualClock& clock, utils::StopFlag& stop, utils::MonoTime deadline)
      : inner_(clock), clock_(clock), stop_(stop), deadline_(deadline) {}
  bool sleep_for(utils::Duration d, utils::StopFlag* stop) override {
    const bool stopped = inner_.sleep_for(d, stop);
    if (clock_.mono_now() >= deadline_) stop_.request_stop();
    return stopped || (stop && stop->stop_requested());
  }

 private:
  ManualSleeper inner_;
  ManualClock& clock_;
  utils::StopFlag& stop_;
  utils::MonoTime deadline_;
};

// In simulation the bot may read everything but change nothing: over 21 cycles (every buy
// platform five times and more) with live stale listings and Buy buttons pressed, not one
// request that buys, lists, re-prices or withdraws reaches a marketplace.
TEST(EngineE2E, SimulatedRunOverEveryPlatformSendsNothingThatChangesState) {
  reset_adapter_class_state();
  ManualClock clock;
  ScriptedMarket market(clock);
  TempDir home;
  config::Config cfg = market.config(/*dry_run=*/true);
  cfg.PRICE_DROP_INTERVAL = 1;  // stale-listing passes every hour of the run

  // Stale listings from an earlier run.
  {
    core::Database db(home / bot::DATABASE_FILE, clock);
    db.init_db();
    core::Opportunity o;
    o.name = ScriptedMarket::item_name(1);
    o.buy_price = 9.0;
    o.buy_platform = "waxpeer";
    o.sell_platform = "csfloat";
    o.sell_price = 12.0;
    const auto trade = db.save_trade(o, "bought");
    for (const char* p : {"csfloat", "waxpeer", "shadowpay", "marketcsgo"}) {
      const auto row = db.save_listing(trade, o.name, std::string("A-") + p, 12.0, 12.0, p,
                                       std::string("L-") + p);
      db.mark_listing_seen(row);
    }
  }
  clock.advance(3h);
  // Buy pressed on requests, as a user might (none may lead to a purchase).
  for (int i = 0; i < 3; ++i) {
    market.telegram.push_update(
        {{"callback_query",
          {{"id", "cb" + std::to_string(i)},
           {"from", {{"id", 555}}},
           {"data", "buy_yes:0123456789a" + std::to_string(i)},
           {"message", {{"message_id", 1}, {"chat", {{"id", 555}}}, {"text", "?"}}}}}});
  }

  utils::StopFlag stop;
  const int cycles = 21;
  StoppingSleeper sleeper(clock, stop, clock.mono_now() + cycles * 15min + 5min);
  LogCapture logs(log::Level::Info);
  {
    bot::Bot bot(home.path(), cfg, clock, sleeper, &stop);
    ASSERT_EQ(bot.main(stop), 0);
  }

  const auto msgs = logs.messages();
  std::map<std::string, int> per_platform;
  for (const auto& m : msgs) {
    if (m.starts_with("🔄 Покупаем на: ")) {
      for (const char* p : {"csfloat", "waxpeer", "shadowpay", "marketcsgo"})
        if (m.starts_with(std::string("🔄 Покупаем на: ") + p + " ")) ++per_platform[p];
    }
  }
  for (const char* p : {"csfloat", "waxpeer", "shadowpay", "marketcsgo"})
    EXPECT_GE(per_platform[p], 5) << p;
  EXPECT_GE(count_rows(home / bot::DATABASE_FILE, "scan_log"), 20);

  // The first cycle on each platform picks exactly the scripted winners.
  const auto picks = first_cycle_picks(msgs);
  for (const char* p : {"csfloat", "waxpeer", "shadowpay", "marketcsgo"})
    EXPECT_EQ(picks.count(p) ? picks.at(p) : std::set<std::string>{}, expected_names(market, p))
        << p;

  const auto changes = market.state_changes();
  for (const auto& c : changes)
    ADD_FAILURE() << "state change in simulation: " << c.method << " " << c.path;
  EXPECT_EQ(count_rows(home / bot::DATABASE_FILE, "trades"), 1) << "nothing booked but the seed";
  EXPECT_TRUE(market.csfloat.purchases().empty());
  EXPECT_TRUE(market.waxpeer.purchases().empty());
  EXPECT_TRUE(market.shadowpay.purchases().empty());
  EXPECT_TRUE(market.marketcsgo.purchases().empty());
}

// The real binary's start-up cycle (Waxpeer first in the rotation) finds what the market
// implies, logs it, books the scan and nothing else.
TEST(EngineE2E, StartUpCycleOfTheBinaryFindsTheScriptedOpportunities) {
  ScriptedMarket market;
  TempDir home;
  write_file(home / ".env", market.dotenv());
  Corvane bot(home.path());
  ASSERT_TRUE(bot.running());
  ASSERT_TRUE(wait_for_log(home.path(), "📊 Итог |", 120s)) << all_logs(home.path());
  EXPECT_EQ(bot.stop(), std::optional<int>(0));

  const std::string log = all_logs(home.path());
  EXPECT_NE(log.find("🔍 Новый цикл | DRY_RUN=True"), std::string::npos);
  EXPECT_NE(log.find("🔄 Покупаем на: waxpeer | Продаём на: ['csfloat', 'marketcsgo', 'shadowpay']"),
            std::string::npos);
  EXPECT_NE(log.find("Найдено возможностей: 3"), std::string::npos) << log;
  for (const auto& b : market.expected_buys("waxpeer")) {
    EXPECT_NE(log.find(fmt::format(" {} | $7.50 (waxpeer) → $10.00 (csfloat) | +30.67% | объём: "
                                   "100 [mc_bulk]",
                                   b.name)),
              std::string::npos)
        << b.name;
  }
  // The decoys were seen and refused.
  EXPECT_EQ(log.find("  #4 "), std::string::npos);
  EXPECT_TRUE(market.state_changes().empty());
  EXPECT_EQ(count_rows(home / "arbitrage.db", "trades"), 0);
  EXPECT_EQ(count_rows(home / "arbitrage.db", "scan_log"), 1);
  // No key, token or secret in the log.
  for (const char* secret :
       {"csf-test-key", "wax-test-key", "shadowpay-test-key", "fake-marketcsgo-key", "TEST-TOKEN"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// One live cycle buys exactly what the market implies, books each `pending`, tells the user
// once per purchase and spends the balance; the same cycle in simulation only logs.
TEST(EngineE2E, LiveCycleBuysExactlyTheScriptedOpportunities) {
  for (const bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run ? "simulation" : "live");
    ScriptedMarket market;
    market.set_balances(100.0);
    TempDir home;
    write_file(home / ".env", market.dotenv() + (dry_run ? "DRY_RUN=true\n" : "DRY_RUN=false\n"));
    write_file(home / "settings.json", R"({"BUY_CONFIRMATION": false})");
    Corvane bot(home.path());
    ASSERT_TRUE(wait_for_log(home.path(), "📊 Итог |", 120s)) << all_logs(home.path());
    EXPECT_EQ(bot.stop(), std::optional<int>(0));
    const std::string log = all_logs(home.path());
    const auto expected = market.expected_buys("waxpeer");
    EXPECT_NE(log.find(fmt::format("📊 Итог | куплено: {}", expected.size())), std::string::npos);
    for (const auto& b : expected) {
      EXPECT_EQ(log.find(fmt::format("[DRY RUN] Купил бы: {} за $7.50 на waxpeer", b.name)) !=
                    std::string::npos,
                dry_run)
          << b.name;
    }
    std::vector<std::string> bought;
    for (const auto& p : market.waxpeer.purchases())
      bought.push_back(p.name);
    if (dry_run) {
      EXPECT_TRUE(bought.empty());
      EXPECT_TRUE(market.state_changes().empty());
      EXPECT_EQ(count_rows(home / "arbitrage.db", "trades"), 0);
      EXPECT_DOUBLE_EQ(market.balances()["waxpeer"], 100.0);
      continue;
    }
    std::vector<std::string> want;
    for (const auto& b : expected)
      want.push_back(b.name);
    EXPECT_EQ(bought, want);
    core::Database db(home / "arbitrage.db");
    SQLite::Database conn(home / "arbitrage.db", SQLite::OPEN_READONLY, 10000);
    SQLite::Statement st(conn, "SELECT name, status, buy_price FROM trades ORDER BY id");
    std::vector<std::string> booked;
    while (st.executeStep()) {
      booked.push_back(st.getColumn(0).getString());
      EXPECT_EQ(st.getColumn(1).getString(), "pending");
      EXPECT_DOUBLE_EQ(st.getColumn(2).getDouble(), 7.5);
    }
    EXPECT_EQ(booked, want);
    EXPECT_DOUBLE_EQ(market.balances()["waxpeer"],
                     100.0 - 7.5 * static_cast<double>(expected.size()));
    // The start-up message, the warning that no Steam Web API key is set, the one notice that
    // the Steam login failed (there is no maFile here), and one notice per purchase.
    const auto sent = market.telegram.sent();
    EXPECT_EQ(sent.size(), 3 + expected.size());
    for (const char* word : {"STEAM_API_KEY", "STEAM_PASSWORD"})
      EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                              [&](const nlohmann::json& m) {
                                return m["text"].get<std::string>().find(word) != std::string::npos;
                              }),
                1)
          << word;
  }
}

class OneAnswer final : public utils::BuyAnswers {
 public:
  explicit OneAnswer(std::string key) : key_(std::move(key)) {}
  bool is_buy_approved(const std::string& key) const override { return key == key_ && !used_; }
  bool is_buy_rejected(const std::string&) const override { return false; }
  void consume_approved(const std::string&) override { used_ = true; }
  void consume_rejected(const std::string&) override {}

 private:
  std::string key_;
  std::atomic<bool> used_{false};
};

// The approval worker and the scan cycle acting on the same opportunity at the same moment:
// the trader's holding check lets one of them buy.
TEST(EngineE2E, ApprovalWorkerAndCycleRacingOnOneOpportunityBuyOnce) {
  reset_adapter_class_state();
  ScriptedMarket market;
  market.set_balances(100.0);
  TempDir home;
  const config::Config cfg = market.config(/*dry_run=*/false);
  utils::Settings settings(home / "settings.json");
  settings.load_settings();
  core::Database db(home / "arbitrage.db");
  db.init_db();
  net::HttpClient http;
  utils::Telegram telegram(utils::TelegramOptions{cfg.TELEGRAM_TOKEN, cfg.TELEGRAM_CHAT_ID,
                                                  cfg.TELEGRAM_API_URL, nullptr},
                           http, &settings, utils::system_clock());
  platforms::AdapterContext ctx(cfg, http, utils::system_clock(), utils::system_sleeper());
  ctx.settings = &settings;
  const auto adapters = platforms::make_platforms(ctx);
  bot::Trader trader(adapters, db, settings, cfg, telegram, utils::system_clock(),
                     utils::system_sleeper());
  bot::AdapterMarketReads reads(adapters, utils::system_clock());
  OneAnswer answer("race0000000a");
  bot::Approvals approvals(trader, answer, reads, telegram.error_notice(), utils::system_clock(),
                           utils::system_sleeper());

  const auto buy = market.expected_buys("waxpeer").front();
  core::Opportunity o;
  o.name = buy.name;
  o.buy_price = buy.buy_price;
  o.buy_platform = "waxpeer";
  o.item_id = buy.name;
  o.sell_platform = buy.sell_platform;
  o.sell_price = o.market_sell_price = buy.sell_price;
  o.profit_pct = 30.67;
  approvals.add("race0000000a", o);

  std::barrier start(2);
  std::thread worker([&] {
    start.arrive_and_wait();
    approvals._process_confirmations_once();
  });
  start.arrive_and_wait();
  trader.execute_buy(o);  // the scan cycle's purchase
  worker.join();
  EXPECT_EQ(market.waxpeer.purchases().size(), 1u);
  EXPECT_EQ(count_rows(home / "arbitrage.db", "trades"), 1);
}

}  // namespace
}  // namespace corvane::test
