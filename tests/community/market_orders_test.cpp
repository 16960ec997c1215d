// The market against the fake Steam: placing and cancelling orders and listings (what is
// sent, once, and never under DRY_RUN) and the market history.
#include <functional>
#include <stdexcept>

#include "community/confirmations.h"
#include "market_fixture.h"

namespace corvane::community::test {
namespace {

using corvane::test::LogCapture;
using fakes::FakeSteam;
using fakes::Reply;
using nlohmann::json;
using namespace std::chrono_literals;

// exact_total multiplies a decimal string by the quantity without floating point and keeps the
// price's decimal places. So "0.1" × 10 is "1.0", leading zeros drop ("007" × 2 is "14"), and a
// 20-digit price stays exact. Empty strings, exponents, signs, a dot at either end, commas,
// non-ASCII bytes and a quantity of 0 are all refused.
TEST_F(MarketTest, ExactTotals) {
  struct Row {
    const char* price;
    int quantity;
    const char* want;  // nullptr: refused
  } rows[] = {
      {"5", 3, "15"},
      {"0.10", 3, "0.30"},
      {"0.1", 10, "1.0"},
      {"1234", 1000, "1234000"},
      {"007", 2, "14"},
      {"0.07", 1, "0.07"},
      {"99999999999999999999", 7, "699999999999999999993"},
      {"", 1, nullptr},
      {"1e3", 1, nullptr},
      {"-1", 1, nullptr},
      {"1.", 1, nullptr},
      {".5", 1, nullptr},
      {"1,5", 1, nullptr},
      {"\xC3\xA9"
       "5",
       1, nullptr},
      {"5", 0, nullptr},
  };
  for (const auto& r : rows) {
    if (r.want) {
      EXPECT_EQ(SteamMarket::exact_total(r.price, r.quantity), r.want) << r.price;
    } else {
      EXPECT_THROW(SteamMarket::exact_total(r.price, r.quantity), std::invalid_argument) << r.price;
    }
  }
}

// Price 7 for 3 items gives price_total 21. The form is compared field by field, goes out once,
// and carries the item's listing page as referer.
TEST_F(MarketTest, BuyOrderSendsTheFormOnce) {
  auto c = logged_in();
  const json answer = c->market()->create_buy_order("730", KNIFE, "7", 3, false);
  EXPECT_EQ(answer["success"], 1);
  ASSERT_EQ(steam.buy_orders().size(), 1u);
  EXPECT_EQ(answer["buy_orderid"], steam.buy_orders()[0].order_id);
  EXPECT_EQ(steam.buy_orders()[0].price, 7);
  const auto sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form,
            (std::map<std::string, std::string>{{"sessionid", steam.community_sessionid()},
                                                {"currency", "3"},
                                                {"appid", "730"},
                                                {"market_hash_name", KNIFE},
                                                {"price_total", "21"},
                                                {"tradefee_tax", "0"},
                                                {"quantity", "3"},
                                                {"billing_state", ""},
                                                {"save_my_address", "0"},
                                                {"confirmation", "0"}}));
  EXPECT_EQ(sent[0].header("referer"), steam.urls().COMMUNITY + "/market/listings/730/" + KNIFE);

