#pragma once

#include <optional>

#include "community/market_models.h"
#include "community/models.h"

namespace corvane::community {

// Steam's market fees, in whole minor units of the wallet currency from start to end: the
// percents are held as exact parts per million, so no amount ever goes through a float
// except the one buyer price calculate_seller_price is given.
class FeeCounter {
 public:
  // Steam's defaults: 5 % fee, publisher 10 %, minimum 1, step 1.
  FeeCounter() = default;
  // std::invalid_argument for a percent outside 0..10 (or not a number), a minimum below 0 or
  // an increment below 1.
  FeeCounter(double fee_percent, long long market_minimum, long long currency_increment,
             double publisher_fee_percent_default);
  // The wallet's settings; a field Steam sent out of range keeps its default (with a warning).
  static FeeCounter from_wallet(const WalletInfo& wallet);

  double fee_percent() const { return static_cast<double>(fee_ppm_) / PPM; }
  double publisher_fee_percent_default() const { return static_cast<double>(publisher_ppm_) / PPM; }
  long long market_minimum() const { return market_minimum_; }
  long long currency_increment() const { return currency_increment_; }

  // Dollars (or the wallet's major unit) to minor units: 0 for 0, a negative or not-a-number
  // amount; below 0.03 counts as 0.03. std::invalid_argument above MAX_AMOUNT.
  static long long get_int_price(double amount);
  long long to_valid_market_price(long long amount) const;
  // The fee on `amount` at `percent` (0.05 is 5 %): 0 for a percent of 0 or less.
  long long calculate_fee(long long amount, double percent) const;
  // What a buyer pays for a seller amount.
  long long get_total_with_fees(long long amount) const;
  // The seller amount for what a buyer pays.
  long long get_item_price_from_total(long long total) const;
  // The buyer price (major units) made valid: what the buyer pays and the seller receives.
  FeePrice calculate_seller_price(double price) const;

  // Far above any market price (a wallet holds at most a few thousand); keeps the integer
  // products in range.
  static constexpr double MAX_AMOUNT = 1e9;

 private:
  static constexpr long long PPM = 1'000'000;
  long long fee_ppm(long long amount, long long ppm) const;

  long long fee_ppm_ = 50'000;
  long long market_minimum_ = 1;
  long long currency_increment_ = 1;
  long long publisher_ppm_ = 100'000;
};

}  // namespace corvane::community
