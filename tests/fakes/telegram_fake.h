#pragma once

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
// - editing or deleting a message it does not know, answering a callback it never sent,
//   an edit that changes nothing, a callback answer over 200 characters.
class FakeTelegram {
 public:
  explicit FakeTelegram(std::string token = "123456:TEST-TOKEN", std::string chat_id = "555");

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
  std::vector<Call> calls(const std::string& method) const;
  std::vector<Call> refused() const;
  // Bodies of the sendMessage calls that reached the chat, in order.
  std::vector<nlohmann::json> sent() const { return bodies("sendMessage"); }
  // Bodies of the accepted calls of one method.
  std::vector<nlohmann::json> bodies(const std::string& method) const;

  // An update for getUpdates; update_id is filled in when absent. A callback query in it
  // becomes answerable, and the message it carries one the bot may edit or delete.
  void push_update(nlohmann::json update);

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
  };

  Reply handle(const std::string& method, const RecordedRequest& req);
  // Empty when accepted; the refusal otherwise. Runs under mu_.
  std::string check(const std::string& method, const nlohmann::json& body, nlohmann::json& result);
  std::string check_chat(const nlohmann::json& body) const;

  std::string token_;
  std::string chat_id_;
  FakeServer server_;
  mutable std::mutex mu_;
  std::vector<Call> calls_;
  std::vector<nlohmann::json> updates_;
  std::map<long long, Message> messages_;
  std::set<std::string> callbacks_;
  long long next_update_id_ = 1000;
  long long next_message_id_ = 1;
};

}  // namespace corvane::fakes
