/*
 * Talks to the CSFloat marketplace API through the shared HttpClient, with _request putting the
 * key into the Authorization header of each call. Reads go through _get_body and _get, which add
 * spacing, three attempts and a rate-limit block. Each 429 on a read sets that block, its length
 * growing with the streak of consecutive 429s, and a 2xx answer resets the streak. POSTs go
 * through send_with_retries, while PATCH and DELETE go through _send_once with a single attempt.
 * Error texts taken from answers and exceptions are logged through _scrub.
 */
#include "platforms/csfloat.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "net/masking.h"
#include "platforms/csfloat_detail.h"
#include "utils/log.h"
#include "utils/numfmt.h"
#include "utils/text.h"

namespace corvane::platforms {

using namespace csfloat_detail;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Reads and POSTs both get three attempts, 3 s apart; the 10 s pause is the POST policy's wait
// after a 429, separate from the read block.
constexpr int ATTEMPTS = 3;
constexpr auto RETRY_WAIT = 3s;
constexpr auto POST_RATE_LIMIT_PAUSE = 10s;

// Whole positive cents for a price the marketplace acts on; logged and refused otherwise.
std::optional<long long> cents_for(double price, std::string_view operation, std::string_view ref) {
  // Scale 100: 12.34 becomes 1234 cents, while 0.004 rounds to 0 and is refused with a log line.
  if (auto units = price_units(price, 100)) return units;
  log::error("CSFloat {}: недопустимая цена {} для {}", operation, utils::format_number(price),
             ref);
  return std::nullopt;
}

}  // namespace

CSFloat::CSFloat(const AdapterContext& ctx) : ctx_(ctx) {}

bool CSFloat::has_key() const {
  // A configured but empty key counts as no key.
  return ctx_.config.CSFLOAT_API_KEY && !ctx_.config.CSFLOAT_API_KEY->empty();
}

// Without a key an empty view is passed, which mask_secrets skips as shorter than
// MIN_MASKED_SECRET.
std::string CSFloat::_scrub(std::string_view text) const {
  // The key only travels in a header, but an answer or an error may still quote it.
  return net::mask_secrets(
      text,
      {has_key() ? std::string_view(ctx_.config.CSFLOAT_API_KEY->reveal()) : std::string_view()});
}

net::Request CSFloat::_request(net::Method method, const std::string& endpoint,
                               const net::Pairs& params) const {
  net::Request request;
  request.method = method;
  // Trailing slashes of the base are dropped, so an endpoint starting with '/' joins without a
  // doubled slash.
  request.url = utils::without_trailing_slashes(ctx_.config.CSFLOAT_API_URL) + endpoint;
  request.query = params;
  // Without a key the header is still sent, with an empty value.
  request.headers.emplace_back("Authorization",
                               has_key() ? ctx_.config.CSFLOAT_API_KEY->reveal() : "");
  // As a header, so that requests without a body carry it too.
  request.headers.emplace_back("Content-Type", "application/json");
  request.timeout = ctx_.request_timeout;
  request.cancel = ctx_.stop;
  return request;
}

// ------------------------------------------------------------------ the rate-limit block

bool CSFloat::_rate_limited() {
  return _rate_limited_flag.load();
}

std::optional<utils::MonoTime> CSFloat::_rate_limit_until() {
  const auto ticks = _rate_limit_until_ticks.load();
  // Zero means no block end is stored, either never set or cleared by reset_class_state; otherwise
  // the tick count is rebuilt as a monotonic time point.
  if (ticks == 0) return std::nullopt;
  return utils::MonoTime(utils::MonoClock::duration(ticks));
}

bool CSFloat::blocked(utils::MonoTime now) {
  if (!_rate_limited_flag.load()) return false;
  const auto until = _rate_limit_until();
  // A raised flag whose end has passed is not a block.
  return until && now < *until;
}

int CSFloat::_rl_streak() {
  std::lock_guard lock(_rl_mu);
  return _rl_streak_count;
}

void CSFloat::_block_after_429(utils::MonoTime now) {
  int wait = 0;
  int streak = 0;
  {
    std::lock_guard lock(_rl_mu);
    // The wait comes from the streak before this 429, capped at index 2: the first 429 uses entry
    // 0, the second entry 1, and every later one entry 2.
    wait = _RL_BACKOFF[static_cast<size_t>(std::min(_rl_streak_count, 2))];
    streak = ++_rl_streak_count;
    // The end before the flag: a reader that sees the flag sees this block's end.
    _rate_limit_until_ticks.store((now + std::chrono::seconds(wait)).time_since_epoch().count());
    _rate_limited_flag.store(true);
  }
  log::warning("CSFloat: rate limit, пауза {} сек (подряд {})", wait, streak);
}

