/*
 * Tests how the CSFloat adapter reads trades against a fake server. It covers purchase status by
 * item name since a buy time, sale status and sold price by asset id, and queued trades and
 * incoming offers on the seller's side. It also covers bulk acceptance and offer annotation. Each
 * case seeds the fake with records built by trade(), calls one adapter method, and checks both the
 * result and the requests the fake recorded. The purchase table builds a fresh harness per row,
 * while the other tests add to one fixture fake and pick trades out by asset id.
 */
#include "platforms/csfloat_harness.h"

namespace corvane::platforms::csfloat_test {
namespace {

constexpr long long T0 = 1'800'000'000;  // the virtual clock's start, 2027-01-15T08:00:00Z

// Rows cover the trade's direction, the mapping from trade state to status, name normalisation,
// the Steam offer's state on a pending trade, and the since filter. In trade() the third argument
// is the buyer, so a row with OTHER there is someone else's purchase and is not found.
TEST_F(CSFloatTest, PurchaseStatusTakesTheFirstMatchingPurchaseSinceTheBuy) {
  struct Row {
    const char* name;
    std::vector<json> trades;
    // Seconds on the virtual clock's scale. Rows with 0 let every trade's stamp through, and rows
    // with T0 test the filter.
    long long since;
    std::string status;
    // Expected asset id. The cancelled row shows that an empty asset id in the trade comes back as
    // no id at all.
    std::optional<std::string> asset;
  } rows[] = {
      {"nothing", {}, 0, "not_found", std::nullopt},
      {"someone else's purchase",
       {trade("1", "verified", OTHER, ME, "11", REDLINE)},
       0,
       "not_found",
       std::nullopt},
      {"verified", {trade("1", "verified", ME, OTHER, "11", REDLINE)}, 0, "delivered", "11"},
      {"name compared normalised",
       {trade("1", "Verified", ME, OTHER, "11", "AK-47 |  Redline (Field-Tested) ")},
       0,
       "delivered",
       "11"},
      {"pending with the offer accepted",
       {trade("1", "pending", ME, OTHER, "11", REDLINE, 1000, {{"id", "5"}, {"state", 3}})},
       0,
       "delivered",
       "11"},
      {"pending with the offer active",
       {trade("1", "pending", ME, OTHER, "11", REDLINE, 1000, {{"id", "5"}, {"state", 2}})},
       0,
       "pending",
       "11"},
      {"cancelled", {trade("1", "CANCELLED", ME, OTHER, "", REDLINE)}, 0, "failed", std::nullopt},
      {"expired", {trade("1", "expired", ME, OTHER, "11", REDLINE)}, 0, "failed", "11"},
      {"an older purchase is not this one",
       {trade("1", "verified", ME, OTHER, "11", REDLINE, 1000, json::object(),
              "2027-01-15T07:54:59Z")},
       T0,
       "not_found",
       std::nullopt},
      {"within the allowance",
       {trade("1", "verified", ME, OTHER, "11", REDLINE, 1000, json::object(),
              "2027-01-15T07:55:00Z")},
       T0,
       "delivered",
       "11"},
      {"the newer one is found past the older",
       {trade("1", "verified", ME, OTHER, "11", REDLINE, 1000, json::object(),
              "2027-01-10T00:00:00Z"),
        trade("2", "queued", ME, OTHER, "12", REDLINE, 1000, json::object(),
              "2027-01-15T08:00:10Z")},
       T0,
       "pending",
       "12"},
      {"an unreadable stamp does not exclude",
       {trade("1", "verified", ME, OTHER, "11", REDLINE, 1000, json::object(), "yesterday")},
       T0,
       "delivered",
       "11"},
  };
  // Two rows have stamps one second apart and mark the edge of the allowance before since: the
  // later stamp is kept and the earlier excluded. A stamp that cannot be parsed is kept. A pending
  // trade counts as delivered once its offer's state is 3, and stays pending at 2.
  for (const Row& row : rows) {
    // A fresh harness per row, so each row's fake holds only its own trades and sent() sees only
    // its own request.
    CSFloatHarness h;
    for (const json& t : row.trades)
      h.fake.add_trade(t);
    const PurchaseStatus status = h.csf->get_purchase_status(REDLINE, row.since);
    EXPECT_EQ(status.status, row.status) << row.name;
    EXPECT_EQ(status.asset_id, row.asset) << row.name;
    EXPECT_FALSE(status.tradable_at) << row.name;
    const auto sent = h.sent("GET", "/me/trades");
    // Exactly one request, for the first page of 100. In the row with two purchases, the newer one
    // is found in that same page after the older is skipped.
    ASSERT_EQ(sent.size(), 1u) << row.name;
    EXPECT_EQ(sent[0].param("limit"), "100") << row.name;
    EXPECT_EQ(sent[0].param("page"), "0") << row.name;
  }
}

// Trades with OTHER as buyer and ME as seller are our sales; sale status and sold price are looked
// up by asset id.
TEST_F(CSFloatTest, SaleStatusAndSoldPriceReadOurSales) {
  fake.add_trade(
      trade("1", "pending", OTHER, ME, "21", REDLINE, 1000, {{"id", "5"}, {"state", 3}}));
  // A price given as the string "1999" is read the same as a number, and 1999 becomes 19.99, so
  // prices are kept in hundredths.
  fake.add_trade(trade("2", "verified", OTHER, ME, "22", REDLINE, "1999"));
  fake.add_trade(trade("3", "failed", OTHER, ME, "23", REDLINE, 0));
  fake.add_trade(trade("4", "verified", ME, OTHER, "24", REDLINE, 700));  // our purchase
  // An unreadable price string gives a sold price of 0.
  fake.add_trade(trade("5", "verified", OTHER, ME, "25", REDLINE, "abc"));
  EXPECT_EQ(csf->get_sale_status("21").status, "pending");  // a seller needs `verified`
  EXPECT_EQ(csf->get_sale_status("22").status, "delivered");
  EXPECT_EQ(csf->get_sale_status("23").status, "failed");
  // Trade 4 is our purchase, so asset 24 is no sale of ours and its price is 0 as well.
  EXPECT_EQ(csf->get_sale_status("24").status, "not_found");
  EXPECT_DOUBLE_EQ(csf->get_sold_price("22"), 19.99);
  EXPECT_DOUBLE_EQ(csf->get_sold_price("23"), 0.0);  // no price recorded
  EXPECT_DOUBLE_EQ(csf->get_sold_price("24"), 0.0);
  EXPECT_DOUBLE_EQ(csf->get_sold_price("25"), 0.0);
  // Eight adapter calls above fetch /me only once, so the account read is kept for later calls.
  EXPECT_EQ(count("GET", "/me"), 1u);
}

// A buyer's trade carries the contract price from its start: only a verified one is a sale.
TEST_F(CSFloatTest, ACancelledOrRunningSaleHasNoSoldPrice) {
  const struct {
    const char* state;
    const char* status;
    double price;
  } rows[] = {
      {"cancelled", "failed", 0.0}, {"expired", "failed", 0.0}, {"failed", "failed", 0.0},
      {"pending", "pending", 0.0},  {"queued", "pending", 0.0}, {"verified", "delivered", 12.34},
  };
  // n gives every row its own trade id and asset. For example, the sixth row, verified, becomes
  // trade 605 with asset 65, and its price 1234 reads as 12.34 only there.
  int n = 0;
  for (const auto& r : rows) {
    const std::string asset = std::to_string(60 + n);
    fake.add_trade(trade(std::to_string(600 + n++), r.state, OTHER, ME, asset, REDLINE, 1234));
    EXPECT_EQ(csf->get_sale_status(asset).status, r.status) << r.state;
    EXPECT_DOUBLE_EQ(csf->get_sold_price(asset), r.price) << r.state;
  }
}

// The fake holds our two queued sales, one under another item name, and three purchases awaiting
// Steam offers with different offer fields.
TEST_F(CSFloatTest, TheSellersSideOfASale) {
  fake.add_trade(trade("1", "queued", OTHER, ME, "31", REDLINE));
  fake.add_trade(trade("2", "queued", OTHER, ME, "32", "M4A4 | Howl (Minimal Wear)"));
  fake.add_trade(
      trade("3", "pending", ME, OTHER, "33", REDLINE, 1000, {{"id", 8001}, {"state", "2"}}));
  fake.add_trade(trade("4", "pending", ME, OTHER, "34", REDLINE, 1000, {{"state", 2}}));
  fake.add_trade(
      trade("5", "pending", ME, OTHER, "35", REDLINE, 1000, {{"id", "8002"}, {"state", 3}}));

  auto queued = csf->get_queued_trades();
  // Both queued sales are returned whatever their item name, and the request asks the server for
  // the queued state.
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].trade_id, "1");
  EXPECT_EQ(queued[0].asset_id, "31");
  EXPECT_EQ(queued[0].buyer_id, OTHER);
  EXPECT_EQ(queued[0].steam_offer, json::object());
  EXPECT_EQ(sent("GET", "/me/trades").back().param("state"), "queued");

