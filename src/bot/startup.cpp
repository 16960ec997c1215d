#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>

#include "bot/bot.h"
#include "utils/fileio.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/program_dir.h"

namespace corvane::bot {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

net::ClientOptions client_options(const fs::path& home) {
  net::ClientOptions o;
  o.ca_file = utils::pinned_ca_file(home);
  return o;
}

platforms::Platforms make_adapters(const config::Config& cfg, net::HttpClient& http,
                                   utils::Clock& clock, utils::Sleeper& sleeper,
                                   const utils::Settings& settings, utils::Telegram& telegram,
                                   platforms::SteamSessionSource& steam, utils::StopFlag* stop) {
  platforms::AdapterContext ctx(cfg, http, clock, sleeper);
  ctx.settings = &settings;
  ctx.notice = telegram.error_notice();
  ctx.steam = &steam;
  ctx.stop = stop;
  return platforms::make_platforms(ctx);
}

utils::SteamGuardOptions steam_options(const config::Config& cfg, const fs::path& home,
                                       utils::StopFlag* stop) {
  utils::SteamGuardOptions o;
  o.username = cfg.STEAM_USERNAME;
  o.password = cfg.STEAM_PASSWORD;
  o.mafile_path = cfg.MAFILE_PATH;
  if (o.mafile_path.is_relative()) o.mafile_path = home / o.mafile_path;
  o.api_key = cfg.STEAM_API_KEY;
  o.urls = community::SteamUrl::from_config(cfg);
  o.ca_file = utils::pinned_ca_file(home);
  o.dry_run = cfg.DRY_RUN;
  o.confirm_all = cfg.STEAM_CONFIRM_ALL;
  o.stop = stop;
  return o;
}

// A setting as the user wrote it: whole numbers stay whole, text stays text.
utils::NotifyValue shown_value(const utils::Json& v, double fallback) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return v.get<std::string>();
  return fallback;
}

}  // namespace

Bot::Bot(fs::path home, config::Config cfg, utils::Clock& clock, utils::Sleeper& sleeper,
         utils::StopFlag* stop, utils::Sleeper* worker_sleeper, utils::Sleeper* loop_sleeper)
    : home_(std::move(home)),
      cfg_(std::move(cfg)),
      clock_(clock),
      sleeper_(sleeper),
      settings_(home_ / utils::SETTINGS_FILE),
      db_(home_ / DATABASE_FILE, clock),
      scheduler_(clock),
      http_(client_options(home_)),
      telegram_(utils::TelegramOptions{cfg_.TELEGRAM_TOKEN, cfg_.TELEGRAM_CHAT_ID,
                                       cfg_.TELEGRAM_API_URL, stop},
                http_, &settings_, clock),
      worker_sleeper_(worker_sleeper ? *worker_sleeper : utils::system_sleeper()),
      loop_sleeper_(loop_sleeper ? *loop_sleeper : sleeper),
      steam_(steam_options(cfg_, home_, stop), http_, clock_, sleeper_, telegram_.error_notice(),
             [this](std::string_view key, const utils::NoticeValues& values) {
               utils::NotifyValues shown;
               for (const auto& [k, v] : values)
                 shown.emplace_back(k, v);
               return utils::t(&settings_, key, shown);
             }),
      platforms_(make_adapters(cfg_, http_, clock_, sleeper_, settings_, telegram_, steam_, stop)),
      balances_(settings_, cfg_, platforms_, pause_, telegram_),
      steam_jobs_(steam_, platforms_, cfg_, telegram_.error_notice()),
      poller_(telegram_, settings_, db_, pause_, worker_sleeper_),
      trader_(platforms_, db_, settings_, cfg_, telegram_, clock_, sleeper_,
              FollowUps{[this] { steam_.process_incoming_trades(); },
                        [this] { steam_.confirm_all_pending(); },
                        [this](std::int64_t id, const std::string& name) {
                          delivery_.record_assets_before(id, name);
                        }},
              stop),
      market_reads_(platforms_, clock_),
      balances_view_(balances_),
      inventory_([this] { return steam_.get_steam_client(); }),
      delivery_(db_, platforms_, cfg_, telegram_.error_notice(), inventory_),
      selling_(SellingPipeline::Deps{
          db_, platforms_, cfg_, settings_, [this] { return balances_.sell_platforms(); }, trader_,
          [this](const std::string& p) { return cycle_.load_platform_prices(p); }, telegram_,
          clock_, sleeper_, inventory_, [this] { return steam_.get_steam_client(); }, stop}),
      earlier_purchases_(delivery_, selling_),
      approvals_(trader_, poller_, market_reads_, telegram_.error_notice(), clock_,
                 worker_sleeper_),
      cycle_(ScanCycle::Deps{cfg_, settings_, db_, market_reads_, balances_view_, trader_,
                             approvals_, telegram_, pause_, earlier_purchases_, clock_, sleeper_,
                             stop, [this] { control_._save_state(); }}),
      control_(ControlChannel::Deps{
          home_, cfg_, platforms_, db_, pause_, telegram_, settings_, clock_, sleeper_,
          [this] {
            CycleState state = cycle_.state();
            state.auto_paused = balances_.auto_paused();
            return state;
          },
          [this](const CycleState& state) { cycle_.restore(state); },
          [this](long long trade_id, const std::string& name, const std::string& asset_id,
                 double price, const std::string& platform) {
            return trader_.execute_sell(trade_id, name, asset_id, price, platform);
          },
          stop}) {
  cycle_.set_shutdown_check([this] { return control_._shutdown_requested(); });
}

