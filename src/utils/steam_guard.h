#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/client.h"
#include "config.h"
#include "core/database.h"
#include "net/http_client.h"
#include "platforms/csfloat.h"
#include "platforms/registry.h"
#include "utils/clock.h"
#include "utils/notice.h"

namespace corvane::utils {

// One offer of the Web API's received list, with the market name of each item attached.
struct WebApiOffer {
  std::string tradeofferid;
  nlohmann::json accountid_other;  // as Steam sent it (a number)
  nlohmann::json items_to_give = nlohmann::json::array();
  nlohmann::json items_to_receive = nlohmann::json::array();
  std::vector<std::string> _give_names;
  std::vector<std::string> _receive_names;
};

// An active offer of the trade-offer page in which the account only receives.
struct PageOffer {
  std::string offer_id;
  std::string partner_steam_id;  // empty when the page names no partner
};

// What the trade-offer page says: offers that only give to us, and active offers that would
// take one of our items.
struct OffersPage {
  std::vector<PageOffer> receive_only;
  std::set<std::string> refused;
};
OffersPage parse_trade_offers_page(std::string_view page);

// The first 17 digits of a maFile's base name, when it has that many.
std::string steam_id_from_mafile_name(const std::string& mafile_path);

struct SteamGuardOptions {
  std::optional<std::string> username;
  std::optional<Secret> password;
  std::filesystem::path mafile_path;  // absolute, or relative to the working directory
  std::optional<Secret> api_key;      // the Steam Web API key; may be unset
  community::SteamUrl urls;
  std::string ca_file;
  bool dry_run = true;
  bool confirm_all = false;
  std::chrono::milliseconds session_timeout{20'000};
  std::chrono::milliseconds web_api_timeout{15'000};
  StopFlag* stop = nullptr;
};

// The bot process's one door to the user's Steam account: one logged-in client, incoming
// offers, confirmations and the CSFloat seller's side. No operation throws; each logs and
// returns its neutral value. Safe to call from the main loop, the timers and the poller.
class SteamGuard : public platforms::SteamSessionSource {
 public:
  SteamGuard(SteamGuardOptions options, net::HttpClient& http, const Clock& clock, Sleeper& sleeper,
             ErrorNotice notice,
             std::function<std::string(std::string_view key, const NoticeValues&)> text = {});

  // The marketplaces, set once at start; null means none.
  void register_platforms(const platforms::Platforms* platforms);
  // Whether our books show an asset as listed or sold: only such items are given away by a
  // confirmation (unless confirm_all).
  void register_books(std::function<bool(const std::string& asset_id)> meant_to_give);
  // Where the offers sent to CSFloat buyers are kept across restarts; null: in memory only.
  void register_offer_books(const core::Database* books);

  // A logged-in client, logging in again when the web login has lapsed; null when that
  // fails. Callers keep the pointer for their whole use: a re-login never pulls a client
  // from under a thread that holds it.
  // After a failed login it is null until the back-off (one minute, doubling up to an hour,
  // shared by every caller) has run out.
  std::shared_ptr<community::SteamClient> _get_client();
  std::shared_ptr<community::SteamClient> get_steam_client() { return _get_client(); }
  // For the marketplaces that act through our Steam login (Market.CSGO's keep-alive).
  std::optional<std::vector<net::Cookie>> steam_cookies() override;

  std::string get_steam_guard_code();
  std::vector<WebApiOffer> get_incoming_trade_offers();
  std::vector<PageOffer> get_incoming_offers_via_session();
  // `partner`: a Steam id or an account id; may be empty (the attempt then fails).
  bool accept_trade_offer(const std::string& trade_offer_id, const std::string& partner);
  void process_incoming_trades();
  int confirm_all_pending();
  int send_csfloat_trades();

  std::string _get_own_steamid64(community::SteamClient& client);

 private:
  using SentCsfloatOffer = core::CsfloatSaleOffer;
  struct PageRead {
    std::vector<PageOffer> offers;
    std::set<std::string> refused;
    bool read = false;
  };
  PageRead read_offers_page();
  std::optional<nlohmann::json> web_api_offer(const std::string& offer_id);
  bool meant_to_confirm(const community::Confirmation& confirmation);
  bool cancel_trade_offer(community::SteamClient& client, const std::string& offer_id);
  platforms::CSFloat* csfloat() const;
  bool _csfloat_sale_failed(const platforms::CSFloatTrade& trade);
  void load_csfloat_offers();
  void remember_csfloat_offer(const SentCsfloatOffer& offer);
  void forget_csfloat_offer(const std::string& trade_id);
  void settle_sent_csfloat_offers(platforms::CSFloat& cs);
  void register_csfloat_offers(platforms::CSFloat& cs);
  void _escalate_overdue(const platforms::CSFloatTrade& trade, std::string_view reason_key,
                         const NoticeValues& values = {});
  void notice(std::string_view ctx, std::string_view body, const NoticeValues& values);
  bool pause(std::chrono::seconds s);
  std::shared_ptr<community::SteamClient> log_in();
  void login_failed();

  SteamGuardOptions options_;
  net::HttpClient& http_;
  const Clock& clock_;
  Sleeper& sleeper_;
  ErrorNotice notice_;
  std::function<std::string(std::string_view, const NoticeValues&)> text_;
  std::shared_ptr<community::SteamTimeOffset> time_offset_;

  std::mutex client_mu_;  // one login at a time
  // One pass over incoming offers at a time: the timer after a purchase and the periodic job
  // would otherwise both accept the same offer, and the second is refused by Steam.
  std::mutex incoming_mu_;
  std::shared_ptr<community::SteamClient> _client;
  int login_failures_ = 0;  // in a row; under client_mu_
  MonoTime next_login_at_{};

  mutable std::mutex mu_;
  const platforms::Platforms* _PLATFORMS = nullptr;
  std::function<bool(const std::string&)> meant_to_give_;
  std::set<std::string> _csfloat_sent;
  std::set<std::string> _csfloat_fail_notified;
  // Offers this process sent: offer id -> the asset ids it gives.
  std::map<std::string, std::vector<std::string>> sent_offers_;
  // CSFloat trade id -> the offer we sent its buyer, until the sale ends (delivered, or failed
  // and the offer withdrawn). Mirrored in the books, so a restart keeps it.
  std::map<std::string, SentCsfloatOffer> offer_of_trade_;
  const core::Database* offer_books_ = nullptr;
  bool offers_loaded_ = false;
  std::set<std::string> held_reported_;  // confirmation ids told to the user
};

}  // namespace corvane::utils
