/*
 * Holds the Steam session and the helpers around its requests. Session::send refuses any address
 * whose parsed origin matches none of the four configured bases, follows a few GET redirects under
 * the same check, and turns transport errors into NetworkError with a query-free address.
 * api_response and api_json build on send: they check status and content type, parse the body and
 * reject empty answers. The remaining functions read answers and addresses: required JSON keys,
 * query values, prices in local formats and account ids. create_offer_dict builds the trade offer
 * body.
 */
#include "community/utils.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "community/exceptions.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/text.h"

namespace corvane::community {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form-style decoding: '+' becomes a space, and a '%' followed by two hex digits becomes that
// byte; a '%' without two hex digits after it is kept as is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 &&
               hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Spaces that may stand between digit groups: ASCII, no-break (U+00A0), thin (U+2009) and
// narrow no-break (U+202F). The length of the one at `i`, or 0.
size_t group_space(std::string_view s, size_t i) {
  if (s[i] == ' ') return 1;
  if (s.substr(i, 2) == "\xC2\xA0") return 2;
  if (s.substr(i, 3) == "\xE2\x80\x89" || s.substr(i, 3) == "\xE2\x80\xAF") return 3;
  return 0;
}

const char* kind_name(const nlohmann::json& v) {
  return v.type_name();
}

}  // namespace

std::optional<Origin> origin_of(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  Origin o;
  o.scheme = utils::lower_ascii(url.substr(0, sep));
  if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  o.port = o.scheme == "https" ? 443 : 80;
  const auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    host = authority.substr(0, colon);
    const std::string_view port = authority.substr(colon + 1);
    int p = 0;
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (ec != std::errc() || ptr != port.data() + port.size() || p <= 0 || p > 65535) {
      return std::nullopt;
    }
    o.port = p;
  }
  if (host.empty()) return std::nullopt;
  o.host = utils::lower_ascii(host);
  return o;
}

// Query and fragment are dropped, as a query can carry a key, and control characters are escaped
// before the text reaches a log.
std::string address_for_log(std::string_view url) {
  return utils::escape_control(url.substr(0, url.find_first_of("?#")));
}

Session::Session(SessionOptions options)
    : options_(std::move(options)),
      http_(net::ClientOptions{.ca_file = options_.ca_file, .cookies = true}) {
  // A base that does not parse leaves its host empty.
  if (auto o = origin_of(options_.urls.COMMUNITY)) community_host_ = o->host;
  if (auto o = origin_of(options_.urls.STORE)) store_host_ = o->host;
}

bool Session::allowed(std::string_view url) const {
  const auto o = origin_of(url);
  if (!o) return false;
  for (const std::string* base :
       {&options_.urls.API, &options_.urls.COMMUNITY, &options_.urls.STORE, &options_.urls.LOGIN}) {
    if (origin_of(*base) == o) return true;
  }
  return false;
}

net::Response Session::send(net::Request request, bool changes_state) {
  if (!allowed(request.url)) {
    log::warning("Steam: адрес {} не входит в настроенные адреса Steam — запрос не отправлен",
                 address_for_log(request.url));
    throw SteamError(fmt::format("refused address outside the Steam addresses: {}",
                                 address_for_log(request.url)));
  }
  request.timeout = options_.timeout;
  // Redirects are followed by hand below so that each target is checked by allowed before it is
  // sent.
  request.follow_redirects = false;
  try {
    net::Response res = http_.send(request);
    // Pages may move (a missing trailing "/"): follow a GET a few steps, each one checked
    // against the Steam addresses like the first.
    for (int hop = 0; hop < 3 && request.method == net::Method::Get && res.status >= 301 &&
                      res.status <= 308 && res.status != 304;
         ++hop) {
      auto location = res.header("location");
      if (!location || location->empty()) break;
      std::string next = *location;
      // A path-only Location is resolved against the current request's origin, which parses
      // because the request passed allowed. A target that still fails allowed ends the loop, and
      // the redirect answer itself is returned.
      if (next.starts_with('/')) {
        const auto o = origin_of(request.url);
        next = fmt::format("{}://{}:{}{}", o->scheme, o->host, o->port, next);
      }
      if (!allowed(next)) {
        log::warning("Steam: переход на {} не выполнен — адрес не из настроенных адресов Steam",
                     address_for_log(next));
        break;
      }
      request.url = std::move(next);
      // Cleared so the first request's query is not added to the new address.
      request.query.clear();
      res = http_.send(request);
    }
    return res;
  } catch (const net::HttpError& e) {
    // The error text of the transport names the whole address, query included, and the
    // query of a confirmation request carries its key: build our own text instead.
    const bool unknown = changes_state && e.kind() != net::HttpError::Kind::NotSent;
    throw NetworkError(fmt::format("{} {}: {}", net::method_name(request.method),
                                   address_for_log(request.url), net::failure_reason(e)),
                       unknown);
  }
}

