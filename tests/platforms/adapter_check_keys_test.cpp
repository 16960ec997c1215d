/*
 * Runs the key-check command against two marketplace fakes, on virtual time, and compares its full
 * printed report line by line. Platforms without a configured key report "no key", so each case
 * varies only the scripted answers. The checks cover three things: a refusal text cannot break the
 * one-line-per-platform layout, a refusal is told apart from a zero or unreadable balance, and a
 * key echoed back in an answer is masked.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "bot/check_keys.h"
#include "fakes/marketcsgo_fake.h"
#include "fakes/waxpeer_fake.h"
#include "platforms/marketcsgo.h"
#include "platforms/waxpeer.h"
#include "support/virtual_clock.h"

namespace corvane::platforms {
namespace {

using fakes::Reply;

// Both adapters against their fakes, on virtual time.
struct CheckKeys {
  // The clock is declared before the fake and the sleeper that take it, so it is built before
  // them.
  CheckKeys() : wax_fake("WAX-KEY-SENTINEL"), mc_fake("MC-KEY-SENTINEL", clock), sleeper(clock) {
    // Only two of the four platforms get a key, so the other two report "no key".
    config.WAXPEER_API_KEY = utils::Secret("WAX-KEY-SENTINEL");
    config.WAXPEER_API_URL = wax_fake.base_url();
    config.MARKETCSGO_API_KEY = utils::Secret("MC-KEY-SENTINEL");
    config.MARKETCSGO_API_URL = mc_fake.base_url();
  }
  std::string run(int expected_code) {
    AdapterContext ctx(config, http, clock, sleeper);
    std::ostringstream out;
    // Each run expects a given exit code: 0 when every configured key checks out and 1 otherwise.
    EXPECT_EQ(bot::check_keys(make_platforms(ctx), out), expected_code);
    return out.str();
  }

  test::ManualClock clock;
  fakes::FakeWaxpeer wax_fake;
  fakes::FakeMarketCSGO mc_fake;
  test::ManualSleeper sleeper;
  config::Config config;
  net::HttpClient http;
};

// A refusal text is outside text: it must not start a line of its own and pass for a verdict.
TEST(CheckKeysTest, ARefusalCannotForgeAVerdictLine) {
  const std::string forged = "Wrong key\nwaxpeer: OK $999.00\r\n";
  CheckKeys c;
  c.wax_fake.server().script("GET", "/v1/user",
                             {Reply::json({{"success", false}, {"msg", forged}})});
  c.mc_fake.server().script(
      "GET", fakes::FakeMarketCSGO::path("/get-money"),
      {Reply::json({{"success", false}, {"error", "Bad KEY\nmarketcsgo: OK $1.00"}})});
  const std::string out = c.run(1);
  // Line breaks inside a refusal are printed escaped, so each platform keeps to one line and
  // nothing can pass for a verdict.
  EXPECT_EQ(out,
            "csfloat: no key\n"
            "marketcsgo: FAILED refused: Bad KEY\\nmarketcsgo: OK $1.00\n"
            "waxpeer: FAILED refused: Wrong key\\nwaxpeer: OK $999.00\\r\\n\n"
            "shadowpay: no key\n");
  // The configured keys never appear in the report.
  EXPECT_EQ(out.find("SENTINEL"), std::string::npos);
}

TEST(CheckKeysTest, ARefusedKeyIsNotAnEmptyWallet) {
  struct Case {
    const char* row;
    Reply wax_user;
    std::string line;
  } cases[] = {
      {"an empty wallet", Reply::json({{"success", true}, {"user", {{"wallet", 0}}}}),
       "waxpeer: OK $0.00"},
      {"a refusal", Reply::json({{"success", false}, {"msg", "Wrong API key"}}),
       "waxpeer: FAILED refused: Wrong API key"},
      {"an unreadable wallet", Reply::json({{"success", true}, {"user", {{"wallet", true}}}}),
       "waxpeer: FAILED unreadable balance"},
      {"a key quoted back", Reply::json({{"success", false}, {"msg", "bad WAX-KEY-SENTINEL"}}),
       "waxpeer: FAILED refused: bad ***"},
  };
  for (const auto& c : cases) {
    // Each case builds a new fixture, so no scripted answer carries over.
    CheckKeys k;
    // A balance of 2.5 is printed as $2.50.
    k.mc_fake.set_balance(2.5);
    k.wax_fake.server().script("GET", "/v1/user", {c.wax_user});
    // The other platform always reports OK, so the exit code depends only on whether this case's
    // line is OK.
    const bool ok = c.line.find("OK") != std::string::npos;
    EXPECT_EQ(k.run(ok ? 0 : 1),
              "csfloat: no key\nmarketcsgo: OK $2.50\n" + c.line + "\nshadowpay: no key\n")
        << c.row;
  }
}

}  // namespace
}  // namespace corvane::platforms
