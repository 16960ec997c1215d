// Item filters run for every item of every parsed listing page.
// One iteration filters 100,000 names: its time in ms / 100 is the time per name in microseconds.
#include <benchmark/benchmark.h>

#include <random>

#include "config.h"
#include "support/temp_dir.h"
#include "utils/settings.h"

namespace {

using corvane::utils::Json;

// The fixed seed gives every run the same list; about one name in five gets the StatTrak prefix.
std::vector<std::string> market_names(size_t n) {
  const char* weapons[] = {
      "AK-47",          "AWP",    "M4A4",   "M4A1-S",     "USP-S",      "Glock-18",
      "Desert Eagle",   "P250",   "MAC-10", "Five-SeveN", "★ Karambit", "★ Butterfly Knife",
      "★ Sport Gloves", "SSG 08", "MP9",    "Galil AR",   "FAMAS",      "Tec-9"};
  const char* finishes[] = {"Redline",     "Asiimov",     "Howl",           "Printstream",
                            "Fade",        "Doppler",     "Case Hardened",  "Neo-Noir",
                            "Hyper Beast", "Vulcan",      "Fire Serpent",   "Slate",
                            "Bloodsport",  "The Empress", "Kill Confirmed", "Blaze"};
  const char* exteriors[] = {"(Factory New)", "(Minimal Wear)", "(Field-Tested)", "(Well-Worn)",
                             "(Battle-Scarred)"};
  std::mt19937 rng(42);
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string name;
    if (rng() % 5 == 0) name = "StatTrak\u2122 ";
    name += weapons[rng() % std::size(weapons)];
    name += " | ";
    name += finishes[rng() % std::size(finishes)];
    name += " ";
    name += exteriors[rng() % std::size(exteriors)];
    out.push_back(std::move(name));
  }
  return out;
}

void BM_skin_name_allowed(benchmark::State& state) {
  corvane::test::TempDir dir;
  corvane::utils::Settings settings(dir / "settings.json");
  // The file is written after settings was constructed, so its contents only take effect through
  // the reload below.
  corvane::test::write_file(
      dir / "settings.json",
      Json{{"EXTERIOR_FILTER", {"FN", "MW", "FT"}},
           {"STATTRAK_ENABLED", false},
           {"SKIN_FILTER",
            {"ak-47", "AWP | Asiimov", "m4a1-s", "karambit", "desert eagle | blaze", "usp-s",
             "glock-18 | fade", "butterfly", "mp9 | hydra", "ssg 08 | blood in the water"}}}
          .dump());
  settings.reload();
  // Built once, outside the timed loop, so each iteration times only the filter calls.
  const auto names = market_names(100'000);
  size_t allowed = 0;
  for (auto _ : state) {
    // Each allowed name adds 1 to the count; keeping the count alive stops the calls from being
    // optimized away.
    for (const auto& n : names)
      allowed += corvane::utils::skin_name_allowed(settings, n);
  }
  benchmark::DoNotOptimize(allowed);
  // Items count names, 100,000 per iteration, so the reported rate is names filtered per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_skin_name_allowed)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
