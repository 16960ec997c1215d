#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Small text helpers with one home each. None of them depends on the process locale.
namespace corvane::utils {

// Without ASCII white space at either end.
std::string_view trim_ascii(std::string_view text);

// ASCII letters lower-cased, every other byte kept.
std::string lower_ascii(std::string_view text);
// Letters lower-cased through Unicode case mapping (ASCII fast path); bytes that are not
// UTF-8 are kept as they are. `out` is overwritten, so a caller may reuse its buffer.
void lower_into(std::string& out, std::string_view text);
std::string to_lower(std::string_view text);

// Case-insensitive (ASCII letters) substring test.
bool icontains_ascii(std::string_view haystack, std::string_view needle);

// At most `n` characters of UTF-8 text, never cutting a character in two.
std::string first_chars(std::string_view text, size_t n);
// The text cut to `n` characters with "..." in place of the cut part (the result has at
// most `n` characters); shorter text unchanged.
std::string shorten(std::string_view text, size_t n);

// Valid UTF-8: each byte that does not start or continue a well-formed character becomes
// U+FFFD.
std::string valid_utf8(std::string_view text);

// Outside text made safe for one log or verdict line: control characters (newline, carriage
// return, tab, escape, DEL, C1) become \n, \r, \t or \xNN, so a value cannot forge a line.
std::string escape_control(std::string_view text);

// The value of one placeholder: `spec` is what follows the colon of {name:spec}, absent for
// {name}; nothing when the name has no value or the spec does not fit it.
using PlaceholderValue = std::function<std::optional<std::string>(
    std::string_view name, std::optional<std::string_view> spec)>;

// `tmpl` with every {name} and {name:spec} replaced by its value; "{{" and "}}" are literal
// braces, and an inserted value is never read again. Nothing when a brace stands alone, a name
// is not an identifier or a placeholder has no value, so a caller can fall back to the
// template as it is.
std::optional<std::string> fill_template(std::string_view tmpl, const PlaceholderValue& value);

void replace_all(std::string& text, std::string_view what, std::string_view with);

// An address without its trailing slashes, white space around it removed.
std::string without_trailing_slashes(std::string_view url);

// A decimal number written as text: white space around it and one leading "+" allowed
// ("+-5" is not a number); nothing for anything else, inf or nan.
std::optional<double> number_from_text(std::string_view text);
// The same for a whole number that fits an int.
std::optional<int> int_from_text(std::string_view text);

}  // namespace corvane::utils
