/*
 * Keeps the bot's books in one SQLite file: trades, active listings, scan log and balance
 * snapshots. Each Database method that touches the file opens its own connection through get_conn.
 * Writers take the write lock at once with an IMMEDIATE transaction and commit only after every
 * statement succeeds. init_db must run before the other methods, since it creates the tables and
 * adds migrated columns. Stamps are written as "YYYY-MM-DD HH:MM:SS" text from the injected clock
 * and read back through parse_timestamp, which also accepts ISO forms with offsets.
 */
#include "core/database.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "config.h"
#include "core/database_detail.h"
#include "utils/log.h"

namespace corvane::core {

using detail::bind_text;
using detail::given;
using detail::opt_real;
using detail::opt_text;
using detail::write_by_id;
using detail::write_stamp_by_id;

namespace {

// A connection that finds the file locked waits up to ten seconds before SQLite reports it busy.
constexpr int kBusyTimeoutMs = 10'000;

// The create statements leave out the columns that arrive by migration (`missing_since`,
// `asset_id`, `tradable_at`), so new and upgraded files end with the same column order.
constexpr const char* kCreateTrades = R"(CREATE TABLE IF NOT EXISTS trades (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    buy_price REAL,
    buy_platform TEXT,
    item_id TEXT,
    sell_price REAL,
    sell_platform TEXT,
    profit_pct REAL,
    profit_usd REAL,
    volume INTEGER,
    status TEXT DEFAULT 'bought',
    bought_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    delivered_at DATETIME,
    sold_at DATETIME,
    notes TEXT
))";

constexpr const char* kCreateListings = R"(CREATE TABLE IF NOT EXISTS active_listings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    trade_id INTEGER,
    name TEXT NOT NULL,
    listing_id TEXT,
    asset_id TEXT,
    listed_price REAL,
    target_price REAL,
    platform TEXT,
    listed_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    last_drop_at DATETIME,
    drop_count INTEGER DEFAULT 0,
    seen_active INTEGER DEFAULT 0,
    off_market_since DATETIME,
    FOREIGN KEY(trade_id) REFERENCES trades(id)
))";

constexpr const char* kCreateScanLog = R"(CREATE TABLE IF NOT EXISTS scan_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scanned_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    items_scanned INTEGER,
    opportunities INTEGER,
    bought INTEGER
))";

constexpr const char* kCreateSnapshots = R"(CREATE TABLE IF NOT EXISTS balance_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    taken_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    cash_total REAL,
    listed_value REAL,
    pending_value REAL,
    grand_total REAL,
    breakdown TEXT
))";

struct Migration {
  const char* column;
  const char* alter;
};

// seen_active and off_market_since are already in kCreateListings, so on a freshly created table
// these two are skipped and only missing_since is added.
constexpr Migration kListingMigrations[] = {
    {"seen_active", "ALTER TABLE active_listings ADD COLUMN seen_active INTEGER DEFAULT 0"},
    {"off_market_since", "ALTER TABLE active_listings ADD COLUMN off_market_since DATETIME"},
    {"missing_since", "ALTER TABLE active_listings ADD COLUMN missing_since DATETIME"},
};

// delivered_at is already in kCreateTrades, so a new table gets only asset_id and tradable_at from
// here, appended in this order.
constexpr Migration kTradeMigrations[] = {
    {"delivered_at", "ALTER TABLE trades ADD COLUMN delivered_at DATETIME"},
    {"asset_id", "ALTER TABLE trades ADD COLUMN asset_id TEXT"},
    {"tradable_at", "ALTER TABLE trades ADD COLUMN tradable_at DATETIME"},
};

// Reads the column names once, then runs each missing ALTER in array order. Called inside
// init_db's transaction, so a failing ALTER rolls back the whole set-up.
void migrate(SQLite::Database& db, const char* table, const Migration* first,
             const Migration* last) {
  SQLite::Statement cols(db, "SELECT name FROM pragma_table_info(?)");
  cols.bind(1, table);
  std::vector<std::string> present;
  while (cols.executeStep())
    present.push_back(cols.getColumn(0).getString());
  for (const auto* m = first; m != last; ++m) {
    if (std::find(present.begin(), present.end(), m->column) == present.end()) db.exec(m->alter);
  }
}

