#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platforms/adapter.h"
#include "platforms/request.h"

// Small readers shared by the Waxpeer adapter's files.
namespace corvane::platforms::waxpeer_detail {

inline constexpr const char* PLATFORM = "waxpeer";
inline constexpr const char* GAME = "csgo";

// A finite number from a number or numeric text.
inline std::optional<double> finite_number(const nlohmann::json& value) {
  auto n = json_number(value);
  if (n && !std::isfinite(*n)) n.reset();
  return n;
}

inline bool succeeded(const nlohmann::json& answer) {
  return json_truthy(json_get(answer, "success"));
}

// The text of a member that must be text; empty for anything else.
inline std::string text_member(const nlohmann::json& value, std::string_view key) {
  const auto& member = json_get(value, key);
  return member.is_string() ? member.get<std::string>() : std::string();
}

inline bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An asset id as Waxpeer's edit and remove requests want it: a number when it is one.
inline nlohmann::json id_value(const std::string& asset_id) {
  unsigned long long number = 0;
  if (all_digits(asset_id)) {
    auto [end, ec] = std::from_chars(asset_id.data(), asset_id.data() + asset_id.size(), number);
    if (ec == std::errc() && end == asset_id.data() + asset_id.size()) return number;
  }
  return asset_id;
}

}  // namespace corvane::platforms::waxpeer_detail
