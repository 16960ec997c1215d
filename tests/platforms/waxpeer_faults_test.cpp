/*
 * Drives a Waxpeer adapter against a fake marketplace over HTTP, and checks that every operation
 * ends in a neutral result without throwing, whatever malformed, refused or late answer it is
 * served. It also checks that rate limits and failed attempts follow a fixed pattern of waits,
 * retries and log lines, and that calls on one object, even from two threads, start half a second
 * apart. A last test checks that neither the API key nor the trade token reaches any log line or
 * notice. Each case builds a fresh WaxpeerHarness and scripts replies on the routes an operation
 * uses. It then inspects the fake's request counts, the virtual sleeper's waits and the captured
 * logs.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platforms/waxpeer_harness.h"
#include "support/log_capture.h"

namespace corvane::platforms::waxpeer_test {
namespace {

using fakes::Reply;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* REDLINE = "AK-47 | Redline (Field-Tested)";
constexpr const char* RATE_LIMIT = "Waxpeer: rate limit, жду 10 сек...";

// Three copies of one reply, so every attempt of the retry routine meets the same fault; none of
// the sequences below makes more than three requests to a route.
std::vector<Reply> times3(const Reply& reply) {
  return {reply, reply, reply};
}

// Every field any operation reads, all well-formed, for asset 555.
json readable_fields() {
  // Holds no `success` key: the "success missing" row serves it as it is, while other callers set
  // it to false or true. The wallet of 5000 is expected back as a balance of 5.0 in the request
  // tests below.
  return {
      {"user", {{"wallet", 5000}}},
      {"availableItems", 3},
      {"items", json::array({{{"name", REDLINE},
                              {"min", 5000},
                              {"steam_price", 9000},
                              {"count", 3},
                              {"price", 5000},
                              {"item_id", 555}}})},
      {"data",
       {{"trades",
         json::array({{{"action", "sell"}, {"item_id", 555}, {"price", 9400}, {"status", 2}}})}}}};
}

// One malformed-answer row: the reply every route of an operation serves, and the request time-out
// the adapter is rebuilt with for that row.
struct Fault {
  const char* row;
  Reply reply;
  bool says_success = false;  // only operations that read more than `success` apply
  // The default of 5000 ms lets delayed replies arrive; only the late-answer row lowers it.
  std::chrono::milliseconds timeout{5000};
};

std::vector<Fault> faults() {
  json no_success = readable_fields();
  json refused = readable_fields();
  refused["success"] = false;
  Reply slow = Reply::json(json{{"success", true}});
  // The reply is well formed but held back 120 ms, four times the 30 ms time-out its row sets, so
  // the adapter gets no answer at all.
  slow.delay = 120ms;
  // Rows with says_success true carry `success: true` beside fields of the wrong type, so they are
  // only tried against operations whose result depends on those fields.
  return {
      {"HTTP 500", Reply::text("oops", 500)},
      {"HTTP 404 carrying success", Reply::json({{"success", true}}, 404)},
      {"not JSON", Reply::text("<html>busy</html>")},
      {"truncated JSON", Reply::text(R"({"success": true, "items": [)")},
      {"JSON list", Reply::json(json::array({1, 2}))},
      {"JSON string", Reply::json("success")},
      {"JSON null", Reply::text("null")},
      {"success missing", Reply::json(no_success)},
      {"success false", Reply::json(refused)},
      {"fields of the wrong kind",
       Reply::json({{"success", true}, {"user", "x"}, {"items", "x"}, {"data", 5}}), true},
      {"entries of the wrong kind",
       Reply::json(
           {{"success", true},
            {"user", {{"wallet", "lots"}}},
            {"items", json::array({7,
                                   "s",
                                   nullptr,
                                   {{"price", "abc"},
                                    {"min", "x"},
                                    {"name", 5},
                                    {"item_id", json::object()},
                                    {"count", "many"}}})},
            {"data",
             {{"trades",
               json::array({7, {{"action", "sell"}, {"item_id", 777}, {"price", "abc"}}})}}}}),
       true},
      {"nothing before the time-out", slow, false, 30ms},
  };
}

// One adapter operation: the routes it may call, in order, and a check that its result is the
// neutral one for that operation, such as zero, empty or not done.
struct Op {
  const char* name;
  std::vector<std::pair<std::string, std::string>> routes;
  bool reads_fields;  // false: the answer's `success` alone decides
  std::function<bool(Waxpeer&, const Fault&)> neutral;
};

std::vector<Op> operations() {
  // Where an operation lists two routes, both are scripted with the same fault, but the test only
  // requires the first to have been asked.
  const std::string search = "/v1/search-items-by-name";
  return {
      {"get_balance",
       {{"GET", "/v1/user"}},
       true,
       [](Waxpeer& w, const Fault&) { return w.get_balance() == 0.0; }},
      {"get_listings",
       {{"GET", "/v1/prices"}},
       true,
       [](Waxpeer& w, const Fault&) {
         // The page counts as neutral only when both the candidate list and the cursor are empty.
         auto page = w.get_listings(std::nullopt, std::nullopt, std::nullopt);
         return page.candidates.empty() && !page.cursor;
       }},
      {"get_prices",
       {{"GET", "/v1/prices"}},
       true,
       [](Waxpeer& w, const Fault&) { return w.get_prices().empty(); }},
      {"get_lowest_price",
       {{"GET", search}},
       true,
       [](Waxpeer& w, const Fault&) { return w.get_lowest_price(REDLINE) == 0.0; }},
      {"get_real_item_id",
       {{"GET", search}},
       true,
       [](Waxpeer& w, const Fault&) { return w.get_real_item_id(REDLINE, 100.0).empty(); }},
      {"buy_item by name",
       {{"GET", search}, {"GET", "/v1/buy-one-p2p"}},
       true,
       [](Waxpeer& w, const Fault&) { return !w.buy_item(REDLINE, 10.0).done(); }},
      {"buy_item by id",
       {{"GET", "/v1/buy-one-p2p"}},
       false,
       [](Waxpeer& w, const Fault&) { return !w.buy_item("555", 10.0).done(); }},
      {"sync_inventory",
       {{"GET", "/v1/fetch-my-inventory"}},
       false,
       [](Waxpeer& w, const Fault&) { return !w.sync_inventory(); }},
      {"set_steam_token",
       {{"POST", "/v1/user/steam-token"}},
       false,
       [](Waxpeer& w, const Fault&) { return !w.set_steam_token("refresh"); }},
      {"list_item",
       {{"POST", "/v1/list-items-steam"}},
       false,
       [](Waxpeer& w, const Fault&) { return !w.list_item("555", 5.0).done(); }},
      {"edit_item",
       {{"POST", "/v1/edit-items"}},
       false,
       [](Waxpeer& w, const Fault&) { return !w.edit_item("555", 5.0).done(); }},
      {"cancel_listing",
       {{"POST", "/v1/remove-items"}},
       false,
       [](Waxpeer& w, const Fault&) { return !w.cancel_listing("555").done(); }},
      {"get_sold_price",
       {{"POST", "/v1/my-history"}},
       true,
       [](Waxpeer& w, const Fault&) { return w.get_sold_price("555") == 0.0; }},
      {"get_sale_status",
       {{"POST", "/v1/my-history"}},
       true,
       [](Waxpeer& w, const Fault& f) {
         // An answer that says success but holds no readable sale finds none; anything
         // else must not be taken for a sale or a broken one.
         const std::string s = w.get_sale_status("555").status;
         return s == "unknown" || (f.says_success && s == "not_found");
       }},
      {"get_my_listings",
       {{"GET", "/v1/list-items-steam"}},
       true,
       [](Waxpeer& w, const Fault&) { return w.get_my_listings().empty(); }},
      {"get_selling_items",
       {{"GET", "/v1/list-items-steam"}},
       true,
       [](Waxpeer& w, const Fault&) { return w.get_selling_items().empty(); }},
      {"get_inventory",
       {{"GET", "/v1/fetch-my-inventory"}, {"GET", "/v1/get-my-inventory"}},
       true,
       [](Waxpeer& w, const Fault&) { return w.get_inventory().empty(); }},
  };
}

TEST(WaxpeerFaults, EveryOperationEndsNeutralOnAnyMalformedAnswer) {
  for (const Fault& fault : faults()) {
    for (const Op& op : operations()) {
      // Skips pairs where the fault says success and `success` alone decides the result. For
      // example, "fields of the wrong kind" is never run against sync_inventory, which would
      // succeed on `success: true`.
      if (fault.says_success && !op.reads_fields) continue;
      const std::string where = std::string(fault.row) + " / " + op.name;
      WaxpeerHarness h;
      // Rebuilding gives a fresh adapter the row's time-out, 30 ms for the late-answer row.
      Waxpeer& wax = h.rebuild(fault.timeout);
      for (const auto& [method, path] : op.routes)
        h.fake.server().script(method, path, times3(fault.reply));
      bool neutral = false;
      // `neutral` is assigned inside EXPECT_NO_THROW, so a throw leaves it false and the next
      // check fails as well.
      EXPECT_NO_THROW(neutral = op.neutral(wax, fault)) << where;
      EXPECT_TRUE(neutral) << where;
      const auto& [method, path] = op.routes.front();
      // Proves the fault was really served; an operation that returned a neutral value without
      // asking would otherwise pass.
      EXPECT_GE(h.fake.server().count(method, path), 1u) << where << ": never asked";
    }
  }
}

// ------------------------------------------------------------------ request discipline

struct Route {
  const char* name;
  const char* method;
  const char* path;
  // Served wherever a sequence below lists status 0.
  Reply good;
  std::function<bool(Waxpeer&)> call;  // true when the good answer came through
};

std::vector<Route> routes() {
  json good = readable_fields();
  // The good reply is readable_fields with success true. The wallet of 5000 must come back as a
  // balance of 5.0, the one price entry as one candidate, and the sale of asset 555 as a sold
  // price of 10.0.
  good["success"] = true;
  return {
      {"GET", "GET", "/v1/user", Reply::json(good),
       [](Waxpeer& w) { return w.get_balance() == 5.0; }},
      {"GET of the price list", "GET", "/v1/prices", Reply::json(good),
       [](Waxpeer& w) {
         return w.get_listings(std::nullopt, std::nullopt, std::nullopt).candidates.size() == 1;
       }},
      {"POST", "POST", "/v1/my-history", Reply::json(good),
       [](Waxpeer& w) { return w.get_sold_price("555") == 10.0; }},
  };
}

TEST(WaxpeerRequests, RateLimitsAndRetriesFollowTheRoutine) {
  // Each sequence gives the statuses served in order, whether the call finally gets the good
  // answer, the sleeper's expected waits and the expected counts of error and warning lines. In
  // these rows a 429 costs a 10 s wait and one warning, and any other failure costs a 3 s wait and
  // one error. No wait follows the last attempt, so "three failures" sleeps only twice.
  struct Sequence {
    const char* row;
    std::vector<int> statuses;  // 0: the good answer, 1: a body that is not JSON
    bool answered;
    std::vector<utils::Duration> sleeps;
    int errors;
    int warnings;
  } sequences[] = {
      {"429 three times", {429, 429, 429}, false, {10s, 10s, 10s}, 0, 3},
      {"500 then an answer", {500, 0}, true, {3s}, 1, 0},
      {"three failures", {500, 502, 1}, false, {3s, 3s}, 3, 0},
      {"429, 500, then an answer", {429, 500, 0}, true, {10s, 3s}, 1, 1},
  };
  for (const auto& route : routes()) {
    for (const auto& seq : sequences) {
      const std::string where = std::string(route.name) + " / " + seq.row;
      WaxpeerHarness h;
      test::LogCapture logs;
      std::vector<Reply> replies;
      // Status 0 serves the route's good reply, 1 a body that is not JSON, and anything else a
      // text body with that HTTP status.
      for (int s : seq.statuses) {
        replies.push_back(s == 0   ? route.good
                          : s == 1 ? Reply::text("<html>")
                                   : Reply::text("busy", s));
      }
      h.fake.server().script(route.method, route.path, replies);
      const auto start = h.clock.now();

      EXPECT_EQ(route.call(*h.wax), seq.answered) << where;
      EXPECT_EQ(h.sleeper.sleeps(), seq.sleeps) << where;
      // Every scripted reply must be consumed, so the routine neither stops early nor asks a
      // fourth time.
      EXPECT_EQ(h.fake.server().count(route.method, route.path), seq.statuses.size()) << where;
      EXPECT_EQ(logs.count(log::Level::Warning), seq.warnings) << where;
      EXPECT_EQ(logs.count(log::Level::Error), seq.errors) << where;
      if (seq.warnings > 0) {
        EXPECT_TRUE(logs.contains(RATE_LIMIT)) << where;
      }
      int attempt = 0;
      // The attempt number in an error line counts 429s too: in "429, 500, then an answer" the 500
      // is expected as attempt 2, and only the 500 adds to `attempt`.
      for (size_t i = 0; i < seq.statuses.size(); ++i) {
        if (seq.statuses[i] == 0 || seq.statuses[i] == 429) continue;
        const std::string line =
            fmt::format("Waxpeer {} {} ошибка (попытка {}): ", route.method, route.path, i + 1);
        EXPECT_TRUE(logs.contains(line)) << where << ": " << line;
        ++attempt;
      }
      EXPECT_EQ(attempt, seq.errors) << where;
      // Three 10 s waits must move the harness clock by exactly 30 s, so the sleeper's waits are
      // expected to advance that clock.
      if (seq.row == std::string("429 three times")) {
        EXPECT_EQ(h.clock.now() - start, utils::Duration(30s)) << where;
      }
    }
  }
}

TEST(WaxpeerRequests, ErrorLinesNameTheAddressWithTheKeyMasked) {
  WaxpeerHarness h;
  test::LogCapture logs;
  h.fake.server().script("GET", "/v1/user", times3(Reply::text("oops", 500)));
  // Three 500s make the last error line attempt 3. It must quote the request URL with the api
  // query value shown as *** instead of the key.
  h.wax->get_balance();
  EXPECT_TRUE(logs.contains(
      fmt::format("Waxpeer GET /v1/user ошибка (попытка 3): HTTP 500 for url: {}/v1/user?api=***",
                  h.fake.base_url())));
}

TEST(WaxpeerRequests, CallsOfOneObjectStartHalfASecondApart) {
  WaxpeerHarness h;
  h.wax->get_balance();
  h.wax->get_balance();
  // The second call comes at once on an unmoved manual clock, so it waits the full 500 ms.
  EXPECT_EQ(h.sleeper.sleeps(), (std::vector<utils::Duration>{500ms}));

  // Two seconds after the last start is past the 500 ms interval, so the third call adds no wait
  // and the list keeps one entry.
  h.clock.advance(2s);
  h.wax->get_balance();
  EXPECT_EQ(h.sleeper.sleeps().size(), 1u) << "no wait once the interval has passed";

  // Spacing belongs to the object.
  Waxpeer other(*h.ctx);
  // A second adapter on the same context keeps its own spacing, so its first call adds no wait.
  other.get_balance();
  EXPECT_EQ(h.sleeper.sleeps().size(), 1u);
}

TEST(WaxpeerRequests, TwoThreadsOnOneObjectAreSpacedToo) {
  WaxpeerHarness h;
  std::thread a([&] { h.wax->get_balance(); });
  std::thread b([&] { h.wax->get_balance(); });
  a.join();
  b.join();
  // Exactly one 500 ms wait across both threads, and both requests still reach the fake.
  EXPECT_EQ(h.sleeper.sleeps(), (std::vector<utils::Duration>{500ms}));
  EXPECT_EQ(h.fake.server().count("GET", "/v1/user"), 2u);
}

// ------------------------------------------------------------------ secrets

TEST(WaxpeerSecrets, NoKeyOrTradeTokenReachesALogLineOrANotice) {
  // Quotes both secrets, in prose and as query values; it is served as a refusal's msg and as a
  // raw body.
  const std::string echo = fmt::format("sold? bad key {} and token {} for ?api={}&token={}", KEY,
                                       TRADE_TOKEN, KEY, TRADE_TOKEN);
  Reply slow = Reply::json(json{{"success", true}});
  slow.delay = 120ms;
  struct Case {
    const char* row;
    Reply reply;
    std::chrono::milliseconds timeout;
    bool wrong_key;
  } cases[] = {
      {"HTTP errors", Reply::text("oops", 500), 5000ms, false},
      {"refusals quoting the secrets", Reply::json({{"success", false}, {"msg", echo}}), 5000ms,
       false},
      {"a body quoting the secrets", Reply::text(echo), 5000ms, false},
      {"time-outs", slow, 30ms, false},
      {"a key the marketplace refuses", Reply{}, 5000ms, true},
  };
  // Its says_success is false, and the neutral results are not checked in this test; only
  // throwing, the logs and the notices matter.
  const Fault any{"any", Reply{}};
  for (const auto& c : cases) {
    for (const Op& op : operations()) {
      const std::string where = std::string(c.row) + " / " + op.name;
      WaxpeerHarness h;
      test::LogCapture logs;
      if (c.wrong_key) {
        // The refused key still contains KEY, so the scans below also catch a leak of the wrong
        // key. No route is scripted for this row.
        h.config.WAXPEER_API_KEY = utils::Secret(std::string(KEY) + "-OLD");
      } else {
        for (const auto& [method, path] : op.routes)
          h.fake.server().script(method, path, times3(c.reply));
      }
      // The adapter is rebuilt after the key change so that it uses the current config.
      Waxpeer& wax = h.rebuild(c.timeout);
      EXPECT_NO_THROW(op.neutral(wax, any)) << where;
      for (const auto& m : logs.messages()) {
        EXPECT_EQ(m.find(KEY), std::string::npos) << where << ": " << m;
        EXPECT_EQ(m.find(TRADE_TOKEN), std::string::npos) << where << ": " << m;
      }
      // Notices come from the harness's notice hook; every value in them is scanned, as well as
      // every log message.
      for (const auto& n : h.sent_notices()) {
        for (const auto& [name, value] : n.values) {
          EXPECT_EQ(value.find(KEY), std::string::npos) << where;
          EXPECT_EQ(value.find(TRADE_TOKEN), std::string::npos) << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvane::platforms::waxpeer_test
