/*
 * Serves a fake Market.CSGO shop over a FakeServer. install_routes, run once from the constructor,
 * registers each endpoint under PREFIX, and each handler reads or changes the shared shop state
 * under mu_. Tests seed that state through the setters and read back what the adapter did through
 * purchases, own_items, history and ping_tokens. Money crosses two units: offers, buy limits and
 * listing requests are thousandths, while balance_ and OwnItem::price are dollars, so each
 * crossing divides or multiplies by 1000. Ids for bought assets and new listings come from one
 * counter, next_id_.
 */
#include "fakes/marketcsgo_fake.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace corvane::fakes {

using nlohmann::json;

namespace {

// Seven days in seconds, added to a purchase's time to give the settlement in the history entry
// that /buy writes.
constexpr long long TRADE_HOLD_SECONDS = 7 * 24 * 3600;

// The failure body of every route; the HTTP status stays 200, because callers wrap it in
// Reply::json with its default status.
json refusal(const std::string& error) {
  return {{"success", false}, {"error", error}};
}

// Parses a whole decimal number that must fill the text: missing, empty, "12a", a leading "+" or a
// value beyond long long give nullopt, while "-5" gives -5, so callers check the sign themselves.
std::optional<long long> whole(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  long long out = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), out);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return out;
}

}  // namespace

FakeMarketCSGO::FakeMarketCSGO(std::string api_key, const utils::Clock& clock)
    : api_key_(std::move(api_key)), clock_(clock) {
  install_routes();
}

// Members are destroyed in reverse order, so mu_ and the shop state would go before server_;
// stopping first keeps a handler still running on the server thread from touching them.
FakeMarketCSGO::~FakeMarketCSGO() {
  server_.stop();
}

std::string FakeMarketCSGO::base_url() const {
  return server_.base_url() + std::string(PREFIX);
}

std::string FakeMarketCSGO::path(std::string_view endpoint) {
  return std::string(PREFIX) + std::string(endpoint);
}

// Whole seconds from the injected clock, so history times and settlements follow a test clock
// rather than wall time.
long long FakeMarketCSGO::now() const {
  return static_cast<long long>(clock_.epoch_seconds());
}

// Shapes a listing as /items answers it: the price stays in dollars as stored, ids, name and
// status come from the item, and the other fields are fixed.
json FakeMarketCSGO::own_item_json(const OwnItem& item) const {
  return {{"item_id", item.item_id},
          {"assetid", item.asset_id},
          {"classid", "310776"},
          {"instanceid", "0"},
          {"market_hash_name", item.name},
          {"position", 0},
          {"price", item.price},
          {"currency", "USD"},
          {"status", item.status},
          {"live_time", 604800},
          {"left", 604800}};
}

