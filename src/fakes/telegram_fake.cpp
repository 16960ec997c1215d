/*
 * Runs a fake Telegram Bot API on a FakeServer for one token and one chat. The constructor routes
 * each method path under the token's prefix to handle or get_updates, and sends every other path
 * to a 401 or 404 fallback. handle checks bot calls through check and check_chat, records each
 * call, and keeps sent messages in messages_, keyed by chat and message id. Tests inject updates
 * through push_update, push_text and push_press, which also register answerable callbacks and
 * known messages. get_updates long-polls on cv_, woken by new updates, new polls and the
 * destructor, and all shared state is guarded by mu_.
 */
#include "fakes/telegram_fake.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "utils/telegram.h"
#include "utils/text.h"

namespace corvane::fakes {

using nlohmann::json;

namespace {

// Bot API limits: message text and callback answers are compared in UTF-16 code units via
// utf16_length, while callback_data is compared in bytes.
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxCallbackData = 64;
constexpr size_t kMaxCallbackAnswer = 200;

// The update_id of a queued update; 0 when it has none that is a whole number.
long long update_id_of(const json& update) {
  // find is only called on objects; for arrays or scalars the end() iterator means not found, so
  // they yield 0.
  const auto it = update.is_object() ? update.find("update_id") : update.end();
  return it != update.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

}  // namespace

FakeTelegram::FakeTelegram(std::string token, std::string chat_id)
    : token_(std::move(token)), chat_id_(std::move(chat_id)) {
  // Every route shares "/bot<token>/", e.g. "/bot123456:TEST-TOKEN/sendMessage" for the default
  // token; method_path builds the same string.
  const std::string prefix = "/bot" + token_ + "/";
  // Each method is a string literal, so the captured pointer stays valid for as long as the server
  // holds the handler.
  for (const char* method :
       {"sendMessage", "editMessageText", "deleteMessage", "answerCallbackQuery"}) {
    server_.on("POST", prefix + method,
               [this, method](const RecordedRequest& req) { return handle(method, req); });
  }
  // getMe and getUpdates answer both GET and POST, and neither is recorded in calls_; polls()
  // reads getUpdates from the server's own request log instead.
  auto updates = [this](const RecordedRequest& req) { return get_updates(req); };
  auto me = [](const RecordedRequest&) {
    return Reply::json({{"ok", true},
                        {"result",
                         {{"id", 123456},
                          {"is_bot", true},
                          {"first_name", "Corvane Test"},
                          {"username", "corvane_test_bot"}}}});
  };
  server_.on("GET", prefix + "getMe", me);
  server_.on("POST", prefix + "getMe", me);
  server_.on("GET", prefix + "getUpdates", updates);
  server_.on("POST", prefix + "getUpdates", updates);
  // Example: with prefix "/bot1:A/", "/bot2:B/getMe" gets 401, while "/bot1:A/sendPhoto" or
  // "/health" gets 404.
  server_.fallback([prefix](const RecordedRequest& req) {
    // A path for another token is what the Bot API answers for a wrong token.
    if (req.path.rfind("/bot", 0) == 0 && req.path.rfind(prefix, 0) != 0)
      return Reply::json({{"ok", false}, {"error_code", 401}, {"description", "Unauthorized"}},
                         401);
    return Reply::json({{"ok", false}, {"error_code", 404}, {"description", "Not Found"}}, 404);
  });
}

FakeTelegram::~FakeTelegram() {
  {
    // Setting closing_ under mu_ means a poll that is between its check and its wait cannot miss
    // the notify that follows.
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  cv_.notify_all();  // held polls end now, so the server can stop
  server_.stop();
}

std::string FakeTelegram::method_path(const std::string& method) const {
  return "/bot" + token_ + "/" + method;
}

// The id becomes a JSON integer only when the text round-trips exactly: "555" gives 555 and
// "-100123" gives -100123, but "0555" or "abc" stay strings. A leading '-' makes a supergroup,
// anything else a private chat, and an empty id counts as a supergroup.
json FakeTelegram::chat_json(const std::string& chat_id) const {
  json id = chat_id;
  if (auto n = utils::number_from_text(chat_id);
      n && std::to_string(static_cast<long long>(*n)) == chat_id)
    id = static_cast<long long>(*n);
  const bool user = !chat_id.empty() && chat_id.front() != '-';
  json chat{{"id", id}, {"type", user ? "private" : "supergroup"}};
  if (user)
    chat["first_name"] = "Trader";
  else
    chat["title"] = "Trading desk";
  return chat;
}

Reply FakeTelegram::get_updates(const RecordedRequest& req) {
  const json body = req.json();
  // A parameter from the query or from a JSON body; nothing when absent, an error when it is
  // not a whole number.
  auto integer = [&](const char* name, std::string& error) -> std::optional<long long> {
    // A query parameter wins over a body field of the same name. A query value must be a whole
    // number with no '.', 'e' or 'E', so "5" passes but "5.0" and "5e0" are refused.
    if (auto q = req.param(name)) {
      const auto n = utils::number_from_text(*q);
      if (!n || *n != static_cast<double>(static_cast<long long>(*n)) ||
          q->find_first_of(".eE") != std::string::npos) {
        error = std::string("Bad Request: wrong parameter ") + name;
        return std::nullopt;
      }
      return static_cast<long long>(*n);
    }
    if (body.is_object() && body.contains(name)) {
      if (!body[name].is_number_integer()) {
        error = std::string("Bad Request: wrong parameter ") + name;
        return std::nullopt;
      }
      return body[name].get<long long>();
    }
    return std::nullopt;
  };
  // All three are parsed before the check, so when several are bad, error holds the message for
  // the last one.
  std::string error;
  const auto offset = integer("offset", error);
  const auto timeout = integer("timeout", error);
  const auto limit = integer("limit", error);
  if (!error.empty())
    return Reply::json({{"ok", false}, {"error_code", 400}, {"description", error}}, 400);
  // Example: limit 0 serves at most 1 update, limit 500 at most 100, and no limit at most 100.
  const size_t most = static_cast<size_t>(std::clamp<long long>(limit.value_or(100), 1, 100));

  std::unique_lock lock(mu_);
  // Each poll takes a new generation and wakes the others; an earlier held poll then sees its
  // generation is stale.
  const long long generation = ++poll_generation_;
  cv_.notify_all();  // a poll held meanwhile ends with a conflict
  // Example: offset 1005 drops ids up to 1004. An update whose id is not an integer counts as 0,
  // so any positive offset drops it.
  if (offset && *offset > 0) {
    // Confirmed: the Bot API never serves them again.
    std::erase_if(updates_, [&](const json& u) { return update_id_of(u) < *offset; });
  }
  // Collects up to `most` updates in queue order. The id filter repeats the erase rule, so updates
  // pushed while the poll waits are filtered too.
  auto ready = [&] {
    json result = json::array();
    for (const auto& u : updates_) {
      if (result.size() >= most) break;
      if (!offset || *offset <= 0 || update_id_of(u) >= *offset) result.push_back(u);
    }
    return result;
  };
  // Timeout seconds become milliseconds, and negative values count as 0. Example: timeout 30 with
  // a 50 ms cap holds at most 50 ms.
  auto hold = std::chrono::milliseconds(std::max<long long>(timeout.value_or(0), 0) * 1000);
  if (max_hold_) hold = std::min(hold, *max_hold_);
  const auto deadline = std::chrono::steady_clock::now() + hold;
  json result = ready();
  // A poll is only held when nothing is ready and the hold is positive. held_ is raised and cv_
  // notified so wait_for_held_poll can see it.
  if (result.empty() && hold.count() > 0) {
    ++held_;
    cv_.notify_all();
    // The loop stops on a result, on closing, on a newer generation, or when wait_until reports
    // the deadline. A wakeup with nothing new just rescans.
    while (result.empty() && !closing_ && generation == poll_generation_ &&
           cv_.wait_until(lock, deadline) != std::cv_status::timeout)
      result = ready();
    // wait_until may return timeout just after an update was pushed, so one last scan still serves
    // it.
    if (result.empty()) result = ready();
    --held_;
  }
  // A superseded poll that found nothing answers 409; one that found updates still returns them
  // with ok.
  if (generation != poll_generation_ && result.empty())
    return Reply::json({{"ok", false},
                        {"error_code", 409},
                        {"description",
                         "Conflict: terminated by other getUpdates request; make sure that only "
                         "one bot instance is running"}},
                       409);
  return Reply::json({{"ok", true}, {"result", result}});
}

Reply FakeTelegram::handle(const std::string& method, const RecordedRequest& req) {
  // The body is parsed before mu_ is taken. Every call is then recorded with its refusal, so
  // refused calls appear in calls() as well.
  const json body = req.json();
  json result;
  std::string refusal;
  std::lock_guard lock(mu_);
  if (!body.is_object()) {
    // A non-object body is reported as not UTF-8 when valid_utf8 changes the raw body, and
    // otherwise as not a JSON object.
    refusal = utils::valid_utf8(req.body) != req.body ? "strings must be encoded in UTF-8"
                                                      : "the request body is not a JSON object";
  } else {
    refusal = check(method, body, result);
  }
  if (!refusal.empty()) refusal = "Bad Request: " + refusal;
  calls_.push_back({method, body, refusal});
  if (!refusal.empty())
    return Reply::json({{"ok", false}, {"error_code", 400}, {"description", refusal}}, 400);
  return Reply::json({{"ok", true}, {"result", result}});
}

// An integer chat_id matches when its decimal text equals chat_id_, so 555 matches "555". A string
// must equal it exactly, and any other type gives "chat not found".
std::string FakeTelegram::check_chat(const json& body) const {
  auto it = body.find("chat_id");
  if (it == body.end() || (it->is_string() && it->get_ref<const std::string&>().empty()))
    return "chat_id is empty";
  if (it->is_number_integer())
    return std::to_string(it->get<long long>()) == chat_id_ ? "" : "chat not found";
  if (it->is_string() && *it == chat_id_) return {};
  return "chat not found";
}

// On acceptance this applies the method's effect to messages_, deleted_ or callbacks_ and fills
// result. Any method other than the first three is treated as answerCallbackQuery.
std::string FakeTelegram::check(const std::string& method, const json& body, json& result) {
  // Text and markup of a message: the plain text, or why it is refused.
  auto message_text = [&body](std::string& plain) -> std::string {
    auto text = body.find("text");
    if (text == body.end() || !text->is_string()) return "message text is empty";
    const std::string& raw = text->get_ref<const std::string&>();
    auto mode = body.find("parse_mode");
    if (mode == body.end()) {
      plain = raw;
    } else {
      if (!mode->is_string() || utils::lower_ascii(mode->get<std::string>()) != "html")
        return "unsupported parse_mode";
      Parsed parsed = parse_html(raw);
      if (!parsed.error.empty()) return parsed.error;
      plain = std::move(parsed.text);
    }
    if (utils::trim_ascii(plain).empty()) return "message text is empty";
    if (utf16_length(plain) > kMaxText) return "message is too long";
    auto markup = body.find("reply_markup");
    if (markup == body.end()) return {};
    // The keyboard must be an object whose inline_keyboard is an array of arrays. Each button
    // needs non-blank text and either callback_data, a string of 1 to 64 bytes, or url, a
    // non-empty string.
    auto rows = markup->is_object() ? markup->find("inline_keyboard") : markup->end();
    if (!markup->is_object() || rows == markup->end() || !rows->is_array())
      return "can't parse reply keyboard markup JSON object";
    for (const auto& row : *rows) {
      if (!row.is_array())
        return "field \"inline_keyboard\" of the InlineKeyboardMarkup must be an Array of Arrays";
      for (const auto& button : row) {
        if (!button.is_object()) return "can't parse inline keyboard button: not an object";
        auto label = button.find("text");
        if (label == button.end() || !label->is_string() ||
            utils::trim_ascii(label->get_ref<const std::string&>()).empty())
          return "can't parse inline keyboard button: Field \"text\" must be a non-empty String";
        auto data = button.find("callback_data");
        auto url = button.find("url");
        if (data == button.end() && url == button.end())
          return "can't parse inline keyboard button: Text buttons are unallowed in the inline "
                 "keyboard";
        if (data != button.end() &&
            (!data->is_string() || data->get_ref<const std::string&>().empty() ||
             data->get_ref<const std::string&>().size() > kMaxCallbackData))
          return "BUTTON_DATA_INVALID";
        if (url != button.end() &&
            (!url->is_string() || url->get_ref<const std::string&>().empty()))
          return "BUTTON_URL_INVALID";
      }
    }
    return {};
  };
  // Only called once message_text has accepted the body.
  auto sent_html = [&body]() -> std::string {
    // With parse_mode the markup is kept as sent, and plain text is escaped, so the stored html is
    // always Bot API HTML.
    const std::string raw = body.value("text", "");
    return body.contains("parse_mode") ? raw : utils::html_escape(raw);
  };
  auto message_id = [&body]() -> std::optional<long long> {
    auto it = body.find("message_id");
    if (it == body.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long long>();
  };
  auto message_json = [this](long long id, const Message& m) {
    // The date is 0 and the chat is always the configured one, since check only gets here after
    // check_chat accepted the body.
    json out{{"message_id", id}, {"date", 0}, {"chat", chat_json(chat_id_)}, {"text", m.text}};
    if (!m.reply_markup.is_null()) out["reply_markup"] = m.reply_markup;
    return out;
  };

  if (method == "sendMessage") {
    if (auto why = check_chat(body); !why.empty()) return why;
    std::string plain;
    if (auto why = message_text(plain); !why.empty()) return why;
    // The ids share one counter with push_text and push_update, so sent and received messages
    // never reuse an id. The stored text is trimmed.
    const long long id = next_message_id_++;
    Message& m = messages_[{chat_id_, id}];
    m = {std::string(utils::trim_ascii(plain)), body.value("reply_markup", json()), sent_html()};
    result = message_json(id, m);
    return {};
  }
  if (method == "editMessageText") {
    if (auto why = check_chat(body); !why.empty()) return why;
    const auto id = message_id();
    auto it = id ? messages_.find({chat_id_, *id}) : messages_.end();
    if (it == messages_.end()) return "message to edit not found";
    std::string plain;
    if (auto why = message_text(plain); !why.empty()) return why;
    Message next{std::string(utils::trim_ascii(plain)), body.value("reply_markup", json()),
                 sent_html()};
    // Only trimmed plain text and markup are compared, not the html. An edit that changes
    // formatting but keeps the same plain text is refused as not modified.
    if (next.text == it->second.text && next.reply_markup == it->second.reply_markup)
      return "message is not modified: specified new message content and reply markup are "
             "exactly the same as a current content and reply markup of the message";
    it->second = std::move(next);
    result = message_json(*id, it->second);
    return {};
  }
  if (method == "deleteMessage") {
    if (auto why = check_chat(body); !why.empty()) return why;
    const auto id = message_id();
    // erase returns 0 for a message that is unknown or already deleted. Adding it to deleted_
    // stops a later press from bringing it back through push_update.
    if (!id || messages_.erase({chat_id_, *id}) == 0) return "message to delete not found";
    deleted_.insert({chat_id_, *id});
    result = true;
    return {};
  }
  // answerCallbackQuery
  auto id = body.find("callback_query_id");
  // Only ids that push_update registered can be answered. The erase below makes a second answer to
  // the same id fail with this message.
  if (id == body.end() || !id->is_string() || !callbacks_.count(id->get<std::string>()))
    return "query is too old and response timeout expired or query ID is invalid";
  if (auto text = body.find("text"); text != body.end()) {
    if (!text->is_string()) return "can't parse text";
    if (utf16_length(text->get_ref<const std::string&>()) > kMaxCallbackAnswer)
      return "MESSAGE_TOO_LONG";
  }
  callbacks_.erase(id->get<std::string>());  // a query is answered once
  result = true;
  return {};
}

size_t FakeTelegram::call_count() const {
  std::lock_guard lock(mu_);
  return calls_.size();
}

std::vector<FakeTelegram::Call> FakeTelegram::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<FakeTelegram::Call> FakeTelegram::calls(const std::string& method) const {
  std::vector<Call> out;
  // Filters a copy taken under the lock, so mu_ is not held while filtering; the same holds for
  // refused and bodies.
  for (auto& c : calls()) {
    if (c.method == method) out.push_back(c);
  }
  return out;
}

std::vector<FakeTelegram::Call> FakeTelegram::refused() const {
  std::vector<Call> out;
  for (auto& c : calls()) {
    if (!c.accepted()) out.push_back(c);
  }
  return out;
}

std::vector<json> FakeTelegram::bodies(const std::string& method) const {
  std::vector<json> out;
  for (auto& c : calls(method))
    if (c.accepted()) out.push_back(c.body);
  return out;
}

// When update_id is absent it comes from next_update_id_, starting at 1000. An id that is present
// but not an integer is kept, and 0 is returned.
long long FakeTelegram::push_update(json update) {
  long long update_id = 0;
  {
    std::lock_guard lock(mu_);
    if (!update.contains("update_id")) update["update_id"] = next_update_id_++;
    if (update["update_id"].is_number_integer()) update_id = update["update_id"].get<long long>();
    if (auto cb = update.find("callback_query"); cb != update.end() && cb->is_object()) {
      if (auto id = cb->find("id"); id != cb->end() && id->is_string())
        callbacks_.insert(id->get<std::string>());
      if (auto msg = cb->find("message"); msg != cb->end() && msg->is_object()) {
        auto mid = msg->find("message_id");
        auto chat = msg->find("chat");
        if (mid != msg->end() && mid->is_number_integer()) {
          // Without a chat: a message of the configured chat.
          std::string chat_id = chat_id_;
          if (chat != msg->end() && chat->is_object() && chat->contains("id")) {
            const json& cid = (*chat)["id"];
            // A chat id that is not an integer is keyed by its JSON dump, quotes included when it
            // is a string.
            chat_id = cid.is_number_integer() ? std::to_string(cid.get<long long>()) : cid.dump();
          }
          const long long id = mid->get<long long>();
          // try_emplace keeps an existing entry, so a press never overwrites the text and markup
          // the bot set; a new entry gets empty html.
          if (!deleted_.count({chat_id, id}))
            messages_.try_emplace(
                {chat_id, id},
                Message{msg->value("text", ""), msg->value("reply_markup", json()), {}});
          // Raising the counter past a pushed id keeps later sendMessage ids from colliding with
          // it.
          if (chat_id == chat_id_) next_message_id_ = std::max(next_message_id_, id + 1);
        }
      }
    }
    updates_.push_back(std::move(update));
  }
  // Notified after the lock is released; wakes held polls so they rescan.
  cv_.notify_all();
  return update_id;
}

namespace {

json user_json(const std::string& id) {
  json out{{"is_bot", false}, {"first_name", "User " + id}};
  // The numeric id is set only when the text parses as a number, e.g. "42" gives 42.
  if (auto n = utils::number_from_text(id)) out["id"] = static_cast<long long>(*n);
  return out;
}

}  // namespace

long long FakeTelegram::push_text(const std::string& text, std::optional<std::string> chat,
                                  std::optional<std::string> from) {
  // The sender defaults to "42" in a group and to the chat itself in a private chat. The message
  // id is taken under mu_, and push_update then takes the lock again to queue it.
  const std::string chat_id = chat.value_or(chat_id_);
  json message{
      {"message_id", 0}, {"date", 1800000000}, {"chat", chat_json(chat_id)}, {"text", text}};
  message["from"] = user_json(from.value_or(chat_id.front() == '-' ? "42" : chat_id));
  {
    std::lock_guard lock(mu_);
    message["message_id"] = next_message_id_++;
  }
  return push_update({{"message", std::move(message)}});
}

std::string FakeTelegram::push_press(const std::string& data, long long message_id,
                                     std::optional<std::string> chat,
                                     std::optional<std::string> from) {
  // Callback ids run "cb1", "cb2", and so on. The carried message copies the stored text and
  // keyboard; an unknown message gets "…" and no keyboard. push_update then makes the id
  // answerable.
  const std::string chat_id = chat.value_or(chat_id_);
  json message{{"message_id", message_id}, {"date", 1800000000}, {"chat", chat_json(chat_id)}};
  std::string callback_id;
  {
    std::lock_guard lock(mu_);
    callback_id = "cb" + std::to_string(next_callback_++);
    auto it = messages_.find({chat_id, message_id});
    message["text"] = it != messages_.end() ? it->second.text : std::string("…");
    if (it != messages_.end() && !it->second.reply_markup.is_null())
      message["reply_markup"] = it->second.reply_markup;
  }
  push_update({{"callback_query",
                {{"id", callback_id},
                 {"from", user_json(from.value_or(chat_id.front() == '-' ? "42" : chat_id))},
                 {"chat_instance", "1"},
                 {"message", std::move(message)},
                 {"data", data}}}});
  return callback_id;
}

// Looks only in the configured chat; unknown or deleted ids give JSON null.
json FakeTelegram::message(long long message_id) const {
  std::lock_guard lock(mu_);
  auto it = messages_.find({chat_id_, message_id});
  if (it == messages_.end()) return nullptr;
  json out{{"message_id", message_id}, {"chat", chat_json(chat_id_)}, {"text", it->second.text}};
  if (!it->second.reply_markup.is_null()) out["reply_markup"] = it->second.reply_markup;
  return out;
}

std::string FakeTelegram::message_html(long long message_id) const {
  std::lock_guard lock(mu_);
  auto it = messages_.find({chat_id_, message_id});
  return it == messages_.end() ? std::string() : it->second.html;
}

long long FakeTelegram::last_message_id() const {
  std::lock_guard lock(mu_);
  // The highest id stored for the configured chat, including messages registered by presses; 0
  // when there are none.
  long long last = 0;
  for (const auto& [key, m] : messages_)
    if (key.first == chat_id_) last = std::max(last, key.second);
  return last;
}

void FakeTelegram::set_max_hold(std::chrono::milliseconds limit) {
  std::lock_guard lock(mu_);
  max_hold_ = limit;
}

std::vector<RecordedRequest> FakeTelegram::polls() const {
  std::vector<RecordedRequest> out;
  // Keeps requests whose path is the getUpdates path, whether sent as GET or POST.
  for (auto& r : server_.requests())
    if (r.path == method_path("getUpdates")) out.push_back(std::move(r));
  return out;
}

int FakeTelegram::held_polls() const {
  std::lock_guard lock(mu_);
  return held_;
}

bool FakeTelegram::wait_for_held_poll(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  // Returns true at once when a poll is already held; otherwise the predicate is rechecked each
  // time get_updates notifies after raising held_.
  return cv_.wait_for(lock, limit, [this] { return held_ > 0; });
}

}  // namespace corvane::fakes
