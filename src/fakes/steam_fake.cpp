/*
 * Serves Steam's login flow and the logged-in Community pages from member handlers that the
 * constructor binds to routes on four fake servers, each taking mu_ before it reads or changes the
 * account state. A login passes in order through the RSA key, begin (password check, new client
 * and request ids), the Guard code, the poll (refresh token), finalize and one transfer per
 * domain. Finalize also needs a sessionid that the home page handed out, so home must be fetched
 * before finalize. Transfers make steamLoginSecure values live, and home and market accept only a
 * live value issued for their own host.
 */
#include "fakes/steam_fake.h"

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "community/guard.h"
#include "utils/crypto.h"
#include "utils/json_read.h"

namespace corvane::fakes {

using nlohmann::json;

// One RSA key pair for the whole test process: making a 2048-bit key costs a good part of
// a second, and every login test needs one.
struct FakeSteam::Key {
  // n_hex and e_hex are the modulus and exponent as hex text, which rsa_key sends to the client;
  // pkey keeps the private half for decrypt.
  EVP_PKEY* pkey = nullptr;
  std::string n_hex, e_hex;
  Key() {
    pkey = EVP_RSA_gen(2048);
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    // The modulus and exponent come out as BIGNUMs this code owns. They are turned into hex
    // strings, copied, and both the strings and the BIGNUMs are freed.
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e);
    char* nh = BN_bn2hex(n);
    char* eh = BN_bn2hex(e);
    n_hex = nh;
    e_hex = eh;
    OPENSSL_free(nh);
    OPENSSL_free(eh);
    BN_free(n);
    BN_free(e);
  }
  ~Key() { EVP_PKEY_free(pkey); }
  // PKCS#1 v1.5 decryption in two calls. The first, with a null output, asks for the buffer size;
  // the second writes the plaintext and sets len to the real length, which the resize keeps. Any
  // failure, such as bad padding or a wrong cipher length, gives nullopt.
  std::optional<std::string> decrypt(const std::string& cipher) const {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    std::optional<std::string> out;
    size_t len = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
    if (ctx && EVP_PKEY_decrypt_init(ctx) > 0 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
        EVP_PKEY_decrypt(ctx, nullptr, &len, in, cipher.size()) > 0) {
      std::string plain(len, '\0');
      if (EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, in,
                           cipher.size()) > 0) {
        plain.resize(len);
        out = std::move(plain);
      }
    }
    // Runs on every path, whether decryption worked or not.
    EVP_PKEY_CTX_free(ctx);
    return out;
  }
};

