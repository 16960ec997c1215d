// The trade hold as the world keeps it. At the sandbox's speed a thread that runs a second late
// is hours late in sandbox time, so what a marketplace shows must follow the clock and Steam's
// own record, never the moment the world's thread last got to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "fakes/world.h"
#include "net/http_client.h"
#include "platforms/csfloat.h"
#include "platforms/marketcsgo.h"
#include "platforms/shadowpay.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "support/world_steam.h"
#include "utils/json_read.h"
#include "utils/steam_guard.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using fakes::World;

// The marketplace the item is listed on.
class WorldHold : public ::testing::TestWithParam<std::string> {};

// A Market.CSGO purchase whose arrival the world notices three sandbox hours late: the hold it
// reports ends a week after Steam took the item, and the item can be listed from that second
// on (not a second earlier) though nothing has stepped the world since.
TEST_P(WorldHold, ItemIsSellableTheSecondItsReportedHoldEndsHoweverLateTheWorldSteps) {
  const std::string sale = GetParam();
  platforms::MarketCSGO::reset_class_state();
  platforms::CSFloat::reset_class_state();
  platforms::ShadowPay::reset_class_state();
  ManualClock clock;
  ManualSleeper sleeper(clock);
  World world(clock);
  world.set_seller_delay(10min);
  TempDir home;
  const config::Config cfg = world.config(/*dry_run=*/false, home.path());
  world.market.marketcsgo.set_balance(7.5);
  // As in the sandbox: the account history shows the purchase once the item has arrived.
  world.market.marketcsgo.set_history_on_delivery(true);
  const std::string name = world.market.expected_buys("marketcsgo").front().name;

  net::HttpClient http;
  platforms::AdapterContext ctx(cfg, http, clock, sleeper);
  platforms::MarketCSGO marketcsgo(ctx);
  platforms::CSFloat csfloat(ctx);
  platforms::ShadowPay shadowpay(ctx);
  const utils::SteamGuardOptions o = world_steam_options(cfg, home.path());
  utils::SteamGuard guard(o, http, clock, sleeper, [](auto, auto, const auto&) {});

  // Bought as the trader buys on Market.CSGO: the first entry of the name's search.
  const auto found =
      marketcsgo.get("/search-list-items-by-hash-name-all", {{"list_hash_name[]", name}});
  ASSERT_TRUE(found.done()) << sale;
  const auto& entries = utils::json_get(utils::json_get(found.value, "data"), name);
  ASSERT_TRUE(entries.is_array() && !entries.empty()) << sale;
  const auto item_id = utils::json_text(utils::json_get(entries.front(), "id"));
  ASSERT_TRUE(item_id) << sale;
  ASSERT_TRUE(marketcsgo.buy_item(*item_id, 7.5).done()) << sale;
  world.step();
  clock.advance(10min);
  world.step();
  ASSERT_EQ(world.deliveries().size(), 1u) << sale;
  const std::string offer = world.deliveries()[0].offer_id;
  ASSERT_FALSE(offer.empty()) << sale << ": the seller never sent it";

  const auto before_accept = clock.now();
  guard.process_incoming_trades();
  const auto after_accept = clock.now();
  ASSERT_EQ(world.steam.offer_state(offer), 3) << sale;
  // The world's thread is late: three sandbox hours pass before it looks again.
  clock.advance(3h);
  world.step();
  const std::string asset = world.deliveries()[0].asset_id;
  ASSERT_FALSE(asset.empty()) << sale;

  // What the bot books as the end of the hold.
  const auto status = marketcsgo.get_purchase_status(name, 0);
  ASSERT_EQ(status.status, "delivered") << sale;
  ASSERT_EQ(status.asset_id, asset) << sale;
  ASSERT_TRUE(status.tradable_at) << sale;
  const utils::TimePoint hold_end{std::chrono::seconds(*status.tradable_at)};
  EXPECT_GE(hold_end, before_accept + world.trade_hold()) << sale;
  EXPECT_LE(hold_end, after_accept + world.trade_hold() + 1s)
      << sale << ": the hold counts from when Steam took the item, not from when the "
      << "world noticed";

  // Among the marketplace's sellable items (as the world has told it so far).
  const auto offered = [&] {
    if (sale == "csfloat") return world.market.csfloat.inventory().count(asset) > 0;
    const auto items = world.market.shadowpay.inventory();
    return std::any_of(items.begin(), items.end(),
                       [&](const fakes::FakeShadowPay::Item& i) { return i.asset_id == asset; });
  };
  const auto list = [&] {
    if (sale == "csfloat") return csfloat.list_item(asset, 10.0).done();
    return shadowpay.list_item(asset, 10.0).done();
  };
  clock.advance(hold_end - 1s - clock.now());
  world.step();
  EXPECT_FALSE(offered()) << sale << ": sellable a second before the hold ends";
  clock.advance(1s);
  EXPECT_TRUE(list()) << sale << ": refused when the hold it reported had ended";
}

INSTANTIATE_TEST_SUITE_P(Platforms, WorldHold, ::testing::Values("csfloat", "shadowpay"),
                         [](const auto& row) { return row.param; });

}  // namespace
}  // namespace corvane::test
