#pragma once

#include <string>
#include <string_view>

namespace corvane::net {

// Masks credentials that can ride in an address: key=, api= and token= query values and a
// Telegram bot token in a "/bot<token>/" path segment. Safe on any text, not only addresses.
std::string mask_url(std::string_view text);

}  // namespace corvane::net
