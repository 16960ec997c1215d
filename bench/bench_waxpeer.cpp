// The Waxpeer listing pass over a full-size price list: building it (read the /v1/prices
// body into typed entries, sort them by discount) must stay within 10 ms for 20,000 entries.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <random>

#include "config.h"
#include "fakes/waxpeer_fake.h"
#include "net/http_client.h"
#include "platforms/waxpeer.h"
#include "platforms/waxpeer_prices.h"
#include "support/virtual_clock.h"

namespace {

using namespace corvane;
using nlohmann::json;

constexpr int ENTRIES = 20'000;

// Entries shaped like Waxpeer's: varied names and exteriors, some without a Steam price
// (discount 0, so ties the sort must keep in order), an image address per entry.
json price_items(int n) {
  static constexpr std::array<const char*, 8> weapons{"AK-47", "M4A4",         "AWP",    "Glock-18",
                                                      "USP-S", "Desert Eagle", "M4A1-S", "P250"};
  static constexpr std::array<const char*, 5> exteriors{
      "(Factory New)", "(Minimal Wear)", "(Field-Tested)", "(Well-Worn)", "(Battle-Scarred)"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<long long> min_price(100, 400'000);
  std::uniform_real_distribution<double> steam_ratio(0.8, 2.0);
  std::uniform_int_distribution<int> count(1, 300);
  std::uniform_int_distribution<int> percent(0, 99);
  json items = json::array();
  for (int i = 0; i < n; ++i) {
    const long long min = min_price(rng);
    const bool stattrak = percent(rng) < 10;
    const long long steam =
        percent(rng) < 15 ? 0 : static_cast<long long>(static_cast<double>(min) * steam_ratio(rng));
    items.push_back({{"name", fmt::format("{}{} | Skin {} {}", stattrak ? "StatTrak™ " : "",
                                          weapons[static_cast<size_t>(i) % weapons.size()], i,
                                          exteriors[static_cast<size_t>(i) % exteriors.size()])},
                     {"count", count(rng)},
                     {"min", min},
                     {"steam_price", steam},
                     {"img", fmt::format("https://img.example/economy/image/{:016x}/", rng())}});
  }
  return items;
}

const std::string& price_body() {
  static const std::string body = json{{"success", true}, {"items", price_items(ENTRIES)}}.dump();
  return body;
}

void BM_BuildListingPass(benchmark::State& state) {
  const std::string& body = price_body();
  for (auto _ : state) {
    auto pass = platforms::build_listing_pass(body);
    if (pass.size() != ENTRIES) state.SkipWithError("wrong pass size");
    benchmark::DoNotOptimize(pass.data());
  }
  state.SetItemsProcessed(state.iterations() * ENTRIES);
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_BuildListingPass)->Unit(benchmark::kMillisecond);

// The sort step alone, on entries already read.
void BM_SortByDiscount(benchmark::State& state) {
  const auto entries = platforms::parse_waxpeer_prices(price_body()).items;
  std::vector<platforms::WaxpeerPriceEntry> copy;
  for (auto _ : state) {
    state.PauseTiming();
    copy = entries;  // the previous round's entries are freed here, off the clock
    state.ResumeTiming();
    platforms::sort_by_discount(copy);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * ENTRIES);
}
BENCHMARK(BM_SortByDiscount)->Unit(benchmark::kMillisecond);

// For information: a first get_listings call of a pass, over HTTP from the in-process fake
// (the body is serialised once, so the fake's own JSON writing is not counted).
void BM_FirstGetListingsEndToEnd(benchmark::State& state) {
  fakes::FakeWaxpeer fake("bench-key");
  const std::string body = price_body();
  // A type the fake does not compress: it would spend seconds in brotli on 3 MB, which is
  // the test server's cost, not the adapter's.
  fake.server().on("GET", "/v1/prices", [&body](const fakes::RecordedRequest&) {
    fakes::Reply reply = fakes::Reply::text(body);
    reply.content_type = "application/octet-stream";
    return reply;
  });
  config::Config cfg;
  cfg.WAXPEER_API_KEY = utils::Secret("bench-key");
  cfg.WAXPEER_API_URL = fake.base_url();
  net::HttpClient http;
  test::ManualClock clock;
  test::ManualSleeper sleeper(clock);
  platforms::AdapterContext ctx(cfg, http, clock, sleeper);
  platforms::Waxpeer wax(ctx);
  for (auto _ : state) {
    platforms::Waxpeer::reset_listing_pass();
    auto page = wax.get_listings(std::nullopt, std::nullopt, std::nullopt);
    if (page.candidates.empty() || !page.cursor) state.SkipWithError("no page came back");
    benchmark::DoNotOptimize(page.candidates.data());
  }
  platforms::Waxpeer::reset_listing_pass();
}
BENCHMARK(BM_FirstGetListingsEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
