#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane::net {

// Masks the value after key=, api= or token= (any letter case) with ***.
std::string redact(std::string_view text);

// redact, plus a Telegram bot token in a "/bot<token>/" path segment. Safe on any text, not
// only addresses.
std::string mask_url(std::string_view text);

// Shorter values are not masked: they would hide ordinary words, and no real key is so short.
inline constexpr size_t MIN_MASKED_SECRET = 4;

// mask_url, plus every occurrence of each secret value (an answer may quote a key back
// without any key= in front of it).
std::string mask_secrets(std::string_view text, std::initializer_list<std::string_view> secrets);

}  // namespace corvane::net
