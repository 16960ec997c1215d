#include "bot/delivery.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include "bot/delivery_harness.h"
#include "support/log_capture.h"

namespace corvane::bot::delivery_test {
namespace {

using corvane::test::LogCapture;

// The virtual day: 2027-01-15. Waxpeer purchases at noon fail at 12:30.
constexpr const char* NOON = "2027-01-15 12:00:00";
constexpr long long NOON_UNIX = 1'800'014'400;

json mc_buy(const std::string& name, long long time, std::string asset, long long settlement) {
  return {{"event", "buy"},
          {"market_hash_name", name},
          {"assetid", std::move(asset)},
          {"time", time},
          {"settlement", settlement}};
}

json csf_trade(std::string id, std::string state, std::string asset, std::string name,
               json offer = json::object()) {
  return {{"id", std::move(id)},
          {"state", std::move(state)},
          {"buyer_id", fakes::FakeCSFloat::OWN_STEAM_ID},
          {"seller_id", fakes::FakeCSFloat::OTHER_STEAM_ID},
          {"trade_url", ""},
          {"created_at", "2027-01-15T12:00:05Z"},
          {"steam_offer", std::move(offer)},
          {"contract",
           {{"price", 1000},
            {"item", {{"asset_id", std::move(asset)}, {"market_hash_name", std::move(name)}}}}}};
}

// Steam keeps a received item in context 16 while the trade can be reversed, and hands it
// back in context 2 under a new asset id when that ends.
TEST(DeliveryTradeProtection, TheDeliveryIsFollowedToItsNewIdAndListedOnce) {
  DeliveryHarness h;
  h.at("2027-01-15 12:00:00");
  h.steam.set_trade_protection(std::chrono::days(7));
  h.steam_holds({{"31", AK}});  // the user's own copy
  const auto ours = h.db.save_trade(opportunity(AK, 10.0, "waxpeer", "1", "waxpeer"));
  h.tracker->record_assets_before(ours, AK);
  const json item = {{"classid", "9900"}, {"instanceid", "0"}, {"market_hash_name", AK}};
  const auto received = h.steam.receive(json::array({item}));
  ASSERT_EQ(h.steam.protected_asset_ids(), received);

  h.tracker->_check_pending_deliveries();
  EXPECT_EQ(h.status(ours), "bought");
  EXPECT_EQ(h.column(ours, "asset_id"), received[0]);
  // A later purchase of the same skin, while ours is still protected (without a purchase
  // time, so that it is never failed for lateness).
  const auto later = h.trade(AK, "waxpeer", std::nullopt);
  h.tracker->record_assets_before(later, AK);

  h.build_selling()._sell_bought_items();
  EXPECT_TRUE(h.wax.listings().empty()) << "protected and within the hold";

  h.at("2027-01-22 13:00:00");
  h.tracker->_check_pending_deliveries();
  EXPECT_EQ(h.status(later), "pending") << "our moved copy is not the later purchase's delivery";
  const auto now_ids = h.steam.inventory_asset_ids();
  ASSERT_EQ(now_ids.size(), 2u);
  const std::string moved = now_ids[1];
  EXPECT_NE(moved, received[0]);
  EXPECT_TRUE(h.steam.protected_asset_ids().empty());
  EXPECT_EQ(h.column(ours, "asset_id"), moved);

  h.wax.add_item({moved, AK, 0});
  h.wax.add_item({"31", AK, 0});
  h.selling->_sell_bought_items();
  h.selling->_sell_bought_items();
  ASSERT_EQ(h.wax.listings().size(), 1u);
  const auto rows = h.db.get_active_listings();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].asset_id, moved);
  EXPECT_EQ(rows[0].trade_id, ours);
  EXPECT_EQ(h.status(ours), "bought");
}

