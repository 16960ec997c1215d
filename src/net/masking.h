#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "utils/text.h"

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

// How a cut shows: plainly, or with "..." in place of the cut part (the result stays within
// the limit either way).
enum class Cut { Plain, Marked };

// At most `n` characters of `text` for a log line or an error text, masked before it is cut: a
// secret cut in two is no longer found whole, and its first part would stay readable. `mask`
// is the caller's own masking (an adapter's scrub, which knows its keys).
template <class Mask>
std::string mask_then_cut(std::string_view text, size_t n, const Mask& mask, Cut cut = Cut::Plain) {
  const std::string masked = mask(text);
  return cut == Cut::Marked ? utils::shorten(masked, n) : utils::first_chars(masked, n);
}

// The same with mask_secrets over the given secret values.
std::string mask_then_cut(std::string_view text, size_t n,
                          std::initializer_list<std::string_view> secrets, Cut cut = Cut::Plain);

}  // namespace corvane::net
