/*
 * Two readers over simdjson DOM elements that follow the same rules as the nlohmann-based
 * json_number and json_truthy, so pages parsed with simdjson read prices and flags like other
 * answers.
 */
#include "platforms/simd_json.h"

#include <cmath>

#include "platforms/request.h"

namespace corvane::platforms {

namespace dom = simdjson::dom;

std::optional<double> simd_number(dom::element value) {
  std::optional<double> out;
  switch (value.type()) {
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
      // get_double accepts all three numeric kinds, and the switch has already fixed the type, so
      // value_unsafe cannot hit an error. 64-bit integers beyond 2^53 lose precision.
      out = value.get_double().value_unsafe();
      break;
    case dom::element_type::STRING:
      // Numeric text goes through number_from_text. Booleans, null and containers fall to the
      // default case and give nothing.
      out = number_from_text(value.get_string().value_unsafe());
      break;
    default:
      break;
  }
  // A non-finite result from either branch is dropped, so inf or nan never becomes a price.
  if (out && !std::isfinite(*out)) out.reset();
  return out;
}

bool simd_truthy(dom::element value) {
  switch (value.type()) {
    case dom::element_type::NULL_VALUE:
      return false;
    case dom::element_type::BOOL:
      return value.get_bool().value_unsafe();
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
      return value.get_double().value_unsafe() != 0.0;
    case dom::element_type::STRING:
      return !value.get_string().value_unsafe().empty();
    case dom::element_type::ARRAY:
      return value.get_array().value_unsafe().size() > 0;
    case dom::element_type::OBJECT:
      return value.get_object().value_unsafe().size() > 0;
  }
  // Only a type not listed above gets past the switch, and it counts as true.
  return true;
}

}  // namespace corvane::platforms
