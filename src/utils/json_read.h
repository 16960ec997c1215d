#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Reading outside JSON (answers, files) with one set of rules.
namespace corvane::utils {

// Deeper nesting than any real answer or file has; a deeper text is treated as unreadable,
// since copying or dumping it would recurse that deep.
inline constexpr int MAX_JSON_DEPTH = 128;

// The parsed value; nothing for text that is not JSON or nests deeper than `max_depth`.
std::optional<nlohmann::json> parse_json(std::string_view text, int max_depth = MAX_JSON_DEPTH);
// Whether `text` nests no deeper than `max_depth` (strings are skipped; the text need not be
// valid JSON).
bool json_depth_within(std::string_view text, int max_depth = MAX_JSON_DEPTH);

// A JSON value as a number: numbers as they are, numeric text parsed; nothing for flags,
// other kinds, inf or nan (a price of `true` is no price).
std::optional<double> json_number(const nlohmann::json& value);
// A JSON value as text: text as it is, integers in decimal; nothing for anything else.
std::optional<std::string> json_text(const nlohmann::json& value);
// Python-style truthiness (false, 0, "", null, [] and {} are false).
bool json_truthy(const nlohmann::json& value);
// The member `key` of an object, or null when `value` is not an object or lacks it.
const nlohmann::json& json_get(const nlohmann::json& value, std::string_view key);

}  // namespace corvane::utils
