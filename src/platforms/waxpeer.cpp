/*
 * Adapts the Waxpeer API for reading the balance, paging the bulk price list, finding and buying
 * offers, and setting the Steam token. Every request waits on the object's own spacing_, is built
 * by _request with the API key added to its query, and is sent through the retry routine under the
 * policy from _policy. Everything logged is passed through _scrub first. Amounts travel as
 * thousandths of a dollar and are divided by 1000 when read. The listing pass and its position are
 * static and shared by every object behind _pass_mu. State-changing calls end through
 * _change_ending, which keeps an explicit refusal apart from a lost answer.
 */
#include "platforms/waxpeer.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "config.h"
#include "net/masking.h"
#include "platforms/waxpeer_detail.h"
#include "utils/crypto.h"
#include "utils/log.h"

namespace corvane::platforms {

using namespace waxpeer_detail;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* RATE_LIMIT_WARNING = "Waxpeer: rate limit, жду 10 сек...";
constexpr const char* PRICES_PATH = "/v1/prices";
constexpr const char* SEARCH_PATH = "/v1/search-items-by-name";

}  // namespace

Waxpeer::Waxpeer(const AdapterContext& ctx) : ctx_(ctx) {}

bool Waxpeer::has_key() const {
  return !ctx_.config.WAXPEER_API_KEY.empty();
}

// ------------------------------------------------------------------ request routine

RequestPolicy Waxpeer::_policy() const {
  // The policy asks for at most 3 attempts, 3 s between them, a 10 s pause on a rate limit and at
  // least 500 ms between requests; timeout and stop flag come from the context copy held in ctx_.
  RequestPolicy policy;
  policy.min_interval = 500ms;
  policy.rate_limit_pause = 10s;
  policy.rate_limit_warning = RATE_LIMIT_WARNING;
  policy.error_level = log::Level::Error;
  policy.attempts = 3;
  policy.timeout = ctx_.request_timeout;
  policy.stop = ctx_.stop;
  policy.retry_wait = 3s;
  return policy;
}

net::Request Waxpeer::_request(net::Method method, const std::string& path,
                               net::Pairs params) const {
  net::Request request;
  request.method = method;
  // Trailing slashes are dropped because every path starts with "/": a base of "host/" plus
  // "/v1/user" gives "host/v1/user" rather than "host//v1/user".
  request.url = utils::without_trailing_slashes(ctx_.config.WAXPEER_API_URL) + path;
  request.query = std::move(params);
  // The key is appended after the caller's pairs, so it travels in every URL; this is why _scrub
  // must mask it in any error text that quotes the request.
  request.query.emplace_back("api", ctx_.config.WAXPEER_API_KEY.reveal());
  return request;
}

std::string Waxpeer::_scrub(std::string_view text) const {
  // Both the API key and the trade token are masked: the key is in every query, and the token is
  // in the buy query.
  return net::mask_secrets(
      text, {ctx_.config.WAXPEER_API_KEY.reveal(), ctx_.config.WAXPEER_TOKEN.reveal()});
}

std::string Waxpeer::_data(const std::optional<json>& answer) const {
  if (!answer) return "null";
  // Without an answer the text is "null". The replace handler makes dump substitute invalid UTF-8
  // instead of throwing, so logging a malformed answer cannot itself fail.
  return _scrub(answer->dump(-1, ' ', false, json::error_handler_t::replace));
}

Outcome<json> Waxpeer::_get(const std::string& path, net::Pairs params, Effect effect) {
  const RequestPolicy policy = _policy();
  // The wait comes before the request is built, and _post and _fetch_price_list wait the same way,
  // so all requests of one object share one spacing.
  spacing_.wait(policy.min_interval, ctx_.clock, ctx_.sleeper);
  // The effect is passed through so that the routine can tell a read, which may be repeated, from
  // a change; the lambda builds each attempt's error line and masks it again.
  return send_with_retries(ctx_.http, ctx_.sleeper,
                           _request(net::Method::Get, path, std::move(params)), policy, effect,
                           [&](int attempt, const std::string& masked_error) {
                             return _scrub(fmt::format("Waxpeer GET {} ошибка (попытка {}): {}",
                                                       path, attempt, masked_error));
                           });
}

