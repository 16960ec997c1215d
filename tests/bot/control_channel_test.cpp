#include "bot/control_channel.h"

#include <sys/stat.h>

#include <thread>

#include "bot/trader_harness.h"
#include "platforms/platform_ops.h"
#include "utils/control_files.h"
#include "utils/i18n_notify.h"

namespace corvane::bot::trader_test {
namespace {

namespace fs = std::filesystem;
constexpr auto kDay = std::chrono::hours(24);
constexpr const char* KNIFE = "★ Karambit | Doppler (Factory New)";

// The control channel over real files in a temp program directory, the real trader and the
// four adapters against their fakes, on virtual time. The pause callback is wired as the bot
// wires it.
class ControlChannelTest : public ::testing::Test, public TraderHarness {
 protected:
  ControlChannelTest() { build_channel(); }

  void build_channel() {
    channel.emplace(ControlChannel::Deps{
        home.path(), cfg, platforms, db, pause, *telegram, settings, clock, sleeper,
        [this] { return positions; }, [this](const CycleState& s) { positions = s; },
        [this](long long trade_id, const std::string& name, const std::string& asset_id,
               double price, const std::string& platform) {
          return trader->execute_sell(trade_id, name, asset_id, price, platform);
        }});
  }
  void register_callback() {
    pause.register_state_change_callback([this](bool p) { channel->_on_pause_change(p); });
  }

  json read_json(const char* name) { return json::parse(test::read_file(home / name)); }
  void write_raw(const char* name, const std::string& text) { test::write_file(home / name, text); }
  bool exists(const char* name) { return fs::exists(home / name); }

  // A trade whose hold is over, so the trader may list it.
  std::int64_t held_trade(const std::string& name) {
    const auto id = db.save_trade(opportunity(name, 3.0, "waxpeer", "1"));
    db.mark_trade_delivered(id);
    clock.advance(8 * kDay);
    return id;
  }

