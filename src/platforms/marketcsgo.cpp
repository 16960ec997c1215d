#include "platforms/marketcsgo.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "config.h"
#include "platforms/marketcsgo_detail.h"
#include "utils/log.h"
#include "utils/numfmt.h"

namespace corvane::platforms {

using nlohmann::json;
using namespace marketcsgo_detail;

namespace {

// A price the marketplace can take: a whole positive number of thousandths. Anything else
// (0 would withdraw a listing, NaN has no integer) is refused before a request is made.
std::optional<long long> thousandths(double price, std::string_view operation,
                                     std::string_view ref) {
  if (auto units = price_units(price, 1000)) return units;
  log::error("MarketCSGO {}: недопустимая цена {} для {}", operation, utils::format_number(price),
             ref);
  return std::nullopt;
}

// Buying, repricing and withdrawing are confirmed by a record; a list or a bare value is not.
std::optional<json> record_only(std::optional<json> answer) {
  if (answer && !answer->is_object()) return std::nullopt;
  return answer;
}

std::string error_text(const json& answer) {
  const json& error = json_get(answer, "error");
  if (error.is_null()) return "unknown";
  if (auto text = json_text(error)) return *text;
  return error.dump();
}

}  // namespace

MarketCSGO::MarketCSGO(const AdapterContext& ctx) : ctx_(ctx) {}

bool MarketCSGO::has_key() const {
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
  request.url = utils::without_trailing_slashes(ctx_.config.MARKETCSGO_API_URL) + endpoint;
  request.query = params;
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
  policy.retry_wait = RETRY_WAIT;
  return policy;
}

std::optional<json> MarketCSGO::get(const std::string& endpoint, const net::Pairs& params) {
  return get(endpoint, params, nullptr);
}

std::optional<json> MarketCSGO::get(const std::string& endpoint, const net::Pairs& params,
                                    std::string* failure) {
  try {
    spacing_.wait(MIN_INTERVAL, ctx_.clock, ctx_.sleeper);
    return send_with_retries(
        ctx_.http, ctx_.sleeper, make_request(net::Method::Get, endpoint, params), get_policy(),
        [&](int attempt, const std::string& masked_error) {
          return scrub(fmt::format("MarketCSGO GET {} ошибка (попытка {}): {}", endpoint, attempt,
                                   masked_error));
        },
        [&](const json& answer) {
          if (!answer.is_object() || !answer.contains("success")) return false;
          if (json_truthy(answer["success"])) return false;
          const std::string error = scrub(error_text(answer));
          log::error("MarketCSGO error: {}", error);
          if (failure) *failure = "refused: " + error;
          return true;
        },
        failure);
  } catch (const std::exception& e) {
    if (failure) *failure = "error";
    log::error("MarketCSGO GET {} ошибка: {}", endpoint, scrub(e.what()));
    return std::nullopt;
  }
}

double MarketCSGO::get_balance() {
  return read_balance().dollars.value_or(0.0);
}

MarketplaceAdapter::BalanceReading MarketCSGO::read_balance() {
  std::string failure;
  try {
    auto answer = get("/get-money", {}, &failure);
    if (!answer) return {std::nullopt, failure};
    const json& money = json_get(*answer, "money");
    if (money.is_null() && answer->is_object()) return {std::nullopt, "no balance in the answer"};
    if (auto dollars = json_dollars(money)) return {*dollars, {}};
    log::error("MarketCSGO баланс ошибка: {}",
               scrub(fmt::format("unreadable money in {:.200}", answer->dump())));
  } catch (const std::exception& e) {
    log::error("MarketCSGO баланс ошибка: {}", scrub(e.what()));
  }
  return {std::nullopt, "unreadable balance"};
}

std::vector<InventoryItem> MarketCSGO::get_inventory() {
  std::vector<InventoryItem> out;
  try {
    auto answer = get("/my-inventory");
    if (!answer) return out;
    const json& items = json_get(*answer, "items");
    if (!items.is_array()) {
      if (!items.is_null() || !answer->is_object())
        log::error("MarketCSGO инвентарь ошибка: {}",
                   scrub(fmt::format("no item list in {:.200}", answer->dump())));
      return out;
    }
    for (const json& item : items) {
      auto asset_id = json_text(json_get(item, "id"));
      auto name = json_text(json_get(item, "market_hash_name"));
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
  auto answer = get("/get-list-items-info", {{"list_hash_name[]", market_hash_name}});
  if (!answer) return json::object();
  const json& entry = json_get(json_get(*answer, "data"), market_hash_name);
  return entry.is_object() ? entry : json::object();
}

double MarketCSGO::get_lowest_price(const std::string& market_hash_name) {
  try {
    auto answer =
        get("/search-list-items-by-hash-name-all", {{"list_hash_name[]", market_hash_name}});
    if (!answer) return 0.0;
    const json& offers = json_get(json_get(*answer, "data"), market_hash_name);
    if (!offers.is_array()) return 0.0;
    std::vector<double> prices;
    for (const json& offer : offers) {
      if (auto price = json_dollars(json_get(offer, "price"))) prices.push_back(*price / 1000.0);
    }
    std::string shown;
    for (double price : prices)
      shown += (shown.empty() ? "" : ", ") + utils::format_number(price);
    log::debug("MarketCSGO все цены для {}: [{}]", market_hash_name, shown);
    // Only real asking prices count: zero or below is no offer.
    double lowest = 0.0;
    for (double price : prices) {
      if (price > 0 && (lowest == 0.0 || price < lowest)) lowest = price;
    }
    return lowest;
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET /search-list-items-by-hash-name-all ошибка: {}", scrub(e.what()));
    return 0.0;
  }
}

std::optional<json> MarketCSGO::buy_item(const std::string& item_id, double price) {
  auto units = thousandths(price, "buy_item", item_id);
  if (!units) return std::nullopt;
  return record_only(get("/buy", {{"id", item_id}, {"price", std::to_string(*units)}}));
}

std::string MarketCSGO::add_to_sale(const std::string& asset_id, double price) {
  auto units = thousandths(price, "add_to_sale", asset_id);
  if (!units) return {};
  try {
    auto answer =
        get("/add-to-sale", {{"id", asset_id}, {"price", std::to_string(*units)}, {"cur", "USD"}});
    if (answer && json_truthy(json_get(*answer, "success"))) {
      auto item_id = json_text(json_get(*answer, "item_id"));
      if (item_id && !item_id->empty()) return *item_id;
    }
    // A repeated request after a lost answer finds the item already listed.
    for (const OwnListing& listing : get_my_listings()) {
      if (listing.asset_id == asset_id && !asset_id.empty()) {
        log::info("MarketCSGO: предмет уже на продаже (item_id={}), считаю выставленным",
                  listing.market_id);
        return listing.market_id;
      }
    }
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET /add-to-sale ошибка: {}", scrub(e.what()));
  }
  return {};
}

std::optional<json> MarketCSGO::set_price(const std::string& item_id, double price) {
  auto units = thousandths(price, "set_price", item_id);
  if (!units) return std::nullopt;
  return record_only(
      get("/set-price", {{"item_id", item_id}, {"price", std::to_string(*units)}, {"cur", "USD"}}));
}

bool MarketCSGO::remove_from_sale(const std::string& item_id) {
  return record_only(get("/set-price", {{"item_id", item_id}, {"price", "0"}, {"cur", "USD"}}))
      .has_value();
}

json MarketCSGO::get_my_offers() {
  auto answer = get("/items");
  if (!answer) return json::array();
  const json& items = json_get(*answer, "items");
  return items.is_array() ? items : json::array();
}

std::vector<OwnListing> MarketCSGO::get_my_listings() {
  std::vector<OwnListing> out;
  try {
    for (const json& item : get_my_offers()) {
      if (json_text(json_get(item, "status")) != "1") continue;
      auto market_id = json_text(json_get(item, "item_id"));
      auto price = json_dollars(json_get(item, "price"));
      if (!market_id || market_id->empty() || !price) continue;
      OwnListing listing;
      listing.market_id = std::move(*market_id);
      listing.asset_id = json_text(json_get(item, "assetid")).value_or("");
      listing.name = json_text(json_get(item, "market_hash_name")).value_or("");
      listing.price = *price;
      listing.platform = PLATFORM;
      out.push_back(std::move(listing));
    }
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET /items ошибка: {}", scrub(e.what()));
    out.clear();
  }
  return out;
}

std::vector<SellingItem> MarketCSGO::get_selling_items() {
  std::vector<SellingItem> out;
  try {
    for (const json& item : get_my_offers()) {
      auto asset_id = json_text(json_get(item, "assetid"));
      if (!asset_id || asset_id->empty()) continue;
      out.push_back(
          {std::move(*asset_id), json_text(json_get(item, "market_hash_name")).value_or("")});
    }
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET /items ошибка: {}", scrub(e.what()));
    out.clear();
  }
  return out;
}

}  // namespace corvane::platforms
