/*
 * Tests each adapter operation against the fake marketplace: balance, inventory, item history and
 * offers, buying, listing, repricing and withdrawing, own listings, and purchase and sale results
 * read from the history. Prices travel in thousandths of a dollar. Most tests set the fake's state
 * (balance, offers, inventory, own items, completed sales) and then check both the adapter's
 * result and the request it sent, via sent() and count(). script() overrides an endpoint's next
 * answer for edge cases. Writes return a result with a verdict and a value, and the last test runs
 * a whole buy, list and sell cycle through them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platforms/marketcsgo_fixture.h"

namespace corvane::platforms::testing {
namespace {

const std::string REDLINE = "AK-47 | Redline (Field-Tested)";
const std::string ASIIMOV = "AWP | Asiimov (Battle-Scarred)";

TEST_F(MarketCSGOTest, BalanceInDollarsFromNumberOrText) {
  fake_.set_balance(12.5);
  EXPECT_DOUBLE_EQ(mc().get_balance(), 12.5);
  // The money field may arrive as text, and "7.25" is read as 7.25.
  script("/get-money", {Reply::json({{"money", "7.25"}, {"success", true}})});
  EXPECT_DOUBLE_EQ(mc().get_balance(), 7.25);
}

TEST_F(MarketCSGOTest, InventoryGivesAssetIdsAsTextAndSkipsUnreadableEntries) {
  // Numeric ids become their decimal text. Entries lacking an id or a name, and entries that are
  // not records, are skipped, leaving 2 of 5.
  script("/my-inventory", {Reply::json({{"success", true},
                                        {"items",
                                         {{{"id", 30512345678LL}, {"market_hash_name", REDLINE}},
                                          {{"id", "123"}, {"market_hash_name", ASIIMOV}},
                                          {{"market_hash_name", "no id"}},
                                          {{"id", "9"}},
                                          "not a record"}}})});
  auto items = mc().get_inventory();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].asset_id, "30512345678");
  EXPECT_EQ(items[0].name, REDLINE);
  EXPECT_EQ(items[0].platform, "marketcsgo");
  EXPECT_EQ(items[1].asset_id, "123");

  // Once the scripted reply is used, the fake's own inventory answers, and it holds only asset
  // 555.
  fake_.add_inventory("555", ASIIMOV);
  items = mc().get_inventory();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].asset_id, "555");
}

TEST_F(MarketCSGOTest, ItemHistoryAsksByNameAndReturnsItsEntry) {
  const json info = {{"max", 12.5}, {"history", {{1800000000, 12.1}, {1800000100, 12.3}}}};
  fake_.set_item_info(REDLINE, info);
  EXPECT_EQ(mc().get_item_history(REDLINE), info);
  // The name goes out as the single list_hash_name[] value. An unknown name gives an empty record,
  // not null.
  EXPECT_EQ(sent("/get-list-items-info").back().params("list_hash_name[]"),
            std::vector<std::string>{REDLINE});
  EXPECT_EQ(mc().get_item_history(ASIIMOV), json::object());
}

TEST_F(MarketCSGOTest, LowestPriceIsTheSmallestNonZeroOfferAndAllAreLogged) {
  fake_.add_offer(REDLINE, {"1", 0});
  fake_.add_offer(REDLINE, {"2", 12340});
  fake_.add_offer(REDLINE, {"3", 11005});
  test::LogCapture logs;
  // Offers arrive in thousandths. The 0 offer is skipped, and of 12340 and 11005 the smaller gives
  // 11.005. The log line lists every price in answer order, 0.0 included.
  EXPECT_DOUBLE_EQ(mc().get_lowest_price(REDLINE), 11.005);
  EXPECT_TRUE(logs.contains("MarketCSGO все цены для " + REDLINE + ": [0.0, 12.34, 11.005]"));
  EXPECT_EQ(sent("/search-list-items-by-hash-name-all").back().params("list_hash_name[]"),
            std::vector<std::string>{REDLINE});
  EXPECT_DOUBLE_EQ(mc().get_lowest_price(ASIIMOV), 0.0);
}

TEST_F(MarketCSGOTest, BuyItemSendsThousandthsAndTheShopChanges) {
  fake_.set_balance(20.0);
  fake_.add_offer(REDLINE, {"777", 12340});
  // The offer costs 12340 thousandths, so the balance falls from 20 to 7.66 and the offer is gone.
  auto answer = mc().buy_item("777", 12.34);
  ASSERT_TRUE(answer.done());
  EXPECT_EQ(answer.value["success"], true);
  const auto req = sent("/buy").back();
  EXPECT_EQ(req.param("id"), "777");
  EXPECT_EQ(req.param("price"), "12340");
  EXPECT_NEAR(fake_.balance(), 7.66, 1e-9);
  EXPECT_TRUE(fake_.offers(REDLINE).empty());
  ASSERT_EQ(fake_.purchases().size(), 1u);

  // Sold out: the refusal comes back at once, without a second attempt.
  test::LogCapture logs;
  // The offer is already sold, so the fake refuses. The call returns Refused after just one more
  // request, with the reason prefixed by "refused:".
  auto again = mc().buy_item("777", 12.34);
  EXPECT_EQ(again.verdict, Verdict::Refused);
  EXPECT_EQ(again.reason, "refused: Item was not found");
  EXPECT_EQ(count("/buy"), 2u);
  EXPECT_TRUE(logs.contains("MarketCSGO error: Item was not found"));
}

// The search lists offers in no useful order: the first may cost more than the price allows.
TEST_F(MarketCSGOTest, CheapestOfferIsTheLowestAtOrBelowThePrice) {
  fake_.add_offer(REDLINE, {"1", 12000});
  fake_.add_offer(REDLINE, {"2", 0});
  fake_.add_offer(REDLINE, {"3", 10000});
  fake_.add_offer(REDLINE, {"4", 9990});
  fake_.add_offer(REDLINE, {"5", 9990});
  // The offers cost 12000, 0, 10000, 9990 and 9990 thousandths. With a cap of 10.0 the lowest is
  // 9.99, and of the two equal offers id 4, listed first, wins; the 0 offer is never chosen. A cap
  // of 9.99 still admits 9990, while 9.989 is below every non-zero offer.
  const struct {
    const char* row;
    double price;
    std::optional<std::string> id;
  } rows[] = {
      {"the cheapest, the first of equal prices", 10.0, "4"},
      {"a price equal to the cap is within", 9.99, "4"},
      {"nothing that cheap", 9.989, std::nullopt},
  };
  for (const auto& r : rows) {
    auto found = mc().cheapest_offer(REDLINE, r.price);
    ASSERT_TRUE(found.done()) << r.row;
    ASSERT_EQ(found.value.has_value(), r.id.has_value()) << r.row;
    if (r.id) {
      EXPECT_EQ(found.value->id, *r.id) << r.row;
      EXPECT_DOUBLE_EQ(found.value->price, 9.99) << r.row;
    }
  }
  auto none = mc().cheapest_offer(ASIIMOV, 100.0);
  ASSERT_TRUE(none.done());
  EXPECT_FALSE(none.value);
  // Looking for an offer never buys it.
  EXPECT_EQ(count("/buy"), 0u);

  script("/search-list-items-by-hash-name-all",
         {Reply::json({{"success", false}, {"error", "Bad KEY"}})});
  // A refused search is reported as Refused, not as no offer found.
  EXPECT_EQ(mc().cheapest_offer(REDLINE, 10.0).verdict, Verdict::Refused);
}

TEST_F(MarketCSGOTest, ThePriceChargedIsReadFromThePurchaseAnswer) {
  fake_.set_balance(20.0);
  fake_.add_offer(REDLINE, {"777", 9500});
  auto answer = mc().buy_item("777", 10.0);
  ASSERT_TRUE(answer.done());
  // The request carries the caller's cap, 10.0 sent as 10000, while the fake charges the offer's
  // 9500.
  EXPECT_EQ(sent("/buy").back().param("price"), "10000") << "the most it may charge";
  // charged_price reads the answer's price back in dollars, so 9500 gives 9.5. A missing, text or
  // negative price gives nullopt.
  EXPECT_EQ(MarketCSGO::charged_price(answer.value), 9.5);
  EXPECT_EQ(MarketCSGO::charged_price(json{{"success", true}}), std::nullopt);
  EXPECT_EQ(MarketCSGO::charged_price(json{{"price", "oops"}}), std::nullopt);
  EXPECT_EQ(MarketCSGO::charged_price(json{{"price", -5}}), std::nullopt);
}

TEST_F(MarketCSGOTest, PricesReachTheMarketplaceAsWholeThousandthsHalfToEven) {
  const struct {
    double dollars;
    const char* sent;
  } rows[] = {{12.34, "12340"}, {0.0625, "62"}, {0.1875, "188"}, {1.0, "1000"}, {2.675, "2675"}};
  for (const auto& r : rows) {
    fake_.server().clear_requests();
    mc().set_price("42", r.dollars);
    ASSERT_EQ(count("/set-price"), 1u) << r.dollars;
    EXPECT_EQ(sent("/set-price").back().param("price"), r.sent) << r.dollars;
  }
}

TEST_F(MarketCSGOTest, PricesThatCannotBeSentAreRefusedWithoutARequest) {
  // 0.0004 is 0.4 thousandths, which rounds to 0, so it cannot be sent any more than zero,
  // negative, NaN or infinite prices.
  const double rows[] = {0.0, -1.0, 0.0004, std::nan(""), std::numeric_limits<double>::infinity()};
  for (double price : rows) {
    EXPECT_EQ(mc().buy_item("1", price).verdict, Verdict::Failed) << price;
    EXPECT_EQ(mc().add_to_sale("1", price).verdict, Verdict::Failed) << price;
    // 0 would take the listing off sale instead of repricing it.
    EXPECT_EQ(mc().set_price("1", price).verdict, Verdict::Failed) << price;
  }
  // Every one of these refusals happens before a request is made.
  EXPECT_TRUE(fake_.server().requests().empty());
}

TEST_F(MarketCSGOTest, ListingRepricingAndWithdrawalFollowTheShop) {
  fake_.add_inventory("9001", REDLINE);
  // add_to_sale returns the new listing's item id as text, later parsed back into the fake's
  // numeric id.
  const std::string item_id = mc().add_to_sale("9001", 12.34).value;
  ASSERT_FALSE(item_id.empty());
  auto req = sent("/add-to-sale").back();
  EXPECT_EQ(req.param("id"), "9001");
  EXPECT_EQ(req.param("price"), "12340");
  EXPECT_EQ(req.param("cur"), "USD");
  auto listed = fake_.own_item(std::stoll(item_id));
  ASSERT_TRUE(listed.has_value());
  EXPECT_DOUBLE_EQ(listed->price, 12.34);

  ASSERT_TRUE(mc().set_price(item_id, 11.5).done());
  req = sent("/set-price").back();
  EXPECT_EQ(req.param("item_id"), item_id);
  EXPECT_EQ(req.param("price"), "11500");
  EXPECT_EQ(req.param("cur"), "USD");
  EXPECT_DOUBLE_EQ(fake_.own_item(std::stoll(item_id))->price, 11.5);

  // Withdrawal is a set-price to 0 on the same item id.
  EXPECT_TRUE(mc().remove_from_sale(item_id).done());
  req = sent("/set-price").back();
  EXPECT_EQ(req.param("price"), "0");
  EXPECT_EQ(req.param("cur"), "USD");
  EXPECT_FALSE(fake_.own_item(std::stoll(item_id)).has_value());
  // Nothing left to withdraw.
  EXPECT_EQ(mc().remove_from_sale(item_id).verdict, Verdict::Refused);
}

TEST_F(MarketCSGOTest, AddToSaleOfAnItemAlreadyOnSaleReturnsTheExistingListing) {
  // Asset 9002 is already on sale in the fake, listed at 15.0.
  const long long existing = fake_.add_own_item({0, "9002", REDLINE, 15.0, "1"});
  test::LogCapture logs;
  auto listed = mc().add_to_sale("9002", 14.0);
  EXPECT_TRUE(listed.done());
  EXPECT_EQ(listed.value, std::to_string(existing));
  // Rather than returning a refusal, the adapter looks in /items once and returns the existing
  // listing's id as done.
  EXPECT_TRUE(logs.contains("MarketCSGO: предмет уже на продаже (item_id=" +
                            std::to_string(existing) + "), считаю выставленным"));
  EXPECT_EQ(count("/items"), 1u);
  // Neither listed nor in the inventory: the marketplace's refusal stands.
  auto refused = mc().add_to_sale("404", 14.0);
  EXPECT_EQ(refused.verdict, Verdict::Refused);
  EXPECT_EQ(refused.value, "");
}

TEST_F(MarketCSGOTest, AddToSaleSuccessWithoutAnItemIdLooksForTheListing) {
  // Success comes back with no item_id. The adapter searches /items once, finds no listing, and
  // answers Unknown with an empty value.
  script("/add-to-sale", {Reply::json({{"success", true}})});
  // Said to be listed, yet not seen in the shop: maybe listed, never the text of a missing id.
  auto listed = mc().add_to_sale("9003", 5.0);
  EXPECT_EQ(listed.verdict, Verdict::Unknown);
  EXPECT_EQ(listed.value, "");
  EXPECT_EQ(count("/items"), 1u);
}

TEST_F(MarketCSGOTest, OwnListingsAreTheItemsOnSaleSellingItemsAllWithAnAsset) {
  script("/items",
         {Reply::json(
             {{"success", true},
              {"items",
               {{{"item_id", 11},
                 {"assetid", "a1"},
                 {"market_hash_name", REDLINE},
                 {"price", 12.5},
                 {"status", "1"}},
                {{"item_id", "12"},
                 {"assetid", 22},
                 {"market_hash_name", ASIIMOV},
                 {"price", "3.25"},
                 {"status", 1}},
                {{"item_id", 13},
                 {"assetid", "a3"},
                 {"market_hash_name", "sold"},
                 {"price", 4},
                 {"status", "2"}},
                {{"item_id", 14},
                 {"assetid", ""},
                 {"market_hash_name", "no asset"},
                 {"price", 4},
                 {"status", "1"}},
                {{"assetid", "a5"}, {"market_hash_name", "no item id"}, {"status", "1"}}}}})});
  // get_my_offers passes all five entries on as they came, and the same five are scripted back for
  // each reader below.
  auto offers = mc().get_my_offers();
  ASSERT_EQ(offers.size(), 5u);

  script("/items", {Reply::json(json{{"items", offers}})});
  auto listings = mc().get_my_listings();
  // get_my_listings keeps entries with status 1, as number or text, that have an item id: 11, 12
  // and 14, the last despite its empty asset id. The sold entry and the one without an item id are
  // left out.
  ASSERT_EQ(listings.size(), 3u);
  EXPECT_EQ(listings[0].market_id, "11");
  EXPECT_EQ(listings[0].asset_id, "a1");
  EXPECT_EQ(listings[0].name, REDLINE);
  EXPECT_DOUBLE_EQ(listings[0].price, 12.5);
  EXPECT_EQ(listings[0].platform, "marketcsgo");
  EXPECT_EQ(listings[1].market_id, "12");
  EXPECT_EQ(listings[1].asset_id, "22");
  EXPECT_DOUBLE_EQ(listings[1].price, 3.25);
  EXPECT_EQ(listings[2].market_id, "14");

  script("/items", {Reply::json(json{{"items", offers}})});
  auto selling = mc().get_selling_items();
  // get_selling_items keeps entries with a non-empty asset id, whatever their status or item id.
  // That gives 11, 12, 13 and the entry without an item id, while 14 is dropped.
  ASSERT_EQ(selling.size(), 4u);
  EXPECT_EQ(selling[2].asset_id, "a3");  // status does not matter here
  EXPECT_EQ(selling[3].name, "no item id");

  // Nothing on sale: the marketplace answers null.
  EXPECT_TRUE(mc().get_my_offers().empty());
  EXPECT_TRUE(mc().get_my_listings().empty());
}

TEST_F(MarketCSGOTest, HistoryNeedsATrueSuccess) {
  fake_.add_history({{"event", "buy"}});
  auto history = mc().get_history();
  ASSERT_TRUE(history.has_value());
  EXPECT_EQ(history->size(), 1u);

  // Only a true success gives a history. With no success field, or data that is not a list, the
  // result is nullopt; missing or null data gives an empty list.
  const struct {
    const char* name;
    json answer;
    std::optional<size_t> size;
  } rows[] = {
      {"no success field", {{"data", json::array()}}, std::nullopt},
      {"data missing", {{"success", true}}, 0},
      {"data null", {{"success", true}, {"data", nullptr}}, 0},
      {"data not a list", {{"success", true}, {"data", {{"a", 1}}}}, std::nullopt},
  };
  for (const auto& r : rows) {
    script("/history", {Reply::json(r.answer)});
    auto got = mc().get_history();
    ASSERT_EQ(got.has_value(), r.size.has_value()) << r.name;
    if (got) {
      EXPECT_EQ(got->size(), *r.size) << r.name;
    }
  }
}

TEST_F(MarketCSGOTest, PurchaseStatusFromTheHistory) {
  const long long since = 1'800'000'000;
  auto buy = [](std::string name, json time, json settlement = nullptr, json asset = "a") {
    json e = {{"event", "buy"}, {"market_hash_name", name}, {"assetid", asset}, {"time", time}};
    if (!settlement.is_null()) e["settlement"] = settlement;
    return e;
  };
  struct Row {
    const char* name;
    json data;
    long long since_ts;
    std::string status;
    std::optional<std::string> asset_id;
    std::optional<long long> tradable_at;
  };
  // Entries count back to since minus 300 s, so since-300 is delivered and since-301 is not_found.
  // Since 0 lifts the limit, and an unreadable time is never filtered out but gives no
  // tradable_at. A settlement time is preferred over the event time as tradable_at, and the latest
  // time wins, the later entry on ties. Names match after whitespace is normalised, and an empty
  // asset id reads as absent.
  const Row rows[] = {
      {"settled purchase",
       {buy(REDLINE, since + 10, since + 604800, "A1")},
       since,
       "delivered",
       "A1",
       since + 604800},
      {"no settlement: time is the hold end",
       {buy(REDLINE, since + 10)},
       since,
       "delivered",
       "a",
       since + 10},
      {"time as text",
       {buy(REDLINE, std::to_string(since + 20))},
       since,
       "delivered",
       "a",
       since + 20},
      {"within 300 s before since",
       {buy(REDLINE, since - 300)},
       since,
       "delivered",
       "a",
       since - 300},
      {"older than since - 300",
       {buy(REDLINE, since - 301)},
       since,
       "not_found",
       std::nullopt,
       std::nullopt},
      {"since 0 takes any age", {buy(REDLINE, 1000)}, 0, "delivered", "a", 1000},
      {"unreadable time never skipped",
       {buy(REDLINE, "soon")},
       since,
       "delivered",
       "a",
       std::nullopt},
      {"latest time wins",
       {buy(REDLINE, since + 50, nullptr, "late"), buy(REDLINE, since + 5, nullptr, "early")},
       since,
       "delivered",
       "late",
       since + 50},
      {"equal times: the later entry",
       {buy(REDLINE, since + 5, nullptr, "first"), buy(REDLINE, since + 5, nullptr, "second")},
       since,
       "delivered",
       "second",
       since + 5},
      {"names compared normalised",
       {buy("AK-47  |\u00a0Redline (Field-Tested) ", since + 1, nullptr, "n")},
       since,
       "delivered",
       "n",
       since + 1},
      {"sales and other names ignored",
       {json{{"event", "sell"}, {"market_hash_name", REDLINE}, {"time", since + 1}},
        buy(ASIIMOV, since + 1)},
       since,
       "not_found",
       std::nullopt,
       std::nullopt},
      {"empty asset id is absent",
       {buy(REDLINE, since + 1, nullptr, "")},
       since,
       "delivered",
       std::nullopt,
       since + 1},
      {"numeric asset id",
       {buy(REDLINE, since + 1, nullptr, 30512345678LL)},
       since,
       "delivered",
       "30512345678",
       since + 1},
      {"empty history", json::array(), since, "not_found", std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    script("/history", {Reply::json({{"success", true}, {"data", r.data}})});
    auto got = mc().get_purchase_status(REDLINE, r.since_ts);
    EXPECT_EQ(got.status, r.status) << r.name;
    EXPECT_EQ(got.asset_id, r.asset_id) << r.name;
    EXPECT_EQ(got.tradable_at, r.tradable_at) << r.name;
  }
  script("/history", {Reply::json({{"success", false}})});
  // A refused history gives "unknown", not "not_found".
  EXPECT_EQ(mc().get_purchase_status(REDLINE, since).status, "unknown");
}

TEST_F(MarketCSGOTest, SaleStatusAndGrossSoldPriceFromTheHistory) {
  const long long item = fake_.add_own_item({0, "7001", REDLINE, 5.5, "1"});
  // Listed but not yet sold: not_found, with a sold price of 0.
  EXPECT_EQ(mc().get_sale_status("7001").status, "not_found");
  EXPECT_DOUBLE_EQ(mc().get_sold_price("7001"), 0.0);

  // The sale completes with 4750 thousandths received.
  ASSERT_TRUE(fake_.complete_sale(item, 4750));
  EXPECT_EQ(mc().get_sale_status("7001").status, "delivered");
  EXPECT_DOUBLE_EQ(mc().get_sold_price("7001"), 5.0);  // 4.75 / (1 - 0.05)
  // An empty asset id matches nothing.
  EXPECT_EQ(mc().get_sale_status("").status, "not_found");

  auto sell = [](json asset, json received) {
    return json{{"event", "sell"}, {"assetid", asset}, {"received", received}};
  };
  // The sold price is the amount received in thousandths divided by 0.95 and rounded to cents. So
  // 950 gives 1.0, 1900 gives 2.0, and 1000 gives 1.0526, shown as 1.05. The first matching sale
  // decides, unless its amount is 0, in which case the next is tried. An unreadable amount gives
  // 0.0 instead of moving on.
  const struct {
    const char* name;
    json data;
    double price;
  } rows[] = {
      {"numeric asset id", {sell(7001, 4750)}, 5.0},
      {"a zero amount goes on to the next sale", {sell("7001", 0), sell("7001", 9500)}, 10.0},
      {"first sale in answer order", {sell("7001", 950), sell("7001", 9500)}, 1.0},
      {"amount as text", {sell("7001", "1900")}, 2.0},
      {"unreadable amount", {sell("7001", "n/a"), sell("7001", 9500)}, 0.0},
      {"rounded to cents", {sell("7001", 1000)}, 1.05},
      {"other assets and purchases ignored",
       {sell("7002", 950), json{{"event", "buy"}, {"assetid", "7001"}, {"received", 950}}},
       0.0},
  };
  for (const auto& r : rows) {
    script("/history", {Reply::json({{"success", true}, {"data", r.data}})});
    EXPECT_DOUBLE_EQ(mc().get_sold_price("7001"), r.price) << r.name;
  }
}

TEST_F(MarketCSGOTest, GenericGetFindsTheItemIdOfAnOffer) {
  fake_.add_offer(REDLINE, {"31337", 5000});
  // The generic get returns the raw answer with the key added, so the offer's id can be read
  // straight out of data.
  auto answer = mc().get("/search-list-items-by-hash-name-all", {{"list_hash_name[]", REDLINE}});
  ASSERT_TRUE(answer.done());
  EXPECT_EQ(answer.value["data"][REDLINE][0]["id"], "31337");
  const auto req = sent("/search-list-items-by-hash-name-all").back();
  EXPECT_EQ(req.params("list_hash_name[]"), std::vector<std::string>{REDLINE});
  EXPECT_EQ(req.param("key"), KEY);
}

TEST_F(MarketCSGOTest, KeyPresenceAndPlatformKey) {
  EXPECT_TRUE(mc().has_key());
  EXPECT_EQ(mc().platform_key(), "marketcsgo");
  // The key is cleared in the shared config before the new object is built, so that object starts
  // without one.
  config_.MARKETCSGO_API_KEY.reset();
  MarketCSGO without(context());
  EXPECT_FALSE(without.has_key());
  // The marketplace refuses, and the adapter answers neutrally.
  test::LogCapture logs;
  EXPECT_DOUBLE_EQ(without.get_balance(), 0.0);
  // The request still goes out without a key. The fake refuses with Bad KEY, and the adapter logs
  // it and returns 0.0 after a single request.
  EXPECT_TRUE(logs.contains("MarketCSGO error: Bad KEY"));
  EXPECT_EQ(count("/get-money"), 1u);
}

TEST_F(MarketCSGOTest, AWholeTradeAgainstTheFake) {
  fake_.set_balance(50.0);
  fake_.add_offer(REDLINE, {"5001", 9990});
  auto answer = mc().get("/search-list-items-by-hash-name-all", {{"list_hash_name[]", REDLINE}});
  ASSERT_TRUE(answer.done());
  const std::string id = answer.value["data"][REDLINE][0]["id"];
  // Buys at exactly the offer's 9.99; the purchase is then looked up in the history from the
  // current clock time on.
  ASSERT_TRUE(mc().buy_item(id, 9.99).done());
  auto bought = mc().get_purchase_status(REDLINE, static_cast<long long>(clock_.epoch_seconds()));
  ASSERT_EQ(bought.status, "delivered");
  ASSERT_TRUE(bought.asset_id && bought.tradable_at);

  fake_.add_inventory(*bought.asset_id, REDLINE);
  const std::string item_id = mc().add_to_sale(*bought.asset_id, 12.0).value;
  ASSERT_FALSE(item_id.empty());
  ASSERT_EQ(mc().get_my_listings().size(), 1u);
  EXPECT_EQ(mc().get_sale_status(*bought.asset_id).status, "not_found");
  // 11400 thousandths received is 11.4, which divided by 0.95 gives a sold price of 12.0.
  ASSERT_TRUE(fake_.complete_sale(std::stoll(item_id), 11400));
  EXPECT_EQ(mc().get_sale_status(*bought.asset_id).status, "delivered");
  EXPECT_DOUBLE_EQ(mc().get_sold_price(*bought.asset_id), 12.0);
  EXPECT_TRUE(mc().get_my_listings().empty());
  // 50 minus the 9.99 paid plus the 11.4 received.
  EXPECT_NEAR(mc().get_balance(), 50.0 - 9.99 + 11.4, 1e-9);
}

}  // namespace
}  // namespace corvane::platforms::testing
