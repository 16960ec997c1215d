// The market against the fake Steam: what each operation sends and what it reads back.
#include "community/market.h"

#include <atomic>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>

#include "community/confirmations.h"
#include "steam_fixture.h"

namespace corvane::community::test {
namespace {

using corvane::test::LogCapture;
using fakes::FakeSteam;
using fakes::Reply;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string KNIFE = "★ Karambit | Doppler (Factory New)";
const std::string AK = "StatTrak™ AK-47 | Redline (Field-Tested)";

FakeSteam::MarketListing listing(long long n, long long receive, std::string name = AK) {
  FakeSteam::MarketListing l;
  l.listing_id = std::to_string(4400000000000000000LL + n);
  l.asset_id = std::to_string(35000000000LL + n);
  l.hash_name = std::move(name);
  l.you_receive = receive;
  l.buyer_pays = receive + std::max(1LL, receive / 20) + std::max(1LL, receive / 10);
  return l;
}

Reply html(std::string body, int status = 200) {
  Reply r = Reply::text(std::move(body), status);
  r.content_type = "text/html; charset=UTF-8";
  return r;
}

class MarketTest : public SteamTest {
 protected:
  // The market page as the fake serves it now.
  std::string market_page(SteamClient& c) {
    net::Request req;
    req.url = steam.urls().COMMUNITY + "/market";
    return c.steam_session().send(req).body;
  }
  std::vector<fakes::RecordedRequest> posts() {
    std::vector<fakes::RecordedRequest> out;
    for (auto& r : steam.community().requests())
      if (r.method == "POST" && r.path.starts_with("/market")) out.push_back(r);
    return out;
  }
};

TEST_F(MarketTest, LoginGivesAMarketAndFeesFromTheWallet) {
  auto c = client();
  EXPECT_EQ(c->market(), nullptr);
  EXPECT_FALSE(c->fee_counter().has_value());
  c->login();
  ASSERT_NE(c->market(), nullptr);
  EXPECT_EQ(c->market()->currency_id(), 3);
  EXPECT_EQ(c->market()->steam_id(), steam.account().steam_id);
  ASSERT_TRUE(c->fee_counter().has_value());
  EXPECT_EQ(c->fee_counter()->calculate_seller_price(10.0), (FeePrice{1000, 870}));

  // A market that is not logged in refuses its guarded operations and sends nothing.
  SteamMarket idle(steam.account().steam_id, 3, nullptr, c->steam_session());
  const size_t before = total_requests();
  EXPECT_THROW(idle.get_my_market_listings(), LoginRequired);
  EXPECT_THROW(idle.create_buy_order("730", AK, "5", 1, false), LoginRequired);
  EXPECT_THROW(idle.cancel_sell_order("1"), LoginRequired);
  EXPECT_THROW(idle.get_price_history("730", AK), LoginRequired);
  EXPECT_EQ(total_requests(), before);
}

TEST_F(MarketTest, MyListingsFromTheMarketPage) {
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
  steam.add_buy_order({"7000000001", KNIFE, 2, 5});
  steam.add_buy_order({"7000000002", AK, 1, 123456});
  auto c = logged_in();
  const MyListings mine = c->market()->get_my_market_listings();

  ASSERT_EQ(mine.sell_listings.size(), 3u) << "the sold one is left out";
  const SellListing& first = mine.sell_listings.at("4400000000000000001");
  EXPECT_DOUBLE_EQ(first.you_receive, 1234.56);
  EXPECT_DOUBLE_EQ(first.buyer_pay, (123456 + 6172 + 12345) / 100.0);
  EXPECT_EQ(first.created_on, "12 Mar 2026");
  EXPECT_FALSE(first.need_confirmation);
  EXPECT_EQ(first.description()["market_hash_name"], AK);
  EXPECT_EQ(first.description()["id"], "35000000001");
  const SellListing& knife = mine.sell_listings.at("4400000000000000003");
  EXPECT_DOUBLE_EQ(knife.you_receive, 0.03);
  EXPECT_EQ(knife.created_on, "20 Dec 2026");
  EXPECT_EQ(knife.description()["market_hash_name"], KNIFE);
  EXPECT_TRUE(mine.sell_listings.at("4400000000000000004").need_confirmation);

  ASSERT_EQ(mine.buy_orders.size(), 2u);
  const BuyOrder& order = mine.buy_orders.at("7000000001");
  EXPECT_EQ(order.quantity, 2);
  EXPECT_DOUBLE_EQ(order.price, 0.05);
  EXPECT_EQ(order.item_name, KNIFE) << "the name link, not the Cancel link before it";
  EXPECT_EQ(order.market_hash_name, KNIFE);
  EXPECT_EQ(order.item_link,
            steam.urls().COMMUNITY + "/market/listings/730/" + net::url_escape(KNIFE));
  EXPECT_DOUBLE_EQ(mine.buy_orders.at("7000000002").price, 1234.56);
  EXPECT_EQ(steam.community().count("GET", "/market/mylistings/render/"), 0u)
      << "every listing was on the page";
}

TEST_F(MarketTest, TwoThreadsReadTheListingsAtOnce) {
  for (int i = 0; i < 30; ++i)
    steam.add_sell_listing(listing(i, 100 + i));
  steam.add_buy_order({"7000000001", KNIFE, 2, 5});
  auto c = logged_in();
  SteamMarket& m = *c->market();
  std::atomic<int> good{0};
  auto reader = [&] {
    for (int round = 0; round < 15; ++round) {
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
    const auto last = std::to_string(4400000000000000000LL + r.listings - 1);
    EXPECT_DOUBLE_EQ(mine.sell_listings.at(last).you_receive, (100 + r.listings - 1) / 100.0)
        << r.name;
    EXPECT_FALSE(mine.sell_listings.at(last).description_json.empty()) << r.name;
  }
}

TEST_F(MarketTest, BadMarketPagesRaiseOrSkipTheRow) {
  steam.add_sell_listing(listing(1, 100));
  steam.add_sell_listing(listing(2, 200));
  steam.add_buy_order({"7000000001", KNIFE, 2, 5});
  auto c = logged_in();
  const std::string page = market_page(*c);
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
    steam.community().script("GET", "/market", {r.reply});
    try {
      const MyListings mine = c->market()->get_my_market_listings();
      ASSERT_EQ(r.want, Want::Listings) << r.name << ": no error";
      std::set<std::string> got;
      for (const auto& [id, l] : mine.sell_listings) {
        got.insert(id.substr(id.size() - 1));
        EXPECT_GT(l.buyer_pay, l.you_receive) << r.name;
      }
      EXPECT_EQ(got, r.listings) << r.name;
      EXPECT_EQ(mine.buy_orders.size(), r.buy_orders) << r.name;
    } catch (const SessionIsInvalid&) {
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
  EXPECT_FALSE(c->market()->check_placed_buy_order("730", AK).has_value());
  try {
    c->market()->check_placed_buy_order("730", "Nobody Sells This");
    ADD_FAILURE() << "no error";
  } catch (const ApiException& e) {
    EXPECT_STREQ(e.what(), "No one is selling this item");
  }
  EXPECT_THROW(c->market()->check_placed_buy_order("730/../..", AK), std::invalid_argument);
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
  const PriceHistory h = c->market()->get_price_history("730", AK);
  EXPECT_EQ(h.at("Jul 02 2014").at("01").sales, 12);
  const auto sent = steam.community().requests("GET", "/market/pricehistory/");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("market_hash_name"), AK);
  EXPECT_EQ(sent[0].param("appid"), "730");
  EXPECT_THROW(c->market()->get_price_history("730", KNIFE), ApiException);

  const OrderHistogram g = c->market()->get_orders_histogram("176241017", "730", AK);
  EXPECT_EQ(g.buy_orders[1].quantity, 6);
  const auto asked = steam.community().requests("GET", "/market/itemordershistogram");
  ASSERT_EQ(asked.size(), 1u);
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
  EXPECT_EQ(steam.community().requests("GET", "/market/itemordershistogram")[1].param("currency"),
            "5");
}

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
    EXPECT_FALSE(e.outcome_unknown());
    EXPECT_NE(std::string(e.what()).find("\"success\":29"), std::string::npos) << e.what();
  }
  // A price with decimals goes out exactly as computed (the fake takes whole units only).
  EXPECT_THROW(c->market()->create_buy_order("730", AK, "0.10", 3, false), ApiException);
  EXPECT_EQ(posts().back().form.at("price_total"), "0.30");
  EXPECT_EQ(posts().size(), 3u);
}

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
  EXPECT_THROW(m.create_sell_order("1", "730", "2", 0), std::invalid_argument);
  EXPECT_EQ(posts().size(), before);
}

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