std::optional<std::string> Session::cookie(std::string_view name, std::string_view host) const {
  std::optional<std::string> out;
  // Every matching cookie is visited and the last one wins. The domain loses a leading '.' and is
  // lower-cased, but host is compared as given, so it must be lower case, as the hosts kept by the
  // constructor are.
  for (const auto& c : http_.cookies()) {
    if (c.name != name) continue;
    if (!host.empty()) {
      std::string_view domain = c.domain;
      if (domain.starts_with('.')) domain.remove_prefix(1);
      if (utils::lower_ascii(domain) != host) continue;
    }
    out = c.value;
  }
  return out;
}

void Session::set_cookie(std::string_view name, std::string_view value, std::string_view host) {
  net::Cookie c;
  c.domain = std::string(host);
  c.name = std::string(name);
  c.value = std::string(value);
  // The secure flag follows the community base's scheme, whatever host the cookie is for.
  c.secure = utils::lower_ascii(options_.urls.COMMUNITY).starts_with("https://");
  http_.set_cookie(c);
}

net::Response api_response(Session& session, const ApiRequest& request) {
  net::Request req;
  req.url = request.url;
  req.query = request.params;
  req.headers = request.headers;
  if (!request.data.empty()) {
    req.method = net::Method::Post;
    req.form(request.data);
  }
  net::Response res = session.send(std::move(req), request.changes_state);
  // Set only for state-changing requests that got a server error, where the change may already
  // have been made.
  const bool unknown_on_5xx = request.changes_state && res.status >= 500;
  // Statuses other than 200 and 406 raise, except on a createbuyorder address, whose answer goes
  // on to the content-type check whatever its status.
  if (res.status != 200 && res.status != 406 &&
      request.url.find("createbuyorder") == std::string::npos) {
    throw ApiException(fmt::format("HTTP status code: {}", res.status), unknown_on_5xx);
  }
  const auto type = res.header("content-type");
  if (!type || type->find("application/json") == std::string::npos) {
    // A buy-order answer passes with any status: a 5xx page there may follow a placed order.
    throw ApiException("Not returned body",
                       request.changes_state && (res.status == 200 || res.status >= 500));
  }
  return res;
}

nlohmann::json api_request(Session& session, const ApiRequest& request) {
  return api_json(api_response(session, request), request);
}

nlohmann::json api_json(const net::Response& res, const ApiRequest& request) {
  auto parsed = utils::parse_json(res.body);
  if (!parsed) {
    throw InvalidAnswer(fmt::format("answer of {} is not JSON", address_for_log(request.url)),
                        request.changes_state);
  }
  // An empty object or array raises; a scalar such as "" or 0 passes.
  if ((parsed->is_object() || parsed->is_array()) && parsed->empty()) {
    throw ApiException("An empty response returned", request.changes_state);
  }
  return std::move(*parsed);
}

// Raises InvalidAnswer when value is not an object and MissingKey when the key is absent; `where`
// names the place in the message.
const nlohmann::json& require_key(const nlohmann::json& value, std::string_view key,
                                  std::string_view where) {
  if (!value.is_object()) {
    throw InvalidAnswer(fmt::format("{}: not an object where {} should be", where, key));
  }
  auto it = value.find(key);
  if (it == value.end()) throw MissingKey(fmt::format("{}: no {}", where, key));
  return *it;
}

std::string require_text(const nlohmann::json& value, std::string_view key,
                         std::string_view where) {
  const auto& v = require_key(value, key, where);
  if (auto text = utils::json_text(v)) return *text;
  throw InvalidAnswer(fmt::format("{}: {} is {}, not text", where, key, kind_name(v)));
}

const nlohmann::json& require_object(const nlohmann::json& value, std::string_view key,
                                     std::string_view where) {
  const auto& v = require_key(value, key, where);
  if (!v.is_object()) {
    throw InvalidAnswer(fmt::format("{}: {} is {}, not an object", where, key, kind_name(v)));
  }
  return v;
}