// Rows come in id order, which is insertion order; the nullable columns go through opt_text.
std::vector<TradeRow> trades_with_status(const Database& self, const char* status) {
  auto db = self.get_conn();
  SQLite::Statement st(db,
                       "SELECT id, name, buy_platform, bought_at, asset_id FROM trades "
                       "WHERE status = ? ORDER BY id");
  st.bind(1, status);
  std::vector<TradeRow> out;
  while (st.executeStep()) {
    out.push_back({st.getColumn(0).getInt64(), st.getColumn(1).getString(),
                   opt_text(st.getColumn(2)), opt_text(st.getColumn(3)),
                   opt_text(st.getColumn(4))});
  }
  return out;
}

std::vector<std::string> names_where(const Database& self, const char* sql) {
  auto db = self.get_conn();
  SQLite::Statement st(db, sql);
  std::vector<std::string> out;
  while (st.executeStep())
    out.push_back(st.getColumn(0).getString());
  return out;
}

// Walks the selected columns left to right and returns the first whose text parses. For
// "delivered_at, bought_at" the delivery stamp wins and the purchase stamp is the fallback. A
// missing row, or only NULL, empty or unparsable values, gives nullopt.
std::optional<DateTime> stamp_of(const Database& self, std::int64_t trade_id, const char* sql) {
  auto db = self.get_conn();
  SQLite::Statement st(db, sql);
  st.bind(1, trade_id);
  if (!st.executeStep()) return std::nullopt;
  for (int i = 0; i < st.getColumnCount(); ++i) {
    auto text = opt_text(st.getColumn(i));
    if (!text || text->empty()) continue;
    if (auto dt = parse_timestamp(*text)) return dt;
  }
  return std::nullopt;
}

// Column order must match kFields in get_purchase_info; only the first row is read.
std::optional<PurchaseInfo> first_purchase(SQLite::Statement& st) {
  if (!st.executeStep()) return std::nullopt;
  PurchaseInfo p;
  p.buy_price = opt_real(st.getColumn(0));
  p.buy_platform = opt_text(st.getColumn(1));
  p.sell_price = opt_real(st.getColumn(2));
  p.sell_platform = opt_text(st.getColumn(3));
  p.profit_usd = opt_real(st.getColumn(4));
  p.profit_pct = opt_real(st.getColumn(5));
  p.bought_at = opt_text(st.getColumn(6));
  p.status = opt_text(st.getColumn(7));
  return p;
}

