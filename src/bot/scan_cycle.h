#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/approvals.h"
#include "bot/balances.h"
#include "bot/scan_cycle_markets.h"
#include "bot/trade_actions.h"
#include "config.h"
#include "core/analyzer.h"
#include "core/database.h"
#include "core/opportunity.h"
#include "utils/clock.h"
#include "utils/pause_flag.h"
#include "utils/settings.h"
#include "utils/telegram.h"

namespace corvane::bot {

inline constexpr double UNREALISTIC_PROFIT_PCT = 40;
inline constexpr double SOLD_BELOW_MIN_MARGIN = 0.05;
inline constexpr double SELL_PRICE_CAP = 100000.0;
inline constexpr size_t MIN_CANDIDATES_PER_CYCLE = 100;
inline constexpr size_t MC_PAGE_SIZE = MIN_CANDIDATES_PER_CYCLE;
inline constexpr int CSFLOAT_SELL_LOOKUPS_PER_CYCLE = 60;
// Two days, as the reset's log line (and the panel's translation of it) says.
inline constexpr double CURSOR_RESET_INTERVAL = 172800.0;
inline constexpr std::array<std::string_view, 3> _CSFLOAT_DATA_SELL_PLATFORMS{"csfloat", "waxpeer",
                                                                              "shadowpay"};

// The part of the scan state that survives a restart (bot_state.json), plus the Waxpeer paging
// position, which its adapter keeps.
struct CycleState {
  long long buy_platform_idx = 0;
  std::optional<std::string> cf_cursor;
  double cf_cursor_reset = 0.0;  // epoch seconds (wall time: it outlives the process)
  long long mc_offset = 0;
  // The saved pause was set by the balance logic, not by the user: the next start may lift it.
  bool auto_paused = false;
};

// bot_state.json from the cycle's state, the Waxpeer position and the pause flag; written
// atomically. Throws what the write throws.
void write_bot_state(const std::filesystem::path& file, const CycleState& state,
                     long long wp_cache_offset, bool paused);

// What the cycle needs of the balance logic.
class CycleBalances {
 public:
  virtual ~CycleBalances() = default;
  virtual std::map<std::string, double> get_balances() = 0;
  virtual void check_balances_and_set_platforms(const std::map<std::string, double>& balances) = 0;
  virtual std::vector<std::string> buy_platforms_order() const = 0;
  virtual std::vector<std::string> sell_platforms() const = 0;
  virtual std::optional<double> platform_max_price(const std::string& platform) const = 0;
};

// The bot's Balances behind that seam.
class BalancesView final : public CycleBalances {
 public:
  explicit BalancesView(Balances& balances) : b_(balances) {}
  std::map<std::string, double> get_balances() override { return b_.get_balances(); }
  void check_balances_and_set_platforms(const std::map<std::string, double>& balances) override {
    b_.check_balances_and_set_platforms(balances);
  }
  std::vector<std::string> buy_platforms_order() const override { return b_.buy_platforms_order(); }
  std::vector<std::string> sell_platforms() const override { return b_.sell_platforms(); }
  std::optional<double> platform_max_price(const std::string& platform) const override {
    return b_.platform_max_price(platform);
  }

 private:
  Balances& b_;
};

// The work on earlier purchases that every cycle does first, paused or not: deliveries and
// failed-trade reconciliation, then listing delivered items and detecting sales. The delivery
// tracker and the selling pipeline implement it; until they exist each step does nothing.
class EarlierPurchases {
 public:
  virtual ~EarlierPurchases() = default;
  virtual void _check_pending_deliveries() {}
  virtual void _reconcile_failed_trades() {}
  virtual void _sell_bought_items() {}
  virtual void _check_sold_listings() {}
};

// The thresholds of one cycle, read from the settings and checked: a value the user cannot
// have meant falls back to the environment's with a WARNING.
struct CycleLimits {
  double min_profit_pct = 0;
  long long min_volume = 0;
  double max_volatility = 0;
  double min_buy_price = 0;
  double max_buy_price = 0;
  bool buy_confirmation = true;
  bool usable = true;  // false: no price range is left to search this cycle
};
CycleLimits read_cycle_limits(const utils::Settings& settings, const config::Config& cfg);

// Market hash name -> lowest sell price (USD).
using SellPrices = std::unordered_map<std::string, double>;

// A marketplace's map keyed the way every other one is (normalize_name), so that a name spelt
// with a no-break space or a trailing blank still meets its twin; of two spellings of one item
// the lower price stays.
void key_by_normalised_name(SellPrices& prices);
void key_by_normalised_name(platforms::BulkPriceMap& bulk);

// The scan cycle: refreshes settings and balances, advances earlier purchases, and unless
// paused fetches candidates from the next buy platform, prices them on the sell platforms,
// analyses them and acts on the best. Runs on the main thread; its saved state may be read
// from others (the pause callback saves the bot state).
class ScanCycle {
 public:
  struct Deps {
    const config::Config& cfg;
    utils::Settings& settings;
    const core::Database& db;
    MarketReads& markets;
    CycleBalances& balances;
    TradeActions& trader;
    Approvals& approvals;
    utils::Telegram& telegram;
    const utils::PauseFlag& pause;
    EarlierPurchases& purchases;
    const utils::Clock& clock;
    utils::Sleeper& sleeper;
    utils::StopFlag* stop = nullptr;   // cuts the mandated pauses short
    std::function<void()> save_state;  // _save_state of the control channel
  };

