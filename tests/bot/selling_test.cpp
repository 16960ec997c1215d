// The selling pipeline against the four fake marketplaces, a fake Steam whose inventory the
// tests set, a real database and Telegram's fake, on virtual time.
#include <memory>

#include <SQLiteCpp/Database.h>
#include <set>

#include "bot/bot.h"
#include "bot/selling.h"
#include "bot/steam_inventory.h"
#include "bot/trader_harness.h"
#include "community/client.h"
#include "fakes/steam_fake.h"
#include "platforms/platform_ops.h"

namespace corvane::bot::trader_test {
namespace {

using fakes::FakeCSFloat;

constexpr const char* M4 = "M4A4 | Howl (Minimal Wear)";

class SellingTest : public TraderTest {
 public:
  SellingTest() : steam(clock) {
    community::ClientOptions o;
    o.urls = steam.urls();
    o.timeout = 5s;
    o.clock = &clock;
    o.sleeper = &sleeper;
    const auto& a = steam.account();
    client = std::make_shared<community::SteamClient>(a.username, utils::Secret(a.password),
                                                      utils::Secret(a.shared_secret),
                                                      utils::Secret(a.identity_secret), o);
    client->login();
    build_selling();
  }

  // A new pipeline over the current trader and configuration.
  SellingPipeline& build_selling() {
    selling.emplace(SellingPipeline::Deps{
        db, platforms, cfg, settings, [this] { return sell; }, *trader,
        [this](const std::string& p) {
          price_loads.push_back(p);
          return prices[p];
        },
        *telegram, clock, sleeper, views, [this] { return steam_up ? client : nullptr; }});
    return *selling;
  }

  // The CS2 inventory Steam shows: (asset id, market hash name) in order.
  void steam_has(const std::vector<std::pair<std::string, std::string>>& items) {
    json assets = json::array();
    json descriptions = json::array();
    std::map<std::string, std::string> classes;
    for (const auto& [asset, name] : items) {
      auto [it, fresh] = classes.emplace(name, std::to_string(7000000 + classes.size()));
      if (fresh) {
        descriptions.push_back({{"appid", 730},
                                {"classid", it->second},
                                {"instanceid", "0"},
                                {"market_hash_name", name},
                                {"market_name", name},
                                {"name", name},
                                {"tradable", 1},
                                {"marketable", 1}});
      }
      assets.push_back({{"appid", 730},
                        {"contextid", "2"},
                        {"assetid", asset},
                        {"classid", it->second},
                        {"instanceid", "0"},
                        {"amount", "1"}});
    }
    steam.set_inventory(assets, descriptions);
  }

  // A trade bought on Waxpeer at `cost`, delivered and out of its hold; its plan is to sell
  // at cost * 1.3 on `sell_platform`.
  std::int64_t bought(const std::string& name, double cost,
                      const std::string& sell_platform = "waxpeer") {
    const auto id = db.save_trade(opportunity(name, cost, "waxpeer", "1", sell_platform));
    db.mark_trade_delivered(id);
    db.save_tradable_at(id, db.utcnow() - 24h);
    return id;
  }

  // The newest trade of `name` as the books hold it.
  struct Booked {
    std::string status;
    std::optional<double> sell_price;
    std::optional<double> profit_usd;
  };
  Booked booked(const std::string& name) {
    SQLite::Database conn(db.file(), SQLite::OPEN_READONLY, 10000);
    SQLite::Statement st(conn,
                         "SELECT status, sell_price, profit_usd FROM trades WHERE name = ? "
                         "ORDER BY id DESC LIMIT 1");
    st.bind(1, name);
    if (!st.executeStep()) return {};
    Booked b;
    b.status = st.getColumn(0).getString();
    if (!st.getColumn(1).isNull()) b.sell_price = st.getColumn(1).getDouble();
    if (!st.getColumn(2).isNull()) b.profit_usd = st.getColumn(2).getDouble();
    return b;
  }

  std::optional<core::ListingRow> row_of(const std::string& asset) {
    for (const auto& r : db.get_active_listings())
      if (r.asset_id == asset) return r;
    return std::nullopt;
  }

