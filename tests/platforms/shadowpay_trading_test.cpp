/*
 * Tests the ShadowPay adapter's changing calls (buy, list, withdraw and reprice) against the fake
 * over real HTTP. It checks the request bodies, the guards that stop a request before it is sent,
 * and how each result is classed as Done, Refused, Failed or Unknown. The table-driven tests build
 * a fresh ShadowPayHarness for each row, so every row starts with an empty fake and reset class
 * state. The lost-answer tests pair each change with a check on the fake: the change took effect
 * on the server, yet the adapter reports Unknown and sends it only once. A rate-limited answer, by
 * contrast, is sent again after ten seconds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "platforms/shadowpay_harness.h"
#include "utils/numfmt.h"

namespace corvane::platforms::shadowpay_test {
namespace {

using fakes::Loss;
// NaN and infinity serve as prices that must never leave the adapter.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// ------------------------------------------------------------------ buying

TEST_F(ShadowPayTest, ABuySendsIdPriceAndTradeLinkAndMovesMoney) {
  test::LogCapture logs;
  fake.set_balance(50.0);
  fake.add_offer({4242, REDLINE, 9.1});
  // The price equals the offer's 9.1 and the balance is 50, so the fake charges 9.1 and leaves
  // 40.9.
  const Outcome<double> bought = sp().buy_item("4242", 9.1);
  EXPECT_EQ(bought.verdict, Verdict::Done) << bought.reason;
  EXPECT_DOUBLE_EQ(bought.value, 9.1) << "what the answer says was charged";
  const auto sent = this->sent("/user/items/buy", "POST");
  ASSERT_EQ(sent.size(), 1u);
  const json body = sent[0].json();
  EXPECT_EQ(body["id"], 4242);
  // The offer id goes out as a JSON integer, not as the string that buy_item was given.
  EXPECT_TRUE(body["id"].is_number_integer());
  EXPECT_EQ(body["price"], 9.1);  // dollars, as asked
  EXPECT_EQ(body["steamid"], STEAM_ID);
  // The trade token must be in the body, yet expect_no_secret below requires it to appear in no
  // log line.
  EXPECT_EQ(body["trade_token"], TRADE_TOKEN);
  ASSERT_EQ(fake.purchases().size(), 1u);
  EXPECT_NEAR(fake.balance(), 40.9, 1e-9);
  EXPECT_TRUE(logs.contains("ShadowPay: куплен предмет 4242 за $9.1"));
  expect_no_secret(logs, "buy");
}

// A price that is no positive finite amount never leaves; one the marketplace does not match
// is refused once, never retried, and costs nothing.
TEST_F(ShadowPayTest, ABuyPriceIsGuardedBeforeAnyRequest) {
  // Zero, negative, NaN, infinity and anything below one cent are stopped before a request is
  // made. 1e9 and 9.09 pass the guard and are sent, then refused by the fake because they do not
  // match the 9.1 offer.
  const struct {
    const char* row;
    double price;
    bool sent;
    const char* body_price;  // the amount as it stands in the body
  } rows[] = {
      {"zero", 0.0, false, ""},
      {"negative", -9.1, false, ""},
      {"NaN", NaN, false, ""},
      {"infinite", INF, false, ""},
      {"under a cent", 0.004, false, ""},
      {"a unit mistake (1e9)", 1e9, true, "1000000000.0"},
      {"a cent under the offer", 9.09, true, "9.09"},
  };
  for (const auto& row : rows) {
    // A harness per row, so each row's request count and purchases start from zero.
    ShadowPayHarness h;
    test::LogCapture logs;
    // A balance of 1e12 rules out missing funds as the reason the 1e9 buy is refused.
    h.fake.set_balance(1e12);
    h.fake.add_offer({4242, REDLINE, 9.1});
    const Outcome<double> bought = h.sp().buy_item("4242", row.price);
    EXPECT_FALSE(bought.done()) << row.row;
    EXPECT_FALSE(bought.unknown()) << row.row;
    const auto sent = h.sent("/user/items/buy", "POST");
    ASSERT_EQ(sent.size(), row.sent ? 1u : 0u) << row.row;
    // The body is searched as text so the number's form is checked too: 1e9 must go out in plain
    // decimal as 1000000000.0, not in exponent form.
    if (row.sent) {
      EXPECT_NE(sent[0].body.find(std::string("\"price\":") + row.body_price), std::string::npos)
          << row.row << ": " << sent[0].body;
      EXPECT_EQ(bought.verdict, Verdict::Refused) << row.row;
      EXPECT_TRUE(logs.contains("ShadowPay POST /user/items/buy: Wrong price")) << row.row;
    }
    // No row may create a purchase, whether it was stopped locally or refused by the fake.
    EXPECT_TRUE(h.fake.purchases().empty()) << row.row;
  }
}

TEST_F(ShadowPayTest, ABuyWithoutTradeLinkOrOfAnUnknownIdFails) {
  test::LogCapture logs;
  fake.set_balance(50.0);
  // An empty trade token makes the buy fail locally, so the fake records no request at all.
  config.SHADOWPAY_TRADE_TOKEN = utils::Secret("");
  EXPECT_EQ(sp().buy_item("4242", 9.1).verdict, Verdict::Failed);
  EXPECT_TRUE(logs.contains("ShadowPay: не задан SHADOWPAY_STEAM_ID или SHADOWPAY_TRADE_TOKEN"));
  EXPECT_TRUE(fake.server().requests().empty());

  // With the token set, the unknown id 777 is not checked locally. It is sent once and refused by
  // the fake, which gives Refused and not Failed.
  ShadowPayHarness h;
  EXPECT_EQ(h.sp().buy_item("777", 9.1).verdict, Verdict::Refused);
  EXPECT_EQ(h.sent("/user/items/buy", "POST").size(), 1u);
}

// ------------------------------------------------------------------ listing

TEST_F(ShadowPayTest, AListingSendsTheAssetIdAndThePriceToTheCent) {
  // Rounding follows the stored binary value. 12.345 is stored just above the half and rises to
  // 12.35, 2.675 and 1.005 are stored just below and go down, and only an exact half such as 0.125
  // is settled to even, 0.12.
  const struct {
    const char* row;
    double asked;
    double sent;
  } rows[] = {
      {"binary above the half", 12.345, 12.35},
      {"binary below the half", 2.675, 2.67},
      {"just below", 1.005, 1.0},
      {"exact half to even", 0.125, 0.12},
      {"whole cents", 7.5, 7.5},
  };
  for (const auto& row : rows) {
    ShadowPayHarness h;
    test::LogCapture logs;
    h.fake.add_item(item("900"));
    const auto listed = h.sp().list_item("900", row.asked);
    ASSERT_EQ(listed.verdict, Verdict::Done) << row.row << ": " << listed.reason;
    EXPECT_DOUBLE_EQ(listed.value.price, row.sent) << row.row;
    // clamped stays false: only a price range on the item moves the price, and these items have
    // none.
    EXPECT_FALSE(listed.value.clamped) << row.row;
    // The body holds an offers array with one entry. The asset id goes in as an integer, with
    // project csgo and currency USD.
    const json body = h.sent("/user/offers", "POST").at(0).json();
    ASSERT_EQ(body["offers"].size(), 1u) << row.row;
    const json& offer = body["offers"][0];
    EXPECT_EQ(offer["id"], 900) << row.row;
    EXPECT_TRUE(offer["id"].is_number_integer()) << row.row;
    EXPECT_EQ(offer["project"], "csgo") << row.row;
    EXPECT_EQ(offer["currency"], "USD") << row.row;
    EXPECT_EQ(offer["price"], row.sent) << row.row;
    ASSERT_EQ(h.fake.own_offers().size(), 1u) << row.row;
    // A successful listing moves the item from the fake's inventory to its own offers.
    EXPECT_TRUE(h.fake.inventory().empty()) << row.row;
    EXPECT_TRUE(logs.contains("ShadowPay: выставлен " + std::string(REDLINE) +
                              " (asset_id=900) за $" + utils::format_number(row.sent)))
        << row.row;
  }
}

TEST_F(ShadowPayTest, AListingIsRefusedBeforeSendingWhenItCannotBeRight) {
  using Item = FakeShadowPay::Item;
  // Every row fails before any POST. Bad prices are caught by the price check, then the inventory
  // lookup catches a missing asset, an untradable item and an item with a skip reason, each with
  // its own log line.
  const struct {
    const char* row;
    Item item;
    std::string asset_id;
    double price;
    const char* line;
  } rows[] = {
      {"zero", item("900"), "900", 0.0, "некорректная цена"},
      {"negative", item("900"), "900", -3.0, "некорректная цена"},
      {"NaN", item("900"), "900", NaN, "некорректная цена"},
      {"under a cent", item("900"), "900", 0.004, "некорректная цена"},
      {"not in the inventory", item("901"), "900", 5.0,
       "ShadowPay: предмет 900 не найден в инвентаре ShadowPay"},
      {"not tradable", not_tradable(item("900")), "900", 5.0,
       "ShadowPay: AK-47 | Redline (Field-Tested) не tradable — пропускаю"},
      {"a skip reason", skipped(item("900"), "trade hold"), "900", 5.0,
       "ShadowPay: AK-47 | Redline (Field-Tested) нельзя выставить (trade hold)"},
  };
  for (const auto& row : rows) {
    ShadowPayHarness h;
    test::LogCapture logs;
    h.fake.add_item(row.item);
    const auto listed = h.sp().list_item(row.asset_id, row.price);
    EXPECT_EQ(listed.verdict, Verdict::Failed) << row.row;
    EXPECT_TRUE(h.sent("/user/offers", "POST").empty()) << row.row;
    EXPECT_TRUE(logs.contains(row.line)) << row.row;
  }
}

// ShadowPay's range for the item moves the price; the caller is told the price listed, and a
// cap below the caller's break-even refuses the listing.
TEST_F(ShadowPayTest, TheAllowedRangeMovesThePriceAndTheCallerIsTold) {
  // A min or max of 0 sets no bound on that side, as the first two rows show. A lowered price is
  // compared with break_even: 8.0 still lists against 7.99, but against 8.01 the listing fails
  // locally with no request.
  const struct {
    const char* row;
    double min, max, asked;
    std::optional<double> break_even;
    bool listed;
    double price;
    const char* line;
  } rows[] = {
      {"raised to min", 6.0, 0.0, 5.0, std::nullopt, true, 6.0,
       "ShadowPay: цена AK-47 | Redline (Field-Tested) $5.0 ниже min $6.0, поднимаю"},
      {"lowered to max", 0.0, 8.0, 10.0, std::nullopt, true, 8.0,
       "ShadowPay: цена AK-47 | Redline (Field-Tested) $10.0 выше max $8.0, опускаю"},
      {"lowered, still above break-even", 0.0, 8.0, 10.0, 7.99, true, 8.0, "опускаю"},
      {"lowered below break-even", 0.0, 8.0, 10.0, 8.01, false, 0.0,
       "не выставлен: max $8.0 ниже безубыточной $8.01"},
  };
  for (const auto& row : rows) {
    ShadowPayHarness h;
    test::LogCapture logs;
    h.fake.add_item(ranged(item("900"), row.min, row.max));
    const auto listed = h.sp().list_item("900", row.asked, row.break_even);
    EXPECT_TRUE(logs.contains(row.line)) << row.row;
    const auto posts = h.sent("/user/offers", "POST");
    if (!row.listed) {
      EXPECT_EQ(listed.verdict, Verdict::Failed) << row.row;
      EXPECT_TRUE(posts.empty()) << row.row;
      continue;
    }
    ASSERT_EQ(listed.verdict, Verdict::Done) << row.row << ": " << listed.reason;
    // clamped tells the caller that the listed price differs from the price asked.
    EXPECT_TRUE(listed.value.clamped) << row.row;
    EXPECT_DOUBLE_EQ(listed.value.price, row.price) << row.row;
    EXPECT_EQ(posts.at(0).json()["offers"][0]["price"], row.price) << row.row;
    EXPECT_DOUBLE_EQ(h.fake.own_offers().at(0).price, row.price) << row.row;
  }
}

TEST_F(ShadowPayTest, AnInventoryStillLoadingIsAskedOnceMoreAfterTwoSeconds) {
  fake.add_item(item("900"));
  // The first inventory answer says it is still loading. The adapter sleeps 2 s on the virtual
  // clock and asks once more, and this time it finds the item.
  fake.inventory_loading();
  EXPECT_TRUE(sp().list_item("900", 5.0).done());
  EXPECT_EQ(sent("/user/inventory").size(), 2u);
  const auto sleeps = sleeper.sleeps();
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), utils::Duration(2s)), sleeps.end());
  EXPECT_EQ(sent("/user/inventory")[0].param("project"), "csgo");
}

TEST_F(ShadowPayTest, AListingAnswerWithErrorsIsARefusal) {
  test::LogCapture logs;
  fake.add_item(item("900"));
  // A success status with a per-item errors entry is still a refusal, and the error text reaches
  // the log together with the item name.
  script("/user/offers",
         {Reply::json({{"status", "success"}, {"errors", {{{"id", 900}, {"error", "Banned"}}}}})},
         "POST");
  EXPECT_EQ(sp().list_item("900", 5.0).verdict, Verdict::Refused);
  EXPECT_TRUE(
      logs.contains("ShadowPay: ошибка выставления AK-47 | Redline (Field-Tested): Banned"));
}

// ------------------------------------------------------------------ withdrawal

TEST_F(ShadowPayTest, AWithdrawalSendsTheOwnOfferIdNeverTheAssetId) {
  // Only the first offer's id should be sent. 556 stays on sale and 555 goes back to the
  // inventory.
  const long long offer_id = fake.add_own_offer(item("555"), 9.0);
  fake.add_own_offer(item("556"), 9.0);
  EXPECT_EQ(sp().cancel_listing("555").verdict, Verdict::Done);
  const auto deletes = sent("/user/offers", "DELETE");
  ASSERT_EQ(deletes.size(), 1u);
  // The DELETE body carries item_ids with the offer id the fake returned, never the asset id 555.
  EXPECT_EQ(deletes[0].json(), json({{"item_ids", {offer_id}}}));
  ASSERT_EQ(fake.own_offers().size(), 1u);
  EXPECT_EQ(fake.own_offers()[0].item.asset_id, "556");
  EXPECT_EQ(fake.inventory().at(0).asset_id, "555");
}

// Sending the asset id as an offer id would count a withdrawal that never happened as done.
TEST_F(ShadowPayTest, AWithdrawalOfAnAssetNotOnSaleFailsWithoutARequest) {
  test::LogCapture logs;
  fake.add_own_offer(item("556"), 9.0);
  // 555 has no offer of its own, so the lookup fails and no DELETE is sent.
  EXPECT_EQ(sp().cancel_listing("555").verdict, Verdict::Failed);
  EXPECT_TRUE(sent("/user/offers", "DELETE").empty());
  EXPECT_TRUE(logs.contains("ShadowPay: не нашёл оффер для 555"));

  // While the offers list answers 503, no offer id for 556 can be found, so the withdrawal fails
  // without a DELETE.
  script("/user/offers",
         {Reply::text("busy", 503), Reply::text("busy", 503), Reply::text("busy", 503)});
  EXPECT_EQ(sp().cancel_listing("556").verdict, Verdict::Failed);
  EXPECT_TRUE(sent("/user/offers", "DELETE").empty());
}

// ------------------------------------------------------------------ repricing

TEST_F(ShadowPayTest, RepricingWithdrawsThenListsAtTheNewPrice) {
  fake.add_own_offer(item("555"), 9.0);
  const auto r = sp().update_listing_price("555", 8.5);
  EXPECT_EQ(r.verdict, Verdict::Done) << r.reason;
  EXPECT_EQ(r.value.listing, ShadowPayListing::Repriced);
  EXPECT_DOUBLE_EQ(r.value.listed.price, 8.5);
  ASSERT_EQ(fake.own_offers().size(), 1u);
  EXPECT_DOUBLE_EQ(fake.own_offers()[0].price, 8.5);
  // state_changes holds only the requests that change something: one withdrawal, then one listing,
  // in that order.
  const auto changes = fake.server().state_changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].method, "DELETE");
  EXPECT_EQ(changes[1].method, "POST");
}

// After the withdrawal the item is off sale until a listing succeeds: a failed new listing
// puts it back at the old price, and the caller learns where it is.
TEST_F(ShadowPayTest, AFailedRelistingRestoresTheOldPriceOrSaysTheItemIsOffMarket) {
  // Each scripted POST answer refuses with Price changed. Once the script runs out, the fake
  // accepts listings again, which is why one refusal ends in a restore and two end off the market.
  const Reply refused =
      Reply::json({{"status", "success"}, {"errors", {{{"id", 555}, {"error", "Price changed"}}}}});
  const struct {
    const char* row;
    int refusals;  // listing answers refused in a row
    double old_price;
    ShadowPayListing where;
    size_t posts;
    const char* line;
  } rows[] = {
      {"restored at the looked-up price", 1, 0.0, ShadowPayListing::Restored, 2,
       "ShadowPay: цена 555 не сменилась — возвращён по старой $9.0"},
      {"restored at the given price", 1, 9.5, ShadowPayListing::Restored, 2,
       "возвращён по старой $9.5"},
      {"restoring failed too", 2, 0.0, ShadowPayListing::OffMarket, 2,
       "ShadowPay: 555 снят с продажи и не выставлен снова"},
  };
  for (const auto& row : rows) {
    ShadowPayHarness h;
    test::LogCapture logs;
    h.fake.add_own_offer(item("555"), 9.0);
    h.script("/user/offers", std::vector<Reply>(static_cast<size_t>(row.refusals), refused),
             "POST");
    // An old price of 0.0 makes the adapter use the price it looked up, 9.0. A given 9.5 is used
    // as it stands, even though the offer stood at 9.0.
    const auto r = h.sp().update_listing_price("555", 8.0, row.old_price);
    EXPECT_EQ(r.verdict, Verdict::Refused) << row.row;
    EXPECT_EQ(r.value.listing, row.where) << row.row;
    EXPECT_TRUE(logs.contains("ShadowPay: 555 снят с продажи, выставить по $8.0 не удалось"))
        << row.row;
    EXPECT_TRUE(logs.contains(row.line)) << row.row;
    const auto posts = h.sent("/user/offers", "POST");
    ASSERT_EQ(posts.size(), row.posts) << row.row;
    EXPECT_EQ(posts[0].json()["offers"][0]["price"], 8.0) << row.row;
    const double old_price = row.old_price > 0 ? row.old_price : 9.0;
    // The second POST is always the attempt to restore the old price.
    EXPECT_EQ(posts[1].json()["offers"][0]["price"], old_price) << row.row;
    if (row.where == ShadowPayListing::Restored) {
      EXPECT_DOUBLE_EQ(r.value.listed.price, old_price) << row.row;
      EXPECT_DOUBLE_EQ(h.fake.own_offers().at(0).price, old_price) << row.row;
    } else {
      EXPECT_TRUE(h.fake.own_offers().empty()) << row.row;
    }
  }
}

TEST_F(ShadowPayTest, RepricingThatCannotStartLeavesTheListingUnchanged) {
  const struct {
    const char* row;
    std::string asset_id;
    double price;
  } rows[] = {
      {"zero", "555", 0.0},
      {"NaN", "555", NaN},
      {"negative", "555", -1.0},
      {"not on sale", "554", 8.0},
  };
  for (const auto& row : rows) {
    ShadowPayHarness h;
    h.fake.add_own_offer(item("555"), 9.0);
    const auto r = h.sp().update_listing_price(row.asset_id, row.price);
    // Each row fails before the withdrawal, so no request that changes something is recorded and
    // the offer keeps its 9.0.
    EXPECT_EQ(r.verdict, Verdict::Failed) << row.row;
    EXPECT_EQ(r.value.listing, ShadowPayListing::Unchanged) << row.row;
    EXPECT_TRUE(h.fake.server().state_changes().empty()) << row.row;
    EXPECT_DOUBLE_EQ(h.fake.own_offers().at(0).price, 9.0) << row.row;
  }
}

// ------------------------------------------------------------------ lost answers

struct Change {
  const char* name;
  const char* method;
  const char* endpoint;
  // prepare sets up the fake, call runs the change and reduces it to a verdict, and carried_out
  // checks on the fake that the change took place even though its answer was lost.
  std::function<void(FakeShadowPay&)> prepare;
  std::function<Verdict(ShadowPay&)> call;
  std::function<bool(FakeShadowPay&)> carried_out;
};

std::vector<Change> changes() {
  return {
      {"buy", "POST", "/user/items/buy",
       [](FakeShadowPay& f) {
         f.set_balance(50);
         f.add_offer({4242, REDLINE, 9.0});
       },
       [](ShadowPay& s) { return s.buy_item("4242", 9.0).verdict; },
       [](FakeShadowPay& f) { return f.purchases().size() == 1; }},
      {"list", "POST", "/user/offers", [](FakeShadowPay& f) { f.add_item(item("900")); },
       [](ShadowPay& s) { return s.list_item("900", 7.0).verdict; },
       [](FakeShadowPay& f) { return f.own_offers().size() == 1; }},
      {"withdraw", "DELETE", "/user/offers",
       [](FakeShadowPay& f) { f.add_own_offer(item("900"), 8.0); },
       [](ShadowPay& s) { return s.cancel_listing("900").verdict; },
       [](FakeShadowPay& f) { return f.own_offers().empty(); }},
      {"reprice, withdrawal lost", "DELETE", "/user/offers",
       [](FakeShadowPay& f) { f.add_own_offer(item("900"), 8.0); },
       [](ShadowPay& s) {
         // Any result whose listing is not Unknown maps to Done, so the test fails unless
         // repricing reports the item's place as unknown.
         auto r = s.update_listing_price("900", 7.0);
         return r.value.listing == ShadowPayListing::Unknown ? r.verdict : Verdict::Done;
       },
       [](FakeShadowPay& f) { return f.own_offers().empty(); }},
      {"reprice, new listing lost", "POST", "/user/offers",
       [](FakeShadowPay& f) { f.add_own_offer(item("900"), 8.0); },
       [](ShadowPay& s) {
         auto r = s.update_listing_price("900", 7.0);
         return r.value.listing == ShadowPayListing::Unknown ? r.verdict : Verdict::Done;
       },
       [](FakeShadowPay& f) { return f.own_offers().size() == 1; }},
  };
}

TEST(ShadowPayLostAnswer, AChangeIsSentOnceAndItsOutcomeIsUnknown) {
  for (Loss loss : {Loss::TimeOut, Loss::BadGateway, Loss::Cut}) {
    for (const Change& change : changes()) {
      const std::string where =
          std::string(change.name) + " / loss " + std::to_string(static_cast<int>(loss));
      // A 150 ms timeout against answers held for 600 ms makes the TimeOut loss end the request on
      // the client side.
      ShadowPayHarness h(150ms);
      test::LogCapture logs;
      change.prepare(h.fake);
      h.fake.server().lose_answers(change.method, FakeShadowPay::path(change.endpoint), loss, 1,
                                   600ms);
      EXPECT_EQ(change.call(h.sp()), Verdict::Unknown) << where;
      const auto sent =
          h.fake.server().requests(change.method, FakeShadowPay::path(change.endpoint));
      EXPECT_EQ(sent.size(), 1u) << where << ": sent again after a lost answer";
      // Unknown is the right verdict because the change did happen on the server; sending it a
      // second time could repeat the change.
      EXPECT_TRUE(change.carried_out(h.fake)) << where;
      EXPECT_TRUE(logs.contains("исход неизвестен")) << where;
      ShadowPayHarness::expect_no_secret(logs, where);
    }
  }
}

TEST(ShadowPayLostAnswer, ARateLimitedChangeIsSentAgainAfterTenSeconds) {
  test::LogCapture logs;
  ShadowPayHarness h;
  h.fake.set_balance(50);
  h.fake.add_offer({4242, REDLINE, 9.0});
  // One 429 comes before normal answers. Unlike a lost answer, the rate limit leads to a second
  // send after a 10 s pause, and the fake still records a single purchase.
  h.script("/user/items/buy", {Reply::json({}, 429)}, "POST");
  EXPECT_EQ(h.sp().buy_item("4242", 9.0).verdict, Verdict::Done);
  EXPECT_EQ(h.sent("/user/items/buy", "POST").size(), 2u);
  EXPECT_EQ(h.fake.purchases().size(), 1u);
  EXPECT_TRUE(logs.contains("ShadowPay: rate limit, жду 10 сек..."));
  const auto sleeps = h.sleeper.sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), utils::Duration(10s)), 1);
}

}  // namespace
}  // namespace corvane::platforms::shadowpay_test
