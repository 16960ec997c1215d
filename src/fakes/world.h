#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config.h"
#include "fakes/scripted_market.h"
#include "fakes/steam_fake.h"
#include "utils/clock.h"

namespace corvane::fakes {

// The marketplaces, Steam and Telegram as one small world around the bot, moving in the given
// clock's time. What happens between them, and not through our requests, is done by step():
//  - a Waxpeer or Market.CSGO purchase is sent by its seller as a Steam trade offer after
//    `seller_delay`; Market.CSGO's history records the item once it has arrived;
//  - an accepted offer puts the item into the Steam inventory; once the trade hold, counted
//    from Steam's acceptance, ends the marketplaces see it among the user's sellable items;
//  - a buyer takes a listing when a test says so (buyer_takes); ShadowPay's trade then takes
//    the item out of Steam, while a CSFloat sale waits for the offer our process sends to the
//    buyer's trade link: once its confirmation is allowed the buyer accepts it, and CSFloat
//    records the offer and verifies the sale.
// Every marketplace and Steam acts on that first, before it answers a request: what a service
// shows follows the clock, never the moment a thread of the test got to run.
class World {
 public:
  static constexpr const char* SELLER_ACCOUNT = "58112233";  // account id of the Waxpeer seller
  static constexpr const char* BUYER_ACCOUNT = "1";  // the trade link CSFloat hands over names it
  static constexpr const char* BUYER_TOKEN = "t";
  static constexpr const char* STEAM_API_KEY = "FAKE-WEB-API-KEY-0123456789";

  explicit World(const utils::Clock& clock);
  World(const utils::Clock& clock, ScriptedMarket::Script script);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  ScriptedMarket market;
  FakeSteam steam;

  // Every service address, key and the Steam account, as the bot reads them; the maFile is
  // written into `home`.
  config::Config config(bool dry_run, const std::filesystem::path& home) const;

  // The setters take the lock: a request to any service may step the world on its own thread.
  void set_seller_delay(utils::Duration d) {
    std::lock_guard lock(mu_);
    seller_delay_ = d;
  }
  // Money moves as it would (the sandbox): a sale pays the seller's account what is left after
  // the marketplace's cut, and a seller who refuses to deliver has the purchase refunded.
  void set_money_moves(bool on) {
    std::lock_guard lock(mu_);
    money_moves_ = on;
  }
  // Asked once per new purchase: true when its seller will never send the item.
  void set_seller_refuses(std::function<bool(const std::string& name)> decide) {
    std::lock_guard lock(mu_);
    refuses_ = std::move(decide);
  }
  utils::Duration trade_hold() const { return TRADE_HOLD; }

  // One item on its way, from the marketplace purchase on.
  struct Delivery {
    std::string name;
    std::string buy_platform;
    double price = 0;  // dollars paid
    utils::TimePoint bought{};
    bool refused = false;  // the seller never sends it; the marketplace refunds
    std::string offer_id;  // the seller's offer, once sent
    std::string asset_id;  // in our Steam inventory, once accepted
    std::optional<utils::TimePoint> tradable_at;
    bool sellable = false;  // the marketplaces see it
    bool sold = false;
  };
  std::vector<Delivery> deliveries() const;

  // The world acts on everything that happened since the last call. Cheap; call it often.
  void step();

  // A buyer takes our listing of `asset_id` on `platform`. False when nothing of ours is
  // listed there for that asset.
  bool buyer_takes(const std::string& platform, const std::string& asset_id);

  // Every state-changing request any fake received, Steam's included ("steam <what>").
  std::vector<std::string> state_changes();

 private:
  static constexpr utils::Duration TRADE_HOLD = std::chrono::hours(24 * 7);

  // The servers that step the world before they answer.
  std::vector<FakeServer*> watching();

  const utils::Clock& clock_;
  mutable std::mutex mu_;
  utils::Duration seller_delay_ = std::chrono::minutes(3);
  std::vector<Delivery> deliveries_;
  size_t waxpeer_seen_ = 0;
  size_t marketcsgo_seen_ = 0;
  std::set<std::string> known_assets_;
  std::set<std::string> settled_annotations_;
  bool money_moves_ = false;
  std::function<bool(const std::string&)> refuses_;  // CSFloat offers the buyer has taken
  long long next_classid_ = 990001;
};

}  // namespace corvane::fakes
