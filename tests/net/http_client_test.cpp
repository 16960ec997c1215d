/*
 * Tests the HTTP client against a local fake server: query and header encoding, every body kind,
 * and status codes handled as answers. Transport failures throw typed errors with credentials
 * masked in the message. The tests also cover the answer-size cap, cancelling through a stop flag,
 * a cookie jar kept per client, one client shared by several threads, and bypassing proxy
 * variables for loopback. The small helpers at the top build requests with only a method and a URL
 * set. The last test checks the URL masking function by itself.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_server.h"
#include "net/masking.h"
#include "utils/clock.h"

namespace corvane::net {
namespace {

using fakes::FakeServer;
using fakes::RecordedRequest;
using fakes::Reply;
using namespace std::chrono_literals;

// Every field other than method and URL keeps its default.
Request make(Method method, std::string url) {
  Request r;
  r.method = method;
  r.url = std::move(url);
  return r;
}

Request get(std::string url) {
  return make(Method::Get, std::move(url));
}

MultipartPart field(std::string name, std::string data) {
  MultipartPart p;
  p.name = std::move(name);
  p.data = std::move(data);
  return p;
}

TEST(HttpClient, SendsQueryHeadersAndReadsTheAnswer) {
  FakeServer fake;
  fake.on("GET", "/v1/items", [](const RecordedRequest&) {
    Reply r = Reply::json({{"ok", true}}, 201);
    r.headers = {{"X-Trace", "abc"}};
    return r;
  });
  HttpClient http;
  Request req;
  req.url = fake.base_url() + "/v1/items";
  // The key is repeated and the values hold '|', '&' and spaces, so both values must reach the
  // server in order and unchanged after encoding.
  req.query = {{"list_hash_name[]", "AK-47 | Redline (Field-Tested)"},
               {"list_hash_name[]", "M4A1-S & Co"},
               {"key", "k"}};
  req.headers = {{"Authorization", "abc"}};
  Response res = http.send(req);

  EXPECT_EQ(res.status, 201);
  EXPECT_TRUE(res.ok());
  // Header names are looked up without regard to case: the reply sets X-Trace and the test reads
  // x-trace.
  EXPECT_EQ(res.header("x-trace"), "abc");
  ASSERT_TRUE(res.json().has_value());
  EXPECT_EQ((*res.json())["ok"], true);

  auto got = fake.requests("GET", "/v1/items");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].params("list_hash_name[]"),
            (std::vector<std::string>{"AK-47 | Redline (Field-Tested)", "M4A1-S & Co"}));
  EXPECT_EQ(got[0].header("authorization"), "abc");
}

TEST(HttpClient, SendsEveryKindOfBody) {
  FakeServer fake;
  fake.fallback([](const RecordedRequest&) { return Reply::json({}); });
  HttpClient http;
  const std::string base = fake.base_url();

  Request json_req = make(Method::Post, base + "/json");
  // The json helper sets the content type, which the server sees as application/json.
  json_req.json({{"items", {{{"item_id", "123"}, {"price", 12340}}}}});
  http.send(json_req);

  Request form_req = make(Method::Post, base + "/form");
  // A space and an '&' inside a value must be encoded so they do not split the field.
  form_req.form({{"sessionid", "a b&c"}, {"steamid", "7656"}});
  http.send(form_req);

  Request multi_req = make(Method::Post, base + "/multipart");
  // The fake decodes multipart fields into the same form map as URL-encoded bodies, so both are
  // read the same way.
  multi_req.multipart = {field("price", "1234"), field("note", "x=y")};
  http.send(multi_req);

  Request patch_req = make(Method::Patch, base + "/patch");
  patch_req.json({{"price", 5}});
  http.send(patch_req);
  http.send(make(Method::Delete, base + "/delete"));
  // A POST with no body set sends an empty body.
  http.send(make(Method::Post, base + "/empty"));

  auto all = fake.requests();
  // Requests are recorded in the order they were sent, which the index checks below rely on.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0].json()["items"][0]["price"], 12340);
  EXPECT_EQ(all[0].header("content-type"), "application/json");
  EXPECT_EQ(all[1].form.at("sessionid"), "a b&c");
  EXPECT_EQ(all[2].form.at("price"), "1234");
  EXPECT_EQ(all[2].form.at("note"), "x=y");
  EXPECT_EQ(all[3].method, "PATCH");
  EXPECT_EQ(all[3].json()["price"], 5);
  EXPECT_EQ(all[4].method, "DELETE");
  EXPECT_EQ(all[5].method, "POST");
  EXPECT_TRUE(all[5].body.empty());
}

TEST(HttpClient, HttpErrorStatusesAndNonJsonAreAnswersNotExceptions) {
  FakeServer fake;
  // The reply is HTML with status 502: a non-2xx status and a body that is not JSON.
  fake.script("GET", "/x", {Reply::text("<html>oops</html>", 502)});
  HttpClient http;
  Response res = http.send(get(fake.base_url() + "/x"));
  EXPECT_EQ(res.status, 502);
  EXPECT_FALSE(res.ok());
  // When the body does not parse, json() gives an empty optional instead of throwing.
  EXPECT_FALSE(res.json().has_value());
}

TEST(HttpClient, FailuresThrowWithTheCredentialMasked) {
  FakeServer fake;
  fake.on("GET", "/slow", [](const RecordedRequest&) {
    Reply r = Reply::json({});
    r.delay = 600ms;
    return r;
  });
  HttpClient http;
  Request slow = get(fake.base_url() + "/slow");
  // The 100 ms timeout ends the wait long before the 600 ms delay.
  slow.timeout = 100ms;
  slow.query = {{"key", "SECRETKEY123"}};
  try {
    http.send(slow);
    FAIL() << "no time-out";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::Timeout);
    EXPECT_EQ(std::string(e.what()).find("SECRETKEY123"), std::string::npos) << e.what();
    // Only the credential's value is masked; the parameter name stays in the message.
    EXPECT_NE(std::string(e.what()).find("key=***"), std::string::npos) << e.what();
  }

  const std::string closed = fake.base_url();
  // Once the server stops, the port refuses connections, so the request fails before anything is
  // sent.
  fake.stop();
  // The path carries a bot token of the id:secret form, which must be masked as well.
  Request refused = get(closed + "/bot123456:AAsecretTOKEN/sendMessage");
  try {
    http.send(refused);
    FAIL() << "no error";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::NotSent) << "a refused connection never reached anyone";
    EXPECT_EQ(std::string(e.what()).find("AAsecretTOKEN"), std::string::npos) << e.what();
  }
}

TEST(HttpClient, AnAnswerLargerThanTheCapFailsTheRequest) {
  FakeServer fake;
  // The body is 5000 bytes, larger than the first cap of 4096 and equal to the second.
  const std::string big(5000, 'x');
  fake.on("GET", "/big", [&](const RecordedRequest&) { return Reply::text(big); });
  ClientOptions small;
  small.max_answer_bytes = 4096;
  HttpClient http(small);
  try {
    http.send(get(fake.base_url() + "/big"));
    FAIL() << "an oversized answer was accepted";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::TooLarge) << e.what();
  }
  ClientOptions roomy;
  roomy.max_answer_bytes = 5000;
  HttpClient http2(roomy);
  // An answer exactly as large as the cap is accepted, so the limit includes its own value.
  EXPECT_EQ(http2.send(get(fake.base_url() + "/big")).body.size(), 5000u);
}

TEST(HttpClient, ARaisedStopFlagCutsALongRequestShort) {
  FakeServer fake;
  fake.on("GET", "/poll", [](const RecordedRequest&) {
    Reply r = Reply::json({});
    r.delay = 1500ms;
    return r;
  });
  HttpClient http;
  utils::StopFlag stop;
  // The flag is raised from another thread after 50 ms, while send is still waiting for the reply.
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  Request req = get(fake.base_url() + "/poll");
  // The 30 s timeout cannot be what ends the wait, so only the cancel can end it in time.
  req.timeout = 30s;
  req.cancel = &stop;
  auto started = std::chrono::steady_clock::now();
  try {
    http.send(req);
    FAIL() << "not cancelled";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::Cancelled);
  }
  stopper.join();
  // 1400 ms is under the 1500 ms reply delay, so passing shows the flag cut the wait short rather
  // than the reply ending it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1400ms);
}

TEST(HttpClient, CookieJarKeepsSessionCookiesPerClient) {
  FakeServer fake;
  fake.on("GET", "/login", [](const RecordedRequest&) {
    Reply r = Reply::json({});
    // The cookie value is percent-encoded; the jar must keep it as sent, not decoded.
    r.headers = {{"Set-Cookie", "steamLoginSecure=7656%7C%7Ctok; Path=/; HttpOnly"}};
    return r;
  });
  fake.on("GET", "/me", [](const RecordedRequest&) { return Reply::json({}); });

  ClientOptions with_jar;
  with_jar.cookies = true;
  HttpClient session(with_jar);
  // A client without a jar ignores Set-Cookie and sends no cookie header.
  HttpClient plain;
  session.send(get(fake.base_url() + "/login"));
  plain.send(get(fake.base_url() + "/login"));
  Cookie extra;
  extra.domain = "127.0.0.1";
  extra.name = "sessionid";
  extra.value = "abc";
  // A cookie set by hand goes into the same jar as the received ones and is sent with them.
  session.set_cookie(extra);
  session.send(get(fake.base_url() + "/me"));
  plain.send(get(fake.base_url() + "/me"));

  auto me = fake.requests("GET", "/me");
  ASSERT_EQ(me.size(), 2u);
  auto cookie = me[0].header("cookie").value_or("");
  EXPECT_NE(cookie.find("steamLoginSecure="), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("sessionid=abc"), std::string::npos) << cookie;
  EXPECT_FALSE(me[1].header("cookie").has_value());

  auto jar = session.cookies();
  auto it = std::find_if(jar.begin(), jar.end(),
                         [](const Cookie& c) { return c.name == "steamLoginSecure"; });
  ASSERT_NE(it, jar.end());
  EXPECT_EQ(it->value, "7656%7C%7Ctok");
  // A received cookie takes the domain of the host that answered.
  EXPECT_EQ(it->domain, "127.0.0.1");
  EXPECT_TRUE(plain.cookies().empty());

  session.clear_cookies();
  EXPECT_TRUE(session.cookies().empty());
}

TEST(HttpClient, ManyThreadsShareOneClient) {
  FakeServer fake;
  std::atomic<int> served{0};
  // The counter is atomic because the server handler may run on more than one thread.
  fake.on("GET", "/n", [&](const RecordedRequest& r) {
    ++served;
    return Reply::json({{"n", r.param("n").value_or("")}});
  });
  HttpClient http;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Each request carries its own number, t*100+i, for example 207 for thread 2 and request
        // 7, so a mixed-up answer shows as a mismatch.
        const std::string n = std::to_string(t * 100 + i);
        Request req = get(fake.base_url() + "/n");
        req.query = {{"n", n}};
        auto res = http.send(req);
        if (!res.json() || (*res.json())["n"] != n) ++wrong;
      }
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(wrong.load(), 0);
  // 4 threads of 25 requests each make 100.
  EXPECT_EQ(served.load(), 100);
}

// Proxy variables of the user's shell must not divert a request to this machine: a proxy
// would refuse it (the sandbox would never work) or see its keys.
TEST(HttpClient, LoopbackIsReachedDirectlyWhateverTheProxyVariablesSay) {
  // The no_proxy variables are cleared too, so no exemption in the user's shell can make the test
  // pass by itself.
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                         "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::optional<std::string>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    // Each original value is saved so the shell's settings can be put back after the test.
    saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    ::unsetenv(n);
  }
  // Nothing listens there: a request that went through it would fail.
  for (const char* n : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    ::setenv(n, "http://127.0.0.1:9", 1);
  FakeServer fake;
  fake.on("GET", "/ping", [](const RecordedRequest&) { return Reply::json({{"ok", true}}); });
  HttpClient http;
  // Both the IP address and the name localhost must bypass the proxy.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    Request req;
    req.url = "http://" + host + ":" + std::to_string(fake.port()) + "/ping";
    try {
      // A thrown error is turned into a failure, so the restore loop below still runs.
      EXPECT_EQ(http.send(req).status, 200) << host;
    } catch (const HttpError& e) {
      ADD_FAILURE() << host << ": " << e.what();
    }
  }
  // Both requests reached the fake directly, proving neither went through the dead proxy.
  EXPECT_EQ(fake.count("GET", "/ping"), 2u);
  // Restores each variable as it was: set back to its saved value, or unset if it had none.
  for (size_t i = 0; i < saved.size(); ++i) {
    if (saved[i])
      ::setenv(names[i], saved[i]->c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
}

TEST(MaskUrl, HidesQueryCredentialsAndBotTokens) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"key", "GET https://m/api/v2/items?key=abc123&x=1",
       "GET https://m/api/v2/items?key=***&x=1"},
      {"api", "https://w/v1/user?api=ZZZ", "https://w/v1/user?api=***"},
      {"bot token", "POST https://t/bot123:AAbb-cc/sendMessage: refused",
       "POST https://t/bot***/sendMessage: refused"},
      {"ordinary bot word", "/bots/list and /bot/x", "/bots/list and /bot/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mask_url(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace corvane::net
