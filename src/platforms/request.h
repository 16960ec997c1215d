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
#include "utils/text.h"

namespace corvane::platforms {

// How one marketplace wants to be called.
struct RequestPolicy {
  utils::Duration min_interval{};
  utils::Duration rate_limit_pause{};
  std::string rate_limit_warning;  // logged at WARNING on each 429
  log::Level error_level = log::Level::Error;
  int attempts = 3;
  std::chrono::milliseconds timeout{10'000};
  utils::Duration retry_wait = std::chrono::seconds(3);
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
// True when a well-formed answer is the marketplace's refusal: no further attempt, absent
// result. The check logs the refusal itself; it may also fill the caller's failure reason.
using RefusalCheck = std::function<bool(const nlohmann::json& answer)>;

// Sends `request` with the policy's attempts, pauses and time-out; the JSON answer of the
// first good attempt, or absent. Never throws for anything the marketplace does.
// `failure`, when given, receives a short reason of the last failed attempt ("HTTP 401",
// "time-out", "not JSON", "rate limit", "refused", "no connection"); it holds no address.
std::optional<nlohmann::json> send_with_retries(net::HttpClient& http, utils::Sleeper& sleeper,
                                                net::Request request, const RequestPolicy& policy,
                                                const ErrorLine& error_line,
                                                const RefusalCheck& refused = {},
                                                std::string* failure = nullptr);

// How one answer body reads, for answers too large for a JSON tree.
enum class BodyVerdict { Good, NotJson, Refused };
using BodyReader = std::function<BodyVerdict(const net::Response& response)>;

// send_with_retries for a body read by `read` (which keeps what it parsed and logs a refusal
// itself): the same attempts, pauses and error lines. True when an answer was Good.
bool send_raw_with_retries(net::HttpClient& http, utils::Sleeper& sleeper, net::Request request,
                           const RequestPolicy& policy, const ErrorLine& error_line,
                           const BodyReader& read, std::string* failure = nullptr);

// The one set of readers for outside JSON.
using utils::json_get;
using utils::json_number;
using utils::json_text;
using utils::json_truthy;
using utils::number_from_text;

}  // namespace corvane::platforms
