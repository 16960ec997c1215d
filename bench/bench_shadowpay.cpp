// The ShadowPay price map over a full catalogue: 300 pages of 100 offers (30,000 offers over
// 6,000 names). The adapter's own share (reading each page and keeping the lowest price per
// name) must stay within 15 ms; the 0.5 s waits between pages are skipped by the sleeper.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "config.h"
#include "fakes/shadowpay_fake.h"
#include "net/http_client.h"
#include "platforms/shadowpay.h"
#include "platforms/shadowpay_prices.h"
#include "support/virtual_clock.h"

namespace {

using namespace corvane;
using nlohmann::json;

constexpr int PAGES = 300;
constexpr int PER_PAGE = 100;
constexpr int NAMES = 6'000;

std::string offer_name(int n) {
  static constexpr std::array<const char*, 8> weapons{"AK-47", "M4A4",         "AWP",    "Glock-18",
                                                      "USP-S", "Desert Eagle", "M4A1-S", "P250"};
  static constexpr std::array<const char*, 5> exteriors{
      "(Factory New)", "(Minimal Wear)", "(Field-Tested)", "(Well-Worn)", "(Battle-Scarred)"};
  return fmt::format("{}{} | Skin {} {}", n % 10 == 0 ? "StatTrak™ " : "",
                     weapons[static_cast<size_t>(n) % weapons.size()], n,
                     exteriors[static_cast<size_t>(n) % exteriors.size()]);
}

// Pages shaped like ShadowPay's: each offer with its item record, float, links and prices,
// price ascending across the pages, names spread over all of them.
const std::vector<std::string>& page_bodies() {
  static const std::vector<std::string> bodies = [] {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> name(0, NAMES - 1);
    std::vector<std::string> out;
    for (int p = 0; p < PAGES; ++p) {
      json data = json::array();
      for (int i = 0; i < PER_PAGE; ++i) {
        const int k = p * PER_PAGE + i;
        const int n = k < NAMES ? k : name(rng);
        const double price = static_cast<double>(50 + k * 3) / 100.0;
        data.push_back({{"id", 90'000'000 + k},
                        {"price", price},
                        {"price_market_usd", price * 1.2},
                        {"discount", k % 40},
                        {"floatvalue", 0.123456 + (k % 100) * 0.001},
                        {"is_stattrak", n % 10 == 0},
                        {"steam_item",
                         {{"steam_market_hash_name", offer_name(n)},
                          {"icon_url", fmt::format("https://img.example/economy/{:016x}", rng())},
                          {"rarity", "Classified"},
                          {"exterior", "Field-Tested"},
                          {"type", "Rifle"}}},
                        {"phase", nullptr},
                        {"stickers", json::array()}});
      }
      out.push_back(json{{"status", "success"},
                         {"data", data},
                         {"metadata", {{"total", PAGES * PER_PAGE}, {"limit", PER_PAGE}}}}
                        .dump());
    }
    return out;
  }();
  return bodies;
}

// The adapter's own work on the 300 answers: read each page, keep the lowest price per name.
void BM_PriceMapFromPages(benchmark::State& state) {
  const auto& bodies = page_bodies();
  size_t bytes = 0;
  for (const auto& b : bodies)
    bytes += b.size();
  for (auto _ : state) {
    platforms::ShadowPayPriceMap prices;
    for (const auto& body : bodies) {
      if (platforms::read_price_page(body, prices).entries != PER_PAGE)
        state.SkipWithError("short page");
    }
    if (prices.size() != NAMES) state.SkipWithError("wrong number of names");
    benchmark::DoNotOptimize(prices);
  }
  state.SetItemsProcessed(state.iterations() * PAGES * PER_PAGE);
  state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_PriceMapFromPages)->Unit(benchmark::kMillisecond);

// For information: get_prices end to end, 300 requests to the in-process fake with the same
// pages. Its CPU time is the calling thread's (client and parsing); the real time includes
// the fake's own work on its threads.
void BM_GetPricesEndToEnd(benchmark::State& state) {
  const auto& bodies = page_bodies();
  fakes::FakeShadowPay fake("bench-test-key");
  fake.server().on("GET", fakes::FakeShadowPay::path("/user/items"),
                   [&bodies](const fakes::RecordedRequest& request) {
                     const auto offset = std::stoul(request.param("offset").value_or("0"));
                     const size_t page = offset / PER_PAGE;
                     if (page >= bodies.size())
                       return fakes::Reply::json({{"status", "success"}, {"data", json::array()}});
                     // A type the test server does not compress (brotli is its cost, not ours).
                     fakes::Reply reply = fakes::Reply::text(bodies[page]);
                     reply.content_type = "application/octet-stream";
                     return reply;
                   });
  config::Config cfg;
  cfg.SHADOWPAY_API_KEY = utils::Secret("bench-test-key");
  cfg.SHADOWPAY_API_URL = fake.base_url();
  net::HttpClient http;
  test::ManualClock clock;
  test::ManualSleeper sleeper(clock);
  platforms::AdapterContext ctx(cfg, http, clock, sleeper);
  platforms::ShadowPay sp(ctx);
  for (auto _ : state) {
    platforms::ShadowPay::reset_class_state();
    auto prices = sp.get_prices();
    if (prices.size() != NAMES) state.SkipWithError("wrong number of names");
    benchmark::DoNotOptimize(prices);
    fake.server().clear_requests();
  }
  platforms::ShadowPay::reset_class_state();
}
BENCHMARK(BM_GetPricesEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