// Clears the streak, the block and both price caches; the two mutexes are taken one after the
// other, never together.
void CSFloat::reset_class_state() {
  {
    std::lock_guard lock(_rl_mu);
    _rl_streak_count = 0;
    _rate_limited_flag.store(false);
    _rate_limit_until_ticks.store(0);
  }
  std::lock_guard lock(_cache_mu);
  _price_cache.clear();
  _sales_avg_cache.clear();
}

// ------------------------------------------------------------------ request routines

Outcome<> CSFloat::_get_body(const std::string& endpoint, const net::Pairs& params,
                             const BodyRead& read) {
  constexpr const char* BLOCKED = "rate limit block";
  // A live block fails the read at once, with no request sent and no attempt used.
  if (blocked(ctx_.clock.mono_now())) return Outcome<>::no(Verdict::Failed, BLOCKED);
  {
    // Only an ended block is cleared: another thread may have just set a new one.
    std::lock_guard lock(_rl_mu);
    if (!blocked(ctx_.clock.mono_now())) _rate_limited_flag.store(false);
  }
  spacing_.wait(MIN_INTERVAL, ctx_.clock, ctx_.sleeper);
  // A block set by another caller while this one waited holds for this one too.
  if (blocked(ctx_.clock.mono_now())) return Outcome<>::no(Verdict::Failed, BLOCKED);

  // Built once and reused by every attempt.
  const net::Request request = _request(net::Method::Get, endpoint, params);
  std::string reason = "no attempt";
  for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
    std::string error;
    try {
      const net::Response response = ctx_.http.send(request);
      // A 429 sets the shared block and ends the read without further attempts, so later callers
      // fail fast until the block ends.
      if (response.status == 429) {
        _block_after_429(ctx_.clock.mono_now());
        return Outcome<>::no(Verdict::Failed, "rate limit");
      }
      // A 409 also ends the read at once, without a retry.
      if (response.status == 409) {
        log::warning("CSFloat: курсор устарел (409), сбрасываю");
        return Outcome<>::no(Verdict::Failed, "cursor expired");
      }
      // Other statuses are retried; the reason kept for the caller has no address, and the logged
      // text with the full url is scrubbed first.
      if (!response.ok()) {
        reason = fmt::format("HTTP {}", response.status);
        error = fmt::format("HTTP {} for url: {}", response.status,
                            net::build_url(request.url, request.query));
      } else {
        {
          std::lock_guard lock(_rl_mu);
          // Any 2xx answer ends the streak, even when its body then fails to parse, so the next
          // 429 starts again from the first wait.
          _rl_streak_count = 0;
        }
        // A false from read counts as a failed attempt and is retried.
        if (read(response.body)) return Outcome<>::ok();
        reason = "not JSON";
        error = fmt::format("invalid JSON answer (HTTP {}, {} bytes)", response.status,
                            response.body.size());
      }
    } catch (const net::HttpError& e) {
      reason = failure_reason(e);
      error = e.what();
    } catch (const std::exception& e) {
      reason = "error";
      error = e.what();
    }
    log::debug("CSFloat GET {} ошибка (попытка {}): {}", endpoint, attempt, _scrub(error));
    // A true from sleep_for ends the loop as "stopped"; no wait follows the last attempt.
    if (attempt < ATTEMPTS && ctx_.sleeper.sleep_for(RETRY_WAIT, ctx_.stop))
      return Outcome<>::no(Verdict::Failed, "stopped");
  }
  // After every attempt has failed, the last one's reason is returned, such as "HTTP 502" or "not
  // JSON".
  return Outcome<>::no(Verdict::Failed, reason);
}

Outcome<json> CSFloat::_get(const std::string& endpoint, const net::Pairs& params) {
  json answer;
  // The answer is filled only when the body parses, so a failed attempt leaves nothing behind.
  Outcome<> ended = _get_body(endpoint, params, [&](const std::string& body) {
    auto parsed = utils::parse_json(body);
    if (!parsed) return false;
    answer = std::move(*parsed);
    return true;
  });
  // like carries the failed read's verdict and reason over into the json-typed outcome.
  if (!ended.done()) return Outcome<json>::like(ended);
  return Outcome<json>::ok(std::move(answer));
}

