/*
 * Exercises how the Waxpeer adapter turns one /v1/prices answer into a pass that get_listings
 * parses, filters, sorts by discount and serves 500 entries at a time. The position in the pass is
 * a static offset shared by every Waxpeer adapter, not the cursor the caller passes in. The offset
 * returns to 0 when a pass ends, and the next call fetches a fresh price list. The tests cover the
 * sort and parse rules, the listing filters, setting the offset from outside, a failed fetch and
 * two threads sharing one pass.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <thread>

#include "platforms/waxpeer_harness.h"
#include "support/temp_dir.h"
#include "utils/settings.h"

namespace corvane::platforms::waxpeer_test {
namespace {

using fakes::FakeWaxpeer;
using fakes::Reply;
using nlohmann::json;

// Zero-padded so the index reads back directly: item_name(7) gives "Item 0007 (Field-Tested)". The
// exterior in parentheses lets the entry through the listing filters.
std::string item_name(int i) {
  return fmt::format("Item {:04d} (Field-Tested)", i);
}

// n entries whose discount grows with the index: the answer lists them in the reverse of the
// pass order, so item n-1 opens the pass.
json rising_discounts(int n) {
  json items = json::array();
  for (int i = 0; i < n; ++i) {
    // Entry i has min 9000 - i against a steam price of 10000, so its discount 1 - min /
    // steam_price is (1000 + i) / 10000 and rises with i. Its count i % 50 becomes the volume.
    items.push_back(FakeWaxpeer::price_entry(item_name(i), 9000 - i, 10000, i % 50));
  }
  return items;
}

// Copies candidate names in page order so whole pages can be compared at once.
std::vector<std::string> names_of(const ListingsPage& page) {
  std::vector<std::string> out;
  for (const auto& c : page.candidates)
    out.push_back(c.name);
  return out;
}

TEST_F(WaxpeerTest, APassOfTwelveHundredEntriesPagesByFiveHundredThenStartsAgain) {
  fake.set_price_list(rising_discounts(1200));

  // No pass is cached yet, so this fetches the list once. Entries 0..499 of the pass, items 1199
  // down to 700, come back, and the shared offset moves to 500.
  ListingsPage first = wax->get_listings(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(first.cursor, "500");
  ASSERT_EQ(first.candidates.size(), 500u);
  EXPECT_EQ(first.candidates.front().name, item_name(1199)) << "largest discount first";
  EXPECT_EQ(first.candidates.back().name, item_name(700));
  EXPECT_EQ(Waxpeer::wp_cache_offset(), 500);

  // The cursor handed back is not what decides the position.
  ListingsPage second = wax->get_listings(std::nullopt, std::string("garbage"), std::nullopt);
  // The page follows the shared offset 500, not the garbage cursor, and moves the offset to 1000.
  EXPECT_EQ(second.cursor, "1000");
  ASSERT_EQ(second.candidates.size(), 500u);
  EXPECT_EQ(second.candidates.front().name, item_name(699));

  // Only 200 entries remain, so the pass ends here: no cursor, and the offset returns to 0.
  ListingsPage third = wax->get_listings(std::nullopt, second.cursor, std::nullopt);
  EXPECT_FALSE(third.cursor.has_value());
  ASSERT_EQ(third.candidates.size(), 200u);
  EXPECT_EQ(third.candidates.front().name, item_name(199));
  EXPECT_EQ(third.candidates.back().name, item_name(0));
  EXPECT_EQ(Waxpeer::wp_cache_offset(), 0);
  // All three pages came from a single fetch of the price list.
  EXPECT_EQ(fake.server().count("GET", "/v1/prices"), 1u);

  // A call after the end starts a new pass, which fetches again and restarts at the top.
  ListingsPage fourth = wax->get_listings(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(fake.server().count("GET", "/v1/prices"), 2u);
  EXPECT_EQ(fourth.cursor, "500");
  ASSERT_FALSE(fourth.candidates.empty());
  EXPECT_EQ(fourth.candidates.front().name, item_name(1199));

  const auto& c = first.candidates.front();
  EXPECT_EQ(c.id, c.name);
  EXPECT_EQ(c.platform, "waxpeer");
  // Item 1199 has min 9000 - 1199 = 7801 thousandths, read as $7.801. Its volume is 1199 % 50 =
  // 49.
  EXPECT_DOUBLE_EQ(c.buy_price, 7.801);
  EXPECT_EQ(c.volume, 1199 % 50);
  EXPECT_EQ(fake.server().requests("GET", "/v1/prices")[0].param("game"), "csgo");
}

TEST(WaxpeerPassBuild, SortsByDiscountAndKeepsAnswerOrderOnTies) {
  const json items = json::array({
      {{"name", "A"}, {"min", 5000}, {"steam_price", 10000}},
      {{"name", "B"}, {"min", 9000}, {"steam_price", 10000}},
      {{"name", "C no steam price"}, {"min", 5000}, {"steam_price", 0}},
      {{"name", "D steam price text"}, {"min", 5000}, {"steam_price", "n/a"}},
      {{"name", "E same as A"}, {"min", 2500}, {"steam_price", 5000}},
      {{"name", "F above steam"}, {"min", 12000}, {"steam_price", 10000}},
      {{"name", "G min text"}, {"min", "abc"}, {"steam_price", 10000}},
      7,
      {{"name", "I min zero"}, {"min", 0}, {"steam_price", 10000}},
      {{"name", "J numeric text"}, {"min", "7000"}, {"steam_price", "10000"}},
  });
  auto pass = build_listing_pass(json{{"success", true}, {"items", items}}.dump());
  std::vector<std::string> names;
  for (const auto& e : pass)
    names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "E same as A", "J numeric text", "B",
                                             "C no steam price", "D steam price text", "G min text",
                                             "", "I min zero", "F above steam"}));
  EXPECT_DOUBLE_EQ(pass[0].discount, 0.5);
  EXPECT_DOUBLE_EQ(pass[2].discount, 0.3);
  EXPECT_DOUBLE_EQ(pass.back().discount, -0.2);
  EXPECT_FALSE(pass[6].min.has_value()) << "G: a price that cannot be read stays unreadable";

  // answer says whether the body parsed as JSON; success reflects the success field of that JSON.
  struct Case {
    const char* row;
    std::string body;
    bool answer;
    bool success;
  } cases[] = {
      {"not JSON", "<html>busy</html>", false, false},
      {"truncated", R"({"success":true,"items":[{"name":"A")", false, false},
      {"trailing garbage", R"({"success":true,"items":[]} x)", false, false},
      {"a list", "[1,2]", true, false},
      {"no success", R"({"items":[{"name":"A","min":1}]})", true, false},
      {"success text", R"({"success":"yes","items":[{"name":"A","min":1}]})", true, true},
      {"items not a list", R"({"success":true,"items":{"name":"A"}})", true, true},
  };
  // Trailing text after valid JSON counts as unparsable. A success of "yes" counts as success, and
  // so does a success answer whose items is not a list.
  for (const auto& c : cases) {
    auto list = parse_waxpeer_prices(c.body);
    EXPECT_EQ(list.answer, c.answer) << c.row;
    EXPECT_EQ(list.success, c.success) << c.row;
    // A body without success builds no pass at all.
    if (!c.success) {
      EXPECT_TRUE(build_listing_pass(c.body).empty()) << c.row;
    }
  }
}

TEST_F(WaxpeerTest, EntriesPassTheListingFilters) {
  test::TempDir dir;
  utils::Settings user_settings(dir / "settings.json");
  // Switching StatTrak off and rebuilding the adapter over these settings is what lets the
  // StatTrak row below be dropped.
  user_settings.load_settings({{"STATTRAK_ENABLED", false}});
  settings = &user_settings;
  rebuild();

  // The rows show the rules. A name needs an exterior such as (Field-Tested), and (Foil) is not
  // one. The min must be readable and positive. A count that is absent or null gives 0, and 3.7 is
  // cut to 3. The price must lie between $2.00 and $20.00, with both ends kept.
  struct Row {
    const char* row;
    json entry;
    std::optional<long long> volume;  // absent: dropped
  } rows[] = {
      {"kept", {{"name", "AK-47 | Redline (Field-Tested)"}, {"min", 5000}, {"count", 7}}, 7},
      {"no exterior", {{"name", "Sticker | Crown (Foil)"}, {"min", 5000}, {"count", 1}}, {}},
      {"a case", {{"name", "Recoil Case"}, {"min", 5000}, {"count", 1}}, {}},
      {"empty name", {{"name", ""}, {"min", 5000}, {"count", 1}}, {}},
      {"name not text", {{"name", 42}, {"min", 5000}, {"count", 1}}, {}},
      {"price zero", {{"name", "P1 (Field-Tested)"}, {"min", 0}, {"count", 1}}, {}},
      {"price unreadable", {{"name", "P2 (Field-Tested)"}, {"min", "cheap"}, {"count", 1}}, {}},
      {"price numeric text", {{"name", "P3 (Field-Tested)"}, {"min", "3500"}, {"count", 2}}, 2},
      {"count unreadable", {{"name", "C1 (Field-Tested)"}, {"min", 5000}, {"count", "many"}}, {}},
      {"count missing", {{"name", "C2 (Field-Tested)"}, {"min", 5000}}, 0},
      {"count null", {{"name", "C3 (Field-Tested)"}, {"min", 5000}, {"count", nullptr}}, 0},
      {"count fractional", {{"name", "C4 (Field-Tested)"}, {"min", 5000}, {"count", 3.7}}, 3},
      {"at the lower bound", {{"name", "B1 (Minimal Wear)"}, {"min", 2000}, {"count", 1}}, 1},
      {"below the lower bound", {{"name", "B2 (Minimal Wear)"}, {"min", 1999}, {"count", 1}}, {}},
      {"at the upper bound", {{"name", "B3 (Well-Worn)"}, {"min", 20000}, {"count", 1}}, 1},
      {"above the upper bound", {{"name", "B4 (Well-Worn)"}, {"min", 20001}, {"count", 1}}, {}},
      {"StatTrak switched off",
       {{"name", "StatTrak™ AK-47 | Redline (Field-Tested)"}, {"min", 5000}, {"count", 1}},
       {}},
      {"not a record", 7, {}},
  };
  // The expected order of the kept rows is their row order, which lets the loop below walk rows
  // and candidates side by side.
  json items = json::array();
  for (const auto& r : rows)
    items.push_back(r.entry);
  fake.set_price_list(items);

  // Fewer than 500 entries survive, so the whole pass fits one page and ends here.
  ListingsPage page = wax->get_listings(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(page.cursor.has_value());
  size_t next = 0;
  for (const auto& r : rows) {
    if (!r.volume) continue;
    ASSERT_LT(next, page.candidates.size()) << r.row;
    const auto& c = page.candidates[next++];
    EXPECT_EQ(c.name, r.entry["name"].get<std::string>()) << r.row;
    EXPECT_EQ(c.volume, *r.volume) << r.row;
  }
  EXPECT_EQ(next, page.candidates.size()) << "a dropped entry came through";

  // Bounds given by the caller replace the configured ones.
  page = wax->get_listings(6.0, std::nullopt, 3.5);
  // The first argument caps the price at $6.00 and the third floors it at $3.50, inclusive since
  // P3 at 3500 stays. B1 at $2.00 and B3 at $20.00 drop out. The earlier call ended the pass, so
  // this one fetches afresh.
  EXPECT_EQ(names_of(page), (std::vector<std::string>{"AK-47 | Redline (Field-Tested)",
                                                      "P3 (Field-Tested)", "C2 (Field-Tested)",
                                                      "C3 (Field-Tested)", "C4 (Field-Tested)"}));
}

TEST_F(WaxpeerTest, PositionSetFromOutside) {
  fake.set_price_list(rising_discounts(1200));

  // Restored from the bot state before the first call: the pass is empty, so it starts at 0.
  Waxpeer::set_wp_cache_offset(1000);
  // The offset reads back as set, yet the first call finds no pass cached and starts at 0.
  EXPECT_EQ(Waxpeer::wp_cache_offset(), 1000);
  auto page = wax->get_listings(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(page.candidates.front().name, item_name(1199));
  EXPECT_EQ(page.cursor, "500");

  Waxpeer::set_wp_cache_offset(1000);
  // Set while the 1200-entry pass is cached, the offset is used: the page starts at entry 1000,
  // item 199, and ends the pass.
  page = wax->get_listings(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(page.candidates.front().name, item_name(199));
  EXPECT_FALSE(page.cursor.has_value());

  // This call starts a new pass, so the offset 5000 below lands past the end of a cached pass.
  wax->get_listings(std::nullopt, std::nullopt, std::nullopt);
  Waxpeer::set_wp_cache_offset(5000);
  page = wax->get_listings(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(page.candidates.empty());
  EXPECT_FALSE(page.cursor.has_value()) << "past the end: the pass is over";
  EXPECT_EQ(Waxpeer::wp_cache_offset(), 0);

  // A negative offset is clamped to 0.
  Waxpeer::set_wp_cache_offset(-7);
  EXPECT_EQ(Waxpeer::wp_cache_offset(), 0);
}

TEST_F(WaxpeerTest, AFailedFetchLeavesThePassToTheNextCall) {
  fake.set_price_list(rising_discounts(10));
  // Between them, the two failing calls below use up all four scripted replies: three 502s and a
  // success false.
  fake.server().script("GET", "/v1/prices",
                       {Reply::text("down", 502), Reply::text("down", 502),
                        Reply::text("down", 502), Reply::json({{"success", false}})});
  for (int i = 0; i < 2; ++i) {
    auto page = wax->get_listings(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(page.candidates.empty());
    EXPECT_FALSE(page.cursor.has_value());
  }
  // No empty pass was cached, so the third call fetches again. With the script used up, it gets
  // the ten entries set above, making five requests in all.
  auto page = wax->get_listings(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(page.candidates.size(), 10u);
  EXPECT_EQ(fake.server().count("GET", "/v1/prices"), 5u);
}

// Two adapters of the class, two threads: one fetch, and the two pages never overlap.
TEST_F(WaxpeerTest, TwoPassesNeverInterleave) {
  // The one scripted reply is held for 150 ms, so the second thread arrives while the first fetch
  // is still open.
  Reply slow = Reply::json({{"success", true}, {"items", rising_discounts(1200)}});
  slow.delay = std::chrono::milliseconds(150);
  fake.server().script("GET", "/v1/prices", {slow});
  fake.set_price_list(rising_discounts(1200));
  // A second adapter on the same context. The pass and its offset are shared across adapters, so
  // it continues the same pass.
  Waxpeer other(*ctx);

  ListingsPage a, b;
  std::thread ta([&] { a = wax->get_listings(std::nullopt, std::nullopt, std::nullopt); });
  std::thread tb([&] { b = other.get_listings(std::nullopt, std::nullopt, std::nullopt); });
  ta.join();
  tb.join();

  // Only one thread fetched; the other was served from the pass that fetch built.
  EXPECT_EQ(fake.server().count("GET", "/v1/prices"), 1u);
  std::set<std::optional<std::string>> cursors{a.cursor, b.cursor};
  // One page covers entries 0..499 and the other 500..999, whichever thread came first. Together
  // they hold 1000 distinct names, with item 1199 at the top of the pass and item 199, which is in
  // the third page, in neither.
  EXPECT_EQ(cursors, (std::set<std::optional<std::string>>{"500", "1000"}));
  std::set<std::string> seen;
  for (const auto& n : names_of(a))
    seen.insert(n);
  for (const auto& n : names_of(b))
    seen.insert(n);
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(seen.count(item_name(1199)), 1u);
  EXPECT_EQ(seen.count(item_name(199)), 0u);
}

}  // namespace
}  // namespace corvane::platforms::waxpeer_test
