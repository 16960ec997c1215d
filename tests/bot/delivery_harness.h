#pragma once

#include <SQLiteCpp/Statement.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bot/delivery.h"
#include "bot/selling.h"
#include "bot/steam_inventory.h"
#include "bot/trader_harness.h"
#include "community/client.h"
#include "fakes/steam_fake.h"

namespace corvane::bot::delivery_test {

using namespace trader_test;
using Items = std::vector<std::pair<std::string, std::string>>;  // asset id, market name

// A marketplace whose purchase-status reading raises, as an answer with a malformed number can.
class RaisingAdapter final : public platforms::MarketplaceAdapter {
 public:
  std::string platform_key() const override { return "rawmarket"; }
  bool has_key() const override { return true; }
  platforms::PurchaseStatus get_purchase_status(const std::string&, long long) override {
    throw std::runtime_error("malformed number in the history");
  }
};

// The trader harness (four marketplaces, Telegram, a real database, virtual time) plus a fake
// Steam with a logged-in client, the inventory views over it and a delivery tracker.
class DeliveryHarness : public TraderHarness {
 public:
  explicit DeliveryHarness(bool dry_run = false) : steam(clock) {
    clock.advance(std::chrono::seconds(17));  // clear of a Steam Guard code step
    write_settings({{"LANG", "en"}});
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
    platforms.emplace("rawmarket", std::make_unique<RaisingAdapter>());
    views.emplace([this] { return client; });
    rebuild(dry_run);
  }

  void rebuild(bool dry_run) {
    cfg.DRY_RUN = dry_run;
    tracker.emplace(db, platforms, cfg, telegram->error_notice(), *views);
  }

  // A selling pipeline over the same books, Steam and marketplaces.
  SellingPipeline& build_selling() {
    selling.emplace(
        SellingPipeline::Deps{db, platforms, cfg, settings, [this] { return sell; }, *trader,
                              [this](const std::string& p) { return prices[p]; }, *telegram, clock,
                              sleeper, *views, [this] { return client; }});
    return *selling;
  }

  // The user's CS2 inventory on Steam, in this order; `trade_protected`: the items received in
  // trades that can still be reversed (context 16).
  void steam_holds(const Items& items, bool trade_protected = false) {
    auto descriptions = fakes::FakeSteam::make_descriptions(static_cast<int>(items.size()));
    nlohmann::json assets = nlohmann::json::array();
    for (size_t i = 0; i < items.size(); ++i) {
      descriptions[i]["market_hash_name"] = items[i].second;
      descriptions[i]["name"] = items[i].second;
      assets.push_back({{"appid", 730},
                        {"contextid", trade_protected ? "16" : "2"},
                        {"assetid", items[i].first},
                        {"classid", descriptions[i]["classid"]},
                        {"instanceid", descriptions[i]["instanceid"]},
                        {"amount", "1"}});
    }
    if (trade_protected) {
      steam.set_protected_inventory(assets, descriptions);
    } else {
      steam.set_inventory(assets, descriptions);
    }
  }
  // `n` copies of `name` with asset ids from `first` up, after an unrelated item, so that the
  // inventory reads as readable even when `n` is 0.
  void steam_copies(const std::string& name, int n, long long first = 41000000001) {
    Items items{{"40999999999", "Sticker | Unrelated"}};
    for (int i = 0; i < n; ++i)
      items.emplace_back(std::to_string(first + i), name);
    steam_holds(items);
  }

  // A trade as the trader books it, then its purchase time set (none: NULL) and its status.
  std::int64_t trade(const std::string& name, const std::string& platform,
                     std::optional<std::string> bought_at, const std::string& status = "pending") {
    const auto id = db.save_trade(opportunity(name, 10.0, platform, std::nullopt), status);
    auto conn = db.get_conn();
    SQLite::Statement st(conn, "UPDATE trades SET bought_at = ? WHERE id = ?");
    if (bought_at) {
      st.bind(1, *bought_at);
    } else {
      st.bind(1);
    }
    st.bind(2, id);
    st.exec();
    return id;
  }
  std::optional<std::string> column(std::int64_t id, const std::string& col) {
    auto conn = db.get_conn();
    SQLite::Statement st(conn, "SELECT " + col + " FROM trades WHERE id = ?");
    st.bind(1, id);
    if (!st.executeStep() || st.getColumn(0).isNull()) return std::nullopt;
    return st.getColumn(0).getString();
  }
  std::string status(std::int64_t id) { return column(id, "status").value_or("?"); }

  // The wall clock at a stored stamp ("2027-01-15 12:30:00").
  void at(const std::string& stamp) { clock.set_wall(*core::parse_timestamp(stamp)); }

  // One cycle's two passes, in the cycle's order.
  void cycle() {
    tracker->_check_pending_deliveries();
    tracker->_reconcile_failed_trades();
  }

  size_t steam_requests() {
    return steam.api().requests().size() + steam.community().requests().size() +
           steam.store().requests().size() + steam.login_site().requests().size();
  }

  fakes::FakeSteam steam;
  std::shared_ptr<community::SteamClient> client;
  std::optional<SteamInventoryViews> views;
  std::optional<DeliveryTracker> tracker;
  std::vector<std::string> sell{"waxpeer"};
  std::map<std::string, SellingPipeline::PriceMap> prices;
  std::optional<SellingPipeline> selling;
};

}  // namespace corvane::bot::delivery_test
