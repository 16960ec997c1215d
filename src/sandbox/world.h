#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "fakes/world.h"
#include "sandbox/clock.h"
#include "utils/instance_lock.h"

namespace corvane::sandbox {

// The sandbox's own program directory, beside the user's real files and never one of them.
std::filesystem::path sandbox_dir(const std::filesystem::path& home);

// Why `dir` cannot serve as the sandbox directory, empty when it can: it is a real folder or
// not there yet. A link would aim the sandbox's clearing and its .env at whatever it points to.
std::string sandbox_dir_problem(const std::filesystem::path& dir);

inline constexpr const char* WORLD_LOCK_FILE = "world.lock";    // held by the world's host
inline constexpr const char* WORLD_FILE = "world.json";         // addresses and money
inline constexpr const char* WORLD_CLOCK_FILE = "world.clock";  // the shared clock

// How fast sandbox time runs: a seven-day trade hold passes in under a minute.
inline constexpr double FAST_RATE = 12000;
// While a purchase waits for the user's Buy or Skip: an hour a minute, so the six hours an
// approval stays open are six real minutes.
inline constexpr double WAITING_RATE = 60;

// Play money each marketplace account starts with.
inline constexpr double START_BALANCE = 500;

// One message of the sandbox's Telegram chat, as the chat shows it.
struct ChatMessage {
  long long id = 0;
  std::string html;  // the text as the bot sent it (Bot API HTML)
  struct Button {
    std::string text;
    std::string data;
  };
  std::vector<std::vector<Button>> buttons;
};

// The simulated market around a sandbox bot: the fakes of the four marketplaces, Steam and
// Telegram on 127.0.0.1, the shared fast clock, and an economy that moves on its own (sellers
// deliver, buyers take fair listings, new bargains appear, now and then a seller lets a deal
// lapse or a marketplace answers "too many requests"). Its host holds the world lock; a bot
// started by the host's panel joins it through the files it writes.
class World {
 public:
  struct Options {
    double rate = FAST_RATE;
    unsigned seed = 7;
    bool economy = true;  // the world moves by itself (off: a test steps it)
    // Economy odds: one purchase in `refusal_every` is never delivered; one market read in
    // `rate_limit_every` sandbox hours is answered 429 once.
    int refusal_every = 9;
    int rate_limit_every_hours = 120;
  };

  // Takes the sandbox directory `dir` (created when missing) and starts a fresh world: books,
  // logs and control files of an earlier sandbox run are cleared, settings kept. Null with
  // `error` set when another process hosts the sandbox or a sandbox bot still runs.
  static std::unique_ptr<World> host(const std::filesystem::path& dir, const Options& options,
                                     std::string& error);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  SharedClock& clock() { return *clock_; }
  utils::Sleeper& sleeper() { return sleeper_; }
  fakes::World& fakes() { return *world_; }
  const std::filesystem::path& dir() const { return dir_; }

  // The world acts once (the economy's thread calls it; tests without the thread too).
  void step();

  // The Telegram chat the bot writes to, oldest first, at most the last `limit` messages.
  std::vector<ChatMessage> chat(size_t limit = 200) const;
  // A press of a button as the user would press it; false when the message has no such button.
  bool press(long long message_id, const std::string& data);

  struct Money {
    std::map<std::string, double> start;  // what each account began with
    std::map<std::string, double> now;
    int sales = 0;        // items a buyer took
    int refusals = 0;     // purchases the seller let lapse (refunded)
    int rate_limits = 0;  // 429 answers served on purpose
  };
  Money money() const;

 private:
  World(std::filesystem::path dir, utils::InstanceLock lock, const Options& options);
  void run();
  void write_world_file();
  void buyers(utils::TimePoint now);
  void restock(utils::TimePoint now);
  void provoke_rate_limit(utils::TimePoint now);
  void pace_for_approvals();

  std::filesystem::path dir_;
  utils::InstanceLock lock_;
  Options options_;
  std::unique_ptr<SharedClock> clock_;
  ScaledSleeper sleeper_;
  std::unique_ptr<fakes::World> world_;

  mutable std::mutex mu_;  // the economy's state below
  std::mt19937 rng_;
  std::map<std::string, utils::TimePoint> buyer_due_;    // asset id -> when a buyer comes
  std::map<std::string, utils::TimePoint> restock_due_;  // platform -> next bargain
  utils::TimePoint next_rate_limit_{};
  utils::TimePoint next_history_refresh_{};
  std::map<std::string, double> start_money_;
  int sales_ = 0;
  std::atomic<int> refusals_{0};
  int rate_limits_ = 0;
  // Asked inside the world's step, which a marketplace's request may run on its own thread
  // while the economy holds mu_ and waits for the world: a lock of its own, taken last.
  std::mutex refusal_mu_;
  std::mt19937 refusal_rng_;
  utils::MonoTime last_file_write_{};
  unsigned long steps_ = 0;
  long long chat_calls_seen_ = -1;

  std::atomic<bool> stop_{false};
  std::mutex wake_mu_;
  std::condition_variable wake_;
  std::thread thread_;
};

// The configuration of a sandbox bot: the sandbox's .env alone (never the process
// environment, which may carry the user's real keys), every service address forced to the
// world named in world.json, trading live with play money. Nothing when no world is hosted.
std::optional<config::Config> bot_config(const std::filesystem::path& dir, std::string& error);

// Refuses every request to an address other than 127.0.0.1 from now on, in this process.
void restrict_network();

}  // namespace corvane::sandbox
