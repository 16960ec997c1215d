/*
 * Tests the operations that route a ListingRef to one of four adapters: set_price_on_platform,
 * cancel_listing and place_listing. Each adapter talks real HTTP to a local fake, and all of them
 * share a manual clock and sleeper. The fixture points every adapter's config at its fake and
 * builds an AdapterContext with a 2-second request timeout, then the platform map. Class-level
 * adapter state is reset around each test. The tests check which id each platform addresses a
 * listing by, what is logged when no usable id exists, and how ListingRef normalises ids from
 * database records, rows and own listings.
 */
#include "platforms/platform_ops.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/csfloat_fake.h"
#include "fakes/marketcsgo_fake.h"
#include "fakes/shadowpay_fake.h"
#include "fakes/waxpeer_fake.h"
#include "net/http_client.h"
#include "platforms/csfloat.h"
#include "platforms/marketcsgo.h"
#include "platforms/shadowpay.h"
#include "platforms/waxpeer.h"
#include "support/log_capture.h"
#include "support/virtual_clock.h"

namespace corvane::platforms {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* AK = "AK-47 | Redline (Field-Tested)";

// The four adapters over real HTTP to their fakes, on virtual time.
class PlatformOpsTest : public ::testing::Test {
 protected:
  // Members start up in declaration order, so clock is built before sleeper, csf and mc, which are
  // handed it here.
  PlatformOpsTest()
      : sleeper(clock), csf("csf-key", &clock), wax("wax-key"), sp("sp-key"), mc("mc-key", clock) {
    // Resetting before anything is built keeps class-level state left by an earlier test away from
    // these adapters; the destructor resets again on the way out.
    reset();
    cfg.CSFLOAT_API_KEY = utils::Secret("csf-key");
    cfg.CSFLOAT_API_URL = csf.base_url();
    cfg.WAXPEER_API_KEY = utils::Secret("wax-key");
    cfg.WAXPEER_API_URL = wax.base_url();
    cfg.SHADOWPAY_API_KEY = utils::Secret("sp-key");
    cfg.SHADOWPAY_API_URL = sp.base_url();
    cfg.MARKETCSGO_API_KEY = utils::Secret("mc-key");
    cfg.MARKETCSGO_API_URL = mc.base_url();
    // ctx is an optional so the context can be emplaced only after cfg holds every key and URL.
    ctx.emplace(cfg, http, clock, sleeper);
    ctx->request_timeout = 2s;
    platforms = make_platforms(*ctx);
  }
  ~PlatformOpsTest() override { reset(); }
  static void reset() {
    CSFloat::reset_class_state();
    Waxpeer::reset_listing_pass();
    MarketCSGO::reset_class_state();
    ShadowPay::reset_class_state();
  }
  // at() throws if the map has no csfloat entry, and the reference dynamic_cast throws
  // std::bad_cast if that entry is not a CSFloat.
  CSFloat& cf() { return dynamic_cast<CSFloat&>(*platforms.at("csfloat")); }
  // Builds a reference to the AK listing; any of the three ids may be left as nullopt to test
  // which one a platform needs.
  static ListingRef ref(std::string platform, std::optional<std::string> listing_id,
                        std::optional<std::string> market_id, std::optional<std::string> asset_id) {
    ListingRef r;
    r.platform = std::move(platform);
    r.name = AK;
    r.listing_id = std::move(listing_id);
    r.market_id = std::move(market_id);
    r.asset_id = std::move(asset_id);
    return r;
  }

