/*
 * Serves a fake Waxpeer HTTP API from an in-process FakeServer, backed by account state: a
 * balance, other sellers' offers, the user's items, a newest-first trade history and a Steam
 * token. Each item lives in `items_`, and its `price` decides where it is: 0 means in the
 * inventory, above 0 means listed. install() registers every route through one wrapper. The
 * wrapper checks the `api` key, then `game=csgo` where the route needs it, then runs the handler
 * under `mu_`. The test-side setters and getters take the same mutex, so a test can seed or read
 * state while requests are being served. buy_listing, start_deal and end_deal play the part of
 * other buyers acting on the user's listings.
 */
#include "fakes/waxpeer_fake.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>

namespace corvane::fakes {

using nlohmann::json;

namespace {

// Fraction kept by the marketplace in buy_listing: a 10000 listing pays the seller 9400.
constexpr double FEE = 0.06;

// Waxpeer sends asset ids as numbers.
json id_json(const std::string& id) {
  // Only a non-empty string that parses whole as unsigned long long becomes a number: "12345"
  // becomes 12345, while "12a", "-1" and values that overflow stay strings.
  unsigned long long number = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), number);
  if (!id.empty() && ec == std::errc() && end == id.data() + id.size()) return number;
  return id;
}

// Unsigned is tested before signed because nlohmann reports unsigned values as integers too, and
// this order keeps ids above LLONG_MAX intact. Floats, null and objects give nullopt, which then
// matches no item.
std::optional<std::string> id_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<unsigned long long>());
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  return std::nullopt;
}

// A missing value, empty text, trailing characters ("1500.0") and overflow all give nullopt.
// from_chars accepts a leading '-', so "-5" parses and is refused later by the price check.
std::optional<long long> whole_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  long long out = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), out);
  if (text->empty() || ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return out;
}

// Checks only the shape: a non-zero length that is a multiple of 4, letters, digits, '+' and '/',
// with '=' allowed only in the last two places and nothing after it. "QUJD" passes, "QU=D" and
// "Q===" fail. Nothing is decoded.
bool base64_text(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  size_t pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      ++pad;
      if (i + 2 < text.size()) return false;
      continue;
    }
    if (pad > 0) return false;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
  }
  return true;
}

// Rule refusals carry success false and a message, without the 401 used for a bad key.
Reply refuse(const std::string& msg) {
  return Reply::json({{"success", false}, {"msg", msg}});
}

}  // namespace

FakeWaxpeer::FakeWaxpeer(std::string api_key) : api_key_(std::move(api_key)) {
  install();
}

// A missing `api` parameter compares unequal to any key, so it is rejected like a wrong one.
bool FakeWaxpeer::authorised(const RecordedRequest& request) const {
  return request.param("api") == api_key_;
}

