/*
 * Tests the Steam community client against the fixture's fake Steam: paged inventory fetching and
 * merging with descriptions, a retry budget shared across pages, the trade-offer document and
 * request, and failures whose outcome cannot be known. Each fixture test logs a client in, sets up
 * the fake's inventory, partners or failures, then checks both the return value and the requests
 * the fake recorded. The remaining tests cover the helpers behind offers: turning an account
 * number into a Steam id, reading a query key from a URL, and building the offer document.
 */
#include "community/client.h"

#include <functional>

#include "community/utils.h"
#include "steam_fixture.h"

namespace corvane::community::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The path the fake records inventory requests under for app 730, context 2.
std::string inventory_path(const fakes::FakeSteam& steam) {
  return "/inventory/" + steam.account().steam_id + "/730/2";
}

TEST_F(SteamTest, InventoryOfTwoThousandAssetsOverPagesMergedWithDescriptions) {
  const json descriptions = fakes::FakeSteam::make_descriptions(1200);
  // 2000 assets share 1200 descriptions, so asset index a carries description a % 1200, and a page
  // cap of 600 forces four requests.
  steam.set_inventory(fakes::FakeSteam::make_assets(2000, 1200), descriptions);
  steam.set_page_cap(600);
  auto c = logged_in();
  // Sleeps made during login are counted out so that only the sleeps before each page are
  // compared.
  const size_t sleeps_before = sleeper.sleeps().size();
  const Inventory inv = c->get_my_inventory("730", "2");

  EXPECT_EQ(inv.total_inventory_count, 2000);
  ASSERT_EQ(inv.size(), 2000u);
  // Pages of 600, 600, 600, 200: each continues from the previous page's last asset.
  const auto pages = steam.community().requests("GET", inventory_path(steam));
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0].param("start_assetid"), std::nullopt);
  // Asset ids are 30000000001 plus the index, so the second page starts from 30000000600, the id
  // of index 599, and the fourth from index 1799.
  EXPECT_EQ(pages[1].param("start_assetid"), "30000000600");
  EXPECT_EQ(pages[3].param("start_assetid"), "30000001800");
  EXPECT_EQ(pages[0].param("count"), "2500");
  EXPECT_EQ(pages[0].param("l"), "english");
  const auto sleeps = sleeper.sleeps();
  ASSERT_EQ(sleeps.size() - sleeps_before, 4u);
  EXPECT_EQ(sleeps.back(), utils::Duration(3s));

  // Indices on both sides of each page boundary and of the description wrap at 1200.
  for (int a : {0, 599, 600, 1199, 1200, 1999}) {
    const std::string id = std::to_string(30000000001LL + a);
    const InventoryItem* item = inv.find(id);
    ASSERT_NE(item, nullptr) << id;
    const json& d = descriptions[static_cast<size_t>(a % 1200)];
    EXPECT_EQ(item->id, id);
    // items() keeps the order in which assets were first seen across pages, while find looks them
    // up by id.
    EXPECT_EQ(inv.items()[static_cast<size_t>(a)].id, id) << "order of first sight";
    EXPECT_EQ(item->market_hash_name, d["market_hash_name"]) << id;
    EXPECT_EQ(item->classid, d["classid"]) << id;
    EXPECT_EQ(item->instanceid, d["instanceid"]) << id;
    EXPECT_EQ(item->contextid, "2");
    EXPECT_EQ(item->amount, "1");
    EXPECT_EQ(item->appid, 730);
    EXPECT_EQ(item->tradable, d["tradable"] == 1) << id;
    EXPECT_EQ(item->description(), d) << "the description as Steam sent it";
  }
}

TEST_F(SteamTest, EmptyInventoryIsOnePage) {
  auto c = logged_in();
  const Inventory inv = c->get_my_inventory("730", "2");
  EXPECT_TRUE(inv.empty());
  EXPECT_EQ(inv.total_inventory_count, 0);
  EXPECT_EQ(steam.community().count("GET", inventory_path(steam)), 1u);
}

// Calls a hook before each page request, where the fake can be told to fail the next one.
class HookSleeper final : public utils::Sleeper {
 public:
  std::function<void(int)> hook;
  int calls = 0;
  // Never waits and always returns false; calls counts every sleep, one before each page request
  // including retries.
  bool sleep_for(utils::Duration, utils::StopFlag*) override {
    if (hook) hook(calls);
    ++calls;
    return false;
  }
};

