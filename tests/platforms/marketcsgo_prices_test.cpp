/*
 * Tests how the adapter reads the marketplace's bulk USD price list and what it builds from it. It
 * covers the name-to-price map from get_prices and the raw parse_price_list result with its kind,
 * sample and error. It also covers a once-per-process check of the price unit and buy candidates
 * from get_listings, bounded by price and filtered by user settings. Fixture tests script the fake
 * server with set_price_list and then call the adapter through mc(). The parse table calls
 * parse_price_list directly on raw bodies.
 */
#include <gtest/gtest.h>

#include "platforms/marketcsgo_fixture.h"
#include "support/temp_dir.h"
#include "utils/settings.h"

namespace corvane::platforms::testing {
namespace {

using Kind = PriceListBody::Kind;

const std::string REDLINE = "AK-47 | Redline (Field-Tested)";
const std::string ASIIMOV = "AWP | Asiimov (Battle-Scarred)";
const std::string CASE = "Operation Bravo Case";
const std::string ST_REDLINE = "StatTrak\u2122 AK-47 | Redline (Field-Tested)";

// Builds one bulk-list entry. The volume and count keys are added only when not null, so the null
// defaults mean the key is absent rather than present as null. The ru_name and buy_order keys are
// extra fields the reader must ignore.
json record(const std::string& name, json price, json volume = nullptr, json count = nullptr) {
  json r = {{"market_hash_name", name}, {"price", price}, {"ru_name", "x"}, {"buy_order", "0"}};
  if (!volume.is_null()) r["volume"] = volume;
  if (!count.is_null()) r["count"] = count;
  return r;
}

TEST_F(MarketCSGOTest, ListFormAndMapFormGiveTheSameMap) {
  const json list = {
      record(REDLINE, 12.34, 40),
      record(ASIIMOV, "25.5", "7", "3"),  // numbers as text
      record(CASE, 0.91, nullptr, 120),
      record("M4A4 | Howl (Minimal Wear)", 1500, json(nullptr)),
      json{{"price", 3}},                                 // no name: dropped
      record("P250 | Sand Dune (Factory New)", "cheap"),  // no readable price: dropped
      record("Glock-18 | Fade (Factory New)", 410.0, "lots", 5),
  };
  // The same records keyed by name, which is the map form of the answer. The nameless record
  // cannot be keyed and is left out; the list form drops it anyway, so both inputs should agree.
  json map = json::object();
  for (const json& r : list) {
    if (r.contains("market_hash_name")) map[r["market_hash_name"].get<std::string>()] = r;
  }

  fake_.set_price_list(list);
  const BulkPriceMap from_list = mc().get_prices();
  fake_.set_price_list(map);
  const BulkPriceMap from_map = mc().get_prices();
  EXPECT_EQ(from_list, from_map);

  // Seven records minus the nameless one and the one priced "cheap" leaves 5.
  ASSERT_EQ(from_list.size(), 5u);
  const BulkPrice& redline = from_list.at(REDLINE);
  EXPECT_DOUBLE_EQ(redline.price, 12.34);
  EXPECT_EQ(redline.volume, 40);
  EXPECT_EQ(redline.count, std::nullopt);
  EXPECT_DOUBLE_EQ(from_list.at(ASIIMOV).price, 25.5);
  EXPECT_EQ(from_list.at(ASIIMOV).volume, 7);
  EXPECT_EQ(from_list.at(ASIIMOV).count, 3);
  // With no volume key, liquidity falls back to the count: count 120 gives liquidity 120.
  EXPECT_EQ(from_list.at(CASE).liquidity(), 120);
  EXPECT_EQ(from_list.at("M4A4 | Howl (Minimal Wear)").volume, std::nullopt);  // null
  // A volume that is present but unreadable reads as 0 rather than absent. Liquidity then stays 0
  // even though a count of 5 is there.
  EXPECT_EQ(from_list.at("Glock-18 | Fade (Factory New)").volume, 0);          // unreadable
  EXPECT_EQ(from_list.at("Glock-18 | Fade (Factory New)").liquidity(), 0);
}

TEST(MarketCSGOPrices, ParsingTheBulkListBody) {
  const struct {
    const char* name;
    std::string body;
    Kind kind;
    size_t size;
    std::optional<double> sample;
    std::string error;
  } rows[] = {
      {"not JSON", "<html>", Kind::NotJson, 0, std::nullopt, ""},
      {"truncated", R"({"success":true,"items":[{"market_hash_name":"A","price":1})", Kind::NotJson,
       0, std::nullopt, ""},
      {"empty body", "", Kind::NotJson, 0, std::nullopt, ""},
      {"refusal", R"({"success":false,"error":"Bad KEY"})", Kind::Refused, 0, std::nullopt,
       "Bad KEY"},
      {"refusal without text", R"({"success":false})", Kind::Refused, 0, std::nullopt, "unknown"},
      {"a list at the top", "[1,2]", Kind::Prices, 0, std::nullopt, ""},
      {"a string at the top", R"("prices")", Kind::Prices, 0, std::nullopt, ""},
      {"no items", R"({"success":true})", Kind::Prices, 0, std::nullopt, ""},
      {"items of the wrong kind", R"({"items":"none"})", Kind::Prices, 0, std::nullopt, ""},
      {"no success field counts as good", R"({"items":[{"market_hash_name":"A","price":2}]})",
       Kind::Prices, 1, 2.0, ""},
      {"sample is the first record kept",
       R"({"items":[{"price":9},{"market_hash_name":"B","price":"3.5"},
                    {"market_hash_name":"C","price":4}]})",
       Kind::Prices, 2, 3.5, ""},
      {"a later record replaces the earlier one",
       R"({"items":[{"market_hash_name":"A","price":1},{"market_hash_name":"A","price":7}]})",
       Kind::Prices, 1, 7.0, ""},
      {"map form", R"({"items":{"A":{"price":"1.5"},"B":5,"C":{"price":null}}})", Kind::Prices, 1,
       1.5, ""},
      {"infinite or odd numbers", R"({"items":[{"market_hash_name":"A","price":"inf"},
                                         {"market_hash_name":"B","price":true},
                                         {"market_hash_name":"C","price":" 2.25 "}]})",
       Kind::Prices, 1, 2.25, ""},
  };
  for (const auto& r : rows) {
    // Any JSON that is not a record with an items list still comes out as Prices, only empty.
    // NotJson covers unparsable, truncated or empty text. Refused covers success false, whose
    // error defaults to "unknown". In the map form only A survives, because B's entry is a bare
    // number and C's price is null. Of "inf", true and " 2.25 ", only the padded text is read as a
    // price.
    const PriceListBody got = parse_price_list(r.body);
    EXPECT_EQ(got.kind, r.kind) << r.name;
    EXPECT_EQ(got.prices.size(), r.size) << r.name;
    // The sample follows the kept records, not the raw first entry. In [{price 9},{B,3.5},{C,4}]
    // the nameless first entry is dropped, so the sample is 3.5. When A repeats, A=7 replaces A=1
    // and the sample is 7.
    EXPECT_EQ(got.sample_price, r.sample) << r.name;
    EXPECT_EQ(got.error, r.error) << r.name;
  }
}

