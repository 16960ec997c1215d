// The road of one purchase after the marketplace has taken our money: the seller's offer,
// acceptance, the trade hold, the listing, the buyer, the booked sale. The real Bot runs
// in-process against the whole world of fakes, in virtual time (a hold lasts a week).
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>

#include "bot/bot.h"
#include "community/utils.h"
#include "core/database.h"
#include "fakes/world.h"
#include "platforms/csfloat.h"
#include "platforms/marketcsgo.h"
#include "platforms/shadowpay.h"
#include "platforms/waxpeer.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "support/world_steam.h"
#include "utils/i18n_notify.h"
#include "utils/steam_guard.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::World;

// The delivery tracker and the selling pipeline are built elsewhere; until they land here they
// are stubs without dependencies, and the road stops at the delivered item.
// When only delivery tracking is missing, the test books the delivery itself once the item is
// in Steam, so the rest of the road still runs.
constexpr bool DELIVERY_PRESENT = !std::is_default_constructible_v<bot::DeliveryTracker>;
constexpr bool SELLING_PRESENT = !std::is_default_constructible_v<bot::SellingPipeline>;

void reset_adapter_class_state() {
  platforms::CSFloat::reset_class_state();
  platforms::MarketCSGO::reset_class_state();
  platforms::ShadowPay::reset_class_state();
  platforms::Waxpeer::reset_listing_pass();
}

// Virtual time for everything the bot waits for; after each wait the world and the test's
// script act, one at a time.
class WorldSleeper final : public utils::Sleeper {
 public:
  WorldSleeper(ManualClock& clock, std::function<void()> tick)
      : inner_(clock), tick_(std::move(tick)) {}
  bool sleep_for(utils::Duration d, utils::StopFlag* stop) override {
    const bool stopped = inner_.sleep_for(d, stop);
    {
      std::lock_guard lock(mu_);
      tick_();
    }
    return stopped || (stop && stop->stop_requested());
  }

 private:
  ManualSleeper inner_;
  std::function<void()> tick_;
  std::mutex mu_;
};

struct TradeRow {
  std::string status;
  std::optional<std::string> asset_id;
  std::optional<std::string> delivered_at;
  std::optional<double> sell_price;
  std::optional<double> profit_usd;
  std::optional<double> profit_pct;
  std::optional<std::string> sold_at;
};

std::optional<std::string> text_or_null(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getString();
}
std::optional<double> real_or_null(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getDouble();
}

std::vector<TradeRow> trades(const fs::path& db) {
  std::vector<TradeRow> out;
  if (!fs::exists(db)) return out;
  SQLite::Database conn(db, SQLite::OPEN_READONLY, 10000);
  SQLite::Statement st(conn,
                       "SELECT status, asset_id, delivered_at, sell_price, profit_usd, profit_pct, "
                       "sold_at FROM trades ORDER BY id");
  while (st.executeStep()) {
    out.push_back({st.getColumn(0).getString(), text_or_null(st.getColumn(1)),
                   text_or_null(st.getColumn(2)), real_or_null(st.getColumn(3)),
                   real_or_null(st.getColumn(4)), real_or_null(st.getColumn(5)),
                   text_or_null(st.getColumn(6))});
  }
  return out;
}

long long count_rows(const fs::path& db, const std::string& sql) {
  SQLite::Database conn(db, SQLite::OPEN_READONLY, 10000);
  return conn.execAndGet(sql).getInt64();
}

// Requests that list an item, whatever the marketplace.
bool is_listing_request(const std::string& change) {
  return change == "POST /api/v1/listings" || change == "POST /api/v2/user/offers" ||
         change.starts_with("GET /api/v2/add-to-sale") || change == "POST /v1/list-items-steam";
}

std::vector<std::string> texts(const fakes::FakeTelegram& telegram) {
  std::vector<std::string> out;
  for (const auto& m : telegram.sent())
    out.push_back(m.value("text", ""));
  return out;
}

// One road: a purchase on `buy_platform` sold on `sell_platform`, whose fee is `fee`.
struct Road {
  const char* name;
  const char* buy_platform;
  const char* sell_platform;
  double fee;
};

class AfterPurchase : public ::testing::TestWithParam<Road> {};

