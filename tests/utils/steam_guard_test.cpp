/*
 * Tests SteamGuard, which logs into Steam from a maFile, accepts incoming offers, confirms
 * outgoing ones and delivers CSFloat sales, all against a fake Steam and a fake CSFloat. The
 * fixture writes the maFile's two secrets, seeds three inventory items and one trade partner, and
 * guard() builds a service that records each notice's context and values. Tests call the public
 * methods, then read what the fakes recorded: requests, mutations, offer states, confirmations and
 * annotations. Platforms and offer books attach through register calls before the methods that use
 * them. The last two tests cover the offers-page parser and the maFile name reader on their own.
 */
#include "utils/steam_guard.h"

#include <gtest/gtest.h>

#include <fstream>

#include "community/steam_fixture.h"
#include "core/database.h"
#include "fakes/csfloat_fake.h"
#include "platforms/csfloat.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace corvane::utils {
namespace {

using nlohmann::json;
using Notices = std::vector<std::pair<std::string, NoticeValues>>;

// The Steam trade service over a fake Steam, with a maFile in a temp directory and every
// Telegram notice recorded.
class SteamGuardTest : public community::test::SteamTest {
 protected:
  static constexpr const char* API_KEY = "FAKE-WEB-API-KEY-0123456789";
  static constexpr const char* PARTNER = "39734272";  // account id of 76561198000000000

  SteamGuardTest() {
    std::ofstream(dir / "account.maFile") << json{
        {"shared_secret", steam.account().shared_secret},
        {"identity_secret",
         steam.account().identity_secret}}.dump();
    // Three assets with three descriptions; later tests take asset ids from this inventory.
    steam.set_inventory(fakes::FakeSteam::make_assets(3, 3),
                        fakes::FakeSteam::make_descriptions(3));
    steam.add_partner(PARTNER, "partner-token");
  }

  // Tests vary dry_run, key presence and confirm_all. A non-empty password member replaces the
  // account's real one, which makes logins fail.
  std::unique_ptr<SteamGuard> guard(bool dry_run = false, bool with_key = true,
                                    bool confirm_all = false) {
    SteamGuardOptions o;
    o.username = steam.account().username;
    o.password = Secret(password.empty() ? steam.account().password : password);
    o.mafile_path = dir / "account.maFile";
    if (with_key) {
      o.api_key = Secret(API_KEY);
      // The key is set both in the options and on the fake Steam.
      steam.set_web_api_key(API_KEY);
    }
    o.urls = steam.urls();
    o.dry_run = dry_run;
    o.confirm_all = confirm_all;
    o.session_timeout = std::chrono::seconds(5);
    auto g = std::make_unique<SteamGuard>(
        o, http, clock, sleeper,
        [this](std::string_view ctx, std::string_view, const NoticeValues& v) {
          notices.emplace_back(std::string(ctx), v);
        },
        [](std::string_view key, const NoticeValues&) { return std::string(key); });
    return g;
  }

  // An item description for the side we receive, with a fixed class id unless one is given.
  static json item(std::string name, std::string classid = "990001") {
    return json{{"classid", std::move(classid)},
                {"instanceid", "0"},
                {"market_hash_name", std::move(name)}};
  }

  // The CSFloat adapter over `fake`, as the bot registers it with the trade service.
  platforms::Platforms csfloat_adapter(const fakes::FakeCSFloat& fake) {
    // The adapter reads its key and base URL from cfg, so both are set before it is built. cfg,
    // http and the clocks are fixture members that outlive the returned map.
    cfg.CSFLOAT_API_KEY = Secret("csf-test-key");
    cfg.CSFLOAT_API_URL = fake.base_url();
    platforms::Platforms ps;
    ps.emplace("csfloat", std::make_unique<platforms::CSFloat>(
                              platforms::AdapterContext(cfg, http, clock, sleeper)));
    return ps;
  }

  // Filters the fake's record of Steam-changing requests by prefix, such as "accept " or "cancel
  // offer ".
  std::vector<std::string> mutations_of(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& m : steam.mutations()) {
      if (m.starts_with(prefix)) out.push_back(m);
    }
    return out;
  }

