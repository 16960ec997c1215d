/*
 * Tests the crypto helpers. Base64 decoding is checked against its padding and alphabet rules and
 * by round trips; SHA-1, HMAC-SHA1 and MD5 against published vectors; a one-time password is built
 * by hand from hmac_sha1; and PKCS#1 v1.5 RSA encryption is checked by decrypting with OpenSSL.
 * Each RSA test generates a fresh key with make_key and hands its modulus and exponent to
 * rsa_encrypt_pkcs1 as hex text.
 */
#include "utils/crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>

namespace corvane::utils {
namespace {

// Lower-case hex of each byte, high nibble first: byte 0xB6 gives "b6". It lets raw digests be
// compared with published hex strings.
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0x0F];
  }
  return out;
}

TEST(Base64Decode, PaddingAndAlphabet) {
  struct Row {
    const char* name;
    const char* text;
    // std::nullopt means the decoder must reject the text.
    std::optional<std::string> want;
  } rows[] = {
      {"empty", "", std::string()},
      {"full group", "YWJj", std::string("abc")},
      {"two pads", "YQ==", std::string("a")},
      {"one pad", "YWI=", std::string("ab")},
      {"surplus pad after full group", "YWJj=", std::string("abc")},
      {"surplus pads after one pad", "YWI===", std::string("ab")},
      {"plus and slash", "+/8=", std::string("\xfb\xff")},
      {"missing one pad", "YWI", std::nullopt},
      {"missing two pads", "YQ", std::nullopt},
      {"one pad short", "YQ=", std::nullopt},
      {"lone last character", "YWJjZ===", std::nullopt},
      {"url alphabet", "-_8=", std::nullopt},
      {"space inside", "YW Jj", std::nullopt},
      {"data after padding", "YQ==YWJj", std::nullopt},
  };
  // The table fixes the decoder's rules. Padding is required up to a multiple of four, and extra
  // '=' after the end are tolerated. Data after padding, spaces, the '-' and '_' alphabet, and a
  // lone sixth-bit group are refused.
  for (const auto& r : rows)
    EXPECT_EQ(base64_decode(r.text), r.want) << r.name;
  const std::string all_bytes = [] {
    std::string s;
    for (int i = 0; i < 256; ++i)
      s += static_cast<char>(i);
    return s;
  }();
  // Every slice ends at byte 252 and is 3 to 8 bytes long, so all three remainders mod 3 are
  // covered with high byte values. For example, n = 5 takes bytes 245 to 252.
  for (size_t n = 0; n < 6; ++n) {
    const std::string part = all_bytes.substr(250 - n, n + 3);
    EXPECT_EQ(base64_decode(base64_encode(part)), part) << "round trip of " << part.size();
  }
}

TEST(Digests, KnownVectors) {
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // sha1 returns the raw 20-byte digest, not hex.
  EXPECT_EQ(sha1("abc").size(), 20u);
  // RFC 2202 cases 1, 2 and 6 (a key longer than the block).
  EXPECT_EQ(hex(hmac_sha1(std::string(20, '\x0b'), "Hi There")),
            "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(hex(hmac_sha1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(hex(hmac_sha1(std::string(80, '\xaa'),
                          "Test Using Larger Than Block-Size Key - Hash Key First")),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
  // An empty key still gives a full 20-byte HMAC.
  EXPECT_EQ(hmac_sha1("", "x").size(), 20u);
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

