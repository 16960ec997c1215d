#include "platforms/request.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>

#include "net/masking.h"

namespace corvane::platforms {

void RequestSpacing::wait(utils::Duration min_interval, const utils::Clock& clock,
                          utils::Sleeper& sleeper) {
  utils::MonoTime start;
  {
    std::lock_guard lock(mu_);
    const utils::MonoTime now = clock.mono_now();
    start = now;
    if (last_start_ && *last_start_ + min_interval > now) start = *last_start_ + min_interval;
    last_start_ = start;
  }
  const auto wait = start - clock.mono_now();
  if (wait > utils::MonoClock::duration::zero())
    sleeper.sleep_for(std::chrono::duration_cast<utils::Duration>(wait));
}

bool send_raw_with_retries(net::HttpClient& http, utils::Sleeper& sleeper, net::Request request,
                           const RequestPolicy& policy, const ErrorLine& error_line,
                           const BodyReader& read, std::string* failure) {
  request.timeout = policy.timeout;
  auto fail = [&](std::string reason) {
    if (failure) *failure = std::move(reason);
  };
  for (int attempt = 1; attempt <= policy.attempts; ++attempt) {
    std::string error;
    try {
      net::Response response = http.send(request);
      if (response.status == 429) {
        fail("rate limit");
        log::warning("{}", policy.rate_limit_warning);
        sleeper.sleep_for(policy.rate_limit_pause);
        continue;
      }
      if (!response.ok()) {
        fail(fmt::format("HTTP {}", response.status));
        error = fmt::format("HTTP {} for url: {}", response.status,
                            net::build_url(request.url, request.query));
      } else {
        fail({});
        switch (read(response)) {
          case BodyVerdict::Good:
            return true;
          case BodyVerdict::Refused:
            // The reader may have named the refusal more precisely.
            if (failure && failure->empty()) *failure = "refused";
            return false;
          case BodyVerdict::NotJson:
            fail("not JSON");
            error = fmt::format("invalid JSON answer (HTTP {}, {} bytes)", response.status,
                                response.body.size());
            break;
        }
      }
    } catch (const net::HttpError& e) {
      fail(e.kind() == net::HttpError::Kind::Timeout ? "time-out" : "no connection");
      error = e.what();
    } catch (const std::exception& e) {
      fail("error");
      error = e.what();
    }
    log::log(policy.error_level, "{}", error_line(attempt, net::mask_url(error)));
    if (attempt < policy.attempts) sleeper.sleep_for(policy.retry_wait);
  }
  return false;
}

std::optional<nlohmann::json> send_with_retries(net::HttpClient& http, utils::Sleeper& sleeper,
                                                net::Request request, const RequestPolicy& policy,
                                                const ErrorLine& error_line,
                                                const RefusalCheck& refused, std::string* failure) {
  std::optional<nlohmann::json> answer;
  send_raw_with_retries(
      http, sleeper, std::move(request), policy, error_line,
      [&](const net::Response& response) {
        answer = response.json();
        if (!answer) return BodyVerdict::NotJson;
        if (refused && refused(*answer)) {
          answer.reset();
          return BodyVerdict::Refused;
        }
        return BodyVerdict::Good;
      },
      failure);
  return answer;
}

}  // namespace corvane::platforms