  // Steam refuses a second order for the same item: a refusal, not "maybe placed".
  try {
    c->market()->create_buy_order("730", KNIFE, "7", 1, false);
    ADD_FAILURE() << "no error";
  } catch (const ApiException& e) {
    // An explicit refusal carries the raw answer, here success 29, and is not marked outcome
    // unknown.
    EXPECT_FALSE(e.outcome_unknown());
    EXPECT_NE(std::string(e.what()).find("\"success\":29"), std::string::npos) << e.what();
  }
  // A price with decimals goes out exactly as computed (the fake takes whole units only).
  EXPECT_THROW(c->market()->create_buy_order("730", AK, "0.10", 3, false), ApiException);
  EXPECT_EQ(posts().back().form.at("price_total"), "0.30");
  // Three POSTs in all: the decimal order the fake refused was still sent once.
  EXPECT_EQ(posts().size(), 3u);
}

// When the fake asks for mobile confirmation, the order is first posted with confirmation 0. The
// returned confirmation is then allowed, which the fake records as "c" plus the id, and the same
// form is posted again with that id.
TEST_F(MarketTest, BuyOrderWithItsMobileConfirmation) {
  steam.set_buy_orders_need_confirmation(true);
  LogCapture logs;
  auto c = logged_in();
  const json answer = c->market()->create_buy_order("730", AK, "25", 2);
  EXPECT_EQ(answer["success"], 1);
  ASSERT_EQ(steam.buy_orders().size(), 1u);
  const auto sent = posts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].form.at("confirmation"), "0");
  const std::string id = sent[1].form.at("confirmation");
  EXPECT_NE(id, "0");
  EXPECT_EQ(steam.allowed(), std::vector<std::string>{"c" + id});
  for (const char* field : {"sessionid", "currency", "price_total", "quantity", "market_hash_name"})
    EXPECT_EQ(sent[0].form.at(field), sent[1].form.at(field)) << field;
  EXPECT_TRUE(logs.contains("Order confirmed"));

  // Without an identity secret nothing is sent.
  const auto& a = steam.account();
  // With an empty identity secret the confirmation cannot be answered, so create_buy_order throws
  // before even the first POST and the count stays at 2.
  SteamClient no_secret(a.username, utils::Secret(a.password), utils::Secret(a.shared_secret),
                        utils::Secret(""), options());
  no_secret.login();
  try {
    no_secret.market()->create_buy_order("730", KNIFE, "25", 1);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Cannot be confirmed without identity_secret");
  }
  EXPECT_EQ(posts().size(), 2u);
}

// lose_next_answer lets the fake carry out the next change but drops its reply. Each mutating call
// must then raise SteamError marked outcome unknown and post exactly once, with no retry. The
// fake's last mutation shows the change really happened.
TEST_F(MarketTest, LostAnswersAreMaybeDoneAndNeverSentAgain) {
  steam.set_inventory(FakeSteam::make_assets(2, 2), FakeSteam::make_descriptions(2));
  steam.add_buy_order({"7000000005", KNIFE, 1, 5});
  steam.add_sell_listing(listing(7, 300));
  auto c = logged_in();
  SteamMarket& m = *c->market();
  struct Row {
    const char* name;
    std::function<void()> call;
    const char* mutation;
  } rows[] = {
      {"buy order", [&] { m.create_buy_order("730", AK, "9", 1, false); }, "buyorder"},
      {"sell order", [&] { m.create_sell_order("30000000001", "730", "2", 150); }, "sell"},
      {"cancel listing", [&] { m.cancel_sell_order("4400000000000000007"); }, "removelisting"},
      {"cancel buy order", [&] { m.cancel_buy_order("7000000005"); }, "cancelbuyorder"},
  };
  for (const auto& r : rows) {
    const size_t before = posts().size();
    steam.lose_next_answer();
    try {
      r.call();
      ADD_FAILURE() << r.name << ": no error";
    } catch (const SteamError& e) {
      EXPECT_TRUE(e.outcome_unknown()) << r.name << ": " << e.what();
    }
    EXPECT_EQ(posts().size(), before + 1) << r.name << ": sent once, never again";
    EXPECT_TRUE(steam.mutations().back().starts_with(r.mutation))
        << r.name << ": Steam did carry it out";
  }
}

