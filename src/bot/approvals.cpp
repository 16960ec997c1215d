/*
 * Keeps purchases that wait for the user's answer in a table keyed by approval key, and runs one
 * worker thread that empties it. Other threads file and read requests through add, pending and
 * pending_count under mu_. Each pass of the worker expires old requests and takes answered ones
 * out of the table under the lock, then, with the lock released, checks the buy price and the sell
 * margin again and buys only when both checks pass. start launches the worker once, and stop,
 * which the destructor also calls, requests the stop and joins the thread.
 */
#include "bot/approvals.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>

#include "config.h"
#include "core/analyzer.h"
#include "net/masking.h"
#include "utils/log.h"
#include "utils/numfmt.h"

namespace corvane::bot {

namespace {

// Two decimals for log and notice text, so 3.1 shows as "3.10".
std::string money(double v) {
  return fmt::format("{:.2f}", v);
}

// Exception text goes through net::redact before it reaches a log line.
std::string error_text(const std::exception& e) {
  return net::redact(e.what());
}

}  // namespace

Approvals::Approvals(TradeActions& trader, utils::BuyAnswers& answers, MarketReads& markets,
                     utils::ErrorNotice notice, const utils::Clock& clock, utils::Sleeper& sleeper)
    : trader_(trader),
      answers_(answers),
      markets_(markets),
      notice_(std::move(notice)),
      clock_(clock),
      sleeper_(sleeper) {}

Approvals::~Approvals() {
  stop();
}

void Approvals::add(const std::string& key, const core::Opportunity& opportunity) {
  std::lock_guard lock(mu_);
  // Assigning through operator[] also restamps `sent`, so filing a key again restarts its expiry
  // window.
  pending_[key] = Pending{opportunity, clock_.mono_now()};
}

std::optional<core::Opportunity> Approvals::pending(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = pending_.find(key);
  if (it == pending_.end()) return std::nullopt;
  // Returns a copy, so the caller keeps nothing that points into the table once the lock is
  // released.
  return it->second.opportunity;
}

size_t Approvals::pending_count() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

bool Approvals::_approved_price_still_valid(const core::Opportunity& opp, double tolerance) {
  // A platform that markets_ does not know is not checked again and counts as still valid.
  if (!markets_.has_platform(opp.buy_platform)) return true;
  double current = 0.0;
  try {
    current = markets_.get_lowest_price(opp.buy_platform, opp.name);
  } catch (const std::exception& e) {
    log::debug("Перепроверка цены {} не удалась ({}) — покупаю по защите API", opp.name,
               error_text(e));
    return true;
  }
  // NaN is no price either: it would pass both comparisons below.
  if (!(current > 0)) {
    log::warning("⛔ {}: листингов на {} больше нет — покупка отменена", opp.name, opp.buy_platform);
    if (notice_) {
      notice_("ctx_buy_cancelled", "body_no_listings",
              {{"name", opp.name}, {"platform", opp.buy_platform}});
    }
    return false;
  }
  // With the default tolerance of 1.02 and an analysed price of 10.00, a current price of 10.20
  // still buys and 10.21 cancels.
  if (current > opp.buy_price * tolerance) {
    log::warning("⛔ {}: цена выросла ${} → ${} — покупка отменена", opp.name, money(opp.buy_price),
                 money(current));
    if (notice_) {
      notice_("ctx_buy_cancelled_price", "body_price_changed",
              {{"name", opp.name},
               {"platform", opp.buy_platform},
               {"old_price", money(opp.buy_price)},
               {"new_price", money(current)}});
    }
    return false;
  }
  return true;
}

void Approvals::set_min_profit_pct(double pct) {
  min_profit_pct_.store(pct);
}

bool Approvals::_approved_sell_still_pays(const core::Opportunity& opp) {
  const std::string& platform = opp.sell_platform;
  double current = 0.0;
  // Unlike the buy check, an unknown sell platform leaves current at 0, and that cancels the
  // purchase below.
  if (markets_.has_platform(platform)) {
    try {
      // The sell side is looked up under the normalised name; the buy check uses opp.name as it
      // stands.
      current = markets_.get_lowest_price(platform, config::normalize_name(opp.name));
    } catch (const std::exception& e) {
      log::debug("Перепроверка цены продажи {} на {} не удалась: {}", opp.name, platform,
                 error_text(e));
      current = 0.0;
    }
  }
  // Rejects zero, negative, NaN and infinite prices alike.
  if (!(current > 0) || !std::isfinite(current)) {
    log::warning("⛔ {}: цены продажи на {} нет — покупка отменена", opp.name, platform);
    if (notice_) {
      notice_("ctx_buy_cancelled", "body_no_listings",
              {{"name", opp.name}, {"platform", platform}});
    }
    return false;
  }
  // The fee carried by the opportunity is used only when it lies strictly between 0 and 1; a fee
  // of 0 falls back to the platform's configured fee.
  const double fee = opp.sell_fee > 0 && opp.sell_fee < 1 ? opp.sell_fee : config::fee_of(platform);
  const core::Profit profit = core::calc_profit(opp.buy_price, current, platform, fee);
  const double least = min_profit_pct_.load();
  // The test is >=, so a profit exactly at the minimum still buys; the minimum is 0 until
  // set_min_profit_pct is first called.
  if (profit.profit_pct >= least) return true;
  log::warning("⛔ {}: цена продажи на {} упала ${} → ${}, прибыль {}% < {}% — покупка отменена",
               opp.name, platform, money(opp.sell_price), money(current),
               utils::format_number(profit.profit_pct), utils::format_number(least));
  if (notice_) {
    notice_("ctx_buy_cancelled_price", "body_price_changed",
            {{"name", opp.name},
             {"platform", platform},
             {"old_price", money(opp.sell_price)},
             {"new_price", money(current)}});
  }
  return false;
}

void Approvals::_process_confirmations_once() {
  try {
    // 1. Expiry, on the monotonic clock: a wall-clock step must not expire or revive requests.
    const utils::MonoTime now = clock_.mono_now();
    // Gathered under the lock and acted on after it is released, so logging, notices and purchases
    // never run while mu_ is held.
    std::vector<core::Opportunity> expired;
    std::vector<core::Opportunity> approved;
    std::vector<std::string> rejected;
    {
      std::lock_guard lock(mu_);
      for (auto it = pending_.begin(); it != pending_.end();) {
        // The comparison is strict: a request exactly EXPIRY old (21600 s, the 6 h in the log
        // text) waits one more pass.
        if (now - it->second.sent > EXPIRY) {
          expired.push_back(std::move(it->second.opportunity));
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
      // 2. Answers. Approval is tested first: a key both approved and rejected is bought. The
      // request leaves the table before anything is bought, so one key buys at most once.
      for (auto it = pending_.begin(); it != pending_.end();) {
        const std::string& key = it->first;
        if (answers_.is_buy_approved(key)) {
          // Only the approval is consumed here; a rejection filed for the same key stays with
          // answers_.
          answers_.consume_approved(key);
          approved.push_back(std::move(it->second.opportunity));
          it = pending_.erase(it);
        } else if (answers_.is_buy_rejected(key)) {
          answers_.consume_rejected(key);
          rejected.push_back(it->second.opportunity.name);
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& name : rejected)
      log::info("❌ Пользователь отклонил покупку: {}", name);
    for (const auto& opp : expired) {
      log::info("⏰ Подтверждение для {} истекло (6ч)", opp.name);
      if (notice_) notice_("ctx_buy_timeout", "body_buy_timeout", {{"name", opp.name}});
    }
    // 3. Purchases outside the lock: a slow marketplace must not hold up the scan cycle.
    for (const auto& opp : approved) {
      log::info("✅ Пользователь подтвердил покупку: {}", opp.name);
      // The request has already left the table, so a bad buy price drops it for good and no notice
      // is sent.
      if (!(std::isfinite(opp.buy_price) && opp.buy_price > 0)) {
        log::warning("⛔ {}: цена покупки {} недопустима — покупка отменена", opp.name,
                     opp.buy_price);
        continue;
      }
      // The sell check runs, and reads its price, only when the buy check passes. A failed check
      // drops the request, since it is already out of the table.
      if (_approved_price_still_valid(opp) && _approved_sell_still_pays(opp))
        trader_.execute_buy(opp);
    }
  } catch (const std::exception& e) {
    log::debug("Ошибка обработки подтверждений: {}", error_text(e));
  } catch (...) {
    log::debug("Ошибка обработки подтверждений: неизвестная ошибка");
  }
}

void Approvals::_process_confirmations() {
  while (!stop_.stop_requested()) {
    _process_confirmations_once();
    // A true result from the sleeper ends the loop at once.
    if (sleeper_.sleep_for(POLL_PERIOD, &stop_)) break;
  }
}

void Approvals::start() {
  std::lock_guard lock(thread_mu_);
  // Once a stop has been requested, start does nothing, so each object runs its worker at most
  // once.
  if (thread_.joinable() || stop_.stop_requested()) return;
  thread_ = std::thread([this] { _process_confirmations(); });
}

void Approvals::stop() {
  std::lock_guard lock(thread_mu_);
  // The worker loop checks this flag, so it has to be set before the join waits for the thread.
  stop_.request_stop();
  if (thread_.joinable()) thread_.join();
}

bool Approvals::running() const {
  std::lock_guard lock(thread_mu_);
  return thread_.joinable() && !stop_.stop_requested();
}

}  // namespace corvane::bot
