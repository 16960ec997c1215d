/*
 * Exercises core::Database against real SQLite files: creating and upgrading the schema, the
 * timestamp and rounding helpers, and the life cycle of trades, purchase intents, listings and
 * CSFloat offers. Most cases use the DatabaseTest fixture, which supplies an initialised db, a
 * clock that only moves when a test advances it, and helpers that insert trades and read single
 * values back. The remaining cases build their own Database in a TempDir to cover files without
 * tables, files in an older layout and planted symlinks. Results are often read back with raw SQL
 * through get_conn(), so the tests check what is stored and not only what the API returns.
 */
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/database.h"
#include "core/database_fixture.h"
#include "support/log_capture.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using core::DateTime;
using core::parse_timestamp;

struct ColumnInfo {
  std::string name;
  std::string type;
  std::optional<std::string> dflt;
  bool operator==(const ColumnInfo&) const = default;
};

// Rows come back ordered by cid, which is declaration order, so a comparison also fixes each
// column's position. A table that does not exist yields no rows and therefore an empty vector.
std::vector<ColumnInfo> columns(const core::Database& db, const std::string& table) {
  auto conn = db.get_conn();
  SQLite::Statement st(conn,
                       "SELECT name, type, dflt_value FROM pragma_table_info(?) ORDER BY cid");
  st.bind(1, table);
  std::vector<ColumnInfo> out;
  while (st.executeStep()) {
    out.push_back(
        {st.getColumn(0).getString(), st.getColumn(1).getString(),
         st.getColumn(2).isNull() ? std::nullopt : std::optional(st.getColumn(2).getString())});
  }
  return out;
}

// Dumps every sqlite_master entry as "type name sql" lines, sorted by name. Comparing two dumps
// detects any DDL change, including added indexes or triggers.
std::string schema_text(const core::Database& db) {
  auto conn = db.get_conn();
  SQLite::Statement st(conn,
                       "SELECT type || ' ' || name || ' ' || IFNULL(sql, '') "
                       "FROM sqlite_master ORDER BY name");
  std::string out;
  while (st.executeStep())
    out += st.getColumn(0).getString() + "\n";
  return out;
}

// Midnight UTC of the given day plus the hours, minutes and seconds added as durations. For
// example, at(2027, 1, 15, 8) is 2027-01-15 08:00:00. Because the time parts are added rather than
// validated, an out-of-range hour rolls into the next day.
DateTime at(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return DateTime{std::chrono::sys_days{std::chrono::year{y} / mo / d}} + std::chrono::hours{h} +
         std::chrono::minutes{mi} + std::chrono::seconds{s};
}

// The trades layout of a freshly made file, in cid order. Only status and bought_at carry
// defaults. Types are compared as declared text, so changing DATETIME to TEXT would fail these
// tests.
const std::vector<ColumnInfo> kTradeColumns = {
    {"id", "INTEGER", {}},
    {"name", "TEXT", {}},
    {"buy_price", "REAL", {}},
    {"buy_platform", "TEXT", {}},
    {"item_id", "TEXT", {}},
    {"sell_price", "REAL", {}},
    {"sell_platform", "TEXT", {}},
    {"profit_pct", "REAL", {}},
    {"profit_usd", "REAL", {}},
    {"volume", "INTEGER", {}},
    {"status", "TEXT", "'bought'"},
    {"bought_at", "DATETIME", "CURRENT_TIMESTAMP"},
    {"delivered_at", "DATETIME", {}},
    {"sold_at", "DATETIME", {}},
    {"notes", "TEXT", {}},
    {"asset_id", "TEXT", {}},
    {"tradable_at", "DATETIME", {}},
};

// The active_listings layout. An upgraded file must match it exactly, so any new listing column
// must be appended at the end in this order.
const std::vector<ColumnInfo> kListingColumns = {
    {"id", "INTEGER", {}},
    {"trade_id", "INTEGER", {}},
    {"name", "TEXT", {}},
    {"listing_id", "TEXT", {}},
    {"asset_id", "TEXT", {}},
    {"listed_price", "REAL", {}},
    {"target_price", "REAL", {}},
    {"platform", "TEXT", {}},
    {"listed_at", "DATETIME", "CURRENT_TIMESTAMP"},
    {"last_drop_at", "DATETIME", {}},
    {"drop_count", "INTEGER", "0"},
    {"seen_active", "INTEGER", "0"},
    {"off_market_since", "DATETIME", {}},
    {"missing_since", "DATETIME", {}},
};

// ------------------------------------------------------------------ schema and migration

