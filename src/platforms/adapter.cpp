/*
 * Holds the name filter and the dollar-to-unit price conversion that the marketplace adapters
 * share.
 */
#include "platforms/adapter.h"

#include "utils/settings.h"

#include <cmath>

namespace corvane::platforms {

bool listing_name_allowed(const utils::Settings* settings, std::string_view name) {
  if (!config::has_exterior(name)) return false;
  return settings == nullptr || utils::skin_name_allowed(*settings, name);
}

long long to_units(double dollars, int scale) {
  // rint rounds half to even in the default rounding mode.
  return static_cast<long long>(std::rint(dollars * scale));
}

std::optional<long long> price_units(double dollars, int scale) {
  // The negated test also refuses NaN; a positive price that rounds to zero units, such as 0.004
  // at scale 100, is refused too.
  if (!std::isfinite(dollars) || !(dollars > 0) || dollars >= 1e12) return std::nullopt;
  const long long units = to_units(dollars, scale);
  if (units <= 0) return std::nullopt;
  return units;
}

}  // namespace corvane::platforms