void FakeMarketCSGO::install_routes() {
  // Every route checks the key first, as the marketplace does.
  auto route = [this](const std::string& method, std::string_view endpoint,
                      std::function<json(const RecordedRequest&)> answer, bool changes = false) {
    // A missing or different key parameter gives the Bad KEY refusal before answer runs, so a
    // refused request never touches the shop state.
    Handler checked = [this, answer](const RecordedRequest& r) {
      if (r.param("key") != api_key_) return Reply::json(refusal("Bad KEY"));
      return Reply::json(answer(r));
    };
    // on_change flags every request of the route, so a buy, listing or reprice shows in
    // FakeServer::state_changes() even when it was refused.
    if (changes) {
      server_.on_change(method, path(endpoint), std::move(checked));
    } else {
      server_.on(method, path(endpoint), std::move(checked));
    }
  };
  constexpr bool CHANGES = true;

  route("GET", "/get-money", [this](const RecordedRequest&) {
    std::lock_guard lock(mu_);
    return json{{"money", balance_}, {"currency", "USD"}, {"success", true}};
  });

  // Only unlisted items appear: add-to-sale moves an item out of inventory_ and a price of 0 in
  // set-price moves it back.
  route("GET", "/my-inventory", [this](const RecordedRequest&) {
    std::lock_guard lock(mu_);
    json items = json::array();
    for (const auto& item : inventory_) {
      items.push_back({{"id", item.asset_id},
                       {"classid", "310776"},
                       {"instanceid", "0"},
                       {"market_hash_name", item.name},
                       {"market_price", 0},
                       {"tradable", 1}});
    }
    return json{{"success", true}, {"items", items}};
  });

  // Registered directly rather than through route because a prepared body must go out as a raw
  // Reply, so the key check is repeated inline; the route is not flagged as a change.
  server_.on("GET", path("/prices/USD.json"), [this](const RecordedRequest& r) {
    if (r.param("key") != api_key_) return Reply::json(refusal("Bad KEY"));
    std::lock_guard lock(mu_);
    // A body from set_price_list_body wins over price_items_ until set_price_list clears it.
    if (price_body_) {
      Reply reply;
      reply.body = *price_body_;
      // With a charset the test server leaves the body uncompressed; compressing megabytes in
      // small writes would make the fake, not the adapter, the slow part.
      reply.content_type = "application/json; charset=utf-8";
      return reply;
    }
    return Reply::json(
        {{"success", true}, {"time", now()}, {"currency", "USD"}, {"items", price_items_}});
  });

  // Every name in the repeated list_hash_name[] parameter gets a key in data, an empty list when
  // no offers are left for it; offer prices go out in thousandths.
  route("GET", "/search-list-items-by-hash-name-all", [this](const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    json data = json::object();
    for (const std::string& name : r.params("list_hash_name[]")) {
      json list = json::array();
      auto it = offers_.find(name);
      if (it != offers_.end()) {
        for (const Offer& offer : it->second)
          list.push_back(
              {{"id", offer.id}, {"price", offer.price}, {"class", 310776}, {"instance", 0}});
      }
      data[name] = list;
    }
    return json{{"success", true}, {"currency", "USD"}, {"data", data}};
  });

  // Unlike the search above, a name without item info is left out of data rather than given an
  // empty entry.
  route("GET", "/get-list-items-info", [this](const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    json data = json::object();
    for (const std::string& name : r.params("list_hash_name[]")) {
      auto it = item_info_.find(name);
      if (it != item_info_.end()) data[name] = it->second;
    }
    return json{{"success", true}, {"currency", "USD"}, {"data", data}};
  });

  route(
      "GET", "/buy",
      [this](const RecordedRequest& r) {
        // price is the buyer's limit in thousandths; a missing id or a limit that is not a whole
        // number is refused before the lock is taken.
        const auto id = r.param("id");
        const auto limit = whole(r.param("price"));
        if (!id || !limit) return refusal("bad request");
        std::lock_guard lock(mu_);
        // The id is looked for in every name's list and the first match is bought.
        for (auto& [name, list] : offers_) {
          auto it =
              std::find_if(list.begin(), list.end(), [&](const Offer& o) { return o.id == *id; });
          if (it == list.end()) continue;
          // The limit is checked before the balance: an offer of 7600 against a limit of 7500 is
          // refused as too dear even with money enough.
          if (it->price > *limit) return refusal("Price is higher than you specified");
          const double cost = static_cast<double>(it->price) / 1000.0;
          // The 1e-9 slack lets a balance equal to the cost pass despite rounding: an offer of
          // 7500 costs $7.50 and leaves $2.50 of a $10 balance.
          if (cost > balance_ + 1e-9) return refusal("Not enough money");
          balance_ -= cost;
          const std::string asset_id = std::to_string(++next_id_);
          purchases_.push_back({*id, name, it->price, asset_id});
          // With history_on_delivery_ on, nothing enters the history here; purchases_ still
          // records the buy.
          if (!history_on_delivery_)
            history_.push_back({{"event", "buy"},
                                {"market_hash_name", name},
                                {"assetid", asset_id},
                                {"item_id", *id},
                                {"paid", it->price},
                                {"time", now()},
                                {"settlement", now() + TRADE_HOLD_SECONDS},
                                {"stage", "1"}});
          // The price is copied before erase invalidates it; removing the offer makes a second buy
          // of the same id answer Item was not found.
          const long long paid = it->price;
          list.erase(it);
          return json{{"success", true}, {"id", *id}, {"price", paid}};
        }
        return refusal("Item was not found");
      },
      CHANGES);

  route(
      "GET", "/add-to-sale",
      [this](const RecordedRequest& r) {
        // id is the inventory asset id and price the listing price in thousandths, which must be
        // positive, with cur set to USD.
        const auto asset_id = r.param("id");
        const auto price = whole(r.param("price"));
        if (!asset_id || !price || *price <= 0 || r.param("cur") != "USD")
          return refusal("bad request");
        std::lock_guard lock(mu_);
        // An asset already listed is refused before the inventory is searched, so a repeated
        // request cannot list it twice.
        for (const OwnItem& item : own_items_) {
          if (item.asset_id == *asset_id) return refusal("item already on sale");
        }
        auto it = std::find_if(inventory_.begin(), inventory_.end(),
                               [&](const InventoryItem& i) { return i.asset_id == *asset_id; });
        if (it == inventory_.end()) return refusal("item not found in inventory");
        OwnItem item;
        // The listing id comes from the counter shared with bought asset ids; a price of 12500 is
        // stored as $12.50.
        item.item_id = ++next_id_;
        item.asset_id = it->asset_id;
        item.name = it->name;
        item.price = static_cast<double>(*price) / 1000.0;
        own_items_.push_back(item);
        inventory_.erase(it);
        return json{{"success", true}, {"item_id", item.item_id}};
      },
      CHANGES);

  route(
      "GET", "/set-price",
      [this](const RecordedRequest& r) {
        // item_id is the listing id add-to-sale returned; a price of 0 withdraws the listing and a
        // negative one is refused.
        const auto item_id = whole(r.param("item_id"));
        const auto price = whole(r.param("price"));
        if (!item_id || !price || *price < 0 || r.param("cur") != "USD")
          return refusal("bad request");
        std::lock_guard lock(mu_);
        auto it = std::find_if(own_items_.begin(), own_items_.end(),
                               [&](const OwnItem& i) { return i.item_id == *item_id; });
        if (it == own_items_.end()) return refusal("item not found");
        if (*price == 0) {
          // A price of 0 takes the item off sale; it is back in the tradable inventory.
          inventory_.push_back({it->asset_id, it->name});
          // The inventory entry was copied from it first, since erase invalidates the iterator.
          own_items_.erase(it);
        } else {
          it->price = static_cast<double>(*price) / 1000.0;
        }
        return json{{"success", true}};
      },
      CHANGES);

  route("GET", "/items", [this](const RecordedRequest&) {
    std::lock_guard lock(mu_);
    // The marketplace answers null rather than an empty list when nothing is on sale.
    json items = nullptr;
    // The array is created on the first listing only, so an empty shop keeps the null.
    for (const OwnItem& item : own_items_) {
      if (items.is_null()) items = json::array();
      items.push_back(own_item_json(item));
    }
    return json{{"success", true}, {"items", items}};
  });

  route("GET", "/history", [this](const RecordedRequest&) {
    std::lock_guard lock(mu_);
    return json{{"success", true}, {"data", history_}};
  });

  route("POST", "/ping-new", [this](const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    // The token comes from the JSON body, not the query; a body that is not an object or lacks a
    // non-empty string access_token fails with message rather than error.
    const json body = r.json();
    const json& token =
        body.is_object() && body.contains("access_token") ? body["access_token"] : json();
    if (!token.is_string() || token.get<std::string>().empty()) {
      return json{{"success", false}, {"message", "access_token is required"}};
    }
    // Each accepted token is kept in arrival order, repeats included, before the configured answer
    // goes out.
    ping_tokens_.push_back(token.get<std::string>());
    return ping_answer_;
  });
}