TEST_F(DatabaseTest, NewFileHasTheFourTablesInColumnOrderAndInitAgainChangesNothing) {
  EXPECT_EQ(columns(db, "trades"), kTradeColumns);
  EXPECT_EQ(columns(db, "active_listings"), kListingColumns);
  EXPECT_EQ(columns(db, "scan_log"),
            (std::vector<ColumnInfo>{{"id", "INTEGER", {}},
                                     {"scanned_at", "DATETIME", "CURRENT_TIMESTAMP"},
                                     {"items_scanned", "INTEGER", {}},
                                     {"opportunities", "INTEGER", {}},
                                     {"bought", "INTEGER", {}}}));
  EXPECT_EQ(columns(db, "balance_snapshots"),
            (std::vector<ColumnInfo>{{"id", "INTEGER", {}},
                                     {"taken_at", "DATETIME", "CURRENT_TIMESTAMP"},
                                     {"cash_total", "REAL", {}},
                                     {"listed_value", "REAL", {}},
                                     {"pending_value", "REAL", {}},
                                     {"grand_total", "REAL", {}},
                                     {"breakdown", "TEXT", {}}}));
  // WAL mode is stored in the file itself. ReadersAreNotBlockedByAnOpenWriteTransaction depends on
  // it.
  EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
  // SQLite records even automatic indexes from UNIQUE constraints in sqlite_master, so a count of
  // zero requires that no table declares a UNIQUE constraint or an explicit index.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'"), 0);
  // With foreign keys off, the FOREIGN KEY clause in older files is not enforced. This is why
  // later tests can insert listings with trade_id 0 or NULL.
  EXPECT_EQ(count("PRAGMA foreign_keys"), 0);

  // A trade and a listing exist before the second init_db, so a rerun that dropped or recreated
  // tables would show up as lost rows.
  auto id = trade("AK-47 | Redline (Field-Tested)");
  db.save_listing(id, "AK-47 | Redline (Field-Tested)", "111", 12.0, 12.0, "csfloat");
  const auto before = schema_text(db);
  // The capture starts after the fixture's own initialisation, so only the second init_db's
  // messages are counted.
  LogCapture logs;
  db.init_db();
  EXPECT_EQ(schema_text(db), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trades"), 1);
  EXPECT_EQ(db.get_active_listings().size(), 1u);
  ASSERT_TRUE(logs.contains("База данных инициализирована"));
  // Exactly one Info record, the initialisation line, means the rerun emits no other Info message.
  EXPECT_EQ(logs.count(log::Level::Info), 1);
}

TEST(DatabaseMigration, OldFileGainsTheNewColumnsAndKeepsItsRows) {
  TempDir dir;
  const auto file = dir / "arbitrage.db";
  {
    SQLite::Database old(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The older trades layout lacks delivered_at, asset_id and tradable_at. The older
    // active_listings layout lacks seen_active, off_market_since and missing_since.
    old.exec(R"(CREATE TABLE trades (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
        buy_price REAL, buy_platform TEXT, item_id TEXT, sell_price REAL, sell_platform TEXT,
        profit_pct REAL, profit_usd REAL, volume INTEGER, status TEXT DEFAULT 'bought',
        bought_at DATETIME DEFAULT CURRENT_TIMESTAMP, sold_at DATETIME, notes TEXT))");
    old.exec(R"(CREATE TABLE active_listings (id INTEGER PRIMARY KEY AUTOINCREMENT,
        trade_id INTEGER, name TEXT NOT NULL, listing_id TEXT, asset_id TEXT, listed_price REAL,
        target_price REAL, platform TEXT, listed_at DATETIME DEFAULT CURRENT_TIMESTAMP,
        last_drop_at DATETIME, drop_count INTEGER DEFAULT 0,
        FOREIGN KEY(trade_id) REFERENCES trades(id)))");
    // bought_at is fixed at 2025-03-01 10:00:00 so that get_tradeban_start has a known fallback
    // value later.
    old.exec(R"(INSERT INTO trades (name, buy_price, buy_platform, sell_price, sell_platform,
        status, bought_at) VALUES ('Old Knife', 100.0, 'waxpeer', 130.0, 'csfloat', 'bought',
        '2025-03-01 10:00:00'))");
    old.exec(R"(INSERT INTO active_listings (trade_id, name, listing_id, asset_id, listed_price,
        target_price, platform, listed_at, last_drop_at, drop_count) VALUES (1, 'Old Knife',
        'L-9', '777', 129.0, 130.0, 'csfloat', '2025-03-02 10:00:00', '2025-03-03 10:00:00', 2))");
  }

  core::Database db(file);
  // init_db must add the missing columns in place, because ALTER TABLE ADD COLUMN appends them.
  // The rows inserted above must survive the upgrade.
  db.init_db();

  auto trade_cols = columns(db, "trades");
  ASSERT_EQ(trade_cols.size(), kTradeColumns.size());
  std::vector<std::string> tail;
  // With 17 columns, i runs from 13 to 16, which selects the last four names.
  for (auto i = trade_cols.size() - 4; i < trade_cols.size(); ++i)
    tail.push_back(trade_cols[i].name);
  // delivered_at arrives after notes in an upgraded file; trades are read by name.
  EXPECT_EQ(tail, (std::vector<std::string>{"notes", "delivered_at", "asset_id", "tradable_at"}));
  // The upgraded listings table matches the fresh layout exactly, because the columns it gains are
  // already the last three in kListingColumns.
  EXPECT_EQ(columns(db, "active_listings"), kListingColumns);

  auto listings = db.get_active_listings();
  ASSERT_EQ(listings.size(), 1u);
  const auto& row = listings[0];
  EXPECT_EQ(row.trade_id, 1);
  EXPECT_EQ(row.listing_id, "L-9");
  EXPECT_EQ(row.asset_id, "777");
  EXPECT_EQ(row.listed_price, 129.0);
  EXPECT_EQ(row.platform, "csfloat");
  EXPECT_EQ(row.last_drop_at, "2025-03-03 10:00:00");
  EXPECT_EQ(row.drop_count, 2);
  // Columns added by the upgrade give existing rows their defaults: seen_active 0 and the two
  // times NULL.
  EXPECT_EQ(row.seen_active, 0);
  EXPECT_EQ(row.off_market_since, std::nullopt);
  EXPECT_EQ(row.missing_since, std::nullopt);

  // The old row has no delivered_at, so the tradeban start falls back to bought_at, 10:00.
  EXPECT_EQ(db.get_tradeban_start(1), at(2025, 3, 1, 10));
  db.mark_trade_delivered(1);
  db.save_asset_id(1, "777");
  // The new columns work on an old row: the lookup by asset 777 still finds the trade's purchase
  // data and its unchanged status.
  auto info = db.get_purchase_info("Old Knife", "777");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->buy_price, 100.0);
  EXPECT_EQ(info->status, "bought");
}

// The offers sent to CSFloat buyers: kept by trade, a newer offer replaces the older one.
TEST(DatabaseCsfloatOffers, KeptByTradeReplacedAndRemoved) {
  TempDir dir;
  core::Database db(dir / "arbitrage.db");
  db.init_db();
  EXPECT_TRUE(db.get_csfloat_offers().empty());
  // The fields given here are, in order, trade id, offer id, a further id, buyer id and a
  // registered flag. An empty buyer id is accepted.
  db.save_csfloat_offer({"77", "6001", "31000000001", "76561198000000002", false});
  db.save_csfloat_offer({"78", "6002", "31000000002", "", true});
  // This reuses trade id 77, so the count stays at two. The entry for 77 still comes first but now
  // carries offer 6003 and its registered flag.
  db.save_csfloat_offer({"77", "6003", "31000000001", "76561198000000002", true});
  auto kept = db.get_csfloat_offers();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].trade_id, "77");
  EXPECT_EQ(kept[0].offer_id, "6003");
  EXPECT_EQ(kept[0].buyer_id, "76561198000000002");
  EXPECT_TRUE(kept[0].registered);
  EXPECT_EQ(kept[1].offer_id, "6002");
  db.delete_csfloat_offer("77");
  // A key full of SQL punctuation is matched as a plain value. It deletes nothing and leaves the
  // table in place, so the next read still finds trade 78.
  db.delete_csfloat_offer("'; DROP TABLE csfloat_offers; --");
  kept = db.get_csfloat_offers();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].trade_id, "78");
  // Rerunning start-up initialisation must leave stored offers untouched.
  db.init_db();
  EXPECT_EQ(db.get_csfloat_offers().size(), 1u) << "start-up keeps them";
}

// init_db is never called here, so no tables exist. Each call must surface the SQLite::Exception
// rather than create tables on demand or return an empty result.
TEST(DatabaseErrors, OperationsOnAFileWithoutTablesThrow) {
  TempDir dir;
  core::Database db(dir / "arbitrage.db");
  EXPECT_THROW(db.save_trade(make_opp("x")), SQLite::Exception);
  EXPECT_THROW(db.get_active_listings(), SQLite::Exception);
  EXPECT_THROW(db.get_stats(), SQLite::Exception);
}

// A planted link, to a file or to nowhere yet, is refused with a clear error; nothing is
// written through it.
TEST(DatabaseErrors, APlantedLinkIsRefused) {
  // Covers both a link that points at an existing file and a dangling link whose target does not
  // exist yet.
  for (const bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "an existing file" : "a file yet to be made");
    TempDir dir;
    TempDir outside;
    const auto target = outside / "victim.db";
    // The target is created empty, so its size can later prove that nothing was written through
    // the link.
    if (target_exists) corvane::test::write_file(target, "");
    std::filesystem::create_symlink(target, dir / "arbitrage.db");
    core::Database db(dir / "arbitrage.db");
    try {
      db.init_db();
      ADD_FAILURE() << "opened through the link";
    } catch (const std::exception& e) {
      // The error text must name the symbolic link. e.what() is streamed so that a mismatch shows
      // the actual message.
      EXPECT_NE(std::string(e.what()).find("символическая ссылка"), std::string::npos) << e.what();
    }
    // A dangling target must not be created by opening through the link, and an existing one must
    // keep its size of 0.
    EXPECT_EQ(std::filesystem::exists(target), target_exists);
    if (target_exists) {
      EXPECT_EQ(std::filesystem::file_size(target), 0u);
    }
  }
}

