// Read-side summaries, trade history and balance snapshots over the trade database.

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "config.h"
#include "core/database.h"
#include "core/database_detail.h"

namespace corvane::core {

using detail::opt_real;
using detail::opt_text;

namespace {

// `{"csfloat": 12.5, "waxpeer": 3.0}`: ASCII escapes, ", " and ": " between the parts, and
// floats in their shortest round-trip form, as the panel and older files expect.
std::string breakdown_json(const std::optional<Breakdown>& breakdown) {
  // An absent or empty breakdown yields "{}".
  if (!breakdown || breakdown->empty()) return "{}";
  std::string out = "{";
  for (auto it = breakdown->begin(); it != breakdown->end(); ++it) {
    if (it != breakdown->begin()) out += ", ";
    // ensure_ascii = true escapes non-ASCII in keys. error_handler_t::replace substitutes invalid
    // UTF-8 instead of throwing.
    out += nlohmann::json(it->first).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    out += ": ";
    out += nlohmann::json(it->second).dump();
  }
  out += "}";
  return out;
}

// The order read_snapshot reads by index.
constexpr const char* kSnapshotColumns =
    "id, taken_at, cash_total, listed_value, pending_value, grand_total, breakdown";

BalanceSnapshot read_snapshot(SQLite::Statement& st) {
  return {st.getColumn(0).getInt64(), opt_text(st.getColumn(1)), opt_real(st.getColumn(2)),
          opt_real(st.getColumn(3)),  opt_real(st.getColumn(4)), opt_real(st.getColumn(5)),
          opt_text(st.getColumn(6))};
}

// SUM and AVG over no rows give NULL, which this turns into 0.
double real_or_zero(const SQLite::Column& c) {
  return c.isNull() ? 0.0 : c.getDouble();
}

}  // namespace

// Any unknown period falls back to 30 days. "all" returns the earliest possible timestamp text, so
// every stored time compares at or after it.
std::string Database::period_start(std::string_view period) const {
  using std::chrono::days;
  const auto now = utcnow();
  if (period == "day") return format_timestamp(now - days{1});
  if (period == "week") return format_timestamp(now - days{7});
  if (period == "all") return "0001-01-01 00:00:00";
  return format_timestamp(now - days{30});
}

Stats Database::get_stats() const {
  auto db = get_conn();
  // SUM(status = 'sold') counts sold trades, since the comparison yields 0 or 1. CASE without ELSE
  // gives NULL for other rows, which SUM and AVG skip.
  SQLite::Statement st(db,
                       "SELECT COUNT(*), COALESCE(SUM(status = 'sold'), 0), "
                       "SUM(CASE WHEN status = 'sold' THEN profit_usd END), "
                       "AVG(CASE WHEN status = 'sold' THEN profit_pct END) FROM trades");
  // An aggregate without GROUP BY always returns exactly one row, so the unchecked step is sound.
  st.executeStep();
  return {st.getColumn(0).getInt64(), st.getColumn(1).getInt64(),
          round2(real_or_zero(st.getColumn(2))), round2(real_or_zero(st.getColumn(3)))};
}

PeriodStats Database::get_stats_by_period(std::string_view period) const {
  auto db = get_conn();
  // Two lean passes beat one pass that evaluates the sale condition four times per row.
  SQLite::Statement st(db,
                       "SELECT (SELECT COUNT(*) FROM trades WHERE bought_at >= :start), "
                       "COUNT(*), SUM(profit_usd), AVG(profit_pct), SUM(sell_price) "
                       "FROM trades WHERE status = 'sold' AND sold_at >= :start");
  // :start is bound once and used by both passes. A trade bought before the start but sold after
  // it counts only on the sold side.
  st.bind(":start", period_start(period));
  st.executeStep();
  return {st.getColumn(0).getInt64(), st.getColumn(1).getInt64(),
          round2(real_or_zero(st.getColumn(2))), round2(real_or_zero(st.getColumn(3))),
          round2(real_or_zero(st.getColumn(4)))};
}

std::vector<HistoryRow> Database::get_history_by_period(std::string_view period) const {
  auto db = get_conn();
  SQLite::Statement st(db,
                       "SELECT name, buy_price, buy_platform, sell_price, sell_platform, "
                       "profit_pct, profit_usd, status, bought_at FROM trades "
                       "WHERE bought_at >= ? ORDER BY bought_at DESC, id DESC");
  st.bind(1, period_start(period));
  std::vector<HistoryRow> out;
  while (st.executeStep()) {
    out.push_back({st.getColumn(0).getString(), opt_real(st.getColumn(1)),
                   opt_text(st.getColumn(2)), opt_real(st.getColumn(3)), opt_text(st.getColumn(4)),
                   opt_real(st.getColumn(5)), opt_real(st.getColumn(6)), opt_text(st.getColumn(7)),
                   opt_text(st.getColumn(8))});
  }
  return out;
}

std::vector<TradeOverview> Database::get_trades_overview(int limit) const {
  auto db = get_conn();
  // Sorting all trades by bought_at costs more than the rest together, so the sort only sees
  // trades at least as new as the oldest of the `limit` highest ids: those are `limit` trades
  // already, so the newest `limit` by bought_at cannot be older. Then only the listing rows of
  // the chosen trades are ranked.
  SQLite::Statement st(
      db,
      "WITH cut AS ("
      "  SELECT CASE WHEN COUNT(*) >= :limit THEN MIN(bought_at) END AS oldest FROM ("
      "    SELECT bought_at FROM trades WHERE bought_at IS NOT NULL ORDER BY id DESC LIMIT "
      ":limit)), "
      "recent AS MATERIALIZED ("
      "  SELECT id, name, buy_price, buy_platform, sell_price, sell_platform, profit_pct, "
      "  profit_usd, status, bought_at, sold_at, delivered_at FROM trades "
      "  WHERE (SELECT oldest FROM cut) IS NULL OR bought_at >= (SELECT oldest FROM cut) "
      "  ORDER BY bought_at DESC, id DESC LIMIT :limit), "
      "newest AS ("
      "  SELECT trade_id, platform, ROW_NUMBER() OVER ("
      "    PARTITION BY trade_id ORDER BY listed_at DESC, id DESC) AS rn "
      "  FROM active_listings WHERE trade_id IN (SELECT id FROM recent)) "
      "SELECT r.id, r.name, r.buy_price, r.buy_platform, r.sell_price, r.sell_platform, "
      "r.profit_pct, r.profit_usd, r.status, r.bought_at, r.sold_at, "
      "COALESCE(NULLIF(r.delivered_at, ''), r.bought_at), n.platform "
      "FROM recent r LEFT JOIN newest n ON n.trade_id = r.id AND n.rn = 1 "
      "ORDER BY r.bought_at DESC, r.id DESC");
  // A negative limit becomes 0, so LIMIT 0 returns nothing. With fewer than `limit` dated trades,
  // cut.oldest is NULL and the date filter is skipped. MATERIALIZED computes `recent` once for its
  // two uses. Column 11 falls back to bought_at when delivered_at is NULL or "".
  st.bind(":limit", std::max(limit, 0));
  std::vector<TradeOverview> out;
  while (st.executeStep()) {
    out.push_back({st.getColumn(0).getInt64(), st.getColumn(1).getString(),
                   opt_real(st.getColumn(2)), opt_text(st.getColumn(3)), opt_real(st.getColumn(4)),
                   opt_text(st.getColumn(5)), opt_real(st.getColumn(6)), opt_real(st.getColumn(7)),
                   opt_text(st.getColumn(8)), opt_text(st.getColumn(9)), opt_text(st.getColumn(10)),
                   opt_text(st.getColumn(11)), opt_text(st.getColumn(12))});
  }
  return out;
}

double Database::get_pending_capital() const {
  auto db = get_conn();
  // The IS NOT NULL filter matters: a NULL in a NOT IN list would make the test never true and
  // return no rows. Any listing row, including -1 ones, takes the trade out of the sum.
  SQLite::Statement st(db,
                       "SELECT SUM(buy_price) FROM trades WHERE status IN ('pending', 'bought') "
                       "AND id NOT IN "
                       "(SELECT trade_id FROM active_listings WHERE trade_id IS NOT NULL)");
  st.executeStep();
  return round2(real_or_zero(st.getColumn(0)));
}

double Database::get_pending_payouts() const {
  // Without a table, every sale uses UNKNOWN_PLATFORM_FEE.
  return pending_payouts(nullptr);
}

double Database::get_pending_payouts(const FeeTable& fees) const {
  return pending_payouts(&fees);
}

double Database::pending_payouts(const FeeTable* fees) const {
  auto db = get_conn();
  SQLite::Statement st(db,
                       "SELECT sell_price, sell_platform FROM trades "
                       "WHERE status = 'sold' AND sold_at >= ? ORDER BY id");
  // Only sales from the last 7 days count as pending.
  st.bind(1, format_timestamp(utcnow() - std::chrono::days{7}));
  double total = 0.0;
  while (st.executeStep()) {
    const double price = real_or_zero(st.getColumn(0));
    // NULL and zero prices add nothing and are skipped.
    if (price == 0.0) continue;
    double fee = config::UNKNOWN_PLATFORM_FEE;
    // A NULL platform, or one missing from the table, keeps the default fee. Example: price 100
    // with fee 0.05 adds 95.
    if (fees && !st.getColumn(1).isNull()) {
      if (auto it = fees->find(st.getColumn(1).getString()); it != fees->end()) fee = it->second;
    }
    total += price * (1.0 - fee);
  }
  return round2(total);
}

std::int64_t Database::save_balance_snapshot(double cash_total, double listed_value,
                                             double pending_value,
                                             const std::optional<Breakdown>& breakdown) const {
  // grand_total is rounded from the unrounded parts, so it can differ from the sum of the stored
  // parts. Example: 0.004 three times gives a grand_total of 0.01, while each stored part is 0.00.
  const double grand_total = round2(cash_total + listed_value + pending_value);
  const std::string breakdown_text = breakdown_json(breakdown);
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement st(db,
                       "INSERT INTO balance_snapshots (cash_total, listed_value, pending_value, "
                       "grand_total, breakdown, taken_at) VALUES (?, ?, ?, ?, ?, ?)");
  st.bind(1, round2(cash_total));
  st.bind(2, round2(listed_value));
  st.bind(3, round2(pending_value));
  st.bind(4, grand_total);
  st.bind(5, breakdown_text);
  st.bind(6, format_timestamp(utcnow()));
  st.exec();
  const auto id = db.getLastInsertRowid();
  tx.commit();
  return id;
}

std::optional<BalanceSnapshot> Database::get_balance_snapshot_before(
    std::string_view cutoff_str) const {
  auto db = get_conn();
  // Returns the latest snapshot at or before the cutoff, with the higher id winning a tie on
  // taken_at.
  SQLite::Statement st(db, fmt::format("SELECT {} FROM balance_snapshots WHERE taken_at <= ? "
                                       "ORDER BY taken_at DESC, id DESC LIMIT 1",
                                       kSnapshotColumns));
  st.bind(1, std::string(cutoff_str));
  if (!st.executeStep()) return std::nullopt;
  return read_snapshot(st);
}

std::vector<BalanceSnapshot> Database::get_balance_history(int limit) const {
  auto db = get_conn();
  SQLite::Statement st(db, fmt::format("SELECT {} FROM balance_snapshots "
                                       "ORDER BY taken_at DESC, id DESC LIMIT ?",
                                       kSnapshotColumns));
  // Newest first; ties on taken_at are broken by id.
  st.bind(1, limit);
  std::vector<BalanceSnapshot> out;
  while (st.executeStep())
    out.push_back(read_snapshot(st));
  return out;
}

}  // namespace corvane::core
