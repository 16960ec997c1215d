/*
 * Tests the ShadowPay adapter's read side against a fake server over real HTTP: the authorisation
 * headers, the key check, the listing search and its paging, the process-wide sort fallback, the
 * shared five-minute price-map cache, the exact-name lowest-price lookup, and reading own offers
 * and sales from the operations history. Each test gets its adapter through the fixture's sp(),
 * which builds it on first use, so configuration set earlier in a test still takes effect. The
 * fixture calls reset_class_state before and after every test because the sort order and the price
 * cache are shared by all objects of the class. Assertions check both what the adapter returns and
 * the requests the fake recorded.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "bot/check_keys.h"
#include "platforms/overlap.h"
#include "platforms/registry.h"
#include "platforms/shadowpay_harness.h"
#include "utils/numfmt.h"

namespace corvane::platforms::shadowpay_test {
namespace {

// Every request is authorised by the bearer header alone: no key in the address, and JSON
// both ways.
TEST_F(ShadowPayTest, EveryRequestCarriesTheBearerKeyAndJsonHeaders) {
  // The capture starts before the first call, so every log line from the three calls is checked
  // for the key and the trade token at the end.
  test::LogCapture logs;
  fake.set_balance(12.34);
  EXPECT_DOUBLE_EQ(sp().get_balance(), 12.34);
  fake.add_item(item("900"));
  ASSERT_TRUE(sp().list_item("900", 5.0).done());
  ASSERT_TRUE(sp().cancel_listing("900").done());
  const auto all = fake.server().requests();
  // list_item has to read the inventory before it posts, and cancel_listing has to read its own
  // offers to find the offer id before it deletes, so three calls make five requests.
  ASSERT_EQ(all.size(), 5u);  // balance, inventory, list, own offers, withdrawal
  for (const auto& r : all) {
    const std::string where = r.method + " " + r.path;
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + KEY) << where;
    EXPECT_EQ(r.header("Accept"), "application/json") << where;
    EXPECT_EQ(r.header("Content-Type"), "application/json") << where;
    // Query values are scanned as well, so a key passed as a parameter under any name would still
    // fail the test.
    for (const auto& [k, v] : r.query) {
      EXPECT_EQ(v.find(KEY), std::string::npos) << where;
    }
    // Only the requests that change something have to send a JSON object; a GET is exempt from
    // this check.
    if (r.method != "GET") {
      EXPECT_TRUE(r.json().is_object()) << where;
    }
  }
  expect_no_secret(logs, "headers");
}

TEST_F(ShadowPayTest, AWrongKeyIsRefusedAndCheckKeysNamesShadowPayLast) {
  // The fake does not accept this key. get_balance then answers 0.0, while read_balance reports
  // that it is not done instead of a zero balance.
  config.SHADOWPAY_API_KEY = utils::Secret("SP-other-test-key");
  test::LogCapture logs;
  EXPECT_EQ(sp().get_balance(), 0.0);
  EXPECT_FALSE(sp().read_balance().done());

  // The key is restored before make_platforms builds fresh adapters from this context. In the
  // report ShadowPay comes last with 7.5 printed as $7.50, and the other platforms, which have no
  // keys in this config, report no key.
  config.SHADOWPAY_API_KEY = utils::Secret(KEY);
  fake.set_balance(7.5);
  AdapterContext ctx = context();
  std::ostringstream out;
  EXPECT_EQ(bot::check_keys(make_platforms(ctx), out), 0);
  EXPECT_EQ(out.str(),
            "csfloat: no key\nmarketcsgo: no key\nwaxpeer: no key\nshadowpay: OK $7.50\n");
  // The rejected key must stay out of the logs too, not only the configured one.
  for (const auto& m : logs.messages())
    EXPECT_EQ(m.find("SP-other-test-key"), std::string::npos) << m;
}

// ------------------------------------------------------------------ listing search

TEST_F(ShadowPayTest, ListingSearchSendsTheBoundsAndKeepsTheFirstOfeachName) {
  // Of the five offers only 11 and 15 become candidates. Offer 12 is dropped because 11 already
  // carries the same name, even though 12 is cheaper.
  fake.add_offer({11, REDLINE, 9.0, 40});
  fake.add_offer({12, REDLINE, 8.0, 30});  // cheaper, but the first of the page wins
  fake.add_offer({13, "Sticker | Crown (Foil)", 5.0, 20});
  fake.add_offer({14, "AWP | Asiimov (Battle-Scarred)", 0.0, 10});
  fake.add_offer({15, "M4A4 | Howl (Minimal Wear)", 15.0, 5});
  const auto page = sp().get_listings(30.0, std::nullopt, 2.5);
  ASSERT_EQ(page.candidates.size(), 2u);
  EXPECT_EQ(page.candidates[0].id, "11");
  EXPECT_EQ(page.candidates[0].name, REDLINE);
  EXPECT_DOUBLE_EQ(page.candidates[0].buy_price, 9.0);
  EXPECT_EQ(page.candidates[0].platform, "shadowpay");
  EXPECT_EQ(page.candidates[0].volume, 0);
  EXPECT_EQ(page.candidates[1].id, "15");
  EXPECT_FALSE(page.cursor) << "a short page is the last";

  const auto sent = this->sent("/user/items");
  ASSERT_EQ(sent.size(), 1u);
  const RecordedRequest& r = sent[0];
  EXPECT_EQ(r.param("project"), "csgo");
  // Bounds go out with at least one decimal, so 30.0 is sent as "30.0" and not "30". The limit of
  // 100 is the page size.
  EXPECT_EQ(r.param("price_to"), "30.0");
  EXPECT_EQ(r.param("price_from"), "2.5");
  EXPECT_EQ(r.param("limit"), "100");
  EXPECT_EQ(r.param("offset"), "0");
  EXPECT_EQ(r.param("sort_column"), "discount");
  EXPECT_EQ(r.param("sort_dir"), "desc");
}

TEST_F(ShadowPayTest, AFullPageGivesTheNextOffsetAndDefaultsComeFromTheConfig) {
  // No bounds are passed below, so price_to and price_from come from these config values,
  // formatted as 600.0 and 1.0. This works only because sp() has not built the adapter yet.
  config.MAX_BUY_PRICE = 600;
  config.MIN_BUY_PRICE = 1;
  // With 250 offers and pages of 100, the page at offset 100 is full, so its cursor is the next
  // offset, 200. The page at 200 holds only 50 and ends the search.
  fake.fill_catalogue(250, 40);
  auto page = sp().get_listings(std::nullopt, std::string("100"), std::nullopt);
  EXPECT_EQ(page.cursor, std::optional<std::string>("200"));
  page = sp().get_listings(std::nullopt, std::string("200"), std::nullopt);
  EXPECT_FALSE(page.cursor);
  const auto sent = this->sent("/user/items");
  EXPECT_EQ(sent[0].param("offset"), "100");
  EXPECT_EQ(sent[1].param("offset"), "200");
  EXPECT_EQ(sent[0].param("price_to"), "600.0");
  EXPECT_EQ(sent[0].param("price_from"), "1.0");
}

// One refusal of the discount order switches the whole process to price order.
TEST_F(ShadowPayTest, ARefusedDiscountSortFallsBackToPriceForTheRestOfTheProcess) {
  test::LogCapture logs;
  fake.add_offer({11, REDLINE, 9.0, 40});
  // The fake refuses the discount column. The adapter logs the fallback and asks for the same page
  // by price, so the first call still returns its one candidate.
  fake.refuse_discount_sort();
  EXPECT_EQ(sp().get_listings(30.0, std::nullopt, 2.0).candidates.size(), 1u);
  EXPECT_TRUE(logs.contains("ShadowPay: сортировка discount не принята — откат на price"));
  // The chosen column is class state, which is why the fixture resets it at both ends of each
  // test.
  EXPECT_EQ(ShadowPay::buy_sort_column(), "price");

  // A new object starts straight away with price ascending. Only the very first request ever
  // carried discount, which gives three requests in all.
  ShadowPay other(context());  // a second object of the class
  EXPECT_EQ(other.get_listings(30.0, std::nullopt, 2.0).candidates.size(), 1u);
  const auto sent = this->sent("/user/items");
  ASSERT_EQ(sent.size(), 3u) << "a refusal is not retried";
  EXPECT_EQ(sent[0].param("sort_column"), "discount");
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(sent[i].param("sort_column"), "price") << i;
    EXPECT_EQ(sent[i].param("sort_dir"), "asc") << i;
  }
}

// ------------------------------------------------------------------ price map

TEST_F(ShadowPayTest, ThePriceMapReadsEveryPageUpToTheTotalAndKeepsTheLowest) {
  fake.add_offer({1, REDLINE, 9.0});
  fake.fill_catalogue(249, 30);
  fake.add_offer({2, "Glock-18 | Fade (Factory New)", 0.0});  // no price, no entry
  // The reported total decides how many pages are read: 250 in pages of 100 needs offsets 0, 100
  // and 200, so three requests.
  fake.set_reported_total(250);
  const auto prices = sp().get_prices();
  const auto sent = this->sent("/user/items");
  ASSERT_EQ(sent.size(), 3u);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].param("offset"), std::to_string(i * 100)) << i;
    EXPECT_EQ(sent[i].param("limit"), "100") << i;
    EXPECT_EQ(sent[i].param("sort_column"), "price") << i;
    EXPECT_EQ(sent[i].param("sort_dir"), "asc") << i;
    EXPECT_EQ(sent[i].param("project"), "csgo") << i;
  }
  // The lowest per name over all offers, whichever page it came on.
  std::map<std::string, double> lowest;
  // The expected map is built from the fake's offers the way the adapter must build it:
  // non-positive prices give no entry, and a name seen on several pages keeps its minimum.
  for (const auto& o : fake.offers()) {
    if (o.price <= 0) continue;
    auto [it, fresh] = lowest.emplace(o.name, o.price);
    if (!fresh) it->second = std::min(it->second, o.price);
  }
  ASSERT_EQ(prices.size(), lowest.size());
  for (const auto& [name, price] : lowest)
    EXPECT_DOUBLE_EQ(prices.at(name), price) << name;
  // Two 500 ms pauses, one between each pair of the three page requests.
  const auto sleeps = sleeper.sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), utils::Duration(500ms)), 2);
}

// The cache lives 300 s on the monotonic clock: a wall-clock step neither ends nor extends it,
// and a second object of the class shares it.
TEST_F(ShadowPayTest, ThePriceMapIsCachedForFiveMinutesOfMonotonicTime) {
  fake.add_offer({1, REDLINE, 9.0});
  // A total of 1 keeps the map to a single page, so each fetch of the map is exactly one request.
  fake.set_reported_total(1);
  EXPECT_EQ(sp().get_prices().size(), 1u);
  // Wall time jumps two hours ahead. A cache timed by the wall clock would count as expired now.
  clock.set_wall(clock.now() + std::chrono::hours(2));
  ShadowPay other(context());
  // At 299 s of monotonic time the entry is still inside its 300 s lifetime, so the second object
  // answers from the shared cache and sends no request.
  clock.advance(299s);
  EXPECT_EQ(other.get_prices().size(), 1u);
  EXPECT_EQ(sent("/user/items").size(), 1u);
  // Wall time steps five hours back while monotonic time reaches 301 s. The entry has expired, and
  // the new Howl offer in the result proves the map was read again.
  clock.set_wall(clock.now() - std::chrono::hours(5));
  clock.advance(2s);
  fake.add_offer({2, "M4A4 | Howl (Minimal Wear)", 40.0});
  fake.set_reported_total(2);
  EXPECT_EQ(sp().get_prices().size(), 2u);
  EXPECT_EQ(sent("/user/items").size(), 2u);
}

TEST_F(ShadowPayTest, AFailedPriceMapIsEmptyAndNotCached) {
  fake.add_offer({1, REDLINE, 9.0});
  // Only the first request gets this error body. The next one reaches the fake's real catalogue,
  // which shows that the empty result was not stored.
  script("/user/items", {Reply::json({{"status", "error"}, {"error_message", "busy"}})});
  EXPECT_TRUE(sp().get_prices().empty());
  EXPECT_EQ(sp().get_prices().size(), 1u);  // nothing empty was kept: asked again
  EXPECT_EQ(sent("/user/items").size(), 2u);
}

TEST_F(ShadowPayTest, ConcurrentPriceMapsFromTwoObjectsEachGetTheWholeMap) {
  fake.fill_catalogue(300, 50);
  ShadowPay a(context()), b(context());
  std::unordered_map<std::string, double> from_a, from_b;
  // Both fetches run at the same time against the shared cache. Each must return all 50 names and
  // not an empty or half-filled map left by the other.
  testing_overlap::overlap([&] { from_a = a.get_prices(); }, [&] { from_b = b.get_prices(); });
  EXPECT_EQ(from_a.size(), 50u);
  EXPECT_EQ(from_a, from_b);
}

TEST_F(ShadowPayTest, LowestPriceSearchesByNameCheapestFirst) {
  fake.add_offer({1, REDLINE, 9.0});
  fake.add_offer({2, REDLINE, 7.25});
  fake.add_offer({3, "M4A4 | Howl (Minimal Wear)", 1.0});
  // The cheaper of the two Redline offers, 7.25, wins. The Howl at 1.0 is ignored because its name
  // differs.
  EXPECT_DOUBLE_EQ(sp().get_lowest_price(REDLINE), 7.25);
  // A name with no offers gives 0.0 rather than an error.
  EXPECT_EQ(sp().get_lowest_price("Nothing | Here (Field-Tested)"), 0.0);
  const auto r = sent("/user/items").at(0);
  EXPECT_EQ(r.param("search"), REDLINE);
  EXPECT_EQ(r.param("sort_column"), "price");
  EXPECT_EQ(r.param("sort_dir"), "asc");
  EXPECT_EQ(r.param("limit"), "100");
  EXPECT_EQ(r.param("offset"), "0");
  EXPECT_EQ(r.param("project"), "csgo");
}

// The search finds the name inside other names: only a hit of the very item gives its price.
TEST_F(ShadowPayTest, LowestPriceIsTakenOnlyFromTheItemItself) {
  const std::string st = "StatTrak\u2122 ";
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, double>> offers;
    std::string asked;
    double expected;
  } rows[] = {
      {"a cheaper StatTrak copy",
       {{st + "AK-47 | Redline (Field-Tested)", 48.0}, {"AK-47 | Redline (Field-Tested)", 50.0}},
       "AK-47 | Redline (Field-Tested)",
       50.0},
      {"only the StatTrak copy is offered",
       {{st + "M4A4 | Howl (Minimal Wear)", 48.0}},
       "M4A4 | Howl (Minimal Wear)",
       0.0},
      {"the StatTrak copy asked for",
       {{"AWP | Asiimov (Field-Tested)", 9.0}, {st + "AWP | Asiimov (Field-Tested)", 48.0}},
       st + "AWP | Asiimov (Field-Tested)",
       48.0},
      {"asked with a no-break space and a trailing blank",
       {{st + "USP-S | Orion (Field-Tested)", 8.0}, {"USP-S | Orion (Field-Tested)", 9.5}},
       "USP-S |\u00a0Orion (Field-Tested) ",
       9.5},
  };
  // Each row an item of its own, so the rows share one catalogue.
  long long id = 0;
  // Offers get ids 1 to 7 in row order in one catalogue, so each lookup also sees the offers of
  // the other rows.
  for (const Row& row : rows) {
    for (const auto& [name, price] : row.offers)
      fake.add_offer({++id, name, price});
  }
  // Each lookup makes exactly one request and searches for the name after config::normalize_name.
  // The last row finds the plain Orion at 9.5 only if its no-break space and trailing blank are
  // normalised away. Row two gets 0.0 because only a StatTrak copy exists.
  for (const Row& row : rows) {
    const size_t before = sent("/user/items").size();
    EXPECT_DOUBLE_EQ(sp().get_lowest_price(row.asked), row.expected) << row.name;
    const auto all = sent("/user/items");
    ASSERT_EQ(all.size(), before + 1) << row.name;
    EXPECT_EQ(all.back().param("search"), config::normalize_name(row.asked)) << row.name;
  }
}

// More copies than a page before the item itself: the next page is asked, and no more than
// a few pages in all.
TEST_F(ShadowPayTest, LowestPriceLooksPastAPageOfOtherCopies) {
  const std::string souvenir = std::string("Souvenir ") + REDLINE;
  // 120 Souvenir copies priced from 1.00 to 1.19 sort before the Redline at 30.0, so the first
  // page of 100 has no exact match and offset 100 must be read.
  for (long long i = 0; i < ShadowPay::PAGE_SIZE + 20; ++i)
    fake.add_offer({i + 1, souvenir, 1.0 + static_cast<double>(i) / 100});
  fake.add_offer({9000, REDLINE, 30.0});
  EXPECT_DOUBLE_EQ(sp().get_lowest_price(REDLINE), 30.0);
  const auto sent = this->sent("/user/items");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].param("offset"), "100");

  // 300 more copies at 0.5 push the item past the pages the lookup reads. It gives up with 0.0
  // after LOWEST_PRICE_PAGES further requests.
  for (long long i = 0; i < 3 * ShadowPay::PAGE_SIZE; ++i)
    fake.add_offer({10000 + i, souvenir, 0.5});
  EXPECT_EQ(sp().get_lowest_price(REDLINE), 0.0) << "not within the pages it looks at";
  EXPECT_EQ(this->sent("/user/items").size(), 2u + ShadowPay::LOWEST_PRICE_PAGES);
}

// ------------------------------------------------------------------ own offers and sales

TEST_F(ShadowPayTest, OwnOffersAreReadAsListingsSellingItemsAndInventory) {
  // add_own_offer returns the fake's offer id. The listing must expose it as market_id and keep
  // 555 only as asset_id.
  const long long id = fake.add_own_offer(item("555"), 12.5);
  const auto listings = sp().get_my_listings();
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(listings[0].market_id, std::to_string(id));
  EXPECT_EQ(listings[0].asset_id, "555");
  EXPECT_EQ(listings[0].name, REDLINE);
  EXPECT_DOUBLE_EQ(listings[0].price, 12.5);
  EXPECT_EQ(listings[0].platform, "shadowpay");
  const auto selling = sp().read_selling_items();
  ASSERT_TRUE(selling && selling->size() == 1u);
  EXPECT_EQ(selling->at(0).asset_id, "555");
  EXPECT_EQ(selling->at(0).name, REDLINE);

  // Three offer shapes: the asset id as a number under assetid, as a string under steam_item_id,
  // and missing. get_inventory turns the number into text and leaves a missing id empty, while the
  // platform name is still set.
  script("/user/offers", {Reply::json({{"status", "success"},
                                       {"data",
                                        {{{"id", 1}, {"assetid", 77}, {"name", "A"}},
                                         {{"id", 2}, {"steam_item_id", "88"}},
                                         {{"id", 3}}}}})});
  const auto inventory = sp().get_inventory();
  ASSERT_EQ(inventory.size(), 3u);
  EXPECT_EQ(inventory[0].asset_id, "77");
  EXPECT_EQ(inventory[0].name, "A");
  EXPECT_EQ(inventory[1].asset_id, "88");
  EXPECT_EQ(inventory[2].asset_id, "");
  EXPECT_EQ(inventory[2].platform, "shadowpay");
}

TEST_F(ShadowPayTest, SalesAreReadFromTheOperationsHistory) {
  fake.add_own_offer(item("555"), 12.345);
  fake.add_own_offer(item("556"), 10.0);
  // The sale of 556 ends Cancelled and 555 is bought with the fake's default state. 557 appears
  // only as a finished purchase, which must never count as a sale.
  ASSERT_TRUE(fake.buy_own_offer("556", "Cancelled"));
  ASSERT_TRUE(fake.buy_own_offer("555"));
  fake.add_operation({{"type", "buy"},
                      {"state", "finished"},
                      {"price", 3.0},
                      {"items", {{{"steam_asset_id", "557"}}}}});
  EXPECT_DOUBLE_EQ(sp().get_sold_price("555"), 12.35);  // gross, to the cent
  EXPECT_EQ(sp().get_sold_price("556"), 0.0);           // the sale was cancelled
  EXPECT_EQ(sp().get_sold_price("557"), 0.0);           // a purchase is no sale
  EXPECT_EQ(sp().get_sale_status("555").status, "delivered");
  EXPECT_EQ(sp().get_sale_status("556").status, "failed");
  EXPECT_EQ(sp().get_sale_status("557").status, "not_found");
  const auto r = sent("/user/operations").at(0);
  // The operations history is read in pages of 50, starting at offset 0.
  EXPECT_EQ(r.param("limit"), "50");
  EXPECT_EQ(r.param("offset"), "0");

  // While the history cannot be read, both status reads answer unknown, never not_found or failed.
  script("/user/operations",
         {Reply::text("busy", 503), Reply::text("busy", 503), Reply::text("busy", 503)});
  EXPECT_EQ(sp().get_sale_status("555").status, "unknown");
  EXPECT_EQ(sp().get_purchase_status(REDLINE, 0).status, "unknown");
}

// A sale counts only once ShadowPay says it ended; a running one may still be cancelled.
TEST_F(ShadowPayTest, OnlyAFinishedSaleIsDeliveredAndHasASoldPrice) {
  // Finished and Completed mean delivered in any case. Pending, active and an empty state stay
  // pending. Cancelled, Canceled and expired mean failed. Only delivered carries a sold price.
  const struct {
    const char* state;
    const char* status;
    double price;
  } rows[] = {
      {"finished", "delivered", 12.5},
      {"Completed", "delivered", 12.5},
      {"pending", "pending", 0.0},
      {"active", "pending", 0.0},
      {"", "pending", 0.0},
      {"cancelled", "failed", 0.0},
      {"Canceled", "failed", 0.0},
      {"expired", "failed", 0.0},
  };
  int n = 0;
  for (const auto& r : rows) {
    // Each row sells its own asset, 900, 901 and so on, so the history left by earlier rows cannot
    // answer for a later one.
    const std::string asset = std::to_string(900 + n++);
    fake.add_own_offer(item(asset), 12.5);
    ASSERT_TRUE(fake.buy_own_offer(asset, r.state)) << r.state;
    EXPECT_EQ(sp().get_sale_status(asset).status, r.status) << r.state;
    EXPECT_EQ(sp().get_sold_price(asset), r.price) << r.state;
  }
  // A running sale that ShadowPay then cancels: the item is back in the inventory, off sale.
  fake.add_own_offer(item("950"), 9.0);
  // A pending sale that the fake then cancels. The adapter must move from pending to failed,
  // report no price and stop counting the item as on sale.
  ASSERT_TRUE(fake.buy_own_offer("950", "pending"));
  EXPECT_EQ(sp().get_sale_status("950").status, "pending");
  ASSERT_TRUE(fake.settle_sale("950", "cancelled"));
  EXPECT_FALSE(fake.settle_sale("950", "finished")) << "an ended sale does not move again";
  EXPECT_EQ(sp().get_sale_status("950").status, "failed");
  EXPECT_EQ(sp().get_sold_price("950"), 0.0);
  EXPECT_TRUE(sp().read_selling_items()->empty());
}

}  // namespace
}  // namespace corvane::platforms::shadowpay_test