Outcome<json> Waxpeer::_post(const std::string& path, const json& body, Effect effect) {
  const RequestPolicy policy = _policy();
  spacing_.wait(policy.min_interval, ctx_.clock, ctx_.sleeper);
  net::Request request = _request(net::Method::Post, path, {});
  request.json(body);
  return send_with_retries(ctx_.http, ctx_.sleeper, std::move(request), policy, effect,
                           [&](int attempt, const std::string& masked_error) {
                             return _scrub(fmt::format("Waxpeer POST {} ошибка (попытка {}): {}",
                                                       path, attempt, masked_error));
                           });
}

// The same discipline as _get, read without a JSON tree: the list is the largest answer.
std::optional<WaxpeerPriceList> Waxpeer::_fetch_price_list() {
  const RequestPolicy policy = _policy();
  spacing_.wait(policy.min_interval, ctx_.clock, ctx_.sleeper);
  std::optional<WaxpeerPriceList> out;
  // The raw body goes straight to the simdjson reader. A body that is not JSON is reported as
  // Failed so the routine may try again; JSON of any other shape is accepted and its success flag
  // is left to the caller. When every attempt fails, out stays empty.
  send_raw_with_retries(
      ctx_.http, ctx_.sleeper, _request(net::Method::Get, PRICES_PATH, {{"game", GAME}}), policy,
      Effect::Reads,
      [&](int attempt, const std::string& masked_error) {
        return _scrub(fmt::format("Waxpeer GET {} ошибка (попытка {}): {}", PRICES_PATH, attempt,
                                  masked_error));
      },
      [&](const net::Response& response) {
        // The list is moved out only on an answer that parsed, so a failed later attempt cannot
        // overwrite a good one.
        WaxpeerPriceList list = parse_waxpeer_prices(response.body);
        if (!list.answer) return Outcome<>::no(Verdict::Failed, "not JSON");
        out = std::move(list);
        return Outcome<>::ok();
      });
  return out;
}

Outcome<> Waxpeer::_change_ending(const Outcome<json>& sent, bool accepted, bool said_no,
                                  std::string_view what, const std::string& ref) const {
  // How the outcome is settled: done and accepted gives ok; done and said_no gives Refused with
  // the answer's scrubbed msg; done but neither is treated as unknown with "unreadable answer";
  // not done and not unknown is copied as it is; a lost answer ends as Unknown and is logged here.
  std::string reason = sent.reason;
  if (sent.done()) {
    if (accepted) return Outcome<>::ok();
    if (said_no) {
      const json& msg = json_get(sent.value, "msg");
      return Outcome<>::no(Verdict::Refused, msg.is_string()
                                                 ? reason_text(_scrub(msg.get<std::string>()))
                                                 : std::string("refused"));
    }
    reason = "unreadable answer";
  } else if (!sent.unknown()) {
    return Outcome<>::like(sent);
  }
  // It may have been carried out: the caller settles it from the marketplace's records.
  log::error("Waxpeer: {} {}: исход неизвестен ({})", what, ref, reason);
  return Outcome<>::no(Verdict::Unknown, reason);
}

// ------------------------------------------------------------------ account and prices

double Waxpeer::get_balance() {
  // Any failure reads as 0.0, the same as an empty wallet; callers that must tell the two apart
  // use read_balance.
  return read_balance().value_if_done().value_or(0.0);
}

