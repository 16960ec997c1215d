#include "platforms/request.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>

#include "net/masking.h"

namespace corvane::platforms {

void RequestSpacing::wait(utils::Duration min_interval, const utils::Clock& clock,
                          utils::Sleeper& sleeper) {
  utils::TimePoint start;
  {
    std::lock_guard lock(mu_);
    const utils::TimePoint now = clock.now();
    start = now;
    if (last_start_ && *last_start_ + min_interval > now) start = *last_start_ + min_interval;
    last_start_ = start;
  }
  const utils::Duration wait = start - clock.now();
  if (wait > utils::Duration::zero()) sleeper.sleep_for(wait);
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

std::optional<double> number_from_text(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double out = 0.0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return out;
}

std::optional<double> json_number(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return number_from_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<std::string> json_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
      return fmt::format("{}", static_cast<long long>(d));
    }
    return fmt::format("{}", d);
  }
  return std::nullopt;
}

bool json_truthy(const nlohmann::json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

const nlohmann::json& json_get(const nlohmann::json& value, std::string_view key) {
  static const nlohmann::json null_value;
  if (!value.is_object()) return null_value;
  auto it = value.find(key);
  return it == value.end() ? null_value : *it;
}

}  // namespace corvane::platforms