// Fallback when normalize_name throws: "  AK-47 \n" becomes "AK-47", and an all-blank name becomes
// empty.
std::string trim_blanks(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// ---- time stamp parsing

struct Cursor {
  // Parses forward over the text; a failing lit or digits call leaves pos where it was.
  std::string_view s;
  std::size_t pos = 0;

  bool at_end() const { return pos == s.size(); }
  bool peek(char c) const { return pos < s.size() && s[pos] == c; }
  bool lit(char c) {
    if (!peek(c)) return false;
    ++pos;
    return true;
  }
  // Reads exactly n digits: on "07:" digits(2) gives 7 and advances by two, while "7:" fails
  // without consuming anything.
  bool digits(int n, int& out) {
    if (pos + static_cast<std::size_t>(n) > s.size()) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
      char c = s[pos + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    pos += static_cast<std::size_t>(n);
    return true;
  }
};

}  // namespace

namespace detail {

// The statement must have exactly one placeholder, the row id.
void write_by_id(const Database& self, const char* sql, std::int64_t id) {
  auto db = self.get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement st(db, sql);
  st.bind(1, id);
  st.exec();
  tx.commit();
}

// The statement takes the current stamp as ?1 and the id as ?2.
void write_stamp_by_id(const Database& self, const char* sql, std::int64_t id) {
  auto db = self.get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement st(db, sql);
  st.bind(1, format_timestamp(self.utcnow()));
  st.bind(2, id);
  st.exec();
  tx.commit();
}

// The caller supplies the connection and owns the transaction, so the insert can share a commit
// with other writes. bought_at is bound from the clock rather than left to the column default, so
// an injected clock controls it. The row id is read on the same connection that inserted.
std::int64_t insert_trade(const Database& self, SQLite::Database& db, const Opportunity& opp,
                          std::string_view status, std::optional<std::string_view> note) {
  SQLite::Statement st(db,
                       "INSERT INTO trades (name, buy_price, buy_platform, item_id, sell_price, "
                       "sell_platform, profit_pct, profit_usd, volume, status, bought_at, notes) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  bind_text(st, 1, opp.name);
  st.bind(2, opp.buy_price);
  bind_text(st, 3, opp.buy_platform);
  detail::bind_opt_text(st, 4, opp.item_id);
  st.bind(5, opp.sell_price);
  bind_text(st, 6, opp.sell_platform);
  st.bind(7, opp.profit_pct);
  st.bind(8, opp.profit_usd);
  st.bind(9, static_cast<std::int64_t>(opp.volume));
  bind_text(st, 10, status);
  bind_text(st, 11, format_timestamp(self.utcnow()));
  detail::bind_opt_text(st, 12, note);
  st.exec();
  return db.getLastInsertRowid();
}

}  // namespace detail

// ------------------------------------------------------------------ time and rounding

std::string format_timestamp(DateTime t) {
  // Splits the time into its day and the time within it; hh_mm_ss of the remainder gives the clock
  // fields, floored to whole seconds.
  auto day = std::chrono::floor<std::chrono::days>(t);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss hms{t - day};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

// The 4-2-2 digit date puts the date-time separator at index 10, and the space there becomes 'T'.
std::string format_iso(DateTime t) {
  auto text = format_timestamp(t);
  text[10] = 'T';
  return text;
}

// Accepts a bare date, which means midnight UTC, or a date followed by 'T' or a space, then HH,
// optional :MM, optional :SS with a fraction that is dropped, then an optional Z or offset. The
// offset is subtracted: "…T10:30:00+02:00" yields 08:30 UTC.
std::optional<DateTime> parse_timestamp(std::string_view text) {
  Cursor c{text};
  int y = 0, mo = 0, d = 0;
  if (!c.digits(4, y) || !c.lit('-') || !c.digits(2, mo) || !c.lit('-') || !c.digits(2, d)) {
    return std::nullopt;
  }
  std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{unsigned(mo)},
                                  std::chrono::day{unsigned(d)}};
  // Rejects calendar-impossible dates such as month 13 or day 30 of February.
  if (!ymd.ok()) return std::nullopt;
  int h = 0, mi = 0, se = 0, offset = 0;
  if (!c.at_end()) {
    if (!c.lit('T') && !c.lit(' ')) return std::nullopt;
    if (!c.digits(2, h)) return std::nullopt;
    if (c.lit(':')) {
      if (!c.digits(2, mi)) return std::nullopt;
      if (c.lit(':')) {
        if (!c.digits(2, se)) return std::nullopt;
        if (c.lit('.') || c.lit(',')) {
          auto start = c.pos;
          int ignored = 0;
          while (c.digits(1, ignored)) {
          }
          if (c.pos == start) return std::nullopt;
        }
      }
    }
    if (c.peek('+') || c.peek('-')) {
      int sign = 1;
      if (c.lit('-')) {
        sign = -1;
      } else {
        c.lit('+');
      }
      int oh = 0, om = 0;
      if (!c.digits(2, oh)) return std::nullopt;
      // Offset minutes are read when a colon follows or any text remains, so "+05:30" and "+0530"
      // both give 5 h 30 min, while a bare "+05" means whole hours.
      if (c.lit(':') || !c.at_end()) {
        if (!c.digits(2, om)) return std::nullopt;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      offset = sign * (oh * 3600 + om * 60);
    } else {
      // Z is optional; a time without Z and without an offset is taken as UTC.
      c.lit('Z');
    }
    if (!c.at_end()) return std::nullopt;
    // Ranges are checked only after the whole text is consumed; a leap second such as :60 is
    // rejected.
    if (h > 23 || mi > 59 || se > 59) return std::nullopt;
  }
  return DateTime{std::chrono::sys_days{ymd}} + std::chrono::hours{h} + std::chrono::minutes{mi} +
         std::chrono::seconds{se} - std::chrono::seconds{offset};
}

// Formatting to two places rounds the exact binary value correctly (half to even on true ties),
// which plain nearbyint(x * 100) does not: 2.675 * 100 is exactly 267.5 in doubles.
double round2(double value) {
  // NaN, infinities and magnitudes of 1e15 and above are returned unchanged.
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) return value;
  // fmt and from_chars ignore the process locale: under a comma-decimal locale strtod would
  // stop at the "." and cut the sum to whole dollars.
  char buf[32];
  // The 32-byte buffer holds any "{:.2f}" text below 1e15. If from_chars fails, it leaves out
  // untouched, so the unrounded value is returned.
  const auto end = fmt::format_to_n(buf, sizeof buf, "{:.2f}", value).out;
  double out = value;
  std::from_chars(buf, end, out);
  return out;
}

// ------------------------------------------------------------------ set-up

Database::Database(std::filesystem::path file) : Database(std::move(file), utils::system_clock()) {}

// Only a pointer to the clock is kept, so the clock must outlive the Database.
Database::Database(std::filesystem::path file, const utils::Clock& clock)
    : file_(std::move(file)), clock_(&clock) {}

// Flooring to whole seconds keeps stored stamps equal to what parse_timestamp reads back.
DateTime Database::utcnow() const {
  return std::chrono::floor<std::chrono::seconds>(clock_->now());
}

SQLite::Database Database::get_conn() const {
  // Not through a link: a planted one must not make the books write outside the program
  // directory.
  try {
    return SQLite::Database(file_,
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOFOLLOW,
                            kBusyTimeoutMs);
  } catch (const SQLite::Exception&) {
    // Turns a refused symbolic link into a plain error; any other open failure is rethrown
    // unchanged. The error_code stops is_symlink itself from throwing.
    std::error_code ec;
    if (std::filesystem::is_symlink(file_, ec))
      throw std::runtime_error(fmt::format(
          "{} — символическая ссылка: база данных через неё не открывается", file_.string()));
    throw;
  }
}

// SQLite does not change the journal mode inside a transaction, so WAL is requested before the
// set-up transaction begins.
void Database::init_db() const {
  auto db = get_conn();
  try {
    db.exec("PRAGMA journal_mode=WAL");
  } catch (const SQLite::Exception&) {
    // Some file systems refuse WAL; the file keeps its journal mode and still works.
  }
  // All creates and migrations share one transaction; if any statement throws, the uncommitted
  // transaction rolls back on scope exit.
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec(kCreateTrades);
  db.exec(kCreateListings);
  db.exec(kCreateScanLog);
  db.exec(kCreateSnapshots);
  detail::create_intent_table(db);
  detail::create_trade_steam_table(db);
  detail::create_csfloat_offer_table(db);
  migrate(db, "active_listings", std::begin(kListingMigrations), std::end(kListingMigrations));
  migrate(db, "trades", std::begin(kTradeMigrations), std::end(kTradeMigrations));
  tx.commit();
  log::info("База данных инициализирована");
}

// ------------------------------------------------------------------ trades, writers

std::int64_t Database::save_trade(const Opportunity& opp, std::string_view status) const {
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  const auto id = detail::insert_trade(*this, db, opp, status, std::nullopt);
  tx.commit();
  return id;
}

// COALESCE keeps the first delivery stamp when called again. The status becomes 'bought' whatever
// it was, pending or failed included.
void Database::mark_trade_delivered(std::int64_t trade_id) const {
  write_stamp_by_id(*this,
                    "UPDATE trades SET status = 'bought', "
                    "delivered_at = COALESCE(delivered_at, ?1) WHERE id = ?2",
                    trade_id);
}

void Database::mark_trade_failed(std::int64_t trade_id) const {
  write_by_id(*this, "UPDATE trades SET status = 'failed' WHERE id = ?", trade_id);
}

// Affects only failed trades. A trade without a delivery stamp takes bought_at, so its trade-ban
// start has a value.
void Database::restore_trade_to_bought(std::int64_t trade_id) const {
  write_by_id(*this,
              "UPDATE trades SET status = 'bought', delivered_at = COALESCE(delivered_at, "
              "bought_at) WHERE id = ? AND status = 'failed'",
              trade_id);
}

// An empty id is ignored, and an id already stored is never overwritten: the first recorded asset
// id stays.
void Database::save_asset_id(std::int64_t trade_id, std::string_view asset_id) const {
  if (asset_id.empty()) return;
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement st(
      db, "UPDATE trades SET asset_id = ? WHERE id = ? AND (asset_id IS NULL OR asset_id = '')");
  bind_text(st, 1, asset_id);
  st.bind(2, trade_id);
  st.exec();
  tx.commit();
}

// Stored in the ISO 'T' form, unlike the space form of format_timestamp; parse_timestamp reads
// both.
void Database::save_tradable_at(std::int64_t trade_id, DateTime dt) const {
  save_tradable_at(trade_id, std::string_view(format_iso(dt)));
}

// Unlike save_asset_id, this replaces any value already stored.
void Database::save_tradable_at(std::int64_t trade_id, std::string_view text) const {
  if (text.empty()) return;
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement st(db, "UPDATE trades SET tradable_at = ? WHERE id = ?");
  bind_text(st, 1, text);
  st.bind(2, trade_id);
  st.exec();
  tx.commit();
}

// ------------------------------------------------------------------ trades, readers

std::optional<DateTime> Database::get_tradable_at(std::int64_t trade_id) const {
  return stamp_of(*this, trade_id, "SELECT tradable_at FROM trades WHERE id = ?");
}

// delivered_at first and bought_at as the fallback, through stamp_of's left-to-right search.
std::optional<DateTime> Database::get_tradeban_start(std::int64_t trade_id) const {
  return stamp_of(*this, trade_id, "SELECT delivered_at, bought_at FROM trades WHERE id = ?");
}

std::optional<DateTime> Database::get_trade_bought_at(std::int64_t trade_id) const {
  return stamp_of(*this, trade_id, "SELECT bought_at FROM trades WHERE id = ?");
}

// Exact name match only, with no normalisation; any bought or pending row counts.
bool Database::is_already_holding(std::string_view name) const {
  auto db = get_conn();
  SQLite::Statement st(db,
                       "SELECT EXISTS (SELECT 1 FROM trades WHERE name = ? "
                       "AND status IN ('bought', 'pending'))");
  bind_text(st, 1, name);
  st.executeStep();
  return st.getColumn(0).getInt() != 0;
}

std::vector<TradeRow> Database::get_pending_trades() const {
  return trades_with_status(*this, "pending");
}

std::vector<TradeRow> Database::get_failed_trades() const {
  return trades_with_status(*this, "failed");
}

std::vector<std::string> Database::get_bought_trade_names() const {
  return names_where(*this, "SELECT name FROM trades WHERE status = 'bought' ORDER BY id");
}

std::vector<std::string> Database::get_open_trade_names() const {
  return names_where(*this,
                     "SELECT name FROM trades WHERE status IN ('bought', 'pending') ORDER BY id");
}

// With several open trades of a name, the latest purchase wins, and id breaks ties in equal
// stamps.
std::optional<std::int64_t> Database::get_trade_id_by_name(std::string_view name) const {
  auto db = get_conn();
  SQLite::Statement st(db,
                       "SELECT id FROM trades WHERE name = ? AND status IN ('bought', 'pending') "
                       "ORDER BY bought_at DESC, id DESC LIMIT 1");
  bind_text(st, 1, name);
  if (!st.executeStep()) return std::nullopt;
  return st.getColumn(0).getInt64();
}

// A missing trade gives a default SellPlan.
SellPlan Database::get_trade_sell_plan(std::int64_t trade_id) const {
  auto db = get_conn();
  SQLite::Statement st(db, "SELECT sell_price, sell_platform FROM trades WHERE id = ?");
  st.bind(1, trade_id);
  if (!st.executeStep()) return {};
  return {opt_real(st.getColumn(0)), opt_text(st.getColumn(1))};
}

std::vector<UnlistedTrade> Database::get_unlisted_bought_trades() const {
  // The IS NOT NULL filter matters: one NULL in a NOT IN list makes the test unknown for every
  // trade, and no row would be returned.
  auto db = get_conn();
  // NOT IN over an uncorrelated list: SQLite reads the listing ids once into a transient index;
  // a correlated NOT EXISTS would rescan active_listings for every trade.
  SQLite::Statement st(db,
                       "SELECT t.id, t.name, t.sell_price, t.sell_platform, t.asset_id, "
                       "t.buy_platform FROM trades t WHERE t.status = 'bought' "
                       "AND t.sell_platform IS NOT NULL AND t.sell_price > 0 AND t.id NOT IN "
                       "(SELECT trade_id FROM active_listings WHERE trade_id IS NOT NULL)");
  std::vector<UnlistedTrade> out;
  while (st.executeStep()) {
    out.push_back({st.getColumn(0).getInt64(), st.getColumn(1).getString(),
                   opt_real(st.getColumn(2)), opt_text(st.getColumn(3)), opt_text(st.getColumn(4)),
                   opt_text(st.getColumn(5))});
  }
  return out;
}

// Tries the listing joined by asset id first, then the normalised name, then the name as given,
// and returns the first hit. The asset-id path does not filter on trade status.
std::optional<PurchaseInfo> Database::get_purchase_info(
    std::string_view name, std::optional<std::string_view> asset_id) const {
  constexpr const char* kFields =
      "t.buy_price, t.buy_platform, t.sell_price, t.sell_platform, t.profit_usd, t.profit_pct, "
      "t.bought_at, t.status";
  auto db = get_conn();
  // A deferred read transaction that is never committed; it ends with a rollback on scope exit,
  // which for reads changes nothing.
  SQLite::Transaction snapshot(db);  // the three look-ups see one state of the file
  if (given(asset_id)) {
    SQLite::Statement st(db, fmt::format("SELECT {} FROM trades t JOIN active_listings l "
                                         "ON l.trade_id = t.id WHERE l.asset_id = ? "
                                         "ORDER BY t.bought_at DESC, t.id DESC LIMIT 1",
                                         kFields));
    bind_text(st, 1, *asset_id);
    if (auto hit = first_purchase(st)) return hit;
  }
  std::string normalised;
  try {
    // normalize_name may throw on odd input, in which case plain whitespace trimming stands in.
    normalised = config::normalize_name(name);
  } catch (const std::exception&) {
    normalised = trim_blanks(name);
  }
  const std::string by_name = fmt::format(
      "SELECT {} FROM trades t WHERE t.name = ? AND t.status IN ('bought', 'pending') "
      "ORDER BY t.bought_at DESC, t.id DESC LIMIT 1",
      kFields);
  // When normalising leaves the name unchanged, the same query simply runs twice.
  for (const std::string& candidate : {normalised, std::string(name)}) {
    SQLite::Statement st(db, by_name);
    bind_text(st, 1, candidate);
    if (auto hit = first_purchase(st)) return hit;
  }
  return std::nullopt;
}

// ------------------------------------------------------------------ scans

void Database::save_scan(std::int64_t items_scanned, std::int64_t opportunities,
                         std::int64_t bought) const {
  // scanned_at comes from the injected clock rather than the column default.
  auto db = get_conn();
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement st(db,
                       "INSERT INTO scan_log (items_scanned, opportunities, bought, scanned_at) "
                       "VALUES (?, ?, ?, ?)");
  st.bind(1, items_scanned);
  st.bind(2, opportunities);
  st.bind(3, bought);
  bind_text(st, 4, format_timestamp(utcnow()));
  st.exec();
  tx.commit();
}

// ------------------------------------------------------------------ write check

void Database::check_writable() const {
  // A read-only file opens, reads and even passes init_db on an existing schema; only a real
  // write shows it. Rolled back, so the file is left as it was.
  auto db = get_conn();
  // The IMMEDIATE begin already asks for the write lock, and CREATE TABLE forces a real write. Any
  // refusal surfaces to the caller as a SQLite exception.
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec("CREATE TABLE corvane_write_check (x INTEGER)");
}

}  // namespace corvane::core
