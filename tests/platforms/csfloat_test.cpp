/*
 * Functional tests of the CSFloat adapter against the fake marketplace. They cover the key header,
 * listing search and paging, the lowest-price and weekly-statistics caches, how dollar prices
 * become cents, and buying, listing, repricing and withdrawing. Each test runs in the CSFloatTest
 * fixture or in a fresh CSFloatHarness per row. It checks the adapter's values and verdicts and
 * also what the fake recorded: requests, query parameters, JSON bodies, balance, purchases and own
 * listings. Amounts cross the wire in whole cents, so 12345 cents reads back as 123.45 dollars.
 */
#include <cmath>
#include <limits>

#include "platforms/csfloat_harness.h"

namespace corvane::platforms::csfloat_test {
namespace {

// Sets the asset id to "a" followed by the listing id, plus a recent-sales count that the search
// reports as the candidate's volume.
CSFloatListing listing(std::string id, std::string name, long long price, long long sales = 0) {
  CSFloatListing l;
  l.id = std::move(id);
  l.asset_id = "a" + l.id;
  l.name = std::move(name);
  l.price = price;
  l.num_sales_recent = sales;
  return l;
}

TEST_F(CSFloatTest, BalanceAndEveryRequestCarryTheBareKeyHeader) {
  test::LogCapture logs;
  fake.set_balance(12345);
  // The fake holds 12345 cents, which the adapter returns as 123.45 dollars.
  EXPECT_DOUBLE_EQ(csf->get_balance(), 123.45);
  auto sent = this->sent("GET", "/me");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), KEY);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_TRUE(sent[0].query.empty());

  // A wrong key: three attempts, a reason without the key, 0.0 for the plain reader.
  config.CSFLOAT_API_KEY = utils::Secret("csf-test-wrong-key");
  // rebuild picks up the changed key. A 401 is retried, so /me reaches 4 requests in all: 1 above
  // plus 3 here. The reason and the log lines carry only the status.
  CSFloat& wrong = rebuild();
  const auto reading = wrong.read_balance();
  EXPECT_EQ(reading.verdict, Verdict::Failed);
  EXPECT_EQ(reading.reason, "HTTP 401");
  EXPECT_EQ(count("GET", "/me"), 4u);
  EXPECT_TRUE(logs.contains("CSFloat GET /me ошибка (попытка 3): HTTP 401"));
  expect_no_key(logs);
}

TEST_F(CSFloatTest, ListingSearchSendsTruncatedBoundsAndPagesWithTheCursor) {
  // Creates 120 listings priced 500 to 619 cents, with sales of i % 7. Pages of 50 give three
  // requests (50, 50 and 20), and the loop's cap of 10 pages stops a cursor chain that never ends.
  for (int i = 0; i < 120; ++i)
    fake.add_listing(listing(std::to_string(1000 + i), REDLINE, 500 + i, i % 7));
  fake.add_listing(listing("77", "Sticker | Crown (Foil)", 600));  // no exterior: never a candidate

  std::vector<std::string> ids;
  std::optional<std::string> cursor;
  int pages = 0;
  do {
    ListingsPage page = csf->get_listings(10.999, cursor, 0.29);
    for (const auto& c : page.candidates) {
      ids.push_back(*c.id);
      EXPECT_EQ(c.platform, "csfloat");
      EXPECT_EQ(c.name, REDLINE);
    }
    if (pages == 0) {
      ASSERT_FALSE(page.candidates.empty());
      // The cheapest first candidate is 500 cents, or 5.00 dollars. The fourth candidate (i = 3)
      // has 3 recent sales.
      EXPECT_DOUBLE_EQ(page.candidates[0].buy_price, 5.00);
      EXPECT_EQ(page.candidates[3].volume, 3);
    }
    cursor = page.cursor;
  } while (cursor && ++pages < 10);
  ASSERT_EQ(ids.size(), 120u);  // each listing once, in the marketplace's order
  for (int i = 0; i < 120; ++i)
    EXPECT_EQ(ids[static_cast<size_t>(i)], std::to_string(1000 + i));

  auto sent = this->sent("GET", "/listings");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].param("limit"), "50");
  EXPECT_EQ(sent[0].param("max_price"), "1099");  // truncated, never rounded up
  EXPECT_EQ(sent[0].param("min_price"), "29");    // 0.29 is 29 cents, not 28.999...
  EXPECT_EQ(sent[0].param("sort_by"), "best_deal");
  EXPECT_EQ(sent[0].param("type"), "buy_now");
  EXPECT_FALSE(sent[0].param("cursor"));
  EXPECT_TRUE(sent[1].param("cursor"));
  EXPECT_EQ(sent[0].header("Authorization"), KEY);

  // Defaults: the configured bounds.
  csf->get_listings(std::nullopt, std::nullopt, std::nullopt);
  sent = this->sent("GET", "/listings");
  EXPECT_EQ(sent.back().param("max_price"), "2000");
  EXPECT_EQ(sent.back().param("min_price"), "200");
}