// A writer holding its transaction open must not stall readers (write-ahead log).
TEST_F(DatabaseTest, ReadersAreNotBlockedByAnOpenWriteTransaction) {
  // Committed before the writer starts, so the reader has a pending trade to see.
  trade("Held", "pending");
  auto writer = db.get_conn();
  // EXCLUSIVE: without the write-ahead log this would lock every reader out.
  SQLite::Transaction tx(writer, SQLite::TransactionBehavior::EXCLUSIVE);
  // This change is never committed. When tx goes out of scope uncommitted, SQLiteCpp rolls it
  // back.
  writer.exec("UPDATE trades SET status = 'failed'");
  const auto start = std::chrono::steady_clock::now();
  // The reader runs on its own connection and sees the committed snapshot, where the trade is
  // still pending. Under a rollback journal it would instead wait on the EXCLUSIVE lock.
  EXPECT_TRUE(db.is_already_holding("Held"));  // sees the committed state
  // The five-second bound catches a reader that waits for the lock instead of reading the
  // snapshot.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// ------------------------------------------------------------------ time and rounding

TEST(DatabaseTime, ParseTimestampAcceptsBothSeparatorsAndRejectsJunk) {
  struct Case {
    const char* text;
    std::optional<DateTime> want;
  };
  // Either a space or T separates date and time. Fractional seconds are dropped. Seconds, or the
  // whole time, may be missing. Offsets are converted to UTC: 01:59:58+02:00 minus two hours gives
  // 23:59:58 on the day before, and 20:59:58-0300 plus three hours gives 23:59:58.
  const Case cases[] = {
      {"2026-01-31 23:59:58", at(2026, 1, 31, 23, 59, 58)},
      {"2026-01-31T23:59:58", at(2026, 1, 31, 23, 59, 58)},
      {"2026-01-31T23:59:58.123456", at(2026, 1, 31, 23, 59, 58)},
      {"2026-01-31T23:59", at(2026, 1, 31, 23, 59)},
      {"2026-01-31", at(2026, 1, 31)},
      {"2026-01-31T23:59:58Z", at(2026, 1, 31, 23, 59, 58)},
      {"2026-02-01T01:59:58+02:00", at(2026, 1, 31, 23, 59, 58)},
      {"2026-01-31T20:59:58-0300", at(2026, 1, 31, 23, 59, 58)},
      {"", std::nullopt},
      {"soon", std::nullopt},
      {"2026-02-30 10:00:00", std::nullopt},
      {"2026-01-31 24:00:00", std::nullopt},
      {"2026-01-31X10:00:00", std::nullopt},
      {"2026-01-31 10:00:00 ", std::nullopt},
      {"26-01-31 10:00:00", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_timestamp(c.text), c.want) << c.text;
  // format_timestamp, with a space, is the form stored stamps take. format_iso, with a T, is the
  // form save_tradable_at writes.
  EXPECT_EQ(core::format_timestamp(at(2026, 3, 4, 5, 6, 7)), "2026-03-04 05:06:07");
  EXPECT_EQ(core::format_iso(at(2026, 3, 4, 5, 6, 7)), "2026-03-04T05:06:07");
}

TEST(DatabaseRounding, Round2RoundsTheBinaryValueHalfToEven) {
  struct Case {
    double in, want;
  };
  // 0.125 and 0.375 are exact binary ties and go to the even cent, 0.12 and 0.38. Other cases
  // depend on the double lying just above or below the written decimal. -0.001 gives -0.0, which
  // compares equal to 0.0. Large values such as 1e16 come back unchanged.
  const Case cases[] = {{2.675, 2.67}, {2.345, 2.35},   {1.005, 1.0},    {0.125, 0.12},
                        {0.375, 0.38}, {-2.675, -2.67}, {10.005, 10.01}, {1.234, 1.23},
                        {3.579, 3.58}, {-0.001, -0.0},  {1e16, 1e16},    {0.0, 0.0}};
  for (const auto& c : cases)
    EXPECT_EQ(core::round2(c.in), c.want) << c.in;
}

TEST_F(DatabaseTest, UtcnowComesFromTheInjectedClock) {
  // The fixture clock starts at 2027-01-15 08:00:00, so advancing it 90 minutes makes the
  // formatted time 09:30:00.
  EXPECT_EQ(db.utcnow(), now());
  clock.advance(90min);
  EXPECT_EQ(core::format_timestamp(db.utcnow()), "2027-01-15 09:30:00");
}

// ------------------------------------------------------------------ trades

TEST_F(DatabaseTest, SaveTradeStoresTheOpportunityAsPending) {
  // Buy price 1500.5 and sell price 1700.25 are stored as given. Their difference is not used for
  // profit.
  auto opp = make_opp("M4A4 | Howl (Field-Tested)", 1500.5, 1700.25, "waxpeer");
  opp.item_id = "abc-1";
  const auto id = db.save_trade(opp);
  // The second argument overrides the default status, pending. Ids are assigned in increasing
  // order.
  const auto plain = db.save_trade(make_opp("No item id"), "bought");
  EXPECT_GT(plain, id);

  auto conn = db.get_conn();
  SQLite::Statement st(
      conn,
      "SELECT name, buy_price, buy_platform, item_id, sell_price, sell_platform, "
      "profit_pct, profit_usd, volume, status, bought_at FROM trades WHERE id = ?");
  st.bind(1, id);
  ASSERT_TRUE(st.executeStep());
  EXPECT_EQ(st.getColumn(0).getString(), "M4A4 | Howl (Field-Tested)");
  EXPECT_EQ(st.getColumn(1).getDouble(), 1500.5);
  EXPECT_EQ(st.getColumn(2).getString(), "waxpeer");
  EXPECT_EQ(st.getColumn(3).getString(), "abc-1");
  EXPECT_EQ(st.getColumn(4).getDouble(), 1700.25);
  EXPECT_EQ(st.getColumn(5).getString(), "waxpeer");
  // profit_pct 14.0, profit_usd 1.4 and volume 55 are copied from the opportunity, not recomputed
  // from the two prices, which differ by 199.75.
  EXPECT_EQ(st.getColumn(6).getDouble(), 14.0);
  EXPECT_EQ(st.getColumn(7).getDouble(), 1.4);
  EXPECT_EQ(st.getColumn(8).getInt64(), 55);
  EXPECT_EQ(st.getColumn(9).getString(), "pending");
  EXPECT_TRUE(parse_timestamp(st.getColumn(10).getString()));
  // The plain opportunity's item_id is stored as NULL, which the text helper returns as nullopt.
  EXPECT_EQ(text("SELECT item_id FROM trades WHERE id = ?", plain), std::nullopt);
  EXPECT_EQ(text("SELECT status FROM trades WHERE id = ?", plain), "bought");
}

// A purchase is booked with the time its request went out, whenever the booking happens,
// and only once: an intent already booked books nothing.
TEST_F(DatabaseTest, ABookedPurchaseCarriesTheTimeOfItsIntentAndIsBookedOnce) {
  // The intent is stamped at the fixture time, 08:00.
  const auto intent = db.save_purchase_intent(make_opp("AK-47 | Redline (Field-Tested)"));
  clock.advance(4h);
  const auto trade = db.book_purchase(intent, make_opp("AK-47 | Redline (Field-Tested)"));
  ASSERT_TRUE(trade);
  // The trade takes the intent's time, 08:00, not the booking time four hours later, 12:00.
  EXPECT_EQ(text("SELECT bought_at FROM trades WHERE id = ?", *trade), "2027-01-15 08:00:00");
  // Booking consumes the intent, so it is no longer listed.
  EXPECT_TRUE(db.get_purchase_intents().empty());
  EXPECT_EQ(db.get_trade_buy_price(*trade), 10.0);

  // A second booking of a consumed intent returns nullopt and inserts no trade, so a retried
  // booking cannot count a purchase twice.
  EXPECT_EQ(db.book_purchase(intent, make_opp("AK-47 | Redline (Field-Tested)")), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trades"), 1);
  // Without an intent (0) it books at the time of booking.
  const auto plain = db.book_purchase(0, make_opp("AWP | Asiimov (Field-Tested)"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(text("SELECT bought_at FROM trades WHERE id = ?", *plain), "2027-01-15 12:00:00");
  // An id past the last trade has no buy price.
  EXPECT_EQ(db.get_trade_buy_price(*plain + 1), std::nullopt);
}

TEST_F(DatabaseTest, DeliveredFailedAndRestoredFollowTheLifeCycle) {
  const auto id = trade("Glove", "pending", "2027-01-10 08:00:00");
  // Delivery moves a pending trade to bought and stamps delivered_at.
  db.mark_trade_delivered(id);
  EXPECT_EQ(text("SELECT status FROM trades WHERE id = ?", id), "bought");
  ASSERT_TRUE(text("SELECT delivered_at FROM trades WHERE id = ?", id));
  exec("UPDATE trades SET delivered_at = '2027-01-11 08:00:00' WHERE id = ?", id);
  db.mark_trade_delivered(id);  // the first confirmation wins
  EXPECT_EQ(text("SELECT delivered_at FROM trades WHERE id = ?", id), "2027-01-11 08:00:00");

  // A failed trade no longer counts as held under its name.
  db.mark_trade_failed(id);
  EXPECT_FALSE(db.is_already_holding("Glove"));
  // Restoring keeps the existing delivered_at, 2027-01-11, rather than stamping a new one.
  db.restore_trade_to_bought(id);
  EXPECT_EQ(text("SELECT status FROM trades WHERE id = ?", id), "bought");
  EXPECT_EQ(text("SELECT delivered_at FROM trades WHERE id = ?", id), "2027-01-11 08:00:00");

  // A failed trade never delivered takes its purchase time as the delivery time.
  const auto never = trade("Never", "failed", "2027-01-09 07:00:00");
  db.restore_trade_to_bought(never);
  EXPECT_EQ(text("SELECT status FROM trades WHERE id = ?", never), "bought");
  EXPECT_EQ(text("SELECT delivered_at FROM trades WHERE id = ?", never), "2027-01-09 07:00:00");

  // Restoring affects only failed trades. Pending and sold trades keep their status and gain no
  // delivered_at.
  for (const char* status : {"pending", "sold"}) {
    const auto other = trade(std::string("Restore ") + status, status);
    db.restore_trade_to_bought(other);
    EXPECT_EQ(text("SELECT status FROM trades WHERE id = ?", other), status) << status;
    EXPECT_EQ(text("SELECT delivered_at FROM trades WHERE id = ?", other), std::nullopt) << status;
  }
}

TEST_F(DatabaseTest, SaveAssetIdKeepsTheFirstNonEmptyId) {
  const auto id = trade("Case");
  // An empty id is ignored, and the column stays NULL.
  db.save_asset_id(id, "");
  EXPECT_EQ(text("SELECT asset_id FROM trades WHERE id = ?", id), std::nullopt);
  db.save_asset_id(id, "1001");
  // Once an id is stored, later ids are ignored.
  db.save_asset_id(id, "2002");
  EXPECT_EQ(text("SELECT asset_id FROM trades WHERE id = ?", id), "1001");

  const auto blank = trade("Blank");
  // A stored empty string counts as unset, so the next non-empty id replaces it.
  exec("UPDATE trades SET asset_id = '' WHERE id = ?", blank);
  db.save_asset_id(blank, "3003");
  EXPECT_EQ(text("SELECT asset_id FROM trades WHERE id = ?", blank), "3003");
}

// What a Steam confirmation may give away: listed assets, and sold ones; nothing merely held.
TEST_F(DatabaseTest, AssetMeantToLeaveOnlyWhenListedOrSold) {
  // Delivered with asset 100 but never listed. This is the case that must not be given away.
  const auto held = trade("Held");
  db.mark_trade_delivered(held);
  db.save_asset_id(held, "100");
  // The trade records asset 200 while its listing carries 201. The check matches listing rows'
  // asset ids, not a bought trade's own asset_id.
  const auto listed = trade("Listed");
  db.save_asset_id(listed, "200");
  db.save_listing(listed, "Listed", "201", 5.0, 5.0, "waxpeer");
  const auto sold = trade("Sold");
  db.save_asset_id(sold, "300");
  const auto row = db.save_listing(sold, "Sold", "300", 7.0, 7.0, "shadowpay");
  // Selling deletes the listing row, so "300" can only be found through the sold trade's asset_id.
  db.mark_listing_sold(row, 7.0, 6.79);

  EXPECT_FALSE(db.is_asset_listed_or_sold("100")) << "bought, not listed";
  EXPECT_FALSE(db.is_asset_listed_or_sold("200")) << "the trade's own id, another copy listed";
  EXPECT_TRUE(db.is_asset_listed_or_sold("201")) << "listed copy";
  EXPECT_TRUE(db.is_asset_listed_or_sold("300")) << "sold: its listing row is gone";
  EXPECT_FALSE(db.is_asset_listed_or_sold("")) << "no id";
  EXPECT_FALSE(db.is_asset_listed_or_sold("999")) << "unknown";
}

TEST_F(DatabaseTest, TradableAtIsStoredAsIsoAndReadBackOrAbsent) {
  const auto id = trade("Hold");
  EXPECT_EQ(db.get_tradable_at(id), std::nullopt);
  // Stored in ISO form with a T and read back as the same instant.
  db.save_tradable_at(id, at(2027, 1, 22, 8, 0, 1));
  EXPECT_EQ(text("SELECT tradable_at FROM trades WHERE id = ?", id), "2027-01-22T08:00:01");
  EXPECT_EQ(db.get_tradable_at(id), at(2027, 1, 22, 8, 0, 1));

  // The string_view overload with empty text writes nothing.
  db.save_tradable_at(id, std::string_view(""));  // nothing to store: keeps the old value
  EXPECT_EQ(db.get_tradable_at(id), at(2027, 1, 22, 8, 0, 1));
  // Text is stored verbatim. The space-separated form still parses on read.
  db.save_tradable_at(id, "2027-01-23 09:00:00");
  EXPECT_EQ(text("SELECT tradable_at FROM trades WHERE id = ?", id), "2027-01-23 09:00:00");
  EXPECT_EQ(db.get_tradable_at(id), at(2027, 1, 23, 9));
  // Unparseable text is still stored, but it reads back as nullopt rather than an error.
  db.save_tradable_at(id, "after the hold");
  EXPECT_EQ(text("SELECT tradable_at FROM trades WHERE id = ?", id), "after the hold");
  EXPECT_EQ(db.get_tradable_at(id), std::nullopt);
  EXPECT_EQ(db.get_tradable_at(9999), std::nullopt);
}

TEST_F(DatabaseTest, TradebanStartPrefersDeliveryOverPurchaseTime) {
  const auto id = trade("Ban", "pending", "2027-01-01 00:00:00");
  // With no delivered_at, the tradeban start is bought_at.
  EXPECT_EQ(db.get_tradeban_start(id), at(2027, 1, 1));
  EXPECT_EQ(db.get_trade_bought_at(id), at(2027, 1, 1));
  exec("UPDATE trades SET delivered_at = '2027-01-02 03:04:05' WHERE id = ?", id);
  // Once delivered_at is set, it takes precedence over bought_at.
  EXPECT_EQ(db.get_tradeban_start(id), at(2027, 1, 2, 3, 4, 5));
  exec("UPDATE trades SET delivered_at = NULL, bought_at = NULL WHERE id = ?", id);
  // With both times NULL, or with an unknown trade, both getters return nullopt.
  EXPECT_EQ(db.get_tradeban_start(id), std::nullopt);
  EXPECT_EQ(db.get_trade_bought_at(id), std::nullopt);
  EXPECT_EQ(db.get_tradeban_start(4242), std::nullopt);
}

TEST_F(DatabaseTest, HoldingCountsPendingAndBoughtTradesOfExactlyThatName) {
  trade("Only Failed", "failed");
  trade("Only Failed", "sold");
  trade("Waiting", "pending");
  trade("In Stock", "bought");
  EXPECT_FALSE(db.is_already_holding("Only Failed"));
  EXPECT_TRUE(db.is_already_holding("Waiting"));
  EXPECT_TRUE(db.is_already_holding("In Stock"));
  // The name must match exactly, case included, and only pending or bought trades count.
  EXPECT_FALSE(db.is_already_holding("in stock"));
  EXPECT_FALSE(db.is_already_holding("Unknown"));
}

TEST_F(DatabaseTest, TradeListsByStatusKeepStorageOrderAndDuplicates) {
  // p1 is stored first but has the later bought_at, 2027-01-01, against 2026-12-01 for p2. This
  // lets the tests tell id order from time order.
  const auto p1 = trade("P", "pending", "2027-01-01 00:00:00");
  const auto f1 = trade("F", "failed");
  const auto b1 = trade("B", "bought");
  const auto p2 = trade("P", "pending", "2026-12-01 00:00:00");
  trade("B", "bought");
  trade("S", "sold");

  // Lists come back in id order, not sorted by bought_at.
  auto pending = db.get_pending_trades();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].id, p1);
  EXPECT_EQ(pending[0].name, "P");
  EXPECT_EQ(pending[0].buy_platform, "waxpeer");
  EXPECT_EQ(pending[0].bought_at, "2027-01-01 00:00:00");
  EXPECT_EQ(pending[1].id, p2);
  auto failed = db.get_failed_trades();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].id, f1);

  EXPECT_EQ(db.get_bought_trade_names(), (std::vector<std::string>{"B", "B"}));
  // Open names are the pending and bought trades in id order: p1, b1, p2 and the second B.
  // Duplicates are kept.
  EXPECT_EQ(db.get_open_trade_names(), (std::vector<std::string>{"P", "B", "P", "B"}));
  EXPECT_EQ(db.get_trade_id_by_name("P"), p1);  // newest bought_at, not newest id
  // Only pending or bought trades are found by name. Failed and sold trades give nullopt.
  EXPECT_EQ(db.get_trade_id_by_name("F"), std::nullopt);
  EXPECT_EQ(db.get_trade_id_by_name("S"), std::nullopt);

  auto plan = db.get_trade_sell_plan(b1);
  // 12.0 and csfloat are the values the trade helper stores by default.
  EXPECT_EQ(plan.sell_price, 12.0);
  EXPECT_EQ(plan.sell_platform, "csfloat");
  // An unknown trade yields an empty plan rather than throwing.
  auto none = db.get_trade_sell_plan(777);
  EXPECT_EQ(none.sell_price, std::nullopt);
  EXPECT_EQ(none.sell_platform, std::nullopt);
}

TEST_F(DatabaseTest, UnlistedBoughtTradesSkipListedUnsellableAndNotBought) {
  const auto ready = trade("Ready");
  db.save_asset_id(ready, "5");
  const auto listed = trade("Listed");
  db.save_listing(listed, "Listed", "6", 12.0, 12.0, "csfloat");
  // Even a listing row with price -1, which get_active_listings leaves out, hides its trade from
  // the unlisted set.
  const auto dead = trade("Dead Row");
  exec("INSERT INTO active_listings (trade_id, name, listed_price) VALUES (?, 'Dead Row', -1)",
       dead);
  // Free, with a zero fifth argument, and No Platform, with sell_platform NULL, are both left out,
  // as are pending and sold trades.
  trade("Free", "bought", std::nullopt, 10.0, 0.0);
  const auto no_platform = trade("No Platform");
  exec("UPDATE trades SET sell_platform = NULL WHERE id = ?", no_platform);
  trade("Pending", "pending");
  trade("Sold", "sold");
  // Hand-made listings, one with no trade id at all, must not hide the others.
  db.save_listing(0, "By Hand", "7", 3.0, 3.0, "waxpeer");
  exec("INSERT INTO active_listings (trade_id, name, listed_price) VALUES (NULL, 'Odd', 1.0)");

  auto rows = db.get_unlisted_bought_trades();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, ready);
  EXPECT_EQ(rows[0].name, "Ready");
  EXPECT_EQ(rows[0].sell_price, 12.0);
  EXPECT_EQ(rows[0].sell_platform, "csfloat");
  EXPECT_EQ(rows[0].asset_id, "5");
  EXPECT_EQ(rows[0].buy_platform, "waxpeer");

  // The first live row is the Listed trade's, because the -1 row is not returned. Removing it
  // makes that trade unlisted again, next to Ready.
  db.remove_listing(db.get_active_listings().at(0).id);  // "Listed" is unlisted again
  EXPECT_EQ(db.get_unlisted_bought_trades().size(), 2u);
}