// RFC 6238 appendix B, SHA-1 rows: HMAC of the big-endian time step and dynamic truncation,
// done here by hand so a wrong byte order or offset in either shows.
TEST(Digests, TimeBasedOneTimePasswordRows) {
  // Time 20000000000 is past 32 bits, so the 64-bit step is really exercised.
  struct Row {
    std::int64_t time;
    const char* want;
  } rows[] = {{59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
              {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"}};
  for (const auto& r : rows) {
    std::string step(8, '\0');
    // The time step is seconds / 30, written big-endian into 8 bytes. For time 59, c = 1, so step
    // is seven zero bytes followed by 0x01.
    auto c = static_cast<std::uint64_t>(r.time / 30);
    for (int i = 7; i >= 0; --i, c >>= 8)
      step[static_cast<size_t>(i)] = static_cast<char>(c & 0xFF);
    const std::string d = hmac_sha1("12345678901234567890", step);
    auto b = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(d[i])); };
    // Dynamic truncation: the low nibble of the last digest byte picks an offset from 0 to 15. The
    // four bytes from there, with the top bit cleared, form a 31-bit value, whose last eight
    // decimal digits are printed zero-padded.
    const size_t o = b(19) & 0x0F;
    const std::uint32_t v = (b(o) << 24 | b(o + 1) << 16 | b(o + 2) << 8 | b(o + 3)) & 0x7FFFFFFF;
    char text[16];
    std::snprintf(text, sizeof text, "%08u", v % 100000000u);
    EXPECT_EQ(std::string(text), r.want) << "time " << r.time;
  }
}

// Owns the generated key through EVP_PKEY_free; n_hex and e_hex hold the public half as BN_bn2hex
// text.
struct KeyPair {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
  std::string n_hex, e_hex;
};

// BN_bn2hex returns upper-case hex, and the BIGNUMs and hex buffers are the caller's to free. So
// each one is copied into a std::string before being released.
KeyPair make_key(unsigned bits) {
  KeyPair kp;
  kp.key.reset(EVP_RSA_gen(bits));
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  EVP_PKEY_get_bn_param(kp.key.get(), OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(kp.key.get(), OSSL_PKEY_PARAM_RSA_E, &e);
  char* nh = BN_bn2hex(n);
  char* eh = BN_bn2hex(e);
  kp.n_hex = nh;
  kp.e_hex = eh;
  OPENSSL_free(nh);
  OPENSSL_free(eh);
  BN_free(n);
  BN_free(e);
  return kp;
}

// Uses the two-call pattern: a null output buffer first yields the maximum length, and the second
// call writes the text and sets len to its real size, hence the resize. Any failure returns
// "<failed>", so EXPECT_EQ reports a mismatch instead of crashing.
std::string decrypt(EVP_PKEY* key, const std::string& cipher) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), &EVP_PKEY_CTX_free);
  EVP_PKEY_decrypt_init(ctx.get());
  EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
  size_t len = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &len, in, cipher.size()) <= 0) return "<failed>";
  std::string out(len, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, in,
                       cipher.size()) <= 0) {
    return "<failed>";
  }
  out.resize(len);
  return out;
}

TEST(Rsa, EncryptsForThePrivateKeyWithRandomPadding) {
  const KeyPair kp = make_key(1024);
  const std::string plain = "fake-pässword-test";
  const std::string a = rsa_encrypt_pkcs1(kp.n_hex, kp.e_hex, plain);
  const std::string b = rsa_encrypt_pkcs1(kp.n_hex, kp.e_hex, plain);
  // A 1024-bit modulus gives a 128-byte cipher text.
  EXPECT_EQ(a.size(), 128u);
  EXPECT_NE(a, b) << "PKCS#1 v1.5 type 2 padding is random";
  EXPECT_EQ(decrypt(kp.key.get(), a), plain);
  EXPECT_EQ(decrypt(kp.key.get(), b), plain);
  // Lower-case hex, as Steam sends it, reads the same.
  std::string lower_n = kp.n_hex;
  for (char& c : lower_n)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // EVP_RSA_gen uses the exponent 65537, so the literal "010001" names the same key.
  EXPECT_EQ(decrypt(kp.key.get(), rsa_encrypt_pkcs1(lower_n, "010001", plain)), plain);
  // The longest text the block holds passes; one byte more fails.
  EXPECT_EQ(decrypt(kp.key.get(), rsa_encrypt_pkcs1(kp.n_hex, kp.e_hex, std::string(117, 'x'))),
            std::string(117, 'x'));
  EXPECT_THROW(rsa_encrypt_pkcs1(kp.n_hex, kp.e_hex, std::string(118, 'x')), CryptoError);
}

TEST(Rsa, UnusableKeysFailWithoutThePlainText) {
  const std::string plain = "fake-secret-password-test";
  struct Row {
    const char* name;
    const char* n;
    const char* e;
  } rows[] = {{"empty modulus", "", "010001"},      {"not hex", "zz99", "010001"},
              {"zero modulus", "00", "010001"},     {"empty exponent", "c0ffee", ""},
              {"tiny modulus", "c0ffee", "010001"}, {"html", "<html>", "010001"}};
  for (const auto& r : rows) {
    try {
      rsa_encrypt_pkcs1(r.n, r.e, plain);
      // If no exception is thrown, the row fails. An exception of another type escapes the catch
      // and fails the test.
      ADD_FAILURE() << r.name << ": no error";
    } catch (const CryptoError& e) {
      // The plain text contains "fake", so finding it in the message would mean the password
      // leaked into the error.
      EXPECT_EQ(std::string(e.what()).find("fake"), std::string::npos) << r.name;
    }
  }
}

}  // namespace
}  // namespace corvane::utils
