/*
 * Reads a /v1/prices body with the simdjson DOM into price entries and orders them by discount for
 * the listing pass. parse_waxpeer_prices sets answer once the body parses, then reads success and
 * items, filling each entry through read_entry. sort_by_discount sorts compact index keys and
 * moves each entry once. build_listing_pass chains the two and drops an unsuccessful answer.
 */
#include "platforms/waxpeer_prices.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platforms/simd_json.h"

namespace corvane::platforms {

namespace dom = simdjson::dom;

namespace {

WaxpeerPriceEntry read_entry(dom::element value) {
  WaxpeerPriceEntry entry;
  dom::object record;
  // A non-object entry stays default: empty name, no min, no count.
  if (value.get_object().get(record) != simdjson::SUCCESS) return entry;
  // Set before the fields are read, so an object without a count key reads as 0, and a later
  // duplicate key overwrites an earlier one.
  entry.count = 0;
  for (dom::key_value_pair field : record) {
    if (field.key == "name") {
      std::string_view text;
      entry.name.clear();
      if (field.value.get_string().get(text) == simdjson::SUCCESS) entry.name.assign(text);
    } else if (field.key == "min") {
      entry.min = simd_number(field.value);
    } else if (field.key == "steam_price") {
      entry.steam_price = simd_number(field.value);
    } else if (field.key == "count") {
      if (field.value.is_null()) {
        entry.count = 0;
      } else if (auto n = simd_number(field.value); n && std::fabs(*n) < 9e18) {
        // The bound keeps the cast inside long long; fractions are cut off, so 3.9 becomes 3.
        entry.count = static_cast<long long>(std::trunc(*n));
      } else {
        entry.count.reset();
      }
    }
  }
  if (entry.min && entry.steam_price && *entry.min > 0 && *entry.steam_price > 0) {
    // With steam_price 10000 and min 8000 the discount is 0.2; a min above the Steam price gives a
    // negative discount, sorted last.
    entry.discount = (*entry.steam_price - *entry.min) / *entry.steam_price;
  }
  return entry;
}

}  // namespace

WaxpeerPriceList parse_waxpeer_prices(std::string_view body) {
  WaxpeerPriceList out;
  dom::parser parser;
  dom::element root;
  // The third argument lets simdjson copy the body into a padded buffer, since a string_view
  // carries no padding.
  if (parser.parse(body.data(), body.size(), true).get(root) != simdjson::SUCCESS) return out;
  out.answer = true;
  dom::object answer;
  if (root.get_object().get(answer) != simdjson::SUCCESS) return out;
  dom::element success;
  out.success = answer["success"].get(success) == simdjson::SUCCESS && simd_truthy(success);
  dom::array items;
  if (answer["items"].get_array().get(items) != simdjson::SUCCESS) return out;
  out.items.reserve(items.size());
  for (dom::element value : items) {
    out.items.push_back(read_entry(value));
  }
  return out;
}

void sort_by_discount(std::vector<WaxpeerPriceEntry>& entries) {
  // Sorting compact keys keeps the comparisons in cache; the entries move once at the end.
  struct Key {
    double discount;
    unsigned index;
  };
  std::vector<Key> keys(entries.size());
  for (unsigned i = 0; i < keys.size(); ++i)
    keys[i] = {entries[i].discount, i};
  // Stable, so entries of equal discount keep the answer's order.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Key& a, const Key& b) { return a.discount > b.discount; });
  std::vector<WaxpeerPriceEntry> sorted;
  sorted.reserve(entries.size());
  for (const Key& key : keys)
    sorted.push_back(std::move(entries[key.index]));
  entries = std::move(sorted);
}

std::vector<WaxpeerPriceEntry> build_listing_pass(std::string_view body) {
  WaxpeerPriceList list = parse_waxpeer_prices(body);
  if (!list.success) return {};
  sort_by_discount(list.items);
  return std::move(list.items);
}

}  // namespace corvane::platforms