namespace {

// Declared here so the constructor can use it; defined after the destructor.
std::shared_ptr<FakeSteam::Key> shared_key();

// Steam reports its result code in the X-eresult header, not the body; the default body is
// {"response":{}}. The handlers here use 1 for success.
Reply eresult(int code, json body = {{"response", json::object()}}) {
  Reply r = Reply::json(body);
  r.headers.emplace_back("X-eresult", std::to_string(code));
  return r;
}

Reply html(std::string body, int status = 200) {
  Reply r = Reply::text(std::move(body), status);
  r.content_type = "text/html; charset=UTF-8";
  return r;
}

// Splits the Cookie header on ';', drops leading spaces and keeps name=value pairs. Items without
// '=' are skipped and a repeated name keeps its last value. For example, "a=1; b=2" gives {a:1,
// b:2}. Values are kept as sent.
std::map<std::string, std::string> cookies_of(const RecordedRequest& r) {
  std::map<std::string, std::string> out;
  const std::string header = r.header("cookie").value_or("");
  std::string_view text = header;
  while (!text.empty()) {
    auto semi = text.find(';');
    std::string_view item = text.substr(0, semi);
    while (item.starts_with(' '))
      item.remove_prefix(1);
    auto eq = item.find('=');
    if (eq != std::string_view::npos) {
      out[std::string(item.substr(0, eq))] = std::string(item.substr(eq + 1));
    }
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return out;
}

// A missing field reads as empty, so it never matches a non-empty expected value.
std::string form(const RecordedRequest& r, const std::string& name) {
  auto it = r.form.find(name);
  return it == r.form.end() ? std::string() : it->second;
}

// The test server hands over cookie values percent-decoded.
std::string decoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Origin must equal the Community base URL exactly, and Referer must be the same URL with a
// trailing slash. A missing header fails both comparisons.
bool login_headers_ok(const RecordedRequest& r, const std::string& community) {
  return r.header("origin") == community && r.header("referer") == community + "/";
}

}  // namespace

FakeSteam::FakeSteam(const utils::Clock& clock, Account account)
    : clock_(clock), account_(std::move(account)), key_(shared_key()) {
  const std::string auth = "/IAuthenticationService/";
  api_.on("GET", auth + "GetPasswordRSAPublicKey/v1", [this](auto& r) { return rsa_key(r); });
  api_.on("POST", auth + "BeginAuthSessionViaCredentials/v1",
          [this](auto& r) { return begin_auth(r); });
  api_.on("POST", auth + "UpdateAuthSessionWithSteamGuardCode/v1",
          [this](auto& r) { return update_code(r); });
  api_.on("POST", auth + "PollAuthSessionStatus/v1", [this](auto& r) { return poll(r); });
  api_.on("POST", "/ITwoFactorService/QueryTime/v1", [this](auto& r) { return query_time(r); });
  login_.on("POST", "/jwt/finalizelogin", [this](auto& r) { return finalize(r); });
  community_.on("POST", "/login/settoken", [this](auto& r) { return transfer(r, "127.0.0.1"); });
  store_.on("POST", "/login/settoken", [this](auto& r) { return transfer(r, "localhost"); });
  community_.on("GET", "/", [this](auto& r) { return home(r); });
  community_.on("GET", "/market", [this](auto& r) { return market(r); });
  community_.on("GET", "/market/", [this](auto& r) { return market(r); });
  community_.on("POST", "/tradeoffer/new/send", [this](auto& r) { return send_offer(r); });
  community_.on("GET", "/mobileconf/getlist", [this](auto& r) { return getlist(r); });
  community_.on("GET", "/mobileconf/ajaxop", [this](auto& r) { return ajaxop(r); });
  community_.on("POST", "/mobileconf/multiajaxop", [this](auto& r) { return multiajaxop(r); });
  // Any Community request no exact route above matches goes to community_route.
  community_.fallback([this](auto& r) { return community_route(r); });
  register_offer_routes();
  add_market_routes();
}

FakeSteam::~FakeSteam() = default;

namespace {
// Function-local statics under their own mutex: the first fake generates the key and every later
// one reuses it. The static pointer keeps the key for the rest of the process.
std::shared_ptr<FakeSteam::Key> shared_key() {
  static std::mutex mu;
  static std::shared_ptr<FakeSteam::Key> key;
  std::lock_guard lock(mu);
  if (!key) key = std::make_shared<FakeSteam::Key>();
  return key;
}
}  // namespace

// The Store URL is written with "localhost" rather than base_url(), so its cookies belong to a
// different host than the Community's 127.0.0.1.
community::SteamUrl FakeSteam::urls() const {
  return community::SteamUrl{api_.base_url(), community_.base_url(),
                             "http://localhost:" + std::to_string(store_.port()),
                             login_.base_url()};
}

void FakeSteam::set_clock_skew(std::int64_t seconds) {
  std::lock_guard lock(mu_);
  skew_ = seconds;
}

std::int64_t FakeSteam::steam_time() const {
  std::lock_guard lock(mu_);
  return community::unix_seconds(clock_) + skew_;
}

void FakeSteam::set_time_tolerance(std::int64_t seconds) {
  std::lock_guard lock(mu_);
  tolerance_ = seconds;
}

// The code of the current 30-second window on Steam's clock, which is the given clock plus skew_.
std::string FakeSteam::guard_code_now() const {
  return community::generate_one_time_code(utils::Secret(account_.shared_secret),
                                           community::unix_seconds(clock_) + skew_);
}

// Each getter copies its member under mu_, so the caller gets a snapshot that later requests do
// not change.
#define FAKE_GETTER(type, name, member) \
  type FakeSteam::name() const {        \
    std::lock_guard lock(mu_);          \
    return member;                      \
  }
FAKE_GETTER(std::vector<std::string>, decrypted_passwords, passwords_)
FAKE_GETTER(std::vector<std::string>, codes_accepted, codes_ok_)
FAKE_GETTER(std::vector<std::string>, codes_refused, codes_bad_)
FAKE_GETTER(std::string, refresh_token, refresh_token_)
FAKE_GETTER(std::string, community_sessionid, community_sessionid_)
FAKE_GETTER(std::vector<FakeSteam::Offer>, offers, offers_)
FAKE_GETTER(std::vector<std::string>, allowed, allowed_)
FAKE_GETTER(std::vector<std::string>, cancelled, cancelled_)
FAKE_GETTER(size_t, waiting_confirmations, confirmations_.size())
FAKE_GETTER(std::vector<std::string>, signature_refusals, signature_refusals_)
FAKE_GETTER(std::vector<std::string>, mutations, mutations_)
#undef FAKE_GETTER

std::string FakeSteam::login_secure(const std::string& host) const {
  // Empty for a host that no transfer has reached yet.
  std::lock_guard lock(mu_);
  auto it = login_secure_.find(host);
  return it == login_secure_.end() ? std::string() : it->second;
}

void FakeSteam::add_transfer_address(std::string url) {
  std::lock_guard lock(mu_);
  extra_transfers_.push_back(std::move(url));
}

// Only the live set is cleared; login_secure_ keeps the issued values. logged_in then fails at the
// live check until a new transfer makes a value live again.
void FakeSteam::expire_sessions() {
  std::lock_guard lock(mu_);
  live_secure_.clear();
}

void FakeSteam::lose_next_answer(std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  lose_next_ = delay;
}

// Called by state-changing handlers under mu_, after the change is made. The flag is used up on
// its first use: a positive delay keeps the real reply but holds it back, while zero replaces it
// with a 502 page. With no flag the reply passes through unchanged.
Reply FakeSteam::mutated(Reply reply) {
  if (!lose_next_) return reply;
  const auto delay = *lose_next_;
  lose_next_.reset();
  if (delay.count() > 0) {
    reply.delay = delay;
    return reply;
  }
  return html("<html><body>502 Bad Gateway</body></html>", 502);
}

// ------------------------------------------------------------------ authentication

Reply FakeSteam::rsa_key(const RecordedRequest& r) {
  if (!login_headers_ok(r, community_.base_url())) return Reply::json({{"error", "headers"}}, 403);
  // The account name comes from the query parameters; any other name gets eresult 42.
  if (r.param("account_name") != account_.username) return eresult(42);
  return Reply::json({{"response",
                       {{"publickey_mod", key_->n_hex},
                        {"publickey_exp", key_->e_hex},
                        {"timestamp", RSA_TIMESTAMP}}},
                      {"success", true}});
}

Reply FakeSteam::begin_auth(const RecordedRequest& r) {
  if (!login_headers_ok(r, community_.base_url())) return Reply::json({{"error", "headers"}}, 403);
  // Both a base64 failure and a decryption failure leave plain empty. Every password that does
  // decrypt is recorded, even when the login is then refused.
  const auto cipher = utils::base64_decode(form(r, "encrypted_password"));
  const auto plain = cipher ? key_->decrypt(*cipher) : std::nullopt;
  std::lock_guard lock(mu_);
  if (plain) passwords_.push_back(*plain);
  // plain is an optional, so an empty one never equals the account's password.
  if (form(r, "account_name") != account_.username || form(r, "persistence") != "1" ||
      form(r, "encryption_timestamp") != RSA_TIMESTAMP || plain != account_.password) {
    return eresult(5);  // InvalidPassword
  }
  // Only a successful begin raises serial_. The client id is "73" followed by the serial padded to
  // 16 digits, so serial 1 gives "730000000000000001". Resetting code_accepted_ means each new
  // session needs its own Guard code.
  ++serial_;
  client_id_ = fmt::format("73{:016}", serial_);
  request_id_ = fmt::format("ZmFrZS1yZXF1ZXN0LXRlc3Q{}", serial_);
  code_accepted_ = false;
  return Reply::json({{"response",
                       {{"client_id", client_id_},
                        {"request_id", request_id_},
                        {"interval", 5},
                        {"allowed_confirmations", {{{"confirmation_type", 3}}}},
                        {"steamid", account_.steam_id},
                        {"weak_token", "fake-weak-token-test"}}}});
}

Reply FakeSteam::update_code(const RecordedRequest& r) {
  if (!login_headers_ok(r, community_.base_url())) return Reply::json({{"error", "headers"}}, 403);
  const std::string expected = guard_code_now();
  std::lock_guard lock(mu_);
  // The emptiness check stops a request with no client_id from matching before any begin has run.
  if (form(r, "client_id") != client_id_ || client_id_.empty() ||
      form(r, "steamid") != account_.steam_id || form(r, "code_type") != "3") {
    return eresult(8);  // InvalidParam
  }
  // Tries windows d seconds away in 30-second steps from -tolerance_ to +tolerance_. A tolerance
  // of 0 tries only d=0, and 60 tries five windows. With 45 the loop tries -45, -15, 15 and 45,
  // and the comparison with expected still covers the current window.
  bool near = false;  // a code of a window within the tolerance
  for (std::int64_t d = -tolerance_; d <= tolerance_ && !near; d += 30) {
    near = form(r, "code") ==
           community::generate_one_time_code(utils::Secret(account_.shared_secret),
                                             community::unix_seconds(clock_) + skew_ + d);
  }
  if (form(r, "code") != expected && !near) {
    codes_bad_.push_back(form(r, "code"));
    return eresult(88);  // TwoFactorCodeMismatch
  }
  codes_ok_.push_back(form(r, "code"));
  code_accepted_ = true;
  return eresult(1);
}

// Both ids must be the ones the last begin issued. Until a code is accepted the answer carries no
// tokens, so the client keeps polling; after that, each poll returns the same serial-based tokens.
Reply FakeSteam::poll(const RecordedRequest& r) {
  if (!login_headers_ok(r, community_.base_url())) return Reply::json({{"error", "headers"}}, 403);
  std::lock_guard lock(mu_);
  if (form(r, "client_id") != client_id_ || form(r, "request_id") != request_id_) {
    return eresult(9);
  }
  if (!code_accepted_) return Reply::json({{"response", {{"had_remote_interaction", false}}}});
  refresh_token_ = fmt::format("fake-refresh-token-test-{}", serial_);
  return Reply::json({{"response",
                       {{"refresh_token", refresh_token_},
                        {"access_token", fmt::format("fake-access-token-test-{}", serial_)},
                        {"had_remote_interaction", false},
                        {"account_name", account_.username}}}});
}

Reply FakeSteam::query_time(const RecordedRequest&) {
  const std::int64_t now = steam_time();
  return Reply::json({{"response",
                       {{"server_time", std::to_string(now)},
                        {"skew_tolerance_seconds", "60"},
                        {"large_time_jink", "86400"}}}});
}

// Shape checks come first (multipart body, Origin, Referer and the redir field all tied to the
// Community) and answer error 8 with status 400. Then the nonce must be the last refresh token and
// the sessionid one that home issued, or the answer is error 15 with status 401.
Reply FakeSteam::finalize(const RecordedRequest& r) {
  const std::string community = community_.base_url();
  const std::string redir = community + "/login/home/?goto=";
  std::lock_guard lock(mu_);
  if (!r.header("content-type").value_or("").starts_with("multipart/form-data") ||
      r.header("origin") != community || r.header("referer") != redir ||
      form(r, "redir") != redir) {
    return Reply::json({{"success", false}, {"error", 8}}, 400);
  }
  if (refresh_token_.empty() || form(r, "nonce") != refresh_token_ ||
      !sessionids_.contains(form(r, "sessionid"))) {
    return Reply::json({{"success", false}, {"error", 15}}, 401);
  }
  // The Community and Store entries carry the fixed nonce and auth pairs that transfer checks for
  // each side. Extra addresses carry "x" and "y", which match neither side.
  json transfers = json::array();
  transfers.push_back({{"url", community + "/login/settoken"},
                       {"params", {{"nonce", "fake-transfer-nonce-c"}, {"auth", "fake-auth-c"}}}});
  transfers.push_back(
      {{"url", "http://localhost:" + std::to_string(store_.port()) + "/login/settoken"},
       {"params", {{"nonce", "fake-transfer-nonce-s"}, {"auth", "fake-auth-s"}}}});
  for (const auto& extra : extra_transfers_) {
    transfers.push_back({{"url", extra}, {"params", {{"nonce", "x"}, {"auth", "y"}}}});
  }
  Reply reply = Reply::json({{"steamID", account_.steam_id},
                             {"redir", redir},
                             {"transfer_info", transfers},
                             {"primary_domain", "steamcommunity.com"}});
  reply.headers.emplace_back(
      "Set-Cookie",
      fmt::format("steamRefresh_steam={}%7C%7Cfake-refresh-cookie; Path=/", account_.steam_id));
  return reply;
}

Reply FakeSteam::transfer(const RecordedRequest& r, const std::string& host) {
  // The side letter picks which nonce and auth pair must come back: 's' for the Store, 'c' for the
  // Community.
  const char side = host == "localhost" ? 's' : 'c';
  std::lock_guard lock(mu_);
  if (form(r, "nonce") != fmt::format("fake-transfer-nonce-{}", side) ||
      form(r, "auth") != fmt::format("fake-auth-{}", side) ||
      form(r, "steamID") != account_.steam_id) {
    return Reply::json({{"result", 8}}, 400);
  }
  // The value is percent-encoded as it travels. login_secure_ keeps this encoded form per host,
  // while live_secure_ keeps the decoded form, because the test server hands cookies over decoded.
  const std::string value =
      fmt::format("{}%7C%7Cfake-jwt-{}-test-{}", account_.steam_id, host, serial_);
  login_secure_[host] = value;
  live_secure_.insert(decoded(value));
  Reply reply = Reply::json({{"result", 1}});
  reply.headers.emplace_back("Set-Cookie",
                             fmt::format("steamLoginSecure={}; Path=/; HttpOnly", value));
  // Only the Store's transfer also sets a sessionid cookie.
  if (side == 's') {
    reply.headers.emplace_back("Set-Cookie", "sessionid=fakestoresessionid00; Path=/");
  }
  return reply;
}

// ------------------------------------------------------------------ pages

bool FakeSteam::logged_in(const RecordedRequest& r, const std::string& host) const {
  // The cookie must be live, so not expired, and must equal the value issued for this host. A
  // Store cookie therefore does not open Community pages.
  auto cookies = cookies_of(r);
  auto it = cookies.find("steamLoginSecure");
  if (it == cookies.end() || !live_secure_.contains(it->second)) return false;
  auto own = login_secure_.find(host);
  return own != login_secure_.end() && decoded(own->second) == it->second;
}

Reply FakeSteam::home(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  Reply reply = html("");
  auto cookies = cookies_of(r);
  // A new sessionid is issued only when the request carries none. It is a fixed prefix plus the
  // count of issued ids in 12 hex digits, so the first ends in 000000000001. Every id stays in
  // sessionids_ for finalize, and community_sessionid_ holds the newest.
  if (!cookies.contains("sessionid")) {
    community_sessionid_ = fmt::format("fa4e5e55101d{:012x}", sessionids_.size() + 1);
    sessionids_.insert(community_sessionid_);
    reply.headers.emplace_back("Set-Cookie",
                               fmt::format("sessionid={}; Path=/", community_sessionid_));
    reply.headers.emplace_back("Set-Cookie", "steamCountry=DE%7Cfakecountry; Path=/");
  }
  // Logged in, the page sets g_steamID to the account's id and shows the persona; otherwise it
  // sets false and shows a Sign In link.
  if (logged_in(r, "127.0.0.1")) {
    reply.body = fmt::format(
        "<html><head><script>\ng_steamID = \"{}\";\n</script></head><body>"
        "<div id=\"global_actions\"><span class=\"persona\">{}</span></div></body></html>",
        account_.steam_id, account_.username);
  } else {
    reply.body =
        "<html><head><script>\ng_steamID = false;\n</script></head><body>"
        "<a class=\"global_action_link\">Sign In</a></body></html>";
  }
  return reply;
}

Reply FakeSteam::market(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  // A logged-out market page has no wallet. The logged-in one embeds fixed wallet data and the
  // user's listings, whose builder must run under mu_, which is held here.
  if (!logged_in(r, "127.0.0.1")) {
    return html("<html><script>var g_bLoggedIn = false;</script>Sign In</html>");
  }
  return html(
      "<html><script>\nvar g_bLoggedIn = true;\n"
      "var g_rgWalletInfo = "
      "{\"wallet_currency\":3,\"wallet_country\":\"DE\",\"wallet_state\":\"\","
      "\"wallet_fee\":\"1\",\"wallet_fee_minimum\":\"1\",\"wallet_fee_percent\":\"0.05\","
      "\"wallet_publisher_fee_percent_default\":\"0.10\",\"wallet_fee_base\":\"0\","
      "\"wallet_balance\":\"123456\",\"wallet_delayed_balance\":\"0\","
      "\"wallet_max_balance\":\"200000\",\"wallet_trade_max_balance\":\"180000\","
      "\"wallet_market_minimum\":\"1\",\"wallet_currency_increment\":\"1\",\"success\":1,"
      "\"rwgrsn\":-2};\nvar g_strLanguage = \"english\";\n</script>" +
      my_listings_html() + "</html>");
}

}  // namespace corvane::fakes
