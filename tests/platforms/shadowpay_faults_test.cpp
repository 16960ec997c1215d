/*
 * Checks that ShadowPay adapter operations end in their neutral result when an answer is
 * malformed, failing or too slow, with a few focused tests on error lines, numbers sent as text
 * and price-map paging. The main test pairs each Fault row with each Op. Every pair gets a fresh
 * harness seeded with the same data: a balance, offer 4242, inventory item 900 and own offer 555.
 * Only the one route the operation aims at is scripted with the fault, so the operation's other
 * requests get normal answers. After each pair the log is checked for the key, and refusals are
 * checked not to be repeated.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platforms/shadowpay_harness.h"

namespace corvane::platforms::shadowpay_test {
namespace {

// One malformed or failing answer. timeout is the harness request timeout, 2 seconds unless a row
// sets it.
struct Fault {
  const char* row;
  Reply reply;
  bool says_success = false;  // only operations that read more than `status` apply
  bool refusal = false;       // a well-formed "no": never asked again
  std::chrono::milliseconds timeout{2000};
};

// The slow reply is well formed but delayed 150ms; its row sets a 40ms timeout, so the answer
// arrives only after the request has given up.
std::vector<Fault> faults() {
  Reply slow = Reply::json({{"status", "success"}});
  slow.delay = 150ms;
  return {
      {"HTTP 500", Reply::text("oops", 500)},
      {"HTTP 404 saying success", Reply::json({{"status", "success"}}, 404)},
      {"not JSON", Reply::text("<html>busy</html>")},
      {"truncated JSON", Reply::text(R"({"status": "success", "data": [)")},
      {"JSON list", Reply::json(json::array({1, 2}))},
      {"JSON null", Reply::text("null")},
      {"status missing", Reply::json({{"data", {{"balance", 5}}}})},
      {"status error", Reply::json({{"status", "error"}, {"error_message", "Bad request"}}), false,
       true},
      {"status not text", Reply::json({{"status", 1}, {"error", "nope"}}), false, true},
      {"fields of the wrong kind",
       Reply::json({{"status", "success"}, {"data", "x"}, {"metadata", "y"}}), true},
      {"empty page",
       Reply::json({{"status", "success"}, {"data", json::array()}, {"metadata", {{"total", 0}}}}),
       true},
      {"entries of the wrong kind",
       Reply::json({{"status", "success"},
                    {"data", json::array({7, "s", nullptr,
                                          json{{"price", "abc"},
                                               {"id", json::object()},
                                               {"steam_item", 5},
                                               {"name", 5},
                                               {"steam_asset_id", json::object()},
                                               {"asset_id", true},
                                               {"type", 5},
                                               {"items", 5}}})}}),
       true},
      {"nothing before the time-out", slow, false, false, 40ms},
  };
}

// One adapter operation and the route its fault is scripted on. neutral returns true when the
// result is that operation's neutral answer. reads_fields is false for the buy, listing and
// withdrawal posts, which read only status, so success-shaped rows skip them.
struct Op {
  const char* name;
  std::pair<std::string, std::string> route;  // method, endpoint that answers with the fault
  bool reads_fields;
  std::function<bool(ShadowPay&)> neutral;
};

std::vector<Op> operations() {
  return {
      {"get_balance",
       {"GET", "/user/balance"},
       true,
       [](ShadowPay& s) { return s.get_balance() == 0.0; }},
      {"read_balance",
       {"GET", "/user/balance"},
       true,
       [](ShadowPay& s) { return !s.read_balance().done(); }},
      {"get_listings",
       {"GET", "/user/items"},
       true,
       [](ShadowPay& s) {
         // Neutral here means no candidates and no cursor to a further page.
         auto page = s.get_listings(30.0, std::nullopt, 1.0);
         return page.candidates.empty() && !page.cursor;
       }},
      {"get_prices",
       {"GET", "/user/items"},
       true,
       [](ShadowPay& s) { return s.get_prices().empty(); }},
      {"get_lowest_price",
       {"GET", "/user/items"},
       true,
       [](ShadowPay& s) { return s.get_lowest_price(REDLINE) == 0.0; }},
      {"buy_item",
       {"POST", "/user/items/buy"},
       false,
       [](ShadowPay& s) { return !s.buy_item("4242", 9.0).done(); }},
      {"list_item, inventory",
       {"GET", "/user/inventory"},
       true,
       [](ShadowPay& s) { return !s.list_item("900", 5.0).done(); }},
      {"list_item, listing",
       {"POST", "/user/offers"},
       false,
       [](ShadowPay& s) { return !s.list_item("900", 5.0).done(); }},
      {"cancel_listing, own offers",
       {"GET", "/user/offers"},
       true,
       [](ShadowPay& s) { return !s.cancel_listing("555").done(); }},
      {"cancel_listing, withdrawal",
       {"DELETE", "/user/offers"},
       false,
       [](ShadowPay& s) { return !s.cancel_listing("555").done(); }},
      {"update_listing_price, own offers",
       {"GET", "/user/offers"},
       true,
       [](ShadowPay& s) {
         // A failed look-up of own offers must leave the price change not done and report the
         // listing as Unchanged.
         auto r = s.update_listing_price("555", 8.0);
         return !r.done() && r.value.listing == ShadowPayListing::Unchanged;
       }},
      // An offer is still on sale when its fields cannot be read: kept, but nothing invented.
      {"get_my_listings",
       {"GET", "/user/offers"},
       true,
       [](ShadowPay& s) {
         // Entries may come back, but none may carry an id or a non-zero price taken from an
         // unreadable field.
         for (const OwnListing& l : s.get_my_listings()) {
           if (!l.market_id.empty() || !l.asset_id.empty() || l.price != 0.0) return false;
         }
         return true;
       }},
      {"read_selling_items",
       {"GET", "/user/offers"},
       true,
       [](ShadowPay& s) {
         // Both a missing result and an empty list count as neutral.
         auto items = s.read_selling_items();
         return !items || items->empty();
       }},
      {"get_selling_items",
       {"GET", "/user/offers"},
       true,
       [](ShadowPay& s) { return s.get_selling_items().empty(); }},
      {"get_inventory",
       {"GET", "/user/offers"},
       true,
       [](ShadowPay& s) {
         for (const InventoryItem& i : s.get_inventory()) {
           if (!i.asset_id.empty() || !i.name.empty()) return false;
         }
         return true;
       }},
      {"get_sold_price",
       {"GET", "/user/operations"},
       true,
       [](ShadowPay& s) { return s.get_sold_price("555") == 0.0; }},
      {"get_sale_status",
       {"GET", "/user/operations"},
       true,
       [](ShadowPay& s) {
         // Either of two statuses counts as neutral, since a bad answer may read as unknown or as
         // no such sale.
         const auto status = s.get_sale_status("555").status;
         return status == "unknown" || status == "not_found";
       }},
  };
}

// Whatever comes back, every operation ends in its neutral answer: no exception, no crash, no
// key in a line, and a refusal is not asked again.
TEST(ShadowPayFaults, EveryOperationAnswersNeutrallyToEveryMalformedAnswer) {
  for (const Fault& fault : faults()) {
    for (const Op& op : operations()) {
      // Rows that claim success only matter to operations that read more than status, so those
      // pairs are skipped.
      if (fault.says_success && !op.reads_fields) continue;
      const std::string where = std::string(fault.row) + " / " + op.name;
      ShadowPayHarness h(fault.timeout);
      test::LogCapture logs;
      h.fake.set_balance(50);
      h.fake.add_offer({4242, REDLINE, 9.0});
      h.fake.add_item(item("900"));
      h.fake.add_own_offer(item("555"), 9.0);
      const auto& [method, endpoint] = op.route;
      // Enough copies for every attempt of every request the operation makes.
      h.script(endpoint, std::vector<Reply>(9, fault.reply), method);
      bool neutral = false;
      EXPECT_NO_THROW(neutral = op.neutral(h.sp())) << where;
      EXPECT_TRUE(neutral) << where;
      ShadowPayHarness::expect_no_secret(logs, where);
      // A refusal must reach the faulted route exactly once; get_listings is left out of this
      // count.
      if (fault.refusal && op.name != std::string("get_listings")) {
        EXPECT_EQ(h.sent(endpoint, method).size(), 1u) << where << ": a refusal asked again";
      }
      // Only get_ operations on a GET route must log at error level, and only for rows that do not
      // claim success; a success-shaped body with bad fields is not required to log.
      if (std::string(op.name).rfind("get_", 0) == 0 && method == "GET" && !fault.says_success) {
        EXPECT_GE(logs.count(log::Level::Error), 1) << where << ": no log line";
      }
    }
  }
}

TEST_F(ShadowPayTest, ErrorLinesNameThePathAndTheAttemptAndARefusalItsText) {
  test::LogCapture logs;
  // Two HTTP 500 answers and then a refusal that quotes the key: each failed attempt is logged
  // with its number, and the refusal is logged with the key masked as ***.
  script("/user/balance",
         {Reply::text("oops", 500), Reply::text("oops", 500),
          Reply::json({{"status", "error"}, {"error", std::string("bad key ") + KEY}})});
  EXPECT_EQ(sp().get_balance(), 0.0);
  EXPECT_TRUE(logs.contains("ShadowPay GET /user/balance ошибка (попытка 1): HTTP 500"));
  EXPECT_TRUE(logs.contains("ShadowPay GET /user/balance ошибка (попытка 2): HTTP 500"));
  EXPECT_TRUE(logs.contains("ShadowPay /user/balance: bad key ***"));
  const auto sleeps = sleeper.sleeps();
  // Exactly two 3-second sleeps, one after each failed attempt before the next try.
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), utils::Duration(3s)), 2);
  expect_no_secret(logs, "error lines");

  // A refusal on the withdrawal gives Verdict::Refused and logs the error_message text with the
  // DELETE path.
  script("/user/offers", {Reply::json({{"status", "error"}, {"error_message", "Offer gone"}})},
         "DELETE");
  fake.add_own_offer(item("555"), 9.0);
  EXPECT_EQ(sp().cancel_listing("555").verdict, Verdict::Refused);
  EXPECT_TRUE(logs.contains("ShadowPay DELETE /user/offers: Offer gone"));
}

// Numbers sent as text are read as numbers; text where a number belongs is no number.
TEST_F(ShadowPayTest, NumbersAsTextAreReadAndTextAsNumbersIsSkipped) {
  // A balance sent as the text "12.5" is read as the number 12.5.
  script("/user/balance", {Reply::json({{"status", "success"}, {"data", {{"balance", "12.5"}}}})});
  EXPECT_DOUBLE_EQ(sp().get_balance(), 12.5);
  // Of three entries, only id 11 survives: its text id and text price are read. Id 12's price
  // "cheap" is no number, and id 13's name is a number, so both are skipped.
  script("/user/items",
         {Reply::json({{"status", "success"},
                       {"data",
                        {{{"id", "11"}, {"price", "9.5"}, {"name", REDLINE}},
                         {{"id", 12}, {"price", "cheap"}, {"name", "M4A4 | Howl (Minimal Wear)"}},
                         {{"id", 13}, {"price", 3}, {"name", 77}}}}})});
  const auto page = sp().get_listings(30.0, std::nullopt, 1.0);
  ASSERT_EQ(page.candidates.size(), 1u);
  EXPECT_EQ(page.candidates[0].id, "11");
  EXPECT_DOUBLE_EQ(page.candidates[0].buy_price, 9.5);
}

// metadata.total decides how far the map pages; a total that lies must still end the walk.
TEST(ShadowPayFaults, APriceMapWalkEndsWhateverTheTotalSays) {
  // Pages hold 100 items. A true total of 250, given as a number or as text, takes 3 requests
  // (100, 100, 50). A total too high stops at the empty 4th page. A total of 50, missing,
  // non-numeric or negative stops after the first page.
  const struct {
    const char* row;
    json total;
    size_t requests;
  } rows[] = {
      {"true total", 250, 3},
      {"as text", "250", 3},
      {"too high", 1'000'000'000, 4},  // the empty page after the last ends it
      {"too low", 50, 1},
      {"missing", nullptr, 1},
      {"not a number", "many", 1},
      {"negative", -5, 1},
  };
  for (const auto& row : rows) {
    ShadowPayHarness h;
    h.fake.fill_catalogue(250, 250);
    if (!row.total.is_null())
      h.fake.set_reported_total(row.total);
    else
      h.fake.set_reported_total(json());
    const auto prices = h.sp().get_prices();
    EXPECT_EQ(h.sent("/user/items").size(), row.requests) << row.row;
    // Expected prices are min(250, requests × 100): 1 request gives 100, while 3 or 4 give all
    // 250.
    EXPECT_EQ(prices.size(), std::min<size_t>(250, row.requests * 100)) << row.row;
  }
}

}  // namespace
}  // namespace corvane::platforms::shadowpay_test
