// One analysis run: 10,000 candidates of one buy platform against the sell prices of four
// platforms (30,000 names each), history answered from memory, log lines going to the daily
// log file as in the bot. Goal: median at most 5 microseconds per candidate ("per_candidate",
// from CPU time; on a busy machine the wall time per run, divided by 10,000, is the one to watch).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "config.h"
#include "core/analyzer.h"
#include "support/temp_dir.h"
#include "utils/log.h"
#include "utils/settings.h"

namespace {

using corvane::core::AnalysisCounters;
using corvane::core::BuyCandidate;
using corvane::core::PlatformPrices;
using corvane::core::PriceHistory;
using corvane::utils::Json;

constexpr size_t kCandidates = 10'000;
constexpr size_t kNamesPerPlatform = 30'000;

struct Market {
  std::vector<std::string> names;  // every skin name of the market
  std::vector<double> base;        // typical price per name
  PlatformPrices sell_prices;
  std::unordered_map<std::string, PriceHistory> history;
  std::vector<BuyCandidate> candidates;
};

std::vector<std::string> skin_names() {
  const char* weapons[] = {"AK-47",       "AWP",           "M4A4",     "M4A1-S", "USP-S",
                           "Glock-18",    "Desert Eagle",  "P250",     "MAC-10", "Five-SeveN",
                           "SSG 08",      "MP9",           "Galil AR", "FAMAS",  "Tec-9",
                           "P90",         "UMP-45",        "MP7",      "Nova",   "XM1014",
                           "Sawed-Off",   "MAG-7",         "Negev",    "M249",   "CZ75-Auto",
                           "R8 Revolver", "Dual Berettas", "P2000",    "SG 553", "AUG"};
  const char* adjectives[] = {"Neon",   "Crimson", "Frozen", "Golden", "Toxic",
                              "Silent", "Royal",   "Feral",  "Hyper",  "Urban"};
  const char* nouns[] = {"Viper", "Storm",  "Legacy", "Circuit", "Phantom",
                         "Ember", "Mirage", "Dragon", "Tide",    "Nova Rift"};
  const char* exteriors[] = {"(Factory New)", "(Minimal Wear)", "(Field-Tested)", "(Well-Worn)",
                             "(Battle-Scarred)"};
  std::vector<std::string> out;
  for (const char* w : weapons)
    for (const char* a : adjectives)
      for (const char* n : nouns)
        for (const char* e : exteriors)
          for (bool st : {false, true})
            out.push_back(std::string(st ? "StatTrak\u2122 " : "") + w + " | " + a + " " + n + " " +
                          e);
  return out;  // 30,000 names
}

Market build_market() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Market m;
  m.names = skin_names();
  // More names than one platform lists, so each platform misses some of them.
  for (size_t i = 0; i < 3'000; ++i)
    m.names.push_back("★ Karambit | Variant " + std::to_string(i) + " (Field-Tested)");
  for (size_t i = 0; i < m.names.size(); ++i)
    m.base.push_back(1.5 * std::exp(unit(rng) * std::log(16.0)));  // $1.50 .. $24

  const char* platforms[] = {"waxpeer", "csfloat", "marketcsgo", "shadowpay"};
  for (const char* p : platforms) {
    std::vector<size_t> idx(m.names.size());
    for (size_t i = 0; i < idx.size(); ++i)
      idx[i] = i;
    std::shuffle(idx.begin(), idx.end(), rng);
    auto& map = m.sell_prices[p];
    map.reserve(kNamesPerPlatform);
    for (size_t k = 0; k < kNamesPerPlatform; ++k)
      map.emplace(m.names[idx[k]], m.base[idx[k]] * (0.9 + 0.45 * unit(rng)));
  }

  // Seven days of sales: most items steady, one in five jumpy, a few with gaps.
  for (size_t i = 0; i < m.names.size(); ++i) {
    const double spread = unit(rng) < 0.2 ? 1.0 : 0.06;
    PriceHistory h;
    for (int k = 0; k < 30; ++k) {
      if (unit(rng) < 0.03) {
        h.emplace_back(nullptr);
      } else {
        h.emplace_back(m.base[i] * (1.0 + spread * (unit(rng) - 0.5)));
      }
    }
    m.history.emplace(m.names[i], std::move(h));
  }

  const char* junk[] = {"Sticker | Team Spirit | Paris 2023", "Sealed Graffiti | Lambda",
                        "Souvenir AWP | Safari Mesh (Field-Tested)", "Revolution Case Key",
                        "Music Kit | Daniel Sadowski, Crimson Assault"};
  m.candidates.reserve(kCandidates);
  while (m.candidates.size() < kCandidates) {
    const double roll = unit(rng);
    BuyCandidate c;
    c.platform = "waxpeer";
    c.vol_src = "mc_bulk";
    if (roll < 0.05) {
      c.name = junk[rng() % std::size(junk)];
      c.buy_price = 3.0;
    } else if (roll < 0.08) {
      // Too new or too rare for any other platform to list it.
      c.name =
          "\u2605 Kukri Knife | Unlisted " + std::to_string(rng() % 100'000) + " (Minimal Wear)";
      c.buy_price = 9.5;
    } else if (roll < 0.11 && !m.candidates.empty()) {
      c = m.candidates[rng() % m.candidates.size()];  // the same item listed twice
    } else {
      const size_t i = rng() % m.names.size();
      c.name = m.names[i];
      c.buy_price = std::round(m.base[i] * (0.8 + 0.3 * unit(rng)) * 100) / 100;
    }
    c.id = std::to_string(100'000'000 + m.candidates.size());
    c.volume = unit(rng) < 0.1 ? static_cast<long long>(rng() % 30) : 30 + rng() % 2'000;
    m.candidates.push_back(std::move(c));
  }
  return m;
}

void BM_find_best_opportunities(benchmark::State& state) {
  static const Market market = build_market();
  corvane::test::TempDir dir;
  corvane::utils::Settings settings(dir / "settings.json");
  settings.set("EXTERIOR_FILTER", Json{"FN", "MW", "FT", "WW"});
  const corvane::config::Config config;
  const std::vector<std::string> sell_platforms{"waxpeer", "csfloat", "marketcsgo", "shadowpay"};
  const corvane::core::HistoryFunction history = [&](const std::string& name) {
    auto it = market.history.find(name);
    return it == market.history.end() ? PriceHistory{} : it->second;
  };

  const auto sink = std::make_shared<corvane::log::DailyFileSink>(dir / "logs");
  const auto sink_id = corvane::log::add_sink(sink, corvane::log::Level::Info);
  AnalysisCounters counters;
  size_t found = 0;
  for (auto _ : state) {
    auto result = corvane::core::find_best_opportunities(
        market.candidates, "waxpeer", sell_platforms, market.sell_prices, history, settings, config,
        {.min_volume = 30}, nullptr, &counters);
    found += result.size();
    benchmark::DoNotOptimize(result);
  }
  corvane::log::remove_sink(sink_id);

  const auto per_run = static_cast<double>(kCandidates);
  state.counters["per_candidate"] = benchmark::Counter(
      per_run, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The mix of one run, to show the candidates go through every path.
  state.counters["checked"] = static_cast<double>(counters.checked);
  state.counters["passed"] = static_cast<double>(counters.passed);
  state.counters["filtered_early"] = static_cast<double>(counters.blacklist + counters.name_filter +
                                                         counters.price + counters.volume);
  state.counters["no_sell"] = static_cast<double>(counters.no_sell);
  state.counters["profit"] = static_cast<double>(counters.profit);
  state.counters["volatility"] = static_cast<double>(counters.volatility);
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_find_best_opportunities)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