json history_event(const std::string& listing, int type, long long time,
                   const std::string& purchase = "") {
  json e = {{"listingid", listing}, {"event_type", type}, {"time_event", time}};
  if (!purchase.empty()) e["purchaseid"] = purchase;
  return e;
}

json history_listing(const std::string& asset, int price) {
  return {{"original_price", price},
          {"currencyid", "2003"},
          {"asset", {{"id", asset}, {"appid", 730}, {"contextid", "2"}}}};
}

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
  const auto recent = c->market()->get_my_history_up_to_date(1'700'000'100, 1s);
  EXPECT_EQ(recent.size(), 520u);
  EXPECT_EQ(recent.back().time_event, 1'700'000'100);
  EXPECT_EQ(steam.community().count("GET", "/market/myhistory/render/"), 2u);
  // All of it newer than the date: ends where the history ends.
  steam.community().clear_requests();
  EXPECT_EQ(c->market()->get_my_history_up_to_date(0, 1s).size(), 620u);
  EXPECT_EQ(steam.community().count("GET", "/market/myhistory/render/"), 2u);
}

TEST_F(MarketTest, HistoryAttemptsAreOneBudgetForTheRead) {
  auto c = logged_in();
  // No history at all: total_count 0 on every page costs the attempts, then raises.
  try {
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
  const auto events = c->market()->get_my_history(1000, 1s, 1);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(steam.community().count("GET", "/market/myhistory/render/"), 3u);
  // The budget is spent: the next failure raises.
  steam.community().clear_requests();
  steam.community().script("GET", "/market/myhistory/render/",
                           {Reply::json({{"error", "busy"}}, 429), Reply::json({{"x", 1}}, 429)});
  EXPECT_THROW(c->market()->get_my_history(1000, 1s, 1), ApiException);
  EXPECT_EQ(steam.community().count("GET", "/market/myhistory/render/"), 2u);
}

}  // namespace
}  // namespace corvane::community::test
