/*
 * Sends HTTP requests through libcurl and reports each failure as an HttpError whose kind callers
 * can tell apart. HttpClient::send borrows a pooled easy handle from Impl, configures it from the
 * Request and runs it through perform (a multi-handle loop when a stop flag is given). The handle
 * goes back to the pool only after a successful transfer. All handles share DNS results, TLS
 * sessions and, optionally, one cookie jar through a curl share guarded by per-kind mutexes. A
 * process-wide loopback switch, once set, refuses every URL and socket not aimed at this machine.
 * The cookie helpers read and write the shared jar through a borrowed handle.
 */
#include "net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include <atomic>
#include <mutex>

#include "net/masking.h"
#include "utils/clock.h"
#include "utils/text.h"

namespace corvane::net {

// The trailing return covers values outside the enum, which the switch does not match.
const char* method_name(Method m) {
  switch (m) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Patch:
      return "PATCH";
    case Method::Put:
      return "PUT";
    case Method::Delete:
      return "DELETE";
  }
  return "GET";
}

// dump() with no indent gives compact JSON. send adds content_type as a header only on its
// plain-body path.
Request& Request::json(const nlohmann::json& value) {
  body = value.dump();
  content_type = "application/json";
  return *this;
}

// Fields are joined in the given order, and spaces become %20, not "+". For example,
// {("a","1"),("b","x y")} gives "a=1&b=x%20y". An empty list gives an empty body.
Request& Request::form(const Pairs& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += url_escape(name);
    out += '=';
    out += url_escape(value);
  }
  body = std::move(out);
  content_type = "application/x-www-form-urlencoded";
  return *this;
}

// on_header stores names lower-cased, so the asked name is lowered too and matching ignores case.
// Of repeated headers, the first one stored wins.
std::optional<std::string> Response::header(std::string_view name) const {
  const std::string lower = utils::lower_ascii(name);
  for (const auto& [n, v] : headers) {
    if (n == lower) return v;
  }
  return std::nullopt;
}

// Parses without exceptions; a malformed or empty body gives nullopt.
std::optional<nlohmann::json> Response::json() const {
  auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// Every byte except ASCII letters, digits and - _ . ~ becomes %XX in upper-case hex, one escape
// per byte. So "/" gives "%2F", and the UTF-8 bytes C3 A9 give "%C3%A9".
std::string url_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

std::string build_url(const std::string& url, const Pairs& query) {
  if (query.empty()) return url;
  std::string out = url;
  out += url.find('?') == std::string::npos ? '?' : '&';
  bool first = true;
  for (const auto& [name, value] : query) {
    if (!first) out += '&';
    first = false;
    out += url_escape(name);
    out += '=';
    out += url_escape(value);
  }
  return out;
}

namespace {

struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

struct CurlMultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using MultiPtr = std::unique_ptr<CURLM, CurlMultiDeleter>;

struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
using MimePtr = std::unique_ptr<curl_mime, MimeDeleter>;

// Per-transfer state that the three callbacks reach through their user pointer; it lives on send's
// stack for one call.
struct Transfer {
  Response* response;
  utils::StopFlag* cancel;
  // Ceiling on the stored body size. too_large records that on_body, not the network, ended the
  // transfer.
  size_t max_bytes;
  bool too_large = false;
};

// Returning fewer bytes than given makes libcurl fail the transfer with a write error; too_large
// lets send report TooLarge instead. For example, with a 1000-byte limit and 900 bytes stored, a
// 200-byte chunk gives 1100 and aborts, and none of that chunk is kept.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->response->body.size() + size * n > t->max_bytes) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->response->body.append(data, size * n);
  return size * n;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  // A new status line starts a new response (redirect, 100 Continue): keep only the last.
  if (line.starts_with("HTTP/")) {
    t->response->headers.clear();
    return size * n;
  }
  // Lines without a colon, such as the blank line ending the headers, are skipped.
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  // Names are stored lower-cased, which Response::header relies on.
  std::string name = utils::lower_ascii(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  // Strips the CR LF ending and any trailing spaces.
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  // Large answers (bulk price lists) would otherwise grow the body in small steps.
  if (name == "content-length") {
    unsigned long long length = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // Only a value made entirely of digits counts. The reservation is capped at max_bytes, so an
    // inflated length never reserves more than the limit.
    if (ec == std::errc() && ptr == value.data() + value.size()) {
      t->response->body.reserve(std::min<unsigned long long>(length, t->max_bytes));
    }
  }
  t->response->headers.emplace_back(std::move(name), std::string(value));
  return size * n;
}

// A non-zero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which send maps to
// Cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (t->cancel && t->cancel->stop_requested()) ? 1 : 0;
}

// A leading dot in the domain turns the include-subdomains field on, and an empty path becomes
// "/". So domain ".host" yields ".host\tTRUE\t/\t...".
std::string cookie_line(const Cookie& c) {
  // Netscape cookie-file format, which libcurl accepts through CURLOPT_COOKIELIST.
  bool subdomains = !c.domain.empty() && c.domain.front() == '.';
  return fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}", c.domain, subdomains ? "TRUE" : "FALSE",
                     c.path.empty() ? "/" : c.path, c.secure ? "TRUE" : "FALSE", c.expires, c.name,
                     c.value);
}