Outcome<double> Waxpeer::read_balance() {
  using Reading = Outcome<double>;
  try {
    auto sent = _get("/v1/user");
    if (!sent.done()) return Reading::like(sent);
    const json& answer = sent.value;
    if (!succeeded(answer)) {
      const auto msg = json_text(json_get(answer, "msg"));
      return Reading::no(Verdict::Refused, msg && !msg->empty()
                                               ? "refused: " + reason_text(_scrub(*msg))
                                               : std::string("refused"));
    }
    // The wallet may be a number or numeric text, and must be finite.
    auto wallet = finite_number(json_get(json_get(answer, "user"), "wallet"));
    if (!wallet) {
      log::error("Waxpeer баланс ошибка: {}",
                 _scrub(fmt::format("user.wallet не число: {}",
                                    json_get(json_get(answer, "user"), "wallet").dump())));
      return Reading::no(Verdict::Failed, "unreadable balance");
    }
    // Thousandths to dollars: a wallet of 12345 gives 12.345.
    return Reading::ok(*wallet / 1000.0);
  } catch (const std::exception& e) {
    log::error("Waxpeer баланс ошибка: {}", _scrub(e.what()));
    return Reading::no(Verdict::Failed, "error");
  }
}

long long Waxpeer::wp_cache_offset() {
  return _wp_cache_offset.load();
}

void Waxpeer::set_wp_cache_offset(long long offset) {
  // A negative saved offset is stored as 0.
  _wp_cache_offset.store(std::max(0LL, offset));
}

void Waxpeer::reset_listing_pass() {
  // The same mutex as get_listings, so a reset cannot land in the middle of a page.
  std::lock_guard lock(_pass_mu);
  _pass = {};
  _wp_cache_offset.store(0);
}

ListingsPage Waxpeer::get_listings(std::optional<double> max_price,
                                   std::optional<std::string> cursor,
                                   std::optional<double> min_price) {
  (void)cursor;
  const double highest = max_price.value_or(ctx_.config.MAX_BUY_PRICE);
  const double lowest = min_price.value_or(ctx_.config.MIN_BUY_PRICE);
  ListingsPage page;
  try {
    // Held for the whole call, fetch included: a second pass must not empty or refill the
    // list under this one.
    std::lock_guard lock(_pass_mu);
    // An empty pass starts a new one: fetch, sort by discount, position 0. A failed fetch returns
    // an empty page without a cursor and leaves the pass empty, so the next call fetches again.
    if (_pass.empty()) {
      auto list = _fetch_price_list();
      if (!list || !list->success) return {};
      sort_by_discount(list->items);
      _pass = std::move(list->items);
      _wp_cache_offset.store(0);
    }
    const auto size = static_cast<long long>(_pass.size());
    // The offset may be restored from saved state against a shorter list; clamping turns a saved
    // 12000 against 8000 entries into start 8000, an empty page, and then a reset.
    const long long start = std::clamp(_wp_cache_offset.load(), 0LL, size);
    const long long end = std::min(start + PAGE_SIZE, size);
    for (long long i = start; i < end; ++i) {
      const WaxpeerPriceEntry& entry = _pass[static_cast<size_t>(i)];
      // Only presence of count is checked, so an entry with a count of 0 is still offered.
      if (entry.name.empty() || !entry.min || !entry.count) continue;
      const double price = *entry.min / 1000.0;
      // Written as !(price > 0) so that a NaN is rejected as well as zero and negatives.
      if (!(price > 0)) continue;
      if (!listing_name_allowed(ctx_.settings, entry.name)) continue;
      if (price < lowest || price > highest) continue;
      core::BuyCandidate candidate;
      // The id is the name; buy_item resolves a non-numeric id to the cheapest matching listing.
      candidate.id = entry.name;
      candidate.name = entry.name;
      candidate.buy_price = price;
      candidate.platform = PLATFORM;
      candidate.volume = *entry.count;
      page.candidates.push_back(std::move(candidate));
    }
    // The next position is counted from start and not from what was kept, so skipped entries never
    // shift pages. With 1234 entries: start 0 gives cursor "500"; start 1000 gives 1500, which is
    // at least 1234, so the pass is cleared and no cursor is returned.
    const long long next = start + PAGE_SIZE;
    if (next >= size) {
      _pass = {};
      _wp_cache_offset.store(0);
    } else {
      _wp_cache_offset.store(next);
      page.cursor = std::to_string(next);
    }
  } catch (const std::exception& e) {
    log::error("Waxpeer GET {} ошибка: {}", PRICES_PATH, _scrub(e.what()));
    return {};
  }
  return page;
}

