/*
 * Serves an in-process imitation of the CSFloat API under /api/v1 on a FakeServer, holding one
 * account's balance, market listings, own stall, inventory, trades and price graphs behind one
 * mutex. install() registers the fixed routes at construction, and each listing gets its own GET,
 * PATCH and DELETE routes through listing_routes when it appears, by add_listing or by POST
 * /listings. Every route goes through route(), which records GET arrivals, checks the key and the
 * JSON body type, then runs the handler with mu_ held. The test's setters and readers take the
 * same mutex. Search results page through cursors kept in cursors_ and cursor_query_.
 */
#include "fakes/csfloat_fake.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <set>

namespace corvane::fakes {

using nlohmann::json;

namespace {

// Errors carry the HTTP status twice, as the reply's status and as "code" in the body, beside a
// message.
Reply refuse(int status, const std::string& message) {
  return Reply::json({{"code", status}, {"message", message}}, status);
}

// Parses a whole number only when std::from_chars consumes the entire text: "25" gives 25, while
// "25x", "2.5", an empty text or an absent parameter give nothing, which callers treat as invalid.
std::optional<long long> whole(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  long long out = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), out);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return out;
}

// Same full-match rule for decimals: "0.15" gives 0.15, while "0.15a" or an empty text gives
// nothing.
std::optional<double> real(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  double out = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), out);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return out;
}

// A whole positive number of cents, as the marketplace takes prices; nothing for anything else.
std::optional<long long> cents(const json& body, const char* key) {
  if (!body.is_object() || !body.contains(key)) return std::nullopt;
  const json& value = body[key];
  // A JSON 150 passes; 0, -5, 1.5 and the string "150" are all refused, so a price sent as text or
  // as a fraction fails.
  if (!value.is_number_integer() || value.get<long long>() <= 0) return std::nullopt;
  return value.get<long long>();
}

// True only for an array whose elements are all strings. An empty array passes, so callers that
// need at least one id check emptiness themselves; a missing key (null) fails.
bool all_text(const json& list) {
  return list.is_array() &&
         std::all_of(list.begin(), list.end(), [](const json& v) { return v.is_string(); });
}

}  // namespace

// clock_ is a reference, so a supplied clock must outlive the fake. Without one the system clock
// is used. All fixed routes exist before the constructor returns.
FakeCSFloat::FakeCSFloat(std::string api_key, const utils::Clock* clock)
    : api_key_(std::move(api_key)), clock_(clock ? *clock : utils::system_clock()) {
  install();
}

std::string FakeCSFloat::now_iso() const {
  // Floors to whole seconds and writes the "YYYY-MM-DDTHH:MM:SSZ" form; the trailing Z is literal
  // text.
  const auto t = std::chrono::floor<std::chrono::seconds>(clock_.now());
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", t);
}

void FakeCSFloat::route(const std::string& method, const std::string& path, Handler handler,
                        bool changes) {
  Handler checked = [this, method, handler](const RecordedRequest& request) {
    {
      std::lock_guard lock(mu_);
      // Only GETs are timed, and the arrival is stored before the key check, so a GET refused with
      // 401 still counts.
      if (method == "GET") arrivals_.push_back(clock_.mono_now());
    }
    // The bare key, no scheme word in front of it.
    if (request.header("Authorization") != api_key_) return refuse(401, "invalid api key");
    // Only POST and PATCH need a JSON Content-Type; a missing header counts as wrong. GET and
    // DELETE bodies are not checked.
    if ((method == "POST" || method == "PATCH") &&
        !request.header("Content-Type").value_or("").starts_with("application/json"))
      return refuse(400, "expected a JSON body");
    // The handler runs with mu_ held, so it reads and changes the account freely but must not call
    // the public setters, which lock the same non-recursive mutex.
    std::lock_guard lock(mu_);
    return handler(request);
  };
  // Changing routes go through on_change, so the server's state_changes() lists their requests.
  if (changes) {
    server_.on_change(method, path, std::move(checked));
  } else {
    server_.on(method, path, std::move(checked));
  }
}

