// The Market.CSGO bulk price list (/prices/USD.json, about 3 MB and 30,000 records) is read
// every scan cycle. Goal: median of a whole get_prices() at most 15 ms.
//   bench_marketcsgo --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>

#include "config.h"
#include "fakes/marketcsgo_fake.h"
#include "net/http_client.h"
#include "platforms/marketcsgo.h"
#include "support/virtual_clock.h"

namespace {

using nlohmann::json;

constexpr size_t RECORDS = 30'000;

// A list-form answer shaped like the real one: numbers as text, a few text fields per record.
const std::string& price_list_body() {
  static const std::string body = [] {
    const char* weapons[] = {"AK-47",    "AWP",          "M4A4",       "M4A1-S", "USP-S",
                             "Glock-18", "Desert Eagle", "★ Karambit", "MP9",    "Galil AR"};
    const char* finishes[] = {"Redline", "Asiimov", "Fade", "Doppler", "Slate", "Vulcan"};
    const char* exteriors[] = {"(Factory New)", "(Minimal Wear)", "(Field-Tested)", "(Well-Worn)",
                               "(Battle-Scarred)"};
    std::mt19937 rng(7);
    json items = json::array();
    for (size_t i = 0; i < RECORDS; ++i) {
      std::string name = std::string(rng() % 5 == 0 ? "StatTrak\u2122 " : "") +
                         weapons[i % std::size(weapons)] + " | " +
                         finishes[(i / 10) % std::size(finishes)] + " " + std::to_string(i) + " " +
                         exteriors[rng() % std::size(exteriors)];
      items.push_back(
          {{"market_hash_name", name},
           {"volume", std::to_string(rng() % 400)},
           {"price", fmt::format("{:.3f}", static_cast<double>(rng() % 200000) / 1000.0)},
           {"buy_order", fmt::format("{:.3f}", static_cast<double>(rng() % 100000) / 1000.0)}});
    }
    std::string text =
        json{{"success", true}, {"time", 1800000000}, {"currency", "USD"}, {"items", items}}.dump();
    // A body read from the network has spare room at its end; the parser reads it in place.
    text.reserve(text.size() + 64);
    return text;
  }();
  return body;
}

void BM_parse_price_list(benchmark::State& state) {
  const std::string& body = price_list_body();
  size_t records = 0;
  for (auto _ : state) {
    auto parsed = corvane::platforms::parse_price_list(body);
    records = parsed.prices.size();
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["records"] = static_cast<double>(records);
  state.counters["MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_parse_price_list)->Unit(benchmark::kMillisecond);

// Whole call: spacing (on virtual time), real HTTP from the in-process fake, parse, map.
void BM_get_prices(benchmark::State& state) {
  corvane::test::ManualClock clock;
  corvane::test::ManualSleeper sleeper(clock);
  corvane::fakes::FakeMarketCSGO fake("bench-key", clock);
  fake.set_price_list_body(price_list_body());
  corvane::config::Config config;
  config.MARKETCSGO_API_KEY = corvane::utils::Secret("bench-key");
  config.MARKETCSGO_API_URL = fake.base_url();
  corvane::net::HttpClient http;
  corvane::platforms::MarketCSGO mc(
      corvane::platforms::AdapterContext(config, http, clock, sleeper));
  size_t records = 0;
  for (auto _ : state) {
    auto prices = mc.get_prices();
    records = prices.size();
    benchmark::DoNotOptimize(prices);
  }
  if (records != RECORDS) state.SkipWithError("the list did not arrive whole");
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_get_prices)->Unit(benchmark::kMillisecond);

// For scale: the same body through a full nlohmann tree, the way small answers are read.
void BM_reference_nlohmann_tree(benchmark::State& state) {
  const std::string& body = price_list_body();
  for (auto _ : state) {
    auto tree = json::parse(body);
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_reference_nlohmann_tree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