  fakes::FakeSteam steam;
  std::shared_ptr<community::SteamClient> client;
  bool steam_up = true;
  SteamInventoryViews views{[this] { return steam_up ? client : nullptr; }};
  std::vector<std::string> sell{"waxpeer", "csfloat", "marketcsgo", "shadowpay"};
  std::map<std::string, SellingPipeline::PriceMap> prices;
  std::vector<std::string> price_loads;
  std::optional<SellingPipeline> selling;
};

// ------------------------------------------------------------------ best sell platform

TEST_F(SellingTest, BestSellPlatformIsTheHighestNetAndTheEarlierOnATie) {
  const struct {
    const char* name;
    std::vector<std::string> order;
    long long csfloat_cents;        // 0: no offer
    double shadowpay;               // 0: no offer
    long long waxpeer_thousandths;  // 0: no offer
    long long marketcsgo_thousandths;
    std::optional<std::string> platform;
    double price;
  } rows[] = {
      // 9.70 less 2 % and 9.80 less 3 % are both 9.506: equal, though not in binary.
      {"equal nets keep the earlier, csfloat first",
       {"csfloat", "shadowpay"},
       970,
       9.80,
       0,
       0,
       "csfloat",
       9.70},
      {"equal nets keep the earlier, shadowpay first",
       {"shadowpay", "csfloat"},
       970,
       9.80,
       0,
       0,
       "shadowpay",
       9.80},
      {"the net decides, not the gross", {"waxpeer", "csfloat"}, 970, 0, 10000, 0, "csfloat", 9.70},
      {"a platform without an offer is passed over",
       {"waxpeer", "marketcsgo"},
       0,
       0,
       0,
       12346,
       "marketcsgo",
       12.35},
      {"no offer anywhere", {"waxpeer", "csfloat", "shadowpay"}, 0, 0, 0, 0, std::nullopt, 0.0},
  };
  long long id = 1;
  for (const auto& r : rows) {
    const std::string name = std::string("AK-47 | ") + r.name + " (Field-Tested)";
    if (r.csfloat_cents) {
      fakes::CSFloatListing listing;
      listing.id = std::to_string(id);
      listing.asset_id = std::to_string(900 + id);
      listing.name = name;
      listing.price = r.csfloat_cents;
      csf.add_listing(listing);
    }
    if (r.shadowpay > 0) sp.add_offer({id, name, r.shadowpay, 0.0});
    if (r.waxpeer_thousandths) wax.add_offer({std::to_string(id), name, r.waxpeer_thousandths});
    if (r.marketcsgo_thousandths)
      mc.add_offer(name, {std::to_string(id), r.marketcsgo_thousandths});
    ++id;
    sell = r.order;
    const auto [platform, price] = selling->_pick_best_sell(name);
    EXPECT_EQ(platform, r.platform) << r.name;
    EXPECT_DOUBLE_EQ(price, r.price) << r.name;
  }
}

// ------------------------------------------------------------------ listing bought items

TEST_F(SellingTest, TwoTradesOfOneSkinNeverShareTheOneCopyInSteam) {
  const auto first = bought(AK, 5.0);
  const auto second = bought(AK, 5.0);
  steam_has({{"a1", AK}, {"x9", AWP}});
  wax.add_item({"a1", AK, 0});
  wax.add_item({"a2", AK, 0});

  selling->_sell_bought_items();
  auto rows = db.get_active_listings();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].trade_id, first);
  EXPECT_EQ(rows[0].asset_id, "a1");
  EXPECT_DOUBLE_EQ(rows[0].listed_price, 6.5);  // the planned price, on the planned platform
  EXPECT_EQ(rows[0].platform, "waxpeer");

  // The second waits for a copy of its own; the listed one is never taken again.
  selling->_sell_bought_items();
  EXPECT_EQ(db.get_active_listings().size(), 1u);
  steam_has({{"a1", AK}, {"a2", AK}});
  selling->_sell_bought_items();
  ASSERT_TRUE(row_of("a2"));
  EXPECT_EQ(row_of("a2")->trade_id, second);
  EXPECT_EQ(wax.listings().size(), 2u);
}

TEST_F(SellingTest, ATradeTakesItsOwnCopyWhenSteamStillShowsIt) {
  const auto trade = bought(AK, 5.0);
  db.save_asset_id(trade, "a2");
  steam_has({{"a1", AK}, {"a2", AK}});
  wax.add_item({"a1", AK, 0});
  wax.add_item({"a2", AK, 0});
  selling->_sell_bought_items();
  ASSERT_EQ(db.get_active_listings().size(), 1u);
  EXPECT_EQ(db.get_active_listings()[0].asset_id, "a2");
}

// Copies of one name differ: the user's own copy is never listed for a trade of ours.
TEST_F(SellingTest, ACopyTheUserHadWhenTheTradeWasBoughtIsNeverListedForIt) {
  const auto trade = bought(AK, 5.0);
  db.save_assets_before(trade, {"u1"});
  const auto waiting = bought(AK, 5.0);
  db.save_assets_before(waiting, {"u1", "a1"});
  steam_has({{"u1", AK}, {"a1", AK}});
  wax.add_item({"u1", AK, 0});
  wax.add_item({"a1", AK, 0});
  selling->_sell_bought_items();
  selling->_sell_bought_items();
  const auto rows = db.get_active_listings();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].asset_id, "a1");
  EXPECT_EQ(rows[0].trade_id, trade);
  EXPECT_EQ(wax.listings().size(), 1u);
}

