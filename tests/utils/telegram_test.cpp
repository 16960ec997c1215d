/*
 * Tests the Telegram notifier against an in-process fake of the Bot API: what it sends, how it
 * formats numbers and escapes outside text, and how it fails. Each test builds a Telegram through
 * the fixture's make(), which points it at the fake's base URL with the fake's token and chat id
 * and gives it a Settings file in a temporary directory for the language. Assertions read back
 * what the fake recorded: sent() for delivered messages, calls() and bodies() for each request
 * with the fake's accept or refuse verdict, and LogCapture for log lines.
 */
#include "utils/telegram.h"

#include <gtest/gtest.h>

#include <regex>

#include "fakes/telegram_fake.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "utils/settings.h"

namespace corvane::utils {
namespace {

using nlohmann::json;

class TelegramTest : public ::testing::Test {
 protected:
  // Loads the settings file, then forces English so every test starts from the same language;
  // tests that switch language call set("LANG", ...) before make().
  TelegramTest() : settings(dir.path() / "settings.json") {
    settings.load_settings();
    settings.set("LANG", "en");
  }

  // Leaving out the token or chat id leaves that option unset, which the first test expects to
  // disable sending. The API URL is always the fake's, so no request leaves the process.
  Telegram make(bool with_token = true, bool with_chat = true) {
    TelegramOptions o;
    if (with_token) o.token = Secret(fake.token());
    if (with_chat) o.chat_id = fake.chat_id();
    o.api_url = fake.base_url();
    return Telegram(o, http, &settings, clock);
  }

  // Values are chosen so formatting shows: 12.3 must print as $12.30, 15.0 as $15.00 and
  // volatility 4.5 as 4.5%.
  static core::Opportunity opportunity() {
    core::Opportunity o;
    o.name = "AK-47 | Redline (Field-Tested)";
    o.buy_price = 12.3;
    o.buy_platform = "waxpeer";
    o.sell_price = 15.0;
    o.sell_platform = "marketcsgo";
    o.profit_pct = 15.85;
    o.profit_usd = 1.95;
    o.volume = 120;
    o.volatility = 4.5;
    return o;
  }

  // Declared before settings because the fixture constructor builds settings from a path inside
  // dir, and members are constructed in declaration order.
  test::TempDir dir;
  Settings settings;
  fakes::FakeTelegram fake;
  net::HttpClient http;
  test::ManualClock clock;
};

// A notifier missing either credential must stay silent rather than fail.
TEST_F(TelegramTest, WithoutTokenOrChatNothingIsSentAndNothingFails) {
  test::LogCapture logs;
  // Two cases: token missing, then chat id missing.
  for (auto [token, chat] : {std::pair{false, true}, std::pair{true, false}}) {
    Telegram tg = make(token, chat);
    EXPECT_FALSE(tg.enabled());
    // Even when disabled, a 12-hex-digit key is returned and the opportunity is kept under it for
    // pending_approval.
    const std::string key = tg.notify_buy_confirm(opportunity());
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{12}"))) << key;
    EXPECT_TRUE(tg.pending_approval(key).has_value());
    tg.notify_error("ctx", "body");
    EXPECT_FALSE(tg._send("hello").has_value());
  }
  // Checked after both cases: no request reached the fake and nothing was logged.
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_TRUE(logs.records().empty());
}

TEST_F(TelegramTest, ApprovalRequestCarriesTwoDecimalPricesAndBuyAndSkipButtons) {
  Telegram tg = make();
  const std::string key = tg.notify_buy_confirm(opportunity());
  auto sent = fake.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["chat_id"], fake.chat_id());
  EXPECT_EQ(sent[0]["parse_mode"], "HTML");
  const std::string text = sent[0]["text"];
  // 12.3 gains a trailing zero to two decimals, while profit_pct 15.85 and volume 120 appear as
  // given.
  EXPECT_NE(text.find("$12.30</b> on waxpeer"), std::string::npos) << text;
  EXPECT_NE(text.find("$15.00</b> on marketcsgo"), std::string::npos) << text;
  EXPECT_NE(text.find("+15.85% ($1.95)"), std::string::npos) << text;
  EXPECT_NE(text.find("Volume: 120 pcs | Volatility: 4.5%"), std::string::npos) << text;
  // The first keyboard row holds two buttons whose callback data is a fixed prefix followed by the
  // approval key.
  const json row = sent[0]["reply_markup"]["inline_keyboard"][0];
  EXPECT_EQ(row[0]["callback_data"], "buy_yes:" + key);
  EXPECT_EQ(row[1]["callback_data"], "buy_no:" + key);
  EXPECT_EQ(row[0]["text"], "✅ Buy");

