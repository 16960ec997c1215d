#include <signal.h>
#include <time.h>

#include <atomic>
#include <thread>

#include "bot/bot.h"
#include "utils/log.h"

namespace corvane::bot {

namespace fs = std::filesystem;

namespace {

// SIGINT/SIGTERM are blocked in every thread and taken here, so the handler needs no
// async-signal-safe tricks: it simply asks the main loop to stop.
class SignalWatcher {
 public:
  explicit SignalWatcher(utils::StopFlag& stop) : stop_(stop) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    thread_ = std::thread([this] { run(); });
  }
  ~SignalWatcher() {
    done_.store(true);
    thread_.join();
  }

 private:
  void run() {
    const timespec tick{0, 100'000'000};
    while (!done_.load()) {
      int sig = sigtimedwait(&set_, nullptr, &tick);
      if (sig == SIGINT || sig == SIGTERM) {
        log::info("Получен сигнал {} — завершаю работу бота", sig == SIGINT ? "SIGINT" : "SIGTERM");
        stop_.request_stop();
      }
    }
  }

  utils::StopFlag& stop_;
  sigset_t set_{};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

int run_bot_process(const fs::path& home) {
  log::add_sink(std::make_shared<log::StderrSink>(), log::Level::Debug);
  log::add_sink(std::make_shared<log::DailyFileSink>(home / "logs"), log::Level::Info);

  // Environment first, .env only for keys the environment lacks.
  const config::DotenvFile dotenv = config::load_dotenv(home / ".env");
  for (int line : dotenv.skipped_lines) {
    log::warning("Строка {} файла .env пропущена: ожидается КЛЮЧ=ЗНАЧЕНИЕ", line);
  }
  config::Config cfg = config::load_config(config::process_env());
  if (cfg.dry_run_unrecognised) {
    log::warning(
        "DRY_RUN=«{}» не распознан (ожидается true/false, 1/0, yes/no, on/off) — "
        "остаюсь в режиме симуляции",
        *cfg.dry_run_unrecognised);
  }

  utils::StopFlag stop;
  int code = 0;
  {
    SignalWatcher watcher(stop);
    Bot bot(home, std::move(cfg), utils::system_clock(), utils::system_sleeper());
    try {
      code = bot.main(stop);
    } catch (const std::exception& e) {
      log::critical("Бот остановлен из-за ошибки: {}", e.what());
      code = 1;
    }
  }
  log::remove_all_sinks();
  return code;
}

}  // namespace corvane::bot
