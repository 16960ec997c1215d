#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <thread>

#include "bot/bot.h"
#include "utils/control_files.h"
#include "utils/instance_lock.h"
#include "utils/log.h"

namespace corvane::bot {

namespace fs = std::filesystem;

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void block_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblock_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

namespace {

// Keys and the Steam Guard secrets are in these files: other users of the machine must not
// read them. Said, not mended: the user may have a reason (a shared group), and must know.
void warn_if_others_can_read(const fs::path& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if ((st.st_mode & (S_IRGRP | S_IROTH)) == 0) return;
  log::warning("Файл {} доступен для чтения другим пользователям — выполните chmod 600 {}",
               file.string(), file.string());
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "SIGTERM";
  }
}

// The stop signals are blocked in every thread and taken here, so the handler needs no
// async-signal-safe tricks: it simply asks the bot to stop. One that arrived before this
// thread started is pending and taken at once.
class SignalWatcher {
 public:
  explicit SignalWatcher(utils::StopFlag& stop) : stop_(stop), set_(stop_signals()) {
    block_stop_signals();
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
      const int sig = sigtimedwait(&set_, nullptr, &tick);
      if (sig > 0) {
        log::info("Получен сигнал {} — завершаю работу бота", signal_name(sig));
        stop_.request_stop();
      }
    }
  }

  utils::StopFlag& stop_;
  sigset_t set_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

int run_bot_process(const fs::path& home, const ProcessSetup& setup) {
  log::add_sink(std::make_shared<log::StderrSink>(), log::Level::Debug);
  log::add_sink(std::make_shared<log::DailyFileSink>(home / "logs"), log::Level::Info);

  // Two robots on one account would buy and list twice: one bot per program directory.
  const auto lock = utils::InstanceLock::acquire(home / utils::BOT_LOCK_FILE);
  if (!lock) {
    log::critical("Бот уже запущен в папке {} (или {} недоступен) — второй экземпляр не запускаю",
                  home.string(), utils::BOT_LOCK_FILE);
    log::remove_all_sinks();
    return 2;
  }

  config::Config cfg;
  if (setup.config) {
    std::string error;
    auto given = setup.config(error);
    if (!given) {
      log::critical("Конфигурация не получена: {}", error);
      log::remove_all_sinks();
      return 2;
    }
    cfg = std::move(*given);
  } else {
    // Environment first, .env only for keys the environment lacks. Before the watcher starts:
    // setenv must not race another thread (the logger reads TZ). A stop signal waits, blocked.
    const config::DotenvFile dotenv = config::load_dotenv(home / ".env");
    if (!dotenv.error.empty()) log::warning("Файл .env не прочитан: {}", dotenv.error);
    for (int line : dotenv.skipped_lines) {
      log::warning("Строка {} файла .env пропущена: ожидается КЛЮЧ=ЗНАЧЕНИЕ", line);
    }
    cfg = config::load_config(config::process_env());
  }
  warn_if_others_can_read(home / ".env");
  warn_if_others_can_read(cfg.MAFILE_PATH.empty() ? fs::path() : home / cfg.MAFILE_PATH);
  if (const auto problems = config::address_problems(cfg); !problems.empty()) {
    for (const auto& p : problems)
      log::critical("Адрес сервиса не принят: {}", p);
    log::remove_all_sinks();
    return 2;
  }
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
    try {
      utils::Clock& clock = setup.clock ? *setup.clock : utils::system_clock();
      utils::Sleeper& sleeper = setup.sleeper ? *setup.sleeper : utils::system_sleeper();
      Bot bot(home, std::move(cfg), clock, sleeper, &stop, nullptr, setup.loop_sleeper);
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