// Splits on the first six tabs and keeps the rest, tabs included, as the value; fewer than six
// tabs gives nullopt. The 10-character "#HttpOnly_" marker is removed from the domain. Field f[1]
// is not read, and a non-numeric expiry reads as 0.
std::optional<Cookie> parse_cookie_line(std::string_view line) {
  std::array<std::string_view, 7> f{};
  size_t field = 0;
  while (field < 6) {
    auto tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    f[field++] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  f[6] = line;
  Cookie c;
  std::string_view domain = f[0];
  if (domain.starts_with("#HttpOnly_")) domain.remove_prefix(10);
  c.domain = std::string(domain);
  c.path = std::string(f[2]);
  c.secure = f[3] == "TRUE";
  c.expires = std::atoll(std::string(f[4]).c_str());
  c.name = std::string(f[5]);
  c.value = std::string(f[6]);
  return c;
}

}  // namespace

// Owns the curl share and the idle-handle pool; every thread calling send goes through the same
// instance.
struct HttpClient::Impl {
  ClientOptions options;
  CURLSH* share = nullptr;
  // One mutex per kind of shared data, indexed by the curl_lock_data value that libcurl passes to
  // lock and unlock.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // Finished handles keep their connections open; the next request on any thread reuses them.
  std::mutex pool_mu;
  struct Pooled {
    EasyPtr handle;
    bool cookie_engine = false;  // a reset keeps the engine that one transfer switched on
    // Drives the cancellable transfers of this handle; kept, so its connections are reused.
    // Declared after `handle`: it is cleaned up first, with no transfer attached.
    MultiPtr multi;
  };
  std::vector<Pooled> pool;

  // libcurl calls these around each access to shared data. The access mode is ignored, so readers
  // also exclude each other.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->locks[static_cast<size_t>(data)].unlock();
  }

  // DNS results and TLS sessions are always shared; cookies are shared only when options.cookies
  // is set.
  explicit Impl(ClientOptions o) : options(std::move(o)) {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (options.cookies) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }

  ~Impl() {
    pool.clear();  // handles first: they still point at the share
    curl_share_cleanup(share);
  }

  // A pooled handle is reset, which clears its per-request options, and prepare then restores the
  // client-wide ones. The pool lock is released before a new handle is created, and a failed
  // curl_easy_init throws Transport.
  Pooled take() {
    {
      std::lock_guard guard(pool_mu);
      if (!pool.empty()) {
        Pooled p = std::move(pool.back());
        pool.pop_back();
        curl_easy_reset(p.handle.get());
        prepare(p.handle.get());
        return p;
      }
    }
    Pooled p;
    p.handle = EasyPtr(curl_easy_init());
    if (!p.handle) throw HttpError(HttpError::Kind::Transport, "curl_easy_init failed");
    prepare(p.handle.get());
    return p;
  }

  void give_back(Pooled p) {
    std::lock_guard guard(pool_mu);
    // At most 16 idle handles are kept; a returned handle beyond that is destroyed along with its
    // connections.
    if (pool.size() < 16) pool.push_back(std::move(p));
  }

  // An empty ACCEPT_ENCODING lets libcurl offer every encoding it supports and decode the answer
  // itself. NOSIGNAL keeps libcurl from using signals for timeouts, which matters with handles on
  // several threads.
  void prepare(CURL* h) const {
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (!options.user_agent.empty())
      curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
    if (!options.ca_file.empty()) {
      curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
      // The pinned bundle alone: not the system's certificate folder beside it.
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
  }
};