// The listing request went through but its answer was lost, and the shop could not be read
// at once: the next pass settles it from the platform's own listings instead of listing again.
TEST_F(SellingTest, AListingWithALostAnswerIsSettledFromThePlatformsListings) {
  const auto trade = bought(AK, 5.0, "marketcsgo");
  steam_has({{"a1", AK}});
  mc.add_inventory("a1", AK);
  mc.server().lose_answers("GET", fakes::FakeMarketCSGO::path("/add-to-sale"),
                           fakes::Loss::BadGateway);
  // The shop is read empty before the listing goes out, then cannot be read (three attempts
  // per read) after its answer is lost.
  std::vector<fakes::Reply> items(2, fakes::Reply::json({{"success", true}, {"items", nullptr}}));
  items.insert(items.end(), 9, fakes::Reply::json(nullptr, 500));
  mc.server().script("GET", fakes::FakeMarketCSGO::path("/items"), items);
  selling->_sell_bought_items();
  EXPECT_EQ(mc.server().count("GET", fakes::FakeMarketCSGO::path("/add-to-sale")), 1u);
  EXPECT_TRUE(db.get_active_listings().empty()) << "the outcome is not known yet";

  selling->_sell_bought_items();
  selling->_sell_bought_items();
  EXPECT_EQ(mc.server().count("GET", fakes::FakeMarketCSGO::path("/add-to-sale")), 1u)
      << "never listed twice";
  const auto rows = db.get_active_listings();
  ASSERT_EQ(rows.size(), 1u) << "nor left live but unbooked";
  EXPECT_EQ(rows[0].trade_id, trade);
  EXPECT_EQ(rows[0].asset_id, "a1");
  EXPECT_EQ(rows[0].platform, "marketcsgo");
  EXPECT_TRUE(rows[0].listing_id && !rows[0].listing_id->empty());
  EXPECT_DOUBLE_EQ(rows[0].listed_price, 6.5);
}

// An item already on sale, whoever put it there, is never put up in a second shop: a row the
// panel booked without the trade, or a listing only the shop knows of (made by hand).
TEST_F(SellingTest, AnItemAlreadyOnSaleIsNeverListedInASecondShop) {
  const struct {
    const char* name;
    bool panel_row;  // false: on csfloat's stall only, no row in the books
  } rows[] = {{"panel row with trade id 0", true}, {"shop listing without a row", false}};
  int n = 0;
  for (const auto& r : rows) {
    const std::string name = std::string("AK-47 | ") + r.name + " (Field-Tested)";
    const std::string asset = "cf-" + std::to_string(++n);
    const auto trade = bought(name, 5.0);  // planned: waxpeer at 6.50
    db.save_asset_id(trade, asset);
    steam_has({{asset, name}});
    wax.add_item({asset, name, 0});
    csf.add_inventory(asset, name);
    auto placed = platforms::place_listing(*platforms.at("csfloat"), asset, 9.0);
    ASSERT_TRUE(placed && placed->listing_id) << r.name;
    if (r.panel_row) db.save_listing(0, name, asset, 9.0, 9.0, "csfloat", *placed->listing_id);

    selling->_sell_bought_items();
    selling->_sell_bought_items();
    EXPECT_TRUE(wax.listings().empty()) << r.name;
    const auto live = db.get_active_listings();
    ASSERT_EQ(live.size(), 1u) << r.name << ": the one listing stays booked, once";
    EXPECT_EQ(live[0].platform, "csfloat") << r.name;
    EXPECT_EQ(live[0].listing_id, placed->listing_id) << r.name;
    EXPECT_DOUBLE_EQ(live[0].listed_price, 9.0) << r.name;
    // A listing only the shop knew of is the trade's: booked to it, so that its sale is too.
    EXPECT_EQ(live[0].trade_id, r.panel_row ? 0 : trade) << r.name;
    for (const auto& row : live)
      db.remove_listing(row.id);
    db.mark_trade_failed(trade);
  }
}

// A move or a relist takes over its own row; no listing deletes another live row of the asset.
TEST_F(SellingTest, ANewListingRowReplacesOnlyTheRowItIsToldTo) {
  const auto trade = bought(AK, 5.0);
  const auto panel = db.save_listing(0, AK, "a1", 9.0, 9.0, "csfloat", "CF-1");
  const auto other = db.save_listing(trade, AK, "a1", 6.5, 6.5, "waxpeer");
  EXPECT_EQ(db.get_active_listings().size(), 2u) << "a second row never deletes the first";
  db.save_listing(trade, AK, "a1", 7.0, 7.0, "shadowpay", std::nullopt, other);
  const auto live = db.get_active_listings();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].id, panel);
  EXPECT_EQ(live[1].platform, "shadowpay");

  // The trader refuses to list an asset some other live row holds.
  wax.add_item({"a2", AK, 0});
  db.save_listing(0, AK, "a2", 9.0, 9.0, "csfloat", "CF-2");
  EXPECT_FALSE(trader->execute_sell(trade, AK, "a2", 6.5, "waxpeer"));
  EXPECT_TRUE(wax.listings().empty());
}

TEST_F(SellingTest, AMissingTradableDateIsTakenFromTheBuyPlatformBeforeListing) {
  const struct {
    const char* name;
    std::optional<std::chrono::seconds> settled_ago;  // none: the history has no purchase
    bool listed_now;
  } rows[] = {
      {"settled an hour ago", 1h, true},
      {"settles tomorrow", -24h, false},
      {"no purchase in the history", std::nullopt, false},
  };
  int n = 0;
  for (const auto& r : rows) {
    const std::string name = std::string("AK-47 | ") + r.name + " (Field-Tested)";
    const std::string asset = "mc-" + std::to_string(++n);
    // Delivered just now: without a tradable date the hold runs seven more days.
    const auto trade = db.save_trade(opportunity(name, 5.0, "marketcsgo", "1", "waxpeer"));
    db.mark_trade_delivered(trade);
    if (r.settled_ago) {
      const auto now =
          std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
      mc.add_history({{"event", "buy"},
                      {"market_hash_name", name},
                      {"time", now - 7200},
                      {"settlement", now - r.settled_ago->count()}});
    }
    steam_has({{asset, name}});
    wax.add_item({asset, name, 0});
    selling->_sell_bought_items();
    EXPECT_EQ(row_of(asset).has_value(), r.listed_now) << r.name;
    EXPECT_EQ(db.get_tradable_at(trade).has_value(), r.settled_ago.has_value()) << r.name;
  }
}

