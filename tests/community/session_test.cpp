/*
 * Checks that a logged-in client's session can be saved to JSON and loaded into a fresh client
 * without a second login, and how bad input is refused. Expired or malformed saved sessions must
 * leave the client empty and logged out, with no requests sent. Error texts and logs must not
 * contain any of the account's secrets. The last two tests build a client by hand to check that
 * only the page's own Steam id proves a login, and check page_steam_id directly.
 */
#include <gtest/gtest.h>

#include "community/steam_fixture.h"

namespace corvane::community::test {

namespace {

// Any of the account's secrets or login cookies, to look for in error texts and logs.
std::vector<std::string> secrets_of(const fakes::FakeSteam& steam) {
  // Both host spellings are asked for because the login cookie is looked up per host, and the
  // client may have used either one.
  const auto& a = steam.account();
  return {a.password,
          a.shared_secret,
          a.identity_secret,
          steam.refresh_token(),
          steam.community_sessionid(),
          steam.login_secure("127.0.0.1"),
          steam.login_secure("localhost")};
}

}  // namespace

// A saved session brings a fresh client to where the login left the first one, without a
// second login at Steam.
TEST_F(SteamTest, SavedSessionLoadsIntoANewClient) {
  auto first = logged_in();
  const nlohmann::json saved = first->extract_session();
  // The same 3 is what get_my_currency_id reads from the market page in
  // CurrencyIdFromTheMarketPage.
  EXPECT_EQ(saved["steamid"], steam.account().steam_id);
  EXPECT_EQ(saved["currencyid"], 3);
  EXPECT_EQ(saved["refresh_token"], steam.refresh_token());
  ASSERT_TRUE(saved["cookies"].is_array());
  bool has_login_cookie = false;
  for (const auto& c : saved["cookies"])
    has_login_cookie |= c["name"] == "steamLoginSecure";
  EXPECT_TRUE(has_login_cookie);

  // The fake's list of decrypted passwords works as a login counter: if its size is unchanged
  // after load_session, the second client did not log in again.
  const size_t logins = steam.decrypted_passwords().size();
  auto second = client();
  second->load_session(saved);
  EXPECT_TRUE(second->was_login_executed());
  EXPECT_EQ(steam.decrypted_passwords().size(), logins) << "no second login";
  EXPECT_EQ(second->steam_id(), steam.account().steam_id);
  EXPECT_EQ(second->refresh_token().reveal(), steam.refresh_token());
  EXPECT_EQ(second->currency_id(), 3);
  ASSERT_NE(second->confirmations(), nullptr);
  EXPECT_TRUE(second->is_session_alive());

  // A client that already holds a session refuses a second load rather than mixing the two.
  EXPECT_THROW(second->load_session(saved), LoginFailed);
}

TEST_F(SteamTest, ExpiredSavedSessionLeavesTheClientLoggedOutAndEmpty) {
  const nlohmann::json saved = logged_in()->extract_session();
  steam.expire_sessions();
  // Created before the client, so it captures every log line the failed load writes.
  corvane::test::LogCapture logs;
  auto c = client();
  try {
    c->load_session(saved);
    FAIL() << "an expired session loaded";
  } catch (const SessionIsInvalid& e) {
    // Empty secrets are skipped because find("") matches at position 0 and would always report a
    // leak.
    for (const auto& s : secrets_of(steam)) {
      if (!s.empty()) {
        EXPECT_EQ(std::string(e.what()).find(s), std::string::npos);
      }
    }
  }
  // After the throw, the client must be as a new one: no login flag, no cookies, no confirmations
  // object.
  EXPECT_FALSE(c->was_login_executed());
  EXPECT_TRUE(c->session().cookies().empty());
  EXPECT_EQ(c->confirmations(), nullptr);
  for (const auto& s : secrets_of(steam)) {
    if (!s.empty()) {
      EXPECT_FALSE(logs.contains(s));
    }
  }
  // The client can still log in normally afterwards.
  c->login();
  EXPECT_TRUE(c->was_login_executed());
}

TEST_F(SteamTest, MalformedSavedSessionsAreRefusedWithoutARequest) {
  const nlohmann::json good = logged_in()->extract_session();
  struct Row {
    const char* name;
    nlohmann::json saved;
  };
  auto without = [&](const char* key) {
    nlohmann::json j = good;
    j.erase(key);
    return j;
  };
  auto with_cookie = [&](nlohmann::json cookie) {
    nlohmann::json j = good;
    j["cookies"].push_back(std::move(cookie));
    return j;
  };
  // Each row breaks one thing in an otherwise good session; every one must throw MissingKey. The
  // CR LF row would end a Cookie header line and start another if the value were sent unchecked.
  const Row rows[] = {
      {"not a map", nlohmann::json::array()},
      {"no steamid", without("steamid")},
      {"no refresh token", without("refresh_token")},
      {"no cookies", without("cookies")},
      {"cookies not a list",
       [&] {
         auto j = good;
         j["cookies"] = "x";
         return j;
       }()},
      {"cookie without value", with_cookie({{"name", "a"}, {"domain", "127.0.0.1"}})},
      {"cookie with a line break",
       with_cookie({{"name", "a"}, {"value", "b\r\nSet-Cookie: x=y"}, {"domain", "127.0.0.1"}})},
  };
  for (const auto& row : rows) {
    // A fresh client per row, so a cookie left over from an earlier row cannot hide a failure.
    auto c = client();
    // Comparing the request totals before and after proves the checks run before anything is sent.
    const size_t before = total_requests();
    EXPECT_THROW(c->load_session(row.saved), MissingKey) << row.name;
    EXPECT_EQ(total_requests(), before) << row.name;
    EXPECT_FALSE(c->was_login_executed()) << row.name;
    EXPECT_TRUE(c->session().cookies().empty()) << row.name;
  }
}

TEST_F(SteamTest, ExtractingNeedsALogin) {
  // A client that was never logged in has nothing to save.
  EXPECT_THROW(client()->extract_session(), LoginRequired);
}

TEST_F(SteamTest, CurrencyIdFromTheMarketPage) {
  EXPECT_EQ(logged_in()->get_my_currency_id(), 3);
  // Logged out, the page names no wallet: an error, never a made-up currency.
  steam.expire_sessions();
  EXPECT_THROW(client()->get_my_currency_id(), InvalidAnswer);
}

}  // namespace corvane::community::test

