/*
 * Tests the confirmation executor against the fake Steam: listing pending confirmations, allowing
 * or cancelling them singly or in a batch, the signed query parameters, and how malformed entries,
 * lost answers and lapsed or missing logins are handled. The Confirmations fixture seeds three
 * entries before each test. Most tests reach the executor through a logged-in client, while two
 * build one directly from a session and a clock. The fake checks each signature and records what
 * it allowed, cancelled or refused, and the assertions read these records back.
 */
#include "community/confirmations.h"

#include "community/guard.h"

#include "steam_fixture.h"

namespace corvane::community::test {
namespace {

using fakes::FakeSteam;
using nlohmann::json;
using namespace std::chrono_literals;

class Confirmations : public SteamTest {
 protected:
  void SetUp() override {
    // The arguments are type, id, nonce and creator; types 2 and 3 are read as TRADE and
    // CREATE_LISTING below.
    steam.add_confirmation(FakeSteam::confirmation_entry(2, "111", "9001", "6000000001"));
    steam.add_confirmation(FakeSteam::confirmation_entry(3, "222", "9002", "3000000002"));
    steam.add_confirmation(FakeSteam::confirmation_entry(2, "333", "9003", "6000000003"));
  }
};

TEST_F(Confirmations, ListThreeAllowTwoSignedForSteamsCheck) {
  auto c = logged_in();
  ConfirmationExecutor& exec = *c->confirmations();
  const auto list = exec.get_confirmations();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].type, ConfirmationType::TRADE);
  EXPECT_EQ(list[1].type, ConfirmationType::CREATE_LISTING);
  EXPECT_EQ(list[0].id, "111");
  EXPECT_EQ(list[0].nonce, "9001");
  EXPECT_EQ(list[0].creator_id, "6000000001");
  EXPECT_EQ(list[0].to_string(), "Confirmation: You will give up your fake item");

  EXPECT_TRUE(exec.respond_to_confirmations({list[2], list[0]}));
  EXPECT_EQ(steam.allowed(), (std::vector<std::string>{"333", "111"}));
  EXPECT_EQ(steam.waiting_confirmations(), 1u);
  EXPECT_TRUE(steam.signature_refusals().empty()) << steam.signature_refusals()[0];
  // A batch goes out as one POST listing every nonce (ck[]) and then every id (cid[]) in the order
  // passed, here 333 before 111.
  const auto sent = steam.community().requests("POST", "/mobileconf/multiajaxop");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find("ck%5B%5D=9003&ck%5B%5D=9001&cid%5B%5D=333&cid%5B%5D=111"),
            std::string::npos)
      << sent[0].body;

  // The signature names the operation: "allow" for the list above, "cancel" here.
  EXPECT_TRUE(exec.respond_to_confirmation(list[1], /*cancel=*/true));
  EXPECT_EQ(steam.cancelled(), std::vector<std::string>{"222"});
  // A single confirmation is sent as a GET, with the id and nonce passed as cid and ck.
  const auto one = steam.community().requests("GET", "/mobileconf/ajaxop");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].param("op"), "cancel");
  EXPECT_EQ(one[0].param("tag"), "cancel");
  EXPECT_EQ(one[0].param("cid"), "222");
  EXPECT_EQ(one[0].param("ck"), "9002");
  EXPECT_TRUE(exec.get_confirmations().empty());
  EXPECT_EQ(steam.mutations(), (std::vector<std::string>{"allow 333", "allow 111", "cancel 222"}));
}

// A wall clock that moves on by a second at every reading, as if each request straddled one.
class TickingClock final : public utils::Clock {
 public:
  utils::TimePoint now() const override {
    // The lock keeps concurrent readings from getting the same second, and the fields are mutable
    // because now() is const.
    std::lock_guard lock(mu_);
    t_ += std::chrono::seconds(1);
    return t_;
  }
  utils::MonoTime mono_now() const override { return utils::MonoTime(); }