// ------------------------------------------------------------------ sale detection

TEST_F(SellingTest, ASaleThePlatformReportsIsBookedAtOnceAtItsRealPrice) {
  bought(AK, 10.0, "csfloat");
  const auto trade = *db.get_trade_id_by_name(AK);
  const auto listing = db.save_listing(trade, AK, "a-cf", 13.0, 13.0, "csfloat");
  steam_has({{"other", AWP}});
  json sale = {
      {"id", "t1"},
      {"state", "verified"},
      {"buyer_id", FakeCSFloat::OTHER_STEAM_ID},
      {"seller_id", FakeCSFloat::OWN_STEAM_ID},
      {"trade_url", ""},
      {"created_at", "2027-01-15T08:00:00Z"},
      {"steam_offer", json::object()},
      {"contract", {{"price", 1234}, {"item", {{"asset_id", "a-cf"}, {"market_hash_name", AK}}}}}};
  csf.add_trade(sale);

  test::LogCapture logs;
  selling->_check_sold_listings();
  const auto info = booked(AK);
  EXPECT_EQ(info.status, "sold");
  EXPECT_DOUBLE_EQ(info.sell_price.value_or(0), 12.34);
  // Net 12.34 less 2 % = 12.09; the purchase cost 10.
  EXPECT_NEAR(info.profit_usd.value_or(0), 2.09, 1e-9);
  EXPECT_TRUE(db.get_active_listings().empty());
  EXPECT_TRUE(logs.contains("🎉 Продано: " + std::string(AK) + " за $12.34 на csfloat"));
  EXPECT_FALSE(db.get_trade_notes(trade));  // the platform confirmed it
  EXPECT_EQ(telegram_count(AK), 1u);
  (void)listing;
}

TEST_F(SellingTest, AnUnconfirmedDisappearanceIsBookedOnlyWhenItLastsTwoPasses) {
  const struct {
    const char* name;
    bool back_in_steam;
    const char* status;
  } rows[] = {
      {"back in the next pass", true, "bought"},
      {"still gone in the next pass", false, "sold"},
  };
  for (const auto& r : rows) {
    const std::string name = std::string("AWP | ") + r.name + " (Field-Tested)";
    const auto trade = bought(name, 4.0);
    const auto id = db.save_listing(trade, name, r.name, 6.0, 6.0, "waxpeer");
    steam_has({{"unrelated", M4}});

    test::LogCapture logs;
    selling->_check_sold_listings();
    EXPECT_TRUE(row_of(r.name) && row_of(r.name)->missing_since) << r.name;
    EXPECT_EQ(booked(name).status, "bought") << r.name;
    EXPECT_TRUE(logs.contains("⏳ " + name + ": нет в Steam-выдаче")) << r.name;

    if (r.back_in_steam) steam_has({{"unrelated", M4}, {r.name, name}});
    selling->_check_sold_listings();
    EXPECT_EQ(booked(name).status, r.status) << r.name;
    if (r.back_in_steam) {
      ASSERT_TRUE(row_of(r.name)) << r.name;
      EXPECT_FALSE(row_of(r.name)->missing_since) << r.name;
      EXPECT_TRUE(logs.contains("✅ " + name + ": предмет снова виден")) << r.name;
    } else {
      EXPECT_FALSE(row_of(r.name)) << r.name;
      // The listed price, less Waxpeer's 6 %: 5.64 against a cost of 4.
      EXPECT_DOUBLE_EQ(booked(name).sell_price.value_or(0), 6.0) << r.name;
      EXPECT_NEAR(booked(name).profit_usd.value_or(0), 1.64, 1e-9) << r.name;
      EXPECT_NE(db.get_trade_notes(trade).value_or("").find("не подтверждена площадкой"),
                std::string::npos)
          << r.name;
    }
    (void)id;
  }
}

