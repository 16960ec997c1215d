#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/database.h"
#include "utils/buy_answers.h"
#include "utils/clock.h"
#include "utils/pause_flag.h"
#include "utils/settings.h"
#include "utils/telegram.h"

namespace corvane::utils {

// The receiving side of the Telegram chat: a long poll on its own thread that takes commands
// and button presses from the one configured chat, shows menus, statistics and history,
// edits the trading settings, switches the bot's pause flag and records the Buy and Skip
// answers. Everything from any other chat changes nothing and reveals nothing.
class TelegramPoller final : public BuyAnswers {
 public:
  static constexpr int POLL_SECONDS = 30;
  static constexpr std::chrono::seconds POLL_TIMEOUT{35};
  static constexpr std::chrono::seconds BACK_OFF{5};

  // `pause` is the bot's own flag; the poller keeps none of its own.
  TelegramPoller(Telegram& telegram, Settings& settings, const core::Database& db, PauseFlag& pause,
                 Sleeper& sleeper);
  ~TelegramPoller() override;
  TelegramPoller(const TelegramPoller&) = delete;
  TelegramPoller& operator=(const TelegramPoller&) = delete;

  // Starts the loop on its own thread when a token is set (once); false when not started.
  bool start_polling();
  // Cuts a waiting poll short and joins the thread. Idempotent.
  void stop();
  bool polling() const { return thread_.joinable(); }

  // One getUpdates and the handling of its updates; the wait before the next poll.
  std::chrono::seconds poll_once();
  // One update as getUpdates gives it; anything we do not handle is skipped quietly.
  enum class UpdateSeen {
    New,       // handled (or ignored as not ours) for the first time
    Skipped,   // seen already, or no update at all
    Unusable,  // a number Telegram could not have given as an id: no offset passes it
  };
  UpdateSeen handle_update(const nlohmann::json& update);
  long long last_update_id() const { return last_update_id_.load(); }

  bool is_paused() const { return pause_.is_paused(); }
  void set_paused(bool value) { pause_.set_paused(value); }
  void register_state_change_callback(PauseFlag::Callback fn) {
    pause_.register_state_change_callback(std::move(fn));
  }

  bool is_buy_approved(const std::string& key) const override;
  bool is_buy_rejected(const std::string& key) const override;
  void consume_approved(const std::string& key) override;
  void consume_rejected(const std::string& key) override;

  // The setting key the chat is expected to type a value for, if any.
  std::optional<std::string> awaited_input(const std::string& chat_id) const;

  void _send_main_menu();

 private:
  // The pressed message, as the callback carries it.
  struct Pressed {
    std::string callback_id;
    std::string chat_id;
    long long message_id = 0;
    std::string text;             // plain text as Telegram shows it
    nlohmann::json reply_markup;  // null when none
  };

  void run();
  // Empty when the update's chat may command the bot; otherwise the chat id to report.
  std::optional<std::string> foreign_chat(const nlohmann::json& chat,
                                          const nlohmann::json& from) const;
  // Whether to say (and answer) this foreign chat now: once an hour per chat, so that other
  // chats cannot fill the log. Logs the warning, with how many went unsaid since, when so.
  bool tell_foreign(const std::string& foreign);
  void handle_callback(const nlohmann::json& query);
  void handle_message(const nlohmann::json& message);

  // Buttons (telegram_poll_buttons.cpp).
  bool handle_button(const Pressed& p, const std::string& data);
  void handle_buy_answer(const Pressed& p, const std::string& key, bool approve);
  // editMessageText on the pressed message, unless it already shows exactly this.
  void edit(const Pressed& p, const std::string& text,
            const std::optional<nlohmann::json>& keyboard);
  void show_history(const Pressed& p, const std::string& period, long long page);
  void show_stats(const Pressed& p, const std::string& period);

  // Settings input (telegram_poll_settings.cpp).
  // One of the six settings the chat may type a value for.
  static bool is_editable_setting(std::string_view key);
  std::string setting_prompt(const std::string& key) const;
  void take_setting_value(const std::string& key, const std::string& text);
  std::string trade_settings_text() const;
  nlohmann::json trade_settings_keyboard() const;
  void send_trade_settings();
  std::string lang() const;

  Telegram& telegram_;
  Settings& settings_;
  const core::Database& db_;
  PauseFlag& pause_;
  Sleeper& sleeper_;

  StopFlag stop_;
  std::thread thread_;
  std::mutex thread_mu_;  // start and stop
  std::atomic<long long> last_update_id_{0};
  bool conflict_told_ = false;  // the 409 warning, once per run of conflicts (poller thread)
  struct ForeignChat {
    MonoTime told;
    long long unsaid = 0;
  };
  std::map<std::string, ForeignChat> foreign_;  // by chat id (poller thread)

  mutable std::mutex mu_;
  std::set<std::string> approved_;
  std::set<std::string> rejected_;
  std::map<std::string, std::string> waiting_input_;  // chat id -> setting key
  std::set<long long> deleted_requests_;              // approval messages already deleted
};

}  // namespace corvane::utils
