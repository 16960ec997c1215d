#include "platforms/waxpeer_prices.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane::platforms {

namespace dom = simdjson::dom;

namespace {

std::optional<double> text_number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double out = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// Numbers and numeric text, like the JSON helpers of the other routines; never inf or nan.
std::optional<double> number_of(dom::element value) {
  std::optional<double> out;
  switch (value.type()) {
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
      out = value.get_double().value_unsafe();
      break;
    case dom::element_type::STRING:
      out = text_number(value.get_string().value_unsafe());
      break;
    case dom::element_type::BOOL:
      out = value.get_bool().value_unsafe() ? 1.0 : 0.0;
      break;
    default:
      break;
  }
  if (out && !std::isfinite(*out)) out.reset();
  return out;
}

bool truthy(dom::element value) {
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
      return value.get_array().value_unsafe().begin() != value.get_array().value_unsafe().end();
    case dom::element_type::OBJECT:
      return value.get_object().value_unsafe().begin() != value.get_object().value_unsafe().end();
  }
  return false;
}

WaxpeerPriceEntry read_entry(dom::element value) {
  WaxpeerPriceEntry entry;
  dom::object record;
  if (value.get_object().get(record) != simdjson::SUCCESS) return entry;
  entry.count = 0;
  for (dom::key_value_pair field : record) {
    if (field.key == "name") {
      std::string_view text;
      entry.name.clear();
      if (field.value.get_string().get(text) == simdjson::SUCCESS) entry.name.assign(text);
    } else if (field.key == "min") {
      entry.min = number_of(field.value);
    } else if (field.key == "steam_price") {
      entry.steam_price = number_of(field.value);
    } else if (field.key == "count") {
      if (field.value.is_null()) {
        entry.count = 0;
      } else if (auto n = number_of(field.value); n && std::fabs(*n) < 9e18) {
        entry.count = static_cast<long long>(std::trunc(*n));
      } else {
        entry.count.reset();
      }
    }
  }
  if (entry.min && entry.steam_price && *entry.min > 0 && *entry.steam_price > 0) {
    entry.discount = (*entry.steam_price - *entry.min) / *entry.steam_price;
  }
  return entry;
}

}  // namespace

WaxpeerPriceList parse_waxpeer_prices(std::string_view body) {
  WaxpeerPriceList out;
  dom::parser parser;
  dom::element root;
  if (parser.parse(body.data(), body.size(), true).get(root) != simdjson::SUCCESS) return out;
  out.answer = true;
  dom::object answer;
  if (root.get_object().get(answer) != simdjson::SUCCESS) return out;
  dom::element success;
  out.success = answer["success"].get(success) == simdjson::SUCCESS && truthy(success);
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