// A sale booked on the item's absence alone is undone if the item comes back while the
// buyer's trade could still be reversed, and the item is listed again.
TEST_F(SellingTest, AnUnconfirmedSaleIsUndoneWhenTheItemReturnsWithinSevenDays) {
  const struct {
    const char* name;
    std::chrono::hours back_after;
    const char* status;
  } rows[] = {
      {"back after six days", 6 * 24h, "bought"},
      {"back after eight days", 8 * 24h, "sold"},
  };
  write_settings({{"LANG", "en"}});
  // Items of earlier rows stay in Steam, so that their listings stay as they are.
  std::vector<std::pair<std::string, std::string>> kept{{"unrelated", M4}};
  for (const auto& r : rows) {
    const std::string name = std::string("AWP | ") + r.name + " (Field-Tested)";
    const auto trade = bought(name, 4.0);
    db.save_listing(trade, name, r.name, 6.0, 6.0, "waxpeer");
    steam_has(kept);
    selling->_check_sold_listings();
    selling->_check_sold_listings();
    ASSERT_EQ(booked(name).status, "sold") << r.name;
    const size_t told = telegram_texts().size();

    clock.advance(r.back_after);
    kept.emplace_back(r.name, name);
    steam_has(kept);
    test::LogCapture logs;
    selling->_check_sold_listings();
    EXPECT_EQ(booked(name).status, r.status) << r.name;
    const bool undone = std::string(r.status) == "bought";
    ASSERT_EQ(telegram_texts().size(), told + (undone ? 1 : 0)) << r.name;
    if (!undone) continue;
    EXPECT_NE(telegram_texts().back().find("Sale undone"), std::string::npos) << r.name;
    EXPECT_NE(telegram_texts().back().find(name), std::string::npos) << r.name;
    EXPECT_TRUE(logs.contains("↩️ " + name + ": продажа учтена без подтверждения")) << r.name;
    EXPECT_NE(db.get_trade_notes(trade).value_or("").find("продажа отменена"), std::string::npos)
        << r.name;
    selling->_check_sold_listings();
    EXPECT_EQ(telegram_texts().size(), told + 1) << "told once: " << r.name;

    wax.add_item({r.name, name, 0});
    selling->_sell_bought_items();
    ASSERT_TRUE(row_of(r.name)) << r.name;
    EXPECT_EQ(row_of(r.name)->trade_id, trade) << r.name;
    EXPECT_EQ(row_of(r.name)->platform, "waxpeer") << r.name;
  }
}

// ShadowPay's own trade carries a sold item to the buyer while the sale is still running: the
// item is gone from Steam before the deal has ended either way.
TEST_F(SellingTest, ARunningShadowPaySaleIsBookedOnlyWhenItFinishes) {
  const struct {
    const char* name;
    const char* end;  // the sale's final state
    const char* status;
  } rows[] = {
      {"finished", "finished", "sold"},
      {"cancelled", "cancelled", "bought"},
  };
  for (const auto& r : rows) {
    const std::string name = std::string("AWP | ") + r.name + " (Field-Tested)";
    const std::string asset = std::string("sp-") + r.name;
    const auto trade = bought(name, 10.0, "shadowpay");
    fakes::FakeShadowPay::Item offered;
    offered.asset_id = asset;
    offered.name = name;
    sp.add_own_offer(offered, 13.0);
    db.save_listing(trade, name, asset, 13.0, 13.0, "shadowpay");
    steam_has({{"unrelated", M4}, {asset, name}});
    selling->_check_sold_listings();
    ASSERT_TRUE(row_of(asset) && row_of(asset)->seen_active) << r.name;

    ASSERT_TRUE(sp.buy_own_offer(asset, "pending")) << r.name;
    steam_has({{"unrelated", M4}});
    selling->_check_sold_listings();
    EXPECT_EQ(booked(name).status, "bought") << "the deal is still running: " << r.name;
    EXPECT_EQ(telegram_count(name), 0u) << r.name;

    ASSERT_TRUE(sp.settle_sale(asset, r.end)) << r.name;
    const bool sold = std::string(r.status) == "sold";
    // A cancelled deal gives the item back: Steam shows it again.
    if (!sold) steam_has({{"unrelated", M4}, {asset, name}});
    for (int pass = 0; pass < 3; ++pass)
      selling->_check_sold_listings();
    EXPECT_EQ(booked(name).status, r.status) << r.name;
    if (sold) {
      EXPECT_DOUBLE_EQ(booked(name).sell_price.value_or(0), 13.0) << r.name;
      EXPECT_FALSE(db.get_trade_notes(trade)) << "ShadowPay confirmed it: " << r.name;
      EXPECT_FALSE(row_of(asset)) << r.name;
    } else {
      // Still the trade's item on the books, to be sold again.
      ASSERT_TRUE(row_of(asset)) << r.name;
      EXPECT_EQ(row_of(asset)->trade_id, trade) << r.name;
      EXPECT_FALSE(row_of(asset)->missing_since) << r.name;
    }
  }
}

// Without the platform's word a sale is booked on the item's absence from Steam only once the
// shop no longer offers it: an item still on sale (or a shop that cannot say) is not sold.
TEST_F(SellingTest, AnUnconfirmedSaleWaitsWhileTheShopStillOffersTheItem) {
  const struct {
    const char* name;
    bool on_sale;
    bool shop_unreadable;
  } rows[] = {
      {"still on sale", true, false},
      {"shop unreadable", false, true},
  };
  for (const auto& r : rows) {
    const std::string name = std::string("AWP | ") + r.name + " (Field-Tested)";
    const auto trade = bought(name, 4.0);
    db.save_listing(trade, name, r.name, 6.0, 6.0, "waxpeer");
    if (r.on_sale) wax.add_item({r.name, name, 6000});
    steam_has({{"unrelated", M4}});
    if (r.shop_unreadable)
      // Read in the second and third pass; answered again from the fourth.
      wax.server().script("GET", "/v1/list-items-steam",
                          std::vector<fakes::Reply>(2, fakes::Reply::json({{"success", false}})));

    for (int pass = 0; pass < 3; ++pass)
      selling->_check_sold_listings();
    EXPECT_EQ(booked(name).status, "bought") << r.name;
    ASSERT_TRUE(row_of(r.name)) << r.name;
    EXPECT_TRUE(row_of(r.name)->missing_since) << r.name;
    EXPECT_EQ(telegram_count(name), 0u) << r.name;

    // The shop lets it go (or answers again) and the item is still gone: now it is booked.
    if (r.on_sale) {
      ASSERT_TRUE(wax.start_deal(r.name)) << r.name;
    }
    selling->_check_sold_listings();
    EXPECT_EQ(booked(name).status, "sold") << r.name;
    EXPECT_FALSE(row_of(r.name)) << r.name;
  }
}

