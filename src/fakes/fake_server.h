#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace corvane::fakes {

// One request as the fake received it.
struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;  // in arrival order, repeats kept
  std::map<std::string, std::string> headers;              // names lower-cased
  std::string body;
  std::map<std::string, std::string> form;  // url-encoded or multipart fields of the body
  bool changes_state = false;               // sent to a route registered with on_change

  // The first value of a query key, if any.
  std::optional<std::string> param(const std::string& name) const;
  std::vector<std::string> params(const std::string& name) const;
  std::optional<std::string> header(const std::string& name) const;
  nlohmann::json json() const;  // the body as JSON, null when it is not
};

struct Reply {
  int status = 200;
  std::string body;
  // With a charset the test server leaves answers uncompressed: brotli of megabytes is slow.
  std::string content_type = "application/json; charset=utf-8";
  std::chrono::milliseconds delay{0};
  std::vector<std::pair<std::string, std::string>> headers;
  // The status line and headers go out, then the connection closes before the body.
  bool cut = false;

  static Reply json(const nlohmann::json& value, int status = 200);
  static Reply text(std::string body, int status = 200);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// How an answer is lost after the request was carried out.
enum class Loss {
  TimeOut,     // answered only after `late`: a client with a shorter time-out gives up first
  BadGateway,  // a proxy's 502 page in place of the answer
  Cut,         // the connection closes in the middle of the answer
};

// An HTTP server on 127.0.0.1 with a port chosen by the system. Routes are exact
// method + path pairs; scripted replies of a route are served first, in order, then its
// handler; anything else answers 404. Every request is recorded.
class FakeServer {
 public:
  FakeServer();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::string base_url() const;  // "http://127.0.0.1:<port>"
  int port() const { return port_; }

  void on(const std::string& method, const std::string& path, Handler handler);
  // A route whose requests change state: each is flagged (RecordedRequest::changes_state).
  void on_change(const std::string& method, const std::string& path, Handler handler);
  // The next `count` requests of the route are carried out by its handler, then their answer
  // is lost as `how` says. Scripted replies still go first (and are not lost).
  void lose_answers(const std::string& method, const std::string& path, Loss how, int count = 1,
                    std::chrono::milliseconds late = std::chrono::seconds(1));
  // Replies served before the route's handler, one per request.
  void script(const std::string& method, const std::string& path, std::vector<Reply> replies);
  // A handler for every path that has no route of its own.
  void fallback(Handler handler);
  // Runs before every request is looked at, outside the server's own lock: whatever the
  // service knows by the time it answers (a world that moves with its clock) is brought up to
  // date first.
  void before_each(std::function<void()> hook);

  std::vector<RecordedRequest> requests() const;
  // Keeps only the newest `n` requests (0: all): a server that runs for hours must not grow
  // without end. count() still counts every request.
  void keep_last(size_t n);
  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;
  // Every request of the route so far, also those keep_last has let go.
  size_t count(const std::string& method, const std::string& path) const;
  // Every request that was sent to a state-changing route, in arrival order.
  std::vector<RecordedRequest> state_changes() const;
  void clear_requests();

  // Stops answering; later requests are refused at the socket. Idempotent.
  void stop();

 private:
  Reply dispatch(const RecordedRequest& request);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::map<std::pair<std::string, std::string>, std::deque<Reply>> scripted_;
  std::set<std::pair<std::string, std::string>> changing_;
  struct Losses {
    Loss how = Loss::TimeOut;
    int left = 0;
    std::chrono::milliseconds late{0};
  };
  std::map<std::pair<std::string, std::string>, Losses> losses_;
  Handler fallback_;
  std::function<void()> before_each_;
  std::deque<RecordedRequest> log_;
  size_t keep_last_ = 0;
  std::map<std::pair<std::string, std::string>, size_t> totals_;
};

}  // namespace corvane::fakes