  CycleState positions;
  utils::PauseFlag pause;
  std::optional<ControlChannel> channel;
};

// ------------------------------------------------------------------ saved state

TEST_F(ControlChannelTest, TheStateIsRestoredFromWhatTheFileHolds) {
  const double loaded_at = clock.epoch_seconds();
  const struct {
    const char* name;
    std::optional<std::string> file;  // nothing: no file
    CycleState expected;              // cf_cursor_reset 0 stands for the time of loading
    long long wp_offset;
    bool paused;
    const char* log;  // a line that must be written ("" for none)
  } rows[] = {
      {"no file: start values", std::nullopt, {0, std::nullopt, 1.0, 0}, 0, false, ""},
      {"every key",
       R"({"cf_cursor":"c-77","mc_offset":300,"wp_cache_offset":1200,)"
       R"("cf_cursor_reset":1799990000.25,"buy_platform_idx":7,"paused":true})",
       {7, "c-77", 1799990000.25, 300},
       1200,
       true,
       "⏸ Восстановлено состояние: бот был на паузе"},
      {"no cf_cursor_reset: the time of loading",
       R"({"cf_cursor":null,"mc_offset":100,"buy_platform_idx":2,"paused":false})",
       {2, std::nullopt, 0.0, 100},
       0,
       false,
       "✅ Состояние восстановлено из файла"},
      {"wrong kinds and negative counts take the start values",
       R"({"cf_cursor":5,"mc_offset":-100,"wp_cache_offset":"9","buy_platform_idx":-3,)"
       R"("cf_cursor_reset":"soon","paused":"yes"})",
       {0, std::nullopt, 0.0, 0},
       0,
       false,
       "✅ Состояние восстановлено из файла"},
      {"not JSON",
       "{\"mc_offset\": 10",
       {0, std::nullopt, 1.0, 0},
       0,
       false,
       "Не удалось загрузить состояние: "},
      {"an array",
       "[1, 2]",
       {0, std::nullopt, 1.0, 0},
       0,
       false,
       "Не удалось загрузить состояние: "},
  };
  for (const auto& r : rows) {
    positions = CycleState{0, std::nullopt, 1.0, 0};
    pause.set_paused(false);
    platforms::Waxpeer::set_wp_cache_offset(0);
    fs::remove(home / utils::STATE_FILE);
    if (r.file) write_raw(utils::STATE_FILE, *r.file);
    test::LogCapture logs;
    channel->_load_state();
    const double reset = r.expected.cf_cursor_reset == 0.0 ? loaded_at : r.expected.cf_cursor_reset;
    EXPECT_EQ(positions.cf_cursor, r.expected.cf_cursor) << r.name;
    EXPECT_EQ(positions.mc_offset, r.expected.mc_offset) << r.name;
    EXPECT_EQ(positions.buy_platform_idx, r.expected.buy_platform_idx) << r.name;
    EXPECT_DOUBLE_EQ(positions.cf_cursor_reset, reset) << r.name;
    EXPECT_EQ(platforms::Waxpeer::wp_cache_offset(), r.wp_offset) << r.name;
    EXPECT_EQ(pause.is_paused(), r.paused) << r.name;
    if (*r.log) {
      EXPECT_TRUE(logs.contains(r.log)) << r.name;
    }
    // No callback yet: a restored pause rewrites no file.
    EXPECT_FALSE(exists(utils::GUI_CONTROL_FILE)) << r.name;
  }
}

TEST_F(ControlChannelTest, WhatIsSavedIsWhatTheNextStartLoads) {
  positions = CycleState{5, "cur-é", 1799000000.5, 200};
  platforms::Waxpeer::set_wp_cache_offset(4000);
  register_callback();
  pause.set_paused(true);  // saves the state
  const json saved = read_json(utils::STATE_FILE);
  EXPECT_EQ(saved,
            json::parse(R"({"cf_cursor":"cur-é","mc_offset":200,"wp_cache_offset":4000,)"
                        R"("cf_cursor_reset":1799000000.5,"buy_platform_idx":5,"paused":true})"));

  // The next process.
  positions = CycleState{};
  platforms::Waxpeer::set_wp_cache_offset(0);
  pause.register_state_change_callback({});
  pause.set_paused(false);
  channel->_load_state();
  EXPECT_EQ(positions.cf_cursor, "cur-é");
  EXPECT_EQ(positions.buy_platform_idx, 5);
  EXPECT_EQ(positions.mc_offset, 200);
  EXPECT_EQ(platforms::Waxpeer::wp_cache_offset(), 4000);
  EXPECT_TRUE(pause.is_paused());

  // A state file that cannot be written is a WARNING and nothing else.
  fs::remove(home / utils::STATE_FILE);
  fs::create_directory(home / utils::STATE_FILE);
  test::LogCapture logs;
  channel->_save_state();
  EXPECT_TRUE(logs.contains("Ошибка сохранения состояния: "));
}

// ------------------------------------------------------------------ pause command

TEST_F(ControlChannelTest, ThePanelsPauseCommandIsTakenOnlyFromAPlainFlag) {
  register_callback();
  const std::string huge = std::string(5 * 1024 * 1024, ' ') + R"({"paused": true})";
  const struct {
    const char* name;
    std::optional<std::string> file;  // nothing: no file; "<dir>": a directory
    bool before;
    bool after;
    const char* log;  // "" for no line at all
    log::Level level;
  } rows[] = {
      {"pause", R"({"paused": true})", false, true, "⏸ GUI: пауза", log::Level::Info},
      {"resume", R"({"paused": false})", true, false, "▶️ GUI: возобновление",
       log::Level::Info},
      {"no key means not paused", R"({"requested": 1})", true, false,
       "▶️ GUI: возобновление", log::Level::Info},
      {"same as now: nothing to do", R"({"paused": true})", true, true, "", log::Level::Info},
      {"no file", std::nullopt, true, true, "", log::Level::Info},
      {"half-written", R"({"paus)", false, false,
       "Ошибка чтения gui_control.json: ", log::Level::Debug},
      {"empty", "", true, true, "Ошибка чтения gui_control.json: ", log::Level::Debug},
      {"text false is no flag", R"({"paused": "false"})", true, true,
       "Ошибка чтения gui_control.json: ", log::Level::Debug},
      {"number is no flag", R"({"paused": 1})", false, false,
       "Ошибка чтения gui_control.json: ", log::Level::Debug},
      {"an array", "[true]", false, false, "Ошибка чтения gui_control.json: ", log::Level::Debug},
      {"a directory", "<dir>", false, false, "Ошибка чтения gui_control.json: ", log::Level::Debug},
      {"huge", huge, false, false, "Ошибка чтения gui_control.json: ", log::Level::Debug},
  };
  for (const auto& r : rows) {
    fs::remove_all(home / utils::GUI_CONTROL_FILE);
    pause.set_paused(r.before);
    fs::remove_all(home / utils::GUI_CONTROL_FILE);
    if (r.file && *r.file == "<dir>") {
      fs::create_directory(home / utils::GUI_CONTROL_FILE);
    } else if (r.file) {
      write_raw(utils::GUI_CONTROL_FILE, *r.file);
    }
    test::LogCapture logs;
    channel->_apply_gui_control();
    EXPECT_EQ(pause.is_paused(), r.after) << r.name;
    if (*r.log) {
      bool found = false;
      for (const auto& rec : logs.records())
        found |= rec.level == r.level && rec.message.find(r.log) == 0;
      EXPECT_TRUE(found) << r.name;
    } else {
      EXPECT_TRUE(logs.records().empty()) << r.name;
    }
    if (r.before != r.after) {
      // The change went through the callback: both files now say what the bot took.
      EXPECT_EQ(read_json(utils::GUI_CONTROL_FILE), json({{"paused", r.after}})) << r.name;
      EXPECT_EQ(read_json(utils::STATE_FILE)["paused"], r.after) << r.name;
    }
  }
}

TEST_F(ControlChannelTest, APauseFromTelegramReachesBothFilesAtOnce) {
  register_callback();
  write_raw(utils::GUI_CONTROL_FILE, R"({"paused": false})");
  pause.set_paused(true);  // as the poller does
  EXPECT_EQ(read_json(utils::GUI_CONTROL_FILE), json({{"paused", true}}));
  EXPECT_EQ(read_json(utils::STATE_FILE)["paused"], true);
  // The next once-a-second check does not turn it back.
  channel->_apply_gui_control();
  EXPECT_TRUE(pause.is_paused());
}

TEST_F(ControlChannelTest, APauseFromTelegramDuringThePanelFileReadIsKept) {
  register_callback();
  write_raw(utils::GUI_CONTROL_FILE, R"({"paused": false})");
  channel->_apply_gui_control();
  ASSERT_FALSE(pause.is_paused());

  // The main loop has read the panel's file when the poller's pause lands on its own thread;
  // the main loop then goes on with what it read.
  bool raced = false;
  const auto once_more = [&](const fs::path& path) {
    utils::JsonRead stale = read_control_file(path);
    if (!raced) {
      raced = true;
      std::thread poller([this] { pause.set_paused(true); });
      poller.join();
    }
    return stale;
  };
  channel.reset();
  channel.emplace(ControlChannel::Deps{home.path(), cfg, platforms, db, pause, *telegram, settings,
                                       clock, sleeper, [this] { return positions; },
                                       [this](const CycleState& s) { positions = s; },
                                       [](long long, const std::string&, const std::string&, double,
                                          const std::string&) { return false; },
                                       nullptr, once_more});
  register_callback();
  channel->_apply_gui_control();
  EXPECT_TRUE(raced);
  EXPECT_TRUE(pause.is_paused()) << "a stale read undid the pause";
  EXPECT_EQ(read_json(utils::GUI_CONTROL_FILE), json({{"paused", true}}));

  // Later checks see the file the poller wrote and keep the pause; a new command from the
  // panel is still taken.
  for (int i = 0; i < 3; ++i)
    channel->_apply_gui_control();
  EXPECT_TRUE(pause.is_paused());
  write_raw(utils::GUI_CONTROL_FILE, R"({"paused": false})");
  channel->_apply_gui_control();
  EXPECT_FALSE(pause.is_paused());
}

TEST_F(ControlChannelTest, APauseSetElsewhereStaysUntilThePanelFileChanges) {
  register_callback();
  write_raw(utils::GUI_CONTROL_FILE, R"({"paused": false})");
  channel->_apply_gui_control();
  // The flag moves without the file following it (its write failed): the file's old word is
  // no new command.
  pause.register_state_change_callback({});
  pause.set_paused(true);
  register_callback();
  channel->_apply_gui_control();
  EXPECT_TRUE(pause.is_paused());
}

// ------------------------------------------------------------------ stop

TEST_F(ControlChannelTest, OnlyAFileIsAStopRequestAndStartClearsTheLeftovers) {
  EXPECT_FALSE(channel->_shutdown_requested());
  fs::create_directory(home / utils::SHUTDOWN_FILE);
  EXPECT_FALSE(channel->_shutdown_requested()) << "a directory is no request";
  fs::remove(home / utils::SHUTDOWN_FILE);
  write_raw(utils::SHUTDOWN_FILE, "");  // content is never read
  EXPECT_TRUE(channel->_shutdown_requested());
  write_raw(utils::SHUTDOWN_REPORT_FILE, R"({"removed":1,"failed":0,"done":true})");
  channel->_clear_shutdown_request();
  EXPECT_FALSE(channel->_shutdown_requested());
  EXPECT_FALSE(exists(utils::SHUTDOWN_REPORT_FILE));
}

TEST_F(ControlChannelTest, StopWithdrawsParksAndReportsOnlyWhatReallyCameOff) {
  // Four live listings made by the trader on the fakes: two come off, one is refused (gone
  // from Market.CSGO already) and one answer is lost (Waxpeer may or may not have it still).
  csf.add_inventory("a-cf", KNIFE);
  wax.add_item({"a-wp", AK, 0});
  fakes::FakeShadowPay::Item item;
  item.asset_id = "70001";
  item.name = AWP;
  sp.add_item(item);
  mc.add_inventory("a-mc", AK);
  const auto knife = held_trade(KNIFE);
  const auto ak = held_trade(AK);
  const auto awp = held_trade(AWP);
  ASSERT_TRUE(trader->execute_sell(knife, KNIFE, "a-cf", 120.5, "csfloat"));
  ASSERT_TRUE(trader->execute_sell(ak, AK, "a-wp", 7.25, "waxpeer"));
  ASSERT_TRUE(trader->execute_sell(awp, AWP, "70001", 30.0, "shadowpay"));
  ASSERT_TRUE(trader->execute_sell(ak, AK, "a-mc", 8.0, "marketcsgo"));
  trader->join_follow_ups();
  // Sold meanwhile on Market.CSGO: withdrawing it is refused.
  ASSERT_TRUE(mc.complete_sale(mc.own_items().at(0).item_id, 7600));
  wax.server().lose_answers("POST", "/v1/remove-items", fakes::Loss::BadGateway);
  ASSERT_EQ(db.get_active_listings().size(), 4u);
  for (auto* s : {&csf.server(), &wax.server(), &sp.server(), &mc.server()})
    s->clear_requests();

  write_raw(utils::SHUTDOWN_FILE, R"({"requested": true})");
  ASSERT_TRUE(channel->_shutdown_requested());
  test::LogCapture logs;
  channel->carry_out_shutdown();

  EXPECT_EQ(read_json(utils::SHUTDOWN_REPORT_FILE),
            json({{"removed", 2}, {"failed", 2}, {"done", true}}));
  EXPECT_FALSE(exists(utils::SHUTDOWN_FILE));
  EXPECT_TRUE(csf.own_listings().empty());
  EXPECT_TRUE(sp.own_offers().empty());
  EXPECT_EQ(state_changes(), 4u) << "one withdrawal per listing, nothing retried";

  // The park holds what came off, in database order, with the name as it is.
  const std::string park_text = test::read_file(home / utils::PARKED_FILE);
  EXPECT_NE(park_text.find(KNIFE), std::string::npos) << "non-ASCII written as it is";
  const auto parked = [](std::int64_t trade, const char* name, const char* asset, double price,
                         const char* platform) {
    return json{{"trade_id", trade},
                {"name", name},
                {"asset_id", asset},
                {"listed_price", price},
                {"platform", platform}};
  };
  EXPECT_EQ(json::parse(park_text), json::array({parked(knife, KNIFE, "a-cf", 120.5, "csfloat"),
                                                 parked(awp, AWP, "70001", 30.0, "shadowpay")}));
  // The database keeps the two that may still be on sale.
  std::set<std::string> left;
  for (const auto& row : db.get_active_listings())
    left.insert(row.platform.value_or(""));
  EXPECT_EQ(left, (std::set<std::string>{"waxpeer", "marketcsgo"}));

  EXPECT_TRUE(logs.contains(
      "🛑 Получена команда завершения от GUI — снимаю "
      "листинги "
      "с "
      "площадок..."));
  EXPECT_TRUE(
      logs.contains("⏹️ Снимаю 4 листингов с площадок перед "
                    "остановкой..."));
  EXPECT_TRUE(
      logs.contains("⏹️ Снят: ★ Karambit | Doppler (Factory New) с csfloat ($120.5)"));
  EXPECT_TRUE(
      logs.contains("⏹️ Снятие завершено: снято 2, не удалось 2, "
                    "запарковано "
                    "2"));
  EXPECT_TRUE(logs.contains(
      "🛑 Листинги обработаны, завершаю работу бота."));
}

// Off the storefront or gone from Steam, a buyer's deal may be running: the stop leaves the
// listing alone and out of the park, so the next start cannot put the item on sale again.
TEST_F(ControlChannelTest, AStopLeavesAListingWhoseDealMayBeRunning) {
  wax.add_item({"a-off", AK, 7000});
  wax.add_item({"a-gone", AWP, 8000});
  const auto off = db.save_listing(held_trade(AK), AK, "a-off", 7.0, 7.0, "waxpeer");
  const auto gone = db.save_listing(held_trade(AWP), AWP, "a-gone", 8.0, 8.0, "waxpeer");
  db.mark_listing_seen(off);
  db.mark_listing_off_market(off);
  db.mark_listing_missing(gone);
  channel->carry_out_shutdown();
  EXPECT_EQ(wax.server().state_changes().size(), 0u);
  EXPECT_TRUE(!exists(utils::PARKED_FILE) || read_json(utils::PARKED_FILE) == json::array());
  EXPECT_EQ(db.get_active_listings().size(), 2u);
  EXPECT_EQ(read_json(utils::SHUTDOWN_REPORT_FILE),
            json({{"removed", 0}, {"failed", 2}, {"done", true}}));
}

// Items still parked (the last start could not list them again, or a stop came before it tried)
// stay parked through the next stop; an item withdrawn again is parked once, at its new price.
TEST_F(ControlChannelTest, AStopAddsToWhatIsStillParked) {
  const json held_back = {{"trade_id", 4},
                          {"name", KNIFE},
                          {"asset_id", "a-held"},
                          {"listed_price", 99.0},
                          {"platform", "csfloat"}};
  const json stale = {{"trade_id", nullptr},
                      {"name", AK},
                      {"asset_id", "a-wp"},
                      {"listed_price", 1.0},
                      {"platform", "shadowpay"}};
  utils::write_json_atomic(home / utils::PARKED_FILE, json::array({held_back, stale}));

  // Nothing live: the park is left as it is.
  channel->carry_out_shutdown();
  EXPECT_EQ(read_json(utils::PARKED_FILE), json::array({held_back, stale}));

  wax.add_item({"a-wp", AK, 0});
  const auto ak = held_trade(AK);
  ASSERT_TRUE(trader->execute_sell(ak, AK, "a-wp", 7.25, "waxpeer"));
  trader->join_follow_ups();
  channel->carry_out_shutdown();
  EXPECT_EQ(read_json(utils::SHUTDOWN_REPORT_FILE),
            json({{"removed", 1}, {"failed", 0}, {"done", true}}));
  EXPECT_EQ(read_json(utils::PARKED_FILE), json::array({held_back,
                                                        {{"trade_id", ak},
                                                         {"name", AK},
                                                         {"asset_id", "a-wp"},
                                                         {"listed_price", 7.25},
                                                         {"platform", "waxpeer"}}}));
}

TEST_F(ControlChannelTest, StopInSimulationSendsNothingAndParksNothing) {
  db.save_listing(0, AK, "a-1", 5.0, 5.0, "waxpeer");
  write_raw(utils::PARKED_FILE,
            R"([{"name":"old","asset_id":"x","listed_price":1,"platform":"waxpeer"}])");
  cfg.DRY_RUN = true;
  build_channel();
  write_raw(utils::SHUTDOWN_FILE, "{}");
  test::LogCapture logs;
  channel->carry_out_shutdown();
  EXPECT_EQ(read_json(utils::SHUTDOWN_REPORT_FILE),
            json({{"removed", 0}, {"failed", 0}, {"done", true}}));
  EXPECT_EQ(read_json(utils::PARKED_FILE), json::array());
  EXPECT_EQ(all_requests(), 0u);
  EXPECT_EQ(db.get_active_listings().size(), 1u);
  EXPECT_TRUE(logs.contains("[DRY RUN] Снятие листингов пропущено"));

  // Live with nothing listed: the same report and an empty park, still nothing sent.
  cfg.DRY_RUN = false;
  build_channel();
  db.remove_listing(db.get_active_listings().at(0).id);
  channel->carry_out_shutdown();
  EXPECT_EQ(read_json(utils::SHUTDOWN_REPORT_FILE),
            json({{"removed", 0}, {"failed", 0}, {"done", true}}));
  EXPECT_TRUE(logs.contains(
      "⏹️ Снятие листингов: активных листингов нет"));
  EXPECT_EQ(all_requests(), 0u);
}

TEST_F(ControlChannelTest, AWithdrawalThatBreaksOffReportsMinusOneAndStillEnds) {
  // A file that is not a database: reading the listings throws.
  test::write_file(home / "arbitrage.db", std::string(4096, 'x'));
  write_raw(utils::SHUTDOWN_FILE, "{}");
  test::LogCapture logs;
  channel->carry_out_shutdown();
  EXPECT_EQ(read_json(utils::SHUTDOWN_REPORT_FILE),
            json({{"removed", 0}, {"failed", -1}, {"done", true}}));
  EXPECT_TRUE(logs.contains("Ошибка при снятии листингов на завершении: "));
  EXPECT_FALSE(exists(utils::SHUTDOWN_FILE));
  EXPECT_EQ(all_requests(), 0u);
}

// ------------------------------------------------------------------ parked listings

TEST_F(ControlChannelTest, TheParkIsListedAgainOncePerAssetAndOnlyAtARealPrice) {
  wax.add_item({"a-back", AK, 0});
  const auto ak = held_trade(AK);
  const auto held = db.save_trade(opportunity(AWP, 3.0, "waxpeer", "1"));
  db.mark_trade_delivered(held);
  db.save_tradable_at(held, db.utcnow() + 2 * kDay);
  // Listed again meanwhile: on the same platform, and on another one.
  db.save_listing(0, KNIFE, "a-same", 50.0, 50.0, "csfloat", std::string_view("l-1"));
  db.save_listing(0, KNIFE, "a-other", 60.0, 60.0, "shadowpay");
  const auto item = [](json trade, const char* name, json asset, json price, const char* platform) {
    return json{{"trade_id", trade},
                {"name", name},
                {"asset_id", asset},
                {"listed_price", price},
                {"platform", platform}};
  };
  const json park = json::array({
      item(nullptr, "same", "a-same", 50, "csfloat"),
      item(nullptr, "other", "a-other", 61, "waxpeer"),
      item(ak, AK, "a-back", 7.25, "waxpeer"),
      item(ak, AK, "a-back", 7.25, "shadowpay"),
      item(held, AWP, 31337, 9.5, "waxpeer"),
      item(nullptr, "no price", "a-np", nullptr, "waxpeer"),
      item(nullptr, "zero", "a-zero", 0, "waxpeer"),
  });
  utils::write_json_atomic(home / utils::PARKED_FILE, park);
  test::LogCapture logs;
  channel->_restore_parked_listings();

  // Listed once, on its own platform, at its parked price.
  ASSERT_EQ(wax.listings().size(), 1u);
  EXPECT_EQ(wax.listings()[0].item_id, "a-back");
  EXPECT_EQ(wax.listings()[0].price, 7250);
  EXPECT_EQ(state_changes(), 1u) << "nothing else reached a marketplace";
  // Kept for the next start: the held item and the two without a usable price.
  const json left = read_json(utils::PARKED_FILE);
  ASSERT_EQ(left.size(), 3u) << left;
  EXPECT_EQ(left[0]["asset_id"], "31337");
  EXPECT_EQ(left[1]["name"], "no price");
  EXPECT_EQ(left[2]["name"], "zero");
  EXPECT_TRUE(logs.contains("🔁 Восстанавливаю 7 листингов, снятых при прошлой остановке..."));
  EXPECT_TRUE(
      logs.contains("🔁 Восстановление листингов: восстановлено 1, пропущено 3, не удалось 3"));
  const std::string notice =
      utils::t(&settings, "listings_restored", {{"restored", 1}, {"skipped", 3}, {"failed", 3}});
  EXPECT_EQ(telegram_count(notice), 1u);
}

// The restore's listing answer is lost: settled from the shop's listings, or booked as maybe
// made while they cannot tell; never left parked to be listed a second time at the next start.
TEST_F(ControlChannelTest, ARestoreWhoseAnswerIsLostIsNeverListedTwice) {
  mc.add_inventory("a-mc", AK);
  const auto ak = held_trade(AK);
  const json park = json::array({json{{"trade_id", ak},
                                      {"name", AK},
                                      {"asset_id", "a-mc"},
                                      {"listed_price", 8.0},
                                      {"platform", "marketcsgo"}}});
  utils::write_json_atomic(home / utils::PARKED_FILE, park);
  mc.server().lose_answers("GET", fakes::FakeMarketCSGO::path("/add-to-sale"),
                           fakes::Loss::BadGateway);
  mc.server().script("GET", fakes::FakeMarketCSGO::path("/items"),
                     std::vector<fakes::Reply>(20, fakes::Reply::json(nullptr, 500)));
  channel->_restore_parked_listings();
  channel->_restore_parked_listings();  // the next start

  EXPECT_EQ(mc.server().count("GET", fakes::FakeMarketCSGO::path("/add-to-sale")), 1u);
  EXPECT_EQ(read_json(utils::PARKED_FILE), json::array());
  const auto live = db.get_active_listings();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].trade_id, ak);
  EXPECT_EQ(live[0].platform, "marketcsgo");
  EXPECT_EQ(live[0].asset_id, "a-mc");
}