void FakeWaxpeer::install() {
  // The key and game checks run before the lock because they read only `api_key_`, which is fixed
  // after construction. The bad key wins over the bad game: a request with both gets the 401.
  auto route = [this](const std::string& method, const std::string& path, bool needs_game,
                      Handler handler, bool changes = false) {
    Handler checked = [this, needs_game, handler](const RecordedRequest& request) {
      if (!authorised(request)) {
        return Reply::json({{"success", false}, {"msg", "Wrong API key"}}, 401);
      }
      if (needs_game && request.param("game") != "csgo") return refuse("Unknown game");
      // Holding the lock for the whole handler makes each request see and leave consistent state
      // against concurrent test calls.
      std::lock_guard lock(mu_);
      return handler(request);
    };
    // Only the five routes that alter account state pass CHANGES. POST /v1/my-history only reads,
    // so it goes through `on`.
    if (changes) {
      server_.on_change(method, path, std::move(checked));
    } else {
      server_.on(method, path, std::move(checked));
    }
  };
  constexpr bool CHANGES = true;

  // The wallet is the balance in thousandths, and this route needs no `game` parameter.
  route("GET", "/v1/user", false, [this](const RecordedRequest&) {
    return Reply::json({{"success", true}, {"user", {{"id", "fake-user"}, {"wallet", balance_}}}});
  });

  // Sent exactly as stored, with no validation, so tests can serve malformed lists.
  route("GET", "/v1/prices", true, [this](const RecordedRequest&) {
    return Reply::json({{"success", true}, {"items", price_list_}});
  });

  // Matches whole names only. Offers keep insertion order, and no `names` at all gives an empty,
  // successful list.
  route("GET", "/v1/search-items-by-name", true, [this](const RecordedRequest& request) {
    const auto names = request.params("names");
    json items = json::array();
    for (const auto& offer : offers_) {
      if (std::find(names.begin(), names.end(), offer.name) == names.end()) continue;
      items.push_back(
          {{"item_id", id_json(offer.item_id)}, {"name", offer.name}, {"price", offer.price}});
    }
    return Reply::json({{"success", true}, {"items", items}});
  });

  route(
      "GET", "/v1/buy-one-p2p", false,
      [this](const RecordedRequest& request) {
        // Checks run in a fixed order: trade link, sold elsewhere, offer exists, price, balance.
        // An id marked as sold elsewhere is refused as sold even if no offer with it exists.
        const auto partner = request.param("partner").value_or("");
        const auto token = request.param("token").value_or("");
        if (partner.empty() || token.empty()) return refuse("Invalid trade link");
        const auto item_id = request.param("item_id").value_or("");
        if (sold_elsewhere_.count(item_id)) return refuse("Item already sold");
        auto it = std::find_if(offers_.begin(), offers_.end(),
                               [&](const WaxpeerOffer& o) { return o.item_id == item_id; });
        if (it == offers_.end()) return refuse("Item not found");
        // With an offer at 1500, any sent price from 1500 to 15000 is accepted. 1499 and 15001 are
        // refused, and a cents value such as 150 falls below the window.
        const auto sent_price = whole_number(request.param("price"));
        if (!sent_price) return refuse("Invalid price");
        // The buyer's price is the most it pays, in thousandths: under the offer's price it is
        // refused, and one in cents, dollars or millionths is far off either way. The offer's
        // own price is what is charged.
        if (*sent_price < it->price || *sent_price > it->price * 10)
          return refuse("Price mismatch");
        // Affordability is judged on the offer's price, not on the higher price the buyer allowed.
        if (balance_ < it->price) return refuse("Not enough money");
        balance_ -= it->price;
        purchases_.push_back({it->item_id, it->name, it->price, *sent_price, partner, token});
        // When the hook runs, the balance is already debited and the purchase recorded, but the
        // offer is still listed.
        if (on_purchase_) on_purchase_();
        // The answer is built before erase because erase invalidates `it`. The trade-id counter is
        // shared with buy_listing and end_deal, so ids never repeat across them.
        json answer = {{"success", true}, {"id", next_trade_id_++}, {"price", it->price}};
        offers_.erase(it);
        return Reply::json(answer);
      },
      CHANGES);

  // Only requests that pass the key and game checks are counted, and only items with price 0 count
  // as available.
  route("GET", "/v1/fetch-my-inventory", true, [this](const RecordedRequest&) {
    ++inventory_fetches_;
    const auto available = std::count_if(items_.begin(), items_.end(),
                                         [](const WaxpeerItem& i) { return i.price == 0; });
    return Reply::json({{"success", true}, {"availableItems", available}});
  });

  route("GET", "/v1/get-my-inventory", true, [this](const RecordedRequest&) {
    json items = json::array();
    for (const auto& item : items_) {
      if (item.price == 0)
        items.push_back({{"item_id", id_json(item.item_id)}, {"name", item.name}});
    }
    return Reply::json({{"success", true}, {"count", items.size()}, {"items", items}});
  });

  route("GET", "/v1/list-items-steam", true, [this](const RecordedRequest&) {
    json items = json::array();
    for (const auto& item : items_) {
      if (item.price > 0) {
        items.push_back(
            {{"item_id", id_json(item.item_id)}, {"name", item.name}, {"price", item.price}});
      }
    }
    return Reply::json({{"success", true}, {"items", items}});
  });

  // Expects {"items":[{"item_id","price"}]} and handles each entry on its own. Listed entries stay
  // listed even when others fail, and success is true only if none failed. A repeated id fails the
  // second time because the item is no longer priced at 0. A float price such as 1500.0 fails the
  // integer test.
  route(
      "POST", "/v1/list-items-steam", false,
      [this](const RecordedRequest& request) {
        const json body = request.json();
        // contains() is checked first because const operator[] on a missing key is undefined in
        // nlohmann::json.
        const json* entries = body.is_object() && body.contains("items") ? &body["items"] : nullptr;
        if (!entries || !entries->is_array() || entries->empty()) return refuse("No items");
        json listed = json::array(), failed = json::array();
        for (const auto& entry : *entries) {
          // value() throws on a non-object, so non-object entries are turned into failures
          // instead.
          auto id = entry.is_object() ? id_text(entry.value("item_id", json())) : std::nullopt;
          const json price = entry.is_object() ? entry.value("price", json()) : json();
          auto item = std::find_if(items_.begin(), items_.end(), [&](const WaxpeerItem& i) {
            return id && i.item_id == *id && i.price == 0;
          });
          if (item == items_.end() || !price.is_number_integer() || price.get<long long>() <= 0) {
            failed.push_back({{"item_id", id.value_or("")}, {"msg", "Item not in inventory"}});
            continue;
          }
          item->price = price.get<long long>();
          listed.push_back({{"item_id", id_json(item->item_id)}, {"price", item->price}});
        }
        return Reply::json({{"success", failed.empty()}, {"listed", listed}, {"failed", failed}});
      },
      CHANGES);

  // Same flow as listing, but only for items already on sale. Because a zero price is refused,
  // this route can never take an item off sale.
  route(
      "POST", "/v1/edit-items", false,
      [this](const RecordedRequest& request) {
        const json body = request.json();
        const json* entries = body.is_object() && body.contains("items") ? &body["items"] : nullptr;
        if (!entries || !entries->is_array() || entries->empty()) return refuse("No items");
        json updated = json::array(), failed = json::array();
        for (const auto& entry : *entries) {
          auto id = entry.is_object() ? id_text(entry.value("item_id", json())) : std::nullopt;
          const json price = entry.is_object() ? entry.value("price", json()) : json();
          auto item = std::find_if(items_.begin(), items_.end(), [&](const WaxpeerItem& i) {
            return id && i.item_id == *id && i.price > 0;
          });
          if (item == items_.end() || !price.is_number_integer() || price.get<long long>() <= 0) {
            failed.push_back({{"item_id", id.value_or("")}, {"msg", "Item not listed"}});
            continue;
          }
          item->price = price.get<long long>();
          updated.push_back({{"item_id", id_json(item->item_id)}, {"price", item->price}});
        }
        return Reply::json({{"success", failed.empty()}, {"updated", updated}, {"failed", failed}});
      },
      CHANGES);

  // Each listed item matching an id goes back to the inventory. Unknown or unlisted ids are
  // skipped without a failure entry. An empty array passes the guard but answers success false,
  // with 0 removed.
  route(
      "POST", "/v1/remove-items", false,
      [this](const RecordedRequest& request) {
        const json body = request.json();
        const json* ids = body.is_object() && body.contains("ids") ? &body["ids"] : nullptr;
        if (!ids || !ids->is_array()) return refuse("No ids");
        json removed = json::array();
        for (const auto& raw : *ids) {
          auto id = id_text(raw);
          for (auto& item : items_) {
            if (id && item.item_id == *id && item.price > 0) {
              item.price = 0;
              removed.push_back(id_json(item.item_id));
            }
          }
        }
        if (removed.empty()) return Reply::json({{"success", false}, {"removed", 0}});
        return Reply::json({{"success", true}, {"removed", removed.size()}});
      },
      CHANGES);

  route(
      "POST", "/v1/user/steam-token", false,
      [this](const RecordedRequest& request) {
        const json body = request.json();
        const json token = body.is_object() ? body.value("token", json()) : json();
        // On refusal the previously stored token is kept.
        if (!token.is_string() || !base64_text(token.get<std::string>())) {
          return refuse("Invalid token");
        }
        steam_token_ = token.get<std::string>();
        return Reply::json({{"success", true}});
      },
      CHANGES);

  // `skip` drops the newest entries first, and negative values clamp to 0. "ASC" then reverses
  // what remains. For example, a history [c,b,a] with skip 1 and ASC gives [a,b]. A skip beyond
  // the size gives an empty list.
  route("POST", "/v1/my-history", false, [this](const RecordedRequest& request) {
    const json body = request.json();
    long long skip = 0;
    if (body.is_object() && body.value("skip", json()).is_number_integer()) {
      skip = std::max(0LL, body["skip"].get<long long>());
    }
    json trades = json::array();
    for (size_t i = static_cast<size_t>(skip); i < history_.size(); ++i) {
      trades.push_back(history_[i]);
    }
    if (body.is_object() && body.value("sort", json()) == "ASC") {
      std::reverse(trades.begin(), trades.end());
    }
    return Reply::json({{"success", true}, {"data", {{"trades", trades}}}});
  });
}