Outcome<json> CSFloat::_post(const std::string& endpoint, const json& body) {
  RequestPolicy policy;
  policy.rate_limit_pause = POST_RATE_LIMIT_PAUSE;
  policy.rate_limit_warning = "CSFloat: rate limit, жду 10 сек...";
  policy.error_level = log::Level::Debug;
  policy.attempts = ATTEMPTS;
  policy.timeout = ctx_.request_timeout;
  policy.stop = ctx_.stop;
  policy.retry_wait = RETRY_WAIT;
  net::Request request = _request(net::Method::Post, endpoint, {});
  request.body = body.dump();
  // Every POST of this marketplace changes something: sent again only when provably not done.
  return send_with_retries(ctx_.http, ctx_.sleeper, std::move(request), policy, Effect::Changes,
                           [&](int attempt, const std::string& masked_error) {
                             return _scrub(fmt::format("CSFloat POST {} ошибка (попытка {}): {}",
                                                       endpoint, attempt, masked_error));
                           });
}

// One request with no retry and no shared block: a 429 is only logged and reported as Failed, and
// only a 2xx answer keeps its body.
CSFloat::OnceAnswer CSFloat::_send_once(net::Method method, const std::string& endpoint,
                                        const std::optional<json>& body,
                                        std::string_view rate_warning,
                                        std::string_view status_error,
                                        std::string_view transport_error) {
  OnceAnswer out;
  net::Request request = _request(method, endpoint, {});
  if (body) request.body = body->dump();
  try {
    net::Response response = ctx_.http.send(request);
    out.status = response.status;
    if (response.status == 429) {
      log::warning("{}", rate_warning);
      out.ended = Outcome<>::no(Verdict::Failed, "rate limit");
    } else if (!response.ok()) {
      log::error("{}: {}", status_error, response.status);
      // A refusal changed nothing; a server error may come after the change was made.
      out.ended = Outcome<>::no(response.status < 500 ? Verdict::Refused : Verdict::Unknown,
                                fmt::format("HTTP {}", response.status));
    } else {
      out.ended = Outcome<>::ok();
      out.body = std::move(response.body);
    }
  } catch (const net::HttpError& e) {
    log::error("{}: {}", transport_error, _scrub(net::mask_url(e.what())));
    // Only NotSent proves the server never saw the request, so any other transport error leaves
    // the outcome Unknown.
    out.ended = Outcome<>::no(
        e.kind() == net::HttpError::Kind::NotSent ? Verdict::Failed : Verdict::Unknown,
        failure_reason(e));
  } catch (const std::exception& e) {
    log::error("{}: {}", transport_error, _scrub(e.what()));
    // Any other exception gives Unknown, since where the request stopped cannot be told.
    out.ended = Outcome<>::no(Verdict::Unknown, "error");
  }
  return out;
}

// ------------------------------------------------------------------ account

double CSFloat::get_balance() {
  // A refused or failed read shows as 0.0; read_balance keeps these apart.
  return read_balance().value_if_done().value_or(0.0);
}

Outcome<double> CSFloat::read_balance() {
  using Reading = Outcome<double>;
  try {
    auto sent = _get("/me");
    if (!sent.done()) return Reading::like(sent);
    const json& balance = json_get(json_get(sent.value, "user"), "balance");
    // user.balance is in cents: 12345 gives 123.45 dollars.
    if (auto cents = json_number(balance)) return Reading::ok(*cents / 100.0);
    log::error("CSFloat баланс ошибка: user.balance не число: {}",
               net::mask_then_cut(balance.dump(), 100, [this](auto t) { return _scrub(t); }));
    return Reading::no(Verdict::Failed, "unreadable balance");
  } catch (const std::exception& e) {
    log::error("CSFloat баланс ошибка: {}", _scrub(e.what()));
    return Reading::no(Verdict::Failed, "error");
  }
}

// The first non-empty id read from /me is kept; a failed read or an empty id is not kept, so the
// next call asks again, and when two threads both ask, the first stored id wins.
std::string CSFloat::steam_id() {
  {
    std::lock_guard lock(steam_id_mu_);
    if (!steam_id_.empty()) return steam_id_;
  }
  auto answer = _get("/me").value_if_done();
  if (!answer) return {};
  std::string id = id_text(json_get(json_get(*answer, "user"), "steam_id"));
  if (id.empty()) return {};
  std::lock_guard lock(steam_id_mu_);
  if (steam_id_.empty()) steam_id_ = id;
  return steam_id_;
}

std::vector<InventoryItem> CSFloat::get_inventory() {
  std::vector<InventoryItem> out;
  try {
    auto answer = _get("/me/inventory").value_if_done();
    if (!answer) return out;
    const json* rows = rows_of(*answer, "data");
    if (!rows) return out;
    for (const json& row : *rows) {
      auto name = json_text(json_get(row, "market_hash_name"));
      // Rows whose name is missing or not a JSON string are skipped.
      if (!name || !json_get(row, "market_hash_name").is_string()) continue;
      out.push_back({id_text(json_get(row, "asset_id")), std::move(*name), PLATFORM});
    }
  } catch (const std::exception& e) {
    log::error("CSFloat инвентарь ошибка: {}", _scrub(e.what()));
    // An exception part way through drops the rows read so far: the caller gets an empty
    // inventory, not a partial one.
    out.clear();
  }
  return out;
}

