/*
 * Drives the Steam account for the bot. It logs in with the mafile's secrets, keeps one shared
 * client and backs off after failed logins. It accepts and cancels trade offers through the
 * Community site and answers pending mobile confirmations. _get_client is the entry point for
 * every networked step: it reuses a live session or logs in again and returns null while it
 * cannot. A trade confirmation passes only when its creator id is in sent_offers_ or when every
 * asset it gives passes the registered books callback, as read through the Web API. Notices go
 * through the injected ErrorNotice, and a std::exception it throws is logged rather than passed
 * on.
 */
#include "utils/steam_guard.h"

#include <fmt/format.h>

#include <algorithm>

#include "community/confirmations.h"
#include "community/exceptions.h"
#include "community/guard.h"
#include "community/utils.h"
#include "net/masking.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/text.h"

namespace corvane::utils {

using namespace std::chrono_literals;

namespace {

// Empty text is not all digits, so an empty cookie value or partner is never taken as an id.
bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// Every digit of the file's stem is gathered and the first 17 are kept:
// "acct_12345678901234567890.maFile" gives "12345678901234567", while a stem with fewer than 17
// digits gives an empty string.
std::string steam_id_from_mafile_name(const std::string& mafile_path) {
  std::string digits;
  for (char c : std::filesystem::path(mafile_path).stem().string()) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits.size() >= 17 ? digits.substr(0, 17) : std::string();
}

// One time-offset object is created here and handed to each client that log_in builds, so every
// client shares it.
SteamGuard::SteamGuard(SteamGuardOptions options, net::HttpClient& http, const Clock& clock,
                       Sleeper& sleeper, ErrorNotice notice,
                       std::function<std::string(std::string_view, const NoticeValues&)> text)
    : options_(std::move(options)),
      http_(http),
      clock_(clock),
      sleeper_(sleeper),
      notice_(std::move(notice)),
      text_(std::move(text)),
      time_offset_(std::make_shared<community::SteamTimeOffset>(0)) {}

void SteamGuard::register_platforms(const platforms::Platforms* platforms) {
  std::lock_guard lock(mu_);
  _PLATFORMS = platforms;
}

void SteamGuard::register_books(std::function<bool(const std::string&)> meant_to_give) {
  std::lock_guard lock(mu_);
  meant_to_give_ = std::move(meant_to_give);
}

// A newly registered books source marks offers as not yet loaded.
void SteamGuard::register_offer_books(const core::Database* books) {
  std::lock_guard lock(mu_);
  offer_books_ = books;
  offers_loaded_ = false;
}

// A missing sender makes this a no-op; only a std::exception from the sender is caught and logged.
void SteamGuard::notice(std::string_view ctx, std::string_view body, const NoticeValues& values) {
  if (!notice_) return;
  try {
    notice_(ctx, body, values);
  } catch (const std::exception& e) {
    log::debug("Steam: уведомление не отправлено: {}", e.what());
  }
}

bool SteamGuard::pause(std::chrono::seconds s) {
  return sleeper_.sleep_for(s, options_.stop);
}

// The whole check-and-login runs under client_mu_, so concurrent callers never log in twice at
// once, and login_failures_ and next_login_at_ change only with this lock held.
std::shared_ptr<community::SteamClient> SteamGuard::_get_client() {
  std::lock_guard lock(client_mu_);
  if (_client) {
    try {
      if (_client->is_session_alive()) return _client;
    } catch (const std::exception& e) {
      log::debug("Steam: проверка сессии не удалась: {}", e.what());
    }
    // Threads that still hold the old client finish with it; new callers get a new one.
    _client.reset();
  }
  // Steam locks an account that keeps failing to log in, so no job tries again before the
  // back-off has run out. The user's own actions do not wait: "Check keys" logs in from its own
  // process, and a restart starts with no back-off.
  if (login_failures_ > 0 && clock_.mono_now() < next_login_at_) {
    log::debug("Steam: вход отложен после неудачной попытки");
    return nullptr;
  }
  auto logged_in = log_in();
  if (logged_in) {
    if (login_failures_ > 0) log::info("Steam: вход восстановлен");
    login_failures_ = 0;
  } else {
    login_failed();
  }
  return logged_in;
}

// The back-off doubles from one minute per failure and stops at an hour: failures 1, 2 and 3 wait
// 1, 2 and 4 minutes, the sixth waits 32, and the seventh and later wait min(64, 60) = 60.
void SteamGuard::login_failed() {
  ++login_failures_;
  const int doublings = std::min(login_failures_ - 1, 6);
  const auto wait = std::min(std::chrono::minutes(1LL << doublings), std::chrono::minutes(60));
  next_login_at_ = clock_.mono_now() + wait;
  log::warning("⏳ Steam: следующая попытка входа через {} мин", wait.count());
  // One notice for a run of failures: the user learns of it once, not at every attempt.
  if (login_failures_ == 1) {
    notice("ctx_steam_login_failed", "body_steam_login_failed",
           {{"mins", std::to_string(wait.count())}});
  }
}

// The mafile is read again on each login, and _client is set only after login() succeeds; any
// std::exception leaves it empty and yields null.
std::shared_ptr<community::SteamClient> SteamGuard::log_in() {
  try {
    const community::MaFile mafile = community::read_mafile(options_.mafile_path);
    community::ClientOptions o;
    o.urls = options_.urls;
    o.timeout = options_.session_timeout;
    o.ca_file = options_.ca_file;
    o.clock = &clock_;
    o.sleeper = &sleeper_;
    o.time_offset = time_offset_;
    o.dry_run = options_.dry_run;
    // A missing username or password becomes an empty name or an empty Secret.
    auto client = std::make_shared<community::SteamClient>(
        options_.username.value_or(""), options_.password.value_or(Secret()), mafile.shared_secret,
        mafile.identity_secret, std::move(o));
    client->login();
    _client = std::move(client);
    log::info("✅ Steam авторизация успешна");
    return _client;
  } catch (const std::exception& e) {
    log::error("Ошибка авторизации Steam: {}", e.what());
    return nullptr;
  }
}

std::optional<std::vector<net::Cookie>> SteamGuard::steam_cookies() {
  auto client = _get_client();
  if (!client) return std::nullopt;
  return client->session().cookies();
}

// Returns an empty string when the mafile cannot be read or the code cannot be generated.
std::string SteamGuard::get_steam_guard_code() {
  try {
    const community::MaFile mafile = community::read_mafile(options_.mafile_path);
    return community::generate_one_time_code(mafile.shared_secret, community::unix_seconds(clock_));
  } catch (const std::exception& e) {
    log::error("Ошибка генерации Steam Guard кода: {}", e.what());
    return {};
  }
}

std::string SteamGuard::_get_own_steamid64(community::SteamClient& client) {
  try {
    const std::string host = client.steam_session().community_host();
    for (const auto& c : client.session().cookies()) {
      // Only the steamLoginSecure cookie of the Community host is used; its value begins with the
      // account id followed by a separator in plain or URL-encoded form, and both forms are cut
      // off.
      if (c.name != "steamLoginSecure" || c.domain.find(host) == std::string::npos) continue;
      std::string_view v = c.value;
      v = v.substr(0, v.find("%7C%7C"));
      v = v.substr(0, v.find("||"));
      if (all_digits(v) && v.size() >= 17) return std::string(v);
    }
  } catch (const std::exception&) {
  }
  // Falls back to the digits in the mafile name when no cookie yields an id of 17 or more digits,
  // or when reading the cookies throws.
  return steam_id_from_mafile_name(options_.mafile_path.string());
}

bool SteamGuard::accept_trade_offer(const std::string& trade_offer_id, const std::string& partner) {
  // Dry run refuses before any login, so no network call is made.
  if (options_.dry_run) {
    log::info("[DRY RUN] Трейд офер {} не принимаю: режим симуляции", trade_offer_id);
    return false;
  }
  auto client = _get_client();
  if (!client) return false;
  try {
    std::string partner_id = partner;
    // A partner of 18 or more digits, or of 17 digits not below the threshold, is used as given;
    // anything else, such as "12345", is converted by account_id_to_steam_id.
    const bool steam_id =
        all_digits(partner) &&
        (partner.size() > 17 || (partner.size() == 17 && partner >= "76561197960265728"));
    if (!steam_id) {
      partner_id = community::account_id_to_steam_id(partner);
    }
    community::Session& session = client->steam_session();
    const std::string base = session.urls().COMMUNITY + "/tradeoffer/" + trade_offer_id;
    net::Request req;
    req.method = net::Method::Post;
    req.url = base + "/accept";
    req.headers = {{"Referer", base + "/"}};
    req.form({{"sessionid", session.cookie("sessionid", session.community_host()).value_or("")},
              {"serverid", "1"},
              {"tradeofferid", trade_offer_id},
              {"partner", partner_id},
              {"captcha", ""}});
    const net::Response res = session.send(std::move(req), true);
    nlohmann::json answer = nlohmann::json::object();
    // The body is parsed only for a JSON content type, so an HTML page leaves answer empty and the
    // status check decides.
    if (res.header("content-type").value_or("").starts_with("application/json")) {
      if (auto parsed = res.json(); parsed && parsed->is_object()) answer = std::move(*parsed);
    }
    // A non-empty strError is a refusal even under a 2xx status; it is checked first so its text
    // is logged.
    if (auto err = answer.find("strError");
        err != answer.end() && err->is_string() && !err->get_ref<const std::string&>().empty()) {
      log::error("Трейд {} не принят: {}", trade_offer_id, escape_control(err->get<std::string>()));
      return false;
    }
    // A logged-out or failing Community answers with a page, not a refusal: that is no
    // acceptance, whatever its body.
    if (!res.ok()) {
      log::error("Трейд {} не принят: HTTP {}", trade_offer_id, res.status);
      return false;
    }
    log::info("✅ Трейд офер {} принят", trade_offer_id);
    // Confirming follows after a short wait, but its count does not affect the return value: true
    // means accepted, not confirmed.
    pause(2s);
    confirm_all_pending();
    return true;
  } catch (const std::exception& e) {
    log::error("Ошибка принятия трейда {}: {}", trade_offer_id, e.what());
    return false;
  }
}

bool SteamGuard::cancel_trade_offer(community::SteamClient& client, const std::string& offer_id) {
  if (options_.dry_run) return false;
  try {
    community::Session& session = client.steam_session();
    net::Request req;
    req.method = net::Method::Post;
    req.url = session.urls().COMMUNITY + "/tradeoffer/" + offer_id + "/cancel";
    req.form({{"sessionid", session.cookie("sessionid", session.community_host()).value_or("")}});
    const net::Response res = session.send(std::move(req), true);
    const auto answer = res.json();
    // Success needs both a 2xx status and a JSON object that echoes tradeofferid.
    if (res.ok() && answer && answer->is_object() && answer->contains("tradeofferid")) {
      log::info("Steam: офер {} отозван", offer_id);
      return true;
    }
    log::warning("Steam: офер {} не отозван: HTTP {}", offer_id, res.status);
  } catch (const std::exception& e) {
    log::warning("Steam: офер {} не отозван: {}", offer_id, e.what());
  }
  return false;
}

std::optional<nlohmann::json> SteamGuard::web_api_offer(const std::string& offer_id) {
  // Without a non-empty API key the offer cannot be read, so meant_to_confirm treats the
  // confirmation as not ours.
  if (!options_.api_key || options_.api_key->empty()) return std::nullopt;
  try {
    net::Request req;
    req.url = options_.urls.API + "/IEconService/GetTradeOffer/v1/";
    req.query = {{"key", options_.api_key->reveal()}, {"tradeofferid", offer_id}};
    req.timeout = options_.web_api_timeout;
    req.cancel = options_.stop;
    const net::Response res = http_.send(req);
    const auto answer = res.json();
    if (!res.ok() || !answer) return std::nullopt;
    const nlohmann::json& offer = json_get(json_get(*answer, "response"), "offer");
    if (!offer.is_object()) return std::nullopt;
    return offer;
  } catch (const std::exception& e) {
    // The key is masked out of the error text before it is logged.
    log::debug("Steam: офер {} не прочитан: {}", offer_id,
               net::mask_secrets(e.what(), {options_.api_key->reveal()}));
    return std::nullopt;
  }
}

// A trade confirmation gives items away; we confirm only what our own steps meant to give.
bool SteamGuard::meant_to_confirm(const community::Confirmation& c) {
  // Non-trade confirmations are never confirmed here; an offer listed in sent_offers_ passes at
  // once, before any books check.
  if (c.type != community::ConfirmationType::TRADE) return false;
  std::function<bool(const std::string&)> books;
  {
    std::lock_guard lock(mu_);
    if (sent_offers_.contains(c.creator_id)) return true;
    // The books callback is copied so the Web API call below runs without mu_ held.
    books = meant_to_give_;
  }
  if (!books) return false;
  const auto offer = web_api_offer(c.creator_id);
  if (!offer) return false;
  const nlohmann::json& give = json_get(*offer, "items_to_give");
  // A null or empty items_to_give gives nothing away and passes; a value that is neither null nor
  // an array fails, and any asset that is not a string or that books rejects fails the whole
  // offer.
  if (!give.is_null() && !give.is_array()) return false;
  if (give.is_array()) {
    for (const auto& item : give) {
      const nlohmann::json& asset = json_get(item, "assetid");
      if (!asset.is_string() || !books(asset.get<std::string>())) return false;
    }
  }
  return true;
}

int SteamGuard::confirm_all_pending() {
  auto client = _get_client();
  if (!client) return 0;
  try {
    community::ConfirmationExecutor* executor = client->confirmations();
    if (!executor) return 0;
    const auto waiting = executor->get_confirmations();
    if (waiting.empty()) {
      log::debug("Нет ожидающих подтверждений Steam");
      return 0;
    }
    // Dry run stops only after fetching, so the log shows how many confirmations wait.
    if (options_.dry_run) {
      log::info("[DRY RUN] Подтверждений Steam ждут: {} — не подтверждаю", waiting.size());
      return 0;
    }
    std::vector<community::Confirmation> chosen;
    for (const auto& c : waiting) {
      // An entry we could not read whole is never answered.
      if (c.type == community::ConfirmationType::UNKNOWN) continue;
      // confirm_all skips the ownership check for every readable entry.
      if (options_.confirm_all || meant_to_confirm(c)) {
        chosen.push_back(c);
        continue;
      }
      bool first_time = false;
      {
        std::lock_guard lock(mu_);
        // held_reported_ remembers each held id, so a held confirmation is logged and noticed
        // once, not on every pass.
        first_time = held_reported_.insert(c.id).second;
      }
      if (first_time) {
        log::warning(
            "⚠️ Подтверждение Steam {} ({}) не подтверждаю: оно отдаёт предметы, "
            "которых "
            "нет "
            "среди наших листингов и продаж, или их не удалось прочитать",
            c.id, escape_control(c.type_name));
        // The notice names the offer when the confirmation has a creator id, and the
        // confirmation's own id otherwise.
        notice("ctx_confirmation_held", "body_confirmation_held",
               {{"offer_id", c.creator_id.empty() ? c.id : c.creator_id}});
      }
    }
    if (chosen.empty()) return 0;
    // The chosen entries are answered in one call; if it fails, none are counted and 0 is
    // returned.
    if (executor->respond_to_confirmations(chosen)) {
      log::info("✅ Подтверждено подтверждений Steam: {}", chosen.size());
      return static_cast<int>(chosen.size());
    }
    log::warning(
        "⚠️ Не удалось подтвердить {} подтверждений Steam",
        chosen.size());
    return 0;
  } catch (const std::exception& e) {
    log::error("Ошибка подтверждения трейдов: {}", e.what());
    return 0;
  }
}

}  // namespace corvane::utils