  corvane::test::TempDir dir;
  net::HttpClient http;
  config::Config cfg;
  Notices notices;
  std::string password;  // empty: the account's own
};

TEST_F(SteamGuardTest, OneClientWhileItsLoginLivesAndANewOneAfter) {
  auto g = guard();
  // _get_client logs in once and returns the same client while its session lives;
  // decrypted_passwords counts full logins.
  auto first = g->_get_client();
  ASSERT_TRUE(first);
  EXPECT_EQ(g->get_steam_client(), first);
  EXPECT_EQ(steam.decrypted_passwords().size(), 1u);

  // Once sessions expire, the next call performs a second login and hands out a new client object.
  steam.expire_sessions();
  auto second = g->_get_client();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(steam.decrypted_passwords().size(), 2u);
  // Whoever still holds the old client keeps a valid object.
  EXPECT_EQ(first->username(), steam.account().username);
}

TEST_F(SteamGuardTest, AMissingMaFileGivesNoClientAndNoSecretInTheLog) {
  // Without the maFile, neither a client nor a code can be made. Both failures are logged, the
  // password never appears, and no request reaches the fake.
  std::filesystem::remove(dir / "account.maFile");
  corvane::test::LogCapture logs;
  auto g = guard();
  EXPECT_EQ(g->_get_client(), nullptr);
  EXPECT_EQ(g->get_steam_guard_code(), "");
  EXPECT_TRUE(logs.contains("Ошибка авторизации Steam: "));
  EXPECT_TRUE(logs.contains("Ошибка генерации Steam Guard кода: "));
  EXPECT_FALSE(logs.contains(steam.account().password));
  EXPECT_EQ(total_requests(), 0u);
}

// Steam locks an account after a run of failed logins: every caller shares one back-off that
// starts at a minute and doubles up to an hour, and the user hears of it once.
TEST_F(SteamGuardTest, AFailedLoginIsRetriedOnlyAfterABackOffSharedByEveryCaller) {
  password = "a-wrong-password";
  auto g = guard();
  // Login attempts are counted as calls to the fake's credentials endpoint.
  const auto attempts = [&] {
    return steam.api().count("POST", "/IAuthenticationService/BeginAuthSessionViaCredentials/v1");
  };
  // Half an hour of timer jobs, each looking for a client every 30 s.
  std::vector<int> attempt_minutes;
  // Sixty steps of 30 seconds cover 30 minutes; each step calls three entry points that all need a
  // client.
  for (int half_minutes = 0; half_minutes < 60; ++half_minutes) {
    const size_t before = attempts();
    EXPECT_EQ(g->_get_client(), nullptr);
    g->process_incoming_trades();
    g->confirm_all_pending();
    EXPECT_LE(attempts(), before + 1) << "one attempt for all callers, at " << half_minutes;
    if (attempts() > before) attempt_minutes.push_back(half_minutes / 2);
    clock.advance(std::chrono::seconds(30));
  }
  // Waits of 1, 2, 4 and 8 minutes give attempts at minutes 0, 1, 3, 7 and 15. The next wait, 16
  // minutes, runs past the loop. Only the first failure sends a notice.
  EXPECT_EQ(attempt_minutes, (std::vector<int>{0, 1, 3, 7, 15}));
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "ctx_steam_login_failed");

  // The wait stops growing at an hour.
  for (int i = 0; i < 4; ++i) {
    // From the 31-minute due time, hourly steps land at 90, 150, 210 and 270 minutes. The waits
    // grow to 32 and then 64, capped at 60, so each step finds the service due and tries once.
    clock.advance(std::chrono::hours(1));
    const size_t before = attempts();
    g->_get_client();
    EXPECT_EQ(attempts(), before + 1) << "attempt " << i;
  }
  // The attempt at 270 minutes set the next one for 330; 59 more minutes reach 329, one short.
  clock.advance(std::chrono::minutes(59));
  const size_t before = attempts();
  g->_get_client();
  EXPECT_EQ(attempts(), before) << "still waiting";
  EXPECT_EQ(notices.size(), 1u);

  // A restart (a new service) tries at once.
  EXPECT_EQ(guard()->_get_client(), nullptr);
  // A new service starts with no back-off, so it tries at once.
  EXPECT_EQ(attempts(), before + 1);
}

