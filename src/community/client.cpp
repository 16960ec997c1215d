/*
 * Steam Community client. It logs in or restores a saved session, then reads the wallet data from
 * the market page, pages through inventories and sends trade offers. login and load_session share
 * a claim through begin_login and end_login, so only one login runs at a time and none runs after
 * one has succeeded. Both finish in mark_logged_in, which builds the confirmation and market
 * helpers and assigns every session field under mu_ in one step. Methods that need a session call
 * login_required first.
 */
#include "community/client.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <functional>

#include "community/confirmations.h"
#include "community/exceptions.h"
#include "community/inventory.h"
#include "community/market.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/text.h"

namespace corvane::community {

namespace {

// The object literal of `var g_rgWalletInfo = {...};` on one line: from its brace to the
// first "}" that a ";" follows.
std::optional<std::string_view> wallet_object_text(std::string_view page) {
  // Scans each occurrence of the marker and takes its line from the brace onward; with no newline,
  // substr runs to the end of the page. The first "};" on that line ends the object: `var
  // g_rgWalletInfo = {"a":1};` gives `{"a":1}`. Without a "};", the search resumes after the
  // brace.
  static constexpr std::string_view marker = "var g_rgWalletInfo = {";
  size_t from = 0;
  while ((from = page.find(marker, from)) != std::string_view::npos) {
    const size_t open = from + marker.size() - 1;
    const size_t line_end = page.find('\n', open);
    const std::string_view line = page.substr(open, line_end - open);
    const size_t close = line.find("};");
    if (close != std::string_view::npos) return line.substr(0, close + 1);
    from = open;
  }
  return std::nullopt;
}

nlohmann::json wallet_object(const net::Response& res, bool require) {
  // A status other than 200 always throws. A page without the object throws only when require is
  // set; otherwise it returns null JSON, which get_wallet_balance turns into its own error.
  if (res.status != 200) throw ApiException(fmt::format("HTTP status code: {}", res.status));
  const auto text = wallet_object_text(res.body);
  if (!text) {
    if (require) throw InvalidAnswer("g_rgWalletInfo not found");
    return nlohmann::json();
  }
  auto parsed = utils::parse_json(*text);
  if (!parsed || !parsed->is_object()) throw InvalidAnswer("g_rgWalletInfo is not a JSON object");
  return std::move(*parsed);
}

double number_field(const nlohmann::json& wallet, std::string_view key) {
  const auto v = utils::json_number(require_key(wallet, key, "g_rgWalletInfo"));
  if (!v) throw InvalidAnswer(fmt::format("g_rgWalletInfo: {} is not a number", key));
  return *v;
}

long long int_field(const nlohmann::json& wallet, std::string_view key) {
  const double v = number_field(wallet, key);
  // Rejects fractions and magnitudes above 9e15; doubles hold every integer exactly only up to
  // 2^53, about 9.007e15.
  if (v != std::floor(v) || std::fabs(v) > 9e15) {
    throw InvalidAnswer(fmt::format("g_rgWalletInfo: {} is not a whole number", key));
  }
  return static_cast<long long>(v);
}

double dollars(const nlohmann::json& wallet, std::string_view key) {
  // Amounts arrive in cents: 12345 gives 123.45. Rounding first drops any fraction of a cent.
  return std::round(number_field(wallet, key)) / 100.0;
}

WalletInfo build_wallet_info(const nlohmann::json& w) {
  WalletInfo info;
  // wallet_currency must be a JSON number. country, state and fee are only required to be present
  // and are kept as the JSON they arrive as.
  info.currency = require_key(w, "wallet_currency", "g_rgWalletInfo");
  if (!utils::json_number(info.currency)) {
    throw InvalidAnswer("g_rgWalletInfo: wallet_currency is not a number");
  }
  info.country = require_key(w, "wallet_country", "g_rgWalletInfo");
  info.state = require_key(w, "wallet_state", "g_rgWalletInfo");
  info.fee = require_key(w, "wallet_fee", "g_rgWalletInfo");
  info.fee_minimum = int_field(w, "wallet_fee_minimum");
  info.fee_percent = number_field(w, "wallet_fee_percent");
  info.publisher_fee_percent_default = number_field(w, "wallet_publisher_fee_percent_default");
  info.market_minimum = int_field(w, "wallet_market_minimum");
  info.currency_increment = int_field(w, "wallet_currency_increment");
  info.fee_base = int_field(w, "wallet_fee_base");
  info.balance = dollars(w, "wallet_balance");
  info.delayed_balance = dollars(w, "wallet_delayed_balance");
  info.max_balance = dollars(w, "wallet_max_balance");
  info.trade_max_balance = dollars(w, "wallet_trade_max_balance");
  return info;
}

// Flags bytes below 0x20 and 0x7F (DEL). Bytes of 0x80 and above, as in UTF-8 text, pass.
bool has_control(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

// A missing clock or sleeper falls back to the system one. Without a given time_offset, a new
// shared offset of 0 is made; a given one is shared with whoever passed it.
SteamClient::SteamClient(std::string username, utils::Secret password, utils::Secret shared_secret,
                         utils::Secret identity_secret, ClientOptions options)
    : username_(std::move(username)),
      password_(std::move(password)),
      shared_secret_(std::move(shared_secret)),
      identity_secret_(std::move(identity_secret)),
      clock_(options.clock ? *options.clock : utils::system_clock()),
      sleeper_(options.sleeper ? *options.sleeper : utils::system_sleeper()),
      session_(
          SessionOptions{std::move(options.urls), options.timeout, std::move(options.ca_file)}),
      time_offset_(options.time_offset ? std::move(options.time_offset)
                                       : std::make_shared<SteamTimeOffset>(0)),
      dry_run_(options.dry_run) {}

SteamClient::~SteamClient() = default;

void SteamClient::begin_login() {
  std::lock_guard lock(mu_);
  // The two checks and the flag set happen under one lock, so two threads cannot both start a
  // login.
  if (logged_in_) throw LoginFailed("You alrady have a session");
  if (logging_in_) throw LoginFailed("a login of this client is already running");
  logging_in_ = true;
}

void SteamClient::end_login() {
  std::lock_guard lock(mu_);
  logging_in_ = false;
}

namespace {
// Calls end_login from its destructor, so logging_in_ clears whether the login returns or throws.
// It is built only after begin_login succeeds, so a refused login never clears another login's
// claim.
struct LoginClaim {
  std::function<void()> release;
  ~LoginClaim() { release(); }
};
}  // namespace

void SteamClient::login() {
  begin_login();
  LoginClaim claim{[this] { end_login(); }};
  LoginExecutor executor(username_, password_, shared_secret_, session_, clock_, *time_offset_);
  auto [steam_id, token] = executor.login();
  // The wallet is read before mark_logged_in: a failed read throws and leaves the client logged
  // out.
  WalletInfo wallet = get_wallet_info();
  mark_logged_in(std::move(steam_id), std::move(token), std::move(wallet));
}

// The helpers are built before mu_ is taken, so the lock covers only the field assignments, and
// logged_in_ becomes true last among them.
void SteamClient::mark_logged_in(std::string steam_id, utils::Secret token, WalletInfo wallet) {
  auto confirmations =
      std::make_unique<ConfirmationExecutor>(identity_secret_, steam_id, session_, clock_);
  confirmations->was_login_executed = true;
  std::optional<long long> currency_id;
  // The currency id is kept only when wallet.currency is a JSON number, and is truncated to an
  // integer.
  if (auto currency = utils::json_number(wallet.currency)) {
    currency_id = static_cast<long long>(*currency);
  }
  auto market =
      std::make_unique<SteamMarket>(steam_id, currency_id, confirmations.get(), session_,
                                    MarketOptions{.clock = &clock_,
                                                  .sleeper = &sleeper_,
                                                  .can_confirm = !identity_secret_.empty(),
                                                  .dry_run = dry_run_});
  market->was_login_executed = true;
  FeeCounter fees = FeeCounter::from_wallet(wallet);
  std::lock_guard lock(mu_);
  steam_id_ = std::move(steam_id);
  refresh_token_ = std::move(token);
  currency_id_ = currency_id;
  wallet_info_ = std::move(wallet);
  confirmations_ = std::move(confirmations);
  market_ = std::move(market);
  fee_counter_ = fees;
  logged_in_ = true;
}

nlohmann::json SteamClient::extract_session() {
  login_required();
  // Exports every cookie in the jar. An expires of 0 becomes null, and rest is always an empty
  // object.
  nlohmann::json cookies = nlohmann::json::array();
  for (const net::Cookie& c : session_.http().cookies()) {
    cookies.push_back({{"name", c.name},
                       {"value", c.value},
                       {"domain", c.domain},
                       {"path", c.path},
                       {"secure", c.secure},
                       {"expires", c.expires == 0 ? nlohmann::json() : nlohmann::json(c.expires)},
                       {"rest", nlohmann::json::object()}});
  }
  std::lock_guard lock(mu_);
  // The refresh token is written out through reveal(), as plain text in the returned JSON.
  return {{"steamid", steam_id_},
          {"currencyid", currency_id_ ? nlohmann::json(*currency_id_) : nlohmann::json()},
          {"refresh_token", refresh_token_.reveal()},
          {"cookies", std::move(cookies)}};
}

namespace {

// Throws MissingKey when the key is absent or not a string. where is appended to the message, e.g.
// " in a cookie".
const std::string& text_field(const nlohmann::json& map, const char* key, const char* where) {
  auto it = map.find(key);
  if (it == map.end() || !it->is_string())
    throw MissingKey(fmt::format("saved session: {} is missing or not text{}", key, where));
  return it->get_ref<const std::string&>();
}

std::vector<net::Cookie> saved_cookies(const nlohmann::json& saved) {
  auto list = saved.find("cookies");
  if (list == saved.end() || !list->is_array())
    throw MissingKey("saved session: cookies is missing or not a list");
  std::vector<net::Cookie> out;
  for (const auto& item : *list) {
    if (!item.is_object()) throw MissingKey("saved session: a cookie is not a map");
    net::Cookie c;
    c.name = text_field(item, "name", " in a cookie");
    c.value = text_field(item, "value", " in a cookie");
    c.domain = text_field(item, "domain", " in a cookie");
    // path, secure and expires are optional. A wrong type is ignored and leaves the cookie's
    // default.
    if (auto p = item.find("path"); p != item.end() && p->is_string()) c.path = *p;
    if (auto sec = item.find("secure"); sec != item.end() && sec->is_boolean()) c.secure = *sec;
    if (auto e = item.find("expires"); e != item.end() && e->is_number_integer())
      c.expires = e->get<long long>();
    // A cookie of ours never holds these; such a map would let a header be forged.
    if (has_control(c.name) || has_control(c.value) || has_control(c.domain) || has_control(c.path))
      throw MissingKey("saved session: a cookie holds control characters");
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

// Tries each "g_steamID" in turn: optional spaces or tabs, '=', spaces, then a quote and a
// non-empty run of digits closed by a quote. The first match wins, `"76a"` is rejected, and no
// match gives an empty string.
std::string page_steam_id(std::string_view page) {
  // A logged-in page says `g_steamID = "7656...";`, a logged-out one `g_steamID = false;`.
  constexpr std::string_view name = "g_steamID";
  for (size_t at = page.find(name); at != std::string_view::npos;
       at = page.find(name, at + name.size())) {
    size_t i = at + name.size();
    auto skip_spaces = [&] {
      while (i < page.size() && (page[i] == ' ' || page[i] == '\t'))
        ++i;
    };
    skip_spaces();
    if (i >= page.size() || page[i] != '=') continue;
    ++i;
    skip_spaces();
    if (i >= page.size() || page[i] != '"') continue;
    const size_t start = ++i;
    while (i < page.size() && page[i] >= '0' && page[i] <= '9')
      ++i;
    if (i < page.size() && page[i] == '"' && i > start)
      return std::string(page.substr(start, i - start));
  }
  return {};
}

void SteamClient::load_session(const nlohmann::json& saved) {
  begin_login();
  LoginClaim claim{[this] { end_login(); }};
  // Everything is parsed before any state changes, so a malformed saved map throws with the cookie
  // jar untouched.
  if (!saved.is_object()) throw MissingKey("saved session is not a map");
  const std::string steam_id = text_field(saved, "steamid", "");
  utils::Secret token(text_field(saved, "refresh_token", ""));
  std::vector<net::Cookie> cookies = saved_cookies(saved);

  // The jar is emptied so that only the saved cookies are tested. On any failure it is emptied
  // again, not restored.
  session_.http().clear_cookies();
  try {
    for (const auto& c : cookies)
      session_.http().set_cookie(c);
    if (!page_is_logged_in_as(steam_id))
      throw SessionIsInvalid("the saved session is no longer valid");
    WalletInfo wallet = get_wallet_info();
    mark_logged_in(steam_id, std::move(token), std::move(wallet));
  } catch (...) {
    session_.http().clear_cookies();
    throw;
  }
}

// Needs no login. std::from_chars reads the digits right after the marker and accepts a leading
// minus sign; a space after the colon fails as not a number.
long long SteamClient::get_my_currency_id() {
  net::Request page;
  page.url = session_.urls().COMMUNITY + "/market/";
  const net::Response res = session_.send(std::move(page));
  if (res.status != 200) throw ApiException(fmt::format("HTTP status code: {}", res.status));
  static constexpr std::string_view marker = "wallet_currency\":";
  const size_t at = res.body.find(marker);
  if (at == std::string::npos) throw InvalidAnswer("wallet_currency not found");
  long long id = 0;
  const char* from = res.body.data() + at + marker.size();
  const char* end = res.body.data() + res.body.size();
  auto [ptr, ec] = std::from_chars(from, end, id);
  if (ec != std::errc() || ptr == from) throw InvalidAnswer("wallet_currency is not a number");
  return id;
}

bool SteamClient::was_login_executed() const {
  std::lock_guard lock(mu_);
  return logged_in_;
}

void SteamClient::login_required() const {
  if (!was_login_executed()) throw LoginRequired("Use LoginExecutor.login method first");
}

std::string SteamClient::steam_id() const {
  std::lock_guard lock(mu_);
  return steam_id_;
}

utils::Secret SteamClient::refresh_token() const {
  std::lock_guard lock(mu_);
  return refresh_token_;
}

std::optional<long long> SteamClient::currency_id() const {
  std::lock_guard lock(mu_);
  return currency_id_;
}

std::optional<WalletInfo> SteamClient::wallet_info() const {
  std::lock_guard lock(mu_);
  return wallet_info_;
}

ConfirmationExecutor* SteamClient::confirmations() {
  std::lock_guard lock(mu_);
  return confirmations_.get();
}

SteamMarket* SteamClient::market() {
  std::lock_guard lock(mu_);
  return market_.get();
}

std::optional<FeeCounter> SteamClient::fee_counter() const {
  std::lock_guard lock(mu_);
  return fee_counter_;
}

std::string SteamClient::to_string() const {
  // Reports the user name only once a login has completed.
  return was_login_executed() ? "SteamClient: " + username_ : "Empty SteamClient object";
}

bool SteamClient::is_session_alive() {
  login_required();
  return page_is_logged_in_as(steam_id());
}

bool SteamClient::page_is_logged_in_as(const std::string& steam_id) {
  // Nothing else on the page proves the login: a user name can be any word of a logged-out page.
  if (steam_id.empty()) return false;
  // The response status is not checked: any page without the matching id gives false.
  net::Request home;
  home.url = session_.urls().COMMUNITY;
  const net::Response res = session_.send(std::move(home));
  return page_steam_id(res.body) == steam_id;
}

// Skips login_required because login calls it before logged_in_ is set. The wallet object is
// required here.
WalletInfo SteamClient::get_wallet_info() {
  net::Request page;
  page.url = session_.urls().COMMUNITY + "/market";
  return build_wallet_info(wallet_object(session_.send(std::move(page)), true));
}

// Unlike get_wallet_info, a page without the object returns null JSON instead of throwing.
nlohmann::json SteamClient::get_wallet_object() {
  login_required();
  net::Request page;
  page.url = session_.urls().COMMUNITY + "/market";
  return wallet_object(session_.send(std::move(page)), false);
}

double SteamClient::get_wallet_balance() {
  const nlohmann::json wallet = get_wallet_object();
  if (wallet.is_null()) throw InvalidAnswer("g_rgWalletInfo not found");
  return dollars(wallet, "wallet_balance");
}

InventoryPage SteamClient::get_inventory_page(const std::string& steam_id,
                                              const std::string& app_id,
                                              const std::string& context_id, int count,
                                              const std::optional<std::string>& start_asset_id) {
  ApiRequest req;
  req.url =
      fmt::format("{}/inventory/{}/{}/{}", session_.urls().COMMUNITY, steam_id, app_id, context_id);
  req.params = {{"l", "english"}, {"count", std::to_string(count)}};
  if (start_asset_id) req.params.emplace_back("start_assetid", *start_asset_id);
  const net::Response res = api_response(session_, req);
  // context_id is passed to the page parser along with the body.
  return parse_inventory_page(res.body, context_id);
}

Inventory SteamClient::get_my_inventory(const std::string& app_id, const std::string& context_id,
                                        std::chrono::milliseconds delay, int attempts) {
  login_required();
  return get_partner_inventory(steam_id(), app_id, context_id, delay, attempts);
}

// attempts is one retry budget for the whole paging. While budget remains, an ApiException costs
// one attempt and repeats the same page, with page_no stepped back and start unchanged. Once the
// budget is spent, errors propagate: with attempts 2, a third failure throws. Other exception
// types are never caught. The delay is slept before every request, retries included.
Inventory SteamClient::get_partner_inventory(const std::string& steam_id, const std::string& app_id,
                                             const std::string& context_id,
                                             std::chrono::milliseconds delay, int attempts) {
  Inventory result;
  std::optional<std::string> start;
  bool first = true;
  int attempts_left = attempts;
  for (int page_no = 1;; ++page_no) {
    sleeper_.sleep_for(delay);
    InventoryPage page;
    if (attempts_left > 0) {
      try {
        page = get_inventory_page(steam_id, app_id, context_id, 2500, start);
      } catch (const ApiException&) {
        --attempts_left;  // one budget for the whole paging
        --page_no;
        continue;
      }
    } else {
      page = get_inventory_page(steam_id, app_id, context_id, 2500, start);
    }
    log::debug("Steam: страница инвентаря {} получена", page_no);
    if (first) {
      // The total count comes from the first page only.
      result.total_inventory_count = page.total_inventory_count;
      first = false;
    }
    result.merge(std::move(page.assets));
    // A page without last_asset_id is the last one.
    if (!page.last_asset_id) return result;
    // A page that points back at its own start would page forever.
    if (start && *page.last_asset_id == *start) {
      throw InvalidAnswer("inventory: paging does not advance");
    }
    start = page.last_asset_id;
  }
}

nlohmann::json SteamClient::send_offer_with_url(const std::vector<OfferAsset>& my_assets,
                                                const std::vector<OfferAsset>& their_assets,
                                                const std::string& trade_offer_url,
                                                const std::string& message) {
  login_required();
  const std::string token = get_key_value_from_url(trade_offer_url, "token");
  const std::string partner_account_id = get_key_value_from_url(trade_offer_url, "partner");
  // partner is the account id from the URL, turned into a Steam id.
  const std::string partner = account_id_to_steam_id(partner_account_id);
  const nlohmann::json offer = create_offer_dict(my_assets, their_assets);

  // The path of the buyer's address goes into our Referer header: plain text only.
  std::string_view path = trade_offer_url;
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    const auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  if (has_control(path) || has_control(token)) {
    throw InvalidAnswer("trade offer address holds control characters");
  }
  // The sessionid cookie of the Community host is required and is sent as a form field.
  const auto sessionid = session_.cookie("sessionid", session_.community_host());
  if (!sessionid) throw MissingKey("cookie sessionid missing on the Community domain");

  const std::string& community = session_.urls().COMMUNITY;
  return api_request(
      session_, {.url = community + "/tradeoffer/new/send",
                 .params = {},
                 .headers = {{"Referer", community + std::string(path)}, {"Origin", community}},
                 .data = {{"sessionid", *sessionid},
                          {"serverid", "1"},
                          {"partner", partner},
                          {"tradeoffermessage", message},
                          {"json_tradeoffer", offer.dump()},
                          {"captcha", ""},
                          {"trade_offer_create_params",
                           nlohmann::json{{"trade_offer_access_token", token}}.dump()}},
                 .changes_state = true});
}

}  // namespace corvane::community
