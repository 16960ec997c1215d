/*
 * ShadowPay adapter: reads the balance, a buy catalogue, an item's lowest price and a full price
 * map, and buys items. Each request first waits on RequestSpacing, then goes through
 * send_with_retries or send_raw_with_retries with the policy from _policy. A request counts as
 * accepted only when the answer's status is the text "success". The price map cache, its time
 * stamp and the buy-search sort column are guarded by _class_mu, and reset_class_state restores
 * them. Texts bound for the log pass through _scrub, which masks the API key and trade token.
 */
#include "platforms/shadowpay.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "config.h"
#include "net/masking.h"
#include "platforms/shadowpay_detail.h"
#include "utils/log.h"
#include "utils/numfmt.h"
#include "utils/text.h"

namespace corvane::platforms {

using namespace shadowpay_detail;
using nlohmann::json;

namespace {

constexpr const char* RATE_LIMIT_WARNING = "ShadowPay: rate limit, жду 10 сек...";
constexpr size_t SHOWN_CHARS = 200;

// The first non-empty of the texts ShadowPay puts its reason in.
std::string refusal_text(const json& answer) {
  // Keys are tried in order. A non-string value, such as a number or an object, is dumped as JSON
  // text, with invalid UTF-8 replaced rather than thrown on.
  for (const char* key : {"error_message", "error", "status"}) {
    const json& value = json_get(answer, key);
    if (!json_truthy(value)) continue;
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  // Reached when all three keys are missing, null or otherwise falsy to json_truthy.
  return "unknown";
}

bool says_success(const json& answer) {
  const json& status = json_get(answer, "status");
  // Only this exact lowercase string counts; a boolean true or "Success" does not.
  return status.is_string() && status.get<std::string>() == "success";
}

}  // namespace

const char* listing_state_name(ShadowPayListing state) {
  switch (state) {
    case ShadowPayListing::Unchanged:
      return "unchanged";
    case ShadowPayListing::Repriced:
      return "repriced";
    case ShadowPayListing::Restored:
      return "restored";
    case ShadowPayListing::OffMarket:
      return "off market";
    case ShadowPayListing::Unknown:
      break;
  }
  return "unknown";
}

ShadowPay::ShadowPay(const AdapterContext& ctx) : ctx_(ctx) {}

bool ShadowPay::has_key() const {
  // Only the API key is consulted here; buy_item checks the Steam id and trade token separately.
  return !ctx_.config.SHADOWPAY_API_KEY.empty();
}

std::string ShadowPay::buy_sort_column() {
  std::lock_guard lock(_class_mu);
  return _buy_sort_column;
}

void ShadowPay::reset_class_state() {
  std::lock_guard lock(_class_mu);
  _prices_cache.reset();
  _prices_cache_ts = {};
  // Back to the starting column: the next get_listings tries discount again before any fallback.
  _buy_sort_column = "discount";
}

// ------------------------------------------------------------------ request routines

std::string ShadowPay::_scrub(std::string_view text) const {
  // The key travels in a header; an answer or an error text may still quote it.
  return net::mask_secrets(
      text, {ctx_.config.SHADOWPAY_API_KEY.reveal(), ctx_.config.SHADOWPAY_TRADE_TOKEN.reveal()});
}

RequestPolicy ShadowPay::_policy() const {
  RequestPolicy policy;
  policy.min_interval = MIN_INTERVAL;
  policy.rate_limit_pause = 10s;
  policy.rate_limit_warning = RATE_LIMIT_WARNING;
  policy.error_level = log::Level::Error;
  policy.attempts = 3;
  policy.timeout = ctx_.request_timeout;
  policy.stop = ctx_.stop;
  policy.retry_wait = 3s;
  return policy;
}

net::Request ShadowPay::_request(net::Method method, const std::string& path,
                                 net::Pairs params) const {
  net::Request request;
  request.method = method;
  // Trailing slashes are stripped from the configured base so that a path starting with a slash
  // joins without a double slash.
  request.url = utils::without_trailing_slashes(ctx_.config.SHADOWPAY_API_URL) + path;
  request.query = std::move(params);
  request.headers.emplace_back("Authorization", "Bearer " + ctx_.config.SHADOWPAY_API_KEY.reveal());
  request.headers.emplace_back("Accept", "application/json");
  // A body sets its own type; a GET has none but says it all the same.
  if (method == net::Method::Get) request.headers.emplace_back("Content-Type", "application/json");
  request.timeout = ctx_.request_timeout;
  request.cancel = ctx_.stop;
  return request;
}

std::string ShadowPay::_error_line(net::Method method, const std::string& path, int attempt,
                                   const std::string& masked_error) const {
  return _scrub(fmt::format("ShadowPay {} {} ошибка (попытка {}): {}", net::method_name(method),
                            path, attempt, masked_error));
}

std::optional<std::string> ShadowPay::_refusal(net::Method method, const std::string& path,
                                               const json& answer) const {
  // The refusal text is masked before it is logged and before it is cut into the short reason
  // returned to send_with_retries.
  const std::string err = _scrub(refusal_text(answer));
  if (method == net::Method::Get) {
    log::error("ShadowPay {}: {}", path, err);
  } else {
    log::error("ShadowPay {} {}: {}", net::method_name(method), path, err);
  }
  // The reason begins with "refused: " followed by the shortened text; for example, an
  // error_message of "not enough money" gives "refused: not enough money".
  return "refused: " + reason_text(err);
}

Outcome<json> ShadowPay::_get(const std::string& path, net::Pairs params) {
  try {
    // Spacing is waited once per call, not per retry: retries are spaced by the policy's
    // retry_wait and rate-limit pause instead.
    spacing_.wait(MIN_INTERVAL, ctx_.clock, ctx_.sleeper);
    return send_with_retries(
        ctx_.http, ctx_.sleeper, _request(net::Method::Get, path, std::move(params)), _policy(),
        Effect::Reads,
        [&](int attempt, const std::string& masked_error) {
          return _error_line(net::Method::Get, path, attempt, masked_error);
        },
        [&](const json& answer) -> std::optional<std::string> {
          // A GET whose status is anything other than success, including a missing status, is a
          // refusal and is not retried.
          if (says_success(answer)) return std::nullopt;
          return _refusal(net::Method::Get, path, answer);
        });
  } catch (const std::exception& e) {
    log::error("ShadowPay GET {} ошибка: {}", path, _scrub(e.what()));
    return Outcome<json>::no(Verdict::Failed, "error");
  }
}

Outcome<json> ShadowPay::_send(net::Method method, const std::string& path, const json& body,
                               Effect effect) {
  try {
    spacing_.wait(MIN_INTERVAL, ctx_.clock, ctx_.sleeper);
    net::Request request = _request(method, path, {});
    request.json(body);
    return send_with_retries(
        ctx_.http, ctx_.sleeper, std::move(request), _policy(), effect,
        [&](int attempt, const std::string& masked_error) {
          return _error_line(method, path, attempt, masked_error);
        },
        [&](const json& answer) -> std::optional<std::string> {
          if (says_success(answer)) return std::nullopt;
          // An answer that says nothing about its status is no refusal of a change: the
          // change may have been made (the caller calls it unknown).
          if (effect == Effect::Changes && !json_get(answer, "status").is_string())
            return std::nullopt;
          return _refusal(method, path, answer);
        });
  } catch (const std::exception& e) {
    log::error("ShadowPay {} {} ошибка: {}", net::method_name(method), path, _scrub(e.what()));
    // An exception while building or sending a change leaves its effect in doubt, so the change
    // ends Unknown; a read ends Failed.
    return Outcome<json>::no(effect == Effect::Changes ? Verdict::Unknown : Verdict::Failed,
                             "error");
  }
}

Outcome<> ShadowPay::_change_ending(const Outcome<json>& sent, std::string_view what,
                                    const std::string& ref) const {
  // The endings work as follows. A Done answer with status success gives Done. A Done answer
  // without it, which _send lets through when a change's status is not text, becomes Unknown.
  // Refused and Failed pass through unchanged. Unknown is logged and kept.
  std::string reason = sent.reason;
  if (sent.done()) {
    if (says_success(sent.value)) return Outcome<>::ok();
    reason = "unreadable answer";
  } else if (!sent.unknown()) {
    return Outcome<>::like(sent);
  }
  // It may have been carried out: the caller settles it from the marketplace's records.
  log::error("ShadowPay: {} {}: исход неизвестен ({})", what, ref, reason);
  return Outcome<>::no(Verdict::Unknown, reason);
}

// ------------------------------------------------------------------ balance

double ShadowPay::get_balance() {
  // Any ending other than Done reads as a zero balance; read_balance keeps the distinction.
  return read_balance().value_if_done().value_or(0.0);
}

Outcome<double> ShadowPay::read_balance() {
  using Reading = Outcome<double>;
  try {
    auto sent = _get("/user/balance");
    if (!sent.done()) return Reading::like(sent);
    // Anything dollars does not accept, including a missing data object or balance, falls through
    // to the error line below.
    if (auto balance = dollars(json_get(json_get(sent.value, "data"), "balance")))
      return Reading::ok(*balance);
    log::error(
        "ShadowPay баланс ошибка: data.balance не число: {}",
        net::mask_then_cut(sent.value.dump(), SHOWN_CHARS, [this](auto t) { return _scrub(t); }));
  } catch (const std::exception& e) {
    log::error("ShadowPay баланс ошибка: {}", _scrub(e.what()));
  }
  // Both an unreadable field and an exception end here as Failed.
  return Reading::no(Verdict::Failed, "unreadable balance");
}

// ------------------------------------------------------------------ catalogue

ListingsPage ShadowPay::get_listings(std::optional<double> max_price,
                                     std::optional<std::string> cursor,
                                     std::optional<double> min_price) {
  const double highest = max_price.value_or(ctx_.config.MAX_BUY_PRICE);
  const double lowest = min_price.value_or(ctx_.config.MIN_BUY_PRICE);
  // The cursor is the decimal offset of the next page. Text that is not a whole non-negative
  // number, such as "abc", "-5" or "12x", restarts at offset 0.
  long long offset = 0;
  if (cursor) {
    auto [end, ec] = std::from_chars(cursor->data(), cursor->data() + cursor->size(), offset);
    if (ec != std::errc() || end != cursor->data() + cursor->size() || offset < 0) offset = 0;
  }
  ListingsPage page;
  try {
    auto search = [&](const std::string& column) {
      return _get(ITEMS_PATH, {{"project", PROJECT},
                               {"price_to", utils::format_number(highest)},
                               {"price_from", utils::format_number(lowest)},
                               {"limit", std::to_string(PAGE_SIZE)},
                               {"offset", std::to_string(offset)},
                               {"sort_column", column},
                               {"sort_dir", column == "discount" ? "desc" : "asc"}});
    };
    const std::string column = buy_sort_column();
    auto sent = search(column);
    // Any failed discount search, including a rate limit or a time-out, switches the shared column
    // to price for every later search until reset_class_state.
    if (!sent.done() && column == "discount") {
      log::warning("ShadowPay: сортировка discount не принята — откат на price");
      {
        std::lock_guard lock(_class_mu);
        _buy_sort_column = "price";
      }
      sent = search("price");
    }
    // A failed search gives an empty page with no cursor.
    if (!sent.done()) return {};
    const json& data = json_get(sent.value, "data");
    if (!data.is_array()) return {};
    std::set<std::string> taken;
    for (const json& entry : data) {
      std::string name = item_name(entry);
      const auto price = dollars(json_get(entry, "price"));
      // Each name is kept once per page, taking the first entry in the order the answer lists
      // them. Entries with no name, no positive price or a name already taken are skipped.
      if (name.empty() || !price || !(*price > 0) || taken.count(name)) continue;
      if (!listing_name_allowed(ctx_.settings, name)) continue;
      std::string id = id_text(json_get(entry, "id"));
      if (id.empty()) continue;
      // The name is marked taken only once the entry passes the filter and has an id, so a later
      // copy that has an id can still be used.
      taken.insert(name);
      core::BuyCandidate candidate;
      candidate.id = std::move(id);
      candidate.name = std::move(name);
      candidate.buy_price = *price;
      candidate.platform = PLATFORM;
      candidate.volume = 0;
      page.candidates.push_back(std::move(candidate));
    }
    // A full page, counted in raw entries before skipping, yields a cursor. If PAGE_SIZE were 50,
    // a full page at offset 100 would give cursor "150"; a short page leaves the cursor empty.
    if (static_cast<long long>(data.size()) >= PAGE_SIZE)
      page.cursor = std::to_string(offset + PAGE_SIZE);
  } catch (const std::exception& e) {
    log::error("ShadowPay GET {} ошибка: {}", ITEMS_PATH, _scrub(e.what()));
    return {};
  }
  return page;
}

double ShadowPay::get_lowest_price(const std::string& market_hash_name) {
  // The search matches text anywhere in a name: a StatTrak or Souvenir copy, dearer or not,
  // comes back with the plain one. Only a hit of the very item is its price.
  const std::string wanted = config::normalize_name(market_hash_name);
  // A name that normalises to nothing is not searched.
  if (wanted.empty()) return 0.0;
  try {
    for (int page = 0; page < LOWEST_PRICE_PAGES; ++page) {
      auto answer = _get(ITEMS_PATH, {{"project", PROJECT},
                                      {"search", wanted},
                                      {"sort_column", "price"},
                                      {"sort_dir", "asc"},
                                      {"limit", std::to_string(PAGE_SIZE)},
                                      {"offset", std::to_string(page * PAGE_SIZE)}})
                        .value_if_done();
      // A failed page ends the search with 0 even after earlier pages were read; 0 means no price
      // was found.
      if (!answer) return 0.0;
      const json& data = json_get(*answer, "data");
      if (!data.is_array()) return 0.0;
      for (const json& entry : data) {
        if (config::normalize_name(item_name(entry)) != wanted) continue;
        // Cheapest first: the first hit of the item is its lowest price.
        const auto price = dollars(json_get(entry, "price"));
        if (price && *price > 0) return *price;
      }
      // A short page is the last one; otherwise up to LOWEST_PRICE_PAGES pages are read before
      // giving up with 0.
      if (static_cast<long long>(data.size()) < PAGE_SIZE) break;
    }
  } catch (const std::exception& e) {
    log::error("ShadowPay GET {} ошибка: {}", ITEMS_PATH, _scrub(e.what()));
  }
  return 0.0;
}

std::optional<ShadowPayPage> ShadowPay::_fetch_page(const net::Pairs& params,
                                                    ShadowPayPriceMap& into) {
  // The same discipline as _get, read without a JSON tree.
  spacing_.wait(MIN_INTERVAL, ctx_.clock, ctx_.sleeper);
  std::optional<ShadowPayPage> out;
  send_raw_with_retries(
      ctx_.http, ctx_.sleeper, _request(net::Method::Get, ITEMS_PATH, params), _policy(),
      Effect::Reads,
      [&](int attempt, const std::string& masked_error) {
        return _error_line(net::Method::Get, ITEMS_PATH, attempt, masked_error);
      },
      [&](const net::Response& response) {
        // read_price_page fills `into` directly while parsing the body, so the map grows across
        // pages without building a JSON tree.
        ShadowPayPage page = read_price_page(response.body, into);
        switch (page.kind) {
          case ShadowPayPage::Kind::Refused: {
            const std::string err = _scrub(page.error);
            log::error("ShadowPay {}: {}", ITEMS_PATH, err);
            return Outcome<>::no(Verdict::Refused, "refused: " + reason_text(err));
          }
          case ShadowPayPage::Kind::Page:
            out = std::move(page);
            return Outcome<>::ok();
          // Any other kind counts as an unreadable body and is retried like a failed read.
          default:
            return Outcome<>::no(Verdict::Failed, "not JSON");
        }
      });
  // Empty when every attempt failed or was refused; the caller cannot tell these apart.
  return out;
}

std::unordered_map<std::string, double> ShadowPay::get_prices() {
  using namespace std::chrono;
  // PRICES_CACHE_TTL is read as seconds in a double and converted to the monotonic clock's ticks.
  const auto ttl = duration_cast<utils::MonoClock::duration>(duration<double>(PRICES_CACHE_TTL));
  {
    std::lock_guard lock(_class_mu);
    // A fresh cache is returned as a copy of the shared map; the lock covers only the check and
    // the copy.
    if (_prices_cache && ctx_.clock.mono_now() - _prices_cache_ts < ttl) return *_prices_cache;
  }
  ShadowPayPriceMap prices;
  try {
    long long offset = 0;
    double total = 0.0;
    for (bool first = true;; first = false) {
      auto page = _fetch_page({{"project", PROJECT},
                               {"limit", std::to_string(PAGE_SIZE)},
                               {"offset", std::to_string(offset)},
                               {"sort_column", "price"},
                               {"sort_dir", "asc"}},
                              prices);
      if (!page || page->entries == 0) break;
      // The total reported by the first page fixes how far paging goes. A missing total reads as
      // 0, so paging stops after the first page.
      if (first) total = page->total.value_or(0.0);
      offset += PAGE_SIZE;
      // A total of 120 with a page size of 50 reads offsets 0, 50 and 100, then stops once the
      // offset reaches 150.
      if (!(static_cast<double>(offset) < total)) break;
      // Hundreds of pages: a stop must not wait them out (nor cache half a map).
      if (ctx_.sleeper.sleep_for(PAGE_WAIT, ctx_.stop)) return {};
    }
  } catch (const std::exception& e) {
    log::error("ShadowPay GET {} ошибка: {}", ITEMS_PATH, _scrub(e.what()));
  }
  // Pages read before a failure are still cached; an empty result leaves the old cache and its
  // time stamp in place.
  if (!prices.empty()) {
    auto stored = std::make_shared<const ShadowPayPriceMap>(prices);
    // Written whole: a reader sees the old map or the new one.
    std::lock_guard lock(_class_mu);
    _prices_cache = std::move(stored);
    _prices_cache_ts = ctx_.clock.mono_now();
  }
  return prices;
}

// ------------------------------------------------------------------ buying

Outcome<double> ShadowPay::buy_item(const std::string& item_id, double price) {
  using Bought = Outcome<double>;
  bool sent_once = false;
  try {
    // The price is checked before any request, so a bad price ends Failed rather than Unknown.
    if (!price_units(price, 100)) {
      log::error("ShadowPay: ошибка покупки {}: некорректная цена {}", item_id,
                 utils::format_number(price));
      return Bought::no(Verdict::Failed, "invalid price");
    }
    if (ctx_.config.SHADOWPAY_STEAM_ID.empty() || ctx_.config.SHADOWPAY_TRADE_TOKEN.empty()) {
      log::error("ShadowPay: не задан SHADOWPAY_STEAM_ID или SHADOWPAY_TRADE_TOKEN");
      return Bought::no(Verdict::Failed, "no trade link");
    }
    // An id that whole_id reads as a whole number is sent as a JSON number; any other id is sent
    // as text.
    const auto number = whole_id(item_id);
    json body = {{"id", number ? json(*number) : json(item_id)},
                 {"price", price},
                 {"steamid", ctx_.config.SHADOWPAY_STEAM_ID},
                 {"trade_token", ctx_.config.SHADOWPAY_TRADE_TOKEN.reveal()}};
    // Set just before sending: from here on, an exception means the purchase may have gone
    // through, so it ends Unknown instead of Failed.
    sent_once = true;
    const auto sent = _send(net::Method::Post, "/user/items/buy", body, Effect::Changes);
    Outcome<> ending = _change_ending(sent, "покупка", item_id);
    if (!ending.done()) return Bought::like(ending);
    log::info("ShadowPay: куплен предмет {} за ${}", item_id, utils::format_number(price));
    // What was charged is the marketplace's word; without it, the price sent.
    const auto charged = dollars(json_get(json_get(sent.value, "data"), "price"));
    return Bought::ok(charged && *charged > 0 ? *charged : price);
  } catch (const std::exception& e) {
    log::error("ShadowPay: ошибка покупки {}: {}", item_id, _scrub(e.what()));
    return Bought::no(sent_once ? Verdict::Unknown : Verdict::Failed, "error");
  }
}

PurchaseStatus ShadowPay::get_purchase_status(const std::string& market_hash_name,
                                              long long since_ts) {
  (void)market_hash_name, (void)since_ts;
  return {};
}

}  // namespace corvane::platforms
