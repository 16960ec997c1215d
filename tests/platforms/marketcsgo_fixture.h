#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "fakes/marketcsgo_fake.h"
#include "net/http_client.h"
#include "platforms/marketcsgo.h"
#include "platforms/outcome_print.h"
#include "support/log_capture.h"
#include "support/virtual_clock.h"

namespace corvane::platforms::testing {

using namespace std::chrono_literals;
using fakes::FakeMarketCSGO;
using fakes::RecordedRequest;
using fakes::Reply;
using nlohmann::json;

// The Steam session as the keep-alive reads it: a cookie list, or none at all.
class FakeSteamSession : public SteamSessionSource {
 public:
  std::optional<std::vector<net::Cookie>> steam_cookies() override { return cookies; }
  std::optional<std::vector<net::Cookie>> cookies;
};

inline net::Cookie steam_cookie(std::string domain, std::string value,
                                std::string name = "steamLoginSecure") {
  net::Cookie c;
  c.domain = std::move(domain);
  c.name = std::move(name);
  c.value = std::move(value);
  return c;
}

// The adapter against a fresh fake on virtual time, with a short per-attempt time-out.
struct MarketCSGOHarness {
  static constexpr const char* KEY = "mc-test-key-0001";

  explicit MarketCSGOHarness(const std::string& key = KEY,
                             std::chrono::milliseconds timeout = 200ms)
      : timeout_(timeout), fake_(key, clock_) {
    config_.MARKETCSGO_API_KEY = utils::Secret(key);
    config_.MARKETCSGO_API_URL = fake_.base_url();
    config_.STEAM_COMMUNITY_URL = "https://steamcommunity.com";
    MarketCSGO::reset_class_state();
  }
  ~MarketCSGOHarness() { MarketCSGO::reset_class_state(); }

  AdapterContext context() {
    AdapterContext ctx(config_, http_, clock_, sleeper_);
    ctx.request_timeout = timeout_;
    ctx.steam = &steam_;
    ctx.settings = settings_;
    return ctx;
  }
  // Built on first use, so the configuration may still change before.
  MarketCSGO& mc() {
    if (!adapter_) adapter_ = std::make_unique<MarketCSGO>(context());
    return *adapter_;
  }

  std::vector<RecordedRequest> sent(const std::string& endpoint,
                                    const std::string& method = "GET") {
    return fake_.server().requests(method, FakeMarketCSGO::path(endpoint));
  }
  size_t count(const std::string& endpoint, const std::string& method = "GET") {
    return fake_.server().count(method, FakeMarketCSGO::path(endpoint));
  }
  void script(const std::string& endpoint, std::vector<Reply> replies,
              const std::string& method = "GET") {
    fake_.server().script(method, FakeMarketCSGO::path(endpoint), std::move(replies));
  }
  void sign_in_to_steam(const std::string& token = "eyJ.access.token") {
    steam_.cookies = std::vector<net::Cookie>{
        steam_cookie("steamcommunity.com", "76561198000000000%7C%7C" + token)};
  }

  std::chrono::milliseconds timeout_;
  test::ManualClock clock_;
  test::ManualSleeper sleeper_{clock_};
  // Before the client: the client closes its kept-alive connections first, so the server
  // does not wait them out when it stops.
  FakeMarketCSGO fake_;
  config::Config config_;
  net::HttpClient http_;
  FakeSteamSession steam_;
  const utils::Settings* settings_ = nullptr;
  std::unique_ptr<MarketCSGO> adapter_;
};

class MarketCSGOTest : public ::testing::Test, public MarketCSGOHarness {};

}  // namespace corvane::platforms::testing