// Built fresh on each call, so created_at is the time of the reply rather than when the listing
// appeared. Prices stay in cents.
json FakeCSFloat::listing_json(const CSFloatListing& listing) const {
  return {{"id", listing.id},
          {"created_at", now_iso()},
          {"type", "buy_now"},
          {"price", listing.price},
          {"state", "listed"},
          {"seller", {{"steam_id", listing.seller_id}}},
          {"num_sales_recent", listing.num_sales_recent},
          {"item",
           {{"asset_id", listing.asset_id},
            {"market_hash_name", listing.name},
            {"float_value", listing.float_value},
            {"is_stattrak", listing.stattrak}}}};
}

// GET, PATCH and DELETE of one listing, registered when the listing appears.
void FakeCSFloat::listing_routes(const std::string& id) {
  // The routes capture the id, not the listing, and stay registered after the listing is bought or
  // delisted; from then on they answer 404.
  const std::string p = path("/listings/" + id);
  auto find = [this](std::vector<CSFloatListing>& list, const std::string& wanted) {
    return std::find_if(list.begin(), list.end(),
                        [&](const CSFloatListing& l) { return l.id == wanted; });
  };
  route("GET", p, [this, id, find](const RecordedRequest&) {
    // GET looks in the market first, then in our own stall.
    if (auto it = find(market_, id); it != market_.end()) return Reply::json(listing_json(*it));
    if (auto it = find(own_, id); it != own_.end()) return Reply::json(listing_json(*it));
    return refuse(404, "listing not found");
  });
  route(
      "PATCH", p,
      [this, id, find](const RecordedRequest& request) {
        auto it = find(own_, id);
        // PATCH and DELETE act only on our own listings: another seller's gives 403 and an unknown
        // id gives 404.
        if (it == own_.end())
          return find(market_, id) != market_.end() ? refuse(403, "not your listing")
                                                    : refuse(404, "listing not found");
        auto price = cents(request.json(), "price");
        if (!price) return refuse(400, "invalid price");
        it->price = *price;
        return Reply::json(listing_json(*it));
      },
      true);
  route(
      "DELETE", p,
      [this, id, find](const RecordedRequest&) {
        auto it = find(own_, id);
        if (it == own_.end())
          return find(market_, id) != market_.end() ? refuse(403, "not your listing")
                                                    : refuse(404, "listing not found");
        // Delisting returns the asset to the inventory under its asset id, so POST /listings can
        // list it again.
        inventory_[it->asset_id] = it->name;
        own_.erase(it);
        return Reply::json({{"message", "successfully delisted"}});
      },
      true);
}

