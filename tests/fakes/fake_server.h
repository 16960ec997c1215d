#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

  static Reply json(const nlohmann::json& value, int status = 200);
  static Reply text(std::string body, int status = 200);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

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
  // Replies served before the route's handler, one per request.
  void script(const std::string& method, const std::string& path, std::vector<Reply> replies);
  // A handler for every path that has no route of its own.
  void fallback(Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;
  size_t count(const std::string& method, const std::string& path) const;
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
  Handler fallback_;
  std::vector<RecordedRequest> log_;
};

}  // namespace corvane::fakes