TEST_F(DatabaseTest, PurchaseInfoMatchesByAssetThenNormalisedNameThenRawName) {
  // The sold trade, buy 40, is reachable only through its listing's asset 900, since its own
  // asset_id is never set.
  const auto old_sold = trade("AWP | Asiimov (Field-Tested)", "sold", "2027-01-01 00:00:00", 40.0);
  db.save_listing(old_sold, "AWP | Asiimov (Field-Tested)", "900", 50.0, 50.0, "csfloat");
  trade("AWP | Asiimov (Field-Tested)", "bought", "2027-01-05 00:00:00", 41.0);
  trade("AWP | Asiimov (Field-Tested)", "pending", "2027-01-03 00:00:00", 42.0);
  trade("AWP | Asiimov (Field-Tested)", "failed", "2027-01-09 00:00:00", 43.0);
  trade("  Spaced  Name ", "bought", std::nullopt, 7.0);

  struct Case {
    const char* label;
    std::string name;
    std::optional<std::string_view> asset;
    std::optional<double> want_buy;
  };
  const Case cases[] = {
      {"asset wins, any status", "AWP | Asiimov (Field-Tested)", "900", 40.0},
      {"unknown asset falls back to the newest held", "AWP | Asiimov (Field-Tested)", "1", 41.0},
      {"empty asset counts as none", "AWP | Asiimov (Field-Tested)", "", 41.0},
      {"name is normalised", "  AWP |  Asiimov (Field-Tested)\t", std::nullopt, 41.0},
      {"raw name as last resort", "  Spaced  Name ", std::nullopt, 7.0},
      {"nothing matches", "By hand", "31337", std::nullopt},
  };
  for (const auto& c : cases) {
    auto info = db.get_purchase_info(c.name, c.asset);
    if (!c.want_buy) {
      EXPECT_FALSE(info) << c.label;
      continue;
    }
    ASSERT_TRUE(info) << c.label;
    EXPECT_EQ(info->buy_price, c.want_buy) << c.label;
  }
  // All fields come from the sold trade: the helper's defaults, its 01-01 time and its status.
  auto full = db.get_purchase_info("AWP | Asiimov (Field-Tested)", "900");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->buy_platform, "waxpeer");
  EXPECT_EQ(full->sell_price, 12.0);
  EXPECT_EQ(full->sell_platform, "csfloat");
  EXPECT_EQ(full->profit_usd, 1.4);
  EXPECT_EQ(full->profit_pct, 14.0);
  EXPECT_EQ(full->bought_at, "2027-01-01 00:00:00");
  EXPECT_EQ(full->status, "sold");
}