// A parked price below the trade's break-even (an edited or damaged file) is not restored; the
// item goes back at its planned price and platform, and the log says so.
TEST_F(ControlChannelTest, AParkedPriceBelowTheBreakEvenIsRestoredAtThePlannedPrice) {
  // Each trade cost 3.00 and planned 3.90 on csfloat; on waxpeer (6 %) the break-even is 3.1915.
  const struct {
    const char* name;
    double parked;
    const char* platform;  // where it is listed again
    long long price;       // cents on csfloat, thousandths on waxpeer
  } rows[] = {{"a price that covers the cost", 3.20, "waxpeer", 3200},
              {"one cent under the break-even", 3.19, "csfloat", 390},
              {"one cent", 0.01, "csfloat", 390}};
  int n = 0;
  for (const auto& r : rows) {
    const std::string name = std::string(AK) + " / " + r.name;
    const std::string asset = "p-" + std::to_string(++n);
    const auto trade = held_trade(name);
    wax.add_item({asset, name, 0});
    csf.add_inventory(asset, name);
    utils::write_json_atomic(home / utils::PARKED_FILE,
                             json::array({json{{"trade_id", trade},
                                               {"name", name},
                                               {"asset_id", asset},
                                               {"listed_price", r.parked},
                                               {"platform", "waxpeer"}}}));
    test::LogCapture logs;
    channel->_restore_parked_listings();
    const auto live = db.get_active_listings();
    ASSERT_EQ(live.size(), 1u) << r.name;
    EXPECT_EQ(live[0].platform, r.platform) << r.name;
    if (std::string(r.platform) == "waxpeer") {
      ASSERT_EQ(wax.listings().size(), 1u) << r.name;
      EXPECT_EQ(wax.listings()[0].price, r.price) << r.name;
      EXPECT_FALSE(logs.contains("ниже безубыточной")) << r.name;
    } else {
      ASSERT_EQ(csf.own_listings().size(), 1u) << r.name;
      EXPECT_EQ(csf.own_listings()[0].price, r.price) << r.name;
      EXPECT_TRUE(logs.contains("ниже безубыточной — выставляю по плановой $3.9 на csfloat"))
          << r.name;
    }
    ASSERT_TRUE(
        platforms::cancel_listing(platforms, platforms::ListingRef::from_row(live[0])).done())
        << r.name;
    db.remove_listing(live[0].id);
  }
}

