/*
 * Test doubles that stand in for the markets, the balance logic, the trader and the user's
 * approval answers, so the scan cycle and the approval worker can run without network or people.
 * Each double keeps its state behind its own mutex, or in an atomic, so a cycle and a test thread
 * can share it. The setters load canned answers, the MarketReads overrides serve them, and the
 * recording getters return copies of what was asked. Failures are injected per platform or per
 * name and raise std::runtime_error from the read that is configured to fail. Hooks passed to
 * on_lowest and RecordingTrader::inside run partway through a call, which lets a test change state
 * in the middle of it.
 */
#pragma once

// Test doubles of the narrow parts the scan cycle and the approval worker are built from: an
// in-memory market, the balance logic, a recording trader and the user's answers. No test
// framework here: the benchmarks use them too.

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "bot/scan_cycle.h"
#include "bot/scan_cycle_markets.h"
#include "bot/trade_actions.h"
#include "utils/buy_answers.h"

namespace corvane::bot::test {

// Builds a buy candidate whose id defaults to "id" and whose volume defaults to 0. A test passes
// std::nullopt as the id when it needs a candidate with no listing id.
inline core::BuyCandidate cand(std::string name, double price, std::string platform,
                               std::optional<std::string> id = std::string("id"),
                               long long volume = 0) {
  core::BuyCandidate c;
  c.name = std::move(name);
  c.buy_price = price;
  c.platform = std::move(platform);
  c.id = std::move(id);
  c.volume = volume;
  return c;
}

// A market in memory. Catalogues page like the marketplaces do (CSFloat and ShadowPay by
// cursor, Waxpeer by its own position); every read is recorded.
class MemoryMarket final : public MarketReads {
 public:
  // One entry per get_listings call, with the arguments exactly as passed. A call that then throws
  // is recorded as well.
  struct ListingCall {
    std::string platform;
    std::optional<double> max_price;
    std::optional<std::string> cursor;
    std::optional<double> min_price;
  };

  // ---- set-up
  void set_catalogue(const std::string& platform, std::vector<core::BuyCandidate> items,
                     size_t page_size) {
    std::lock_guard lock(mu_);
    catalogue_[platform] = std::move(items);
    page_size_[platform] = page_size;
  }
  void set_lowest(const std::string& platform, const std::string& name, double price) {
    std::lock_guard lock(mu_);
    lowest_[platform][name] = price;
  }
  void throw_lowest(const std::string& platform, const std::string& name) {
    std::lock_guard lock(mu_);
    lowest_throws_.insert(platform + "|" + name);
  }
  void set_cached(const std::string& name, double price) {
    std::lock_guard lock(mu_);
    cached_[name] = price;
  }
  void set_stats(const std::string& name, platforms::WeeklyStats stats) {
    std::lock_guard lock(mu_);
    stats_[name] = stats;
  }
  void throw_stats(const std::string& name) {
    std::lock_guard lock(mu_);
    stats_throw_.insert(name);
  }
  void set_bulk(const std::string& name, double price, std::optional<long long> volume,
                std::optional<long long> count = std::nullopt) {
    std::lock_guard lock(mu_);
    platforms::BulkPrice p;
    p.price = price;
    p.volume = volume;
    p.count = count;
    bulk_[name] = p;
  }
  void set_mc_all(std::vector<core::BuyCandidate> items) {
    std::lock_guard lock(mu_);
    mc_all_ = std::move(items);
  }
  void set_history(const std::string& name, nlohmann::json info) {
    std::lock_guard lock(mu_);
    history_[name] = std::move(info);
  }
  void set_price_list(const std::string& platform, std::unordered_map<std::string, double> list) {
    std::lock_guard lock(mu_);
    price_lists_[platform] = std::move(list);
  }
  // This setter takes no lock because rate_limited_ is atomic. That is why an on_lowest hook can
  // switch the block on halfway through a look-up.
  void set_rate_limited(bool v) { rate_limited_ = v; }
  // Reading the platform's full price list throws from now on.
  void fail_price_list(const std::string& platform) {
    std::lock_guard lock(mu_);
    price_list_failures_.insert(platform);
  }
  // The next get_listings of the platform throws.
  void fail_listings(const std::string& platform, int times = 1) {
    std::lock_guard lock(mu_);
    listing_failures_[platform] = times;
  }
  void remove_platform(const std::string& platform) {
    std::lock_guard lock(mu_);
    missing_.insert(platform);
  }
  // Runs inside get_lowest_price, before it answers (for races).
  void on_lowest(std::function<void()> hook) {
    std::lock_guard lock(mu_);
    lowest_hook_ = std::move(hook);
  }

