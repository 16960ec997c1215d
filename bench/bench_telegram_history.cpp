// A history page in Telegram: all trades of the period become rows, the rows are cut into
// pages, and one page becomes the message text and its keyboard. Goal: a history of 200
// trades renders in at most 1 ms (median).
//   build/default/bench/bench_telegram_history --benchmark_repetitions=9
//   --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <random>

#include "utils/telegram_poll_render.h"

namespace {

using corvane::core::HistoryRow;

std::vector<HistoryRow> history(size_t n) {
  const char* names[] = {"AK-47 | Redline (Field-Tested)",
                         "StatTrak™ M4A1-S | Printstream (Minimal Wear)",
                         "★ Butterfly Knife | Doppler (Factory New)",
                         "Sticker | Rock & Roll (Foil)", "AWP | Asiimov (Battle-Scarred)"};
  const char* platforms[] = {"csfloat", "waxpeer", "shadowpay", "marketcsgo"};
  const char* statuses[] = {"sold", "bought", "pending", "failed"};
  std::mt19937 rng(7);
  std::vector<HistoryRow> rows;
  rows.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    HistoryRow r;
    r.name = names[rng() % std::size(names)];
    r.buy_price = 1.0 + static_cast<double>(rng() % 10000) / 100.0;
    r.sell_price = *r.buy_price * 1.15;
    r.buy_platform = platforms[rng() % std::size(platforms)];
    r.sell_platform = platforms[rng() % std::size(platforms)];
    r.profit_pct = static_cast<double>(rng() % 4000) / 100.0;
    r.profit_usd = *r.sell_price - *r.buy_price;
    r.status = statuses[rng() % std::size(statuses)];
    r.bought_at = fmt::format("2027-01-{:02} 12:00:00", 1 + i % 28);
    rows.push_back(std::move(r));
  }
  return rows;
}

void BM_HistoryPage(benchmark::State& state) {
  const auto rows = history(static_cast<size_t>(state.range(0)));
  const long long page = state.range(1);
  for (auto _ : state) {
    auto screen = corvane::utils::history_page(rows, "all", page, "en");
    benchmark::DoNotOptimize(screen);
  }
}
BENCHMARK(BM_HistoryPage)->Args({200, 0})->Args({200, 3})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
