#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platforms {

// One entry of the Waxpeer bulk price list, read once so the pass never touches JSON again.
// Amounts are thousandths of a dollar, as sent.
struct WaxpeerPriceEntry {
  std::string name;                   // empty when the entry has no text name
  std::optional<double> min;          // lowest offer; absent when not a number
  std::optional<double> steam_price;  // absent when not a number
  std::optional<long long> count;     // number of offers; 0 when missing, absent when unreadable
  double discount = 0.0;              // (steam_price - min) / steam_price, 0 unless both > 0
};

// A /v1/prices body. `answer` is false for a body that is not JSON (worth another attempt);
// a JSON body of any other shape is an answer without `success`.
struct WaxpeerPriceList {
  bool answer = false;
  bool success = false;
  std::vector<WaxpeerPriceEntry> items;  // every entry of `items`, in answer order
};

// Reads the list without building a JSON tree: it is some tens of thousands of entries.
WaxpeerPriceList parse_waxpeer_prices(std::string_view body);

// Largest discount first; entries with equal discounts keep their order.
void sort_by_discount(std::vector<WaxpeerPriceEntry>& entries);

// The listing pass from a /v1/prices body: its entries sorted by discount; empty when the
// body is not a successful answer.
std::vector<WaxpeerPriceEntry> build_listing_pass(std::string_view body);

}  // namespace corvane::platforms