TEST_F(SteamGuardTest, ALoginThatWorksAgainEndsTheBackOff) {
  // With the maFile renamed away, the first login fails and a one-minute back-off starts.
  std::filesystem::rename(dir / "account.maFile", dir / "away.maFile");
  auto g = guard();
  EXPECT_EQ(g->_get_client(), nullptr);
  std::filesystem::rename(dir / "away.maFile", dir / "account.maFile");
  EXPECT_EQ(g->_get_client(), nullptr) << "the back-off runs even once the cause is gone";
  // After the minute the file is back, the login works, and the recovery message is logged.
  clock.advance(std::chrono::minutes(1));
  corvane::test::LogCapture logs;
  ASSERT_NE(g->_get_client(), nullptr);
  EXPECT_TRUE(logs.contains("Steam: вход восстановлен"));
  // A lapsed login is renewed at once again, and a new run of failures is told anew.
  steam.expire_sessions();
  // After a success, an expired session is renewed without waiting, showing the success cleared
  // the back-off.
  ASSERT_NE(g->_get_client(), nullptr);
  EXPECT_EQ(steam.decrypted_passwords().size(), 2u);
  std::filesystem::remove(dir / "account.maFile");
  steam.expire_sessions();
  EXPECT_EQ(g->_get_client(), nullptr);
  // The new run of failures sends a second notice, since the success reset the first run's notice.
  EXPECT_EQ(notices.size(), 2u);
}

// Which offers are accepted: only those whose content we read and that give nothing of ours,
// from whichever source sees them.
TEST_F(SteamGuardTest, IncomingOffersAcceptedOnlyWhenKnownToGiveNothing) {
  // One of our own assets, used for offers that would take it.
  const std::string our_asset = steam.inventory_asset_ids().at(0);
  struct Row {
    const char* name;
    bool with_key;
    std::vector<std::string> give;
    bool page_only;
    bool hidden_items;
    bool accepted;
    bool grab_notice;
  };
  // Columns: what the offer takes from us, whether only the offers page shows it, whether that
  // page hides the items, then the expected acceptance and grab notice. Rows with a key read
  // offers through the Web API; rows without one read them from the page.
  const Row rows[] = {
      {"web api, only receives", true, {}, false, false, true, false},
      {"web api, also takes ours", true, {our_asset}, false, false, false, true},
      {"under trade protection, page only", true, {}, true, false, true, false},
      {"no key, page shows it only receives", false, {}, false, false, true, false},
      {"no key, page shows it takes ours", false, {our_asset}, false, false, false, false},
      {"no key, page does not show our side", false, {our_asset}, false, true, false, false},
      {"no key, page hides our side of a gift", false, {}, false, true, false, false},
  };
  for (const auto& row : rows) {
    notices.clear();
    const std::string id = steam.add_incoming_offer(
        PARTNER, row.give, json::array({item("Gift Skin")}), row.page_only);
    if (row.hidden_items) steam.hide_offer_items_on_page(id);
    auto g = guard(false, row.with_key);
    // Two runs show that an accepted offer is not handled again and that a grab attempt is
    // reported on each run.
    g->process_incoming_trades();
    g->process_incoming_trades();
    // State 3 for rows expected to be accepted, 2 for the rest.
    EXPECT_EQ(steam.offer_state(id), row.accepted ? 3 : 2) << row.name;
    const bool grabbed = std::any_of(notices.begin(), notices.end(),
                                     [](auto& n) { return n.first == "ctx_trade_grab"; });
    EXPECT_EQ(grabbed, row.grab_notice) << row.name;
    if (row.grab_notice) {
      EXPECT_EQ(notices.size(), 2u) << row.name << ": one notice per run while it is active";
    }
    // The partner withdraws what is left, so the next row starts clean.
    steam.cancel_incoming_offers();
  }
  // Only the three rows expecting acceptance sent an accept.
  EXPECT_EQ(mutations_of("accept ").size(), 3u);
  EXPECT_TRUE(mutations_of("refused").empty()) << steam.mutations().back();
  // What was accepted arrived in the inventory; what we own stayed.
  const auto ids = steam.inventory_asset_ids();
  EXPECT_NE(std::find(ids.begin(), ids.end(), our_asset), ids.end());
  // Each accepted gift added one item to the three seeded ones, and the asset the refused offers
  // asked for is still there.
  EXPECT_EQ(ids.size(), 3u + 3u);
}