std::string platform_list_text(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += "'" + keys[i] + "'";
  }
  return out + "]";
}

int Bot::main(utils::StopFlag& stop) {
  int code = 0;
  switch (startup(&stop)) {
    case Started::Ok:
      main_loop(stop);
      break;
    case Started::StopRequested:
      carry_out_panel_stop();
      break;
    case Started::Stopped:
      break;
    case Started::Failed:
      code = 1;
      break;
  }
  stop_threads();
  return code;
}

void Bot::stop_threads() {
  // A long poll is held open up to 30 s: cut it short so the process ends at once.
  poller_.stop();
  approvals_.stop();
  trader_.stop_follow_ups();
}

void Bot::carry_out_panel_stop() {
  // The worker finishes and books the purchase in hand before it ends.
  approvals_.stop();
  control_.carry_out_shutdown();
}

std::function<void()> Bot::job(std::function<void()> fn) {
  return [this, fn = std::move(fn)] {
    if (!control_._shutdown_requested()) fn();
  };
}

Bot::Started Bot::startup(const utils::StopFlag* stop) {
  auto signalled = [stop] { return stop && stop->stop_requested(); };
  // A signal ends start-up at once; the panel's request (seen once its old one is cleared) ends
  // it too, and the bot then withdraws and reports rather than leaving the panel waiting.
  bool asked = false;
  auto stopped = [&] {
    if (signalled()) return true;
    asked = control_._shutdown_requested();
    return asked;
  };
  auto why = [&] { return asked ? Started::StopRequested : Started::Stopped; };

  utils::create_private_dir(home_ / "logs");

  log::info("🤖 Бот запускается...");
  log::info("Ротация площадок: {} → ...", fmt::join(config::BUY_PLATFORMS_ORDER, " → "));
  if (cfg_.DRY_RUN) {
    log::info("[DRY RUN] Режим симуляции: покупки и листинги только записываются в лог");
  }

  // Left over from an earlier run; they must not stop this one.
  control_._clear_shutdown_request();
  if (signalled()) return Started::Stopped;

  // Created here so it is private from the start; SQLite gives its -wal and -shm the same mode.
  utils::create_private_file(db_.file());
  db_.init_db();
  try {
    db_.check_writable();
  } catch (const std::exception& e) {
    // Every purchase would go unbooked: better not to start at all.
    log::critical("База данных {} недоступна для записи: {} — бот остановлен",
                  db_.file().filename().string(), e.what());
    return Started::Failed;
  }
  if (stopped()) return why();

  settings_.load_settings(utils::Json{
      {"MIN_PROFIT_PCT", cfg_.MIN_PROFIT_PCT},
      {"MIN_VOLUME", cfg_.MIN_VOLUME},
      {"MAX_BUY_PRICE", cfg_.MAX_BUY_PRICE},
      {"MIN_BUY_PRICE", cfg_.MIN_BUY_PRICE},
      {"MAX_PRICE_VOLATILITY", cfg_.MAX_PRICE_VOLATILITY},
      {"PRICE_DROP_PCT", cfg_.PRICE_DROP_PCT},
      {"PRICE_DROP_INTERVAL", cfg_.PRICE_DROP_INTERVAL},
      {"PRICE_DROP_ENABLED", true},
  });

  balances_._apply_platform_selection();
  // 7. Scan positions, rotation and pause of the last run; the pause callback is not yet
  // registered, so a restored pause rewrites no file.
  control_._load_state();
  restore_auto_pause();
  if (stopped()) return why();

  // A purchase whose answer came but whose booking did not (a crash, a locked database) is
  // booked now, before anything can buy again.
  trader_.recover_purchase_intents();
  if (stopped()) return why();

  // 8. Every pause change from now on, whatever its source, goes through one callback.
  pause_.register_state_change_callback([this](bool paused) {
    balances_.on_pause_change(paused);
    if (paused) {
      log::info("⏸ Бот поставлен на паузу");
    } else {
      log::info("▶️ Бот снят с паузы");
    }
    control_._on_pause_change(paused);
  });
  // 9. Telegram control, when a token is set.
  poller_.start_polling();
  if (stopped()) return why();

  // 10. The approval worker: it buys what the user approves, also while a cycle runs.
  approvals_.start();

  // 11, 12. Steam: what waits there is taken before the first cycle.
  steam_jobs_.warn_missing_api_key();
  // A confirmation gives items away only when our books mean them to go.
  steam_.register_books(
      [this](const std::string& asset_id) { return db_.is_asset_listed_or_sold(asset_id); });
  steam_.register_offer_books(&db_);
  steam_jobs_.startup_step(balances_.buy_platforms_order(), balances_.sell_platforms());
  if (stopped()) return why();

  // 13. Live mode: the balances decide the rotation before the first cycle.
  if (!cfg_.DRY_RUN) {
    log::info("Проверяю балансы при запуске...");
    balances_.check_balances_and_set_platforms(balances_.get_balances());
    if (stopped()) return why();
  }

  telegram_.notify_started(cfg_.DRY_RUN, platform_list_text(balances_.sell_platforms()),
                           cfg_.MIN_PROFIT_PCT,
                           shown_value(settings_.get("MAX_BUY_PRICE"), cfg_.MAX_BUY_PRICE));
  if (stopped()) return why();

  // 15. What the last stop withdrew goes back on sale.
  control_._restore_parked_listings();
  if (stopped()) return why();

  // 16. One cycle and one stale-listing pass at once; 17. then the timer jobs.
  run_cycle();
  if (stopped()) return why();
  run_stale_listings();
  if (stopped()) return why();
  register_engine_jobs();
  register_steam_jobs();
  return Started::Ok;
}

