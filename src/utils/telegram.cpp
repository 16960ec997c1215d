/*
 * Sends bot notifications and Bot API requests for one configured chat. Most requests go through
 * call, which posts JSON after repairing invalid UTF-8 and decodes the answer. It returns the
 * decoded object only when "ok" is true, and otherwise a failure text with the token masked;
 * _send, call_quietly and get_me build on it, while get_updates makes its own GET long poll. Each
 * notify_* method fills a catalogue entry through tr, with outside text HTML-escaped and prices
 * set to two decimals, and passes the result to _send. notify_buy_confirm stores the opportunity
 * in pending_ under mu_, where pending_approval and forget_approval find it by key.
 */
#include "utils/telegram.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <variant>

#include "net/masking.h"
#include "utils/crypto.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/numfmt.h"
#include "utils/text.h"

namespace corvane::utils {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// fmt rounds to two decimals, so 3.456 shows as "3.46"; every price in the notifications goes
// through this.
std::string money(double value) {
  return fmt::format("{:.2f}", value);
}

// When the button is pressed, Telegram returns `data` as the callback_data of a callback_query.
json button(std::string text, std::string data) {
  return json{{"text", std::move(text)}, {"callback_data", std::move(data)}};
}

// Every string in `value` as valid UTF-8: JSON cannot carry anything else, and the Bot API
// refuses it.
void make_valid_utf8(json& value) {
  // Recurses through arrays and objects. Iterating an object yields its values, so object keys are
  // left as they are.
  if (value.is_string()) {
    auto& s = value.get_ref<std::string&>();
    s = valid_utf8(s);
  } else if (value.is_structured()) {
    for (auto& item : value)
      make_valid_utf8(item);
  }
}

}  // namespace

// Only &, < and > are replaced; for example "A<B & C" becomes "A&lt;B &amp; C". The reserve covers
// the unescaped length, and the string grows when entities are added.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Trailing slashes are stripped so that method_url's "{}/bot" never produces "//bot".
Telegram::Telegram(TelegramOptions options, net::HttpClient& http, const Settings* settings,
                   const Clock& clock)
    : options_(std::move(options)), http_(http), settings_(settings), clock_(clock) {
  options_.api_url = without_trailing_slashes(options_.api_url);
}

// Both the token and the chat id must be set and non-empty. has_token checks only the token, for
// getMe, getUpdates and answerCallbackQuery, which do not address the chat.
bool Telegram::enabled() const {
  return options_.token && !options_.token->empty() && options_.chat_id &&
         !options_.chat_id->empty();
}

bool Telegram::has_token() const {
  return options_.token && !options_.token->empty();
}

std::string Telegram::chat_id() const {
  return options_.chat_id.value_or(std::string());
}

std::string Telegram::tr(std::string_view key, const NotifyValues& values) const {
  return t(settings_, key, values);
}

// Dereferences options_.token, so callers check has_token or enabled first. The URL holds the
// token in clear text, which is why every failure text that may include it passes through masked.
std::string Telegram::method_url(std::string_view method) const {
  return fmt::format("{}/bot{}/{}", options_.api_url, options_.token->reveal(), method);
}

// With no token, an empty view is passed as the only secret to mask.
std::string Telegram::masked(std::string text) const {
  return net::mask_secrets(
      text, {options_.token ? std::string_view(options_.token->reveal()) : std::string_view()});
}

// Masking runs before the cut to 200 characters, so the limit cannot split a token and leave part
// of it readable.
std::string Telegram::cut(std::string_view answer) const {
  return net::mask_then_cut(
      answer, 200, [this](std::string_view t) { return masked(std::string(t)); }, net::Cut::Marked);
}

Telegram::Answer Telegram::call(std::string_view method, const json& body,
                                std::chrono::milliseconds timeout) const {
  net::Request req;
  req.method = net::Method::Post;
  req.timeout = timeout;
  // Uses the options' shared stop flag, so raising it cuts this request short.
  req.cancel = options_.cancel;
  try {
    req.url = method_url(method);
    // Works on a copy, so the caller's body keeps its original bytes.
    json clean = body;
    make_valid_utf8(clean);
    req.json(clean);
    net::Response res = http_.send(req);
    std::optional<json> answer = res.json();
    // The failure names the HTTP status and URL; masked hides the token inside the URL.
    if (!answer)
      return {std::nullopt,
              masked(fmt::format("answer is not JSON (HTTP {}) for url: {}", res.status, req.url))};
    if (answer->is_object()) {
      auto ok = answer->find("ok");
      // Only a JSON boolean true counts; "ok": 1 or "ok": "true" is treated as a failure.
      if (ok != answer->end() && *ok == true) return {std::move(answer), {}};
      // The Bot API's own description is preferred, with control characters escaped so the text is
      // safe to log.
      auto description = answer->find("description");
      if (description != answer->end() && description->is_string())
        return {std::nullopt, masked(fmt::format("HTTP {}: {}", res.status,
                                                 escape_control(description->get<std::string>())))};
    }
    // Arrays, scalars and objects without a description fall back to the dumped answer, cut to 200
    // characters.
    return {std::nullopt,
            masked(fmt::format("HTTP {}: {}", res.status, escape_control(cut(answer->dump()))))};
  } catch (const std::exception& e) {
    return {std::nullopt, masked(e.what())};
  }
}