TEST_F(CSFloatTest, AnExpiredOrRepeatedCursorEndsTheSearch) {
  test::LogCapture logs;
  for (int i = 0; i < 60; ++i)
    fake.add_listing(listing(std::to_string(1000 + i), REDLINE, 500));
  auto first = csf->get_listings(20.0, std::nullopt, 2.0);
  ASSERT_TRUE(first.cursor);
  // After the cursors expire the fake answers 409. The search then ends with no candidates and no
  // cursor, and the log notes the reset.
  fake.expire_cursors();
  auto expired = csf->get_listings(20.0, first.cursor, 2.0);
  EXPECT_TRUE(expired.candidates.empty());
  EXPECT_FALSE(expired.cursor);
  EXPECT_TRUE(logs.contains("CSFloat: курсор устарел (409), сбрасываю"));
  EXPECT_EQ(count("GET", "/listings"), 2u);  // a 409 is not tried again

  // A page that returns the same cursor it was asked with would loop forever, so no cursor is
  // handed on.
  script("GET", "/listings", {Reply::json({{"data", json::array()}, {"cursor", "same"}})});
  auto repeated = csf->get_listings(20.0, std::string("same"), 2.0);
  EXPECT_FALSE(repeated.cursor);
}

TEST_F(CSFloatTest, LowestPriceIsCachedFourHoursOnTheMonotonicClockZeroIncluded) {
  fake.add_listing(listing("1", REDLINE, 912));
  fake.add_listing(listing("2", REDLINE, 899));
  EXPECT_FALSE(csf->cached_price(REDLINE));
  // The cheaper of 912 and 899 cents is returned. It is looked up with one request sorted by
  // lowest price and limited to one result.
  EXPECT_DOUBLE_EQ(csf->get_lowest_price(REDLINE), 8.99);
  auto sent = this->sent("GET", "/listings");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("market_hash_name"), REDLINE);
  EXPECT_EQ(sent[0].param("sort_by"), "lowest_price");
  EXPECT_EQ(sent[0].param("type"), "buy_now");
  EXPECT_EQ(sent[0].param("limit"), "1");

  // Another object of the class shares the cache; a wall-clock step does not age it.
  CSFloat other(*ctx);
  clock.set_wall(clock.now() + std::chrono::hours(48));
  // 4 h minus 1 s on the monotonic clock is still within the cache life despite the 48 h wall
  // step. One more second ends it.
  clock.advance(std::chrono::hours(4) - 1s);
  EXPECT_EQ(other.cached_price(REDLINE), std::optional<double>(8.99));
  EXPECT_DOUBLE_EQ(other.get_lowest_price(REDLINE), 8.99);
  EXPECT_EQ(count("GET", "/listings"), 1u);
  clock.advance(1s);
  EXPECT_FALSE(other.cached_price(REDLINE));

  // Nobody offers it: 0.0 is cached too, and answered for four hours.
  const std::string nobody = "AWP | Dragon Lore (Factory New)";
  // No listing yields 0.0, and that answer is cached like any price.
  EXPECT_DOUBLE_EQ(csf->get_lowest_price(nobody), 0.0);
  EXPECT_EQ(csf->cached_price(nobody), std::optional<double>(0.0));

  // No answer: the old value is no price any more (unknown, 0), and nothing is stored.
  clock.advance(std::chrono::hours(5));
  // Three 500s use up all attempts, so the expired price is neither returned nor replaced.
  script("GET", "/listings",
         {Reply::text("oops", 500), Reply::text("oops", 500), Reply::text("oops", 500)});
  EXPECT_DOUBLE_EQ(csf->get_lowest_price(REDLINE), 0.0);
  EXPECT_FALSE(csf->cached_price(REDLINE));
}

