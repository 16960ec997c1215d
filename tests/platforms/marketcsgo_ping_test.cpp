/*
 * Tests the MarketCSGO keep-alive ping. It checks how the ping pulls an access token out of the
 * Steam login cookie and how failures are counted and paused. It also checks which refusals still
 * count as online, and that each ping is a single attempt. ping_state() is shared by every adapter
 * object, so rows call reset_class_state() first, and a second object sees the same pause. The
 * third failure in a row starts a 15-minute pause and each later one a 30-minute pause, while any
 * success clears both the streak and the pause.
 */
#include <gtest/gtest.h>

#include "platforms/marketcsgo_fixture.h"

namespace corvane::platforms::testing {
namespace {

using Cookies = std::optional<std::vector<net::Cookie>>;

// A refusal whose message holds no "too early", so each ping answered with it counts as a failure.
const json UNAVAILABLE = {{"success", false}, {"message", "service unavailable"}};

// The cookie must be named steamLoginSecure and belong to the community URL's host, with a leading
// dot allowed and port or path ignored. Its value is split at the first %7C%7C in either letter
// case and the rest is sent, or the whole value when there is no separator.
TEST_F(MarketCSGOTest, PingSendsOnlyTheTokenPartOfTheSteamLoginCookie) {
  const std::string community = "steamcommunity.com";
  const struct {
    const char* name;
    std::string community_url;
    Cookies cookies;
    std::optional<std::string> token;
  } rows[] = {
      {"steam id, separator, token", "https://steamcommunity.com",
       std::vector{steam_cookie(community, "76561198000000000%7C%7CeyJhbGci.x.y")}, "eyJhbGci.x.y"},
      {"separator in lower case", "https://steamcommunity.com",
       std::vector{steam_cookie(community, "7656%7c%7ctok")}, "tok"},
      {"no separator: the whole value", "https://steamcommunity.com",
       std::vector{steam_cookie(community, "plainvalue")}, "plainvalue"},
      {"only the first separator splits", "https://steamcommunity.com",
       std::vector{steam_cookie(community, "a%7C%7Cb%7C%7Cc")}, "b%7C%7Cc"},
      {"domain with a leading dot", "https://steamcommunity.com/",
       std::vector{steam_cookie(".steamcommunity.com", "1%7C%7Cdotted")}, "dotted"},
      {"the community's cookie among others", "https://steamcommunity.com",
       std::vector{steam_cookie("store.steampowered.com", "1%7C%7Cstore"),
                   steam_cookie(community, "1%7C%7Cother", "sessionid"),
                   steam_cookie(community, "1%7C%7Ccommunity")},
       "community"},
      {"address with port and path", "http://127.0.0.1:8080/community",
       std::vector{steam_cookie("127.0.0.1", "1%7C%7Clocal")}, "local"},
      {"only another domain", "https://steamcommunity.com",
       std::vector{steam_cookie("store.steampowered.com", "1%7C%7Cstore")}, std::nullopt},
      {"another cookie name", "https://steamcommunity.com",
       std::vector{steam_cookie(community, "1%7C%7Cx", "steamLogin")}, std::nullopt},
      {"empty token", "https://steamcommunity.com",
       std::vector{steam_cookie(community, "7656%7C%7C")}, std::nullopt},
      {"no cookies", "https://steamcommunity.com", std::vector<net::Cookie>{}, std::nullopt},
      {"no Steam client", "https://steamcommunity.com", std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    // Ping state is class-wide, so each row starts from a zero fail_streak and an empty request
    // log.
    MarketCSGO::reset_class_state();
    fake_.server().clear_requests();
    config_.STEAM_COMMUNITY_URL = r.community_url;
    steam_.cookies = r.cookies;
    test::LogCapture logs;
    // ping succeeds only when a token was found. A missing one sends no request but counts as one
    // failure.
    EXPECT_EQ(mc().ping(), r.token.has_value()) << r.name;
    const auto sent_pings = sent("/ping-new", "POST");
    if (r.token) {
      ASSERT_EQ(sent_pings.size(), 1u) << r.name;
      EXPECT_EQ(sent_pings[0].json(), json({{"access_token", *r.token}})) << r.name;
      EXPECT_EQ(sent_pings[0].param("key"), KEY) << r.name;
    } else {
      EXPECT_TRUE(sent_pings.empty()) << r.name;
      EXPECT_TRUE(
          logs.contains("MarketCSGO ping: не удалось получить access_token из Steam-сессии"))
          << r.name;
      EXPECT_EQ(MarketCSGO::ping_state().fail_streak, 1) << r.name;
    }
  }
  // No session source was given at all.
  AdapterContext bare = context();
  bare.steam = nullptr;
  MarketCSGO without_steam(bare);
  MarketCSGO::reset_class_state();
  EXPECT_FALSE(without_steam.ping());
  EXPECT_EQ(MarketCSGO::ping_state().fail_streak, 1);
}

TEST_F(MarketCSGOTest, RepeatedPingFailuresBackOffFifteenThenThirtyMinutes) {
  sign_in_to_steam();
  fake_.set_ping_answer(UNAVAILABLE);
  const utils::MonoTime start = clock_.mono_now();
  test::LogCapture logs;

  // Two failures neither pause nor warn.
  EXPECT_FALSE(mc().ping());
  EXPECT_FALSE(mc().ping());
  EXPECT_EQ(logs.count(log::Level::Warning), 0);
  EXPECT_EQ(MarketCSGO::ping_state().blocked_until, std::nullopt);

  // The third failure in a row starts a 15-minute pause, 900 s from this moment.
  EXPECT_FALSE(mc().ping());
  EXPECT_TRUE(logs.contains(
      "MarketCSGO ping: 3 неудач подряд, пауза 15 мин (вероятно, лежит сервис ping-new)"));
  EXPECT_EQ(MarketCSGO::ping_state().blocked_until, start + 900s);

  // Within the pause: no request, no further failure; every object of the class waits.
  clock_.advance(899s);
  EXPECT_FALSE(mc().ping());
  // A new adapter object is paused as well, since the pause is class state.
  EXPECT_FALSE(MarketCSGO(context()).ping());
  EXPECT_TRUE(logs.contains("MarketCSGO ping: пропускаю (в режиме паузы после серии ошибок)"));
  // Still three requests: skipped pings send nothing and leave fail_streak at 3.
  EXPECT_EQ(count("/ping-new", "POST"), 3u);
  EXPECT_EQ(MarketCSGO::ping_state().fail_streak, 3);

  // At 900 s the pause is over, and the fourth failure pauses 30 minutes from now, 2700 s after
  // start.
  clock_.advance(1s);
  EXPECT_FALSE(mc().ping());
  EXPECT_TRUE(logs.contains(
      "MarketCSGO ping: 4 неудач подряд, пауза 30 мин (вероятно, лежит сервис ping-new)"));
  EXPECT_EQ(MarketCSGO::ping_state().blocked_until, start + 900s + 1800s);

  clock_.advance(1800s);
  // The fifth failure keeps the 30-minute pause.
  EXPECT_FALSE(mc().ping());
  EXPECT_TRUE(logs.contains("MarketCSGO ping: 5 неудач подряд, пауза 30 мин"));

  clock_.advance(1800s);
  fake_.set_ping_answer({{"success", true}, {"online", true}, {"p2p", false}});
  // A success clears the streak and the pause, and logs how many failures it ended.
  EXPECT_TRUE(mc().ping());
  EXPECT_TRUE(logs.contains("MarketCSGO ping OK: online=True p2p=False"));
  EXPECT_TRUE(logs.contains("MarketCSGO ping: восстановился после 5 неудач"));
  EXPECT_EQ(MarketCSGO::ping_state().fail_streak, 0);
  EXPECT_EQ(MarketCSGO::ping_state().blocked_until, std::nullopt);

  // Counting starts afresh: one failure is no pause.
  fake_.set_ping_answer(UNAVAILABLE);
  EXPECT_FALSE(mc().ping());
  EXPECT_FALSE(mc().ping());
  // Five failed pings that reached the fake, one success and these two make eight.
  EXPECT_EQ(count("/ping-new", "POST"), 8u);
  EXPECT_EQ(MarketCSGO::ping_state().blocked_until, std::nullopt);
}

// "too early" anywhere in the message, in any letter case, counts as already online. A doubled
// space or "early" alone does not match.
TEST_F(MarketCSGOTest, TooEarlyInAnyLetterCaseMeansAlreadyOnline) {
  sign_in_to_steam();
  const struct {
    const char* message;
    bool online;
  } rows[] = {
      {"too early", true},
      {"TOO EARLY", true},
      {"Too Early for ping", true},
      {"ping is tOo eArLy", true},
      {"too  early", false},
      {"early", false},
      {"service unavailable", false},
  };
  for (const auto& r : rows) {
    MarketCSGO::reset_class_state();
    // Each row reaches the checked ping with fail_streak 1, so the check shows whether the answer
    // clears it to 0 or raises it to 2.
    mc().ping();  // nothing configured to fail yet: a success...
    fake_.set_ping_answer(UNAVAILABLE);
    mc().ping();  // ...then one failure to recover from
    fake_.set_ping_answer({{"success", false}, {"message", r.message}});
    test::LogCapture logs;
    EXPECT_EQ(mc().ping(), r.online) << r.message;
    EXPECT_EQ(MarketCSGO::ping_state().fail_streak, r.online ? 0 : 2) << r.message;
    if (r.online) {
      EXPECT_TRUE(logs.contains("MarketCSGO ping: too early — уже онлайн, ок")) << r.message;
      EXPECT_TRUE(logs.contains("MarketCSGO ping: восстановился после 1 неудач")) << r.message;
    } else {
      EXPECT_TRUE(logs.contains(std::string("MarketCSGO ping: ") + r.message)) << r.message;
    }
    // The next row's first ping must succeed again.
    fake_.set_ping_answer({{"success", true}});
  }
}

TEST_F(MarketCSGOTest, PingFailuresAreOneAttemptEachAndLoggedAtDebug) {
  sign_in_to_steam();
  // 300 letters ж, two bytes each in UTF-8. The log keeps the first 200 letters and not one more,
  // so the cut counts characters, not bytes.
  std::string long_body;
  for (int i = 0; i < 300; ++i)
    long_body += "ж";
  std::string first_200;
  for (int i = 0; i < 200; ++i)
    first_200 += "ж";
  script("/ping-new", {Reply::text(long_body, 503)}, "POST");
  test::LogCapture logs;
  EXPECT_FALSE(mc().ping());
  EXPECT_TRUE(logs.contains("MarketCSGO ping: не-JSON ответ (status 503): " + first_200));
  EXPECT_FALSE(logs.contains(first_200 + "ж"));

  Reply late = Reply::json({{"success", true}});
  // Delayed 300 ms, past the harness's 200 ms per-attempt time-out, so the ping times out.
  late.delay = 300ms;
  script("/ping-new", {late}, "POST");
  EXPECT_FALSE(mc().ping());
  EXPECT_EQ(count("/ping-new", "POST"), 2u);  // never retried
  EXPECT_TRUE(logs.contains("MarketCSGO ping ошибка: "));
  // No sleep either: a failed ping neither retries nor waits.
  EXPECT_TRUE(sleeper_.sleeps().empty());
  // Ping failures produce no Error-level entry.
  EXPECT_EQ(logs.count(log::Level::Error), 0);
  EXPECT_EQ(MarketCSGO::ping_state().fail_streak, 2);
}

}  // namespace
}  // namespace corvane::platforms::testing
