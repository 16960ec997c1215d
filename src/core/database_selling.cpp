/*
 * Keeps per-trade Steam bookkeeping in the trade_steam side table and changes trades' status to
 * match. The table holds a snapshot of the asset ids seen before a trade, a sale-unconfirmed flag
 * with the sold asset id, and a left-Steam flag. Asset id lists are stored as one space-separated
 * string, written by join_ids and read back by split_ids. Writers upsert on trade_id, so a row
 * appears on its first write in any order. create_trade_steam_table must run before the other
 * methods use the table. Unconfirmed sales flow from mark_sale_unconfirmed through
 * get_unconfirmed_sales to undo_unconfirmed_sale, which reverts the trade to bought and clears the
 * flag.
 */
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sstream>

#include "core/database.h"
#include "core/database_detail.h"

namespace corvane::core {

using detail::bind_text;
using detail::opt_text;

namespace detail {

void create_trade_steam_table(SQLite::Database& db) {
  // assets_before: space-separated asset ids; NULL when Steam could not be read then.
  // left_steam: the delivered item left Steam before it was listed (a reversed trade).
  db.exec(R"(CREATE TABLE IF NOT EXISTS trade_steam (
    trade_id INTEGER PRIMARY KEY,
    assets_before TEXT,
    sale_unconfirmed INTEGER DEFAULT 0,
    sold_asset_id TEXT,
    left_steam INTEGER DEFAULT 0
))");
  // CREATE TABLE IF NOT EXISTS leaves an existing table untouched, so a table made without
  // left_steam gains it here. The check makes repeated runs add nothing.
  SQLite::Statement has(db, "SELECT 1 FROM pragma_table_info('trade_steam') WHERE name = ?");
  has.bind(1, "left_steam");
  if (!has.executeStep())
    db.exec("ALTER TABLE trade_steam ADD COLUMN left_steam INTEGER DEFAULT 0");
}

}  // namespace detail

namespace {

// Empty ids are skipped so no double spaces appear. {"1", "", "2"} gives "1 2"; a list of only
// empty ids gives "", not NULL.
std::string join_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (id.empty()) continue;
    if (!out.empty()) out += ' ';
    out += id;
  }
  return out;
}

// Splits on any whitespace; "" yields an empty vector.
std::vector<std::string> split_ids(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string id; in >> id;)
    out.push_back(id);
  return out;
}

}  // namespace

// Both placeholders receive the note. With notes "a", adding "b" stores "a; b"; with NULL or ""
// notes it stores "b".
void Database::add_trade_note(std::int64_t trade_id, std::string_view note) const {
  auto db = get_conn();
  // Appended, so an earlier note (a lost purchase answer) stays readable.
  SQLite::Statement st(db,
                       "UPDATE trades SET notes = CASE WHEN notes IS NULL OR notes = '' THEN ? "
                       "ELSE notes || '; ' || ? END WHERE id = ?");
  bind_text(st, 1, note);
  bind_text(st, 2, note);
  st.bind(3, trade_id);
  st.exec();
}

bool Database::is_asset_listed_or_sold(std::string_view asset_id) const {
  // Any listing row counts whatever its price, including rows marked -1. UNION ALL with LIMIT 1
  // stops at the first hit from either table.
  if (asset_id.empty()) return false;
  auto db = get_conn();
  SQLite::Statement st(db,
                       "SELECT 1 FROM active_listings WHERE asset_id = ? "
                       "UNION ALL SELECT 1 FROM trades WHERE asset_id = ? AND status = 'sold' "
                       "LIMIT 1");
  bind_text(st, 1, asset_id);
  bind_text(st, 2, asset_id);
  return st.executeStep();
}

void Database::save_assets_before(std::int64_t trade_id,
                                  const std::vector<std::string>& asset_ids) const {
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // The conflict branch replaces only assets_before, so the sale and left_steam flags survive a
  // new snapshot.
  SQLite::Statement st(
      db,
      "INSERT INTO trade_steam (trade_id, assets_before) VALUES (?, ?) "
      "ON CONFLICT(trade_id) DO UPDATE SET assets_before = excluded.assets_before");
  st.bind(1, trade_id);
  bind_text(st, 2, join_ids(asset_ids));
  st.exec();
  tx.commit();
}

std::vector<TradeAssets> Database::get_open_trade_assets() const {
  auto db = get_conn();
  // IN over an uncorrelated list: SQLite indexes the listed trade ids once.
  SQLite::Statement st(db,
                       "SELECT t.id, t.name, t.status, t.asset_id, s.assets_before, "
                       "t.id IN (SELECT trade_id FROM active_listings WHERE listed_price > 0 "
                       "AND trade_id IS NOT NULL) FROM trades t "
                       "LEFT JOIN trade_steam s ON s.trade_id = t.id "
                       "WHERE t.status IN ('bought', 'pending') ORDER BY t.id");
  std::vector<TradeAssets> out;
  while (st.executeStep()) {
    auto& row = out.emplace_back();
    row.id = st.getColumn(0).getInt64();
    row.name = st.getColumn(1).getString();
    row.status = st.getColumn(2).getString();
    row.asset_id = opt_text(st.getColumn(3));
    // An empty asset id is treated as no asset id.
    if (row.asset_id && row.asset_id->empty()) row.asset_id.reset();
    // A NULL assets_before leaves the vector empty here; only get_assets_before tells NULL apart
    // from an empty list.
    if (auto before = opt_text(st.getColumn(4))) row.assets_before = split_ids(*before);
    // True only when a listing priced above 0 points at this trade.
    row.listed = st.getColumn(5).getInt() != 0;
  }
  return out;
}