TEST_P(AfterPurchase, PurchaseIsReceivedHeldListedSoldAndBookedWithItsProfit) {
  const Road road = GetParam();
  reset_adapter_class_state();
  ManualClock clock;
  World world(clock);
  TempDir home;
  const fs::path db = home / bot::DATABASE_FILE;
  config::Config cfg = world.config(/*dry_run=*/false, home.path());
  write_file(home / "settings.json", fmt::format(R"({{"BUY_CONFIRMATION": false, "LANG": "en",
                             "PLATFORMS": ["{}", "{}"]}})",
                                                 road.buy_platform, road.sell_platform));
  // Money for exactly one winner.
  const bool on_waxpeer = std::string(road.buy_platform) == "waxpeer";
  if (on_waxpeer) {
    world.market.waxpeer.set_balance(7500);
  } else {
    world.market.marketcsgo.set_balance(7.5);
  }
  // (name, dollars the marketplace took) of each purchase it saw.
  const auto purchases = [&] {
    std::vector<std::pair<std::string, double>> out;
    if (on_waxpeer) {
      for (const auto& p : world.market.waxpeer.purchases())
        out.emplace_back(p.name, static_cast<double>(p.price) / 1000.0);
    } else {
      for (const auto& p : world.market.marketcsgo.purchases())
        out.emplace_back(p.name, static_cast<double>(p.price) / 1000.0);
    }
    return out;
  };
  const auto winner = world.market.expected_buys(road.buy_platform).front().name;

  // What the road looked like at each turn.
  std::optional<TradeRow> at_delivery;
  std::vector<std::string> changes_before_hold;
  bool hold_passed = false;
  std::string asset;
  bool taken = false;
  const auto give_up = clock.mono_now() + 10 * 24h;
  const auto delivery_limit = clock.mono_now() + 2h;

  utils::StopFlag stop;
  WorldSleeper sleeper(clock, [&] {
    world.step();
    if (clock.mono_now() >= give_up) stop.request_stop();
    const auto deliveries = world.deliveries();
    if (deliveries.empty() || deliveries[0].asset_id.empty()) {
      if (clock.mono_now() >= delivery_limit) stop.request_stop();
      return;
    }
    asset = deliveries[0].asset_id;
    if (!hold_passed) {
      if (!DELIVERY_PRESENT) {
        const core::Database books(db, clock);
        for (const auto& t : books.get_pending_trades())
          books.mark_trade_delivered(t.id);
      }
      const auto rows = trades(db);
      if (rows.size() == 1 && rows[0].status == "bought") {
        at_delivery = rows[0];
        changes_before_hold = world.state_changes();
        clock.advance(world.trade_hold() + 1min);
        world.step();  // the marketplaces see the item before the bot's next look
        hold_passed = true;
      } else if (clock.mono_now() >= delivery_limit) {
        stop.request_stop();  // never delivered: the assertions below say where it stopped
      }
      return;
    }
    if (!taken) taken = world.buyer_takes(road.sell_platform, asset);
    if (taken) {
      const auto rows = trades(db);
      if (!rows.empty() && rows[0].status == "sold") stop.request_stop();
    }
  });
  {
    bot::Bot bot(home.path(), cfg, clock, sleeper, &stop);
    ASSERT_EQ(bot.main(stop), 0) << road.name;
  }

  // Bought once, with our money, and booked pending first.
  ASSERT_EQ(purchases().size(), 1u) << road.name;
  EXPECT_EQ(purchases()[0].first, winner) << road.name;
  const double paid = purchases()[0].second;
  EXPECT_DOUBLE_EQ(paid, 7.5) << road.name;
  // The seller's offer was accepted: the item is ours.
  const auto deliveries = world.deliveries();
  ASSERT_EQ(deliveries.size(), 1u) << road.name;
  EXPECT_EQ(world.steam.offer_state(deliveries[0].offer_id), 3) << road.name;
  ASSERT_FALSE(deliveries[0].asset_id.empty()) << road.name;

  if (!SELLING_PRESENT) {
    GTEST_SKIP() << "the selling pipeline is not merged into this build";
  }

  // Delivered: `bought`, stamped, and never credited with another copy's asset id.
  ASSERT_TRUE(at_delivery) << road.name << ": the trade never became bought";
  EXPECT_TRUE(at_delivery->delivered_at) << road.name;
  if (at_delivery->asset_id) {
    EXPECT_EQ(*at_delivery->asset_id, asset) << road.name;
  }
  // Nothing was listed while the hold lasted.
  for (const auto& c : changes_before_hold)
    EXPECT_FALSE(is_listing_request(c)) << road.name << ": listed during the hold: " << c;

  // Listed on the planned platform at the planned price, taken, booked sold.
  ASSERT_TRUE(taken) << road.name << ": never listed on " << road.sell_platform;
  const auto rows = trades(db);
  ASSERT_EQ(rows.size(), 1u) << road.name;
  const TradeRow& sold = rows[0];
  ASSERT_EQ(sold.status, "sold") << road.name;
  EXPECT_TRUE(sold.sold_at) << road.name;
  ASSERT_TRUE(sold.sell_price && sold.profit_usd && sold.profit_pct) << road.name;
  // The platform's own sale price, $10.00 gross; the profit is the net after its fee.
  const double net = std::round(10.0 * (1.0 - road.fee) * 100) / 100;
  EXPECT_DOUBLE_EQ(*sold.sell_price, 10.0) << road.name;
  // To the cent of what the fakes took and paid.
  EXPECT_NEAR(*sold.profit_usd, net - paid, 0.005) << road.name;
  EXPECT_NEAR(*sold.profit_pct, (net - paid) / paid * 100, 0.005) << road.name;
  EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM active_listings"), 0) << road.name;
  // The item went to the buyer and nowhere else.
  const auto inventory = world.steam.inventory_asset_ids();
  EXPECT_EQ(std::count(inventory.begin(), inventory.end(), asset), 0) << road.name;

  if (std::string(road.sell_platform) == "csfloat") {
    // Our process sent the offer to the buyer's trade link, registered it with CSFloat, and
    // confirmed it; the buyer accepted it.
    const auto offers = world.steam.offers();
    ASSERT_EQ(offers.size(), 1u) << road.name;
    EXPECT_EQ(world.steam.offer_state(offers[0].id), 3) << road.name;
    const auto notes = world.market.csfloat.annotations();
    ASSERT_EQ(notes.size(), 1u) << road.name;
    EXPECT_EQ(notes[0].value("offer_id", ""), offers[0].id) << road.name;
    EXPECT_EQ(notes[0].value("given_asset_ids", nlohmann::json()), nlohmann::json::array({asset}))
        << road.name;
  }

  // The user heard of each turn, in order: bought, listed, sold.
  const auto msgs = texts(world.market.telegram);
  auto find = [&](const std::string& prefix, size_t from) {
    for (size_t i = from; i < msgs.size(); ++i)
      if (msgs[i].starts_with(prefix)) return i;
    return msgs.size();
  };
  const std::string bought_title = utils::t_in("en", "bought", {{"name", winner}});
  const auto bought_at = find(bought_title.substr(0, bought_title.find('\n')), 0);
  ASSERT_LT(bought_at, msgs.size()) << road.name << ": no purchase notice";
  EXPECT_NE(msgs[bought_at].find(winner), std::string::npos) << road.name;
  const auto listed_at =
      find(utils::t_in("en", "listed",
                       {{"name", winner}, {"price", "10.00"}, {"platform", road.sell_platform}}),
           bought_at);
  EXPECT_LT(listed_at, msgs.size()) << road.name << ": no listing notice";
  const auto sold_at =
      find(utils::t_in("en", "sold_title", {{"name", winner}, {"sold_price", "10.00"}}), bought_at);
  ASSERT_LT(sold_at, msgs.size()) << road.name << ": no sale notice";
  EXPECT_GT(sold_at, listed_at) << road.name;
  EXPECT_NE(msgs[sold_at].find("$7.50"), std::string::npos) << road.name << msgs[sold_at];
}

