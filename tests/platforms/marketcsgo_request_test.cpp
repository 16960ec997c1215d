/*
 * Tests the request discipline the adapter applies to every marketplace call. Each request must
 * carry the API key, and a refusal is logged once and never retried. Rate limits wait 5 s and
 * other failures 3 s, with at most three attempts, and each object spaces its call starts a
 * quarter second apart. Answers that cannot be read end in neutral results, and no key or token
 * text may reach the log. Table tests build a fresh MarketCSGOHarness per case, so scripted
 * replies, sleeps and request counts never leak between cases. The bulk price list, which has its
 * own loop, is checked alongside the ordinary JSON routine.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platforms/marketcsgo_fixture.h"

namespace corvane::platforms::testing {
namespace {

const std::string REDLINE = "AK-47 | Redline (Field-Tested)";

// Three copies of one reply, one for each of the at most three attempts a call makes.
std::vector<Reply> three(const Reply& reply) {
  return {reply, reply, reply};
}

TEST_F(MarketCSGOTest, AnAnswerWithoutSuccessCountsAsGood) {
  // The answer has no success field at all, and the balance is still read from money.
  script("/get-money", {Reply::json({{"money", 3.5}})});
  EXPECT_DOUBLE_EQ(mc().get_balance(), 3.5);
  EXPECT_EQ(count("/get-money"), 1u);
}

TEST_F(MarketCSGOTest, AnExplicitRefusalIsLoggedAndNotRetried) {
  const struct {
    const char* name;
    json answer;
    std::string logged;
  } rows[] = {
      {"error text", {{"success", false}, {"error", "Bad price"}}, "MarketCSGO error: Bad price"},
      {"no error text", {{"success", false}}, "MarketCSGO error: unknown"},
      {"null error", {{"success", false}, {"error", nullptr}}, "MarketCSGO error: unknown"},
      {"numeric false and error record",
       {{"success", 0}, {"error", {{"code", 7}}}},
       R"(MarketCSGO error: {"code":7})"},
  };
  // Each row sends the same refusal to one JSON routine and to the bulk list. Each call makes one
  // request and logs one error, 2 in all. The logged text is the error string, "unknown" when it
  // is missing or null, or the JSON text of a non-string error. A success of 0 counts as false.
  for (const auto& r : rows) {
    // Cleared so that the request counts below cover only this row.
    fake_.server().clear_requests();
    script("/get-money", {Reply::json(r.answer)});
    script("/prices/USD.json", {Reply::json(r.answer)});
    test::LogCapture logs;
    EXPECT_DOUBLE_EQ(mc().get_balance(), 0.0) << r.name;
    EXPECT_TRUE(mc().get_prices().empty()) << r.name;
    EXPECT_EQ(count("/get-money"), 1u) << r.name;
    EXPECT_EQ(count("/prices/USD.json"), 1u) << r.name;
    EXPECT_EQ(logs.count(log::Level::Error), 2) << r.name;
    EXPECT_TRUE(logs.contains(r.logged)) << r.name;
  }
}

TEST_F(MarketCSGOTest, TheKeyGoesWithEveryRequest) {
  sign_in_to_steam();
  mc().get_balance();
  mc().get_inventory();
  mc().get_prices();
  mc().get_item_history(REDLINE);
  mc().get_lowest_price(REDLINE);
  mc().buy_item("1", 1.0);
  mc().add_to_sale("1", 1.0);
  mc().set_price("1", 1.0);
  mc().remove_from_sale("1");
  mc().get_my_listings();
  mc().get_purchase_status(REDLINE, 0);
  mc().get_sold_price("1");
  mc().get("/get-money");
  mc().ping();
  const auto all = fake_.server().requests();
  // Fourteen calls are made, so at least 15 requests means some call sends more than one. Every
  // request must carry the key exactly once and go under /api/v2/.
  ASSERT_GE(all.size(), 15u);
  for (const auto& r : all) {
    EXPECT_EQ(r.params("key"), std::vector<std::string>{KEY}) << r.path;
    EXPECT_TRUE(r.path.starts_with("/api/v2/")) << r.path;
  }
}

// The bulk list has its own request loop; it must keep the same discipline as the others.
struct RoutineCase {
  const char* name;
  const char* endpoint;
  // True only when the call returned what good_answer scripted, so false means the neutral result.
  std::function<bool(MarketCSGO&)> answered;
};

const std::vector<RoutineCase>& routine_cases() {
  static const std::vector<RoutineCase> cases = {
      {"json routine", "/get-money", [](MarketCSGO& mc) { return mc.get_balance() == 2.5; }},
      {"bulk list routine", "/prices/USD.json",
       [](MarketCSGO& mc) { return mc.get_prices().size() == 1; }},
  };
  return cases;
}

Reply good_answer(const std::string& endpoint) {
  if (endpoint == "/get-money") return Reply::json({{"money", 2.5}, {"success", true}});
  // One priced record, matching the size 1 that the bulk-list case expects.
  return Reply::json({{"success", true}, {"items", {{{"market_hash_name", "A"}, {"price", 1}}}}});
}

TEST(MarketCSGORequest, RateLimitWaitsFiveSecondsAndCountsTheAttempt) {
  for (const auto& c : routine_cases()) {
    MarketCSGOHarness h;
    // One 429 then a good answer: the call succeeds after a single 5 s wait, logged once as a
    // warning.
    h.script(c.endpoint, {Reply::json({}, 429), good_answer(c.endpoint)});
    test::LogCapture logs;
    EXPECT_TRUE(c.answered(h.mc())) << c.name;
    EXPECT_EQ(h.sleeper_.sleeps(), std::vector<utils::Duration>{5s}) << c.name;
    EXPECT_TRUE(logs.contains("MarketCSGO: rate limit, жду 5 сек...")) << c.name;
    EXPECT_EQ(logs.count(log::Level::Warning), 1) << c.name;

    MarketCSGOHarness limited;
    // Three 429s use up all three attempts. A 5 s wait follows each of them, the last included, so
    // there are three sleeps.
    limited.script(c.endpoint, three(Reply::json({}, 429)));
    EXPECT_FALSE(c.answered(limited.mc())) << c.name;
    EXPECT_EQ(limited.count(c.endpoint), 3u) << c.name;
    EXPECT_EQ(limited.sleeper_.sleeps(), (std::vector<utils::Duration>{5s, 5s, 5s})) << c.name;
  }
}

TEST(MarketCSGORequest, FailedAttemptsAreLoggedWithTheirNumberAndRetriedAfterThreeSeconds) {
  for (const auto& c : routine_cases()) {
    MarketCSGOHarness h;
    // An HTTP 502 and a 200 with a non-JSON body both count as failed attempts; the third reply
    // succeeds.
    h.script(c.endpoint, {Reply::text("upstream down", 502), Reply::text("<html>", 200),
                          good_answer(c.endpoint)});
    // Captured from Info up, so the two failure lines must be the only messages of any level.
    test::LogCapture logs(log::Level::Info);
    EXPECT_TRUE(c.answered(h.mc())) << c.name;
    EXPECT_EQ(h.count(c.endpoint), 3u) << c.name;
    // Waits come only between attempts: three attempts give two 3 s waits.
    EXPECT_EQ(h.sleeper_.sleeps(), (std::vector<utils::Duration>{3s, 3s})) << c.name;
    const auto msgs = logs.messages();
    ASSERT_EQ(msgs.size(), 2u) << c.name;
    EXPECT_TRUE(msgs[0].starts_with(std::string("MarketCSGO GET ") + c.endpoint +
                                    " ошибка (попытка 1): HTTP 502"))
        << msgs[0];
    EXPECT_TRUE(
        msgs[1].starts_with(std::string("MarketCSGO GET ") + c.endpoint + " ошибка (попытка 2): "))
        << msgs[1];
    EXPECT_EQ(logs.count(log::Level::Error), 2) << c.name;

    MarketCSGOHarness failing;
    failing.script(c.endpoint, three(Reply::text("down", 500)));
    EXPECT_FALSE(c.answered(failing.mc())) << c.name;
    EXPECT_EQ(failing.count(c.endpoint), 3u) << c.name;
    // Unlike the rate limit, no wait follows the last failed attempt, so three 500s give only two
    // 3 s sleeps.
    EXPECT_EQ(failing.sleeper_.sleeps(), (std::vector<utils::Duration>{3s, 3s})) << c.name;
  }
}

TEST_F(MarketCSGOTest, CallsOfOneObjectStartAQuarterSecondApart) {
  mc().get_balance();
  mc().get_prices();
  // Two calls back to back: the first starts at once and the second waits the full 250 ms.
  EXPECT_EQ(sleeper_.sleeps(), std::vector<utils::Duration>{250ms});
  clock_.advance(1s);
  mc().get_balance();
  // The fake clock is now 1 s past the last start, so no further wait is added.
  EXPECT_EQ(sleeper_.sleeps().size(), 1u);  // long enough since the last start

  // Another object keeps its own spacing; the keep-alive is never spaced.
  MarketCSGO other(context());
  other.get_balance();
  sign_in_to_steam();
  mc().ping();
  mc().ping();
  // The other object's first call and both keep-alives add no sleep, so the count stays at one.
  EXPECT_EQ(sleeper_.sleeps().size(), 1u);
}

TEST_F(MarketCSGOTest, TwoThreadsOnOneObjectDoNotStartTogether) {
  fake_.set_balance(1.0);
  MarketCSGO& shared = mc();
  std::thread a([&] { shared.get_balance(); });
  std::thread b([&] { shared.get_balance(); });
  a.join();
  b.join();
  // One of them had the slot; the other waited out the whole interval.
  EXPECT_EQ(sleeper_.sleeps(), std::vector<utils::Duration>{250ms});
  EXPECT_EQ(count("/get-money"), 2u);
}

// Every operation that reads an answer, with what it gives when nothing usable came back.
struct Operation {
  const char* name;
  const char* endpoint;
  const char* method;
  // Writes answered by any record: a record that is not a refusal means done.
  bool record_is_success;
  // Returns true when the result is what the operation gives when no usable answer came back.
  std::function<bool(MarketCSGO&)> neutral;
  // For the history readers: the status when no answer came at all.
  std::function<std::string(MarketCSGO&)> status = nullptr;
};

std::vector<Operation> operations() {
  return {
      {"get_balance", "/get-money", "GET", false,
       [](MarketCSGO& mc) { return mc.get_balance() == 0.0; }},
      {"get_inventory", "/my-inventory", "GET", false,
       [](MarketCSGO& mc) { return mc.get_inventory().empty(); }},
      {"get_prices", "/prices/USD.json", "GET", false,
       [](MarketCSGO& mc) { return mc.get_prices().empty(); }},
      {"get_listings", "/prices/USD.json", "GET", false,
       [](MarketCSGO& mc) {
         // Bounds 0 to 1000 with a cursor passed in: no usable answer must give no candidates and
         // no cursor.
         auto page = mc.get_listings(1000.0, std::optional<std::string>("c"), 0.0);
         return page.candidates.empty() && !page.cursor;
       }},
      {"get_item_history", "/get-list-items-info", "GET", false,
       [](MarketCSGO& mc) { return mc.get_item_history(REDLINE) == json::object(); }},
      {"get_lowest_price", "/search-list-items-by-hash-name-all", "GET", false,
       [](MarketCSGO& mc) { return mc.get_lowest_price(REDLINE) == 0.0; }},
      {"buy_item", "/buy", "GET", true,
       [](MarketCSGO& mc) { return !mc.buy_item("1", 1.0).done(); }},
      {"add_to_sale", "/add-to-sale", "GET", false,
       [](MarketCSGO& mc) { return !mc.add_to_sale("1", 1.0).done(); }},
      {"set_price", "/set-price", "GET", true,
       [](MarketCSGO& mc) { return !mc.set_price("1", 1.0).done(); }},
      {"remove_from_sale", "/set-price", "GET", true,
       [](MarketCSGO& mc) { return !mc.remove_from_sale("1").done(); }},
      // These two hand the entries on as they came; their readers below skip the bad ones.
      {"get_my_offers", "/items", "GET", false,
       [](MarketCSGO& mc) { return mc.get_my_offers().is_array(); }},
      {"get_my_listings", "/items", "GET", false,
       [](MarketCSGO& mc) { return mc.get_my_listings().empty(); }},
      {"get_selling_items", "/items", "GET", false,
       [](MarketCSGO& mc) { return mc.get_selling_items().empty(); }},
      {"get_history", "/history", "GET", false,
       [](MarketCSGO& mc) {
         auto h = mc.get_history();
         // Neutral here means either no history at all or a list passed on untouched.
         return !h || h->is_array();
       }},
      {"get_purchase_status", "/history", "GET", false,
       [](MarketCSGO& mc) {
         auto s = mc.get_purchase_status(REDLINE, 0);
         // Neutral means not delivered, with neither an asset id nor a tradable time.
         return s.status != "delivered" && !s.asset_id && !s.tradable_at;
       },
       [](MarketCSGO& mc) { return mc.get_purchase_status(REDLINE, 0).status; }},
      {"get_sale_status", "/history", "GET", false,
       [](MarketCSGO& mc) { return mc.get_sale_status("1").status != "delivered"; },
       [](MarketCSGO& mc) { return mc.get_sale_status("1").status; }},
      {"get_sold_price", "/history", "GET", false,
       [](MarketCSGO& mc) { return mc.get_sold_price("1") == 0.0; }},
      {"ping", "/ping-new", "POST", false, [](MarketCSGO& mc) { return !mc.ping(); }},
  };
}

TEST(MarketCSGORequest, MalformedAnswersEndInTheNeutralAnswer) {
  Reply late = Reply::json({{"success", true}, {"money", 5}});
  // The 120 ms delay is longer than the 40 ms limit this row's harness gets, so every attempt
  // times out.
  late.delay = 120ms;
  // Non-records, plus one record in which every field the readers look up has the wrong kind.
  const json junk_records = {1, "x", nullptr, json::array(),
                             json{{"id", json::object()},
                                  {"market_hash_name", 5},
                                  {"item_id", json::array()},
                                  {"price", "cheap"},
                                  {"status", json::object()},
                                  {"assetid", json::object()},
                                  {"event", 5},
                                  {"time", json::object()},
                                  {"received", json::array()}}};
  const struct {
    const char* name;
    Reply reply;
    bool is_record;        // a JSON object that does not refuse
    bool success_is_true;  // the keep-alive would take it as online
    bool failure;          // no answer at all: statuses must say unknown
  } rows[] = {
      {"HTTP 500", Reply::text("Internal Server Error", 500), false, false, true},
      // The keep-alive reads the body whatever the status.
      {"HTTP 404 with a record", Reply::json({{"success", true}}, 404), false, true, true},
      {"not JSON", Reply::text("<html>maintenance</html>"), false, false, true},
      {"truncated JSON", Reply::text(R"({"success": true, "items": [{"price": 1)"), false, false,
       true},
      {"JSON list", Reply::json(json::array({1, 2})), false, false, false},
      {"JSON string", Reply::json("oops"), false, false, false},
      {"JSON number", Reply::json(42), false, false, false},
      {"empty record", Reply::json(json::object()), true, false, false},
      {"success only", Reply::json({{"success", true}}), true, true, false},
      {"text where numbers and lists belong",
       Reply::json({{"success", true},
                    {"money", "lots"},
                    {"items", "many"},
                    {"data", "none"},
                    {"item_id", ""}}),
       true, true, false},
      {"numbers where text and records belong",
       Reply::json({{"success", true},
                    {"money", json::array({1})},
                    {"items", 7},
                    {"data", 7},
                    {"item_id", json::array({1})}}),
       true, true, false},
      {"entries of the wrong kinds",
       Reply::json({{"success", true}, {"items", junk_records}, {"data", junk_records}}), true,
       true, false},
      {"wrong kinds under the item name",
       Reply::json({{"success", true},
                    {"items", {{REDLINE, "x"}, {"Other", junk_records}}},
                    {"data", {{REDLINE, junk_records}}}}),
       true, true, false},
      {"nothing before the time-out", late, false, false, true},
  };
  for (const auto& row : rows) {
    for (const auto& op : operations()) {
      // Only the late reply has a delay, so it alone selects the short time-out.
      const bool timing_out = row.reply.delay.count() > 0;
      // Every attempt is meant to time out here, so a short limit costs nothing.
      MarketCSGOHarness h(MarketCSGOHarness::KEY, timing_out ? 40ms : 200ms);
      h.sign_in_to_steam();
      // Three replies for this operation's method and path, enough for every attempt.
      h.fake_.server().script(op.method, FakeMarketCSGO::path(op.endpoint), three(row.reply));
      const std::string where = std::string(row.name) + " / " + op.name;
      bool neutral = false;
      EXPECT_NO_THROW(neutral = op.neutral(h.mc())) << where;
      // Only two cases count as answered: a write receiving any non-refusing record, and the
      // keep-alive seeing success true, even inside an HTTP 404. Every other row must end neutral
      // without throwing.
      const bool answered = (op.record_is_success && row.is_record) ||
                            (std::string(op.name) == "ping" && row.success_is_true);
      EXPECT_EQ(neutral, !answered) << where;
      if (row.failure && op.status) {
        // The neutral call used up the replies, so three more are scripted. After an HTTP error, a
        // time-out or non-JSON, the status must be "unknown" rather than "not_found".
        h.fake_.server().script(op.method, FakeMarketCSGO::path(op.endpoint), three(row.reply));
        EXPECT_EQ(op.status(h.mc()), "unknown") << where;
      }
    }
  }
}

TEST(MarketCSGORequest, TheKeyNeverReachesTheLog) {
  // Distinct marker strings, so that any leak into a message shows up in a plain substring search.
  const std::string key = "KEY-SENTINEL-1234";
  const std::string token = "TOKEN-SENTINEL-5678";
  test::LogCapture logs;
  {
    MarketCSGOHarness h(key);
    h.sign_in_to_steam(token);
    // The error body, the refusal texts and the keep-alive answers below all echo the key or token
    // back, giving each logging path a chance to leak it.
    h.script("/get-money", three(Reply::text("bad gateway for key=" + key, 502)));
    h.mc().get_balance();
    h.script("/history", {Reply::json({{"success", false}, {"error", "Bad KEY " + key}})});
    h.mc().get_history();
    h.script("/prices/USD.json", three(Reply::json({}, 500)));
    h.mc().get_prices();
    h.script("/prices/USD.json", {Reply::json({{"success", false}, {"error", key}})});
    h.mc().get_prices();
    h.script("/items", {Reply::json({{"success", false}, {"error", "api=" + key}})});
    h.mc().add_to_sale("1", 1.0);
    h.script("/ping-new", {Reply::text("echo " + key + " " + token)}, "POST");
    h.mc().ping();
    h.script("/ping-new", {Reply::json({{"success", false}, {"message", key + token}})}, "POST");
    h.mc().ping();
    h.script("/ping-new", {Reply::json({{"success", true}, {"online", key}, {"p2p", token}})},
             "POST");
    h.mc().ping();
    // No HTTP answer at all (nothing listens there): the client's own error text.
    h.config_.MARKETCSGO_API_URL = "http://127.0.0.1:1/api/v2";
    h.mc().get_balance();
    h.mc().get_prices();
    h.mc().ping();
  }
  // More than ten records shows the failures above really were logged, so the search below is not
  // empty.
  ASSERT_GT(logs.records().size(), 10u);
  for (const auto& m : logs.messages()) {
    EXPECT_EQ(m.find(key), std::string::npos) << m;
    EXPECT_EQ(m.find(token), std::string::npos) << m;
  }
}

}  // namespace
}  // namespace corvane::platforms::testing
