/*
 * Stands in for the Telegram Bot API on a FakeServer. Four POST methods under /bot<token>/ record
 * their JSON body and answer ok. getUpdates returns the queued updates, and any other route gets a
 * 404 JSON error. Handlers and test code both read and write the same vectors and counters, always
 * under mu_.
 */
#include "fakes/telegram_fake.h"

namespace corvane::fakes {

using nlohmann::json;

FakeTelegram::FakeTelegram(std::string token) : token_(std::move(token)) {
  const std::string prefix = "/bot" + token_ + "/";
  for (const char* method :
       {"sendMessage", "editMessageText", "deleteMessage", "answerCallbackQuery"}) {
    // method points at a string literal, so the captured pointer stays valid after the loop ends.
    server_.on("POST", prefix + method, [this, method](const RecordedRequest& req) {
      return Reply::json(record(method, req));
    });
  }
  auto updates = [this](const RecordedRequest& req) {
    long long offset = 0;
    // An offset in a JSON body overrides the one in the query. Updates are never removed, so
    // polling twice with offset 1001 returns update 1001 and every later one both times.
    if (auto o = req.param("offset")) offset = std::atoll(o->c_str());
    if (req.json().is_object()) offset = req.json().value("offset", offset);
    json result = json::array();
    std::lock_guard lock(mu_);
    for (const auto& u : updates_) {
      if (u.value("update_id", 0LL) >= offset) result.push_back(u);
    }
    return Reply::json({{"ok", true}, {"result", result}});
  };
  server_.on("GET", prefix + "getUpdates", updates);
  server_.on("POST", prefix + "getUpdates", updates);
  server_.fallback([](const RecordedRequest&) {
    return Reply::json({{"ok", false}, {"error_code", 404}, {"description", "Not Found"}}, 404);
  });
}

json FakeTelegram::record(const std::string& method, const RecordedRequest& req) {
  json body = req.json();
  std::lock_guard lock(mu_);
  calls_.push_back({method, body});
  if (method == "sendMessage") {
    // Message ids count up from next_message_id_, so the first send gets 1. chat.id echoes
    // chat_id, or is null when the body has none.
    json message{{"message_id", next_message_id_++},
                 {"chat", {{"id", body.value("chat_id", json())}}},
                 {"text", body.value("text", "")}};
    return {{"ok", true}, {"result", message}};
  }
  return {{"ok", true}, {"result", true}};
}

std::vector<FakeTelegram::Call> FakeTelegram::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<FakeTelegram::Call> FakeTelegram::calls(const std::string& method) const {
  std::vector<Call> out;
  // calls() copies the vector under the lock, so this filter works on the copy without taking mu_
  // a second time, which a non-recursive std::mutex would not allow.
  for (auto& c : calls()) {
    if (c.method == method) out.push_back(c);
  }
  return out;
}

std::vector<json> FakeTelegram::bodies(const std::string& method) const {
  std::vector<json> out;
  for (auto& c : calls(method))
    out.push_back(c.body);
  return out;
}

void FakeTelegram::push_update(json update) {
  std::lock_guard lock(mu_);
  // An update_id given by the caller is kept and does not advance the counter; otherwise ids run
  // 1000, 1001 and so on.
  if (!update.contains("update_id")) update["update_id"] = next_update_id_++;
  updates_.push_back(std::move(update));
}

}  // namespace corvane::fakes
