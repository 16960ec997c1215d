/*
 * Test fixture that sets up a fake Steam and makes clients for its single account. The clock is
 * shared by the fake, the sleeper and every client, so waits move virtual time and not real time.
 * The client helpers return either a new client or a client that has already logged in.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "community/client.h"
#include "community/exceptions.h"
#include "fakes/steam_fake.h"
#include "support/log_capture.h"
#include "support/virtual_clock.h"

namespace corvane::community::test {

// A fake Steam and a client for its account, on one virtual clock (17 s into a code step).
class SteamTest : public ::testing::Test {
 protected:
  // The members are initialised in declaration order, and the sleeper and the fake both take the
  // clock, so the clock must stay declared first.
  corvane::test::ManualClock clock{utils::TimePoint(std::chrono::seconds(1'800'000'017))};
  corvane::test::ManualSleeper sleeper{clock};
  fakes::FakeSteam steam{clock};

  // Points the client at the fake's addresses and at the shared clock and sleeper. The 5 s default
  // applies unless a test asks for another timeout.
  ClientOptions options(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    ClientOptions o;
    o.urls = steam.urls();
    o.timeout = timeout;
    o.clock = &clock;
    o.sleeper = &sleeper;
    return o;
  }

  // Each call gives a new, logged-out client for the same account.
  std::unique_ptr<SteamClient> client(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto& a = steam.account();
    return std::make_unique<SteamClient>(a.username, utils::Secret(a.password),
                                         utils::Secret(a.shared_secret),
                                         utils::Secret(a.identity_secret), options(timeout));
  }

  std::unique_ptr<SteamClient> logged_in(
      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto c = client(timeout);
    c->login();
    return c;
  }

  // Every request any of the four servers saw.
  size_t total_requests() {
    // Summed so a test can prove that no server at all was contacted between two calls.
    return steam.api().requests().size() + steam.community().requests().size() +
           steam.store().requests().size() + steam.login_site().requests().size();
  }
};

}  // namespace corvane::community::test
