/*
 * Drives SteamClient's login against the fake Steam, which decrypts the password, checks Steam
 * Guard codes against its own clock and records every request per host. A full login runs begin,
 * one code update, polling, finalize and a settoken transfer to each domain. The tests count these
 * requests to pin the order and what each failure path skips. A refused code makes the client
 * query Steam's time once, keep the difference in a SteamTimeOffset that clients can share, and
 * retry. A second refusal, a wrong password, a missing shared secret or a repeated login each end
 * in LoginFailed.
 */
#include "community/login.h"

#include <fmt/format.h>

#include "community/guard.h"

#include "fakes/fake_server.h"
#include "steam_fixture.h"

namespace corvane::community::test {
namespace {

using fakes::FakeServer;

// Before login the client prints as empty. Afterwards it carries the account name, the wallet, the
// currency and a confirmation helper, and is_session_alive turns false once the fake expires its
// sessions.
TEST_F(SteamTest, FullLoginLeavesBothDomainsLoggedIn) {
  auto c = client();
  EXPECT_EQ(c->to_string(), "Empty SteamClient object");
  c->login();

  // The fake decrypted what was sent with its private key: the account's password.
  EXPECT_EQ(steam.decrypted_passwords(), std::vector<std::string>{steam.account().password});
  // The code computed for second 1 800 000 017 is the only one the fake accepts, and none is
  // refused.
  const std::string code =
      generate_one_time_code(utils::Secret(steam.account().shared_secret), 1'800'000'017);
  EXPECT_EQ(steam.codes_accepted(), std::vector<std::string>{code});
  EXPECT_TRUE(steam.codes_refused().empty());

  const auto begin =
      steam.api().requests("POST", "/IAuthenticationService/BeginAuthSessionViaCredentials/v1");
  ASSERT_EQ(begin.size(), 1u);
  // The timestamp sent must echo the fake's RSA_TIMESTAMP, and the session is asked to persist.
  EXPECT_EQ(begin[0].form.at("encryption_timestamp"), fakes::FakeSteam::RSA_TIMESTAMP);
  EXPECT_EQ(begin[0].form.at("persistence"), "1");
  const auto update = steam.api().requests(
      "POST", "/IAuthenticationService/UpdateAuthSessionWithSteamGuardCode/v1");
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(update[0].form.at("code_type"), "3");
  // One poll and no QueryTime, because the first code was accepted.
  EXPECT_EQ(steam.api().count("POST", "/IAuthenticationService/PollAuthSessionStatus/v1"), 1u);
  EXPECT_EQ(steam.api().count("POST", "/ITwoFactorService/QueryTime/v1"), 0u);
  // Finalize runs once, then one settoken is posted to each of the two domains.
  EXPECT_EQ(steam.login_site().count("POST", "/jwt/finalizelogin"), 1u);
  EXPECT_EQ(steam.community().count("POST", "/login/settoken"), 1u);
  EXPECT_EQ(steam.store().count("POST", "/login/settoken"), 1u);

  EXPECT_EQ(c->steam_id(), steam.account().steam_id);
  EXPECT_EQ(c->refresh_token().reveal(), steam.refresh_token());
  Session& s = c->steam_session();
  // Each domain keeps its own login cookie; sessionid keeps the Community's value there.
  EXPECT_EQ(s.cookie("steamLoginSecure", "127.0.0.1"), steam.login_secure("127.0.0.1"));
  EXPECT_EQ(s.cookie("steamLoginSecure", "localhost"), steam.login_secure("localhost"));
  EXPECT_NE(steam.login_secure("127.0.0.1"), steam.login_secure("localhost"));
  EXPECT_EQ(s.cookie("sessionid", "127.0.0.1"), steam.community_sessionid());
  // The session id, refresh and country cookies are present on both hosts.
  for (const char* name : {"sessionid", "steamRefresh_steam", "steamCountry"}) {
    EXPECT_TRUE(s.cookie(name, "localhost")) << name;
    EXPECT_TRUE(s.cookie(name, "127.0.0.1")) << name;
  }

  EXPECT_TRUE(c->was_login_executed());
  EXPECT_EQ(c->to_string(), "SteamClient: FakeTrader");
  ASSERT_TRUE(c->wallet_info());
  EXPECT_DOUBLE_EQ(c->wallet_info()->balance, 1234.56);
  EXPECT_EQ(c->currency_id(), 3);
  ASSERT_NE(c->confirmations(), nullptr);
  EXPECT_TRUE(c->is_session_alive());
  // is_session_alive follows the fake's current state: the flag from the login stays set while
  // liveness turns false.
  steam.expire_sessions();
  EXPECT_FALSE(c->is_session_alive());
}

// A client that is already logged in refuses a second login before sending anything, so the
// request count is unchanged.
TEST_F(SteamTest, SecondLoginIsRefusedWithoutARequest) {
  auto c = logged_in();
  const size_t before = total_requests();
  try {
    c->login();
    FAIL() << "no error";
  } catch (const LoginFailed& e) {
    EXPECT_STREQ(e.what(), "You alrady have a session");
  }
  EXPECT_EQ(total_requests(), before);
}

TEST_F(SteamTest, WithoutSharedSecretTheLoginFailsAtOnce) {
  const auto& a = steam.account();
  // An empty shared secret fails before any request, so the password goes nowhere, and the client
  // stays logged out, where session checks raise LoginRequired.
  SteamClient c(a.username, utils::Secret(a.password), utils::Secret(),
                utils::Secret(a.identity_secret), options());
  EXPECT_THROW(c.login(), LoginFailed);
  EXPECT_EQ(total_requests(), 0u) << "the password went nowhere";
  EXPECT_FALSE(c.was_login_executed());
  EXPECT_THROW(c.is_session_alive(), LoginRequired);
}

// Each row builds its own fake on its own clock. At 17 s into a step, a skew of +45 or −40 moves
// Steam into another step, so the first code is refused, QueryTime is asked once and the corrected
// code passes. At 28 s, +5 reaches 33 s, one step later, with the same single refusal.
TEST_F(SteamTest, RefusedCodeLearnsSteamsClockOnceAndRetries) {
  struct Row {
    const char* name;
    std::int64_t skew;
    std::chrono::seconds into_step;  // our clock's position in the 30 s step
    bool logged;
  } rows[] = {
      {"Steam 45 s ahead", 45, std::chrono::seconds(17), true},
      {"Steam 40 s behind", -40, std::chrono::seconds(17), true},
      {"Steam 5 s ahead over a step", 5, std::chrono::seconds(28), false},
  };
  for (const auto& r : rows) {
    corvane::test::ManualClock row_clock(
        utils::TimePoint(std::chrono::seconds(1'800'000'000) + r.into_step));
    fakes::FakeSteam fake(row_clock);
    fake.set_clock_skew(r.skew);
    ClientOptions o;
    o.urls = fake.urls();
    o.clock = &row_clock;
    o.sleeper = &sleeper;
    const auto& a = fake.account();
    SteamClient c(a.username, utils::Secret(a.password), utils::Secret(a.shared_secret),
                  utils::Secret(a.identity_secret), o);
    corvane::test::LogCapture logs;
    ASSERT_NO_THROW(c.login()) << r.name;
    EXPECT_EQ(fake.codes_refused().size(), 1u) << r.name;
    EXPECT_EQ(fake.codes_accepted().size(), 1u) << r.name;
    EXPECT_EQ(fake.api().count("POST", "/ITwoFactorService/QueryTime/v1"), 1u) << r.name;
    // A log line naming the skew in seconds appears for the two large skews but not for the 5 s
    // one.
    EXPECT_EQ(logs.contains(fmt::format("на {} с", r.skew)), r.logged) << r.name;
  }
}

// The offset object is shared through the options. The first client learns 75 s and stores it, so
// the second client's first code is already right, and the totals stay at one refusal and one
// QueryTime.
TEST_F(SteamTest, LearntOffsetServesTheNextClientOfTheAccount) {
  steam.set_clock_skew(75);
  auto offset = std::make_shared<SteamTimeOffset>(0);
  ClientOptions o = options();
  o.time_offset = offset;
  const auto& a = steam.account();
  SteamClient first(a.username, utils::Secret(a.password), utils::Secret(a.shared_secret),
                    utils::Secret(a.identity_secret), o);
  first.login();
  EXPECT_EQ(offset->load(), 75);
  SteamClient second(a.username, utils::Secret(a.password), utils::Secret(a.shared_secret),
                     utils::Secret(a.identity_secret), o);
  second.login();
  EXPECT_EQ(steam.codes_refused().size(), 1u) << "the second login's first code was right";
  EXPECT_EQ(steam.api().count("POST", "/ITwoFactorService/QueryTime/v1"), 1u);
}

// A shared secret that is not the account's is refused both before and after the time correction,
// and the login then fails without polling.
TEST_F(SteamTest, CodeRefusedTwiceFailsTheLogin) {
  const auto& a = steam.account();
  SteamClient c(a.username, utils::Secret(a.password),
                utils::Secret("ZmAnCN1ddNmnxj9uSVWaLQCfkOSkeN=="), utils::Secret(a.identity_secret),
                options());
  try {
    c.login();
    FAIL() << "no error";
  } catch (const LoginFailed& e) {
    EXPECT_STREQ(e.what(), "Steam refused the Steam Guard code");
  }
  EXPECT_EQ(steam.codes_refused().size(), 2u);
  EXPECT_EQ(steam.api().count("POST", "/ITwoFactorService/QueryTime/v1"), 1u);
  EXPECT_EQ(steam.api().count("POST", "/IAuthenticationService/PollAuthSessionStatus/v1"), 0u);
  EXPECT_FALSE(c.was_login_executed());
}

// The fake decrypts the wrong password and the login fails at begin, so no code is ever sent.
TEST_F(SteamTest, WrongPasswordStopsAfterBegin) {
  const auto& a = steam.account();
  SteamClient c(a.username, utils::Secret("fake-wrong-password-test"),
                utils::Secret(a.shared_secret), utils::Secret(a.identity_secret), options());
  EXPECT_THROW(c.login(), LoginFailed);
  EXPECT_EQ(steam.decrypted_passwords(), std::vector<std::string>{"fake-wrong-password-test"});
  EXPECT_EQ(
      steam.api().count("POST", "/IAuthenticationService/UpdateAuthSessionWithSteamGuardCode/v1"),
      0u);
  EXPECT_FALSE(c.was_login_executed());
}

// Finalize names the hosts of the transfer step: only configured Steam addresses get our login.
TEST_F(SteamTest, TransferToUnconfiguredAddressesIsRefused) {
  // A server outside the configured URLs that answers anything with success, used to see whether
  // the client posts to it.
  FakeServer stranger;
  stranger.fallback([](const fakes::RecordedRequest&) {
    return fakes::Reply::json({{"result", 1}});
  });
  steam.add_transfer_address(stranger.base_url() + "/login/settoken");
  steam.add_transfer_address("https://help.steampowered.com/login/settoken");
  // The Community host over another scheme is another address.
  steam.add_transfer_address("https://127.0.0.1:" + std::to_string(steam.community().port()) +
                             "/login/settoken");
  corvane::test::LogCapture logs;
  auto c = logged_in();
  // The stranger gets no request, and the refused addresses are logged by URL. No log line holds
  // the refresh token or the transfer nonce, and the login still completes.
  EXPECT_TRUE(stranger.requests().empty());
  EXPECT_TRUE(logs.contains(stranger.base_url() + "/login/settoken"));
  EXPECT_TRUE(logs.contains("https://help.steampowered.com/login/settoken"));
  for (const auto& m : logs.messages()) {
    EXPECT_EQ(m.find(steam.refresh_token()), std::string::npos) << m;
    EXPECT_EQ(m.find("fake-transfer-nonce"), std::string::npos) << m;
  }
  EXPECT_TRUE(c->is_session_alive());
}

}  // namespace
}  // namespace corvane::community::test
