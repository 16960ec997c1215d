/*
 * Turns a pressed inline button into its effect. handle_button matches the callback data against
 * fixed names and prefixes, answers the callback, and redraws the pressed message through edit,
 * which skips edits that would change nothing. Buy and Skip presses go to handle_buy_answer, which
 * records the first answer per key under mu_ and deletes the request message once. History and
 * statistics screens are read from the database and built by the render functions, with a failure
 * screen in their place when the read throws.
 */
#include <charconv>

#include "utils/json_read.h"
#include "utils/telegram_poll.h"
#include "utils/telegram_poll_render.h"

namespace corvane::utils {

namespace {

using nlohmann::json;

// An approval key as notify_buy_confirm makes it: 12 lower-case hexadecimal characters.
bool is_approval_key(std::string_view key) {
  // Both buy_yes: and buy_no: data must pass this check before a key reaches the answer sets; any
  // other text after the prefix leaves the press unhandled.
  if (key.size() != 12) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The whole text must be a number, so "3x" or "" gives nothing; "-1" parses, and history_page then
// clamps it to page 0.
std::optional<long long> page_number(std::string_view text) {
  long long n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

bool TelegramPoller::handle_button(const Pressed& p, const std::string& data) {
  const std::string lg = lang();
  // An empty key answers the callback with no text; any other key is looked up in the catalogue
  // for the current language.
  auto answer = [&](std::string_view key) {
    telegram_._answer_callback(p.callback_id, key.empty() ? std::string() : t_in(lg, key));
  };
  auto main_menu = [&] {
    edit(p, telegram_.main_menu_text(is_paused()), telegram_.main_menu_keyboard());
  };
  const std::string_view d = data;

  if (d == "menu_main") {
    answer("");
    main_menu();
  } else if (d == "menu_stats") {
    answer("");
    edit(p, t_in(lg, "stats_menu_prompt"), period_keyboard("stats_", lg));
  } else if (d == "menu_history") {
    answer("");
    edit(p, t_in(lg, "history_menu_prompt"), period_keyboard("history_", lg));
  } else if (d == "menu_trade_settings") {
    answer("");
    edit(p, trade_settings_text(), trade_settings_keyboard());
  } else if (d == "toggle_PRICE_DROP_ENABLED") {
    const bool was_on = json_truthy(settings_.get("PRICE_DROP_ENABLED"));
    settings_.set("PRICE_DROP_ENABLED", !was_on);
    answer(was_on ? "toggle_off" : "toggle_on");
    edit(p, trade_settings_text(), trade_settings_keyboard());
  } else if (d.starts_with("set_") && is_editable_setting(d.substr(4))) {
    const std::string key(d.substr(4));
    {
      // waiting_input_ shares mu_ with the answer sets because awaited_input reads it through a
      // const call.
      std::lock_guard lock(mu_);
      waiting_input_[p.chat_id] = key;
    }
    answer("");
    // The prompt is shown with no keyboard while a value is awaited.
    edit(p, setting_prompt(key), std::nullopt);
  } else if (d.starts_with("stats_") && is_period(d.substr(6))) {
    answer("loading");
    show_stats(p, std::string(d.substr(6)));
  } else if (d.starts_with("history_page:")) {
    const std::string_view rest = d.substr(13);
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos || !is_period(rest.substr(0, colon))) return false;
    const auto page = page_number(rest.substr(colon + 1));
    if (!page) return false;
    answer("loading");
    show_history(p, std::string(rest.substr(0, colon)), *page);
  } else if (d.starts_with("history_") && is_period(d.substr(8))) {
    answer("loading");
    show_history(p, std::string(d.substr(8)), 0);
  } else if (d == "noop") {
    answer("");
  } else if (d == "pause" || d == "resume") {
    // One branch serves both buttons: "pause" sets the flag, "resume" clears it, and the main menu
    // is redrawn to show the new state.
    set_paused(d == "pause");
    answer(d == "pause" ? "cb_paused" : "cb_resumed");
    main_menu();
  } else if (d == "status") {
    answer(is_paused() ? "status_paused" : "status_running");
    main_menu();
  } else if (d.starts_with("buy_yes:") && is_approval_key(d.substr(8))) {
    handle_buy_answer(p, std::string(d.substr(8)), true);
  } else if (d.starts_with("buy_no:") && is_approval_key(d.substr(7))) {
    handle_buy_answer(p, std::string(d.substr(7)), false);
  } else {
    return false;  // another bot version's button, or made up: neither answered nor acted on
  }
  return true;
}

void TelegramPoller::handle_buy_answer(const Pressed& p, const std::string& key, bool approve) {
  // The first answer counts: Buy twice or Buy then Skip gives one outcome. A request nobody
  // waits for any more (bought, skipped or expired) takes no answer at all.
  std::string_view outcome;
  // Becomes true when this message id is already in deleted_requests_, so only the first of two
  // presses on one message deletes it.
  bool deleted = false;
  {
    std::lock_guard lock(mu_);
    // Telegram refuses to delete a message twice (a double tap brings two presses).
    deleted = !deleted_requests_.insert(p.message_id).second;
    // The set keeps at most 1000 ids; std::set is ordered, so the smallest message id is dropped
    // first.
    if (deleted_requests_.size() > 1000) deleted_requests_.erase(deleted_requests_.begin());
    // The recorded sets are checked before pending_approval, so a second press repeats the first
    // outcome instead of recording the opposite one.
    if (approved_.count(key)) {
      outcome = "cb_buy_confirmed";
    } else if (rejected_.count(key)) {
      outcome = "cb_buy_cancelled";
    } else if (telegram_.pending_approval(key)) {
      (approve ? approved_ : rejected_).insert(key);
      outcome = approve ? "cb_buy_confirmed" : "cb_buy_cancelled";
    }
  }
  // With no outcome (nothing recorded and no pending request) the press is answered with no text.
  telegram_._answer_callback(p.callback_id,
                             outcome.empty() ? std::string() : t_in(lang(), outcome));
  // So that it cannot be pressed again.
  if (!deleted) telegram_._delete_message(p.chat_id, p.message_id);
}

void TelegramPoller::edit(const Pressed& p, const std::string& text,
                          const std::optional<json>& keyboard) {
  // Telegram refuses an edit that changes nothing (pressing Status twice, say).
  const bool same_markup = keyboard ? *keyboard == p.reply_markup : p.reply_markup.is_null();
  // With a keyboard given it must equal the pressed markup, and with none the pressed message must
  // have had none. Our text is HTML while p.text is plain, so the new text is reduced to plain
  // before comparing.
  if (same_markup && html_to_plain(text) == p.text) return;
  telegram_._edit_message(p.chat_id, p.message_id, text, keyboard);
}

void TelegramPoller::show_history(const Pressed& p, const std::string& period, long long page) {
  const std::string lg = lang();
  Screen screen;
  try {
    // Any std::exception from the database read becomes the failure screen, so a press always gets
    // a screen back.
    screen = history_page(db_.get_history_by_period(period), period, page, lg);
  } catch (const std::exception& e) {
    screen = history_failure(e.what(), lg);
  }
  edit(p, screen.text, screen.keyboard);
}

void TelegramPoller::show_stats(const Pressed& p, const std::string& period) {
  const std::string lg = lang();
  Screen screen;
  try {
    screen = stats_screen(db_.get_stats_by_period(period), period, lg);
  } catch (const std::exception& e) {
    screen = stats_failure(e.what(), lg);
  }
  edit(p, screen.text, screen.keyboard);
}

}  // namespace corvane::utils
