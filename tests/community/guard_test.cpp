/*
 * Checks the Steam Guard helpers: five-character one-time codes from a Base64 shared secret and a
 * Unix time, confirmation keys from the identity secret, device ids from a Steam id, reading
 * secrets from an maFile, and the command that prints the current code. A code depends only on the
 * 30-second step, so times inside one step agree. The clock overloads add a signed offset in
 * seconds before the step is chosen. Each maFile failure shown carries a message that names the
 * field or file problem, and the maFile and command tests check by search that no part of the bad
 * secret value appears in it.
 */
#include "community/guard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "bot/guard_code.h"
#include "community/exceptions.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "utils/fileio.h"

namespace corvane::community {
namespace {

using utils::Secret;

// base64("12345678901234567890"), the key of the RFC 6238 SHA-1 rows.
const Secret RFC_SECRET("MTKlGAZ3Fxn1QOGcFcD3Esf1MCO=");
// base64("fake-shared-secret-test!") and base64("fake-identity-secret-test").
const Secret SHARED("ZmVySH5xhLIgAPHbb4UlceB0BSHai8Qj");
const Secret IDENTITY("ZmXeAS4oGUOwoVl1jU0sJBAzJYEaqBZdwY==");

// Expected codes computed outside this code base (HMAC-SHA1 of the time step, the digest
// offset noted per row, base-26 digits lowest first).
TEST(OneTimeCode, MatchesIndependentComputation) {
  // Each row pairs a secret and a time in seconds with the code wanted. The rows cover both ends
  // of one step, the next step, the second before it, and a time past 32 bits.
  struct Row {
    const char* name;
    const Secret& secret;
    std::int64_t time;
    const char* want;
  } rows[] = {
      {"rfc 59 (offset 11)", RFC_SECRET, 59, "PV9M4"},
      {"rfc 1111111109 (offset 4)", RFC_SECRET, 1111111109, "PY4YB"},
      {"rfc 1111111111 (offset 13)", RFC_SECRET, 1111111111, "5PP3V"},
      {"rfc 1234567890 (offset 3)", RFC_SECRET, 1234567890, "VHHQY"},
      {"rfc 2000000000 (offset 15)", RFC_SECRET, 2000000000, "9N776"},
      {"rfc 20000000000 (past 32 bits)", RFC_SECRET, 20000000000, "R5DMB"},
      {"fake step start (offset 12)", SHARED, 1800000000, "HK78D"},
      {"fake step end", SHARED, 1800000029, "HK78D"},
      {"fake next step (offset 0)", SHARED, 1800000030, "877TQ"},
      {"fake second before", SHARED, 1799999999, "NFHD4"},
      {"fake offset 15", SHARED, 1800000390, "WMJKG"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(generate_one_time_code(r.secret, r.time), r.want) << r.name;
}

// The clock stands at 1 800 000 029.999 s, and the fraction is dropped, so this is still the step
// starting at 1 800 000 000 and gives HK78D. An offset of +1 lands on 1 800 000 030, the next
// step. One more millisecond does the same, and −31 from there reaches 1 799 999 999, the step
// before.
TEST(OneTimeCode, ReadsTheInjectedClockWithOffset) {
  test::ManualClock clock(utils::TimePoint(std::chrono::milliseconds(1'800'000'029'999)));
  EXPECT_EQ(generate_one_time_code(SHARED, clock), "HK78D") << "fraction truncated";
  EXPECT_EQ(generate_one_time_code(SHARED, clock, 1), "877TQ") << "Steam a second ahead";
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(generate_one_time_code(SHARED, clock), "877TQ");
  EXPECT_EQ(generate_one_time_code(SHARED, clock, -31), "NFHD4");
}

// Over 3000 consecutive steps every code has five characters from this 26-character alphabet. More
// than 2900 distinct codes show that the steps do not collapse onto a few values.
TEST(OneTimeCode, AlwaysFiveAlphabetCharacters) {
  const std::string alphabet = "23456789BCDFGHJKMNPQRTVWXY";
  std::set<std::string> seen;
  for (std::int64_t step = 0; step < 3000; ++step) {
    const std::string code = generate_one_time_code(SHARED, 1'700'000'000 + step * 30);
    ASSERT_EQ(code.size(), 5u) << "step " << step;
    for (char c : code)
      ASSERT_NE(alphabet.find(c), std::string::npos) << code;
    seen.insert(code);
  }
  EXPECT_GT(seen.size(), 2900u);
}

// Each bad secret must raise GuardError with exactly this message; reaching ADD_FAILURE means the
// call returned a code instead.
TEST(OneTimeCode, SecretsThatAreNotBase64Fail) {
  struct Row {
    const char* name;
    const char* secret;
  } rows[] = {{"missing padding", "ZmFrZS1zaGFyZWQtc2VjcmV0LXRlc3Q"},
              {"foreign character", "fake*secret*test"},
              {"lone character", "ZmFrZ"}};
  for (const auto& r : rows) {
    try {
      generate_one_time_code(Secret(r.secret), 1800000000);
      ADD_FAILURE() << r.name;
    } catch (const GuardError& e) {
      EXPECT_EQ(std::string(e.what()), "shared_secret is not valid Base64") << r.name;
    }
  }
  EXPECT_EQ(generate_one_time_code(Secret(""), 1800000000).size(), 5u) << "empty key is a key";
}

// The key changes with both the tag and the time. One missing padding character is tolerated, but
// with all padding gone the secret is refused. A tag containing non-ASCII bytes also raises
// GuardError.
TEST(ConfirmationKey, MatchesIndependentComputation) {
  EXPECT_EQ(generate_confirmation_key(IDENTITY, "conf", 1800000000).reveal(),
            "bHm5fwxjoPRswsW8ZDeCOaT44s8=");
  EXPECT_EQ(generate_confirmation_key(IDENTITY, "allow", 1800000000).reveal(),
            "iWWLJoUrHl3ns8TMDhmv/7VWlao=");
  EXPECT_EQ(generate_confirmation_key(IDENTITY, "conf", 1800000001).reveal(),
            "EodCskwIhCffbT3EZxMHRIS17f4=");
  // Stored without its last "=": the same key.
  EXPECT_EQ(
      generate_confirmation_key(Secret("ZmLmSI8nGFEntBe7wA2zJKJaTJGggPDrsJ="), "conf", 1800000000)
          .reveal(),
      "bHm5fwxjoPRswsW8ZDeCOaT44s8=");
  EXPECT_THROW(generate_confirmation_key(Secret("ZmOhXG4fKOVvpBm7nZ4nEGLcUJDsqMPziC"), "conf", 1),
               GuardError);
  EXPECT_THROW(generate_confirmation_key(IDENTITY, "c\xc3\xb6nf", 1), GuardError);
}

// The id is "android:" plus 36 characters in 8-4-4-4-12 groups, 44 in all. It is computed from the
// Steam id alone, so changing one digit changes it. An id containing non-ASCII bytes is refused.
TEST(DeviceId, FromTheSteamIdAlone) {
  const std::string id = generate_device_id("76561197960287930");
  EXPECT_EQ(id, "android:6d3f10d9-6369-a1ae-97a0-94df28b95192");
  EXPECT_EQ(id.size(), 44u);
  EXPECT_NE(generate_device_id("76561197960287931"), id);
  EXPECT_THROW(generate_device_id("7656\xc3\xa9"), GuardError);
}

// Fixture for maFile parsing with a fresh temporary directory per test; file is the path each test
// writes or removes.
class MaFileTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::filesystem::path file = dir / "fake.maFile";

  // Runs the read and the field check together and returns the GuardError message, or an empty
  // string when both succeed, so rows can compare messages without their own try blocks.
  std::string error_of(std::string_view field = "shared_secret") {
    try {
      require_secret(read_mafile(file), field);
    } catch (const GuardError& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(MaFileTest, ReadsBothSecretsAndIgnoresOtherKeys) {
  test::write_file(file, R"({"shared_secret":"ZmFrZS1zaGFyZWQtc2VjcmV0LXRlc3Qh",
    "identity_secret":"ZmXeAS4oGUOwoVl1jU0sJBAzJYEaqBZdwY==","account_name":"fake","x":[1]})");
  const MaFile m = read_mafile(file);
  EXPECT_EQ(m.shared_secret, SHARED);
  EXPECT_EQ(m.identity_secret, IDENTITY);
  // require_secret hands back a reference to the field inside the MaFile, not a copy: the
  // addresses match.
  EXPECT_EQ(&require_secret(m, "identity_secret"), &m.identity_secret);
}

// Each row prepares the file, or leaves it absent, and asks for one field. The message must
// contain the expected text and never the fragment of the bad secret value.
TEST_F(MaFileTest, EveryFaultNamesTheFieldNeverTheValue) {
  const std::string bad_value = "fake-not-base64-secret*";
  struct Row {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    std::string field;
    std::string want;
  } rows[] = {
      {"missing file", std::nullopt, "shared_secret", "maFile not found"},
      {"not json", "fake garbage", "shared_secret", "maFile is not a JSON object"},
      {"json list", "[1,2]", "shared_secret", "maFile is not a JSON object"},
      {"no shared secret", R"({"identity_secret":"ZmFrZQ=="})", "shared_secret",
       "maFile has no shared_secret"},
      {"empty identity secret", R"({"identity_secret":""})", "identity_secret",
       "maFile has no identity_secret"},
      {"secret not text", R"({"shared_secret":12345})", "shared_secret",
       "maFile field shared_secret is not text"},
      {"secret not base64", R"({"shared_secret":")" + bad_value + R"("})", "shared_secret",
       "maFile field shared_secret is not valid Base64"},
  };
  for (const auto& r : rows) {
    // The file from the previous row is removed first, so a row without content really has no
    // file.
    std::filesystem::remove(file);
    if (r.content) test::write_file(file, *r.content);
    const std::string got = error_of(r.field);
    EXPECT_NE(got.find(r.want), std::string::npos) << r.name << ": " << got;
    EXPECT_EQ(got.find("fake-not"), std::string::npos) << r.name;
  }
}

// A file past the size cap is not read into memory: it is unreadable.
TEST_F(MaFileTest, AFilePastTheSizeCapIsUnreadable) {
  test::write_file(file, "");
  // resize_file makes the file one byte past the cap without the test writing that many bytes.
  std::filesystem::resize_file(file, utils::MAX_READ_BYTES + 1);
  const std::string got = error_of();
  EXPECT_NE(got.find("maFile unreadable"), std::string::npos) << got;
}

// The command reads MAFILE_PATH from the environment or the program directory's .env.
class GuardCodeCommand : public ::testing::Test {
 protected:
  // MAFILE_PATH is cleared before and after each test, so neither a row's setenv nor the host
  // environment decides which maFile a later test reads.
  void SetUp() override { ::unsetenv("MAFILE_PATH"); }
  void TearDown() override { ::unsetenv("MAFILE_PATH"); }
  test::TempDir home;
};

// The .env names the maFile relative to the program directory. At 1 800 000 017 s the step began
// at 1 800 000 000 and ends at 1 800 000 030, so HK78D is valid for 13 more seconds.
TEST_F(GuardCodeCommand, PrintsTheCodeOfTheStepAndItsRemainingSeconds) {
  test::write_file(home / ".env", "MAFILE_PATH=./acct/fake.maFile\n");
  std::filesystem::create_directory(home / "acct");
  test::write_file(home / "acct" / "fake.maFile",
                   R"({"shared_secret":"ZmFrZS1zaGFyZWQtc2VjcmV0LXRlc3Qh"})");
  test::ManualClock clock(utils::TimePoint(std::chrono::seconds(1800000017)));
  std::ostringstream out, err;
  EXPECT_EQ(bot::run_guard_code(home.path(), out, err, clock), 0) << err.str();
  EXPECT_EQ(out.str(), "HK78D (valid for 13 s)\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(out.str().find("ZmFrZS1"), std::string::npos);

  // The real clock: the printed code is the independent one for the step it names.
  std::ostringstream live;
  // before and after bracket the live call, so if a step boundary falls between them the printed
  // code still matches one of the two steps.
  const auto before = unix_seconds(utils::system_clock());
  ASSERT_EQ(bot::run_guard_code(home.path(), live, err), 0);
  const auto after = unix_seconds(utils::system_clock());
  const std::string printed = live.str().substr(0, 5);
  EXPECT_TRUE(printed == generate_one_time_code(SHARED, before) ||
              printed == generate_one_time_code(SHARED, after))
      << live.str();
}

// Each failure returns exit status 1, prints nothing to out and puts the reason on err without
// echoing the unusable secret.
TEST_F(GuardCodeCommand, FailsWithOneClearLine) {
  const std::string secret_text = "fake-unusable-secret-test";
  struct Row {
    const char* name;
    std::optional<std::string> mafile;
    const char* want;
  } rows[] = {
      {"missing", std::nullopt, "maFile not found"},
      {"no shared secret", R"({"identity_secret":"ZmFrZQ=="})", "maFile has no shared_secret"},
      {"not base64", R"({"shared_secret":")" + secret_text + R"("})",
       "maFile field shared_secret is not valid Base64"},
  };
  for (const auto& r : rows) {
    const auto path = home / "fake.maFile";
    std::filesystem::remove(path);
    if (r.mafile) test::write_file(path, *r.mafile);
    ::setenv("MAFILE_PATH", path.c_str(), 1);
    std::ostringstream out, err;
    EXPECT_EQ(bot::run_guard_code(home.path(), out, err), 1) << r.name;
    EXPECT_EQ(out.str(), "") << r.name;
    EXPECT_NE(err.str().find(r.want), std::string::npos) << r.name << ": " << err.str();
    EXPECT_EQ(err.str().find(secret_text), std::string::npos) << r.name;
  }
}

}  // namespace
}  // namespace corvane::community
