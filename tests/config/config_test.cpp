/*
 * Tests the reading of settings from environment variables and .env files. Number parsing ignores
 * comments and falls back to defaults, and intervals are bounded. Service addresses are checked
 * before keys are sent to them, and DRY_RUN spellings are recognised. The .env tests cover
 * parsing, loading under the existing environment, and rewriting that keeps every unedited line.
 * Also tested: redaction of credentials in text, normalisation of item names, and the fixed fee,
 * delivery-window and blacklist tables.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>

#include "config.h"
#include "support/temp_dir.h"

namespace corvane::config {
namespace {

namespace fs = std::filesystem;

// Gives load_config a lookup backed by a map instead of the process environment, so the tests do
// not depend on each other's variables. A key that is absent yields nullopt.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view key) -> std::optional<std::string> {
    auto it = vars.find(std::string(key));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Blanks and a trailing "#" comment are removed first; the rest must be a whole finite number or
// the fallback 10.0 is used. For example "12.5#x" gives 12.5, but "5x" and "nan" give 10.0.
TEST(ConfigNumbers, CommentTolerantReading) {
  struct Row {
    const char* name;
    std::optional<std::string> raw;
    double want;
  };
  const Row float_rows[] = {
      {"plain", "7", 7.0},
      {"comment after blanks", "10   # test", 10.0},
      {"comment glued", "12.5#x", 12.5},
      {"padded", "  3.25  ", 3.25},
      {"plus sign", "+4", 4.0},
      {"unset", std::nullopt, 10.0},
      {"empty", "", 10.0},
      {"only comment", "# nothing", 10.0},
      {"letters", "abc", 10.0},
      {"trailing junk", "5x", 10.0},
      {"not finite", "nan", 10.0},
  };
  for (const auto& r : float_rows) {
    // The view points into the row, which lives for the whole loop iteration.
    std::optional<std::string_view> raw;
    if (r.raw) raw = *r.raw;
    EXPECT_DOUBLE_EQ(parse_float_value(raw, 10.0), r.want) << r.name;
  }

  // The whole-number reader refuses "45.0" and values past the int range, falling back to 30. A
  // negative value passes here; the lower bounds are applied later, in load_config.
  const struct {
    const char* name;
    const char* raw;
    int want;
  } int_rows[] = {
      {"plain", "45", 45},
      {"comment", "45 # sales", 45},
      {"fraction, whole-number key", "45.0", 30},
      {"letters", "many", 30},
      {"empty", "", 30},
      {"negative", "-2", -2},
      {"overflow", "99999999999", 30},
  };
  for (const auto& r : int_rows)
    EXPECT_EQ(parse_int_value(r.raw, 30), r.want) << r.name;
}

TEST(ConfigLoad, DefaultsWhenNothingIsSet) {
  const Config c = load_config(env_of({}));
  EXPECT_DOUBLE_EQ(c.MIN_PROFIT_PCT, 10.0);
  EXPECT_EQ(c.MIN_VOLUME, 30);
  EXPECT_DOUBLE_EQ(c.MAX_BUY_PRICE, 20.0);
  EXPECT_DOUBLE_EQ(c.MIN_BUY_PRICE, 2.0);
  EXPECT_DOUBLE_EQ(c.MAX_PRICE_VOLATILITY, 20.0);
  EXPECT_DOUBLE_EQ(c.PRICE_DROP_PCT, 0.5);
  EXPECT_EQ(c.PRICE_DROP_INTERVAL, 24);
  EXPECT_EQ(c.SCAN_INTERVAL, 15);
  EXPECT_EQ(c.MAX_BUYS_PER_CYCLE, 10);
  EXPECT_TRUE(c.DRY_RUN);  // a new user never trades real money by accident
  // An unset CSFLOAT key is an empty optional, while an unset WAXPEER key is an empty string: the
  // two fields are checked in different ways.
  EXPECT_FALSE(c.CSFLOAT_API_KEY.has_value());
  EXPECT_TRUE(c.WAXPEER_API_KEY.empty());
  EXPECT_EQ(c.MAFILE_PATH, "./account.maFile");
  EXPECT_EQ(c.CSFLOAT_API_URL, "https://csfloat.com/api/v1");
  EXPECT_EQ(c.MARKETCSGO_API_URL, "https://market.csgo.com/api/v2");
}

TEST(ConfigLoad, ScanIntervalComesFromTheMinutesKeyOnly) {
  // SCAN_INTERVAL alone is ignored and the default 15 stays.
  EXPECT_EQ(load_config(env_of({{"SCAN_INTERVAL", "3"}})).SCAN_INTERVAL, 15);
  EXPECT_EQ(load_config(env_of({{"SCAN_INTERVAL_MINUTES", "3"}})).SCAN_INTERVAL, 3);
}

// Keys travel to these addresses: https:// anywhere, plain http:// only to this machine.
TEST(ConfigLoad, ServiceAddressesMustNotCarryKeysInClearText) {
  const struct {
    const char* url;
    bool ok;
  } rows[] = {
      {"https://csfloat.com/api/v1", true},
      {"HTTPS://csfloat.com/api/v1", true},
      {"http://127.0.0.1:8080/api/v1", true},
      {"http://localhost:8080", true},
      {"http://csfloat.com/api/v1", false},
      {"http://127.0.0.1.example.com", false},
      {"ftp://csfloat.com", false},
      {"csfloat.com/api/v1", false},
      {"https://", false},
  };
  for (const auto& r : rows) {
    const Config c = load_config(env_of({{"CSFLOAT_API_URL", r.url}}));
    const auto problems = address_problems(c);
    EXPECT_EQ(problems.empty(), r.ok) << r.url;
    if (!r.ok && !problems.empty()) {
      // Each problem text starts with the offending key, so the user can see which setting to
      // change.
      EXPECT_TRUE(problems.front().starts_with("CSFLOAT_API_URL=")) << problems.front();
    }
  }
  // A default-built Config holds the real services' https addresses and must raise no problem.
  EXPECT_TRUE(address_problems(Config{}).empty()) << "the real services' defaults";
}

// A period past thirty days is cut to thirty days: counted in nanoseconds it would overflow and
// run its job back to back.
TEST(ConfigLoad, IntervalsPastThirtyDaysAreCutToThirtyDays) {
  // The scan interval is in minutes and the price-drop interval in hours: 43200 minutes and 720
  // hours are both thirty days. 153722868 minutes is just past the largest signed 64-bit count of
  // nanoseconds.
  const struct {
    const char* name;
    const char* raw;
    int scan;
    int drop;
  } rows[] = {
      {"far past", "153722868", 43200, 720},
      {"just past", "43201", 43200, 720},
      {"at the edge", "720", 720, 720},
  };
  for (const auto& r : rows) {
    const Config c =
        load_config(env_of({{"SCAN_INTERVAL_MINUTES", r.raw}, {"PRICE_DROP_INTERVAL", r.raw}}));
    EXPECT_EQ(c.SCAN_INTERVAL, r.scan) << r.name;
    EXPECT_EQ(c.PRICE_DROP_INTERVAL, r.drop) << r.name;
  }
}

// A period of 0 would run cycles back to back and make every listing stale on every pass.
TEST(ConfigLoad, IntervalsBelowOneTakeTheDefault) {
  // 1 is the smallest accepted value. Zero, negative and fractional values fall back to the
  // defaults 15 and 24, even with a comment after them.
  const struct {
    const char* name;
    const char* raw;
    int scan;
    int drop;
  } rows[] = {
      {"zero", "0", 15, 24},       {"zero with a comment", "0   # back to back", 15, 24},
      {"negative", "-5", 15, 24},  {"one", "1", 1, 1},
      {"fraction", "2.5", 15, 24},
  };
  for (const auto& r : rows) {
    const Config c =
        load_config(env_of({{"SCAN_INTERVAL_MINUTES", r.raw}, {"PRICE_DROP_INTERVAL", r.raw}}));
    EXPECT_EQ(c.SCAN_INTERVAL, r.scan) << r.name;
    EXPECT_EQ(c.PRICE_DROP_INTERVAL, r.drop) << r.name;
  }
}

// Text keys keep "#" and everything after it. An empty TELEGRAM_CHAT_ID is still present, not
// unset. Only the URL loses its trailing slash.
TEST(ConfigLoad, TextKeysAreTakenAsTheyStand) {
  const Config c = load_config(env_of({{"CSFLOAT_API_KEY", "abc # not a comment"},
                                       {"TELEGRAM_CHAT_ID", ""},
                                       {"WAXPEER_API_URL", "http://127.0.0.1:8080/"}}));
  ASSERT_TRUE(c.CSFLOAT_API_KEY.has_value());
  EXPECT_EQ(c.CSFLOAT_API_KEY->reveal(), "abc # not a comment");
  // Formatting a Secret prints "***", so a key placed in a log message stays masked.
  EXPECT_EQ(fmt::format("{}", *c.CSFLOAT_API_KEY), "***");
  ASSERT_TRUE(c.TELEGRAM_CHAT_ID.has_value());
  EXPECT_EQ(*c.TELEGRAM_CHAT_ID, "");
  EXPECT_EQ(c.WAXPEER_API_URL, "http://127.0.0.1:8080");
}

TEST(ConfigLoad, DryRunSpellings) {
  // Recognised words are matched in any case and with blanks trimmed. Any other value, "2" and
  // empty included, keeps DRY_RUN true and is recorded in dry_run_unrecognised.
  const struct {
    const char* raw;
    bool want;
    bool unrecognised;
  } rows[] = {
      {"true", true, false}, {"FALSE", false, false}, {"0", false, false}, {"1", true, false},
      {"Yes", true, false},  {"no", false, false},    {"ON", true, false}, {" off ", false, false},
      {"nope", true, true},  {"", true, true},        {"2", true, true},
  };
  for (const auto& r : rows) {
    const Config c = load_config(env_of({{"DRY_RUN", r.raw}}));
    EXPECT_EQ(c.DRY_RUN, r.want) << "DRY_RUN=" << r.raw;
    EXPECT_EQ(c.dry_run_unrecognised.has_value(), r.unrecognised) << "DRY_RUN=" << r.raw;
  }
}

TEST(Dotenv, ParsesLinesAndSkipsMalformedOnes) {
  // The value keeps an inline "# test", because numbers strip comments later and text keys keep
  // them. Blanks around keys and values, an "export " prefix, matching double quotes and a CR at
  // the line end are all removed. Skipped lines are counted from 1, so 7 and 8 are "no equals
  // sign" and "=no key".
  const auto f = parse_dotenv(
      "# comment\n"
      "\n"
      "MIN_PROFIT_PCT=7   # test\n"
      "  TELEGRAM_TOKEN = 123:abc=def  \n"
      "export DRY_RUN=false\n"
      "QUOTED=\"two words\"\n"
      "no equals sign\n"
      "=no key\n"
      "EMPTY=\r\n");
  std::vector<std::pair<std::string, std::string>> want{
      {"MIN_PROFIT_PCT", "7   # test"},
      {"TELEGRAM_TOKEN", "123:abc=def"},
      {"DRY_RUN", "false"},
      {"QUOTED", "two words"},
      {"EMPTY", ""},
  };
  EXPECT_EQ(f.entries, want);
  EXPECT_EQ(f.skipped_lines, (std::vector<int>{7, 8}));
}

// The one reader of both processes: the panel rewrites .env from what this returns.
TEST(Dotenv, LaterDuplicateWinsInThePlaceOfTheFirst) {
  // The second A takes the place of the first in the list. Quotes are removed only when the value
  // starts and ends with the same quote mark, so C and D keep theirs as typed, and '' gives an
  // empty value.
  const auto f = parse_dotenv(
      "A=first\n"
      "B='single'\n"
      "A=\"second\"\n"
      "C=\"unmatched'\n"
      "D=\"\n"
      "E=''\n");
  std::vector<std::pair<std::string, std::string>> want{
      {"A", "second"}, {"B", "single"}, {"C", "\"unmatched'"}, {"D", "\""}, {"E", ""}};
  EXPECT_EQ(f.entries, want);
}

TEST(Dotenv, OnlyARegularFileIsRead) {
  test::TempDir dir;
  // A FIFO and a directory are the two kinds of file that are not regular files: each must yield
  // no entries and an error naming the reason.
  ASSERT_EQ(::mkfifo((dir / "fifo.env").c_str(), 0600), 0);
  fs::create_directory(dir / "dir.env");
  for (const char* name : {"fifo.env", "dir.env"}) {
    // A FIFO without a writer would block a plain open for ever.
    const auto f = read_dotenv(dir / name);
    EXPECT_TRUE(f.entries.empty()) << name;
    EXPECT_NE(f.error.find("не обычный файл"), std::string::npos) << name << ": " << f.error;
  }
  // A missing file gives no entries and an empty error, so a missing .env is not an error.
  const auto missing = read_dotenv(dir / "missing.env");
  EXPECT_TRUE(missing.entries.empty());
  EXPECT_TRUE(missing.error.empty()) << "a missing file is no error";
}

// Variables already in the environment keep their values. For keys set only in the file, the later
// duplicate wins, as in parse_dotenv. Both variables are removed afterwards so that no other test
// sees them.
TEST(Dotenv, EnvironmentWinsOverTheFile) {
  test::TempDir dir;
  test::write_file(dir / ".env",
                   "CORVANE_T_SET=from_file\nCORVANE_T_NEW=from_file\nCORVANE_T_NEW=later\n");
  ::setenv("CORVANE_T_SET", "from_env", 1);
  ::unsetenv("CORVANE_T_NEW");
  load_dotenv(dir / ".env");
  EXPECT_STREQ(std::getenv("CORVANE_T_SET"), "from_env");
  EXPECT_STREQ(std::getenv("CORVANE_T_NEW"), "later");
  ::unsetenv("CORVANE_T_SET");
  ::unsetenv("CORVANE_T_NEW");

  EXPECT_TRUE(load_dotenv(dir / "missing.env").entries.empty());
}

TEST(Dotenv, RewriteKeepsEveryLineNobodyEdits) {
  test::TempDir dir;
  const auto env = dir / ".env";
  test::write_file(env,
                   "# keys for the robot\r\n"
                   "CSFLOAT_API_KEY=old\n"
                   "\n"
                   "MY_OWN_NOTE=keep me\n"
                   "not a line\n"
                   "export STEAM_PASSWORD=first\n"
                   "STEAM_PASSWORD=second\n");
  // The update holds TELEGRAM_TOKEN twice, and only the later value is written. Keys not yet in
  // the file are added at the end, in the order given.
  write_dotenv(env, {{"STEAM_PASSWORD", "new pass"},
                     {"CSFLOAT_API_KEY", "k2"},
                     {"TELEGRAM_TOKEN", " spaced "},
                     {"QUOTED", "\"as typed\""},
                     {"TELEGRAM_TOKEN", "later wins"}});
  // The CR LF on the first line becomes LF, and "not a line" stays. Of the two STEAM_PASSWORD
  // lines, only the later one, the one a reader would take, gets the new value. A value with its
  // own double quotes is written inside single quotes.
  EXPECT_EQ(test::read_file(env),
            "# keys for the robot\n"
            "CSFLOAT_API_KEY=k2\n"
            "\n"
            "MY_OWN_NOTE=keep me\n"
            "not a line\n"
            "export STEAM_PASSWORD=first\n"
            "STEAM_PASSWORD=new pass\n"
            "TELEGRAM_TOKEN=later wins\n"
            "QUOTED='\"as typed\"'\n");
  // The rewritten file is readable and writable by its owner only, because it holds passwords and
  // keys.
  EXPECT_EQ(std::filesystem::status(env).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // What the reader gives back is what was written, quotes and spaces included.
  write_dotenv(env, {{"A", " x "}, {"B", "'y'"}, {"C", ""}});
  const auto back = read_dotenv(env);
  auto value = [&](const std::string& key) {
    for (const auto& [k, v] : back.entries)
      if (k == key) return v;
    return std::string("<absent>");
  };
  EXPECT_EQ(value("A"), " x ");
  EXPECT_EQ(value("B"), "'y'");
  EXPECT_EQ(value("C"), "");
  EXPECT_EQ(value("MY_OWN_NOTE"), "keep me");
}

TEST(Dotenv, RewriteRefusesWhatWouldCorruptTheFile) {
  test::TempDir dir;
  const auto env = dir / ".env";
  test::write_file(env, "A=1\n");
  const struct {
    const char* name;
    std::string key, value;
  } rows[] = {
      {"line break smuggles a key", "CSFLOAT_API_KEY", "x\nDRY_RUN=false"},
      {"carriage return", "A", "x\r"},
      {"key with a space", "BAD KEY", "x"},
      {"key with an equals sign", "A=B", "x"},
      {"empty key", "", "x"},
  };
  for (const auto& r : rows) {
    // Each bad key or value must throw before anything is written, so the file still reads "A=1"
    // after every row.
    EXPECT_THROW(write_dotenv(env, {{r.key, r.value}}), std::invalid_argument) << r.name;
    EXPECT_EQ(test::read_file(env), "A=1\n") << r.name;
  }
}

// Any name ending in key, api or token, in any case and inside longer names such as api_key, has
// its value after "=" replaced by "***". An empty value and "key = value" with spaces are left
// unchanged.
TEST(Redact, MasksCredentialsOnly) {
  const struct {
    const char* name;
    const char* in;
    const char* want;
  } rows[] = {
      {"query key", "https://x/api/v2/items?key=SECRET&page=2",
       "https://x/api/v2/items?key=***&page=2"},
      {"several and any case", "GET /v1/user?API=abc&Token=t0k&Key=k1 done",
       "GET /v1/user?API=***&Token=***&Key=*** done"},
      {"inside quotes", "error: 'url?api=xyz' and \"token=qq\"",
       "error: 'url?api=***' and \"token=***\""},
      {"word inside a longer name", "api_key=zz", "api_key=***"},
      {"nothing to mask", "plain text key = value", "plain text key = value"},
      {"empty value", "key=&x=1", "key=&x=1"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(redact(r.in), r.want) << r.name;
}

TEST(NormalizeName, CollapsesEveryKindOfWhiteSpace) {
  const std::string want = "AK-47 | Redline (Field-Tested)";
  // Every run of white space becomes one plain space, and the ends are trimmed. This covers the
  // no-break, thin and ideographic spaces, tabs, newlines, vertical tabs and the ASCII separators
  // 0x1C to 0x1F.
  EXPECT_EQ(normalize_name("AK-47 | Redline (Field-Tested)"), want);
  EXPECT_EQ(normalize_name("AK-47\u00a0| Redline (Field-Tested)"), want);
  EXPECT_EQ(normalize_name("AK-47  |\tRedline (Field-Tested) "), want);
  EXPECT_EQ(normalize_name(" AK-47\u2009|\u3000Redline\n(Field-Tested)"), want);
  // ASCII separators that are no blank are white space all the same.
  EXPECT_EQ(normalize_name("AK-47\x1c|\x1fRedline\v(Field-Tested)"), want);
  EXPECT_EQ(normalize_name(""), "");
  EXPECT_EQ(normalize_name(" \u00a0 "), "");
}

TEST(NormalizeName, BringsTextToNfc) {
  // "é" written as e + combining acute becomes the single code point.
  EXPECT_EQ(normalize_name("Cafe\u0301 Noir"), "Caf\u00e9 Noir");
  EXPECT_EQ(normalize_name("StatTrak\u2122 AWP"), "StatTrak\u2122 AWP");
  // Invalid UTF-8 is compared as it is rather than dropped.
  EXPECT_EQ(normalize_name("a\xff  b"), "a\xff b");
}

TEST(FixedTables, FeesWindowsAndBlacklist) {
  // The second argument is the fallback. Known markets ignore it, so steam stays 0.13 even with 0,
  // and an unknown market gets the fallback.
  EXPECT_DOUBLE_EQ(fee_of("csfloat", 0.13), 0.02);
  EXPECT_DOUBLE_EQ(fee_of("steam", 0), 0.13);
  EXPECT_DOUBLE_EQ(fee_of("unknown", 0.13), 0.13);
  // Any market other than csfloat gets the common window of 30.
  EXPECT_EQ(delivery_window_of("csfloat"), 360);
  EXPECT_EQ(delivery_window_of("other"), 30);
  EXPECT_EQ(BLACKLIST_KEYWORDS.size(), 32u);
  // Plain substring, no word boundaries.
  EXPECT_TRUE(is_blacklisted("AK-47 | Pink DDPAT (Field-Tested)"));
  EXPECT_TRUE(is_blacklisted("Operation Passport"));
  EXPECT_TRUE(is_blacklisted("sticker | foo"));
  EXPECT_FALSE(is_blacklisted("AK-47 | Redline (Field-Tested)"));
}

}  // namespace
}  // namespace corvane::config