INSTANTIATE_TEST_SUITE_P(Roads, AfterPurchase,
                         ::testing::Values(Road{"sold_on_shadowpay", "waxpeer", "shadowpay", 0.03},
                                           Road{"sold_on_csfloat", "waxpeer", "csfloat", 0.02},
                                           Road{"marketcsgo_sold_on_shadowpay", "marketcsgo",
                                                "shadowpay", 0.03}),
                         [](const auto& row) { return std::string(row.param.name); });

// The receiving and ShadowPay legs of the world with the parts that carry them: the seller
// sends a Waxpeer purchase after the delay, our trade service accepts it, the marketplaces see
// the item only when the hold ends, and a ShadowPay buyer's trade takes it out of Steam.
TEST(AfterPurchaseWorld, WaxpeerPurchaseArrivesIsHeldAndLeavesThroughAShadowPaySale) {
  reset_adapter_class_state();
  ManualClock clock;
  ManualSleeper sleeper(clock);
  World world(clock);
  world.set_seller_delay(10min);
  TempDir home;
  const config::Config cfg = world.config(/*dry_run=*/false, home.path());
  world.market.waxpeer.set_balance(7500);
  const std::string name = world.market.expected_buys("waxpeer")[0].name;

  net::HttpClient http;
  platforms::AdapterContext ctx(cfg, http, clock, sleeper);
  platforms::Waxpeer waxpeer(ctx);
  platforms::ShadowPay shadowpay(ctx);
  const utils::SteamGuardOptions o = world_steam_options(cfg, home.path());
  utils::SteamGuard guard(o, http, clock, sleeper, [](auto, auto, const auto&) {});

  ASSERT_TRUE(waxpeer.buy_item(name, 7.5).done());
  world.step();
  clock.advance(9min);
  world.step();
  ASSERT_EQ(world.deliveries().size(), 1u);
  EXPECT_TRUE(world.deliveries()[0].offer_id.empty()) << "the seller takes his time";
  clock.advance(1min);
  world.step();
  const std::string offer = world.deliveries()[0].offer_id;
  ASSERT_FALSE(offer.empty());

  const auto before_accept = clock.now();
  guard.process_incoming_trades();
  world.step();
  EXPECT_EQ(world.steam.offer_state(offer), 3);
  const auto d = world.deliveries()[0];
  ASSERT_FALSE(d.asset_id.empty());
  const auto held = world.steam.inventory_asset_ids();
  EXPECT_EQ(std::count(held.begin(), held.end(), d.asset_id), 1);
  // The hold runs from the moment Steam carried out the trade, to a whole second.
  const auto accepted = world.steam.offer_accepted_at(offer);
  ASSERT_TRUE(accepted);
  EXPECT_GE(*accepted, before_accept);
  EXPECT_LE(*accepted, clock.now());
  ASSERT_TRUE(d.tradable_at);
  EXPECT_EQ(*d.tradable_at,
            std::chrono::ceil<std::chrono::seconds>(*accepted + world.trade_hold()));
  // Held: no marketplace can sell it yet.
  EXPECT_FALSE(shadowpay.list_item(d.asset_id, 10.0).done());
  clock.advance(world.trade_hold());
  world.step();
  ASSERT_TRUE(shadowpay.list_item(d.asset_id, 10.0).done());

  EXPECT_FALSE(world.buyer_takes("csfloat", d.asset_id)) << "not listed there";
  ASSERT_TRUE(world.buyer_takes("shadowpay", d.asset_id));
  const auto after = world.steam.inventory_asset_ids();
  EXPECT_EQ(std::count(after.begin(), after.end(), d.asset_id), 0);
  EXPECT_DOUBLE_EQ(shadowpay.get_sold_price(d.asset_id), 10.0);
  EXPECT_EQ(shadowpay.get_sale_status(d.asset_id).status, "delivered");
}

