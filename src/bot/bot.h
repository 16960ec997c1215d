#pragma once

#include <signal.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bot/approvals.h"
#include "bot/balances.h"
#include "bot/control_channel.h"
#include "bot/delivery.h"
#include "bot/earlier_purchases.h"
#include "bot/scan_cycle.h"
#include "bot/scan_cycle_markets.h"
#include "bot/selling.h"
#include "bot/steam_inventory.h"
#include "bot/steam_jobs.h"
#include "bot/trader.h"
#include "config.h"
#include "core/database.h"
#include "net/http_client.h"
#include "platforms/registry.h"
#include "utils/clock.h"
#include "utils/control_files.h"
#include "utils/pause_flag.h"
#include "utils/scheduler.h"
#include "utils/settings.h"
#include "utils/steam_guard.h"
#include "utils/telegram.h"
#include "utils/telegram_poll.h"

namespace corvane::bot {

using utils::DATABASE_FILE;
using utils::GUI_CONTROL_FILE;
using utils::PARKED_FILE;
using utils::SHUTDOWN_FILE;
using utils::SHUTDOWN_REPORT_FILE;
using utils::STATE_FILE;

// The bot process: the owner of its components. It builds each from the narrow references
// it needs, runs start-up and the one-second loop, and registers the timer jobs.
class Bot {
 public:
  // `stop`, when given, also cuts short the components' outside requests and long waits.
  // `loop_sleeper` paces the one-second main loop (by default `sleeper`): a clock that runs
  // thousands of times faster must not turn the loop into a spin.
  // `worker_sleeper` paces the approval worker's thread; by default real waits, which a stop
  // cuts short. (A virtual sleeper shared with the main thread would let the worker spin and
  // drag the virtual clock along.)
  Bot(std::filesystem::path home, config::Config cfg, utils::Clock& clock, utils::Sleeper& sleeper,
      utils::StopFlag* stop = nullptr, utils::Sleeper* worker_sleeper = nullptr,
      utils::Sleeper* loop_sleeper = nullptr);

  // Start-up, then the main loop until `stop` is requested. Returns the exit code.
  int main(utils::StopFlag& stop);

  enum class Started {
    Ok,             // go on to the main loop
    Stopped,        // a stop signal arrived during start-up
    StopRequested,  // the panel asked for a stop during start-up: withdraw and report
    Failed,         // the bot cannot work; the reason is logged at CRITICAL
  };
  // The start-up steps in order; a stop request is honoured between steps.
  Started startup(const utils::StopFlag* stop = nullptr);
  void main_loop(utils::StopFlag& stop);

  const core::Database& db() const { return db_; }
  const Balances& balances() const { return balances_; }
  const ScanCycle& scan_cycle() const { return cycle_; }
  Approvals& approvals() { return approvals_; }
  utils::PauseFlag& pause() { return pause_; }
  // Telegram control: commands, menus, pause and the Buy/Skip answers.
  utils::TelegramPoller& poller() { return poller_; }
  const utils::Scheduler& scheduler() const { return scheduler_; }
  ControlChannel& control() { return control_; }

 private:
  std::filesystem::path file(const char* name) const { return home_ / name; }
  void run_cycle();
  void run_stale_listings();
  void register_engine_jobs();
  void register_steam_jobs();
  // A pause the last run's balance logic set stays in its hands (it lifts when money is back).
  void restore_auto_pause();
  // A timer job that does not start once the panel has asked for a stop.
  std::function<void()> job(std::function<void()> fn);
  // The panel's stop: no purchase beside the withdrawal, then withdraw, park and report.
  void carry_out_panel_stop();
  // The threads the bot started, stopped and joined on every way out of main().
  void stop_threads();

  std::filesystem::path home_;
  config::Config cfg_;
  utils::Clock& clock_;
  utils::Sleeper& sleeper_;
  utils::Settings settings_;
  core::Database db_;
  utils::Scheduler scheduler_;
  net::HttpClient http_;  // marketplaces and Telegram: one connection pool
  utils::Telegram telegram_;
  utils::PauseFlag pause_;
  utils::Sleeper& worker_sleeper_;  // paces the threads beside the main loop
  utils::Sleeper& loop_sleeper_;
  // The one door to the Steam account; before the adapters, which borrow its login cookies.
  utils::SteamGuard steam_;
  platforms::Platforms platforms_;  // one adapter per marketplace, created once
  Balances balances_;
  SteamJobs steam_jobs_;
  // Telegram control: before the approval worker, which reads its answers.
  utils::TelegramPoller poller_;

  // The trading engine: the trader, the scan cycle and the approval worker.
  Trader trader_;
  AdapterMarketReads market_reads_;
  BalancesView balances_view_;
  SteamInventoryViews inventory_;  // the Steam inventory as delivery and selling read it
  DeliveryTracker delivery_;
  SellingPipeline selling_;
  EarlierPurchaseSteps earlier_purchases_;
  Approvals approvals_;
  ScanCycle cycle_;
  // The files shared with the panel: pause command, saved state, stop, parked listings.
  ControlChannel control_;
};

// SIGINT, SIGTERM and SIGHUP: each asks the bot to stop. They are blocked from the first
// instruction of main() on, in every thread, and taken by one watcher thread, so a request
// that arrives during start-up waits for it instead of killing the process half-way.
sigset_t stop_signals();
void block_stop_signals();
// For roles without a watcher: the signals' default action again (pending ones act now).
void unblock_stop_signals();

// What a bot process may be given instead of the real world's (the sandbox's clock and
// configuration). Unset members mean the real ones.
struct ProcessSetup {
  utils::Clock* clock = nullptr;
  utils::Sleeper* sleeper = nullptr;
  utils::Sleeper* loop_sleeper = nullptr;  // the main loop's tick (Bot's loop_sleeper)
  // Replaces the environment and .env: the configuration, or nothing with the reason set.
  std::function<std::optional<config::Config>(std::string& error)> config;
};

// Everything `corvane --bot` does in the program directory `home`: log sinks, signal watcher,
// .env, configuration, then Bot::main. Returns the process exit code.
int run_bot_process(const std::filesystem::path& home, const ProcessSetup& setup = {});

// The sell platforms as the start-up message shows them: ['csfloat', 'waxpeer'].
std::string platform_list_text(const std::vector<std::string>& keys);

}  // namespace corvane::bot
