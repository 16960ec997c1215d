#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/opportunity.h"
#include "utils/clock.h"

namespace corvane::core {

// A naive UTC date-time to the second, as the database stores it.
using DateTime = std::chrono::sys_seconds;

// Fraction kept by each marketplace, keyed by platform key (the shape of config::FEES).
using FeeTable = std::map<std::string, double, std::less<>>;
// Cash per marketplace for a balance snapshot.
using Breakdown = std::map<std::string, double, std::less<>>;

// "2026-01-31 23:59:59": the stored stamp form, ordered correctly by plain text comparison.
std::string format_timestamp(DateTime t);
// "2026-01-31T23:59:59": the form of `tradable_at`.
std::string format_iso(DateTime t);
// ISO 8601 date or date-time with a 'T' or blank separator; a fraction is dropped and a zone
// offset is folded into UTC. Nothing when the text is not such a date.
std::optional<DateTime> parse_timestamp(std::string_view text);

// Money rounded to cents the way the stored figures always have been: the decimal value of the
// double rounded half to even, so 2.675 (really 2.67499...) gives 2.67.
double round2(double value);

// ------------------------------------------------------------------ row records

// A `pending` or `failed` trade as delivery tracking needs it.
struct TradeRow {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> buy_platform;
  std::optional<std::string> bought_at;
  std::optional<std::string> asset_id;  // the Steam copy it holds or held
};

struct UnlistedTrade {
  std::int64_t id = 0;
  std::string name;
  std::optional<double> sell_price;
  std::optional<std::string> sell_platform;
  std::optional<std::string> asset_id;
  std::optional<std::string> buy_platform;
};

// An open trade (`bought` or `pending`) and the Steam copies it may hold.
struct TradeAssets {
  std::int64_t id = 0;
  std::string name;
  std::string status;
  std::optional<std::string> asset_id;
  // Asset ids of this name in Steam when it was bought; none: not known.
  std::optional<std::vector<std::string>> assets_before;
  bool listed = false;  // a live listing row names the trade
};

// A sale booked on the item's absence alone, not confirmed by its platform.
struct UnconfirmedSale {
  std::int64_t id = 0;
  std::string name;
  std::string asset_id;
  std::string sold_at;
};

struct SellPlan {
  std::optional<double> sell_price;
  std::optional<std::string> sell_platform;
};

struct PurchaseInfo {
  std::optional<double> buy_price;
  std::optional<std::string> buy_platform;
  std::optional<double> sell_price;
  std::optional<std::string> sell_platform;
  std::optional<double> profit_usd;
  std::optional<double> profit_pct;
  std::optional<std::string> bought_at;
  std::optional<std::string> status;
};

// A live row of `active_listings`; usable as a listing reference.
struct ListingRow {
  std::int64_t id = 0;
  std::int64_t trade_id = 0;  // 0: made by hand, no trade
  std::string name;
  std::optional<std::string> listing_id;
  std::optional<std::string> asset_id;
  double listed_price = 0.0;
  std::optional<double> target_price;
  std::optional<std::string> platform;
  std::optional<std::string> listed_at;
  std::optional<std::string> last_drop_at;
  std::int64_t drop_count = 0;
  std::int64_t seen_active = 0;
  std::optional<std::string> off_market_since;
  std::optional<std::string> missing_since;
};

struct StaleListing : ListingRow {
  std::optional<double> buy_price;  // of the linked trade
};

// What a booked sale earned; all empty when the listing names no trade.
struct SaleResult {
  std::optional<double> buy_price;
  std::optional<double> profit_usd;
  std::optional<double> profit_pct;
};

// A purchase about to be sent, or sent and not yet booked: written durably before the buy
// request and removed in the same transaction that books the trade, so a purchase whose
// booking failed (database locked or full, process killed) is found at the next start.
struct PurchaseIntent {
  std::int64_t id = 0;
  Opportunity opp;
  std::string created_at;  // stored stamp form
};

struct Stats {
  std::int64_t total_trades = 0;
  std::int64_t sold = 0;
  double total_profit = 0.0;
  double avg_profit_pct = 0.0;
};

struct PeriodStats {
  std::int64_t bought = 0;
  std::int64_t sold = 0;
  double profit_usd = 0.0;
  double avg_profit_pct = 0.0;
  double turnover = 0.0;
};

struct HistoryRow {
  std::string name;
  std::optional<double> buy_price;
  std::optional<std::string> buy_platform;
  std::optional<double> sell_price;
  std::optional<std::string> sell_platform;
  std::optional<double> profit_pct;
  std::optional<double> profit_usd;
  std::optional<std::string> status;
  std::optional<std::string> bought_at;
};

struct TradeOverview {
  std::int64_t id = 0;
  std::string name;
  std::optional<double> buy_price;
  std::optional<std::string> buy_platform;
  std::optional<double> sell_price;
  std::optional<std::string> sell_platform;
  std::optional<double> profit_pct;
  std::optional<double> profit_usd;
  std::optional<std::string> status;
  std::optional<std::string> bought_at;
  std::optional<std::string> sold_at;
  std::optional<std::string> ban_start;        // start of the 7-day trade hold
  std::optional<std::string> listed_platform;  // platform of the newest listing row
};

struct BalanceSnapshot {
  std::int64_t id = 0;
  std::optional<std::string> taken_at;
  std::optional<double> cash_total;
  std::optional<double> listed_value;
  std::optional<double> pending_value;
  std::optional<double> grand_total;
  std::optional<std::string> breakdown;  // JSON text, not decoded
};

// The offer we sent the buyer of a CSFloat sale, kept until the sale ends either way.
struct CsfloatSaleOffer {
  std::string trade_id;     // CSFloat's trade id
  std::string offer_id;     // Steam's trade offer id
  std::string asset_id;     // the item it gives
  std::string buyer_id;     // the buyer's Steam id; may be empty
  bool registered = false;  // CSFloat has taken the offer's id
};

// ------------------------------------------------------------------ the trade database

// The trade database file. Every operation opens its own connection (10-second busy time-out),
// writes in one IMMEDIATE transaction, commits and closes: nothing is shared between calls,
// threads or processes, so one object may be used from any thread.
class Database {
 public:
  explicit Database(std::filesystem::path file = "arbitrage.db");
  Database(std::filesystem::path file, const utils::Clock& clock);