double Waxpeer::get_lowest_price(const std::string& market_hash_name) {
  try {
    // A search by exact name; value_if_done gives nothing for any failed or unknown request.
    auto answer = _get(SEARCH_PATH, {{"game", GAME}, {"names", market_hash_name}}).value_if_done();
    if (!answer || !succeeded(*answer)) return 0.0;
    const json& items = json_get(*answer, "items");
    if (!items.is_array()) return 0.0;
    std::optional<double> lowest;
    for (const json& item : items) {
      // A non-object item makes the whole answer unusable, so 0.0 is returned instead of a minimum
      // over part of it.
      if (!item.is_object()) return 0.0;
      const json& raw = json_get(item, "price");
      if (!json_truthy(raw)) continue;  // no price: not on offer
      auto price = finite_number(raw);
      if (!price) return 0.0;  // a garbled price makes the whole answer untrustworthy
      if (*price <= 0) continue;
      if (!lowest || *price < *lowest) lowest = *price;
    }
    // The minimum is kept in thousandths and converted once: 12500 gives 12.5; no priced offer
    // gives 0.0.
    return lowest ? *lowest / 1000.0 : 0.0;
  } catch (const std::exception& e) {
    log::error("Waxpeer GET {} ошибка: {}", SEARCH_PATH, _scrub(e.what()));
    return 0.0;
  }
}

std::unordered_map<std::string, double> Waxpeer::get_prices() {
  std::unordered_map<std::string, double> prices;
  try {
    // A fetch of its own: it neither reads nor changes the shared pass or its offset.
    auto list = _fetch_price_list();
    if (!list || !list->success) return {};
    prices.reserve(list->items.size());
    for (const WaxpeerPriceEntry& entry : list->items) {
      if (entry.name.empty() || !entry.min) continue;
      const double price = *entry.min / 1000.0;
      if (!(price > 0)) continue;
      // A name listed twice keeps its lower price.
      auto [it, inserted] = prices.emplace(entry.name, price);
      if (!inserted) it->second = std::min(it->second, price);
    }
  } catch (const std::exception& e) {
    log::error("Waxpeer GET {} ошибка: {}", PRICES_PATH, _scrub(e.what()));
    return {};
  }
  return prices;
}

// ------------------------------------------------------------------ buying

namespace {

// A name as the marketplaces are compared by; the text itself when it cannot be normalised.
std::string comparable_name(std::string_view name) {
  try {
    // A name that normalize_name cannot take falls back to its raw text, so it can still match an
    // identical raw name.
    return config::normalize_name(name);
  } catch (const std::exception&) {
    return std::string(name);
  }
}

}  // namespace

std::optional<Waxpeer::Offer> Waxpeer::cheapest_offer(const std::string& market_hash_name,
                                                      double max_price) {
  try {
    const auto cap = price_units(max_price, 1000);
    // No search is made when the cap cannot be expressed in whole thousandths.
    if (!cap) return std::nullopt;
    auto answer = _get(SEARCH_PATH, {{"game", GAME}, {"names", market_hash_name}}).value_if_done();
    if (!answer || !succeeded(*answer)) return std::nullopt;
    const json& items = json_get(*answer, "items");
    if (!items.is_array()) return std::nullopt;
    const std::string wanted = comparable_name(market_hash_name);
    std::optional<long long> best_units;
    std::string best_id;
    for (const json& item : items) {
      // A hit of another item (a StatTrak copy, a near name) is not this one.
      const json& name = json_get(item, "name");
      // Only a string name that differs is skipped; an item without a string name is still
      // considered.
      if (name.is_string() && comparable_name(name.get<std::string>()) != wanted) continue;
      auto price = finite_number(json_get(item, "price"));
      // The upper bound keeps the value well inside the range of long long, so llround below is
      // defined.
      if (!price || *price <= 0 || *price >= 9e15) continue;
      // Prices are compared in whole thousandths against the cap: 12499.6 rounds to 12500.
      const auto units = static_cast<long long>(std::llround(*price));
      if (units <= 0 || units > *cap) continue;
      auto id = json_text(json_get(item, "item_id"));
      if (!id || id->empty()) continue;
      // Of equal prices the first in the answer's order.
      if (!best_units || units < *best_units) {
        best_units = units;
        best_id = std::move(*id);
      }
    }
    if (!best_units) return std::nullopt;
    // The returned price is rebuilt from whole units, so 12500 gives exactly 12.5.
    return Offer{std::move(best_id), static_cast<double>(*best_units) / 1000.0};
  } catch (const std::exception& e) {
    log::error("Waxpeer GET {} ошибка: {}", SEARCH_PATH, _scrub(e.what()));
  }
  return std::nullopt;
}

