/*
 * Tests how the MarketCSGO adapter treats requests whose answer never arrives, and also covers
 * reading its shop, keeping the key out of logs, and spacing overlapping calls. The fake can act
 * on a request and then lose the answer through a time-out, a 502 or a cut connection. This lets
 * the tests tell whether the adapter resent a change and what verdict it gave. Changes are
 * described as data and run under every kind of loss, each on its own harness with a 150 ms
 * per-attempt time-out. A lost listing is settled by reading /items rather than by listing again.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platforms/marketcsgo_fixture.h"
#include "platforms/overlap.h"

namespace corvane::platforms::testing {
namespace {

using fakes::Loss;

const std::string REDLINE = "AK-47 | Redline (Field-Tested)";

// Three copies of one reply, so a read that retries keeps meeting the same failure rather than the
// fake's normal answer.
std::vector<Reply> three(const Reply& reply) {
  return {reply, reply, reply};
}

// A state-changing call described as data. The endpoint is the one whose answer is lost, prepare
// seeds the fake so the call can succeed, call returns the verdict, and carried_out inspects the
// fake to see whether the marketplace acted.
struct Change {
  const char* name;
  const char* endpoint;
  std::function<void(MarketCSGOHarness&)> prepare;
  std::function<Verdict(MarketCSGO&)> call;
  std::function<bool(FakeMarketCSGO&)> carried_out;
};

// Re-pricing and withdrawing both go through /set-price; a withdrawal is proved by the item no
// longer being in the fake's shop.
std::vector<Change> changes() {
  return {
      {"buy", "/buy",
       [](MarketCSGOHarness& h) {
         h.fake_.set_balance(20.0);
         h.fake_.add_offer(REDLINE, {"777", 9000});
       },
       [](MarketCSGO& mc) { return mc.buy_item("777", 9.0).verdict; },
       [](FakeMarketCSGO& f) { return f.purchases().size() == 1; }},
      {"re-price", "/set-price",
       [](MarketCSGOHarness& h) {
         h.fake_.add_own_item({501, "9001", REDLINE, 9.0, "1"});
       },
       [](MarketCSGO& mc) { return mc.set_price("501", 8.0).verdict; },
       [](FakeMarketCSGO& f) { return f.own_item(501) && f.own_item(501)->price == 8.0; }},
      {"withdraw", "/set-price",
       [](MarketCSGOHarness& h) {
         h.fake_.add_own_item({501, "9001", REDLINE, 9.0, "1"});
       },
       [](MarketCSGO& mc) { return mc.remove_from_sale("501").verdict; },
       [](FakeMarketCSGO& f) { return !f.own_item(501).has_value(); }},
  };
}

// /buy, /set-price and /add-to-sale are GETs that spend money or move items: after the
// marketplace acted and the answer was lost, none is sent again.
TEST(MarketCSGOLostAnswer, AChangeIsSentOnceAndItsOutcomeIsUnknown) {
  // Three kinds of loss times three changes gives nine cases, each on a harness of its own.
  for (Loss loss : {Loss::TimeOut, Loss::BadGateway, Loss::Cut}) {
    for (const Change& change : changes()) {
      const std::string where =
          std::string(change.name) + " / loss " + std::to_string(static_cast<int>(loss));
      MarketCSGOHarness h(MarketCSGOHarness::KEY, 150ms);
      change.prepare(h);
      // The fake acts on the request and then loses its answer in the given way.
      h.fake_.server().lose_answers("GET", FakeMarketCSGO::path(change.endpoint), loss, 1, 600ms);
      test::LogCapture logs;
      EXPECT_EQ(change.call(h.mc()), Verdict::Unknown) << where;
      // One state change only: the adapter did not send the change again after the loss.
      EXPECT_EQ(h.fake_.server().state_changes().size(), 1u) << where;
      // The fake did act, so reporting a failure would be false; Unknown leaves the outcome open.
      EXPECT_TRUE(change.carried_out(h.fake_)) << where;
      EXPECT_TRUE(logs.contains("исход неизвестен")) << where;
    }
  }
}

// A listing whose answer was lost is settled by looking at the shop; only what the shop
// confirms counts as listed.
TEST(MarketCSGOLostAnswer, ALostListingIsSettledFromTheShopWhereItCanBe) {
  struct Case {
    const char* row;
    bool acted;            // the marketplace listed the item before the answer was lost
    bool shop_unreadable;  // the look at the shop fails too
    Verdict verdict;
  } cases[] = {
      {"listed, and the shop shows it", true, false, Verdict::Done},
      {"listed, but the shop cannot be read", true, true, Verdict::Unknown},
      {"a 502 before the marketplace acted: the shop shows nothing", false, false,
       Verdict::Unknown},
  };
  for (const auto& c : cases) {
    MarketCSGOHarness h(MarketCSGOHarness::KEY, 150ms);
    h.fake_.add_inventory("9001", REDLINE);
    // Either the fake lists the item and then loses the answer behind a 502, or it answers 502
    // without acting. The reply looks the same in both cases, so only the shop can tell them
    // apart.
    if (c.acted) {
      h.fake_.server().lose_answers("GET", FakeMarketCSGO::path("/add-to-sale"), Loss::BadGateway);
    } else {
      h.script("/add-to-sale", {Reply::text("bad gateway", 502)});
    }
    // Three 503s for /items, so the look at the shop fails as well.
    if (c.shop_unreadable) h.script("/items", three(Reply::text("busy", 503)));
    const auto listed = h.mc().add_to_sale("9001", 12.0);
    EXPECT_EQ(listed.verdict, c.verdict) << c.row;
    // /add-to-sale goes out once in every case, because settling reads /items instead of listing
    // again.
    EXPECT_EQ(h.count("/add-to-sale"), 1u) << c.row;
    if (c.verdict == Verdict::Done) {
      ASSERT_EQ(h.fake_.own_items().size(), 1u) << c.row;
      // On Done the returned value is the id of the listing the shop shows, as text.
      EXPECT_EQ(listed.value, std::to_string(h.fake_.own_items()[0].item_id)) << c.row;
    } else {
      EXPECT_EQ(listed.value, "") << c.row;
    }
  }
}

// reads_only decides which endpoints the generic get retries. Only listed reads qualify, so an
// unlisted endpoint such as /remove-all-from-sale is treated as a change.
TEST(MarketCSGOLostAnswer, OnlyKnownReadsAreRetriedByTheGenericRoutine) {
  EXPECT_TRUE(MarketCSGO::reads_only("/search-list-items-by-hash-name-all"));
  EXPECT_FALSE(MarketCSGO::reads_only("/buy"));
  EXPECT_FALSE(MarketCSGO::reads_only("/remove-all-from-sale")) << "unknown: may change state";
  MarketCSGOHarness h;
  h.script("/search-list-items-by-hash-name-all", {Reply::text("down", 502)});
  EXPECT_TRUE(h.mc().get("/search-list-items-by-hash-name-all").done());
  // The read was retried once after the 502 and then succeeded: two requests.
  EXPECT_EQ(h.count("/search-list-items-by-hash-name-all"), 2u);
  h.script("/buy", {Reply::text("down", 502)});
  // /buy is no read, so one 502 leaves it Unknown without a second attempt.
  EXPECT_EQ(h.mc().get("/buy", {{"id", "1"}, {"price", "1000"}}).verdict, Verdict::Unknown);
  EXPECT_EQ(h.count("/buy"), 1u);
}

// An item on sale whose price cannot be read is still on sale: listing it again is no failure.
TEST_F(MarketCSGOTest, AListingWithAnUnreadablePriceStillCounts) {
  const json items = {{{"item_id", 61},
                       {"assetid", "9100"},
                       {"market_hash_name", REDLINE},
                       {"price", "n/a"},
                       {"status", "1"}}};
  // Two replies: one for get_my_listings, and one for the look at the shop after the refused
  // listing.
  script("/items", {Reply::json({{"success", true}, {"items", items}}),
                    Reply::json({{"success", true}, {"items", items}})});
  auto listings = mc().get_my_listings();
  ASSERT_EQ(listings.size(), 1u);
  // The price "n/a" reads as 0.0, but the listing is kept.
  EXPECT_EQ(listings[0].price, 0.0);
  script("/add-to-sale", {Reply::json({{"success", false}, {"error", "item already on sale"}})});
  auto listed = mc().add_to_sale("9100", 12.0);
  // A refusal saying the item is already on sale counts as done, and the value is the existing
  // listing's item_id.
  EXPECT_TRUE(listed.done());
  EXPECT_EQ(listed.value, "61");
}

// read_selling_items returns no value when the shop could not be read, and an empty list when the
// shop is empty.
TEST_F(MarketCSGOTest, SellingItemsTellAFailedReadFromAnEmptyShop) {
  auto empty = mc().read_selling_items();
  ASSERT_TRUE(empty.has_value()) << "the marketplace's null is an empty shop";
  EXPECT_TRUE(empty->empty());
  const struct {
    const char* row;
    std::vector<Reply> replies;
  } failures[] = {
      {"no answer", three(Reply::text("busy", 503))},
      {"refused", {Reply::json({{"success", false}, {"error", "Bad KEY"}})}},
      {"items of the wrong kind", {Reply::json({{"success", true}, {"items", "x"}})}},
  };
  // Unanswered, refused and malformed answers each give no value rather than an empty list.
  for (const auto& f : failures) {
    script("/items", f.replies);
    EXPECT_FALSE(mc().read_selling_items().has_value()) << f.row;
  }
  fake_.add_own_item({0, "9200", REDLINE, 3.0, "2"});
  auto selling = mc().read_selling_items();
  ASSERT_TRUE(selling.has_value());
  ASSERT_EQ(selling->size(), 1u);
  EXPECT_EQ((*selling)[0].asset_id, "9200");
}

// Masked first, then cut: a key cut in half would no longer be recognised.
TEST(MarketCSGOSecrets, AKeyAtTheCutIsMaskedWhole) {
  const std::string key = "KEY-SENTINEL-ABCDEFGH";
  // The key starts 10 characters before the cut at 200.
  json answer = {{"money", "lots"}, {"items", "none"}, {"pad", ""}};
  // Position just after "pad":" in the dump, 7 being that marker's length. nlohmann's default
  // object sorts its keys, so pad comes last and lengthening its value does not move its start.
  const size_t before = answer.dump().find(R"("pad":")") + 7;
  // That many filler characters put the key's first character at offset 190, so its 21 characters
  // run across the cut at 200.
  answer["pad"] = std::string(190 - before, 'x') + key;
  ASSERT_EQ(answer.dump().find(key), 190u);
  for (const char* endpoint : {"/get-money", "/my-inventory"}) {
    // The harness is keyed with the sentinel, so the adapter knows which string to mask.
    MarketCSGOHarness h(key);
    test::LogCapture logs;
    h.script(endpoint, {Reply::json(answer)});
    if (std::string(endpoint) == "/get-money") {
      h.mc().get_balance();
    } else {
      h.mc().get_inventory();
    }
    // The unusable answer yields exactly one error log, and no message may carry any part of the
    // key.
    ASSERT_EQ(logs.count(log::Level::Error), 1) << endpoint;
    // "KEY-SENT" lies before the cut, so if the key were cut first and masked after, these eight
    // characters would survive.
    for (const auto& m : logs.messages())
      EXPECT_EQ(m.find("KEY-SENT"), std::string::npos) << endpoint << ": " << m;
  }
}

TEST(MarketCSGOSpacing, OverlappingCallsOfEveryKindStartAQuarterSecondApart) {
  struct Kind {
    const char* row;
    std::function<void(MarketCSGO&)> first;
    std::function<void(MarketCSGO&)> second;
  } kinds[] = {
      {"GET", [](MarketCSGO& m) { m.get_balance(); }, [](MarketCSGO& m) { m.get_balance(); }},
      {"price list", [](MarketCSGO& m) { m.get_prices(); }, [](MarketCSGO& m) { m.get_prices(); }},
      {"GET with the price list", [](MarketCSGO& m) { m.get_balance(); },
       [](MarketCSGO& m) { m.get_prices(); }},
      {"changes", [](MarketCSGO& m) { m.set_price("1", 1.0); },
       [](MarketCSGO& m) { m.buy_item("1", 1.0); }},
  };
  for (const auto& kind : kinds) {
    MarketCSGOHarness h;
    testing_overlap::MeetingClock meeting(h.clock_, 2);
    AdapterContext ctx(h.config_, h.http_, meeting, h.sleeper_);
    ctx.request_timeout = 2s;
    MarketCSGO shared(ctx);
    // Two calls run at once through overlap on one shared adapter.
    testing_overlap::overlap([&] { kind.first(shared); }, [&] { kind.second(shared); });
    // Exactly one sleep of 250 ms: the second call waits a quarter second, whether GETs,
    // price-list reads or changes are mixed.
    EXPECT_EQ(h.sleeper_.sleeps(), std::vector<utils::Duration>{250ms}) << kind.row;
    // Both requests are still sent; spacing delays a call but does not drop it.
    EXPECT_EQ(h.fake_.server().requests().size(), 2u) << kind.row;
  }
}

}  // namespace
}  // namespace corvane::platforms::testing