void FakeWaxpeer::set_balance(long long thousandths) {
  std::lock_guard lock(mu_);
  balance_ = thousandths;
}

void FakeWaxpeer::credit(long long thousandths) {
  std::lock_guard lock(mu_);
  balance_ += thousandths;
}

long long FakeWaxpeer::balance() const {
  std::lock_guard lock(mu_);
  return balance_;
}

void FakeWaxpeer::set_price_list(json items) {
  std::lock_guard lock(mu_);
  price_list_ = std::move(items);
}

// Static and touches no state, so it takes no lock.
json FakeWaxpeer::price_entry(const std::string& name, long long min, long long steam_price,
                              long long count) {
  return {{"name", name}, {"min", min}, {"steam_price", steam_price}, {"count", count}};
}

void FakeWaxpeer::add_offer(WaxpeerOffer offer) {
  std::lock_guard lock(mu_);
  offers_.push_back(std::move(offer));
}

// Returns a copy taken under the lock, so the caller holds a snapshot that later requests won't
// change.
std::vector<WaxpeerOffer> FakeWaxpeer::offers() const {
  std::lock_guard lock(mu_);
  return offers_;
}

std::vector<WaxpeerPurchase> FakeWaxpeer::purchases() const {
  std::lock_guard lock(mu_);
  return purchases_;
}

