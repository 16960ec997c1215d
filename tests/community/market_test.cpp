// The market against the fake Steam: reading prices, listings and the item pages.
#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

#include "market_fixture.h"

namespace corvane::community::test {
namespace {

using fakes::FakeSteam;
using fakes::Reply;
using nlohmann::json;
using namespace std::chrono_literals;

// Before login there is no market and no fee counter. Login creates both from the account's
// wallet, currency 3 here.
TEST_F(MarketTest, LoginGivesAMarketAndFeesFromTheWallet) {
  auto c = client();
  EXPECT_EQ(c->market(), nullptr);
  EXPECT_FALSE(c->fee_counter().has_value());
  c->login();
  ASSERT_NE(c->market(), nullptr);
  EXPECT_EQ(c->market()->currency_id(), 3);
  EXPECT_EQ(c->market()->steam_id(), steam.account().steam_id);
  ASSERT_TRUE(c->fee_counter().has_value());
  // FeePrice holds minor units: a 10.00 sale gives 1000 and 870.
  EXPECT_EQ(c->fee_counter()->calculate_seller_price(10.0), (FeePrice{1000, 870}));

  // A market that is not logged in refuses its guarded operations and sends nothing.
  SteamMarket idle(steam.account().steam_id, 3, nullptr, c->steam_session());
  // The request count is taken first. Equal counts afterwards prove each LoginRequired was thrown
  // before any request went out.
  const size_t before = total_requests();
  EXPECT_THROW(idle.get_my_market_listings(), LoginRequired);
  EXPECT_THROW(idle.create_buy_order("730", AK, "5", 1, false), LoginRequired);
  EXPECT_THROW(idle.cancel_sell_order("1"), LoginRequired);
  EXPECT_THROW(idle.get_price_history("730", AK), LoginRequired);
  EXPECT_EQ(total_requests(), before);
}

TEST_F(MarketTest, MyListingsFromTheMarketPage) {
  // listing(n, cents) takes the amount received in minor units, so 123456 is shown as 1.234,56€.
  steam.add_sell_listing(listing(1, 123456));  // 1.234,56€ received
  auto sold = listing(2, 100);
  sold.sold = true;
  steam.add_sell_listing(sold);
  auto december = listing(3, 3, KNIFE);
  december.listed_date = "20 Dec";  // after today (15 Jan 2027): last year
  steam.add_sell_listing(december);
  auto waiting = listing(4, 870);
  waiting.to_confirm = true;
  steam.add_sell_listing(waiting);
  // A buy order is given as id, item name, quantity and price in minor units.
  steam.add_buy_order({"7000000001", KNIFE, 2, 5});
  steam.add_buy_order({"7000000002", AK, 1, 123456});
  auto c = logged_in();
  const MyListings mine = c->market()->get_my_market_listings();

  ASSERT_EQ(mine.sell_listings.size(), 3u) << "the sold one is left out";
  const SellListing& first = mine.sell_listings.at("4400000000000000001");
  EXPECT_DOUBLE_EQ(first.you_receive, 1234.56);
  // The buyer's price is the amount received plus two amounts the fake adds, all in minor units
  // divided by 100.
  EXPECT_DOUBLE_EQ(first.buyer_pay, (123456 + 6172 + 12345) / 100.0);
  // "12 Mar" is the listed date the fake gives by default. It is not after today, so it keeps the
  // current year.
  EXPECT_EQ(first.created_on, "12 Mar 2026");
  EXPECT_FALSE(first.need_confirmation);
  EXPECT_EQ(first.description()["market_hash_name"], AK);
  EXPECT_EQ(first.description()["id"], "35000000001");
  const SellListing& knife = mine.sell_listings.at("4400000000000000003");
  EXPECT_DOUBLE_EQ(knife.you_receive, 0.03);
  // 20 Dec lies after today, 15 Jan 2027, so the reader dates it 2026.
  EXPECT_EQ(knife.created_on, "20 Dec 2026");
  EXPECT_EQ(knife.description()["market_hash_name"], KNIFE);
  // to_confirm in the fake becomes need_confirmation in the result.
  EXPECT_TRUE(mine.sell_listings.at("4400000000000000004").need_confirmation);

  ASSERT_EQ(mine.buy_orders.size(), 2u);
  const BuyOrder& order = mine.buy_orders.at("7000000001");
  EXPECT_EQ(order.quantity, 2);
  EXPECT_DOUBLE_EQ(order.price, 0.05);
  EXPECT_EQ(order.item_name, KNIFE) << "the name link, not the Cancel link before it";
  EXPECT_EQ(order.market_hash_name, KNIFE);
  // The item link is the community base URL plus the escaped hash name, built the same way here so
  // that the two match exactly.
  EXPECT_EQ(order.item_link,
            steam.urls().COMMUNITY + "/market/listings/730/" + net::url_escape(KNIFE));
  // 123456 minor units read back through the thousands mark as 1234.56.
  EXPECT_DOUBLE_EQ(mine.buy_orders.at("7000000002").price, 1234.56);
  EXPECT_EQ(steam.community().count("GET", "/market/mylistings/render/"), 0u)
      << "every listing was on the page";
}

// Both threads share one SteamMarket. Every one of the 2 × 15 reads must see the complete result,
// so the expected count is 30.
TEST_F(MarketTest, TwoThreadsReadTheListingsAtOnce) {
  for (int i = 0; i < 30; ++i)
    steam.add_sell_listing(listing(i, 100 + i));
  steam.add_buy_order({"7000000001", KNIFE, 2, 5});
  auto c = logged_in();
  SteamMarket& m = *c->market();
  std::atomic<int> good{0};
  auto reader = [&] {
    for (int round = 0; round < 15; ++round) {
      // The argument is the pause before each render page, as the next test shows; 0s means no
      // pause.
      const MyListings mine = m.get_my_market_listings(0s);
      if (mine.sell_listings.size() == 30 && mine.buy_orders.size() == 1 &&
          mine.sell_listings.at("4400000000000000029").you_receive == 1.29) {
        ++good;
      }
    }
  };
  std::thread a(reader), b(reader);
  a.join();
  b.join();
  EXPECT_EQ(good.load(), 30);
}

// Listings left off the first page are fetched from render pages. Under a thousand, one request
// starts at the page size with count -1. From a thousand up, requests go in pages of 100, each
// preceded by a pause of the given length. When every listing is shown, no request is made.
TEST_F(MarketTest, ListingsBeyondThePageComeFromRenderPages) {
  struct Row {
    const char* name;
    int listings;
    int page_size;
    std::vector<std::string> starts;  // render requests, in order
    std::string count;
    size_t sleeps;
  } rows[] = {
      {"fewer than a thousand: one request for the rest", 250, 10, {"10"}, "-1", 0},
      {"a thousand or more: pages of 100",
       1234,
       100,
       {"100", "200", "300", "400", "500", "600", "700", "800", "900", "1000", "1100", "1200"},
       "100",
       12},
      {"all shown: nothing more", 10, 10, {}, "", 0},
  };
  for (const auto& r : rows) {
    // Each row gets its own fake so request counts do not mix. The clock and sleeper are shared,
    // so sleeps are counted as a difference.
    FakeSteam fake(clock);
    for (int i = 0; i < r.listings; ++i)
      fake.add_sell_listing(listing(i, 100 + i));
    fake.set_market_page_size(r.page_size);
    ClientOptions o = options();
    o.urls = fake.urls();
    const auto& a = fake.account();
    SteamClient c(a.username, utils::Secret(a.password), utils::Secret(a.shared_secret),
                  utils::Secret(a.identity_secret), o);
    c.login();
    const size_t sleeps_before = sleeper.sleeps().size();
    const MyListings mine = c.market()->get_my_market_listings(2s);
    ASSERT_EQ(mine.sell_listings.size(), static_cast<size_t>(r.listings)) << r.name;
    const auto renders = fake.community().requests("GET", "/market/mylistings/render/");
    ASSERT_EQ(renders.size(), r.starts.size()) << r.name;
    for (size_t i = 0; i < renders.size(); ++i) {
      EXPECT_EQ(renders[i].param("start"), r.starts[i]) << r.name << " #" << i;
      EXPECT_EQ(renders[i].param("count"), r.count) << r.name;
      EXPECT_EQ(renders[i].param("query"), "") << r.name;
    }
    const auto sleeps = sleeper.sleeps();
    EXPECT_EQ(sleeps.size() - sleeps_before, r.sleeps) << r.name;
    if (r.sleeps) {
      EXPECT_EQ(sleeps.back(), utils::Duration(2s)) << r.name;
    }
    // Listing ids are 4400000000000000000 plus the listing's index. The last one therefore came
    // from the final render page when pages were needed.
    const auto last = std::to_string(4400000000000000000LL + r.listings - 1);
    EXPECT_DOUBLE_EQ(mine.sell_listings.at(last).you_receive, (100 + r.listings - 1) / 100.0)
        << r.name;
    // Listings read from render pages carry their descriptions too.
    EXPECT_FALSE(mine.sell_listings.at(last).description_json.empty()) << r.name;
  }
}

TEST_F(MarketTest, BadMarketPagesRaiseOrSkipTheRow) {
  steam.add_sell_listing(listing(1, 100));
  steam.add_sell_listing(listing(2, 200));
  steam.add_buy_order({"7000000001", KNIFE, 2, 5});
  auto c = logged_in();
  const std::string page = market_page(*c);
  // Only the first match is replaced. A pattern that is not found is reported, so a row cannot
  // test the unchanged page without notice.
  auto replaced = [&](const std::string& what, const std::string& with) {
    std::string p = page;
    const size_t at = p.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) p.replace(at, what.size(), with);
    return p;
  };
  enum class Want { Listings, Session, Api };
  struct Row {
    const char* name;
    Reply reply;
    Want want;
    // The numbers are the last digit of each listing id: 1 or 2 here.
    std::set<std::string> listings = {};  // listing numbers that must come back
    size_t buy_orders = 0;
    std::string text = {};
  } rows[] = {
      {"the page as served", html(page), Want::Listings, {"1", "2"}, 1},
      {"a login page", html("<html><body><form id=\"login\">Sign In</form></body></html>"),
       Want::Session},
      {"logged out", html("<html><script>var g_bLoggedIn = false;</script>Sign In</html>"),
       Want::Session},
      {"logged in without the listings block", html(replaced("id=\"myListings\"", "id=\"x\"")),
       Want::Api},
      {"an error status",
       html("<html>Error</html>", 500),
       Want::Api,
       {},
       0,
       "Problem getting the listings. http code: 500"},
      {"an unreadable price",
       html(replaced(FakeSteam::price_text(100) + ")", "—)")),
       Want::Listings,
       {"2"},
       1},
      {"a date that does not exist", html(replaced("12 Mar", "31 Feb")), Want::Listings, {"2"}, 1},
      {"a buy order without its @", html(replaced("2 @", "2")), Want::Listings, {"1", "2"}, 0},
      {"cut in the second listing",
       html(page.substr(0, page.find("mylisting_4400000000000000002"))),
       Want::Listings,
       {"1"},
       0},
      {"bytes that are not UTF-8",
       html(replaced("Counter-Strike 2</span>", "Counter\xFF\xFE-Strike 2</span>")),
       Want::Listings,
       {"1", "2"},
       1},
      {"assets that are not JSON",
       html(replaced("var g_rgAssets = {", "var g_rgAssets = {{")),
       Want::Listings,
       {"1", "2"},
       1},
  };
  for (auto& r : rows) {
    // The reply is scripted for the next GET of /market only, so each row sees its own page.
    steam.community().script("GET", "/market", {r.reply});
    try {
      const MyListings mine = c->market()->get_my_market_listings();
      // A row that should fail but returns listings ends the test here.
      ASSERT_EQ(r.want, Want::Listings) << r.name << ": no error";
      std::set<std::string> got;
      for (const auto& [id, l] : mine.sell_listings) {
        got.insert(id.substr(id.size() - 1));
        // Every listing that is kept must have a buyer price above the amount received.
        EXPECT_GT(l.buyer_pay, l.you_receive) << r.name;
      }
      EXPECT_EQ(got, r.listings) << r.name;
      EXPECT_EQ(mine.buy_orders.size(), r.buy_orders) << r.name;
    } catch (const SessionIsInvalid&) {
      // SessionIsInvalid is caught before ApiException. If it derives from ApiException, reversing
      // the order would send it to the later handler.
      EXPECT_EQ(r.want, Want::Session) << r.name;
    } catch (const ApiException& e) {
      EXPECT_EQ(r.want, Want::Api) << r.name << ": " << e.what();
      if (!r.text.empty()) {
        EXPECT_EQ(e.what(), r.text) << r.name;
      }
    }
  }
  // A render answer that is not JSON.
  steam.set_market_page_size(1);
  steam.community().script("GET", "/market/mylistings/render/", {html("<html>oops</html>")});
  EXPECT_THROW(c->market()->get_my_market_listings(), ApiException);
}

TEST_F(MarketTest, PlacedBuyOrderFromTheItemPage) {
  steam.add_buy_order({"7000000009", KNIFE, 3, 125});
  // The item page for this name carries no order data, which gives the error checked below.
  steam.set_no_sellers("Nobody Sells This");
  auto c = logged_in();
  const auto order = c->market()->check_placed_buy_order("730", KNIFE);
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(order->order_id, "7000000009");
  EXPECT_EQ(order->quantity, 3);
  EXPECT_DOUBLE_EQ(order->price, 1.25);
  EXPECT_EQ(order->market_hash_name, KNIFE);
  EXPECT_EQ(order->item_link,
            steam.urls().COMMUNITY + "/market/listings/730/" + net::url_escape(KNIFE));
  // An item the account has no order for returns nullopt, not an error.
  EXPECT_FALSE(c->market()->check_placed_buy_order("730", AK).has_value());
  try {
    c->market()->check_placed_buy_order("730", "Nobody Sells This");
    ADD_FAILURE() << "no error";
  } catch (const ApiException& e) {
    EXPECT_STREQ(e.what(), "No one is selling this item");
  }
  // An app id that is not a plain number is rejected with std::invalid_argument.
  EXPECT_THROW(c->market()->check_placed_buy_order("730/../..", AK), std::invalid_argument);
  // Once the fake ends every session, the same call throws SessionIsInvalid.
  steam.expire_sessions();
  EXPECT_THROW(c->market()->check_placed_buy_order("730", KNIFE), SessionIsInvalid);
}

TEST_F(MarketTest, PriceHistoryAndOrderHistogram) {
  steam.set_price_history(AK, json::parse(R"([["Jul 02 2014 01: +0", 1.5, "12"],
                                               ["Jul 02 2014 02: +0", 1.25, "3"]])"));
  steam.set_histogram("176241017", json::parse(R"({"success": 1,
      "buy_order_graph": [[0.95, 4, "x"], [0.9, 10, "x"]],
      "sell_order_graph": [[1.05, 2, "x"]]})"));
  auto c = logged_in();
  // The history answer for AK is read as in parse_price_history.
  const PriceHistory h = c->market()->get_price_history("730", AK);
  EXPECT_EQ(h.at("Jul 02 2014").at("01").sales, 12);
  const auto sent = steam.community().requests("GET", "/market/pricehistory/");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("market_hash_name"), AK);
  EXPECT_EQ(sent[0].param("appid"), "730");
  // No history is set for the knife, so the fake refuses it and the market throws ApiException.
  EXPECT_THROW(c->market()->get_price_history("730", KNIFE), ApiException);