  const std::filesystem::path& file() const { return file_; }

  // ---- set-up and time
  DateTime utcnow() const;
  SQLite::Database get_conn() const;
  void init_db() const;

  // ---- trades, writers
  std::int64_t save_trade(const Opportunity& opp, std::string_view status = "pending") const;
  void mark_trade_delivered(std::int64_t trade_id) const;
  void mark_trade_failed(std::int64_t trade_id) const;
  void restore_trade_to_bought(std::int64_t trade_id) const;
  void save_asset_id(std::int64_t trade_id, std::string_view asset_id) const;
  void save_tradable_at(std::int64_t trade_id, DateTime dt) const;
  void save_tradable_at(std::int64_t trade_id, std::string_view text) const;

  // ---- trades, readers
  std::optional<DateTime> get_tradable_at(std::int64_t trade_id) const;
  std::optional<DateTime> get_tradeban_start(std::int64_t trade_id) const;
  std::optional<DateTime> get_trade_bought_at(std::int64_t trade_id) const;
  // What the trade paid; nothing when there is no such trade or no price.
  std::optional<double> get_trade_buy_price(std::int64_t trade_id) const;
  bool is_already_holding(std::string_view name) const;
  std::vector<TradeRow> get_pending_trades() const;
  std::vector<TradeRow> get_failed_trades() const;
  std::vector<std::string> get_bought_trade_names() const;
  std::vector<std::string> get_open_trade_names() const;
  std::optional<std::int64_t> get_trade_id_by_name(std::string_view name) const;
  SellPlan get_trade_sell_plan(std::int64_t trade_id) const;
  std::vector<UnlistedTrade> get_unlisted_bought_trades() const;
  std::optional<PurchaseInfo> get_purchase_info(
      std::string_view name, std::optional<std::string_view> asset_id = std::nullopt) const;

  // ---- purchase intents
  // Written and synced to disk before it returns; the new intent's id.
  std::int64_t save_purchase_intent(const Opportunity& opp) const;
  // The purchase provably did not happen: the intent goes.
  void clear_purchase_intent(std::int64_t intent_id) const;
  // Books the trade (as save_trade, with `note` in `notes`) and removes the intent (when
  // `intent_id` is not 0) in one transaction: a booked purchase never stays an intent as well.
  // The trade is stamped with the time the intent was written, when the request went out, not
  // with the time of booking. Nothing when the intent is gone: it was booked (or cleared)
  // already, and booking it again would count one purchase twice.
  std::optional<std::int64_t> book_purchase(
      std::int64_t intent_id, const Opportunity& opp, std::string_view status = "pending",
      std::optional<std::string_view> note = std::nullopt) const;
  // Every intent left, oldest first.
  std::vector<PurchaseIntent> get_purchase_intents() const;
  // is_already_holding, or a purchase of exactly this name sent and not yet booked.
  bool is_holding_or_buying(std::string_view name) const;
  // The `notes` of a trade; nothing when empty or no such trade.
  std::optional<std::string> get_trade_notes(std::int64_t trade_id) const;

