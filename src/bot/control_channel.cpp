/*
 * Handles the bot's side of the files it shares with the panel. Saved state is written under
 * state_mu_ and read once at start, and each field is checked so a bad value falls back to its
 * start value. The pause command file is written by the bot on every pause change and polled once
 * a second. A write counter and the last value seen, both kept under the pause flag's hold, stop a
 * stale read or an unchanged file from overriding a pause set elsewhere. The stop request is a
 * regular file; handling it withdraws listings, writes a report and deletes the request.
 */
#include "bot/control_channel.h"

#include <cmath>
#include <exception>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platforms/waxpeer.h"
#include "utils/control_files.h"
#include "utils/fileio.h"
#include "utils/log.h"

namespace corvane::bot {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A whole, non-negative number from the state file; anything else is the key's start value
// (a negative rotation counter or offset would index before the start).
long long count_or(const json& state, const char* key, long long fallback) {
  // Missing keys, non-integers (2.5 included) and negatives such as -3 all give the fallback.
  const auto it = state.find(key);
  if (it == state.end() || !it->is_number_integer()) return fallback;
  const long long v = it->get<long long>();
  return v < 0 ? fallback : v;
}

}  // namespace

utils::JsonRead read_control_file(const fs::path& path) {
  std::error_code ec;
  // The size is checked before anything is read. When file_size fails (a missing file, for one) ec
  // is set, and read_json_file reports the status itself.
  const auto size = fs::file_size(path, ec);
  if (!ec && size > MAX_CONTROL_FILE_BYTES) {
    utils::JsonRead r;
    r.status = utils::ReadStatus::Unreadable;
    r.error =
        path.filename().string() + ": файл слишком большой (" + std::to_string(size) + " байт)";
    return r;
  }
  return utils::read_json_file(path);
}

ControlChannel::ControlChannel(Deps deps) : d_(std::move(deps)) {}

// ------------------------------------------------------------------ saved state

void ControlChannel::_save_state() {
  // The lock covers the whole write, so the pause callback (which may run on the Telegram poller)
  // and the main thread never write the file at the same time; an exception is only logged.
  std::lock_guard lock(state_mu_);
  try {
    write_bot_state(file(utils::STATE_FILE), d_.positions(), platforms::Waxpeer::wp_cache_offset(),
                    d_.pause.is_paused());
  } catch (const std::exception& e) {
    log::warning("Ошибка сохранения состояния: {}", e.what());
  }
}

void ControlChannel::_load_state() {
  const utils::JsonRead read = read_control_file(file(utils::STATE_FILE));
  // No state file means a first run: nothing is restored and nothing is logged.
  if (read.status == utils::ReadStatus::Missing) return;
  if (read.status != utils::ReadStatus::Ok) {
    log::warning("Не удалось загрузить состояние: {}", read.error);
    return;
  }
  const json& saved = read.value;
  if (!saved.is_object()) {
    log::warning("Не удалось загрузить состояние: {} — не объект JSON", utils::STATE_FILE);
    return;
  }
  CycleState state;
  const auto cursor = saved.find("cf_cursor");
  // A cursor that is not a string leaves CycleState's default cursor.
  if (cursor != saved.end() && cursor->is_string()) state.cf_cursor = cursor->get<std::string>();
  state.mc_offset = count_or(saved, "mc_offset", 0);
  state.buy_platform_idx = count_or(saved, "buy_platform_idx", 0);
  const auto reset = saved.find("cf_cursor_reset");
  // cf_cursor_reset must be a finite number; otherwise it restarts from the current time.
  if (reset != saved.end() && reset->is_number() && std::isfinite(reset->get<double>())) {
    state.cf_cursor_reset = reset->get<double>();
  } else {
    state.cf_cursor_reset = d_.clock.epoch_seconds();
  }
  d_.restore_positions(state);
  platforms::Waxpeer::set_wp_cache_offset(count_or(saved, "wp_cache_offset", 0));

  const auto paused = saved.find("paused");
  // Only a saved true restores the pause; false, absent or non-boolean leave the flag as it is.
  if (paused != saved.end() && paused->is_boolean() && paused->get<bool>()) {
    d_.pause.set_paused(true);
    log::info("⏸ Восстановлено состояние: бот был на паузе");
  }
  log::info("✅ Состояние восстановлено из файла");
}

// ------------------------------------------------------------------ pause command

void ControlChannel::_on_pause_change(bool paused) {
  // The command file follows every change, so the next once-a-second check keeps it.
  _write_gui_control(paused);
  // The state is saved after the command file, so the saved state carries the new pause value.
  _save_state();
}