TEST_F(SellingTest, NoSaleIsBookedOnAnInventoryThatCannotBeReadOrIsEmpty) {
  const struct {
    const char* name;
    std::function<void(SellingTest&)> fault;
  } rows[] = {
      {"no Steam client", [](SellingTest& t) { t.steam_up = false; }},
      {"an empty inventory", [](SellingTest& t) { t.steam_has({}); }},
      {"every read refused",
       [](SellingTest& t) {
         t.steam.community().script(
             "GET", "/inventory/" + t.steam.account().steam_id + "/730/2",
             std::vector<fakes::Reply>(40, fakes::Reply::json({{"success", false}}, 500)));
       }},
  };
  for (const auto& r : rows) {
    const std::string name = std::string("M4A1-S | ") + r.name + " (Field-Tested)";
    const auto trade = bought(name, 4.0);
    db.save_listing(trade, name, r.name, 6.0, 6.0, "waxpeer");
    bought(name, 4.0);  // unlisted: would be listed from a readable inventory
    wax.add_item({"w-" + std::string(r.name), name, 0});
    steam_up = true;
    r.fault(*this);

    selling->_check_sold_listings();
    selling->_check_sold_listings();
    selling->_sell_bought_items();
    ASSERT_TRUE(row_of(r.name)) << r.name;
    EXPECT_FALSE(row_of(r.name)->missing_since) << r.name;
    EXPECT_EQ(booked(name).status, "bought") << r.name;
    EXPECT_EQ(db.get_active_listings().size(), 1u) << r.name;
    EXPECT_EQ(state_changes(), 0u) << r.name;
    db.remove_listing(row_of(r.name)->id);
  }
}

// ------------------------------------------------------------------ off the storefront

struct OffStorefrontRow {
  const char* name;
  std::optional<int> ended_status;  // the deal's end in the history; none: no record
  std::chrono::minutes waited;      // after the listing was seen leaving the shop
  bool relisted;
};

class OffStorefrontTest : public SellingTest,
                          public ::testing::WithParamInterface<OffStorefrontRow> {};