void FakeMarketCSGO::set_balance(double dollars) {
  std::lock_guard lock(mu_);
  balance_ = dollars;
}

void FakeMarketCSGO::credit(double dollars) {
  std::lock_guard lock(mu_);
  balance_ += dollars;
}

double FakeMarketCSGO::balance() const {
  std::lock_guard lock(mu_);
  return balance_;
}

// Only purchases made after the change follow it; earlier ones keep their history entries.
void FakeMarketCSGO::set_history_on_delivery(bool on) {
  std::lock_guard lock(mu_);
  history_on_delivery_ = on;
}

void FakeMarketCSGO::add_inventory(const std::string& asset_id, const std::string& name) {
  std::lock_guard lock(mu_);
  inventory_.push_back({asset_id, name});
}

std::vector<FakeMarketCSGO::InventoryItem> FakeMarketCSGO::inventory() const {
  std::lock_guard lock(mu_);
  return inventory_;
}

// Clears any raw body, so the list form is what /prices/USD.json serves from now on.
void FakeMarketCSGO::set_price_list(json items) {
  std::lock_guard lock(mu_);
  price_items_ = std::move(items);
  price_body_.reset();
}

void FakeMarketCSGO::set_price_list_body(std::string body) {
  std::lock_guard lock(mu_);
  price_body_ = std::move(body);
}

