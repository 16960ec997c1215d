#pragma once

// The scan cycle over the test doubles, a real settings file, a real database and the fake
// Telegram Bot API, so its rules can be run in virtual time, table by table.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bot/approvals.h"
#include "bot/scan_cycle.h"
#include "bot/scan_cycle_doubles.h"
#include "core/database.h"
#include "fakes/telegram_fake.h"
#include "net/http_client.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "utils/settings.h"
#include "utils/telegram.h"

namespace corvane::bot::test {

using corvane::test::LogCapture;
using corvane::test::ManualClock;
using corvane::test::ManualSleeper;
using corvane::test::TempDir;

// One scan cycle over the parts above, with a real settings file, a real database and the
// Telegram side talking to the fake Bot API.
class CycleFixture : public ::testing::Test {
 protected:
  CycleFixture()
      : settings(home / "settings.json"),
        db(home / "arbitrage.db", clock),
        telegram(make_options(), http, &settings, clock),
        approvals(trader, answers, market, telegram.error_notice(), clock, sleeper) {
    db.init_db();
    write_settings({});
  }

  static constexpr const char* TOKEN = "123456:TEST-TOKEN";

  utils::TelegramOptions make_options() {
    utils::TelegramOptions o;
    o.token = utils::Secret(fake_tg.token());
    o.chat_id = fake_tg.chat_id();
    o.api_url = fake_tg.base_url();
    return o;
  }

  // settings.json: the given keys over lenient defaults that let the tables' items through.
  void write_settings(const nlohmann::json& keys) {
    nlohmann::json s{{"MIN_PROFIT_PCT", 10.0},     {"MIN_VOLUME", 5},
                     {"MAX_BUY_PRICE", 50.0},      {"MIN_BUY_PRICE", 1.0},
                     {"MAX_PRICE_VOLATILITY", 20}, {"BUY_CONFIRMATION", false}};
    for (auto it = keys.begin(); it != keys.end(); ++it)
      s[it.key()] = it.value();
    corvane::test::write_file(home / "settings.json", s.dump());
    settings.load_settings();
  }

  ScanCycle& cycle() {
    if (!cycle_) {
      cycle_ = std::make_unique<ScanCycle>(
          ScanCycle::Deps{cfg, settings, db, market, balances, trader, approvals, telegram, pause,
                          purchases, clock, sleeper, nullptr, [this] { ++saves; }});
    }
    return *cycle_;
  }

  // A stable history of the last days for every name the analyzer may ask about.
  void steady_history(const std::string& name, double price) {
    const long long now = static_cast<long long>(clock.epoch_seconds());
    market.set_history(
        name, {{"history",
                {{now - 3600, price}, {now - 7200, price * 1.01}, {now - 10800, price * 0.99}}}});
  }

  // An item that pays on `sell` at `sell_price`, liquid and stable.
  void profitable(const std::string& name, const std::string& sell, double sell_price) {
    if (sell == "marketcsgo") {
      market.set_bulk(name, sell_price, 100);
    } else {
      if (sell == "csfloat") market.set_cached(name, sell_price);
      auto list = std::unordered_map<std::string, double>{};
      market.set_lowest(sell, name, sell_price);
      extra_sell_[sell][name] = sell_price;
      market.set_price_list(sell, extra_sell_[sell]);
    }
    if (sell != "marketcsgo") market.set_bulk(name, sell_price * 0.5, 100);
    steady_history(name, sell_price);
  }

  TempDir home;
  ManualClock clock;
  ManualSleeper sleeper{clock};
  config::Config cfg;
  utils::Settings settings;
  core::Database db;
  fakes::FakeTelegram fake_tg;
  net::HttpClient http;
  utils::Telegram telegram;
  MemoryMarket market;
  TestBalances balances;
  RecordingTrader trader;
  TestAnswers answers;
  Approvals approvals;
  utils::PauseFlag pause;
  EarlierPurchases purchases;
  int saves = 0;

 private:
  std::map<std::string, std::unordered_map<std::string, double>> extra_sell_;
  std::unique_ptr<ScanCycle> cycle_;
};

}  // namespace corvane::bot::test