// A purchase the seller takes back while it is protected: gone from both contexts before it
// was ever listed. Not a sale: failed, noted, and the user is told.
TEST(DeliveryTradeProtection, AReversedPurchaseFailsAfterTwoPassesAndTheUserIsTold) {
  DeliveryHarness h;
  h.at("2027-01-15 12:00:00");
  h.steam.set_trade_protection(std::chrono::days(7));
  h.steam_holds({{"31", AWP}});
  const auto id = h.db.save_trade(opportunity(AK, 10.0, "waxpeer", "1", "waxpeer"));
  h.tracker->record_assets_before(id, AK);
  const json item = {{"classid", "9900"}, {"instanceid", "0"}, {"market_hash_name", AK}};
  const auto received = h.steam.receive(json::array({item}));
  h.tracker->_check_pending_deliveries();
  ASSERT_EQ(h.status(id), "bought");
  auto& selling = h.build_selling();
  selling._sell_bought_items();

  ASSERT_TRUE(h.steam.reverse_protected(received[0]));
  LogCapture logs;
  selling._sell_bought_items();
  EXPECT_EQ(h.status(id), "bought") << "one read may leave items out";
  EXPECT_TRUE(h.telegram_texts().empty());
  selling._sell_bought_items();
  EXPECT_EQ(h.status(id), "failed");
  EXPECT_NE(h.column(id, "notes").value_or("").find("трейд отозван"), std::string::npos);
  EXPECT_TRUE(
      logs.contains(std::string("↩️ ") + AK + ": предмет исчез из Steam до выставления"));
  ASSERT_EQ(h.telegram_texts().size(), 1u);
  EXPECT_NE(h.telegram_texts()[0].find("Purchase reversed"), std::string::npos);
  EXPECT_TRUE(h.wax.listings().empty());
  EXPECT_TRUE(h.db.get_active_listings().empty());
  // Failed trades are not restored by the copies of another name.
  h.cycle();
  EXPECT_EQ(h.status(id), "failed");
}

// CSFloat's record of a purchase names the seller's asset id, not the new one Steam gives the
// buyer: once the trade is reversed, that record must not bring it back every other cycle.
TEST(DeliveryTradeProtection, AReversedCsfloatPurchaseStaysFailed) {
  DeliveryHarness h;
  h.at("2027-01-15 12:00:00");
  h.steam.set_trade_protection(std::chrono::days(7));
  h.steam_holds({{"31", AWP}});
  const auto id = h.trade(AK, "csfloat", NOON);
  h.tracker->record_assets_before(id, AK);
  h.csf.add_trade(csf_trade("5", "verified", "seller-5", AK));
  const json item = {{"classid", "9900"}, {"instanceid", "0"}, {"market_hash_name", AK}};
  const auto received = h.steam.receive(json::array({item}));
  h.at("2027-01-15 12:10:00");
  h.cycle();
  ASSERT_EQ(h.status(id), "bought");
  auto& selling = h.build_selling();
  selling._sell_bought_items();
  ASSERT_EQ(h.column(id, "asset_id"), received[0]) << "follows Steam's copy";

  ASSERT_TRUE(h.steam.reverse_protected(received[0]));
  for (int cycle = 0; cycle < 8; ++cycle) {
    h.cycle();
    selling._sell_bought_items();
    if (cycle > 0) {
      EXPECT_EQ(h.status(id), "failed") << "cycle " << cycle;
    }
  }
  EXPECT_EQ(h.telegram_texts().size(), 1u) << "told once that it was reversed";
  EXPECT_TRUE(h.db.get_active_listings().empty());
}

