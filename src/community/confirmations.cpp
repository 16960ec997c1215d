/*
 * Reads Steam's list of mobile confirmations and sends allow or cancel decisions for its entries.
 * read_confirmation turns each list entry into a Confirmation. It marks the entry UNKNOWN when any
 * field is missing or its type number is not a handled kind, and both respond methods refuse such
 * entries before building a request. Every request carries the parameters from
 * create_confirmation_params, whose key and timestamp come from one clock reading, and goes
 * through the shared Session. The executor refuses to list or respond until the client sets
 * was_login_executed.
 */
#include "community/confirmations.h"

#include <fmt/format.h>

#include "community/exceptions.h"
#include "community/guard.h"
#include "utils/json_read.h"

namespace corvane::community {

namespace {

// Only these six numbers map to a ConfirmationType; any other value gives nullopt, which makes
// read_confirmation mark the entry UNKNOWN.
std::optional<ConfirmationType> known_type(long long value) {
  switch (value) {
    case 2:
    case 3:
    case 5:
    case 6:
    case 9:
    case 12:
      return static_cast<ConfirmationType>(value);
    default:
      return std::nullopt;
  }
}

// Leaves out untouched and returns false when the key is absent or its value is not text, so the
// caller can fold the result into its completeness flag.
bool read_text(const nlohmann::json& entry, const char* key, std::string& out) {
  const auto& v = utils::json_get(entry, key);
  if (auto text = utils::json_text(v)) {
    out = *text;
    return true;
  }
  return false;
}

}  // namespace

Confirmation read_confirmation(const nlohmann::json& entry) {
  Confirmation c;
  // An entry that is not an object starts incomplete; the reads below still run and simply fail.
  bool whole = entry.is_object();
  // Every field is read even when an earlier one is missing, so the caller sees what it can.
  whole &= read_text(entry, "type_name", c.type_name);
  whole &= read_text(entry, "id", c.id);
  whole &= read_text(entry, "creator_id", c.creator_id);
  whole &= read_text(entry, "nonce", c.nonce);
  whole &= read_text(entry, "cancel", c.cancel);
  whole &= read_text(entry, "accept", c.accept);
  whole &= read_text(entry, "icon", c.icon);
  whole &= read_text(entry, "headline", c.headline);
  // creation_time and warn are kept as raw JSON, so only the presence of creation_time is checked,
  // not its kind.
  whole &= entry.is_object() && entry.contains("creation_time");
  if (entry.is_object()) {
    c.creation_time = utils::json_get(entry, "creation_time");
    // Steam leaves the warning out when it has none to give.
    c.warn = entry.contains("warn") ? entry["warn"] : nlohmann::json("");
  }
  const auto& multi = utils::json_get(entry, "multi");
  if (multi.is_boolean()) {
    c.multi = multi.get<bool>();
  } else {
    whole = false;
  }
  const auto& summary = utils::json_get(entry, "summary");
  if (summary.is_array()) {
    // A summary line that is not text is dropped from c.summary but still marks the entry
    // incomplete, so a partly read summary never gets a known type.
    for (const auto& line : summary) {
      if (auto text = utils::json_text(line)) {
        c.summary.push_back(*text);
      } else {
        whole = false;
      }
    }
  } else {
    whole = false;
  }
  const auto type = utils::json_number(utils::json_get(entry, "type"));
  // Only a whole number is taken: 6.0 gives raw_type 6, while 6.5 or a string leaves raw_type
  // empty and the type UNKNOWN.
  if (type && *type == static_cast<double>(static_cast<long long>(*type))) {
    c.raw_type = static_cast<long long>(*type);
  }
  const auto kind = c.raw_type ? known_type(*c.raw_type) : std::nullopt;
  // Both conditions must hold: a complete entry of type 99 and a known type with a missing nonce
  // both end as UNKNOWN.
  c.type = whole && kind ? *kind : ConfirmationType::UNKNOWN;
  return c;
}

ConfirmationExecutor::ConfirmationExecutor(utils::Secret identity_secret, std::string steam_id,
                                           Session& session, const utils::Clock& clock)
    : identity_secret_(std::move(identity_secret)),
      steam_id_(std::move(steam_id)),
      session_(session),
      clock_(clock) {}

void ConfirmationExecutor::login_required() const {
  if (!was_login_executed) throw LoginRequired("Use LoginExecutor.login method first");
}

net::Pairs ConfirmationExecutor::create_confirmation_params(std::string_view tag) const {
  // The key and the `t` beside it from one reading: Steam checks one against the other.
  const std::int64_t now = unix_seconds(clock_);
  const utils::Secret key = generate_confirmation_key(identity_secret_, tag, now);
  return {{"p", generate_device_id(steam_id_)}, {"a", steam_id_}, {"k", key.reveal()},
          {"t", std::to_string(now)},           {"m", "react"},   {"tag", std::string(tag)}};
}

std::vector<Confirmation> ConfirmationExecutor::get_confirmations() {
  login_required();
  const nlohmann::json answer =
      api_request(session_, {.url = CONF_URL() + "/getlist",
                             .params = create_confirmation_params(ConfirmationTag::CONF)});
  // require_key throws when conf is absent; an empty list is a valid answer and yields an empty
  // vector.
  const auto& list = require_key(answer, "conf", "mobileconf/getlist");
  if (!list.is_array()) throw InvalidAnswer("mobileconf/getlist: conf is not a list");
  std::vector<Confirmation> out;
  out.reserve(list.size());
  for (const auto& entry : list)
    out.push_back(read_confirmation(entry));
  return out;
}

bool ConfirmationExecutor::respond_to_confirmation(const Confirmation& confirmation, bool cancel) {
  login_required();
  // The check runs before any parameter is built, so an UNKNOWN entry sends nothing.
  if (confirmation.type == ConfirmationType::UNKNOWN) {
    throw SteamError("a confirmation of unknown kind is left alone");
  }
  const std::string_view tag = cancel ? ConfirmationTag::CANCEL : ConfirmationTag::ALLOW;
  net::Pairs params = create_confirmation_params(tag);
  // op names the same tag that create_confirmation_params signed into the key, so the signed
  // action and the requested action agree.
  params.emplace_back("op", std::string(tag));
  params.emplace_back("ck", confirmation.nonce);
  params.emplace_back("cid", confirmation.id);
  const nlohmann::json answer = api_request(session_, {.url = CONF_URL() + "/ajaxop",
                                                       .params = params,
                                                       .headers = {},
                                                       .data = {},
                                                       .changes_state = true});
  // A missing success field throws through require_key instead of returning false.
  const auto& success = require_key(answer, "success", "mobileconf/ajaxop");
  return utils::json_truthy(success);
}

bool ConfirmationExecutor::respond_to_confirmations(const std::vector<Confirmation>& confirmations,
                                                    bool cancel) {
  login_required();
  // Every entry is checked before the request is built, so one UNKNOWN entry refuses the whole
  // batch and nothing is sent.
  for (const auto& c : confirmations) {
    if (c.type == ConfirmationType::UNKNOWN) {
      throw SteamError("a confirmation of unknown kind is left alone");
    }
  }
  const std::string_view tag = cancel ? ConfirmationTag::CANCEL : ConfirmationTag::ALLOW;
  net::Pairs form = create_confirmation_params(tag);
  form.emplace_back("op", std::string(tag));
  // All ck[] pairs come before all cid[] pairs, in the same order, so the nth nonce and the nth id
  // belong to the same confirmation.
  for (const auto& c : confirmations)
    form.emplace_back("ck[]", c.nonce);
  for (const auto& c : confirmations)
    form.emplace_back("cid[]", c.id);
  net::Request req;
  req.method = net::Method::Post;
  req.url = CONF_URL() + "/multiajaxop";
  req.form(form);
  const net::Response res = session_.send(std::move(req), /*changes_state=*/true);
  const auto answer = utils::parse_json(res.body);
  // A 5xx or a garbled answer may come after Steam acted: that is not a "no".
  if (res.status >= 500 || (!answer && res.status < 400)) {
    throw ApiException(
        fmt::format("mobileconf/multiajaxop: no usable answer (HTTP {})", res.status), true);
  }
  // Only a 4xx whose body is not JSON reaches here and counts as a refusal; a 4xx with a JSON body
  // goes on to read success.
  if (!answer) return false;
  return utils::json_truthy(require_key(*answer, "success", "mobileconf/multiajaxop"));
}

void ConfirmationExecutor::allow_all_confirmations(const std::set<ConfirmationType>& types) {
  std::vector<Confirmation> chosen;
  // get_confirmations performs the login check, so an executor that is not logged in throws before
  // any filtering.
  for (auto& c : get_confirmations()) {
    if (c.type != ConfirmationType::UNKNOWN && types.contains(c.type))
      chosen.push_back(std::move(c));
  }
  // With nothing chosen, no request is sent. UNKNOWN entries were filtered out above, so the batch
  // call cannot refuse on them.
  if (chosen.empty()) return;
  respond_to_confirmations(chosen);
}

}  // namespace corvane::community