std::string Waxpeer::get_real_item_id(const std::string& market_hash_name, double max_price) {
  auto offer = cheapest_offer(market_hash_name, max_price);
  return offer ? std::move(offer->item_id) : std::string();
}

Outcome<double> Waxpeer::buy_item(const std::string& item_id, double price) {
  using Bought = Outcome<double>;
  // Set just before the buy request, so an exception thrown after it reports Unknown instead of
  // Failed.
  bool sent_once = false;
  try {
    if (!price_units(price, 1000)) {
      log::error("Waxpeer: ошибка покупки {}: некорректная цена {}", item_id, price);
      return Bought::no(Verdict::Failed, "invalid price");
    }
    std::string real_id = item_id;
    double offer_price = price;
    // A listing id is all digits; any other text is taken as a name. The search cap is 5 % above
    // the price asked: 10.00 accepts offers up to 10.50.
    if (!all_digits(item_id)) {
      auto offer = cheapest_offer(item_id, price * 1.05);
      if (!offer) {
        log::error("Waxpeer: не найден листинг для {} по цене ${:.2f}", item_id, price);
        return Bought::no(Verdict::Failed, "no listing");
      }
      // The offer's own price: the marketplace is never offered more than it asks.
      real_id = std::move(offer->item_id);
      offer_price = offer->price;
    }
    // The units sent come from the offer's price, not the caller's.
    const auto units = price_units(offer_price, 1000);
    if (!units) return Bought::no(Verdict::Failed, "invalid price");
    // Checked before the buy request; nothing has been sent yet, so Failed is certain.
    if (ctx_.config.WAXPEER_PARTNER.empty() || ctx_.config.WAXPEER_TOKEN.empty()) {
      log::error("Waxpeer: не заданы WAXPEER_PARTNER/WAXPEER_TOKEN (Steam Trade URL) в .env");
      return Bought::no(Verdict::Failed, "no trade link");
    }
    sent_once = true;
    // Sent as a GET, but it spends money: never repeated after a lost answer.
    const auto sent = _get("/v1/buy-one-p2p",
                           {{"item_id", real_id},
                            {"price", std::to_string(*units)},
                            {"partner", ctx_.config.WAXPEER_PARTNER},
                            {"token", ctx_.config.WAXPEER_TOKEN.reveal()}},
                           Effect::Changes);
    // said_no only needs the answer to carry a success key; if it is there and not truthy, that is
    // an explicit refusal. An answer without the key counts as unreadable and ends as Unknown.
    const bool said_no = sent.done() && sent.value.is_object() && sent.value.contains("success");
    Outcome<> ending =
        _change_ending(sent, sent.done() && succeeded(sent.value), said_no, "покупка", item_id);
    if (ending.done()) {
      log::info("Waxpeer: куплен предмет {}", item_id);
      // What was charged is the marketplace's word; without it, the price sent.
      const auto charged = finite_number(json_get(sent.value, "price"));
      // The charged price is read in thousandths and rounded to whole units; without a positive
      // in-range value the units sent are reported.
      const bool told = charged && *charged > 0 && *charged < 9e15;
      return Bought::ok(told ? static_cast<double>(std::llround(*charged)) / 1000.0
                             : static_cast<double>(*units) / 1000.0);
    }
    // An unknown ending goes back unchanged, without the failure log or sold notice;
    // _change_ending has already logged it.
    if (ending.unknown()) return Bought::like(ending);
    if (said_no) {
      // Only the marketplace's own word that the item is gone is worth telling the user.
      const json& raw = json_get(sent.value, "msg");
      // The msg becomes text: a string as it is, null as empty, anything else as compact JSON.
      std::string msg = raw.is_string() ? raw.get<std::string>()
                        : raw.is_null() ? std::string()
                                        : raw.dump(-1, ' ', false, json::error_handler_t::replace);
      const std::string lower = utils::to_lower(msg);
      // A case-insensitive substring test: any message containing "sold" or "not found" counts as
      // the item being gone.
      const bool gone =
          lower.find("sold") != std::string::npos || lower.find("not found") != std::string::npos;
      // Sent only when the context has a notice callback; the message is scrubbed because it came
      // from the answer.
      if (gone && ctx_.notice) {
        ctx_.notice("ctx_waxpeer_sold", "body_waxpeer_sold",
                    {{"item_id", item_id}, {"msg", _scrub(msg)}});
      }
    }
    log::error("Waxpeer: ошибка покупки {}: {}", item_id,
               _data(sent.done() ? std::optional<json>(sent.value) : std::nullopt));
    return Bought::like(ending);
  } catch (const std::exception& e) {
    log::error("Waxpeer: ошибка покупки {}: {}", item_id, _scrub(e.what()));
    // An exception before sending is a certain failure; after sending, the purchase may have
    // happened.
    return Bought::no(sent_once ? Verdict::Unknown : Verdict::Failed, "error");
  }
}

