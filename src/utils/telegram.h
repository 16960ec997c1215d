#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/opportunity.h"
#include "net/http_client.h"
#include "utils/clock.h"
#include "utils/i18n_notify.h"
#include "utils/notice.h"
#include "utils/secret.h"

namespace corvane::utils {

class Settings;

struct TelegramOptions {
  std::optional<Secret> token;
  std::optional<std::string> chat_id;
  std::string api_url = "https://api.telegram.org";
  // A raised flag cuts every request short: a stop must not wait out a hanging send.
  StopFlag* cancel = nullptr;
};

// The sending side of the Telegram chat: Bot API calls and one notify_* per kind of event,
// each rendered from the catalogue in the user's language. Without a token or chat id
// every notification is dropped silently. Safe to call from several threads.
class Telegram {
 public:
  Telegram(TelegramOptions options, net::HttpClient& http, const Settings* settings,
           const Clock& clock);

  bool enabled() const;
  bool has_token() const;
  const Clock& clock() const { return clock_; }
  // The one chat that receives everything and may command the bot; empty when not set.
  std::string chat_id() const;

  // sendMessage to the configured chat; the decoded answer, absent when nothing was sent,
  // the request failed or the Bot API did not answer ok (logged as a warning). Text that is
  // not UTF-8 goes out with U+FFFD in place of the bad bytes, in text and buttons alike.
  std::optional<nlohmann::json> _send(const std::string& text,
                                      const std::optional<nlohmann::json>& reply_markup = {});
  void _edit_message(const std::string& chat_id, std::optional<long long> message_id,
                     const std::string& text,
                     const std::optional<nlohmann::json>& reply_markup = {});
  void _delete_message(const std::string& chat_id, std::optional<long long> message_id);
  void _answer_callback(const std::string& callback_id, const std::string& text = "");

  // getMe: the bot's username, or why it could not be read (the token masked). Needs the
  // token only, so a key check works before the chat is set.
  struct BotIdentity {
    std::optional<std::string> username;
    std::string failure;
  };
  BotIdentity get_me() const;

  // getUpdates as a long poll of `poll_seconds`, cut short by `cancel`. Needs the token only.
  struct UpdatesAnswer {
    std::optional<nlohmann::json> updates;  // the `result` array when the Bot API answered ok
    long status = 0;                        // HTTP status; 0 when no answer arrived
    std::optional<long long> retry_after;   // seconds, from a 429's parameters
    bool cancelled = false;                 // `cancel` was raised during the request
    std::string failure;                    // why there are no updates, the token masked
  };
  UpdatesAnswer get_updates(long long offset, int poll_seconds, std::chrono::milliseconds timeout,
                            StopFlag* cancel) const;

  // Sends the approval request and returns its key, also when nothing could be sent.
  std::string notify_buy_confirm(const core::Opportunity& opp);
  void notify_bought(const std::string& name, double buy_price, const std::string& buy_platform,
                     double sell_price, const std::string& sell_platform, double profit_pct,
                     double profit_usd, long long volume, std::optional<double> volatility);
  void notify_listed(const std::string& name, double price, const std::string& platform);
  void notify_trade_ban_ending(const std::string& name, long long days_left);
  void notify_sold(const std::string& name, double sold_price, std::optional<double> buy_price,
                   std::optional<double> profit_usd, std::optional<double> profit_pct);
  void notify_price_drop(const std::string& name, double old_price, double new_price,
                         long long drop_count, const std::string& platform);
  void notify_price_floor(const std::string& name, double price, const std::string& platform);
  void notify_error(const std::string& context, const std::string& error);
  // `max_price` is shown as the setting holds it (20 and 20.0 read differently).
  void notify_started(bool dry_run, const std::string& sell_platform, double min_profit,
                      NotifyValue max_price);
  void notify_paused_no_balance();
  void notify_relisted(const std::string& name, const std::string& old_platform,
                       const std::string& new_platform, double old_price, double new_price);

  // An error notice from two catalogue keys, for components that only know the keys.
  ErrorNotice error_notice();

  nlohmann::json main_menu_keyboard() const;
  // The text of the main menu for the given pause state.
  std::string main_menu_text(bool paused) const;

  // Opportunities waiting for Buy or Skip, by approval key.
  std::optional<core::Opportunity> pending_approval(const std::string& key) const;
  void forget_approval(const std::string& key);

  // The approval key: first 12 hex digits of MD5 over name, price, platform and time.
  static std::string approval_key(const std::string& name, double buy_price,
                                  const std::string& buy_platform, double unix_time);

 private:
  std::string tr(std::string_view key, const NotifyValues& values = {}) const;
  std::string method_url(std::string_view method) const;
  std::string masked(std::string text) const;
  // At most 200 characters of an answer for a failure text, the token masked first.
  std::string cut(std::string_view answer) const;
  // The Bot API's answer when it says ok; otherwise why not, the token masked.
  struct Answer {
    std::optional<nlohmann::json> json;
    std::string failure;
  };
  Answer call(std::string_view method, const nlohmann::json& body,
              std::chrono::milliseconds timeout) const;
  void call_quietly(std::string_view method, const nlohmann::json& body,
                    std::chrono::milliseconds timeout) const;

  TelegramOptions options_;
  net::HttpClient& http_;
  const Settings* settings_;
  const Clock& clock_;
  mutable std::mutex mu_;
  std::map<std::string, core::Opportunity> pending_;
};

// Escapes &, < and > so outside text (item names, error texts) cannot break HTML mode.
std::string html_escape(std::string_view text);

}  // namespace corvane::utils
