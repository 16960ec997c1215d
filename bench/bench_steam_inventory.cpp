// One Steam inventory answer of 2,000 assets over 1,200 CS2 descriptions, read and merged
// into item records as get_my_inventory does per page: must stay within 15 ms (median).
#include <benchmark/benchmark.h>

#include "community/inventory.h"
#include "fakes/steam_fake.h"

namespace {

using namespace corvane;

const std::string& inventory_body() {
  static const std::string body = [] {
    nlohmann::json answer = {{"assets", fakes::FakeSteam::make_assets(2000, 1200)},
                             {"descriptions", fakes::FakeSteam::make_descriptions(1200)},
                             {"total_inventory_count", 2000},
                             {"success", 1},
                             {"rwgrsn", -2}};
    return answer.dump();
  }();
  return body;
}

void BM_InventoryPageParseAndMerge(benchmark::State& state) {
  const std::string& body = inventory_body();
  for (auto _ : state) {
    community::InventoryPage page = community::parse_inventory_page(body, "2");
    community::Inventory result;
    result.total_inventory_count = page.total_inventory_count;
    result.merge(std::move(page.assets));
    benchmark::DoNotOptimize(result);
    if (result.size() != 2000) state.SkipWithError("wrong item count");
  }
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_InventoryPageParseAndMerge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