TEST_P(OffStorefrontTest, AWaxpeerDealThatFellThroughIsRelistedAtThePlannedPrice) {
  const auto& r = GetParam();
  const auto trade = bought(AK, 5.0);  // planned: 6.50 on waxpeer
  // Lowered twice since it was listed; the item is in Steam throughout.
  wax.add_item({"a1", AK, 4000});
  const auto old_row = db.save_listing(trade, AK, "a1", 4.0, 6.5, "waxpeer");
  steam_has({{"a1", AK}});

  selling->_check_sold_listings();
  ASSERT_TRUE(row_of("a1") && row_of("a1")->seen_active) << r.name;
  ASSERT_TRUE(wax.start_deal("a1"));
  if (r.ended_status) {
    wax.end_deal({{"item_id", "a1"},
                  {"name", AK},
                  {"action", "sell"},
                  {"status", *r.ended_status},
                  {"price", 3760}});
  }
  test::LogCapture logs;
  selling->_check_sold_listings();
  ASSERT_TRUE(row_of("a1") && row_of("a1")->off_market_since) << r.name;
  EXPECT_TRUE(logs.contains("⏳ " + std::string(AK) + " ушёл с витрины waxpeer")) << r.name;
  const auto changes_before = wax.server().state_changes().size();

  clock.advance(r.waited);
  selling->_check_sold_listings();
  const auto row = row_of("a1");
  ASSERT_TRUE(row) << r.name;
  if (!r.relisted) {
    EXPECT_EQ(row->id, old_row) << r.name;
    EXPECT_EQ(wax.server().state_changes().size(), changes_before) << r.name;
    EXPECT_EQ(telegram_count("Deal fell through"), 0u) << r.name;
    return;
  }
  EXPECT_NE(row->id, old_row) << r.name;
  EXPECT_DOUBLE_EQ(row->listed_price, 6.5) << r.name;
  EXPECT_EQ(row->platform, "waxpeer") << r.name;
  EXPECT_EQ(row->seen_active, 0) << r.name;
  EXPECT_EQ(db.get_active_listings().size(), 1u) << r.name;
  ASSERT_EQ(wax.listings().size(), 1u) << r.name;
  EXPECT_EQ(wax.listings()[0].price, 6500) << r.name;
  EXPECT_EQ(booked(AK).status, "bought") << r.name;
  EXPECT_TRUE(logs.contains("♻️ Сделка по " + std::string(AK) + " сорвалась"))
      << r.name;
  EXPECT_EQ(telegram_count("Deal fell through"), 1u) << r.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OffStorefrontTest,
    ::testing::Values(OffStorefrontRow{"no record after 19 minutes waits", {}, 19min, false},
                      OffStorefrontRow{"no record after 20 minutes is relisted", {}, 20min, true},
                      OffStorefrontRow{"a failed deal is relisted at once", 5, 0min, true},
                      OffStorefrontRow{"a delivered deal with the item still here waits", 2, 2h,
                                       false}),
    [](const auto& row) {
      std::string s = row.param.name;
      for (auto& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return s;
    });

// The relist after a broken deal loses its answer and the shop cannot tell: it is booked as
// maybe made in place of the broken row, and never sent a second time.
TEST_F(SellingTest, ARelistAfterABrokenDealWhoseAnswerIsLostIsNeverSentTwice) {
  const auto trade = bought(AK, 5.0, "marketcsgo");  // planned: 6.50 on marketcsgo
  wax.add_item({"a1", AK, 6500});
  mc.add_inventory("a1", AK);
  const auto old_row = db.save_listing(trade, AK, "a1", 6.5, 6.5, "waxpeer");
  steam_has({{"a1", AK}});
  selling->_check_sold_listings();
  ASSERT_TRUE(wax.start_deal("a1"));
  wax.end_deal(
      {{"item_id", "a1"}, {"name", AK}, {"action", "sell"}, {"status", 5}, {"price", 6110}});
  selling->_check_sold_listings();
  ASSERT_TRUE(row_of("a1") && row_of("a1")->off_market_since);

  mc.server().lose_answers("GET", fakes::FakeMarketCSGO::path("/add-to-sale"),
                           fakes::Loss::BadGateway);
  mc.server().script("GET", fakes::FakeMarketCSGO::path("/items"),
                     std::vector<fakes::Reply>(20, fakes::Reply::json(nullptr, 500)));
  selling->_check_sold_listings();
  selling->_check_sold_listings();
  selling->_sell_bought_items();
  EXPECT_EQ(mc.server().count("GET", fakes::FakeMarketCSGO::path("/add-to-sale")), 1u);
  const auto live = db.get_active_listings();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_NE(live[0].id, old_row);
  EXPECT_EQ(live[0].trade_id, trade);
  EXPECT_EQ(live[0].platform, "marketcsgo");
  EXPECT_EQ(live[0].seen_active, 0);
}

TEST_F(SellingTest, AListingNeverSeenOnTheShopIsNeverTakenForGone) {
  const auto trade = bought(AK, 5.0);
  const auto id = db.save_listing(trade, AK, "a1", 6.5, 6.5, "waxpeer");
  steam_has({{"a1", AK}});
  for (int day = 0; day < 3; ++day) {
    selling->_check_sold_listings();
    clock.advance(24h);
  }
  const auto row = row_of("a1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->id, id);
  EXPECT_EQ(row->seen_active, 0);
  EXPECT_FALSE(row->off_market_since);
  EXPECT_EQ(state_changes(), 0u);
}

// ------------------------------------------------------------------ slower jobs

TEST_F(SellingTest, TheConsistencyReportNamesOnlyDifferencesAndChangesNothing) {
  const auto trade = bought(AK, 5.0);
  db.save_listing(trade, AK, "w-both", 6.5, 6.5, "waxpeer");
  db.save_listing(trade, AK, "w-books", 6.5, 6.5, "waxpeer");
  wax.add_item({"w-both", AK, 6500});
  wax.add_item({"w-shop1", AWP, 7000});
  wax.add_item({"w-shop2", AWP, 7000});
  sell = {"waxpeer", "shadowpay"};  // ShadowPay: nothing booked, nothing listed

  test::LogCapture logs;
  const auto rows_before = db.get_active_listings().size();
  selling->_daily_reconcile();
  const std::string report =
      "🔎 Сверка листингов: есть расхождения\n"
      "waxpeer: в БД, но нет на площадке — 1 шт.\n"
      "waxpeer: на площадке, но нет в БД — 2 шт.";
  // One WARNING (the log writes the line breaks escaped).
  EXPECT_TRUE(logs.contains("waxpeer: на площадке, но нет в БД — 2 шт."));
  EXPECT_EQ(telegram_texts(), std::vector<std::string>{report});
  EXPECT_EQ(db.get_active_listings().size(), rows_before);
  EXPECT_EQ(state_changes(), 0u);

  // Books and shops agree: nothing is sent.
  wax.add_item({"w-books", AK, 6500});
  db.save_listing(0, AWP, "w-shop1", 7.0, 7.0, "waxpeer");
  db.save_listing(0, AWP, "w-shop2", 7.0, 7.0, "waxpeer");
  selling->_daily_reconcile();
  EXPECT_TRUE(logs.contains("🔎 Сверка листингов: БД и площадки совпадают"));
  EXPECT_EQ(tg.sent().size(), 1u);
}

TEST_F(SellingTest, AShopThatCannotBeReadIsLeftOutOfTheReport) {
  const auto trade = bought(AK, 5.0);
  db.save_listing(trade, AK, "w-1", 6.5, 6.5, "waxpeer");
  sell = {"waxpeer"};
  wax.server().script("GET", "/v1/list-items-steam",
                      std::vector<fakes::Reply>(8, fakes::Reply::json({{"error", "busy"}}, 500)));
  test::LogCapture logs;
  selling->_daily_reconcile();
  EXPECT_FALSE(logs.contains("в БД, но нет на площадке"));
  EXPECT_TRUE(tg.sent().empty());
}

TEST_F(SellingTest, TheDailyRelistCheckPricesEverySellPlatformInOrder) {
  sell = {"shadowpay", "waxpeer"};
  test::LogCapture logs;
  selling->relist_check();
  EXPECT_TRUE(logs.contains("📊 Ежедневная проверка листингов на лучшую площадку..."));
  EXPECT_EQ(price_loads, (std::vector<std::string>{"shadowpay", "waxpeer"}));
}

TEST_F(SellingTest, ListingTheWholeInventoryGroupsByNameAndSkipsWhatIsListedOrUnpriced) {
  // u1: the user's own AK, which no trade of ours explains; it is never listed.
  steam_has({{"u1", AK}, {"a1", AK}, {"x1", AWP}, {"a2", AK}, {"m1", M4}});
  const auto first = bought(AK, 5.0);
  db.save_assets_before(first, {"u1"});
  const auto second = bought(AK, 5.0);
  db.save_assets_before(second, {"u1", "a1"});
  bought(AWP, 5.0);
  db.save_listing(0, M4, "m1", 50.0, 50.0, "waxpeer");
  wax.add_item({"a1", AK, 0});
  wax.add_item({"a2", AK, 0});
  wax.add_offer({"o1", AK, 8050});
  prices["marketcsgo"] = {{AK, 7.5}, {M4, 40.0}};  // no price for the AWP
  sell = {"waxpeer"};

  test::LogCapture logs;
  selling->check_and_sell_inventory();
  EXPECT_TRUE(logs.contains("Steam инвентарь: 5 предметов"));
  EXPECT_TRUE(logs.contains("Steam инвентарь: 1 предметов не куплено ботом — не выставляю"));
  EXPECT_TRUE(
      logs.contains("⚠️  " + std::string(AWP) + " — нет цены на MarketCSGO, пропускаю"));
  EXPECT_TRUE(
      logs.contains("🏷️  Выставляю " + std::string(AK) + " ×2 за $8.05 на waxpeer"));
  ASSERT_TRUE(row_of("a1") && row_of("a2"));
  EXPECT_EQ(row_of("a1")->trade_id, first);
  EXPECT_EQ(row_of("a2")->trade_id, second);
  EXPECT_FALSE(row_of("u1"));
  EXPECT_EQ(db.get_active_listings().size(), 3u);
  EXPECT_EQ(wax.listings().size(), 2u);
}

// ------------------------------------------------------------------ simulation

TEST_F(SellingTest, InSimulationNothingIsListedMarkedBookedOrReported) {
  cfg.DRY_RUN = true;
  build_trader();
  build_selling();
  // Work for every operation: an unlisted trade with its copy, a sold listing, a listing
  // gone missing, a shop that disagrees with the books, an unlisted Steam item.
  bought(AK, 5.0);
  wax.add_item({"a1", AK, 0});
  const auto gone = bought(AWP, 5.0);
  db.save_listing(gone, AWP, "gone", 6.5, 6.5, "waxpeer");
  wax.add_item({"w-shop", M4, 9000});
  steam_has({{"a1", AK}, {"m1", M4}});
  prices["marketcsgo"] = {{AK, 7.5}, {M4, 9.0}};
  wax.add_offer({"o1", AK, 8000});
  wax.add_offer({"o2", M4, 9000});

  const auto steam_changes = steam.mutations().size();
  selling->_sell_bought_items();
  selling->_check_sold_listings();
  selling->_check_sold_listings();
  selling->_daily_reconcile();
  selling->check_and_sell_inventory();

  EXPECT_EQ(state_changes(), 0u);
  EXPECT_EQ(steam.mutations().size(), steam_changes);
  EXPECT_TRUE(tg.sent().empty());
  const auto rows = db.get_active_listings();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].missing_since);
  EXPECT_EQ(booked(AWP).status, "bought");
}

// ------------------------------------------------------------------ the bot's timer jobs

TEST(SellingJobsTest, TheRelistCheckAndTheReportRunEveryDay) {
  test::TempDir home;
  test::ManualClock clock;
  test::ManualSleeper sleeper(clock);
  config::Config cfg;
  // Start-up runs a scan cycle: nothing may leave this machine.
  for (auto* url : {&cfg.CSFLOAT_API_URL, &cfg.WAXPEER_API_URL, &cfg.SHADOWPAY_API_URL,
                    &cfg.MARKETCSGO_API_URL, &cfg.TELEGRAM_API_URL, &cfg.STEAM_API_URL,
                    &cfg.STEAM_COMMUNITY_URL, &cfg.STEAM_STORE_URL, &cfg.STEAM_LOGIN_URL})
    *url = "http://127.0.0.1:9";
  Bot bot(home.path(), cfg, clock, sleeper);
  ASSERT_EQ(bot.startup(), Bot::Started::Ok);
  const auto now = clock.mono_now();
  EXPECT_EQ(bot.scheduler().next_run("relist_check"), now + 24h);
  EXPECT_EQ(bot.scheduler().next_run("_daily_reconcile"), now + 24h);
}

}  // namespace
}  // namespace corvane::bot::trader_test
