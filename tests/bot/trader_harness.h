#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bot/trader.h"
#include "config.h"
#include "core/database.h"
#include "fakes/csfloat_fake.h"
#include "fakes/marketcsgo_fake.h"
#include "fakes/shadowpay_fake.h"
#include "fakes/telegram_fake.h"
#include "fakes/waxpeer_fake.h"
#include "net/http_client.h"
#include "platforms/csfloat.h"
#include "platforms/marketcsgo.h"
#include "platforms/registry.h"
#include "platforms/shadowpay.h"
#include "platforms/waxpeer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "utils/fileio.h"
#include "utils/settings.h"
#include "utils/telegram.h"

namespace corvane::bot::trader_test {

using namespace std::chrono_literals;
using nlohmann::json;

inline constexpr const char* CSF_KEY = "csf-KEY-SENTINEL-1";
inline constexpr const char* WAX_KEY = "wax-KEY-SENTINEL-2";
inline constexpr const char* SP_KEY = "sp-KEY-SENTINEL-3";
inline constexpr const char* MC_KEY = "mc-KEY-SENTINEL-4";
inline constexpr const char* AK = "AK-47 | Redline (Field-Tested)";
inline constexpr const char* AWP = "AWP | Asiimov (Battle-Scarred)";

inline core::Opportunity opportunity(std::string name, double price, std::string platform,
                                     std::optional<std::string> item_id,
                                     std::string sell_platform = "csfloat") {
  core::Opportunity o;
  o.name = std::move(name);
  o.buy_price = price;
  o.buy_platform = std::move(platform);
  o.item_id = std::move(item_id);
  o.sell_price = price * 1.3;
  o.sell_platform = std::move(sell_platform);
  o.profit_pct = 20.5;
  o.profit_usd = price * 0.205;
  o.volume = 55;
  o.volatility = 3.25;
  return o;
}

// The four marketplaces, Telegram and a real database in a temp directory, all on virtual
// time, with a trader over real HTTP. Live mode unless a test says otherwise.
class TraderHarness {
 public:
  TraderHarness()
      : sleeper(clock),
        csf(CSF_KEY, &clock),
        wax(WAX_KEY),
        sp(SP_KEY),
        mc(MC_KEY, clock),
        settings(home / "settings.json"),
        db(home / "arbitrage.db", clock) {
    reset_class_state();
    cfg.DRY_RUN = false;
    cfg.CSFLOAT_API_KEY = utils::Secret(CSF_KEY);
    cfg.CSFLOAT_API_URL = csf.base_url();
    cfg.WAXPEER_API_KEY = utils::Secret(WAX_KEY);
    cfg.WAXPEER_API_URL = wax.base_url();
    cfg.WAXPEER_PARTNER = "987654321";
    cfg.WAXPEER_TOKEN = utils::Secret("wax-trade-token");
    cfg.SHADOWPAY_API_KEY = utils::Secret(SP_KEY);
    cfg.SHADOWPAY_API_URL = sp.base_url();
    cfg.SHADOWPAY_STEAM_ID = "76561198000000001";
    cfg.SHADOWPAY_TRADE_TOKEN = utils::Secret("sp-trade-token");
    cfg.MARKETCSGO_API_KEY = utils::Secret(MC_KEY);
    cfg.MARKETCSGO_API_URL = mc.base_url();
    settings.load_settings();
    db.init_db();
    ctx.emplace(cfg, http, clock, sleeper);
    ctx->request_timeout = 2s;
    platforms = platforms::make_platforms(*ctx);
    utils::TelegramOptions options;
    options.token = utils::Secret(tg.token());
    options.chat_id = tg.chat_id();
    options.api_url = tg.base_url();
    telegram.emplace(options, http, &settings, clock);
    build_trader();
  }
  ~TraderHarness() {
    trader.reset();
    reset_class_state();
  }

  static void reset_class_state() {
    platforms::CSFloat::reset_class_state();
    platforms::Waxpeer::reset_listing_pass();
    platforms::MarketCSGO::reset_class_state();
    platforms::ShadowPay::reset_class_state();
  }

  // A new trader from the current configuration (a restart, or DRY_RUN switched).
  Trader& build_trader(bool with_follow_ups = true) {
    trader.reset();
    FollowUps follow_ups;
    if (with_follow_ups) {
      follow_ups.process_incoming_trades = [this] { ++incoming_runs; };
      follow_ups.confirm_all_pending = [this] { ++confirm_runs; };
    }
    trader.emplace(platforms, db, settings, cfg, *telegram, clock, sleeper, follow_ups);
    return *trader;
  }

  // settings.json with these keys (over the built-in defaults), re-read as a cycle would.
  void write_settings(const json& values) {
    utils::write_json_atomic(home / "settings.json", values);
    settings.reload();
  }

  // Every request that changed (or would change) marketplace state, over all four.
  size_t state_changes() {
    return csf.server().state_changes().size() + wax.server().state_changes().size() +
           sp.server().state_changes().size() + mc.server().state_changes().size();
  }
  size_t all_requests() {
    return csf.server().requests().size() + wax.server().requests().size() +
           sp.server().requests().size() + mc.server().requests().size();
  }

  // Texts that reached the Telegram chat.
  std::vector<std::string> telegram_texts() {
    std::vector<std::string> out;
    for (const auto& body : tg.sent())
      out.push_back(body.value("text", ""));
    return out;
  }
  size_t telegram_count(const std::string& fragment) {
    size_t n = 0;
    for (const auto& t : telegram_texts())
      n += t.find(fragment) != std::string::npos;
    return n;
  }

  // SQLite takes a file whose header asks for a newer write format as read-only: the fault
  // of a database that refuses writes, which no file mode can fake for root.
  void set_database_read_only(bool read_only) {
    std::fstream f(home / "arbitrage.db", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(18);
    f.put(read_only ? '\x03' : '\x02');
  }

  test::TempDir home;
  test::ManualClock clock;
  test::ManualSleeper sleeper;
  // The fakes before the client: the client closes its kept-alive connections first.
  fakes::FakeCSFloat csf;
  fakes::FakeWaxpeer wax;
  fakes::FakeShadowPay sp;
  fakes::FakeMarketCSGO mc;
  fakes::FakeTelegram tg;
  config::Config cfg;
  net::HttpClient http;
  utils::Settings settings;
  core::Database db;
  std::optional<platforms::AdapterContext> ctx;
  platforms::Platforms platforms;
  std::optional<utils::Telegram> telegram;
  std::atomic<int> incoming_runs{0};
  std::atomic<int> confirm_runs{0};
  std::optional<Trader> trader;
};

class TraderTest : public ::testing::Test, public TraderHarness {};

}  // namespace corvane::bot::trader_test
