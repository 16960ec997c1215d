// The market page of an account with 1,000 sell listings (all on the page) and 100 buy
// orders, read as get_my_market_listings reads it; goal 20 ms (median). Beside it, for the
// same 3.3 MB page: libxml2's parse with a handler that keeps nothing (the floor of any
// reading on that parser) and the tree a Document builds. One render answer of 100 listings
// (what Steam serves per request); and calculate_seller_price, goal 1 µs.
#include <benchmark/benchmark.h>

#include "community/client.h"
#include "community/fee_counter.h"
#include "community/html.h"
#include "community/market_pages.h"
#include "fakes/steam_fake.h"
#include "support/virtual_clock.h"

namespace {

using namespace corvane;

struct Pages {
  std::string market;  // every listing on the page
  std::string render;  // one render answer of 100 listings, as Steam pages them
};

const Pages& pages() {
  static const Pages pages = [] {
    test::ManualClock clock;
    test::ManualSleeper sleeper(clock);
    fakes::FakeSteam steam(clock);
    static const char* names[] = {
        "StatTrak™ AK-47 | Redline (Field-Tested)", "★ Karambit | Doppler (Factory New)",
        "AWP | Asiimov (Battle-Scarred)", "Glock-18 | Fade (Factory New)"};
    for (int i = 0; i < 1000; ++i) {
      fakes::FakeSteam::MarketListing l;
      l.listing_id = std::to_string(4400000000000000000LL + i);
      l.asset_id = std::to_string(35000000000LL + i);
      l.hash_name = names[i % 4];
      l.you_receive = 100 + i * 137;
      l.buyer_pays = l.you_receive + l.you_receive / 20 + l.you_receive / 10 + 2;
      l.listed_date = i % 2 ? "12 Mar" : "3 Nov";
      steam.add_sell_listing(l);
    }
    for (int i = 0; i < 100; ++i) {
      steam.add_buy_order({std::to_string(7000000000LL + i),
                           std::string(names[i % 4]) + " " + std::to_string(i), 1 + i % 5,
                           3 + i * 11});
    }
    steam.set_market_page_size(1000);
    community::ClientOptions o;
    o.urls = steam.urls();
    o.clock = &clock;
    o.sleeper = &sleeper;
    const auto& a = steam.account();
    community::SteamClient c(a.username, utils::Secret(a.password), utils::Secret(a.shared_secret),
                             utils::Secret(a.identity_secret), o);
    c.login();
    net::Request req;
    req.url = steam.urls().COMMUNITY + "/market";
    Pages out;
    out.market = c.steam_session().send(req).body;
    req.url = steam.urls().COMMUNITY + "/market/mylistings/render/";
    req.query = {{"query", ""}, {"start", "0"}, {"count", "100"}};
    out.render = c.steam_session().send(req).body;
    return out;
  }();
  return pages;
}

const std::string& market_page() {
  return pages().market;
}

void BM_MyListingsPage(benchmark::State& state) {
  const std::string& page = market_page();
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    community::MyListingsPage parsed = community::parse_my_listings_page(page, now);
    benchmark::DoNotOptimize(parsed);
    if (parsed.listings.sell_listings.size() != 1000 || parsed.listings.buy_orders.size() != 100) {
      state.SkipWithError("wrong listing count");
    }
  }
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_MyListingsPage)->Unit(benchmark::kMillisecond);

// The HTML parse alone, to tell it from the reading of the rows.
void BM_MyListingsPageParseOnly(benchmark::State& state) {
  struct Nothing : community::html::Handler {
    void start(const community::html::StartTag&) override {}
    void end() override {}
    void text(std::string_view) override {}
  } nothing;
  const std::string& page = market_page();
  for (auto _ : state) {
    std::string scripts = community::html::read(page, nothing);
    benchmark::DoNotOptimize(scripts);
  }
}
BENCHMARK(BM_MyListingsPageParseOnly)->Unit(benchmark::kMillisecond);

// The same page as a tree.
void BM_MyListingsPageTree(benchmark::State& state) {
  const std::string& page = market_page();
  for (auto _ : state) {
    community::html::Document doc(page);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_MyListingsPageTree)->Unit(benchmark::kMillisecond);

// What one render request of get_my_market_listings costs to read.
void BM_ListingsRenderPage(benchmark::State& state) {
  const std::string& body = pages().render;
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    auto listings = community::parse_listings_render(body, now);
    benchmark::DoNotOptimize(listings);
    if (listings.size() != 100) state.SkipWithError("wrong listing count");
  }
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ListingsRenderPage)->Unit(benchmark::kMillisecond);

void BM_CalculateSellerPrice(benchmark::State& state) {
  const community::FeeCounter fees;
  double price = 0.03;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fees.calculate_seller_price(price));
    price = price < 5000 ? price + 1.37 : 0.03;
  }
}
BENCHMARK(BM_CalculateSellerPrice)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
