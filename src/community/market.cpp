/*
 * Steam Community Market operations for one account: reading prices and order books, reading its
 * own listings, placing and cancelling buy and sell orders, and reading trade history. Most calls
 * first check login_required; get_orders_histogram does not. With dry_run, the state-changing
 * calls log and return a fixed answer marked dry_run without sending. A pending buy order can be
 * confirmed through the ConfirmationExecutor and then sent again. History is read in pages of 500
 * that share one retry budget, and repeated events are dropped by key.
 */
#include "community/market.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "community/confirmations.h"
#include "community/exceptions.h"
#include "community/market_pages.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/text.h"

namespace corvane::community {

namespace {

using nlohmann::json;

// Events per history request, and listings per render request once the listing count reaches 1000.
constexpr int HISTORY_PAGE = 500;
constexpr int RENDER_PAGE = 100;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view s) {
  // The limit of 20 digits is the length of the largest 64-bit unsigned number.
  if (s.empty() || s.size() > 20) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Ids go into addresses and forms: digits only, so outside text cannot change the path.
void require_id(std::string_view value, const char* what) {
  if (!all_digits(value)) throw std::invalid_argument(fmt::format("{} is not a number", what));
}

// true or false give 1 or 0 and an integral number gives itself; 1.5, text or a missing key give
// nullopt.
std::optional<long long> success_of(const json& answer) {
  const json& s = utils::json_get(answer, "success");
  if (s.is_boolean()) return s.get<bool>() ? 1 : 0;
  const auto n = utils::json_number(s);
  if (!n || *n != static_cast<double>(static_cast<long long>(*n))) return std::nullopt;
  return static_cast<long long>(*n);
}

// A buy-order answer that does not prove the order was refused: none readable, a 5xx, or
// Steam's own time-out.
bool maybe_placed(const net::Response& res, std::optional<long long> success) {
  return res.status >= 500 || !success || *success == static_cast<long long>(Result::TIMEOUT);
}

// Two events count as the same when listing, purchase, type and time all match, so overlapping
// pages add nothing twice.
std::string history_key(const HistoryEvent& e) {
  return fmt::format("{}|{}|{}|{}", e.listing_id, e.purchase_id, static_cast<int>(e.event_type),
                     e.time_event);
}

// The first occurrence of each key is kept, in page order.
void add_new(std::vector<HistoryEvent>& out, std::set<std::string>& seen, HistoryPage&& page) {
  for (auto& e : page.events) {
    if (seen.insert(history_key(e)).second) out.push_back(std::move(e));
  }
}

}  // namespace

// A missing clock or sleeper in the options falls back to the system one.
SteamMarket::SteamMarket(std::string steam_id, std::optional<long long> currency_id,
                         ConfirmationExecutor* confirmations, Session& session,
                         MarketOptions options)
    : steam_id_(std::move(steam_id)),
      currency_id_(currency_id),
      confirmations_(confirmations),
      session_(session),
      clock_(options.clock ? *options.clock : utils::system_clock()),
      sleeper_(options.sleeper ? *options.sleeper : utils::system_sleeper()),
      can_confirm_(options.can_confirm),
      dry_run_(options.dry_run) {}

void SteamMarket::login_required() const {
  if (!was_login_executed) throw LoginRequired("Use LoginExecutor.login method first");
}

// The app id must be digits, and the name is URL-escaped before it becomes a path segment.
std::string SteamMarket::listing_page(std::string_view app_id, std::string_view market_name) const {
  require_id(app_id, "app id");
  return fmt::format("{}/market/listings/{}/{}", session_.urls().COMMUNITY, app_id,
                     net::url_escape(market_name));
}

// Forms need the sessionid set on the Community host specifically, not one from another host.
std::string SteamMarket::sessionid() const {
  auto value = session_.cookie("sessionid", session_.community_host());
  if (!value) throw MissingKey("cookie sessionid missing on the Community domain");
  return *value;
}

// Multiplies a decimal text price by the quantity without floating point, keeping the scale. For
// "1.25" × 3, the digits "125" give "375", two fraction digits give "3.75"; "0.05" × 2 gives
// "010", then "0.10".
std::string SteamMarket::exact_total(std::string_view price, int quantity) {
  if (quantity < 1) throw std::invalid_argument("quantity must be at least 1");
  price = utils::trim_ascii(price);
  const size_t point = price.find('.');
  std::string digits(price.substr(0, point));
  std::string fraction =
      point == std::string_view::npos ? "" : std::string(price.substr(point + 1));
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit) ||
      (point != std::string_view::npos &&
       (fraction.empty() || !std::all_of(fraction.begin(), fraction.end(), is_digit))) ||
      digits.size() + fraction.size() > 30) {
    throw std::invalid_argument("price is not a plain decimal number");
  }
  // Schoolbook multiplication of the digits by the quantity; the scale stays as given.
  std::string all = digits + fraction;
  std::string product;
  unsigned long long carry = 0;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const unsigned long long v =
        static_cast<unsigned long long>(*it - '0') * static_cast<unsigned>(quantity) + carry;
    product.insert(product.begin(), static_cast<char>('0' + v % 10));
    carry = v / 10;
  }
  while (carry) {
    product.insert(product.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
  while (product.size() < fraction.size() + 1)
    product.insert(product.begin(), '0');
  // Leading zeros of the whole part go, "007" to "7", and all zeros become "0".
  std::string whole = product.substr(0, product.size() - fraction.size());
  const size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "0" : whole.substr(first);
  return fraction.empty() ? whole : whole + "." + product.substr(product.size() - fraction.size());
}

// ------------------------------------------------------------------ prices

PriceHistory SteamMarket::get_price_history(std::string_view app_id, std::string_view market_name) {
  login_required();
  const json answer = api_request(
      session_,
      {.url = session_.urls().COMMUNITY + "/market/pricehistory/",
       .params = {{"appid", std::string(app_id)}, {"market_hash_name", std::string(market_name)}}});
  return parse_price_history(answer);
}

OrderHistogram SteamMarket::get_orders_histogram(std::string_view item_nameid,
                                                 std::string_view app_id,
                                                 std::string_view market_name,
                                                 std::optional<long long> currency_id) {
  // Country and language are fixed. The currency comes from the argument, else the account's, and
  // is left out when neither is known.
  net::Pairs params = {{"country", "RU"}, {"language", "english"}};
  if (auto currency = currency_id ? currency_id : currency_id_) {
    params.emplace_back("currency", std::to_string(*currency));
  }
  params.emplace_back("item_nameid", std::string(item_nameid));
  params.emplace_back("two_factor", "0");
  const json answer =
      api_request(session_, {.url = session_.urls().COMMUNITY + "/market/itemordershistogram",
                             .params = std::move(params),
                             .headers = {{"Referer", listing_page(app_id, market_name)}}});
  return parse_orders_histogram(answer);
}

// ------------------------------------------------------------------ my listings

MyListings SteamMarket::get_my_market_listings(std::chrono::milliseconds delay) {
  login_required();
  net::Request page;
  page.url = session_.urls().COMMUNITY + "/market";
  const net::Response res = session_.send(std::move(page));
  if (res.status != 200) {
    throw ApiException(fmt::format("Problem getting the listings. http code: {}", res.status));
  }
  log::debug("Received market page");
  MyListingsPage first = parse_my_listings_page(res.body, clock_.now());
  MyListings out = std::move(first.listings);
  // Without both the shown and total counts from the page, only the first page's listings are
  // returned.
  if (!first.shown || !first.total) return out;

  auto render = [&](long long start, long long count) {
    net::Request req;
    req.url = session_.urls().COMMUNITY + "/market/mylistings/render/";
    req.query = {{"query", ""}, {"start", std::to_string(start)}, {"count", std::to_string(count)}};
    const net::Response r = session_.send(std::move(req));
    if (r.status != 200) {
      throw ApiException(fmt::format("Problem getting the listings. http code: {}", r.status));
    }
    // Rendered listings replace any earlier entry with the same id.
    for (auto& [id, listing] : parse_listings_render(r.body, clock_.now()))
      out.sell_listings.insert_or_assign(id, std::move(listing));
  };
  const long long shown = *first.shown;
  const long long total = *first.total;
  // Under 1000 listings, one request with count -1 takes the rest. Otherwise requests go in pages
  // of 100, each after the delay: shown 10 and total 2500 give starts 10, 110 … 2410, which is 25
  // requests.
  if (shown < total && total < 1000) {
    render(shown, -1);
  } else {
    // Pages of 100 after the shown ones, none past the end.
    for (long long start = shown; start < total; start += RENDER_PAGE) {
      sleeper_.sleep_for(delay);
      render(start, RENDER_PAGE);
    }
  }
  return out;
}

std::optional<BuyOrder> SteamMarket::check_placed_buy_order(std::string_view app_id,
                                                            std::string_view market_name) {
  login_required();
  net::Request req;
  req.url = listing_page(app_id, market_name);
  // The address is copied before the request is moved into send.
  const std::string link = req.url;
  const net::Response res = session_.send(std::move(req));
  if (res.status != 200) throw ApiException(fmt::format("HTTP status code: {}", res.status));
  return parse_placed_buy_order(res.body, link);
}

// ------------------------------------------------------------------ orders and listings

json SteamMarket::send_buy_order(const net::Pairs& form, const std::string& referer) {
  const ApiRequest req{.url = session_.urls().COMMUNITY + "/market/createbuyorder/",
                       .params = {},
                       .headers = {{"Referer", referer}},
                       .data = form,
                       .changes_state = true};
  const net::Response res = api_response(session_, req);
  json answer = api_json(res, req);
  // OK and PENDING are returned as answers; any other result throws, flagged by maybe_placed when
  // the refusal is not proven.
  const auto success = success_of(answer);
  if (success == static_cast<long long>(Result::OK) ||
      success == static_cast<long long>(Result::PENDING)) {
    return answer;
  }
  throw ApiException(answer.dump(), maybe_placed(res, success));
}

json SteamMarket::create_buy_order(std::string_view app_id, std::string_view market_name,
                                   std::string_view price_single_item, int quantity, bool confirm) {
  login_required();
  // Confirming needs the identity secret, checked before any other work.
  if (confirm && !can_confirm_) {
    throw std::invalid_argument("Cannot be confirmed without identity_secret");
  }
  // The total is computed first, so a malformed price or quantity throws before the currency check
  // or the dry-run log.
  const std::string total = exact_total(price_single_item, quantity);
  const std::string referer = listing_page(app_id, market_name);
  if (!currency_id_) throw SteamError("the wallet currency is not known");
  if (dry_run_) {
    log::info("[DRY RUN] Steam: заказ на покупку {} × {} за {} не отправлен",
              utils::escape_control(market_name), quantity, total);
    return json{{"success", 1}, {"dry_run", true}};
  }
  // "confirmation" must stay the last pair: the retry below overwrites the last value with the
  // confirmation id.
  net::Pairs form = {{"sessionid", sessionid()},
                     {"currency", std::to_string(*currency_id_)},
                     {"appid", std::string(app_id)},
                     {"market_hash_name", std::string(market_name)},
                     {"price_total", total},
                     {"tradefee_tax", "0"},
                     {"quantity", std::to_string(quantity)},
                     {"billing_state", ""},
                     {"save_my_address", "0"},
                     {"confirmation", "0"}};
  const json first = send_buy_order(form, referer);
  // Without confirm, a pending answer is returned as it is.
  if (success_of(first) == static_cast<long long>(Result::OK) || !confirm) return first;

  // Pending: Steam waits for the mobile confirmation of this order, then for the form again.
  const auto confirmation_id =
      utils::json_text(utils::json_get(utils::json_get(first, "confirmation"), "confirmation_id"));
  // The order may already exist, so the error is flagged as possibly placed.
  if (!confirmation_id || confirmation_id->empty() || !confirmations_) {
    throw ApiException(first.dump(), true);
  }
  // Every listed confirmation whose creator_id matches is answered; when none match, the form is
  // still sent again.
  for (const Confirmation& c : confirmations_->get_confirmations()) {
    if (c.creator_id != *confirmation_id) continue;
    if (!confirmations_->respond_to_confirmation(c)) throw ApiException("Confirmation failed");
  }
  log::info("Order confirmed");
  form.back().second = *confirmation_id;
  const json second = send_buy_order(form, referer);
  if (success_of(second) == static_cast<long long>(Result::OK)) return second;
  throw ApiException(first.dump());
}

json SteamMarket::create_sell_order(std::string_view asset_id, std::string_view app_id,
                                    std::string_view context_id, long long money_to_receive,
                                    int amount) {
  login_required();
  require_id(asset_id, "asset id");
  require_id(app_id, "app id");
  require_id(context_id, "context id");
  // Both values must be at least 1 before the dry-run check, so a dry run refuses the same input
  // as a real one.
  if (money_to_receive < 1 || amount < 1) {
    throw std::invalid_argument("price and amount must be at least 1");
  }
  if (dry_run_) {
    log::info("[DRY RUN] Steam: выставление предмета {} за {} не отправлено", asset_id,
              money_to_receive);
    return json{{"success", true}, {"dry_run", true}};
  }
  const std::string& community = session_.urls().COMMUNITY;
  const json answer = api_request(
      session_,
      {.url = community + "/market/sellitem/",
       .params = {},
       .headers = {{"Referer", fmt::format("{}/profiles/{}/inventory", community, steam_id_)}},
       .data = {{"assetid", std::string(asset_id)},
                {"sessionid", sessionid()},
                {"contextid", std::string(context_id)},
                {"appid", std::string(app_id)},
                {"amount", std::to_string(amount)},
                {"price", std::to_string(money_to_receive)}},
       .changes_state = true});
  const json& success = utils::json_get(answer, "success");
  // A missing success leaves the result unknown, so the error is flagged as possibly applied.
  if (success.is_null()) throw InvalidAnswer("sellitem: answer without success", true);
  if (!utils::json_truthy(success)) {
    const json& message = utils::json_get(answer, "message");
    // A text message is thrown as it is; any other message is thrown as its JSON dump.
    throw ApiException(message.is_string() ? message.get<std::string>() : message.dump());
  }
  return answer;
}

void SteamMarket::cancel_sell_order(std::string_view listing_id) {
  login_required();
  require_id(listing_id, "listing id");
  if (dry_run_) {
    log::info("[DRY RUN] Steam: снятие лота {} не отправлено", listing_id);
    return;
  }
  const std::string& community = session_.urls().COMMUNITY;
  net::Request req;
  req.method = net::Method::Post;
  req.url = fmt::format("{}/market/removelisting/{}", community, listing_id);
  req.headers = {{"Referer", community + "/market/"}};
  req.form({{"sessionid", sessionid()}});
  const net::Response res = session_.send(std::move(req), /*changes_state=*/true);
  // Only a 5xx answer is flagged, since the removal might still have gone through.
  if (!res.ok()) {
    throw ApiException(fmt::format("Problem removing the listing. http code: {}", res.status),
                       res.status >= 500);
  }
}

json SteamMarket::cancel_buy_order(std::string_view buy_order_id) {
  login_required();
  require_id(buy_order_id, "buy order id");
  if (dry_run_) {
    log::info("[DRY RUN] Steam: отмена заказа на покупку {} не отправлена", buy_order_id);
    return json{{"success", 1}, {"dry_run", true}};
  }
  const std::string& community = session_.urls().COMMUNITY;
  return api_request(
      session_, {.url = community + "/market/cancelbuyorder/",
                 .params = {},
                 .headers = {{"Referer", community + "/market"}},
                 .data = {{"sessionid", sessionid()}, {"buy_orderid", std::string(buy_order_id)}},
                 .changes_state = true});
}

// ------------------------------------------------------------------ history

HistoryPage SteamMarket::history_page(int start, int count) {
  const json answer = api_request(
      session_,
      {.url = session_.urls().COMMUNITY + "/market/myhistory/render/",
       .params = {
           {"start", std::to_string(start)}, {"count", std::to_string(count)}, {"norender", "1"}}});
  return parse_history_page(answer);
}

// Sleeps before every attempt, the first included. attempts is shared by reference across all
// pages of one read: with 2, two failures are caught and retried, and the third error propagates
// from the uncaught call.
HistoryPage SteamMarket::fetch_history_page(int start, int count, std::chrono::milliseconds delay,
                                            int& attempts) {
  for (;;) {
    sleeper_.sleep_for(delay);
    if (attempts <= 0) return history_page(start, count);
    try {
      return history_page(start, count);
    } catch (const ApiException&) {
      --attempts;  // one budget for the whole read
    } catch (const InvalidAnswer&) {
      --attempts;
    } catch (const MissingKey&) {
      --attempts;
    }
  }
}

std::vector<HistoryEvent> SteamMarket::get_my_history(int events, std::chrono::milliseconds delay,
                                                      int attempts) {
  std::vector<HistoryEvent> out;
  std::set<std::string> seen;
  // 1200 events read 500 at start 0, 500 at start 500, then 200 at start 1000.
  const int whole_pages = events / HISTORY_PAGE;
  for (int p = 0; p < whole_pages; ++p) {
    add_new(out, seen, fetch_history_page(p * HISTORY_PAGE, HISTORY_PAGE, delay, attempts));
  }
  if (events % HISTORY_PAGE) {
    add_new(out, seen,
            fetch_history_page(whole_pages * HISTORY_PAGE, events % HISTORY_PAGE, delay, attempts));
  }
  return out;
}

std::vector<HistoryEvent> SteamMarket::get_my_history_up_to_date(long long since,
                                                                 std::chrono::milliseconds delay,
                                                                 int attempts) {
  std::vector<HistoryEvent> out;
  std::set<std::string> seen;
  for (int start = 0;; start += HISTORY_PAGE) {
    HistoryPage page = fetch_history_page(start, HISTORY_PAGE, delay, attempts);
    for (auto& e : page.events) {
      // Reading stops at the first event older than since, even in the middle of a page.
      if (e.time_event < since) return out;
      if (seen.insert(history_key(e)).second) out.push_back(std::move(e));
    }
    // Past the end the pages come back empty: the whole history is newer than the date.
    if (page.raw_events == 0 || start + HISTORY_PAGE >= page.total_count) return out;
  }
}

}  // namespace corvane::community