std::optional<std::vector<std::string>> Database::get_assets_before(std::int64_t trade_id) const {
  auto db = get_conn();
  SQLite::Statement st(db, "SELECT assets_before FROM trade_steam WHERE trade_id = ?");
  st.bind(1, trade_id);
  // nullopt covers both no row and NULL, the state the table comment ties to Steam being
  // unreadable. A stored "" gives an empty vector instead.
  if (!st.executeStep() || st.getColumn(0).isNull()) return std::nullopt;
  return split_ids(st.getColumn(0).getString());
}

void Database::replace_asset_id(std::int64_t trade_id, std::string_view asset_id) const {
  // An empty asset id is ignored, so the trade keeps its old id.
  if (asset_id.empty()) return;
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement st(db, "UPDATE trades SET asset_id = ? WHERE id = ?");
  bind_text(st, 1, asset_id);
  st.bind(2, trade_id);
  st.exec();
  tx.commit();
}

void Database::mark_trade_reversed(std::int64_t trade_id, std::string_view note) const {
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // Only a trade still in status bought becomes failed. The row count then gates the left_steam
  // flag, so trades in any other status are not flagged.
  SQLite::Statement st(db,
                       "UPDATE trades SET status = 'failed', notes = CASE WHEN notes IS NULL OR "
                       "notes = '' THEN ? ELSE notes || '; ' || ? END "
                       "WHERE id = ? AND status = 'bought'");
  bind_text(st, 1, note);
  bind_text(st, 2, note);
  st.bind(3, trade_id);
  if (st.exec() > 0) {
    SQLite::Statement left(db,
                           "INSERT INTO trade_steam (trade_id, left_steam) VALUES (?, 1) "
                           "ON CONFLICT(trade_id) DO UPDATE SET left_steam = 1");
    left.bind(1, trade_id);
    left.exec();
  }
  tx.commit();
}

bool Database::trade_left_steam(std::int64_t trade_id) const {
  auto db = get_conn();
  SQLite::Statement st(db, "SELECT left_steam FROM trade_steam WHERE trade_id = ?");
  st.bind(1, trade_id);
  return st.executeStep() && st.getColumn(0).getInt() != 0;
}

void Database::mark_sale_unconfirmed(std::int64_t trade_id, std::string_view asset_id) const {
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // Upserts both fields and overwrites an earlier sold_asset_id on a repeat call.
  SQLite::Statement st(db,
                       "INSERT INTO trade_steam (trade_id, sale_unconfirmed, sold_asset_id) "
                       "VALUES (?, 1, ?) ON CONFLICT(trade_id) DO UPDATE SET "
                       "sale_unconfirmed = 1, sold_asset_id = excluded.sold_asset_id");
  st.bind(1, trade_id);
  bind_text(st, 2, asset_id);
  st.exec();
  tx.commit();
}

std::vector<UnconfirmedSale> Database::get_unconfirmed_sales(DateTime since) const {
  auto db = get_conn();
  // Lists only sold trades still flagged, with a non-empty sold asset id, and sold_at on or after
  // `since`, compared as formatted timestamp text.
  SQLite::Statement st(db,
                       "SELECT t.id, t.name, s.sold_asset_id, t.sold_at FROM trades t "
                       "JOIN trade_steam s ON s.trade_id = t.id WHERE s.sale_unconfirmed = 1 "
                       "AND t.status = 'sold' AND s.sold_asset_id IS NOT NULL "
                       "AND s.sold_asset_id != '' AND t.sold_at >= ? ORDER BY t.id");
  bind_text(st, 1, format_timestamp(since));
  std::vector<UnconfirmedSale> out;
  while (st.executeStep()) {
    out.push_back({st.getColumn(0).getInt64(), st.getColumn(1).getString(),
                   st.getColumn(2).getString(), st.getColumn(3).getString()});
  }
  return out;
}

bool Database::undo_unconfirmed_sale(std::int64_t trade_id, std::string_view note) const {
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // The item is the one the listing named: the relisting finds it under this id.
  SQLite::Statement st(db,
                       "UPDATE trades SET status = 'bought', sold_at = NULL, "
                       "asset_id = COALESCE((SELECT sold_asset_id FROM trade_steam "
                       "WHERE trade_id = ?), asset_id), notes = CASE WHEN notes IS NULL OR "
                       "notes = '' THEN ? ELSE notes || '; ' || ? END "
                       "WHERE id = ? AND status = 'sold'");
  st.bind(1, trade_id);
  bind_text(st, 2, note);
  bind_text(st, 3, note);
  st.bind(4, trade_id);
  const bool changed = st.exec() > 0;
  // The flag is cleared even when the trade did not change, so get_unconfirmed_sales stops
  // returning it either way.
  SQLite::Statement clear(db, "UPDATE trade_steam SET sale_unconfirmed = 0 WHERE trade_id = ?");
  clear.bind(1, trade_id);
  clear.exec();
  tx.commit();
  return changed;
}

}  // namespace corvane::core
