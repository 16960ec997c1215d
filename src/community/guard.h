#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/clock.h"
#include "utils/secret.h"

// The three values the Steam mobile authenticator computes: the login code, the key that
// signs a confirmation request, and the device id that goes with it.
namespace corvane::community {

inline constexpr std::int64_t CODE_PERIOD_SECONDS = 30;

// Whole Unix seconds of the wall clock, fractions dropped.
std::int64_t unix_seconds(const utils::Clock& clock);

// The five-character code for the time step of `unix_time`. Throws GuardError when the
// secret is not Base64.
std::string generate_one_time_code(const utils::Secret& shared_secret, std::int64_t unix_time);
// For the clock's time plus `offset_seconds` (Steam's clock ahead of ours, once it is known).
std::string generate_one_time_code(const utils::Secret& shared_secret, const utils::Clock& clock,
                                   std::int64_t offset_seconds = 0);

// Base64 of HMAC-SHA1(identity key, time || tag). The caller passes the same `unix_time` it
// sends as `t`, so the two never straddle a second. Throws GuardError for a secret that is not
// Base64 or a tag that is not ASCII.
utils::Secret generate_confirmation_key(const utils::Secret& identity_secret, std::string_view tag,
                                        std::int64_t unix_time);

// "android:" and the first 32 hex digits of SHA-1(steam id) in 8-4-4-4-12 groups. Throws
// GuardError for an id that is not ASCII.
std::string generate_device_id(std::string_view steam_id);

// The two secrets of an authenticator file; an absent one is empty.
struct MaFile {
  utils::Secret shared_secret;
  utils::Secret identity_secret;
};

// Throws GuardError (naming the path, never a value) for a file that is missing, unreadable,
// not a JSON object, or whose secret is there but not text.
MaFile read_mafile(const std::filesystem::path& path);

// The secret named `field` ("shared_secret" or "identity_secret"), checked to be present and
// Base64 as the guard will read it; GuardError naming the field otherwise.
const utils::Secret& require_secret(const MaFile& mafile, std::string_view field);

}  // namespace corvane::community
