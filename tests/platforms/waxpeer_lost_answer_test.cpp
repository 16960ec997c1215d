/*
 * Checks that when a state-changing request (buy, list, re-price or withdraw) loses its answer,
 * the Waxpeer adapter sends it once, reports the outcome as unknown and sends no notice. A change
 * shown not to have happened, by a 429 or a refused connection, is retried or reported as failed.
 * Other tests check that an answer saying neither yes nor no is unknown, that the fake takes only
 * buy prices in thousandths near the offer, that overlapping calls of every kind on one object
 * start half a second apart, and that a JSON true is never read as a price.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platforms/overlap.h"
#include "platforms/waxpeer_harness.h"
#include "support/log_capture.h"

namespace corvane::platforms::waxpeer_test {
namespace {

using fakes::Loss;
using fakes::Reply;
using fakes::WaxpeerItem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* REDLINE = "AK-47 | Redline (Field-Tested)";

// One state change: its route, how the fake is seeded before it, the adapter call, and a check on
// the fake's state afterwards.
struct Change {
  const char* name;
  const char* method;
  const char* path;
  std::function<void(fakes::FakeWaxpeer&)> prepare;
  std::function<Outcome<>(Waxpeer&)> call;
  // True once the marketplace has carried the change out.
  std::function<bool(fakes::FakeWaxpeer&)> carried_out;
};

std::vector<Change> changes() {
  // A wallet of 50'000 and offer 111 at 9000, which both buys below ask for at 9.0.
  auto offer = [](fakes::FakeWaxpeer& f) {
    f.set_balance(50'000);
    f.add_offer({"111", REDLINE, 9000});
  };
  // Either buy counts as carried out when the fake has recorded exactly one purchase.
  auto bought = [](fakes::FakeWaxpeer& f) { return f.purchases().size() == 1; };
  return {
      {"buy by id", "GET", "/v1/buy-one-p2p", offer,
       [](Waxpeer& w) { return Outcome<>::like(w.buy_item("111", 9.0)); }, bought},
      {"buy by name", "GET", "/v1/buy-one-p2p", offer,
       [](Waxpeer& w) { return Outcome<>::like(w.buy_item(REDLINE, 9.0)); }, bought},
      {"list", "POST", "/v1/list-items-steam",
       [](fakes::FakeWaxpeer& f) {
         f.add_item({"900", REDLINE, 0});
       },
       [](Waxpeer& w) { return w.list_item("900", 7.0); },
       [](fakes::FakeWaxpeer& f) { return f.listings().size() == 1; }},
      {"re-price", "POST", "/v1/edit-items",
       [](fakes::FakeWaxpeer& f) {
         // Re-price and withdraw seed item 900 with 8000, and list seeds it with 0. Re-price
         // expects the listing at 7000 after asking 7.0.
         f.add_item({"900", REDLINE, 8000});
       },
       [](Waxpeer& w) { return w.edit_item("900", 7.0); },
       [](fakes::FakeWaxpeer& f) { return f.listings().at(0).price == 7000; }},
      {"withdraw", "POST", "/v1/remove-items",
       [](fakes::FakeWaxpeer& f) {
         f.add_item({"900", REDLINE, 8000});
       },
       [](Waxpeer& w) { return w.cancel_listing("900"); },
       [](fakes::FakeWaxpeer& f) { return f.listings().empty(); }},
  };
}

// The marketplace acts, then the answer is lost: the change is sent once and its outcome is
// unknown. Sent again, a purchase would meet "not found", end as failed and tell the user the
// item was sold out while the money is already spent.
TEST(WaxpeerLostAnswer, AChangeIsSentOnceAndItsOutcomeIsUnknown) {
  // Each loss kind meets each change on an adapter with a 150 ms time-out; the fake carries out
  // the request once and loses that one answer.
  for (Loss loss : {Loss::TimeOut, Loss::BadGateway, Loss::Cut}) {
    for (const Change& change : changes()) {
      const std::string where =
          std::string(change.name) + " / loss " + std::to_string(static_cast<int>(loss));
      WaxpeerHarness h;
      test::LogCapture logs;
      Waxpeer& wax = h.rebuild(150ms);
      change.prepare(h.fake);
      h.fake.server().lose_answers(change.method, change.path, loss, 1, 600ms);

      const Outcome<> outcome = change.call(wax);

      EXPECT_EQ(outcome.verdict, Verdict::Unknown) << where;
      EXPECT_FALSE(outcome.reason.empty()) << where;
      const auto sent = h.fake.server().state_changes();
      // On a repeat send, ASSERT ends the whole test before sent[0] is read.
      ASSERT_EQ(sent.size(), 1u) << where << ": sent again after a lost answer";
      EXPECT_EQ(sent[0].path, change.path) << where;
      EXPECT_TRUE(change.carried_out(h.fake)) << where;
      // A purchase sent again after a lost answer could end as failed and send a sold-out notice;
      // no notice may go out.
      EXPECT_TRUE(h.sent_notices().empty()) << where << ": a false sold-out notice";
      EXPECT_TRUE(logs.contains("исход неизвестен")) << where;
      for (const auto& m : logs.messages())
        EXPECT_EQ(m.find(KEY), std::string::npos) << where << ": " << m;
    }
  }
}

TEST(WaxpeerLostAnswer, AChangeProvedUndoneIsTriedAgain) {
  for (const Change& change : changes()) {
    // A rate limit says the marketplace did nothing.
    WaxpeerHarness limited;
    change.prepare(limited.fake);
    // Only one 429 is scripted, so the retried request is carried out, giving two state changes
    // and exactly one 10 s wait.
    limited.fake.server().script(change.method, change.path, {Reply::json({}, 429)});
    EXPECT_TRUE(change.call(*limited.wax).done()) << change.name;
    EXPECT_EQ(limited.fake.server().state_changes().size(), 2u) << change.name;
    const auto sleeps = limited.sleeper.sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), utils::Duration(10s)), 1) << change.name;

    // Nothing listens: three attempts that never left, and nothing happened.
    WaxpeerHarness closed;
    change.prepare(closed.fake);
    // Port 1 on the loopback address refuses the connection, so nothing reached the marketplace
    // and the verdict is Failed rather than Unknown.
    closed.config.WAXPEER_API_URL = "http://127.0.0.1:1";
    EXPECT_EQ(change.call(closed.rebuild()).verdict, Verdict::Failed) << change.name;
  }
}

TEST(WaxpeerLostAnswer, AnAnswerThatSaysNeitherYesNorNoIsUnknown) {
  // An object without `success`, an empty array and null: each must leave a buy Unknown after a
  // single request, with no notice.
  const Reply replies[] = {Reply::json({{"msg", "queued"}}), Reply::json(json::array()),
                           Reply::text("null")};
  for (const Reply& reply : replies) {
    WaxpeerHarness h;
    h.fake.server().script("GET", "/v1/buy-one-p2p", {reply});
    EXPECT_EQ(h.wax->buy_item("111", 9.0).verdict, Verdict::Unknown) << reply.body;
    EXPECT_EQ(h.fake.server().count("GET", "/v1/buy-one-p2p"), 1u) << reply.body;
    EXPECT_TRUE(h.sent_notices().empty()) << reply.body;
  }
}

// The fake takes only a price in thousandths near the offer's, as the marketplace would.
TEST(WaxpeerFake, RefusesABuyPriceUnderTheOfferOrInTheWrongUnit) {
  struct Case {
    const char* row;
    const char* price;
    bool bought;
  } cases[] = {
      {"thousandths", "12340", true},
      {"more than the offer", "12500", true},
      {"under the offer", "12339", false},
      {"cents", "1234", false},
      {"dollars", "12", false},
      {"millionths", "12340000", false},
  };
  // Only 12340 and 12500 are taken. 12339 is under the offer, and the rows name 1234, 12 and
  // 12340000 as the price in cents, dollars and millionths.
  for (const auto& c : cases) {
    fakes::FakeWaxpeer fake(KEY);
    fake.set_balance(1'000'000);
    fake.add_offer({"111", REDLINE, 12340});
    net::HttpClient http;
    net::Request request;
    request.url = fake.base_url() + "/v1/buy-one-p2p";
    request.query = {{"api", KEY},
                     {"item_id", "111"},
                     {"price", c.price},
                     {"partner", PARTNER},
                     {"token", TRADE_TOKEN}};
    // The request goes straight to the fake, past the adapter, with the harness key, partner and
    // token in the query.
    const auto answer = http.send(request).json();
    ASSERT_TRUE(answer.has_value()) << c.row;
    EXPECT_EQ((*answer)["success"], c.bought) << c.row;
    EXPECT_EQ(fake.purchases().size(), c.bought ? 1u : 0u) << c.row;
  }
}

// Two threads on one adapter object, released together and reading the clock at once: every
// kind of request keeps the half second.
TEST(WaxpeerSpacing, OverlappingCallsOfEveryKindStartHalfASecondApart) {
  struct Kind {
    const char* row;
    std::function<void(Waxpeer&)> first;
    std::function<void(Waxpeer&)> second;
  } kinds[] = {
      {"GET", [](Waxpeer& w) { w.get_balance(); }, [](Waxpeer& w) { w.get_balance(); }},
      {"POST", [](Waxpeer& w) { w.get_sold_price("1"); },
       [](Waxpeer& w) { w.get_sale_status("1"); }},
      {"price list", [](Waxpeer& w) { w.get_prices(); }, [](Waxpeer& w) { w.get_prices(); }},
      {"change", [](Waxpeer& w) { w.cancel_listing("1"); },
       [](Waxpeer& w) { w.edit_item("1", 1.0); }},
      {"GET with POST", [](Waxpeer& w) { w.get_balance(); },
       [](Waxpeer& w) { w.get_sold_price("1"); }},
  };
  for (const auto& kind : kinds) {
    WaxpeerHarness h;
    // The shared adapter's context uses the meeting clock, built over the harness clock with a
    // count of 2, together with the harness sleeper. The single 500 ms wait therefore shows that
    // the second of two overlapping calls was spaced.
    testing_overlap::MeetingClock meeting(h.clock, 2);
    AdapterContext ctx(h.config, h.http, meeting, h.sleeper);
    Waxpeer shared(ctx);
    testing_overlap::overlap([&] { kind.first(shared); }, [&] { kind.second(shared); });
    EXPECT_EQ(h.sleeper.sleeps(), std::vector<utils::Duration>{500ms}) << kind.row;
    // Both requests reach the fake, so the wait delayed the second call without dropping it.
    EXPECT_EQ(h.fake.server().requests().size(), 2u) << kind.row;
  }
}

TEST(WaxpeerPrices, AFlagIsNoPrice) {
  WaxpeerHarness h;
  // A JSON true where a price is expected must give 0.0, and a price-list entry whose min is true
  // must be left out of get_prices.
  h.fake.server().script(
      "GET", "/v1/search-items-by-name",
      {Reply::json({{"success", true}, {"items", json::array({{{"price", true}}})}})});
  EXPECT_EQ(h.wax->get_lowest_price(REDLINE), 0.0) << "true is not 1 thousandth";
  h.fake.set_price_list(json::array({{{"name", REDLINE}, {"min", true}}}));
  EXPECT_TRUE(h.wax->get_prices().empty());
}

}  // namespace
}  // namespace corvane::platforms::waxpeer_test