PurchaseStatus Waxpeer::get_purchase_status(const std::string& market_hash_name,
                                            long long since_ts) {
  (void)market_hash_name, (void)since_ts;
  // Always an empty status, whatever the arguments.
  return {};
}

// ------------------------------------------------------------------ Steam side

bool Waxpeer::sync_inventory() {
  try {
    auto answer = _get("/v1/fetch-my-inventory", {{"game", GAME}}).value_if_done();
    if (!answer || !succeeded(*answer)) return false;
    const json& available = json_get(*answer, "availableItems");
    // A null count is logged as "0"; otherwise its text, or the scrubbed JSON when it is not text.
    log::info("Waxpeer инвентарь синхронизирован: {} предметов",
              available.is_null() ? std::string("0")
                                  : json_text(available).value_or(_scrub(available.dump())));
    return true;
  } catch (const std::exception& e) {
    log::error("Waxpeer GET /v1/fetch-my-inventory ошибка: {}", _scrub(e.what()));
    return false;
  }
}

bool Waxpeer::set_steam_token(const std::string& token) {
  // Without our key the request could only be refused, with the token already sent.
  if (!has_key()) return false;
  // The token is sent base64-encoded, so both forms must be masked besides what _scrub masks.
  const std::string encoded = utils::base64_encode(token);
  // The token must not come back into the log through an answer that quotes it.
  auto hide_token = [&](const std::string& text) {
    return net::mask_secrets(text, {token, encoded});
  };
  try {
    // Setting the same token again does no harm: retried like a read.
    auto answer = _post("/v1/user/steam-token", json{{"token", encoded}}).value_if_done();
    if (answer && succeeded(*answer)) {
      log::info("Waxpeer: Steam токен установлен");
      return true;
    }
    log::error("Waxpeer: ошибка установки токена: {}", hide_token(_data(answer)));
  } catch (const std::exception& e) {
    log::error("Waxpeer: ошибка установки токена: {}", hide_token(_scrub(e.what())));
  }
  return false;
}

}  // namespace corvane::platforms
