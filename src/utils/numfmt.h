#pragma once

#include <string>

namespace corvane::utils {

// The shortest text that reads back as the same double, with ".0" on whole values
// (12.0, 3.14, 1e+16): the form users see for plain numbers in logs and messages.
std::string format_number(double value);

// Same for whole numbers that travel as integers.
std::string format_number(long long value);

}  // namespace corvane::utils
