// One delivery-and-sale pass as the scan cycle runs it (pending deliveries, failed-trade
// reconciliation, listing bought items, sale detection) over 500 open trades still on their
// way and 500 live listings, with a Steam inventory of 2,000 items; Steam and Waxpeer are
// in-process fakes that answer at once. Goal: at most 50 ms of our own time per pass (median
// of "CPU", the benchmark thread's CPU time: the fakes answer on their own threads).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "bot/delivery.h"
#include "bot/earlier_purchases.h"
#include "bot/selling.h"
#include "bot/steam_inventory.h"
#include "bot/trader.h"
#include "community/client.h"
#include "core/database.h"
#include "fakes/steam_fake.h"
#include "fakes/waxpeer_fake.h"
#include "net/http_client.h"
#include "platforms/registry.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "utils/log.h"
#include "utils/settings.h"
#include "utils/telegram.h"

namespace {

using namespace corvane;
using nlohmann::json;

constexpr int kOpen = 500;            // purchases on their way
constexpr int kListed = 500;          // bought, listed, on sale
constexpr int kOwn = 2000 - kListed;  // the rest of the inventory

// Returns at once: the pass's pauses cost no time, and the clock stays where it is, so every
// pass finds the same books.
class NoSleeper final : public utils::Sleeper {
 public:
  bool sleep_for(utils::Duration, utils::StopFlag* stop) override {
    return stop && stop->stop_requested();
  }
};

std::string listed_name(int i) {
  return "AK-47 | Bench Listed " + std::to_string(i) + " (Field-Tested)";
}

struct World {
  World()
      : steam(clock),
        wax("wax-bench-key"),
        settings(home / "settings.json"),
        db(home / "arbitrage.db", clock) {
    clock.advance(std::chrono::seconds(17));  // clear of a Steam Guard code step
    settings.load_settings();
    db.init_db();

    // Steam: the listed items first, then the user's own.
    auto descriptions = fakes::FakeSteam::make_descriptions(kListed + kOwn);
    json assets = json::array();
    for (int i = 0; i < kListed + kOwn; ++i) {
      const std::string name =
          i < kListed ? listed_name(i) : "Sticker | Bench Own " + std::to_string(i);
      descriptions[i]["market_hash_name"] = name;
      descriptions[i]["name"] = name;
      assets.push_back({{"appid", 730},
                        {"contextid", "2"},
                        {"assetid", std::to_string(50000000000LL + i)},
                        {"classid", descriptions[i]["classid"]},
                        {"instanceid", descriptions[i]["instanceid"]},
                        {"amount", "1"}});
    }
    steam.set_inventory(assets, descriptions);

    cfg.DRY_RUN = false;
    cfg.WAXPEER_API_KEY = utils::Secret(wax.api_key());
    cfg.WAXPEER_API_URL = wax.base_url();
    ctx.emplace(cfg, http, clock, sleeper);
    platforms = platforms::make_platforms(*ctx);
    telegram.emplace(utils::TelegramOptions{}, http, &settings, clock);

    community::ClientOptions o;
    o.urls = steam.urls();
    o.timeout = std::chrono::seconds(5);
    o.clock = &clock;
    o.sleeper = &sleeper;
    const auto& a = steam.account();
    client = std::make_shared<community::SteamClient>(a.username, utils::Secret(a.password),
                                                      utils::Secret(a.shared_secret),
                                                      utils::Secret(a.identity_secret), o);
    client->login();

    for (int i = 0; i < kListed; ++i) {
      core::Opportunity opp;
      opp.name = listed_name(i);
      opp.buy_price = 7.5;
      opp.buy_platform = "waxpeer";
      opp.sell_price = 10.0;
      opp.sell_platform = "waxpeer";
      const auto id = db.save_trade(opp, "bought");
      const std::string asset = std::to_string(50000000000LL + i);
      db.save_asset_id(id, asset);
      const auto row = db.save_listing(id, opp.name, asset, 10.0, 10.0, "waxpeer");
      db.mark_listing_seen(row);
      wax.add_item({asset, opp.name, 10000});
    }
    for (int i = 0; i < kOpen; ++i) {
      core::Opportunity opp;
      opp.name = "AWP | Bench On Its Way " + std::to_string(i) + " (Minimal Wear)";
      opp.buy_price = 7.5;
      opp.buy_platform = "waxpeer";
      opp.sell_price = 10.0;
      opp.sell_platform = "waxpeer";
      db.save_trade(opp, "pending");
    }

    trader.emplace(platforms, db, settings, cfg, *telegram, clock, sleeper);
    views.emplace([this] { return client; });
    tracker.emplace(db, platforms, cfg, utils::ErrorNotice{}, *views);
    selling.emplace(bot::SellingPipeline::Deps{
        db, platforms, cfg, settings, [] { return std::vector<std::string>{"waxpeer"}; }, *trader,
        [](const std::string&) { return bot::SellingPipeline::PriceMap{}; }, *telegram, clock,
        sleeper, *views, [this] { return client; }});
    steps.emplace(*tracker, *selling);
  }

  // As the scan cycle runs them.
  void pass() {
    steps->_check_pending_deliveries();
    steps->_reconcile_failed_trades();
    steps->_sell_bought_items();
    steps->_check_sold_listings();
  }

  test::TempDir home;
  test::ManualClock clock;
  NoSleeper sleeper;
  fakes::FakeSteam steam;
  fakes::FakeWaxpeer wax;
  config::Config cfg;
  net::HttpClient http;
  utils::Settings settings;
  core::Database db;
  std::optional<platforms::AdapterContext> ctx;
  platforms::Platforms platforms;
  std::optional<utils::Telegram> telegram;
  std::shared_ptr<community::SteamClient> client;
  std::optional<bot::Trader> trader;
  std::optional<bot::SteamInventoryViews> views;
  std::optional<bot::DeliveryTracker> tracker;
  std::optional<bot::SellingPipeline> selling;
  std::optional<bot::EarlierPurchaseSteps> steps;
};

void BM_DeliveryAndSalePass(benchmark::State& state) {
  World world;
  world.pass();  // warm: connections, statement caches
  for (auto _ : state)
    world.pass();
  // The pass must have left the books as it found them: nothing delivered, sold or relisted.
  if (world.db.get_pending_trades().size() != kOpen ||
      world.db.get_active_listings().size() != kListed)
    state.SkipWithError("the pass changed the books");
}
BENCHMARK(BM_DeliveryAndSalePass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The pass's steps alone, to see where its time goes.
void BM_Step(benchmark::State& state) {
  World world;
  world.pass();
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        world.tracker->_check_pending_deliveries();
        break;
      case 1:
        world.selling->_sell_bought_items();
        break;
      case 2:
        world.selling->_check_sold_listings();
        break;
      default:
        benchmark::DoNotOptimize(world.views->_get_steam_asset_ids());
    }
  }
}
BENCHMARK(BM_Step)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
