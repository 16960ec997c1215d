#include <fmt/format.h>
#include <malloc.h>

#include <chrono>
#include <system_error>

#include "bot/bot.h"
#include "platforms/waxpeer.h"
#include "utils/fileio.h"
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
                                   utils::StopFlag* stop) {
  platforms::AdapterContext ctx(cfg, http, clock, sleeper);
  ctx.settings = &settings;
  ctx.notice = telegram.error_notice();
  ctx.stop = stop;
  return platforms::make_platforms(ctx);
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
         utils::StopFlag* stop, utils::Sleeper* worker_sleeper)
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
      platforms_(make_adapters(cfg_, http_, clock_, sleeper_, settings_, telegram_, stop)),
      balances_(settings_, cfg_, platforms_, pause_, telegram_),
      trader_(platforms_, db_, settings_, cfg_, telegram_, clock_, sleeper_),
      market_reads_(platforms_, clock_),
      balances_view_(balances_),
      approvals_(trader_, no_buy_answers_, market_reads_, telegram_.error_notice(), clock_,
                 worker_sleeper ? *worker_sleeper : utils::system_sleeper()),
      cycle_(ScanCycle::Deps{cfg_, settings_, db_, market_reads_, balances_view_, trader_,
                             approvals_, telegram_, pause_, earlier_purchases_, clock_, sleeper_,
                             stop, [this] { _save_state(); }}) {}

void Bot::_save_state() {
  std::lock_guard lock(state_mu_);
  try {
    write_bot_state(file(STATE_FILE), cycle_.state(), platforms::Waxpeer::wp_cache_offset(),
                    pause_.is_paused());
  } catch (const std::exception& e) {
    log::warning("Ошибка сохранения состояния: {}", e.what());
  }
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
  switch (startup(&stop)) {
    case Started::Ok:
      break;
    case Started::Stopped:
      approvals_.stop();
      return 0;
    case Started::Failed:
      approvals_.stop();
      return 1;
  }
  main_loop(stop);
  approvals_.stop();
  return 0;
}

Bot::Started Bot::startup(const utils::StopFlag* stop) {
  auto stopped = [stop] { return stop && stop->stop_requested(); };

  utils::create_private_dir(home_ / "logs");

  log::info("🤖 Бот запускается...");
  log::info("Ротация площадок: {} → ...", fmt::join(config::BUY_PLATFORMS_ORDER, " → "));
  if (cfg_.DRY_RUN) {
    log::info("[DRY RUN] Режим симуляции: покупки и листинги только записываются в лог");
  }

  // Left over from an earlier run; they must not stop this one.
  std::error_code ec;
  fs::remove(file(SHUTDOWN_FILE), ec);
  fs::remove(file(SHUTDOWN_REPORT_FILE), ec);
  if (stopped()) return Started::Stopped;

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
  if (stopped()) return Started::Stopped;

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
  if (stopped()) return Started::Stopped;

  // 10. The approval worker: it buys what the user approves, also while a cycle runs.
  approvals_.start();

  telegram_.notify_started(cfg_.DRY_RUN, platform_list_text(balances_.sell_platforms()),
                           cfg_.MIN_PROFIT_PCT,
                           shown_value(settings_.get("MAX_BUY_PRICE"), cfg_.MAX_BUY_PRICE));
  if (stopped()) return Started::Stopped;

  // 16. One cycle and one stale-listing pass at once; 17. then the timer jobs.
  run_cycle();
  if (stopped()) return Started::Stopped;
  run_stale_listings();
  if (stopped()) return Started::Stopped;
  register_engine_jobs();
  return Started::Ok;
}

void Bot::run_cycle() {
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
  scheduler_.every("run_cycle", std::chrono::minutes(cfg_.SCAN_INTERVAL), [this] { run_cycle(); });
  scheduler_.every("_manage_stale_listings", std::chrono::hours(cfg_.PRICE_DROP_INTERVAL),
                   [this] { run_stale_listings(); });
}

void Bot::main_loop(utils::StopFlag& stop) {
  while (!stop.stop_requested()) {
    scheduler_.run_pending();
    if (sleeper_.sleep_for(1s, &stop)) break;
  }
}

}  // namespace corvane::bot