// ------------------------------------------------------------------ listings

// A new row takes over only the row it names (a move, a relist); another live row of the same
// asset is a listing someone else made and stays booked.
TEST_F(DatabaseTest, ListingTheSameAssetAgainReplacesOnlyTheRowItNames) {
  const auto id = trade("Knife");
  // The first row carries market id CF-1 for asset 42.
  const auto first = db.save_listing(id, "Knife", "42", 100.0, 100.0, "csfloat", "CF-1");
  // A hand-made row for the same asset is kept alongside the first, not in place of it.
  const auto panel = db.save_listing(0, "Knife", "42", 97.0, 97.0, "shadowpay");
  EXPECT_EQ(db.get_active_listings().size(), 2u) << "a second row never deletes the first";
  db.remove_listing(panel);
  const auto second =
      db.save_listing(id, "Knife", "42", 98.0, 99.0, "waxpeer", std::nullopt, first);
  db.save_listing(0, "Other", "43", 5.0, 5.0, "csfloat");

  auto rows = db.get_active_listings();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].id, first);
  EXPECT_EQ(rows[0].id, second);
  EXPECT_EQ(rows[0].trade_id, id);
  EXPECT_EQ(rows[0].name, "Knife");
  EXPECT_EQ(rows[0].listing_id, std::nullopt);
  EXPECT_EQ(rows[0].asset_id, "42");
  EXPECT_EQ(rows[0].listed_price, 98.0);
  EXPECT_EQ(rows[0].target_price, 99.0);
  EXPECT_EQ(rows[0].platform, "waxpeer");
  EXPECT_TRUE(rows[0].listed_at && parse_timestamp(*rows[0].listed_at));
  EXPECT_EQ(rows[0].last_drop_at, std::nullopt);
  EXPECT_EQ(rows[0].drop_count, 0);
  EXPECT_EQ(rows[0].seen_active, 0);
  EXPECT_EQ(rows[1].asset_id, "43");
}