Reply FakeCSFloat::search(const RecordedRequest& request) {
  const auto limit = whole(request.param("limit"));
  // limit is required and must lie from 1 to 50; a missing limit gives 400.
  if (!limit || *limit < 1 || *limit > 50) return refuse(400, "invalid limit");
  const std::string type = request.param("type").value_or("");
  if (!type.empty() && type != "buy_now" && type != "auction") return refuse(400, "invalid type");
  std::optional<long long> min_price, max_price;
  for (auto [key, bound] :
       {std::pair{"min_price", &min_price}, std::pair{"max_price", &max_price}}) {
    // Price bounds are optional whole cents, and zero is allowed. A bound that is present but
    // malformed or negative refuses the request, with its own key in the message.
    if (auto raw = request.param(key)) {
      *bound = whole(raw);
      if (!*bound || **bound < 0) return refuse(400, fmt::format("invalid {}", key));
    }
  }
  std::optional<double> min_float = real(request.param("min_float"));
  std::optional<double> max_float = real(request.param("max_float"));
  // A float bound that is present but does not parse refuses the search; an absent one does not
  // filter.
  if ((request.param("min_float") && !min_float) || (request.param("max_float") && !max_float))
    return refuse(400, "invalid float range");
  const auto category = request.param("category");
  if (category && *category != "1" && *category != "2") return refuse(400, "invalid category");
  const auto name = request.param("market_hash_name");
  const std::string sort = request.param("sort_by").value_or("best_deal");
  if (sort != "best_deal" && sort != "lowest_price") return refuse(400, "invalid sort_by");

  std::vector<const CSFloatListing*> found;
  for (const auto& l : market_) {
    if (name && l.name != *name) continue;
    if (min_price && l.price < *min_price) continue;
    if (max_price && l.price > *max_price) continue;
    if (min_float && l.float_value < *min_float) continue;
    if (max_float && l.float_value > *max_float) continue;
    // category "1" drops StatTrak listings and "2" drops the others. For example, with category=1
    // a stattrak listing makes the test true and is skipped.
    if (category && (*category == "1") == l.stattrak) continue;
    found.push_back(&l);
  }
  // best_deal keeps the market's insertion order; lowest_price sorts stably, so equal prices also
  // stay in insertion order.
  if (sort == "lowest_price") {
    std::stable_sort(found.begin(), found.end(),
                     [](const auto* a, const auto* b) { return a->price < b->price; });
  }

  // The cursor continues the search it came from, with the same filters.
  std::string signature;
  // The signature is every query pair except the cursor, in request order, e.g.
  // "limit=2&sort_by=lowest_price&". The same filters sent in another order therefore count as
  // another search.
  for (const auto& [k, v] : request.query) {
    if (k != "cursor") signature += k + "=" + v + "&";
  }
  size_t offset = 0;
  // An unknown cursor gives 400, one marked by expire_cursors gives 409, and one sent with other
  // filters gives 400; otherwise the page resumes at the stored offset.
  if (auto cursor = request.param("cursor")) {
    auto it = cursors_.find(*cursor);
    if (it == cursors_.end()) return refuse(400, "invalid cursor");
    if (it->second == SIZE_MAX) return refuse(409, "cursor expired");
    if (cursor_query_[*cursor] != signature) return refuse(400, "cursor of another search");
    offset = it->second;
  }
  json data = json::array();
  // With 5 matches and limit 2, page one covers 0–1 and stores offset 2, page two covers 2–3 and
  // stores 4, and page three covers only 4 and returns no cursor. Offsets index the list as
  // filtered now, so listings bought between pages shift the later pages.
  const size_t end = std::min(found.size(), offset + static_cast<size_t>(*limit));
  for (size_t i = offset; i < end; ++i)
    data.push_back(listing_json(*found[i]));
  json answer = {{"data", data}};
  if (end < found.size()) {
    // The text only names the entry: the offset is read back from cursors_, never parsed from the
    // text. The text carries the current generation.
    const std::string next =
        fmt::format("c{}x{:08x}", cursor_generation_, cursors_.size() * 7919 + end);
    cursors_[next] = end;
    cursor_query_[next] = signature;
    answer["cursor"] = next;
  }
  return Reply::json(answer);
}