  explicit ScanCycle(Deps deps);
  // The panel's stop request, asked before the owner starts any thread: a cycle then ends at
  // its next step, between purchases, pages and price look-ups, so the bot can withdraw and
  // report well inside the panel's limit.
  void set_shutdown_check(std::function<bool()> requested) {
    shutdown_requested_ = std::move(requested);
  }

  // One cycle. Never throws: an unexpected error ends the cycle with an ERROR line.
  void run_cycle();

  std::optional<std::string> get_next_buy_platform();
  // Keyed by normalised name.
  SellPrices load_platform_prices(const std::string& platform);
  core::PriceHistory get_price_history(const std::string& name);
  // `bulk` keyed by normalised name.
  static void _enrich_volume_from_mc(std::vector<core::BuyCandidate>& candidates,
                                     const platforms::BulkPriceMap& bulk);
  std::vector<core::Opportunity> _apply_csfloat_gate(std::vector<core::Opportunity> opportunities);

  CycleState state() const;
  // The saved state of an earlier run (the control channel's _load_state).
  void restore(const CycleState& state);
  size_t mc_cache_size() const;

 private:
  struct Fetched {
    std::vector<core::BuyCandidate> candidates;
    platforms::BulkPriceMap bulk;  // the cycle's copy; empty unless fetched
    bool end_cycle = false;        // CSFloat rate limit: end at once, nothing saved
  };

  void cycle_body();
  void upkeep_cursor(double csfloat_ceiling);
  Fetched fetch_candidates(const std::string& buy_platform, const CycleLimits& limits,
                           double ceiling);
  void fetch_paged(const std::string& platform, const CycleLimits& limits, double ceiling,
                   Fetched& out);
  void fetch_marketcsgo(const CycleLimits& limits, double ceiling, Fetched& out);
  // Appends the candidates priced inside [min, ceiling]; counts the others.
  void take(std::vector<core::BuyCandidate>& from, const CycleLimits& limits, double ceiling,
            std::vector<core::BuyCandidate>& into);
  core::PlatformPrices collect_sell_prices(const std::string& buy_platform,
                                           const std::vector<std::string>& sell_platforms,
                                           const std::vector<core::BuyCandidate>& candidates,
                                           const platforms::BulkPriceMap& bulk);
  SellPrices csfloat_sell_prices(const std::vector<core::BuyCandidate>& candidates);
  int act_on(const std::vector<core::Opportunity>& opportunities, const std::string& buy_platform,
             const CycleLimits& limits, std::map<std::string, double>& balances);
  void request_approval(const core::Opportunity& opp, bool unrealistic);
  void notify_load_error(const std::string& platform, const std::string& error);
  bool pause_for(std::chrono::milliseconds d);
  // A stop (signal or panel request) is pending: the cycle buys nothing more and ends.
  bool winding_down();
  void save_state();

  Deps d_;
  size_t dropped_out_of_range_ = 0;
  std::optional<CycleLimits> limits_;  // of the running cycle
  std::function<bool()> shutdown_requested_;
  std::atomic<bool> wind_down_logged_{false};

  mutable std::mutex mu_;  // the saved state below, read by the pause callback's save
  CycleState state_;
  std::optional<double> cf_max_price_at_cursor_;
  std::vector<core::BuyCandidate> mc_items_cache_;
};

}  // namespace corvane::bot