void FakeMarketCSGO::add_offer(const std::string& name, Offer offer) {
  std::lock_guard lock(mu_);
  offers_[name].push_back(std::move(offer));
}

std::vector<FakeMarketCSGO::Offer> FakeMarketCSGO::offers(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = offers_.find(name);
  return it == offers_.end() ? std::vector<Offer>{} : it->second;
}

void FakeMarketCSGO::set_item_info(const std::string& name, json info) {
  std::lock_guard lock(mu_);
  item_info_[name] = std::move(info);
}

// A nonzero item_id is kept as given, with no check against existing listings or the counter.
long long FakeMarketCSGO::add_own_item(OwnItem item) {
  std::lock_guard lock(mu_);
  if (item.item_id == 0) item.item_id = ++next_id_;
  own_items_.push_back(item);
  return item.item_id;
}

std::vector<FakeMarketCSGO::OwnItem> FakeMarketCSGO::own_items() const {
  std::lock_guard lock(mu_);
  return own_items_;
}

std::optional<FakeMarketCSGO::OwnItem> FakeMarketCSGO::own_item(long long item_id) const {
  std::lock_guard lock(mu_);
  for (const OwnItem& item : own_items_) {
    if (item.item_id == item_id) return item;
  }
  return std::nullopt;
}

void FakeMarketCSGO::add_history(json entry) {
  std::lock_guard lock(mu_);
  history_.push_back(std::move(entry));
}

json FakeMarketCSGO::history() const {
  std::lock_guard lock(mu_);
  return history_;
}

// received is thousandths: 9700 adds $9.70 to the balance and a sell entry with stage 2 to the
// history. The listing is removed and the item does not return to inventory_.
bool FakeMarketCSGO::complete_sale(long long item_id, long long received) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(own_items_.begin(), own_items_.end(),
                         [&](const OwnItem& i) { return i.item_id == item_id; });
  if (it == own_items_.end()) return false;
  history_.push_back({{"event", "sell"},
                      {"market_hash_name", it->name},
                      {"assetid", it->asset_id},
                      {"item_id", it->item_id},
                      {"received", received},
                      {"time", now()},
                      {"stage", "2"}});
  balance_ += static_cast<double>(received) / 1000.0;
  own_items_.erase(it);
  return true;
}

// Every successful /buy in order, whatever history_on_delivery_ says.
std::vector<FakeMarketCSGO::Purchase> FakeMarketCSGO::purchases() const {
  std::lock_guard lock(mu_);
  return purchases_;
}

void FakeMarketCSGO::set_ping_answer(json answer) {
  std::lock_guard lock(mu_);
  ping_answer_ = std::move(answer);
}

std::vector<std::string> FakeMarketCSGO::ping_tokens() const {
  std::lock_guard lock(mu_);
  return ping_tokens_;
}

}  // namespace corvane::fakes