TEST_F(CSFloatTest, WeeklyStatsFromTheDailyGraphWithAnHourCache) {
  // A name with characters that break an address unless each is encoded.
  const std::string name = "★ StatTrak™ Karambit | Doppler 50%/?#+ (Factory New)";
  // Only the first three rows count: 3 sales at 1000, a count given as the string "1" at 1100, and
  // 2 at 1200, each in a different timestamp format. The rows with a zero count, an unreadable day
  // and a day outside the week are left out.
  fake.set_graph(name,
                 json::array({
                     {{"day", "2027-01-14T00:00:00Z"}, {"count", 3}, {"avg_price", 1000}},
                     {{"day", "2027-01-13T00:00:00.000Z"}, {"count", "1"}, {"avg_price", 1100}},
                     {{"day", "2027-01-12T00:00:00+00:00"}, {"count", 2}, {"avg_price", 1200}},
                     {{"day", "2027-01-11T00:00:00Z"}, {"count", 0}, {"avg_price", 5000}},
                     {{"day", "not a day"}, {"count", 9}, {"avg_price", 5000}},
                     {{"day", "2026-12-01T00:00:00Z"}, {"count", 9}, {"avg_price", 9000}},
                 }));
  auto stats = csf->get_weekly_stats(name);
  ASSERT_TRUE(stats);
  // Volume is 3 + 1 + 2 = 6. The average price is weighted by each day's count.
  EXPECT_EQ(stats->volume, 6);
  EXPECT_DOUBLE_EQ(stats->avg_price, 10.83);  // (30 + 11 + 24) / 6
  EXPECT_DOUBLE_EQ(stats->volatility, 9.09);
  ASSERT_EQ(fake.server().requests().size(), 1u);
  // The request path must equal the fake's path for the full name, so every special character has
  // to survive encoding.
  EXPECT_EQ(fake.server().requests()[0].path, FakeCSFloat::path("/history/" + name + "/graph"));

  // 59 minutes is inside the hour cache, so the same record comes back without a request.
  clock.advance(59min);
  EXPECT_EQ(csf->get_weekly_stats(name), stats);
  EXPECT_EQ(fake.server().requests().size(), 1u);

  // Two days of sales: no spread to speak of.
  fake.set_graph(
      REDLINE, json::array({{{"day", "2027-01-14T00:00:00Z"}, {"count", 1}, {"avg_price", 1000}},
                            {{"day", "2027-01-13T00:00:00Z"}, {"count", 1}, {"avg_price", 2000}}}));
  // Two days at 10 and 20 dollars average 15 over 2 sales, with volatility 0.
  EXPECT_EQ(csf->get_weekly_stats(REDLINE), (WeeklyStats{2, 15.0, 0.0}));

  // A failed refresh keeps the old record.
  clock.advance(2h);
  // An answer without graph rows counts as a failed refresh.
  fake.server().fallback([](const RecordedRequest&) { return Reply::json({{"error", "x"}}); });
  EXPECT_EQ(csf->get_weekly_stats(name), stats);
}

