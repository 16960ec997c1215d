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
  // Both happen under the change lock, so whatever the callback writes agrees with the flag.
  void set_paused(bool value) {
    std::lock_guard change(change_mu_);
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

  // Held by a reader that compares with what a change wrote and then sets the flag: no change
  // from another thread can fall between the two. The callback runs under it, so it may set
  // the flag again from within.
  std::unique_lock<std::recursive_mutex> hold_changes() { return std::unique_lock(change_mu_); }

  // One function at a time: a later registration replaces the earlier one.
  void register_state_change_callback(Callback fn) {
    std::lock_guard lock(mu_);
    cb_ = std::move(fn);
  }

 private:
  std::atomic<bool> paused_{false};
  std::recursive_mutex change_mu_;
  std::mutex mu_;  // guards cb_ alone
  Callback cb_;
};

}  // namespace corvane::utils