TEST_F(MarketCSGOTest, ThePriceUnitIsCheckedOnceAtTheFirstNonEmptyList) {
  test::LogCapture logs;
  // An empty list has no sample, so nothing is checked or logged; the check waits for the first
  // list with a price in it.
  fake_.set_price_list(json::array());
  EXPECT_TRUE(mc().get_prices().empty());
  EXPECT_TRUE(logs.messages().empty());

  // The first record's 1500 is the sample. Being above 1000, it raises exactly one error-level
  // warning, yet both prices are still returned.
  fake_.set_price_list({record(REDLINE, 1500), record(ASIIMOV, 20)});
  EXPECT_EQ(mc().get_prices().size(), 2u);  // only warned, never withheld
  const std::string warning = std::string("⚠️ MarketCSGO /prices/USD.json: цена 1500.0") +
                              " > 1000 — возможно формат не USD!" + " Проверьте нормализацию цен.";
  EXPECT_TRUE(logs.contains(warning));
  EXPECT_EQ(logs.count(log::Level::Error), 1);

  // Once per process: another object and another call stay silent.
  MarketCSGO other(context());
  other.get_prices();
  mc().get_prices();
  EXPECT_EQ(logs.count(log::Level::Error), 1);

  // Clearing the class state re-arms the check. The sample is now ASIIMOV's 12.5, so the OK line
  // is logged even though REDLINE's 1500 follows; only the sample is compared.
  MarketCSGO::reset_class_state();
  fake_.set_price_list({record(ASIIMOV, 12.5), record(REDLINE, 1500)});
  mc().get_prices();
  EXPECT_TRUE(logs.contains("MarketCSGO /prices/USD.json: формат цен OK (sample=12.50 USD)"));
}