  // After one second on the manual clock, a second request for the same opportunity must get a
  // different key.
  clock.advance(std::chrono::seconds(1));
  EXPECT_NE(tg.notify_buy_confirm(opportunity()), key);
  // Once forgotten, the key no longer finds an approval.
  tg.forget_approval(key);
  EXPECT_FALSE(tg.pending_approval(key).has_value());
}

// Table of notifications: each case must add exactly one sent message whose text contains every
// string in shows and none in hides.
TEST_F(TelegramTest, NotificationsFormatTheirNumbers) {
  Telegram tg = make();
  struct Case {
    const char* name;
    std::function<void()> send;
    std::vector<std::string> shows;
    std::vector<std::string> hides;
  } cases[] = {
      {"bought at 40% has no warning",
       [&] {
         // Profit of exactly 40.0 gives no warning; the 40.01 case below does, so the warning
         // needs a profit strictly above 40. The empty braces pass no volatility.
         tg.notify_bought("X (Field-Tested)", 10, "waxpeer", 15, "csfloat", 40.0, 4.0, 50, {});
       },
       {"$10.00", "$15.00"},
       {"⚠️"}},
      {"bought above 40% warns",
       [&] {
         // The warning is separated from the rest of the text by a blank line.
         tg.notify_bought("X (Field-Tested)", 10, "waxpeer", 15, "csfloat", 40.01, 4.0, 50, 2.0);
       },
       {"\n\n⚠️"},
       {}},
      {"listed", [&] { tg.notify_listed("X", 7.5, "waxpeer"); }, {"$7.50"}, {}},
      {"price drop",
       [&] { tg.notify_price_drop("X", 10, 9.95, 3, "waxpeer"); },
       {"10.00$ → <b>9.95$</b>", "#3"},
       {}},
      {"price floor", [&] { tg.notify_price_floor("X", 5.5, "csfloat"); }, {"$5.50"}, {}},
      {"relisted",
       [&] { tg.notify_relisted("X", "waxpeer", "csfloat", 10, 11.256); },
       {"$10.00", "$11.26"},
       {}},
      {"sold with unknown buy",
       [&] { tg.notify_sold("X", 12, std::nullopt, std::nullopt, std::nullopt); },
       {"$12.00", "Bought for: <b>—</b>\n💰 Profit: <b>—</b>"},
       {}},
      {"sold with profit",
       [&] { tg.notify_sold("X", 12, 10.0, 2.0, 10.0); },
       {"Bought for: $10.00\n💰 Profit: <b>+$2.0 (10.0%)</b>"},
       {}},
      {"sold with loss",
       [&] { tg.notify_sold("X", 12, 10.0, -1.5, -5.0); },
       {"<b>$-1.5 (-5.0%)</b>"},
       {"+$"}},
  };
  // Among the cases: the price drop puts the dollar after the amount and the third argument after
  // "#"; 11.256 rounds to $11.26; an unknown buy price and profit print as a dash; profit keeps
  // one decimal ("+$2.0"), and a loss prints "$-1.5" with no plus sign.
  for (const auto& c : cases) {
    // Counting before each send isolates every case from the messages of earlier ones.
    const size_t before = fake.sent().size();
    c.send();
    auto sent = fake.sent();
    ASSERT_EQ(sent.size(), before + 1) << c.name;
    const std::string text = sent.back()["text"];
    for (const auto& s : c.shows)
      EXPECT_NE(text.find(s), std::string::npos) << c.name << ": " << text;
    for (const auto& s : c.hides)
      EXPECT_EQ(text.find(s), std::string::npos) << c.name << ": " << text;
  }
}

TEST_F(TelegramTest, ErrorNoticeKeepsTheFirst200CharactersAndEscapesHtml) {
  Telegram tg = make();
  std::string error;
  // Each pair is two characters but three bytes. A byte-based cut at 200 would stop inside pair 67
  // (66 pairs are 198 bytes), keeping about 133 characters, so finding the whole 200-character
  // error shows the cut counts characters.
  for (int i = 0; i < 100; ++i)
    error += "яz";  // 200 characters, 300 bytes
  tg.notify_error("Loading <waxpeer>", error + "TAIL");
  const std::string text = fake.sent().at(0)["text"];
  EXPECT_NE(text.find(error), std::string::npos);
  EXPECT_EQ(text.find("TAIL"), std::string::npos);
  // The context is HTML-escaped: "<" becomes "&lt;", ">" becomes "&gt;".
  EXPECT_NE(text.find("Loading &lt;waxpeer&gt;"), std::string::npos) << text;

  // Item names are escaped too: "&" must arrive as "&amp;".
  tg.notify_listed("Sticker | Rock & Roll (Foil)", 1, "waxpeer");
  EXPECT_NE(std::string(fake.sent().at(1)["text"]).find("Rock &amp; Roll"), std::string::npos);
}

// error_notice() returns a callable that takes a catalogue context key, a body key and named
// values, which fill the body template, so item_id 777 appears in the text.
TEST_F(TelegramTest, ErrorNoticeFromCatalogueKeys) {
  Telegram tg = make();
  tg.error_notice()("ctx_waxpeer_sold", "body_waxpeer_sold", {{"item_id", "777"}, {"msg", "sold"}});
  const std::string text = fake.sent().at(0)["text"];
  EXPECT_NE(text.find("Waxpeer: skin already sold"), std::string::npos) << text;
  EXPECT_NE(text.find("777"), std::string::npos) << text;
}

// Polish has its own texts; German is expected to fall back to English, so both German and English
// must show the English stats label.
TEST_F(TelegramTest, StartedMessageFollowsTheLanguageAndCarriesTheMainMenu) {
  struct Case {
    const char* lang;
    const char* expect_button;
  } cases[] = {{"pl", nullptr}, {"de", "📊 Stats"}, {"en", "📊 Stats"}};
  for (const auto& c : cases) {
    settings.set("LANG", c.lang);
    Telegram tg = make();
    const size_t before = fake.sent().size();
    tg.notify_started(true, "['csfloat', 'waxpeer']", 10.0, 20.0);
    auto sent = fake.sent();
    ASSERT_EQ(sent.size(), before + 1) << c.lang;
    const json& msg = sent.back();
    // Only Polish keeps its own language here; any other code is compared against the English
    // catalogue.
    const std::string lang = std::string(c.lang) == "pl" ? "pl" : "en";
    // The whole text must equal the "started" template rendered with the same values.
    EXPECT_EQ(msg["text"], t_in(lang, "started",
                                {{"min_profit", 10.0},
                                 {"max_price", 20.0},
                                 {"sell_platform", "['csfloat', 'waxpeer']"}}))
        << c.lang;
    // A whole number such as 10.0 keeps its ".0" in the text.
    EXPECT_NE(std::string(msg["text"]).find("10.0"), std::string::npos) << c.lang;
    const json& rows = msg["reply_markup"]["inline_keyboard"];
    // The main menu has four rows; the positions of the stats, pause and status buttons are
    // pinned.
    ASSERT_EQ(rows.size(), 4u) << c.lang;
    EXPECT_EQ(rows[0][0]["callback_data"], "menu_stats");
    EXPECT_EQ(rows[0][0]["text"], t_in(lang, "btn_menu_stats"));
    if (c.expect_button) {
      EXPECT_EQ(rows[0][0]["text"], c.expect_button);
    }
    EXPECT_EQ(rows[2][1]["callback_data"], "pause");
    EXPECT_EQ(rows[3][0]["callback_data"], "status");
  }
}

TEST_F(TelegramTest, AFailedSendIsLoggedOnceWithoutTheToken) {
  Telegram tg = make();
  // With the fake's server stopped, the request cannot connect at all.
  fake.server().stop();
  test::LogCapture logs;
  EXPECT_FALSE(tg._send("hi").has_value());
  // One failure gives exactly one log record, starting with the fixed prefix and holding neither
  // the fake's token nor the literal test token.
  ASSERT_EQ(logs.records().size(), 1u);
  const std::string line = logs.messages()[0];
  EXPECT_EQ(line.rfind("Telegram отправка не удалась: ", 0), 0u) << line;
  EXPECT_EQ(line.find(fake.token()), std::string::npos) << line;
  EXPECT_EQ(line.find("TEST-TOKEN"), std::string::npos) << line;
}

TEST_F(TelegramTest, NonJsonAnswerIsAFailedSend) {
  Telegram tg = make();
  // A 502 with an HTML body is not a Bot API answer, so the send counts as failed.
  fake.server().script("POST", "/bot" + fake.token() + "/sendMessage",
                       {fakes::Reply::text("<html>bad gateway</html>", 502)});
  test::LogCapture logs;
  EXPECT_FALSE(tg._send("hi").has_value());
  EXPECT_TRUE(logs.contains("Telegram отправка не удалась"));
  EXPECT_FALSE(logs.contains("TEST-TOKEN"));
}

TEST_F(TelegramTest, EditDeleteAndAnswerNeedTheirIds) {
  Telegram tg = make();
  const auto first = tg._send("first");
  ASSERT_TRUE(first.has_value());
  const long long id = (*first)["result"]["message_id"];
  // Registers callback query cb1 with the fake so answering it later is accepted.
  fake.push_update(
      {{"callback_query", {{"id", "cb1"}, {"message", {{"message_id", 99}, {"text", "menu"}}}}}});
  // An edit without a message id and a delete with an empty chat id send nothing: only the earlier
  // _send is counted.
  tg._edit_message(fake.chat_id(), std::nullopt, "x");
  tg._delete_message("", 5);
  EXPECT_EQ(fake.calls().size(), 1u);
  // The edit carries a real message id and the main menu keyboard.
  tg._edit_message(fake.chat_id(), id, "new", tg.main_menu_keyboard());
  tg._delete_message(fake.chat_id(), 99);
  tg._answer_callback("cb1");
  auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 4u);
  // Every one of the four calls must be accepted by the fake.
  for (const auto& c : calls)
    EXPECT_TRUE(c.accepted()) << c.method << ": " << c.refusal;
  EXPECT_EQ(calls[1].method, "editMessageText");
  EXPECT_EQ(calls[1].body["message_id"], id);
  EXPECT_EQ(calls[1].body["parse_mode"], "HTML");
  // A delete body holds only chat_id and message_id; a callback answer without text still sends an
  // empty "text".
  EXPECT_EQ(calls[2].body, (json{{"chat_id", fake.chat_id()}, {"message_id", 99}}));
  EXPECT_EQ(calls[3].body, (json{{"callback_query_id", "cb1"}, {"text", ""}}));
}