TEST_F(SteamGuardTest, PartnerAsSteamIdOrAccountIdAndAnUnreadableAnswer) {
  auto g = guard();
  const std::string a = steam.add_incoming_offer(PARTNER, {}, json::array({item("A")}));
  // The partner may be given as a SteamID64 or as the account id; PARTNER is the account id of
  // this SteamID64.
  EXPECT_TRUE(g->accept_trade_offer(a, "76561198000000000"));
  const std::string b = steam.add_incoming_offer(PARTNER, {}, json::array({item("B")}));
  EXPECT_TRUE(g->accept_trade_offer(b, PARTNER));
  const std::string c = steam.add_incoming_offer(PARTNER, {}, json::array({item("C")}));
  EXPECT_FALSE(g->accept_trade_offer(c, "")) << "no partner: the attempt fails";
  EXPECT_FALSE(g->accept_trade_offer(c, "76561198000000001")) << "the wrong partner";

  // A 200 answer that is not JSON counts as accepted; a logged-out page does not.
  const std::string path = "/tradeoffer/" + c + "/accept";
  // Scripts the fake's next answer on the accept path: plain text with status 200 counts as
  // success.
  steam.community().script("POST", path, {fakes::Reply::text("OK")});
  EXPECT_TRUE(g->accept_trade_offer(c, PARTNER));
  // A 401 sign-in page means the session has lapsed, so the accept is reported as failed.
  fakes::Reply login = fakes::Reply::text("<html>Sign In</html>", 401);
  login.content_type = "text/html";
  steam.community().script("POST", path, {login});
  EXPECT_FALSE(g->accept_trade_offer(c, PARTNER));
}

TEST_F(SteamGuardTest, ConfirmsOnlyWhatOurBooksMeantToGive) {
  const auto assets = steam.inventory_asset_ids();
  const std::string listed = assets.at(0), private_item = assets.at(1);
  // A logged-in client from the base fixture sends two outgoing offers, each needing a
  // confirmation. A market listing confirmation added directly makes three.
  auto client = logged_in();
  auto offer = [&](const std::string& asset) {
    community::OfferAsset a;
    a.assetid = asset;
    a.appid = "730";
    a.contextid = "2";
    a.amount = 1;
    return client->send_offer_with_url(
        {a}, {},
        std::string("https://steamcommunity.com/tradeoffer/new/?partner=") + PARTNER +
            "&token=partner-token");
  };
  offer(listed);
  offer(private_item);
  steam.add_confirmation(fakes::FakeSteam::confirmation_entry(3, "555001", "77", "9001"));
  ASSERT_EQ(steam.waiting_confirmations(), 3u);

  auto g = guard();
  // The books predicate treats only the listed asset as ours to give, so the private item's offer
  // and the market listing are held.
  g->register_books([&](const std::string& asset) { return asset == listed; });
  EXPECT_EQ(g->confirm_all_pending(), 1);
  EXPECT_EQ(steam.allowed().size(), 1u);
  EXPECT_EQ(steam.waiting_confirmations(), 2u) << "our private item and the market listing wait";
  // A second pass confirms nothing new and does not report the held ones again, leaving two
  // notices in total.
  EXPECT_EQ(g->confirm_all_pending(), 0);
  ASSERT_EQ(notices.size(), 2u) << "each held confirmation is reported once";
  EXPECT_EQ(notices[0].first, "ctx_confirmation_held");

  // Without a way to read the offer, nothing is given away.
  steam.set_web_api_key("another-key");
  // Without a key the service cannot read an offer's content, so even a predicate that allows
  // every asset confirms nothing.
  auto blind = guard(false, false);
  blind->register_books([](const std::string&) { return true; });
  EXPECT_EQ(blind->confirm_all_pending(), 0);

  // The user's explicit choice confirms every kind we know.
  EXPECT_EQ(guard(false, true, true)->confirm_all_pending(), 2);
  EXPECT_EQ(steam.waiting_confirmations(), 0u);
}

