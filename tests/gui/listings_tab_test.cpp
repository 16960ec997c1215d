/*
 * Tests for the listings tab of the panel, plus a table test of its price parser. The fixture
 * books three live listings across three fake marketplaces and the local database: Echo on
 * waxpeer, Foxtrot on marketcsgo and Golf on csfloat. Echo and Foxtrot are linked to bought
 * trades; Golf has no trade. Each test opens the window on the tab and drives row buttons with
 * queued dialog answers. It waits for the refresh that follows every change, then checks the
 * marketplace requests, the database rows and the shown labels.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <optional>

#include "gui/listings_ops.h"
#include "gui/trade_tabs_support.h"

namespace corvane::test::gui {
namespace {

using corvane::gui::DialogKind;

constexpr const char* ECHO = "Echo (Field-Tested)";        // waxpeer, bought for 12.00
constexpr const char* FOXTROT = "Foxtrot (Minimal Wear)";  // marketcsgo, bought for 9.00
constexpr const char* GOLF = "Golf (Factory New)";         // csfloat, listed by hand

// Selects the three marketplaces in this order, which is the order the first fetch shows their
// listings in.
class ListingsTab : public TradeTabs {
 protected:
  void SetUp() override {
    TradeTabs::SetUp();
    select({"waxpeer", "marketcsgo", "csfloat"});

    // Echo's listing row is booked at 15.00 with a 15.50 target, against a 12.00 buy price, so the
    // expected profit is +3.00, which is 25% of 12.00.
    waxpeer.add_item({"601", ECHO, 15000});
    echo_trade = trade(ECHO, 12.00, "shadowpay", 15.50, "waxpeer");
    db().save_listing(echo_trade, ECHO, "601", 15.00, 15.50, "waxpeer");

    // The id the fake returns becomes the row's listing id, and a later price change must send it
    // back as item_id.
    foxtrot_id = marketcsgo.add_own_item({0, "602", FOXTROT, 8.40, "1"});
    const auto fox_trade = trade(FOXTROT, 9.00, "waxpeer", 10.00, "marketcsgo");
    db().save_listing(fox_trade, FOXTROT, "602", 8.40, 10.00, "marketcsgo",
                      std::to_string(foxtrot_id));

    // Golf carries the account's own seller id, so the fetch counts it as ours. It is booked with
    // trade 0, so the tab has no purchase data or profit for it.
    fakes::CSFloatListing golf;
    golf.id = "cf-77";
    golf.asset_id = "603";
    golf.name = GOLF;
    golf.price = 2500;
    golf.seller_id = fakes::FakeCSFloat::OWN_STEAM_ID;
    csfloat.add_listing(golf);
    db().save_listing(0, GOLF, "603", 25.00, 25.00, "csfloat", "cf-77");
  }

  // Builds a minimal opportunity and books it as a trade in state "bought", returning the new
  // trade id so listing rows can link to it.
  std::int64_t trade(const char* name, double buy, const char* buy_platform, double sell,
                     const char* sell_platform) {
    core::Opportunity opp;
    opp.name = name;
    opp.buy_price = buy;
    opp.buy_platform = buy_platform;
    opp.sell_price = sell;
    opp.sell_platform = sell_platform;
    return db().save_trade(opp, "bought");
  }

  // The window once its first fetch is drawn.
  std::unique_ptr<BotGUI> open_listings(int expected) {
    // EXPECT rather than ASSERT lets the test go on and, on timeout, print the status text that
    // was actually shown.
    auto w = open();
    show_tab(*w, "tab_listings");
    EXPECT_TRUE(wait_for([&] {
      return shown(*w) == T("al_summary", {{"n", expected}});
    })) << shown(*w).toStdString();
    return w;
  }
  static QString shown(BotGUI& w) { return text_of(w, "alStatus"); }
  // Both header buttons are disabled while a fetch or change runs, so both enabled means the tab
  // is idle.
  static bool idle(BotGUI& w) {
    return child(w, "btnAlRefresh")->isEnabled() && child(w, "btnAlCancelAll")->isEnabled();
  }
  static QStringList labels(BotGUI& w, const char* name) {
    QStringList out;
    for (auto* l : w.findChildren<QLabel*>(QString::fromLatin1(name)))
      out << l->text();
    return out;
  }
  static QPushButton* row_button(BotGUI& w, const char* name, int row) {
    // Rows are addressed by their index among same-named buttons, which tests treat as the visible
    // row order; at() fails loudly on an index past the end.
    return w.findChildren<QPushButton*>(QString::fromLatin1(name)).at(row);
  }
  // Waits for the refresh that ends every change.
  static void settle(BotGUI& w, int expected) {
    // A fatal failure here returns only from settle, not from the calling test.
    ASSERT_TRUE(wait_for([&] { return idle(w); }));
    EXPECT_EQ(shown(w), T("al_summary", {{"n", expected}}));
  }
  // Linear search of the active listings by asset id. An empty result lets tests check that a
  // withdrawn listing's row is gone.
  std::optional<core::ListingRow> row_of(const std::string& asset_id) {
    for (auto& row : db().get_active_listings())
      if (row.asset_id == asset_id) return row;
    return std::nullopt;
  }
  // The purchase date as the books hold it, without the time.
  std::string echo_bought_on() {
    auto info = db().get_purchase_info(ECHO, std::string_view("601"));
    // Keeps the first ten characters, the date part. It is empty when the books hold no purchase
    // time.
    return info && info->bought_at ? info->bought_at->substr(0, 10) : "";
  }

  // Trade id booked in SetUp for Echo, used to check that a move keeps the purchase link.
  std::int64_t echo_trade = 0;
  // Marketplace item id of Foxtrot, expected as item_id in the set-price request.
  long long foxtrot_id = 0;
};

// Covers several cases: a comma as decimal mark ("12,5" gives 12.50), surrounding spaces, rounding
// to the cent ("12.499" gives 12.50), and exponent notation ("1e2" gives 100). Rejected are values
// that round to zero or below ("0.004"), non-finite words, stray symbols and repeated separators.
TEST(ListingPrice, IsReadWithACommaToTheCentAndAboveZero) {
  const struct {
    const char* text;
    std::optional<double> want;
  } rows[] = {{"12,5", 12.50}, {" 7 ", 7.00}, {"12.499", 12.50}, {"0.01", 0.01}, {"0", {}},
              {"0.004", {}},   {"-3", {}},    {"abc", {}},       {"", {}},       {"12.5$", {}},
              {"inf", {}},     {"nan", {}},   {"1,2,3", {}},     {"1e2", 100.00}};
  for (const auto& row : rows)
    EXPECT_EQ(corvane::gui::parse_price(QString::fromUtf8(row.text)), row.want) << row.text;
}

TEST_F(ListingsTab, ShowsTheLiveListingsWithPurchaseDataAndProfit) {
  auto w = open_listings(3);
  EXPECT_EQ(labels(*w, "alName"), (QStringList{ECHO, FOXTROT, GOLF})) << "in fetch order";
  // The gross listing price against the buy price; a hand-made listing has no profit.
  EXPECT_EQ(labels(*w, "alProfit"),
            (QStringList{QStringLiteral("+$3.00 (+25.0%)"), QStringLiteral("$-0.60 (-6.7%)")}));
  const QStringList details = labels(*w, "alDetails");
  ASSERT_EQ(details.size(), 3);
  // Echo's details hold the buy price, the platform it was bought on, the booked purchase date and
  // the target.
  EXPECT_EQ(details[0], QStringLiteral("  ·  Bought for $12.00  ·  shadowpay  ·  ") +
                            QString::fromStdString(echo_bought_on()) +
                            QStringLiteral("  ·  Target $15.50"));
  EXPECT_EQ(details[2], QStringLiteral("  ·  ") + T("al_i_nodata"));
  // Showing the tab makes no request that changes marketplace state.
  EXPECT_EQ(all_changes(), 0u);

  // A marketplace that cannot tell its listings is left out; the others still show.
  waxpeer.server().script("GET", "/v1/list-items-steam",
                          {fakes::Reply::json({{"success", false}, {"msg", "maintenance"}})});
  click(child(*w, "btnAlRefresh"));
  EXPECT_FALSE(idle(*w)) << "no second fetch starts while one runs";
  settle(*w, 2);
  EXPECT_EQ(labels(*w, "alName"), (QStringList{FOXTROT, GOLF}));
  // The failed marketplace is dropped silently, without an error dialog.
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ListingsTab, MovingAListingWithdrawsItListsItAndReplacesItsRow) {
  marketcsgo.add_inventory("601", ECHO);  // Market.CSGO can put the Waxpeer item on sale
  auto w = open_listings(3);
  // Each queued answer is a price and a target platform, taken by the next edit dialog.
  edit_answers.push_back({QStringLiteral("15.00"), QStringLiteral("marketcsgo")});
  click(row_button(*w, "btnAlEdit", 0));
  click(row_button(*w, "btnAlEdit", 0));  // the double click
  settle(*w, 3);

  // One recorded edit shows that the second click opened no dialog while the first change ran.
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].title, T("al_edit_title"));
  EXPECT_EQ(edits[0].name, QString::fromUtf8(ECHO));
  EXPECT_EQ(edits[0].price, 15.00);
  EXPECT_EQ(edits[0].current, QStringLiteral("waxpeer"));
  EXPECT_TRUE(dialogs.messages.empty());
  // A move is a withdrawal on the old marketplace followed by an add-to-sale on the new one, and
  // nothing else.
  EXPECT_EQ(changes(waxpeer.server(), "POST", "/v1/remove-items"), 1u);
  EXPECT_EQ(changes(marketcsgo.server(), "GET", fakes::FakeMarketCSGO::path("/add-to-sale")), 1u);
  EXPECT_EQ(all_changes(), 2u);
  EXPECT_TRUE(waxpeer.listings().empty());

  // The new listing id is only known from the fake's own items, found by asset id.
  long long new_id = 0;
  for (const auto& item : marketcsgo.own_items())
    if (item.asset_id == "601") new_id = item.item_id;
  ASSERT_NE(new_id, 0);
  auto row = row_of("601");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->platform, "marketcsgo");
  EXPECT_EQ(row->listing_id, std::to_string(new_id));
  EXPECT_EQ(row->trade_id, echo_trade) << "the purchase stays linked";
  EXPECT_EQ(row->listed_price, 15.00);
  EXPECT_EQ(db().get_active_listings().size(), 3u);
  // Echo now comes from the marketcsgo fetch, so it follows Foxtrot.
  EXPECT_EQ(labels(*w, "alName"), (QStringList{FOXTROT, ECHO, GOLF}));
}

// The bot's simulation does not cover the panel's own actions: the header says which mode
// is on, and under simulation each change asks first, naming what it will really do.
TEST_F(ListingsTab, UnderSimulationTheHeaderAndEveryChangeSayTheActionIsReal) {
  auto w = open_listings(3);
  auto* badge = child<QLabel>(*w, "modeBadge");
  EXPECT_EQ(badge->text(), T("mode_sim"));

  // Declines every confirmation, so neither queued edit may reach a marketplace.
  dialogs.answer = false;
  // The comma price appears as "9.99" in the question and "16" as "16.00".
  edit_answers.push_back({QStringLiteral("9,99"), QStringLiteral("marketcsgo")});
  click(row_button(*w, "btnAlEdit", 1));
  edit_answers.push_back({QStringLiteral("16"), QStringLiteral("csfloat")});
  click(row_button(*w, "btnAlEdit", 0));
  EXPECT_EQ(
      dialogs.questions,
      (std::vector<QString>{
          T("dry_real_ask",
            {{"what", T("dry_what_price",
                        {{"name", FOXTROT}, {"platform", "marketcsgo"}, {"price", "9.99"}})}}),
          T("dry_real_ask",
            {{"what",
              T("dry_what_move",
                {{"name", ECHO}, {"old", "waxpeer"}, {"new", "csfloat"}, {"price", "16.00"}})}})}));
  EXPECT_TRUE(idle(*w));
  EXPECT_EQ(all_changes(), 0u) << "No changes nothing";

  // Live: the header says so and the change goes ahead without a question.
  std::string env = read_file(home / ".env");
  // Swaps the 12 characters of "DRY_RUN=true" for the live setting; _refresh_status then rereads
  // the mode.
  env.replace(env.find("DRY_RUN=true"), 12, "DRY_RUN=false");
  write_file(home / ".env", env);
  w->_refresh_status();
  EXPECT_EQ(badge->text(), T("mode_live"));
  dialogs.questions.clear();
  edit_answers.push_back({QStringLiteral("9,99"), QStringLiteral("marketcsgo")});
  click(row_button(*w, "btnAlEdit", 1));
  settle(*w, 3);
  EXPECT_TRUE(dialogs.questions.empty());
  // The price change went through without a question and was booked.
  EXPECT_EQ(row_of("602")->listed_price, 9.99);
  QTest::qWait(50);
  save_screenshot(w.get(), "listings_tab_live_en");
}

// A listing made elsewhere (no row of its trade) joins the trade that holds the item when it
// is moved, so the bot does not list that trade a second time.
TEST_F(ListingsTab, AMovedListingJoinsTheTradeThatHoldsItsItem) {
  // Gives the csfloat trade the same asset id as Golf's hand-made listing, and puts the item in
  // waxpeer's inventory so waxpeer can list it.
  const auto golf_trade = trade(GOLF, 20.00, "csfloat", 25.00, "csfloat");
  db().save_asset_id(golf_trade, "603");
  waxpeer.add_item({"603", GOLF, 0});
  auto w = open_listings(3);
  // Before the move the row belongs to no trade.
  ASSERT_EQ(row_of("603")->trade_id, 0);
  edit_answers.push_back({QStringLiteral("26"), QStringLiteral("waxpeer")});
  click(row_button(*w, "btnAlEdit", 2));
  settle(*w, 3);
  EXPECT_TRUE(dialogs.messages.empty());
  auto row = row_of("603");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->platform, "waxpeer");
  EXPECT_EQ(row->trade_id, golf_trade);
  // Once the row is joined to the trade, that trade must not count as bought and unlisted.
  for (const auto& t : db().get_unlisted_bought_trades())
    EXPECT_NE(t.id, golf_trade) << "the bot would list it again";
}

TEST_F(ListingsTab, AMoveWhoseNewListingFailsLeavesNoRowBehind) {
  // Market.CSGO does not hold the item: the add-to-sale is refused after the withdrawal.
  auto w = open_listings(3);
  edit_answers.push_back({QStringLiteral("16"), QStringLiteral("marketcsgo")});
  click(row_button(*w, "btnAlEdit", 0));
  // Only two rows remain, since Echo was withdrawn from waxpeer but never listed again.
  settle(*w, 2);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::error);
  EXPECT_EQ(dialogs.messages[0].text, T("al_move_fail"));
  EXPECT_FALSE(row_of("601")) << "listed nowhere, so booked nowhere";
  EXPECT_TRUE(waxpeer.listings().empty());

  // And one whose old listing cannot be withdrawn does nothing else.
  dialogs.messages.clear();
  // Here the withdrawal from Market.CSGO goes through set-price, so this scripted refusal stops
  // the move at its first step.
  marketcsgo.server().script("GET", fakes::FakeMarketCSGO::path("/set-price"),
                             {fakes::Reply::json({{"success", false}, {"error", "busy"}})});
  edit_answers.push_back({QStringLiteral("8.40"), QStringLiteral("waxpeer")});
  // Echo's row is gone, so index 0 is now Foxtrot.
  click(row_button(*w, "btnAlEdit", 0));  // Foxtrot, now first
  settle(*w, 2);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, T("al_cancel_fail"));
  // After the failed withdrawal nothing is listed on waxpeer.
  EXPECT_EQ(changes(waxpeer.server(), "POST", "/v1/list-items-steam"), 0u);
  EXPECT_EQ(row_of("602")->platform, "marketcsgo");
}

TEST_F(ListingsTab, ChangingThePriceBooksOnlyTheListedPrice) {
  auto w = open_listings(3);
  const auto before = *row_of("602");

  // Cancel, the same price, and prices that are no prices: nothing is sent.
  click(row_button(*w, "btnAlEdit", 1));
  // The unchanged price 8.40 sends nothing and shows no message.
  edit_answers.push_back({QStringLiteral("8.40"), QStringLiteral("marketcsgo")});
  click(row_button(*w, "btnAlEdit", 1));
  EXPECT_TRUE(idle(*w));
  // Each bad value gives its own error dialog, three in all.
  for (const char* bad : {"abc", "0", "-2"}) {
    edit_answers.push_back({QString::fromLatin1(bad), QStringLiteral("marketcsgo")});
    click(row_button(*w, "btnAlEdit", 1));
  }
  ASSERT_EQ(dialogs.messages.size(), 3u) << "cancel and an unchanged price say nothing";
  for (const auto& m : dialogs.messages) {
    EXPECT_EQ(m.kind, DialogKind::error);
    EXPECT_EQ(m.title, T("al_edit_title"));
    EXPECT_EQ(m.text, T("al_bad_price"));
  }
  EXPECT_EQ(all_changes(), 0u);
  dialogs.messages.clear();

  edit_answers.push_back({QStringLiteral("9,99"), QStringLiteral("marketcsgo")});
  click(row_button(*w, "btnAlEdit", 1));
  settle(*w, 3);
  EXPECT_TRUE(dialogs.messages.empty());
  auto sent = marketcsgo.server().state_changes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("item_id"), std::to_string(foxtrot_id));
  // The fake receives 9.99 as "9990", the price times 1000.
  EXPECT_EQ(sent[0].param("price"), "9990");
  const auto after = *row_of("602");
  EXPECT_EQ(after.listed_price, 9.99);
  // Only the listed price changes; the target and the automatic price drop bookkeeping stay as
  // they were.
  EXPECT_EQ(after.target_price, before.target_price);
  EXPECT_EQ(after.drop_count, before.drop_count) << "a manual change is no price drop";
  EXPECT_EQ(after.last_drop_at, before.last_drop_at);

  // A marketplace that refuses the price leaves the row as it was.
  marketcsgo.server().script("GET", fakes::FakeMarketCSGO::path("/set-price"),
                             {fakes::Reply::json({{"success", false}, {"error", "no"}})});
  edit_answers.push_back({QStringLiteral("11"), QStringLiteral("marketcsgo")});
  click(row_button(*w, "btnAlEdit", 1));
  settle(*w, 3);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, T("al_price_fail"));
  EXPECT_EQ(row_of("602")->listed_price, 9.99);
}

TEST_F(ListingsTab, DeleteWarnsAboutARunningBotAndRemovesTheRow) {
  TempDir bin;
  auto w = [&] {
    corvane::gui::PanelOptions o = test_options(home.path(), dialogs);
    // The fake bot loops until gui_shutdown.json appears, so it keeps running until the window
    // shuts down.
    o.bot_program = QString::fromStdString(
        write_fake_bot(bin.path(), "bot", "while [ ! -e gui_shutdown.json ]; do sleep 0.05; done\n")
            .string());
    // Leaves no edit dialog, since this test only deletes.
    o.dialogs.listing_edit = nullptr;
    auto win = std::make_unique<BotGUI>(std::move(o));
    win->start();
    return win;
  }();
  show_tab(*w, "tab_listings");
  settle(*w, 3);

  const QString question = T("al_delete_confirm", {{"name", ECHO}, {"platform", "waxpeer"}});
  const QString real =
      T("dry_real_note", {{"what", T("dry_what_delete", {{"platform", "waxpeer"}})}});
  // The first delete is asked before the bot starts and the second after, so the questions differ
  // only by the running-bot note placed before the real-action note.
  dialogs.answer = false;
  click(row_button(*w, "btnAlDelete", 0));
  click(child(*w, "btnStart"));
  ASSERT_TRUE(w->_bot_running());
  click(row_button(*w, "btnAlDelete", 0));
  EXPECT_EQ(dialogs.questions,
            (std::vector<QString>{question + real, question + T("al_delete_running_note") + real}));
  EXPECT_EQ(all_changes(), 0u) << "No withdraws nothing";

  // Confirmed this time, so the withdrawal is sent and Echo's row removed.
  dialogs.answer = true;
  click(row_button(*w, "btnAlDelete", 0));
  settle(*w, 2);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(changes(waxpeer.server(), "POST", "/v1/remove-items"), 1u);
  EXPECT_FALSE(row_of("601"));
  EXPECT_TRUE(row_of("602"));
}

TEST_F(ListingsTab, ABookingThatMeetsTheBotWritingWaitsAndLands) {
  auto w = open_listings(3);
  // The bot holds the write lock of the books for a while.
  SQLite::Database bot(home / utils::DATABASE_FILE, SQLite::OPEN_READWRITE);
  bot.exec("BEGIN IMMEDIATE");
  click(row_button(*w, "btnAlDelete", 1));
  // The marketplace withdrawal goes out at once, and only the booking waits for the lock.
  ASSERT_TRUE(wait_for([&] { return all_changes() == 1; }));
  QTest::qWait(300);  // the window goes on painting meanwhile
  // The tab stays busy while the booking waits, and the event loop keeps running.
  EXPECT_FALSE(idle(*w));
  // Releasing the lock lets the booking finish and the refresh follow.
  bot.exec("COMMIT");
  settle(*w, 2);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_FALSE(row_of("602")) << "the withdrawal is booked once the books are free";
}

TEST_F(ListingsTab, CancelAllCountsWhatEachMarketplaceDid) {
  auto w = open_listings(3);
  // Waxpeer refuses the next removal, so one of the three withdrawals fails.
  waxpeer.server().script("POST", "/v1/remove-items",
                          {fakes::Reply::json({{"success", false}, {"removed", 0}})});
  click(child(*w, "btnAlCancelAll"));
  // The second click is ignored, so only one confirmation is asked.
  click(child(*w, "btnAlCancelAll"));  // the double click
  EXPECT_EQ(
      dialogs.questions,
      (std::vector<QString>{T("al_cancel_all_confirm", {{"n", 3}}) +
                            T("dry_real_note", {{"what", T("dry_what_cancel_all", {{"n", 3}})}})}));
  // Only Echo, whose withdrawal failed, is left.
  settle(*w, 1);

  const QString done = T("al_cancel_all_done", {{"ok", 2}, {"fail", 1}});
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::info);
  EXPECT_EQ(dialogs.messages[0].title, T("btn_al_cancel_all"));
  EXPECT_EQ(dialogs.messages[0].text, done);
  // One withdrawal per listing, each once.
  EXPECT_EQ(changes(waxpeer.server(), "POST", "/v1/remove-items"), 1u);
  EXPECT_EQ(changes(csfloat.server(), "DELETE", fakes::FakeCSFloat::path("/listings/cf-77")), 1u);
  // Three changes: the waxpeer removal, the csfloat delete and one Market.CSGO withdrawal.
  EXPECT_EQ(all_changes(), 3u);
  EXPECT_TRUE(row_of("601")) << "the listing that stayed keeps its row";
  EXPECT_FALSE(row_of("602"));
  EXPECT_FALSE(row_of("603"));
  EXPECT_EQ(labels(*w, "alName"), (QStringList{ECHO}));
}

TEST_F(ListingsTab, Screenshots) {
  // Each language opens its own window and fetch; the language is set back to English so the texts
  // checked afterwards are English.
  for (const char* lang : {"en", "ru"}) {
    corvane::gui::set_lang(lang);
    auto w = open_listings(3);
    w->resize(920, 760);
    QTest::qWait(50);
    save_screenshot(w.get(), std::string("listings_tab_") + lang);
  }
  corvane::gui::set_lang("en");
  // An empty list says so.
  select({"shadowpay"});
  auto w = open_listings(0);
  EXPECT_EQ(labels(*w, "alEmpty"), (QStringList{T("al_empty")}));
}

}  // namespace
}  // namespace corvane::test::gui