// Every price the marketplace acts on is a whole positive number of cents, rounded once from
// dollars half to even; anything else is refused before a request is made.
TEST_F(CSFloatTest, PricesSentAreWholePositiveCents) {
  struct Row {
    const char* name;
    double dollars;
    std::optional<long long> cents;  // absent: refused, nothing sent
  } rows[] = {
      {"half a cent rounds to nothing", 0.005, std::nullopt},
      {"one and a half cents to even", 0.015, 2},
      {"2.675 gives exactly 267.5 cents: to even", 2.675, 268},
      {"2.665 gives 266.5 cents: to even", 2.665, 266},
      {"10.999 is rounded up, not cut", 10.999, 1100},
      {"12.34", 12.34, 1234},
      {"a billion dollars", 1e9, 100'000'000'000},
      {"NaN", std::nan(""), std::nullopt},
      {"negative", -5.0, std::nullopt},
      {"zero", 0.0, std::nullopt},
      {"infinite", std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const Row& row : rows) {
    CSFloatHarness h;
    // The balance must cover the largest price, 100,000,000,000 cents.
    h.fake.set_balance(std::numeric_limits<long long>::max() / 2);
    // The listing is priced at exactly the expected cents, so a correctly rounded total_price
    // matches it.
    if (row.cents) h.fake.add_listing(listing("555", REDLINE, *row.cents));
    h.fake.add_inventory("900", REDLINE);
    h.fake.add_listing(make_listing("777", "901", REDLINE, 5000, ME));

    const auto bought = h.csf->buy_item("555", row.dollars);
    const auto listed = h.csf->list_item("900", row.dollars);
    const auto repriced = h.csf->update_listing_price("777", row.dollars);
    // Refused prices never reach the fake. The verdict is Failed and no state change is recorded.
    if (!row.cents) {
      EXPECT_EQ(bought.verdict, Verdict::Failed) << row.name;
      EXPECT_EQ(listed.verdict, Verdict::Failed) << row.name;
      EXPECT_EQ(repriced.verdict, Verdict::Failed) << row.name;
      EXPECT_TRUE(h.fake.server().state_changes().empty()) << row.name;
      continue;
    }
    EXPECT_EQ(bought.verdict, Verdict::Done) << row.name << " " << bought.reason;
    EXPECT_EQ(listed.verdict, Verdict::Done) << row.name << " " << listed.reason;
    EXPECT_EQ(repriced.verdict, Verdict::Done) << row.name << " " << repriced.reason;
    const auto buy = h.sent("POST", "/listings/buy");
    ASSERT_EQ(buy.size(), 1u) << row.name;
    // Each body carries the cents as an integer: the buy as total_price with the contract id, the
    // listing with asset id and buy_now type, and the repricing alone.
    EXPECT_EQ(buy[0].json(), (json{{"contract_ids", {"555"}}, {"total_price", *row.cents}}))
        << row.name;
    EXPECT_EQ(buy[0].header("Authorization"), KEY) << row.name;
    EXPECT_EQ(h.sent("POST", "/listings").at(0).json(),
              (json{{"asset_id", "900"}, {"price", *row.cents}, {"type", "buy_now"}}))
        << row.name;
    EXPECT_EQ(h.sent("PATCH", "/listings/777").at(0).json(), (json{{"price", *row.cents}}))
        << row.name;
  }
}

TEST_F(CSFloatTest, BuyingChangesTheAccountAndAWrongPriceIsRefused) {
  fake.set_balance(5000);
  fake.add_listing(listing("555", REDLINE, 1234));
  fake.add_listing(listing("556", REDLINE, 1234));

  // 12.33 dollars does not match the 1234-cent listing, so the marketplace refuses it and the
  // balance stays at 5000.
  auto wrong = csf->buy_item("555", 12.33);
  EXPECT_EQ(wrong.verdict, Verdict::Refused);
  EXPECT_EQ(fake.balance(), 5000);

  auto bought = csf->buy_item("555", 12.34);
  EXPECT_EQ(bought.verdict, Verdict::Done);
  // 5000 - 1234 = 3766 cents.
  EXPECT_EQ(fake.balance(), 3766);
  ASSERT_EQ(fake.purchases().size(), 1u);
  EXPECT_EQ(fake.purchases()[0].listing_id, "555");

  // A listing that has been bought, or one that does not exist, is refused without a purchase.
  EXPECT_EQ(csf->buy_item("555", 12.34).verdict, Verdict::Refused);  // gone
  EXPECT_EQ(csf->buy_item("nope", 12.34).verdict, Verdict::Refused);
  EXPECT_EQ(fake.purchases().size(), 1u);

  // Without a price: the listing's own price is read first and sent back.
  test::LogCapture logs;
  // Without a price, the listing's own price is fetched first and sent back as total_price.
  EXPECT_EQ(csf->buy_item("556", std::nullopt).verdict, Verdict::Done);
  EXPECT_EQ(sent("GET", "/listings/556").size(), 1u);
  EXPECT_EQ(sent("POST", "/listings/buy").back().json()["total_price"], 1234);
  EXPECT_TRUE(logs.contains("CSFloat buy_item без total_price (556)"));
  // Listing 999 does not exist, so no price can be read and the buy ends Failed without a request
  // to buy.
  EXPECT_EQ(csf->buy_item("999", std::nullopt).verdict, Verdict::Failed);
  EXPECT_TRUE(logs.contains("CSFloat: не удалось получить цену листинга 999"));
  EXPECT_EQ(fake.purchases().size(), 2u);
}

TEST_F(CSFloatTest, ListingRepricingAndWithdrawingFollowTheStall) {
  fake.add_inventory("900", REDLINE);
  fake.add_inventory("901", "M4A4 | Howl (Minimal Wear)");
  auto listed = csf->list_item("900", 15.5);
  ASSERT_EQ(listed.verdict, Verdict::Done) << listed.reason;
  // A successful listing answers with the new listing's id, which the rest of the test works on.
  const std::string id = listed.value["id"].get<std::string>();
  EXPECT_EQ(csf->list_item("900", 15.5).verdict, Verdict::Refused);  // no longer in inventory
  EXPECT_EQ(csf->list_item("404", 15.5).verdict, Verdict::Refused);

  auto mine = csf->get_my_listings();
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].market_id, id);
  EXPECT_EQ(mine[0].asset_id, "900");
  EXPECT_EQ(mine[0].name, REDLINE);
  EXPECT_DOUBLE_EQ(mine[0].price, 15.5);
  EXPECT_EQ(mine[0].platform, "csfloat");
  // find_listing_id maps an asset id to its listing id, and gives an empty string when the asset
  // is not listed.
  EXPECT_EQ(csf->find_listing_id("900"), id);
  EXPECT_EQ(csf->find_listing_id("901"), "");
  auto selling = csf->get_selling_items();
  ASSERT_EQ(selling.size(), 1u);
  EXPECT_EQ(selling[0].asset_id, "900");
  // The own id is asked once and kept.
  EXPECT_EQ(count("GET", "/me"), 1u);
  // Four calls each read the stall: get_my_listings, both find_listing_id calls and
  // get_selling_items.
  EXPECT_EQ(count("GET", std::string("/users/") + ME + "/stall"), 4u);

  auto repriced = csf->update_listing_price(id, 14.0);
  EXPECT_EQ(repriced.verdict, Verdict::Done);
  EXPECT_EQ(fake.own_listings().at(0).price, 1400);
  EXPECT_EQ(csf->update_listing_price("123", 14.0).verdict, Verdict::Refused);
  // An empty successful answer is a success.
  script("PATCH", "/listings/" + id, {Reply::text("", 200)});
  auto empty = csf->update_listing_price(id, 13.0);
  EXPECT_EQ(empty.verdict, Verdict::Done);
  // An empty body is reported as the value true.
  EXPECT_EQ(empty.value, json(true));

  EXPECT_EQ(csf->delete_listing(id).verdict, Verdict::Done);
  EXPECT_TRUE(fake.own_listings().empty());
  // Withdrawing returns the item to the inventory, and a second delete of the same id is refused.
  EXPECT_EQ(fake.inventory().count("900"), 1u);
  EXPECT_EQ(csf->delete_listing(id).verdict, Verdict::Refused);
  EXPECT_EQ(sent("DELETE", "/listings/" + id).at(0).header("Authorization"), KEY);

  auto inventory = csf->get_inventory();
  ASSERT_EQ(inventory.size(), 2u);
  EXPECT_EQ(inventory[0].asset_id, "900");
  EXPECT_EQ(inventory[0].platform, "csfloat");
}