// ------------------------------------------------------------------ buying and listing

Outcome<json> CSFloat::buy_item(const std::string& listing_id, std::optional<double> total_price) {
  using Bought = Outcome<json>;
  std::optional<long long> cents;
  if (total_price) {
    // A caller's total that is not whole positive cents ends the purchase before any request.
    cents = cents_for(*total_price, "buy_item", listing_id);
    if (!cents) return Bought::no(Verdict::Failed, "invalid price");
  } else {
    log::warning(
        "CSFloat buy_item без total_price ({}) — куплю по текущей цене листинга, без ценовой "
        "защиты",
        listing_id);
    // Without a total, the listing's current price is fetched and sent back as the total.
    auto listing = _get("/listings/" + net::url_escape(listing_id)).value_if_done();
    if (listing) {
      // Only a whole positive number of cents is a price to send back.
      const json& price = json_get(*listing, "price");
      if (price.is_number_integer() && price.get<long long>() > 0) cents = price.get<long long>();
    }
    if (!cents) {
      log::error("CSFloat: не удалось получить цену листинга {}", listing_id);
      return Bought::no(Verdict::Failed, "no listing price");
    }
  }
  // The body names one contract id and the total in cents.
  Bought sent = _post("/listings/buy",
                      json{{"contract_ids", json::array({listing_id})}, {"total_price", *cents}});
  if (sent.done()) {
    log::info("CSFloat: куплен листинг {}", listing_id);
    // An empty or null answer still means the marketplace took the purchase.
    if (sent.value.is_null()) sent.value = true;
  } else if (sent.unknown()) {
    log::error("CSFloat: покупка {}: исход неизвестен ({})", listing_id, sent.reason);
  } else {
    log::error("CSFloat: ошибка покупки {}: {}", listing_id, sent.reason);
  }
  return sent;
}

Outcome<json> CSFloat::list_item(const std::string& asset_id, double price_usd) {
  using Listed = Outcome<json>;
  const auto cents = cents_for(price_usd, "list_item", asset_id);
  if (!cents) return Listed::no(Verdict::Failed, "invalid price");
  Listed sent =
      _post("/listings", json{{"asset_id", asset_id}, {"price", *cents}, {"type", "buy_now"}});
  if (sent.done() && id_text(json_get(sent.value, "id")).empty()) {
    // Made or not, a listing without its id cannot be booked: the shop tells which.
    sent = Listed::no(Verdict::Unknown, "no listing id in the answer");
  }
  if (sent.unknown()) {
    log::error("CSFloat: выставление {}: исход неизвестен ({})", asset_id, sent.reason);
  } else if (!sent.done()) {
    log::error("CSFloat: ошибка выставления {}: {}", asset_id, sent.reason);
  }
  return sent;
}

Outcome<json> CSFloat::update_listing_price(const std::string& listing_id, double new_price_usd) {
  using Repriced = Outcome<json>;
  const auto cents = cents_for(new_price_usd, "update_listing_price", listing_id);
  if (!cents) return Repriced::no(Verdict::Failed, "invalid price");
  // Repricing is a single PATCH: a 429 sets no shared block and is not retried, so the caller gets
  // "rate limit" and may try later.
  OnceAnswer sent =
      _send_once(net::Method::Patch, "/listings/" + net::url_escape(listing_id),
                 json{{"price", *cents}}, "CSFloat: rate limit, пропускаю до конца цикла",
                 "CSFloat update price error", "CSFloat update price");
  if (!sent.ended.done()) return Repriced::like(sent.ended);
  // An empty or whitespace-only body counts as success, reported as true.
  if (utils::trim_ascii(sent.body).empty()) return Repriced::ok(true);
  if (auto answer = utils::parse_json(sent.body)) return Repriced::ok(std::move(*answer));
  // A non-empty body that is not JSON after a 2xx status gives Unknown.
  log::error("CSFloat update price: нечитаемый ответ для {}", listing_id);
  return Repriced::no(Verdict::Unknown, "unreadable answer");
}

Outcome<> CSFloat::delete_listing(const std::string& listing_id) {
  // A single DELETE whose outcome is returned as it is; its body is not read.
  return _send_once(net::Method::Delete, "/listings/" + net::url_escape(listing_id), std::nullopt,
                    "CSFloat: rate limit при удалении листинга", "CSFloat delete listing error",
                    "CSFloat delete listing")
      .ended;
}

}  // namespace corvane::platforms