// Invalid UTF-8 from outside (a name, an exception text) becomes U+FFFD; nothing throws and
// the message still goes out.
TEST_F(TelegramTest, InvalidUtf8IsReplacedNotThrown) {
  // "\xff" is never valid UTF-8, and the trailing "\xc3" is a lead byte with nothing after it;
  // each becomes one U+FFFD.
  const std::string bad = "AK\xff-47 \xc3";
  const std::string fixed = "AK\uFFFD-47 \uFFFD";
  Telegram tg = make();
  struct Case {
    const char* name;
    std::function<void()> send;
    // Most cases go through sendMessage; the callback answer case names its own method.
    std::string method = "sendMessage";
  } cases[] = {
      {"listed name", [&] { tg.notify_listed(bad, 1, "waxpeer"); }},
      {"bought platform",
       [&] { tg.notify_bought("X", 1, bad, 2, "csfloat", 10, 1, 5, std::nullopt); }},
      {"sold name", [&] { tg.notify_sold(bad, 2, 1.0, 1.0, 100.0); }},
      {"price drop", [&] { tg.notify_price_drop(bad, 2, 1, 1, "waxpeer"); }},
      {"price floor", [&] { tg.notify_price_floor(bad, 2, "waxpeer"); }},
      {"relisted", [&] { tg.notify_relisted(bad, bad, "csfloat", 2, 1); }},
      {"trade ban", [&] { tg.notify_trade_ban_ending(bad, 2); }},
      {"error context and body", [&] { tg.notify_error(bad, bad); }},
      {"started", [&] { tg.notify_started(false, bad, 5.0, bad); }},
      {"error notice values",
       [&] {
         tg.error_notice()("ctx_sell_of", "body_waxpeer_sold",
                           {{"name", bad}, {"item_id", bad}, {"msg", bad}});
       }},
      {"free text", [&] { tg._send(bad); }},
      {"button text",
       [&] {
         tg._send("x", json{{"inline_keyboard", {{{{"text", bad}, {"callback_data", "b"}}}}}});
       }},
      {"answer text", [&] { tg._answer_callback("cb1", bad); }, "answerCallbackQuery"},
  };
  // cb1 must be a known query for the answer case to be accepted.
  fake.push_update({{"callback_query", {{"id", "cb1"}}}});
  for (const auto& c : cases) {
    // Bodies are counted per method so each case checks one new request of its own kind.
    const size_t before = fake.bodies(c.method).size();
    EXPECT_NO_THROW(c.send()) << c.name;
    const auto bodies = fake.bodies(c.method);
    ASSERT_EQ(bodies.size(), before + 1) << c.name;
    EXPECT_NE(bodies.back().dump().find(fixed), std::string::npos)
        << c.name << ": " << bodies.back();
  }

  std::string key;
  core::Opportunity opp = opportunity();
  opp.name = bad;
  // The approval path must not throw, must still return a 12-hex-digit key and must keep the
  // original bytes in the stored opportunity; only the sent text is repaired.
  EXPECT_NO_THROW(key = tg.notify_buy_confirm(opp));
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{12}"))) << key;
  EXPECT_EQ(tg.pending_approval(key).value().name, bad);
  EXPECT_NE(std::string(fake.sent().back()["text"]).find(fixed), std::string::npos);

  // Bytes that only continue a character are characters too once replaced: the cut counts
  // them, so the error stays within 200.
  std::string stray(300, '\x80');
  // 300 lone continuation bytes become 300 U+FFFD characters, and the cut keeps exactly 200 of
  // them.
  tg.notify_error("ctx", stray + "TAIL");
  const std::string text = fake.sent().back()["text"];
  std::string two_hundred;
  for (int i = 0; i < 200; ++i)
    two_hundred += "\uFFFD";
  // The error body is expected inside <code> tags.
  EXPECT_NE(text.find("<code>" + two_hundred + "</code>"), std::string::npos) << text;
}