// The CSFloat leg of the world with the parts that carry it: a listed item is taken by a
// buyer; our trade service accepts the sale, sends the offer to the buyer's trade link,
// registers and confirms it; only then can the buyer accept, and CSFloat reports the sale.
TEST(AfterPurchaseWorld, CSFloatSaleWaitsForOurConfirmedOfferToTheBuyer) {
  reset_adapter_class_state();
  ManualClock clock;
  ManualSleeper sleeper(clock);
  World world(clock);
  TempDir home;
  const config::Config cfg = world.config(/*dry_run=*/false, home.path());
  const std::string name = world.market.expected_buys("waxpeer")[0].name;
  // A delivered item past its hold, in Steam and among CSFloat's sellable items.
  auto description = fakes::FakeSteam::make_descriptions(1)[0];
  description["classid"] = "880003";
  description["instanceid"] = "0";
  description["market_hash_name"] = description["market_name"] = description["name"] = name;
  world.steam.set_inventory(nlohmann::json::array({{{"appid", 730},
                                                    {"contextid", "2"},
                                                    {"assetid", "30000000007"},
                                                    {"classid", "880003"},
                                                    {"instanceid", "0"},
                                                    {"amount", "1"}}}),
                            nlohmann::json::array({description}));
  world.market.csfloat.add_inventory("30000000007", name);

  net::HttpClient http;
  platforms::AdapterContext ctx(cfg, http, clock, sleeper);
  platforms::Platforms adapters;
  adapters.emplace("csfloat", std::make_unique<platforms::CSFloat>(ctx));
  auto& csfloat = static_cast<platforms::CSFloat&>(*adapters.at("csfloat"));
  const utils::SteamGuardOptions o = world_steam_options(cfg, home.path());
  std::vector<std::string> notices;
  utils::SteamGuard guard(o, http, clock, sleeper,
                          [&](std::string_view ctx_key, std::string_view, const auto&) {
                            notices.emplace_back(ctx_key);
                          });
  guard.register_platforms(&adapters);

  ASSERT_TRUE(csfloat.list_item("30000000007", 10.0).done());
  EXPECT_FALSE(world.buyer_takes("shadowpay", "30000000007")) << "not listed there";
  ASSERT_TRUE(world.buyer_takes("csfloat", "30000000007"));
  EXPECT_EQ(csfloat.get_sale_status("30000000007").status, "pending");
  world.step();
  EXPECT_EQ(world.steam.inventory_asset_ids().size(), 1u) << "nothing leaves before our offer";

  EXPECT_EQ(guard.send_csfloat_trades(), 1);
  world.step();
  const auto offers = world.steam.offers();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].partner, community::account_id_to_steam_id(World::BUYER_ACCOUNT));
  EXPECT_EQ(world.steam.offer_state(offers[0].id), 3) << "confirmed, then accepted";
  EXPECT_TRUE(world.steam.inventory_asset_ids().empty());
  EXPECT_EQ(csfloat.get_sale_status("30000000007").status, "delivered");
  EXPECT_DOUBLE_EQ(csfloat.get_sold_price("30000000007"), 10.0);
  EXPECT_TRUE(notices.empty());
  // The buyer cannot take it twice.
  EXPECT_FALSE(world.buyer_takes("csfloat", "30000000007"));
}