namespace corvane::community::test {
namespace {

// A user name that is a word of the logged-out page ("Sign In") must not keep a lapsed login
// alive: only the account's own Steam id on the page counts.
TEST(SessionCheck, OnlyTheAccountsOwnSteamIdProvesTheLogin) {
  // "Sign" and "in" are words of the logged-out page's "Sign In". If the check looked for the user
  // name, a lapsed login would still look alive. "FakeTrader" is an ordinary name for comparison.
  for (const char* name : {"Sign", "in", "FakeTrader"}) {
    corvane::test::ManualClock clock{utils::TimePoint(std::chrono::seconds(1'800'000'017))};
    corvane::test::ManualSleeper sleeper{clock};
    fakes::FakeSteam::Account account;
    account.username = name;
    fakes::FakeSteam steam(clock, account);
    ClientOptions o;
    o.urls = steam.urls();
    o.clock = &clock;
    o.sleeper = &sleeper;
    // Built by hand rather than through SteamTest, because the fake must be created with this
    // account's custom user name.
    SteamClient c(account.username, utils::Secret(account.password),
                  utils::Secret(account.shared_secret), utils::Secret(account.identity_secret), o);
    c.login();
    EXPECT_TRUE(c.is_session_alive()) << name;
    steam.expire_sessions();
    EXPECT_FALSE(c.is_session_alive()) << name;
  }
}

// Only a quoted, all-digit value assigned to g_steamID counts; an empty result means logged out. A
// profile link does not count, and a bare first mention without "=" is skipped, so the later
// assignment "123" is still found.
TEST(SessionCheck, SteamIdOfThePage) {
  const struct {
    const char* name;
    const char* page;
    const char* id;
  } rows[] = {
      {"logged in", "<script>\n\tg_steamID = \"76561197960287930\";\n</script>",
       "76561197960287930"},
      {"no spaces", "g_steamID=\"76561197960287930\";", "76561197960287930"},
      {"logged out", "<script>g_steamID = false;</script>Sign In", ""},
      {"id elsewhere only", "<a href=\"/profiles/76561197960287930\">Sign In</a>", ""},
      {"not digits", "g_steamID = \"7656119796028793x\";", ""},
      {"empty", "g_steamID = \"\";", ""},
      {"second mention counts", "g_steamID; g_steamID = \"123\";", "123"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(page_steam_id(r.page), r.id) << r.name;
}

}  // namespace
}  // namespace corvane::community::test
