#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "utils/clock.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/outcome.h"
#include "utils/text.h"

namespace corvane::platforms {

using net::failure_reason;
using utils::Outcome;
using utils::Verdict;
using utils::verdict_name;

// How one marketplace wants to be called.
struct RequestPolicy {
  utils::Duration min_interval{};
  utils::Duration rate_limit_pause{};
  std::string rate_limit_warning;  // logged at WARNING on each 429
  log::Level error_level = log::Level::Error;
  int attempts = 3;
  std::chrono::milliseconds timeout{10'000};
  utils::Duration retry_wait = std::chrono::seconds(3);
  // A raised flag cuts the pauses and the transfer short: a stop must not wait out a 10 s
  // rate-limit pause or a hanging answer.
  utils::StopFlag* stop = nullptr;
};

// Keeps calls of one adapter object at least `min_interval` apart. Each caller reserves
// its start time under the lock, so threads sharing the object never start closer together.
class RequestSpacing {
 public:
  void wait(utils::Duration min_interval, const utils::Clock& clock, utils::Sleeper& sleeper);

 private:
  std::mutex mu_;
  std::optional<utils::MonoTime> last_start_;
};

// Builds the error line of a failed attempt from its number (from 1) and the masked error.
using ErrorLine = std::function<std::string(int attempt, const std::string& masked_error)>;
// The short reason when a well-formed answer is the marketplace's refusal (no further
// attempt); nothing when it is not one. The check logs the refusal itself.
using RefusalCheck = std::function<std::optional<std::string>(const nlohmann::json& answer)>;

// Whether a request may change marketplace state. A change is sent again only after an answer
// that proves it was not carried out (a 429, or no connection at all); after a time-out, a
// transport error once sent, a 5xx or an unreadable body it ends Unknown, never retried.
enum class Effect { Reads, Changes };

// Sends `request` with the policy's attempts, pauses and time-out. Done with the JSON answer
// of the first good attempt; Refused for a refusal (an HTTP 4xx other than 429 for a change);
// Failed when every attempt failed; Unknown only for a change. Never throws for anything the
// marketplace does. Reasons ("HTTP 502", "time-out", "not JSON", "rate limit", "no
// connection", the refusal's text) hold no address.
Outcome<nlohmann::json> send_with_retries(net::HttpClient& http, utils::Sleeper& sleeper,
                                          net::Request request, const RequestPolicy& policy,
                                          Effect effect, const ErrorLine& error_line,
                                          const RefusalCheck& refused = {});

// Reads one answer body too large for a JSON tree, keeping what it parsed: Done when good,
// Refused (with the reason; the reader logs it) for a refusal, Failed when it cannot be read.
using BodyReader = std::function<Outcome<>(const net::Response& response)>;

// send_with_retries for a body read by `read`: the same attempts, pauses and error lines.
Outcome<> send_raw_with_retries(net::HttpClient& http, utils::Sleeper& sleeper,
                                net::Request request, const RequestPolicy& policy, Effect effect,
                                const ErrorLine& error_line, const BodyReader& read);

// Outside text made fit for a reason: already masked by the caller, then kept to one short
// line so that it can neither forge a line nor flood one.
std::string reason_text(std::string_view masked);

// The one set of readers for outside JSON.
using utils::json_get;
using utils::json_number;
using utils::json_text;
using utils::json_truthy;
using utils::number_from_text;

}  // namespace corvane::platforms
