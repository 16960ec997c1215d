#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/fee_counter.h"
#include "community/login.h"
#include "community/models.h"
#include "community/utils.h"
#include "utils/clock.h"
#include "utils/secret.h"

namespace corvane::community {

class ConfirmationExecutor;
class SteamMarket;

struct ClientOptions {
  SteamUrl urls;
  std::chrono::milliseconds timeout{30'000};
  std::string ca_file;
  const utils::Clock* clock = nullptr;  // null: the system clock
  utils::Sleeper* sleeper = nullptr;    // null: the system sleeper
  // Steam's clock against ours, shared by the clients of one account so that a new login
  // starts from what an earlier one learnt; null: the client keeps its own.
  std::shared_ptr<SteamTimeOffset> time_offset;
  // Simulation (DRY_RUN): the market logs its orders and listings and sends none.
  bool dry_run = false;
};

// The logged-in face of one Steam account, with a cookie jar of its own. Safe to share
// between threads; it is marked logged in only once the whole login and the wallet read have
// succeeded, and nothing marks it logged out again.
// The Steam id a Community page names as its logged-in account; empty when logged out.
std::string page_steam_id(std::string_view page);

class SteamClient {
 public:
  SteamClient(std::string username, utils::Secret password, utils::Secret shared_secret,
              utils::Secret identity_secret, ClientOptions options);
  ~SteamClient();
  SteamClient(const SteamClient&) = delete;
  SteamClient& operator=(const SteamClient&) = delete;

  // Throws LoginFailed when already logged in (sending nothing), or any error of the login or
  // the wallet read; the client then stays not logged in.
  void login();
  bool was_login_executed() const;

  // The session for later reuse: steamid, currencyid, refresh_token and every cookie with
  // all its attributes. It holds the account's keys: never log or show it.
  nlohmann::json extract_session();
  // Restores a map made by extract_session, then checks the web login and reads the wallet.
  // Throws LoginFailed when already logged in, MissingKey for a malformed map, and
  // SessionIsInvalid when Steam no longer knows the session; on any failure the cookies are
  // cleared and the client stays not logged in.
  void load_session(const nlohmann::json& saved);
  // The wallet currency number the market page names.
  long long get_my_currency_id();

  // Guarded operations throw LoginRequired on a client that is not logged in.
  bool is_session_alive();
  WalletInfo get_wallet_info();
  double get_wallet_balance();
  nlohmann::json get_wallet_object();
  Inventory get_my_inventory(const std::string& app_id, const std::string& context_id,
                             std::chrono::milliseconds delay = std::chrono::seconds(3),
                             int attempts = 3);
  Inventory get_partner_inventory(const std::string& steam_id, const std::string& app_id,
                                  const std::string& context_id,
                                  std::chrono::milliseconds delay = std::chrono::seconds(3),
                                  int attempts = 3);
  InventoryPage get_inventory_page(const std::string& steam_id, const std::string& app_id,
                                   const std::string& context_id, int count = 2500,
                                   const std::optional<std::string>& start_asset_id = {});
  // Steam's answer (the caller reads `tradeofferid`). After a time-out, a 5xx or an
  // unreadable 200 answer the thrown error has outcome_unknown(): the offer may exist.
  nlohmann::json send_offer_with_url(const std::vector<OfferAsset>& my_assets,
                                     const std::vector<OfferAsset>& their_assets,
                                     const std::string& trade_offer_url,
                                     const std::string& message = "");

  const std::string& username() const { return username_; }
  std::string steam_id() const;
  utils::Secret refresh_token() const;
  std::optional<long long> currency_id() const;
  std::optional<WalletInfo> wallet_info() const;
  // The session's cookie jar (shared with the confirmations).
  net::HttpClient& session() { return session_.http(); }
  Session& steam_session() { return session_; }
  // Null before login.
  ConfirmationExecutor* confirmations();
  // Null before login; made anew, with the wallet's settings, at every login.
  SteamMarket* market();
  std::optional<FeeCounter> fee_counter() const;
  std::string to_string() const;

 private:
  void login_required() const;
  // Claims the right to log in; throws when logged in or a login is already running.
  void begin_login();
  void end_login();
  // The Community home page shows this Steam id as the logged-in account's.
  bool page_is_logged_in_as(const std::string& steam_id);
  // The last step of a login or a session load: the companions, then the flag.
  void mark_logged_in(std::string steam_id, utils::Secret token, WalletInfo wallet);

  std::string username_;
  utils::Secret password_;
  utils::Secret shared_secret_;
  utils::Secret identity_secret_;
  const utils::Clock& clock_;
  utils::Sleeper& sleeper_;
  Session session_;
  std::shared_ptr<SteamTimeOffset> time_offset_;

  mutable std::mutex mu_;
  bool logging_in_ = false;
  bool logged_in_ = false;
  std::string steam_id_;
  utils::Secret refresh_token_;
  std::optional<WalletInfo> wallet_info_;
  std::optional<long long> currency_id_;
  std::unique_ptr<ConfirmationExecutor> confirmations_;
  bool dry_run_ = false;
  std::unique_ptr<SteamMarket> market_;
  std::optional<FeeCounter> fee_counter_;
};

}  // namespace corvane::community
