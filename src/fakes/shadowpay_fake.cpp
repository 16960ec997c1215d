/*
 * A fake ShadowPay HTTP API for tests: the constructor installs every route on `server_`, and each
 * route is wrapped so the API key, the Accept header and, for non-GET calls, a JSON-object body
 * are checked before the handler runs under `mu_`. Handlers and the test-side setters share one
 * state: the catalogue in `offers_`, the balance, the inventory in `items_`, listed items in
 * `own_offers_`, sell records in `operations_` and recorded `purchases_`. Buying takes an offer
 * out of the catalogue and charges the balance, and listing moves an inventory item into
 * `own_offers_`. Cancelling a listing moves the item back. A test then simulates a buyer with
 * buy_own_offer and ends that sale with settle_sale.
 */
#include "fakes/shadowpay_fake.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane::fakes {

using nlohmann::json;

namespace {

// Errors come back as a body with status "error" and a message, at whatever HTTP status
// Reply::json uses by default; only a wrong key gets an explicit 401.
Reply refuse(const std::string& message) {
  return Reply::json({{"status", "error"}, {"error_message", message}});
}

// The whole string must be an integer: a missing or empty value, trailing text or an out-of-range
// number gives nullopt, so "10" is 10, "-3" is -3 and "10x" is refused.
std::optional<long long> whole(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  long long out = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), out);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return out;
}

// Same rule for decimals, and it also refuses "inf" and "nan", which from_chars would otherwise
// accept.
std::optional<double> decimal(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  double out = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), out);
  if (ec != std::errc() || end != text->data() + text->size() || !std::isfinite(out))
    return std::nullopt;
  return out;
}

// A price ShadowPay takes: a JSON number, positive, finite, in whole cents.
std::optional<double> price_of(const json& value) {
  if (!value.is_number()) return std::nullopt;
  const double price = value.get<double>();
  if (!std::isfinite(price) || price <= 0) return std::nullopt;
  // The 1e-6 tolerance absorbs binary rounding: 7.5 gives 750 and passes, 0.1 gives
  // 10.000000000000002 and passes, 7.505 gives 750.5 and is refused.
  if (std::fabs(price * 100 - std::round(price * 100)) > 1e-6) return std::nullopt;
  return price;
}

// Only JSON integers count as ids, so "5" as a string or 5.0 as a float matches nothing.
std::optional<long long> id_of(const json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  return value.get<long long>();
}

json offer_json(const FakeShadowPay::Offer& offer) {
  return {{"id", offer.id},
          {"price", offer.price},
          {"discount", offer.discount},
          {"steam_item", {{"steam_market_hash_name", offer.name}}}};
}

json own_offer_json(const FakeShadowPay::OwnOffer& offer) {
  return {{"id", offer.id},
          {"steam_asset_id", offer.item.asset_id},
          {"price", offer.price},
          {"steam_item", {{"steam_market_hash_name", offer.item.name}}}};
}

json item_json(const FakeShadowPay::Item& item) {
  // Inventory entries get an "inv-" id built from the asset id; POST /user/offers matches on the
  // asset id itself, not on this one.
  json out = {{"id", "inv-" + item.asset_id},        {"asset_id", item.asset_id},
              {"steam_market_hash_name", item.name}, {"tradable", item.tradable},
              {"min_price", item.min_price},         {"max_price", item.max_price}};
  // skip_reason is written only when set, so an absent field means the item may be listed.
  if (!item.skip_reason.empty()) out["skip_reason"] = item.skip_reason;
  return out;
}

}  // namespace

FakeShadowPay::FakeShadowPay(std::string api_key) : api_key_(std::move(api_key)) {
  install();
}

FakeShadowPay::~FakeShadowPay() {
  server_.stop();
}

std::string FakeShadowPay::base_url() const {
  return server_.base_url() + std::string(PREFIX);
}

std::string FakeShadowPay::path(std::string_view endpoint) {
  return std::string(PREFIX) + std::string(endpoint);
}