void FakeCSFloat::install() {
  // Passed to route so that endpoints which change the account are marked.
  constexpr bool CHANGES = true;

  route("GET", path("/me"), [this](const RecordedRequest&) {
    // The balance is in cents; pending_balance is always 0.
    return Reply::json({{"user",
                         {{"steam_id", OWN_STEAM_ID},
                          {"username", "fake-user"},
                          {"balance", balance_},
                          {"pending_balance", 0}}}});
  });

  route("GET", path("/me/inventory"), [this](const RecordedRequest&) {
    json items = json::array();
    // Every inventory item reports float 0.2, whatever its name.
    for (const auto& [asset, name] : inventory_)
      items.push_back({{"asset_id", asset}, {"market_hash_name", name}, {"float_value", 0.2}});
    return Reply::json(items);
  });

  route("GET", path("/listings"), [this](const RecordedRequest& r) { return search(r); });

  route("GET", path(std::string("/users/") + OWN_STEAM_ID + "/stall"),
        [this](const RecordedRequest& request) {
          // The stall takes limit only when it is a whole number, yet still returns every own
          // listing, with total_count equal to their number.
          if (auto limit = request.param("limit"); limit && !whole(limit))
            return refuse(400, "invalid limit");
          json data = json::array();
          for (const auto& l : own_)
            data.push_back(listing_json(l));
          return Reply::json({{"data", data}, {"total_count", data.size()}});
        });

  route(
      "POST", path("/listings/buy"),
      [this](const RecordedRequest& request) {
        const json body = request.json();
        // A body that is not a JSON object yields null ids, which the next check refuses.
        const json ids = body.is_object() ? body.value("contract_ids", json()) : json();
        if (!all_text(ids) || ids.empty()) return refuse(400, "contract_ids must be texts");
        auto total = cents(body, "total_price");
        if (!total) return refuse(400, "invalid total_price");
        long long sum = 0;
        std::vector<std::vector<CSFloatListing>::iterator> bought;
        // Every id is checked before anything changes: the first unknown one gives 404 and leaves
        // the balance and the market untouched.
        for (const auto& id : ids) {
          auto it = std::find_if(market_.begin(), market_.end(), [&](const CSFloatListing& l) {
            return l.id == id.get<std::string>();
          });
          if (it == market_.end()) return refuse(404, "listing not found");
          sum += it->price;
          bought.push_back(it);
        }
        // total_price must equal the exact sum in cents. Listings of 150 and 250 need 400; 399 or
        // 401 is refused.
        if (sum != *total) return refuse(400, "total_price does not match the listings");
        if (balance_ < sum) return refuse(400, "insufficient balance");
        balance_ -= sum;
        // Erased from the back so the other iterators stay valid.
        std::sort(bought.begin(), bought.end(), [](auto a, auto b) { return a > b; });
        // Because of the descending order, purchases and trades are recorded from the last market
        // position to the first. Each trade takes a fresh id from next_id_, the same counter that
        // names new listings.
        for (auto it : bought) {
          // Each purchase keeps its own listing's price beside the whole order's total.
          purchases_.push_back({it->id, it->price, *total});
          trades_.push_back(
              new_trade(std::to_string(next_id_++), OWN_STEAM_ID, it->seller_id, *it));
          market_.erase(it);
        }
        return Reply::json({{"message", "all listings purchased"}});
      },
      CHANGES);

  route(
      "POST", path("/listings"),
      [this](const RecordedRequest& request) {
        const json body = request.json();
        const json asset = body.is_object() ? body.value("asset_id", json()) : json();
        // Checking asset_id first also proves the body is an object, which the body.value("type")
        // call on the next line relies on.
        if (!asset.is_string()) return refuse(400, "asset_id must be text");
        if (body.value("type", "") != "buy_now") return refuse(400, "invalid type");
        auto price = cents(body, "price");
        if (!price) return refuse(400, "invalid price");
        auto item = inventory_.find(asset.get<std::string>());
        if (item == inventory_.end()) return refuse(400, "item not in inventory");
        // The new listing takes the next id, the asset's inventory name and our own Steam id as
        // seller.
        CSFloatListing listing{std::to_string(next_id_++), item->first, item->second, *price,
                               OWN_STEAM_ID};
        inventory_.erase(item);
        own_.push_back(listing);
        // Its GET, PATCH and DELETE routes exist only from here on.
        listing_routes(listing.id);
        return Reply::json(listing_json(listing));
      },
      CHANGES);

  route("GET", path("/me/trades"), [this](const RecordedRequest& request) {
    const auto limit = whole(request.param("limit"));
    const auto page = whole(request.param("page"));
    // Both limit (1 to 1000) and page (from 0) are required.
    if (!limit || *limit < 1 || *limit > 1000 || !page || *page < 0)
      return refuse(400, "invalid paging");
    const auto state = request.param("state");
    json out = json::array();
    for (const auto& trade : trades_) {
      // The state filter is optional and matches the trade's "state" text exactly; a trade without
      // a state never matches.
      if (state && trade.value("state", json()) != *state) continue;
      out.push_back(trade);
    }
    // Pages count from zero. Page 1 with limit 10 over 25 matches returns entries 10–19, and count
    // reports 25, the matches before slicing.
    const auto from = static_cast<size_t>(*page * *limit);
    json slice = json::array();
    for (size_t i = from; i < out.size() && i < from + static_cast<size_t>(*limit); ++i)
      slice.push_back(out[i]);
    return Reply::json({{"trades", slice}, {"count", out.size()}});
  });

  route(
      "POST", path("/trades/bulk/accept"),
      [this](const RecordedRequest& request) {
        const json body = request.json();
        const json ids = body.is_object() ? body.value("trade_ids", json()) : json();
        if (!all_text(ids) || ids.empty()) return refuse(400, "trade_ids must be texts");
        // Pointers are gathered first, so one bad id refuses the whole request with no trade
        // changed. They stay valid because trades_ gains no elements before they are used.
        std::vector<json*> accepted;
        for (const auto& id : ids) {
          auto it = std::find_if(trades_.begin(), trades_.end(), [&](const json& t) {
            // Only trades where we are the seller and that are still queued can be accepted; one
            // already accepted, or one of our purchases, is refused.
            return t.value("id", json()) == id && t.value("seller_id", json()) == OWN_STEAM_ID &&
                   t.value("state", json()) == "queued";
          });
          if (it == trades_.end()) return refuse(400, "no such trade to accept");
          accepted.push_back(&*it);
        }
        for (json* trade : accepted) {
          (*trade)["state"] = "pending";
          (*trade)["trade_url"] = "https://steamcommunity.com/tradeoffer/new/?partner=1&token=t";
        }
        return Reply::json({{"data", ids}});
      },
      CHANGES);

  route(
      "POST", path("/trades/steam-status/new-offer"),
      [this](const RecordedRequest& request) {
        const json body = request.json();
        // offer_id must be a non-empty string.
        if (!body.is_object() || !body.value("offer_id", json()).is_string() ||
            body["offer_id"].get<std::string>().empty())
          return refuse(400, "offer_id must be text");
        // Both asset id lists are required; an empty array passes and a missing one does not.
        if (!all_text(body.value("given_asset_ids", json())) ||
            !all_text(body.value("received_asset_ids", json())))
          return refuse(400, "asset ids must be texts");
        if (body.contains("other_steam_id64") && !body["other_steam_id64"].is_string())
          return refuse(400, "other_steam_id64 must be text");
        // The body is kept as sent, for annotations() to return.
        annotations_.push_back(body);
        return Reply::json({{"message", "ok"}});
      },
      CHANGES);

  // The graph of any name; unknown names have no sales.
  server_.fallback([this](const RecordedRequest& request) {
    // Runs for any request with neither a script nor a route, so everything except GET history
    // graphs answers 404 here.
    const std::string prefix = path("/history/");
    if (request.method != "GET" || !request.path.starts_with(prefix) ||
        !request.path.ends_with("/graph"))
      return refuse(404, "not found");
    {
      std::lock_guard lock(mu_);
      // Mirrors route(): the arrival is recorded before the key check, but there is no
      // Content-Type check.
      arrivals_.push_back(clock_.mono_now());
    }
    if (request.header("Authorization") != api_key_) return refuse(401, "invalid api key");
    // The name is the path between the prefix and the 6-character "/graph" suffix:
    // /api/v1/history/X/graph gives "X".
    const std::string name =
        request.path.substr(prefix.size(), request.path.size() - prefix.size() - 6);
    std::lock_guard lock(mu_);
    auto it = graphs_.find(name);
    return Reply::json(it == graphs_.end() ? json::array() : it->second);
  });
}