std::optional<json> Telegram::_send(const std::string& text,
                                    const std::optional<json>& reply_markup) {
  // Nothing is sent when the token or chat id is missing, and nothing is logged.
  if (!enabled()) return std::nullopt;
  json body{{"chat_id", *options_.chat_id}, {"text", text}, {"parse_mode", "HTML"}};
  if (reply_markup) body["reply_markup"] = *reply_markup;
  Answer answer = call("sendMessage", body, 10s);
  // The failure text is already masked, so the warning cannot leak the token.
  if (!answer.json) log::warning("Telegram отправка не удалась: {}", answer.failure);
  return std::move(answer.json);
}

void Telegram::call_quietly(std::string_view method, const json& body,
                            std::chrono::milliseconds timeout) const {
  Answer answer = call(method, body, timeout);
  // Failures are logged only at debug level. This path is used for edits, deletes and callback
  // answers, where a failure does not matter.
  if (!answer.json) log::debug("Telegram {}: {}", method, answer.failure);
}

void Telegram::_edit_message(const std::string& chat_id, std::optional<long long> message_id,
                             const std::string& text, const std::optional<json>& reply_markup) {
  // Without a chat id or message id there is nothing to address, so the call returns without a
  // request.
  if (!enabled() || chat_id.empty() || !message_id) return;
  json body{
      {"chat_id", chat_id}, {"message_id", *message_id}, {"text", text}, {"parse_mode", "HTML"}};
  if (reply_markup) body["reply_markup"] = *reply_markup;
  call_quietly("editMessageText", body, 10s);
}

void Telegram::_delete_message(const std::string& chat_id, std::optional<long long> message_id) {
  if (!enabled() || chat_id.empty() || !message_id) return;
  call_quietly("deleteMessage", json{{"chat_id", chat_id}, {"message_id", *message_id}}, 5s);
}