HttpClient::HttpClient(ClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
HttpClient::~HttpClient() = default;

namespace {

// How often a cancellable transfer looks at its stop flag while nothing arrives. libcurl's
// own progress callback runs only about once a second on an idle connection, too slow for a
// long poll that a stop must cut short.
constexpr int kCancelCheckMs = 50;

// Without a stop flag this is a plain blocking transfer. With one, the handle runs on its own
// multi handle: the flag is checked before each step and each wait lasts at most kCancelCheckMs,
// so a stop is noticed within about 50 ms. If no multi handle can be made or attached, the
// transfer falls back to the blocking call, where only on_progress can cancel it.
CURLcode perform(CURL* h, MultiPtr& multi, const utils::StopFlag* cancel) {
  if (!cancel) return curl_easy_perform(h);
  if (!multi) multi.reset(curl_multi_init());
  if (!multi) return curl_easy_perform(h);
  CURLM* m = multi.get();
  if (curl_multi_add_handle(m, h) != CURLM_OK) return curl_easy_perform(h);
  CURLcode rc = CURLE_OK;
  for (;;) {
    if (cancel->stop_requested()) {
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    if (curl_multi_perform(m, &running) != CURLM_OK) {
      rc = CURLE_SEND_ERROR;
      break;
    }
    bool done = false;
    int left = 0;
    // Drains every queued message and keeps the result that belongs to this handle.
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
        rc = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    if (running == 0) {
      rc = CURLE_RECV_ERROR;  // ended without a result: never seen, but never a hang either
      break;
    }
    if (curl_multi_poll(m, nullptr, 0, kCancelCheckMs, nullptr) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
  }
  // Removing an unfinished transfer aborts it and closes its connection.
  curl_multi_remove_handle(m, h);
  return rc;
}

}  // namespace

namespace {

// Only restrict_to_loopback writes this flag, and only true, so once set it holds for the rest of
// the process.
std::atomic<bool> g_loopback_only{false};
std::atomic<size_t> g_refused_outside{0};

}  // namespace

bool is_loopback_url(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return false;
  char* host = nullptr;
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host &&
            (std::string_view(host) == "127.0.0.1" || std::string_view(host) == "localhost");
  curl_free(host);
  curl_url_cleanup(u);
  return ok;
}

namespace {

// The last guard: whatever the address, a socket goes nowhere but 127.0.0.1.
curl_socket_t open_loopback_socket(void*, curlsocktype, curl_sockaddr* address) {
  const bool loopback = address->family == AF_INET &&
                        reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr.s_addr ==
                            htonl(INADDR_LOOPBACK);
  if (!loopback) {
    g_refused_outside.fetch_add(1);
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

}  // namespace

void restrict_to_loopback() {
  g_loopback_only.store(true);
}

bool loopback_only() {
  return g_loopback_only.load();
}

size_t refused_outside_loopback() {
  return g_refused_outside.load();
}

// The loopback check runs before a handle is borrowed, so a refused URL throws NotSent without
// touching the pool. Each refusal, here or in the socket callback, is counted.
Response HttpClient::send(const Request& request) {
  const std::string url = build_url(request.url, request.query);
  const bool loopback = g_loopback_only.load();
  if (loopback && !is_loopback_url(url)) {
    g_refused_outside.fetch_add(1);
    throw HttpError(HttpError::Kind::NotSent,
                    "refused: only 127.0.0.1 may be reached here (" + mask_url(url) + ")");
  }
  Impl::Pooled pooled = impl_->take();
  CURL* h = pooled.handle.get();
  if (loopback) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_loopback_socket);
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);  // "localhost" is 127.0.0.1
    // Nothing travels further than this machine: compressing answers would only cost time.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);
  }
  // The jar is shared, but each handle's engine is switched on once, by its first transfer:
  // libcurl keeps the setting across resets and would leak a repeated one.
  if (impl_->options.cookies && !pooled.cookie_engine) {
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    pooled.cookie_engine = true;
  }

  Response response;
  // response and transfer live in this frame; the callbacks write into them until perform returns.
  Transfer transfer{&response, request.cancel, impl_->options.max_answer_bytes};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // This machine is reached directly, whatever the proxy variables say: a proxy would refuse
  // it or, worse, see what is sent. Elsewhere libcurl follows them as usual.
  curl_easy_setopt(h, CURLOPT_PROXY, loopback || is_loopback_url(url) ? "" : nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  // A zero timeout means no limit for libcurl.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  // Only cancellable requests get progress callbacks. The reset in take turns them off again for
  // the next request.
  if (request.cancel) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  }

  SlistPtr headers;
  auto add_header = [&](const std::string& line) {
    // Appending may return a new list head, so ownership moves to whatever curl_slist_append
    // returns.
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  };
  for (const auto& [name, value] : request.headers)
    add_header(name + ": " + value);

  MimePtr mime;
  const bool has_body = request.body.has_value() || !request.multipart.empty();
  switch (request.method) {
    case Method::Get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Post:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      break;
    default:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_name(request.method));
      break;
  }
  // Multipart takes precedence over a plain body, and curl_mime_data copies each part's bytes.
  // MIMEPOST implies POST, so any other method is forced by name.
  if (!request.multipart.empty()) {
    mime.reset(curl_mime_init(h));
    for (const auto& part : request.multipart) {
      curl_mimepart* p = curl_mime_addpart(mime.get());
      curl_mime_name(p, part.name.c_str());
      curl_mime_data(p, part.data.data(), part.data.size());
      if (!part.filename.empty()) curl_mime_filename(p, part.filename.c_str());
      if (!part.content_type.empty()) curl_mime_type(p, part.content_type.c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    if (request.method != Method::Post) {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_name(request.method));
    }
  } else if (has_body) {
    // POSTFIELDS would switch the method to POST, so a GET with a body keeps its method by name.
    if (request.method == Method::Get) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    // POSTFIELDS does not copy the data; request.body outlives the transfer because send returns
    // only after perform.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    if (!request.content_type.empty()) add_header("Content-Type: " + request.content_type);
  } else if (request.method == Method::Post) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }
  // libcurl would otherwise wait a second for "100 Continue" on larger bodies.
  add_header("Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  // libcurl fills this with a more specific message than curl_easy_strerror, and it is preferred
  // for the error text.
  std::array<char, CURL_ERROR_SIZE> error{};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error.data());

  CURLcode rc = perform(h, pooled.multi, request.cancel);
  // The error buffer, header list and mime point at locals of this call. They are detached before
  // those locals go away, since the handle outlives them in the pool.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_MIMEPOST, nullptr);
  if (rc != CURLE_OK) {
    HttpError::Kind kind = HttpError::Kind::Transport;
    switch (rc) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
        kind = HttpError::Kind::NotSent;
        break;
      case CURLE_OPERATION_TIMEDOUT:
        kind = HttpError::Kind::Timeout;
        break;
      case CURLE_ABORTED_BY_CALLBACK:
        kind = HttpError::Kind::Cancelled;
        break;
      default:
        break;
    }
    // TooLarge replaces whatever code libcurl gave for the aborted write.
    if (transfer.too_large) kind = HttpError::Kind::TooLarge;
    std::string reason = transfer.too_large
                             ? fmt::format("answer larger than {} bytes", transfer.max_bytes)
                         : error[0] != '\0' ? std::string(error.data())
                                            : curl_easy_strerror(rc);
    // A failed handle may hold a broken connection; let it go.
    throw HttpError(kind, fmt::format("{} {}: {}", method_name(request.method), mask_url(url),
                                      mask_url(reason)));
  }
  // Any completed transfer returns normally whatever its status, 4xx and 5xx included; callers
  // read status.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  // With redirects followed, this is the final address reached.
  if (effective) response.effective_url = effective;
  impl_->give_back(std::move(pooled));
  return response;
}

