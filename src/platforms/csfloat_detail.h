#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/database.h"
#include "platforms/request.h"

// Small readers shared by the CSFloat adapter's files.
namespace corvane::platforms::csfloat_detail {

inline constexpr const char* PLATFORM = "csfloat";

// An id as text: text as it is, whole numbers in decimal; empty for anything else.
inline std::string id_text(const nlohmann::json& value) {
  return json_text(value).value_or(std::string());
}

// The rows of an answer that is a list, or that carries its list under `key`.
inline const nlohmann::json* rows_of(const nlohmann::json& answer, std::string_view key) {
  if (answer.is_array()) return &answer;
  const nlohmann::json& rows = json_get(answer, key);
  return rows.is_array() ? &rows : nullptr;
}

// Unix seconds of an ISO 8601 time stamp (a trailing Z or an offset folded into UTC); nothing
// for anything else, text or not.
inline std::optional<long long> iso_epoch(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  auto t = core::parse_timestamp(value.get_ref<const std::string&>());
  if (!t) return std::nullopt;
  return t->time_since_epoch().count();
}

}  // namespace corvane::platforms::csfloat_detail
