/*
 * Reads ShadowPay catalogue pages straight from the response text with simdjson's DOM parser,
 * folding each offer into a name-to-lowest-price map without building an nlohmann tree.
 * read_price_page sorts the answer into unparseable, refused or a page. For a page it takes
 * metadata.total and the size of data, and uses read_entry to pick a name and price from each
 * object entry. refusal_text supplies the reason for a refused answer. Names read here are views
 * into the parser's buffer and are copied into the map before the next parse.
 */
#include "platforms/shadowpay_prices.h"

#include <simdjson.h>

#include <vector>

#include "platforms/simd_json.h"

namespace corvane::platforms {

namespace dom = simdjson::dom;

namespace {

// Empty for anything that is not a string, so a non-text name or status is treated like a missing
// one.
std::string_view text_of(dom::element value) {
  std::string_view text;
  return value.get_string().get(text) == simdjson::SUCCESS ? text : std::string_view{};
}

// The first non-empty of the texts ShadowPay puts its reason in.
std::string refusal_text(dom::object answer) {
  // Keys are tried in this order. A falsy value (null, "", 0, an empty container) is skipped, and
  // a truthy non-string value such as an object is returned as minified JSON.
  for (const char* key : {"error_message", "error", "status"}) {
    dom::element value;
    if (answer[key].get(value) != simdjson::SUCCESS || !simd_truthy(value)) continue;
    std::string_view text = text_of(value);
    return text.empty() ? simdjson::minify(value) : std::string(text);
  }
  return "unknown";
}

struct Entry {
  std::string_view name;
  std::optional<double> price;
};

// Walks the fields once instead of looking up each key. steam_item.steam_market_hash_name wins
// over the top-level name, which is only a fallback. The views point into the thread's parser and
// are valid only until its next parse.
Entry read_entry(dom::object offer) {
  Entry out;
  std::string_view plain_name;
  for (dom::key_value_pair field : offer) {
    if (field.key == "price") {
      out.price = simd_number(field.value);
    } else if (field.key == "steam_item") {
      dom::element name;
      if (field.value.at_key("steam_market_hash_name").get(name) == simdjson::SUCCESS)
        out.name = text_of(name);
    } else if (field.key == "name") {
      plain_name = text_of(field.value);
    }
  }
  if (out.name.empty()) out.name = plain_name;
  return out;
}

}  // namespace

ShadowPayPage read_price_page(std::string_view body, ShadowPayPriceMap& into) {
  ShadowPayPage page;
  // Reused per thread: the parser keeps its buffers from page to page.
  thread_local dom::parser parser;
  dom::element root;
  // A parse failure returns the default Kind::NotJson with no entries. The true argument lets
  // simdjson copy the body into a padded buffer, since a string_view carries no padding.
  if (parser.parse(body.data(), body.size(), true).get(root) != simdjson::SUCCESS) return page;
  dom::object answer;
  dom::element status;
  // A valid JSON answer that is not an object counts as a refusal with reason "unknown".
  if (root.get_object().get(answer) != simdjson::SUCCESS) {
    page.kind = ShadowPayPage::Kind::Refused;
    page.error = "unknown";
    return page;
  }
  // Only a status that is the string "success" makes a page. Any other status, or none, is refused
  // and `into` is left untouched.
  if (answer["status"].get(status) != simdjson::SUCCESS || text_of(status) != "success") {
    page.kind = ShadowPayPage::Kind::Refused;
    page.error = refusal_text(answer);
    return page;
  }
  page.kind = ShadowPayPage::Kind::Page;
  dom::element total;
  if (answer.at_pointer("/metadata/total").get(total) == simdjson::SUCCESS)
    page.total = simd_number(total);
  dom::array data;
  if (answer["data"].get_array().get(data) != simdjson::SUCCESS) return page;
  // Counts every element of data, readable or not, while only usable offers reach the map.
  page.entries = data.size();
  for (dom::element value : data) {
    dom::object offer;
    if (value.get_object().get(offer) != simdjson::SUCCESS) continue;
    const Entry entry = read_entry(offer);
    // Skips nameless entries and prices that are missing, zero or negative. The negated comparison
    // also rejects nan.
    if (entry.name.empty() || !entry.price || !(*entry.price > 0)) continue;
    // Keeps the minimum per name: prices 1.50 then 1.20 for one name leave 1.20, and a later 1.80
    // leaves it at 1.20.
    auto [it, inserted] = into.try_emplace(std::string(entry.name), *entry.price);
    if (!inserted && *entry.price < it->second) it->second = *entry.price;
  }
  return page;
}

}  // namespace corvane::platforms
