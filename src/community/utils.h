#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/models.h"
#include "net/http_client.h"

// The request step and the small helpers that the Steam Community client shares.
namespace corvane::community {

struct SessionOptions {
  SteamUrl urls;
  std::chrono::milliseconds timeout{30'000};
  std::string ca_file;  // empty: libcurl's default bundle
};

// One Steam web session: a cookie jar of its own, and requests only to the configured Steam
// addresses (scheme, host and port), so the login cookies and the refresh token never reach
// another host, even when an answer names one.
class Session {
 public:
  explicit Session(SessionOptions options);

  const SteamUrl& urls() const { return options_.urls; }
  net::HttpClient& http() { return http_; }

  // Whether `url` is on one of the four configured Steam addresses.
  bool allowed(std::string_view url) const;

  // Sends with the session's time-out. Throws SteamError (and logs a warning) for an address
  // outside the configured ones, NetworkError when no answer arrived; with `changes_state`
  // the error says whether the request may have been carried out.
  net::Response send(net::Request request, bool changes_state = false);

  // The host whose cookies are the Community's and the Store's.
  const std::string& community_host() const { return community_host_; }
  const std::string& store_host() const { return store_host_; }

  // The value of cookie `name` on `host` (host-only or domain cookie), or in the whole jar when
  // `host` is empty; the last one in the jar's order when several match.
  std::optional<std::string> cookie(std::string_view name, std::string_view host = {}) const;
  // Sets a cookie on `host`, path "/", secure when the Steam addresses are https.
  void set_cookie(std::string_view name, std::string_view value, std::string_view host);

 private:
  SessionOptions options_;
  net::HttpClient http_;
  std::string community_host_;
  std::string store_host_;
};

// Scheme, lower-case host and port of an address ("https://a.b/x" -> https, a.b, 443);
// nothing for an address that is not http(s) or carries user information.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  bool operator==(const Origin&) const = default;
};
std::optional<Origin> origin_of(std::string_view url);
// "scheme://host[:port]/path" without query or fragment, for log lines.
std::string address_for_log(std::string_view url);

struct ApiRequest {
  std::string url{};
  net::Pairs params{};
  net::Pairs headers{};
  net::Pairs data{};  // not empty: a form POST
  bool changes_state = false;
};

// Sends and checks an answer as every JSON call of the client does: status 200 (or 406, or
// any for a buy-order address), a JSON content type. Returns the response with its body.
net::Response api_response(Session& session, const ApiRequest& request);
// The body of a checked answer parsed: not JSON is InvalidAnswer, an empty object or list
// ApiException("An empty response returned").
nlohmann::json api_json(const net::Response& response, const ApiRequest& request);
// api_response, then the body parsed: not JSON is InvalidAnswer, an empty object or list
// ApiException("An empty response returned").
nlohmann::json api_request(Session& session, const ApiRequest& request);

// Reading fields of an answer: MissingKey when absent, InvalidAnswer when of the wrong kind.
const nlohmann::json& require_key(const nlohmann::json& value, std::string_view key,
                                  std::string_view where);
std::string require_text(const nlohmann::json& value, std::string_view key, std::string_view where);
const nlohmann::json& require_object(const nlohmann::json& value, std::string_view key,
                                     std::string_view where);

// The first value of `key` in the address's query, percent-decoded; MissingKey when absent.
// With `case_sensitive` false the key matches in any letter case.
std::string get_key_value_from_url(std::string_view url, std::string_view key,
                                   bool case_sensitive = true);

// A price as Steam displays it in any wallet currency ("$1,234.56", "1 234,56 pуб.",
// "R$ 1.234,56", "(0,87€)"): the first number of the text, read by its last separator (a
// "," or "." followed by one or two digits is the decimal point, the others separate
// thousands in groups of three). Nothing when the text holds no such number.
std::optional<double> parse_price(std::string_view text);

// A percent-encoded address part decoded ("+" stays "+"), bad UTF-8 bytes replaced.
std::string url_unquote(std::string_view text);

// The 64-bit Steam id (decimal) of an individual account's 32-bit id; InvalidAnswer when the
// text is not a decimal number of 32 unsigned bits.
std::string account_id_to_steam_id(std::string_view account_id);

// The trade offer document: newversion, version 4, and both sides in the given order.
nlohmann::json create_offer_dict(const std::vector<OfferAsset>& mine,
                                 const std::vector<OfferAsset>& theirs);

}  // namespace corvane::community
