/*
 * Computes the Steam authenticator's values from the Base64 secrets of an maFile: a five-character
 * login code from an HMAC-SHA1 of the 30-second time step, a Base64 confirmation key from an
 * HMAC-SHA1 of the time and a tag, and a device id from a SHA-1 of the Steam id. read_mafile loads
 * the secrets as utils::Secret, and require_secret checks that one is present and decodes. The
 * generators decode the secret again and throw GuardError on a bad one, so calling require_secret
 * first only moves that failure earlier.
 */
#include "community/guard.h"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "community/exceptions.h"
#include "utils/crypto.h"
#include "utils/fileio.h"
#include "utils/json_read.h"

namespace corvane::community {

namespace {

constexpr std::string_view CODE_ALPHABET = "23456789BCDFGHJKMNPQRTVWXY";

// Most significant byte first and always 8 bytes: 0x0102 gives six zero bytes, then 0x01, 0x02.
std::string big_endian_u64(std::uint64_t v) {
  std::string out(8, '\0');
  for (int i = 7; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
  return out;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c > 0x7F) return false;
  }
  return true;
}

}  // namespace

std::int64_t unix_seconds(const utils::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
}

std::string generate_one_time_code(const utils::Secret& shared_secret, std::int64_t unix_time) {
  const auto key = utils::base64_decode(shared_secret.reveal());
  if (!key) throw GuardError("shared_secret is not valid Base64");
  // Whole periods since the epoch: 1,000,000,045 / 30 gives step 33,333,334, the same for every
  // second from 1,000,000,020 to 1,000,000,049.
  const auto step = static_cast<std::uint64_t>(unix_time / CODE_PERIOD_SECONDS);
  const std::string digest = utils::hmac_sha1(*key, big_endian_u64(step));
  auto byte = [&](size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(digest[i]));
  };
  // The low four bits of the last of the 20 digest bytes choose where four bytes are read; the
  // offset is at most 15, so offset + 3 stays inside the digest.
  const size_t offset = byte(19) & 0x0F;
  // The top bit is cleared, so the value is below 2^31.
  std::uint32_t value =
      (byte(offset) << 24 | byte(offset + 1) << 16 | byte(offset + 2) << 8 | byte(offset + 3)) &
      0x7FFFFFFFu;
  std::string code;
  // Five base-26 digits, least significant first: each takes value % 26 as an index into the
  // alphabet, then divides by 26. Higher digits of the value are dropped.
  for (int i = 0; i < 5; ++i) {
    code += CODE_ALPHABET[value % CODE_ALPHABET.size()];
    value /= static_cast<std::uint32_t>(CODE_ALPHABET.size());
  }
  return code;
}

std::string generate_one_time_code(const utils::Secret& shared_secret, const utils::Clock& clock,
                                   std::int64_t offset_seconds) {
  // The offset is added after the clock is cut to whole seconds.
  return generate_one_time_code(shared_secret, unix_seconds(clock) + offset_seconds);
}

utils::Secret generate_confirmation_key(const utils::Secret& identity_secret, std::string_view tag,
                                        std::int64_t unix_time) {
  if (!is_ascii(tag)) throw GuardError("confirmation tag is not ASCII");
  // Stored secrets sometimes lack their last "="; surplus padding is ignored when decoding.
  const auto key = utils::base64_decode(identity_secret.reveal() + "=");
  if (!key) throw GuardError("identity_secret is not valid Base64");
  // Eight bytes of the time, then the tag's bytes unchanged.
  std::string message = big_endian_u64(static_cast<std::uint64_t>(unix_time));
  message.append(tag);
  return utils::Secret(utils::base64_encode(utils::hmac_sha1(*key, message)));
}

std::string generate_device_id(std::string_view steam_id) {
  if (!is_ascii(steam_id)) throw GuardError("Steam id is not ASCII");
  const std::string h = utils::sha1_hex(steam_id);
  return fmt::format("android:{}-{}-{}-{}-{}", h.substr(0, 8), h.substr(8, 4), h.substr(12, 4),
                     h.substr(16, 4), h.substr(20, 12));
}

MaFile read_mafile(const std::filesystem::path& path) {
  std::error_code ec;
  // With an error_code, a path that cannot be examined reports false instead of throwing, so it
  // too becomes GuardError.
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw GuardError(fmt::format("maFile not found: {}", path.string()));
  }
  // Size-capped: a huge file must not end the process for want of memory.
  const utils::FileRead text = utils::read_regular_file(path);
  if (text.status != utils::ReadStatus::Ok)
    throw GuardError(fmt::format("maFile unreadable: {}", path.string()));
  const auto json = utils::parse_json(text.text);
  if (!json || !json->is_object()) {
    throw GuardError(fmt::format("maFile is not a JSON object: {}", path.string()));
  }
  MaFile out;
  for (auto [field, target] : {std::pair{"shared_secret", &out.shared_secret},
                               std::pair{"identity_secret", &out.identity_secret}}) {
    const auto& value = utils::json_get(*json, field);
    // A null value leaves that secret empty. Any other value that is not a string fails the whole
    // file.
    if (value.is_null()) continue;
    if (!value.is_string()) {
      throw GuardError(fmt::format("maFile field {} is not text: {}", field, path.string()));
    }
    *target = utils::Secret(value.get<std::string>());
  }
  return out;
}

const utils::Secret& require_secret(const MaFile& mafile, std::string_view field) {
  const bool shared = field == "shared_secret";
  if (!shared && field != "identity_secret")
    throw GuardError(fmt::format("no maFile field {}", field));
  const utils::Secret& secret = shared ? mafile.shared_secret : mafile.identity_secret;
  if (secret.empty()) throw GuardError(fmt::format("maFile has no {}", field));
  // Read as the guard reads it: the identity secret gets one "=" of slack.
  const auto decoded = utils::base64_decode(shared ? secret.reveal() : secret.reveal() + "=");
  if (!decoded) throw GuardError(fmt::format("maFile field {} is not valid Base64", field));
  // Returns a reference into `mafile`, which must outlive it.
  return secret;
}

}  // namespace corvane::community
