// Listing rows: writers and readers of active_listings.

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "core/database.h"
#include "core/database_detail.h"

namespace corvane::core {

using detail::bind_opt_real;
using detail::bind_opt_text;
using detail::bind_text;
using detail::given;
using detail::opt_int;
using detail::opt_real;
using detail::opt_text;
using detail::write_by_id;
using detail::write_stamp_by_id;

namespace {

// Columns of active_listings in their physical order; named so that a file with another
// physical order still reads correctly.
constexpr const char* kListingColumns =
    "l.id, l.trade_id, l.name, l.listing_id, l.asset_id, l.listed_price, l.target_price, "
    "l.platform, l.listed_at, l.last_drop_at, l.drop_count, l.seen_active, l.off_market_since, "
    "l.missing_since";

// Fills `row` from columns 0 to 13 in the order of kListingColumns, so a query that selects more
// must put its extra columns after these (get_stale_listings reads buy_price at 14). Columns that
// may be NULL go through opt_text or opt_real; id, trade_id, name, listed_price, drop_count and
// seen_active are read as plain values.
void read_listing(SQLite::Statement& st, ListingRow& row) {
  row.id = st.getColumn(0).getInt64();
  row.trade_id = st.getColumn(1).getInt64();
  row.name = st.getColumn(2).getString();
  row.listing_id = opt_text(st.getColumn(3));
  row.asset_id = opt_text(st.getColumn(4));
  row.listed_price = st.getColumn(5).getDouble();
  row.target_price = opt_real(st.getColumn(6));
  row.platform = opt_text(st.getColumn(7));
  row.listed_at = opt_text(st.getColumn(8));
  row.last_drop_at = opt_text(st.getColumn(9));
  row.drop_count = st.getColumn(10).getInt64();
  row.seen_active = st.getColumn(11).getInt64();
  row.off_market_since = opt_text(st.getColumn(12));
  row.missing_since = opt_text(st.getColumn(13));
}

// Runs the statement keyed by listing id, then, if that touched nothing, the one keyed by asset
// id. Parameters in order: `value` when given, the platform, the id.
int by_ref(SQLite::Database& db, const std::string& by_listing, const std::string& by_asset,
           std::string_view platform, const std::optional<std::string_view>& market_id,
           const std::optional<std::string_view>& asset_id,
           const std::optional<double>& value = std::nullopt) {
  // Placeholders are numbered by position, so `value` shifts the rest. With a value it binds 1 =
  // value, 2 = platform, 3 = key; without one it binds 1 = platform, 2 = key. Returns the count of
  // rows the statement changed.
  auto run = [&](const std::string& sql, std::string_view key) {
    SQLite::Statement st(db, sql);
    int i = 1;
    if (value) st.bind(i++, *value);
    bind_text(st, i++, platform);
    bind_text(st, i, key);
    return st.exec();
  };
  int changed = 0;
  // The asset-id statement runs only when the listing-id one changed nothing, so rows already
  // matched by listing id are never hit a second time. Example: the market id matches nothing and
  // the asset id matches 2 rows, so the result is 2. With neither id given, the result is 0.
  if (given(market_id)) changed = run(by_listing, *market_id);
  if (changed == 0 && given(asset_id)) changed = run(by_asset, *asset_id);
  return changed;
}

// Deletes only the row it is told it replaces: another live row of the same asset is a listing
// someone made (the panel, an earlier run), and dropping it would leave that one unbooked.
std::int64_t insert_listing(SQLite::Database& db, const std::string& now, std::int64_t trade_id,
                            std::string_view name, std::string_view asset_id, double listed_price,
                            double target_price, std::string_view platform,
                            const std::optional<std::string_view>& listing_id,
                            std::optional<std::int64_t> replaces = std::nullopt) {
  // This opens no transaction of its own. Callers hold one, so the replaced row and its successor
  // are never both visible. A `replaces` id that matches no row deletes nothing, and the insert
  // still happens.
  if (replaces) {
    SQLite::Statement del(db, "DELETE FROM active_listings WHERE id = ?");
    del.bind(1, *replaces);
    del.exec();
  }
  // A new row starts with drop_count 0 and seen_active 0, so get_stale_listings ignores it until
  // mark_listing_seen runs. listed_at = now is the base of the staleness clock until the first
  // price drop.
  SQLite::Statement ins(db,
                        "INSERT INTO active_listings (trade_id, name, listing_id, asset_id, "
                        "listed_price, target_price, platform, drop_count, seen_active, "
                        "listed_at) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, ?)");
  ins.bind(1, trade_id);
  bind_text(ins, 2, name);
  bind_opt_text(ins, 3, listing_id);
  bind_text(ins, 4, asset_id);
  ins.bind(5, listed_price);
  ins.bind(6, target_price);
  bind_text(ins, 7, platform);
  bind_text(ins, 8, now);
  ins.exec();
  // The rowid of this connection's last insert, read before the caller commits.
  return db.getLastInsertRowid();
}

}  // namespace

// ------------------------------------------------------------------ listings, writers

std::int64_t Database::save_listing(std::int64_t trade_id, std::string_view name,
                                    std::string_view asset_id, double listed_price,
                                    double target_price, std::string_view platform,
                                    std::optional<std::string_view> listing_id,
                                    std::optional<std::int64_t> replaces) const {
  // Takes the write lock before anything runs, so the delete of `replaces` and the insert land in
  // the file together or not at all.
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  auto id = insert_listing(db, format_timestamp(utcnow()), trade_id, name, asset_id, listed_price,
                           target_price, platform, listing_id, replaces);
  tx.commit();
  return id;
}

void Database::mark_listing_seen(std::int64_t listing_id_db) const {
  // seen_active = 1 is one of the conditions get_stale_listings requires before it counts a
  // listing as stale.
  write_by_id(*this, "UPDATE active_listings SET seen_active = 1 WHERE id = ?", listing_id_db);
}

void Database::update_listing_price(std::int64_t listing_id_db, double new_price) const {
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // Setting last_drop_at to now restarts the staleness clock in get_stale_listings. The COALESCE
  // makes a NULL drop_count count as 0, so the first drop stores 1.
  SQLite::Statement st(db,
                       "UPDATE active_listings SET listed_price = ?, "
                       "last_drop_at = ?, "
                       "drop_count = COALESCE(drop_count, 0) + 1 WHERE id = ?");
  st.bind(1, new_price);
  bind_text(st, 2, format_timestamp(utcnow()));
  st.bind(3, listing_id_db);
  st.exec();
  tx.commit();
}

int Database::sync_listing_price(std::string_view platform,
                                 std::optional<std::string_view> market_id,
                                 std::optional<std::string_view> asset_id, double new_price) const {
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // Only listed_price changes: last_drop_at and drop_count stay, so a price change found on the
  // market neither resets staleness nor counts as a drop. Returns 0 when neither reference
  // matched.
  int changed = by_ref(
      db, "UPDATE active_listings SET listed_price = ? WHERE platform = ? AND listing_id = ?",
      "UPDATE active_listings SET listed_price = ? WHERE platform = ? AND asset_id = ?", platform,
      market_id, asset_id, new_price);
  tx.commit();
  return changed;
}

void Database::mark_listing_off_market(std::int64_t listing_id_db) const {
  // The IS NULL guard keeps the first stamp, so repeated marks while the listing stays off the
  // storefront do not move off_market_since forward.
  write_stamp_by_id(*this,
                    "UPDATE active_listings SET off_market_since = ?1 "
                    "WHERE id = ?2 AND off_market_since IS NULL",
                    listing_id_db);
}

// Clearing a row that is not marked matches nothing, so repeated clears are harmless.
void Database::clear_listing_off_market(std::int64_t listing_id_db) const {
  write_by_id(*this,
              "UPDATE active_listings SET off_market_since = NULL "
              "WHERE id = ? AND off_market_since IS NOT NULL",
              listing_id_db);
}

void Database::mark_listing_missing(std::int64_t listing_id_db) const {
  // As with off_market_since, the guard keeps the earliest missing_since across repeated marks.
  write_stamp_by_id(*this,
                    "UPDATE active_listings SET missing_since = ?1 "
                    "WHERE id = ?2 AND missing_since IS NULL",
                    listing_id_db);
}

void Database::clear_listing_missing(std::int64_t listing_id_db) const {
  write_by_id(*this,
              "UPDATE active_listings SET missing_since = NULL "
              "WHERE id = ? AND missing_since IS NOT NULL",
              listing_id_db);
}

void Database::remove_listing(std::int64_t listing_id_db) const {
  write_by_id(*this, "DELETE FROM active_listings WHERE id = ?", listing_id_db);
}

int Database::remove_listing_by_ref(std::string_view platform,
                                    std::optional<std::string_view> market_id,
                                    std::optional<std::string_view> asset_id) const {
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // Deletes every row that matches the chosen reference, with the same listing-id-first fallback
  // as by_ref. Returns the number of rows removed.
  int removed = by_ref(db, "DELETE FROM active_listings WHERE platform = ? AND listing_id = ?",
                       "DELETE FROM active_listings WHERE platform = ? AND asset_id = ?", platform,
                       market_id, asset_id);
  tx.commit();
  return removed;
}

// One transaction, not three: between a separate delete and insert the selling pipeline
// could see the trade unlisted and put the item up a second time.
void Database::replace_listing_platform(std::string_view old_platform,
                                        std::optional<std::string_view> market_id,
                                        std::optional<std::string_view> asset_id,
                                        std::string_view new_platform,
                                        std::optional<std::string_view> new_listing_id,
                                        double price, std::string_view name) const {
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  std::optional<std::int64_t> found_trade;
  // `found` is kept apart from found_trade because a matching row may hold a NULL trade_id. It
  // still counts as found, and that stops the asset-id lookup from running.
  bool found = false;
  auto look_up = [&](const char* sql, std::string_view key) {
    SQLite::Statement st(db, sql);
    bind_text(st, 1, old_platform);
    bind_text(st, 2, key);
    if (!st.executeStep()) return;
    found = true;
    found_trade = opt_int(st.getColumn(0));
  };
  if (given(market_id)) {
    look_up("SELECT trade_id FROM active_listings WHERE platform = ? AND listing_id = ? LIMIT 1",
            *market_id);
  }
  if (!found && given(asset_id)) {
    look_up("SELECT trade_id FROM active_listings WHERE platform = ? AND asset_id = ? LIMIT 1",
            *asset_id);
  }
  // When no row matched, or the row had no trade, the new listing gets trade_id 0.
  // link_listing_to_open_trade treats 0 as unlinked and can attach it later.
  std::int64_t trade_id = found_trade.value_or(0);

  // The lookup above took one row (LIMIT 1), but this delete removes all old-platform rows under
  // the same reference.
  by_ref(db, "DELETE FROM active_listings WHERE platform = ? AND listing_id = ?",
         "DELETE FROM active_listings WHERE platform = ? AND asset_id = ?", old_platform, market_id,
         asset_id);
  std::optional<std::string_view> new_id;
  if (new_listing_id) new_id = *new_listing_id;
  // Listed and target price both start at `price`. A missing asset id is stored as an empty
  // string. No `replaces` is passed, since by_ref already removed the old rows.
  insert_listing(db, format_timestamp(utcnow()), trade_id, name,
                 asset_id.value_or(std::string_view{}), price, price, new_platform, new_id);
  tx.commit();
}

SaleResult Database::mark_listing_sold(std::int64_t listing_id_db, double sold_price,
                                       std::optional<double> net_price) const {
  auto db = get_conn();
  // IMMEDIATE: this reads, then writes; a deferred read lock could not wait for the write lock.
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // If the listing does not exist, or its trade_id matches no trade, no row comes back. The result
  // then stays default, but the listing delete below still runs.
  SQLite::Statement find(db,
                         "SELECT t.id, t.buy_price, t.status FROM active_listings l "
                         "JOIN trades t ON t.id = l.trade_id WHERE l.id = ?");
  find.bind(1, listing_id_db);
  SaleResult result;
  if (find.executeStep()) {
    const auto trade_id = find.getColumn(0).getInt64();
    result.buy_price = opt_real(find.getColumn(1));
    const auto status = opt_text(find.getColumn(2));
    // Net proceeds win over the gross price when both are given. Example: buy 10.00, sold 13.00,
    // net 12.35 gives profit_usd 2.35 and profit_pct 23.5.
    const double proceeds = net_price.value_or(sold_price);
    // A missing or zero buy_price leaves both profits unset, which avoids dividing by zero. The
    // COALESCEs in the update then keep whatever profit the trade already had.
    if (result.buy_price && *result.buy_price != 0.0) {
      result.profit_usd = round2(proceeds - *result.buy_price);
      result.profit_pct = round2(*result.profit_usd / *result.buy_price * 100.0);
    }
    // A NULL status compares unequal to "sold" and so is updated too. A trade already sold keeps
    // its sold_at and sell_price, yet the computed profits are still returned.
    if (status != "sold") {
      SQLite::Statement upd(db,
                            "UPDATE trades SET status = 'sold', sold_at = ?, "
                            "sell_price = ?, profit_usd = COALESCE(?, profit_usd), "
                            "profit_pct = COALESCE(?, profit_pct) WHERE id = ?");
      bind_text(upd, 1, format_timestamp(utcnow()));
      upd.bind(2, sold_price);
      bind_opt_real(upd, 3, result.profit_usd);
      bind_opt_real(upd, 4, result.profit_pct);
      upd.bind(5, trade_id);
      upd.exec();
    }
  }
  // Finishes the SELECT before the same transaction deletes from the table it read.
  find.reset();
  SQLite::Statement del(db, "DELETE FROM active_listings WHERE id = ?");
  del.bind(1, listing_id_db);
  del.exec();
  tx.commit();
  return result;
}

void Database::mark_sold(std::int64_t listing_id_db, std::int64_t trade_id,
                         double sold_price) const {
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // The row is kept but priced at -1. Readers that filter on listed_price > 0 then skip it, and so
  // does the `listed` flag of get_open_trade_assets. Unlike mark_listing_sold, no profit is
  // written here.
  SQLite::Statement listing(db, "UPDATE active_listings SET listed_price = -1 WHERE id = ?");
  listing.bind(1, listing_id_db);
  listing.exec();
  SQLite::Statement trade(db,
                          "UPDATE trades SET status = 'sold', sold_at = ?, "
                          "sell_price = ? WHERE id = ?");
  bind_text(trade, 1, format_timestamp(utcnow()));
  trade.bind(2, sold_price);
  trade.bind(3, trade_id);
  trade.exec();
  tx.commit();
}

// ------------------------------------------------------------------ listings, readers

std::vector<ListingRow> Database::get_active_listings() const {
  auto db = get_conn();
  // listed_price > 0 drops rows that mark_sold set to -1. ORDER BY id gives insertion order.
  SQLite::Statement st(db, fmt::format("SELECT {} FROM active_listings l "
                                       "WHERE l.listed_price > 0 ORDER BY l.id",
                                       kListingColumns));
  std::vector<ListingRow> out;
  while (st.executeStep())
    read_listing(st, out.emplace_back());
  return out;
}

std::vector<StaleListing> Database::get_stale_listings(double interval_hours) const {
  auto db = get_conn();
  // Age is counted in hours since the last drop, or since listing when there has been no drop.
  // Example: listed_at 10:00, no drop, now 16:00, interval 6 gives 0.25 days * 24 = 6 >= 6, so the
  // row is returned. The LEFT JOIN keeps listings without a trade, whose buy_price then comes back
  // NULL.
  SQLite::Statement st(
      db, fmt::format("SELECT {}, t.buy_price FROM active_listings l "
                      "LEFT JOIN trades t ON t.id = l.trade_id "
                      "WHERE l.listed_price > 0 AND l.seen_active = 1 "
                      // Off the storefront or gone from Steam: a buyer's deal may be running.
                      "AND l.off_market_since IS NULL AND l.missing_since IS NULL "
                      "AND (julianday(?) - julianday(COALESCE(l.last_drop_at, l.listed_at))) "
                      "* 24 >= ? ORDER BY l.id",
                      kListingColumns));
  bind_text(st, 1, format_timestamp(utcnow()));
  st.bind(2, interval_hours);
  std::vector<StaleListing> out;
  while (st.executeStep()) {
    auto& row = out.emplace_back();
    read_listing(st, row);
    // Index 14 is the first column after the 14 listing columns, t.buy_price.
    row.buy_price = opt_real(st.getColumn(14));
  }
  return out;
}

}  // namespace corvane::core
