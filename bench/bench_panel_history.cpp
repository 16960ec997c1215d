// The history tab and the balance chart with books of realistic size: from the refresh click
// to 200 painted rows over 100,000 trades (the read runs on a worker while the window keeps
// its event loop), and 20,000 stored snapshots drawn as the chart.
//
//   QT_QPA_PLATFORM=offscreen bench_panel_history

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/database.h"
#include "gui/balance_chart.h"
#include "gui/history_list.h"
#include "gui/history_tab.h"
#include "gui/main_window.h"
#include "gui/style.h"
#include "support/temp_dir.h"

namespace {

using corvane::core::Database;
using corvane::core::format_timestamp;
using namespace std::chrono;

constexpr int kTrades = 100'000;
constexpr int kSnapshots = 20'000;

// A year of trades, one every ~5 minutes, in the mix the bot leaves behind, and a listing row
// for a fifth of them.
void fill_trades(const Database& db) {
  static const char* kPlatforms[] = {"csfloat", "waxpeer", "shadowpay", "marketcsgo"};
  static const char* kStatus[] = {"sold", "sold",   "sold",   "sold",    "sold",
                                  "sold", "bought", "bought", "pending", "failed"};
  const auto now = db.utcnow();
  auto conn = db.get_conn();
  SQLite::Transaction tx(conn);
  SQLite::Statement trade(conn,
                          "INSERT INTO trades (name, buy_price, buy_platform, sell_price, "
                          "sell_platform, profit_pct, profit_usd, status, bought_at, "
                          "delivered_at, sold_at) VALUES (?, ?, ?, ?, ?, 12.0, ?, ?, ?, ?, ?)");
  SQLite::Statement listing(conn,
                            "INSERT INTO active_listings (trade_id, name, asset_id, listed_price, "
                            "target_price, platform, listed_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
  for (int i = 0; i < kTrades; ++i) {
    const auto bought_at = now - seconds{(kTrades - i) * 315};
    const double buy = 1.0 + (i % 997) * 0.37;
    const std::string status = kStatus[i % 10];
    trade.bind(1, "AK-47 | Redline (Field-Tested) #" + std::to_string(i % 5000));
    trade.bind(2, buy);
    trade.bind(3, kPlatforms[i % 4]);
    trade.bind(4, buy * 1.12);
    trade.bind(5, kPlatforms[(i + 1) % 4]);
    trade.bind(6, buy * 0.12);
    trade.bind(7, status);
    trade.bind(8, format_timestamp(bought_at));
    status == "bought" || status == "sold" ? trade.bind(9, format_timestamp(bought_at + hours{1}))
                                           : trade.bind(9);
    status == "sold" ? trade.bind(10, format_timestamp(bought_at + days{8})) : trade.bind(10);
    trade.exec();
    trade.reset();
    if (status == "bought") {
      listing.bind(1, conn.getLastInsertRowid());
      listing.bind(2, "AK-47 | Redline (Field-Tested)");
      listing.bind(3, std::to_string(40'000'000'000LL + i));
      listing.bind(4, buy * 1.12);
      listing.bind(5, buy * 1.12);
      listing.bind(6, kPlatforms[i % 4]);
      listing.bind(7, format_timestamp(bought_at + days{8}));
      listing.exec();
      listing.reset();
    }
  }
  tx.commit();
}

// Runs the event loop until `pred` holds.
template <class Pred>
void spin_until(Pred pred) {
  while (!pred())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// One program directory with the filled books for every benchmark here.
struct Books {
  Books() {
    db.init_db();
    fill_trades(db);
    corvane::test::write_file(home / ".env", "CSFLOAT_API_URL=http://127.0.0.1:9\n");
  }
  corvane::test::TempDir home{corvane::test::TempDir::memory_parent()};
  Database db{home / "arbitrage.db"};
};

const Books& books() {
  static const Books b;
  return b;
}

// The worker's part alone: the read of the newest 200.
void BM_TradesOverview200Of100k(benchmark::State& state) {
  const Database& db = books().db;
  for (auto _ : state)
    benchmark::DoNotOptimize(db.get_trades_overview(200));
}
BENCHMARK(BM_TradesOverview200Of100k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_HistoryClickTo200Rows(benchmark::State& state) {
  const corvane::test::TempDir& home = books().home;

  corvane::gui::PanelOptions options;
  options.home = home.path();
  options.bot_program = QStringLiteral("/nonexistent");
  corvane::gui::BotGUI window(options);
  window.resize(1000, 900);
  window.start();
  window.tabs()->setCurrentWidget(window.tab("tab_history"));
  auto* tab = window.findChild<corvane::gui::HistoryTab*>();
  auto* refresh = tab->findChild<QPushButton*>(QStringLiteral("histRefresh"));
  auto* list = tab->findChild<QListView*>(QStringLiteral("histList"));
  spin_until([&] { return !tab->loading() && refresh->isEnabled(); });

  // Where the time goes: read and list filled, then the visible rows painted.
  double read_ms = 0, paint_ms = 0;
  for (auto _ : state) {
    bool loaded = false;
    auto conn = QObject::connect(tab, &corvane::gui::HistoryTab::loaded, [&] { loaded = true; });
    QElapsedTimer timer;
    timer.start();
    refresh->click();
    spin_until([&] { return loaded; });
    const qint64 drawn_at = timer.nsecsElapsed();
    list->viewport()->repaint();  // the rows on screen, painted
    const qint64 painted_at = timer.nsecsElapsed();
    state.SetIterationTime(static_cast<double>(painted_at) * 1e-9);
    read_ms += static_cast<double>(drawn_at) * 1e-6;
    paint_ms += static_cast<double>(painted_at - drawn_at) * 1e-6;
    QObject::disconnect(conn);
    if (tab->model()->rowCount() != 200) state.SkipWithError("not 200 rows");
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["read_ms"] = read_ms / n;
  state.counters["paint_ms"] = paint_ms / n;
}
BENCHMARK(BM_HistoryClickTo200Rows)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// From the stored snapshots to the painted chart: stamps read, points thinned to the plot's
// width, series replaced, the whole view drawn.
// A year of half-hourly snapshots of an account that trades: each sum moves by a little at a
// time (purchases, sales, price drops), with now and then a large deposit or withdrawal.
std::vector<corvane::core::BalanceSnapshot> make_snapshots() {
  std::vector<corvane::core::BalanceSnapshot> snapshots;
  const auto start = floor<seconds>(system_clock::now()) - minutes{30} * kSnapshots;
  std::mt19937 rng(7);
  std::normal_distribution<double> step(0.0, 4.0);
  double cash = 800.0, listed = 400.0, pending = 60.0;
  for (int i = 0; i < kSnapshots; ++i) {
    const double moved = step(rng);
    cash = std::max(0.0, cash - moved + step(rng) * 0.5);
    listed = std::max(0.0, listed + moved * 0.8);
    pending = std::max(0.0, pending + moved * 0.2 + step(rng) * 0.2);
    if (i % 2000 == 1999) cash += 300.0;
    snapshots.push_back({i + 1, format_timestamp(start + minutes{30} * i), cash, listed, pending,
                         cash + listed + pending, std::string("{}")});
  }
  return snapshots;
}

void BM_ChartDraw20kSnapshots(benchmark::State& state) {
  const auto snapshots = make_snapshots();
  corvane::gui::BalanceChart chart;
  chart.resize(900, 320);
  chart.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    chart.set_points(corvane::gui::chart_points(snapshots));
    chart.viewport()->repaint();
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) * 1e-9);
    // Switch the data so the next round draws it afresh.
    chart.set_points({});
    QCoreApplication::processEvents();
  }
  state.counters["drawn"] = 0;
  chart.set_points(corvane::gui::chart_points(snapshots));
  state.counters["drawn"] = chart.drawn_points();
}
BENCHMARK(BM_ChartDraw20kSnapshots)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The worker's part alone: 20,000 stored stamps read into chart points.
void BM_ChartPoints20k(benchmark::State& state) {
  const auto snapshots = make_snapshots();
  for (auto _ : state)
    benchmark::DoNotOptimize(corvane::gui::chart_points(snapshots));
}
BENCHMARK(BM_ChartPoints20k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The event thread's part: points already read, thinned, set and painted.
void BM_ChartSetAndPaint20k(benchmark::State& state) {
  const auto points = corvane::gui::chart_points(make_snapshots());
  corvane::gui::BalanceChart chart;
  chart.resize(900, 320);
  chart.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    chart.set_points(points);
    chart.viewport()->repaint();
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) * 1e-9);
    chart.set_points({});
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_ChartSetAndPaint20k)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  corvane::gui::apply_dark_appearance(app);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
