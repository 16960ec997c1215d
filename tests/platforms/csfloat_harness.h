/*
 * Provides the fixture shared by the CSFloat adapter tests: a CSFloat built on an AdapterContext
 * that points at a fake marketplace over real HTTP, with a ManualClock and ManualSleeper for time.
 * Class-wide adapter state is reset when a harness is built and again when it is destroyed, so one
 * test's rate-limit blocks and cached prices cannot reach the next. Tests change config or
 * settings and call rebuild() for a fresh adapter. sent, count and script translate an endpoint
 * through FakeCSFloat::path before asking the fake server.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "fakes/csfloat_fake.h"
#include "net/http_client.h"
#include "platforms/csfloat.h"
#include "platforms/outcome_print.h"
#include "support/log_capture.h"
#include "support/virtual_clock.h"

namespace corvane::platforms::csfloat_test {

using namespace std::chrono_literals;
using fakes::CSFloatListing;
using fakes::FakeCSFloat;
using fakes::Loss;
using fakes::RecordedRequest;
using fakes::Reply;
using nlohmann::json;

// Recognisable, so a test can prove it never reaches a log line or a reason.
inline constexpr const char* KEY = "csf-test-KEY-SENTINEL-5150";
// These are the account ids the fake treats as the adapter's own and as another user's. Trades and
// listings use them to mark which side the account is on.
inline constexpr const char* ME = FakeCSFloat::OWN_STEAM_ID;
inline constexpr const char* OTHER = FakeCSFloat::OTHER_STEAM_ID;
inline constexpr const char* REDLINE = "AK-47 | Redline (Field-Tested)";

// A CSFloat adapter wired to a fresh fake over real HTTP, on virtual time; class state is
// forgotten before and after.
class CSFloatHarness {
 public:
  // Members are built in declaration order, so clock exists before sleeper and fake are
  // constructed from it.
  CSFloatHarness() : sleeper(clock), fake(KEY, &clock) {
    // Reset before wiring, since state an earlier test left behind would otherwise apply to this
    // adapter.
    CSFloat::reset_class_state();
    config.CSFLOAT_API_KEY = utils::Secret(KEY);
    config.CSFLOAT_API_URL = fake.base_url();
    rebuild();
  }
  ~CSFloatHarness() { CSFloat::reset_class_state(); }

  // csf is built from *ctx, so it is dropped before the context is replaced. The new context takes
  // the current config and settings, the given time-out and, if passed, another clock, and a fresh
  // adapter is returned.
  CSFloat& rebuild(std::chrono::milliseconds timeout = 2s,
                   const utils::Clock* use_clock = nullptr) {
    csf.reset();
    ctx.emplace(config, http, use_clock ? *use_clock : clock, sleeper);
    ctx->request_timeout = timeout;
    ctx->settings = settings;
    csf.emplace(*ctx);
    return *csf;
  }

  std::vector<RecordedRequest> sent(const std::string& method, const std::string& endpoint) {
    return fake.server().requests(method, FakeCSFloat::path(endpoint));
  }
  size_t count(const std::string& method, const std::string& endpoint) {
    return fake.server().count(method, FakeCSFloat::path(endpoint));
  }
  void script(const std::string& method, const std::string& endpoint, std::vector<Reply> replies) {
    fake.server().script(method, FakeCSFloat::path(endpoint), std::move(replies));
  }
  // A trade of /me/trades in the marketplace's shape.
  static json trade(std::string id, std::string state, std::string buyer, std::string seller,
                    std::string asset, std::string name, json price = 1000,
                    json offer = json::object(), std::string created = "2027-01-15T08:00:00Z") {
    // Price and item sit inside "contract", as the adapter reads them. Price defaults to 1000 and
    // the offer to an empty object.
    return {{"id", std::move(id)},
            {"state", std::move(state)},
            {"buyer_id", std::move(buyer)},
            {"seller_id", std::move(seller)},
            {"trade_url", ""},
            {"created_at", std::move(created)},
            {"steam_offer", std::move(offer)},
            {"contract",
             {{"price", std::move(price)},
              {"item", {{"asset_id", std::move(asset)}, {"market_hash_name", std::move(name)}}}}}};
  }

  test::ManualClock clock;
  test::ManualSleeper sleeper;
  // Before the client: the client closes its kept-alive connections first.
  FakeCSFloat fake;
  config::Config config;
  net::HttpClient http;
  // Stays null unless a test sets it. Only rebuild() copies it into the context.
  const utils::Settings* settings = nullptr;
  // Declared last, so they are destroyed first, before the client, fake and clock they were built
  // on.
  std::optional<AdapterContext> ctx;
  std::optional<CSFloat> csf;
};

inline CSFloatListing make_listing(std::string id, std::string asset, std::string name,
                                   long long price, std::string seller = {}) {
  CSFloatListing l;
  l.id = std::move(id);
  l.asset_id = std::move(asset);
  l.name = std::move(name);
  l.price = price;
  l.seller_id = std::move(seller);
  return l;
}

class CSFloatTest : public ::testing::Test, public CSFloatHarness {};

// No line of the run may hold the key.
inline void expect_no_key(const test::LogCapture& logs, const std::string& where = {}) {
  for (const auto& line : logs.messages())
    EXPECT_EQ(line.find(KEY), std::string::npos) << where << ": " << line;
}

}  // namespace corvane::platforms::csfloat_test
