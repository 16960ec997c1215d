/*
 * Checks that the fake Bot API answers the way the real one does, by sending it real HTTP requests
 * through net::HttpClient. The first test runs a table of sendMessage, edit, delete and answer
 * bodies and expects each to succeed or fail with a given description. The second checks how
 * getUpdates orders updates, confirms them through the offset, holds a poll and ends a held poll
 * with 409. The third follows one message and one callback query through answering, deleting and
 * editing. Each test builds its own fake, so the messages and queries it records stay within that
 * test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "fakes/telegram_fake.h"
#include "net/http_client.h"

namespace corvane::utils {
namespace {

using nlohmann::json;

// The fake refuses what the Bot API refuses; a lenient fake would let bad messages pass.
TEST(FakeTelegramBotApi, RefusesWhatTheBotApiRefuses) {
  fakes::FakeTelegram fake;
  net::HttpClient http;
  // Builds the method URL by hand and sends the body text as given, without parsing it, so
  // malformed JSON and invalid UTF-8 reach the fake unchanged.
  auto post = [&](const std::string& method, const std::string& body) {
    net::Request req;
    req.method = net::Method::Post;
    req.url = fake.base_url() + "/bot" + fake.token() + "/" + method;
    req.body = body;
    req.content_type = "application/json";
    return http.send(req);
  };
  // The default body targets the fake's chat in HTML mode; update() merges extra on top, so its
  // keys (message_id, reply_markup) are added or replace the defaults.
  auto message = [&](const std::string& text, json extra = json::object()) {
    json body{{"chat_id", fake.chat_id()}, {"text", text}, {"parse_mode", "HTML"}};
    body.update(extra);
    return body.dump();
  };
  // Wraps one button as a keyboard of one row: {"reply_markup":{"inline_keyboard":[[button]]}}.
  auto keyboard = [](json button) {
    return json{{"reply_markup", {{"inline_keyboard", json::array({json::array({button})})}}}};
  };
  // Builds inputs for the length limits: 2048 copies of a character that takes two UTF-16 units
  // come to exactly 4096 units.
  auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out += piece;
    return out;
  };
  // Accepted as a whole: it covers each tag the fake allows, a link whose href holds an escaped
  // ampersand, a code language inside pre, both spoiler forms, an upper-case tag name, and named,
  // decimal and hex entities.
  const std::string every_tag =
      "<b>b</b><strong>s</strong><i>i</i><em>e</em><u>u</u><ins>n</ins><s>s</s>"
      "<strike>k</strike><del>d</del><a href=\"https://x.test/?a=1&amp;b=2\">a</a><code>c</code>"
      "<pre><code class=\"language-cpp\">p</code></pre><tg-spoiler>t</tg-spoiler>"
      "<span class=\"tg-spoiler\">s</span><blockquote expandable>q</blockquote>"
      "<B>upper</B> &lt;&gt;&amp;&quot;&#33;&#x1F600;";
  // refusal is a piece that must appear in the error description. The length cases show how length
  // is counted: in UTF-16 units of the visible text. 4096 Cyrillic letters take 8192 bytes but
  // pass, "&amp;" written 4096 times is 20480 characters but passes as 4096, and the b tags around
  // 4096 letters add nothing.
  struct Case {
    const char* name;
    std::string method;
    std::string body;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"every supported tag and entity", "sendMessage", message(every_tag), ""},
      {"unclosed tag", "sendMessage", message("<b>x"), "Can't find end tag"},
      {"crossed tags", "sendMessage", message("<b><i>x</b></i>"), "Unmatched end tag"},
      {"end tag without start", "sendMessage", message("x</b>"), "Unexpected end tag"},
      {"unsupported tag", "sendMessage", message("<div>x</div>"), "Unsupported start tag \"div\""},
      {"unsupported attribute", "sendMessage", message("<b class=\"x\">x</b>"),
       "Unsupported attribute"},
      {"link without href", "sendMessage", message("<a>x</a>"), "href"},
      {"span that is no spoiler", "sendMessage", message("<span>x</span>"), "tg-spoiler"},
      {"language outside pre", "sendMessage", message("<code class=\"language-c\">x</code>"),
       "inside pre"},
      {"unclosed start tag", "sendMessage", message("<b x"), "Unclosed start tag"},
      {"bare less-than", "sendMessage", message("1 < 2"), "Character '<'"},
      {"bare ampersand", "sendMessage", message("Rock & Roll"), "Character '&'"},
      {"named entity it does not know", "sendMessage", message("a&nbsp;b"), "Character '&'"},
      {"entity without semicolon", "sendMessage", message("&amp x"), "Character '&'"},
      {"surrogate code point", "sendMessage", message("&#xD800;"), "Character '&'"},
      {"bare greater-than", "sendMessage", message("2 > 1"), "Character '>'"},
      {"plain text keeps its brackets", "sendMessage",
       json{{"chat_id", fake.chat_id()}, {"text", "1 < 2 & 3"}}.dump(), ""},
      {"empty text", "sendMessage", message(""), "message text is empty"},
      {"only tags", "sendMessage", message("<b></b>"), "message text is empty"},
      {"only white space", "sendMessage", message(" \n "), "message text is empty"},
      {"no text", "sendMessage", json{{"chat_id", fake.chat_id()}}.dump(), "message text is empty"},
      {"4096 two-unit characters", "sendMessage", message(repeat("😀", 2048)), ""},
      {"4097 units", "sendMessage", message(repeat("😀", 2048) + "a"), "message is too long"},
      {"4096 Cyrillic letters (8192 bytes)", "sendMessage", message(repeat("я", 4096)), ""},
      {"entities count once", "sendMessage", message(repeat("&amp;", 4096)), ""},
      {"tags do not count", "sendMessage", message("<b>" + repeat("a", 4096) + "</b>"), ""},
      {"invalid UTF-8", "sendMessage",
       "{\"chat_id\":\"" + fake.chat_id() + "\",\"text\":\"a\xff\"}",
       "strings must be encoded in UTF-8"},
      {"not JSON", "sendMessage", "chat_id=555&text=a", "not a JSON object"},
      {"another chat", "sendMessage", json{{"chat_id", "556"}, {"text", "x"}}.dump(),
       "chat not found"},
      {"chat as a number", "sendMessage", json{{"chat_id", 555}, {"text", "x"}}.dump(), ""},
      {"no chat", "sendMessage", json{{"text", "x"}}.dump(), "chat_id is empty"},
      {"callback data of 64 bytes", "sendMessage",
       message("x", keyboard({{"text", "b"}, {"callback_data", std::string(64, 'd')}})), ""},
      {"callback data of 65 bytes", "sendMessage",
       message("x", keyboard({{"text", "b"}, {"callback_data", std::string(65, 'd')}})),
       "BUTTON_DATA_INVALID"},
      {"empty callback data", "sendMessage",
       message("x", keyboard({{"text", "b"}, {"callback_data", ""}})), "BUTTON_DATA_INVALID"},
      {"button without action", "sendMessage", message("x", keyboard({{"text", "b"}})),
       "Text buttons are unallowed"},
      {"button without text", "sendMessage", message("x", keyboard({{"callback_data", "d"}})),
       "\"text\""},
      {"keyboard not rows of buttons", "sendMessage",
       message("x", {{"reply_markup", {{"inline_keyboard", json::array({"b"})}}}}),
       "Array of Arrays"},
      {"edit of an unknown message", "editMessageText", message("x", {{"message_id", 999}}),
       "message to edit not found"},
      {"edit with broken HTML", "editMessageText", message("<i>x", {{"message_id", 1}}),
       "can't parse entities"},
      {"edit that changes nothing", "editMessageText", message("<b>x</b>", {{"message_id", 1}}),
       "message is not modified"},
      {"delete of an unknown message", "deleteMessage",
       json{{"chat_id", fake.chat_id()}, {"message_id", 999}}.dump(),
       "message to delete not found"},
      {"answer to a query never asked", "answerCallbackQuery",
       json{{"callback_query_id", "zzz"}}.dump(), "query ID is invalid"},
      {"answer of 201 characters", "answerCallbackQuery",
       json{{"callback_query_id", "cb"}, {"text", std::string(201, 'a')}}.dump(),
       "MESSAGE_TOO_LONG"},
      {"answer of 200 characters", "answerCallbackQuery",
       json{{"callback_query_id", "cb"}, {"text", std::string(200, 'a')}}.dump(), ""},
  };
  // Message 1 exists with the text "x" in bold, and one callback query is open.
  fake.push_update(
      {{"callback_query", {{"id", "cb"}, {"message", {{"message_id", 1}, {"text", "x"}}}}}});
  // The loop runs after the update above, so message 1 and query "cb" exist. Order matters: the
  // 201-character answer is refused first, and "cb" must still be open for the 200-character
  // answer to pass.
  for (const auto& c : cases) {
    const net::Response res = post(c.method, c.body);
    // A body that is not JSON becomes null, so the checks below fail with the case name attached
    // instead of stopping at the parse.
    const json answer = res.json().value_or(json());
    if (c.refusal.empty()) {
      EXPECT_EQ(res.status, 200) << c.name << ": " << res.body;
      EXPECT_EQ(answer["ok"], true) << c.name << ": " << res.body;
      continue;
    }
    // A refusal must look like the Bot API's own: status 400, ok false, error_code 400 and a
    // description.
    EXPECT_EQ(res.status, 400) << c.name;
    EXPECT_EQ(answer["ok"], false) << c.name << ": " << res.body;
    EXPECT_EQ(answer["error_code"], 400) << c.name;
    const std::string description = answer.value("description", "");
    // rfind with start position 0 returns 0 only when the description begins with the prefix, so
    // this tests for a prefix.
    EXPECT_EQ(description.rfind("Bad Request: ", 0), 0u) << c.name << ": " << description;
    EXPECT_NE(description.find(c.refusal), std::string::npos) << c.name << ": " << description;
  }
  // None of the edit or delete cases is accepted, so each call must show up exactly once, either
  // among the refused calls or among the accepted sendMessage and answerCallbackQuery bodies.
  EXPECT_EQ(fake.refused().size() + fake.bodies("sendMessage").size() +
                fake.bodies("answerCallbackQuery").size(),
            fake.calls().size());
}

// getUpdates as the Bot API serves it: in order from the offset, an offset confirms what lies
// below it, a long poll waits for the next update, and a second poll ends a held one with 409.
TEST(FakeTelegramBotApi, GetUpdatesServesInOrderHoldsAndConflicts) {
  using namespace std::chrono_literals;
  fakes::FakeTelegram fake;
  net::HttpClient http;
  // A client timeout of 20s keeps the test from hanging if the fake never answers a held poll.
  auto poll = [&](std::vector<std::pair<std::string, std::string>> query) {
    net::Request req;
    req.url = fake.base_url() + fake.method_path("getUpdates");
    req.query = std::move(query);
    req.timeout = 20s;
    const net::Response res = http.send(req);
    return std::make_pair(res.status, res.json().value_or(json()));
  };
  // Update ids in the order the fake served them.
  auto ids = [](const json& answer) {
    std::vector<long long> out;
    for (const auto& u : answer["result"])
      out.push_back(u["update_id"]);
    return out;
  };
  // push_text returns the id of the update it queued; the three ids rise in the order pushed.
  const long long a = fake.push_text("one");
  const long long b = fake.push_text("two");
  const long long c = fake.push_text("three");
  // With no offset, every unconfirmed update is served, oldest first.
  EXPECT_EQ(ids(poll({}).second), (std::vector<long long>{a, b, c}));
  // Offset b confirms a, which lies below it, and serves b and c.
  EXPECT_EQ(ids(poll({{"offset", std::to_string(b)}}).second), (std::vector<long long>{b, c}));
  // `a` is confirmed now: without an offset it is not served again.
  EXPECT_EQ(ids(poll({}).second), (std::vector<long long>{b, c}));
  // limit caps how many updates are served, even though more could follow.
  EXPECT_EQ(ids(poll({{"offset", std::to_string(c)}, {"limit", "1"}}).second),
            (std::vector<long long>{c}));
  // An offset or timeout that is not a whole number is refused with 400; "1.5" shows that a
  // fraction counts as not whole.
  EXPECT_EQ(poll({{"offset", "x"}}).first, 400);
  EXPECT_EQ(poll({{"timeout", "1.5"}}).first, 400);

  // A held poll: it answers when an update comes.
  const std::string next = std::to_string(c + 1);
  // The offset lies past every pushed update, so nothing is waiting and the fake has to hold this
  // poll on its own thread.
  auto held = std::async(std::launch::async, [&] {
    return poll({{"offset", next}, {"timeout", "30"}});
  });
  // Waiting until the poll is held makes sure the push below wakes a waiting poll instead of being
  // served to a poll that arrives later.
  ASSERT_TRUE(fake.wait_for_held_poll());
  const long long d = fake.push_text("four");
  // get() blocks until the held poll returns.
  const auto woken = held.get();
  EXPECT_EQ(woken.first, 200);
  EXPECT_EQ(ids(woken.second), (std::vector<long long>{d}));

  // Two polls at once: the older ends with 409, as with two processes on one token.
  const std::string after = std::to_string(d + 1);
  auto first = std::async(std::launch::async, [&] {
    return poll({{"offset", after}, {"timeout", "30"}});
  });
  ASSERT_TRUE(fake.wait_for_held_poll());
  // The shorter hold applies to the second poll, so once it becomes the held one it ends empty
  // after 100ms instead of 30s.
  fake.set_max_hold(100ms);
  // Arriving while the first poll is held, this poll ends the first with 409.
  const auto second = poll({{"offset", after}, {"timeout", "30"}});
  EXPECT_EQ(first.get().first, 409);
  EXPECT_EQ(second.first, 200) << "held until its time ended, then an empty answer";
  EXPECT_TRUE(second.second["result"].empty());
  // Nine polls were sent: six in the checks above, the woken one and the two concurrent ones.
  EXPECT_GE(fake.polls().size(), 9u);
  EXPECT_TRUE(fake.calls().empty()) << "polls are not calls the bot makes in the chat";
}

// A press is answered once; a deleted message cannot be edited, deleted or brought back by a
// later press; a message of another chat is not ours to edit.
TEST(FakeTelegramBotApi, MessagesAndPressesLiveAsInTheBotApi) {
  fakes::FakeTelegram fake;
  net::HttpClient http;
  // Only the status code matters here; the result bodies are read back through the fake.
  auto post = [&](const std::string& method, json body) {
    net::Request req;
    req.method = net::Method::Post;
    req.url = fake.base_url() + fake.method_path(method);
    req.json(body);
    return http.send(req).status;
  };
  // Chat "555" is the fake's chat, the same one the first test sends to as a number.
  ASSERT_EQ(post("sendMessage", {{"chat_id", "555"}, {"text", "menu"}}), 200);
  const long long id = fake.last_message_id();
  EXPECT_EQ(fake.message(id)["text"], "menu");
  // push_press returns the id of the callback query it created for message id.
  const std::string cb = fake.push_press("pause", id);
  EXPECT_EQ(post("answerCallbackQuery", {{"callback_query_id", cb}}), 200);
  // A query can be answered only once; the second answer is refused.
  EXPECT_EQ(post("answerCallbackQuery", {{"callback_query_id", cb}}), 400);
  EXPECT_EQ(post("deleteMessage", {{"chat_id", "555"}, {"message_id", id}}), 200);
  // The second delete finds nothing to delete.
  EXPECT_EQ(post("deleteMessage", {{"chat_id", "555"}, {"message_id", id}}), 400);
  EXPECT_EQ(post("editMessageText", {{"chat_id", "555"}, {"message_id", id}, {"text", "x"}}), 400);
  fake.push_press("pause", id);
  EXPECT_TRUE(fake.message(id).is_null()) << "a press does not bring a deleted message back";

  // A press in chat 777 on message 77, which the bot never sent.
  fake.push_press("pause", 77, "777");
  // The edit is refused from either chat: in 555 there is no message 77, and the press alone does
  // not give the bot a message in 777.
  EXPECT_EQ(post("editMessageText", {{"chat_id", "555"}, {"message_id", 77}, {"text", "x"}}), 400);
  EXPECT_EQ(post("editMessageText", {{"chat_id", "777"}, {"message_id", 77}, {"text", "x"}}), 400);
}

}  // namespace
}  // namespace corvane::utils