  // ---- selling
  // Adds `note` to the trade's notes, after any already there.
  void add_trade_note(std::int64_t trade_id, std::string_view note) const;
  // Whether our books mean this Steam asset to leave the account: it is listed, or its trade
  // is sold. Only such items may be given away by a Steam confirmation.
  bool is_asset_listed_or_sold(std::string_view asset_id) const;
  // The asset ids of the trade's name that Steam showed right after its purchase, before the
  // seller's item could arrive: none of them can be its delivery.
  void save_assets_before(std::int64_t trade_id, const std::vector<std::string>& asset_ids) const;
  std::vector<TradeAssets> get_open_trade_assets() const;
  // What save_assets_before stored; none when nothing was.
  std::optional<std::vector<std::string>> get_assets_before(std::int64_t trade_id) const;
  // Unlike save_asset_id, replaces an id already stored (Steam gives an item a new id when its
  // trade protection ends).
  void replace_asset_id(std::int64_t trade_id, std::string_view asset_id) const;
  // A bought item gone from Steam before it was ever listed: `failed`, with the note.
  void mark_trade_reversed(std::int64_t trade_id, std::string_view note) const;
  // Whether the trade's delivered item left Steam that way: the platform's record of the
  // delivery no longer says the item is ours.
  bool trade_left_steam(std::int64_t trade_id) const;
  // Marks a sold trade as booked without its platform's word, and keeps the item's asset id.
  void mark_sale_unconfirmed(std::int64_t trade_id, std::string_view asset_id) const;
  // Sales booked unconfirmed since `since` that are still `sold`.
  std::vector<UnconfirmedSale> get_unconfirmed_sales(DateTime since) const;
  // The sale did not happen after all: `bought` again, with the note; true when it changed.
  bool undo_unconfirmed_sale(std::int64_t trade_id, std::string_view note) const;

  // ---- listings, writers
  // Returns the new row's id. Deletes the row `replaces` in the same transaction, and no other:
  // a live row of the same asset elsewhere stays.
  std::int64_t save_listing(std::int64_t trade_id, std::string_view name, std::string_view asset_id,
                            double listed_price, double target_price, std::string_view platform,
                            std::optional<std::string_view> listing_id = std::nullopt,
                            std::optional<std::int64_t> replaces = std::nullopt) const;
  void mark_listing_seen(std::int64_t listing_id_db) const;
  void update_listing_price(std::int64_t listing_id_db, double new_price) const;
  int sync_listing_price(std::string_view platform, std::optional<std::string_view> market_id,
                         std::optional<std::string_view> asset_id, double new_price) const;
  void mark_listing_off_market(std::int64_t listing_id_db) const;
  void clear_listing_off_market(std::int64_t listing_id_db) const;
  void mark_listing_missing(std::int64_t listing_id_db) const;
  void clear_listing_missing(std::int64_t listing_id_db) const;
  void remove_listing(std::int64_t listing_id_db) const;
  int remove_listing_by_ref(std::string_view platform, std::optional<std::string_view> market_id,
                            std::optional<std::string_view> asset_id) const;
  void replace_listing_platform(std::string_view old_platform,
                                std::optional<std::string_view> market_id,
                                std::optional<std::string_view> asset_id,
                                std::string_view new_platform,
                                std::optional<std::string_view> new_listing_id, double price,
                                std::string_view name) const;
  SaleResult mark_listing_sold(std::int64_t listing_id_db, double sold_price,
                               std::optional<double> net_price = std::nullopt) const;
  void mark_sold(std::int64_t listing_id_db, std::int64_t trade_id, double sold_price) const;

  // ---- listings, readers
  std::vector<ListingRow> get_active_listings() const;
  std::vector<StaleListing> get_stale_listings(double interval_hours = 24) const;

  // ---- scans
  void save_scan(std::int64_t items_scanned, std::int64_t opportunities, std::int64_t bought) const;

  // ---- statistics, history and balance snapshots
  Stats get_stats() const;
  PeriodStats get_stats_by_period(std::string_view period) const;
  std::vector<HistoryRow> get_history_by_period(std::string_view period) const;
  std::vector<TradeOverview> get_trades_overview(int limit = 200) const;
  double get_pending_capital() const;
  double get_pending_payouts() const;
  double get_pending_payouts(const FeeTable& fees) const;
  std::int64_t save_balance_snapshot(
      double cash_total, double listed_value, double pending_value,
      const std::optional<Breakdown>& breakdown = std::nullopt) const;
  std::optional<BalanceSnapshot> get_balance_snapshot_before(std::string_view cutoff_str) const;
  std::vector<BalanceSnapshot> get_balance_history(int limit = 100) const;

 private:
  double pending_payouts(const FeeTable* fees) const;
  // Start of a rolling statistics window in the stored stamp form.
  std::string period_start(std::string_view period) const;

  std::filesystem::path file_;
  const utils::Clock* clock_;

 public:
  // ---- start-up
  // Proves the file takes writes (one write, rolled back); throws the database error if not.
  void check_writable() const;

  // ---- CSFloat sale offers
  std::vector<CsfloatSaleOffer> get_csfloat_offers() const;
  // Adds the trade's offer or replaces the one it had.
  void save_csfloat_offer(const CsfloatSaleOffer& offer) const;
  void delete_csfloat_offer(std::string_view trade_id) const;

  // ---- panel
  // Every snapshot taken at or after the cut-off text, oldest first (the balance chart).
  std::vector<BalanceSnapshot> get_balance_snapshots_since(std::string_view cutoff_str) const;
};

}  // namespace corvane::core