// The header must equal "Bearer " plus the key exactly; a missing header fails too.
bool FakeShadowPay::authorised(const RecordedRequest& request) const {
  return request.header("Authorization") == "Bearer " + api_key_;
}

void FakeShadowPay::install() {
  // The checks run in this order, so a wrong key always gets 401 even when the body or Accept
  // header is also wrong.
  auto route = [this](const std::string& method, const std::string& endpoint, Handler handler,
                      bool changes = false) {
    Handler checked = [this, method, handler](const RecordedRequest& request) {
      if (!authorised(request)) {
        return Reply::json({{"status", "error"}, {"error_message", "Unauthorized"}}, 401);
      }
      if (request.header("Accept") != "application/json") return refuse("Accept must be JSON");
      if (method != "GET" && !request.json().is_object())
        return refuse("Body must be a JSON object");
      // Handlers hold the same mutex the setters below take, so a test that changes state while
      // the client is polling does not interleave with a request.
      std::lock_guard lock(mu_);
      return handler(request);
    };
    // Routes that alter state register through on_change, which keeps them apart from plain reads
    // for callers such as ScriptedMarket::state_changes.
    if (changes) {
      server_.on_change(method, path(endpoint), std::move(checked));
    } else {
      server_.on(method, path(endpoint), std::move(checked));
    }
  };
  constexpr bool CHANGES = true;

  route("GET", "/user/balance", [this](const RecordedRequest&) {
    return Reply::json({{"status", "success"}, {"data", {{"balance", balance_}}}});
  });

  // `limit` is required and must be 1 to 100, while `offset` defaults to 0. Price bounds are
  // inclusive and `search` is a case-sensitive substring test.
  route("GET", "/user/items", [this](const RecordedRequest& request) {
    if (request.param("project") != "csgo") return refuse("Unknown project");
    const auto limit = whole(request.param("limit"));
    const auto offset = whole(request.param("offset").value_or("0"));
    if (!limit || *limit < 1 || *limit > 100 || !offset || *offset < 0)
      return refuse("Invalid paging");
    const std::string column = request.param("sort_column").value_or("price");
    const std::string dir = request.param("sort_dir").value_or("asc");
    if ((column != "price" && column != "discount") || (dir != "asc" && dir != "desc"))
      return refuse("Invalid sort");
    // Set by refuse_discount_sort, so a client can be shown that falls back when discount sorting
    // is rejected.
    if (column == "discount" && discount_refused_) return refuse("Unknown sort column");
    const auto from = request.param("price_from");
    const auto to = request.param("price_to");
    if ((from && !decimal(from)) || (to && !decimal(to))) return refuse("Invalid price bound");
    const auto search = request.param("search");

    std::vector<const Offer*> hits;
    for (const Offer& offer : offers_) {
      // Both bounds were validated above, so dereferencing the re-parsed value here always has a
      // value.
      if (from && offer.price < *decimal(from)) continue;
      if (to && offer.price > *decimal(to)) continue;
      if (search && offer.name.find(*search) == std::string::npos) continue;
      hits.push_back(&offer);
    }
    const bool by_price = column == "price";
    // A stable sort keeps catalogue order among equal prices or discounts, so pages stay
    // repeatable between calls.
    std::stable_sort(hits.begin(), hits.end(), [&](const Offer* a, const Offer* b) {
      const double x = by_price ? a->price : a->discount;
      const double y = by_price ? b->price : b->discount;
      return dir == "asc" ? x < y : x > y;
    });
    // Paging is applied after filtering and sorting: with 240 hits, offset 100 and limit 100
    // return hits 100 to 199, and offset 240 returns an empty page.
    json data = json::array();
    for (size_t i = static_cast<size_t>(*offset);
         i < hits.size() && data.size() < static_cast<size_t>(*limit); ++i)
      data.push_back(offer_json(*hits[i]));
    // The total is the filtered hit count, not the page size, unless a test has forced another
    // value (possibly not a number) with set_reported_total.
    const json total = reported_total_ ? *reported_total_ : json(hits.size());
    return Reply::json({{"status", "success"},
                        {"data", data},
                        {"metadata", {{"total", total}, {"limit", *limit}, {"offset", *offset}}}});
  });

  route(
      "POST", "/user/items/buy",
      [this](const RecordedRequest& request) {
        const json body = request.json();
        const std::string steamid = body.value("steamid", json()).is_string()
                                        ? body["steamid"].get<std::string>()
                                        : std::string();
        const std::string token = body.value("trade_token", json()).is_string()
                                      ? body["trade_token"].get<std::string>()
                                      : std::string();
        // Both trade-link parts must be non-empty strings before the item is even looked up.
        if (steamid.empty() || token.empty()) return refuse("Invalid trade link");
        const auto id = id_of(body.value("id", json()));
        auto it = std::find_if(offers_.begin(), offers_.end(),
                               [&](const Offer& o) { return id && o.id == *id; });
        // The id is looked up before the price is checked, so an unknown id gets "Item not found"
        // whatever price is sent.
        if (it == offers_.end()) return refuse("Item not found");
        const json sent = body.value("price", json());
        const auto price = price_of(sent);
        // The buyer confirms the price it saw: anything else is refused, never charged.
        if (!price || std::fabs(*price - it->price) > 0.004) return refuse("Wrong price");
        // The 1e-9 slack lets a balance that equals the price exactly, up to binary error, still
        // pay.
        if (balance_ + 1e-9 < it->price) return refuse("Not enough money");
        balance_ -= it->price;
        // The price is recorded as the raw JSON the client sent, so a test can see in what form it
        // was sent.
        purchases_.push_back({it->id, it->name, it->price, sent, steamid, token});
        // The answer is built before the erase, because `it` no longer points at the offer
        // afterwards.
        json answer = {{"status", "success"},
                       {"data", {{"id", it->id}, {"price", it->price}, {"state", "active"}}}};
        offers_.erase(it);
        return Reply::json(answer);
      },
      CHANGES);

  route("GET", "/user/inventory", [this](const RecordedRequest& request) {
    if (request.param("project") != "csgo") return refuse("Unknown project");
    json data = json::array();
    // inventory_loading() makes exactly one call return an empty list; the next call shows the
    // real inventory again.
    if (inventory_loading_) {
      inventory_loading_ = false;
    } else {
      for (const Item& item : items_)
        data.push_back(item_json(item));
    }
    return Reply::json({{"status", "success"}, {"data", data}});
  });

  route("GET", "/user/offers", [this](const RecordedRequest& request) {
    if (request.param("project") != "csgo") return refuse("Unknown project");
    json data = json::array();
    for (const OwnOffer& offer : own_offers_)
      data.push_back(own_offer_json(offer));
    return Reply::json({{"status", "success"}, {"data", data}});
  });

  route(
      "POST", "/user/offers",
      [this](const RecordedRequest& request) {
        const json body = request.json();
        const json offers = body.value("offers", json());
        if (!offers.is_array() || offers.empty()) return refuse("No offers");
        json data = json::array(), errors = json::array();
        // Each entry is judged on its own: accepted entries are listed and rejected ones go to
        // "errors" with their raw id, and the reply status stays "success" even if every entry
        // fails.
        for (const json& entry : offers) {
          const auto id = entry.is_object() ? id_of(entry.value("id", json())) : std::nullopt;
          auto item = std::find_if(items_.begin(), items_.end(), [&](const Item& i) {
            // The integer id is turned into text to match the asset id, so id 123 finds asset
            // "123" but never "0123".
            return id && i.asset_id == std::to_string(*id);
          });
          const json raw_price = entry.is_object() ? entry.value("price", json()) : json();
          const auto price = price_of(raw_price);
          auto fail = [&](const std::string& why) {
            errors.push_back(
                {{"id", entry.is_object() ? entry.value("id", json()) : json()}, {"error", why}});
          };
          if (item == items_.end()) {
            fail("Item not in inventory");
          } else if (entry.value("project", json()) != "csgo" ||
                     entry.value("currency", json()) != "USD") {
            fail("Invalid project or currency");
          } else if (!price || (item->min_price > 0 && *price < item->min_price - 1e-9) ||
                     (item->max_price > 0 && *price > item->max_price + 1e-9)) {
            fail("Wrong price");
          } else if (!item->tradable || !item->skip_reason.empty()) {
            fail("Item cannot be listed");
          } else {
            OwnOffer offer{next_id_++, *item, *price};
            data.push_back(own_offer_json(offer));
            own_offers_.push_back(std::move(offer));
            // Erasing here is harmless for the loop, because `item` is searched again for each
            // entry.
            items_.erase(item);
          }
        }
        json answer = {{"status", "success"}, {"data", data}};
        if (!errors.empty()) answer["errors"] = errors;
        return Reply::json(answer);
      },
      CHANGES);

  // All or nothing: the first pass refuses the whole request at the first unknown or non-integer
  // id, before anything is cancelled.
  route(
      "DELETE", "/user/offers",
      [this](const RecordedRequest& request) {
        const json ids = request.json().value("item_ids", json());
        if (!ids.is_array() || ids.empty()) return refuse("No item_ids");
        std::vector<long long> wanted;
        for (const json& raw : ids) {
          const auto id = id_of(raw);
          auto it = std::find_if(own_offers_.begin(), own_offers_.end(),
                                 [&](const OwnOffer& o) { return id && o.id == *id; });
          if (it == own_offers_.end()) return refuse("Offer not found");
          wanted.push_back(*id);
        }
        for (long long id : wanted) {
          auto it = std::find_if(own_offers_.begin(), own_offers_.end(),
                                 [&](const OwnOffer& o) { return o.id == id; });
          // A duplicate id finds nothing the second time and is skipped, yet "cancelled" still
          // lists it twice.
          if (it == own_offers_.end()) continue;
          items_.push_back(it->item);
          own_offers_.erase(it);
        }
        return Reply::json({{"status", "success"}, {"data", {{"cancelled", wanted}}}});
      },
      CHANGES);

  route("GET", "/user/operations", [this](const RecordedRequest& request) {
    // Unlike /user/items, `offset` has no default here, so it must be sent.
    const auto limit = whole(request.param("limit"));
    const auto offset = whole(request.param("offset"));
    if (!limit || *limit < 1 || *limit > 100 || !offset || *offset < 0)
      return refuse("Invalid paging");
    json data = json::array();
    // Operations are served in stored order: buy_own_offer puts new sales in front, while
    // add_operation appends them.
    for (size_t i = static_cast<size_t>(*offset);
         i < operations_.size() && data.size() < static_cast<size_t>(*limit); ++i)
      data.push_back(operations_[i]);
    return Reply::json({{"status", "success"}, {"data", data}});
  });
}

