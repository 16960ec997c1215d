/*
 * Checks FeeCounter's integer-cent arithmetic with fixed rows and exhaustive sweeps. It covers
 * turning a major-unit price into cents, snapping amounts to the increment and minimum, flooring
 * each fee, building a buyer total from a seller amount and inverting that total. The
 * four-argument constructor takes fee percent, minimum, increment and publisher percent in that
 * order, as the step5, step4 and throwing rows show. The default counter's rows fit a 5 % fee, a
 * 10 % publisher fee, a minimum of 1 and an increment of 1, so 88 + 4 + 8 = 100.
 */
#include "community/fee_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvane::community::test {
namespace {

// Each row is a buyer price in major units and the wanted (buyer_pay, seller_receive) pair. A
// seller amount s costs s + floor(5 % of s) + floor(10 % of s), and each fee is at least 1. So 22
// cents is unreachable: 19 gives 19 + 1 + 1 = 21 and 20 gives 20 + 1 + 2 = 23. The largest amount
// that fits, 19, comes back with its own total of 21.
TEST(FeeCounter, SellerPriceForBuyerPrices) {
  struct Row {
    const char* name;
    double price;
    FeePrice want;
  } rows[] = {
      {"one dollar", 1.00, {100, 88}},
      {"ten dollars", 10.00, {1000, 870}},
      {"a cent counts as three", 0.01, {3, 1}},
      {"the smallest price", 0.03, {3, 1}},
      {"0.29 does not floor to 28", 0.29, {29, 26}},
      {"0.20", 0.20, {20, 18}},
      {"0.22 is no total a seller amount makes: 0.21", 0.22, {21, 19}},
      {"a thousand", 1000.00, {100000, 86958}},
      {"zero", 0.0, {3, 1}},
  };
  const FeeCounter fees;
  for (const auto& r : rows) {
    // The failure message calls the method twice more only to print both fields of the result.
    EXPECT_EQ(fees.calculate_seller_price(r.price), r.want)
        << r.name << ": got (" << fees.calculate_seller_price(r.price).buyer_pay << ", "
        << fees.calculate_seller_price(r.price).seller_receive << ")";
  }
}

// Positive amounts below the minimum rise to 3 cents. Values are cut to whole cents after the
// binary error is absorbed, so 0.29 gives 29 rather than 28 while 12.345 gives 1234. Negative and
// NaN input yield 0 rather than an error.
TEST(FeeCounter, IntPriceFromMajorUnits) {
  struct Row {
    const char* name;
    double amount;
    long long want;
  } rows[] = {
      {"zero", 0.0, 0},
      {"below the minimum", 0.01, 3},
      {"at the minimum", 0.03, 3},
      {"binary fraction just below", 0.29, 29},
      {"1.15", 1.15, 115},
      {"4.35", 4.35, 435},
      {"drops the third decimal", 12.345, 1234},
      {"negative is no price", -5.0, 0},
      {"not a number is no price", std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(FeeCounter::get_int_price(r.amount), r.want) << r.name;
  // A trillion major units and infinity throw invalid_argument, unlike the NaN and negative rows
  // above.
  EXPECT_THROW(FeeCounter::get_int_price(1e12), std::invalid_argument);
  EXPECT_THROW(FeeCounter::get_int_price(std::numeric_limits<double>::infinity()),
               std::invalid_argument);
}

TEST(FeeCounter, ValidMarketPriceRoundsToTheIncrement) {
  // Fee 5 %, minimum 3, increment 5, publisher 10 %. Amounts go to the nearest multiple of 5 and
  // then up to the minimum: 2 rounds to 0 and is lifted to 3, while 4 rounds to 5.
  const FeeCounter step5(0.05, 3, 5, 0.10);
  struct Row {
    const char* name;
    long long amount;
    long long want;
  } rows[] = {
      {"12 down to 10", 12, 10},    {"13 up to 15", 13, 15},  {"zero to the minimum", 0, 3},
      {"below the minimum", 2, 3},  {"at the minimum", 3, 3}, {"up to the increment", 4, 5},
      {"a multiple stays", 20, 20}, {"17 down", 17, 15},      {"18 up", 18, 20},
  };
  for (const auto& r : rows)
    EXPECT_EQ(step5.to_valid_market_price(r.amount), r.want) << r.name;
  // With increment 4, an amount of 6 is 1.5 steps and goes up to 8, while 5 is 1.25 steps and goes
  // down to 4.
  const FeeCounter step4(0.05, 1, 4, 0.10);
  EXPECT_EQ(step4.to_valid_market_price(6), 8) << "halves away from zero";
  EXPECT_EQ(step4.to_valid_market_price(5), 4);
  const FeeCounter plain;
  EXPECT_EQ(plain.to_valid_market_price(12), 12);
  EXPECT_EQ(plain.to_valid_market_price(0), 1);
}

// calculate_fee floors amount times percent, and a positive percent lifts a small result to the
// minimum: 1 × 5 % is 0.05, floored to 0 and lifted to 1. A zero or negative percent gives 0 and
// is not lifted.
TEST(FeeCounter, FeesAreFlooredButAtLeastTheMinimum) {
  const FeeCounter fees;
  EXPECT_EQ(fees.calculate_fee(100, 0.05), 5);
  EXPECT_EQ(fees.calculate_fee(870, 0.05), 43);
  EXPECT_EQ(fees.calculate_fee(1, 0.05), 1) << "a positive fee is at least the minimum";
  EXPECT_EQ(fees.calculate_fee(100, 0), 0);
  EXPECT_EQ(fees.calculate_fee(100, -0.1), 0);
  // 0.07 is a little below 7 % as a double: the fee must still be the exact floor.
  EXPECT_EQ(fees.calculate_fee(100, 0.07), 7);
  EXPECT_EQ(fees.calculate_fee(300, 0.07), 21);
  // A total adds both fees: 870 + 43 + 87 = 1000, and 1 + 1 + 1 = 3.
  EXPECT_EQ(fees.get_total_with_fees(88), 100);
  EXPECT_EQ(fees.get_total_with_fees(870), 1000);
  EXPECT_EQ(fees.get_total_with_fees(1), 3);
}

// Sweeps amounts 1 to 4999 for two counters and compares calculate_fee with an integer reference:
// percent points times amount, divided by 100, then snapped by to_valid_market_price. With step 5,
// amount 1 gives 1 × 5 / 100 = 0, which the snap lifts to the minimum 5.
TEST(FeeCounter, OddWalletPercentsStayExact) {
  // Percents that are not exact binary fractions, with a step of 1 and of 5.
  for (const FeeCounter& fees : {FeeCounter(0.07, 1, 1, 0.13), FeeCounter(0.05, 5, 5, 0.10)}) {
    for (long long amount = 1; amount < 5000; ++amount) {
      const long long total = fees.get_total_with_fees(amount);
      const long long fee = fees.calculate_fee(amount, fees.fee_percent());
      // Reference: the fee from decimal percent points, integer arithmetic only.
      const long long points = std::llround(fees.fee_percent() * 100);
      EXPECT_EQ(fee, fees.to_valid_market_price(amount * points / 100)) << amount;
      EXPECT_GE(total, amount) << amount;
    }
  }
}

// Every seller amount a buyer total can carry, in both directions: the total of the amount
// found is never above the total, the next amount would be, and a total made from an amount
// gives that amount back.
TEST(FeeCounter, InverseAgreesWithTotalsForEveryAmountUpToAThousand) {
  const FeeCounter fees;
  // With the default counter this is 1 + 1 + 1 = 3. Totals 1 and 2 have no fitting amount and must
  // map to the minimum.
  const long long smallest_total = fees.get_total_with_fees(fees.market_minimum());
  for (long long total = 1; total <= 100'000; ++total) {
    const long long seller = fees.get_item_price_from_total(total);
    ASSERT_GE(seller, fees.market_minimum()) << total;
    if (total < smallest_total) {
      ASSERT_EQ(seller, fees.market_minimum()) << total;
      continue;
    }
    // Maximality: the amount found fits the total, and one increment more does not.
    ASSERT_LE(fees.get_total_with_fees(seller), total) << "total " << total;
    ASSERT_GT(fees.get_total_with_fees(seller + fees.currency_increment()), total)
        << "total " << total << ": a larger seller amount still fits";
  }
  // Round trip: every seller amount up to 100 000 cents is recovered from its own total, which
  // also means no two amounts share a total.
  for (long long seller = 1; seller <= 100'000; ++seller) {
    ASSERT_EQ(fees.get_item_price_from_total(fees.get_total_with_fees(seller)), seller) << seller;
  }
}

TEST(FeeCounter, WalletSettingsAndTheirLimits) {
  WalletInfo wallet;
  wallet.fee_percent = 0.05;
  wallet.publisher_fee_percent_default = 0.10;
  wallet.market_minimum = 7;
  wallet.currency_increment = 5;
  // from_wallet takes the wallet's fee percent, minimum and increment as they are when they are
  // usable.
  const FeeCounter fees = FeeCounter::from_wallet(wallet);
  EXPECT_EQ(fees.market_minimum(), 7);
  EXPECT_EQ(fees.currency_increment(), 5);
  EXPECT_DOUBLE_EQ(fees.fee_percent(), 0.05);

  // A step of 0 would divide by zero: the default takes its place.
  wallet.currency_increment = 0;
  wallet.fee_percent = std::numeric_limits<double>::quiet_NaN();
  // An increment of 0 and a NaN fee percent both fall back to the defaults, 1 and 0.05, where the
  // constructor throws instead.
  const FeeCounter fallback = FeeCounter::from_wallet(wallet);
  EXPECT_EQ(fallback.currency_increment(), 1);
  EXPECT_DOUBLE_EQ(fallback.fee_percent(), 0.05);
  EXPECT_THROW(FeeCounter(0.05, 1, 0, 0.1), std::invalid_argument);
  EXPECT_THROW(FeeCounter(-0.05, 1, 1, 0.1), std::invalid_argument);
  // A buyer total for a trillion cents is refused.
  EXPECT_THROW(FeeCounter().get_total_with_fees(1'000'000'000'000), std::invalid_argument);
}

}  // namespace
}  // namespace corvane::community::test