  test::ManualClock clock;
  test::ManualSleeper sleeper;
  fakes::FakeCSFloat csf;
  fakes::FakeWaxpeer wax;
  fakes::FakeShadowPay sp;
  fakes::FakeMarketCSGO mc;
  config::Config cfg;
  net::HttpClient http;
  std::optional<AdapterContext> ctx;
  Platforms platforms;
};

TEST_F(PlatformOpsTest, CSFloatWithOnlyAnAssetIdIsWithdrawnByLookUpButNotRepriced) {
  csf.add_inventory("a-1", AK);
  ASSERT_TRUE(cf().list_item("a-1", 5.0).done());
  const std::string id = csf.own_listings().at(0).id;
  // Clearing the log of requests means the emptiness check below counts only what the price change
  // sent, not the listing made above.
  csf.server().clear_requests();

  const ListingRef by_asset = ref("csfloat", std::nullopt, std::nullopt, "a-1");
  // With no listing id, the price change fails without even a look-up, while the cancel below
  // finds the listing from the asset id and sends one DELETE for it.
  EXPECT_TRUE(set_price_on_platform(platforms, by_asset, 4.5).failed());
  EXPECT_TRUE(csf.server().requests().empty()) << "a price change makes no look-up";

  EXPECT_TRUE(cancel_listing(platforms, by_asset).done());
  EXPECT_TRUE(csf.own_listings().empty());
  EXPECT_EQ(csf.server().count("DELETE", fakes::FakeCSFloat::path("/listings/" + id)), 1u);

  // Nothing on sale any more: no id is found, and nothing is sent.
  test::LogCapture logs;
  // After the withdrawal the look-up finds nothing for a-1, so the cancel fails and logs the
  // warning that names the missing listing_id.
  EXPECT_TRUE(cancel_listing(platforms, by_asset).failed());
  EXPECT_TRUE(
      logs.contains("⚠️ AK-47 | Redline (Field-Tested) (csfloat): "
                    "нет listing_id — не могу снять"));
}

TEST_F(PlatformOpsTest, CSFloatRepricesByListingId) {
  csf.add_inventory("a-2", AK);
  ASSERT_TRUE(cf().list_item("a-2", 5.0).done());
  const std::string id = csf.own_listings().at(0).id;
  EXPECT_TRUE(
      set_price_on_platform(platforms, ref("csfloat", id, std::nullopt, "a-2"), 4.56).done());
  // The fake stores the price in hundredths: 4.56 is read back as 456.
  EXPECT_EQ(csf.own_listings().at(0).price, 456);
}

TEST_F(PlatformOpsTest, MarketCSGOUsesTheMarketIdWhenTheListingIdIsMissingOrEmpty) {
  // Both an absent and an empty listing_id must fall through to the market id; each round adds a
  // fresh item, reprices it to 4.25 and withdraws it.
  for (const std::optional<std::string>& listing_id :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    const long long item = mc.add_own_item({0, "a-3", AK, 5.0, "1"});
    const ListingRef r = ref("marketcsgo", listing_id, std::to_string(item), "a-3");
    EXPECT_TRUE(set_price_on_platform(platforms, r, 4.25).done());
    EXPECT_DOUBLE_EQ(mc.own_item(item)->price, 4.25);
    EXPECT_TRUE(cancel_listing(platforms, r).done());
    EXPECT_FALSE(mc.own_item(item));
  }
  test::LogCapture logs;
  const ListingRef none = ref("marketcsgo", std::nullopt, std::nullopt, "a-3");
  // With neither a listing id nor a market id, both operations fail; only the cancel's warning is
  // checked in the log.
  EXPECT_TRUE(cancel_listing(platforms, none).failed());
  EXPECT_TRUE(set_price_on_platform(platforms, none, 4.0).failed());
  EXPECT_TRUE(logs.contains("(marketcsgo): нет listing_id — не могу снять"));
}

// A refused edit is listed afresh only while the shop still shows the item on sale: one off the
// storefront may be in a buyer's deal, and a fresh listing would sell it twice.
TEST_F(PlatformOpsTest, WaxpeerEditRefusedIsListedAfreshButALostEditIsNot) {
  wax.add_item({"a-4", AK, 0});  // off the storefront: the edit is refused
  const ListingRef r = ref("waxpeer", std::nullopt, std::nullopt, "a-4");
  EXPECT_TRUE(set_price_on_platform(platforms, r, 6.5).refused());
  EXPECT_TRUE(wax.listings().empty());
  EXPECT_EQ(wax.server().count("POST", "/v1/list-items-steam"), 0u);

  // Second phase: the item is now on sale, the edit is scripted to answer success false, and the
  // fresh listing is scripted to succeed.
  ASSERT_TRUE(place_listing(*platforms.at("waxpeer"), "a-4", 7.0));
  wax.server().script("POST", "/v1/edit-items",
                      {fakes::Reply::json({{"success", false}, {"msg", "busy"}})});
  wax.server().script("POST", "/v1/list-items-steam",
                      {fakes::Reply::json({{"success", true},
                                           {"listed", {{{"item_id", "a-4"}, {"price", 6500}}}}})});
  EXPECT_TRUE(set_price_on_platform(platforms, r, 6.5).done());
  // Two posts: one from place_listing above, one for the fresh listing that replaces the refused
  // edit.
  EXPECT_EQ(wax.server().count("POST", "/v1/list-items-steam"), 2u);

  // The edit may have gone through: no second request in its place.
  wax.server().lose_answers("POST", "/v1/edit-items", fakes::Loss::BadGateway);
  // A lost answer gives an unknown verdict and no second listing request; the stored price of 6000
  // shows the edit did reach the fake.
  EXPECT_TRUE(set_price_on_platform(platforms, r, 6.0).unknown());
  EXPECT_EQ(wax.server().count("POST", "/v1/list-items-steam"), 2u);
  EXPECT_EQ(wax.listings()[0].price, 6000);

  EXPECT_TRUE(cancel_listing(platforms, r).done());
  EXPECT_TRUE(wax.listings().empty());
}

TEST_F(PlatformOpsTest, ShadowPayIsAddressedByAssetId) {
  fakes::FakeShadowPay::Item item;
  item.asset_id = "7001";
  item.name = AK;
  sp.add_item(item);
  // ShadowPay is listed through the adapter directly, and the price change and cancel that follow
  // address the offer only by asset id 7001.
  auto& shadow = dynamic_cast<ShadowPay&>(*platforms.at("shadowpay"));
  ASSERT_TRUE(shadow.list_item("7001", 5.0).done());
  const ListingRef r = ref("shadowpay", std::nullopt, std::nullopt, "7001");
  EXPECT_TRUE(set_price_on_platform(platforms, r, 4.75).done());
  ASSERT_EQ(sp.own_offers().size(), 1u);
  EXPECT_DOUBLE_EQ(sp.own_offers()[0].price, 4.75);
  EXPECT_TRUE(cancel_listing(platforms, r).done());
  EXPECT_TRUE(sp.own_offers().empty());

  test::LogCapture logs;
  // A listing id and a market id are not enough here: without an asset id the cancel fails and
  // logs the asset_id warning.
  EXPECT_TRUE(cancel_listing(platforms, ref("shadowpay", "x", "y", std::nullopt)).failed());
  EXPECT_TRUE(
      logs.contains("⚠️ AK-47 | Redline (Field-Tested) (shadowpay): "
                    "нет asset_id — не могу снять"));
}

// "steam" has no entry in the platform map: the cancel logs the unknown platform, and the price
// change fails without adding a log record.
TEST_F(PlatformOpsTest, APlatformWithoutAdapter) {
  test::LogCapture logs;
  const ListingRef r = ref("steam", "1", std::nullopt, "2");
  EXPECT_TRUE(cancel_listing(platforms, r).failed());
  EXPECT_TRUE(
      logs.contains("⚠️ Неизвестная площадка листинга: steam"));
  const auto lines = logs.records().size();
  EXPECT_TRUE(set_price_on_platform(platforms, r, 3.0).failed());
  EXPECT_EQ(logs.records().size(), lines) << "a price change fails silently";
}

// Each row turns a raw JSON record into a ListingRef. Numbers become text, including 31415926535,
// which is past 32 bits. An empty listing_id falls back to market_id. A float id of 12.0 becomes
// "12", while 12.5 or a boolean gives none. A record without a name is shown as "?".
TEST(ListingRef, RecordsFromTheDatabaseFilesAndShops) {
  const struct {
    const char* name;
    json record;
    std::optional<std::string> listing_id;
    std::optional<std::string> asset_id;
    std::string shown;
  } rows[] = {
      {"numeric ids become text",
       {{"platform", "waxpeer"}, {"name", AK}, {"asset_id", 31415926535LL}, {"listing_id", 42}},
       "42",
       "31415926535",
       AK},
      {"empty listing id falls to market id",
       {{"listing_id", ""}, {"market_id", "m-7"}},
       "m-7",
       std::nullopt,
       "?"},
      {"whole float id", {{"asset_id", 12.0}}, std::nullopt, "12", "?"},
      {"fractional id is none",
       {{"asset_id", 12.5}, {"listing_id", true}},
       std::nullopt,
       std::nullopt,
       "?"},
      {"other keys ignored", {{"price", 3}, {"listed_price", 4}}, std::nullopt, std::nullopt, "?"},
  };
  for (const auto& r : rows) {
    const ListingRef ref = ListingRef::from_json(r.record);
    EXPECT_EQ(ref.normalised_listing_id(), r.listing_id) << r.name;
    EXPECT_EQ(ref.normalised_asset_id(), r.asset_id) << r.name;
    EXPECT_EQ(ref.shown_name(), r.shown) << r.name;
  }
  // A row's empty listing_id also normalises to none; this row has no market id to fall back on.
  core::ListingRow row;
  row.name = AK;
  row.platform = "csfloat";
  row.listing_id = "";
  row.asset_id = "a";
  EXPECT_EQ(ListingRef::from_row(row).normalised_listing_id(), std::nullopt);
  // For an own listing, the first field (m-1) comes back as the normalised listing id and the last
  // field as the platform.
  const ListingRef own = ListingRef::from_own({"m-1", "a-1", AK, 3.0, "marketcsgo"});
  EXPECT_EQ(own.normalised_listing_id(), "m-1");
  EXPECT_EQ(own.platform, "marketcsgo");
}

}  // namespace
}  // namespace corvane::platforms
