#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "fakes/waxpeer_fake.h"
#include "net/http_client.h"
#include "platforms/outcome_print.h"
#include "platforms/waxpeer.h"
#include "support/virtual_clock.h"

namespace corvane::platforms::waxpeer_test {

// Recognisable values, so a test can prove they never reach a log line.
inline constexpr const char* KEY = "KEY-SENTINEL-1234";
inline constexpr const char* TRADE_TOKEN = "TRADE-TOKEN-SENTINEL-77";
inline constexpr const char* PARTNER = "987654321";

struct SentNotice {
  std::string ctx_key;
  std::string body_key;
  NoticeValues values;
};

// A Waxpeer adapter wired to a fresh fake over real HTTP, on virtual time.
class WaxpeerHarness {
 public:
  WaxpeerHarness() : fake(KEY), sleeper(clock) {
    Waxpeer::reset_listing_pass();
    config.WAXPEER_API_KEY = utils::Secret(KEY);
    config.WAXPEER_API_URL = fake.base_url();
    config.WAXPEER_PARTNER = PARTNER;
    config.WAXPEER_TOKEN = utils::Secret(TRADE_TOKEN);
    rebuild();
  }
  ~WaxpeerHarness() { Waxpeer::reset_listing_pass(); }

  // A new adapter from the current config; the old one's spacing is forgotten.
  Waxpeer& rebuild(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    wax.reset();
    ctx.emplace(config, http, clock, sleeper);
    ctx->request_timeout = timeout;
    ctx->settings = settings;
    ctx->notice = [this](std::string_view ctx_key, std::string_view body_key,
                         const NoticeValues& values) {
      std::lock_guard lock(notices_mu);
      notices.push_back({std::string(ctx_key), std::string(body_key), values});
    };
    wax.emplace(*ctx);
    return *wax;
  }

  std::vector<SentNotice> sent_notices() {
    std::lock_guard lock(notices_mu);
    return notices;
  }

  fakes::FakeWaxpeer fake;
  config::Config config;
  net::HttpClient http;
  test::ManualClock clock;
  test::ManualSleeper sleeper;
  const utils::Settings* settings = nullptr;
  std::optional<AdapterContext> ctx;
  std::mutex notices_mu;
  std::vector<SentNotice> notices;
  std::optional<Waxpeer> wax;
};

class WaxpeerTest : public ::testing::Test, public WaxpeerHarness {};

}  // namespace corvane::platforms::waxpeer_test
