#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Hashes and encodings over OpenSSL's libcrypto, in one place for every caller.
namespace corvane::utils {

std::string base64_encode(std::string_view bytes);
// Standard alphabet with "=" padding. A last group of 2 or 3 characters needs its padding;
// padding beyond what the data needs is ignored. Nothing for any other text (a character
// outside the alphabet, data after padding, a lone last character).
std::optional<std::string> base64_decode(std::string_view text);

// Lower-case hexadecimal MD5 of `bytes`.
std::string md5_hex(std::string_view bytes);
// The 20-byte SHA-1 digest of `bytes`, and the same as 40 lower-case hexadecimal digits.
std::string sha1(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);
// The 20-byte HMAC-SHA1 of `message` under `key` (any key length, empty included).
std::string hmac_sha1(std::string_view key, std::string_view message);

// A key or input that the RSA step cannot use. The text never holds the plain text.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// RSA encryption with PKCS#1 v1.5 padding (block type 2, random non-zero filler) under the
// public key given as hexadecimal modulus and exponent. The result has the modulus' length.
// Throws CryptoError for a key that is not hexadecimal or a plain text longer than the
// modulus length minus 11 bytes.
std::string rsa_encrypt_pkcs1(std::string_view modulus_hex, std::string_view exponent_hex,
                              std::string_view plain);

}  // namespace corvane::utils
