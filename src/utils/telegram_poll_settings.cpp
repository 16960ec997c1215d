/*
 * Lets the chat edit trading settings. kEditable lists the six settings a value may be typed for,
 * with the catalogue keys of their labels and buttons. setting_prompt shows a setting's current
 * value, take_setting_value parses and checks a typed value before storing it and sending the
 * refreshed settings message, and the settings text and keyboard are rebuilt from Settings each
 * time they are shown.
 */
#include <cmath>
#include <limits>

#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/numfmt.h"
#include "utils/telegram_poll.h"
#include "utils/text.h"

namespace corvane::utils {

namespace {

using nlohmann::json;

struct Editable {
  std::string_view key;
  std::string_view label;   // catalogue key of the prompt's label
  std::string_view button;  // catalogue key of its button
};

// This order is the order of the buttons in trade_settings_keyboard, and each key, after "set_" in
// the button data, must pass is_editable_setting in handle_button.
constexpr Editable kEditable[] = {
    {"MIN_PROFIT_PCT", "set_label_min_profit", "btn_set_min_profit"},
    {"MIN_VOLUME", "set_label_min_volume", "btn_set_min_volume"},
    {"MAX_BUY_PRICE", "set_label_max_price", "btn_set_max_price"},
    {"MIN_BUY_PRICE", "set_label_min_price", "btn_set_min_price"},
    {"MAX_PRICE_VOLATILITY", "set_label_max_volatility", "btn_set_max_volatility"},
    {"PRICE_DROP_PCT", "set_label_drop_pct", "btn_set_drop_pct"},
};

// A setting as the user reads it: numbers in their plain form, anything else escaped.
std::string shown(const json& value) {
  // Integers are checked first, so a stored 100 goes through the integer formatting, not the
  // double one.
  if (value.is_number_integer()) return format_number(value.get<long long>());
  if (value.is_number()) return format_number(value.get<double>());
  if (value.is_null()) return "—";
  const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  // Anything other than a number or null is cut to 100 characters of valid UTF-8 and escaped,
  // since it goes into an HTML message.
  return html_escape(first_chars(valid_utf8(text), 100));
}

}  // namespace

bool TelegramPoller::is_editable_setting(std::string_view key) {
  for (const auto& e : kEditable)
    if (e.key == key) return true;
  return false;
}

std::string TelegramPoller::setting_prompt(const std::string& key) const {
  // The label stays the key itself when the key is not in kEditable.
  std::string label = key;
  for (const auto& e : kEditable)
    if (e.key == key) label = t(&settings_, e.label);
  return t(&settings_, "set_prompt", {{"label", label}, {"current", shown(settings_.get(key))}});
}

void TelegramPoller::take_setting_value(const std::string& key, const std::string& text) {
  // A decimal number with a point; nan, inf and anything else are no number.
  std::optional<double> number = number_from_text(text);
  std::optional<json> value;
  // Negative numbers and text that is no number leave value empty, so the chat gets err_bad_number
  // and nothing is stored.
  if (number && *number >= 0) {
    const double v = *number + 0.0;  // -0 is 0
    auto other = [this](const char* name) { return json_number(settings_.get(name)); };
    if (key == "MIN_VOLUME") {
      // The volume is stored as a whole number: "12.9" becomes 12, and a value above the int range
      // is refused.
      const double whole = std::trunc(v);
      if (whole <= std::numeric_limits<int>::max()) value = static_cast<long long>(whole);
    } else if (key == "MIN_BUY_PRICE") {
      // A least price above the highest would buy nothing while looking as if it trades.
      if (auto max = other("MAX_BUY_PRICE"); !max || v <= *max) value = v;
    } else if (key == "MAX_BUY_PRICE") {
      // The mirror check: the highest price may not go below a least price that is set.
      if (auto min = other("MIN_BUY_PRICE"); !min || v >= *min) value = v;
    } else if (key == "PRICE_DROP_PCT") {
      if (v < 100) value = v;  // a cut of 100 percent or more leaves no price
    } else {
      value = v;
    }
  }
  if (!value) {
    telegram_._send(t(&settings_, "err_bad_number"));
    return;
  }
  // Stored only after every check has passed; the value reported is the stored one, so "12.9"
  // typed for MIN_VOLUME is reported as 12.
  settings_.set(key, *value);
  log::info("Telegram: настройка {} = {}", key, shown(*value));
  telegram_._send(t(&settings_, "setting_updated", {{"key", key}, {"value", shown(*value)}}));
  send_trade_settings();
}

std::string TelegramPoller::trade_settings_text() const {
  try {
    return t(&settings_, "trade_settings_text",
             {{"p", shown(settings_.get("MIN_PROFIT_PCT"))},
              {"v", shown(settings_.get("MIN_VOLUME"))},
              {"mx", shown(settings_.get("MAX_BUY_PRICE"))},
              {"mn", shown(settings_.get("MIN_BUY_PRICE"))},
              {"vol", shown(settings_.get("MAX_PRICE_VOLATILITY"))}});
  } catch (const std::exception& e) {
    // If reading or formatting a setting throws, the error text, cut to 200 characters and
    // escaped, takes the place of the settings text.
    return t(&settings_, "err_load_settings",
             {{"e", html_escape(first_chars(valid_utf8(e.what()), 200))}});
  }
}

json TelegramPoller::trade_settings_keyboard() const {
  // Each button sits on a row of its own, the six editable settings first, then the drop toggle
  // showing its current state, then Back.
  json rows = json::array();
  auto row = [&rows](std::string text, std::string data) {
    rows.push_back(
        json::array({json{{"text", std::move(text)}, {"callback_data", std::move(data)}}}));
  };
  for (const auto& e : kEditable)
    row(t(&settings_, e.button), "set_" + std::string(e.key));
  row(t(&settings_, json_truthy(settings_.get("PRICE_DROP_ENABLED")) ? "drop_on" : "drop_off"),
      "toggle_PRICE_DROP_ENABLED");
  row(t(&settings_, "btn_back"), "menu_main");
  return json{{"inline_keyboard", std::move(rows)}};
}

void TelegramPoller::send_trade_settings() {
  telegram_._send(trade_settings_text(), trade_settings_keyboard());
}

}  // namespace corvane::utils