TEST_F(ControlChannelTest, AParkThatIsNotAListOrInSimulationIsLeftAlone) {
  const struct {
    const char* name;
    std::string file;
    bool dry_run;
    const char* warning;  // "" for none
  } rows[] = {
      {"an object", R"({"name": "x", "asset_id": "a", "listed_price": 5, "platform": "waxpeer"})",
       false, ""},
      {"not JSON", "[{", false, "Не удалось прочитать parked_listings.json: "},
      {"simulation",
       R"([{"name": "x", "asset_id": "a", "listed_price": 5, "platform": "waxpeer"}])", true, ""},
  };
  for (const auto& r : rows) {
    write_raw(utils::PARKED_FILE, r.file);
    cfg.DRY_RUN = r.dry_run;
    build_channel();
    test::LogCapture logs;
    channel->_restore_parked_listings();
    EXPECT_EQ(all_requests(), 0u) << r.name;
    EXPECT_EQ(telegram_texts().size(), 0u) << r.name;
    EXPECT_FALSE(logs.contains("🔁")) << r.name;
    if (*r.warning) {
      EXPECT_TRUE(logs.contains(r.warning)) << r.name;
    }
    EXPECT_EQ(test::read_file(home / utils::PARKED_FILE), r.file) << r.name;
  }
}

}  // namespace
}  // namespace corvane::bot::trader_test
