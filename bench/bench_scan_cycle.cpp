// One whole scan cycle's own work: 100 candidates, sell-price lists of 30,000 names on each
// sell platform, the analysis, the CSFloat gate, the buy loop (simulation), the scan record
// and the statistics. The marketplaces answer at once from memory and the mandated pauses are
// skipped, so what is left is the cycle itself. Goal: at most 100 ms median.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>

#include "bot/scan_cycle_doubles.h"
#include "core/database.h"
#include "net/http_client.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "utils/settings.h"
#include "utils/telegram.h"

namespace {

using namespace corvane;
using bot::test::MemoryMarket;

constexpr int NAMES = 30'000;
constexpr int CANDIDATES = 100;

// Pauses cost nothing and move no time.
class NoPause final : public utils::Sleeper {
 public:
  bool sleep_for(utils::Duration, utils::StopFlag*) override { return false; }
};

std::string name_of(int i) {
  return fmt::format("Weapon {:05} | Finish (Field-Tested)", i);
}

struct Bench {
  Bench()
      : home(test::TempDir::memory_parent()),
        settings(home / "settings.json"),
        db(home / "arbitrage.db", clock),
        telegram(utils::TelegramOptions{}, http, &settings, clock),
        approvals(trader, answers, market, {}, clock, sleeper) {
    test::write_file(home / "settings.json",
                     R"({"MIN_PROFIT_PCT": 10, "MIN_VOLUME": 5, "MAX_BUY_PRICE": 50,
                         "MIN_BUY_PRICE": 1, "MAX_PRICE_VOLATILITY": 20,
                         "BUY_CONFIRMATION": true})");
    settings.load_settings();
    db.init_db();
    balances.order = {"shadowpay"};
    balances.sells = {"csfloat", "waxpeer", "marketcsgo", "shadowpay"};

    const long long now = static_cast<long long>(clock.epoch_seconds());
    std::unordered_map<std::string, double> wax;
    for (int i = 0; i < NAMES; ++i) {
      const std::string n = name_of(i);
      // Every tenth candidate pays on Waxpeer; the rest cost what they sell for.
      const double sell = i < CANDIDATES && i % 10 == 0 ? 14.0 : 10.0;
      wax[n] = sell;
      market.set_bulk(n, 10.0, 100);
      market.set_cached(n, 10.0);
    }
    market.set_price_list("waxpeer", wax);
    std::vector<core::BuyCandidate> items;
    for (int i = 0; i < CANDIDATES; ++i) {
      items.push_back(bot::test::cand(name_of(i), 10.0, "shadowpay", "SP" + std::to_string(i)));
      market.set_history(
          name_of(i),
          {{"history",
            {{now - 3600, 14.0}, {now - 7200, 14.1}, {now - 10800, 13.9}, {now - 14400, 14.0}}}});
      market.set_stats(name_of(i), {50, 14.0, 2.0});
    }
    market.set_catalogue("shadowpay", items, 100);

    cycle = std::make_unique<bot::ScanCycle>(bot::ScanCycle::Deps{cfg,
                                                                  settings,
                                                                  db,
                                                                  market,
                                                                  balances,
                                                                  trader,
                                                                  approvals,
                                                                  telegram,
                                                                  pause,
                                                                  purchases,
                                                                  clock,
                                                                  sleeper,
                                                                  nullptr,
                                                                  {}});
  }

  test::TempDir home;
  test::ManualClock clock;
  NoPause sleeper;
  config::Config cfg;
  utils::Settings settings;
  core::Database db;
  net::HttpClient http;
  utils::Telegram telegram;
  MemoryMarket market;
  bot::test::TestBalances balances;
  bot::test::RecordingTrader trader;
  bot::test::TestAnswers answers;
  bot::Approvals approvals;
  utils::PauseFlag pause;
  bot::EarlierPurchases purchases;
  std::unique_ptr<bot::ScanCycle> cycle;
};

void BM_ScanCycle(benchmark::State& state) {
  Bench b;
  for (auto _ : state)
    b.cycle->run_cycle();
  // Ten opportunities, each "bought" in simulation every cycle.
  state.counters["bought_per_cycle"] =
      static_cast<double>(b.trader.bought().size()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScanCycle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