void FakeShadowPay::set_balance(double dollars) {
  std::lock_guard lock(mu_);
  balance_ = dollars;
}

void FakeShadowPay::credit(double dollars) {
  std::lock_guard lock(mu_);
  balance_ += dollars;
}

double FakeShadowPay::balance() const {
  std::lock_guard lock(mu_);
  return balance_;
}

void FakeShadowPay::add_offer(Offer offer) {
  std::lock_guard lock(mu_);
  offers_.push_back(std::move(offer));
}

std::vector<FakeShadowPay::Offer> FakeShadowPay::offers() const {
  std::lock_guard lock(mu_);
  return offers_;
}

// Offer ids run from 1 to count, and `names` must be positive. With count 7 and names 3, offers 0,
// 3 and 6 share name 0 with different prices.
void FakeShadowPay::fill_catalogue(int count, int names) {
  static constexpr const char* EXTERIORS[] = {"(Factory New)", "(Minimal Wear)", "(Field-Tested)",
                                              "(Well-Worn)", "(Battle-Scarred)"};
  std::lock_guard lock(mu_);
  for (int i = 0; i < count; ++i) {
    const int n = i % names;
    Offer offer;
    offer.id = 1 + i;
    offer.name = fmt::format("AK-47 | Skin {} {}", n, EXTERIORS[n % 5]);
    // Whole cents, several prices per name so the lowest one has to be found.
    offer.price = static_cast<double>(200 + (i * 7919) % 50'000) / 100.0;
    offer.discount = static_cast<double>((i * 31) % 60);
    offers_.push_back(std::move(offer));
  }
}

void FakeShadowPay::refuse_discount_sort() {
  std::lock_guard lock(mu_);
  discount_refused_ = true;
}

void FakeShadowPay::set_reported_total(std::optional<json> total) {
  std::lock_guard lock(mu_);
  reported_total_ = std::move(total);
}

std::vector<FakeShadowPay::Purchase> FakeShadowPay::purchases() const {
  std::lock_guard lock(mu_);
  return purchases_;
}

void FakeShadowPay::add_item(Item item) {
  std::lock_guard lock(mu_);
  items_.push_back(std::move(item));
}

std::vector<FakeShadowPay::Item> FakeShadowPay::inventory() const {
  std::lock_guard lock(mu_);
  return items_;
}

std::vector<FakeShadowPay::OwnOffer> FakeShadowPay::own_offers() const {
  std::lock_guard lock(mu_);
  return own_offers_;
}

void FakeShadowPay::inventory_loading() {
  std::lock_guard lock(mu_);
  inventory_loading_ = true;
}

// next_id_ is shared by listings and operations, so ids from POST /user/offers, here and in
// buy_own_offer never repeat.
long long FakeShadowPay::add_own_offer(Item item, double price) {
  std::lock_guard lock(mu_);
  const long long id = next_id_++;
  own_offers_.push_back({id, std::move(item), price});
  return id;
}

// Simulates a buyer taking a listing: the listing is dropped and a sell operation with the given
// state is put in front. It returns false if the asset is not listed.
bool FakeShadowPay::buy_own_offer(const std::string& asset_id, const std::string& state) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(own_offers_.begin(), own_offers_.end(),
                         [&](const OwnOffer& o) { return o.item.asset_id == asset_id; });
  if (it == own_offers_.end()) return false;
  operations_.insert(operations_.begin(),
                     json{{"id", next_id_++},
                          {"type", "sell"},
                          {"state", state},
                          {"price", it->price},
                          {"price_with_fee", std::round(it->price * 97) / 100},
                          {"items", json::array({{{"steam_asset_id", asset_id},
                                                  {"steam_market_hash_name", it->item.name}}})}});
  own_offers_.erase(it);
  return true;
}

// Finds the first sell operation for the asset, newest first when buy_own_offer made it. It
// returns false when there is none or when that sale is no longer pending.
bool FakeShadowPay::settle_sale(const std::string& asset_id, const std::string& state) {
  std::lock_guard lock(mu_);
  for (auto& operation : operations_) {
    if (operation.value("type", "") != "sell") continue;
    const json& items = operation["items"];
    if (items.empty() || items[0].value("steam_asset_id", "") != asset_id) continue;
    // Only a running sale moves; an ended one is history.
    if (operation.value("state", "") != "pending") return false;
    operation["state"] = state;
    if (state == "cancelled") {
      // A cancelled sale puts the item back in the inventory with only its asset id and name;
      // every other field keeps its default.
      Item item;
      item.asset_id = asset_id;
      item.name = items[0].value("steam_market_hash_name", "");
      items_.push_back(std::move(item));
    }
    return true;
  }
  return false;
}

// Appended at the back, so it is paged after every sale that buy_own_offer has put in front.
void FakeShadowPay::add_operation(json operation) {
  std::lock_guard lock(mu_);
  operations_.push_back(std::move(operation));
}

}  // namespace corvane::fakes
