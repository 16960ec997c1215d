/*
 * Thin wrappers over libcrypto that turn byte strings into digests, HMACs, Base64 and PKCS#1 v1.5
 * RSA ciphertext. Each OpenSSL object is held by a unique_ptr with its matching free functor, so
 * any throw releases what was built. Base64 decoding is done by hand because it has to check
 * padding. The RSA path first builds a public key from hexadecimal modulus and exponent, then
 * encrypts with it.
 */
#include "utils/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <array>
#include <memory>

namespace corvane::utils {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Two digits per byte, high nibble first: byte 0xAB gives "ab".
std::string to_hex(const unsigned char* data, size_t len) {
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    out += HEX[data[i] >> 4];
    out += HEX[data[i] & 0x0F];
  }
  return out;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Empty text counts as not hexadecimal, so an empty modulus or exponent is rejected before
// BN_hex2bn sees it.
bool all_hex(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

std::unique_ptr<BIGNUM, BnFree> bn_from_hex(std::string_view hex) {
  const std::string text(hex);
  BIGNUM* bn = nullptr;
  // BN_hex2bn returns how many hex digits it consumed; anything short of the whole text means the
  // number was not parsed in full.
  if (BN_hex2bn(&bn, text.c_str()) != static_cast<int>(text.size())) {
    BN_free(bn);
    return nullptr;
  }
  return std::unique_ptr<BIGNUM, BnFree>(bn);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // EVP_EncodeBlock writes four characters per started group of three bytes plus a terminating
  // NUL. For 5 bytes: 4*((5+2)/3)+1 = 9, of which n = 8 are kept.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // EVP_DecodeBlock neither checks padding nor tells how much of the last group is data,
  // so the few lines here are clearer than working around it.
  size_t data_len = text.find('=');
  if (data_len == std::string_view::npos) data_len = text.size();
  const std::string_view data = text.substr(0, data_len);
  const size_t pads = text.size() - data_len;
  // Only '=' may follow the first '='; "TW=E" is refused here.
  if (text.find_first_not_of('=', data_len) != std::string_view::npos) return std::nullopt;
  const size_t tail = data.size() % 4;
  // A lone last character carries under a byte, so it never decodes. Groups of 2 or 3 must carry 2
  // or 1 '=' respectively; extra '=' are accepted.
  if (tail == 1 || (tail == 2 && pads < 2) || (tail == 3 && pads < 1)) return std::nullopt;

  std::string out;
  out.reserve(data.size() / 4 * 3 + 2);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : data) {
    const int v = base64_value(c);
    if (v < 0) return std::nullopt;
    // Bits accumulate six at a time and a byte is emitted whenever eight are ready; leftover bits
    // of the last group are dropped. "TWE=" gives T=19, W=22, E=4; the first byte is (19<<6|22)>>4
    // = 77 'M', the second is 97 'a'.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

std::string md5_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_md5(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0F];
  }
  return out;
}

std::string sha1(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest.data()), len);
}

std::string sha1_hex(std::string_view bytes) {
  const std::string digest = sha1(bytes);
  return to_hex(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
}

std::string hmac_sha1(std::string_view key, std::string_view message) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  // HMAC() takes a null key as "no key"; an empty key must still be a key.
  static const unsigned char empty = 0;
  const void* key_ptr = key.empty() ? static_cast<const void*>(&empty) : key.data();
  HMAC(EVP_sha1(), key_ptr, static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(), &len);
  return std::string(reinterpret_cast<const char*>(digest.data()), len);
}

std::string rsa_encrypt_pkcs1(std::string_view modulus_hex, std::string_view exponent_hex,
                              std::string_view plain) {
  if (!all_hex(modulus_hex) || !all_hex(exponent_hex)) {
    throw CryptoError("RSA key is not hexadecimal");
  }
  auto n = bn_from_hex(modulus_hex);
  auto e = bn_from_hex(exponent_hex);
  // A zero modulus or exponent is rejected before any key is built.
  if (!n || !e || BN_is_zero(n.get()) || BN_is_zero(e.get())) {
    throw CryptoError("RSA key is not usable");
  }
  std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
    throw CryptoError("RSA key is not usable");
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> from(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw_key = nullptr;
  // The public key is made through the provider interface, from an OSSL_PARAM list holding N and
  // E.
  if (!params || !from || EVP_PKEY_fromdata_init(from.get()) <= 0 ||
      EVP_PKEY_fromdata(from.get(), &raw_key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    throw CryptoError("RSA key is not usable");
  }
  std::unique_ptr<EVP_PKEY, PkeyFree> key(raw_key);

  const size_t modulus_bytes = static_cast<size_t>(BN_num_bytes(n.get()));
  // PKCS#1 v1.5 padding takes 11 bytes of each block. A 2048-bit modulus is 256 bytes, so at most
  // 245 plain bytes fit.
  if (modulus_bytes < 11 || plain.size() > modulus_bytes - 11) {
    throw CryptoError("text too long for the RSA key");
  }
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  size_t out_len = 0;
  // The first EVP_PKEY_encrypt, with a null output, only reports the ciphertext size to allocate.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len,
                       reinterpret_cast<const unsigned char*>(plain.data()), plain.size()) <= 0) {
    throw CryptoError("RSA encryption failed");
  }
  std::string out(out_len, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &out_len,
                       reinterpret_cast<const unsigned char*>(plain.data()), plain.size()) <= 0) {
    throw CryptoError("RSA encryption failed");
  }
  // The second call may report fewer bytes than the first one sized for, so the string is trimmed
  // to that count.
  out.resize(out_len);
  return out;
}

}  // namespace corvane::utils
