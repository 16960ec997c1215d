#pragma once

#include <string>
#include <string_view>

// Hashes and encodings over OpenSSL's libcrypto, in one place for every caller.
namespace corvane::utils {

std::string base64_encode(std::string_view bytes);
// Lower-case hexadecimal MD5 of `bytes`.
std::string md5_hex(std::string_view bytes);

}  // namespace corvane::utils