 private:
  mutable std::mutex mu_;
  mutable utils::TimePoint t_{std::chrono::seconds(1'800'000'000)};
};

TEST_F(Confirmations, KeyAndTimeComeFromOneReading) {
  auto c = logged_in();
  TickingClock ticking;
  Session& session = c->steam_session();
  ConfirmationExecutor exec(utils::Secret(steam.account().identity_secret), c->steam_id(), session,
                            ticking);
  // A directly built executor starts out not logged in and would throw LoginRequired, as
  // LapsedLoginAndGuards shows.
  exec.was_login_executed = true;
  // The fake reads the manual clock; keep Steam within its window of the ticking one.
  EXPECT_EQ(exec.get_confirmations().size(), 3u);
  EXPECT_TRUE(steam.signature_refusals().empty());
  const auto params = exec.create_confirmation_params("allow");
  ASSERT_EQ(params.size(), 6u);
  EXPECT_EQ(params[0].first, "p");
  EXPECT_EQ(params[0].second, generate_device_id(steam.account().steam_id));
  EXPECT_EQ(params[1], (std::pair<std::string, std::string>{"a", steam.account().steam_id}));
  // Every reading moves the clock on a second, so the key matches one computed from this time only
  // if both came from one reading.
  const auto t = params[3].second;
  EXPECT_EQ(params[2].second,
            generate_confirmation_key(utils::Secret(steam.account().identity_secret), "allow",
                                      std::stoll(t))
                .reveal());
  EXPECT_EQ(params[4], (std::pair<std::string, std::string>{"m", "react"}));
  EXPECT_EQ(params[5], (std::pair<std::string, std::string>{"tag", "allow"}));
}

TEST_F(Confirmations, UnknownKindsAndIncompleteEntriesAreKeptButLeftAlone) {
  // Each entry is malformed in one way: an unknown type, a missing icon, a summary that is text
  // rather than a list, and an entry that is not an object.
  json odd_type = FakeSteam::confirmation_entry(4, "444", "9004", "1");
  json no_icon = FakeSteam::confirmation_entry(2, "555", "9005", "2");
  no_icon.erase("icon");
  json text_summary = FakeSteam::confirmation_entry(2, "666", "9006", "3");
  text_summary["summary"] = "not a list";
  steam.add_confirmation(odd_type);
  steam.add_confirmation(no_icon);
  steam.add_confirmation(text_summary);
  steam.add_confirmation("not an object");
  auto c = logged_in();
  ConfirmationExecutor& exec = *c->confirmations();
  const auto list = exec.get_confirmations();
  ASSERT_EQ(list.size(), 7u);
  for (size_t i = 3; i < 7; ++i)
    EXPECT_EQ(list[i].type, ConfirmationType::UNKNOWN) << i;
  EXPECT_EQ(list[3].raw_type, 4);
  EXPECT_EQ(list[4].id, "555") << "what could be read is kept";

  const size_t before = steam.community().requests().size();
  // Answering an UNKNOWN entry throws before any request is made, even when it is batched with a
  // valid one.
  EXPECT_THROW(exec.respond_to_confirmation(list[3]), SteamError);
  EXPECT_THROW(exec.respond_to_confirmations({list[0], list[4]}), SteamError);
  EXPECT_EQ(steam.community().requests().size(), before) << "nothing sent";

  // Only the seeded TRADE entries are allowed; 555 and 666 were sent with type 2 but were read as
  // UNKNOWN and skipped.
  exec.allow_all_confirmations({ConfirmationType::TRADE});
  EXPECT_EQ(steam.allowed(), (std::vector<std::string>{"111", "333"}));
}

// Steam sends `warn` only when it has a warning; a trade without one is still answered.
TEST_F(Confirmations, TradeWithoutWarningIsAnswered) {
  json no_warn = FakeSteam::confirmation_entry(2, "777", "9007", "4");
  no_warn.erase("warn");
  json null_warn = FakeSteam::confirmation_entry(2, "888", "9008", "5");
  null_warn["warn"] = nullptr;
  steam.add_confirmation(no_warn);
  steam.add_confirmation(null_warn);
  auto c = logged_in();
  ConfirmationExecutor& exec = *c->confirmations();
  const auto list = exec.get_confirmations();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[3].type, ConfirmationType::TRADE);
  // A missing warn is read as an empty string.
  EXPECT_EQ(list[3].warn, json(""));
  EXPECT_EQ(list[4].type, ConfirmationType::TRADE);
  EXPECT_TRUE(list[4].warn.is_null()) << "a warning Steam sends is kept as sent";
  exec.allow_all_confirmations({ConfirmationType::TRADE});
  EXPECT_EQ(steam.allowed(), (std::vector<std::string>{"111", "333", "777", "888"}));
}

// to_string gives Unknown and the type name when there is no summary, the headline when the first
// summary line is empty, and otherwise Confirmation: followed by the first line.
TEST(ConfirmationText, Forms) {
  Confirmation c;
  c.type = ConfirmationType::TRADE;
  EXPECT_EQ(c.to_string(), "Unknown TRADE");
  c.summary = {""};
  c.headline = "FakePartner";
  EXPECT_EQ(c.to_string(), "FakePartner");
  c.summary = {"Sell fake item", "more"};
  EXPECT_EQ(c.to_string(), "Confirmation: Sell fake item");
}

TEST_F(Confirmations, AllowingWhoseAnswerIsLostIsUnknownNotRefused) {
  auto c = logged_in(300ms);
  ConfirmationExecutor& exec = *c->confirmations();
  const auto list = exec.get_confirmations();

  // Lost answers surface as different exception types, but each must report an unknown outcome,
  // because the fake did allow all three.
  steam.lose_next_answer();
  try {
    exec.respond_to_confirmations({list[0]});
    FAIL() << "no error";
  } catch (const SteamError& e) {
    EXPECT_TRUE(e.outcome_unknown()) << e.what();
  }
  steam.lose_next_answer(900ms);
  try {
    exec.respond_to_confirmation(list[1]);
    FAIL() << "no error";
  } catch (const NetworkError& e) {
    EXPECT_TRUE(e.outcome_unknown()) << e.what();
  }
  steam.lose_next_answer();
  try {
    exec.respond_to_confirmation(list[2]);
    FAIL() << "no error";
  } catch (const ApiException& e) {
    EXPECT_TRUE(e.outcome_unknown()) << e.what();
  }
  EXPECT_EQ(steam.allowed(), (std::vector<std::string>{"111", "222", "333"}));
  // A refusal is a plain "no": the confirmation is gone now.
  EXPECT_FALSE(exec.respond_to_confirmations({list[0]}));
  EXPECT_FALSE(exec.respond_to_confirmation(list[0]));
}

TEST_F(Confirmations, LapsedLoginAndGuards) {
  auto c = logged_in();
  steam.expire_sessions();
  // Once the fake expires the sessions, listing through the logged-in client throws MissingKey.
  EXPECT_THROW(c->confirmations()->get_confirmations(), MissingKey);
  ConfirmationExecutor fresh(utils::Secret(steam.account().identity_secret), "1",
                             c->steam_session(), clock);
  EXPECT_THROW(fresh.get_confirmations(), LoginRequired);
  // An executor not marked as logged in refuses even an empty batch.
  EXPECT_THROW(fresh.respond_to_confirmations({}), LoginRequired);
}

}  // namespace
}  // namespace corvane::community::test