// Returns the value of the first query item whose percent-decoded name equals key: "x?a=1&b=%20z"
// with "b" gives " z", and a name without '=' gives an empty string. Without case sensitivity both
// names are lower-cased. The fragment is ignored, and no match raises MissingKey.
std::string get_key_value_from_url(std::string_view url, std::string_view key,
                                   bool case_sensitive) {
  const auto q = url.find('?');
  std::string_view query = q == std::string_view::npos ? std::string_view() : url.substr(q + 1);
  query = query.substr(0, query.find('#'));
  const std::string wanted = case_sensitive ? std::string(key) : utils::lower_ascii(key);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const auto eq = item.find('=');
    std::string name = percent_decode(item.substr(0, eq));
    if (!case_sensitive) name = utils::lower_ascii(name);
    // Empty items, as between "&&", never match.
    if (!item.empty() && name == wanted) {
      return eq == std::string_view::npos ? std::string() : percent_decode(item.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  throw MissingKey(fmt::format("address has no {}", key));
}

std::optional<double> parse_price(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && !is_digit(text[i]))
    ++i;
  if (i == text.size()) return std::nullopt;
  // The number: digits, with separators and group spaces that stand between digits.
  struct Sep {
    char mark;  // ',', '.' or ' ' for any group space
    size_t at;  // digits before it
  };
  std::string digits;
  std::vector<Sep> seps;
  while (i < text.size()) {
    if (is_digit(text[i])) {
      digits += text[i++];
      continue;
    }
    const size_t space = group_space(text, i);
    const char mark = space ? ' ' : text[i];
    const size_t len = space ? space : 1;
    if ((mark == ',' || mark == '.' || mark == ' ') && i + len < text.size() &&
        is_digit(text[i + len])) {
      seps.push_back({mark, digits.size()});
      i += len;
      continue;
    }
    break;
  }
  std::string number = digits;
  size_t int_digits = digits.size();
  std::optional<char> decimal;
  // The last separator is the decimal point when it is ',' or '.' with at most two digits after
  // it. In the example '.' leaves 2 digits, so number becomes "1234.56". In "1.234" the '.' has
  // three after it and stays a thousands mark, giving 1234.
  if (!seps.empty() && seps.back().mark != ' ' && digits.size() - seps.back().at <= 2) {
    decimal = seps.back().mark;
    int_digits = seps.back().at;
    number.insert(int_digits, 1, '.');
    seps.pop_back();
  }
  // The rest separate thousands: one kind of mark, not the decimal one, groups of three.
  for (size_t k = 0; k < seps.size(); ++k) {
    if (seps[k].mark != seps[0].mark || seps[k].mark == decimal) return std::nullopt;
    const size_t next = k + 1 < seps.size() ? seps[k + 1].at : int_digits;
    // In the example ',' at 1 and the integer end at 4 are three digits apart, so it passes;
    // "12,34,567" fails here.
    if (next - seps[k].at != 3) return std::nullopt;
  }
  // A first group longer than three digits, as in "1234,567", also fails.
  if (!seps.empty() && seps[0].at > 3) return std::nullopt;
  return utils::number_from_text(number);
}

// Unlike percent_decode, '+' is kept, and the decoded bytes go through utils::valid_utf8 before
// they are returned.
std::string url_unquote(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
        hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return utils::valid_utf8(out);
}

// Accepts only all-digit text up to 0xFFFFFFFF and adds a fixed offset, so "1" gives
// "76561197960265729". Empty, signed, padded or larger input raises InvalidAnswer.
std::string account_id_to_steam_id(std::string_view account_id) {
  std::uint64_t id = 0;
  const char* end = account_id.data() + account_id.size();
  auto [ptr, ec] = std::from_chars(account_id.data(), end, id);
  if (account_id.empty() || ec != std::errc() || ptr != end || id > 0xFFFFFFFFull) {
    throw InvalidAnswer("account id is not a 32-bit decimal number");
  }
  return std::to_string(id + 76561197960265728ull);
}

// Builds the trade offer body at version 4 with "me" and "them" sides. Each side lists its assets
// in the given order, with an empty currency list and ready false. The asset fields keep whatever
// JSON types the OfferAsset holds.
nlohmann::json create_offer_dict(const std::vector<OfferAsset>& mine,
                                 const std::vector<OfferAsset>& theirs) {
  auto side = [](const std::vector<OfferAsset>& assets) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : assets) {
      list.push_back({{"appid", a.appid},
                      {"contextid", a.contextid},
                      {"amount", a.amount},
                      {"assetid", a.assetid}});
    }
    return nlohmann::json{
        {"assets", list}, {"currency", nlohmann::json::array()}, {"ready", false}};
  };
  return nlohmann::json{
      {"newversion", true}, {"version", 4}, {"me", side(mine)}, {"them", side(theirs)}};
}

}  // namespace corvane::community