  auto offers = csf->get_incoming_offers();
  // Only trade 3 yields an offer: trade 4's offer has no id and trade 5's is in state 3. Its
  // numeric id and string state "2" are both read, and the id comes back as text.
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].offer_id, "8001");
  EXPECT_EQ(offers[0].seller_steam_id, OTHER);
  EXPECT_EQ(offers[0].name, REDLINE);

  EXPECT_EQ(csf->accept_trades({"1", "", "2"}).verdict, Verdict::Done);
  // Empty ids are dropped before the bulk accept, so the body carries only "1" and "2".
  EXPECT_EQ(sent("POST", "/trades/bulk/accept").at(0).json(), (json{{"trade_ids", {"1", "2"}}}));
  auto pending = csf->get_pending_trades();
  ASSERT_EQ(pending.size(), 5u);  // both accepted sales, plus our three purchases
  EXPECT_FALSE(pending[0].trade_url.empty());

  // Nothing left to accept: no request. An unknown id is refused, with its line.
  test::LogCapture logs;
  // Clearing the recorded requests lets the next check see that an all-empty id list sends
  // nothing.
  fake.server().clear_requests();
  EXPECT_EQ(csf->accept_trades({"", ""}).verdict, Verdict::Done);
  EXPECT_TRUE(fake.server().requests().empty());
  // An id the fake does not know is refused, and the logged line lists the ids that failed.
  EXPECT_EQ(csf->accept_trades({"404"}).verdict, Verdict::Refused);
  EXPECT_TRUE(logs.contains("CSFloat: приём продаж не прошёл сейчас ['404']"));

  EXPECT_EQ(csf->annotate_offer("8001", {"31", "32"}, std::string(OTHER)).verdict, Verdict::Done);
  EXPECT_EQ(csf->annotate_offer("8003", {"33"}).verdict, Verdict::Done);
  const auto notes = fake.annotations();
  ASSERT_EQ(notes.size(), 2u);
  // The offered assets go as given ids with an empty received list. The counterparty's Steam id is
  // sent only when passed, as the next check shows.
  EXPECT_EQ(notes[0], (json{{"given_asset_ids", {"31", "32"}},
                            {"received_asset_ids", json::array()},
                            {"offer_id", "8001"},
                            {"other_steam_id64", OTHER}}));
  EXPECT_FALSE(notes[1].contains("other_steam_id64"));
  // An empty offer id is refused with a logged error.
  EXPECT_EQ(csf->annotate_offer("", {"33"}).verdict, Verdict::Refused);
  EXPECT_TRUE(logs.contains("CSFloat: не удалось зарегистрировать оффер "));
  // Every state-changing request recorded in this test carried the fixture's KEY as its
  // Authorization header.
  for (const auto& r : fake.server().state_changes())
    EXPECT_EQ(r.header("Authorization"), KEY);
}

}  // namespace
}  // namespace corvane::platforms::csfloat_test