// Without an asset id there is nothing to de-duplicate by: other hand-made rows must survive.
TEST_F(DatabaseTest, ListingWithoutAssetIdKeepsOtherRowsWithoutOne) {
  // Two rows without an asset id must not replace each other.
  db.save_listing(0, "Sticker A", "", 1.0, 1.0, "waxpeer");
  db.save_listing(0, "Sticker B", "", 2.0, 2.0, "waxpeer");
  EXPECT_EQ(db.get_active_listings().size(), 2u);
}

TEST_F(DatabaseTest, ListingObservationsKeepTheirFirstValueUntilCleared) {
  const auto id = db.save_listing(0, "Gloves", "9", 50.0, 50.0, "csfloat");
  // Seen sets the flag. Off-market and missing stamp the current time only while their column is
  // NULL.
  db.mark_listing_seen(id);
  db.mark_listing_off_market(id);
  db.mark_listing_missing(id);
  exec(
      "UPDATE active_listings SET off_market_since = '2027-01-01 00:00:00', "
      "missing_since = '2027-01-02 00:00:00' WHERE id = ?",
      id);
  // With the columns already set, repeated marks keep the earlier times.
  db.mark_listing_off_market(id);
  db.mark_listing_missing(id);
  auto row = db.get_active_listings().at(0);
  EXPECT_EQ(row.seen_active, 1);
  EXPECT_EQ(row.off_market_since, "2027-01-01 00:00:00");
  EXPECT_EQ(row.missing_since, "2027-01-02 00:00:00");

  // Clearing sets both columns back to NULL, so a later mark stamps again.
  db.clear_listing_off_market(id);
  db.clear_listing_missing(id);
  row = db.get_active_listings().at(0);
  EXPECT_EQ(row.off_market_since, std::nullopt);
  EXPECT_EQ(row.missing_since, std::nullopt);
}

