// Trade database readers and the purchase writer over a file of realistic size:
// 100,000 trades and 20,000 listing rows.
//
//   bench_database --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/database.h"
#include "support/temp_dir.h"

namespace {

using corvane::core::Database;

constexpr int kTrades = 100'000;
// Three quarters of these, 15,000 rows, point at bought trades; kinds 6 and 7 make 20,000 of the
// 100,000 trades bought, so bought_ids always holds enough ids for the lookups in the listing
// loop.
constexpr int kListings = 20'000;

// dir_ is declared before db_, so the directory exists before the database is created and outlives
// it on destruction.
class Fixture {
 public:
  Fixture() {
    // Assigned in the body so the file path comes from dir_, which is already built; init_db then
    // creates the tables before fill() inserts into them.
    db_ = Database(dir_ / "arbitrage.db");
    db_.init_db();
    fill();
  }
  const Database& db() const { return db_; }

 private:
  // One transaction for the whole fixture. A year of trades, one every ~5 minutes: 60 % sold,
  // 20 % bought, 10 % pending, 10 % failed. Three quarters of the listing rows belong to bought
  // trades (so a quarter of those stay unlisted), the rest were made by hand.
  void fill() {
    using namespace std::chrono;
    static const char* kPlatforms[] = {"csfloat", "waxpeer", "shadowpay", "marketcsgo"};
    // Taken once so every timestamp in both tables is relative to the same instant.
    const auto now = db_.utcnow();
    auto conn = db_.get_conn();
    // Everything goes into one transaction; if fill() throws before commit, the transaction object
    // rolls the inserts back when it is destroyed.
    SQLite::Transaction tx(conn);
    SQLite::Statement trade(conn,
                            "INSERT INTO trades (name, buy_price, buy_platform, item_id, "
                            "sell_price, sell_platform, profit_pct, profit_usd, volume, status, "
                            "bought_at, delivered_at, sold_at, asset_id) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::vector<std::int64_t> bought_ids;
    for (int i = 0; i < kTrades; ++i) {
      const int kind = i % 10;
      const char* status = kind < 6    ? "sold"
                           : kind < 8  ? "bought"
                           : kind == 8 ? "pending"
                                       : "failed";
      // Trade i is dated (100,000 − i) × 315 seconds back: i = 0 is 31,500,000 s (about 365 days)
      // ago and the last is 315 s ago, so row ids and dates rise together.
      const auto bought_at = now - seconds{(kTrades - i) * 315};
      // Prices cycle through 997 values, from 1.00 up to 1 + 996 × 0.37 = 369.52.
      const double buy = 1.0 + (i % 997) * 0.37;
      // Names repeat every 5,000 trades, so each name occurs 20 times.
      trade.bind(1, "AK-47 | Redline (Field-Tested) #" + std::to_string(i % 5000));
      trade.bind(2, buy);
      trade.bind(3, kPlatforms[i % 4]);
      trade.bind(4, std::to_string(900'000 + i));
      trade.bind(5, buy * 1.12);
      // The sell platform is always the next one in the list, so it never equals the buy platform.
      trade.bind(6, kPlatforms[(i + 1) % 4]);
      trade.bind(7, 12.0);
      trade.bind(8, buy * 0.12);
      trade.bind(9, 40 + i % 300);
      trade.bind(10, status);
      trade.bind(11, corvane::core::format_timestamp(bought_at));
      // Sold and bought trades (kind < 8) get a delivery time; pending and failed ones get NULL.
      // Sold trades alone get a sale time.
      if (kind < 8) {
        trade.bind(12, corvane::core::format_timestamp(bought_at + minutes{20}));
      } else {
        trade.bind(12);
      }
      if (kind < 6) {
        trade.bind(13, corvane::core::format_timestamp(bought_at + days{8}));
      } else {
        trade.bind(13);
      }
      trade.bind(14, std::to_string(30'000'000'000LL + i));
      trade.exec();
      // Every one of the 14 parameters is bound again on each pass, so no value from the previous
      // trade carries over after the reset.
      trade.reset();
      // Read right after exec, this is the row id of the trade just inserted.
      if (kind == 6 || kind == 7) bought_ids.push_back(conn.getLastInsertRowid());
    }
    SQLite::Statement listing(conn,
                              "INSERT INTO active_listings (trade_id, name, listing_id, asset_id, "
                              "listed_price, target_price, platform, listed_at, seen_active) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1)");
    for (int i = 0; i < kListings; ++i) {
      const bool by_hand = i >= kListings * 3 / 4;
      // Hand-made rows get trade_id 0. The others take the first 15,000 bought ids in order, so
      // the last 5,000 bought trades have no listing row.
      listing.bind(1, by_hand ? std::int64_t{0} : bought_ids.at(static_cast<std::size_t>(i)));
      listing.bind(2, "Listed item #" + std::to_string(i));
      listing.bind(3, std::to_string(70'000'000 + i));
      listing.bind(4, std::to_string(40'000'000'000LL + i));
      listing.bind(5, 10.0 + i % 50);
      listing.bind(6, 10.0 + i % 50);
      listing.bind(7, kPlatforms[i % 4]);
      // Listing times spread over the last 500 hours.
      listing.bind(8, corvane::core::format_timestamp(now - hours{i % 500}));
      listing.exec();
      listing.reset();
    }
    tx.commit();
  }

  corvane::test::TempDir dir_;
  Database db_;
};

// Built on the first call, then shared by every benchmark here and kept until exit, so the fill
// cost falls outside the timed loops.
const Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_GetStatsByPeriodMonth(benchmark::State& state) {
  const auto& db = fixture().db();
  for (auto _ : state)
    benchmark::DoNotOptimize(db.get_stats_by_period("month"));
}
BENCHMARK(BM_GetStatsByPeriodMonth)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_GetUnlistedBoughtTrades(benchmark::State& state) {
  const auto& db = fixture().db();
  for (auto _ : state)
    benchmark::DoNotOptimize(db.get_unlisted_bought_trades());
}
BENCHMARK(BM_GetUnlistedBoughtTrades)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_GetTradesOverview200(benchmark::State& state) {
  const auto& db = fixture().db();
  for (auto _ : state)
    benchmark::DoNotOptimize(db.get_trades_overview(200));
}
BENCHMARK(BM_GetTradesOverview200)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Each iteration adds a row to the shared book. Because this benchmark is registered last, the
// readers above measure the book before it grows.
void BM_SaveTrade(benchmark::State& state) {
  const auto& db = fixture().db();
  corvane::core::Opportunity opp;
  opp.name = "M4A1-S | Printstream (Minimal Wear)";
  opp.buy_price = 211.4;
  opp.buy_platform = "waxpeer";
  opp.item_id = "123456789";
  opp.sell_price = 240.0;
  opp.sell_platform = "csfloat";
  opp.profit_pct = 11.2;
  opp.profit_usd = 23.7;
  opp.volume = 120;
  for (auto _ : state)
    benchmark::DoNotOptimize(db.save_trade(opp));
}
BENCHMARK(BM_SaveTrade)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
