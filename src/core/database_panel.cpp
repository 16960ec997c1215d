// Readers only the desktop panel needs.

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/database.h"
#include "core/database_detail.h"
#include "core/panel_queries.h"

namespace corvane::core {

std::vector<BalanceSnapshot> Database::get_balance_snapshots_since(
    std::string_view cutoff_str) const {
  auto db = get_conn();
  SQLite::Statement st(db,
                       "SELECT id, taken_at, cash_total, listed_value, pending_value, grand_total, "
                       "breakdown FROM balance_snapshots WHERE taken_at >= ? "
                       "ORDER BY taken_at, id");
  // taken_at is compared as text, so the cutoff must be in the same timestamp format. Results run
  // oldest first, with id breaking ties.
  st.bind(1, std::string(cutoff_str));
  std::vector<BalanceSnapshot> out;
  while (st.executeStep()) {
    out.push_back({st.getColumn(0).getInt64(), detail::opt_text(st.getColumn(1)),
                   detail::opt_real(st.getColumn(2)), detail::opt_real(st.getColumn(3)),
                   detail::opt_real(st.getColumn(4)), detail::opt_real(st.getColumn(5)),
                   detail::opt_text(st.getColumn(6))});
  }
  return out;
}

std::optional<AssetTrade> open_trade_by_asset(const Database& books, std::string_view asset_id) {
  // An empty asset id returns nothing without opening the database.
  if (asset_id.empty()) return std::nullopt;
  auto db = books.get_conn();
  SQLite::Transaction snapshot(db);  // the trade and its listing from one state of the file
  SQLite::Statement st(db,
                       "SELECT id, name, buy_price FROM trades WHERE asset_id = ? "
                       "AND status IN ('bought', 'pending') ORDER BY id DESC LIMIT 1");
  detail::bind_text(st, 1, asset_id);
  if (!st.executeStep()) return std::nullopt;
  AssetTrade out{st.getColumn(0).getInt64(), st.getColumn(1).getString(),
                 detail::opt_real(st.getColumn(2)), std::nullopt};
  SQLite::Statement live(db,
                         "SELECT platform FROM active_listings WHERE trade_id = ? OR asset_id = ? "
                         "ORDER BY id DESC LIMIT 1");
  live.bind(1, out.id);
  detail::bind_text(live, 2, asset_id);
  if (live.executeStep()) out.listed_on = detail::opt_text(live.getColumn(0)).value_or("");
  return out;
}

void link_listing_to_open_trade(const Database& books, std::string_view platform,
                                std::string_view asset_id) {
  if (asset_id.empty()) return;
  auto db = books.get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // Only unlinked rows (trade_id NULL or 0) on this platform and asset are touched. The EXISTS
  // guard stops the subquery from writing NULL over a 0 when no open trade exists. ?1 is used
  // three times, so the asset id is bound once.
  SQLite::Statement st(db,
                       "UPDATE active_listings SET trade_id = (SELECT id FROM trades "
                       "WHERE asset_id = ?1 AND status IN ('bought', 'pending') "
                       "ORDER BY id DESC LIMIT 1) "
                       "WHERE platform = ?2 AND asset_id = ?1 AND COALESCE(trade_id, 0) = 0 "
                       "AND EXISTS (SELECT 1 FROM trades WHERE asset_id = ?1 "
                       "AND status IN ('bought', 'pending'))");
  detail::bind_text(st, 1, asset_id);
  detail::bind_text(st, 2, platform);
  st.exec();
  tx.commit();
}

}  // namespace corvane::core
