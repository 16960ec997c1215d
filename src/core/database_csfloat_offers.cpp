/*
 * Keeps the trade offers sent to buyers of CSFloat sales in their own table, one row per CSFloat
 * trade id. create_csfloat_offer_table adds the table when the file is opened. save_csfloat_offer
 * swaps any earlier row of the trade for the new one, delete_csfloat_offer drops it when the sale
 * ends, and get_csfloat_offers reads every row back. Each call opens its own connection through
 * get_conn.
 */
#include <SQLiteCpp/Transaction.h>

#include "core/database.h"
#include "core/database_detail.h"

namespace corvane::core {

namespace detail {

void create_csfloat_offer_table(SQLite::Database& db) {
  // A new table: older files gain it at start and lose nothing.
  db.exec(R"(CREATE TABLE IF NOT EXISTS csfloat_offers (
    trade_id TEXT NOT NULL,
    offer_id TEXT NOT NULL,
    asset_id TEXT NOT NULL,
    buyer_id TEXT NOT NULL DEFAULT '',
    registered INTEGER NOT NULL DEFAULT 0
))");
}

}  // namespace detail

std::vector<CsfloatSaleOffer> Database::get_csfloat_offers() const {
  auto db = get_conn();
  SQLite::Statement st(db,
                       "SELECT trade_id, offer_id, asset_id, buyer_id, registered "
                       "FROM csfloat_offers ORDER BY trade_id");
  std::vector<CsfloatSaleOffer> out;
  while (st.executeStep()) {
    CsfloatSaleOffer o;
    o.trade_id = st.getColumn(0).getString();
    o.offer_id = st.getColumn(1).getString();
    o.asset_id = st.getColumn(2).getString();
    o.buyer_id = st.getColumn(3).getString();
    // The flag is stored as an integer, and any nonzero value reads as true.
    o.registered = st.getColumn(4).getInt() != 0;
    out.push_back(std::move(o));
  }
  return out;
}

void Database::save_csfloat_offer(const CsfloatSaleOffer& offer) const {
  auto db = get_conn();
  // An IMMEDIATE transaction takes the write lock before the delete, so no other writer runs
  // between the delete and the insert, and no reader ever sees the trade without an offer.
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // One row per trade; a few rows at most, so no index is needed to find it.
  SQLite::Statement gone(db, "DELETE FROM csfloat_offers WHERE trade_id = ?");
  detail::bind_text(gone, 1, offer.trade_id);
  gone.exec();
  SQLite::Statement st(
      db,
      "INSERT INTO csfloat_offers "
      "(trade_id, offer_id, asset_id, buyer_id, registered) VALUES (?, ?, ?, ?, ?)");
  detail::bind_text(st, 1, offer.trade_id);
  detail::bind_text(st, 2, offer.offer_id);
  detail::bind_text(st, 3, offer.asset_id);
  detail::bind_text(st, 4, offer.buyer_id);
  // Written as 1 or 0, the form get_csfloat_offers reads back.
  st.bind(5, offer.registered ? 1 : 0);
  st.exec();
  tx.commit();
}

void Database::delete_csfloat_offer(std::string_view trade_id) const {
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // An unknown trade id deletes nothing and is not an error.
  SQLite::Statement st(db, "DELETE FROM csfloat_offers WHERE trade_id = ?");
  detail::bind_text(st, 1, trade_id);
  st.exec();
  tx.commit();
}

}  // namespace corvane::core
