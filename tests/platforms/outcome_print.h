#pragma once

#include <ostream>

#include "platforms/outcome.h"

namespace corvane::platforms {

// Failure messages name the verdict rather than its number.
inline void PrintTo(Verdict verdict, std::ostream* os) {
  *os << verdict_name(verdict);
}

}  // namespace corvane::platforms
