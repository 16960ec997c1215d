/*
 * Talks to the MarketCSGO API, where every call, reads and changes alike, is an HTTP GET built by
 * make_request with the API key appended as a query parameter. Each call goes through get, which
 * waits on the shared spacing, sends through send_with_retries under get_policy, and marks the
 * endpoint as a read or a change via reads_only. Prices go out as whole thousandths of a dollar
 * and come back as dollars. Answers to buying and repricing must be JSON objects, or the outcome
 * turns Unknown. add_to_sale falls back to reading the own listings, so an item already on sale
 * counts as listed. Every logged text passes through scrub.
 */
#include "platforms/marketcsgo.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "config.h"
#include "net/masking.h"
#include "platforms/marketcsgo_detail.h"
#include "utils/log.h"
#include "utils/numfmt.h"
#include "utils/text.h"

namespace corvane::platforms {

using nlohmann::json;
using namespace marketcsgo_detail;

namespace {

// A price the marketplace can take: a whole positive number of thousandths. Anything else
// (0 would withdraw a listing, NaN has no integer) is refused before a request is made.
std::optional<long long> thousandths(double price, std::string_view operation,
                                     std::string_view ref) {
  // The dollar price is scaled to thousandths, so 1.5 becomes 1500; a price price_units refuses is
  // logged, and no request is sent.
  if (auto units = price_units(price, 1000)) return units;
  log::error("MarketCSGO {}: недопустимая цена {} для {}", operation, utils::format_number(price),
             ref);
  return std::nullopt;
}

// A change confirmed by anything but a record (a list, a bare value) may still have been made.
Outcome<json> record_only(Outcome<json> sent) {
  // A done answer that is not an object turns Unknown; answers that are not done pass through
  // unchanged.
  if (sent.done() && !sent.value.is_object())
    return Outcome<json>::no(Verdict::Unknown, "unreadable answer");
  return sent;
}

// The most characters of a dumped answer a log line shows, after masking.
constexpr size_t SHOWN_CHARS = 200;

// A null error reads "unknown", a text error is returned as is, and any other value is dumped as
// JSON.
std::string error_text(const json& answer) {
  const json& error = json_get(answer, "error");
  if (error.is_null()) return "unknown";
  if (auto text = json_text(error)) return *text;
  return error.dump();
}

}  // namespace

MarketCSGO::MarketCSGO(const AdapterContext& ctx) : ctx_(ctx) {}

bool MarketCSGO::has_key() const {
  // A key that is present but empty counts as no key.
  return ctx_.config.MARKETCSGO_API_KEY && !ctx_.config.MARKETCSGO_API_KEY->empty();
}

std::string MarketCSGO::scrub(std::string_view text) const {
  // The marketplace may echo the key outside a query (an error text, a body).
  return net::mask_secrets(text,
                           {has_key() ? std::string_view(ctx_.config.MARKETCSGO_API_KEY->reveal())
                                      : std::string_view()});
}

net::Request MarketCSGO::make_request(net::Method method, const std::string& endpoint,
                                      const net::Pairs& params) const {
  net::Request request;
  request.method = method;
  // Trailing slashes are stripped from the base, so an endpoint's leading slash does not double.
  request.url = utils::without_trailing_slashes(ctx_.config.MARKETCSGO_API_URL) + endpoint;
  request.query = params;
  // The key always goes last, as an empty value when there is none, so the request is still sent.
  request.query.emplace_back("key", has_key() ? ctx_.config.MARKETCSGO_API_KEY->reveal() : "");
  request.timeout = ctx_.request_timeout;
  return request;
}

RequestPolicy MarketCSGO::get_policy() const {
  RequestPolicy policy;
  policy.min_interval = MIN_INTERVAL;
  policy.rate_limit_pause = RATE_LIMIT_PAUSE;
  policy.rate_limit_warning = RATE_LIMIT_WARNING;
  policy.error_level = log::Level::Error;
  policy.attempts = ATTEMPTS;
  policy.timeout = ctx_.request_timeout;
  policy.stop = ctx_.stop;
  policy.retry_wait = RETRY_WAIT;
  return policy;
}

// Exact string matches only: "/items/" or any endpoint not listed counts as a change.
bool MarketCSGO::reads_only(std::string_view endpoint) {
  static constexpr std::string_view READS[] = {"/get-money",
                                               "/my-inventory",
                                               "/prices/USD.json",
                                               "/get-list-items-info",
                                               "/search-list-items-by-hash-name-all",
                                               "/items",
                                               "/history"};
  for (std::string_view read : READS) {
    if (endpoint == read) return true;
  }
  return false;
}

Outcome<json> MarketCSGO::get(const std::string& endpoint, const net::Pairs& params) {
  const Effect effect = reads_only(endpoint) ? Effect::Reads : Effect::Changes;
  try {
    // The spacing wait runs once per call, before the whole retry sequence.
    spacing_.wait(MIN_INTERVAL, ctx_.clock, ctx_.sleeper);
    return send_with_retries(
        ctx_.http, ctx_.sleeper, make_request(net::Method::Get, endpoint, params), get_policy(),
        effect,
        [&](int attempt, const std::string& masked_error) {
          return scrub(fmt::format("MarketCSGO GET {} ошибка (попытка {}): {}", endpoint, attempt,
                                   masked_error));
        },
        [&](const json& answer) -> std::optional<std::string> {
          // Answers that are not objects or carry no "success" field are accepted as they are.
          if (!answer.is_object() || !answer.contains("success")) return std::nullopt;
          if (json_truthy(answer["success"])) return std::nullopt;
          // A false "success" is logged, and the returned text flags the answer; returning none
          // accepts it.
          const std::string error = scrub(error_text(answer));
          log::error("MarketCSGO error: {}", error);
          return "refused: " + reason_text(error);
        });
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET {} ошибка: {}", endpoint, scrub(e.what()));
    // When an exception escapes, a change ends Unknown because it may have reached the
    // marketplace; a read simply fails.
    return Outcome<json>::no(effect == Effect::Changes ? Verdict::Unknown : Verdict::Failed,
                             "error");
  }
}

double MarketCSGO::get_balance() {
  // Any failure reads as a balance of 0.0.
  return read_balance().value_if_done().value_or(0.0);
}

Outcome<double> MarketCSGO::read_balance() {
  using Reading = Outcome<double>;
  try {
    auto sent = get("/get-money");
    if (!sent.done()) return Reading::like(sent);
    const json& money = json_get(sent.value, "money");
    // An object without "money" is a plain failure; a non-object answer falls through to
    // json_dollars and the unreadable branch.
    if (money.is_null() && sent.value.is_object())
      return Reading::no(Verdict::Failed, "no balance in the answer");
    if (auto dollars = json_dollars(money)) return Reading::ok(*dollars);
    // The unreadable answer is masked, then cut to SHOWN_CHARS characters before logging.
    log::error(
        "MarketCSGO баланс ошибка: unreadable money in {}",
        net::mask_then_cut(sent.value.dump(), SHOWN_CHARS, [this](auto t) { return scrub(t); }));
  } catch (const std::exception& e) {
    log::error("MarketCSGO баланс ошибка: {}", scrub(e.what()));
  }
  return Reading::no(Verdict::Failed, "unreadable balance");
}

std::vector<InventoryItem> MarketCSGO::get_inventory() {
  std::vector<InventoryItem> out;
  try {
    auto answer = get("/my-inventory").value_if_done();
    if (!answer) return out;
    const json& items = json_get(*answer, "items");
    if (!items.is_array()) {
      // The log fires only when items is present but not an array, or the answer is not an object;
      // an object without items quietly gives an empty list.
      if (!items.is_null() || !answer->is_object())
        log::error(
            "MarketCSGO инвентарь ошибка: no item list in {}",
            net::mask_then_cut(answer->dump(), SHOWN_CHARS, [this](auto t) { return scrub(t); }));
      return out;
    }
    for (const json& item : items) {
      auto asset_id = json_text(json_get(item, "id"));
      auto name = json_text(json_get(item, "market_hash_name"));
      // Items without an id, with an empty id, or without a name are skipped.
      if (!asset_id || asset_id->empty() || !name) continue;
      out.push_back({std::move(*asset_id), std::move(*name), PLATFORM});
    }
  } catch (const std::exception& e) {
    log::error("MarketCSGO инвентарь ошибка: {}", scrub(e.what()));
    out.clear();
  }
  return out;
}

json MarketCSGO::get_item_history(const std::string& market_hash_name) {
  auto answer =
      get("/get-list-items-info", {{"list_hash_name[]", market_hash_name}}).value_if_done();
  if (!answer) return json::object();
  // The data map is keyed by the name exactly as sent.
  const json& entry = json_get(json_get(*answer, "data"), market_hash_name);
  return entry.is_object() ? entry : json::object();
}

double MarketCSGO::get_lowest_price(const std::string& market_hash_name) {
  try {
    auto answer =
        get("/search-list-items-by-hash-name-all", {{"list_hash_name[]", market_hash_name}})
            .value_if_done();
    if (!answer) return 0.0;
    const json& offers = json_get(json_get(*answer, "data"), market_hash_name);
    if (!offers.is_array()) return 0.0;
    std::vector<double> prices;
    for (const json& offer : offers) {
      // Raw prices are divided by 1000 to give dollars.
      if (auto price = json_dollars(json_get(offer, "price"))) prices.push_back(*price / 1000.0);
    }
    std::string shown;
    for (double price : prices)
      shown += (shown.empty() ? "" : ", ") + utils::format_number(price);
    log::debug("MarketCSGO все цены для {}: [{}]", market_hash_name, shown);
    // Only real asking prices count: zero or below is no offer.
    double lowest = 0.0;
    for (double price : prices) {
      // Prices [0, 2.5, 1.75] give 1.75; when no price is above zero the result is 0.0, the same
      // as an unreadable answer.
      if (price > 0 && (lowest == 0.0 || price < lowest)) lowest = price;
    }
    return lowest;
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET /search-list-items-by-hash-name-all ошибка: {}", scrub(e.what()));
    return 0.0;
  }
}

Outcome<std::optional<MarketCSGO::Offer>> MarketCSGO::cheapest_offer(
    const std::string& market_hash_name, double max_price) {
  using Found = Outcome<std::optional<Offer>>;
  const auto cap = price_units(max_price, 1000);
  // A max_price that price_units refuses means nothing can qualify: done with no offer, and no
  // request is made.
  if (!cap) return Found::ok(std::nullopt);
  auto answer =
      get("/search-list-items-by-hash-name-all", {{"list_hash_name[]", market_hash_name}});
  if (!answer.done()) return Found::like(answer);
  const json& entries = json_get(json_get(answer.value, "data"), market_hash_name);
  std::optional<Offer> best;
  std::optional<long long> best_units;
  if (entries.is_array()) {
    for (const json& entry : entries) {
      auto id = json_text(json_get(entry, "id"));
      auto price = json_dollars(json_get(entry, "price"));
      // The 9e15 bound keeps llround within long long; entries without an id or a positive price
      // are skipped.
      if (!id || id->empty() || !price || *price <= 0 || *price >= 9e15) continue;
      const auto units = static_cast<long long>(std::llround(*price));
      // Compared in thousandths: max_price 2.0 gives cap 2000, so an offer at 2000 qualifies and
      // one at 2001 does not.
      if (units <= 0 || units > *cap) continue;
      // Of equal prices the first in the answer's order.
      if (!best_units || units < *best_units) {
        best_units = units;
        best = Offer{std::move(*id), static_cast<double>(units) / 1000.0};
      }
    }
  }
  return Found::ok(std::move(best));
}

std::optional<double> MarketCSGO::charged_price(const json& buy_answer) {
  auto paid = json_dollars(json_get(buy_answer, "price"));
  if (!paid || *paid <= 0 || *paid >= 9e15) return std::nullopt;
  // The charged raw value is rounded to a whole thousandth, then turned into dollars: 1500 gives
  // 1.5.
  return static_cast<double>(std::llround(*paid)) / 1000.0;
}

Outcome<json> MarketCSGO::buy_item(const std::string& item_id, double price) {
  auto units = thousandths(price, "buy_item", item_id);
  if (!units) return Outcome<json>::no(Verdict::Failed, "invalid price");
  // Run through record_only, so a done answer that is not an object makes the purchase Unknown.
  auto sent = record_only(get("/buy", {{"id", item_id}, {"price", std::to_string(*units)}}));
  if (sent.unknown())
    log::error("MarketCSGO: покупка {}: исход неизвестен ({})", item_id, sent.reason);
  return sent;
}

Outcome<std::string> MarketCSGO::add_to_sale(const std::string& asset_id, double price) {
  using Listed = Outcome<std::string>;
  auto units = thousandths(price, "add_to_sale", asset_id);
  if (!units) return Listed::no(Verdict::Failed, "invalid price");
  // Stays Unknown if the request throws, because the listing may still have been made.
  Listed ending = Listed::no(Verdict::Unknown, "error");
  try {
    auto sent =
        get("/add-to-sale", {{"id", asset_id}, {"price", std::to_string(*units)}, {"cur", "USD"}});
    // Success needs both a truthy "success" and a non-empty item_id; anything less goes on to the
    // shop check.
    if (sent.done() && json_truthy(json_get(sent.value, "success"))) {
      auto item_id = json_text(json_get(sent.value, "item_id"));
      if (item_id && !item_id->empty()) return Listed::ok(std::move(*item_id));
    }
    // Success without an id, or an answer that is no record: it may well be listed.
    ending = sent.done() ? Listed::no(Verdict::Unknown, "no item id") : Listed::like(sent);
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET /add-to-sale ошибка: {}", scrub(e.what()));
  }
  // A listing made by an earlier request whose answer was lost shows in the shop.
  try {
    // An unreadable shop skips this check, leaving the earlier outcome in place.
    if (auto listings = read_my_listings()) {
      for (const OwnListing& listing : *listings) {
        // Only listings that read_my_listings kept (status "1" with an item id) are compared here.
        if (listing.asset_id == asset_id && !asset_id.empty()) {
          log::info("MarketCSGO: предмет уже на продаже (item_id={}), считаю выставленным",
                    listing.market_id);
          return Listed::ok(listing.market_id);
        }
      }
    }
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET /items ошибка: {}", scrub(e.what()));
  }
  // Not seen in the shop: a lost answer still says unknown, the listing may show up later.
  if (ending.unknown())
    log::error("MarketCSGO: выставление {}: исход неизвестен ({})", asset_id, ending.reason);
  // The request's outcome, or Unknown after an exception, is what remains when the shop does not
  // show the item.
  return ending;
}

Outcome<json> MarketCSGO::set_price(const std::string& item_id, double price) {
  auto units = thousandths(price, "set_price", item_id);
  // The price goes through thousandths, which refuses 0, so withdrawal needs remove_from_sale.
  if (!units) return Outcome<json>::no(Verdict::Failed, "invalid price");
  auto sent = record_only(
      get("/set-price", {{"item_id", item_id}, {"price", std::to_string(*units)}, {"cur", "USD"}}));
  if (sent.unknown())
    log::error("MarketCSGO: смена цены {}: исход неизвестен ({})", item_id, sent.reason);
  return sent;
}

Outcome<> MarketCSGO::remove_from_sale(const std::string& item_id) {
  // Withdrawal is a set-price with the literal price 0, sent without the thousandths check.
  auto sent =
      record_only(get("/set-price", {{"item_id", item_id}, {"price", "0"}, {"cur", "USD"}}));
  if (sent.unknown())
    log::error("MarketCSGO: снятие с продажи {}: исход неизвестен ({})", item_id, sent.reason);
  return Outcome<>::like(sent);
}

std::optional<json> MarketCSGO::read_my_offers() {
  auto answer = get("/items").value_if_done();
  if (!answer) return std::nullopt;
  const json& items = json_get(*answer, "items");
  // The marketplace answers null rather than an empty list when nothing is on sale.
  if (items.is_null() && answer->is_object()) return json::array();
  // Any other non-array value, or null in a non-object answer, counts as unreadable.
  if (!items.is_array()) return std::nullopt;
  return items;
}

json MarketCSGO::get_my_offers() {
  return read_my_offers().value_or(json::array());
}

std::optional<std::vector<OwnListing>> MarketCSGO::read_my_listings() {
  auto offers = read_my_offers();
  if (!offers) return std::nullopt;
  std::vector<OwnListing> out;
  for (const json& item : *offers) {
    // Only items with status "1" count as listings; others are skipped.
    if (json_text(json_get(item, "status")) != "1") continue;
    auto market_id = json_text(json_get(item, "item_id"));
    if (!market_id || market_id->empty()) continue;
    OwnListing listing;
    listing.market_id = std::move(*market_id);
    listing.asset_id = json_text(json_get(item, "assetid")).value_or("");
    listing.name = json_text(json_get(item, "market_hash_name")).value_or("");
    // A listing whose price cannot be read is still on sale; dropping it would look sold.
    listing.price = json_dollars(json_get(item, "price")).value_or(0.0);
    listing.platform = PLATFORM;
    out.push_back(std::move(listing));
  }
  return out;
}

std::vector<OwnListing> MarketCSGO::get_my_listings() {
  try {
    // Both unreadable and empty become an empty list; exceptions are logged and end the same way.
    return read_my_listings().value_or(std::vector<OwnListing>{});
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET /items ошибка: {}", scrub(e.what()));
    return {};
  }
}

std::optional<std::vector<SellingItem>> MarketCSGO::read_selling_items() {
  try {
    auto offers = read_my_offers();
    if (!offers) return std::nullopt;
    std::vector<SellingItem> out;
    // Unlike read_my_listings, every own item with an asset id counts here, whatever its status.
    for (const json& item : *offers) {
      auto asset_id = json_text(json_get(item, "assetid"));
      if (!asset_id || asset_id->empty()) continue;
      out.push_back(
          {std::move(*asset_id), json_text(json_get(item, "market_hash_name")).value_or("")});
    }
    return out;
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET /items ошибка: {}", scrub(e.what()));
    return std::nullopt;
  }
}

std::vector<SellingItem> MarketCSGO::get_selling_items() {
  // An unreadable item list gives an empty list, losing the difference that read_selling_items
  // keeps.
  return read_selling_items().value_or(std::vector<SellingItem>{});
}

}  // namespace corvane::platforms
