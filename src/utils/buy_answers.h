#pragma once

#include <string>

namespace corvane::utils {

// The user's Buy and Skip answers to approval requests, by approval key. The Telegram poller
// records them; the approval worker reads and consumes them on its own thread.
class BuyAnswers {
 public:
  virtual ~BuyAnswers() = default;
  virtual bool is_buy_approved(const std::string& key) const = 0;
  virtual bool is_buy_rejected(const std::string& key) const = 0;
  // Forget the answer and the pending request it answered.
  virtual void consume_approved(const std::string& key) = 0;
  virtual void consume_rejected(const std::string& key) = 0;
};

}  // namespace corvane::utils