// The seller's side of a CSFloat sale: accept it, send the buyer our item, register and
// confirm the offer; when CSFloat fails the sale, the offer is withdrawn.
TEST_F(SteamGuardTest, CSFloatSaleIsDeliveredAndItsOfferWithdrawnWhenTheSaleFails) {
  fakes::FakeCSFloat cs("csf-test-key", &clock);
  const platforms::Platforms ps = csfloat_adapter(cs);
  steam.add_partner("1", "t");  // the buyer of the fake's accepted trades
  const std::string asset = steam.inventory_asset_ids().at(0);
  // A queued sale where we are the seller; the buyer's trade URL is empty and the item is our
  // first asset.
  cs.add_trade(
      {{"id", "77"},
       {"state", "queued"},
       {"buyer_id", fakes::FakeCSFloat::OTHER_STEAM_ID},
       {"seller_id", fakes::FakeCSFloat::OWN_STEAM_ID},
       {"trade_url", ""},
       {"created_at", "2027-01-15T08:00:00Z"},
       {"steam_offer", json::object()},
       {"contract",
        {{"price", 1234}, {"item", {{"asset_id", asset}, {"market_hash_name", "Sold Skin"}}}}}});

  auto g = guard(false, false);  // no Web API key: our own offers are still confirmed
  g->register_platforms(&ps);
  // The offer carries the sale's asset on our side, its id is annotated on CSFloat, and it is
  // confirmed.
  EXPECT_EQ(g->send_csfloat_trades(), 1);
  ASSERT_EQ(steam.offers().size(), 1u);
  const std::string offer = steam.offers()[0].id;
  EXPECT_EQ(steam.offers()[0].document["me"]["assets"][0]["assetid"], asset);
  ASSERT_EQ(cs.annotations().size(), 1u);
  EXPECT_EQ(cs.annotations()[0]["offer_id"], offer);
  EXPECT_EQ(steam.allowed().size(), 1u);
  // The service remembers the sent offer, so a second run finds nothing to send.
  EXPECT_EQ(g->send_csfloat_trades(), 0) << "a trade once sent is not sent again";
  EXPECT_EQ(steam.offers().size(), 1u);

  cs.set_trade_state("77", "failed");
  g->send_csfloat_trades();
  // A failed sale makes the next run cancel its offer, leaving state 6 and one cancel mutation.
  EXPECT_EQ(steam.offer_state(offer), 6);
  EXPECT_EQ(mutations_of("cancel offer ").size(), 1u);
}

// A CSFloat sale the fake's buyer has bought, still waiting for our acceptance.
void add_sale(fakes::FakeCSFloat& cs, const std::string& asset) {
  // Every test using this helper gets trade id 77; asset is the item the buyer bought.
  cs.add_trade(
      {{"id", "77"},
       {"state", "queued"},
       {"buyer_id", fakes::FakeCSFloat::OTHER_STEAM_ID},
       {"seller_id", fakes::FakeCSFloat::OWN_STEAM_ID},
       {"trade_url", ""},
       {"created_at", "2027-01-15T08:00:00Z"},
       {"steam_offer", json::object()},
       {"contract",
        {{"price", 1234}, {"item", {{"asset_id", asset}, {"market_hash_name", "Sold Skin"}}}}}});
}

