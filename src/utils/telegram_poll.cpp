#include "utils/telegram_poll.h"

#include <fmt/format.h>

#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/telegram_poll_render.h"
#include "utils/text.h"

namespace corvane::utils {

namespace {

using nlohmann::json;

// A chat or user id as its text form; nothing when it is not a whole number.
std::optional<std::string> id_text(const json& value) {
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  return std::nullopt;
}

}  // namespace

TelegramPoller::TelegramPoller(Telegram& telegram, Settings& settings, const core::Database& db,
                               PauseFlag& pause, Sleeper& sleeper)
    : telegram_(telegram), settings_(settings), db_(db), pause_(pause), sleeper_(sleeper) {}

TelegramPoller::~TelegramPoller() {
  stop();
}

bool TelegramPoller::start_polling() {
  std::lock_guard lock(thread_mu_);
  if (!telegram_.has_token() || thread_.joinable() || stop_.stop_requested()) return false;
  thread_ = std::thread([this] { run(); });
  log::info("Telegram polling запущен");
  return true;
}

void TelegramPoller::stop() {
  std::lock_guard lock(thread_mu_);
  stop_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void TelegramPoller::run() {
  while (!stop_.stop_requested()) {
    const std::chrono::seconds wait = poll_once();
    if (wait.count() > 0 && sleeper_.sleep_for(wait, &stop_)) break;
  }
}

std::chrono::seconds TelegramPoller::poll_once() {
  const long long offset = last_update_id_.load() + 1;
  Telegram::UpdatesAnswer answer =
      telegram_.get_updates(offset, POLL_SECONDS, POLL_TIMEOUT, &stop_);
  if (answer.cancelled || stop_.stop_requested()) return std::chrono::seconds(0);
  if (!answer.updates) {
    if (answer.status == 409) {
      // Two pollers on one token take each other's updates: the user must end the other one.
      if (!conflict_told_)
        log::warning(
            "Telegram: другой процесс уже получает обновления с этим токеном (HTTP 409 "
            "Conflict) — команды из чата могут не доходить; остановите второй экземпляр бота. "
            "Повторяю каждые {} с",
            BACK_OFF.count());
      conflict_told_ = true;
    }
    log::debug("Telegram poll ошибка: {}", answer.failure);
    if (answer.status == 429 && answer.retry_after)
      return std::max(BACK_OFF, std::chrono::seconds(*answer.retry_after));
    return BACK_OFF;
  }
  conflict_told_ = false;
  bool moved_on = false;
  bool stuck = false;
  try {
    for (const json& update : *answer.updates) {
      const UpdateSeen seen = handle_update(update);
      moved_on = moved_on || seen == UpdateSeen::New;
      stuck = stuck || seen == UpdateSeen::Unusable;
    }
  } catch (const std::exception& e) {
    log::debug("Telegram poll ошибка: {}", escape_control(e.what()));
    return BACK_OFF;
  }
  // An update whose id no offset can pass comes back at once on every poll: wait between them.
  return stuck && !moved_on ? BACK_OFF : std::chrono::seconds(0);
}

namespace {

// Telegram's update ids are positive and have at most 52 significant bits: anything else is
// no update of theirs, and a larger one would overflow the next offset.
constexpr long long MAX_UPDATE_ID = (1LL << 52) - 1;

// The id when it is one Telegram could have given; none for any other number.
std::optional<long long> read_update_id(const json& id) {
  if (id.is_number_unsigned()) {
    const auto v = id.get<unsigned long long>();
    if (v > static_cast<unsigned long long>(MAX_UPDATE_ID)) return std::nullopt;
    return static_cast<long long>(v);
  }
  if (!id.is_number_integer()) return std::nullopt;
  const auto v = id.get<long long>();
  if (v < 0 || v > MAX_UPDATE_ID) return std::nullopt;
  return v;
}

}  // namespace

TelegramPoller::UpdateSeen TelegramPoller::handle_update(const json& update) {
  const json& id = json_get(update, "update_id");
  if (!id.is_number()) return UpdateSeen::Skipped;
  const std::optional<long long> update_id = read_update_id(id);
  if (!update_id) {
    log::debug("Telegram: обновление с невозможным update_id {}, пропускаю", id.dump());
    return UpdateSeen::Unusable;
  }
  // Never twice, and never back: an older id was handled (or skipped) already.
  if (*update_id <= last_update_id_.load()) return UpdateSeen::Skipped;
  last_update_id_.store(*update_id);

  if (const json& query = json_get(update, "callback_query"); query.is_object()) {
    handle_callback(query);
  } else if (const json& message = json_get(update, "message"); message.is_object()) {
    handle_message(message);
  }
  // Edited messages, channel posts, member changes and the like: nothing to do.
  return UpdateSeen::New;
}

std::optional<std::string> TelegramPoller::foreign_chat(const json& chat, const json& from) const {
  const std::optional<std::string> chat_id = id_text(json_get(chat, "id"));
  if (!chat_id) return std::string("?");
  if (*chat_id != telegram_.chat_id()) return chat_id;
  // In a private chat the sender is the chat; anything else there is forged. In a group
  // chosen as the bot's chat every member shares control, as they share every notice.
  if (json_get(chat, "type") == "private" || chat_id->front() != '-') {
    if (auto sender = id_text(json_get(from, "id")); sender && *sender != *chat_id)
      return *chat_id + " (from " + *sender + ")";
  }
  return std::nullopt;
}

bool TelegramPoller::tell_foreign(const std::string& foreign) {
  constexpr auto PERIOD = std::chrono::hours(1);
  // More chats than any real misuse needs: beyond them, the rest share one entry.
  constexpr size_t MAX_CHATS = 1000;
  static const std::string OTHERS = "*";
  const MonoTime now = telegram_.clock().mono_now();
  const std::string chat_id = foreign.substr(0, foreign.find(' '));
  if (!foreign_.contains(chat_id) && foreign_.size() >= MAX_CHATS) {
    std::erase_if(foreign_, [&](const auto& entry) { return now - entry.second.told >= PERIOD; });
  }
  const bool room = foreign_.contains(chat_id) || foreign_.size() < MAX_CHATS;
  const std::string& key = room ? chat_id : OTHERS;
  auto [it, fresh] = foreign_.try_emplace(key, ForeignChat{now, 0});
  ForeignChat& chat = it->second;
  if (!fresh && now - chat.told < PERIOD) {
    ++chat.unsaid;
    return false;
  }
  const std::string shown = room ? escape_control(foreign) : std::string("?");
  if (chat.unsaid > 0) {
    log::warning(
        "⚠️ Telegram: сообщение от неавторизованного chat_id={}, "
        "игнорирую (ещё {} за последний час)",
        shown, chat.unsaid);
  } else {
    log::warning(
        "⚠️ Telegram: сообщение от неавторизованного chat_id={}, "
        "игнорирую",
        shown);
  }
  chat = ForeignChat{now, 0};
  return true;
}

void TelegramPoller::handle_callback(const json& query) {
  const json& id = json_get(query, "id");
  const json& message = json_get(query, "message");
  // A press without the message it belongs to (an inline-mode message) has no chat.
  if (!id.is_string() || !message.is_object() || !json_get(message, "chat").is_object()) return;
  if (auto foreign = foreign_chat(json_get(message, "chat"), json_get(query, "from"))) {
    if (tell_foreign(*foreign))
      telegram_._answer_callback(id.get<std::string>(), t(&settings_, "err_access_denied"));
    return;
  }
  const json& data = json_get(query, "data");
  const json& message_id = json_get(message, "message_id");
  if (!data.is_string() || !message_id.is_number_integer()) return;
  Pressed p;
  p.callback_id = id.get<std::string>();
  p.chat_id = telegram_.chat_id();
  p.message_id = message_id.get<long long>();
  if (const json& text = json_get(message, "text"); text.is_string())
    p.text = std::string(trim_ascii(text.get<std::string>()));
  p.reply_markup = json_get(message, "reply_markup");
  handle_button(p, data.get<std::string>());
}

void TelegramPoller::handle_message(const json& message) {
  const json& chat = json_get(message, "chat");
  if (!chat.is_object()) return;
  if (auto foreign = foreign_chat(chat, json_get(message, "from"))) {
    tell_foreign(*foreign);
    return;
  }
  const json& text_value = json_get(message, "text");
  if (!text_value.is_string()) return;  // photos, stickers and the like
  const std::string& text = text_value.get_ref<const std::string&>();
  const std::string chat_id = telegram_.chat_id();

  if (!text.empty() && text.front() != '/') {
    std::optional<std::string> key;
    {
      std::lock_guard lock(mu_);
      if (auto it = waiting_input_.find(chat_id); it != waiting_input_.end()) {
        key = it->second;
        waiting_input_.erase(it);
      }
    }
    if (key) take_setting_value(*key, text);
    return;
  }

  if (text == "/start" || text == "/menu") {
    _send_main_menu();
  } else if (text == "/pause") {
    set_paused(true);
    telegram_._send(t(&settings_, "cmd_paused"));
  } else if (text == "/resume") {
    set_paused(false);
    telegram_._send(t(&settings_, "cmd_resumed"));
  } else if (text == "/status") {
    telegram_._send(
        t(&settings_, "cmd_status",
          {{"status", t(&settings_, is_paused() ? "status_paused" : "status_running")}}));
  } else if (text == "/stats") {
    telegram_._send(t(&settings_, "stats_menu_prompt"), period_keyboard("stats_", lang()));
  } else if (text == "/history") {
    telegram_._send(t(&settings_, "history_menu_prompt"), period_keyboard("history_", lang()));
  }
}

void TelegramPoller::_send_main_menu() {
  telegram_._send(telegram_.main_menu_text(is_paused()), telegram_.main_menu_keyboard());
}

std::optional<std::string> TelegramPoller::awaited_input(const std::string& chat_id) const {
  std::lock_guard lock(mu_);
  auto it = waiting_input_.find(chat_id);
  if (it == waiting_input_.end()) return std::nullopt;
  return it->second;
}

bool TelegramPoller::is_buy_approved(const std::string& key) const {
  std::lock_guard lock(mu_);
  return approved_.count(key) > 0;
}

bool TelegramPoller::is_buy_rejected(const std::string& key) const {
  std::lock_guard lock(mu_);
  return rejected_.count(key) > 0;
}

void TelegramPoller::consume_approved(const std::string& key) {
  // Under the lock, so a press that arrives meanwhile finds the request gone, not unanswered.
  std::lock_guard lock(mu_);
  approved_.erase(key);
  telegram_.forget_approval(key);
}

void TelegramPoller::consume_rejected(const std::string& key) {
  std::lock_guard lock(mu_);
  rejected_.erase(key);
  telegram_.forget_approval(key);
}

std::string TelegramPoller::lang() const {
  return std::string(_lang(&settings_));
}

}  // namespace corvane::utils