void FakeWaxpeer::on_purchase(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  on_purchase_ = std::move(hook);
}

// Kept as a set, so marking the same id twice has no further effect. It is matched against the
// `item_id` text exactly as the buyer sends it.
void FakeWaxpeer::sell_offer_elsewhere(const std::string& item_id) {
  std::lock_guard lock(mu_);
  sold_elsewhere_.insert(item_id);
}

void FakeWaxpeer::add_item(WaxpeerItem item) {
  std::lock_guard lock(mu_);
  items_.push_back(std::move(item));
}

// The inventory and listings split `items_` by price. An item at 0 appears only here, and one
// above 0 only in listings().
std::vector<WaxpeerItem> FakeWaxpeer::inventory() const {
  std::lock_guard lock(mu_);
  std::vector<WaxpeerItem> out;
  std::copy_if(items_.begin(), items_.end(), std::back_inserter(out),
               [](const WaxpeerItem& i) { return i.price == 0; });
  return out;
}

std::vector<WaxpeerItem> FakeWaxpeer::listings() const {
  std::lock_guard lock(mu_);
  std::vector<WaxpeerItem> out;
  std::copy_if(items_.begin(), items_.end(), std::back_inserter(out),
               [](const WaxpeerItem& i) { return i.price > 0; });
  return out;
}

// The net amount is rounded half away from zero: a 1234 listing gives 1159.96, recorded as 1160.
// The entry goes to the front of the history. Statuses 5 and 6 record the sale without crediting
// the balance. The item is erased, so it shows in neither the inventory nor the listings.
bool FakeWaxpeer::buy_listing(const std::string& item_id, int status) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(items_.begin(), items_.end(),
                         [&](const WaxpeerItem& i) { return i.item_id == item_id && i.price > 0; });
  if (it == items_.end()) return false;
  const long long net = std::llround(static_cast<double>(it->price) * (1.0 - FEE));
  history_.insert(history_.begin(), json{{"id", next_trade_id_++},
                                         {"item_id", id_json(it->item_id)},
                                         {"name", it->name},
                                         {"action", "sell"},
                                         {"status", status},
                                         {"price", net},
                                         {"give_amount", net}});
  if (status != 5 && status != 6) balance_ += net;
  items_.erase(it);
  return true;
}

// Setting the price to 0 returns the item to the inventory and to get-my-inventory. The history
// and the balance are left untouched.
bool FakeWaxpeer::start_deal(const std::string& item_id) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(items_.begin(), items_.end(),
                         [&](const WaxpeerItem& i) { return i.item_id == item_id && i.price > 0; });
  if (it == items_.end()) return false;
  it->price = 0;
  return true;
}

// Any `id` already in the trade is overwritten with the next counter value.
void FakeWaxpeer::end_deal(json trade) {
  std::lock_guard lock(mu_);
  trade["id"] = next_trade_id_++;
  history_.insert(history_.begin(), std::move(trade));
}

// Keeps whatever `id` the entry already carries, and does not advance the counter.
void FakeWaxpeer::add_history(json trade) {
  std::lock_guard lock(mu_);
  history_.push_back(std::move(trade));
}

json FakeWaxpeer::history() const {
  std::lock_guard lock(mu_);
  return history_;
}

std::optional<std::string> FakeWaxpeer::steam_token() const {
  std::lock_guard lock(mu_);
  return steam_token_;
}

int FakeWaxpeer::inventory_fetches() const {
  std::lock_guard lock(mu_);
  return inventory_fetches_;
}

}  // namespace corvane::fakes
