/*
 * Turns Steam market pages and JSON answers into the records of market_models.h. For the listings
 * page, html::read fills a ListingsReader with table rows and returns the page's script text. That
 * text supplies the hover calls, which map listing ids to asset addresses, and the g_rgAssets
 * JSON, which a Descriptions object indexes lazily. read_sell_listings and read_buy_orders then
 * combine these into MyListings. Render answers go through the same row and description path.
 * Price history, order histograms and history pages are read from parsed nlohmann JSON, and shown
 * dates are resolved against the caller's `now`.
 */
#include "community/market_pages.h"

#include <simdjson.h>

#include <fmt/format.h>

#include <array>
#include <ctime>
#include <unordered_map>

#include "community/exceptions.h"
#include "community/html.h"
#include "community/html_listings.h"
#include "community/utils.h"
#include "utils/json_read.h"
#include "utils/text.h"

namespace corvane::community {

namespace {

using nlohmann::json;
namespace dom = simdjson::dom;
namespace ondemand = simdjson::ondemand;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_word(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// A cursor over script text that matches one fixed shape, piece by piece.
struct Scan {
  std::string_view s;
  size_t i = 0;
  // Moves the cursor only on a match, so a failed piece leaves `i` where it was.
  bool lit(std::string_view t) {
    if (s.substr(i, t.size()) != t) return false;
    i += t.size();
    return true;
  }
  // Takes the longest run of accepted characters; an empty run is nullopt, so a chain of `&&`
  // pieces fails at any missing part.
  std::optional<std::string_view> run(bool (*ok)(char)) {
    const size_t from = i;
    while (i < s.size() && ok(s[i]))
      ++i;
    if (i == from) return std::nullopt;
    return s.substr(from, i - from);
  }
};

// The descriptions of a page ({app: {context: {asset: description}}}), each handed out as its
// JSON text as the page has it. The assets of an app and context are indexed by id on first
// use, in one pass that skips over each description: nothing is built or written again.
class Descriptions {
 public:
  // From JSON text, read in place when `readable_after` bytes after it may be read.
  Descriptions(std::string_view text, size_t readable_after) {
    // Empty text leaves ok_ false, so every find() returns an empty string.
    if (text.empty()) return;
    // simdjson needs SIMDJSON_PADDING readable bytes after the text; the text is read in place
    // only when the caller vouches for them, otherwise it is copied into a padded buffer.
    if (readable_after >= simdjson::SIMDJSON_PADDING) {
      text_ = simdjson::padded_string_view(text.data(), text.size(), text.size() + readable_after);
    } else {
      copy_ = simdjson::padded_string(text);
      text_ = copy_;
    }
    ok_ = true;
  }

  // Re-indexes only when the app or context differs from the last one, so rows that alternate
  // between two contexts pay a full pass at each switch.
  std::string find(const AssetAddress& a) {
    if (!ok_) return {};
    if (!indexed_ || a.app_id != app_ || a.context_id != context_) index(a.app_id, a.context_id);
    const auto it = assets_.find(a.asset_id);
    // Copies the viewed text out, so the result outlives this object.
    return it == assets_.end() ? std::string() : std::string(it->second);
  }

 private:
  // indexed_ is set before parsing, so a text or context that fails is not parsed again for the
  // same app and context; its index stays empty.
  void index(const std::string& app, const std::string& context) {
    app_ = app;
    context_ = context;
    indexed_ = true;
    assets_.clear();
    ondemand::document doc;
    ondemand::object items;
    // A missing app or context, or one that is not an object, leaves the index empty.
    if (parser_.iterate(text_).get(doc) != simdjson::SUCCESS ||
        doc.find_field_unordered(app).find_field_unordered(context).get_object().get(items) !=
            simdjson::SUCCESS) {
      return;
    }
    for (auto field : items) {
      std::string_view id, description;
      ondemand::value value;
      ondemand::json_type type;
      if (field.unescaped_key().get(id) != simdjson::SUCCESS ||
          field.value().get(value) != simdjson::SUCCESS ||
          value.type().get(type) != simdjson::SUCCESS) {
        assets_.clear();  // unreadable: none rather than some
        return;
      }
      if (type != ondemand::json_type::object) continue;  // only objects are descriptions
      ondemand::object object;
      if (value.get_object().get(object) != simdjson::SUCCESS ||
          object.raw_json().get(description) != simdjson::SUCCESS) {
        assets_.clear();
        return;
      }
      assets_.try_emplace(std::string(id), description);  // a repeated id: the first
    }
  }

  // Not copied or moved: text_ may view copy_.
  Descriptions(const Descriptions&) = delete;
  Descriptions& operator=(const Descriptions&) = delete;
  simdjson::padded_string copy_;
  simdjson::padded_string_view text_;
  ondemand::parser parser_;
  bool ok_ = false;
  bool indexed_ = false;
  std::string app_, context_;
  // These views point into text_, which views either copy_ or the caller's text; that text must
  // outlive this object.
  std::unordered_map<std::string, std::string_view> assets_;  // views into the text
};

// The JSON text after `var g_rgAssets = ` up to the first ";" that ends a line.
std::string_view assets_text(std::string_view scripts) {
  static constexpr std::string_view marker = "var g_rgAssets = ";
  const size_t from = scripts.find(marker);
  if (from == std::string_view::npos) return {};
  const size_t start = from + marker.size();
  size_t end = start;
  // Only a ";" followed by "\n" or "\r\n" ends the assets, so a semicolon inside the JSON on the
  // same line is passed over; with none found the result is empty.
  while ((end = scripts.find(';', end)) != std::string_view::npos) {
    const size_t next = end + 1;
    if (next < scripts.size() &&
        (scripts[next] == '\n' ||
         (scripts[next] == '\r' && next + 1 < scripts.size() && scripts[next + 1] == '\n'))) {
      return scripts.substr(start, end - start);
    }
    ++end;
  }
  return {};
}

std::string trimmed(std::string_view s) {
  return std::string(utils::trim_ascii(s));
}

// A displayed count: digits with any thousands separators.
std::optional<long long> count_of(std::string_view text) {
  // Separators are dropped and digits kept: "1,234" and "1.234" both give 1234; any other
  // character gives nullopt.
  std::string digits;
  for (char c : utils::trim_ascii(text)) {
    if (is_digit(c)) {
      digits += c;
    } else if (c != ',' && c != '.' && c != ' ') {
      return std::nullopt;
    }
  }
  // At most 15 digits, so std::stoll cannot overflow.
  if (digits.empty() || digits.size() > 15) return std::nullopt;
  return std::stoll(digits);
}

// Without its first and last character (UTF-8 aware): "(0,87€)" -> "0,87€".
std::string_view without_ends(std::string_view s) {
  // Steps back over UTF-8 continuation bytes, so a multibyte last character such as "€" is dropped
  // whole rather than leaving part of it.
  s = utils::trim_ascii(s);
  if (s.size() < 2) return {};
  size_t last = s.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80)
    --last;
  size_t first = 1;
  while (first < last && (static_cast<unsigned char>(s[first]) & 0xC0) == 0x80)
    ++first;
  // When `first` equals `last` the result is empty.
  return first <= last ? s.substr(first, last - first) : std::string_view();
}

// The sell listings among `rows` that are not sold, each with its description from `assets`
// through `hovers`.
void read_sell_listings(const ListingsReader& page, const std::vector<size_t>& rows,
                        bool to_confirm, const std::map<std::string, AssetAddress>& hovers,
                        Descriptions& assets, utils::TimePoint now,
                        std::map<std::string, SellListing>& out) {
  // Parsed dates are cached per shown text, failures (nullopt) included.
  std::map<std::string, std::optional<ListedDate>> dates;  // many rows share a day
  for (size_t r : rows) {
    const SellRow& row = page.sell_rows[r];
    if (row.span_count == 0) continue;
    // Checked before the count and date, so a sold row is skipped whatever else it holds.
    if (utils::trim_ascii(row.spans[0]) == "Sold!") continue;
    if (row.span_count < 2 || !row.has_date) continue;
    const auto pays = parse_price(row.spans[0]);
    // The second span holds the amount received inside its first and last characters, as in
    // "(0,87€)".
    const auto receives = parse_price(without_ends(row.spans[1]));
    auto date = dates.find(row.date);
    if (date == dates.end()) date = dates.emplace(row.date, parse_listed_date(row.date, now)).first;
    // A row is dropped whole if its price, its received amount or its date cannot be read.
    if (!pays || !receives || !date->second) continue;
    SellListing l;
    l.listing_id = row.listing_id;
    l.buyer_pay = *pays;
    l.you_receive = *receives;
    l.created_on = date->second->created_on;
    l.created_timestamp = date->second->created_timestamp;
    l.need_confirmation = to_confirm;
    // A listing without a hover call keeps an empty description.
    if (auto it = hovers.find(l.listing_id); it != hovers.end()) {
      l.description_json = assets.find(it->second);
    }
    // A listing id already present is overwritten: parse_my_listings_page reads the confirmation
    // table after the sell table, so need_confirmation=true wins for an id in both.
    out.insert_or_assign(l.listing_id, std::move(l));
  }
}

void read_buy_orders(const ListingsReader& page, const std::vector<size_t>& rows,
                     std::map<std::string, BuyOrder>& out) {
  for (size_t r : rows) {
    const BuyRow& row = page.buy_rows[r];
    if (!row.has_price || !row.has_link) continue;
    // The price text has the shape "quantity @ price"; text without "@" is skipped.
    const std::string_view text = row.price;
    const size_t at = text.find('@');
    if (at == std::string_view::npos) continue;
    const auto quantity = utils::int_from_text(text.substr(0, at));
    const auto price = parse_price(text.substr(at + 1));
    if (!quantity || *quantity < 0 || !price || !row.link) continue;
    std::string_view path = *row.link;
    // The hash name is the link's last path segment after dropping query, fragment and trailing
    // slashes, URL-decoded: ".../730/Item%20Name/?q=1" gives "Item Name".
    path = path.substr(0, path.find_first_of("?#"));
    while (path.ends_with('/'))
      path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    BuyOrder o;
    o.order_id = row.order_id;
    o.quantity = *quantity;
    o.price = *price;
    o.item_link = *row.link;
    o.item_name = trimmed(row.name);
    o.market_hash_name =
        url_unquote(slash == std::string_view::npos ? path : path.substr(slash + 1));
    out.insert_or_assign(o.order_id, std::move(o));
  }
}

bool shows_login(std::string_view scripts) {
  return scripts.find("g_bLoggedIn = true") != std::string_view::npos;
}

// Strings appear without quotes; any other value appears as its JSON dump, for error messages.
std::string value_text(const json& v) {
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// Only numbers with an integral value: 3.0 gives 3, while 3.5 or a string gives nullopt.
std::optional<long long> whole(const json& v) {
  const auto n = utils::json_number(v);
  if (!n || *n != static_cast<double>(static_cast<long long>(*n))) return std::nullopt;
  return static_cast<long long>(*n);
}

}  // namespace

// Each call must match one fixed argument shape exactly or it is skipped. The key is the digits
// after "mylisting_", and a later call with the same id replaces the earlier one.
std::map<std::string, AssetAddress> parse_hovers(std::string_view script) {
  static constexpr std::string_view call = "CreateItemHoverFromContainer( ";
  std::map<std::string, AssetAddress> out;
  size_t from = 0;
  while ((from = script.find(call, from)) != std::string_view::npos) {
    Scan s{script, from + call.size()};
    // The search resumes after the call name, so a failed match still moves on to the next call.
    from = s.i;
    std::optional<std::string_view> id, app, context, asset;
    if (s.run(is_word) && s.lit(", 'mylisting_") && (id = s.run(is_digit)) && s.lit("_") &&
        s.run(is_word) && s.lit("', ") && (app = s.run(is_digit)) && s.lit(", '") &&
        (context = s.run(is_digit)) && s.lit("', '") && (asset = s.run(is_digit)) && s.lit("', ") &&
        s.run(is_digit) && s.lit(" );")) {
      out.insert_or_assign(std::string(*id), AssetAddress{std::string(*app), std::string(*context),
                                                          std::string(*asset)});
    }
  }
  return out;
}

std::optional<ListedDate> parse_listed_date(std::string_view text, utils::TimePoint now) {
  static constexpr std::array<std::string_view, 12> months = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string shown = trimmed(text);
  const std::string_view t = shown;
  const size_t space = t.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view a = t.substr(0, space);
  std::string_view b = utils::trim_ascii(t.substr(space + 1));
  // Accepts both "12 Mar" and "Mar 12": when the first word does not start with a digit, the words
  // are swapped.
  if (!a.empty() && !is_digit(a[0])) std::swap(a, b);  // "Mar 12"
  const auto day = utils::int_from_text(a);
  int month = -1;
  for (size_t m = 0; m < months.size(); ++m) {
    if (b == months[m]) month = static_cast<int>(m);
  }
  // The day is limited to two characters, so "012 Mar" is rejected.
  if (!day || *day < 1 || *day > 31 || month < 0 || a.size() > 2) return std::nullopt;

  const std::time_t now_t = std::chrono::system_clock::to_time_t(now);
  std::tm today{};
  localtime_r(&now_t, &today);
  int year = today.tm_year + 1900;
  // The year is not shown, so a date later than today is taken as last year's: on 5 Jan, "12 Mar"
  // falls in the previous year.
  if (month > today.tm_mon || (month == today.tm_mon && *day > today.tm_mday)) --year;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = *day;
  // tm_isdst = -1 lets mktime decide daylight saving, so the result is local midnight in either
  // season.
  tm.tm_isdst = -1;
  const std::time_t midnight = std::mktime(&tm);
  // mktime moves 30 Feb on to March: such a date does not exist in that year.
  if (midnight == static_cast<std::time_t>(-1) || tm.tm_mon != month || tm.tm_mday != *day) {
    return std::nullopt;
  }
  // created_on keeps the date text as shown and appends the year it was given.
  return ListedDate{fmt::format("{} {}", shown, year), static_cast<long long>(midnight)};
}

MyListingsPage parse_my_listings_page(std::string_view page, utils::TimePoint now) {
  ListingsReader read(false);
  const std::string scripts = html::read(page, read);
  if (!read.my_listings) {
    // Without the listings block, a page that lacks the login flag is a lost session; any other
    // page is an unexpected answer.
    if (!shows_login(scripts)) throw SessionIsInvalid("the market page shows no login");
    throw ApiException("the market page has no myListings block");
  }
  const auto hovers = parse_hovers(scripts);
  const std::string_view assets_json = assets_text(scripts);
  // The scripts keep simdjson's padding after their text (html::read reserves it).
  const size_t readable_after =
      assets_json.empty() ? 0
                          : static_cast<size_t>(scripts.data() + scripts.capacity() -
                                                (assets_json.data() + assets_json.size()));
  Descriptions assets(assets_json, readable_after);
  MyListingsPage out;
  // Each table is read for the first of the three counts it holds.
  const size_t sell = read.sell_table;
  size_t confirm = read.confirm_table;
  size_t buy = read.buy_table;
  // A table reported under two roles is read once, in the first role, so its rows are not listed
  // twice.
  if (confirm == sell) confirm = ListingsReader::kNone;
  if (buy == sell || buy == confirm) buy = ListingsReader::kNone;
  if (sell != ListingsReader::kNone) {
    read_sell_listings(read, read.tables[sell].sell_rows, false, hovers, assets, now,
                       out.listings.sell_listings);
  }
  if (confirm != ListingsReader::kNone) {
    read_sell_listings(read, read.tables[confirm].sell_rows, true, hovers, assets, now,
                       out.listings.sell_listings);
  }
  if (buy != ListingsReader::kNone) {
    read_buy_orders(read, read.tables[buy].buy_rows, out.listings.buy_orders);
  }
  // An unreadable count sets the field to nullopt.
  if (read.shown) out.shown = count_of(*read.shown);
  if (read.total) out.total = count_of(*read.total);
  return out;
}

std::map<std::string, SellListing> parse_listings_render(std::string_view body,
                                                         utils::TimePoint now) {
  dom::parser parser;
  dom::element root;
  if (parser.parse(body.data(), body.size()).get(root) != simdjson::SUCCESS || !root.is_object()) {
    throw ApiException("the listings render answer is not JSON");
  }
  bool success = false;
  int64_t success_number = 0;
  // Steam's success may be true or the number 1; anything else fails.
  if (root["success"].get(success) != simdjson::SUCCESS) {
    success = root["success"].get(success_number) == simdjson::SUCCESS && success_number == 1;
  }
  std::string_view results, hover_text;
  if (!success || root["results_html"].get(results) != simdjson::SUCCESS) {
    throw ApiException("the listings render answer is not a success");
  }
  // Without hovers, no listing gets a description.
  if (root["hovers"].get(hover_text) != simdjson::SUCCESS) hover_text = {};
  std::string assets_json;
  dom::element assets_el;
  // The assets are minified into a string of their own; passing 0 readable bytes makes
  // Descriptions copy it into a padded buffer.
  if (root["assets"].get(assets_el) == simdjson::SUCCESS) assets_json = simdjson::minify(assets_el);
  Descriptions assets(assets_json, 0);
  const auto hovers = parse_hovers(hover_text);
  ListingsReader read(true);
  html::read(results, read);
  std::map<std::string, SellListing> out;
  read_sell_listings(read, read.tables[0].sell_rows, false, hovers, assets, now, out);
  return out;
}

std::optional<BuyOrder> parse_placed_buy_order(std::string_view page,
                                               const std::string& item_link) {
  html::Document doc(page);
  const std::string scripts = doc.scripts();
  // The page's own login flag: "logged_in":true (inside a script, quotes may be escaped).
  bool logged_in = false;
  // Tolerates escaped quotes and spaces before the colon: `\"logged_in\": true` skips `\"` and the
  // space, finds ':', then compares the next four characters with "true".
  for (size_t at = scripts.find("logged_in"); at != std::string::npos && !logged_in;
       at = scripts.find("logged_in", at + 1)) {
    size_t i = at + 9;
    while (i < scripts.size() && (scripts[i] == '"' || scripts[i] == '\\' || scripts[i] == ' '))
      ++i;
    if (i < scripts.size() && scripts[i] == ':') {
      ++i;
      while (i < scripts.size() && scripts[i] == ' ')
        ++i;
      logged_in = std::string_view(scripts).substr(i, 4) == "true";
    }
  }
  if (!logged_in) throw SessionIsInvalid("the listing page shows no login");
  if (scripts.find("rgCompactBuyOrders") == std::string::npos) {
    throw ApiException("No one is selling this item");
  }
  // The markers carry escaped quotes because the orders sit inside a JSON string within a script.
  static constexpr std::string_view open = "rgBuyOrders\\\":[";
  static constexpr std::string_view close = "],\\\"rgSellOrders";
  const size_t from = scripts.find(open);
  if (from == std::string::npos) return std::nullopt;
  const size_t start = from + open.size();
  const size_t end = scripts.find(close, start);
  if (end == std::string::npos) return std::nullopt;
  // The orders are JSON inside a script string: undo the string's escapes, then read them.
  const auto unescaped =
      utils::parse_json("\"" + std::string(scripts.substr(start, end - start)) + "\"");
  const auto orders = unescaped && unescaped->is_string()
                          ? utils::parse_json("[" + unescaped->get<std::string>() + "]")
                          : std::nullopt;
  if (!orders || !orders->is_array())
    throw InvalidAnswer("the listing page's buy orders are not JSON");
  // Only the first order in the list is returned.
  if (orders->empty()) return std::nullopt;
  const json& o = orders->front();
  const auto id = utils::json_text(utils::json_get(o, "buy_orderid"));
  const auto quantity = whole(utils::json_get(o, "quantity_remaining"));
  const auto price = utils::json_number(utils::json_get(o, "price"));
  const auto name = utils::json_text(utils::json_get(o, "hash_name"));
  // The quantity must fit the int field, so values above INT32_MAX are refused rather than
  // truncated.
  if (!id || !quantity || !price || !name || *quantity < 0 || *quantity > INT32_MAX) {
    throw InvalidAnswer("the listing page's buy order lacks a field");
  }
  BuyOrder out;
  out.order_id = *id;
  out.quantity = static_cast<int>(*quantity);
  // The page's price is in minor units; 1234 becomes 12.34 in the wallet currency.
  out.price = *price / 100;
  out.item_name = *name;
  out.market_hash_name = *name;
  out.item_link = item_link;
  return out;
}

PriceHistory parse_price_history(const json& answer) {
  const json& success = utils::json_get(answer, "success");
  if (!utils::json_truthy(success)) {
    throw ApiException("Problem getting price history the order. success: " + value_text(success));
  }
  PriceHistory out;
  const json& prices = utils::json_get(answer, "prices");
  if (!prices.is_array()) return out;
  // Walked from last to first, so for a repeated day and hour the earliest entry in the array is
  // the one kept.
  for (auto it = prices.rbegin(); it != prices.rend(); ++it) {
    const json& e = *it;
    if (!e.is_array() || e.size() < 3 || !e[0].is_string()) continue;
    const std::string date = e[0].get<std::string>();
    const auto price = utils::json_number(e[1]);
    const auto sales = whole(e[2]);
    if (date.size() < 14 || !price || !sales) continue;
    // The first 11 characters are the day and characters 12–13 the hour: "Jul 02 2014 01: +0"
    // gives "Jul 02 2014" and "01"; entries shorter than 14 characters are skipped.
    out[date.substr(0, 11)][date.substr(12, 2)] = PricePoint{*price, *sales};
  }
  return out;
}

OrderHistogram parse_orders_histogram(const json& answer) {
  const json& buy = utils::json_get(answer, "buy_order_graph");
  const json& sell = utils::json_get(answer, "sell_order_graph");
  if (buy.is_null() || sell.is_null()) throw ApiException("Buy or sell order graph not in body");
  // Steam's graphs are cumulative, so each step keeps only the difference from the previous one:
  // cumulative 5, 8, 8 gives 5, 3, 0.
  auto steps = [](const json& graph, const char* name) {
    if (!graph.is_array()) throw InvalidAnswer(fmt::format("{} is not a list", name));
    std::vector<OrderStep> out;
    long long before = 0;
    for (const json& step : graph) {
      const auto price =
          step.is_array() && step.size() >= 2 ? utils::json_number(step[0]) : std::nullopt;
      const auto cumulative = step.is_array() && step.size() >= 2 ? whole(step[1]) : std::nullopt;
      // A step dropped would move its quantity onto the next one: the graph is unusable.
      if (!price || !cumulative || *cumulative < before) {
        throw InvalidAnswer(fmt::format("{} has an unreadable step", name));
      }
      out.push_back({*price, *cumulative - before});
      before = *cumulative;
    }
    return out;
  };
  return OrderHistogram{steps(buy, "buy_order_graph"), steps(sell, "sell_order_graph")};
}

HistoryPage parse_history_page(const json& answer) {
  const auto total = utils::json_number(utils::json_get(answer, "total_count"));
  // A missing or zero total_count is an error, not an empty page.
  if (!total || *total == 0) throw ApiException("An empty response returned");
  const json& assets = utils::json_get(answer, "assets");
  const json& listings = utils::json_get(answer, "listings");
  const json& purchases = utils::json_get(answer, "purchases");
  const json& events = utils::json_get(answer, "events");
  if (!events.is_array()) throw InvalidAnswer("market history: events is not a list");

  // A re-issued asset is listed under its new id and keeps the old one as unowned_id.
  std::map<std::string, std::string> unowned;
  if (assets.is_object()) {
    for (const auto& [app, contexts] : assets.items()) {
      if (!contexts.is_object()) continue;
      for (const auto& [context, items] : contexts.items()) {
        if (!items.is_object()) continue;
        for (const auto& [id, asset] : items.items()) {
          const auto old = utils::json_text(utils::json_get(asset, "unowned_id"));
          // Keyed by unowned_id, or by the asset's own id when it has none, with the current id as
          // the value, so an old id from a purchase resolves to the re-issued asset.
          unowned[old.value_or(id)] = id;
        }
      }
    }
  }
  // Looks up assets[app][context][id]; a missing level gives null.
  auto asset_of = [&](const json& ref, const std::string& id) -> json {
    const auto app = utils::json_text(utils::json_get(ref, "appid"));
    const auto context = utils::json_text(utils::json_get(ref, "contextid"));
    if (!app || !context) return nullptr;
    const json& found =
        utils::json_get(utils::json_get(utils::json_get(assets, *app), *context), id);
    return found;
  };

  HistoryPage page;
  page.total_count = static_cast<long long>(*total);
  // Counts every event, including the ones skipped below, so callers can page by what Steam sent.
  page.raw_events = events.size();
  std::vector<HistoryEvent>& out = page.events;
  for (const json& e : events) {
    const auto listing_id = utils::json_text(utils::json_get(e, "listingid"));
    const auto type = whole(utils::json_get(e, "event_type"));
    const auto time = whole(utils::json_get(e, "time_event"));
    // Events with a missing field or a type outside 1–4 are dropped.
    if (!listing_id || !type || !time || *type < 1 || *type > 4) continue;
    const json& listing = utils::json_get(listings, *listing_id);
    const json& listing_asset = utils::json_get(listing, "asset");
    const auto listing_asset_id = utils::json_text(utils::json_get(listing_asset, "id"));
    HistoryEvent ev;
    ev.listing_id = *listing_id;
    ev.event_type = static_cast<HistoryStatus>(*type);
    ev.time_event = *time;
    if (ev.event_type == HistoryStatus::LISTED || ev.event_type == HistoryStatus::CANCELED) {
      const auto price = utils::json_number(utils::json_get(listing, "original_price"));
      if (!price || !listing_asset_id) continue;
      ev.price = *price / 100;
      ev.currency_id = whole(utils::json_get(listing, "currencyid"));
      const json found = asset_of(listing_asset, *listing_asset_id);
      // Falls back to the listing's own asset record when the page's assets lack it.
      ev.asset = found.is_null() ? listing_asset : found;
    } else {
      const auto purchase_id = utils::json_text(utils::json_get(e, "purchaseid"));
      if (!purchase_id) continue;
      const json& purchase = utils::json_get(purchases, *listing_id + "_" + *purchase_id);
      const json& purchase_asset = utils::json_get(purchase, "asset");
      const auto paid = utils::json_number(utils::json_get(purchase, "paid_amount"));
      const auto fee = utils::json_number(utils::json_get(purchase, "paid_fee"));
      const auto received = utils::json_number(utils::json_get(purchase, "received_amount"));
      const auto received_currency = whole(utils::json_get(purchase, "received_currencyid"));
      const auto paid_currency = whole(utils::json_get(purchase, "currencyid"));
      ev.purchase_id = *purchase_id;
      // A purchase is priced at what was paid plus the fee (paid 100, fee 15 gives 1.15), and a
      // sale at what was received; the two currency fields swap roles between the two cases.
      if (ev.event_type == HistoryStatus::PURCHASED) {
        if (!paid || !fee) continue;
        ev.currency_id = received_currency;
        ev.partner_currency_id = paid_currency;
        ev.price = (*paid + *fee) / 100;
      } else {
        if (!received) continue;
        ev.currency_id = paid_currency;
        ev.partner_currency_id = received_currency;
        ev.price = *received / 100;
      }
      ev.new_asset_id = utils::json_text(utils::json_get(purchase_asset, "new_id"));
      const auto purchase_asset_id = utils::json_text(utils::json_get(purchase_asset, "id"));
      // A purchase asset that was re-issued is looked up by its current id; otherwise the
      // listing's asset is used, and with neither the asset stays null.
      if (purchase_asset_id && unowned.contains(*purchase_asset_id)) {
        ev.asset = asset_of(purchase_asset, unowned[*purchase_asset_id]);
      } else if (listing_asset_id) {
        ev.asset = asset_of(listing_asset, *listing_asset_id);
      }
    }
    out.push_back(std::move(ev));
  }
  return page;
}

}  // namespace corvane::community