// Short texts for users. Transport, and any kind not listed, reads "connection lost".
std::string failure_reason(const HttpError& e) {
  switch (e.kind()) {
    case HttpError::Kind::NotSent:
      return "no connection";
    case HttpError::Kind::Timeout:
      return "time-out";
    case HttpError::Kind::Cancelled:
      return "cancelled";
    case HttpError::Kind::TooLarge:
      return "answer too large";
    case HttpError::Kind::Transport:
      break;
  }
  return "connection lost";
}

// Every pooled handle sees the shared jar, so borrowing any one is enough to read it. Lines that
// fail to parse are skipped, and the result is empty when cookies are off.
std::vector<Cookie> HttpClient::cookies() const {
  std::vector<Cookie> out;
  if (!impl_->options.cookies) return out;
  Impl::Pooled h = impl_->take();
  curl_slist* list = nullptr;
  curl_easy_getinfo(h.handle.get(), CURLINFO_COOKIELIST, &list);
  for (curl_slist* it = list; it; it = it->next) {
    if (auto c = parse_cookie_line(it->data)) out.push_back(std::move(*c));
  }
  curl_slist_free_all(list);
  impl_->give_back(std::move(h));
  return out;
}

// Adds one cookie to the shared jar by feeding it a Netscape-format line; does nothing when
// cookies are off.
void HttpClient::set_cookie(const Cookie& cookie) {
  if (!impl_->options.cookies) return;
  Impl::Pooled h = impl_->take();
  curl_easy_setopt(h.handle.get(), CURLOPT_COOKIELIST, cookie_line(cookie).c_str());
  impl_->give_back(std::move(h));
}

void HttpClient::clear_cookies() {
  if (!impl_->options.cookies) return;
  Impl::Pooled h = impl_->take();
  // "ALL" erases every cookie the jar holds in memory.
  curl_easy_setopt(h.handle.get(), CURLOPT_COOKIELIST, "ALL");
  impl_->give_back(std::move(h));
}

}  // namespace corvane::net
