#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "bot/scan_cycle.h"
#include "config.h"
#include "core/database.h"
#include "platforms/registry.h"
#include "utils/clock.h"
#include "utils/fileio.h"
#include "utils/pause_flag.h"
#include "utils/settings.h"
#include "utils/telegram.h"

namespace corvane::bot {

// Larger than any control file of ours can grow.
inline constexpr std::uintmax_t MAX_CONTROL_FILE_BYTES = 4 * 1024 * 1024;

// One listing withdrawn at a stop, to be listed again at the next start.
struct ParkedListing {
  std::optional<long long> trade_id;
  std::string name;
  std::string asset_id;
  std::optional<double> listed_price;  // absent when the file held no usable number
  std::string platform;

  nlohmann::json to_json() const;
  // Nothing for an element that is not an object.
  static std::optional<ParkedListing> from_json(const nlohmann::json& element);
};

struct ShutdownReport {
  long long removed = 0;
  long long failed = 0;  // -1: the withdrawal broke off with an error
};

// A control file through the shared reader, but never one so large that reading it every
// second would cost the bot its memory: that one is Unreadable.
utils::JsonRead read_control_file(const std::filesystem::path& path);

// The bot process's side of the files it shares with the panel: the pause command, the saved
// state, the stop request with its report, and the listings parked across a stop. Every file
// written by someone else is read as outside input: a bad one is logged and changes nothing.
class ControlChannel {
 public:
  // Lists a parked item again: trade id (0 for none), name, asset id, price, platform.
  using Relist = std::function<bool(long long, const std::string&, const std::string&, double,
                                    const std::string&)>;

  struct Deps {
    std::filesystem::path home;  // the program directory
    const config::Config& cfg;
    const platforms::Platforms& platforms;
    const core::Database& db;
    utils::PauseFlag& pause;
    utils::Telegram& telegram;
    const utils::Settings& settings;
    const utils::Clock& clock;
    utils::Sleeper& sleeper;
    std::function<CycleState()> positions;  // the scan cycle's saved positions
    std::function<void(const CycleState&)> restore_positions;
    Relist relist;                    // Trader::execute_sell
    utils::StopFlag* stop = nullptr;  // ends the restoration early; the rest stays parked
    // How the panel's command file is read (a test holds a read open to race a change).
    std::function<utils::JsonRead(const std::filesystem::path&)> read_file = read_control_file;
  };

  static constexpr std::chrono::milliseconds WITHDRAW_PAUSE{400};
  static constexpr std::chrono::seconds RESTORE_PAUSE{1};
  explicit ControlChannel(Deps deps);

  // ---- saved state and the pause command
  // bot_state.json from the current values, under the state lock; a failure is a WARNING.
  void _save_state();
  // At start, before the pause callback is registered.
  void _load_state();
  // The pause callback's share: the command file follows the flag, then the state is saved.
  void _on_pause_change(bool paused);
  void _write_gui_control(bool paused);
  // Once a second: takes the pause the panel asks for, but only when the file says something
  // new; a flag changed elsewhere (Telegram, balances) stays until the panel asks otherwise.
  void _apply_gui_control();

  // ---- stop
  // At start: a request or report left by an earlier run must not stop this one.
  void _clear_shutdown_request();
  bool _shutdown_requested() const;
  // Withdraws and parks every live listing, writes the report, deletes the request.
  void carry_out_shutdown();
  // Throws what the database throws.
  ShutdownReport _withdraw_all_listings();
  void _write_shutdown_report(const ShutdownReport& report);

  // ---- parked listings
  void _restore_parked_listings();
  std::vector<ParkedListing> _load_parked() const;
  void _save_parked(const std::vector<ParkedListing>& parked) const;

 private:
  std::filesystem::path file(const char* name) const { return d_.home / name; }
  // Where and at what price a parked item goes back on sale: its parked price unless that
  // sells below the trade's break-even, then the trade's planned one; nothing when neither does.
  struct RestoreTarget {
    double price;
    std::string platform;
  };
  std::optional<RestoreTarget> restore_target(const ParkedListing& item) const;

  Deps d_;
  std::mutex state_mu_;  // _state_lock: one bot_state.json writer at a time
  // Under the pause flag's change lock: what gui_control.json last said as far as the bot
  // knows (read or written by it), and how many times the bot has written it.
  std::optional<bool> control_seen_;
  std::uint64_t control_writes_ = 0;
};

}  // namespace corvane::bot
