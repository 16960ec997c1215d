#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "fakes/shadowpay_fake.h"
#include "net/http_client.h"
#include "platforms/outcome_print.h"
#include "platforms/shadowpay.h"
#include "support/log_capture.h"
#include "support/virtual_clock.h"

namespace corvane::platforms::shadowpay_test {

using namespace std::chrono_literals;
using fakes::FakeShadowPay;
using fakes::RecordedRequest;
using fakes::Reply;
using nlohmann::json;

// Recognisable values, so a test can prove they never reach a log line.
inline constexpr const char* KEY = "SP-KEY-test-SENTINEL-4242";
inline constexpr const char* TRADE_TOKEN = "sp-trade-test-TOKEN-99";
inline constexpr const char* STEAM_ID = "76561198000000042";
inline constexpr const char* REDLINE = "AK-47 | Redline (Field-Tested)";

// One item of the user's ShadowPay inventory, and the ways it can differ.
inline FakeShadowPay::Item item(std::string asset_id, std::string name = REDLINE) {
  FakeShadowPay::Item out;
  out.asset_id = std::move(asset_id);
  out.name = std::move(name);
  return out;
}
inline FakeShadowPay::Item not_tradable(FakeShadowPay::Item i) {
  i.tradable = false;
  return i;
}
inline FakeShadowPay::Item skipped(FakeShadowPay::Item i, std::string reason) {
  i.skip_reason = std::move(reason);
  return i;
}
inline FakeShadowPay::Item ranged(FakeShadowPay::Item i, double min, double max) {
  i.min_price = min;
  i.max_price = max;
  return i;
}

// The adapter against a fresh fake over real HTTP, on virtual time.
struct ShadowPayHarness {
  explicit ShadowPayHarness(std::chrono::milliseconds timeout = 2s) : timeout_(timeout), fake(KEY) {
    ShadowPay::reset_class_state();
    config.SHADOWPAY_API_KEY = utils::Secret(KEY);
    config.SHADOWPAY_API_URL = fake.base_url();
    config.SHADOWPAY_STEAM_ID = STEAM_ID;
    config.SHADOWPAY_TRADE_TOKEN = utils::Secret(TRADE_TOKEN);
  }
  ~ShadowPayHarness() { ShadowPay::reset_class_state(); }

  AdapterContext context() {
    AdapterContext ctx(config, http, clock, sleeper);
    ctx.request_timeout = timeout_;
    return ctx;
  }
  // Built on first use, so the configuration may still change before.
  ShadowPay& sp() {
    if (!adapter_) adapter_ = std::make_unique<ShadowPay>(context());
    return *adapter_;
  }
  std::vector<RecordedRequest> sent(const std::string& endpoint,
                                    const std::string& method = "GET") {
    return fake.server().requests(method, FakeShadowPay::path(endpoint));
  }
  void script(const std::string& endpoint, std::vector<Reply> replies,
              const std::string& method = "GET") {
    fake.server().script(method, FakeShadowPay::path(endpoint), std::move(replies));
  }
  // Every captured line, checked for the key and the trade token.
  static void expect_no_secret(const test::LogCapture& logs, const std::string& where) {
    for (const auto& m : logs.messages()) {
      EXPECT_EQ(m.find(KEY), std::string::npos) << where << ": " << m;
      EXPECT_EQ(m.find(TRADE_TOKEN), std::string::npos) << where << ": " << m;
    }
  }

  std::chrono::milliseconds timeout_;
  test::ManualClock clock;
  test::ManualSleeper sleeper{clock};
  // Before the client: the client closes its kept-alive connections first.
  FakeShadowPay fake;
  config::Config config;
  net::HttpClient http;
  std::unique_ptr<ShadowPay> adapter_;
};

class ShadowPayTest : public ::testing::Test, public ShadowPayHarness {};

}  // namespace corvane::platforms::shadowpay_test
