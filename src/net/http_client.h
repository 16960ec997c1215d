#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::utils {
class StopFlag;
}

namespace corvane::net {

enum class Method { Get, Post, Patch, Put, Delete };
const char* method_name(Method m);

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct MultipartPart {
  std::string name;
  std::string data;
  std::string filename;      // empty: a plain field
  std::string content_type;  // empty: libcurl's default
};

struct Request {
  Method method = Method::Get;
  std::string url;  // base address and path, without the query
  Pairs query;      // added to the url, escaped; repeated names are kept
  Pairs headers;
  std::optional<std::string> body;  // sent as is with `content_type`
  std::string content_type;
  std::vector<MultipartPart> multipart;  // used when not empty, instead of `body`
  std::chrono::milliseconds timeout{10'000};
  bool follow_redirects = false;
  utils::StopFlag* cancel = nullptr;  // a raised flag aborts the transfer at once

  Request& json(const nlohmann::json& value);
  Request& form(const Pairs& fields);
};

struct Response {
  long status = 0;
  std::string body;
  Pairs headers;  // names lower-cased, in arrival order (final response only)
  std::string effective_url;

  bool ok() const { return status >= 200 && status < 300; }
  std::optional<std::string> header(std::string_view name) const;
  // The body as JSON; nullopt when it is not JSON.
  std::optional<nlohmann::json> json() const;
};

// A request that got no HTTP answer. The text names the address with any credential in the
// query masked. Only NotSent proves that the server never saw the request (no connection, no
// name, no TLS handshake); after any other kind the request may have been carried out.
class HttpError : public std::runtime_error {
 public:
  enum class Kind { NotSent, Transport, Timeout, Cancelled, TooLarge };
  HttpError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A short reason for an error, with no address in it: "time-out", "no connection", ...
std::string failure_reason(const HttpError& e);

struct Cookie {
  std::string domain;  // as libcurl keeps it; a leading "." means subdomains too
  std::string path = "/";
  std::string name;
  std::string value;
  bool secure = false;
  long long expires = 0;  // epoch seconds, 0 for a session cookie
};

// Far above the largest real answer (the bulk price lists are a few MB); a larger one, after
// decompression, fails the request instead of filling memory.
inline constexpr size_t MAX_ANSWER_BYTES = 64u << 20;

struct ClientOptions {
  std::string ca_file;  // the only trusted bundle; empty: libcurl's default bundle
  size_t max_answer_bytes = MAX_ANSWER_BYTES;
  std::string user_agent = "corvane";
  bool cookies = false;  // keep a cookie jar for this client
};

// One HTTP client: connections, TLS sessions and DNS answers are shared by every
// request it sends, from any thread. With `cookies` it is also one browser session.
class HttpClient {
 public:
  explicit HttpClient(ClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Throws HttpError when no HTTP answer arrived; any HTTP status is a Response.
  Response send(const Request& request);

  std::vector<Cookie> cookies() const;
  void set_cookie(const Cookie& cookie);
  void clear_cookies();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// From the first call on, every client of this process refuses a request whose address is not
// 127.0.0.1 or "localhost" (HttpError NotSent, before any name lookup) and any connection to
// another address than 127.0.0.1 (a redirect, a "localhost" that resolves elsewhere). There is no
// way back: the sandbox calls it before its first request.
void restrict_to_loopback();
// Whether `url` names this machine as the guard above allows it (127.0.0.1 or "localhost").
bool is_loopback_url(const std::string& url);
bool loopback_only();
// Requests refused so far for going elsewhere.
size_t refused_outside_loopback();

// Builds "url?name=value&..." with every name and value escaped.
std::string build_url(const std::string& url, const Pairs& query);
std::string url_escape(std::string_view text);

}  // namespace corvane::net
