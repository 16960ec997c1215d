// The loopback guard is one-way and process-wide, so this executable is guarded from its
// start, as a sandbox bot is: no test here may run in a process that needs other addresses.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fakes/fake_server.h"
#include "net/http_client.h"

namespace corvane::net {
namespace {

using fakes::FakeServer;
using fakes::RecordedRequest;
using fakes::Reply;
using namespace std::chrono_literals;

// A client made before the guard, as one a process builds early: the guard binds it too.
HttpClient* g_early_client = nullptr;

class GuardOn : public ::testing::Environment {
 public:
  void SetUp() override {
    early_ = std::make_unique<HttpClient>();
    g_early_client = early_.get();
    ASSERT_FALSE(loopback_only());
    restrict_to_loopback();
  }
  void TearDown() override {
    g_early_client = nullptr;
    early_.reset();
  }

 private:
  std::unique_ptr<HttpClient> early_;
};

[[maybe_unused]] const auto* const g_guard = ::testing::AddGlobalTestEnvironment(new GuardOn);

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  r.timeout = 5s;
  return r;
}

// What a refused request looks like: NotSent (nothing was sent), counted once, and no key of
// the address in the error text.
void expect_refused(HttpClient& http, const Request& request, const std::string& secret = "") {
  const size_t before = refused_outside_loopback();
  try {
    const Response r = http.send(request);
    ADD_FAILURE() << request.url << " answered " << r.status;
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::NotSent) << request.url << ": " << e.what();
    if (!secret.empty()) {
      EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(refused_outside_loopback(), before + 1) << request.url;
}

TEST(LoopbackGuard, RefusesEveryOtherHostBeforeSending) {
  ASSERT_TRUE(loopback_only());
  FakeServer fake;  // listens on 127.0.0.1; a request that slips through could only land here
  fake.fallback([](const RecordedRequest&) { return Reply::json({{"ok", true}}); });
  const std::string port = std::to_string(fake.port());
  HttpClient http;
  const std::string refused[] = {
      "http://192.0.2.1/x",
      "https://csfloat.com/api/v1/listings",
      "https://api.telegram.org/botTOKEN/getUpdates",
      "http://127.0.0.2:" + port + "/x",             // loopback, but not the one address
      "http://127.0.0.1.example.com:" + port + "/",  // a name that starts like it
      "http://localhost.example.com:" + port + "/",
      "http://127.0.0.1@192.0.2.1:" + port + "/",  // the address as a user name
      "http://localhost:" + port + "@192.0.2.1/",
      "http://[::1]:" + port + "/",
      "http://0.0.0.0:" + port + "/",
      "not a url",
  };
  for (const auto& url : refused)
    expect_refused(http, get(url));
  EXPECT_TRUE(fake.requests().empty());

  // Every method, and with the key in the query: refused, and the key stays out of the text.
  Request post = get("https://market.csgo.com/api/v2/buy");
  post.method = Method::Post;
  post.query = {{"key", "MC-SECRET-KEY-123"}};
  post.json({{"id", 1}});
  expect_refused(http, post, "MC-SECRET-KEY-123");
  // A client made before the guard is bound by it too.
  ASSERT_NE(g_early_client, nullptr);
  expect_refused(*g_early_client, get("http://192.0.2.1/"));
}

TEST(LoopbackGuard, LoopbackStillWorksByAddressAndByName) {
  FakeServer fake;
  fake.on("GET", "/ping", [](const RecordedRequest&) { return Reply::json({{"pong", 1}}); });
  const std::string port = std::to_string(fake.port());
  const size_t refused = refused_outside_loopback();
  HttpClient http;
  for (const std::string& url :
       {"http://127.0.0.1:" + port + "/ping", "http://localhost:" + port + "/ping"}) {
    SCOPED_TRACE(url);
    try {
      EXPECT_EQ(http.send(get(url)).status, 200);
    } catch (const HttpError& e) {
      ADD_FAILURE() << e.what();
    }
  }
  EXPECT_EQ(g_early_client->send(get(fake.base_url() + "/ping")).status, 200);
  EXPECT_GE(fake.count("GET", "/ping"), 3u);
  EXPECT_EQ(refused_outside_loopback(), refused);
}

// The address check sees only the first address; a redirect elsewhere is stopped at the
// socket: no connection, counted, and a failure, never an answer.
TEST(LoopbackGuard, RedirectElsewhereIsRefusedAtTheSocket) {
  FakeServer fake, other;
  const std::string other_url = other.base_url() + "/landed";
  other.on("GET", "/landed", [](const RecordedRequest&) { return Reply::json({{"here", true}}); });
  for (const auto& [path, target] : std::initializer_list<std::pair<std::string, std::string>>{
           {"/away", "http://192.0.2.1/steal"},
           {"/away-https", "https://192.0.2.1/steal"},
           // loopback, but not the one address the guard lets through
           {"/away-loopback", "http://127.0.0.2:" + std::to_string(fake.port()) + "/steal"},
           {"/home", other_url}}) {
    fake.on("GET", path, [target](const RecordedRequest&) {
      Reply r = Reply::text("moved", 302);
      r.headers = {{"Location", target}};
      return r;
    });
  }
  HttpClient http;
  for (const char* path : {"/away", "/away-https", "/away-loopback"}) {
    SCOPED_TRACE(path);
    Request r = get(fake.base_url() + path);
    r.follow_redirects = true;
    const size_t before = refused_outside_loopback();
    EXPECT_THROW(
        {
          const Response res = http.send(r);
          ADD_FAILURE() << "answered " << res.status << " from " << res.effective_url;
        },
        HttpError);
    EXPECT_EQ(refused_outside_loopback(), before + 1);
    EXPECT_EQ(fake.count("GET", path), 1u);
  }
  // Without following, the redirect is an answer like any other.
  EXPECT_EQ(http.send(get(fake.base_url() + "/away")).status, 302);

  // A redirect to another server on 127.0.0.1 is followed.
  const size_t before = refused_outside_loopback();
  Request home = get(fake.base_url() + "/home");
  home.follow_redirects = true;
  const Response res = http.send(home);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.effective_url, other_url);
  EXPECT_EQ(other.count("GET", "/landed"), 1u);
  EXPECT_EQ(refused_outside_loopback(), before);
}

}  // namespace
}  // namespace corvane::net
