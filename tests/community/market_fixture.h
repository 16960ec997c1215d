/*
 * Shared helpers for the market tests: two item names, a builder for fake sell listings, an HTML
 * reply maker, and a fixture that reads the market page and gathers market POSTs.
 */
#pragma once

// The market tests' fixture: a logged-in fake Steam with helpers for its market.
#include <algorithm>
#include <string>
#include <vector>

#include "community/market.h"
#include "steam_fixture.h"

namespace corvane::community::test {

inline const std::string KNIFE = "★ Karambit | Doppler (Factory New)";
inline const std::string AK = "StatTrak™ AK-47 | Redline (Field-Tested)";

// The ids are large bases plus n, so each n gives distinct listing and asset ids. buyer_pays adds
// 5 % and 10 % fees of at least 1 each, so 300 gives 300 + 15 + 30 = 345.
inline fakes::FakeSteam::MarketListing listing(long long n, long long receive,
                                               std::string name = AK) {
  fakes::FakeSteam::MarketListing l;
  l.listing_id = std::to_string(4400000000000000000LL + n);
  l.asset_id = std::to_string(35000000000LL + n);
  l.hash_name = std::move(name);
  l.you_receive = receive;
  l.buyer_pays = receive + std::max(1LL, receive / 20) + std::max(1LL, receive / 10);
  return l;
}

inline fakes::Reply html(std::string body, int status = 200) {
  fakes::Reply r = fakes::Reply::text(std::move(body), status);
  r.content_type = "text/html; charset=UTF-8";
  return r;
}

class MarketTest : public SteamTest {
 protected:
  // The market page as the fake serves it now.
  std::string market_page(SteamClient& c) {
    net::Request req;
    req.url = steam.urls().COMMUNITY + "/market";
    return c.steam_session().send(req).body;
  }
  // Community POSTs whose path starts with /market, in the order the fake recorded them.
  std::vector<fakes::RecordedRequest> posts() {
    std::vector<fakes::RecordedRequest> out;
    for (auto& r : steam.community().requests())
      if (r.method == "POST" && r.path.starts_with("/market")) out.push_back(r);
    return out;
  }
};

}  // namespace corvane::community::test
