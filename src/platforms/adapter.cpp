#include "platforms/adapter.h"

#include <cmath>

namespace corvane::platforms {

bool listing_name_allowed(const utils::Settings* settings, std::string_view name) {
  if (!config::has_exterior(name)) return false;
  return settings == nullptr || config::skin_name_allowed(*settings, name);
}

long long to_units(double dollars, int scale) {
  // rint rounds half to even in the default rounding mode.
  return static_cast<long long>(std::rint(dollars * scale));
}

}  // namespace corvane::platforms
