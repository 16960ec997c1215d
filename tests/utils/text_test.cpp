/*
 * Checks the shared text, number and JSON helpers: strict number parsing, bounded JSON nesting,
 * escaping of control characters, template filling, cutting on character boundaries, secret
 * masking, blacklist matching and independence from the locale. Table-driven tests stream each
 * row's name into its expectation, so a failure names the case. The last test runs its checks
 * under a comma-decimal locale set up by a macro.
 */
#include "utils/text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "config.h"
#include "core/database.h"
#include "net/masking.h"
#include "support/comma_locale.h"
#include "utils/json_read.h"
#include "utils/numfmt.h"

namespace corvane::utils {
namespace {

// The table fixes one grammar: blanks around the number are allowed, with at most one sign, a dot
// decimal and an optional exponent. Trailing text, inf and nan are rejected.
TEST(NumberFromText, OneRuleForEveryReader) {
  struct Row {
    const char* name;
    const char* text;
    std::optional<double> want;
  } rows[] = {
      {"plain", "12.5", 12.5},
      {"blanks around", " \t12.5\n", 12.5},
      {"one plus", "+3", 3.0},
      {"minus", "-3", -3.0},
      {"exponent", "1e3", 1000.0},
      {"plus then minus", "+-5", std::nullopt},
      {"two pluses", "++5", std::nullopt},
      {"comma decimal", "12,5", std::nullopt},
      {"trailing text", "12abc", std::nullopt},
      {"empty", "", std::nullopt},
      {"only plus", "+", std::nullopt},
      {"infinity", "inf", std::nullopt},
      {"nan", "nan", std::nullopt},
  };
  for (const auto& r : rows)
    EXPECT_EQ(number_from_text(r.text), r.want) << r.name;
  // Integers follow the same sign rule, and a fraction is rejected rather than truncated.
  EXPECT_EQ(int_from_text("+-5"), std::nullopt);
  EXPECT_EQ(int_from_text(" 42 "), 42);
  EXPECT_EQ(int_from_text("4.5"), std::nullopt);
}

TEST(JsonRead, FlagsAreNotNumbersAndDepthIsBounded) {
  // Booleans never become numbers, while a string holding a number does.
  EXPECT_EQ(json_number(true), std::nullopt) << "a price of true is no price";
  EXPECT_EQ(json_number(false), std::nullopt);
  EXPECT_EQ(json_number("7.25"), 7.25);
  EXPECT_EQ(json_number(3), 3.0);
  EXPECT_EQ(json_number(nullptr), std::nullopt);

  // A hundred thousand opening brackets exceed MAX_JSON_DEPTH, and the parse must fail without
  // overflowing the stack.
  std::string deep(100'000, '[');
  EXPECT_FALSE(parse_json(deep)) << "deep nesting is unreadable, not a crash";
  // Nesting of exactly MAX_JSON_DEPTH must still parse, so the bound is inclusive.
  std::string ok = std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']');
  EXPECT_TRUE(parse_json(ok));
  // Brackets inside a string value add no depth.
  EXPECT_TRUE(parse_json(R"({"a":"[[[[[[[[[[[["})", 3)) << "brackets inside text do not count";
  EXPECT_FALSE(parse_json("{not json"));
}

TEST(Text, OutsideTextCannotForgeALine) {
  // Newline, carriage return, tab and ESC become visible escapes, so outside text cannot split or
  // colour a log line.
  EXPECT_EQ(escape_control("bad\nkey\r\tx\x1b[31m"), "bad\\nkey\\r\\tx\\x1b[31m");
  // NEL is the two bytes C2 85, and it comes out as the single escape \x85.
  EXPECT_EQ(escape_control("NEL\xC2\x85"
                           "end"),
            "NEL\\x85end");
  // Non-ASCII letters and the pipe pass through untouched.
  EXPECT_EQ(escape_control("Привет | ok"), "Привет | ok");
}

TEST(Text, OneTemplateFillerHandsEachPlaceholderItsNameAndSpec) {
  // The value shows what the filler asked for, so a lost or swapped spec shows in the output.
  const PlaceholderValue echo =
      [](std::string_view name,
         std::optional<std::string_view> spec) -> std::optional<std::string> {
    if (name == "none") return std::nullopt;
    // The spec is shown after a pipe, so an absent spec ("{x}" gives "<x>") differs from an empty
    // one ("{x:}" gives "<x|>").
    return "<" + std::string(name) + (spec ? "|" + std::string(*spec) : "") + ">";
  };
  struct Row {
    const char* name;
    const char* tmpl;
    std::optional<std::string> want;
  } rows[] = {
      {"plain", "a {x} b", "a <x> b"},
      {"with spec", "${price:.2f}", "$<price|.2f>"},
      {"empty spec is still a spec", "{x:}", "<x|>"},
      {"spec may hold a colon", "{x:%H:%M}", "<x|%H:%M>"},
      {"doubled braces are literal", "{{x}} = {x}", "{x} = <x>"},
      {"inserted text is not read again", "{x}{y}", "<x><y>"},
      {"no placeholders", "Привет", "Привет"},
      {"value missing", "a {none}", std::nullopt},
      {"lone open brace", "a {x", std::nullopt},
      {"lone close brace", "a} {x}", std::nullopt},
      {"empty braces", "{} {x}", std::nullopt},
      {"numeric name", "{0}", std::nullopt},
      {"spaces in the name", "{ x }", std::nullopt},
  };
  // Every malformed or unfilled row expects nullopt for the whole template, never partial output.
  for (const auto& r : rows)
    EXPECT_EQ(fill_template(r.tmpl, echo), r.want) << r.name;
  // The value contains braces, which shows that inserted text is not scanned again.
  const PlaceholderValue braces = [](std::string_view, std::optional<std::string_view>) {
    return std::optional<std::string>("{y}");
  };
  EXPECT_EQ(fill_template("{x}", braces), "{y}") << "a value with braces stays as it is";
}

TEST(Text, CutsOnCharacterBoundaries) {
  // The count is in characters, not bytes: three Cyrillic letters are six bytes.
  EXPECT_EQ(first_chars("Привет", 3), "При");
  // The limit includes the "...", so 6 keeps three characters plus three dots. Text within the
  // limit is returned as it is.
  EXPECT_EQ(shorten("abcdefghij", 6), "abc...");
  EXPECT_EQ(shorten("abc", 6), "abc");
  EXPECT_EQ(shorten("ПриветМир", 6), "При...");
  // Each invalid byte becomes U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(valid_utf8("ok\xff\xfe!"), "ok\xEF\xBF\xBD\xEF\xBF\xBD!");
  EXPECT_EQ(valid_utf8("Привет"), "Привет");
  // Surrounding blanks and every trailing slash are removed.
  EXPECT_EQ(without_trailing_slashes(" http://h/api// "), "http://h/api");
}

TEST(Masking, WholeSecretsBeforeTheQueryAndOneMinimumLength) {
  // The secret is masked both in the query and later in the line.
  EXPECT_EQ(net::mask_secrets("GET /x?key=abcdef123 echo abcdef123", {"abcdef123"}),
            "GET /x?key=*** echo ***");
  EXPECT_EQ(net::mask_secrets("a b c", {"b"}), "a b c") << "too short to be a key";
  // The token after "bot" up to the next slash is masked.
  EXPECT_EQ(net::mask_url("https://api/bot123:AAx/sendMessage"), "https://api/bot***/sendMessage");
}

TEST(Blacklist, OneMatcherWithUnicodeCase) {
  EXPECT_TRUE(config::is_blacklisted("Sticker | Foo"));
  EXPECT_TRUE(
      config::is_blacklisted("Chroma Case \xE2\x84\xAA"
                             "ey"))  // Kelvin sign: U+212A
      << "the Kelvin sign lower-cases to k";
  EXPECT_TRUE(config::is_blacklisted("Operation Passport"));
  EXPECT_FALSE(config::is_blacklisted("AK-47 | Redline (Field-Tested)"));
}

TEST(Locale, MoneyAndNumberFormsIgnoreACommaDecimalLocale) {
  // The macro installs a comma-decimal locale for the scope named loc. Each check below would fail
  // if it followed that locale.
  CORVANE_UNDER_COMMA_LOCALE(loc);
  // The double nearest 2.675 lies just below it, so it rounds down.
  EXPECT_EQ(core::round2(2.675), 2.67);
  EXPECT_EQ(core::round2(12.345), 12.35) << "12.345 is really 12.3450000000000006";
  EXPECT_EQ(core::round2(19.999), 20.0);
  EXPECT_EQ(format_number(12.5), "12.5");
  EXPECT_EQ(number_from_text("12.5"), 12.5);
  // The trailing "# note" is ignored, and the fallback 1.0 is not used.
  EXPECT_EQ(config::parse_float_value("0.5 # note", 1.0), 0.5);
  EXPECT_EQ(json_number("3.25"), 3.25);
  EXPECT_EQ(parse_json("[1.5]")->at(0).get<double>(), 1.5);
}

}  // namespace
}  // namespace corvane::utils
