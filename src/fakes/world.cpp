#include "fakes/world.h"

#include <cmath>
#include <fstream>

namespace corvane::fakes {

using nlohmann::json;

World::World(const utils::Clock& clock) : World(clock, ScriptedMarket::Script()) {}

World::World(const utils::Clock& clock, ScriptedMarket::Script script)
    : market(clock, std::move(script)), steam(clock), clock_(clock) {
  // The user's own items: an account is rarely empty, and an empty inventory with listings
  // open is read as a failed read.
  steam.set_inventory(FakeSteam::make_assets(3, 3), FakeSteam::make_descriptions(3));
  steam.set_web_api_key(STEAM_API_KEY);
  steam.add_partner(BUYER_ACCOUNT, BUYER_TOKEN);
  for (const auto& id : steam.inventory_asset_ids())
    known_assets_.insert(id);
  for (FakeServer* server : watching())
    server->before_each([this] { step(); });
}

World::~World() {
  // No request may step a world whose parts are going.
  for (FakeServer* server : watching())
    server->stop();
}

std::vector<FakeServer*> World::watching() {
  return {&market.csfloat.server(),
          &market.waxpeer.server(),
          &market.shadowpay.server(),
          &market.marketcsgo.server(),
          &steam.api(),
          &steam.community()};
}

config::Config World::config(bool dry_run, const std::filesystem::path& home) const {
  config::Config c = market.config(dry_run);
  std::ofstream(home / "account.maFile") << json{
      {"shared_secret", steam.account().shared_secret},
      {"identity_secret",
       steam.account().identity_secret}}.dump();
  c.STEAM_USERNAME = steam.account().username;
  c.STEAM_PASSWORD = utils::Secret(steam.account().password);
  c.STEAM_API_KEY = utils::Secret(STEAM_API_KEY);
  const auto urls = steam.urls();
  c.STEAM_API_URL = urls.API;
  c.STEAM_COMMUNITY_URL = urls.COMMUNITY;
  c.STEAM_STORE_URL = urls.STORE;
  c.STEAM_LOGIN_URL = urls.LOGIN;
  return c;
}

std::vector<World::Delivery> World::deliveries() const {
  std::lock_guard lock(mu_);
  return deliveries_;
}

void World::step() {
  std::lock_guard lock(mu_);
  const auto now = clock_.now();

  // New purchases: their sellers will send them. Both marketplaces keep prices in thousandths.
  const auto arrived = [&](const std::string& name, const char* platform, long long price) {
    Delivery d;
    d.name = name;
    d.buy_platform = platform;
    d.price = static_cast<double>(price) / 1000.0;
    d.bought = now;
    d.refused = refuses_ && refuses_(d.name);
    deliveries_.push_back(d);
  };
  const auto bought = market.waxpeer.purchases();
  for (; waxpeer_seen_ < bought.size(); ++waxpeer_seen_)
    arrived(bought[waxpeer_seen_].name, "waxpeer", bought[waxpeer_seen_].price);
  const auto mc_bought = market.marketcsgo.purchases();
  for (; marketcsgo_seen_ < mc_bought.size(); ++marketcsgo_seen_)
    arrived(mc_bought[marketcsgo_seen_].name, "marketcsgo", mc_bought[marketcsgo_seen_].price);

  std::vector<std::string> inventory;
  bool inventory_read = false;
  for (auto& d : deliveries_) {
    if (d.refused) {
      // The marketplace gives the money back once the seller has let the deal lapse.
      if (money_moves_ && !d.sold && now >= d.bought + seller_delay_) {
        d.sold = true;  // settled: nothing more happens to it
        if (d.buy_platform == "waxpeer")
          market.waxpeer.credit(std::llround(d.price * 1000));
        else
          market.marketcsgo.credit(d.price);
      }
      continue;
    }
    if (d.offer_id.empty() && now >= d.bought + seller_delay_) {
      d.offer_id =
          steam.add_incoming_offer(SELLER_ACCOUNT, {},
                                   json::array({{{"classid", std::to_string(next_classid_++)},
                                                 {"instanceid", "0"},
                                                 {"market_hash_name", d.name}}}));
    }
    if (!d.offer_id.empty() && d.asset_id.empty() && steam.offer_state(d.offer_id) == 3) {
      if (!inventory_read) inventory = steam.inventory_asset_ids();
      inventory_read = true;
      for (const auto& id : inventory) {
        // Two offers may be taken between steps: each item goes to the delivery of its name.
        if (!known_assets_.count(id) && steam.asset_name(id) == d.name) {
          known_assets_.insert(id);
          d.asset_id = id;
          // The hold runs from the trade itself, however late this step noticed it, and ends
          // on a whole second, as the marketplaces report it.
          const auto accepted = steam.offer_accepted_at(d.offer_id).value_or(now);
          d.tradable_at = std::chrono::ceil<std::chrono::seconds>(accepted + TRADE_HOLD);
          // Market.CSGO's account history names the item and its hold once it has arrived.
          if (d.buy_platform == "marketcsgo") {
            const auto epoch_s = [](utils::TimePoint t) {
              return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
            };
            market.marketcsgo.add_history({{"event", "buy"},
                                           {"market_hash_name", d.name},
                                           {"assetid", id},
                                           {"time", epoch_s(d.bought)},
                                           {"settlement", epoch_s(*d.tradable_at)}});
          }
          break;
        }
      }
    }
    if (!d.asset_id.empty() && !d.sellable && d.tradable_at && now >= *d.tradable_at) {
      d.sellable = true;
      FakeShadowPay::Item item;
      item.asset_id = d.asset_id;
      item.name = d.name;
      market.shadowpay.add_item(item);
      market.csfloat.add_inventory(d.asset_id, d.name);
    }
  }

  // CSFloat sales: the buyer takes an offer registered with CSFloat once Steam shows it to him.
  for (const auto& note : market.csfloat.annotations()) {
    const std::string offer_id = note.value("offer_id", "");
    if (settled_annotations_.count(offer_id) || !steam.partner_accepts(offer_id)) continue;
    settled_annotations_.insert(offer_id);
    const auto given = note.value("given_asset_ids", json::array());
    for (const auto& trade : market.csfloat.trades()) {
      const auto asset = trade["contract"]["item"].value("asset_id", "");
      if (given.size() == 1 && given[0] == asset && trade.value("state", "") == "pending") {
        market.csfloat.set_steam_offer(trade.value("id", ""), offer_id, 3, "verified");
        if (money_moves_) {
          const long long cents = trade["contract"].value("price", 0LL);
          market.csfloat.credit(
              std::llround(static_cast<double>(cents) * (1.0 - config::fee_of("csfloat"))));
        }
        for (auto& d : deliveries_) {
          if (d.asset_id == asset) d.sold = true;
        }
      }
    }
  }
}

bool World::buyer_takes(const std::string& platform, const std::string& asset_id) {
  std::lock_guard lock(mu_);
  if (platform == "shadowpay") {
    double price = 0;
    for (const auto& o : market.shadowpay.own_offers())
      if (o.item.asset_id == asset_id) price = o.price;
    if (!market.shadowpay.buy_own_offer(asset_id)) return false;
    // ShadowPay pays what its operation record says: the price less its cut, in cents.
    if (money_moves_) market.shadowpay.credit(std::round(price * 97) / 100);
    // ShadowPay's own trade carries the item to the buyer.
    steam.take_asset(asset_id);
  } else if (platform == "csfloat") {
    if (market.csfloat.buyer_takes(asset_id, FakeCSFloat::OTHER_STEAM_ID).empty()) return false;
    return true;  // the item leaves when the buyer accepts our offer (step)
  } else {
    return false;
  }
  for (auto& d : deliveries_) {
    if (d.asset_id == asset_id) d.sold = true;
  }
  return true;
}

std::vector<std::string> World::state_changes() {
  std::vector<std::string> out;
  for (const auto& r : market.state_changes())
    out.push_back(r.method + " " + r.path);
  for (const auto& m : steam.mutations())
    out.push_back("steam " + m);
  return out;
}

}  // namespace corvane::fakes