// The offers sent to CSFloat buyers live in the books: a restart neither sends a second offer
// for a sale that has one nor leaves the offer of a sale that failed meanwhile open.
TEST_F(SteamGuardTest, CSFloatSaleOffersOutliveARestart) {
  fakes::FakeCSFloat cs("csf-test-key", &clock);
  const platforms::Platforms ps = csfloat_adapter(cs);
  steam.add_partner("1", "t");
  add_sale(cs, steam.inventory_asset_ids().at(0));
  // CSFloat does not learn of the offer: nothing on its side shows that it was sent.
  cs.server().script("POST", fakes::FakeCSFloat::path("/trades/steam-status/new-offer"),
                     {fakes::Reply::json({{"message", "try later"}}, 400),
                      fakes::Reply::json({{"message", "try later"}}, 400)});
  // The sent offer is recorded in this database, which both service instances share.
  core::Database books(dir / "arbitrage.db", clock);
  books.init_db();
  {
    // This service goes out of scope before the restart, and the two scripted failures leave
    // CSFloat unaware of the offer, so only the database carries what was sent.
    auto g = guard();
    g->register_platforms(&ps);
    g->register_offer_books(&books);
    EXPECT_EQ(g->send_csfloat_trades(), 1);
  }
  ASSERT_EQ(steam.offers().size(), 1u);
  const std::string offer = steam.offers()[0].id;

  auto restarted = guard();
  restarted->register_platforms(&ps);
  restarted->register_offer_books(&books);
  // The restarted service finds the sale's offer in the books and sends none.
  EXPECT_EQ(restarted->send_csfloat_trades(), 0) << "the sale has its offer";
  EXPECT_EQ(steam.offers().size(), 1u);

  cs.set_trade_state("77", "failed");
  restarted->send_csfloat_trades();
  EXPECT_EQ(steam.offer_state(offer), 6) << "the failed sale's offer is withdrawn";
  // Withdrawing the failed sale's offer also removes its row from the books.
  EXPECT_TRUE(books.get_csfloat_offers().empty());
}

// A registration CSFloat did not take is tried again at the next run, and only until it takes.
TEST_F(SteamGuardTest, CSFloatOfferRegistrationIsRetried) {
  fakes::FakeCSFloat cs("csf-test-key", &clock);
  const platforms::Platforms ps = csfloat_adapter(cs);
  steam.add_partner("1", "t");
  add_sale(cs, steam.inventory_asset_ids().at(0));
  // Only the first registration is scripted to fail; later ones reach the fake's normal handling.
  cs.server().script("POST", fakes::FakeCSFloat::path("/trades/steam-status/new-offer"),
                     {fakes::Reply::json({{"message", "try later"}}, 400)});
  core::Database books(dir / "arbitrage.db", clock);
  books.init_db();
  auto g = guard();
  g->register_platforms(&ps);
  g->register_offer_books(&books);
  corvane::test::LogCapture logs;
  EXPECT_EQ(g->send_csfloat_trades(), 1);
  EXPECT_TRUE(cs.annotations().empty());
  // Scans the captured records for a warning about the missing registration.
  bool warned = false;
  for (const auto& r : logs.records())
    warned |=
        r.level == log::Level::Warning && r.message.find("не зарегистрирован") != std::string::npos;
  EXPECT_TRUE(warned) << "a failed registration is no DEBUG detail";
  ASSERT_EQ(steam.offers().size(), 1u);
  const std::string offer = steam.offers()[0].id;

  // The next run sends no offer but retries the registration, which now takes; the books mark it
  // registered.
  EXPECT_EQ(g->send_csfloat_trades(), 0);
  ASSERT_EQ(cs.annotations().size(), 1u);
  EXPECT_EQ(cs.annotations()[0]["offer_id"], offer);
  EXPECT_EQ(cs.annotations()[0]["other_steam_id64"], fakes::FakeCSFloat::OTHER_STEAM_ID);
  ASSERT_EQ(books.get_csfloat_offers().size(), 1u);
  EXPECT_TRUE(books.get_csfloat_offers()[0].registered);
  // A registered offer is not annotated again.
  g->send_csfloat_trades();
  EXPECT_EQ(cs.annotations().size(), 1u) << "registered once";
  EXPECT_EQ(steam.offers().size(), 1u);
}