TEST_F(DatabaseTest, PriceDropCountsWhileManualSyncOnlyMovesThePrice) {
  const auto id = db.save_listing(0, "Rifle", "11", 20.0, 20.0, "marketcsgo", "M-11");
  // Each price update counts a drop and stamps last_drop_at. Two updates give drop_count 2.
  db.update_listing_price(id, 19.0);
  db.update_listing_price(id, 18.05);
  auto row = db.get_active_listings().at(0);
  EXPECT_EQ(row.listed_price, 18.05);
  EXPECT_EQ(row.drop_count, 2);
  ASSERT_TRUE(row.last_drop_at);
  exec("UPDATE active_listings SET last_drop_at = '2027-01-01 00:00:00' WHERE id = ?", id);

  // Sync returns the number of rows it changed. It matches on platform and market id, and it
  // changes only the price.
  EXPECT_EQ(db.sync_listing_price("marketcsgo", "M-11", "11", 25.0), 1);
  // An unknown market id falls back to matching by asset id.
  EXPECT_EQ(db.sync_listing_price("marketcsgo", "nope", "11", 26.0), 1);  // falls back to asset
  // With no market id and no asset id, nothing matches and nothing changes.
  EXPECT_EQ(db.sync_listing_price("marketcsgo", std::nullopt, std::nullopt, 27.0), 0);
  EXPECT_EQ(db.sync_listing_price("csfloat", "M-11", "11", 28.0), 0);  // other platform
  row = db.get_active_listings().at(0);
  // The price is 26 because the calls with 27 and 28 matched no row.
  EXPECT_EQ(row.listed_price, 26.0);
  EXPECT_EQ(row.drop_count, 2);
  EXPECT_EQ(row.last_drop_at, "2027-01-01 00:00:00");
}

TEST_F(DatabaseTest, RemoveByRefTriesTheMarketIdThenTheAssetId) {
  db.save_listing(0, "A", "100", 1.0, 1.0, "csfloat", "CF-100");
  db.save_listing(0, "B", "200", 1.0, 1.0, "csfloat");
  db.save_listing(0, "C", "300", 1.0, 1.0, "waxpeer");

  // A call with neither reference, or with both empty, deletes nothing.
  EXPECT_EQ(db.remove_listing_by_ref("csfloat", std::nullopt, std::nullopt), 0);
  EXPECT_EQ(db.remove_listing_by_ref("csfloat", "", ""), 0);
  EXPECT_EQ(db.remove_listing_by_ref("waxpeer", std::nullopt, "200"), 0);  // other platform
  // The market id match deletes only A. B, which holds asset 200, survives this call.
  EXPECT_EQ(db.remove_listing_by_ref("csfloat", "CF-100", "200"), 1);      // the id match only
  // An unknown market id falls back to asset 200, which deletes B and leaves only C.
  EXPECT_EQ(db.remove_listing_by_ref("csfloat", "no-such", "200"), 1);
  auto rows = db.get_active_listings();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "C");
}

TEST_F(DatabaseTest, ReplacingThePlatformKeepsTheTradeListed) {
  const auto id = trade("Moved");
  db.save_listing(id, "Moved", "55", 30.0, 30.0, "csfloat", "CF-55");
  // The row moves in place: the trade and asset stay, the platform and market id change, and both
  // prices become 29.5.
  db.replace_listing_platform("csfloat", "CF-55", "55", "waxpeer", "WX-1", 29.5, "Moved");

  auto rows = db.get_active_listings();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].trade_id, id);
  EXPECT_EQ(rows[0].platform, "waxpeer");
  EXPECT_EQ(rows[0].listing_id, "WX-1");
  EXPECT_EQ(rows[0].asset_id, "55");
  EXPECT_EQ(rows[0].listed_price, 29.5);
  EXPECT_EQ(rows[0].target_price, 29.5);
  EXPECT_TRUE(db.get_unlisted_bought_trades().empty());

  // Found by asset id when the market id is unknown; unrecorded listings get trade id 0.
  db.replace_listing_platform("waxpeer", "??", "55", "shadowpay", std::nullopt, 29.0, "Moved");
  rows = db.get_active_listings();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].trade_id, id);
  EXPECT_EQ(rows[0].listing_id, std::nullopt);
  // No csfloat row matches "X", so a new row is inserted with trade id 0 and an empty asset id. It
  // comes second in order.
  db.replace_listing_platform("csfloat", "X", std::nullopt, "waxpeer", "WX-2", 4.0, "Unknown");
  rows = db.get_active_listings();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].trade_id, 0);
  EXPECT_EQ(rows[1].asset_id, "");
}

TEST_F(DatabaseTest, MarkListingSoldBooksTheSaleOnceAndDeletesTheRow) {
  struct Case {
    const char* label;
    std::optional<double> buy_price;  // nothing: no trade linked
    const char* status;
    double sold, net;
    core::SaleResult want;
    const char* want_status;
    std::optional<double> want_usd, want_pct, want_sell;
  };
  const Case cases[] = {
      {"net proceeds, rounded",
       10.0,
       "bought",
       12.5,
       11.875,
       {10.0, 1.88, 18.8},
       "sold",
       1.88,
       18.8,
       12.5},
      {"loss", 3.0, "bought", 2.0, 1.99, {3.0, -1.01, -33.67}, "sold", -1.01, -33.67, 2.0},
      {"free item keeps the plan", 0.0, "bought", 5.0, 4.9, {0.0, {}, {}}, "sold", 1.4, 14.0, 5.0},
      {"already sold stays",
       10.0,
       "sold",
       99.0,
       99.0,
       {10.0, 89.0, 890.0},
       "sold",
       1.4,
       14.0,
       12.0},
      {"hand-made listing", std::nullopt, nullptr, 9.0, 9.0, {}, nullptr, {}, {}, {}},
  };
  for (const auto& c : cases) {
    std::int64_t trade_id = 0;
    if (c.buy_price) trade_id = trade(c.label, c.status, std::nullopt, *c.buy_price);
    const auto lid = db.save_listing(trade_id, c.label, c.label, 20.0, 20.0, "csfloat");
    auto got = db.mark_listing_sold(lid, c.sold, c.net);
    EXPECT_EQ(got.buy_price, c.want.buy_price) << c.label;
    EXPECT_EQ(got.profit_usd, c.want.profit_usd) << c.label;
    EXPECT_EQ(got.profit_pct, c.want.profit_pct) << c.label;
    EXPECT_EQ(count("SELECT COUNT(*) FROM active_listings WHERE id = ?", lid), 0) << c.label;
    if (!trade_id) continue;
    EXPECT_EQ(text("SELECT status FROM trades WHERE id = ?", trade_id), c.want_status) << c.label;
    EXPECT_EQ(real("SELECT profit_usd FROM trades WHERE id = ?", trade_id), c.want_usd) << c.label;
    EXPECT_EQ(real("SELECT profit_pct FROM trades WHERE id = ?", trade_id), c.want_pct) << c.label;
    EXPECT_EQ(real("SELECT sell_price FROM trades WHERE id = ?", trade_id), c.want_sell) << c.label;
  }

  // NULL buy price, gross price as proceeds, and a second booking of the same row.
  const auto id = trade("Unknown cost");
  // A NULL buy price gives no profit figures and leaves the stored profit_usd at 1.4, while
  // sold_at is still stamped.
  exec("UPDATE trades SET buy_price = NULL WHERE id = ?", id);
  const auto lid = db.save_listing(id, "Unknown cost", "u", 8.0, 8.0, "waxpeer");
  auto got = db.mark_listing_sold(lid, 8.0);
  EXPECT_EQ(got.buy_price, std::nullopt);
  EXPECT_EQ(got.profit_usd, std::nullopt);
  EXPECT_EQ(real("SELECT profit_usd FROM trades WHERE id = ?", id), 1.4);
  EXPECT_TRUE(text("SELECT sold_at FROM trades WHERE id = ?", id));
  exec("UPDATE trades SET sold_at = '2027-01-01 00:00:00' WHERE id = ?", id);
  // The listing row is already gone, so a second sale returns an empty result and leaves sold_at
  // and sell_price untouched.
  got = db.mark_listing_sold(lid, 500.0);
  EXPECT_EQ(got.buy_price, std::nullopt);
  EXPECT_EQ(text("SELECT sold_at FROM trades WHERE id = ?", id), "2027-01-01 00:00:00");
  EXPECT_EQ(real("SELECT sell_price FROM trades WHERE id = ?", id), 8.0);
}