// Whatever the Bot API does not confirm with ok: true was not sent: one warning, no token.
TEST_F(TelegramTest, RefusedOrUnreadableAnswersAreFailedSends) {
  // Scripted replies replace the fake's answer on this path.
  const std::string path = "/bot" + fake.token() + "/sendMessage";
  struct Case {
    const char* name;
    std::optional<fakes::Reply> reply;  // none: the fake's own verdict
    std::string text;
    std::string logged;
  } cases[] = {
      {"HTML the Bot API cannot parse", std::nullopt, "<b>unclosed",
       "Bad Request: can't parse entities"},
      {"ok false with HTTP 200",
       fakes::Reply::json(
           {{"ok", false}, {"description", "Forbidden: bot was blocked by the user"}}),
       "hi", "Forbidden: bot was blocked by the user"},
      {"description quotes the token",
       fakes::Reply::json(
           {{"ok", false}, {"error_code", 401}, {"description", "Unauthorized " + fake.token()}},
           401),
       "hi", "Unauthorized ***"},
      {"answer without ok", fakes::Reply::json({{"result", json::object()}}), "hi", "HTTP 200"},
      {"answer not an object", fakes::Reply::json(json::array({1})), "hi", "HTTP 200"},
      {"HTML error page", fakes::Reply::text("<html>" + fake.token() + "</html>", 502), "hi",
       "HTTP 502"},
  };
  Telegram tg = make();
  for (const auto& c : cases) {
    // Cases without a reply rely on the fake refusing the unclosed tag itself.
    if (c.reply) fake.server().script("POST", path, {*c.reply});
    // A fresh capture per case, so each case must produce exactly one record.
    test::LogCapture logs;
    EXPECT_FALSE(tg._send(c.text).has_value()) << c.name;
    ASSERT_EQ(logs.records().size(), 1u) << c.name;
    // Failed sends log at warning level.
    EXPECT_EQ(logs.records()[0].level, log::Level::Warning) << c.name;
    const std::string line = logs.messages()[0];
    // Each line starts with the fixed prefix and carries the reason: the API's description, "HTTP
    // 200" when the answer has no ok field or is not an object, or the HTTP status for a non-JSON
    // page; a token in the description is replaced by "***".
    EXPECT_EQ(line.rfind("Telegram отправка не удалась: ", 0), 0u) << c.name << ": " << line;
    EXPECT_NE(line.find(c.logged), std::string::npos) << c.name << ": " << line;
    EXPECT_EQ(line.find("TEST-TOKEN"), std::string::npos) << c.name << ": " << line;
  }
  // No refused message counts as sent.
  EXPECT_TRUE(fake.sent().empty());

  // Edits, deletions and callback answers stay quiet for the user but say why in debug.
  test::LogCapture logs;
  // Message 77 never existed and "never-asked" was never registered, so the fake refuses all three
  // calls.
  tg._edit_message(fake.chat_id(), 77, "x");
  tg._delete_message(fake.chat_id(), 77);
  tg._answer_callback("never-asked");
  const auto messages = logs.messages();
  ASSERT_EQ(messages.size(), 3u);
  // All three go to debug level, naming the method, HTTP status and the API's description.
  EXPECT_EQ(logs.count(log::Level::Debug), 3);
  EXPECT_NE(messages[0].find("editMessageText: HTTP 400: Bad Request: message to edit not found"),
            std::string::npos)
      << messages[0];
  EXPECT_NE(messages[1].find("message to delete not found"), std::string::npos) << messages[1];
  EXPECT_NE(messages[2].find("query ID is invalid"), std::string::npos) << messages[2];
}

