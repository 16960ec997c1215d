/*
 * Checks the Waxpeer adapter against a fake marketplace server, one operation at a time: balance,
 * price search, the price map, buying by name or by id, the Steam token, listing, repricing and
 * removal, sale history and the user's own items. Amounts cross the API as integer thousandths of
 * a dollar, so 12345 reads as $12.345 and $12.34 goes out as 12340. Outcomes are verdicts: Failed
 * when nothing was sent, Refused when the marketplace said no, Unknown when the answer decides
 * nothing. Many cases use a fresh WaxpeerHarness with scripted replies so no state carries over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "platforms/waxpeer_harness.h"
#include "support/log_capture.h"

namespace corvane::platforms::waxpeer_test {
namespace {

using fakes::Reply;
using fakes::WaxpeerItem;
using fakes::WaxpeerOffer;
using nlohmann::json;

constexpr const char* REDLINE = "AK-47 | Redline (Field-Tested)";

TEST_F(WaxpeerTest, BalanceIsTheWalletInThousandths) {
  fake.set_balance(12345);
  EXPECT_DOUBLE_EQ(wax->get_balance(), 12.345);
  auto sent = fake.server().requests("GET", "/v1/user");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("api"), KEY);
  // The balance request carries the key but no game.
  EXPECT_FALSE(sent[0].param("game").has_value());
  EXPECT_TRUE(wax->has_key());
  // With the key cleared, a rebuilt adapter reports that it has none.
  config.WAXPEER_API_KEY = {};
  EXPECT_FALSE(rebuild().has_key());
}

TEST_F(WaxpeerTest, AWrongKeyGetsTheNeutralAnswer) {
  config.WAXPEER_API_KEY = utils::Secret("not-the-key");
  fake.set_balance(5000);
  // A refused key yields 0.0 rather than an error, after three requests for one read.
  EXPECT_EQ(rebuild().get_balance(), 0.0);
  EXPECT_EQ(fake.server().count("GET", "/v1/user"), 3u);
}

// Every operation once against a fake with a little state; then every request is checked.
TEST_F(WaxpeerTest, EveryRequestCarriesTheKeyAndGamesWhereNamed) {
  fake.set_price_list(json::array({fakes::FakeWaxpeer::price_entry(REDLINE, 5000, 8000, 4)}));
  fake.add_offer({"111", REDLINE, 5000});
  fake.add_item({"900", "M4A4 | Howl (Minimal Wear)", 0});
  fake.add_item({"901", "AWP | Asiimov (Field-Tested)", 30000});
  fake.set_balance(100000);

  // Buying by name adds a search before the purchase, so these fifteen calls send at least sixteen
  // requests.
  wax->get_balance();
  wax->get_listings(std::nullopt, std::nullopt, std::nullopt);
  wax->get_prices();
  wax->get_lowest_price(REDLINE);
  EXPECT_TRUE(wax->buy_item(REDLINE, 5.0).done());
  EXPECT_TRUE(wax->sync_inventory());
  EXPECT_TRUE(wax->set_steam_token("refresh"));
  EXPECT_TRUE(wax->list_item("900", 7.0, "Howl").done());
  EXPECT_TRUE(wax->edit_item("900", 6.5).done());
  EXPECT_TRUE(wax->cancel_listing("900").done());
  wax->get_sold_price("901");
  wax->get_sale_status("901");
  wax->get_my_listings();
  wax->get_selling_items();
  wax->get_inventory();

  // Only these paths, plus the GET form of list-items-steam, must name the game. Every request
  // must carry the key, and every POST must have a JSON object body.
  const std::set<std::string> with_game{"/v1/prices", "/v1/search-items-by-name",
                                        "/v1/fetch-my-inventory", "/v1/get-my-inventory"};
  auto sent = fake.server().requests();
  ASSERT_GE(sent.size(), 16u);
  for (const auto& r : sent) {
    EXPECT_EQ(r.param("api"), KEY) << r.method << " " << r.path;
    if (with_game.count(r.path) || (r.method == "GET" && r.path == "/v1/list-items-steam")) {
      EXPECT_EQ(r.param("game"), "csgo") << r.method << " " << r.path;
    }
    if (r.method == "POST") {
      EXPECT_TRUE(r.json().is_object()) << r.path;
    }
  }
}

// ------------------------------------------------------------------ prices and search

TEST_F(WaxpeerTest, LowestPriceIsTheSmallestReadableOffer) {
  struct Case {
    const char* row;
    json items;
    double expected;
  } cases[] = {
      {"two offers", json::array({{{"price", 5000}}, {{"price", 4000}}}), 4.0},
      {"zero, null and missing prices are not offers",
       json::array({{{"price", 0}}, {{"price", nullptr}}, json::object(), {{"price", 3000}}}), 3.0},
      {"numeric text", json::array({{{"price", "2500"}}}), 2.5},
      {"nobody offers it", json::array(), 0.0},
      {"a garbled price spoils the answer", json::array({{{"price", 3000}}, {{"price", "abc"}}}),
       0.0},
      {"a non-record entry spoils the answer", json::array({{{"price", 3000}}, 7}), 0.0},
      {"negative prices are not offers", json::array({{{"price", -100}}, {{"price", 900}}}), 0.9},
  };
  // Prices are thousandths, so 4000 is $4.00. Zero, null, missing and negative prices are skipped.
  // One unreadable price or one non-record entry makes the whole answer 0.0, the same as no
  // offers. A fresh harness per case lets each script answer exactly one search.
  for (const auto& c : cases) {
    WaxpeerHarness h;
    h.fake.server().script("GET", "/v1/search-items-by-name",
                           {Reply::json({{"success", true}, {"items", c.items}})});
    EXPECT_DOUBLE_EQ(h.wax->get_lowest_price(REDLINE), c.expected) << c.row;
    auto sent = h.fake.server().requests("GET", "/v1/search-items-by-name");
    ASSERT_EQ(sent.size(), 1u) << c.row;
    EXPECT_EQ(sent[0].param("names"), REDLINE) << c.row;
    EXPECT_EQ(sent[0].param("game"), "csgo") << c.row;
  }
}

TEST_F(WaxpeerTest, PriceMapKeepsNamedPositivePrices) {
  fake.set_price_list(json::array({
      fakes::FakeWaxpeer::price_entry(REDLINE, 5000, 8000, 4),
      {{"name", "Glock-18 | Fade (Factory New)"}, {"min", "1500"}},
      {{"name", "No price"}, {"min", 0}},
      {{"name", "Garbled"}, {"min", "cheap"}},
      {{"min", 700}},
      {{"name", 42}, {"min", 700}},
      7,
      fakes::FakeWaxpeer::price_entry(REDLINE, 4500, 8000, 1),
  }));
  // Kept are entries with a text name and a readable positive min, so the nameless, number-named,
  // zero, garbled and non-record entries drop. Text "1500" reads as $1.50. REDLINE, listed twice,
  // ends at the later $4.50.
  auto prices = wax->get_prices();
  EXPECT_EQ(prices, (std::unordered_map<std::string, double>{
                        {REDLINE, 4.5}, {"Glock-18 | Fade (Factory New)", 1.5}}));
}

// The first offer within the price may cost more than another one further down the answer.
TEST_F(WaxpeerTest, RealItemIdIsTheCheapestOfferOfTheNameWithinThePrice) {
  fake.add_offer({"111", REDLINE, 10600});
  fake.add_offer({"222", REDLINE, 10500});
  fake.add_offer({"333", REDLINE, 9000});
  fake.add_offer({"444", "Other (Field-Tested)", 1000});
  // A cap of $10.50 admits 10500 and 9000; the cheaper 9000 wins, not the first offer within the
  // cap.
  EXPECT_EQ(wax->get_real_item_id(REDLINE, 10.5), "333");
  EXPECT_EQ(wax->get_real_item_id(REDLINE, 9.0), "333") << "a price equal to the cap is within";
  // Below the cheapest offer, or with no offers of that name, the id is empty.
  EXPECT_EQ(wax->get_real_item_id(REDLINE, 8.99), "");
  EXPECT_EQ(wax->get_real_item_id("Nobody sells this (Field-Tested)", 100.0), "");
  // cheapest_offer makes the same choice and gives its price in dollars.
  auto offer = wax->cheapest_offer(REDLINE, 11.0);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->item_id, "333");
  EXPECT_DOUBLE_EQ(offer->price, 9.0);

  WaxpeerHarness h;
  h.fake.server().script(
      "GET", "/v1/search-items-by-name",
      {Reply::json(
          {{"success", true},
           {"items",
            json::array(
                {{{"price", 100}},
                 {{"price", "n/a"}, {"item_id", 5}},
                 {{"price", 0}, {"item_id", 6}},
                 {{"price", 150}, {"item_id", 8}, {"name", "StatTrak™ " + std::string(REDLINE)}},
                 {{"price", 200}, {"item_id", 7}, {"name", "AK-47 |  Redline (Field-Tested) "}},
                 {{"price", 200}, {"item_id", 9}}})}})});
  // The cap $1.00 is 1000 thousandths, above every price here. Item 7's name differs from REDLINE
  // only by a double space and a trailing blank and still matches. Its numeric item_id comes back
  // as the text "7".
  EXPECT_EQ(h.wax->get_real_item_id(REDLINE, 1.0), "7")
      << "entries without id or price and hits of another name skipped; of equal prices the "
         "first";
}

// ------------------------------------------------------------------ buying

TEST_F(WaxpeerTest, NameIdIsBoughtThroughTheCheapestOfferAtMostFivePercentAboveAtItsPrice) {
  test::LogCapture logs;
  fake.set_balance(50'000);
  fake.add_offer({"111", REDLINE, 10510});
  fake.add_offer({"222", REDLINE, 10400});
  fake.add_offer({"333", REDLINE, 10200});

  // A $10.00 target allows offers up to 5% above, 10500 thousandths. 10510 is out, and of 10400
  // and 10200 the cheaper offer 333 is bought.
  const auto bought = wax->buy_item(REDLINE, 10.0);
  ASSERT_TRUE(bought.done());
  EXPECT_DOUBLE_EQ(bought.value, 10.2) << "what the marketplace charged";

  auto search = fake.server().requests("GET", "/v1/search-items-by-name");
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(search[0].param("names"), REDLINE);
  auto buy = fake.server().requests("GET", "/v1/buy-one-p2p");
  ASSERT_EQ(buy.size(), 1u);
  EXPECT_EQ(buy[0].param("item_id"), "333");
  EXPECT_EQ(buy[0].param("price"), "10200") << "the offer's own price";
  EXPECT_EQ(buy[0].param("partner"), PARTNER);
  EXPECT_EQ(buy[0].param("token"), TRADE_TOKEN);
  EXPECT_FALSE(buy[0].param("game").has_value());
  ASSERT_EQ(fake.purchases().size(), 1u);
  EXPECT_EQ(fake.purchases()[0].item_id, "333");
  // 50000 less the 10200 charged.
  EXPECT_EQ(fake.balance(), 39'800);
  EXPECT_TRUE(logs.contains(std::string("Waxpeer: куплен предмет ") + REDLINE));
}

TEST_F(WaxpeerTest, NumericIdIsBoughtDirectlyAndPricesGoOutAsThousandths) {
  fake.set_balance(50'000);
  fake.add_offer({"76561", REDLINE, 12000});
  // An id is bought without a search. The price sent is 12.34 * 1000 = 12340, while the fake
  // charges the offer's 12000.
  const auto bought = wax->buy_item("76561", 12.34);
  ASSERT_TRUE(bought.done());
  EXPECT_DOUBLE_EQ(bought.value, 12.0) << "the price charged, not the price sent";
  EXPECT_EQ(fake.server().count("GET", "/v1/search-items-by-name"), 0u);
  auto buy = fake.server().requests("GET", "/v1/buy-one-p2p");
  ASSERT_EQ(buy.size(), 1u);
  EXPECT_EQ(buy[0].param("item_id"), "76561");
  EXPECT_EQ(buy[0].param("price"), "12340");
}

// Without a readable charge in the answer the books keep the price sent, never nothing.
TEST_F(WaxpeerTest, AnAnswerThatDoesNotSayTheChargeGivesThePriceSent) {
  const struct {
    const char* row;
    json answer;
    double charged;
  } rows[] = {
      {"says 9.87", {{"success", true}, {"price", 9870}}, 9.87},
      {"as text", {{"success", true}, {"price", "9870"}}, 9.87},
      {"no price", {{"success", true}}, 12.34},
      {"price garbled", {{"success", true}, {"price", "abc"}}, 12.34},
      {"price zero", {{"success", true}, {"price", 0}}, 12.34},
  };
  // Buying by id sends 12.34. A charge in price is read as a number or numeric text. A missing,
  // garbled or zero one falls back to the price sent.
  for (const auto& r : rows) {
    WaxpeerHarness h;
    h.fake.server().script("GET", "/v1/buy-one-p2p", {Reply::json(r.answer)});
    const auto bought = h.wax->buy_item("76561", 12.34);
    ASSERT_TRUE(bought.done()) << r.row;
    EXPECT_DOUBLE_EQ(bought.value, r.charged) << r.row;
  }
}

TEST_F(WaxpeerTest, BuyFailsBeforeAnyBuyRequestWhenItCannot) {
  // Each row stops the purchase: a missing trade URL part, no offer within 5% of the price, or a
  // price that is zero, negative or NaN. The not-found log prints the price to two decimals.
  struct Case {
    const char* row;
    std::string partner;
    std::string token;
    std::string item_id;
    double price;
    const char* log;
  } cases[] = {
      {"empty trade token", PARTNER, "", "111", 10.0,
       "Waxpeer: не заданы WAXPEER_PARTNER/WAXPEER_TOKEN (Steam Trade URL) в .env"},
      {"empty partner", "", TRADE_TOKEN, "111", 10.0,
       "Waxpeer: не заданы WAXPEER_PARTNER/WAXPEER_TOKEN (Steam Trade URL) в .env"},
      {"token missing, name looked up first", PARTNER, "", REDLINE, 10.0,
       "Waxpeer: не заданы WAXPEER_PARTNER/WAXPEER_TOKEN (Steam Trade URL) в .env"},
      {"no offer within 5 %", PARTNER, TRADE_TOKEN, "Nobody sells this (Field-Tested)", 10.0,
       "Waxpeer: не найден листинг для Nobody sells this (Field-Tested) по цене $10.00"},
      {"price zero", PARTNER, TRADE_TOKEN, "111", 0.0, "Waxpeer: ошибка покупки 111"},
      {"price negative", PARTNER, TRADE_TOKEN, "111", -3.0, "Waxpeer: ошибка покупки 111"},
      {"price not a number", PARTNER, TRADE_TOKEN, "111", std::numeric_limits<double>::quiet_NaN(),
       "Waxpeer: ошибка покупки 111"},
  };
  for (const auto& c : cases) {
    WaxpeerHarness h;
    test::LogCapture logs;
    h.fake.set_balance(50'000);
    h.fake.add_offer({"111", REDLINE, 9000});
    h.config.WAXPEER_PARTNER = c.partner;
    h.config.WAXPEER_TOKEN = utils::Secret(c.token);
    // rebuild picks up the changed partner and token. Each case fails without a buy request and
    // logs exactly one error.
    EXPECT_EQ(h.rebuild().buy_item(c.item_id, c.price).verdict, Verdict::Failed) << c.row;
    EXPECT_EQ(h.fake.server().count("GET", "/v1/buy-one-p2p"), 0u) << c.row;
    EXPECT_TRUE(h.fake.purchases().empty()) << c.row;
    EXPECT_TRUE(logs.contains(c.log)) << c.row;
    EXPECT_EQ(logs.count(log::Level::Error), 1) << c.row;
  }
}

TEST_F(WaxpeerTest, GoneItemsAreReportedToTheUserOtherRefusalsOnlyLogged) {
  struct Case {
    const char* row;
    json msg;
    bool notice;
  } cases[] = {
      {"already sold", "Item already SOLD", true}, {"not found", "Item Not Found", true},
      {"no money", "Not enough money", false},     {"no message", nullptr, false},
      {"message is a number", 404, false},
  };
  for (const auto& c : cases) {
    WaxpeerHarness h;
    test::LogCapture logs;
    json answer = {{"success", false}};
    // A null msg stands for an answer that has no msg at all.
    if (!c.msg.is_null()) answer["msg"] = c.msg;
    h.fake.server().script("GET", "/v1/buy-one-p2p", {Reply::json(answer)});
    EXPECT_EQ(h.wax->buy_item("111", 9.0).verdict, Verdict::Refused) << c.row;
    // Every refusal is logged with the whole answer.
    EXPECT_TRUE(logs.contains("Waxpeer: ошибка покупки 111: " + answer.dump())) << c.row;
    auto notices = h.sent_notices();
    // Only a msg saying the item is sold or not found sends the user a notice, in either letter
    // case as these rows show. A msg about money, a missing msg and a numeric one do not.
    ASSERT_EQ(notices.size(), c.notice ? 1u : 0u) << c.row;
    if (c.notice) {
      EXPECT_EQ(notices[0].ctx_key, "ctx_waxpeer_sold");
      EXPECT_EQ(notices[0].body_key, "body_waxpeer_sold");
      EXPECT_EQ(notices[0].values,
                (NoticeValues{{"item_id", "111"}, {"msg", c.msg.get<std::string>()}}))
          << c.row;
    }
  }
}

TEST_F(WaxpeerTest, TheFakeRefusesAnOfferSoldElsewhere) {
  fake.set_balance(50'000);
  fake.add_offer({"111", REDLINE, 9000});
  fake.sell_offer_elsewhere("111");
  EXPECT_EQ(wax->buy_item("111", 9.0).verdict, Verdict::Refused);
  ASSERT_EQ(sent_notices().size(), 1u);
  // The refused purchase leaves the fake's balance untouched and still sends the notice.
  EXPECT_EQ(fake.balance(), 50'000);
}

TEST_F(WaxpeerTest, PurchaseStatusIsUnknownWithoutAsking) {
  // The status comes back unknown with no request sent, whatever the name and timestamp.
  PurchaseStatus status = wax->get_purchase_status(REDLINE, 1'700'000'000);
  EXPECT_EQ(status.status, "unknown");
  EXPECT_FALSE(status.asset_id.has_value());
  EXPECT_TRUE(fake.server().requests().empty());
}

// ------------------------------------------------------------------ Steam side

TEST_F(WaxpeerTest, SyncInventoryAndSteamToken) {
  test::LogCapture logs;
  fake.add_item({"900", "M4A4 | Howl (Minimal Wear)", 0});
  fake.add_item({"901", "AWP | Asiimov (Field-Tested)", 0});
  // One inventory refresh is asked of the fake, and the log counts the two items.
  EXPECT_TRUE(wax->sync_inventory());
  EXPECT_EQ(fake.inventory_fetches(), 1);
  EXPECT_TRUE(logs.contains("Waxpeer инвентарь синхронизирован: 2 предметов"));

  struct Case {
    std::string token;
    std::string base64;
  } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"токен", "0YLQvtC60LXQvQ=="}};
  for (const auto& c : cases) {
    EXPECT_TRUE(wax->set_steam_token(c.token)) << c.token;
    EXPECT_EQ(fake.steam_token(), c.base64) << c.token;
    auto sent = fake.server().requests("POST", "/v1/user/steam-token");
    EXPECT_EQ(sent.back().json(), (json{{"token", c.base64}})) << c.token;
  }
  EXPECT_TRUE(logs.contains("Waxpeer: Steam токен установлен"));

  // The fake refuses an empty token; the refusal is logged without the token.
  EXPECT_FALSE(wax->set_steam_token(""));
  EXPECT_TRUE(logs.contains("Waxpeer: ошибка установки токена: {\"msg\":\"Invalid token\""));

  WaxpeerHarness h;
  test::LogCapture echo_logs;
  h.fake.server().script(
      "POST", "/v1/user/steam-token",
      {Reply::json(
          {{"success", false}, {"msg", "bad REFRESH-SECRET-5 / UkVGUkVTSC1TRUNSRVQtNQ=="}})});
  // The refusal quotes back strings that must not reach any log line; every captured message is
  // checked for both.
  EXPECT_FALSE(h.wax->set_steam_token("REFRESH-SECRET-5"));
  for (const auto& m : echo_logs.messages()) {
    EXPECT_EQ(m.find("REFRESH-SECRET-5"), std::string::npos) << m;
    EXPECT_EQ(m.find("UkVGUkVTSC1TRUNSRVQtNQ=="), std::string::npos) << m;
  }
}

// ------------------------------------------------------------------ listing operations

TEST_F(WaxpeerTest, ListEditAndRemoveSendExactlyTheseBodies) {
  fake.add_item({"123", "M4A4 | Howl (Minimal Wear)", 0});

  // The listing body keeps the asset id as text and sends $12.34 as 12340.
  EXPECT_TRUE(wax->list_item("123", 12.34, "M4A4 | Howl (Minimal Wear)").done());
  EXPECT_EQ(fake.server().requests("POST", "/v1/list-items-steam").back().json(),
            json::parse(R"({"items":[{"item_id":"123","price":12340}]})"));
  ASSERT_EQ(fake.listings().size(), 1u);
  EXPECT_EQ(fake.listings()[0].price, 12340);

  EXPECT_TRUE(wax->edit_item("123", 11.5).done());
  // Editing sends the same id as a number. Removing puts it in ids as a number as well.
  EXPECT_EQ(fake.server().requests("POST", "/v1/edit-items").back().json(),
            json::parse(R"({"items":[{"item_id":123,"price":11500}]})"));
  EXPECT_EQ(fake.listings()[0].price, 11500);

  EXPECT_TRUE(wax->cancel_listing("123").done());
  EXPECT_EQ(fake.server().requests("POST", "/v1/remove-items").back().json(),
            json::parse(R"({"ids":[123]})"));
  EXPECT_TRUE(fake.listings().empty());
  // Taken off sale, the item still counts in the fake's inventory.
  EXPECT_EQ(fake.inventory().size(), 1u);
}

TEST_F(WaxpeerTest, NonNumericAssetIdsTravelAsText) {
  // An id that is not all digits cannot become a number, so it is sent as text.
  wax->edit_item("abc", 1.0);
  EXPECT_EQ(fake.server().requests("POST", "/v1/edit-items").back().json(),
            json::parse(R"({"items":[{"item_id":"abc","price":1000}]})"));
  wax->cancel_listing("99999999999999999999999");
  EXPECT_EQ(fake.server().requests("POST", "/v1/remove-items").back().json(),
            json::parse(R"({"ids":["99999999999999999999999"]})"))
      << "too large for a number: kept as text rather than changed";
}

TEST_F(WaxpeerTest, ListingRefusalsAreLoggedAndFalse) {
  test::LogCapture logs;
  // Against a fake with no items, each call is refused and logged with the answer's JSON.
  EXPECT_EQ(wax->list_item("555", 5.0).verdict, Verdict::Refused);
  EXPECT_TRUE(logs.contains("Waxpeer: ошибка выставления 555: {"));
  EXPECT_EQ(wax->edit_item("555", 5.0).verdict, Verdict::Refused);
  EXPECT_TRUE(logs.contains("Waxpeer: ошибка смены цены 555: {"));
  EXPECT_EQ(wax->cancel_listing("555").verdict, Verdict::Refused);
  EXPECT_TRUE(logs.contains("Waxpeer: ошибка снятия с продажи 555: {"));

  // A price that rounds to nothing would give the item away: never sent.
  const size_t before = fake.server().requests().size();
  // 0.0004 * 1000 is 0.4 thousandths, which rounds to 0. That price, a negative one and infinity
  // all fail without a request.
  EXPECT_EQ(wax->list_item("555", 0.0004).verdict, Verdict::Failed);
  EXPECT_EQ(wax->edit_item("555", -1.0).verdict, Verdict::Failed);
  EXPECT_EQ(wax->list_item("555", std::numeric_limits<double>::infinity()).verdict,
            Verdict::Failed);
  EXPECT_EQ(fake.server().requests().size(), before);
}

TEST_F(WaxpeerTest, RemovalCountsWhenTheAnswerSaysRemoved) {
  struct Case {
    const char* row;
    json answer;
    Verdict verdict;
  } cases[] = {
      {"success", {{"success", true}}, Verdict::Done},
      {"removed count without success", {{"success", false}, {"removed", 1}}, Verdict::Done},
      {"removed list without success", {{"removed", json::array({123})}}, Verdict::Done},
      {"nothing removed", {{"success", false}, {"removed", 0}}, Verdict::Refused},
      {"empty removed list", {{"removed", json::array()}}, Verdict::Refused},
      {"an answer saying neither", {{"status", "ok"}}, Verdict::Unknown},
  };
  // A removed count above 0 or a non-empty removed list counts as done, even with success false. A
  // zero count or an empty list is refused. An answer with neither field leaves the outcome
  // unknown.
  for (const auto& c : cases) {
    WaxpeerHarness h;
    h.fake.server().script("POST", "/v1/remove-items", {Reply::json(c.answer)});
    EXPECT_EQ(h.wax->cancel_listing("123").verdict, c.verdict) << c.row;
  }
}

// ------------------------------------------------------------------ sale history

json sale(json item_id, json status, json price, json give_amount = nullptr,
          const char* action = "sell") {
  // Builds one history trade. price and give_amount are left out when null, and action defaults to
  // a sale.
  json t = {{"action", action}, {"item_id", std::move(item_id)}, {"status", std::move(status)}};
  if (!price.is_null()) t["price"] = std::move(price);
  if (!give_amount.is_null()) t["give_amount"] = std::move(give_amount);
  return t;
}

TEST_F(WaxpeerTest, SaleHistoryDecidesStatusAndGrossPrice) {
  struct Case {
    const char* row;
    json trades;
    const char* status;
    double gross;
  } cases[] = {
      {"9400 thousandths net is 10.0 gross", json::array({sale("123", 2, 9400)}), "delivered",
       10.0},
      {"newest cancelled: failed, price from the next sale",
       json::array({sale(123, 5, 9400), sale("123", 2, 4700)}), "failed", 5.0},
      {"status 6 as text is refused too", json::array({sale("123", "6", 9400)}), "failed", 0.0},
      {"other items and purchases ignored",
       json::array(
           {sale("124", 2, 1000), sale("123", 2, 1000, nullptr, "buy"), sale("123", 1, 18800)}),
       "delivered", 20.0},
      {"empty price falls back to give_amount", json::array({sale("123", 2, "", 9400)}),
       "delivered", 10.0},
      {"zero amount goes on to the next sale",
       json::array({sale("123", 2, 0, 0), sale("123", 2, 940)}), "delivered", 1.0},
      {"an amount that is not a number gives 0.0",
       json::array({sale("123", 2, "lots"), sale("123", 2, 9400)}), "delivered", 0.0},
      {"no sale of the item", json::array({sale("124", 2, 9400)}), "not_found", 0.0},
      {"no trades at all", json::array(), "not_found", 0.0},
      {"entries of the wrong shape skipped", json::array({7, "x", sale("123", 2, 9400)}),
       "delivered", 10.0},
  };
  // History is newest first. The newest sale of item 123 decides the status: 2 is delivered, and 5
  // or 6 fail, also as text. Gross is the net amount over 0.94: 9400 thousandths, $9.40 net, gives
  // $10.00. It is taken from the newest non-cancelled sale with a non-zero amount. An empty price
  // uses give_amount, and an unreadable amount gives 0.0.
  for (const auto& c : cases) {
    WaxpeerHarness h;
    for (const auto& t : c.trades)
      h.fake.add_history(t);
    EXPECT_EQ(h.wax->get_sale_status("123").status, c.status) << c.row;
    EXPECT_DOUBLE_EQ(h.wax->get_sold_price("123"), c.gross) << c.row;
    // Every history read asks for the newest trades first, from the start.
    for (const auto& r : h.fake.server().requests("POST", "/v1/my-history")) {
      EXPECT_EQ(r.json(), (json{{"skip", 0}, {"sort", "DESC"}})) << c.row;
    }
  }
}

TEST_F(WaxpeerTest, UnreadableHistoryIsUnknownNotASale) {
  struct Case {
    const char* row;
    json answer;
    const char* status;
  } cases[] = {
      {"no success", {{"data", {{"trades", json::array({sale("123", 2, 9400)})}}}}, "unknown"},
      {"success false",
       {{"success", false}, {"data", {{"trades", json::array({sale("123", 2, 9400)})}}}},
       "unknown"},
      {"data of the wrong kind", {{"success", true}, {"data", "x"}}, "unknown"},
      {"trades of the wrong kind", {{"success", true}, {"data", {{"trades", 5}}}}, "unknown"},
      {"data missing", {{"success", true}}, "not_found"},
  };
  for (const auto& c : cases) {
    WaxpeerHarness h;
    h.fake.server().script("POST", "/v1/my-history",
                           {Reply::json(c.answer), Reply::json(c.answer)});
    // Without success, or with data or trades of the wrong kind, the status is unknown. Success
    // true with no data at all reads as no sale.
    EXPECT_EQ(h.wax->get_sale_status("123").status, c.status) << c.row;
    EXPECT_EQ(h.wax->get_sold_price("123"), 0.0) << c.row;
  }
}

TEST_F(WaxpeerTest, ASaleOnTheFakeIsReadBackAsItsGrossPrice) {
  fake.add_item({"777", REDLINE, 0});
  ASSERT_TRUE(wax->list_item("777", 10.0).done());
  ASSERT_EQ(wax->get_my_listings().size(), 1u);
  // A buyer takes the listing, and the fake credits the seller 9400 thousandths, 94% of the $10.00
  // asked. The history turns that net back into $10.00 gross.
  ASSERT_TRUE(fake.buy_listing("777"));
  EXPECT_TRUE(wax->get_my_listings().empty());
  EXPECT_EQ(wax->get_sale_status("777").status, "delivered");
  EXPECT_DOUBLE_EQ(wax->get_sold_price("777"), 10.0);
  EXPECT_EQ(fake.balance(), 9400);
}

// ------------------------------------------------------------------ own items

TEST_F(WaxpeerTest, OwnListingsSellingItemsAndInventory) {
  fake.add_item({"900", "M4A4 | Howl (Minimal Wear)", 0});
  // Price 0 keeps an item in the inventory; a positive price lists it, here at $30.00.
  fake.add_item({"901", "AWP | Asiimov (Field-Tested)", 30000});

  auto listings = wax->get_my_listings();
  ASSERT_EQ(listings.size(), 1u);
  // The listing's market id and asset id are both the item id.
  EXPECT_EQ(listings[0].market_id, "901");
  EXPECT_EQ(listings[0].asset_id, "901");
  EXPECT_EQ(listings[0].name, "AWP | Asiimov (Field-Tested)");
  EXPECT_DOUBLE_EQ(listings[0].price, 30.0);
  EXPECT_EQ(listings[0].platform, "waxpeer");

  auto selling = wax->get_selling_items();
  ASSERT_EQ(selling.size(), 1u);
  EXPECT_EQ(selling[0].asset_id, "901");
  EXPECT_EQ(selling[0].name, "AWP | Asiimov (Field-Tested)");

  // Cleared so only the requests made by get_inventory are counted.
  fake.server().clear_requests();
  auto inventory = wax->get_inventory();
  ASSERT_EQ(inventory.size(), 1u);
  EXPECT_EQ(inventory[0].asset_id, "900");
  EXPECT_EQ(inventory[0].name, "M4A4 | Howl (Minimal Wear)");
  EXPECT_EQ(inventory[0].platform, "waxpeer");
  auto sent = fake.server().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/v1/fetch-my-inventory") << "Waxpeer re-reads Steam first";
  EXPECT_EQ(sent[1].path, "/v1/get-my-inventory");
}

TEST_F(WaxpeerTest, OwnListingEntriesAreReadDefensively) {
  fake.server().script(
      "GET", "/v1/list-items-steam",
      {Reply::json(
          {{"success", true},
           {"items",
            json::array({
                {{"item_id", 1}, {"steam_price", {{"name", "From steam"}}}, {"price", 2000}},
                {{"item_id", "2"}, {"name", "Garbled price"}, {"price", "n/a"}},
                {{"item_id", ""}, {"name", "No id"}, {"price", 1}},
                {{"name", "Missing id"}, {"price", 1}},
                {{"item_id", json::object()}, {"price", 1}},
                "not a record",
            })}})});
  // Item id 1 comes back as "1", and with no name field the name comes from steam_price. The
  // empty, missing and object item_ids and the text entry are dropped.
  auto listings = wax->get_my_listings();
  ASSERT_EQ(listings.size(), 2u);
  EXPECT_EQ(listings[0].asset_id, "1");
  EXPECT_EQ(listings[0].name, "From steam");
  EXPECT_DOUBLE_EQ(listings[0].price, 2.0);
  EXPECT_EQ(listings[1].asset_id, "2");
  EXPECT_EQ(listings[1].price, 0.0) << "still on sale: kept, not taken for sold";
}

TEST_F(WaxpeerTest, SellingItemsTellAFailedReadFromAnEmptyShop) {
  // The fake has no listings, so the read succeeds with an empty list.
  auto empty_shop = wax->read_selling_items();
  ASSERT_TRUE(empty_shop.has_value());
  EXPECT_TRUE(empty_shop->empty());

  fake.server().script(
      "GET", "/v1/list-items-steam",
      {Reply::text("busy", 503), Reply::text("busy", 503), Reply::text("busy", 503)});
  // The 503s make the read fail with no value rather than an empty list, and so does success false
  // below.
  EXPECT_FALSE(wax->read_selling_items().has_value());
  fake.server().script("GET", "/v1/list-items-steam", {Reply::json({{"success", false}})});
  EXPECT_FALSE(wax->read_selling_items().has_value());
  fake.server().script("GET", "/v1/list-items-steam", {Reply::json({{"success", false}})});
  // get_selling_items turns the same failure into an empty list.
  EXPECT_TRUE(wax->get_selling_items().empty());
}

}  // namespace
}  // namespace corvane::platforms::waxpeer_test