// The sell price 870 is sent unchanged with amount 1, and the listing's mobile confirmation is
// left waiting rather than accepted.
TEST_F(MarketTest, SellOrderAndCancelling) {
  steam.set_inventory(FakeSteam::make_assets(2, 2), FakeSteam::make_descriptions(2));
  steam.add_buy_order({"7000000005", KNIFE, 1, 5});
  auto c = logged_in();
  SteamMarket& m = *c->market();
  const json answer = m.create_sell_order("30000000002", "730", "2", 870);
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["needs_mobile_confirmation"], true);
  auto sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/market/sellitem/");
  EXPECT_EQ(sent[0].form,
            (std::map<std::string, std::string>{{"assetid", "30000000002"},
                                                {"sessionid", steam.community_sessionid()},
                                                {"contextid", "2"},
                                                {"appid", "730"},
                                                {"amount", "1"},
                                                {"price", "870"}}));
  EXPECT_EQ(sent[0].header("referer"),
            steam.urls().COMMUNITY + "/profiles/" + steam.account().steam_id + "/inventory");
  ASSERT_EQ(steam.sell_listings().size(), 1u);
  EXPECT_EQ(steam.waiting_confirmations(), 1u) << "the listing's confirmation is left alone";

  // An asset the fake does not hold is refused with Steam's own text and is not marked outcome
  // unknown.
  try {
    m.create_sell_order("39999999999", "730", "2", 870);
    ADD_FAILURE() << "no error";
  } catch (const ApiException& e) {
    EXPECT_FALSE(e.outcome_unknown());
    EXPECT_NE(std::string(e.what()).find("no longer in your inventory"), std::string::npos);
  }

  const std::string listing_id = steam.sell_listings()[0].listing_id;
  m.cancel_sell_order(listing_id);
  EXPECT_TRUE(steam.sell_listings().empty());
  sent = posts();
  EXPECT_EQ(sent.back().path, "/market/removelisting/" + listing_id);
  EXPECT_EQ(sent.back().form.at("sessionid"), steam.community_sessionid());
  EXPECT_EQ(sent.back().header("referer"), steam.urls().COMMUNITY + "/market/");
  // Cancelling the same listing again gets HTTP 400, which is reported as a refusal.
  try {
    m.cancel_sell_order(listing_id);
    ADD_FAILURE() << "no error";
  } catch (const ApiException& e) {
    EXPECT_STREQ(e.what(), "Problem removing the listing. http code: 400");
    EXPECT_FALSE(e.outcome_unknown());
  }

  const json cancelled = m.cancel_buy_order("7000000005");
  EXPECT_EQ(cancelled["success"], 1);
  EXPECT_TRUE(steam.buy_orders().empty());
  sent = posts();
  EXPECT_EQ(sent.back().form,
            (std::map<std::string, std::string>{{"sessionid", steam.community_sessionid()},
                                                {"buy_orderid", "7000000005"}}));
  EXPECT_EQ(sent.back().header("referer"), steam.urls().COMMUNITY + "/market");

  // Ids go into addresses: anything but digits is refused before sending.
  const size_t before = posts().size();
  EXPECT_THROW(m.cancel_sell_order("1/../../tradeoffer/new/send"), std::invalid_argument);
  EXPECT_THROW(m.cancel_buy_order("1&buy_orderid=2"), std::invalid_argument);
  // A sell price of 0 is refused in the same way before sending.
  EXPECT_THROW(m.create_sell_order("1", "730", "2", 0), std::invalid_argument);
  EXPECT_EQ(posts().size(), before);
}

// With dry_run set, each of the four changes logs one [DRY RUN] line and returns a result marked
// dry_run, while the listing read still reaches the fake. The fake must see no POST, no state
// change and no mutation, and its order and listing stay in place.
TEST_F(MarketTest, DryRunSendsNoOrderOrListing) {
  steam.set_inventory(FakeSteam::make_assets(2, 2), FakeSteam::make_descriptions(2));
  steam.add_buy_order({"7000000005", KNIFE, 1, 5});
  steam.add_sell_listing(listing(7, 300));
  ClientOptions o = options();
  o.dry_run = true;
  const auto& a = steam.account();
  SteamClient c(a.username, utils::Secret(a.password), utils::Secret(a.shared_secret),
                utils::Secret(a.identity_secret), o);
  c.login();
  LogCapture logs;
  SteamMarket& m = *c.market();
  EXPECT_EQ(m.create_buy_order("730", AK, "9", 2)["dry_run"], true);
  EXPECT_EQ(m.create_sell_order("30000000001", "730", "2", 150)["dry_run"], true);
  m.cancel_sell_order("4400000000000000007");
  EXPECT_EQ(m.cancel_buy_order("7000000005")["dry_run"], true);
  // Reads still work.
  EXPECT_EQ(m.get_my_market_listings().sell_listings.size(), 1u);

  EXPECT_TRUE(posts().empty());
  EXPECT_TRUE(steam.community().state_changes().empty());
  EXPECT_TRUE(steam.mutations().empty()) << ::testing::PrintToString(steam.mutations());
  EXPECT_EQ(steam.buy_orders().size(), 1u);
  EXPECT_EQ(steam.sell_listings().size(), 1u);
  int dry = 0;
  for (const auto& line : logs.messages())
    dry += line.starts_with("[DRY RUN]");
  EXPECT_EQ(dry, 4);
}

// One event for the history endpoint; purchaseid is set only when one is given.
json history_event(const std::string& listing, int type, long long time,
                   const std::string& purchase = "") {
  json e = {{"listingid", listing}, {"event_type", type}, {"time_event", time}};
  if (!purchase.empty()) e["purchaseid"] = purchase;
  return e;
}