// Every notification, in every language, with outside values full of HTML's special
// characters, is a message the Bot API accepts.
TEST_F(TelegramTest, EveryNotificationPassesTheBotApiInEveryLanguage) {
  // Holds each HTML special character plus an emoji outside the basic plane.
  const std::string name = "Sticker | <Rock> & \"Roll\" (Foil) 😀";
  const std::string platform = "a&b<c>";
  std::string long_error;
  // Sixty repeats make 180 characters, under the 200 cut, that all need escaping.
  for (int i = 0; i < 60; ++i)
    long_error += "<&>";
  for (const auto lang : LANGS) {
    settings.set("LANG", std::string(lang));
    // A new notifier is made after each language change.
    Telegram tg = make();
    core::Opportunity opp = opportunity();
    opp.name = name;
    opp.buy_platform = platform;
    opp.sell_platform = platform;
    const std::vector<std::pair<std::string, std::function<void()>>> notices = {
        {"buy_confirm", [&] { tg.notify_buy_confirm(opp); }},
        {"bought", [&] { tg.notify_bought(name, 1, platform, 2, platform, 41, 1, 3, 0.5); }},
        {"listed", [&] { tg.notify_listed(name, 1, platform); }},
        {"trade_ban_ending", [&] { tg.notify_trade_ban_ending(name, 2); }},
        {"sold unknown",
         [&] { tg.notify_sold(name, 2, std::nullopt, std::nullopt, std::nullopt); }},
        {"sold known", [&] { tg.notify_sold(name, 2, 1.0, -1.0, -50.0); }},
        {"price_drop", [&] { tg.notify_price_drop(name, 2, 1, 3, platform); }},
        {"price_floor", [&] { tg.notify_price_floor(name, 1, platform); }},
        {"error", [&] { tg.notify_error(name, long_error); }},
        {"started", [&] { tg.notify_started(true, platform, 10.0, "<25>"); }},
        {"paused_no_balance", [&] { tg.notify_paused_no_balance(); }},
        {"relisted", [&] { tg.notify_relisted(name, platform, platform, 2, 1); }},
        {"main menu", [&] { tg._send(tg.main_menu_text(true), tg.main_menu_keyboard()); }},
    };
    for (const auto& [what, send] : notices) {
      const size_t calls = fake.calls().size();
      send();
      const auto after = fake.calls();
      // Each notice must produce exactly one call, and the fake must accept it.
      ASSERT_EQ(after.size(), calls + 1) << lang << "/" << what;
      EXPECT_TRUE(after.back().accepted())
          << lang << "/" << what << ": " << after.back().refusal << "\n"
          << after.back().body["text"];
    }
    // Every error context with every body, values from outside.
    for (const auto& ctx : notify_keys()) {
      if (!ctx.starts_with("ctx_")) continue;
      for (const auto& body : notify_keys()) {
        if (!body.starts_with("body_")) continue;
        NoticeValues values;
        for (const char* v :
             {"name", "platform", "new_platform", "old_platform", "mins", "price", "reason",
              "new_price", "old_price", "count", "offer_id", "item_id", "msg"})
          values.emplace_back(v, name);
        tg.error_notice()(ctx, body, values);
        const auto last = fake.calls().back();
        EXPECT_TRUE(last.accepted()) << lang << "/" << ctx << "+" << body << ": " << last.refusal;
      }
    }
  }
  // Across all languages, nothing was refused.
  EXPECT_TRUE(fake.refused().empty());
}

