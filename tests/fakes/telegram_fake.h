#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.h"

namespace corvane::fakes {

// A Telegram Bot API for one bot token: records what the bot sends and serves queued updates.
class FakeTelegram {
 public:
  explicit FakeTelegram(std::string token = "123456:TEST-TOKEN");

  std::string base_url() const { return server_.base_url(); }
  const std::string& token() const { return token_; }
  FakeServer& server() { return server_; }

  struct Call {
    std::string method;  // sendMessage, editMessageText, deleteMessage, answerCallbackQuery
    nlohmann::json body;
  };
  std::vector<Call> calls() const;
  std::vector<Call> calls(const std::string& method) const;
  // Bodies of sendMessage calls, in order.
  std::vector<nlohmann::json> sent() const { return bodies("sendMessage"); }
  std::vector<nlohmann::json> bodies(const std::string& method) const;

  // An update for getUpdates; update_id is filled in when absent.
  void push_update(nlohmann::json update);

 private:
  nlohmann::json record(const std::string& method, const RecordedRequest& req);

  std::string token_;
  FakeServer server_;
  mutable std::mutex mu_;
  std::vector<Call> calls_;
  std::vector<nlohmann::json> updates_;
  long long next_update_id_ = 1000;
  long long next_message_id_ = 1;
};

}  // namespace corvane::fakes
