// The CSFloat listing search: one page of 100 listings read into candidates (body parse, the
// name filters, the cursor) must stay within 0.3 ms.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>

#include "platforms/csfloat.h"

namespace {

using namespace corvane;
using nlohmann::json;

// Sets both the number of listings built into the page and the item count reported per parse; the
// check in the loop expects at least 80 of these 100 to come back as candidates.
constexpr int LISTINGS = 100;

// Listings shaped like the marketplace's: a seller record, an item with its float, paint
// seed, stickers and inspect link; some without an exterior (never candidates).
std::string page_body() {
  // The empty sixth entry gives listings with i % 6 == 5 a name without an exterior: i = 5, 11, …,
  // 95, which is 16 of the 100, leaving 84 with one, above the 80 the loop demands.
  static constexpr std::array<const char*, 6> exteriors{
      "(Factory New)", "(Minimal Wear)", "(Field-Tested)", "(Well-Worn)", "(Battle-Scarred)", ""};
  json data = json::array();
  for (int i = 0; i < LISTINGS; ++i) {
    json stickers = json::array();
    // Listing i carries i % 4 stickers, so sticker arrays of length 0, 1, 2 and 3 all occur in the
    // body.
    for (int s = 0; s < i % 4; ++s)
      stickers.push_back({{"stickerId", 5000 + s},
                          {"slot", s},
                          {"icon_url", fmt::format("columbus2019/sticker_{}.png", s)},
                          {"name", fmt::format("Sticker | Team {} | Berlin 2019", s)},
                          {"reference", {{"price", 120 + s}, {"quantity", 40}}}});
    const char* exterior = exteriors[static_cast<size_t>(i) % exteriors.size()];
    // The id is "7" followed by 17 zero-padded digits, and the price grows by 37 per listing. When
    // the exterior is empty, the separating space is left out too, so the name ends right after
    // the skin number.
    data.push_back(
        {{"id", fmt::format("7{:017d}", 123456789 + i)},
         {"created_at", "2027-01-15T07:59:12.512921Z"},
         {"type", "buy_now"},
         {"price", 250 + i * 37},
         {"state", "listed"},
         {"seller",
          {{"avatar", "https://avatars.steamstatic.com/0123456789abcdef0123456789abcdef.jpg"},
           {"flags", 32},
           {"online", true},
           {"stall_public", true},
           {"statistics",
            {{"median_trade_time", 900}, {"total_failed_trades", 0}, {"total_trades", 321}}},
           {"steam_id", "76561198000000999"},
           {"username", "seller"}}},
         {"reference",
          {{"base_price", 300 + i},
           {"float_factor", 1.0},
           {"predicted_price", 310 + i},
           {"quantity", 50},
           {"last_updated", "2027-01-15T06:00:00Z"}}},
         {"item",
          {{"asset_id", fmt::format("3{:010d}", 987654 + i)},
           {"def_index", 7},
           {"paint_index", 282},
           {"paint_seed", 600 + i},
           {"float_value", 0.15 + i * 0.001},
           {"icon_url",
            "-9a81dlWLwJ2UUGcVs_"
            "nsVtzdOEdtWwKGZZLQHTxDZ7I56KU0Zwwo4NUX4oFJZEHLbXH5ApeO4YmlhxYQknCRvCo04DEVlxkKgpot7Hxf"
            "DhjxszJemkV09-5lpKKqPrxN7LEmyVQ7MEpiLuSrYmnjQO3-UdsZGHyd4_Bd1RvNQ7T_FDrw-_"
            "ng5Pu75iY1zI97bhLsvQz"},
           {"is_stattrak", i % 10 == 0},
           {"is_souvenir", false},
           {"rarity", 5},
           {"quality", 4},
           {"market_hash_name",
            fmt::format("{}AK-47 | Skin {}{}{}", i % 10 == 0 ? "StatTrak™ " : "", i,
                        *exterior ? " " : "", exterior)},
           {"stickers", stickers},
           {"tradable", 0},
           {"inspect_link",
            fmt::format("steam://rungame/730/76561202255233023/"
                        "+csgo_econ_action_preview%20S76561198000000999A{}D1234567890123456789",
                        987654 + i)},
           {"has_screenshot", true},
           {"scm", {{"price", 400 + i}, {"volume", 12}}},
           {"item_name", fmt::format("Skin {}", i)},
           {"wear_name", "Field-Tested"},
           {"description", "It has been painted using a multi-layer design."},
           {"collection", "The Phoenix Collection"}}},
         {"is_seller", false},
         {"min_offer_price", 200 + i},
         {"max_offer_discount", 1000},
         {"is_watchlisted", false},
         {"watchers", i % 5},
         {"num_sales_recent", i % 13}});
  }
  // The cursor sits at the top level next to the data array; the loop fails the run if the parse
  // does not return it.
  return json{{"data", data}, {"cursor", "eyJsIjoiNzg5MDEyMzQ1NiIsInMiOjQ1NiwiZCI6MH0"}}.dump();
}

// The body is built and serialized once, before the loop, so only the parse is timed.
void BM_ListingsPageParse(benchmark::State& state) {
  const std::string body = page_body();
  for (auto _ : state) {
    auto page = platforms::parse_csfloat_listings(body, nullptr, std::nullopt);
    // A missing page, fewer than 80 candidates or a missing cursor marks the run as failed, so a
    // parse that loses data cannot report a fast time.
    if (!page || page->candidates.size() < 80 || !page->cursor) state.SkipWithError("wrong page");
    benchmark::DoNotOptimize(page);
  }
  // Items count listings rather than parses: 100 per iteration.
  state.SetItemsProcessed(state.iterations() * LISTINGS);
  // Reports the serialized body size in kilobytes of 1,000 bytes.
  state.counters["body_KB"] = static_cast<double>(body.size()) / 1e3;
}
BENCHMARK(BM_ListingsPageParse)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
