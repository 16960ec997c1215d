#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane::platforms {

using ShadowPayPriceMap = std::unordered_map<std::string, double>;

// One /user/items page as the price map reads it, without a JSON tree: the map walks every
// page of the catalogue.
struct ShadowPayPage {
  enum class Kind { Page, NotJson, Refused };
  Kind kind = Kind::NotJson;
  size_t entries = 0;           // entries of `data`, readable or not
  std::optional<double> total;  // metadata.total of the answer
  std::string error;            // the marketplace's text of a refusal
};

// Reads one page, keeping in `into` the lowest price above 0 per name. A page that is not a
// successful answer leaves `into` as it was.
ShadowPayPage read_price_page(std::string_view body, ShadowPayPriceMap& into);

}  // namespace corvane::platforms
