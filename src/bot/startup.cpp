#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "bot/bot.h"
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
         utils::StopFlag* stop)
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
      poller_(telegram_, settings_, db_, pause_, sleeper_) {}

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
    case Started::Stopped:
      break;
    case Started::Failed:
      code = 1;
      break;
  }
  // A long poll is held open up to 30 s: cut it short so the process ends at once.
  poller_.stop();
  return code;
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

  // ---- Telegram control (steps 8 and 9): every pause change from now on goes through the
  // callback; the poller runs when a token is set.
  pause_.register_state_change_callback([](bool paused) {
    if (paused)
      log::info("⏸ Бот поставлен на паузу");
    else
      log::info("▶️ Бот снят с паузы");
  });
  poller_.start_polling();
  if (stopped()) return Started::Stopped;
  // ---- end of Telegram control

  telegram_.notify_started(cfg_.DRY_RUN, platform_list_text(balances_.sell_platforms()),
                           cfg_.MIN_PROFIT_PCT,
                           shown_value(settings_.get("MAX_BUY_PRICE"), cfg_.MAX_BUY_PRICE));
  if (stopped()) return Started::Stopped;
  return Started::Ok;
}

void Bot::main_loop(utils::StopFlag& stop) {
  while (!stop.stop_requested()) {
    scheduler_.run_pending();
    if (sleeper_.sleep_for(1s, &stop)) break;
  }
}

}  // namespace corvane::bot