TEST_F(MarketCSGOTest, ListingsComeFromTheBulkListWithinTheBounds) {
  fake_.set_price_list({
      record(REDLINE, 12.34, 0, 9),                           // volume 0 is taken even with a count
      record(ASIIMOV, "5", nullptr, 4),                       // no volume: the count
      record("M4A1-S | Hyper Beast (Minimal Wear)", 2.0),     // at the lower bound
      record("AWP | Dragon Lore (Factory New)", 20.0, 12.9),  // at the upper bound
      record("Desert Eagle | Blaze (Factory New)", 20.01, 100),
      record("Glock-18 | Candy Apple (Field-Tested)", 1.99, 100),
      record(CASE, 5.0, 1000),  // no exterior: never a candidate
      record("Sticker | Crown (Foil)", 5.0, 1000),
      record("P90 | Asiimov (Field-Tested)", 5.0, "15"),
      // A volume the record names but that cannot be read, null included, makes the record
      // unreadable: no candidate, not the count in its place.
      json{{"market_hash_name", "USP-S | Cortex (Minimal Wear)"},
           {"price", 6.0},
           {"volume", nullptr},
           {"count", 9}},
      record("Five-SeveN | Monkey Business (Field-Tested)", 7.0, "lots", 9),
  });
  // Kept: prices from 2 to 20 inclusive, with an exterior in the name, and either no volume key
  // (the count stands in) or a readable volume. A volume of 12.9 is cut to 12, and the text "15"
  // reads as 15. Dropped: 20.01, 1.99, the case, the sticker, the null volume and "lots". The
  // expected order is by rising price.
  auto candidates = mc().get_listings();  // MIN_BUY_PRICE 2, MAX_BUY_PRICE 20
  std::vector<std::tuple<std::string, double, long long>> got;
  for (const auto& c : candidates) {
    got.emplace_back(c.name, c.buy_price, c.volume);
    EXPECT_EQ(c.platform, "marketcsgo");
    EXPECT_FALSE(c.id.has_value());
  }
  const std::vector<std::tuple<std::string, double, long long>> want = {
      {"M4A1-S | Hyper Beast (Minimal Wear)", 2.0, 0}, {ASIIMOV, 5.0, 4},
      {"P90 | Asiimov (Field-Tested)", 5.0, 15},       {REDLINE, 12.34, 0},
      {"AWP | Dragon Lore (Factory New)", 20.0, 12},
  };
  EXPECT_EQ(got, want);

  // The first argument is the upper bound and the second the lower, so from 5.0 to 12.34 only
  // ASIIMOV, P90 and REDLINE remain.
  auto narrow = mc().get_listings(12.34, 5.0);
  EXPECT_EQ(narrow.size(), 3u);
  // Bounds from 0 to 100 also admit the 20.01 and 1.99 records, 7 in all. The whole list is one
  // page, so no cursor comes back even though one was passed in.
  auto page = mc().get_listings(100.0, std::optional<std::string>("cursor"), 0.0);
  EXPECT_EQ(page.candidates.size(), 7u);
  EXPECT_FALSE(page.cursor.has_value());
}

TEST_F(MarketCSGOTest, ListingsFollowTheUsersNameFilters) {
  test::TempDir dir;
  test::write_file(dir / "settings.json", json{{"STATTRAK_ENABLED", false}}.dump());
  utils::Settings settings(dir / "settings.json");
  settings.reload();
  // The fixture's settings_ now points at this local object, so the object must stay in scope for
  // the calls below.
  settings_ = &settings;
  // Both names share price 10; with STATTRAK_ENABLED false, only the StatTrak name is filtered
  // out.
  fake_.set_price_list({record(REDLINE, 10), record(ST_REDLINE, 10)});
  auto candidates = mc().get_listings();
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].name, REDLINE);
}

}  // namespace
}  // namespace corvane::platforms::testing
