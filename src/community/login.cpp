/*
 * Logs one account in through Steam's IAuthenticationService calls and then spreads the resulting
 * cookies across hosts. login() runs a fixed sequence: visit the Community home, fetch the RSA
 * key, send the encrypted password, submit a Steam Guard code made from the shared secret, poll
 * for the refresh token, finalize with that token, post to each transfer address, and copy cookies
 * between the Community and Store hosts. steam_id_ and refresh_token_ are set partway through
 * login and read by later steps, so the private methods depend on that order. The clock offset is
 * shared with other logins through a reference to an atomic.
 */
#include "community/login.h"

#include <fmt/format.h>

#include <cstdlib>

#include "community/exceptions.h"
#include "community/guard.h"
#include "utils/crypto.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/text.h"

namespace corvane::community {

namespace {

// Offsets beyond 10 seconds either way are logged; smaller ones are only applied.
constexpr std::int64_t OFFSET_WORTH_LOGGING = 10;

// Steam states the result of an authentication call in this header; "1" is OK.
std::optional<std::string> eresult_refusal(const net::Response& res) {
  // A missing header counts as no refusal, as does "1"; any other value is returned for the error
  // message.
  auto value = res.header("x-eresult");
  if (value && *value != "1") return value;
  return std::nullopt;
}

net::MultipartPart text_part(std::string name, std::string data) {
  net::MultipartPart part;
  part.name = std::move(name);
  part.data = std::move(data);
  return part;
}

// Text values go into the form as text; anything else is sent as its JSON dump.
std::string as_text(const nlohmann::json& v) {
  if (auto text = utils::json_text(v)) return *text;
  return v.dump();
}

}  // namespace

LoginExecutor::LoginExecutor(std::string username, utils::Secret password,
                             utils::Secret shared_secret, Session& session,
                             const utils::Clock& clock, SteamTimeOffset& time_offset)
    : username_(std::move(username)),
      password_(std::move(password)),
      shared_secret_(std::move(shared_secret)),
      session_(session),
      clock_(clock),
      time_offset_(time_offset) {}

// Every authentication call carries these Community headers.
net::Pairs LoginExecutor::login_headers() const {
  return {{"Referer", session_.urls().COMMUNITY + "/"}, {"Origin", session_.urls().COMMUNITY}};
}

std::pair<std::string, utils::Secret> LoginExecutor::login() {
  // The bot has no console to type a code into: without the secret the login cannot finish,
  // so it fails before the password is sent anywhere.
  if (shared_secret_.empty()) {
    throw LoginFailed("no shared_secret: the Steam Guard code cannot be made");
  }
  const SteamUrl& urls = session_.urls();
  const IAuthenticationServiceEndpoint auth(urls);

  net::Request home;
  home.url = urls.COMMUNITY;
  // Sent for its effect on the session; the answer is not read.
  session_.send(home);

  const nlohmann::json key = api_request(session_, {.url = auth.GetPasswordRSAPublicKey,
                                                    .params = {{"account_name", username_}},
                                                    .headers = login_headers()});
  const auto& key_response = require_object(key, "response", "GetPasswordRSAPublicKey");
  const std::string mod = require_text(key_response, "publickey_mod", "GetPasswordRSAPublicKey");
  const std::string exp = require_text(key_response, "publickey_exp", "GetPasswordRSAPublicKey");
  // The timestamp goes back unchanged as encryption_timestamp in the next call.
  const std::string timestamp = require_text(key_response, "timestamp", "GetPasswordRSAPublicKey");

  utils::Secret encrypted;
  // An unusable modulus or exponent from the answer surfaces as LoginFailed rather than a crypto
  // error.
  try {
    encrypted =
        utils::Secret(utils::base64_encode(utils::rsa_encrypt_pkcs1(mod, exp, password_.reveal())));
  } catch (const utils::CryptoError& e) {
    throw LoginFailed(fmt::format("password encryption: {}", e.what()));
  }

  const ApiRequest begin_req{.url = auth.BeginAuthSessionViaCredentials,
                             .params = {},
                             .headers = login_headers(),
                             .data = {{"persistence", "1"},
                                      {"encrypted_password", encrypted.reveal()},
                                      {"account_name", username_},
                                      {"encryption_timestamp", timestamp}}};
  const net::Response begin_res = api_response(session_, begin_req);
  // The header is checked before the body, so a refusal throws LoginFailed even when the body is
  // valid JSON.
  if (auto refusal = eresult_refusal(begin_res)) {
    throw LoginFailed(fmt::format("Steam refused the account name or password (result {})",
                                  utils::escape_control(*refusal)));
  }
  const nlohmann::json begin = api_json(begin_res, begin_req);
  const auto& session_info = require_object(begin, "response", "BeginAuthSessionViaCredentials");
  const std::string client_id =
      require_text(session_info, "client_id", "BeginAuthSessionViaCredentials");
  // Kept for code_accepted, which sends it with each code.
  steam_id_ = require_text(session_info, "steamid", "BeginAuthSessionViaCredentials");
  const std::string request_id =
      require_text(session_info, "request_id", "BeginAuthSessionViaCredentials");

  // The code must be accepted before polling, or the poll answer carries no refresh token.
  send_guard_code(client_id);

  // The status is polled once; an answer without refresh_token throws through require_text.
  const nlohmann::json poll =
      api_request(session_, {.url = auth.PollAuthSessionStatus,
                             .params = {},
                             .headers = login_headers(),
                             .data = {{"client_id", client_id}, {"request_id", request_id}}});
  refresh_token_ =
      utils::Secret(require_text(require_object(poll, "response", "PollAuthSessionStatus"),
                                 "refresh_token", "PollAuthSessionStatus"));

  // Finalizing needs refresh_token_; copying needs the cookies that the transfers leave in the
  // session.
  finalize_and_transfer();
  copy_cookies();
  return {steam_id_, refresh_token_};
}

// Returns false only when the header refuses the code; a malformed body throws from api_json
// instead.
bool LoginExecutor::code_accepted(const std::string& client_id, const std::string& code) {
  const IAuthenticationServiceEndpoint auth(session_.urls());
  const ApiRequest req{
      .url = auth.UpdateAuthSessionWithSteamGuardCode,
      .params = {},
      .headers = login_headers(),
      .data = {
          {"client_id", client_id}, {"steamid", steam_id_}, {"code_type", "3"}, {"code", code}}};
  const net::Response res = api_response(session_, req);
  api_json(res, req);  // only the form of the answer is checked; the header tells the rest
  return !eresult_refusal(res);
}

// The first code uses the stored offset. Only after a refusal is Steam's time queried and stored
// for later logins, and one more code is tried.
void LoginExecutor::send_guard_code(const std::string& client_id) {
  if (code_accepted(client_id,
                    generate_one_time_code(shared_secret_, clock_, time_offset_.load()))) {
    return;
  }
  // A refused code is most often our clock against Steam's: learn the offset once, retry once.
  const std::int64_t offset = query_steam_offset();
  time_offset_.store(offset);
  if (std::llabs(offset) > OFFSET_WORTH_LOGGING) {
    log::warning("Steam: часы компьютера расходятся со временем Steam на {} с", offset);
  }
  if (!code_accepted(client_id, generate_one_time_code(shared_secret_, clock_, offset))) {
    throw LoginFailed("Steam refused the Steam Guard code");
  }
}

// Offset is Steam's time minus ours: server_time 1000 against a local 990 gives +10. A negative
// time or one above 1e12 is refused as not a time.
std::int64_t LoginExecutor::query_steam_offset() {
  const nlohmann::json answer =
      api_request(session_, {.url = session_.urls().API + "/ITwoFactorService/QueryTime/v1",
                             .params = {},
                             .headers = {},
                             .data = {{"steamid", "0"}}});
  const auto& response = require_object(answer, "response", "QueryTime");
  const auto server_time = utils::json_number(require_key(response, "server_time", "QueryTime"));
  if (!server_time || *server_time < 0 || *server_time > 1e12) {
    throw InvalidAnswer("QueryTime: server_time is not a time");
  }
  return static_cast<std::int64_t>(*server_time) - unix_seconds(clock_);
}

void LoginExecutor::finalize_and_transfer() {
  const SteamUrl& urls = session_.urls();
  const auto sessionid = session_.cookie("sessionid");
  if (!sessionid) throw MissingKey("cookie sessionid missing before finalize");
  const std::string redir = urls.COMMUNITY + "/login/home/?goto=";
  net::Request finalize;
  finalize.method = net::Method::Post;
  finalize.url = urls.LOGIN + "/jwt/finalizelogin";
  finalize.headers = {{"Referer", redir}, {"Origin", urls.COMMUNITY}};
  // The refresh token travels as the nonce, with the session's sessionid and the redirect address.
  finalize.multipart = {text_part("nonce", refresh_token_.reveal()),
                        text_part("sessionid", *sessionid), text_part("redir", redir)};
  const net::Response res = session_.send(std::move(finalize));
  const auto answer = utils::parse_json(res.body);
  if (!answer) {
    throw InvalidAnswer(fmt::format("finalizelogin: answer is not JSON (HTTP {})", res.status));
  }
  const std::string steam_id = require_text(*answer, "steamID", "finalizelogin");
  const auto& transfers = require_key(*answer, "transfer_info", "finalizelogin");
  if (!transfers.is_array()) throw InvalidAnswer("finalizelogin: transfer_info is not a list");

  for (const auto& entry : transfers) {
    const std::string url = require_text(entry, "url", "finalizelogin transfer_info");
    const auto& params = require_object(entry, "params", "finalizelogin transfer_info");
    // The answer names the hosts; our login travels only to the configured Steam addresses.
    if (!session_.allowed(url)) {
      log::warning("Steam: перенос входа на {} пропущен — адрес не из настроенных адресов Steam",
                   address_for_log(url));
      continue;
    }
    net::Request transfer;
    transfer.method = net::Method::Post;
    transfer.url = url;
    // Any steamID among the params is dropped and the one from finalizelogin's answer is appended
    // last, so each transfer carries exactly one steamID.
    for (const auto& [name, value] : params.items()) {
      if (name == "steamID") continue;
      transfer.multipart.push_back(text_part(name, as_text(value)));
    }
    transfer.multipart.push_back(text_part("steamID", steam_id));
    session_.send(std::move(transfer));
  }
}

// Each of the four cookies must exist somewhere in the session. steamLoginSecure is read per host
// for both hosts, sessionid per host only for the Community, and every other value is taken as
// found. Each value is then set on both hosts, so a cookie found on one host is written to the
// other too.
void LoginExecutor::copy_cookies() {
  const std::string& community = session_.community_host();
  const std::string& store = session_.store_host();
  for (const char* name : {"steamLoginSecure", "sessionid", "steamRefresh_steam", "steamCountry"}) {
    const std::string_view n = name;
    const auto whole = session_.cookie(n);
    if (!whole) throw MissingKey(fmt::format("cookie {} missing after login", n));
    auto on = [&](const std::string& host, bool own) -> std::string {
      if (!own) return *whole;
      auto value = session_.cookie(n, host);
      if (!value) throw MissingKey(fmt::format("cookie {} missing on {}", n, host));
      return *value;
    };
    const std::string store_value = on(store, n == "steamLoginSecure");
    // For sessionid the Community keeps its own value while the Store receives the value found
    // without a host.
    const std::string community_value = on(community, n == "steamLoginSecure" || n == "sessionid");
    session_.set_cookie(n, community_value, community);
    session_.set_cookie(n, store_value, store);
  }
}

}  // namespace corvane::community