  // ---- what was asked
  std::vector<ListingCall> listing_calls() const {
    std::lock_guard lock(mu_);
    return listing_calls_;
  }
  std::vector<std::string> lowest_calls(const std::string& platform) const {
    std::lock_guard lock(mu_);
    auto it = lowest_calls_.find(platform);
    return it == lowest_calls_.end() ? std::vector<std::string>{} : it->second;
  }
  int mc_all_calls() const { return mc_all_calls_; }
  int history_calls() const { return history_calls_; }
  std::vector<std::string> stats_calls() const {
    std::lock_guard lock(mu_);
    return stats_calls_;
  }

  // ---- MarketReads
  bool has_platform(const std::string& platform) const override {
    std::lock_guard lock(mu_);
    return !missing_.count(platform);
  }
  platforms::ListingsPage get_listings(const std::string& platform, std::optional<double> max_price,
                                       std::optional<std::string> cursor,
                                       std::optional<double> min_price) override {
    std::lock_guard lock(mu_);
    listing_calls_.push_back({platform, max_price, cursor, min_price});
    // A failure count above zero throws and is decremented first, so fail_listings(p, 2) makes the
    // next two calls fail and the third succeed.
    if (auto it = listing_failures_.find(platform); it != listing_failures_.end() && it->second) {
      --it->second;
      throw std::runtime_error("connection reset");
    }
    // operator[] adds an empty catalogue for an unknown platform, so that platform answers an
    // empty page with no cursor. Platforms without a page size use pages of 50.
    const auto& items = catalogue_[platform];
    const size_t page = page_size_.count(platform) ? page_size_[platform] : 50;
    size_t from = 0;
    // Waxpeer ignores the cursor and reads from one position shared by every caller. After its
    // last page the position wraps to 0, so the next call starts over at the first item.
    if (platform == "waxpeer") {
      from = wax_position_;
    } else if (cursor) {
      from = std::stoul(*cursor);
    }
    platforms::ListingsPage out;
    size_t to = std::min(items.size(), from + page);
    for (size_t i = from; i < to; ++i)
      out.candidates.push_back(items[i]);
    if (platform == "waxpeer") wax_position_ = to >= items.size() ? 0 : to;
    // The cursor is the index of the next unread item. Example: with 120 items and pages of 50,
    // the calls return cursors "50" and "100", and the page from 100 to 119 comes back with none.
    if (to < items.size()) out.cursor = std::to_string(to);
    return out;
  }
  // The hook is copied under the lock and run outside it, so it can call the market's locking
  // setters without deadlocking. The name is recorded before the hook runs. The throw check comes
  // after it, so a throw_lowest set by the hook already applies to the same call.
  double get_lowest_price(const std::string& platform, const std::string& name) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      lowest_calls_[platform].push_back(name);
      hook = lowest_hook_;
    }
    if (hook) hook();
    std::lock_guard lock(mu_);
    if (lowest_throws_.count(platform + "|" + name)) throw std::runtime_error("timeout");
    auto& m = lowest_[platform];
    auto it = m.find(name);
    // A name with no configured price answers 0.0, not an error.
    return it == m.end() ? 0.0 : it->second;
  }
  bool csfloat_rate_limited() override { return rate_limited_; }
  // A cached 0.0 comes back as a value, which tests tell apart from a name with nothing cached
  // (nullopt).
  std::optional<double> csfloat_cached_price(const std::string& name) override {
    std::lock_guard lock(mu_);
    auto it = cached_.find(name);
    if (it == cached_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<platforms::WeeklyStats> csfloat_weekly_stats(const std::string& name) override {
    std::lock_guard lock(mu_);
    stats_calls_.push_back(name);
    if (stats_throw_.count(name)) throw std::runtime_error("graph unavailable");
    auto it = stats_.find(name);
    if (it == stats_.end()) return std::nullopt;
    return it->second;
  }
  platforms::BulkPriceMap marketcsgo_bulk() override {
    std::lock_guard lock(mu_);
    return bulk_;
  }
  // Both bounds are inclusive. Items come back in the order they were set and are never sorted, so
  // any ordering is the caller's own.
  std::vector<core::BuyCandidate> marketcsgo_all_listings(double max_price,
                                                          double min_price) override {
    std::lock_guard lock(mu_);
    ++mc_all_calls_;
    std::vector<core::BuyCandidate> out;
    for (const auto& c : mc_all_)
      if (c.buy_price >= min_price && c.buy_price <= max_price) out.push_back(c);
    return out;
  }
  nlohmann::json marketcsgo_item_history(const std::string& name) override {
    std::lock_guard lock(mu_);
    ++history_calls_;
    auto it = history_.find(name);
    // Names with no history answer an empty JSON object.
    return it == history_.end() ? nlohmann::json::object() : it->second;
  }
  // A failure set by fail_price_list lasts for good. An unconfigured platform gets an empty map.
  std::unordered_map<std::string, double> price_list(const std::string& platform) override {
    std::lock_guard lock(mu_);
    if (price_list_failures_.count(platform)) throw std::runtime_error("502 Bad Gateway");
    return price_lists_[platform];
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::vector<core::BuyCandidate>> catalogue_;
  std::map<std::string, size_t> page_size_;
  // A single position for the whole market, not one per caller or per cursor.
  size_t wax_position_ = 0;
  std::map<std::string, std::map<std::string, double>> lowest_;
  std::set<std::string> lowest_throws_;
  std::map<std::string, double> cached_;
  std::map<std::string, platforms::WeeklyStats> stats_;
  std::set<std::string> stats_throw_;
  std::vector<std::string> stats_calls_;
  platforms::BulkPriceMap bulk_;
  std::vector<core::BuyCandidate> mc_all_;
  std::map<std::string, nlohmann::json> history_;
  std::map<std::string, std::unordered_map<std::string, double>> price_lists_;
  // Atomic so it can be read and written without mu_, including from a hook that runs while
  // get_lowest_price holds no lock.
  std::atomic<bool> rate_limited_{false};
  std::map<std::string, int> listing_failures_;
  std::set<std::string> missing_;
  std::set<std::string> price_list_failures_;
  std::vector<ListingCall> listing_calls_;
  std::map<std::string, std::vector<std::string>> lowest_calls_;
  std::atomic<int> mc_all_calls_{0};
  std::atomic<int> history_calls_{0};
  std::function<void()> lowest_hook_;
};

// The balance logic as the cycle sees it: a fixed rotation, sell set, balances and ceilings.
class TestBalances final : public CycleBalances {
 public:
  // The default rotation and sell set. Tests replace these public fields directly.
  std::vector<std::string> order{"waxpeer", "shadowpay", "csfloat", "marketcsgo"};
  std::vector<std::string> sells{"waxpeer", "csfloat", "marketcsgo", "shadowpay"};
  std::map<std::string, double> balances;
  std::map<std::string, double> ceilings;
  // Counts calls to check_balances_and_set_platforms. The balances passed to it are ignored.
  int checks = 0;

  std::map<std::string, double> get_balances() override { return balances; }
  void check_balances_and_set_platforms(const std::map<std::string, double>&) override { ++checks; }
  std::vector<std::string> buy_platforms_order() const override { return order; }
  std::vector<std::string> sell_platforms() const override { return sells; }
  // A platform with no entry has no ceiling (nullopt).
  std::optional<double> platform_max_price(const std::string& p) const override {
    auto it = ceilings.find(p);
    if (it == ceilings.end()) return std::nullopt;
    return it->second;
  }
};

// Records what it is asked to buy. With `holding_check` it refuses a name it already bought,
// as the trader does; `inside` runs in the middle of the purchase (for races).
class RecordingTrader final : public TradeActions {
 public:
  bool answer = true;
  std::function<void()> inside;

  // `inside` runs before the lock is taken. Every call is recorded whatever `answer` says, so
  // bought() also holds purchases that reported failure.
  bool execute_buy(const core::Opportunity& opp) override {
    if (inside) inside();
    std::lock_guard lock(mu_);
    bought_.push_back(opp);
    return answer;
  }
  void manage_stale_listings() override { ++stale_passes_; }

  std::vector<core::Opportunity> bought() const {
    std::lock_guard lock(mu_);
    return bought_;
  }
  // Names in the order the purchases were made.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& o : bought())
      out.push_back(o.name);
    return out;
  }
  int stale_passes() const { return stale_passes_; }

 private:
  mutable std::mutex mu_;
  std::vector<core::Opportunity> bought_;
  std::atomic<int> stale_passes_{0};
};

// Approval answers as the Telegram poller would record them.
class TestAnswers final : public utils::BuyAnswers {
 public:
  void approve(const std::string& key) {
    std::lock_guard lock(mu_);
    approved_.insert(key);
  }
  void reject(const std::string& key) {
    std::lock_guard lock(mu_);
    rejected_.insert(key);
  }
  bool is_buy_approved(const std::string& key) const override {
    std::lock_guard lock(mu_);
    return approved_.count(key) > 0;
  }
  bool is_buy_rejected(const std::string& key) const override {
    std::lock_guard lock(mu_);
    return rejected_.count(key) > 0;
  }
  // Erasing a key that is absent does nothing, but consumed_ still goes up. It therefore counts
  // calls, not keys that were actually removed.
  void consume_approved(const std::string& key) override {
    std::lock_guard lock(mu_);
    approved_.erase(key);
    ++consumed_;
  }
  void consume_rejected(const std::string& key) override {
    std::lock_guard lock(mu_);
    rejected_.erase(key);
    ++consumed_;
  }
  int consumed() const {
    std::lock_guard lock(mu_);
    return consumed_;
  }

 private:
  mutable std::mutex mu_;
  // The two sets are independent, so one key can be both approved and rejected.
  std::set<std::string> approved_, rejected_;
  int consumed_ = 0;
};

}  // namespace corvane::bot::test
