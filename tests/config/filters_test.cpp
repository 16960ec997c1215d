/*
 * Tests the item filters that read the settings file: the exterior choice, the skin-name patterns
 * and the StatTrak switch. Each test writes the file through the fixture, reloads the store, and
 * then asks a filter function. Edits through the store apply without a restart.
 */
#include <gtest/gtest.h>

#include "config.h"
#include "support/temp_dir.h"
#include "utils/settings.h"

namespace corvane::config {
namespace {

using utils::Json;

// A settings store whose file holds exactly `values`.
class FiltersTest : public ::testing::Test {
 protected:
  // The reload is what makes the next filter call see the new file; without it the store keeps the
  // earlier values.
  void with(const Json& values) {
    test::write_file(dir_ / "settings.json", values.dump());
    settings_.reload();
  }
  test::TempDir dir_;
  // Declared after dir_, so the directory exists before the store is built with a path inside it.
  utils::Settings settings_{dir_ / "settings.json"};
};

TEST_F(FiltersTest, ExteriorSelectionIsCleanedAndFullMeansAll) {
  // Keys are trimmed and case-folded, and duplicates are merged. The range runs from the lowest
  // chosen bound to the highest, gaps included, so MW and FT give 0.07 to 0.38. All five
  // exteriors, none, only unknown keys, or a value that is not a list give nullopt, meaning no
  // float limit.
  const struct {
    const char* name;
    Json filter;
    std::optional<std::pair<double, double>> range;
  } rows[] = {
      {"lower-case and padded", Json{"fn", " mw "}, std::make_pair(0.0, 0.15)},
      {"MW and FT", Json{"MW", "FT"}, std::make_pair(0.07, 0.38)},
      {"gap covers the span", Json{"FN", "BS"}, std::make_pair(0.0, 1.0)},
      {"all five", Json{"FN", "MW", "FT", "WW", "BS"}, std::nullopt},
      // "fn" beside "FN" is one choice: four keys, not five, so Battle-Scarred stays out.
      {"four keys and a duplicate", Json{"FN", "MW", "FT", "WW", "fn"}, std::make_pair(0.0, 0.45)},
      {"empty", Json::array(), std::nullopt},
      {"only unknown keys", Json{"XX", 7}, std::nullopt},
      {"not a list", Json("FN"), std::nullopt},
      {"null", Json(nullptr), std::nullopt},
  };
  for (const auto& r : rows) {
    with({{"EXTERIOR_FILTER", r.filter}});
    EXPECT_EQ(exterior_float_range(settings_), r.range) << r.name;
  }
}

TEST_F(FiltersTest, ExteriorAllowed) {
  with({{"EXTERIOR_FILTER", {"FN", "MW"}}});
  // Once exteriors are chosen, a name without an exterior, such as a case, is rejected. With an
  // empty choice it passes.
  EXPECT_TRUE(exterior_allowed(settings_, "AWP | Asiimov (Minimal Wear)"));
  EXPECT_FALSE(exterior_allowed(settings_, "AWP | Asiimov (Field-Tested)"));
  EXPECT_FALSE(exterior_allowed(settings_, "Operation Bravo Case"));
  EXPECT_FALSE(exterior_allowed(settings_, ""));
  with({{"EXTERIOR_FILTER", Json::array()}});
  EXPECT_TRUE(exterior_allowed(settings_, "Operation Bravo Case"));
  // Five entries, four choices: not "every exterior".
  with({{"EXTERIOR_FILTER", {"FN", "MW", "FT", "WW", "fn"}}});
  EXPECT_FALSE(exterior_allowed(settings_, "AWP | Asiimov (Battle-Scarred)"));
  EXPECT_TRUE(exterior_allowed(settings_, "AWP | Asiimov (Well-Worn)"));
}

TEST_F(FiltersTest, SkinNameAllowed) {
  const std::string st = "StatTrak\u2122 AWP | Asiimov (Field-Tested)";
  const struct {
    const char* name;
    Json settings;
    std::string item;
    bool want;
  } rows[] = {
      {"empty name", Json::object(), "", false},
      {"no filters", Json::object(), "Sticker | anything", true},
      {"stattrak off rejects even without patterns", {{"STATTRAK_ENABLED", false}}, st, false},
      {"stattrak spelled oddly",
       {{"STATTRAK_ENABLED", false}},
       "stattrak AK-47 | X (Field-Tested)",
       false},
      {"stattrak on", {{"STATTRAK_ENABLED", true}}, st, true},
      {"stattrak null counts as off", {{"STATTRAK_ENABLED", nullptr}}, st, false},
      {"pattern matches any case", {{"SKIN_FILTER", {" ", "awp"}}}, st, true},
      {"pattern misses", {{"SKIN_FILTER", {" ", "awp"}}}, "AK-47 | Redline (Field-Tested)", false},
      {"full name pattern",
       {{"SKIN_FILTER", {"AK-47 | Redline"}}},
       "AK-47 | Redline (Well-Worn)",
       true},
      {"exterior applies with patterns",
       {{"SKIN_FILTER", {"redline"}}, {"EXTERIOR_FILTER", {"FN"}}},
       "AK-47 | Redline (Well-Worn)",
       false},
      {"blank patterns only", {{"SKIN_FILTER", {"", "  "}}}, "M4A1-S | Nitro (Field-Tested)", true},
      {"unreadable pattern list fails open",
       {{"SKIN_FILTER", 5}},
       "M4A1-S | Nitro (Field-Tested)",
       true},
  };
  for (const auto& r : rows) {
    with(r.settings);
    EXPECT_EQ(skin_name_allowed(settings_, r.item), r.want) << r.name;
  }
}

TEST_F(FiltersTest, StattrakExcludedFollowsTheSetting) {
  with({{"STATTRAK_ENABLED", false}});
  EXPECT_TRUE(stattrak_excluded(settings_));
  // With no STATTRAK_ENABLED key, StatTrak items are admitted.
  with(Json::object());  // default: admitted
  EXPECT_FALSE(stattrak_excluded(settings_));
}

TEST_F(FiltersTest, EditsApplyWithoutRestart) {
  with({{"SKIN_FILTER", {"awp"}}});
  EXPECT_FALSE(skin_name_allowed(settings_, "AK-47 | Redline (Field-Tested)"));
  // A value set through the store takes effect on the next call, with no file write and no reload.
  settings_.set("SKIN_FILTER", Json::array());
  EXPECT_TRUE(skin_name_allowed(settings_, "AK-47 | Redline (Field-Tested)"));
}

TEST(ItemNames, ExteriorAndStattrak) {
  // The exterior is the bracketed wear name at the end, so "(Foil)" does not count. StatTrak is
  // matched in any case.
  EXPECT_TRUE(has_exterior("Karambit | Fade (Factory New)"));
  EXPECT_FALSE(has_exterior("Sticker | Crown (Foil)"));
  EXPECT_FALSE(has_exterior(""));
  EXPECT_TRUE(is_stattrak("StatTrak\u2122 M4A4 | Howl (Minimal Wear)"));
  EXPECT_TRUE(is_stattrak("STATTRAK glock"));
  EXPECT_FALSE(is_stattrak("Glock-18 | Fade (Factory New)"));
  EXPECT_FALSE(is_stattrak(""));
}

}  // namespace
}  // namespace corvane::config
