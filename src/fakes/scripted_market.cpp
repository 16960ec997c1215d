/*
 * Builds one world across the four marketplace fakes from a Script. The constructor adds winners
 * that are cheap on one platform, four decoys and ITEMS plain items, and put writes each item into
 * every fake at once, keeping its usual price and a history. Market.CSGO's and Waxpeer's bulk
 * lists are collected in mc_list_ and wax_list_ and pushed whole, so each change to them is
 * followed by set_price_list. Tests then read expected_buys, cheap_names and open_bargains, and
 * point the program at the fakes through dotenv or config. One counter, next_id_, numbers every
 * listing and offer.
 */
#include "fakes/scripted_market.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

#include "core/database.h"

namespace corvane::fakes {

using nlohmann::json;

namespace {

constexpr const char* PLATFORMS[] = {"csfloat", "waxpeer", "shadowpay", "marketcsgo"};
// Waxpeer's reference price, a fifth above the usual price: its discount sorts the pass.
constexpr double STEAM_MARKUP = 1.2;

// Dollars to whole thousandths with rounding, so 7.5 gives 7500 even when the product lands just
// under it.
long long thousandths(double dollars) {
  return std::llround(dollars * 1000);
}

}  // namespace

// Zero-padded to three digits: 7 gives Item 007 | Plain (Field-Tested).
std::string ScriptedMarket::item_name(int i) {
  return fmt::format("Item {:03} | Plain (Field-Tested)", i);
}

ScriptedMarket::ScriptedMarket(const utils::Clock& clock) : ScriptedMarket(clock, Script()) {}

// The clock is held by reference, and csfloat takes its address, so it must outlive this object.
ScriptedMarket::ScriptedMarket(const utils::Clock& clock, Script script)
    : csfloat("csf-test-key", &clock),
      waxpeer("wax-test-key"),
      shadowpay("shadowpay-test-key"),
      marketcsgo("fake-marketcsgo-key", clock),
      clock_(clock),
      script_(std::move(script)) {
  // CSFloat lists in insertion order: its winners come first, so the first page holds them.
  for (const char* p : {"csfloat", "waxpeer", "shadowpay", "marketcsgo"}) {
    // Only platforms named in winner_platforms get winners, three each: realistic bargains, or
    // named winners at PLAIN_PRICE.
    if (std::find(script_.winner_platforms.begin(), script_.winner_platforms.end(), p) ==
        script_.winner_platforms.end())
      continue;
    if (script_.realistic) {
      for (int i = 0; i < 3; ++i)
        add_bargain(p);
      continue;
    }
    for (int i = 0; i < 3; ++i)
      add_winner(fmt::format("{} Winner {} | Gold (Minimal Wear)", p, i), p, PLAIN_PRICE);
  }
  // Decoys: cheap on Waxpeer (and one on CSFloat), each refused for one reason.
  put("Decoy Illiquid | Thin (Field-Tested)",
      {{"waxpeer", WINNER_PRICE},
       {"csfloat", PLAIN_PRICE},
       {"shadowpay", PLAIN_PRICE},
       {"marketcsgo", PLAIN_PRICE}},
      3, true, 50);
  // Each decoy differs from a plain item in one argument of put: the first has volume 3, this one
  // steady false, the next a Souvenir name, the last a CSFloat week volume of 2.
  put("Decoy Volatile | Storm (Field-Tested)",
      {{"waxpeer", WINNER_PRICE},
       {"csfloat", PLAIN_PRICE},
       {"shadowpay", PLAIN_PRICE},
       {"marketcsgo", PLAIN_PRICE}},
      100, false, 50);
  put("Souvenir Decoy | Banned (Field-Tested)",
      {{"waxpeer", WINNER_PRICE},
       {"csfloat", PLAIN_PRICE},
       {"shadowpay", PLAIN_PRICE},
       {"marketcsgo", PLAIN_PRICE}},
      100, true, 50);
  put("Decoy Unsold | Quiet (Field-Tested)",
      {{"csfloat", WINNER_PRICE},
       {"waxpeer", PLAIN_PRICE},
       {"shadowpay", PLAIN_PRICE},
       {"marketcsgo", PLAIN_PRICE}},
      100, true, 2);
  // Decoys go into cheap_ but not winners_, so cheap_names lists them while expected_buys and
  // open_bargains leave them out.
  cheap_["waxpeer"].insert(cheap_["waxpeer"].end(), {"Decoy Illiquid | Thin (Field-Tested)",
                                                     "Decoy Volatile | Storm (Field-Tested)",
                                                     "Souvenir Decoy | Banned (Field-Tested)"});
  cheap_["csfloat"].push_back("Decoy Unsold | Quiet (Field-Tested)");
  // Plain items are on every platform, on Waxpeer only for the first WAXPEER_ITEMS.
  for (int i = 0; i < ITEMS; ++i) {
    if (!script_.realistic) {
      add_plain(item_name(i), i < WAXPEER_ITEMS);
      continue;
    }
    static constexpr const char* EXTERIORS[] = {"Factory New", "Minimal Wear", "Field-Tested",
                                                "Well-Worn", "Battle-Scarred"};
    const double price = price_of(i);
    std::map<std::string, double> prices{
        {"csfloat", price}, {"shadowpay", price}, {"marketcsgo", price}};
    if (i < WAXPEER_ITEMS) prices["waxpeer"] = price;
    // Realistic items take their price from price_of and cycle the exterior by i % 5.
    put(realistic_name(i, EXTERIORS[i % 5]), prices, 100, true, 50, price);
  }

  // put only appends to the bulk lists, so they reach the fakes once every item is in.
  marketcsgo.set_price_list(mc_list_);
  waxpeer.set_price_list(wax_list_);
}

void ScriptedMarket::add_plain(const std::string& name, bool on_waxpeer) {
  std::map<std::string, double> prices{
      {"csfloat", PLAIN_PRICE}, {"shadowpay", PLAIN_PRICE}, {"marketcsgo", PLAIN_PRICE}};
  if (on_waxpeer) prices["waxpeer"] = PLAIN_PRICE;
  put(name, prices, 100, true, 50);
}

// The chosen platform is priced at 75 % of plain, rounded to cents: plain 13.37 gives
// round(1002.75) / 100 = 10.03, while the others stay at plain. The name then counts as both a
// winner and a cheap name of that platform.
void ScriptedMarket::add_winner(const std::string& name, const std::string& platform,
                                double plain) {
  std::map<std::string, double> prices;
  for (const char* p : PLATFORMS)
    prices[p] = p == platform ? std::round(plain * 75) / 100 : plain;
  put(name, prices, 100, true, 50, plain);
  winners_[platform].push_back(name);
  cheap_[platform].push_back(name);
}

namespace {

constexpr const char* WEAPONS[] = {"AK-47",        "M4A4",     "M4A1-S",   "AWP",
                                   "Desert Eagle", "USP-S",    "Glock-18", "P250",
                                   "FAMAS",        "Galil AR", "MP9",      "UMP-45"};
constexpr const char* FINISHES[] = {
    "Redline",      "Slate",        "Blue Laminate", "Safari Mesh",   "Night Ops",
    "Urban Masked", "Forest DDPAT", "Sand Dune",     "Boreal Forest", "Contractor",
    "Army Sheen",   "Candy Apple",  "Ocean Foam",    "Cobalt Core",   "Emerald Pinstripe",
    "Desert Storm", "Jungle Tiger", "Orange Peel",   "Bone Mask",     "Scorched"};
constexpr const char* BARGAIN_FINISHES[] = {
    "Gold Arabesque", "Neon Rider",  "Printstream", "Asiimov",        "Vulcan",
    "Fade",           "Hyper Beast", "Bloodsport",  "Kill Confirmed", "Fever Dream"};

}  // namespace

// The weapon is WEAPONS[i % 12] and the finish FINISHES[(i / 12) % 20]: i = 13 with Well-Worn
// gives M4A4 | Slate (Well-Worn).
std::string ScriptedMarket::realistic_name(int i, const char* exterior) const {
  constexpr int W = static_cast<int>(std::size(WEAPONS));
  return fmt::format("{} | {} ({})", WEAPONS[i % W], FINISHES[(i / W) % std::size(FINISHES)],
                     exterior);
}

double ScriptedMarket::price_of(int i) const {
  // A fixed spread from $3 to about $18, different for every item and seed.
  const unsigned h = (static_cast<unsigned>(i) * 2654435761u) ^ (script_.seed * 40503u);
  // h % 1500 lies in 0..1499, so prices run from 3.00 to 17.99 in steps of a cent; the unsigned
  // products wrap, which is defined.
  return 3.0 + static_cast<double>(h % 1500) / 100.0;
}

// k counts bargains over all platforms, so names stay distinct across them. Realistic names cycle
// 12 weapons by 10 finishes, and from k = 120 on a suffix is added: k = 125 gives USP-S | Gold
// Arabesque #1 (Minimal Wear).
std::string ScriptedMarket::add_bargain(const std::string& platform) {
  const int k = bargains_++;
  std::string name;
  if (script_.realistic) {
    constexpr int W = static_cast<int>(std::size(WEAPONS));
    constexpr int F = static_cast<int>(std::size(BARGAIN_FINISHES));
    name = fmt::format("{} | {} (Minimal Wear)", WEAPONS[k % W], BARGAIN_FINISHES[(k / W) % F]);
    if (k >= W * F)
      name = fmt::format("{} | {} #{} (Minimal Wear)", WEAPONS[k % W],
                         BARGAIN_FINISHES[(k / W) % F], k / (W * F));
  } else {
    name = fmt::format("{} Bargain {} | Gold (Minimal Wear)", platform, k);
  }
  add_winner(name, platform, script_.realistic ? price_of(1000 + k) : PLAIN_PRICE);
  // add_winner appended to both bulk lists; pushing them here makes a bargain added after
  // construction visible at once.
  marketcsgo.set_price_list(mc_list_);
  waxpeer.set_price_list(wax_list_);
  return name;
}

// Finds Waxpeer and Market.CSGO winners that no longer have an offer, marks each once in sold_out_
// and returns how many were newly found. A sold-out Waxpeer name leaves the Waxpeer bulk list; a
// Market.CSGO one is relisted at its usual price, in the bulk list and as a new offer, so it stays
// buyable but is no longer a bargain.
int ScriptedMarket::forget_sold_out() {
  int n = 0;
  std::set<std::string> on_waxpeer;
  // waxpeer.offers() returns every offer, so the names are gathered once rather than per winner.
  for (const auto& o : waxpeer.offers())
    on_waxpeer.insert(o.name);
  for (const char* platform : {"waxpeer", "marketcsgo"}) {
    const auto it = winners_.find(platform);
    if (it == winners_.end()) continue;
    for (const auto& name : it->second) {
      if (sold_out_.count(name)) continue;
      const bool still = std::string_view(platform) == "waxpeer" ? on_waxpeer.count(name) > 0
                                                                 : !marketcsgo.offers(name).empty();
      if (still) continue;
      sold_out_.insert(name);
      ++n;
      if (std::string_view(platform) == "waxpeer") {
        for (auto e = wax_list_.begin(); e != wax_list_.end(); ++e) {
          // Only the first entry with the name is removed.
          if (e->value("name", "") == name) {
            wax_list_.erase(e);
            break;
          }
        }
      } else {
        const double usual = usual_price(name);
        for (auto& e : mc_list_)
          if (e.value("market_hash_name", "") == name) e["price"] = usual;
        marketcsgo.add_offer(name,
                             FakeMarketCSGO::Offer{std::to_string(next_id_++), thousandths(usual)});
      }
    }
  }
  // The fakes get new lists only when something changed.
  if (n > 0) {
    marketcsgo.set_price_list(mc_list_);
    waxpeer.set_price_list(wax_list_);
  }
  return n;
}

// 0.0 for a name put never saw.
double ScriptedMarket::usual_price(const std::string& name) const {
  const auto it = usual_.find(name);
  return it == usual_.end() ? 0.0 : it->second;
}

// Counts winners not yet in sold_out_; it reads no fake, so a bargain bought since the last
// forget_sold_out still counts.
int ScriptedMarket::open_bargains(const std::string& platform) const {
  const auto it = winners_.find(platform);
  if (it == winners_.end()) return 0;
  int n = 0;
  for (const auto& name : it->second)
    n += sold_out_.count(name) ? 0 : 1;
  return n;
}

// prices must hold csfloat, shadowpay and marketcsgo, since at throws for a missing key; waxpeer
// is optional. plain becomes the usual price and the base of the Waxpeer reference and the
// ShadowPay discount. A second put of one name overwrites usual_ and histories_ but adds new
// listings.
void ScriptedMarket::put(const std::string& name, const std::map<std::string, double>& prices,
                         long long volume, bool steady, long long csfloat_week_volume,
                         double plain) {
  usual_[name] = plain;
  const History h{plain, steady, csfloat_week_volume};
  histories_[name] = h;

  // CSFloat: one listing, and the daily sales graph of the last days.
  const double cf = prices.at("csfloat");
  // CSFloat takes cents, so $7.50 is 750; the listing takes two counter values for its ids.
  csfloat.add_listing(CSFloatListing{std::to_string(next_id_++), std::to_string(next_id_++), name,
                                     std::llround(cf * 100), FakeCSFloat::OTHER_STEAM_ID, 10, 0.2,
                                     false});

  // Waxpeer: the bulk price list and one offer.
  if (auto wp = prices.find("waxpeer"); wp != prices.end()) {
    // The entry carries the offered price and a reference of plain × 1.2, both in thousandths:
    // plain 10 gives a reference of 12000.
    wax_list_.push_back(FakeWaxpeer::price_entry(name, thousandths(wp->second),
                                                 thousandths(plain * STEAM_MARKUP), 4));
    waxpeer.add_offer(
        WaxpeerOffer{std::to_string(900000 + next_id_++), name, thousandths(wp->second)});
  }

  // ShadowPay: one catalogue offer, sorted by discount.
  const double sp = prices.at("shadowpay");
  // The discount is against plain × 1.2: plain 10 with an offer of 7.50 gives 1 - 7.5 / 12 =
  // 0.375, a plain item at 10 about 0.167.
  shadowpay.add_offer(
      FakeShadowPay::Offer{next_id_++, name, sp, 1.0 - sp / (plain * STEAM_MARKUP)});

  // Market.CSGO: the bulk list (with the volume every platform's candidates are judged by),
  // one offer, and the sales history.
  const double mc = prices.at("marketcsgo");
  mc_list_.push_back({{"market_hash_name", name}, {"price", mc}, {"volume", volume}});
  marketcsgo.add_offer(name, FakeMarketCSGO::Offer{std::to_string(next_id_++), thousandths(mc)});
  put_history(name, h);
}

// put_history stamps its points relative to the clock's now, so after the clock moves this
// rebuilds every graph and history from the stored History.
void ScriptedMarket::refresh_histories() {
  for (const auto& [name, h] : histories_)
    put_history(name, h);
}

void ScriptedMarket::put_history(const std::string& name, const History& h) {
  const long long now =
      std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
  const double plain = h.plain;
  const long long csfloat_week_volume = h.week_volume;
  const bool steady = h.steady;
  json graph = json::array();
  // Five daily points, one to five days back, with the week volume split evenly and the remainder
  // on day 1: 50 gives 10 a day, 2 gives 2 on day 1 and 0 after; avg_price is cents, 5 above or
  // below plain.
  for (int day = 1; day <= 5; ++day) {
    const auto t = core::DateTime(std::chrono::seconds(now - day * 86400LL));
    graph.push_back({{"day", core::format_iso(t)},
                     {"count", csfloat_week_volume / 5 + (day == 1 ? csfloat_week_volume % 5 : 0)},
                     {"avg_price", std::llround(plain * 100) + (day % 2 ? 5 : -5)}});
  }
  csfloat.set_graph(name, graph);
  json history = json::array();
  // Six hourly points: a steady item moves 5 cents either side of plain, an unsteady one swings
  // between 4.0 and 16.0.
  for (int k = 1; k <= 6; ++k) {
    const double p = steady ? plain + (k % 2 ? 0.05 : -0.05) : (k % 2 ? 4.0 : 16.0);
    history.push_back({now - k * 3600, p});
  }
  marketcsgo.set_item_info(name, {{"history", history}});
}

// One Buy per name in the platform's winners_, bargains included and decoys not; an unknown
// platform gives none.
std::vector<ScriptedMarket::Buy> ScriptedMarket::expected_buys(
    const std::string& buy_platform) const {
  std::vector<Buy> out;
  auto it = winners_.find(buy_platform);
  if (it == winners_.end()) return out;
  // $10 after the fee: CSFloat keeps 2 %, ShadowPay 3 %; CSFloat cannot sell its own winners.
  const std::string sell = buy_platform == "csfloat" ? "shadowpay" : "csfloat";
  for (const auto& name : it->second)
    out.push_back({name, WINNER_PRICE, buy_platform, sell, PLAIN_PRICE});
  return out;
}

// A copy, empty for a platform with no cheap names.
std::vector<std::string> ScriptedMarket::cheap_names(const std::string& platform) const {
  auto it = cheap_.find(platform);
  return it == cheap_.end() ? std::vector<std::string>{} : it->second;
}

// The API keys repeat those the constructor gives the fakes, so a change must be made in both
// places and in config; Market.CSGO answers any other key with Bad KEY.
std::string ScriptedMarket::dotenv() const {
  return fmt::format(
      "CSFLOAT_API_KEY=csf-test-key\nCSFLOAT_API_URL={}\n"
      "WAXPEER_API_KEY=wax-test-key\nWAXPEER_API_URL={}\n"
      "WAXPEER_PARTNER=39734272\nWAXPEER_TOKEN=fakeTradeTok\n"
      "SHADOWPAY_API_KEY=shadowpay-test-key\nSHADOWPAY_API_URL={}\n"
      "SHADOWPAY_STEAM_ID=76561198000000000\nSHADOWPAY_TRADE_TOKEN=fakeTradeTok\n"
      "MARKETCSGO_API_KEY=fake-marketcsgo-key\nMARKETCSGO_API_URL={}\n"
      "TELEGRAM_TOKEN={}\nTELEGRAM_CHAT_ID={}\nTELEGRAM_API_URL={}\n"
      "STEAM_API_URL=http://127.0.0.1:9\nSTEAM_COMMUNITY_URL=http://127.0.0.1:9\n"
      "STEAM_STORE_URL=http://127.0.0.1:9\nSTEAM_LOGIN_URL=http://127.0.0.1:9\n",
      csfloat.base_url(), waxpeer.base_url(), shadowpay.base_url(), marketcsgo.base_url(),
      telegram.token(), telegram.chat_id(), telegram.base_url());
}

// The settings dotenv writes, as a Config with DRY_RUN chosen by the caller; the four Steam URLs
// get one fixed local address, not any fake's base_url.
config::Config ScriptedMarket::config(bool dry_run) const {
  config::Config c;
  c.DRY_RUN = dry_run;
  c.CSFLOAT_API_KEY = utils::Secret("csf-test-key");
  c.CSFLOAT_API_URL = csfloat.base_url();
  c.WAXPEER_API_KEY = utils::Secret("wax-test-key");
  c.WAXPEER_API_URL = waxpeer.base_url();
  c.WAXPEER_PARTNER = "39734272";
  c.WAXPEER_TOKEN = utils::Secret("fakeTradeTok");
  c.SHADOWPAY_API_KEY = utils::Secret("shadowpay-test-key");
  c.SHADOWPAY_API_URL = shadowpay.base_url();
  c.SHADOWPAY_STEAM_ID = "76561198000000000";
  c.SHADOWPAY_TRADE_TOKEN = utils::Secret("fakeTradeTok");
  c.MARKETCSGO_API_KEY = utils::Secret("fake-marketcsgo-key");
  c.MARKETCSGO_API_URL = marketcsgo.base_url();
  c.TELEGRAM_TOKEN = utils::Secret(telegram.token());
  c.TELEGRAM_CHAT_ID = telegram.chat_id();
  c.TELEGRAM_API_URL = telegram.base_url();
  for (auto* url :
       {&c.STEAM_API_URL, &c.STEAM_COMMUNITY_URL, &c.STEAM_STORE_URL, &c.STEAM_LOGIN_URL})
    *url = "http://127.0.0.1:9";
  return c;
}

// Joined server by server, so the result is ordered by platform first and by arrival only within
// each.
std::vector<RecordedRequest> ScriptedMarket::state_changes() {
  std::vector<RecordedRequest> out;
  for (FakeServer* s :
       {&csfloat.server(), &waxpeer.server(), &shadowpay.server(), &marketcsgo.server()}) {
    auto changes = s->state_changes();
    out.insert(out.end(), changes.begin(), changes.end());
  }
  return out;
}

void ScriptedMarket::set_balances(double dollars) {
  csfloat.set_balance(std::llround(dollars * 100));
  waxpeer.set_balance(thousandths(dollars));
  shadowpay.set_balance(dollars);
  marketcsgo.set_balance(dollars);
}

// Converts each balance back to dollars, undoing the units set_balances used.
std::map<std::string, double> ScriptedMarket::balances() const {
  return {{"csfloat", static_cast<double>(csfloat.balance()) / 100.0},
          {"waxpeer", static_cast<double>(waxpeer.balance()) / 1000.0},
          {"shadowpay", shadowpay.balance()},
          {"marketcsgo", marketcsgo.balance()}};
}

}  // namespace corvane::fakes
