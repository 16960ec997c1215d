#pragma once

#include <simdjson.h>

#include <optional>

namespace corvane::platforms {

// Readers for the large answers parsed with simdjson, matching json_number and json_truthy.

// Numbers and numeric text as a double; nothing for flags and other kinds, inf or nan:
// a price of `true` is no price.
std::optional<double> simd_number(simdjson::dom::element value);
// Python-style truthiness (false, 0, "", null, [] and {} are false).
bool simd_truthy(simdjson::dom::element value);

}  // namespace corvane::platforms