Telegram::BotIdentity Telegram::get_me() const {
  // Requires only the token, so the key can be checked before a chat is configured.
  if (!options_.token || options_.token->empty()) return {std::nullopt, "no token"};
  Answer answer = call("getMe", json::object(), 10s);
  if (!answer.json) return {std::nullopt, answer.failure};
  // The username must be a non-empty string inside an object "result"; each missing piece gives
  // its own failure text.
  auto result = answer.json->find("result");
  if (result == answer.json->end() || !result->is_object())
    return {std::nullopt, "getMe answer without a result"};
  auto it = result->find("username");
  if (it == result->end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return {std::nullopt, "getMe answer without a username"};
  return {it->get<std::string>(), {}};
}

Telegram::UpdatesAnswer Telegram::get_updates(long long offset, int poll_seconds,
                                              std::chrono::milliseconds timeout,
                                              StopFlag* cancel) const {
  UpdatesAnswer out;
  if (!has_token()) {
    out.failure = "no token";
    return out;
  }
  net::Request req;
  req.method = net::Method::Get;
  req.timeout = timeout;
  // The cancel flag comes from the caller rather than from options_, so the poller's own stop ends
  // the long poll.
  req.cancel = cancel;
  // The offset confirms every update below it; the "timeout" query is the long-poll length in
  // seconds, separate from the HTTP deadline in req.timeout.
  req.query = {{"offset", std::to_string(offset)}, {"timeout", std::to_string(poll_seconds)}};
  net::Response res;
  try {
    req.url = method_url("getUpdates");
    res = http_.send(req);
  } catch (const net::HttpError& e) {
    // A cancellation is reported apart from other errors, so the caller can tell a stop from a
    // failure.
    out.cancelled = e.kind() == net::HttpError::Kind::Cancelled;
    out.failure = masked(e.what());
    return out;
  } catch (const std::exception& e) {
    out.failure = masked(e.what());
    return out;
  }
  // The status is recorded before parsing, so failure results also carry it.
  out.status = res.status;
  // One update with bytes that are not UTF-8 must not make the whole batch unreadable: it
  // would come back on every poll and block the updates behind it for good.
  std::optional<json> answer = parse_json(valid_utf8(res.body));
  if (!answer || !answer->is_object()) {
    out.failure = masked(fmt::format("HTTP {}: answer is not a JSON object: {}", res.status,
                                     escape_control(cut(valid_utf8(res.body)))));
    return out;
  }
  if (const json& params = json_get(*answer, "parameters"); params.is_object()) {
    // retry_after is clamped to 0 to 86400 and truncated, so 30.7 becomes 30. A negative or
    // non-numeric value leaves it unset.
    if (auto after = json_number(json_get(params, "retry_after")); after && *after >= 0)
      out.retry_after = static_cast<long long>(std::min(*after, 86400.0));
  }
  const json& result = json_get(*answer, "result");
  // Both conditions are required: "ok": true with a non-array result still ends as a failure.
  if (json_get(*answer, "ok") == true && result.is_array()) {
    out.updates = result;
    return out;
  }
  const json& description = json_get(*answer, "description");
  out.failure = masked(
      fmt::format("HTTP {}: {}", res.status,
                  escape_control(description.is_string() ? cut(description.get<std::string>())
                                                         : cut(answer->dump()))));
  return out;
}

void Telegram::_answer_callback(const std::string& callback_id, const std::string& text) {
  if (!options_.token || options_.token->empty()) return;
  call_quietly("answerCallbackQuery", json{{"callback_query_id", callback_id}, {"text", text}}, 5s);
}

// The parts are joined without separators before hashing. Equal name, price, platform and time
// give the same key, and the later opportunity then replaces the earlier one in pending_. The key
// keeps 12 hex digits, 48 bits of the digest.
std::string Telegram::approval_key(const std::string& name, double buy_price,
                                   const std::string& buy_platform, double unix_time) {
  const std::string text =
      name + format_number(buy_price) + buy_platform + format_number(unix_time);
  return md5_hex(text).substr(0, 12);
}

std::string Telegram::notify_buy_confirm(const core::Opportunity& opp) {
  const std::string key =
      approval_key(opp.name, opp.buy_price, opp.buy_platform, clock_.epoch_seconds());
  {
    // The opportunity is stored before sending, so a fast press already finds it. It stays stored
    // even if the send fails, until forget_approval removes it.
    std::lock_guard lock(mu_);
    pending_[key] = opp;
  }
  const std::string text = tr("buy_confirm", {{"name", html_escape(opp.name)},
                                              {"buy_price", money(opp.buy_price)},
                                              {"buy_platform", html_escape(opp.buy_platform)},
                                              {"sell_price", money(opp.sell_price)},
                                              {"sell_platform", html_escape(opp.sell_platform)},
                                              {"profit_pct", opp.profit_pct},
                                              {"profit_usd", opp.profit_usd},
                                              {"volume", opp.volume},
                                              {"volatility", opp.volatility}});
  // A single row holds two buttons whose callback data is "buy_yes:<key>" and "buy_no:<key>". The
  // short key keeps this well under Telegram's 64-byte limit for callback data.
  json keyboard{{"inline_keyboard", json::array({json::array({
                                        button(tr("btn_buy"), "buy_yes:" + key),
                                        button(tr("btn_skip"), "buy_no:" + key),
                                    })})}};
  _send(text, keyboard);
  return key;
}

void Telegram::notify_bought(const std::string& name, double buy_price,
                             const std::string& buy_platform, double sell_price,
                             const std::string& sell_platform, double profit_pct, double profit_usd,
                             long long volume, std::optional<double> volatility) {
  _send(tr("bought", {{"name", html_escape(name)},
                      {"buy_price", money(buy_price)},
                      {"buy_platform", html_escape(buy_platform)},
                      {"sell_price", money(sell_price)},
                      {"sell_platform", html_escape(sell_platform)},
                      {"profit_pct", profit_pct},
                      {"profit_usd", profit_usd},
                      {"volume", volume},
                      {"volatility", volatility.value_or(0.0)},
                      {"warning", profit_pct > 40 ? tr("bought_warning") : std::string()}}));
}

void Telegram::notify_listed(const std::string& name, double price, const std::string& platform) {
  _send(tr(
      "listed",
      {{"name", html_escape(name)}, {"price", money(price)}, {"platform", html_escape(platform)}}));
}

void Telegram::notify_trade_ban_ending(const std::string& name, long long days_left) {
  _send(tr("trade_ban_ending", {{"name", html_escape(name)}, {"days_left", days_left}}));
}

void Telegram::notify_sold(const std::string& name, double sold_price,
                           std::optional<double> buy_price, std::optional<double> profit_usd,
                           std::optional<double> profit_pct) {
  std::string text =
      tr("sold_title", {{"name", html_escape(name)}, {"sold_price", money(sold_price)}});
  // Without a buy price both lines say unknown, and profit_usd and profit_pct are ignored even if
  // they are given.
  if (!buy_price) {
    text += tr("sold_buy_unknown");
    text += tr("sold_profit_unknown");
  } else {
    const double usd = profit_usd.value_or(0.0);
    text += tr("sold_buy_known", {{"buy_price", money(*buy_price)}});
    // Only a non-negative profit gets "+", and zero shows as "+0". A negative value keeps its own
    // minus sign.
    text += tr("sold_profit_known", {{"sign", usd >= 0 ? "+" : ""},
                                     {"profit_usd", usd},
                                     {"profit_pct", profit_pct.value_or(0.0)}});
  }
  _send(text);
}

void Telegram::notify_price_drop(const std::string& name, double old_price, double new_price,
                                 long long drop_count, const std::string& platform) {
  _send(tr("price_drop", {{"name", html_escape(name)},
                          {"old_price", money(old_price)},
                          {"new_price", money(new_price)},
                          {"drop_count", drop_count},
                          {"platform", html_escape(platform)}}));
}

void Telegram::notify_price_floor(const std::string& name, double price,
                                  const std::string& platform) {
  _send(tr(
      "price_floor",
      {{"name", html_escape(name)}, {"price", money(price)}, {"platform", html_escape(platform)}}));
}

void Telegram::notify_error(const std::string& context, const std::string& error) {
  // Cut before escaping, so the limit counts what the user wrote, not entities; and after
  // repair, so each replaced byte counts as the character it becomes.
  _send(tr("error", {{"context", html_escape(context)},
                     {"error", html_escape(first_chars(valid_utf8(error), 200))}}));
}

void Telegram::notify_started(bool /*dry_run*/, const std::string& sell_platform, double min_profit,
                              NotifyValue max_price) {
  // Only a text value is escaped; numbers keep their own type, so 20 and 20.0 still render
  // differently.
  if (const auto* text = std::get_if<std::string>(&max_price.value()))
    max_price = html_escape(*text);
  _send(tr("started", {{"min_profit", min_profit},
                       {"max_price", std::move(max_price)},
                       {"sell_platform", html_escape(sell_platform)}}),
        main_menu_keyboard());
}

void Telegram::notify_paused_no_balance() {
  _send(tr("paused_no_balance"));
}

void Telegram::notify_relisted(const std::string& name, const std::string& old_platform,
                               const std::string& new_platform, double old_price,
                               double new_price) {
  _send(tr("relisted", {{"name", html_escape(name)},
                        {"old_platform", html_escape(old_platform)},
                        {"new_platform", html_escape(new_platform)},
                        {"old_price", money(old_price)},
                        {"new_price", money(new_price)}}));
}

ErrorNotice Telegram::error_notice() {
  // The returned function captures this, so it must not outlive the Telegram object. Both keys are
  // filled from the same values, and notify_error then limits and escapes the body.
  return [this](std::string_view ctx_key, std::string_view body_key, const NoticeValues& values) {
    NotifyValues args;
    for (const auto& [k, v] : values)
      args.emplace_back(k, v);
    notify_error(tr(ctx_key, args), tr(body_key, args));
  };
}

json Telegram::main_menu_keyboard() const {
  // Four rows of buttons. The callback data strings are fixed and do not depend on the language,
  // unlike the button labels.
  return json{{"inline_keyboard",
               json::array({
                   json::array({button(tr("btn_menu_stats"), "menu_stats"),
                                button(tr("btn_menu_history"), "menu_history")}),
                   json::array({button(tr("btn_menu_trade_settings"), "menu_trade_settings")}),
                   json::array({button(tr("btn_menu_resume"), "resume"),
                                button(tr("btn_menu_pause"), "pause")}),
                   json::array({button(tr("btn_menu_status"), "status")}),
               })}};
}

std::string Telegram::main_menu_text(bool paused) const {
  return tr("main_menu_text", {{"status", tr(paused ? "status_paused" : "status_running")}});
}

std::optional<core::Opportunity> Telegram::pending_approval(const std::string& key) const {
  // Returns a copy made under the lock, so the caller holds no reference into pending_ after it is
  // released.
  std::lock_guard lock(mu_);
  auto it = pending_.find(key);
  if (it == pending_.end()) return std::nullopt;
  return it->second;
}

void Telegram::forget_approval(const std::string& key) {
  std::lock_guard lock(mu_);
  // Erasing a key that is absent does nothing, so a repeated forget is harmless.
  pending_.erase(key);
}

}  // namespace corvane::utils
