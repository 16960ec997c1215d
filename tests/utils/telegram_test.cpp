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
  TelegramTest() : settings(dir.path() / "settings.json") {
    settings.load_settings();
    settings.set("LANG", "en");
  }

  Telegram make(bool with_token = true, bool with_chat = true) {
    TelegramOptions o;
    if (with_token) o.token = Secret(fake.token());
    if (with_chat) o.chat_id = "4242";
    o.api_url = fake.base_url();
    return Telegram(o, http, &settings, clock);
  }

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

  test::TempDir dir;
  Settings settings;
  fakes::FakeTelegram fake;
  net::HttpClient http;
  test::ManualClock clock;
};

TEST_F(TelegramTest, WithoutTokenOrChatNothingIsSentAndNothingFails) {
  test::LogCapture logs;
  for (auto [token, chat] : {std::pair{false, true}, std::pair{true, false}}) {
    Telegram tg = make(token, chat);
    EXPECT_FALSE(tg.enabled());
    const std::string key = tg.notify_buy_confirm(opportunity());
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{12}"))) << key;
    EXPECT_TRUE(tg.pending_approval(key).has_value());
    tg.notify_error("ctx", "body");
    EXPECT_FALSE(tg._send("hello").has_value());
  }
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_TRUE(logs.records().empty());
}

TEST_F(TelegramTest, ApprovalRequestCarriesTwoDecimalPricesAndBuyAndSkipButtons) {
  Telegram tg = make();
  const std::string key = tg.notify_buy_confirm(opportunity());
  auto sent = fake.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["chat_id"], "4242");
  EXPECT_EQ(sent[0]["parse_mode"], "HTML");
  const std::string text = sent[0]["text"];
  EXPECT_NE(text.find("$12.30</b> on waxpeer"), std::string::npos) << text;
  EXPECT_NE(text.find("$15.00</b> on marketcsgo"), std::string::npos) << text;
  EXPECT_NE(text.find("+15.85% ($1.95)"), std::string::npos) << text;
  EXPECT_NE(text.find("Volume: 120 pcs | Volatility: 4.5%"), std::string::npos) << text;
  const json row = sent[0]["reply_markup"]["inline_keyboard"][0];
  EXPECT_EQ(row[0]["callback_data"], "buy_yes:" + key);
  EXPECT_EQ(row[1]["callback_data"], "buy_no:" + key);
  EXPECT_EQ(row[0]["text"], "✅ Buy");

  clock.advance(std::chrono::seconds(1));
  EXPECT_NE(tg.notify_buy_confirm(opportunity()), key);
  tg.forget_approval(key);
  EXPECT_FALSE(tg.pending_approval(key).has_value());
}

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
         tg.notify_bought("X (Field-Tested)", 10, "waxpeer", 15, "csfloat", 40.0, 4.0, 50, {});
       },
       {"$10.00", "$15.00"},
       {"⚠️"}},
      {"bought above 40% warns",
       [&] {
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
  for (const auto& c : cases) {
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
  for (int i = 0; i < 100; ++i)
    error += "яz";  // 200 characters, 300 bytes
  tg.notify_error("Loading <waxpeer>", error + "TAIL");
  const std::string text = fake.sent().at(0)["text"];
  EXPECT_NE(text.find(error), std::string::npos);
  EXPECT_EQ(text.find("TAIL"), std::string::npos);
  EXPECT_NE(text.find("Loading &lt;waxpeer&gt;"), std::string::npos) << text;

  tg.notify_listed("Sticker | Rock & Roll (Foil)", 1, "waxpeer");
  EXPECT_NE(std::string(fake.sent().at(1)["text"]).find("Rock &amp; Roll"), std::string::npos);
}

TEST_F(TelegramTest, ErrorNoticeFromCatalogueKeys) {
  Telegram tg = make();
  tg.error_notice()("ctx_waxpeer_sold", "body_waxpeer_sold", {{"item_id", "777"}, {"msg", "sold"}});
  const std::string text = fake.sent().at(0)["text"];
  EXPECT_NE(text.find("Waxpeer: skin already sold"), std::string::npos) << text;
  EXPECT_NE(text.find("777"), std::string::npos) << text;
}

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
    const std::string lang = std::string(c.lang) == "pl" ? "pl" : "en";
    EXPECT_EQ(msg["text"], t_in(lang, "started",
                                {{"min_profit", 10.0},
                                 {"max_price", 20.0},
                                 {"sell_platform", "['csfloat', 'waxpeer']"}}))
        << c.lang;
    EXPECT_NE(std::string(msg["text"]).find("10.0"), std::string::npos) << c.lang;
    const json& rows = msg["reply_markup"]["inline_keyboard"];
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
  fake.server().stop();
  test::LogCapture logs;
  EXPECT_FALSE(tg._send("hi").has_value());
  ASSERT_EQ(logs.records().size(), 1u);
  const std::string line = logs.messages()[0];
  EXPECT_EQ(line.rfind("Telegram отправка не удалась: ", 0), 0u) << line;
  EXPECT_EQ(line.find(fake.token()), std::string::npos) << line;
  EXPECT_EQ(line.find("TEST-TOKEN"), std::string::npos) << line;
}

TEST_F(TelegramTest, NonJsonAnswerIsAFailedSend) {
  Telegram tg = make();
  fake.server().script("POST", "/bot" + fake.token() + "/sendMessage",
                       {fakes::Reply::text("<html>bad gateway</html>", 502)});
  test::LogCapture logs;
  EXPECT_FALSE(tg._send("hi").has_value());
  EXPECT_TRUE(logs.contains("Telegram отправка не удалась"));
  EXPECT_FALSE(logs.contains("TEST-TOKEN"));
}

TEST_F(TelegramTest, EditDeleteAndAnswerNeedTheirIds) {
  Telegram tg = make();
  tg._edit_message("4242", std::nullopt, "x");
  tg._delete_message("", 5);
  EXPECT_TRUE(fake.calls().empty());
  tg._edit_message("4242", 7, "new", tg.main_menu_keyboard());
  tg._delete_message("4242", 8);
  tg._answer_callback("cb1");
  auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].method, "editMessageText");
  EXPECT_EQ(calls[0].body["message_id"], 7);
  EXPECT_EQ(calls[0].body["parse_mode"], "HTML");
  EXPECT_EQ(calls[1].body, (json{{"chat_id", "4242"}, {"message_id", 8}}));
  EXPECT_EQ(calls[2].body, (json{{"callback_query_id", "cb1"}, {"text", ""}}));
}

}  // namespace
}  // namespace corvane::utils