// Each catalogue text, in each language, is a message (and each button label a button) the
// Bot API accepts: a stray "<" or "&" in a translation is caught here.
TEST_F(TelegramTest, EveryCatalogueTextPassesTheBotApi) {
  // Matches placeholders such as {price} and captures the name between the braces.
  static const std::regex placeholder(R"(\{(\w+)\})");
  Telegram tg = make();
  for (const auto lang : LANGS) {
    for (const auto& key : notify_keys()) {
      const std::string tmpl(catalogue_text(key, lang));
      NotifyValues values;
      // Every placeholder found in the template is filled with "7" so the text is rendered
      // complete.
      for (std::sregex_iterator it(tmpl.begin(), tmpl.end(), placeholder), end; it != end; ++it)
        values.emplace_back((*it)[1], "7");
      const std::string text = t_in(lang, key, values);
      const std::string row = std::string(lang) + "/" + std::string(key);
      EXPECT_TRUE(tg._send(text).has_value()) << row << ": " << fake.calls().back().refusal;
      // Button labels are also sent as the text of an inline keyboard button, which the fake
      // checks separately.
      if (key.starts_with("btn_") || key.starts_with("period_btn_")) {
        EXPECT_TRUE(
            tg._send("x", json{{"inline_keyboard", {{{{"text", text}, {"callback_data", "d"}}}}}})
                .has_value())
            << row << " as a button: " << fake.calls().back().refusal;
      }
    }
  }
}

