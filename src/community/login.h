#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "community/utils.h"
#include "utils/clock.h"
#include "utils/secret.h"

namespace corvane::community {

// Steam's clock minus ours, in seconds, learnt when Steam refuses a code; kept for later
// codes of the same account.
using SteamTimeOffset = std::atomic<std::int64_t>;

// One login of one account on a session: leaves the session holding the Community and Store
// login cookies and returns the Steam id and the refresh token. Any failure throws; nothing
// is retried except one Steam Guard code after a clock correction.
class LoginExecutor {
 public:
  LoginExecutor(std::string username, utils::Secret password, utils::Secret shared_secret,
                Session& session, const utils::Clock& clock, SteamTimeOffset& time_offset);

  std::pair<std::string, utils::Secret> login();

 private:
  net::Pairs login_headers() const;
  void send_guard_code(const std::string& client_id);
  bool code_accepted(const std::string& client_id, const std::string& code);
  std::int64_t query_steam_offset();
  void finalize_and_transfer();
  void copy_cookies();

  std::string username_;
  utils::Secret password_;
  utils::Secret shared_secret_;
  Session& session_;
  const utils::Clock& clock_;
  SteamTimeOffset& time_offset_;
  std::string steam_id_;
  utils::Secret refresh_token_;
};

}  // namespace corvane::community
