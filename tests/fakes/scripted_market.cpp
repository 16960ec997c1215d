/*
 * ScriptedMarket fills four fake marketplaces with a fixed catalogue when it is built: for each
 * platform three winners that are cheap only there, four decoys that are each flawed in one way,
 * and ITEMS plain items priced alike everywhere. put writes one item into every fake's listings,
 * sales graph, bulk list, offer and history. winners_ and cheap_ record what a test should expect
 * to be bought. The bulk lists go to Market.CSGO and Waxpeer only after every item is put. The
 * other methods point the bot at the fakes and read back what changed.
 */
#include "fakes/scripted_market.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "core/database.h"

namespace corvane::fakes {

using nlohmann::json;

namespace {

constexpr const char* PLATFORMS[] = {"csfloat", "waxpeer", "shadowpay", "marketcsgo"};
// Sent as Waxpeer's Steam price and used as the base of ShadowPay's discount, 1 - price / 12, so a
// lower price sorts earlier on both.
constexpr double STEAM_PRICE = 12.0;  // Waxpeer's reference price: its discount sorts the pass

// Waxpeer and Market.CSGO count money in thousandths of a dollar, so 12.0 becomes 12000 and halves
// round away from zero.
long long thousandths(double dollars) {
  return std::llround(dollars * 1000);
}

}  // namespace

// The index is zero-padded to three digits, so 7 gives "Item 007 | Plain (Field-Tested)" and names
// below 1000 sort in index order.
std::string ScriptedMarket::item_name(int i) {
  return fmt::format("Item {:03} | Plain (Field-Tested)", i);
}

ScriptedMarket::ScriptedMarket(const utils::Clock& clock)
    : csfloat("csf-test-key", &clock),
      waxpeer("wax-test-key"),
      shadowpay("shadowpay-test-key"),
      marketcsgo("fake-marketcsgo-key", clock),
      clock_(clock) {
  // CSFloat lists in insertion order: its winners come first, so the first page holds them.
  for (const char* p : {"csfloat", "waxpeer", "shadowpay", "marketcsgo"}) {
    for (int i = 0; i < 3; ++i)
      add_winner(fmt::format("{} Winner {} | Gold (Minimal Wear)", p, i), p);
  }
  // Decoys: cheap on Waxpeer (and one on CSFloat), each refused for one reason.
  put("Decoy Illiquid | Thin (Field-Tested)",
      {{"waxpeer", WINNER_PRICE},
       {"csfloat", PLAIN_PRICE},
       {"shadowpay", PLAIN_PRICE},
       {"marketcsgo", PLAIN_PRICE}},
      3, true, 50);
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
  // These three decoys follow the winners in Waxpeer's cheap list, and the CSFloat decoy is the
  // only one counted cheap there.
  cheap_["waxpeer"].insert(cheap_["waxpeer"].end(), {"Decoy Illiquid | Thin (Field-Tested)",
                                                     "Decoy Volatile | Storm (Field-Tested)",
                                                     "Souvenir Decoy | Banned (Field-Tested)"});
  cheap_["csfloat"].push_back("Decoy Unsold | Quiet (Field-Tested)");
  // Only the first WAXPEER_ITEMS plain items get a Waxpeer price; the rest are absent from that
  // platform.
  for (int i = 0; i < ITEMS; ++i)
    add_plain(item_name(i), i < WAXPEER_ITEMS);

  // This runs after every put so that both bulk lists hold the whole catalogue when they are
  // handed over.
  marketcsgo.set_price_list(mc_list_);
  waxpeer.set_price_list(wax_list_);
}

void ScriptedMarket::add_plain(const std::string& name, bool on_waxpeer) {
  std::map<std::string, double> prices{
      {"csfloat", PLAIN_PRICE}, {"shadowpay", PLAIN_PRICE}, {"marketcsgo", PLAIN_PRICE}};
  // Without this entry put skips every Waxpeer step for the item.
  if (on_waxpeer) prices["waxpeer"] = PLAIN_PRICE;
  put(name, prices, 100, true, 50);
}

void ScriptedMarket::add_winner(const std::string& name, const std::string& platform) {
  std::map<std::string, double> prices;
  for (const char* p : PLATFORMS)
    prices[p] = p == platform ? WINNER_PRICE : PLAIN_PRICE;
  put(name, prices, 100, true, 50);
  winners_[platform].push_back(name);
  cheap_[platform].push_back(name);
}

void ScriptedMarket::put(const std::string& name, const std::map<std::string, double>& prices,
                         long long volume, bool steady, long long csfloat_week_volume) {
  // Timestamps come from the injected clock, so graphs and histories stay recent as that clock
  // advances.
  const long long now =
      std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();

  // CSFloat: one listing, and the daily sales graph of the last days.
  const double cf = prices.at("csfloat");
  // A braced list is evaluated left to right, so the two string ids are consecutive, and next_id_
  // is shared with every other offer id.
  csfloat.add_listing(CSFloatListing{std::to_string(next_id_++), std::to_string(next_id_++), name,
                                     std::llround(cf * 100), FakeCSFloat::OTHER_STEAM_ID, 10, 0.2,
                                     false});
  json graph = json::array();
  for (int day = 1; day <= 5; ++day) {
    const auto t = core::DateTime(std::chrono::seconds(now - day * 86400LL));
    // The week's volume is split over five days, with the remainder on day 1: 50 gives 10 a day,
    // and 2 gives 2 on day 1 and 0 after; avg_price is 1005 on odd days and 995 on even ones.
    graph.push_back({{"day", core::format_iso(t)},
                     {"count", csfloat_week_volume / 5 + (day == 1 ? csfloat_week_volume % 5 : 0)},
                     {"avg_price", 1000 + (day % 2 ? 5 : -5)}});
  }
  csfloat.set_graph(name, graph);

  // Waxpeer: the bulk price list and one offer.
  if (auto wp = prices.find("waxpeer"); wp != prices.end()) {
    wax_list_.push_back(
        FakeWaxpeer::price_entry(name, thousandths(wp->second), thousandths(STEAM_PRICE), 4));
    waxpeer.add_offer(
        WaxpeerOffer{std::to_string(900000 + next_id_++), name, thousandths(wp->second)});
  }

  // ShadowPay: one catalogue offer, sorted by discount.
  const double sp = prices.at("shadowpay");
  // The discount is 1 - sp / STEAM_PRICE, so for example an offer at 6.0 gets 0.5.
  shadowpay.add_offer(FakeShadowPay::Offer{next_id_++, name, sp, 1.0 - sp / STEAM_PRICE});

  // Market.CSGO: the bulk list (with the volume every platform's candidates are judged by),
  // one offer, and the sales history.
  const double mc = prices.at("marketcsgo");
  mc_list_.push_back({{"market_hash_name", name}, {"price", mc}, {"volume", volume}});
  marketcsgo.add_offer(name, FakeMarketCSGO::Offer{std::to_string(next_id_++), thousandths(mc)});
  json history = json::array();
  for (int k = 1; k <= 6; ++k) {
    // A steady item stays within 0.05 of PLAIN_PRICE, with odd hours at +0.05; an unsteady one
    // swings between 4.0 and 16.0.
    const double p = steady ? PLAIN_PRICE + (k % 2 ? 0.05 : -0.05) : (k % 2 ? 4.0 : 16.0);
    // Each history point is [unix seconds, price], taken k hours before now.
    history.push_back({now - k * 3600, p});
  }
  marketcsgo.set_item_info(name, {{"history", history}});
}

std::vector<ScriptedMarket::Buy> ScriptedMarket::expected_buys(
    const std::string& buy_platform) const {
  std::vector<Buy> out;
  auto it = winners_.find(buy_platform);
  // A platform with no winners, including an unknown name, expects no buys.
  if (it == winners_.end()) return out;
  // $10 after the fee: CSFloat keeps 2 %, ShadowPay 3 %; CSFloat cannot sell its own winners.
  const std::string sell = buy_platform == "csfloat" ? "shadowpay" : "csfloat";
  for (const auto& name : it->second)
    out.push_back({name, WINNER_PRICE, buy_platform, sell, PLAIN_PRICE});
  return out;
}

std::vector<std::string> ScriptedMarket::cheap_names(const std::string& platform) const {
  auto it = cheap_.find(platform);
  // The list is returned by value; an unknown platform gives an empty one.
  return it == cheap_.end() ? std::vector<std::string>{} : it->second;
}

// This holds the same keys and values that config() sets, as .env text for a bot started as its
// own process.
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

std::vector<RecordedRequest> ScriptedMarket::state_changes() {
  std::vector<RecordedRequest> out;
  // The changes are concatenated per server in this fixed order, not merged by time, and the
  // Telegram fake is not included.
  for (FakeServer* s :
       {&csfloat.server(), &waxpeer.server(), &shadowpay.server(), &marketcsgo.server()}) {
    auto changes = s->state_changes();
    out.insert(out.end(), changes.begin(), changes.end());
  }
  return out;
}

// Each fake takes its own unit: 12.5 dollars becomes 1250 cents on CSFloat and 12500 thousandths
// on Waxpeer, and stays in dollars on the other two.
void ScriptedMarket::set_balances(double dollars) {
  csfloat.set_balance(std::llround(dollars * 100));
  waxpeer.set_balance(thousandths(dollars));
  shadowpay.set_balance(dollars);
  marketcsgo.set_balance(dollars);
}

std::map<std::string, double> ScriptedMarket::balances() const {
  // Converts each balance back to dollars, the inverse of set_balances.
  return {{"csfloat", static_cast<double>(csfloat.balance()) / 100.0},
          {"waxpeer", static_cast<double>(waxpeer.balance()) / 1000.0},
          {"shadowpay", shadowpay.balance()},
          {"marketcsgo", marketcsgo.balance()}};
}

}  // namespace corvane::fakes
