/*
 * Runs an HTTP server on a loopback port in a background thread and turns each request into a
 * RecordedRequest that dispatch logs and answers. dispatch first runs the before_each hook, then
 * takes a reply queued by script for that method and path, else the registered route, else the
 * fallback, and last applies any configured loss that delays, replaces or cuts the answer. Routes,
 * scripts, losses and the log share one mutex, which is held while they are read or changed but
 * not while a handler runs. Tests read back what arrived through requests(), count() and
 * state_changes().
 */
#include "fakes/fake_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace corvane::fakes {

namespace {

// '+' becomes a space and %XX becomes a byte, so "a%2Fb+c" gives "a/b c". A '%' without two hex
// digits after it is kept as is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() &&
               std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits on '&', then on the first '=': "a=1&&b&c=x=y" gives (a,1), (b,"") and (c,"x=y"). Empty
// pieces are dropped; order and repeats are kept.
std::vector<std::pair<std::string, std::string>> parse_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view item = text.substr(0, amp);
    if (!item.empty()) {
      auto eq = item.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(percent_decode(item), "");
      } else {
        out.emplace_back(percent_decode(item.substr(0, eq)), percent_decode(item.substr(eq + 1)));
      }
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return out;
}

// Header names are stored and looked up in lower case, so header("Content-Type") finds
// "content-type".
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::optional<std::string> RecordedRequest::param(const std::string& name) const {
  // Returns the first value of a repeated parameter; params() returns all of them in order.
  for (const auto& [k, v] : query) {
    if (k == name) return v;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::params(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : query) {
    if (k == name) out.push_back(v);
  }
  return out;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

nlohmann::json RecordedRequest::json() const {
  // With exceptions off, a malformed or empty body becomes JSON null instead of throwing, so
  // handlers see a non-object.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json() : parsed;
}

Reply Reply::json(const nlohmann::json& value, int status) {
  Reply r;
  r.status = status;
  r.body = value.dump();
  return r;
}

Reply Reply::text(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  // Only text replies set a content type here; json keeps the default that Reply carries.
  r.content_type = "text/plain; charset=utf-8";
  return r;
}

FakeServer::FakeServer() : server_(std::make_unique<httplib::Server>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    auto q = req.target.find('?');
    // The query is parsed from the raw target, keeping every pair in order, repeats included.
    if (q != std::string::npos) rec.query = parse_pairs(std::string_view(req.target).substr(q + 1));
    for (const auto& [k, v] : req.headers)
      rec.headers[lower(k)] = v;
    rec.body = req.body;
    // URL-encoded bodies also fill form. Multipart files are added afterwards, so a file part
    // overrides a field of the same name.
    if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
      for (auto& [k, v] : parse_pairs(req.body))
        rec.form[k] = v;
    }
    for (const auto& [name, file] : req.files)
      rec.form[name] = file.content;

    Reply reply = dispatch(rec);
    // A TimeOut loss sleeps here, after the handler has already run.
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers)
      res.set_header(k, v);
    if (reply.cut) {
      // A provider that fails at once: the headers promise a body that never comes.
      res.set_content_provider(reply.body.size() + 64, reply.content_type,
                               [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.set_content(reply.body, reply.content_type);
  };
  // One catch-all per verb hands every request to dispatch, which does the real routing.
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  server_->Put(".*", handle);
  server_->Patch(".*", handle);
  server_->Delete(".*", handle);

  // Without it every answer on a kept-alive connection waits for the delayed ACK (~40 ms).
  server_->set_tcp_nodelay(true);
  // stop() waits for idle kept-alive connections; a short timeout keeps teardown quick even
  // when a client outlives its fake.
  server_->set_keep_alive_timeout(1);
  // The OS picks the port on loopback; failing to bind throws.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits until the server listens, so base_url() can be used as soon as the constructor returns.
  while (!server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() {
  stop();
}

void FakeServer::stop() {
  // The joinable guard makes a second stop(), such as the destructor's, do nothing.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string FakeServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mu_);
  // Registering again replaces the handler. A path marked by on_change stays marked even if on()
  // later replaces its handler.
  routes_[{method, path}] = std::move(handler);
}

void FakeServer::on_change(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mu_);
  routes_[{method, path}] = std::move(handler);
  changing_.insert({method, path});
}

void FakeServer::lose_answers(const std::string& method, const std::string& path, Loss how,
                              int count, std::chrono::milliseconds late) {
  std::lock_guard lock(mu_);
  // Replaces any earlier loss for the route: count is how many answers are affected and late is
  // the TimeOut delay.
  losses_[{method, path}] = {how, count, late};
}

void FakeServer::script(const std::string& method, const std::string& path,
                        std::vector<Reply> replies) {
  std::lock_guard lock(mu_);
  // Appends, so replies are served first in, first out, after any scripted earlier.
  auto& queue = scripted_[{method, path}];
  for (auto& r : replies)
    queue.push_back(std::move(r));
}

void FakeServer::fallback(Handler handler) {
  std::lock_guard lock(mu_);
  fallback_ = std::move(handler);
}

void FakeServer::before_each(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  before_each_ = std::move(hook);
}

Reply FakeServer::dispatch(const RecordedRequest& request) {
  std::function<void()> before;
  {
    std::lock_guard lock(mu_);
    // The hook is copied under the lock and run outside it, so it may call the server's own
    // setters.
    before = before_each_;
  }
  if (before) before();
  Handler handler;
  const auto key = std::make_pair(request.method, request.path);
  {
    std::lock_guard lock(mu_);
    log_.push_back(request);
    // The request is logged before any reply is chosen, so scripted and unrouted requests appear
    // too. totals_ keeps counting after keep_last trims the log.
    log_.back().changes_state = changing_.count(key) > 0;
    ++totals_[key];
    if (keep_last_ > 0 && log_.size() > keep_last_) log_.pop_front();
    // A scripted reply wins over the route and bypasses loss handling.
    if (auto it = scripted_.find(key); it != scripted_.end() && !it->second.empty()) {
      Reply r = std::move(it->second.front());
      it->second.pop_front();
      return r;
    }
    if (auto it = routes_.find(key); it != routes_.end()) {
      handler = it->second;
    } else {
      handler = fallback_;
    }
  }
  // Outside the lock: a handler may read or change the fake's own state.
  if (!handler) return Reply::json({{"error", "no route"}}, 404);
  Reply reply = handler(request);
  std::lock_guard lock(mu_);
  auto loss = losses_.find(key);
  // Losses apply after the handler, so a lost answer still changed state: a buy whose answer is
  // cut has still bought. A loss affects `left` answers, then stops.
  if (loss == losses_.end() || loss->second.left <= 0) return reply;
  --loss->second.left;
  switch (loss->second.how) {
    case Loss::TimeOut:
      reply.delay = loss->second.late;
      break;
    case Loss::BadGateway:
      reply = Reply::text("<html><body><h1>502 Bad Gateway</h1></body></html>", 502);
      reply.content_type = "text/html; charset=utf-8";
      break;
    case Loss::Cut:
      reply.cut = true;
      break;
  }
  return reply;
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(mu_);
  return {log_.begin(), log_.end()};
}

// 0 keeps everything; a smaller limit trims the oldest entries at once.
void FakeServer::keep_last(size_t n) {
  std::lock_guard lock(mu_);
  keep_last_ = n;
  while (keep_last_ > 0 && log_.size() > keep_last_)
    log_.pop_front();
}

std::vector<RecordedRequest> FakeServer::requests(const std::string& method,
                                                  const std::string& path) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : log_) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

size_t FakeServer::count(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mu_);
  // Reads totals_, so the count survives keep_last trimming; only clear_requests resets it.
  const auto it = totals_.find({method, path});
  return it == totals_.end() ? 0 : it->second;
}

std::vector<RecordedRequest> FakeServer::state_changes() const {
  std::lock_guard lock(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : log_) {
    if (r.changes_state) out.push_back(r);
  }
  return out;
}

void FakeServer::clear_requests() {
  std::lock_guard lock(mu_);
  log_.clear();
  totals_.clear();
}

}  // namespace corvane::fakes
