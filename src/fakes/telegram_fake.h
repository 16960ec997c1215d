#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.h"

namespace corvane::fakes {

// A Telegram Bot API for one bot token and one chat: records what the bot sends, serves
// queued updates, and refuses what the real Bot API refuses, with its 400 answer
// {"ok":false,"error_code":400,"description":"Bad Request: ..."}:
// - a body that is not JSON or not UTF-8, a chat other than the configured one;
// - a text that is empty (after markup), longer than 4096 characters (counted as Telegram
//   counts entity offsets: UTF-16 code units of the text after markup), or, in parse mode
//   HTML, not well-formed Bot API HTML (only its tags and attributes, tags closed in order,
//   every <, > and & part of a tag or of &lt; &gt; &amp; &quot; or a numeric entity);
// - an inline keyboard that is not rows of buttons, a button without text or action,
//   callback_data empty or over 64 bytes;
// - editing or deleting a message it does not know (or one of another chat, or one already
//   deleted), answering a callback it never sent or has answered already, an edit that
//   changes nothing, a callback answer over 200 characters.
// getUpdates serves the queued updates in order from `offset` on (an offset confirms, and so
// drops, every update below it), holds a long poll open until an update arrives or its
// `timeout` ends, and ends a held poll with 409 Conflict when another poll arrives meanwhile,
// as the Bot API does when two processes poll with one token.
class FakeTelegram {
 public:
  explicit FakeTelegram(std::string token = "123456:TEST-TOKEN", std::string chat_id = "555");
  ~FakeTelegram();

  std::string base_url() const { return server_.base_url(); }
  const std::string& token() const { return token_; }
  const std::string& chat_id() const { return chat_id_; }
  FakeServer& server() { return server_; }

  struct Call {
    std::string method;   // sendMessage, editMessageText, deleteMessage, answerCallbackQuery
    nlohmann::json body;  // null when the body was not JSON
    std::string refusal;  // the description of the 400 answer; empty when accepted
    bool accepted() const { return refusal.empty(); }
  };
  // Every call, refused ones included.
  std::vector<Call> calls() const;
  size_t call_count() const;  // how many calls(), without copying them
  std::vector<Call> calls(const std::string& method) const;
  std::vector<Call> refused() const;
  // Bodies of the sendMessage calls that reached the chat, in order.
  std::vector<nlohmann::json> sent() const { return bodies("sendMessage"); }
  // Bodies of the accepted calls of one method.
  std::vector<nlohmann::json> bodies(const std::string& method) const;

  // An update for getUpdates; update_id is filled in when absent. A callback query in it
  // becomes answerable, and the message it carries one the bot may edit or delete. Returns
  // the update_id.
  long long push_update(nlohmann::json update);
  // A text message; `chat` and `from` default to the configured chat (a private chat when
  // the id is positive, a supergroup otherwise).
  long long push_text(const std::string& text, std::optional<std::string> chat = std::nullopt,
                      std::optional<std::string> from = std::nullopt);
  // A press of a button on message `message_id` as the chat now shows it (its text and
  // keyboard); the callback id is returned.
  std::string push_press(const std::string& data, long long message_id,
                         std::optional<std::string> chat = std::nullopt,
                         std::optional<std::string> from = std::nullopt);

  // The message as the chat shows it: {message_id, chat, text, reply_markup}; null when the
  // chat has no such message (never sent, or deleted).
  nlohmann::json message(long long message_id) const;
  // The message's text as sent, as Bot API HTML (a plain text escaped); empty when unknown.
  std::string message_html(long long message_id) const;
  // The message_id of the newest message the bot sent.
  long long last_message_id() const;

  // The longest a poll is held, whatever its timeout asks (tests that must not wait).
  void set_max_hold(std::chrono::milliseconds limit);
  // getUpdates requests so far, and how many are held open now.
  std::vector<RecordedRequest> polls() const;
  int held_polls() const;
  // Waits (real time, bounded by `limit`) until a poll is held open; false if none came.
  bool wait_for_held_poll(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // The path of a method, for scripting replies: "/bot<token>/<method>".
  std::string method_path(const std::string& method) const;

  // The plain text of well-formed Bot API HTML, or why the Bot API would refuse it (the
  // part after "Bad Request: ").
  struct Parsed {
    std::string text;
    std::string error;
  };
  static Parsed parse_html(std::string_view html);
  // Characters as the Bot API counts them for its limits: UTF-16 code units.
  static size_t utf16_length(std::string_view text);

 private:
  struct Message {
    std::string text;
    nlohmann::json reply_markup;
    std::string html;  // as sent: Bot API HTML (a plain text escaped)
  };
  using MessageKey = std::pair<std::string, long long>;  // chat id, message id

  Reply handle(const std::string& method, const RecordedRequest& req);
  Reply get_updates(const RecordedRequest& req);
  nlohmann::json chat_json(const std::string& chat_id) const;
  // Empty when accepted; the refusal otherwise. Runs under mu_.
  std::string check(const std::string& method, const nlohmann::json& body, nlohmann::json& result);
  std::string check_chat(const nlohmann::json& body) const;

  std::string token_;
  std::string chat_id_;
  FakeServer server_;
  mutable std::mutex mu_;
  std::vector<Call> calls_;
  mutable std::condition_variable cv_;  // a new update, a new poll, or closing
  std::vector<nlohmann::json> updates_;
  std::map<MessageKey, Message> messages_;
  std::set<std::string> callbacks_;
  std::set<MessageKey> deleted_;  // gone for good: a later press cannot bring them back
  long long next_update_id_ = 1000;
  long long next_message_id_ = 1;
  long long next_callback_ = 1;
  long long poll_generation_ = 0;
  int held_ = 0;
  bool closing_ = false;
  std::optional<std::chrono::milliseconds> max_hold_;
};

}  // namespace corvane::fakes
