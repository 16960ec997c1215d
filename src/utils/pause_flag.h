#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>

#include "utils/log.h"

namespace corvane::utils {

// The bot's pause switch. Telegram, the panel's control file, the saved state and the balance
// logic all flip it, from different threads; one callback hears every change, whatever its
// source.
class PauseFlag {
 public:
  using Callback = std::function<void(bool paused)>;

  bool is_paused() const { return paused_.load(); }

  // Sets the flag, then calls the registered function; its failures must not undo the change.
  void set_paused(bool value) {
    paused_.store(value);
    Callback cb;
    {
      std::lock_guard lock(mu_);
      cb = cb_;
    }
    if (!cb) return;
    try {
      cb(value);
    } catch (const std::exception& e) {
      log::debug("Pause callback failed: {}", e.what());
    } catch (...) {
      log::debug("Pause callback failed");
    }
  }

  // One function at a time: a later registration replaces the earlier one.
  void register_state_change_callback(Callback fn) {
    std::lock_guard lock(mu_);
    cb_ = std::move(fn);
  }

 private:
  std::atomic<bool> paused_{false};
  std::mutex mu_;
  Callback cb_;
};

}  // namespace corvane::utils
