/*
 * Checks that no secret leaks through the error paths of the four marketplace adapters and the
 * Telegram client, even when an error text is cut short. Each probe scripts one error answer whose
 * text holds the secret at a shifting offset. It then calls one adapter method and gathers the
 * captured log lines together with any failure reason. A leak is any four-character run of the
 * secret found in those outputs. All clients share one HTTP client and one virtual clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config.h"
#include "fakes/csfloat_fake.h"
#include "fakes/marketcsgo_fake.h"
#include "fakes/shadowpay_fake.h"
#include "fakes/telegram_fake.h"
#include "fakes/waxpeer_fake.h"
#include "net/http_client.h"
#include "platforms/csfloat.h"
#include "platforms/marketcsgo.h"
#include "platforms/shadowpay.h"
#include "platforms/waxpeer.h"
#include "support/log_capture.h"
#include "support/virtual_clock.h"
#include "utils/telegram.h"

// Every secret placed at every offset of an error answer, so that it lies across whichever cut
// the service's error path makes: not one run of four of its characters may come out.
namespace corvane::platforms {
namespace {

using fakes::Reply;
using nlohmann::json;

// Letters that occur in no log text of ours.
constexpr const char* CSF_KEY = "Qv7Rk2Zp9Lw4Xy8Tj3Hd";
constexpr const char* SP_KEY = "Zx5Wq8Jn2Vb6Mk4Pr9Gt";
constexpr const char* MC_KEY = "Hy3Kd7Fq2Xn8Wz5Lp4Rb";
constexpr const char* WAX_KEY = "Jv9Tb4Qx6Nz2Ym7Kw3Cs";
constexpr const char* TG_TOKEN = "987123:Fq8Vz3Kx7Wn2Jb6Yt4Rp";

// The longest cut on these paths is 200 characters; a little more covers the quoting around.
constexpr size_t LAST_OFFSET = 220;

// Checks every 4-character window of the secret, 17 of them for a 20-character key, and returns
// the first one found with the output that held it. An empty string means nothing leaked.
std::string leaked_run(const std::string& secret, const std::vector<std::string>& outputs) {
  for (size_t i = 0; i + 4 <= secret.size(); ++i) {
    const std::string run = secret.substr(i, 4);
    for (const auto& out : outputs)
      if (out.find(run) != std::string::npos) return run + " in: " + out;
  }
  return {};
}

struct Probe {
  const char* row;
  std::string secret;
  // Sends one error answer with `text` in it and returns every log line and reason it gave.
  std::function<std::vector<std::string>(const std::string& text)> run;
};

TEST(CutMaskingProbe, NoSecretSurvivesAnyCutOfAnErrorAnswer) {
  test::ManualClock clock;
  test::ManualSleeper sleeper(clock);
  net::HttpClient http;
  fakes::FakeCSFloat csf_fake(CSF_KEY, &clock);
  fakes::FakeShadowPay sp_fake(SP_KEY);
  fakes::FakeMarketCSGO mc_fake(MC_KEY, clock);
  fakes::FakeWaxpeer wax_fake(WAX_KEY);
  fakes::FakeTelegram tg_fake(TG_TOKEN, "555");
  config::Config config;
  config.CSFLOAT_API_KEY = utils::Secret(CSF_KEY);
  config.CSFLOAT_API_URL = csf_fake.base_url();
  config.SHADOWPAY_API_KEY = utils::Secret(SP_KEY);
  config.SHADOWPAY_API_URL = sp_fake.base_url();
  config.MARKETCSGO_API_KEY = utils::Secret(MC_KEY);
  config.MARKETCSGO_API_URL = mc_fake.base_url();
  config.WAXPEER_API_KEY = utils::Secret(WAX_KEY);
  config.WAXPEER_API_URL = wax_fake.base_url();
  AdapterContext ctx(config, http, clock, sleeper);
  // The two-second limit keeps a request that goes wrong from stalling the loop of over two
  // thousand runs.
  ctx.request_timeout = std::chrono::seconds(2);
  // Class-wide state is reset before the adapters are built, so nothing from earlier tests changes
  // their behaviour.
  CSFloat::reset_class_state();
  ShadowPay::reset_class_state();
  CSFloat csf(ctx);
  ShadowPay sp(ctx);
  MarketCSGO mc(ctx);
  Waxpeer wax(ctx);
  utils::TelegramOptions tg_options;
  tg_options.token = utils::Secret(TG_TOKEN);
  tg_options.chat_id = "555";
  tg_options.api_url = tg_fake.base_url();
  utils::Telegram tg(tg_options, http, nullptr, clock);

  // Combines what the log captured with any extra reasons, so both are searched for leaks.
  auto logged = [](const test::LogCapture& logs, std::vector<std::string> more = {}) {
    auto out = logs.messages();
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  const std::vector<Probe> probes = {
      {"csfloat balance", CSF_KEY,
       [&](const std::string& text) {
         csf_fake.server().script("GET", fakes::FakeCSFloat::path("/me"),
                                  {Reply::json({{"user", {{"balance", text}}}})});
         // The capture is made after scripting and right before the call, so only this call's log
         // lines are checked.
         test::LogCapture logs;
         return logged(logs, {csf.read_balance().reason});
       }},
      {"shadowpay balance", SP_KEY,
       [&](const std::string& text) {
         sp_fake.server().script(
             "GET", fakes::FakeShadowPay::path("/user/balance"),
             {Reply::json({{"status", "success"}, {"data", {{"balance", text}}}})});
         test::LogCapture logs;
         return logged(logs, {sp.read_balance().reason});
       }},
      {"shadowpay sellable inventory", SP_KEY,
       [&](const std::string& text) {
         sp_fake.server().script("GET", fakes::FakeShadowPay::path("/user/inventory"),
                                 {Reply::json({{"status", "success"}, {"data", text}})});
         test::LogCapture logs;
         // Here the result is dropped, and only the log lines are searched.
         sp.get_sellable_inventory();
         return logged(logs);
       }},
      {"shadowpay own listings", SP_KEY,
       [&](const std::string& text) {
         sp_fake.server().script("GET", fakes::FakeShadowPay::path("/user/offers"),
                                 {Reply::json({{"status", "success"}, {"data", text}})});
         test::LogCapture logs;
         sp.get_my_listings();
         return logged(logs);
       }},
      {"marketcsgo balance", MC_KEY,
       [&](const std::string& text) {
         mc_fake.server().script("GET", fakes::FakeMarketCSGO::path("/get-money"),
                                 {Reply::json({{"money", text}})});
         test::LogCapture logs;
         return logged(logs, {mc.read_balance().reason});
       }},
      {"marketcsgo inventory", MC_KEY,
       [&](const std::string& text) {
         mc_fake.server().script("GET", fakes::FakeMarketCSGO::path("/my-inventory"),
                                 {Reply::json({{"success", true}, {"items", text}})});
         test::LogCapture logs;
         mc.get_inventory();
         return logged(logs);
       }},
      {"waxpeer refusal", WAX_KEY,
       [&](const std::string& text) {
         wax_fake.server().script("GET", "/v1/user",
                                  {Reply::json({{"success", false}, {"msg", text}})});
         test::LogCapture logs;
         return logged(logs, {wax.read_balance().reason});
       }},
      {"telegram answer without a text description", TG_TOKEN,
       [&](const std::string& text) {
         tg_fake.server().script("POST", tg_fake.method_path("getMe"),
                                 {Reply::json({{"ok", false}, {"description", {{"t", text}}}})});
         test::LogCapture logs;
         return logged(logs, {tg.get_me().failure});
       }},
      {"telegram poll answer that is not JSON", TG_TOKEN,
       [&](const std::string& text) {
         tg_fake.server().script("GET", tg_fake.method_path("getUpdates"),
                                 {Reply::text(text, 502)});
         test::LogCapture logs;
         // The answer is plain text with status 502, not JSON, on the polling path.
         return logged(logs, {tg.get_updates(0, 0, std::chrono::seconds(2), nullptr).failure});
       }},
      {"telegram poll refusal", TG_TOKEN,
       [&](const std::string& text) {
         tg_fake.server().script("GET", tg_fake.method_path("getUpdates"),
                                 {Reply::json({{"ok", false}, {"description", text}}, 400)});
         test::LogCapture logs;
         return logged(logs, {tg.get_updates(0, 0, std::chrono::seconds(2), nullptr).failure});
       }},
  };
  for (const auto& probe : probes) {
    for (size_t offset = 0; offset <= LAST_OFFSET; ++offset) {
      // With offset 190, for example, the secret spans characters 190 to 209, across a
      // 200-character cut.
      const std::string text = std::string(offset, '.') + probe.secret + " and more text after";
      const auto outputs = probe.run(text);
      // The offset is printed so a failure can be traced to where the secret sat.
      EXPECT_EQ(leaked_run(probe.secret, outputs), "") << probe.row << ", offset " << offset;
      // The probe reached the error path: something was said about it.
      ASSERT_TRUE(std::any_of(outputs.begin(), outputs.end(), [](const std::string& out) {
        return !out.empty();
      })) << probe.row;
    }
  }
  // Reset again so the adapters' class-wide state does not carry into later tests.
  CSFloat::reset_class_state();
  ShadowPay::reset_class_state();
}

}  // namespace
}  // namespace corvane::platforms