void FakeCSFloat::set_balance(long long c) {
  std::lock_guard lock(mu_);
  // set_balance replaces the balance, while credit adds to it.
  balance_ = c;
}

void FakeCSFloat::credit(long long cents) {
  std::lock_guard lock(mu_);
  balance_ += cents;
}

long long FakeCSFloat::balance() const {
  std::lock_guard lock(mu_);
  return balance_;
}

void FakeCSFloat::add_listing(CSFloatListing listing) {
  // A listing with no seller defaults to another seller's. Ours go to the stall and the rest go to
  // the market.
  if (listing.seller_id.empty()) listing.seller_id = OTHER_STEAM_ID;
  const std::string id = listing.id;
  {
    std::lock_guard lock(mu_);
    if (listing.seller_id == OWN_STEAM_ID) {
      own_.push_back(std::move(listing));
    } else {
      market_.push_back(std::move(listing));
    }
  }
  // The routes are registered after the lock is released.
  listing_routes(id);
}

std::vector<CSFloatListing> FakeCSFloat::market() const {
  std::lock_guard lock(mu_);
  return market_;
}

std::vector<CSFloatPurchase> FakeCSFloat::purchases() const {
  std::lock_guard lock(mu_);
  return purchases_;
}

void FakeCSFloat::add_inventory(std::string asset_id, std::string name) {
  std::lock_guard lock(mu_);
  // A known asset id has its name replaced.
  inventory_[std::move(asset_id)] = std::move(name);
}