// The listing an event points at: original_price in hundredths with its currency id and asset.
json history_listing(const std::string& asset, int price) {
  return {{"original_price", price},
          {"currencyid", "2003"},
          {"asset", {{"id", asset}, {"appid", 730}, {"contextid", "2"}}}};
}

// get_my_history(700) asks for 500, then the remaining 200 from start 500, even though only 120
// more exist. Results come newest first, and the price 100 + 619 = 719 becomes 7.19.
TEST_F(MarketTest, HistoryInPagesOfFiveHundred) {
  // 620 events, oldest first: each a listing of its own.
  for (int i = 0; i < 620; ++i) {
    const std::string id = std::to_string(900000 + i);
    steam.add_history(history_event("L" + id, 1, 1'700'000'000 + i), history_listing(id, 100 + i),
                      nullptr, {{"id", id}, {"appid", 730}, {"contextid", "2"}});
  }
  auto c = logged_in();
  const auto events = c->market()->get_my_history(700, 1s);
  ASSERT_EQ(events.size(), 620u);
  EXPECT_EQ(events.front().time_event, 1'700'000'619) << "newest first";
  EXPECT_DOUBLE_EQ(events.front().price, 7.19);
  EXPECT_EQ(events.front().asset["id"], "900619");
  const auto pages = steam.community().requests("GET", "/market/myhistory/render/");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].param("start"), "0");
  EXPECT_EQ(pages[0].param("count"), "500");
  EXPECT_EQ(pages[1].param("start"), "500");
  EXPECT_EQ(pages[1].param("count"), "200");
  EXPECT_EQ(pages[1].param("norender"), "1");

  // Up to a date: stops at the first older event, in the second page.
  steam.community().clear_requests();
  // Events at or after the date are kept, including the one at exactly the date: times 100 to 619
  // make 520. Reading stops in the second page.
  const auto recent = c->market()->get_my_history_up_to_date(1'700'000'100, 1s);
  EXPECT_EQ(recent.size(), 520u);
  EXPECT_EQ(recent.back().time_event, 1'700'000'100);
  EXPECT_EQ(steam.community().count("GET", "/market/myhistory/render/"), 2u);
  // All of it newer than the date: ends where the history ends.
  steam.community().clear_requests();
  // Date 0 takes everything and ends where the history ends, after two pages.
  EXPECT_EQ(c->market()->get_my_history_up_to_date(0, 1s).size(), 620u);
  EXPECT_EQ(steam.community().count("GET", "/market/myhistory/render/"), 2u);
}

// The attempt count is shared by all pages of one read and is not reset per page.
TEST_F(MarketTest, HistoryAttemptsAreOneBudgetForTheRead) {
  auto c = logged_in();
  // No history at all: total_count 0 on every page costs the attempts, then raises.
  try {
    // With no history every page reports total_count 0, and a budget of 2 allows three requests
    // before the error.
    c->market()->get_my_history(100, 1s, 2);
    ADD_FAILURE() << "no error";
  } catch (const ApiException& e) {
    EXPECT_STREQ(e.what(), "An empty response returned");
  }
  EXPECT_EQ(steam.community().count("GET", "/market/myhistory/render/"), 3u);

  steam.add_history(history_event("L1", 1, 1000), history_listing("1", 100), nullptr, nullptr);
  steam.add_history(history_event("L2", 1, 1001), history_listing("2", 100), nullptr, nullptr);
  steam.community().clear_requests();
  // A failing first page costs the one attempt; the page is fetched again.
  steam.community().script("GET", "/market/myhistory/render/",
                           {Reply::json({{"error", "busy"}}, 429)});
  // One 429 on the first page spends the single extra attempt and the page is fetched again; the
  // read makes three requests in all.
  const auto events = c->market()->get_my_history(1000, 1s, 1);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(steam.community().count("GET", "/market/myhistory/render/"), 3u);
  // The budget is spent: the next failure raises.
  steam.community().clear_requests();
  steam.community().script("GET", "/market/myhistory/render/",
                           {Reply::json({{"error", "busy"}}, 429), Reply::json({{"x", 1}}, 429)});
  // Two scripted failures exceed a budget of 1: the first uses it up and the second raises, after
  // two requests.
  EXPECT_THROW(c->market()->get_my_history(1000, 1s, 1), ApiException);
  EXPECT_EQ(steam.community().count("GET", "/market/myhistory/render/"), 2u);
}

}  // namespace
}  // namespace corvane::community::test