// Purchase and approval messages pinned whole: prices with two decimals (rounded), profit in
// the shortest form that reads back the same, ".0" on whole values, absent volatility as 0.
TEST_F(TelegramTest, PurchaseAndApprovalTextsPinTheirNumberForms) {
  core::Opportunity opp;
  opp.name = "AK-47 | Redline (Field-Tested)";
  // Rounds up to $10.00; cutting off the extra digits would give $9.99.
  opp.buy_price = 9.999;
  opp.buy_platform = "waxpeer";
  opp.sell_price = 15;
  opp.sell_platform = "csfloat";
  opp.profit_pct = 20.0;
  // In double arithmetic this is 0.30000000000000004, and the shortest form that reads back the
  // same keeps every digit.
  opp.profit_usd = 0.1 + 0.2;
  opp.volume = 7;
  opp.volatility = 0.0;
  struct Case {
    const char* lang;
    const char* name;
    std::function<void(Telegram&)> send;
    std::string want;
  } cases[] = {
      {"en", "approval", [&](Telegram& tg) { tg.notify_buy_confirm(opp); },
       "🛒 <b>Confirm purchase?</b>\n🎮 <b>AK-47 | Redline (Field-Tested)</b>\n\n"
       "💸 Buy: <b>$10.00</b> on waxpeer\n📈 Sell: <b>$15.00</b> on csfloat\n"
       "💰 Profit: <b>+20.0% ($0.30000000000000004)</b>\n\n📊 Volume: 7 pcs | Volatility: 0.0%"},
      {"ru", "approval", [&](Telegram& tg) { tg.notify_buy_confirm(opp); },
       "🛒 <b>Подтвердить покупку?</b>\n🎮 <b>AK-47 | Redline "
       "(Field-Tested)</b>\n\n"
       "💸 Покупка: <b>$10.00</b> на waxpeer\n📈 Продажа: <b>$15.00</b> на csfloat\n"
       "💰 Прибыль: <b>+20.0% ($0.30000000000000004)</b>\n\n"
       "📊 Объём: 7 шт. | Волатильность: 0.0%"},
      {"en", "bought, volatility absent",
       [](Telegram& tg) {
         // No volatility prints as 0.0%; 1234.5 prints as $1234.50 with no thousands separator and
         // 265.0 as $265.0.
         tg.notify_bought("M4A4 | Howl", 1234.5, "shadowpay", 1500, "marketcsgo", 21.5, 265.0, 3,
                          std::nullopt);
       },
       "✅ <b>Bought</b>\n🎮 <b>M4A4 | Howl</b>\n\n💸 Bought: <b>$1234.50</b> on shadowpay\n"
       "📈 Sell: <b>$1500.00</b> on marketcsgo\n💰 Profit: <b>+21.5% ($265.0)</b>\n\n"
       "📊 Volume: 3 pcs | Volatility: 0.0%"},
      {"ru", "bought, volatility absent",
       [](Telegram& tg) {
         tg.notify_bought("M4A4 | Howl", 1234.5, "shadowpay", 1500, "marketcsgo", 21.5, 265.0, 3,
                          std::nullopt);
       },
       "✅ <b>Куплено</b>\n🎮 <b>M4A4 | Howl</b>\n\n💸 Куплено: <b>$1234.50</b> на shadowpay\n"
       "📈 Продажа: <b>$1500.00</b> на marketcsgo\n💰 Прибыль: <b>+21.5% ($265.0)</b>\n\n"
       "📊 Объём: 3 шт. | Волатильность: 0.0%"},
      {"en", "bought, high profit, small values",
       [](Telegram& tg) {
         // 0.005 rounds up to $0.01; 0.095 stays $0.095; volume 1000000 has no separators; 12.25
         // keeps both decimals; 1900% is above 40, so the warning is appended.
         tg.notify_bought("P250 | Sand Dune", 0.005, "waxpeer", 0.1, "csfloat", 1900.0, 0.095,
                          1000000, 12.25);
       },
       "✅ <b>Bought</b>\n🎮 <b>P250 | Sand Dune</b>\n\n💸 Bought: <b>$0.01</b> on waxpeer\n"
       "📈 Sell: <b>$0.10</b> on csfloat\n💰 Profit: <b>+1900.0% ($0.095)</b>\n\n"
       "📊 Volume: 1000000 pcs | Volatility: 12.25%\n\n"
       "⚠️ <b>Suspiciously high profit — check the price!</b>"},
      {"ru", "bought, high profit, small values",
       [](Telegram& tg) {
         tg.notify_bought("P250 | Sand Dune", 0.005, "waxpeer", 0.1, "csfloat", 1900.0, 0.095,
                          1000000, 12.25);
       },
       "✅ <b>Куплено</b>\n🎮 <b>P250 | Sand Dune</b>\n\n💸 Куплено: <b>$0.01</b> на waxpeer\n"
       "📈 Продажа: <b>$0.10</b> на csfloat\n💰 Прибыль: <b>+1900.0% ($0.095)</b>\n\n"
       "📊 Объём: 1000000 шт. | Волатильность: 12.25%\n\n"
       "⚠️ <b>Подозрительно высокая прибыль — проверьте "
       "цену!</b>"},
  };
  for (const auto& c : cases) {
    settings.set("LANG", c.lang);
    // The notifier is rebuilt after each language change.
    Telegram tg = make();
    c.send(tg);
    ASSERT_FALSE(fake.sent().empty()) << c.lang << "/" << c.name;
    // The whole text is compared, so any change to wording, spacing or number form fails here.
    EXPECT_EQ(fake.sent().back()["text"], c.want) << c.lang << "/" << c.name;
  }
}

}  // namespace
}  // namespace corvane::utils