  const OrderHistogram g = c->market()->get_orders_histogram("176241017", "730", AK);
  // The cumulative steps 4 and 10 give 6 for the second buy price.
  EXPECT_EQ(g.buy_orders[1].quantity, 6);
  const auto asked = steam.community().requests("GET", "/market/itemordershistogram");
  ASSERT_EQ(asked.size(), 1u);
  // The query keeps this order. Its currency is the market's wallet currency, 3, and two_factor is
  // always "0" here.
  EXPECT_EQ(asked[0].query,
            (std::vector<std::pair<std::string, std::string>>{{"country", "RU"},
                                                              {"language", "english"},
                                                              {"currency", "3"},
                                                              {"item_nameid", "176241017"},
                                                              {"two_factor", "0"}}))
      << "the object's currency when none is given";
  // (The test server hands the Referer over percent-decoded.)
  EXPECT_EQ(asked[0].header("referer"), steam.urls().COMMUNITY + "/market/listings/730/" + AK);
  // A given currency wins (the fake, a euro wallet, refuses another one).
  EXPECT_THROW(c->market()->get_orders_histogram("176241017", "730", AK, 5), ApiException);
  // The second request shows that the given currency 5 was sent, so the refusal came from the fake
  // and not from the market.
  EXPECT_EQ(steam.community().requests("GET", "/market/itemordershistogram")[1].param("currency"),
            "5");
}

}  // namespace
}  // namespace corvane::community::test
