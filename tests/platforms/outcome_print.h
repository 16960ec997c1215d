#pragma once

#include <ostream>

#include "utils/outcome.h"

namespace corvane::utils {

// Failure messages name the verdict rather than its number.
inline void PrintTo(Verdict verdict, std::ostream* os) {
  *os << verdict_name(verdict);
}

}  // namespace corvane::utils
