/*
 * Checks format_number: shortest round-trip text for doubles, with ".0" added to whole values.
 * Very large or small magnitudes use exponent form, infinity prints "inf", and integers print as
 * plain digits.
 */
#include "utils/numfmt.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::utils {
namespace {

TEST(FormatNumber, ShortestRoundTripWithPointZeroOnWholeValues) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {12.0, "12.0"},
      {3.14, "3.14"},
      {-2.0, "-2.0"},
      {0.0, "0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e16, "1e+16"},
      {1e-05, "1e-05"},
      {17.6, "17.6"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_number(c.value), c.text) << c.text;
  // The integer overload adds no ".0".
  EXPECT_EQ(format_number(7LL), "7");
}

}  // namespace
}  // namespace corvane::utils