std::map<std::string, std::string> FakeCSFloat::inventory() const {
  std::lock_guard lock(mu_);
  return inventory_;
}

std::vector<CSFloatListing> FakeCSFloat::own_listings() const {
  std::lock_guard lock(mu_);
  return own_;
}

void FakeCSFloat::add_trade(json trade) {
  std::lock_guard lock(mu_);
  trades_.push_back(std::move(trade));
}

void FakeCSFloat::set_trade_state(const std::string& trade_id, const std::string& state) {
  std::lock_guard lock(mu_);
  for (auto& t : trades_) {
    // Every trade with that id changes; an unknown id changes nothing.
    if (t.value("id", json()) == trade_id) t["state"] = state;
  }
}

json FakeCSFloat::trades() const {
  std::lock_guard lock(mu_);
  return trades_;
}

std::vector<json> FakeCSFloat::annotations() const {
  std::lock_guard lock(mu_);
  return annotations_;
}

void FakeCSFloat::set_graph(const std::string& name, json rows) {
  std::lock_guard lock(mu_);
  graphs_[name] = std::move(rows);
}

void FakeCSFloat::expire_cursors() {
  std::lock_guard lock(mu_);
  // Offsets are overwritten with SIZE_MAX rather than erased, so old cursors answer 409 rather
  // than 400. Cursors made later carry the bumped generation.
  for (auto& [cursor, offset] : cursors_)
    offset = SIZE_MAX;
  ++cursor_generation_;
}

std::vector<utils::MonoTime> FakeCSFloat::get_arrivals() const {
  std::lock_guard lock(mu_);
  // Includes GETs on routes and graph requests, but not requests answered by a script on the
  // server, which never reach these handlers.
  return arrivals_;
}

}  // namespace corvane::fakes

namespace corvane::fakes {

json FakeCSFloat::new_trade(const std::string& id, const std::string& buyer_id,
                            const std::string& seller_id, const CSFloatListing& listing) const {
  // New trades start queued, with an empty trade_url and an empty steam_offer. The contract copies
  // the listing's id, price in cents, asset and name.
  return {{"id", id},
          {"state", "queued"},
          {"buyer_id", buyer_id},
          {"seller_id", seller_id},
          {"trade_url", ""},
          {"created_at", now_iso()},
          {"steam_offer", json::object()},
          {"contract",
           {{"id", listing.id},
            {"price", listing.price},
            {"item", {{"asset_id", listing.asset_id}, {"market_hash_name", listing.name}}}}}};
}

std::string FakeCSFloat::buyer_takes(const std::string& asset_id, const std::string& buyer_id) {
  std::lock_guard lock(mu_);
  // Takes the first own listing holding the asset. Unlike POST /listings/buy, this leaves the
  // balance unchanged.
  auto it = std::find_if(own_.begin(), own_.end(),
                         [&](const CSFloatListing& l) { return l.asset_id == asset_id; });
  if (it == own_.end()) return "";
  const std::string id = std::to_string(next_id_++);
  // We are the seller; the trade stays queued until POST /trades/bulk/accept moves it to pending.
  trades_.push_back(new_trade(id, buyer_id, OWN_STEAM_ID, *it));
  own_.erase(it);
  return id;
}

void FakeCSFloat::set_steam_offer(const std::string& trade_id, const std::string& offer_id,
                                  int offer_state, const std::string& trade_state) {
  std::lock_guard lock(mu_);
  // Every trade with that id gets the offer and the state.
  for (auto& t : trades_) {
    if (t.value("id", json()) != trade_id) continue;
    t["steam_offer"] = {{"id", offer_id}, {"state", offer_state}};
    t["state"] = trade_state;
  }
}

}  // namespace corvane::fakes