// The buyer declined (or let expire) our offer while the sale still waits: a new one goes out,
// once per dead offer of ours.
TEST_F(SteamGuardTest, ADeadOfferOfAPendingCSFloatSaleIsSentAgain) {
  fakes::FakeCSFloat cs("csf-test-key", &clock);
  const platforms::Platforms ps = csfloat_adapter(cs);
  steam.add_partner("1", "t");
  add_sale(cs, steam.inventory_asset_ids().at(0));
  auto g = guard();
  g->register_platforms(&ps);
  EXPECT_EQ(g->send_csfloat_trades(), 1);
  ASSERT_EQ(steam.offers().size(), 1u);
  const std::string first = steam.offers()[0].id;
  // CSFloat now lists our first offer on the sale; while it stays at 2, nothing is sent.
  cs.set_steam_offer("77", first, 2, "pending");
  EXPECT_EQ(g->send_csfloat_trades(), 0) << "alive";

  cs.set_steam_offer("77", first, 7, "pending");  // declined
  // Marked declined, the first offer is dead and one replacement goes out.
  EXPECT_EQ(g->send_csfloat_trades(), 1);
  ASSERT_EQ(steam.offers().size(), 2u);
  const std::string second = steam.offers()[1].id;
  EXPECT_NE(second, first);
  // The first offer already has its replacement, so no further offer is sent for it.
  EXPECT_EQ(g->send_csfloat_trades(), 0) << "CSFloat still shows the older offer";
  EXPECT_EQ(steam.offers().size(), 2u);

  cs.set_steam_offer("77", second, 5, "pending");  // expired
  // Once CSFloat lists the second offer as expired, a third goes out.
  EXPECT_EQ(g->send_csfloat_trades(), 1);
  EXPECT_EQ(steam.offers().size(), 3u);
}

// CSFloat's list of deliveries is no proof that an offer takes nothing of ours.
TEST_F(SteamGuardTest, CSFloatDeliveryIsAcceptedOnlyOnceItsContentIsRead) {
  fakes::FakeCSFloat cs("csf-test-key", &clock);
  const platforms::Platforms ps = csfloat_adapter(cs);
  const std::string ours = steam.inventory_asset_ids().at(0);
  // An incoming offer that also takes our asset, with its items hidden on the page.
  const std::string offer =
      steam.add_incoming_offer(PARTNER, {ours}, json::array({item("Bought Skin")}));
  steam.hide_offer_items_on_page(offer);
  // CSFloat lists this offer as the delivery of a purchase where we are the buyer.
  cs.add_trade(
      {{"id", "88"},
       {"state", "pending"},
       {"buyer_id", fakes::FakeCSFloat::OWN_STEAM_ID},
       {"seller_id", fakes::FakeCSFloat::OTHER_STEAM_ID},
       {"trade_url", ""},
       {"created_at", "2027-01-15T08:00:00Z"},
       {"steam_offer", {{"id", offer}, {"state", 2}}},
       {"contract",
        {{"price", 1000}, {"item", {{"asset_id", "1"}, {"market_hash_name", "Bought Skin"}}}}}});
  corvane::test::LogCapture logs;
  // Without a key the content could only come from the page, which hides it, so the offer stays at
  // 2 and nothing is accepted.
  auto g = guard(false, false);
  g->register_platforms(&ps);
  g->process_incoming_trades();
  EXPECT_EQ(steam.offer_state(offer), 2);
  EXPECT_TRUE(logs.contains("содержимое офера не прочитано — не принимаю"));
  EXPECT_TRUE(mutations_of("accept").empty());
}