TEST_F(SteamTest, PagingAttemptsAreOneBudgetForTheWholeInventory) {
  struct Row {
    const char* name;
    int attempts;
    std::set<int> failing_calls;  // request numbers (0-based) answered 429
    bool fails;
  } rows[] = {
      {"three failures absorbed", 3, {0, 1, 2}, false},
      {"fourth failure raises", 3, {0, 1, 2, 3}, true},
      {"failures on two pages share the budget", 2, {0, 2}, false},
      {"third failure over two pages raises", 2, {0, 2, 3}, true},
      {"no attempts: first failure raises", 0, {0}, true},
  };
  // Ten assets at a cap of five make two pages. In the third row, requests 0 and 2 fail: page one
  // succeeds on request 1 and page two on request 3, so the two failures use the whole budget, and
  // a third failure in the next row goes beyond it.
  steam.set_inventory(fakes::FakeSteam::make_assets(10, 4), fakes::FakeSteam::make_descriptions(4));
  steam.set_page_cap(5);
  for (const auto& r : rows) {
    HookSleeper hooks;
    ClientOptions o = options();
    o.sleeper = &hooks;
    const auto& a = steam.account();
    SteamClient c(a.username, utils::Secret(a.password), utils::Secret(a.shared_secret),
                  utils::Secret(a.identity_secret), o);
    c.login();
    // Before request number call, this scripts a 429 answer for that request when the number is
    // listed.
    hooks.hook = [&](int call) {
      if (r.failing_calls.contains(call)) {
        steam.community().script("GET", inventory_path(steam), {fakes::Reply::json({}, 429)});
      }
    };
    if (r.fails) {
      try {
        c.get_my_inventory("730", "2", 3s, r.attempts);
        ADD_FAILURE() << r.name << ": no error";
      } catch (const ApiException& e) {
        EXPECT_STREQ(e.what(), "HTTP status code: 429") << r.name;
      }
    } else {
      EXPECT_EQ(c.get_my_inventory("730", "2", 3s, r.attempts).size(), 10u) << r.name;
      // Two page requests plus one retry for each absorbed failure.
      EXPECT_EQ(hooks.calls, 2 + static_cast<int>(r.failing_calls.size())) << r.name;
    }
  }
}

TEST_F(SteamTest, OfferIsSentWithTheRightDocument) {
  steam.set_inventory(fakes::FakeSteam::make_assets(3, 3), fakes::FakeSteam::make_descriptions(3));
  steam.add_partner("12345", "fakeTok3n");
  auto c = logged_in();
  const Inventory inv = c->get_my_inventory("730", "2");
  // One from the inventory (numbers as Steam sends them) and one as a caller builds it.
  std::vector<OfferAsset> mine{OfferAsset::from_item(inv.items()[1]),
                               OfferAsset{"30000000003", "730", "2", 1}};
  const json answer = c->send_offer_with_url(
      mine, {}, "https://steamcommunity.com/tradeoffer/new/?partner=12345&token=fakeTok3n",
      "fake message");
  ASSERT_EQ(steam.offers().size(), 1u) << ::testing::PrintToString(steam.mutations());
  EXPECT_EQ(answer["tradeofferid"], steam.offers()[0].id);
  // Partner 12345 from the URL becomes the Steam id that account_id_to_steam_id gives for 12345.
  EXPECT_EQ(steam.offers()[0].partner, "76561197960278073");
  EXPECT_EQ(steam.offers()[0].message, "fake message");
  // Each field keeps the JSON type it was given: the inventory item has a numeric appid and a
  // string amount, the caller-built asset the reverse.
  EXPECT_EQ(steam.offers()[0].document, json::parse(R"({
    "newversion": true, "version": 4,
    "me": {"assets": [{"appid": 730, "contextid": "2", "amount": "1", "assetid": "30000000002"},
                      {"appid": "730", "contextid": "2", "amount": 1, "assetid": "30000000003"}],
           "currency": [], "ready": false},
    "them": {"assets": [], "currency": [], "ready": false}})"));
  const auto sent = steam.community().requests("POST", "/tradeoffer/new/send");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("referer"), steam.urls().COMMUNITY + "/tradeoffer/new/");
  EXPECT_EQ(json::parse(sent[0].form.at("trade_offer_create_params")),
            json({{"trade_offer_access_token", "fakeTok3n"}}));
}

