/*
 * Sends marketplace requests with retries and spacing. RequestSpacing reserves each call's start
 * time so that calls on one adapter stay at least min_interval apart. send_raw_with_retries runs
 * the attempt loop, turning HTTP statuses, transport errors and the body reader's verdict into an
 * Outcome; it pauses and retries 429s, and ends a change early once its effect is in doubt.
 * send_with_retries wraps it with a reader that parses JSON and applies the caller's refusal
 * check.
 */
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
    // Reading the last start, the clock and taking the slot is one step: two callers that
    // both saw the slot free would start together.
    std::lock_guard lock(mu_);
    const std::optional<utils::MonoTime> previous = last_start_;
    const utils::MonoTime now = clock.mono_now();
    // The slot is min_interval after the previous start while that is still ahead, else now. With
    // min_interval 1 s, a previous start at 10.0 s and now at 10.3 s, start becomes 11.0 s and the
    // caller sleeps about 0.7 s.
    start = previous && *previous + min_interval > now ? *previous + min_interval : now;
    last_start_ = start;
  }
  // The clock is read again after the lock is released, so time spent waiting for the mutex
  // shortens the sleep; a zero or negative wait skips sleeping.
  const auto wait = start - clock.mono_now();
  if (wait > utils::MonoClock::duration::zero())
    sleeper.sleep_for(std::chrono::duration_cast<utils::Duration>(wait));
}

std::string reason_text(std::string_view masked) {
  constexpr size_t REASON_CHARS = 100;
  // Escaping comes before the cut, so the 100-character limit applies to the escaped text.
  return utils::shorten(utils::escape_control(masked), REASON_CHARS);
}

Outcome<> send_raw_with_retries(net::HttpClient& http, utils::Sleeper& sleeper,
                                net::Request request, const RequestPolicy& policy, Effect effect,
                                const ErrorLine& error_line, const BodyReader& read) {
  const bool changes = effect == Effect::Changes;
  request.timeout = policy.timeout;
  // A set stop flag replaces any cancel the request already carried, so a stop also aborts a
  // transfer in progress.
  if (policy.stop) request.cancel = policy.stop;
  std::string reason = "no attempt";
  for (int attempt = 1; attempt <= policy.attempts; ++attempt) {
    std::string error;
    // What this attempt's failure means when no other attempt may follow it.
    std::optional<Verdict> final;
    try {
      net::Response response = http.send(request);
      if (response.status == 429) {
        // A rate limit is the marketplace's word that it did nothing: safe to send again.
        reason = "rate limit";
        log::warning("{}", policy.rate_limit_warning);
        // A 429 uses its own pause rather than retry_wait and still uses up an attempt: three 429s
        // in a row end Failed with reason "rate limit". A true result from sleep_for is taken as a
        // stop.
        if (sleeper.sleep_for(policy.rate_limit_pause, policy.stop))
          return Outcome<>::no(Verdict::Failed, "stopped");
        continue;
      }
      if (!response.ok()) {
        reason = fmt::format("HTTP {}", response.status);
        error = fmt::format("HTTP {} for url: {}", response.status,
                            net::build_url(request.url, request.query));
        // A client error is a refusal; a server error may come after the work was done.
        if (changes)
          final =
              response.status >= 400 && response.status < 500 ? Verdict::Refused : Verdict::Unknown;
      } else {
        Outcome<> verdict = read(response);
        // Only Done and Refused from the reader end the loop at once; any other verdict counts as
        // an unreadable body, whatever reason the reader gave.
        if (verdict.done()) return verdict;
        if (verdict.refused()) {
          if (verdict.reason.empty()) verdict.reason = "refused";
          return verdict;
        }
        reason = "not JSON";
        error = fmt::format("invalid JSON answer (HTTP {}, {} bytes)", response.status,
                            response.body.size());
        if (changes) final = Verdict::Unknown;
      }
    } catch (const net::HttpError& e) {
      reason = failure_reason(e);
      error = e.what();
      // A request that never left is safe to repeat even for a change; anything after sending may
      // have reached the marketplace.
      if (changes && e.kind() != net::HttpError::Kind::NotSent) final = Verdict::Unknown;
      // Our own stop cut it short: no fault to report, and nothing to try again.
      if (e.kind() == net::HttpError::Kind::Cancelled) {
        log::info("{}", error_line(attempt, net::mask_url(error)));
        return Outcome<>::no(final.value_or(Verdict::Failed), "stopped");
      }
    } catch (const std::exception& e) {
      reason = "error";
      error = e.what();
      if (changes) final = Verdict::Unknown;
    }
    log::log(policy.error_level, "{}", error_line(attempt, net::mask_url(error)));
    // For reads, final stays empty, so every failure other than a stop or a refusal gets another
    // attempt.
    if (final) return Outcome<>::no(*final, reason);
    if (attempt < policy.attempts && sleeper.sleep_for(policy.retry_wait, policy.stop))
      return Outcome<>::no(Verdict::Failed, "stopped");
  }
  return Outcome<>::no(Verdict::Failed, reason);
}

Outcome<nlohmann::json> send_with_retries(net::HttpClient& http, utils::Sleeper& sleeper,
                                          net::Request request, const RequestPolicy& policy,
                                          Effect effect, const ErrorLine& error_line,
                                          const RefusalCheck& refused) {
  std::optional<nlohmann::json> answer;
  Outcome<> ended =
      send_raw_with_retries(http, sleeper, std::move(request), policy, effect, error_line,
                            [&](const net::Response& response) {
                              // Parsing happens inside the reader so that an unparsable body is
                              // retried like any other failed attempt; a refusal clears the answer
                              // so that nothing half-accepted is returned.
                              answer = response.json();
                              if (!answer) return Outcome<>::no(Verdict::Failed, "not JSON");
                              if (refused) {
                                if (auto why = refused(*answer)) {
                                  answer.reset();
                                  return Outcome<>::no(Verdict::Refused, std::move(*why));
                                }
                              }
                              return Outcome<>::ok();
                            });
  if (!ended.done()) return Outcome<nlohmann::json>::like(ended);
  return Outcome<nlohmann::json>::ok(std::move(*answer));
}

}  // namespace corvane::platforms
