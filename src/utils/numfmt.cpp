/*
 * Turns numbers into user-facing text; a double whose shortest form is all digits, such as 12,
 * gains ".0".
 */
#include "utils/numfmt.h"

#include <fmt/format.h>

namespace corvane::utils {

std::string format_number(double value) {
  std::string text = fmt::format("{}", value);
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

std::string format_number(long long value) {
  return fmt::format("{}", value);
}

}  // namespace corvane::utils