TEST_F(SteamGuardTest, SimulationSendsNothingThatChangesSteam) {
  steam.add_incoming_offer(PARTNER, {}, json::array({item("Gift")}));
  steam.add_confirmation(fakes::FakeSteam::confirmation_entry(2, "555002", "78", "9002"));
  // dry_run with a key and confirm_all: all three calls run but none changes Steam, and accept
  // returns false.
  auto g = guard(true, true, true);
  g->process_incoming_trades();
  EXPECT_EQ(g->confirm_all_pending(), 0);
  EXPECT_FALSE(g->accept_trade_offer("7000000001", PARTNER));
  EXPECT_TRUE(steam.mutations().empty());
}

TEST(TradeOffersPage, ActiveOffersThatOnlyGiveToUs) {
  // Builds one offer block from its container class, the counts of received and given items,
  // whether the secondary section for our side exists, and a partner attribute carrying an account
  // id.
  auto block = [](std::string id, std::string ctn, int receive, int give, bool secondary = true,
                  std::string partner = " data-miniprofile=\"39734272\"") {
    std::string b = "<div class=\"tradeoffer\" id=\"tradeofferid_" + id + "\"><a" + partner +
                    "></a><div class=\"" + ctn + "\"><div class=\"tradeoffer_items primary\">";
    for (int i = 0; i < receive; ++i)
      b += "<div class=\"trade_item \"></div>";
    if (secondary) b += "<div class=\"tradeoffer_items secondary\">";
    for (int i = 0; i < give; ++i)
      b += "<div class=\"trade_item\" x></div>";
    return b + "</div></div>";
  };
  // Blocks 1, 6 and 7 are active, receive at least one item and show an empty secondary section,
  // so only they are receive-only. Block 2 is inactive. Block 3 gives an item and is refused, even
  // with a tab before "active". Block 4 lacks a secondary section and block 5 receives nothing, so
  // neither list holds them. The leading tradeofferid_x div and the stray trade_item_x div count
  // for nothing.
  const std::string page = "<html>before <div id=\"tradeofferid_x\"></div>" +
                           block("1", "tradeoffer_items_ctn active", 2, 0) +
                           block("2", "tradeoffer_items_ctn  inactive", 1, 0) +
                           block("3", "tradeoffer_items_ctn\tactive\"", 1, 1) +
                           block("4", "tradeoffer_items_ctn active", 1, 0, false) +
                           block("5", "tradeoffer_items_ctn active", 0, 0) +
                           block("6", "tradeoffer_items_ctn active", 1, 0, true, "") +
                           "<div class=\"trade_item_x\"></div>" +
                           block("7", "tradeoffer_items_ctn active", 1, 0) + "</html>";
  const OffersPage parsed = parse_trade_offers_page(page);
  ASSERT_EQ(parsed.receive_only.size(), 3u);
  EXPECT_EQ(parsed.receive_only[0].offer_id, "1");
  // The miniprofile account id becomes a SteamID64; block 6 has none and gets an empty partner.
  EXPECT_EQ(parsed.receive_only[0].partner_steam_id, "76561198000000000");
  EXPECT_EQ(parsed.receive_only[1].offer_id, "6");
  EXPECT_EQ(parsed.receive_only[1].partner_steam_id, "");
  EXPECT_EQ(parsed.receive_only[2].offer_id, "7");
  EXPECT_EQ(parsed.refused, std::set<std::string>{"3"});
}

TEST(MaFileName, SeventeenDigitsMakeASteamId) {
  // Only the file name is searched. A longer run of digits yields its first 17, and digits found
  // only in the directory part give an empty result.
  EXPECT_EQ(steam_id_from_mafile_name("/x/76561198000000123.maFile"), "76561198000000123");
  EXPECT_EQ(steam_id_from_mafile_name("acc_7656119800000012345.maFile"), "76561198000000123");
  EXPECT_EQ(steam_id_from_mafile_name("/7656119812345678901/a.maFile"), "");
  EXPECT_EQ(steam_id_from_mafile_name("account.maFile"), "");
}

}  // namespace
}  // namespace corvane::utils
