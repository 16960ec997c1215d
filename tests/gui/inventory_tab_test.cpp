/*
 * Drives the inventory tab through the TradeTabs fixture, whose fake marketplaces own the items
 * and carry the offers that set their prices. Loading lists the owned items as checkbox rows;
 * evaluation asks a marketplace for each row's price while a progress bar counts; an edit dialog
 * answered from `edit_answers` fixes a row's own price and marketplace; selling lists the ticked
 * rows after the confirm and any further questions answered from `dialogs`. The tests read each
 * row's price label, count the requests the fakes record and check the listings booked in the
 * database against the trades that hold each asset.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QProgressBar>
#include <cmath>
#include <map>

#include "gui/listings_ops.h"
#include "gui/trade_tabs_support.h"

namespace corvane::test::gui {
namespace {

using corvane::gui::DialogKind;

// E.g. skin(7) is "Test Skin 007 (Field-Tested)".
std::string skin(int i) {
  // No name is part of another: ShadowPay searches by substring.
  return fmt::format("Test Skin {:03d} (Field-Tested)", i);
}

// Adds inventory helpers that find widgets by object name; rows are indexed in the order
// findChildren() returns them, which the tests treat as the list order.
class InventoryTab : public TradeTabs {
 protected:
  // Loads the tab and waits until the rows are drawn.
  void load(BotGUI& w, int expected) {
    // Waits on the status text, which only reaches inv_loaded with the count once the rows exist,
    // so the row count can be asserted right after.
    show_tab(w, "tab_inventory");
    click(child(w, "btnInvLoad"));
    ASSERT_TRUE(wait_for([&] {
      return text_of(w, "invStatus") == T("inv_loaded", {{"n", expected}});
    }));
    ASSERT_EQ(rows(w).size(), static_cast<size_t>(expected));
  }
  static QList<QCheckBox*> rows(BotGUI& w) {
    return w.findChildren<QCheckBox*>(QStringLiteral("invCheck"));
  }
  static QString price_of(BotGUI& w, int row) {
    return w.findChildren<QLabel*>(QStringLiteral("invPrice")).at(row)->text();
  }
  static QPushButton* edit_of(BotGUI& w, int row) {
    return w.findChildren<QPushButton*>(QStringLiteral("invEdit")).at(row);
  }
  // idle() needs all three buttons enabled, all_disabled() all three disabled; a run in progress
  // is the second.
  static bool idle(BotGUI& w) {
    return child(w, "btnInvLoad")->isEnabled() && child(w, "btnInvEval")->isEnabled() &&
           child(w, "btnInvSell")->isEnabled();
  }
  static bool all_disabled(BotGUI& w) {
    return !child(w, "btnInvLoad")->isEnabled() && !child(w, "btnInvEval")->isEnabled() &&
           !child(w, "btnInvSell")->isEnabled();
  }
  // Counts only the Market.CSGO searches for one name, taken from the list_hash_name[] parameter.
  size_t searches_of(const std::string& name) {
    size_t n = 0;
    for (const auto& r : marketcsgo.server().requests(
             "GET", fakes::FakeMarketCSGO::path("/search-list-items-by-hash-name-all")))
      n += r.param("list_hash_name[]") == name;
    return n;
  }
  // An open trade of the robot that holds the asset, bought for `cost`.
  std::int64_t hold(const std::string& asset_id, const std::string& name, double cost) {
    core::Opportunity opp;
    opp.name = name;
    opp.buy_price = cost;
    opp.buy_platform = "waxpeer";
    opp.sell_price = cost * 2;
    opp.sell_platform = "csfloat";
    const auto id = db().save_trade(opp, "bought");
    db().save_asset_id(id, asset_id);
    return id;
  }
  size_t searches() {
    return marketcsgo.server().count(
        "GET", fakes::FakeMarketCSGO::path("/search-list-items-by-hash-name-all"));
  }
};

TEST_F(InventoryTab, EvaluatesFiftyItemsWithTheProgressBarReachingFiftyOfFifty) {
  select({"marketcsgo"});
  for (int i = 0; i < 51; ++i) {
    // 51 items priced from 10.00 upwards in steps of 0.25.
    own_item(std::to_string(70000 + i), skin(i));
    offer("marketcsgo", skin(i), 10.0 + i * 0.25);
  }
  auto w = open();
  show_tab(*w, "tab_inventory");
  EXPECT_EQ(text_of(*w, "invStatus"), T("inv_hint")) << "nothing is loaded before Load";
  click(child(*w, "btnInvEval"));
  EXPECT_EQ(text_of(*w, "invStatus"), T("inv_load_first"));
  load(*w, 51);
  EXPECT_EQ(price_of(*w, 0), QStringLiteral("—"));

  // The last item carries its own price: the evaluation leaves it alone.
  edit_answers.push_back({QStringLiteral("12,5"), QStringLiteral("waxpeer")});
  click(edit_of(*w, 50));
  ASSERT_TRUE(wait_for([&] { return edits.size() == 1 && idle(*w); }));
  EXPECT_EQ(edits[0].title, T("inv_edit_title"));
  // Before any evaluation the dialog offers no price (0) and preselects the first selected
  // marketplace.
  EXPECT_EQ(edits[0].current, QStringLiteral("marketcsgo")) << "the first selected marketplace";
  EXPECT_EQ(edits[0].price, 0.0);
  EXPECT_EQ(edits[0].platforms, corvane::gui::_AL_PLATFORMS);
  EXPECT_EQ(price_of(*w, 50), QStringLiteral("✏️ waxpeer · 12.50$"));

  auto* progress = child<QProgressBar>(*w, "invProgress");
  int highest = 0;
  QObject::connect(progress, &QProgressBar::valueChanged,
                   [&](int v) { highest = std::max(highest, v); });
  click(child(*w, "btnInvEval"));
  EXPECT_TRUE(all_disabled(*w)) << "no second run can start while one is going";
  EXPECT_TRUE(progress->isVisible());
  click(child(*w, "btnInvEval"));  // a second click meets a disabled button
  ASSERT_TRUE(wait_for([&] { return text_of(*w, "invStatus") == T("inv_eval_done"); }, 60'000));

  EXPECT_EQ(highest, 50);
  // 50, not 51: the row with its own price is not evaluated.
  EXPECT_EQ(progress->maximum(), 50);
  EXPECT_EQ(searches(), 50u) << "each item without a price of its own, once";
  EXPECT_EQ(searches_of(skin(50)), 0u);
  for (int i : {0, 17, 49, 15}) {
    // The expected label is 98 % of the offer, rounded to cents: row 0 offers 10.00 and shows
    // 9.80.
    const double price = core::round2((10.0 + i * 0.25) * 0.98);
    EXPECT_EQ(price_of(*w, i), QString::fromStdString(fmt::format("marketcsgo · {:.2f}$", price)))
        << i;
  }
  EXPECT_EQ(price_of(*w, 50), QStringLiteral("✏️ waxpeer · 12.50$"));
  EXPECT_TRUE(idle(*w));
  EXPECT_FALSE(progress->isVisible());
  // No request that changes anything on a marketplace was sent.
  EXPECT_EQ(all_changes(), 0u) << "evaluating only reads";
}

TEST_F(InventoryTab, SellsTheTickedItemsOnceEachAndBooksThemAsTheBotWould) {
  select({"csfloat", "waxpeer"});
  own_item("111", "Alpha (Field-Tested)");
  own_item("222", "Bravo (Field-Tested)");
  own_item("333", "Charlie (Field-Tested)");
  own_item("444", "Delta (Field-Tested)");
  // Nets 9.80 on CSFloat against 9.682 on Waxpeer: CSFloat, at 98 % of its lowest price.
  offer("csfloat", "Alpha (Field-Tested)", 10.00);
  offer("waxpeer", "Alpha (Field-Tested)", 10.30);
  offer("waxpeer", "Charlie (Field-Tested)", 20.00);
  offer("csfloat", "Delta (Field-Tested)", 5.00);
  // Each was bought by the robot, for less than it sells for.
  const auto alpha = hold("111", "Alpha (Field-Tested)", 5.00);
  const auto bravo = hold("222", "Bravo (Field-Tested)", 5.00);
  const auto charlie = hold("333", "Charlie (Field-Tested)", 5.00);
  auto w = open();
  load(*w, 4);

  click(child(*w, "btnInvSell"));
  // Selling with nothing ticked only shows a message.
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].title, T("title_inventory"));
  EXPECT_EQ(dialogs.messages[0].text, T("inv_select_items"));
  dialogs.messages.clear();

  // Bravo goes where the user says, at the price typed with a comma.
  edit_answers.push_back({QStringLiteral("12,5"), QStringLiteral("marketcsgo")});
  click(edit_of(*w, 1));
  ASSERT_TRUE(wait_for([&] { return edits.size() == 1 && idle(*w); }));
  for (int i : {0, 1, 2})
    rows(*w)[i]->setChecked(true);

  dialogs.answer = false;
  click(child(*w, "btnInvSell"));
  // Declining the confirm lists nothing; its text adds the real-mode note to the count question.
  EXPECT_EQ(dialogs.questions,
            (std::vector<QString>{T("inv_sell_confirm", {{"n", 3}}) +
                                  T("dry_real_note", {{"what", T("dry_what_sell")}})}));
  EXPECT_TRUE(idle(*w)) << "No lists nothing";
  dialogs.answer = true;
  dialogs.questions.clear();

  click(child(*w, "btnInvSell"));
  click(child(*w, "btnInvSell"));  // the double click
  // The second click reaches a disabled button, so one confirm and one run.
  EXPECT_EQ(dialogs.questions.size(), 1u);
  ASSERT_TRUE(wait_for([&] { return !dialogs.messages.empty(); }));
  EXPECT_EQ(dialogs.messages[0].title, T("title_done"));
  EXPECT_EQ(dialogs.messages[0].text, T("inv_sell_done", {{"ok", 3}, {"fail", 0}}));
  EXPECT_EQ(text_of(*w, "invStatus"), T("inv_sell_status", {{"ok", 3}, {"fail", 0}}));
  // Charlie's 20.00 offer on waxpeer lists at 19.60; Delta was not ticked and keeps the dash.
  EXPECT_EQ(price_of(*w, 0), QStringLiteral("✅ csfloat · 9.80$"));
  EXPECT_EQ(price_of(*w, 1), QStringLiteral("✅ marketcsgo · 12.50$"));
  EXPECT_EQ(price_of(*w, 2), QStringLiteral("✅ waxpeer · 19.60$"));
  EXPECT_EQ(price_of(*w, 3), QStringLiteral("—"));
  EXPECT_TRUE(rows(*w)[0]->isChecked()) << "ticks stay";

  // Three listings on three marketplaces, each sent once.
  EXPECT_EQ(changes(csfloat.server(), "POST", fakes::FakeCSFloat::path("/listings")), 1u);
  EXPECT_EQ(changes(marketcsgo.server(), "GET", fakes::FakeMarketCSGO::path("/add-to-sale")), 1u);
  EXPECT_EQ(changes(waxpeer.server(), "POST", "/v1/list-items-steam"), 1u);
  EXPECT_EQ(all_changes(), 3u);
  ASSERT_EQ(csfloat.own_listings().size(), 1u);
  // CSFloat stores cents and Waxpeer thousandths: 9.80 is 980, 19.60 is 19600.
  EXPECT_EQ(csfloat.own_listings()[0].price, 980);
  ASSERT_EQ(marketcsgo.own_items().size(), 1u);
  EXPECT_EQ(marketcsgo.own_items()[0].asset_id, "222");
  ASSERT_EQ(waxpeer.listings().size(), 1u);
  EXPECT_EQ(waxpeer.listings()[0].price, 19600);

  auto booked = db().get_active_listings();
  ASSERT_EQ(booked.size(), 3u);
  std::map<std::string, core::ListingRow> by_asset;
  // Keyed by asset id; a row without one would key as "".
  for (const auto& row : booked)
    by_asset[row.asset_id.value_or("")] = row;
  const auto& a = by_asset.at("111");
  EXPECT_EQ(a.platform, "csfloat");
  EXPECT_EQ(a.listed_price, 9.80);
  EXPECT_EQ(a.target_price, 9.80);
  EXPECT_EQ(a.trade_id, alpha) << "booked under the purchase that holds the item";
  EXPECT_EQ(a.listing_id, csfloat.own_listings()[0].id) << "re-pricing on CSFloat needs its id";
  const auto& b = by_asset.at("222");
  EXPECT_EQ(b.platform, "marketcsgo");
  EXPECT_EQ(b.listing_id, std::to_string(marketcsgo.own_items()[0].item_id));
  EXPECT_EQ(b.listed_price, 12.50);
  EXPECT_EQ(b.trade_id, bravo);
  const auto& c = by_asset.at("333");
  EXPECT_EQ(c.platform, "waxpeer");
  // The waxpeer listing is booked without a listing id.
  EXPECT_FALSE(c.listing_id);
  EXPECT_EQ(c.listed_price, 19.60);
  EXPECT_EQ(c.trade_id, charlie);
  // Every held purchase now has a listing, so the bot has nothing left to list again.
  EXPECT_TRUE(db().get_unlisted_bought_trades().empty()) << "the bot would list them again";

  QTest::qWait(50);  // the last label's new width is laid out
  save_screenshot(w.get(), "inventory_tab_sold_en");
}

// An item is listed under the robot's trade that holds it, never a second time, never below
// what it cost without asking, and an item no trade holds only on the user's word and then
// without a row in the books.
TEST_F(InventoryTab, EachItemIsListedUnderItsTradeOrTheUserIsAsked) {
  select({"csfloat"});
  // Names no other test prices: the adapters' price cache is shared by the whole process.
  const char* const names[] = {"Kilo (Field-Tested)", "Lima (Field-Tested)", "Mike (Field-Tested)",
                               "November (Field-Tested)", "Oscar (Field-Tested)"};
  for (int i = 0; i < 5; ++i) {
    // Asset ids 111, 222, 333, 444, 555, in that row order.
    own_item(std::to_string(111 * (i + 1)), names[i]);
    offer("csfloat", names[i], 10.00);  // listed at 9.80
  }
  const auto kilo = hold("111", names[0], 5.00);
  const auto lima = hold("222", names[1], 5.00);
  // Lima is already listed by the bot, so the tab skips it without asking.
  db().save_listing(lima, names[1], "222", 12.00, 12.00, "waxpeer");  // the bot listed it
  const auto november = hold("444", names[3], 20.00);
  auto w = open();
  load(*w, 5);
  for (auto* row : rows(*w))
    row->setChecked(true);

  // Sell: yes; Mike, held by no trade: no; November, below its break-even: no; Oscar: yes.
  dialogs.answers = {true, false, false, true};
  click(child(*w, "btnInvSell"));
  ASSERT_TRUE(wait_for([&] { return !dialogs.messages.empty(); }));
  const QString break_even = QString::fromStdString(
      fmt::format("{:.2f}", corvane::gui::break_even_price(20.00, "csfloat")));
  ASSERT_EQ(dialogs.questions.size(), 4u)
      << QStringList(dialogs.questions.begin(), dialogs.questions.end())
             .join("\n---\n")
             .toStdString()
      << "\nrows: " << price_of(*w, 0).toStdString() << " | " << price_of(*w, 1).toStdString()
      << " | " << price_of(*w, 2).toStdString() << " | " << price_of(*w, 3).toStdString() << " | "
      << price_of(*w, 4).toStdString();
  EXPECT_EQ(dialogs.questions[1], T("inv_no_trade_ask", {{"name", names[2]}, {"asset", "333"}}));
  EXPECT_EQ(dialogs.questions[2], T("inv_below_break_even", {{"name", names[3]},
                                                             {"platform", "csfloat"},
                                                             {"price", "9.80"},
                                                             {"cost", "20.00"},
                                                             {"be", break_even}}));
  EXPECT_EQ(dialogs.questions[3], T("inv_no_trade_ask", {{"name", names[4]}, {"asset", "555"}}));
  // Kilo and Oscar listed; Lima, Mike and November not.
  EXPECT_EQ(dialogs.messages[0].text, T("inv_sell_done", {{"ok", 2}, {"fail", 3}}));
  EXPECT_EQ(price_of(*w, 0), QStringLiteral("✅ csfloat · 9.80$"));
  EXPECT_EQ(price_of(*w, 1), T("inv_row_already_listed", {{"platform", "waxpeer"}}));
  EXPECT_EQ(price_of(*w, 2), T("inv_row_skipped"));
  EXPECT_EQ(price_of(*w, 3), T("inv_row_skipped"));
  EXPECT_EQ(price_of(*w, 4), QStringLiteral("✅ csfloat · 9.80$"));

  // Two listings sent (Kilo, Oscar); the books gain Kilo's row under its trade and no row
  // that no trade owns.
  EXPECT_EQ(changes(csfloat.server(), "POST", fakes::FakeCSFloat::path("/listings")), 2u);
  EXPECT_EQ(all_changes(), 2u);
  std::map<std::string, core::ListingRow> by_asset;
  for (const auto& row : db().get_active_listings())
    by_asset[row.asset_id.value_or("")] = row;
  // Kilo's new row and the bot's Lima row: Oscar was listed but, held by no trade, is not booked.
  ASSERT_EQ(by_asset.size(), 2u);
  EXPECT_EQ(by_asset.at("111").trade_id, kilo);
  EXPECT_EQ(by_asset.at("222").platform, "waxpeer") << "the bot's listing is left alone";

  // Asked again, November goes below its break-even on the user's word, under its trade.
  for (int i = 0; i < 5; ++i)
    rows(*w)[i]->setChecked(i == 3);
  dialogs.messages.clear();
  dialogs.questions.clear();
  // The sell confirm, then yes to the break-even question.
  dialogs.answers = {true, true};
  click(child(*w, "btnInvSell"));
  ASSERT_TRUE(wait_for([&] { return !dialogs.messages.empty(); }));
  EXPECT_EQ(dialogs.questions.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].text, T("inv_sell_done", {{"ok", 1}, {"fail", 0}}));
  by_asset.clear();
  for (const auto& row : db().get_active_listings())
    by_asset[row.asset_id.value_or("")] = row;
  ASSERT_TRUE(by_asset.count("444"));
  EXPECT_EQ(by_asset.at("444").trade_id, november);
}

TEST_F(InventoryTab, AFailingMarketplaceMarksOnlyItsRows) {
  select({"waxpeer", "marketcsgo"});
  own_item("501", "Xray (Field-Tested)");
  own_item("502", "Yankee (Field-Tested)");
  own_item("503", "Zulu (Field-Tested)");
  offer("waxpeer", "Xray (Field-Tested)", 10.00);
  offer("marketcsgo", "Yankee (Field-Tested)", 10.00);
  // Zulu nets 10.78 on marketcsgo (98 % of 11.00), above what waxpeer's 5.00 offer gives, so
  // marketcsgo wins.
  offer("marketcsgo", "Zulu (Field-Tested)", 11.00);
  offer("waxpeer", "Zulu (Field-Tested)", 5.00);
  hold("501", "Xray (Field-Tested)", 1.00);
  hold("502", "Yankee (Field-Tested)", 1.00);
  hold("503", "Zulu (Field-Tested)", 1.00);
  auto w = open();
  load(*w, 3);

  // Waxpeer's first price answer (Xray's) is a failure; Market.CSGO has no Xray at all.
  waxpeer.server().script("GET", "/v1/search-items-by-name",
                          {fakes::Reply::json({{"success", false}, {"msg", "busy"}})});
  click(child(*w, "btnInvEval"));
  ASSERT_TRUE(wait_for([&] { return text_of(*w, "invStatus") == T("inv_eval_done"); }));
  // Xray had only that failed answer, so it gets no price.
  EXPECT_EQ(price_of(*w, 0), T("inv_row_no_price"));
  EXPECT_EQ(price_of(*w, 1), QStringLiteral("marketcsgo · 9.80$"));
  EXPECT_EQ(price_of(*w, 2), QStringLiteral("marketcsgo · 10.78$"));

  // Waxpeer refuses Xray's listing; the other two still go up.
  waxpeer.server().script(
      "POST", "/v1/list-items-steam",
      {fakes::Reply::json({{"success", false}, {"msg", "Item not in inventory"}}, 400)});
  for (auto* box : rows(*w))
    box->setChecked(true);
  click(child(*w, "btnInvSell"));
  ASSERT_TRUE(wait_for([&] { return !dialogs.messages.empty(); }));
  EXPECT_EQ(dialogs.messages[0].text, T("inv_sell_done", {{"ok", 2}, {"fail", 1}}));
  EXPECT_EQ(price_of(*w, 0), T("inv_row_not_listed", {{"platform", "waxpeer"}}));
  EXPECT_EQ(price_of(*w, 1), QStringLiteral("✅ marketcsgo · 9.80$"));
  EXPECT_EQ(price_of(*w, 2), QStringLiteral("✅ marketcsgo · 10.78$"));
  auto booked = db().get_active_listings();
  // The refused item is not booked and Waxpeer keeps no listing of it.
  ASSERT_EQ(booked.size(), 2u);
  for (const auto& row : booked)
    EXPECT_NE(row.asset_id, "501");
  EXPECT_TRUE(waxpeer.listings().empty());
}

TEST_F(InventoryTab, StopEndsTheEvaluationBetweenTwoItems) {
  select({"marketcsgo"});
  for (int i = 0; i < 12; ++i) {
    own_item(std::to_string(80000 + i), skin(i));
    offer("marketcsgo", skin(i), 3.0);
  }
  auto w = open();
  load(*w, 12);
  click(child(*w, "btnInvEval"));
  auto* progress = child<QProgressBar>(*w, "invProgress");
  // At least two items are priced before the stop, so the stop falls mid-run.
  ASSERT_TRUE(wait_for([&] { return progress->value() >= 2; }));
  auto* stop = child(*w, "btnInvCancel");
  ASSERT_TRUE(stop->isVisible());
  QTest::qWait(50);  // the new labels are laid out
  save_screenshot(w.get(), "inventory_tab_evaluating_en");
  click(stop);
  ASSERT_TRUE(wait_for([&] { return idle(*w); }));

  const int done = progress->value();
  // Evaluation stops after the current item and never reaches the twelfth.
  EXPECT_LT(done, 12);
  EXPECT_EQ(text_of(*w, "invStatus"), T("inv_eval_cancelled", {{"i", done}, {"n", 12}}));
  EXPECT_EQ(searches(), static_cast<size_t>(done)) << "no item is asked for after the stop";
  // Items are priced in row order, so the first unpriced row is the one at index `done`.
  EXPECT_EQ(price_of(*w, done), QStringLiteral("—"));
  EXPECT_FALSE(stop->isVisible());
}

TEST_F(InventoryTab, WithoutAMarketCsgoKeyLoadSaysWhy) {
  // The URL is set but the key is not: the tab must fail before sending anything.
  write_file(home / ".env", "MARKETCSGO_API_URL=" + marketcsgo.base_url() + "\n");
  auto w = open();
  show_tab(*w, "tab_inventory");
  click(child(*w, "btnInvLoad"));
  ASSERT_TRUE(wait_for([&] { return idle(*w); }));
  EXPECT_EQ(text_of(*w, "invStatus"), T("inv_error", {{"e", T("inv_no_key")}}));
  EXPECT_EQ(marketcsgo.server().requests().size(), 0u);
}

TEST_F(InventoryTab, Screenshots) {
  select({"marketcsgo", "waxpeer"});
  const char* names[] = {"AK-47 | Redline (Field-Tested)", "AWP | Asiimov (Battle-Scarred)",
                         "M4A1-S | Decimator (Minimal Wear)", "Glock-18 | Vogue (Field-Tested)",
                         "USP-S | Cortex (Factory New)"};
  // The fifth item has no offer, so its row shows the no-price label in the shots.
  const double prices[] = {14.20, 61.75, 9.10, 3.45, 0};
  for (int i = 0; i < 5; ++i) {
    own_item(std::to_string(90000 + i), names[i]);
    if (prices[i] > 0) offer("marketcsgo", names[i], prices[i]);
  }
  for (const char* lang : {"en", "ru"}) {
    corvane::gui::set_lang(lang);
    auto w = open();
    w->resize(920, 760);
    load(*w, 5);
    click(child(*w, "btnInvEval"));
    ASSERT_TRUE(wait_for([&] { return idle(*w); }));
    edit_answers.push_back({QStringLiteral("8.99"), QStringLiteral("waxpeer")});
    click(edit_of(*w, 2));
    // The edit dialog has consumed its scripted answer and the tab is idle again.
    ASSERT_TRUE(wait_for([&] { return !edit_answers.size() && idle(*w); }));
    rows(*w)[0]->setChecked(true);
    rows(*w)[3]->setChecked(true);
    QTest::qWait(50);
    save_screenshot(w.get(), std::string("inventory_tab_") + lang);
    // Same scene at 1366 × 768 for the second shot.
    w->resize(1366, 768);  // the smallest laptop screen: the header's simulation badge
    QTest::qWait(50);
    save_screenshot(w.get(), std::string("inventory_tab_1366_") + lang);
  }
  // The loop leaves Russian set; TearDown would too, but the next language-bound line here runs
  // first.
  corvane::gui::set_lang("en");
}

}  // namespace
}  // namespace corvane::test::gui
