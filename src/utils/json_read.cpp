/*
 * Reads JSON that comes from outside under one set of rules. parse_json first runs a cheap bracket
 * count through json_depth_within, so deeply nested text is refused before nlohmann recurses into
 * it, and then parses without exceptions. The readers json_number, json_text, json_truthy and
 * json_get turn loosely typed values into what the caller wants. They return nullopt or a shared
 * null rather than throwing, so lookups can be chained: json_get(json_get(v, "a"), "b") yields
 * null when "a" is missing.
 */
#include "utils/json_read.h"

#include <cmath>

#include <fmt/format.h>

#include "utils/text.h"

namespace corvane::utils {

bool json_depth_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the character after a backslash, so an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Only opening brackets are checked. With max_depth 1, "[1]" passes, but "[[1]]" fails at
      // the second '['.
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::optional<nlohmann::json> parse_json(std::string_view text, int max_depth) {
  if (!json_depth_within(text, max_depth)) return std::nullopt;
  // With exceptions off, a syntax error comes back as a discarded value, which is then turned into
  // nullopt.
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::optional<double> json_number(const nlohmann::json& value) {
  std::optional<double> out;
  if (value.is_number()) {
    out = value.get<double>();
  } else if (value.is_string()) {
    out = number_from_text(value.get_ref<const std::string&>());
  }
  // Rejects inf and nan from both paths, whether they came from a number or from text.
  if (out && !std::isfinite(*out)) out.reset();
  return out;
}

std::optional<std::string> json_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) {
    double d = value.get<double>();
    // A whole float below 1e15 prints as an integer, so 3.0 gives "3". The cast is exact in that
    // range. Other floats such as 2.5 use fmt's shortest form.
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
  // Integers are tested before the general number case, so large values are compared exactly and
  // not through a double.
  if (value.is_number_integer()) return value.get<long long>() != 0;
  if (value.is_number_unsigned()) return value.get<unsigned long long>() != 0;
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  // Any kind not matched above, such as binary, counts as true.
  return true;
}

const nlohmann::json& json_get(const nlohmann::json& value, std::string_view key) {
  // A function-local static, so the returned reference stays valid after the call returns.
  static const nlohmann::json null_value;
  if (!value.is_object()) return null_value;
  auto it = value.find(key);
  return it == value.end() ? null_value : *it;
}

}  // namespace corvane::utils