TEST_F(SteamTest, OfferOutcomeIsKnownOrSaidToBeUnknown) {
  steam.set_inventory(fakes::FakeSteam::make_assets(2, 2), fakes::FakeSteam::make_descriptions(2));
  steam.add_partner("12345", "fakeTok3n");
  const std::string url =
      "https://steamcommunity.com/tradeoffer/new/?partner=12345&token=fakeTok3n";
  const std::vector<OfferAsset> mine{OfferAsset{"30000000001", 730, "2", "1"}};

  auto c = logged_in(300ms);
  // The fake carries out the offer but loses the answer; with a 900ms delay, longer than the 300ms
  // passed to logged_in, the failure is a NetworkError instead, and both must report an unknown
  // outcome.
  steam.lose_next_answer();
  try {
    c->send_offer_with_url(mine, {}, url);
    FAIL() << "no error";
  } catch (const ApiException& e) {
    EXPECT_TRUE(e.outcome_unknown()) << e.what();
  }
  steam.lose_next_answer(900ms);
  try {
    c->send_offer_with_url(mine, {}, url);
    FAIL() << "no error";
  } catch (const NetworkError& e) {
    EXPECT_TRUE(e.outcome_unknown()) << e.what();
  }
  EXPECT_EQ(steam.offers().size(), 2u) << "both were carried out";

  // Missing pieces of the address: nothing is sent.
  const size_t before = steam.community().count("POST", "/tradeoffer/new/send");
  EXPECT_THROW(
      c->send_offer_with_url(mine, {}, "https://steamcommunity.com/tradeoffer/new/?partner=12345"),
      MissingKey);
  EXPECT_THROW(
      c->send_offer_with_url(mine, {}, "https://steamcommunity.com/tradeoffer/new/?token=x"),
      MissingKey);
  // 99999999999 does not fit in 32 bits, so the conversion fails with InvalidAnswer before
  // anything is posted.
  EXPECT_THROW(c->send_offer_with_url(mine, {}, "https://x/?partner=99999999999&token=x"),
               InvalidAnswer);
  EXPECT_EQ(steam.community().count("POST", "/tradeoffer/new/send"), before);

  auto fresh = client();
  EXPECT_THROW(fresh->send_offer_with_url(mine, {}, url), LoginRequired);
  EXPECT_THROW(fresh->get_my_inventory("730", "2"), LoginRequired);
}

// A Steam id is the id for account zero plus the account number: 76561197960265728 + 12345 =
// 76561197960278073. Any input outside 0..4294967295, or one that is not purely digits, throws
// InvalidAnswer.
TEST(AccountIdToSteamId, Table) {
  struct Row {
    const char* name;
    const char* account;
    std::optional<std::string> want;
  } rows[] = {
      {"example", "12345", "76561197960278073"},
      {"zero", "0", "76561197960265728"},
      {"largest", "4294967295", "76561202255233023"},
      {"over 32 bits", "4294967296", std::nullopt},
      {"negative", "-1", std::nullopt},
      {"empty", "", std::nullopt},
      {"trailing letters", "12a", std::nullopt},
      {"leading blank", " 1", std::nullopt},
  };
  for (const auto& r : rows) {
    if (r.want) {
      EXPECT_EQ(account_id_to_steam_id(r.account), *r.want) << r.name;
    } else {
      EXPECT_THROW(account_id_to_steam_id(r.account), InvalidAnswer) << r.name;
    }
  }
}

// Values are percent-decoded (a%2Bb becomes a+b) and the first match beats token=second. Keys
// match case-sensitively unless the third argument is false, and must match whole. The fragment
// after # is not part of the last value.
TEST(KeyFromUrl, FirstValueDecoded) {
  const std::string url =
      "https://s.example/t/new/?partner=1&token=a%2Bb&Token=z&token=second#frag";
  EXPECT_EQ(get_key_value_from_url(url, "token"), "a+b");
  EXPECT_EQ(get_key_value_from_url(url, "partner"), "1");
  EXPECT_EQ(get_key_value_from_url(url, "TOKEN", false), "a+b");
  EXPECT_THROW(get_key_value_from_url(url, "TOKEN"), MissingKey);
  EXPECT_THROW(get_key_value_from_url("https://s.example/?partnerx=1", "partner"), MissingKey);
  EXPECT_EQ(get_key_value_from_url("https://s.example/?a=1&b=2#x", "b"), "2");
}

TEST(OfferDocument, EmptySidesAreEmptyLists) {
  const json doc = create_offer_dict({OfferAsset{"1", 730, "2", "1"}}, {});
  EXPECT_EQ(doc["them"]["assets"], json::array());
  EXPECT_EQ(doc["me"]["ready"], false);
  EXPECT_EQ(doc["them"]["ready"], false);
  EXPECT_EQ(doc["me"]["assets"].size(), 1u);
}

}  // namespace
}  // namespace corvane::community::test
