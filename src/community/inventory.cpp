/*
 * Reads one Steam inventory page answer with simdjson and joins each asset to the description of
 * its class and instance. parse_inventory_page checks the answer's shape and its success value,
 * then reads the count and paging fields. It builds a map from "classid_instanceid" to a
 * description and copies the matching description for each asset, adding the asset's own
 * contextid, id and amount. The parser is thread_local, so each thread reuses one parser's buffers
 * across calls. Ids and flags may arrive as strings, numbers or booleans, so the helpers accept
 * several JSON kinds for one field.
 */
#include "community/inventory.h"

#include <simdjson.h>

#include <fmt/format.h>

#include <charconv>
#include <unordered_map>

#include "community/exceptions.h"

namespace corvane::community {

namespace {

namespace dom = simdjson::dom;

// Steam writes ids as text; a number is read as its decimal text.
std::optional<std::string> text_of(dom::element v) {
  std::string_view s;
  // Unsigned is tried before signed, so a 64-bit id above the int64 range still reads; only a
  // negative number reaches the signed case.
  if (v.get_string().get(s) == simdjson::SUCCESS) return std::string(s);
  std::uint64_t u = 0;
  if (v.get_uint64().get(u) == simdjson::SUCCESS) return std::to_string(u);
  std::int64_t i = 0;
  if (v.get_int64().get(i) == simdjson::SUCCESS) return std::to_string(i);
  return std::nullopt;
}

// Accepts an integer, a boolean as 1 or 0, or a string that is wholly a base-10 integer: "12"
// gives 12, while "12a", "" or "1.5" give nullopt, and so does a JSON double.
std::optional<long long> int_of(dom::element v) {
  std::int64_t i = 0;
  if (v.get_int64().get(i) == simdjson::SUCCESS) return i;
  bool b = false;
  if (v.get_bool().get(b) == simdjson::SUCCESS) return b ? 1 : 0;
  std::string_view s;
  if (v.get_string().get(s) == simdjson::SUCCESS) {
    long long out = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The string must be consumed to its end, so trailing text fails the read rather than being
    // cut off.
    if (ec == std::errc() && ptr == s.data() + s.size() && !s.empty()) return out;
  }
  return std::nullopt;
}

// A missing key and a value of another kind both give an empty string, so callers test for
// emptiness, not presence.
std::string field_text(dom::object obj, std::string_view key) {
  dom::element v;
  if (obj[key].get(v) != simdjson::SUCCESS) return {};
  return text_of(v).value_or(std::string());
}

struct Description {
  InventoryItem base;  // the description's own fields; asset fields filled per item
};

// The flags are true for any non-zero readable value and false when unreadable. The whole object
// is kept minified behind a shared_ptr, so every per-asset copy of the item shares that one
// string.
Description read_description(dom::object d) {
  Description out;
  InventoryItem& item = out.base;
  dom::element v;
  if (d["appid"].get(v) == simdjson::SUCCESS) item.appid = int_of(v).value_or(0);
  item.classid = field_text(d, "classid");
  item.instanceid = field_text(d, "instanceid");
  item.market_hash_name = field_text(d, "market_hash_name");
  item.market_name = field_text(d, "market_name");
  item.name = field_text(d, "name");
  item.type = field_text(d, "type");
  if (d["tradable"].get(v) == simdjson::SUCCESS) item.tradable = int_of(v).value_or(0) != 0;
  if (d["marketable"].get(v) == simdjson::SUCCESS) item.marketable = int_of(v).value_or(0) != 0;
  item.description_json = std::make_shared<const std::string>(simdjson::minify(d));
  return out;
}

// "123" and "0" give "123_0"; missing fields leave empty parts, so an asset without both ids looks
// up "_".
std::string key_of(std::string_view classid, std::string_view instanceid) {
  std::string key;
  key.reserve(classid.size() + instanceid.size() + 1);
  key.append(classid).append("_").append(instanceid);
  return key;
}

}  // namespace

InventoryPage parse_inventory_page(std::string_view body, std::string_view context_id) {
  thread_local dom::parser parser;
  dom::element root;
  // The third argument lets simdjson copy the body into its own padded buffer, since a string_view
  // carries no padding.
  if (parser.parse(body.data(), body.size(), true).get(root) != simdjson::SUCCESS) {
    throw InvalidAnswer("inventory: answer is not JSON");
  }
  dom::object answer;
  if (root.get_object().get(answer) != simdjson::SUCCESS) {
    dom::array list;
    // An empty array is reported like an empty object, as an empty response; any other non-object
    // is malformed.
    if (root.get_array().get(list) == simdjson::SUCCESS && list.size() == 0) {
      throw ApiException("An empty response returned");
    }
    throw InvalidAnswer("inventory: answer is not an object");
  }
  if (answer.size() == 0) throw ApiException("An empty response returned");

  dom::element success;
  // int_of must give exactly 1, so 1, true and "1" pass, while a missing, false or unreadable
  // value throws.
  if (answer["success"].get(success) != simdjson::SUCCESS || int_of(success) != 1) {
    throw ApiException("Success value should be 1.");
  }

  InventoryPage page;
  dom::element v;
  if (answer["total_inventory_count"].get(v) != simdjson::SUCCESS) {
    throw MissingKey("inventory: no total_inventory_count");
  }
  const auto total = int_of(v);
  // The count must read as a non-negative integer; it is stored on both the page and its asset
  // collection.
  if (!total || *total < 0) throw InvalidAnswer("inventory: total_inventory_count is not a count");
  page.total_inventory_count = *total;
  page.assets.total_inventory_count = *total;
  // A null more_items is treated as absent; an unreadable one is stored as nullopt without
  // throwing.
  if (answer["more_items"].get(v) == simdjson::SUCCESS && !v.is_null()) page.more_items = int_of(v);
  if (answer["last_assetid"].get(v) == simdjson::SUCCESS && !v.is_null()) {
    page.last_asset_id = text_of(v);
    // Unlike more_items, a last_assetid that is present and not null must read as an id, or the
    // page is refused.
    if (!page.last_asset_id) throw InvalidAnswer("inventory: last_assetid is not an id");
  }

  dom::element assets_el;
  // With no assets, or null, the page carries only counts and paging, and descriptions are never
  // read.
  if (answer["assets"].get(assets_el) != simdjson::SUCCESS || assets_el.is_null()) return page;
  dom::array assets;
  if (assets_el.get_array().get(assets) != simdjson::SUCCESS) {
    throw InvalidAnswer("inventory: assets is not a list");
  }
  if (assets.size() == 0) return page;

  std::unordered_map<std::string, Description> descriptions;
  dom::array desc_list;
  // Absent or non-array descriptions leave the map empty, so the first asset then throws
  // MissingKey; a duplicate key keeps the later description.
  if (answer["descriptions"].get_array().get(desc_list) == simdjson::SUCCESS) {
    descriptions.reserve(desc_list.size());
    for (dom::element d : desc_list) {
      dom::object obj;
      if (d.get_object().get(obj) != simdjson::SUCCESS) {
        throw InvalidAnswer("inventory: a description is not an object");
      }
      Description desc = read_description(obj);
      std::string key = key_of(desc.base.classid, desc.base.instanceid);
      descriptions.insert_or_assign(std::move(key), std::move(desc));
    }
  }

  for (dom::element a : assets) {
    dom::object asset;
    if (a.get_object().get(asset) != simdjson::SUCCESS) {
      throw InvalidAnswer("inventory: an asset is not an object");
    }
    const std::string classid = field_text(asset, "classid");
    const std::string instanceid = field_text(asset, "instanceid");
    auto it = descriptions.find(key_of(classid, instanceid));
    if (it == descriptions.end()) {
      throw MissingKey(
          fmt::format("inventory: no description for class {}_{}", classid, instanceid));
    }
    InventoryItem item = it->second.base;
    item.contextid = field_text(asset, "contextid");
    // An asset without its own contextid takes the caller's context_id.
    if (item.contextid.empty()) item.contextid = std::string(context_id);
    item.id = field_text(asset, "id");
    // The id is read from "id", else "assetid"; only when both are empty does the asset fail.
    if (item.id.empty()) item.id = field_text(asset, "assetid");
    if (item.id.empty()) throw MissingKey("inventory: an asset has no assetid");
    if (asset["amount"].get(v) != simdjson::SUCCESS)
      throw MissingKey("inventory: an asset has no amount");
    // amount must be present, but a value of another kind is kept as an empty string.
    item.amount = text_of(v).value_or(std::string());
    page.assets.put(std::move(item));
  }
  return page;
}

}  // namespace corvane::community
