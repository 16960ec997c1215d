/*
 * Keeps the Steam session marked online on the marketplace by posting the token from the
 * steamLoginSecure cookie to /ping-new. Each failed ping grows a streak guarded by _ping_mu, and
 * the streak picks a pause from PING_BACKOFF_STEPS during which ping returns false without sending
 * anything. A successful or too-early answer clears both. Answer text and errors are scrubbed,
 * with the token masked, before they reach the log.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "config.h"
#include "net/masking.h"
#include "platforms/marketcsgo.h"
#include "platforms/marketcsgo_detail.h"
#include "utils/log.h"
#include "utils/numfmt.h"
#include "utils/text.h"

namespace corvane::platforms {

using nlohmann::json;
using namespace marketcsgo_detail;

namespace {

constexpr size_t BODY_SHOWN = 200;

// The host of an address, lower-cased: "https://steamcommunity.com/x" -> "steamcommunity.com".
std::string host_of(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos)
    url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  // A bracketed host is not cut at ':' because its address holds colons.
  if (!url.starts_with('[')) url = url.substr(0, url.find(':'));
  return utils::lower_ascii(url);
}

// A field as the user reads it in the log: True, False, None, the text or the number.
std::string shown(const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_null()) return "None";
  if (value.is_number_float()) return utils::format_number(value.get<double>());
  if (auto text = json_text(value)) return *text;
  return value.dump();
}

}  // namespace

MarketCSGO::PingState MarketCSGO::ping_state() {
  std::lock_guard lock(_ping_mu);
  return {_ping_fail_streak, _ping_blocked_until};
}

void MarketCSGO::reset_class_state() {
  {
    std::lock_guard lock(_ping_mu);
    _ping_fail_streak = 0;
    _ping_blocked_until.reset();
  }
  // Also lets the next price list log its format check again.
  _prices_format_checked = false;
}

std::optional<std::string> MarketCSGO::steam_access_token() const {
  if (ctx_.steam == nullptr) return std::nullopt;
  auto cookies = ctx_.steam->steam_cookies();
  if (!cookies) return std::nullopt;
  const std::string host = host_of(ctx_.config.STEAM_COMMUNITY_URL);
  for (const net::Cookie& cookie : *cookies) {
    if (cookie.name != "steamLoginSecure") continue;
    std::string_view domain = cookie.domain;
    if (domain.starts_with('.')) domain.remove_prefix(1);
    // The cookie counts only for the configured community host; a leading dot and letter case are
    // ignored.
    if (utils::lower_ascii(domain) != host) continue;
    // "<steam id>%7C%7C<token>": the separator is "||" URL-encoded, in either letter case.
    std::string_view value = cookie.value;
    // ASCII lowering keeps the length, so the index found in the lowered copy applies to the
    // original value. Without the separator, the whole value is taken.
    if (auto at = utils::lower_ascii(value).find("%7c%7c"); at != std::string::npos)
      value.remove_prefix(at + 6);
    // The first matching cookie with a non-empty token wins.
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

void MarketCSGO::ping_failed() {
  const utils::MonoTime now = ctx_.clock.mono_now();
  std::lock_guard lock(_ping_mu);
  const int streak = ++_ping_fail_streak;
  // The streak indexes the table, clamped to its last step, so a long run of failures keeps using
  // that step. A step of 0 sets no block.
  const int pause = PING_BACKOFF_STEPS[std::min<size_t>(streak, PING_BACKOFF_STEPS.size() - 1)];
  if (pause == 0) return;
  _ping_blocked_until = now + std::chrono::seconds(pause);
  log::warning("MarketCSGO ping: {} неудач подряд, пауза {} мин (вероятно, лежит сервис ping-new)",
               streak, pause / 60);
}

void MarketCSGO::ping_recovered() {
  std::lock_guard lock(_ping_mu);
  if (_ping_fail_streak > 0)
    log::info("MarketCSGO ping: восстановился после {} неудач", _ping_fail_streak);
  _ping_fail_streak = 0;
  _ping_blocked_until.reset();
}

bool MarketCSGO::ping() {
  // Without our key the ping could only be refused, with the Steam token already sent.
  if (!has_key()) return false;
  {
    std::lock_guard lock(_ping_mu);
    // The lock is released before the network call, so other threads are not held up during the
    // post.
    if (_ping_blocked_until && ctx_.clock.mono_now() < *_ping_blocked_until) {
      log::debug("MarketCSGO ping: пропускаю (в режиме паузы после серии ошибок)");
      return false;
    }
  }
  // Declared before the lambda, which captures it by reference, so masking covers the token once
  // it is set.
  std::string token;
  // The token travels in the body, but an answer may echo it back into a log line.
  auto clean = [&](std::string_view text) { return net::mask_secrets(scrub(text), {token}); };
  try {
    auto found = steam_access_token();
    if (!found) {
      log::debug("MarketCSGO ping: не удалось получить access_token из Steam-сессии");
      // A missing token counts as a failure too, so a lost Steam session also backs off.
      ping_failed();
      return false;
    }
    token = std::move(*found);

    net::Request request = make_request(net::Method::Post, "/ping-new", {});
    request.json({{"access_token", token}});
    const net::Response response = ctx_.http.send(request);
    const auto answer = response.json();
    if (!answer) {
      log::debug("MarketCSGO ping: не-JSON ответ (status {}): {}", response.status,
                 net::mask_then_cut(response.body, BODY_SHOWN, clean));
      ping_failed();
      return false;
    }
    if (json_truthy(json_get(*answer, "success"))) {
      log::debug("MarketCSGO ping OK: online={} p2p={}", clean(shown(json_get(*answer, "online"))),
                 clean(shown(json_get(*answer, "p2p"))));
      ping_recovered();
      return true;
    }
    const json& message = json_get(*answer, "message");
    // The reason comes from message, then error, then the whole answer.
    std::string msg;
    if (!message.is_null()) {
      msg = shown(message);
    } else if (!json_get(*answer, "error").is_null()) {
      msg = shown(json_get(*answer, "error"));
    } else {
      msg = answer->dump();
    }
    // Only a message containing "too early", in any letter case, counts as already online; the
    // same words under error do not.
    if (!message.is_null() && utils::lower_ascii(msg).find("too early") != std::string::npos) {
      log::debug("MarketCSGO ping: too early — уже онлайн, ок");
      ping_recovered();
      return true;
    }
    log::debug("MarketCSGO ping: {}", net::mask_then_cut(msg, BODY_SHOWN, clean));
  } catch (const std::exception& e) {
    log::debug("MarketCSGO ping ошибка: {}", clean(e.what()));
  }
  // Refusals and exceptions both end here, so each one grows the failure streak.
  ping_failed();
  return false;
}

}  // namespace corvane::platforms
