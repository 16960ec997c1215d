/*
 * Converts between the amount a seller receives and the total a buyer pays on the Steam market, in
 * whole minor units. The constructor checks the percents and limits and stores each percent as
 * parts per million, so fees are computed in integer arithmetic. from_wallet builds a counter from
 * a wallet's values, replacing each out-of-range value with the default counter's and logging a
 * warning. get_total_with_fees adds the publisher and Steam fees to an amount.
 * get_item_price_from_total inverts this by estimating and then stepping by the currency
 * increment, and calculate_seller_price chains get_int_price with both directions.
 */
#include "community/fee_counter.h"

#include <cmath>
#include <stdexcept>

#include "utils/log.h"

namespace corvane::community {

namespace {

constexpr double MAX_PERCENT = 10.0;

// NaN and infinities fail isfinite, so a broken wallet value cannot pass as a percent.
bool percent_ok(double p) {
  return std::isfinite(p) && p >= 0 && p <= MAX_PERCENT;
}

// Rounds to the nearest whole ppm: 0.05 becomes 50000 and 0.1 becomes 100000.
long long to_ppm(double p) {
  return std::llround(p * 1'000'000.0);
}

// Minor units of MAX_AMOUNT: with percents up to 10 every product stays inside 63 bits.
constexpr long long MAX_MINOR = 100'000'000'000;

// Both bounds are inclusive; the value is returned unchanged so the call can be used inline.
long long checked(long long amount) {
  if (amount > MAX_MINOR || amount < -MAX_MINOR) {
    throw std::invalid_argument("amount out of range");
  }
  return amount;
}

}  // namespace

FeeCounter::FeeCounter(double fee_percent, long long market_minimum, long long currency_increment,
                       double publisher_fee_percent_default) {
  if (!percent_ok(fee_percent) || !percent_ok(publisher_fee_percent_default)) {
    throw std::invalid_argument("fee percent out of range");
  }
  if (market_minimum < 0 || market_minimum > 1'000'000) {
    throw std::invalid_argument("market minimum out of range");
  }
  if (currency_increment < 1 || currency_increment > 1'000'000) {
    throw std::invalid_argument("currency increment out of range");
  }
  fee_ppm_ = to_ppm(fee_percent);
  market_minimum_ = market_minimum;
  currency_increment_ = currency_increment;
  publisher_ppm_ = to_ppm(publisher_fee_percent_default);
}

FeeCounter FeeCounter::from_wallet(const WalletInfo& wallet) {
  const FeeCounter defaults;
  auto pick_percent = [](double v, double fallback, const char* name) {
    if (percent_ok(v)) return v;
    log::warning("Steam: {} кошелька вне допустимых значений — взято значение по умолчанию", name);
    return fallback;
  };
  auto pick_whole = [](long long v, long long lowest, long long fallback, const char* name) {
    if (v >= lowest && v <= 1'000'000) return v;
    log::warning("Steam: {} кошелька вне допустимых значений — взято значение по умолчанию", name);
    return fallback;
  };
  return FeeCounter(
      pick_percent(wallet.fee_percent, defaults.fee_percent(), "wallet_fee_percent"),
      pick_whole(wallet.market_minimum, 0, defaults.market_minimum_, "wallet_market_minimum"),
      pick_whole(wallet.currency_increment, 1, defaults.currency_increment_,
                 "wallet_currency_increment"),
      pick_percent(wallet.publisher_fee_percent_default, defaults.publisher_fee_percent_default(),
                   "wallet_publisher_fee_percent_default"));
}

long long FeeCounter::get_int_price(double amount) {
  // For example, 1.234 gives 123, and 0.01 is raised to 0.03 and gives 3. The small addend keeps
  // 0.29 at 29, since 0.29 times 100 falls just under 29 in floating point.
  if (!(amount > 0)) return 0;  // zero, negative and not-a-number alike
  if (amount > MAX_AMOUNT) throw std::invalid_argument("amount out of range");
  if (amount < 0.03) amount = 0.03;
  return std::max(0LL, static_cast<long long>(std::floor(amount * 100 + 0.000001)));
}

long long FeeCounter::to_valid_market_price(long long amount) const {
  // The minimum is checked first. With minimum 1 and increment 5: 1 gives 1, 3 gives 5, 12 gives
  // 10 and 13 gives 15.
  if (amount <= market_minimum_) return market_minimum_;
  if (amount <= currency_increment_) return currency_increment_;
  if (currency_increment_ > 1) {
    // Nearest multiple, halves away from zero (amount is positive here).
    const long long q = amount / currency_increment_;
    const long long r = amount % currency_increment_;
    return (2 * r >= currency_increment_ ? q + 1 : q) * currency_increment_;
  }
  return amount;
}

long long FeeCounter::fee_ppm(long long amount, long long ppm) const {
  // A zero rate gives no fee at all, skipping the raise to the market minimum that
  // to_valid_market_price would apply.
  if (ppm <= 0) return 0;
  // floor(amount * percent), exactly; amounts are never negative here.
  const long long raw = amount >= 0 ? amount * ppm / PPM : -((-amount * ppm + PPM - 1) / PPM);
  // The fee itself is made valid, so with minimum 1 a fee that floors to 0 becomes 1.
  return to_valid_market_price(raw);
}

long long FeeCounter::calculate_fee(long long amount, double percent) const {
  // A zero, negative or NaN percent means no fee; it is checked before the range, so it never
  // throws.
  if (!(percent > 0)) return 0;
  if (!percent_ok(percent)) throw std::invalid_argument("fee percent out of range");
  return fee_ppm(checked(amount), to_ppm(percent));
}

// With publisher rate 0.10, fee rate 0.05, minimum 1 and increment 1, an amount of 100 gives 100 +
// 10 + 5 = 115.
long long FeeCounter::get_total_with_fees(long long amount) const {
  checked(amount);
  // Both fees on the amount as given, before it is made valid.
  return to_valid_market_price(amount) + fee_ppm(amount, publisher_ppm_) +
         fee_ppm(amount, fee_ppm_);
}

long long FeeCounter::get_item_price_from_total(long long total) const {
  checked(total);
  const long long divisor = PPM + publisher_ppm_ + fee_ppm_;
  // The estimate divides by one plus both rates: with the rates above, a total of 115 gives 115 *
  // 1000000 / 1150000 = 100.
  long long estimate =
      total >= 0 ? total * PPM / divisor : -((-total * PPM + divisor - 1) / divisor);
  // Caps the estimate so that at least two market minimums of the total are left for the two fees.
  estimate = std::min(estimate, total - 2 * market_minimum_);
  long long amount = to_valid_market_price(estimate);
  bool stepped_down = false;
  // Steps one increment at a time: up while the total falls short, down while it overshoots. A
  // short total after a step down stops the loop on an amount whose total is below the target. The
  // loop is bounded at 30 steps.
  for (int i = 0; i < 30; ++i) {
    const long long t = get_total_with_fees(amount);
    if (t == total) return amount;
    if (t < total) {
      if (stepped_down) break;
      amount += currency_increment_;
    } else {
      if (amount <= market_minimum_) break;
      amount -= currency_increment_;
      stepped_down = true;
    }
  }
  // Never below the market minimum, even when the loop stopped early.
  return std::max(amount, market_minimum_);
}

FeePrice FeeCounter::calculate_seller_price(double price) const {
  // For example, a price of 1.15 gives 115 minor units; with the rates above the seller gets 100
  // and the buyer's total stays 115.
  const long long seller = get_item_price_from_total(get_int_price(price));
  return FeePrice{get_total_with_fees(seller), seller};
}

}  // namespace corvane::community
