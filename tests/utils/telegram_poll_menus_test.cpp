/*
 * Drives TelegramPoller through PollerTest against the fake Bot API: menus and commands, typed
 * setting values, statistics and history pages, and buy approvals. A press or typed text queues
 * one update and then runs a single poll, and the checks read back what the fake recorded: edits,
 * answers to presses and new messages. Several tests share state across their table rows. Rows
 * reuse the one menu message, the database keeps the trades added in earlier rows, and the
 * settings file keeps the values stored earlier, so the rows must run in the order listed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "utils/telegram_poll_fixture.h"
#include "utils/telegram_poll_render.h"

namespace corvane::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The callback data of every button, row by row.
std::vector<std::vector<std::string>> data_of(const json& markup) {
  // Each button must have callback_data; at() throws if a key is missing, which fails the test
  // instead of passing over the button.
  std::vector<std::vector<std::string>> out;
  for (const auto& row : markup.at("inline_keyboard")) {
    out.emplace_back();
    for (const auto& b : row)
      out.back().push_back(b.at("callback_data"));
  }
  return out;
}

using Rows = std::vector<std::vector<std::string>>;

// ------------------------------------------------------------------ menus and commands

TEST_F(PollerTest, MenuButtonsEditThePressedMessage) {
  // The keyboards each press must leave on the menu message, listed by callback data.
  const Rows periods_stats = {
      {"stats_day", "stats_week", "stats_month"}, {"stats_all"}, {"menu_main"}};
  const Rows periods_history = {
      {"history_day", "history_week", "history_month"}, {"history_all"}, {"menu_main"}};
  const Rows trade_settings = {{"set_MIN_PROFIT_PCT"},        {"set_MIN_VOLUME"},
                               {"set_MAX_BUY_PRICE"},         {"set_MIN_BUY_PRICE"},
                               {"set_MAX_PRICE_VOLATILITY"},  {"set_PRICE_DROP_PCT"},
                               {"toggle_PRICE_DROP_ENABLED"}, {"menu_main"}};
  const Rows main_menu = {
      {"menu_stats", "menu_history"}, {"menu_trade_settings"}, {"resume", "pause"}, {"status"}};
  // answer is the text of the reply to the press; every menu press here answers with an empty
  // text.
  struct Case {
    const char* data;
    std::string answer;
    std::string text;  // the edited message; empty: no edit
    Rows keyboard;
  } cases[] = {
      {"menu_stats", "", en("stats_menu_prompt"), periods_stats},
      {"menu_main", "", en("main_menu_text", {{"status", en("status_running")}}), main_menu},
      {"menu_history", "", en("history_menu_prompt"), periods_history},
      {"noop", "", "", {}},
      {"menu_trade_settings", "",
       en("trade_settings_text",
          {{"p", "10.0"}, {"v", "30"}, {"mx", "20.0"}, {"mn", "2.0"}, {"vol", "20.0"}}),
       trade_settings},
      {"menu_main", "", en("main_menu_text", {{"status", en("status_running")}}), main_menu},
  };
  // Every row presses a button of this same message, so each menu replaces the one before it
  // through an edit.
  const long long id = menu();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    // Counting edits before the press shows that the press made exactly one edit, or none for
    // "noop".
    const size_t edited = edits().size();
    const std::string callback = press(c.data, id);
    // Every press is answered, "noop" included, and the answer quotes the query id that the press
    // created.
    ASSERT_FALSE(answers().empty());
    EXPECT_EQ(answers().back()["callback_query_id"], callback);
    EXPECT_EQ(answers().back()["text"], c.answer);
    if (c.text.empty()) {
      EXPECT_EQ(edits().size(), edited);
      continue;
    }
    ASSERT_EQ(edits().size(), edited + 1);
    const json e = edits().back();
    EXPECT_EQ(e["message_id"], id);
    EXPECT_EQ(e["text"], c.text);
    EXPECT_EQ(data_of(e["reply_markup"]), c.keyboard);
  }
  // The only message sent is the one from menu().
  EXPECT_TRUE(fake.sent().size() == 1u) << "buttons edit, they send nothing new";
}

// Commands count only when they are sent exactly, in lower case and at the very start. A bot-name
// suffix, upper case or a leading blank gets no reply, as do unknown commands and plain text. The
// rows depend on each other: /status after /pause reports paused, and /resume undoes it.
TEST_F(PollerTest, CommandsAnswerWithNewMessages) {
  struct Case {
    const char* text;
    std::string reply;  // empty: no reply
    Rows keyboard;
  } cases[] = {
      {"/start",
       en("main_menu_text", {{"status", en("status_running")}}),
       {{"menu_stats", "menu_history"}, {"menu_trade_settings"}, {"resume", "pause"}, {"status"}}},
      {"/menu",
       en("main_menu_text", {{"status", en("status_running")}}),
       {{"menu_stats", "menu_history"}, {"menu_trade_settings"}, {"resume", "pause"}, {"status"}}},
      {"/stats",
       en("stats_menu_prompt"),
       {{"stats_day", "stats_week", "stats_month"}, {"stats_all"}, {"menu_main"}}},
      {"/history",
       en("history_menu_prompt"),
       {{"history_day", "history_week", "history_month"}, {"history_all"}, {"menu_main"}}},
      {"/status", en("cmd_status", {{"status", en("status_running")}}), {}},
      {"/pause", en("cmd_paused"), {}},
      {"/status", en("cmd_status", {{"status", en("status_paused")}}), {}},
      {"/resume", en("cmd_resumed"), {}},
      {"/pause@corvane_test_bot", "", {}},
      {"/PAUSE", "", {}},
      {" /pause", "", {}},
      {"/help", "", {}},
      {"hello", "", {}},
      {"12.5", "", {}},  // no value is awaited
  };
  // Each row sends its text as a new update in chat 555, which is the configured chat.
  for (const auto& c : cases) {
    const size_t before = fake.sent().size();
    say(c.text);
    if (c.reply.empty()) {
      EXPECT_EQ(fake.sent().size(), before) << c.text;
      continue;
    }
    ASSERT_EQ(fake.sent().size(), before + 1) << c.text;
    const json m = fake.sent().back();
    EXPECT_EQ(m["text"], c.reply) << c.text;
    // A reply without buttons must carry no reply_markup at all, not an empty keyboard.
    if (c.keyboard.empty())
      EXPECT_FALSE(m.contains("reply_markup")) << c.text;
    else
      EXPECT_EQ(data_of(m["reply_markup"]), c.keyboard) << c.text;
  }
  // The last /pause that counted was followed by /resume; the later /pause variants were ignored.
  EXPECT_FALSE(pause.is_paused());
}

// ------------------------------------------------------------------ settings

// A value typed in the chat is checked first; a refused one changes nothing at all.
TEST_F(PollerTest, SettingValuesAreCheckedBeforeTheyAreStored) {
  // stored is the value expected in the file and in memory, with its JSON type; shown is how the
  // confirmation prints it.
  struct Case {
    const char* name;
    const char* key;
    const char* typed;
    json stored;  // null: refused
    const char* shown = "";
  } cases[] = {
      {"comma decimal", "MIN_PROFIT_PCT", "12,5", nullptr},
      {"point decimal", "MIN_PROFIT_PCT", "12.5", 12.5, "12.5"},
      {"whole number stays a real", "MAX_BUY_PRICE", "25", 25.0, "25.0"},
      {"volume cut to its whole part", "MIN_VOLUME", "12.7", 12, "12"},
      {"volume of a plain number", "MIN_VOLUME", "40", 40, "40"},
      {"blanks and a plus sign", "MAX_PRICE_VOLATILITY", " +7 ", 7.0, "7.0"},
      {"zero", "MIN_PROFIT_PCT", "0", 0.0, "0.0"},
      {"minus zero is zero", "MIN_PROFIT_PCT", "-0", 0.0, "0.0"},
      {"nan", "MAX_BUY_PRICE", "nan", nullptr},
      {"inf", "MAX_BUY_PRICE", "inf", nullptr},
      {"too large for a double", "MAX_BUY_PRICE", "1e400", nullptr},
      {"negative", "MIN_BUY_PRICE", "-1", nullptr},
      {"negative volume", "MIN_VOLUME", "-5", nullptr},
      {"volume beyond an int", "MIN_VOLUME", "3e9", nullptr},
      {"words", "PRICE_DROP_PCT", "five", nullptr},
      {"least price above the highest", "MIN_BUY_PRICE", "30", nullptr},
      {"highest price below the least", "MAX_BUY_PRICE", "1.5", nullptr},
      {"least price equal to the highest", "MIN_BUY_PRICE", "25", 25.0, "25.0"},
      {"drop of 100 percent", "PRICE_DROP_PCT", "100", nullptr},
      {"drop below 100 percent", "PRICE_DROP_PCT", "99.5", 99.5, "99.5"},
  };
  const long long id = menu();
  // The rows build on each other. MAX_BUY_PRICE becomes 25 in an early row, so a least price of 30
  // is refused and 25 is accepted. The least price is still the 2.0 shown in the trade settings,
  // so a highest price of 1.5 is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the file bytes and the value in memory are kept, to show that a refused value changes
    // neither.
    const std::string before_file = read_file(dir / "settings.json");
    const json before_value = settings.get(c.key);
    // The set_ press makes the poller await this key from chat 555.
    press(std::string("set_") + c.key, id);
    ASSERT_EQ(poller.awaited_input("555"), std::optional<std::string>(c.key));
    const size_t sent = fake.sent().size();
    say(c.typed);
    // One typed value ends the wait whether it was stored or refused.
    EXPECT_FALSE(poller.awaited_input("555")) << "a value is awaited once";
    const auto texts = sent_texts();
    // A refused value gets err_bad_number alone, and no menu follows it.
    if (c.stored.is_null()) {
      ASSERT_EQ(texts.size(), sent + 1);
      EXPECT_EQ(texts.back(), en("err_bad_number"));
      EXPECT_EQ(read_file(dir / "settings.json"), before_file);
      EXPECT_EQ(settings.get(c.key), before_value);
      continue;
    }
    // An accepted value gets a confirmation and then the trade settings menu as a new message with
    // 8 rows.
    ASSERT_EQ(texts.size(), sent + 2);
    EXPECT_EQ(texts[sent], en("setting_updated", {{"key", c.key}, {"value", c.shown}}));
    EXPECT_TRUE(texts[sent + 1].starts_with("⚙️ <b>Trading settings</b>")) << texts[sent + 1];
    EXPECT_EQ(data_of(fake.sent().back()["reply_markup"]).size(), 8u);
    // In the file and in the running process alike, with the type it must have.
    const json file = settings_file();
    EXPECT_EQ(file[c.key], c.stored);
    // The type counts as well as the value: MIN_VOLUME is stored as an integer (12.7 becomes 12),
    // while a real stays a real (25 becomes 25.0).
    EXPECT_EQ(file[c.key].is_number_integer(), c.stored.is_number_integer());
    EXPECT_EQ(settings.get(c.key), c.stored);
  }
}

TEST_F(PollerTest, TheSettingPromptShowsTheCurrentValueWithoutAKeyboard) {
  settings.set("MIN_VOLUME", 45);
  const long long id = menu();
  press("set_MIN_VOLUME", id);
  const json e = edits().back();
  EXPECT_EQ(e["text"],
            en("set_prompt", {{"label", en("set_label_min_volume")}, {"current", "45"}}));
  // The prompt edit drops the keyboard, and the message the fake keeps shows that it is gone.
  EXPECT_FALSE(e.contains("reply_markup"));
  EXPECT_FALSE(fake.message(id).contains("reply_markup")) << "the keyboard is gone";
}

// A command while a value is awaited is answered and the value is still awaited.
TEST_F(PollerTest, StatusDuringAnAwaitedValueKeepsWaiting) {
  const long long id = menu();
  press("set_MAX_PRICE_VOLATILITY", id);
  // A command typed while a value is awaited gets its normal reply and does not end the wait.
  say("/status");
  EXPECT_EQ(sent_texts().back(), en("cmd_status", {{"status", en("status_running")}}));
  EXPECT_EQ(poller.awaited_input("555"), std::optional<std::string>("MAX_PRICE_VOLATILITY"));
  say("");  // an empty text is no value
  EXPECT_EQ(poller.awaited_input("555"), std::optional<std::string>("MAX_PRICE_VOLATILITY"));
  say("15.5");
  EXPECT_EQ(settings_file()["MAX_PRICE_VOLATILITY"], 15.5);
  EXPECT_FALSE(poller.awaited_input("555"));
  // The panel's edit made meanwhile survives the chat's.
  json file = settings_file();
  file["MIN_PROFIT_PCT"] = 3.0;
  write_file(dir / "settings.json", file.dump());
  press("set_PRICE_DROP_PCT", menu());
  // Storing PRICE_DROP_PCT from the chat must keep the MIN_PROFIT_PCT written on disk in the
  // meantime, not overwrite it with the value held in memory.
  say("1.5");
  EXPECT_EQ(settings_file()["MIN_PROFIT_PCT"], 3.0);
  EXPECT_EQ(settings_file()["PRICE_DROP_PCT"], 1.5);
}

// The switch starts on, so the first press turns it off and the second turns it back on.
TEST_F(PollerTest, ThePriceDropSwitchFlipsTheSetting) {
  const long long id = menu();
  press("menu_trade_settings", id);
  struct Step {
    std::string answer;
    bool stored;
    std::string button;
  } steps[] = {{en("toggle_off"), false, en("drop_off")}, {en("toggle_on"), true, en("drop_on")}};
  for (const auto& s : steps) {
    press("toggle_PRICE_DROP_ENABLED", id);
    EXPECT_EQ(answers().back()["text"], s.answer);
    EXPECT_EQ(settings_file()["PRICE_DROP_ENABLED"], s.stored);
    // Row 6, the seventh, holds the switch button, and its label follows the stored value.
    EXPECT_EQ(edits().back()["reply_markup"]["inline_keyboard"][6][0]["text"], s.button);
  }
}

// ------------------------------------------------------------------ statistics and history

TEST_F(PollerTest, StatisticsOfAPeriod) {
  // Adds a trade marked sold, with its sale time moved to one hour ago and its sale figures filled
  // in.
  const auto sold_trade = [&](const std::string& name, double pct, double usd, double price) {
    const auto tid = trade(name, "sold", ago(2h));
    exec(
        "UPDATE trades SET sold_at = ?, sell_price = ?, profit_usd = ?, profit_pct = ? "
        "WHERE id = ?",
        ago(1h), price, usd, pct, tid);
  };
  sold_trade("A", 12.34, 1.5, 20.0);
  sold_trade("B", 15.0, 2.25, 30.5);
  // C was bought 72 hours ago, outside the day but inside "all".
  trade("C", "bought", ago(72h));
  const long long id = menu();
  press("menu_stats", id);
  press("stats_day", id);
  // The press is answered with "loading" before the statistics replace the menu text.
  EXPECT_EQ(answers().back()["text"], en("loading"));
  const json e = edits().back();
  // Only A and B fall within the day: profit 1.5 + 2.25 = 3.75, average (12.34 + 15.0) / 2 =
  // 13.67, shown as 13.7, and turnover 20.0 + 30.5 = 50.5.
  EXPECT_EQ(e["text"], en("stats_text", {{"period", en("period_day")},
                                         {"bought", 2},
                                         {"sold", 2},
                                         {"profit_usd", 3.75},
                                         {"avg_profit_pct", 13.7},
                                         {"turnover", 50.5}}));
  EXPECT_EQ(data_of(e["reply_markup"]), (Rows{{"menu_stats"}}));
  press("stats_all", id);
  // Over all time, C counts as well, making 3 bought.
  EXPECT_NE(edits().back()["text"].get<std::string>().find("Bought: <b>3 pcs</b>"),
            std::string::npos);
}

// Trades add up across the rows, 0 + 3 + 70 = 73. Page numbers in the callback data start at 0 and
// the header counts from 1, so history_page:all:1 shows page 2. Numbers out of range are held to
// the ends: 99 shows page 3 and -4 shows page 1.
TEST_F(PollerTest, HistoryPagesThroughThePoller) {
  const long long id = menu();
  struct Case {
    const char* name;
    int trades;
    const char* data;
    std::string header;  // start of the text
    Rows keyboard;
  } cases[] = {
      {"empty history",
       0,
       "history_all",
       en("history_empty", {{"period", en("period_all")}}),
       {{"menu_history"}}},
      {"one page",
       3,
       "history_week",
       en("history_header",
          {{"period", en("period_week")}, {"total", 3}, {"page", 1}, {"pages", 1}}),
       {{"menu_history"}}},
      {"first of several",
       70,
       "history_all",
       en("history_header",
          {{"period", en("period_all")}, {"total", 73}, {"page", 1}, {"pages", 3}}),
       {{"noop", "history_page:all:1"}, {"menu_history"}}},
      {"middle page",
       0,
       "history_page:all:1",
       en("history_header",
          {{"period", en("period_all")}, {"total", 73}, {"page", 2}, {"pages", 3}}),
       {{"history_page:all:0", "noop", "history_page:all:2"}, {"menu_history"}}},
      {"beyond the last",
       0,
       "history_page:all:99",
       en("history_header",
          {{"period", en("period_all")}, {"total", 73}, {"page", 3}, {"pages", 3}}),
       {{"history_page:all:1", "noop"}, {"menu_history"}}},
      {"below the first",
       0,
       "history_page:all:-4",
       en("history_header",
          {{"period", en("period_all")}, {"total", 73}, {"page", 1}, {"pages", 3}}),
       {{"noop", "history_page:all:1"}, {"menu_history"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each trade is i+1 minutes old, so the week and all periods both include all of them.
    for (int i = 0; i < c.trades; ++i)
      trade(fmt::format("Item {:02} | With A Long Enough Name (Field-Tested)", i), "bought",
            ago(std::chrono::minutes(i + 1)));
    press(c.data, id);
    EXPECT_EQ(answers().back()["text"], en("loading"));
    const json e = edits().back();
    EXPECT_TRUE(e["text"].get<std::string>().starts_with(c.header)) << e["text"];
    EXPECT_EQ(data_of(e["reply_markup"]), c.keyboard);
    // Whenever there are several pages, the first row is the navigation row: there is no back
    // button on the first page and no forward button on the last.
    if (c.keyboard.size() > 1) {
      EXPECT_EQ(e["reply_markup"]["inline_keyboard"][0].size(), c.keyboard[0].size());
    }
  }
  // The counter shows the page from 1.
  EXPECT_EQ(edits().back()["reply_markup"]["inline_keyboard"][0][0]["text"], "1/3");
}

TEST_F(PollerTest, AStatisticsOrHistoryFailureIsShownAsAnError) {
  const long long id = menu();
  // The database file replaced by a folder: every read fails.
  std::filesystem::remove(db.file());
  std::filesystem::create_directory(db.file());
  press("stats_week", id);
  EXPECT_TRUE(edits().back()["text"].get<std::string>().starts_with("❌ Error: "));
  EXPECT_EQ(data_of(edits().back()["reply_markup"]), (Rows{{"menu_stats"}}));
  press("history_month", id);
  EXPECT_TRUE(edits().back()["text"].get<std::string>().starts_with("❌ Error: "));
  EXPECT_EQ(data_of(edits().back()["reply_markup"]), (Rows{{"menu_history"}}));
}

// ------------------------------------------------------------------ approvals

// Buy or Skip is taken once: the first press decides, a request nobody waits for takes none.
TEST_F(PollerTest, AnApprovalAnswerIsTakenOnce) {
  // The presses in a row are all queued and then handled by one poll, except "consume", which
  // polls first and then takes the approval. After Buy, a Skip is answered as confirmed and the
  // request stays approved. A Buy after the purchase was taken gets an empty answer and is neither
  // approved nor rejected.
  struct Case {
    const char* name;
    std::vector<std::string> presses;  // "yes", "no", or "consume" between presses
    bool approved;
    bool rejected;
    std::vector<std::string> answers;
  } cases[] = {
      {"Buy", {"yes"}, true, false, {en("cb_buy_confirmed")}},
      {"Skip", {"no"}, false, true, {en("cb_buy_cancelled")}},
      {"Buy twice", {"yes", "yes"}, true, false, {en("cb_buy_confirmed"), en("cb_buy_confirmed")}},
      {"Buy then Skip",
       {"yes", "no"},
       true,
       false,
       {en("cb_buy_confirmed"), en("cb_buy_confirmed")}},
      {"Skip then Buy",
       {"no", "yes"},
       false,
       true,
       {en("cb_buy_cancelled"), en("cb_buy_cancelled")}},
      {"Buy after the purchase was made",
       {"yes", "consume", "yes"},
       false,
       false,
       {en("cb_buy_confirmed"), ""}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.advance(1s);  // a new key for each request
    const std::string key = tg.notify_buy_confirm(opportunity(fmt::format("Item {}", ++n)));
    const long long request = fake.last_message_id();
    const size_t answered = answers().size();
    // The presses of one batch arrive together, as a double tap does.
    for (const auto& p : c.presses) {
      if (p == "consume") {
        poll();
        poller.consume_approved(key);
        continue;
      }
      // The request message is deleted by the first press; later presses of the batch still refer
      // to its id.
      fake.push_press((p == "yes" ? "buy_yes:" : "buy_no:") + key, request);
    }
    poll();
    EXPECT_EQ(poller.is_buy_approved(key), c.approved);
    EXPECT_EQ(poller.is_buy_rejected(key), c.rejected);
    std::vector<std::string> got;
    for (size_t i = answered; i < answers().size(); ++i)
      got.push_back(answers()[i]["text"]);
    EXPECT_EQ(got, c.answers);
    EXPECT_TRUE(fake.message(request).is_null()) << "the request message is deleted";
    // A pending approval remains only while an answer is waiting to be taken.
    EXPECT_EQ(tg.pending_approval(key).has_value(), c.approved || c.rejected);
  }
}

// An approval can be read any number of times; only consume_approved clears it and the pending
// approval with it.
TEST_F(PollerTest, BuyDeletesTheRequestAndApprovesUntilConsumed) {
  const std::string key = tg.notify_buy_confirm(opportunity());
  const long long request = fake.last_message_id();
  EXPECT_FALSE(poller.is_buy_approved(key));
  press("buy_yes:" + key, request);
  EXPECT_EQ(answers().back()["text"], en("cb_buy_confirmed"));
  EXPECT_EQ(fake.bodies("deleteMessage").back()["message_id"], request);
  EXPECT_TRUE(fake.message(request).is_null());
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(poller.is_buy_approved(key)) << "until consumed";
  EXPECT_TRUE(tg.pending_approval(key).has_value());
  poller.consume_approved(key);
  EXPECT_FALSE(poller.is_buy_approved(key));
  EXPECT_FALSE(tg.pending_approval(key).has_value());

  // The comma operator advances the clock before the request is made, so the new key differs from
  // the first.
  const std::string skipped = (clock.advance(1s), tg.notify_buy_confirm(opportunity()));
  press("buy_no:" + skipped, fake.last_message_id());
  EXPECT_TRUE(poller.is_buy_rejected(skipped));
  EXPECT_FALSE(poller.is_buy_approved(skipped));
  poller.consume_rejected(skipped);
  EXPECT_FALSE(poller.is_buy_rejected(skipped));
  EXPECT_FALSE(tg.pending_approval(skipped).has_value());
}

// The approval worker consumes on its own thread while presses come in: every answer is seen
// exactly once and nothing is left behind.
TEST_F(PollerTest, PressesAndConsumptionOverlapWithoutLosingOrRepeatingAnAnswer) {
  constexpr int kRequests = 40;
  std::vector<std::string> keys;
  std::vector<long long> messages;
  for (int i = 0; i < kRequests; ++i) {
    clock.advance(1s);
    keys.push_back(tg.notify_buy_confirm(opportunity(fmt::format("Item {}", i))));
    messages.push_back(fake.last_message_id());
  }
  std::atomic<bool> done{false};
  // One counter per request; each must reach exactly 1.
  std::vector<std::atomic<int>> seen(kRequests);
  // Plays the approval worker: it takes each approval it sees while the presses below are still
  // being handled.
  std::thread worker([&] {
    while (!done.load()) {
      for (int i = 0; i < kRequests; ++i) {
        if (poller.is_buy_approved(keys[i])) {
          ++seen[i];
          poller.consume_approved(keys[i]);
        }
      }
    }
  });
  // Each request gets a Buy tap and then a Skip tap in the same poll; the Skip must neither count
  // again nor leave a rejection behind.
  for (int i = 0; i < kRequests; ++i) {
    fake.push_press("buy_yes:" + keys[i], messages[i]);
    fake.push_press("buy_no:" + keys[i], messages[i]);  // a second tap, Skip this time
    poll();
  }
  auto counts = [&] {
    std::vector<int> out;
    for (const auto& n : seen)
      out.push_back(n.load());
    return out;
  };
  // Waits up to about 2000 ms for the worker to have taken every approval.
  for (int i = 0; i < 2000 && counts() != std::vector<int>(kRequests, 1); ++i)
    std::this_thread::sleep_for(1ms);
  // The worker is stopped before the final checks, so nothing is taken while they run.
  done.store(true);
  worker.join();
  EXPECT_EQ(counts(), std::vector<int>(kRequests, 1));
  for (const auto& k : keys) {
    EXPECT_FALSE(poller.is_buy_approved(k));
    EXPECT_FALSE(poller.is_buy_rejected(k)) << "Skip after Buy left a second answer";
    EXPECT_FALSE(tg.pending_approval(k).has_value());
  }
}

}  // namespace
}  // namespace corvane::test
