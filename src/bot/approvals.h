#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bot/scan_cycle_markets.h"
#include "bot/trade_actions.h"
#include "core/opportunity.h"
#include "utils/buy_answers.h"
#include "utils/clock.h"
#include "utils/notice.h"

namespace corvane::bot {

// Stands in for the Telegram poller's answers until it is wired: nobody has pressed anything.
class NoBuyAnswers final : public utils::BuyAnswers {
 public:
  bool is_buy_approved(const std::string&) const override { return false; }
  bool is_buy_rejected(const std::string&) const override { return false; }
  void consume_approved(const std::string&) override {}
  void consume_rejected(const std::string&) override {}
};

// Purchases waiting for the user's Buy or Skip in Telegram, and the worker thread that carries
// out the approved ones. The scan cycle files requests from the main thread; the worker reads
// and removes them on its own thread; the pending tables are only touched under `mu_`.
class Approvals {
 public:
  static constexpr std::chrono::seconds POLL_PERIOD{3};
  static constexpr std::chrono::seconds EXPIRY{21600};
  static constexpr double PRICE_TOLERANCE = 1.02;

  Approvals(TradeActions& trader, utils::BuyAnswers& answers, MarketReads& markets,
            utils::ErrorNotice notice, const utils::Clock& clock, utils::Sleeper& sleeper);
  ~Approvals();  // stops and joins the worker
  Approvals(const Approvals&) = delete;
  Approvals& operator=(const Approvals&) = delete;

  // Files an opportunity under its approval key, stamped now (monotonic). A key filed again
  // replaces the earlier request.
  void add(const std::string& key, const core::Opportunity& opportunity);
  std::optional<core::Opportunity> pending(const std::string& key) const;
  size_t pending_count() const;

  // One pass of the worker: expiry, answers, approved purchases. Never throws.
  void _process_confirmations_once();
  // The worker's loop: a pass, then POLL_PERIOD through the sleeper, until stopped.
  void _process_confirmations();

  // Starts the worker thread (once); stop() ends it promptly and joins it.
  void start();
  void stop();
  bool running() const;

  // The least profit in percent an approved purchase must still promise, from the settings the
  // scan cycle read last; 0 until the first cycle sets it (no request is filed before).
  void set_min_profit_pct(double pct);

  // Whether the buy platform still offers the item at most `tolerance` times the analysed
  // price. Unreadable (a raised error) counts as yes: the purchase carries the analysed price,
  // so the marketplace refuses a changed one.
  bool _approved_price_still_valid(const core::Opportunity& opportunity,
                                   double tolerance = PRICE_TOLERANCE);
  // Whether the planned sell platform's current lowest price, after its fee, still pays at
  // least the least profit over the analysed buy price. An unknown price (0, or a raised error)
  // counts as no: nothing but the analysis would vouch for the margin.
  bool _approved_sell_still_pays(const core::Opportunity& opportunity);

 private:
  struct Pending {
    core::Opportunity opportunity;
    utils::MonoTime sent;
  };

  TradeActions& trader_;
  utils::BuyAnswers& answers_;
  MarketReads& markets_;
  utils::ErrorNotice notice_;
  const utils::Clock& clock_;
  utils::Sleeper& sleeper_;

  std::atomic<double> min_profit_pct_{0.0};

  mutable std::mutex mu_;  // the pending tables (_pending_lock)
  std::map<std::string, Pending> pending_;

  mutable std::mutex thread_mu_;  // start/stop
  std::thread thread_;
  utils::StopFlag stop_;
};

}  // namespace corvane::bot