void Bot::restore_auto_pause() {
  if (!pause_.is_paused()) return;
  const utils::JsonRead saved = utils::read_json_file(file(utils::STATE_FILE));
  if (saved.status != utils::ReadStatus::Ok || !saved.value.is_object()) return;
  if (utils::json_get(saved.value, "auto_paused") == true) balances_.restore_auto_pause();
}

void Bot::register_steam_jobs() {
  scheduler_.every("_periodic_confirm", std::chrono::minutes(3),
                   job([this] { steam_jobs_._periodic_confirm(); }));
  scheduler_.every("_periodic_incoming", std::chrono::minutes(2),
                   job([this] { steam_jobs_._periodic_incoming(); }));
  const auto sell = balances_.sell_platforms();
  const auto buy = balances_.buy_platforms_order();
  auto has = [](const std::vector<std::string>& keys, const char* key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  if (has(sell, "csfloat")) {
    scheduler_.every("_deliver_csfloat", std::chrono::minutes(3),
                     job([this] { steam_jobs_._deliver_csfloat(); }));
  }
  if (has(buy, "marketcsgo") || has(sell, "marketcsgo")) {
    steam_jobs_._marketcsgo_keepalive();
    scheduler_.every("_marketcsgo_keepalive", std::chrono::minutes(2),
                     job([this] { steam_jobs_._marketcsgo_keepalive(); }));
  }
}

void Bot::run_cycle() {
  // A purchase whose booking failed since the last cycle is booked before anything else.
  trader_.recover_purchase_intents();
  cycle_.run_cycle();
  // A cycle reads price lists of tens of thousands of names; between cycles the process idles
  // for minutes, so the freed heap goes back to the system rather than staying resident.
  ::malloc_trim(0);
}

void Bot::run_stale_listings() {
  try {
    trader_.manage_stale_listings();
  } catch (const std::exception& e) {
    log::error("Ошибка снижения цен: {}", e.what());
  }
}

void Bot::register_engine_jobs() {
  // Jobs due together run one after another: a stop asked during one ends the rest.
  scheduler_.every("run_cycle", std::chrono::minutes(cfg_.SCAN_INTERVAL),
                   job([this] { run_cycle(); }));
  scheduler_.every("_manage_stale_listings", std::chrono::hours(cfg_.PRICE_DROP_INTERVAL),
                   job([this] { run_stale_listings(); }));
  scheduler_.every("relist_check", std::chrono::hours(24),
                   job([this] { selling_.relist_check(); }));
  scheduler_.every("_daily_reconcile", std::chrono::hours(24),
                   job([this] { selling_._daily_reconcile(); }));
}

void Bot::main_loop(utils::StopFlag& stop) {
  while (!stop.stop_requested()) {
    if (control_._shutdown_requested()) {
      carry_out_panel_stop();
      return;
    }
    control_._apply_gui_control();
    scheduler_.run_pending();
    if (loop_sleeper_.sleep_for(1s, &stop)) break;
  }
}

}  // namespace corvane::bot