TEST_F(CSFloatTest, PatchAndDeleteAreSentOnceWithTheirOwnMessages) {
  test::LogCapture logs;
  fake.add_listing(make_listing("777", "901", REDLINE, 5000, ME));
  struct Row {
    const char* name;
    Reply reply;
    Verdict patch;
    const char* patch_line;
    Verdict del;
    const char* delete_line;
  } rows[] = {
      {"rate limit", Reply::json({}, 429), Verdict::Failed,
       "CSFloat: rate limit, пропускаю до конца цикла", Verdict::Failed,
       "CSFloat: rate limit при удалении листинга"},
      {"refused", Reply::json({{"message", "no"}}, 400), Verdict::Refused,
       "CSFloat update price error: 400", Verdict::Refused, "CSFloat delete listing error: 400"},
      {"server error", Reply::text("down", 503), Verdict::Unknown,
       "CSFloat update price error: 503", Verdict::Unknown, "CSFloat delete listing error: 503"},
  };
  // Each row scripts one reply for both calls, and each call is sent exactly once. A 429 gives
  // Failed, a 400 Refused and a 503 Unknown, each with its own log line.
  for (const Row& row : rows) {
    fake.server().clear_requests();
    script("PATCH", "/listings/777", {row.reply});
    script("DELETE", "/listings/777", {row.reply});
    EXPECT_EQ(csf->update_listing_price("777", 40.0).verdict, row.patch) << row.name;
    EXPECT_EQ(csf->delete_listing("777").verdict, row.del) << row.name;
    EXPECT_EQ(fake.server().requests().size(), 2u) << row.name;
    EXPECT_TRUE(logs.contains(row.patch_line)) << row.name;
    EXPECT_TRUE(logs.contains(row.delete_line)) << row.name;
  }
  // A 429 on these calls ends the call at once, with no pause recorded.
  EXPECT_TRUE(sleeper.sleeps().empty());
  // None of the scripted answers applied the repricing, so the fake still holds the original 5000
  // cents.
  EXPECT_EQ(fake.own_listings().at(0).price, 5000);
}

}  // namespace
}  // namespace corvane::platforms::csfloat_test
