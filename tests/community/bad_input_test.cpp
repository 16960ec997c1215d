// Every answer the client reads, malformed in the ways Steam and the network fail: the client
// throws its own error types, never holds a half-done login as logged in, says when a
// state-changing request may have been carried out, and keeps every secret out of its error
// texts and log lines.
#include <functional>

#include "community/confirmations.h"
#include "steam_fixture.h"

namespace corvane::community::test {
namespace {

using fakes::FakeServer;
using fakes::FakeSteam;
using fakes::Reply;
using nlohmann::json;
using namespace std::chrono_literals;

// Client time-out for every run; late() holds a reply 2 x 150 + 100 = 400 ms, past it, so the
// client stops waiting.
constexpr auto TIMEOUT = 150ms;

// Which error class a row expects the client to throw.
enum class Want { Api, Missing, Invalid, Network, Login };

// Names a Want for failure messages; the final return is reached only for values outside the enum.
const char* want_name(Want w) {
  switch (w) {
    case Want::Api:
      return "ApiException";
    case Want::Missing:
      return "MissingKey";
    case Want::Invalid:
      return "InvalidAnswer";
    case Want::Network:
      return "NetworkError";
    case Want::Login:
      return "LoginFailed";
  }
  return "?";
}

// Checks by dynamic_cast, so a class derived from the wanted one also matches.
bool is(const SteamError& e, Want w) {
  switch (w) {
    case Want::Api:
      return dynamic_cast<const ApiException*>(&e) != nullptr;
    case Want::Missing:
      return dynamic_cast<const MissingKey*>(&e) != nullptr;
    case Want::Invalid:
      return dynamic_cast<const InvalidAnswer*>(&e) != nullptr;
    case Want::Network:
      return dynamic_cast<const NetworkError*>(&e) != nullptr;
    case Want::Login:
      return dynamic_cast<const LoginFailed*>(&e) != nullptr;
  }
  return false;
}

// A text reply labelled as HTML, so the client meets markup where it may expect JSON.
Reply html(std::string body, int status = 200) {
  Reply r = Reply::text(std::move(body), status);
  r.content_type = "text/html; charset=UTF-8";
  return r;
}
// An HTML error page whose HTTP status is the one given, with the status also in its text.
Reply error_page(int status) {
  return html("<html><body>Error " + std::to_string(status) + "</body></html>", status);
}
// A sign-in form served with status 200.
Reply login_page() {
  return html("<html><body><form id=\"login\">Sign In</form></body></html>");
}
// The reply unchanged except for a delay longer than TIMEOUT.
Reply late(Reply r) {
  r.delay = 2 * TIMEOUT + 100ms;
  return r;
}
// A JSON body cut off right after a key, with every other Reply field left at its default.
Reply truncated_json() {
  Reply r;
  r.body = R"({"response":{"publickey_mod":)";
  return r;
}

// One malformed answer: reply builds a fresh Reply for each run, want is the class that must be
// thrown, and text, when not empty, must equal e.what() exactly.
struct Row {
  std::string name;
  std::function<Reply()> reply;
  Want want;
  std::string text = {};  // exact error text when given
};

// The common faults of any JSON answer, with what the client makes of each.
std::vector<Row> transport_rows() {
  // An HTML page and the sign-in page give ApiException 'Not returned body', 429 and 503 give
  // ApiException naming the status, the late reply gives NetworkError, an empty object gives
  // ApiException and the cut-off body gives InvalidAnswer.
  return {
      {"html page", [] { return html("<html><body>Steam</body></html>"); }, Want::Api,
       "Not returned body"},
      {"login page", login_page, Want::Api, "Not returned body"},
      {"429", [] { return error_page(429); }, Want::Api, "HTTP status code: 429"},
      {"503", [] { return error_page(503); }, Want::Api, "HTTP status code: 503"},
      {"time-out",
       [] {
         return late(Reply::json({{"response", json::object()}}));
       },
       Want::Network},
      {"empty object", [] { return Reply::json(json::object()); }, Want::Api,
       "An empty response returned"},
      {"truncated json", truncated_json, Want::Invalid},
  };
}

// Values that must never appear in an error text or a log line, collected after the fact
// from what the fake issued and saw.
std::vector<std::string> secrets_of(FakeSteam& fake) {
  // The account password and both secrets, then the tokens and session values the fake issued,
  // skipping empty ones because an empty string is found in any text; encrypted passwords and 'k'
  // parameters come from the requests the fake recorded.
  const auto& a = fake.account();
  std::vector<std::string> out{a.password, a.shared_secret, a.identity_secret};
  for (const auto& v : {fake.refresh_token(), fake.community_sessionid(),
                        fake.login_secure("127.0.0.1"), fake.login_secure("localhost")}) {
    if (!v.empty()) out.push_back(v);
  }
  for (const auto& r : fake.api().requests()) {
    if (auto it = r.form.find("encrypted_password"); it != r.form.end()) out.push_back(it->second);
  }
  for (const auto& r : fake.community().requests()) {
    if (auto k = r.param("k")) out.push_back(*k);
  }
  return out;
}

// Reports each secret found anywhere in text as its own failure.
void expect_no_secrets(const std::string& where, const std::string& text,
                       const std::vector<std::string>& secrets) {
  for (const auto& s : secrets)
    EXPECT_EQ(text.find(s), std::string::npos) << where << " leaks a secret: " << text;
}

// Which fake server the reply is scripted on, reached through a pointer to a FakeSteam accessor,
// and the method and path it answers.
struct Target {
  FakeServer& (FakeSteam::*server)();
  std::string method;
  std::string path;
};

// Runs `action` against a fresh fake whose `target` answers the row's reply once.
void run(const std::string& step, const Target& target, const Row& row,
         const std::function<void(FakeSteam&, SteamClient&)>& prepare,
         const std::function<void(SteamClient&)>& action,
         const std::function<void(const SteamError&, SteamClient&)>& after = {}) {
  const std::string name = step + " / " + row.name;
  // Each run builds its own clock, sleeper, fake and client, so no state from one row reaches the
  // next.
  corvane::test::ManualClock clock(utils::TimePoint(std::chrono::seconds(1'800'000'017)));
  corvane::test::ManualSleeper sleeper(clock);
  FakeSteam fake(clock);
  ClientOptions o;
  o.urls = fake.urls();
  o.timeout = TIMEOUT;
  o.clock = &clock;
  o.sleeper = &sleeper;
  const auto& a = fake.account();
  // Secrets reach the client wrapped in utils::Secret; the checks below look for their plain
  // values.
  SteamClient client(a.username, utils::Secret(a.password), utils::Secret(a.shared_secret),
                     utils::Secret(a.identity_secret), o);
  // prepare runs before the target is scripted, so its own requests, such as the login in
  // logged_in_fixture, get the fake's normal answers.
  if (prepare) prepare(fake, client);
  ((fake).*(target.server))().script(target.method, target.path, {row.reply()});
  // Capture starts after prepare, so only lines logged from the action onwards are checked for
  // secrets.
  corvane::test::LogCapture logs;
  try {
    action(client);
    // Reaching this line means the action returned without throwing, which every row counts as a
    // failure.
    ADD_FAILURE() << name << ": no error";
  } catch (const SteamError& e) {
    EXPECT_TRUE(is(e, row.want)) << name << ": wanted " << want_name(row.want) << ", got "
                                 << e.what();
    if (!row.text.empty()) {
      EXPECT_EQ(std::string(e.what()), row.text) << name;
    }
    // Secrets are collected only now, so values issued during the action are included.
    expect_no_secrets(name, e.what(), secrets_of(fake));
    if (after) after(e, client);
  } catch (const std::exception& e) {
    ADD_FAILURE() << name << ": a foreign error type: " << e.what();
  }
  for (const auto& m : logs.messages())
    expect_no_secrets(name + " (log)", m, secrets_of(fake));
}

// After a failed login the client must hold no partial session: it is not marked as logged in, has
// no confirmations object, and a session check throws LoginRequired instead of answering.
void login_fails_whole(const std::string& step, const Target& target, const Row& row) {
  run(
      step, target, row, {}, [](SteamClient& c) { c.login(); },
      [&](const SteamError&, SteamClient& c) {
        EXPECT_FALSE(c.was_login_executed()) << step << " / " << row.name;
        EXPECT_EQ(c.confirmations(), nullptr) << step << " / " << row.name;
        EXPECT_THROW(c.is_session_alive(), LoginRequired) << step << " / " << row.name;
      });
}

const std::string AUTH = "/IAuthenticationService/";

TEST(BadInput, RsaKeyAnswer) {
  std::vector<Row> rows = transport_rows();
  // A well-formed key; the last row sends it unchanged, and since that key is too small for the
  // password the login ends in LoginFailed.
  const json ok_key = {
      {"publickey_mod", "c0ffee"}, {"publickey_exp", "010001"}, {"timestamp", "1"}};
  // Beyond the common faults: no response object gives MissingKey, a response or modulus of the
  // wrong JSON type gives InvalidAnswer, and a modulus that is not hex gives LoginFailed.
  rows.push_back({"no response", [] { return Reply::json({{"success", true}}); }, Want::Missing});
  rows.push_back({"response not an object",
                  [] {
                    return Reply::json({{"response", "x"}});
                  },
                  Want::Invalid});
  rows.push_back(
      {"no modulus",
       [] {
         return Reply::json({{"response", {{"publickey_exp", "010001"}, {"timestamp", "1"}}}});
       },
       Want::Missing});
  rows.push_back({"modulus a list",
                  [] {
                    return Reply::json({{"response",
                                         {{"publickey_mod", json::array({1})},
                                          {"publickey_exp", "010001"},
                                          {"timestamp", "1"}}}});
                  },
                  Want::Invalid});
  rows.push_back(
      {"modulus not hex",
       [] {
         return Reply::json(
             {{"response",
               {{"publickey_mod", "<html>"}, {"publickey_exp", "010001"}, {"timestamp", "1"}}}});
       },
       Want::Login});
  rows.push_back({"key too small for the password",
                  [ok_key] {
                    return Reply::json({{"response", ok_key}});
                  },
                  Want::Login});
  for (const auto& row : rows)
    login_fails_whole("rsa key", {&FakeSteam::api, "GET", AUTH + "GetPasswordRSAPublicKey/v1"},
                      row);
}

TEST(BadInput, AuthSessionAnswer) {
  std::vector<Row> rows = transport_rows();
  // Status 200 and an empty response, yet the X-eresult header alone turns the answer into
  // LoginFailed.
  rows.push_back({"refused (eresult)",
                  [] {
                    Reply r = Reply::json({{"response", json::object()}});
                    r.headers.emplace_back("X-eresult", "84");
                    return r;
                  },
                  Want::Login});
  rows.push_back({"no client_id",
                  [] {
                    return Reply::json({{"response", {{"steamid", "1"}, {"request_id", "r"}}}});
                  },
                  Want::Missing});
  rows.push_back({"client_id an object",
                  [] {
                    return Reply::json(
                        {{"response",
                          {{"client_id", json::object()}, {"steamid", "1"}, {"request_id", "r"}}}});
                  },
                  Want::Invalid});
  for (const auto& row : rows) {
    login_fails_whole("begin",
                      {&FakeSteam::api, "POST", AUTH + "BeginAuthSessionViaCredentials/v1"}, row);
  }
}

TEST(BadInput, GuardCodeAnswer) {
  std::vector<Row> rows = transport_rows();
  // The guard-code step is held to the common faults only.
  for (const auto& row : rows) {
    login_fails_whole(
        "code", {&FakeSteam::api, "POST", AUTH + "UpdateAuthSessionWithSteamGuardCode/v1"}, row);
  }
}

TEST(BadInput, PollAnswer) {
  std::vector<Row> rows = transport_rows();
  // A poll answer that still has no refresh_token gives MissingKey, since only this one answer is
  // scripted.
  rows.push_back({"code not yet accepted",
                  [] {
                    return Reply::json({{"response", {{"had_remote_interaction", false}}}});
                  },
                  Want::Missing});
  rows.push_back({"token a list",
                  [] {
                    return Reply::json({{"response", {{"refresh_token", json::array({"x"})}}}});
                  },
                  Want::Invalid});
  for (const auto& row : rows)
    login_fails_whole("poll", {&FakeSteam::api, "POST", AUTH + "PollAuthSessionStatus/v1"}, row);
}

TEST(BadInput, FinalizeAnswer) {
  // Finalize answers are read differently from the common rows: HTML pages, even with status 503,
  // give InvalidAnswer, and a 429 whose body is JSON is read for its fields and gives MissingKey.
  std::vector<Row> rows = {
      {"html page", [] { return html("<html>Error</html>"); }, Want::Invalid},
      {"503 with html", [] { return error_page(503); }, Want::Invalid},
      {"time-out",
       [] {
         return late(Reply::json({{"steamID", "1"}}));
       },
       Want::Network},
      {"429 with json error",
       [] {
         return Reply::json({{"error", 84}}, 429);
       },
       Want::Missing},
      {"no transfer_info",
       [] {
         return Reply::json({{"steamID", "1"}});
       },
       Want::Missing},
      {"transfer_info an object",
       [] {
         return Reply::json({{"steamID", "1"}, {"transfer_info", json::object()}});
       },
       Want::Invalid},
      {"entry without url",
       [] {
         return Reply::json(
             {{"steamID", "1"}, {"transfer_info", json::array({{{"params", json::object()}}})}});
       },
       Want::Missing},
      {"nothing transferred",
       [] {
         return Reply::json({{"steamID", "1"}, {"transfer_info", json::array()}});
       },
       Want::Missing},
  };
  for (const auto& row : rows)
    login_fails_whole("finalize", {&FakeSteam::login_site, "POST", "/jwt/finalizelogin"}, row);
}

TEST(BadInput, TransferAnswer) {
  // Transfer answers that are pages give MissingKey; each row runs once against the store and once
  // against the community server.
  std::vector<Row> rows = {
      {"html page", [] { return html("<html>Error</html>"); }, Want::Missing},
      {"503", [] { return error_page(503); }, Want::Missing},
      {"time-out",
       [] {
         return late(Reply::json({{"result", 1}}));
       },
       Want::Network},
  };
  for (const auto& row : rows) {
    login_fails_whole("store transfer", {&FakeSteam::store, "POST", "/login/settoken"}, row);
    login_fails_whole("community transfer", {&FakeSteam::community, "POST", "/login/settoken"},
                      row);
  }
}

TEST(BadInput, WalletPage) {
  // A complete wallet object; the rows below drop one key or replace one value in it.
  const std::string wallet_ok =
      R"({"wallet_currency":1,"wallet_country":"US","wallet_state":"","wallet_fee":"1",)"
      R"("wallet_fee_minimum":"1","wallet_fee_percent":"0.05",)"
      R"("wallet_publisher_fee_percent_default":"0.10","wallet_fee_base":"0",)"
      R"("wallet_balance":"100","wallet_delayed_balance":"0","wallet_max_balance":"1",)"
      R"("wallet_trade_max_balance":"1","wallet_market_minimum":"1","wallet_currency_increment":"1"})";
  // Puts the object after the variable name on a single line of a script block; the two-line row
  // shows the client finds it only that way.
  auto page = [](std::string object) {
    return [object] { return html("<script>\nvar g_rgWalletInfo = " + object + ";\n</script>"); };
  };
  auto without = [&](const std::string& key) {
    json w = json::parse(wallet_ok);
    w.erase(key);
    return w.dump();
  };
  auto with = [&](const std::string& key, json value) {
    json w = json::parse(wallet_ok);
    w[key] = std::move(value);
    return w.dump();
  };
  // A fee minimum of 1.5 gives InvalidAnswer, so the minimum must be a whole number, and a fee
  // percent that is a word is refused the same way.
  std::vector<Row> rows = {
      {"login page", login_page, Want::Invalid, "g_rgWalletInfo not found"},
      {"429", [] { return error_page(429); }, Want::Api, "HTTP status code: 429"},
      {"502", [] { return error_page(502); }, Want::Api, "HTTP status code: 502"},
      {"time-out", [] { return late(login_page()); }, Want::Network},
      {"object over two lines",
       [] {
         return html("<script>var g_rgWalletInfo = {\"wallet_currency\":1,\n\"x\":2};</script>");
       },
       Want::Invalid, "g_rgWalletInfo not found"},
      {"object not json", page("{wallet_currency: 1}"), Want::Invalid},
      {"no balance", page(without("wallet_balance")), Want::Missing},
      {"no currency", page(without("wallet_currency")), Want::Missing},
      {"fee percent a word", page(with("wallet_fee_percent", "abc")), Want::Invalid},
      {"fee minimum a fraction", page(with("wallet_fee_minimum", 1.5)), Want::Invalid},
      {"currency a list", page(with("wallet_currency", json::array())), Want::Invalid},
  };
  for (const auto& row : rows)
    login_fails_whole("wallet", {&FakeSteam::community, "GET", "/market"}, row);
}

// Gives the fake an inventory, a trade partner and one pending confirmation, then logs in, so the
// scripted fault meets a working session.
void logged_in_fixture(FakeSteam& fake, SteamClient& c) {
  fake.set_inventory(FakeSteam::make_assets(3, 2), FakeSteam::make_descriptions(2));
  fake.add_partner("12345", "fakeTok3n");
  fake.add_confirmation(FakeSteam::confirmation_entry(2, "111", "9001", "6000000001"));
  c.login();
}

TEST(BadInput, InventoryPage) {
  std::vector<Row> rows = transport_rows();
  // A private inventory answers 403 with JSON null and gives ApiException naming the status, while
  // null at status 200 gives InvalidAnswer; success must be exactly 1.
  rows.push_back({"private (null, 403)", [] { return Reply::json(nullptr, 403); }, Want::Api,
                  "HTTP status code: 403"});
  rows.push_back({"json null", [] { return Reply::json(nullptr); }, Want::Invalid});
  rows.push_back({"success false",
                  [] {
                    return Reply::json({{"success", false}});
                  },
                  Want::Api, "Success value should be 1."});
  rows.push_back({"success 2",
                  [] {
                    return Reply::json({{"success", 2}});
                  },
                  Want::Api, "Success value should be 1."});
  rows.push_back({"no count", [] { return Reply::json({{"success", 1}}); }, Want::Missing});
  rows.push_back({"count a word",
                  [] {
                    return Reply::json({{"success", 1}, {"total_inventory_count", "many"}});
                  },
                  Want::Invalid});
  rows.push_back(
      {"assets an object",
       [] {
         return Reply::json({{"success", 1}, {"total_inventory_count", 1}, {"assets", {{"a", 1}}}});
       },
       Want::Invalid});
  rows.push_back({"asset without description",
                  [] {
                    return Reply::json({{"success", 1},
                                        {"total_inventory_count", 1},
                                        {"assets", FakeSteam::make_assets(1, 1)},
                                        {"descriptions", json::array()}});
                  },
                  Want::Missing});
  // An asset without its amount gives MissingKey, like an asset with no matching description.
  rows.push_back({"asset without amount",
                  [] {
                    json assets = FakeSteam::make_assets(1, 1);
                    assets[0].erase("amount");
                    return Reply::json({{"success", 1},
                                        {"total_inventory_count", 1},
                                        {"assets", assets},
                                        {"descriptions", FakeSteam::make_descriptions(1)}});
                  },
                  Want::Missing});
  // The page claims more items and points the next page back at itself; prepare scripts it once
  // and run once more, so the client gets the same page twice and must refuse it.
  rows.push_back({"paging that points at itself",
                  [] {
                    return Reply::json({{"success", 1},
                                        {"total_inventory_count", 9},
                                        {"more_items", 1},
                                        {"last_assetid", "30000000001"},
                                        {"assets", FakeSteam::make_assets(1, 1)},
                                        {"descriptions", FakeSteam::make_descriptions(1)}});
                  },
                  Want::Invalid});
  for (const auto& row : rows) {
    const std::string path = "/inventory/76561197960287930/730/2";
    run(
        "inventory", {&FakeSteam::community, "GET", path}, row,
        [&](FakeSteam& fake, SteamClient& c) {
          logged_in_fixture(fake, c);
          // A page that points at itself must be seen twice to show the loop.
          if (row.name == "paging that points at itself") {
            fake.community().script("GET", path, {row.reply()});
          }
        },
        [](SteamClient& c) { c.get_my_inventory("730", "2", 0ms, 0); });
  }
}

TEST(BadInput, OfferCreationAnswer) {
  // unknown says whether the error must report that the offer may have been created.
  struct OfferRow {
    Row row;
    bool unknown;  // the offer may exist
  };
  // 429 and a 403 JSON answer are definite refusals; HTML, a 500 JSON answer, 503, a time-out, an
  // empty object and a cut-off body leave it open whether the offer was made.
  std::vector<OfferRow> rows = {
      {{"html page", [] { return html("<html>Steam</html>"); }, Want::Api}, true},
      {{"login page", login_page, Want::Api}, true},
      {{"429", [] { return error_page(429); }, Want::Api, "HTTP status code: 429"}, false},
      {{"403 json",
        [] {
          return Reply::json({{"strError", "x"}}, 403);
        },
        Want::Api},
       false},
      {{"500 json (how Steam refuses)",
        [] {
          return Reply::json({{"strError", "x"}}, 500);
        },
        Want::Api},
       true},
      {{"503 html", [] { return error_page(503); }, Want::Api}, true},
      {{"time-out",
        [] {
          return late(Reply::json({{"tradeofferid", "1"}}));
        },
        Want::Network},
       true},
      {{"empty object", [] { return Reply::json(json::object()); }, Want::Api}, true},
      {{"truncated json", truncated_json, Want::Invalid}, true},
  };
  // One asset of the client's own to give; nothing is asked in return.
  const std::vector<OfferAsset> mine{OfferAsset{"30000000001", 730, "2", "1"}};
  for (const auto& r : rows) {
    run(
        "offer", {&FakeSteam::community, "POST", "/tradeoffer/new/send"}, r.row, logged_in_fixture,
        [&](SteamClient& c) {
          // The trade URL carries the partner and token that logged_in_fixture registered on the
          // fake.
          c.send_offer_with_url(mine, {},
                                "https://s.example/tradeoffer/new/?partner=12345&token=fakeTok3n");
        },
        [&](const SteamError& e, SteamClient&) {
          EXPECT_EQ(e.outcome_unknown(), r.unknown) << "offer / " << r.row.name;
        });
  }
}

TEST(BadInput, ConfirmationListAnswer) {
  std::vector<Row> rows = transport_rows();
  // needauth without a list gives MissingKey; a conf field of the wrong type or a top-level array
  // gives InvalidAnswer.
  rows.push_back({"needauth",
                  [] {
                    return Reply::json({{"success", false}, {"needauth", true}});
                  },
                  Want::Missing});
  rows.push_back({"conf an object",
                  [] {
                    return Reply::json({{"success", true}, {"conf", {{"a", 1}}}});
                  },
                  Want::Invalid});
  rows.push_back({"list not an object",
                  [] {
                    return Reply::json(json::array({1, 2}));
                  },
                  Want::Invalid});
  for (const auto& row : rows) {
    run("confirmation list", {&FakeSteam::community, "GET", "/mobileconf/getlist"}, row,
        logged_in_fixture, [](SteamClient& c) { c.confirmations()->get_confirmations(); });
  }
}

TEST(BadInput, ConfirmationAnswerOutcomes) {
  struct AnswerRow {
    Row row;
    bool unknown;
  };
  // For one confirmation, HTML, 502 and a time-out leave the outcome open, while 429 and a JSON
  // answer without success are definite.
  std::vector<AnswerRow> rows = {
      {{"html page", [] { return html("<html>Steam</html>"); }, Want::Api}, true},
      {{"502", [] { return error_page(502); }, Want::Api}, true},
      {{"429", [] { return error_page(429); }, Want::Api}, false},
      {{"time-out",
        [] {
          return late(Reply::json({{"success", true}}));
        },
        Want::Network},
       true},
      {{"no success",
        [] {
          return Reply::json({{"ok", true}});
        },
        Want::Missing},
       false},
  };
  for (const auto& r : rows) {
    run(
        "allow one", {&FakeSteam::community, "GET", "/mobileconf/ajaxop"}, r.row, logged_in_fixture,
        [](SteamClient& c) {
          // The list is fetched first with the fake's normal answer, so the scripted fault hits
          // only the answer to the confirmation itself.
          auto list = c.confirmations()->get_confirmations();
          c.confirmations()->respond_to_confirmation(list.at(0));
        },
        [&](const SteamError& e, SteamClient&) {
          EXPECT_EQ(e.outcome_unknown(), r.unknown) << "allow one / " << r.row.name;
        });
  }
  // Several at once: a 4xx without JSON is a plain refusal (false), not an error.
  for (const auto& r : rows) {
    // 429 is skipped: for several confirmations a 4xx page is a false result rather than an error,
    // checked in SeveralRefusedWithAPageIsFalse.
    if (r.row.name == "429") continue;
    run(
        "allow many", {&FakeSteam::community, "POST", "/mobileconf/multiajaxop"}, r.row,
        logged_in_fixture,
        [](SteamClient& c) {
          auto list = c.confirmations()->get_confirmations();
          c.confirmations()->respond_to_confirmations(list);
        },
        [&](const SteamError& e, SteamClient&) {
          EXPECT_EQ(e.outcome_unknown(), r.unknown) << "allow many / " << r.row.name;
        });
  }
}

TEST_F(SteamTest, SeveralRefusedWithAPageIsFalse) {
  steam.add_confirmation(FakeSteam::confirmation_entry(2, "111", "9001", "6000000001"));
  auto c = logged_in();
  auto list = c->confirmations()->get_confirmations();
  // The list is read before the 429 page is scripted, so only the multiajaxop answer is a page,
  // and respond_to_confirmations returns false instead of throwing.
  steam.community().script("POST", "/mobileconf/multiajaxop", {error_page(429)});
  EXPECT_FALSE(c->confirmations()->respond_to_confirmations(list));
}

}  // namespace
}  // namespace corvane::community::test