TEST(DeliveryConverters, PurchaseTimeAndTradableDate) {
  struct Row {
    const char* name;
    std::optional<std::string> bought_at;
    long long unix_ts;
  } rows[] = {
      {"stored form", "2027-01-15 12:00:00", NOON_UNIX},
      {"ISO form", "2027-01-15T12:00:00", NOON_UNIX},
      {"missing", std::nullopt, 0},
      {"empty", "", 0},
      {"not a date", "yesterday", 0},
  };
  for (const Row& row : rows) {
    const auto t = _delivery_since_ts(row.bought_at);
    EXPECT_EQ(t.unix_ts, row.unix_ts) << row.name;
    EXPECT_EQ(t.time.has_value(), row.unix_ts != 0) << row.name;
  }

  DeliveryHarness h;
  const auto id = h.trade(AK, "marketcsgo", NOON, "bought");
  struct Tradable {
    const char* name;
    std::optional<long long> unix_ts;
    std::optional<std::string> stored;
  } tradables[] = {
      {"missing", std::nullopt, std::nullopt},
      {"zero", 0, std::nullopt},
      {"beyond any date", 400'000'000'000LL, std::nullopt},
      {"a week after noon", NOON_UNIX + 7 * 86400, "2027-01-22T12:00:00"},
  };
  for (const Tradable& row : tradables) {
    _save_tradable(h.db, id, row.unix_ts);
    EXPECT_EQ(h.column(id, "tradable_at"), row.stored) << row.name;
  }
}

TEST(SteamInventoryViews, MergeReadsAndNormaliseNames) {
  DeliveryHarness h;
  h.steam_holds({{"11", "AK-47 |  Redline (Field-Tested) "},
                 {"12", "AK-47\u00a0| Redline (Field-Tested)"},
                 {"13", "   "},
                 {"14", AWP}});
  // The first read leaves the second Redline out; the second read sees it.
  const std::string path = "/inventory/" + h.steam.account().steam_id + "/730/2";
  json partial = {{"success", 1},
                  {"total_inventory_count", 1},
                  {"assets", json::array({{{"appid", 730},
                                           {"contextid", "2"},
                                           {"assetid", "11"},
                                           {"classid", "5000000"},
                                           {"instanceid", "0"},
                                           {"amount", "1"}}})},
                  {"descriptions", json::array()}};
  auto full = fakes::FakeSteam::make_descriptions(4);
  partial["descriptions"].push_back(full[0]);
  partial["descriptions"][0]["market_hash_name"] = "AK-47 |  Redline (Field-Tested) ";
  h.steam.community().script("GET", path, {fakes::Reply::json(partial)});
  // Received in a trade that can still be reversed: ours, in context 16.
  h.steam_holds({{"15", AK}}, true);

  const auto by_name = h.views->_get_steam_inventory_by_name();
  ASSERT_TRUE(by_name);
  EXPECT_EQ(by_name->size(), 2u);  // the blank name is left out
  EXPECT_EQ(by_name->at(AK), (std::vector<std::string>{"11", "15", "12"}));
  EXPECT_EQ(by_name->at(AWP), (std::vector<std::string>{"14"}));
  const auto ids = h.views->_get_steam_asset_ids();
  EXPECT_EQ(ids, (std::set<std::string>{"11", "12", "13", "14", "15"}));

  h.steam_holds({});
  h.steam_holds({}, true);
  EXPECT_FALSE(h.views->_get_steam_inventory_by_name()) << "every read empty";
  h.steam.expire_sessions();
  h.steam_holds({{"11", AK}});
  EXPECT_FALSE(h.views->_get_steam_inventory_by_name()) << "logged out";
  SteamInventoryViews no_client([] { return nullptr; });
  EXPECT_FALSE(no_client._get_steam_asset_ids()) << "no client";
}

// Purchases whose platform gives no usable status, decided by counting copies in Steam.
TEST(DeliverySteamFallback, OnlyUnexplainedCopiesCount) {
  struct Row {
    const char* name;
    int bought_before;       // earlier delivered purchases of the name
    bool mc_delivers_first;  // a Market.CSGO purchase of the name, confirmed by its history
    int waxpeer_pending;     // Waxpeer purchases of the name, in this order
    int copies;              // copies in Steam
    std::vector<std::string> waxpeer_after;
  } rows[] = {
      {"one copy, two purchases: the first takes it", 0, false, 2, 1, {"bought", "pending"}},
      {"two copies, two purchases", 0, false, 2, 2, {"bought", "bought"}},
      {"own copy explained by a bought trade", 1, false, 1, 1, {"pending"}},
      {"one unexplained beside an explained one", 1, false, 1, 2, {"bought"}},
      {"a copy the platform confirmed is not credited again", 0, true, 1, 1, {"pending"}},
  };
  for (const Row& row : rows) {
    DeliveryHarness h;
    h.at("2027-01-15 12:05:00");
    for (int i = 0; i < row.bought_before; ++i)
      h.trade(AK, "waxpeer", "2027-01-10 10:00:00", "bought");
    std::int64_t mc = 0;
    if (row.mc_delivers_first) {
      mc = h.trade(AK, "marketcsgo", NOON);
      h.mc.add_history(mc_buy(AK, NOON_UNIX + 30, "41000000001", NOON_UNIX + 7 * 86400));
    }
    std::vector<std::int64_t> wax;
    h.steam_copies(AK, 0);  // read at purchase: no copy of the name yet
    for (int i = 0; i < row.waxpeer_pending; ++i) {
      wax.push_back(h.trade(AK, "waxpeer", NOON));
      h.tracker->record_assets_before(wax.back(), AK);
    }
    h.steam_copies(AK, row.copies);

    LogCapture logs;
    h.tracker->_check_pending_deliveries();
    for (size_t i = 0; i < wax.size(); ++i)
      EXPECT_EQ(h.status(wax[i]), row.waxpeer_after[i]) << row.name << ", purchase " << i;
    if (mc) {
      EXPECT_EQ(h.status(mc), "bought") << row.name;
      EXPECT_EQ(h.column(mc, "asset_id"), "41000000001") << row.name;
      EXPECT_EQ(h.column(mc, "tradable_at"), "2027-01-22T12:00:00") << row.name;
      EXPECT_TRUE(logs.contains(std::string("✅ Доставка подтверждена (marketcsgo): ") + AK))
          << row.name;
    }
    EXPECT_EQ(logs.contains(std::string("✅ Доставка подтверждена (Steam-фолбек): ") + AK),
              row.waxpeer_after[0] == "bought")
        << row.name;
    // A delivery found by counting holds its copy from then on: no two trades share one.
    std::set<std::string> held;
    for (auto id : wax) {
      const auto asset = h.column(id, "asset_id");
      EXPECT_EQ(asset.has_value(), h.status(id) == "bought") << row.name;
      if (asset) {
        EXPECT_TRUE(held.insert(*asset).second) << row.name;
      }
    }
  }
}

// Copies of one name differ: only a copy that reached Steam after the purchase is its delivery.
TEST(DeliverySteamFallback, CopiesTheUserHadAtPurchaseAreNeverTheDelivery) {
  struct Row {
    const char* name;
    bool recorded;    // the copies at purchase time were read and stored
    int copies_then;  // copies of the name in Steam when it was bought
    int copies_now;
    const char* after;
    std::optional<std::string> asset;
  } rows[] = {
      {"the user's own copy only", true, 1, 1, "pending", std::nullopt},
      {"a copy arrived beside the user's", true, 1, 2, "bought", "41000000002"},
      {"Steam unreadable at purchase: the one copy may be the user's", false, 1, 1, "pending",
       std::nullopt},
  };
  for (const Row& row : rows) {
    DeliveryHarness h;
    h.at("2027-01-15 12:00:00");
    h.steam_copies(AK, row.copies_then);
    const auto id = h.trade(AK, "waxpeer", NOON);
    auto client = h.client;
    if (!row.recorded) h.client = nullptr;  // no Steam session at that moment
    h.tracker->record_assets_before(id, AK);
    h.client = client;
    h.steam_copies(AK, row.copies_now);
    h.at("2027-01-15 12:10:00");
    h.cycle();
    EXPECT_EQ(h.status(id), row.after) << row.name;
    EXPECT_EQ(h.column(id, "asset_id"), row.asset) << row.name;
  }
}

// Without the copies of the purchase time on record (Steam unreadable then, or a purchase
// recovered at start-up), only a copy the platform named or one that came after the first
// look is the delivery; a copy that may be the user's own is waited out, not failed on.
TEST(DeliverySteamFallback, WithoutASnapshotOnlyANamedOrLaterCopyIsTheDelivery) {
  struct Row {
    const char* name;
    std::optional<std::string> reported;  // the asset id the platform gave at recovery
    const char* first;                    // after the first look
    const char* overdue;                  // past the deadline, nothing new
    const char* arrived;                  // after a further copy arrived
  } rows[] = {
      {"nothing named", std::nullopt, "pending", "pending", "bought"},
      {"the platform named the new copy", "41000000002", "bought", "bought", "bought"},
      {"the platform named a copy not in Steam", "77", "pending", "pending", "bought"},
  };
  for (const Row& row : rows) {
    DeliveryHarness h;
    h.at("2027-01-15 12:00:00");
    h.steam_copies(AK, row.reported == "41000000002" ? 2 : 1);  // 41000000001: the user's own
    const auto id = h.trade(AK, "waxpeer", NOON);
    if (row.reported) h.db.save_asset_id(id, *row.reported);
    h.at("2027-01-15 12:10:00");
    h.cycle();
    EXPECT_EQ(h.status(id), row.first) << row.name;
    EXPECT_NE(h.column(id, "asset_id"), "41000000001") << row.name;

    h.at("2027-01-15 13:00:00");
    LogCapture logs;
    h.cycle();
    EXPECT_EQ(h.status(id), row.overdue) << "never failed on the user's copy: " << row.name;
    EXPECT_TRUE(h.telegram_texts().empty()) << row.name;

    h.steam_copies(AK, 3);
    h.cycle();
    EXPECT_EQ(h.status(id), row.arrived) << row.name;
    // Steam's id of the copy, not the platform's name for it.
    EXPECT_EQ(h.column(id, "asset_id"), "41000000002") << row.name;
  }
}

TEST(DeliveryReconcile, AFailedTradeIsNotRestoredWithACopyTheUserAlreadyHad) {
  DeliveryHarness h;
  h.at("2027-01-15 12:00:00");
  h.steam_copies(AK, 1);
  const auto id = h.trade(AK, "waxpeer", NOON);
  h.tracker->record_assets_before(id, AK);
  h.db.mark_trade_failed(id);
  h.at("2027-01-15 13:00:00");
  h.tracker->_reconcile_failed_trades();
  EXPECT_EQ(h.status(id), "failed") << "the only copy was there before the purchase";

  h.steam_copies(AK, 2);  // the seller's late delivery
  h.tracker->_reconcile_failed_trades();
  EXPECT_EQ(h.status(id), "bought");
  EXPECT_EQ(h.column(id, "asset_id"), "41000000002");
}

TEST(DeliverySteamFallback, TradeProtectedCopyIsADelivery) {
  DeliveryHarness h;
  h.steam_copies(AK, 0);
  const auto id = h.trade(AK, "waxpeer", NOON);
  h.tracker->record_assets_before(id, AK);
  h.steam_holds({{"77", AK}}, true);
  h.at("2027-01-15 12:40:00");  // past the deadline: only the protected copy saves it
  h.cycle();
  EXPECT_EQ(h.status(id), "bought");
}

TEST(DeliveryDeadline, PerPlatformWindowPlusGrace) {
  struct Row {
    const char* platform;
    const char* last_pending;  // one second before the deadline
    const char* deadline;
    long long elapsed;  // minutes in the log line
    int window;         // minutes in the notice
  } rows[] = {
      {"waxpeer", "2027-01-15 12:29:59", "2027-01-15 12:30:00", 30, 15},
      {"shadowpay", "2027-01-15 12:54:59", "2027-01-15 12:55:00", 55, 40},
      {"bitskins", "2027-01-15 12:44:59", "2027-01-15 12:45:00", 45, 30},  // no adapter
  };
  for (const Row& row : rows) {
    DeliveryHarness h;
    const auto id = h.trade(AWP, row.platform, NOON);
    h.steam_copies(AK, 1);  // readable, no copy of the purchase
    h.at(row.last_pending);
    h.cycle();
    EXPECT_EQ(h.status(id), "pending") << row.platform;
    EXPECT_TRUE(h.telegram_texts().empty()) << row.platform;

    h.at(row.deadline);
    LogCapture logs;
    h.cycle();
    EXPECT_EQ(h.status(id), "failed") << row.platform;
    EXPECT_TRUE(logs.contains(
        fmt::format("❌ Покупка не доставлена за {} мин: {} ({})", row.elapsed, AWP, row.platform)))
        << row.platform;
    ASSERT_EQ(h.telegram_texts().size(), 1u) << row.platform;
    const auto text = h.telegram_texts()[0];
    EXPECT_NE(text.find("Purchase not delivered"), std::string::npos) << row.platform << text;
    EXPECT_NE(text.find(fmt::format("did not send it within {} min", row.window)),
              std::string::npos)
        << row.platform << text;
    // A failed purchase without a copy in Steam is not restored by the same cycle.
    h.cycle();
    EXPECT_EQ(h.status(id), "failed") << row.platform;
  }
}

TEST(DeliveryPlatformVerdicts, CsfloatTradeRecords) {
  DeliveryHarness h;
  const auto running = h.trade(AK, "csfloat", NOON);
  const auto refused = h.trade(AWP, "csfloat", NOON);
  const auto missing = h.trade("M4A4 | Howl (Field-Tested)", "csfloat", NOON);
  const auto undated = h.trade("Glock-18 | Fade (Factory New)", "csfloat", std::nullopt);
  h.csf.add_trade(csf_trade("1", "pending", "51", AK, {{"id", "7"}, {"state", 2}}));
  h.csf.add_trade(csf_trade("2", "cancelled", "52", AWP));
  h.steam_copies(AK, 0);

  h.at("2027-01-15 18:14:59");
  h.cycle();
  EXPECT_EQ(h.status(running), "pending");
  EXPECT_EQ(h.status(refused), "failed");
  EXPECT_EQ(h.status(missing), "pending") << "not_found before 375 minutes";
  ASSERT_EQ(h.telegram_texts().size(), 1u);
  EXPECT_NE(h.telegram_texts()[0].find("the marketplace marked the trade as failed"),
            std::string::npos);

  h.at("2027-01-16 06:00:00");  // long past every deadline
  LogCapture logs;
  h.cycle();
  EXPECT_EQ(h.status(running), "pending") << "a running purchase is never late";
  EXPECT_EQ(h.status(undated), "pending") << "no purchase time, no deadline";
  EXPECT_EQ(h.status(missing), "failed");
  EXPECT_TRUE(
      logs.contains("❌ csfloat: покупки нет в истории за 1080 мин: M4A4 | Howl (Field-Tested)"));
  ASSERT_EQ(h.telegram_texts().size(), 2u);
  EXPECT_NE(h.telegram_texts()[1].find("missing from the marketplace history for 1080 min"),
            std::string::npos)
      << h.telegram_texts()[1];
  EXPECT_EQ(h.status(refused), "failed") << "the platform's failure is not reconciled away";
}

TEST(DeliveryUnreadableSteam, UnknownPurchasesWaitAndWarnEveryCycle) {
  DeliveryHarness h;
  const auto late = h.trade(AK, "waxpeer", NOON);
  const auto in_shop = h.trade(AWP, "waxpeer", NOON);
  const auto refused = h.trade("M4A4 | Howl (Field-Tested)", "csfloat", NOON);
  h.wax.add_item({"61", AWP, 0});
  h.csf.add_trade(csf_trade("3", "failed", "", "M4A4 | Howl (Field-Tested)"));
  h.steam.expire_sessions();

  h.at("2027-01-15 13:00:00");
  for (int cycle = 0; cycle < 2; ++cycle) {
    LogCapture logs;
    h.cycle();
    EXPECT_EQ(h.status(late), "pending") << "cycle " << cycle;
    EXPECT_TRUE(logs.contains(std::string(AK) +
                              ": срок вышел, но Steam-инвентарь недоступен — проверю позже"))
        << "cycle " << cycle;
    h.clock.advance(std::chrono::minutes(10));
  }
  EXPECT_EQ(h.status(in_shop), "bought") << "the buy platform's inventory stands in for Steam";
  EXPECT_EQ(h.status(refused), "failed") << "a platform's failure needs no Steam";
  EXPECT_EQ(h.telegram_texts().size(), 1u);
}

TEST(DeliveryErrors, OneTradeFailingDoesNotStopTheNext) {
  DeliveryHarness h;
  h.steam_copies(AWP, 0);
  const auto raising = h.trade(AWP, "rawmarket", NOON);
  h.tracker->record_assets_before(raising, AWP);
  const auto mc = h.trade(AK, "marketcsgo", NOON);
  h.mc.add_history(mc_buy(AK, NOON_UNIX + 30, "71", NOON_UNIX + 7 * 86400));
  h.steam_copies(AWP, 1);
  h.at("2027-01-15 12:10:00");
  LogCapture logs;
  h.tracker->_check_pending_deliveries();
  EXPECT_TRUE(logs.contains("malformed number in the history"));
  EXPECT_EQ(h.status(raising), "bought") << "a status error counts as unknown: Steam decides";
  EXPECT_EQ(h.status(mc), "bought");
  EXPECT_EQ(h.column(mc, "asset_id"), "71");
}

TEST(DeliveryReconcile, SurplusCopiesRestoreTheOldestFailedTrades) {
  DeliveryHarness h;
  h.at("2027-01-15 13:00:00");
  // Stored out of age order: the oldest is the second row.
  const auto middle = h.trade(AK, "waxpeer", "2027-01-14 09:00:00", "failed");
  const auto oldest = h.trade(AK, "waxpeer", "2027-01-13 09:00:00", "failed");
  const auto newest = h.trade(AK, "waxpeer", "2027-01-15 09:00:00", "failed");
  h.trade(AK, "waxpeer", "2027-01-12 09:00:00", "bought");
  h.trade(AK, "waxpeer", "2027-01-12 10:00:00", "bought");
  h.steam_copies(AK, 4);

  LogCapture logs;
  h.tracker->_reconcile_failed_trades();
  EXPECT_EQ(h.status(oldest), "bought");
  EXPECT_EQ(h.status(middle), "bought");
  EXPECT_EQ(h.status(newest), "failed");
  EXPECT_EQ(h.column(oldest, "delivered_at"), "2027-01-13 09:00:00");
  EXPECT_FALSE(h.column(oldest, "asset_id"));
  EXPECT_TRUE(logs.contains(
      std::string("♻️ Восстановлена сделка (предмет найден в "
                  "Steam): ") +
      AK));
  ASSERT_EQ(h.telegram_texts().size(), 2u);
  EXPECT_NE(h.telegram_texts()[0].find("the item was found in Steam"), std::string::npos);

  // The books now explain all four copies: nothing more comes back.
  h.tracker->_reconcile_failed_trades();
  EXPECT_EQ(h.status(newest), "failed");
}

TEST(DeliveryReconcile, PlatformVerdictComesFirst) {
  DeliveryHarness h;
  h.at("2027-01-15 13:00:00");
  const auto refused = h.trade(AWP, "csfloat", NOON, "failed");
  const auto confirmed = h.trade(AK, "marketcsgo", NOON, "failed");
  h.csf.add_trade(csf_trade("4", "cancelled", "", AWP));
  h.mc.add_history(mc_buy(AK, NOON_UNIX + 30, "81", NOON_UNIX + 7 * 86400));
  h.steam_holds({{"91", AWP}, {"92", AWP}});

  LogCapture logs;
  h.tracker->_reconcile_failed_trades();
  EXPECT_EQ(h.status(refused), "failed") << "never restored by the Steam count";
  EXPECT_EQ(h.status(confirmed), "bought");
  EXPECT_EQ(h.column(confirmed, "asset_id"), "81");
  EXPECT_EQ(h.column(confirmed, "tradable_at"), "2027-01-22T12:00:00");
  EXPECT_EQ(h.column(confirmed, "delivered_at"), NOON);
  EXPECT_TRUE(logs.contains(
      std::string(
          "♻️ Восстановлена сделка (marketcsgo подтверждает "
          "доставку): ") +
      AK));
  ASSERT_EQ(h.telegram_texts().size(), 1u);
  EXPECT_NE(h.telegram_texts()[0].find("marketcsgo confirms delivery"), std::string::npos);
}

// A copy of a skin turning up weeks after a failed purchase is the user's own, not ours.
// A reversed trade names the copy that left Steam; the platform's record of that same copy
// must not bring it back every cycle (restored, gone again, failed again, the user told twice).
TEST(DeliveryReconcile, TheCopyThatLeftSteamDoesNotRestoreItsTrade) {
  DeliveryHarness h;
  h.at("2027-01-15 13:00:00");
  const auto reversed = h.trade(AK, "marketcsgo", NOON, "failed");
  h.db.save_asset_id(reversed, "81");
  const auto other = h.trade(AWP, "marketcsgo", NOON, "failed");
  h.db.save_asset_id(other, "70");
  h.mc.add_history(mc_buy(AK, NOON_UNIX + 30, "81", NOON_UNIX + 7 * 86400));
  h.mc.add_history(mc_buy(AWP, NOON_UNIX + 30, "82", NOON_UNIX + 7 * 86400));

  h.tracker->_reconcile_failed_trades();
  EXPECT_EQ(h.status(reversed), "failed");
  EXPECT_EQ(h.status(other), "bought") << "another copy is a delivery";
  EXPECT_EQ(h.telegram_texts().size(), 1u);
}

TEST(DeliveryReconcile, SteamCountRestoresOnlyRecentPurchases) {
  struct Row {
    const char* name;
    std::optional<std::string> bought_at;
    const char* after;
  } rows[] = {
      {"13 days old", "2027-01-02 13:00:01", "bought"},
      {"15 days old", "2026-12-31 13:00:00", "failed"},
      {"no purchase time", std::nullopt, "failed"},
  };
  for (const Row& row : rows) {
    DeliveryHarness h;
    h.at("2027-01-15 13:00:00");
    const auto id = h.trade(AK, "waxpeer", row.bought_at, "failed");
    h.steam_copies(AK, 1);
    h.tracker->_reconcile_failed_trades();
    EXPECT_EQ(h.status(id), row.after) << row.name;
  }
}

TEST(DeliveryDryRun, NothingReadMovedOrSent) {
  DeliveryHarness h(true);
  const auto pending = h.trade(AK, "marketcsgo", NOON);
  const auto failed = h.trade(AWP, "csfloat", NOON, "failed");
  h.mc.add_history(mc_buy(AK, NOON_UNIX + 30, "71", 0));
  h.csf.add_trade(csf_trade("5", "verified", "72", AWP));
  h.steam_copies(AK, 3);
  h.at("2027-01-16 12:00:00");
  const size_t steam_before = h.steam_requests();
  const size_t markets_before = h.all_requests();
  const size_t telegram_before = h.tg.sent().size();

  h.cycle();
  EXPECT_EQ(h.steam_requests(), steam_before);
  EXPECT_EQ(h.all_requests(), markets_before);
  EXPECT_EQ(h.tg.sent().size(), telegram_before);
  EXPECT_EQ(h.status(pending), "pending");
  EXPECT_EQ(h.status(failed), "failed");

  h.rebuild(false);  // the same books in live mode do move: the setup was not inert
  h.cycle();
  EXPECT_EQ(h.status(pending), "bought");
  EXPECT_EQ(h.status(failed), "bought");
}

}  // namespace
}  // namespace corvane::bot::delivery_test