TEST_F(DatabaseTest, OlderMarkSoldKeepsTheRowButNotLive) {
  const auto id = trade("Legacy");
  const auto lid = db.save_listing(id, "Legacy", "l", 8.0, 8.0, "waxpeer");
  // mark_sold keeps the listing row with price -1, which hides it from the active list, and books
  // the sale at 9.5 without recomputing profit.
  db.mark_sold(lid, id, 9.5);
  EXPECT_TRUE(db.get_active_listings().empty());
  EXPECT_EQ(real("SELECT listed_price FROM active_listings WHERE id = ?", lid), -1.0);
  EXPECT_EQ(text("SELECT status FROM trades WHERE id = ?", id), "sold");
  EXPECT_EQ(real("SELECT sell_price FROM trades WHERE id = ?", id), 9.5);
  EXPECT_EQ(real("SELECT profit_usd FROM trades WHERE id = ?", id), 1.4);
}

TEST_F(DatabaseTest, StaleListingsAreConfirmedRowsPastTheInterval) {
  // Linked rows return this trade's buy price, 33. Rows with trade id 0 return nullopt.
  const auto id = trade("Stale", "bought", std::nullopt, 33.0);
  struct Row {
    const char* name;
    std::int64_t trade_id;
    int seen;
    std::chrono::seconds listed_ago;
    std::optional<std::chrono::seconds> dropped_ago;
    double price;
  };
  const Row rows[] = {
      {"never seen, very old", id, 0, 24h * 90, std::nullopt, 10.0},
      {"seen, listed 25h ago", id, 1, 25h, std::nullopt, 10.0},
      {"seen, 24h and 1s", 0, 1, 24h + 1s, std::nullopt, 10.0},
      {"seen, 1s short", 0, 1, 24h - 1s, std::nullopt, 10.0},
      {"old listing, recent drop", id, 1, 24h * 10, 23h, 10.0},
      {"old drop", id, 1, 24h * 10, 30h, 10.0},
      {"not live", id, 1, 24h * 10, std::nullopt, -1.0},
  };
  for (const auto& r : rows) {
    // Stamps are rewritten relative to the fixture clock through ago(), which gives a time that
    // far before now.
    const auto lid = db.save_listing(r.trade_id, r.name, r.name, 1.0, 1.0, "csfloat");
    exec("UPDATE active_listings SET seen_active = ?, listed_at = ?, listed_price = ? WHERE id = ?",
         r.seen, ago(r.listed_ago), r.price, lid);
    if (r.dropped_ago) {
      exec("UPDATE active_listings SET last_drop_at = ? WHERE id = ?", ago(*r.dropped_ago), lid);
    }
  }

  std::vector<std::string> names;
  for (const auto& s : db.get_stale_listings()) {
    names.push_back(s.name);
    EXPECT_EQ(s.buy_price, s.trade_id ? std::optional(33.0) : std::nullopt) << s.name;
  }
  // With the default interval, 24h+1s is stale and 24h-1s is not. Never-seen rows, rows with price
  // -1 and rows dropped 23h ago are excluded. A last drop takes the place of listed_at as the age.
  EXPECT_EQ(names,
            (std::vector<std::string>{"seen, listed 25h ago", "seen, 24h and 1s", "old drop"}));

  names.clear();
  // At 48h none of the ages qualifies: 25h, 24h+1s and 30h are all younger.
  for (const auto& s : db.get_stale_listings(48))
    names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{}));
  clock.advance(24h);
  // A day later the three ages become 49h, 48h+1s and 54h. The recent drop, now 47h, still stays
  // out.
  EXPECT_EQ(db.get_stale_listings(48).size(), 3u);
}

// Stamps are written on the program's clock, the one every later comparison uses: a listing
// saved a moment ago is not stale, whatever SQLite's own clock says.
TEST_F(DatabaseTest, EveryStampComesFromTheProgramClock) {
  // Every stamp below must equal this text exactly, so none may come from SQLite's
  // CURRENT_TIMESTAMP.
  const std::string now_text = core::format_timestamp(now());
  const auto id = trade("Stamped", "pending");
  const auto lid = db.save_listing(id, "Stamped", "A1", 5.0, 6.0, "csfloat");
  db.mark_listing_seen(lid);
  db.save_scan(1, 0, 0);
  db.save_balance_snapshot(1.0, 2.0, 3.0);
  db.mark_trade_delivered(id);
  db.mark_listing_off_market(lid);
  db.mark_listing_missing(lid);
  db.update_listing_price(lid, 5.5);
  const char* stamps[] = {
      "SELECT bought_at FROM trades WHERE id = 1",
      "SELECT delivered_at FROM trades WHERE id = 1",
      "SELECT listed_at FROM active_listings WHERE id = 1",
      "SELECT off_market_since FROM active_listings WHERE id = 1",
      "SELECT missing_since FROM active_listings WHERE id = 1",
      "SELECT last_drop_at FROM active_listings WHERE id = 1",
      "SELECT scanned_at FROM scan_log WHERE id = 1",
      "SELECT taken_at FROM balance_snapshots WHERE id = 1",
  };
  for (const char* sql : stamps)
    EXPECT_EQ(text(sql), now_text) << sql;
  // Off the storefront or gone from Steam, a listing is never stale: a deal may be running.
  EXPECT_TRUE(db.get_stale_listings(0).empty());
  db.clear_listing_off_market(lid);
  db.clear_listing_missing(lid);
  // update_listing_price just stamped last_drop_at, which resets the listing's age.
  EXPECT_TRUE(db.get_stale_listings(24).empty()) << "dropped a moment ago";
  clock.advance(24h + 1s);
  // One second past 24h since that drop, the row is reported.
  EXPECT_EQ(db.get_stale_listings(24).size(), 1u);

  db.mark_listing_sold(lid, 9.0);
  // sold_at uses the advanced clock, not the earlier time.
  EXPECT_EQ(text("SELECT sold_at FROM trades WHERE id = 1"), core::format_timestamp(now()));
}

TEST_F(DatabaseTest, SaveScanAppendsOneRow) {
  db.save_scan(120, 3, 1);
  db.save_scan(0, 0, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM scan_log"), 2);
  // 120 + 3 + 1 = 124 shows all three counts landed in row 1.
  EXPECT_EQ(count("SELECT items_scanned + opportunities + bought FROM scan_log WHERE id = 1"), 124);
  // The all-zero scan still gets its scanned_at stamp.
  EXPECT_TRUE(text("SELECT scanned_at FROM scan_log WHERE id = 2"));
}

}  // namespace
}  // namespace corvane::test