void ControlChannel::_write_gui_control(bool paused) {
  // The counter and control_seen_ change under the same hold that _apply_gui_control uses for its
  // check. The counter is raised even when the write fails, so a read that was in flight is still
  // discarded.
  const auto hold = d_.pause.hold_changes();
  ++control_writes_;
  try {
    utils::write_json_atomic(file(utils::GUI_CONTROL_FILE), json{{"paused", paused}});
    // control_seen_ changes only after a write that succeeded.
    control_seen_ = paused;
  } catch (const std::exception& e) {
    log::debug("Не удалось записать gui_control.json: {}", e.what());
  }
}

void ControlChannel::_apply_gui_control() {
  std::uint64_t writes_before = 0;
  {
    const auto hold = d_.pause.hold_changes();
    // The write count is taken before the read, so a write made during the read can be detected
    // afterwards.
    writes_before = control_writes_;
  }
  // The file is read outside the hold, so file I/O never blocks pause changes.
  const utils::JsonRead read = d_.read_file(file(utils::GUI_CONTROL_FILE));
  if (read.status == utils::ReadStatus::Missing) return;
  if (read.status != utils::ReadStatus::Ok) {
    log::debug("Ошибка чтения gui_control.json: {}", read.error);
    return;
  }
  // Only a plain flag counts: a text such as "false" must not pause or resume the bot.
  bool wanted = false;
  if (!read.value.is_object()) {
    log::debug("Ошибка чтения gui_control.json: не объект JSON");
    return;
  }
  // An object without "paused" leaves wanted at false, so it asks for a resume.
  if (const auto it = read.value.find("paused"); it != read.value.end()) {
    if (!it->is_boolean()) {
      log::debug("Ошибка чтения gui_control.json: paused — {}, ожидается true или false",
                 it->type_name());
      return;
    }
    wanted = it->get<bool>();
  }
  const auto hold = d_.pause.hold_changes();
  // The bot rewrote the file while it was being read: the read is older than the flag.
  if (control_writes_ != writes_before) return;
  // An unchanged file says nothing new. Example: the panel wrote true and the user resumed from
  // Telegram; the callback then wrote false, so the next read of false matches control_seen_ and
  // returns here.
  if (control_seen_ == wanted) return;
  control_seen_ = wanted;
  // The file agrees with the flag: only control_seen_ is updated.
  if (wanted == d_.pause.is_paused()) return;
  d_.pause.set_paused(wanted);
  if (wanted) {
    log::info("⏸ GUI: пауза");
  } else {
    log::info("▶️ GUI: возобновление");
  }
}

// ------------------------------------------------------------------ stop

void ControlChannel::_clear_shutdown_request() {
  std::error_code ec;
  // Both removals ignore errors, so files that are already missing are fine.
  fs::remove(file(utils::SHUTDOWN_FILE), ec);
  fs::remove(file(utils::SHUTDOWN_REPORT_FILE), ec);
}

bool ControlChannel::_shutdown_requested() const {
  // Only the panel's file: a directory or a device of that name is no request.
  std::error_code ec;
  // An error while checking, such as a missing file, counts as no request.
  return fs::is_regular_file(file(utils::SHUTDOWN_FILE), ec);
}

void ControlChannel::carry_out_shutdown() {
  log::info(
      "🛑 Получена команда завершения от GUI — снимаю листинги "
      "с "
      "площадок...");
  ShutdownReport report;
  try {
    report = _withdraw_all_listings();
  } catch (const std::exception& e) {
    log::error("Ошибка при снятии листингов на завершении: {}", e.what());
    // failed = -1 marks a withdrawal that broke off with an error.
    report = {0, -1};
  }
  // The report is written before the request file is deleted; a failed report write is only logged
  // at debug, and the request is still deleted.
  _write_shutdown_report(report);
  std::error_code ec;
  fs::remove(file(utils::SHUTDOWN_FILE), ec);
  log::info("🛑 Листинги обработаны, завершаю работу бота.");
}

void ControlChannel::_write_shutdown_report(const ShutdownReport& report) {
  try {
    utils::write_json_atomic(
        file(utils::SHUTDOWN_REPORT_FILE),
        json{{"removed", report.removed}, {"failed", report.failed}, {"done", true}});
  } catch (const std::exception& e) {
    log::debug("Не удалось записать отчёт завершения: {}", e.what());
  }
}

}  // namespace corvane::bot
