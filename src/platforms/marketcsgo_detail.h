#pragma once

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platforms/request.h"

// Pieces the MarketCSGO sources share; not for other callers.
namespace corvane::platforms::marketcsgo_detail {

using namespace std::chrono_literals;

inline constexpr auto MIN_INTERVAL = 250ms;
inline constexpr auto RATE_LIMIT_PAUSE = 5s;
inline constexpr auto RETRY_WAIT = 3s;
inline constexpr int ATTEMPTS = 3;
inline constexpr const char* RATE_LIMIT_WARNING = "MarketCSGO: rate limit, жду 5 сек...";
inline constexpr const char* PLATFORM = "marketcsgo";

// A whole number from a number or numeric text, truncated toward zero; absent when unreadable
// or out of range.
inline std::optional<long long> json_integer(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<unsigned long long>() > 9'000'000'000'000'000'000ULL)
      return std::nullopt;
    return value.get<long long>();
  }
  auto number = json_number(value);
  if (!number || !std::isfinite(*number) || std::fabs(*number) >= 9e18) return std::nullopt;
  return static_cast<long long>(std::trunc(*number));
}

// A dollar figure the marketplace sent: finite or nothing.
inline std::optional<double> json_dollars(const nlohmann::json& value) {
  auto number = json_number(value);
  if (!number || !std::isfinite(*number) || value.is_boolean()) return std::nullopt;
  return number;
}

}  // namespace corvane::platforms::marketcsgo_detail
