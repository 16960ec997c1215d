/*
 * Keeps a durable record of each purchase from the moment its buy request goes out until the
 * purchase is booked. save_purchase_intent writes the intent with full disk sync before the
 * request. After that, clear_purchase_intent removes it when the buy did not happen, or
 * book_purchase inserts the trade, stamps it with the intent's time and deletes the intent, all in
 * one transaction. get_purchase_intents lists the intents left at start, and is_holding_or_buying
 * treats a name with a leftover intent as already held.
 */
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/database.h"
#include "core/database_detail.h"

namespace corvane::core {

using detail::bind_text;
using detail::opt_real;
using detail::opt_text;

namespace detail {

void create_intent_table(SQLite::Database& db) {
  db.exec(R"(CREATE TABLE IF NOT EXISTS purchase_intents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at DATETIME,
    name TEXT NOT NULL,
    buy_price REAL,
    buy_platform TEXT,
    item_id TEXT,
    sell_price REAL,
    sell_platform TEXT,
    profit_pct REAL,
    profit_usd REAL,
    volume INTEGER,
    volatility REAL
))");
}

}  // namespace detail

std::int64_t Database::save_purchase_intent(const Opportunity& opp) const {
  auto db = get_conn();
  // The intent is all that is left of a purchase if the booking fails: it must be on disk
  // before the buy request goes out, whatever the file's usual sync level.
  db.exec("PRAGMA synchronous=FULL");
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement st(db,
                       "INSERT INTO purchase_intents (created_at, name, buy_price, buy_platform, "
                       "item_id, sell_price, sell_platform, profit_pct, profit_usd, volume, "
                       "volatility) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // The program's clock in the stored form; book_purchase later copies this stamp into the trade's
  // bought_at.
  bind_text(st, 1, format_timestamp(utcnow()));
  bind_text(st, 2, opp.name);
  st.bind(3, opp.buy_price);
  bind_text(st, 4, opp.buy_platform);
  detail::bind_opt_text(st, 5, opp.item_id);
  st.bind(6, opp.sell_price);
  bind_text(st, 7, opp.sell_platform);
  st.bind(8, opp.profit_pct);
  st.bind(9, opp.profit_usd);
  st.bind(10, static_cast<std::int64_t>(opp.volume));
  st.bind(11, opp.volatility);
  st.exec();
  // The rowid is read on this same connection before commit, so it is the id that AUTOINCREMENT
  // gave this insert.
  const auto id = db.getLastInsertRowid();
  tx.commit();
  return id;
}

void Database::clear_purchase_intent(std::int64_t intent_id) const {
  detail::write_by_id(*this, "DELETE FROM purchase_intents WHERE id = ?", intent_id);
}

std::optional<std::int64_t> Database::book_purchase(std::int64_t intent_id, const Opportunity& opp,
                                                    std::string_view status,
                                                    std::optional<std::string_view> note) const {
  auto db = get_conn();
  db.exec("PRAGMA synchronous=FULL");
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  std::optional<DateTime> written_at;
  // An intent_id of 0 books the trade without any intent, so there is no lookup, no back-dating
  // and no delete.
  if (intent_id != 0) {
    SQLite::Statement read(db, "SELECT created_at FROM purchase_intents WHERE id = ?");
    read.bind(1, intent_id);
    // Returning here destroys the transaction uncommitted, which rolls it back. A missing intent
    // means the purchase was already booked or cleared.
    if (!read.executeStep()) return std::nullopt;  // rolled back: nothing written
    // A NULL or unparsable created_at leaves written_at empty, so the trade keeps the stamp that
    // insert_trade gave it.
    if (auto text = opt_text(read.getColumn(0))) written_at = parse_timestamp(*text);
  }
  const auto trade_id = detail::insert_trade(*this, db, opp, status, note);
  if (intent_id != 0) {
    if (written_at) {
      SQLite::Statement stamp(db, "UPDATE trades SET bought_at = ? WHERE id = ?");
      // The parsed value is formatted again, so a stamp written with a 'T' or a zone offset is
      // stored in the plain form. For example, an intent written at 12:00:00 and booked at
      // 12:01:30 gives bought_at 12:00:00.
      bind_text(stamp, 1, format_timestamp(*written_at));
      stamp.bind(2, trade_id);
      stamp.exec();
    }
    SQLite::Statement del(db, "DELETE FROM purchase_intents WHERE id = ?");
    del.bind(1, intent_id);
    del.exec();
  }
  tx.commit();
  return trade_id;
}

std::optional<double> Database::get_trade_buy_price(std::int64_t trade_id) const {
  auto db = get_conn();
  SQLite::Statement st(db, "SELECT buy_price FROM trades WHERE id = ?");
  st.bind(1, trade_id);
  if (!st.executeStep()) return std::nullopt;
  return opt_real(st.getColumn(0));
}

std::vector<PurchaseIntent> Database::get_purchase_intents() const {
  auto db = get_conn();
  SQLite::Statement st(db,
                       "SELECT id, created_at, name, buy_price, buy_platform, item_id, sell_price, "
                       "sell_platform, profit_pct, profit_usd, volume, volatility "
                       "FROM purchase_intents ORDER BY id");
  std::vector<PurchaseIntent> out;
  while (st.executeStep()) {
    PurchaseIntent intent;
    intent.id = st.getColumn(0).getInt64();
    // NULL columns become empty text or 0, so damaged rows still load, though a price of 0 cannot
    // be told apart from a missing one.
    intent.created_at = opt_text(st.getColumn(1)).value_or("");
    Opportunity& o = intent.opp;
    o.name = st.getColumn(2).getString();
    o.buy_price = opt_real(st.getColumn(3)).value_or(0.0);
    o.buy_platform = opt_text(st.getColumn(4)).value_or("");
    o.item_id = opt_text(st.getColumn(5));
    o.sell_price = opt_real(st.getColumn(6)).value_or(0.0);
    o.sell_platform = opt_text(st.getColumn(7)).value_or("");
    o.profit_pct = opt_real(st.getColumn(8)).value_or(0.0);
    o.profit_usd = opt_real(st.getColumn(9)).value_or(0.0);
    o.volume = st.getColumn(10).getInt64();
    o.volatility = opt_real(st.getColumn(11)).value_or(0.0);
    out.push_back(std::move(intent));
  }
  return out;
}

bool Database::is_holding_or_buying(std::string_view name) const {
  auto db = get_conn();
  // ?1 binds one name to both subqueries. Only bought or pending trades count as held, not sold or
  // failed ones.
  SQLite::Statement st(db,
                       "SELECT EXISTS (SELECT 1 FROM trades WHERE name = ?1 "
                       "AND status IN ('bought', 'pending')) "
                       "OR EXISTS (SELECT 1 FROM purchase_intents WHERE name = ?1)");
  bind_text(st, 1, name);
  // The EXISTS expression always yields exactly one row, so the step's result is not checked.
  st.executeStep();
  return st.getColumn(0).getInt() != 0;
}

std::optional<std::string> Database::get_trade_notes(std::int64_t trade_id) const {
  auto db = get_conn();
  SQLite::Statement st(db, "SELECT notes FROM trades WHERE id = ?");
  st.bind(1, trade_id);
  if (!st.executeStep()) return std::nullopt;
  auto text = opt_text(st.getColumn(0));
  // Empty notes are reported the same way as NULL notes or a missing trade.
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace corvane::core