// In simulation the same world, with a seller's offer waiting in Steam, a delivered trade past
// its hold, a live listing whose item has gone and a CSFloat sale to deliver, hears nothing
// that changes state: no acceptance, confirmation, offer, listing or booking.
TEST(AfterPurchaseSimulation, NothingOnTheRoadIsSentOrBooked) {
  reset_adapter_class_state();
  ManualClock clock;
  World world(clock);
  TempDir home;
  const fs::path db = home / bot::DATABASE_FILE;
  const config::Config cfg = world.config(/*dry_run=*/true, home.path());
  write_file(home / "settings.json",
             R"({"BUY_CONFIRMATION": false, "LANG": "en", "PLATFORMS": ["waxpeer", "csfloat"]})");
  const std::string pending_name = world.market.expected_buys("waxpeer")[0].name;
  const std::string held_name = world.market.expected_buys("waxpeer")[1].name;
  const std::string listed_name = world.market.expected_buys("waxpeer")[2].name;
  const std::string undone_name = fakes::ScriptedMarket::item_name(5);
  const std::string reversed_name = fakes::ScriptedMarket::item_name(6);
  {
    core::Database books(db, clock);
    books.init_db();
    core::Opportunity o;
    o.buy_price = 7.5;
    o.buy_platform = "waxpeer";
    o.sell_platform = "csfloat";
    o.sell_price = 10.0;
    o.name = pending_name;
    books.save_trade(o, "pending");
    o.name = held_name;
    books.save_trade(o, "bought");
    o.name = listed_name;
    const auto listed = books.save_trade(o, "bought");
    books.mark_listing_seen(books.save_listing(listed, listed_name, "31999999999", 10.0, 10.0,
                                               "csfloat", std::string("L-1")));
    // A sale booked on the item's absence alone, whose item is back in Steam: live, the sale
    // would be undone and the item listed again.
    o.name = undone_name;
    const auto undone = books.save_trade(o, "sold");
    books.mark_sale_unconfirmed(undone, "30000000002");
    auto conn = books.get_conn();
    SQLite::Statement st(conn, "UPDATE trades SET sold_at = ? WHERE id = ?");
    st.bind(1, core::format_timestamp(books.utcnow() + 7 * 24h));  // a day before the run
    st.bind(2, undone);
    st.exec();
    // A bought item gone from Steam before it was listed: live, a reversed purchase.
    o.name = reversed_name;
    books.save_asset_id(books.save_trade(o, "bought"), "30000000003");
  }
  // The pending purchase's seller has sent it; the held one is in Steam; a CSFloat buyer of
  // another item of ours waits for our offer.
  const std::string seller_offer = world.steam.add_incoming_offer(
      World::SELLER_ACCOUNT, {},
      nlohmann::json::array(
          {{{"classid", "880001"}, {"instanceid", "0"}, {"market_hash_name", pending_name}}}));
  auto description = fakes::FakeSteam::make_descriptions(1)[0];
  description["classid"] = "880002";
  description["instanceid"] = "0";
  description["market_hash_name"] = description["market_name"] = description["name"] = held_name;
  description["tradable"] = 1;
  auto back = description;
  back["classid"] = "880003";
  back["market_hash_name"] = back["market_name"] = back["name"] = undone_name;
  world.steam.set_inventory(nlohmann::json::array({{{"appid", 730},
                                                    {"contextid", "2"},
                                                    {"assetid", "30000000001"},
                                                    {"classid", "880002"},
                                                    {"instanceid", "0"},
                                                    {"amount", "1"}},
                                                   {{"appid", 730},
                                                    {"contextid", "2"},
                                                    {"assetid", "30000000002"},
                                                    {"classid", "880003"},
                                                    {"instanceid", "0"},
                                                    {"amount", "1"}}}),
                            nlohmann::json::array({description, back}));
  world.market.csfloat.add_inventory("30000000002", undone_name);
  fakes::FakeShadowPay::Item sellable;
  sellable.asset_id = "30000000001";
  sellable.name = held_name;
  world.market.shadowpay.add_item(sellable);
  world.market.csfloat.add_inventory("30000000001", held_name);
  world.market.csfloat.add_trade(
      {{"id", "55501"},
       {"state", "queued"},
       {"buyer_id", fakes::FakeCSFloat::OTHER_STEAM_ID},
       {"seller_id", fakes::FakeCSFloat::OWN_STEAM_ID},
       {"trade_url", ""},
       {"created_at", "2027-01-15T08:00:00Z"},
       {"steam_offer", nlohmann::json::object()},
       {"contract",
        {{"id", "L-9"},
         {"price", 1000},
         {"item", {{"asset_id", "31999999998"}, {"market_hash_name", held_name}}}}}});
  clock.advance(8 * 24h);

  utils::StopFlag stop;
  const auto end = clock.mono_now() + 3h;
  WorldSleeper sleeper(clock, [&] {
    world.step();
    if (clock.mono_now() >= end) stop.request_stop();
  });
  {
    bot::Bot bot(home.path(), cfg, clock, sleeper, &stop);
    ASSERT_EQ(bot.main(stop), 0);
  }

  // Not even our Steam token leaves the machine in a simulation.
  for (const auto& c : world.state_changes())
    ADD_FAILURE() << "state change in simulation: " << c;
  EXPECT_EQ(world.market.waxpeer.server().count("POST", "/v1/user/steam-token"), 0u);
  EXPECT_EQ(world.steam.offer_state(seller_offer), 2) << "the seller's offer must still wait";
  EXPECT_TRUE(world.steam.allowed().empty());
  EXPECT_TRUE(world.steam.offers().empty());
  EXPECT_TRUE(world.market.csfloat.annotations().empty());
  EXPECT_GE(count_rows(db, "SELECT COUNT(*) FROM scan_log"), 10) << "the cycles ran";
  const auto rows = trades(db);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].status, "pending");
  EXPECT_EQ(rows[1].status, "bought");
  EXPECT_EQ(rows[2].status, "bought");
  EXPECT_EQ(rows[3].status, "sold") << "an unconfirmed sale is not undone in simulation";
  EXPECT_EQ(rows[4].status, "bought") << "a vanished purchase is not failed in simulation";
  EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM active_listings"), 1);
  for (const auto& text : texts(world.market.telegram)) {
    EXPECT_EQ(text.find("Sale undone"), std::string::npos) << text;
    EXPECT_EQ(text.find("Purchase reversed"), std::string::npos) << text;
  }
  EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM active_listings WHERE missing_since IS NULL"), 1);
}

}  // namespace
}  // namespace corvane::test
