/*
 * Drives TelegramPoller through the PollerTest fixture against a fake Telegram server. The server
 * serves queued updates from the requested offset and can be scripted with replies for single
 * polls. poll() handles one batch and returns the wait that should follow: 0s after a usable
 * batch, 5s after most failures, a longer retry_after when given, and BACK_OFF for a batch with
 * nothing usable. The fixture also records the waits taken by the poller thread, the pause
 * callbacks in changes, and a clock the tests advance by hand. The tests cover offsets, malformed
 * and impossible updates, failure logging, the polling thread, who may command the bot, and
 * pause/resume.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "utils/telegram_poll_fixture.h"
#include "utils/telegram_poll_render.h"

namespace corvane::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using fakes::Reply;

// ------------------------------------------------------------------ the long poll

TEST_F(PollerTest, PollsFromTheNextOffsetAndHandlesEachUpdateOnce) {
  // push_text queues a text message from the configured chat and returns the update id it was
  // given.
  const long long first = fake.push_text("/status");
  const long long second = fake.push_text("/status");
  EXPECT_EQ(poll(), 0s);
  // The stored id is the highest one handled, and it sets the offset for the next poll.
  EXPECT_EQ(poller.last_update_id(), second);
  EXPECT_EQ(poll(), 0s);  // the same updates are not served, nor handled, again
  EXPECT_EQ(sent_texts().size(), 2u);

  const auto polls = fake.polls();
  ASSERT_EQ(polls.size(), 2u);
  EXPECT_EQ(polls[0].method, "GET");
  // The very first poll asks from offset 1, and every poll is a 30-second long poll.
  EXPECT_EQ(polls[0].param("offset"), "1");
  EXPECT_EQ(polls[0].param("timeout"), "30");
  // Asking from the last id + 1 is what tells Telegram the earlier updates were received.
  EXPECT_EQ(polls[1].param("offset"), std::to_string(second + 1));
  EXPECT_GT(second, first);
}

// An update id Telegram could not have given neither moves the offset nor deafens the poller:
// the commands after it are handled, and while it keeps coming back it is not polled back to
// back.
TEST_F(PollerTest, AnImpossibleUpdateIdIsSkippedAndLaterCommandsAreHandled) {
  const json chat{{"id", 555}, {"type", "private"}};
  const json from{{"id", 555}, {"is_bot", false}, {"first_name", "T"}};
  // Builds an otherwise valid /status message from the configured chat under any id value, so that
  // only the id is on trial.
  auto update = [&](json id) {
    return json{
        {"update_id", std::move(id)},
        {"message",
         {{"message_id", 9}, {"date", 0}, {"chat", chat}, {"from", from}, {"text", "/status"}}}};
  };
  const struct {
    const char* name;
    json id;
  } rows[] = {
      {"the largest 64-bit id", std::numeric_limits<long long>::max()},
      {"past 64 bits", std::numeric_limits<unsigned long long>::max()},
      {"past 52 bits", 1LL << 52},
      {"negative", -5},
      {"a fraction", 1001.5},
  };
  // Each impossible id arrives in a scripted reply served once. The poll returns BACK_OFF, leaves
  // the offset where it was and replies to nothing, and the next ordinary /status is still
  // handled.
  for (const auto& r : rows) {
    const long long before = poller.last_update_id();
    const size_t replies = sent_texts().size();
    fake.server().script("GET", fake.method_path("getUpdates"),
                         {Reply::json({{"ok", true}, {"result", json::array({update(r.id)})}})});
    EXPECT_EQ(poll(), utils::TelegramPoller::BACK_OFF) << r.name;
    EXPECT_EQ(poller.last_update_id(), before) << r.name;
    EXPECT_EQ(sent_texts().size(), replies) << r.name;
    const long long status = fake.push_text("/status");
    EXPECT_EQ(poll(), 0s) << r.name;
    EXPECT_EQ(poller.last_update_id(), status) << r.name;
    EXPECT_EQ(sent_texts().size(), replies + 1) << r.name;
  }

  // One that stays in the queue: the commands behind it still come through.
  fake.push_update(update(std::numeric_limits<long long>::max()));
  const long long before = poller.last_update_id();
  EXPECT_EQ(poll(), utils::TelegramPoller::BACK_OFF);
  const long long status = fake.push_text("/status");
  // This batch holds both the lingering update and the /status, and since the valid update is
  // handled the poll returns 0s, not BACK_OFF.
  EXPECT_EQ(poll(), 0s);
  EXPECT_EQ(poller.last_update_id(), status);
  // The poll that brought /status still asked from before + 1, so the impossible id never moved
  // the offset.
  EXPECT_EQ(fake.polls().back().param("offset"), std::to_string(before + 1));
  // Once only the impossible update remains, the poll backs off again, now from status + 1.
  EXPECT_EQ(poll(), utils::TelegramPoller::BACK_OFF);
  EXPECT_EQ(fake.polls().back().param("offset"), std::to_string(status + 1));
}

// Whatever one poll brings back, the poller goes on: it waits and polls again.
TEST_F(PollerTest, AFailedPollWaitsAndThePollerGoesOn) {
  const std::string path = fake.method_path("getUpdates");
  // Builds a Telegram-style error body for the given status. Fields in extra are merged over it,
  // which lets a case replace the description.
  auto error = [](int status, json extra = json::object()) {
    json body{{"ok", false}, {"error_code", status}, {"description", "Some failure"}};
    body.update(extra);
    return Reply::json(body, status);
  };
  Reply html = Reply::text("<html><body><h1>502 Bad Gateway</h1></body></html>", 502);
  html.content_type = "text/html";
  struct Case {
    const char* name;
    Reply reply;
    std::chrono::seconds wait;
  } cases[] = {
      {"not JSON", Reply::text("surprise"), 5s},
      {"HTML error page", html, 5s},
      {"JSON that is no object", Reply::json(json::array({1, 2})), 5s},
      {"ok without a result list", Reply::json({{"ok", true}, {"result", {{"a", 1}}}}), 5s},
      {"server error", error(500), 5s},
      {"wrong token", error(401), 5s},
      {"too many requests", error(429, {{"parameters", {{"retry_after", 17}}}}), 17s},
      {"too many requests, a short wait", error(429, {{"parameters", {{"retry_after", 1}}}}), 5s},
      {"too many requests without retry_after", error(429), 5s},
      {"the token quoted back", error(400, {{"description", "bad bot 123456:TEST-TOKEN"}}), 5s},
  };
  // Each case serves one bad reply. It must be logged with the common error prefix, never at
  // Warning, and never with the bot token, even when the server quotes it back.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    fake.server().script("GET", path, {c.reply});
    EXPECT_EQ(poll(), c.wait);
    EXPECT_TRUE(logs.contains("Telegram poll ошибка: ")) << c.name;
    for (const auto& m : logs.messages())
      EXPECT_EQ(m.find(fake.token()), std::string::npos) << m;
    EXPECT_EQ(logs.count(log::Level::Warning), 0);
    // The next poll works as before.
    fake.push_text("/status");
    EXPECT_EQ(poll(), 0s);
    // A normal poll right after the failure must reply to /status again, so no bad reply leaves
    // the poller stuck.
    EXPECT_EQ(sent_texts().back(), en("cmd_status", {{"status", en("status_running")}}));
  }
}

// Another process polling with our token: a clear warning once per run of conflicts.
TEST_F(PollerTest, AConflictIsToldOnceAtWarningUntilAPollSucceeds) {
  const std::string path = fake.method_path("getUpdates");
  const Reply conflict = Reply::json(
      {{"ok", false}, {"error_code", 409}, {"description", "Conflict: terminated by other"}}, 409);
  LogCapture logs(log::Level::Info);
  // Three conflicts in a row give a single warning. The successful poll at the next step ends the
  // run, so the conflict after it warns again and brings the count to 2.
  fake.server().script("GET", path, {conflict, conflict, conflict});
  EXPECT_EQ(poll(), 5s);
  EXPECT_EQ(poll(), 5s);
  EXPECT_EQ(poll(), 5s);
  EXPECT_EQ(logs.count(log::Level::Warning), 1);
  EXPECT_TRUE(logs.contains("HTTP 409 Conflict"));
  EXPECT_EQ(poll(), 0s);
  fake.server().script("GET", path, {conflict});
  EXPECT_EQ(poll(), 5s);
  EXPECT_EQ(logs.count(log::Level::Warning), 2);
}

// The loop on its own thread: failures wait through the sleeper (no real waiting), updates
// arrive through a held poll, and stop() cuts the held poll short.
TEST_F(PollerTest, TheThreadBacksOffThroughTheSleeperAndStopsWhileAPollIsHeld) {
  // The fake may hold a poll for up to 60s, far longer than the test is allowed to wait, so a
  // quick stop() shows the held poll was cut short.
  fake.set_max_hold(60s);
  const std::string path = fake.method_path("getUpdates");
  // The three scripted failures should be taken through the sleeper as 5s (conflict), 7s
  // (retry_after) and 5s (HTML page) before the thread reaches a held poll.
  fake.server().script(
      "GET", path,
      {Reply::json({{"ok", false}, {"error_code", 409}, {"description", "Conflict"}}, 409),
       Reply::json({{"ok", false},
                    {"error_code", 429},
                    {"description", "Too Many Requests: retry after 7"},
                    {"parameters", {{"retry_after", 7}}}},
                   429),
       Reply::text("<html>oops</html>", 502)});
  LogCapture logs(log::Level::Info);
  ASSERT_TRUE(poller.start_polling());
  // A second start_polling while the thread runs is refused.
  EXPECT_FALSE(poller.start_polling()) << "one poller thread only";
  ASSERT_TRUE(fake.wait_for_held_poll());
  EXPECT_TRUE(logs.contains("Telegram polling запущен"));

  fake.push_text("/pause");
  // /pause is handled on the poller thread, so the test waits up to 500 * 10ms = 5s for it to take
  // effect.
  for (int i = 0; i < 500 && !pause.is_paused(); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(pause.is_paused());
  ASSERT_TRUE(fake.wait_for_held_poll());
  const auto started = std::chrono::steady_clock::now();
  poller.stop();
  EXPECT_FALSE(poller.polling());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "stop waited for the poll";
  // The sleeper recorded exactly the three failure waits, and the pause callback fired once.
  EXPECT_EQ(sleeper.sleeps(), (std::vector<utils::Duration>{5s, 7s, 5s}));
  EXPECT_EQ(changes, std::vector<bool>{true});
  for (const auto& r : fake.polls())
    EXPECT_EQ(r.param("timeout"), "30");
}

TEST_F(PollerTest, WithoutATokenNoThreadStarts) {
  // The same options with the token removed give a Telegram with no token. Its poller must neither
  // start a thread nor poll.
  utils::TelegramOptions o = options(fake);
  o.token.reset();
  utils::Telegram silent(o, http, &settings, clock);
  utils::TelegramPoller idle(silent, settings, db, pause, sleeper);
  EXPECT_FALSE(idle.start_polling());
  EXPECT_FALSE(idle.polling());
  EXPECT_TRUE(fake.polls().empty());
}

// ------------------------------------------------------------------ who may command

// Every command and every button from another chat: nothing changes, nothing is revealed;
// a press is answered with "access denied" and nothing else.
TEST_F(PollerTest, AnotherChatChangesNothingAndLearnsNothing) {
  // Sets up state an outsider must not touch: a pending buy confirmation (its key and message),
  // the settings file bytes and a sold trade in the history.
  const std::string key = tg.notify_buy_confirm(opportunity());
  const long long request = fake.last_message_id();
  const std::string file_before = read_file(dir / "settings.json");
  trade("Secret Skin (Field-Tested)", "sold");
  const size_t sent_before = fake.sent().size();

  // "12.5" is the kind of bare number that would answer an awaited settings input.
  const std::vector<std::string> commands = {"/start",  "/menu",  "/pause",   "/resume",
                                             "/status", "/stats", "/history", "12.5"};
  const std::vector<std::string> buttons = {"menu_main",
                                            "menu_stats",
                                            "menu_history",
                                            "menu_trade_settings",
                                            "toggle_PRICE_DROP_ENABLED",
                                            "set_MIN_PROFIT_PCT",
                                            "set_MIN_VOLUME",
                                            "set_MAX_BUY_PRICE",
                                            "set_MIN_BUY_PRICE",
                                            "set_MAX_PRICE_VOLATILITY",
                                            "set_PRICE_DROP_PCT",
                                            "stats_day",
                                            "stats_all",
                                            "history_week",
                                            "history_all",
                                            "history_page:all:0",
                                            "noop",
                                            "pause",
                                            "resume",
                                            "status",
                                            "buy_yes:" + key,
                                            "buy_no:" + key};
  struct Sender {
    const char* name;
    std::string chat;
    std::optional<std::string> from;
  } senders[] = {{"another private chat", "777", std::nullopt},
                 {"a group", "-100999", "555"},
                 {"our chat id, another sender", "555", "777"}};
  for (const auto& s : senders) {
    SCOPED_TRACE(s.name);
    LogCapture logs;
    for (const auto& c : commands)
      say(c, s.chat, s.from);
    long long message_id = 900;
    for (const auto& b : buttons)
      press(b, ++message_id, s.chat, s.from);
    // Told once within the hour, by its first message; its presses then go unanswered.
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(logs.count(log::Level::Warning), 1);
    EXPECT_TRUE(logs.contains(
        "⚠️ Telegram: сообщение от неавторизованного chat_id="));
  }
  // Nothing was sent, edited or deleted, the buy request still stands, nothing was paused or
  // approved, no input is awaited, and the settings file is byte for byte the same.
  EXPECT_EQ(fake.sent().size(), sent_before) << "nothing was sent";
  EXPECT_TRUE(edits().empty());
  EXPECT_TRUE(fake.bodies("deleteMessage").empty());
  EXPECT_TRUE(fake.message(request).is_object()) << "the request is still there";
  EXPECT_FALSE(pause.is_paused());
  EXPECT_TRUE(changes.empty());
  EXPECT_FALSE(poller.is_buy_approved(key));
  EXPECT_FALSE(poller.is_buy_rejected(key));
  EXPECT_FALSE(poller.awaited_input("555"));
  EXPECT_FALSE(poller.awaited_input("777"));
  EXPECT_EQ(read_file(dir / "settings.json"), file_before);
}

// Another chat is said once an hour, with how many went unsaid, and told "access denied" no
// more often: thousands of messages from it must not fill the log.
TEST_F(PollerTest, AForeignChatIsToldOnceAnHourWithACount) {
  LogCapture logs;
  // A press that is the first message from a foreign chat gets the single "access denied" answer.
  const std::string first = press("pause", 901, "777");
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers().back()["callback_query_id"], first);
  EXPECT_EQ(answers().back()["text"], en("err_access_denied"));
  for (int i = 0; i < 50; ++i)
    say("/pause", "777");
  press("pause", 902, "777");
  // Chat 778 has its own hourly notice, which makes the second warning while 777 stays silent.
  say("/status", "778");  // another chat is told on its own
  EXPECT_EQ(answers().size(), 1u);
  EXPECT_EQ(logs.count(log::Level::Warning), 2);

  clock.advance(59min);
  // After 59 minutes chat 777 is still suppressed. This is its 52nd unlogged message: 50 commands,
  // the press of 902 and this one.
  say("/pause", "777");
  EXPECT_EQ(logs.count(log::Level::Warning), 2);
  clock.advance(1min);
  // At a full hour the next message is logged with the count of the 52 it suppressed, and its
  // press is answered again.
  const std::string later = press("pause", 903, "777");
  EXPECT_EQ(logs.count(log::Level::Warning), 3);
  EXPECT_TRUE(logs.contains("chat_id=777, игнорирую (ещё 52 за последний час)"))
      << logs.messages().back();
  ASSERT_EQ(answers().size(), 2u);
  EXPECT_EQ(answers().back()["callback_query_id"], later);
  EXPECT_FALSE(pause.is_paused());
}

// The configured chat may be a group: it is the chat that is trusted, so every member of it
// may steer, as every member sees every notice.
class GroupPollerTest : public PollerTest {
 protected:
  // The configured chat is a group id, so messages are checked against the group, not against the
  // sender.
  GroupPollerTest() : PollerTest("-1001234567890") {}
};

TEST_F(GroupPollerTest, AnyMemberOfTheConfiguredGroupMaySteer) {
  const long long menu_id = menu();
  // A missing chat means the configured group. Two different members, 4242 and 31337, both steer
  // the bot.
  press("pause", menu_id, std::nullopt, "4242");
  EXPECT_TRUE(pause.is_paused());
  EXPECT_EQ(answers().back()["text"], en("cb_paused"));
  say("/resume", std::nullopt, "31337");
  EXPECT_FALSE(pause.is_paused());
  // A private chat whose id happens to be a member's changes nothing.
  say("/pause", "4242", "4242");
  EXPECT_FALSE(pause.is_paused());
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

// ------------------------------------------------------------------ what is not ours

TEST_F(PollerTest, UpdatesWeDoNotHandleAreSkippedWithoutAReply) {
  const std::string path = fake.method_path("getUpdates");
  const json chat{{"id", 555}, {"type", "private"}};
  const json from{{"id", 555}, {"is_bot", false}, {"first_name", "T"}};
  auto message = [&](json extra) {
    json m{{"message_id", 77}, {"date", 0}, {"chat", chat}, {"from", from}};
    if (extra.is_object()) m.update(extra);
    return m;
  };
  const std::string huge(1 << 20, 'x');
  struct Case {
    const char* name;
    json update;  // pushed as it is
  } cases[] = {
      {"edited message", {{"edited_message", message({{"text", "/pause"}})}}},
      {"photo", {{"message", message({{"photo", json::array({{{"file_id", "a"}}})}})}}},
      {"sticker", {{"message", message({{"sticker", {{"file_id", "s"}}}})}}},
      {"channel post", {{"channel_post", message({{"text", "/pause"}})}}},
      {"member change", {{"my_chat_member", {{"chat", chat}}}}},
      {"callback without a message",
       {{"callback_query",
         {{"id", "inl1"}, {"from", from}, {"inline_message_id", "x"}, {"data", "pause"}}}}},
      {"callback without data",
       {{"callback_query", {{"id", "nd1"}, {"from", from}, {"message", message({})}}}}},
      {"callback of another bot version",
       {{"callback_query",
         {{"id", "v2"}, {"from", from}, {"message", message({})}, {"data", "pause_v2"}}}}},
      {"approval of another format",
       {{"callback_query",
         {{"id", "v3"}, {"from", from}, {"message", message({})}, {"data", "buy_yes:XYZ"}}}}},
      {"history page that is no number",
       {{"callback_query",
         {{"id", "v4"},
          {"from", from},
          {"message", message({})},
          {"data", "history_page:all:x"}}}}},
      {"a setting that is not offered",
       {{"callback_query",
         {{"id", "v5"}, {"from", from}, {"message", message({})}, {"data", "set_DRY_RUN"}}}}},
      {"period that does not exist",
       {{"callback_query",
         {{"id", "v6"}, {"from", from}, {"message", message({})}, {"data", "stats_year"}}}}},
      {"huge text", {{"message", message({{"text", huge}})}}},
      {"text that is a number", {{"message", message({{"text", 12345}})}}},
      {"chat id that is text",
       {{"message", {{"message_id", 1}, {"chat", {{"id", "555"}}}, {"text", "/pause"}}}}},
      {"no update_id", {{"update_id", "x"}, {"message", message({{"text", "/pause"}})}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.push_update(c.update);
    EXPECT_EQ(poll(), 0s);
  }
  // Not even an object, and an update_id that goes back: sent by hand.
  const long long last = poller.last_update_id();
  fake.server().script(
      "GET", path,
      {Reply::json({{"ok", true},
                    {"result", json::array({42,
                                            "text",
                                            nullptr,
                                            {{"update_id", last - 5},
                                             {"message", message({{"text", "/pause"}})}}})}})});
  EXPECT_EQ(poll(), 0s);
  // Bytes that are not UTF-8 do not make the batch unreadable, nor do they stay in the way.
  Reply raw;
  raw.body = "{\"ok\":true,\"result\":[{\"update_id\":" + std::to_string(last + 1) +
             ",\"message\":{\"message_id\":5,\"chat\":{\"id\":555,\"type\":\"private\"},"
             "\"text\":\"\xff\xfe/pause\xc0\"}}]}";
  fake.server().script("GET", path, {raw});
  EXPECT_EQ(poll(), 0s);
  EXPECT_EQ(poller.last_update_id(), last + 1);

  EXPECT_TRUE(fake.calls().empty()) << fake.calls().front().method;
  EXPECT_FALSE(pause.is_paused());
  EXPECT_EQ(poller.last_update_id(), last + 1) << "the offset never goes back";
  // And it goes on.
  fake.push_update({{"update_id", last + 2}, {"message", message({{"text", "/status"}})}});
  poll();
  EXPECT_EQ(sent_texts().size(), 1u);
}

// ------------------------------------------------------------------ pause

TEST_F(PollerTest, PausingFromTelegramCallsTheCallbackOncePerPress) {
  // menu() sends the main menu and returns its message id. The buttons are pressed on that message
  // so that its edits can be checked.
  const long long menu_id = menu();
  struct Step {
    const char* name;
    std::function<void()> act;
    bool paused;
    std::vector<bool> changes;
    std::string answer;  // of the press; empty for commands
  } steps[] = {
      {"press Stop", [&] { press("pause", menu_id); }, true, {true}, en("cb_paused")},
      {"press Status", [&] { press("status", menu_id); }, true, {true}, en("status_paused")},
      {"type /pause again", [&] { say("/pause"); }, true, {true, true}, ""},
      {"press Start",
       [&] { press("resume", menu_id); },
       false,
       {true, true, false},
       en("cb_resumed")},
      {"type /status", [&] { say("/status"); }, false, {true, true, false}, ""},
      {"type /resume", [&] { say("/resume"); }, false, {true, true, false, false}, ""},
  };
  for (const auto& s : steps) {
    const size_t answered = answers().size();
    s.act();
    EXPECT_EQ(pause.is_paused(), s.paused) << s.name;
    EXPECT_EQ(changes, s.changes) << s.name;
    // Only presses are answered, and after each the menu message text must match the menu for the
    // state the press left.
    if (!s.answer.empty()) {
      ASSERT_EQ(answers().size(), answered + 1) << s.name;
      EXPECT_EQ(answers().back()["text"], s.answer) << s.name;
      // The menu shows the state the press left.
      EXPECT_EQ(fake.message(menu_id)["text"], utils::html_to_plain(tg.main_menu_text(s.paused)))
          << s.name;
    }
  }
  // Status pressed on a menu that already shows it: no edit Telegram would refuse.
  EXPECT_EQ(edits().size(), 2u);
  // The last step's /resume is replied to with the resumed-command text, even though the bot was
  // already running.
  EXPECT_EQ(sent_texts().back(), en("cmd_resumed"));
}

}  // namespace
}  // namespace corvane::test
