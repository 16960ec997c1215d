/*
 * Keeps settings.json in memory as immutable snapshots holding the file's keys, the defaults that
 * answer for missing keys, and item filters compiled from both. Every write path (load, reload,
 * set, save) runs under write_mu_ and ends by publishing a whole new snapshot. Readers take that
 * snapshot under snap_mu_ and keep using it while later changes land. The constructor publishes
 * the built-in defaults alone, so a snapshot exists before any file is read.
 */
#include "utils/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "utils/fileio.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/scheduler.h"

namespace corvane::utils {

namespace fs = std::filesystem;

bool migrate_settings(Json& obj) {
  // Only the old key's presence matters; when its value was truthy, the pattern list stays as it
  // is, and true is returned either way because the key is removed.
  if (!obj.is_object() || !obj.contains("SKIN_FILTER_ENABLED")) return false;
  const Json& old = obj["SKIN_FILTER_ENABLED"];
  const bool off = !json_truthy(old);
  if (off) obj["SKIN_FILTER"] = Json::array();
  obj.erase("SKIN_FILTER_ENABLED");
  return true;
}

Json Settings::builtin_defaults() {
  return Json{
      {"MIN_PROFIT_PCT", 10.0},
      {"MIN_VOLUME", 30},
      {"MAX_BUY_PRICE", 20.0},
      {"MIN_BUY_PRICE", 2.0},
      {"MAX_PRICE_VOLATILITY", 20.0},
      {"PRICE_DROP_PCT", 0.5},
      {"PRICE_DROP_ENABLED", true},
      {"PRICE_DROP_INTERVAL", 24},
      {"BUY_CONFIRMATION", true},
      {"SKIN_FILTER", Json::array()},
      {"EXTERIOR_FILTER", Json::array()},
      {"STATTRAK_ENABLED", true},
  };
}

Settings::Settings(fs::path file) : file_(std::move(file)) {
  publish(Json::object(), builtin_defaults());
}

void Settings::publish(Json current, Json defaults) {
  auto snap = std::make_shared<Snapshot>();
  snap->current = std::move(current);
  snap->defaults = std::move(defaults);
  // Each filter key resolves the way get() does: from the file first, then the defaults, then a
  // shared null.
  auto lookup = [&](const char* key) -> const Json& {
    static const Json null_value;
    if (auto it = snap->current.find(key); it != snap->current.end()) return *it;
    if (auto it = snap->defaults.find(key); it != snap->defaults.end()) return *it;
    return null_value;
  };
  snap->filters = config::compile_item_filters(lookup("STATTRAK_ENABLED"),
                                               lookup("EXTERIOR_FILTER"), lookup("SKIN_FILTER"));
  // The new snapshot is complete before it is swapped in, so readers see either the old one or the
  // new one whole.
  std::lock_guard lock(snap_mu_);
  snap_ = std::move(snap);
}

std::shared_ptr<const Settings::Snapshot> Settings::snapshot() const {
  std::lock_guard lock(snap_mu_);
  return snap_;
}

JsonRead Settings::read_file(std::string* text) const {
  FileRead f = read_regular_file(file_);
  JsonRead r;
  r.status = f.status;
  r.error = std::move(f.error);
  if (f.status != ReadStatus::Ok) return r;
  auto parsed = parse_json(f.text);
  if (!parsed || !parsed->is_object()) {
    r.status = ReadStatus::Malformed;
    r.error = "в " + file_.string() + " не JSON-объект";
  } else {
    r.value = std::move(*parsed);
  }
  // The raw text is handed back for Malformed too, so load_settings can keep a copy of a broken
  // file.
  if (text) *text = std::move(f.text);
  return r;
}

void Settings::load_settings(const Json& defaults) {
  std::lock_guard wlock(write_mu_);
  // Caller defaults override the current ones key by key: passing {"MIN_VOLUME": 50} answers 50
  // where the built-in says 30, and the other keys stay.
  Json merged = snapshot()->defaults;
  if (defaults.is_object()) {
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
      merged[it.key()] = it.value();
  }

  std::string text;
  JsonRead read = read_file(&text);
  switch (read.status) {
    case ReadStatus::Ok: {
      const bool migrated = migrate_settings(read.value);
      publish(std::move(read.value), merged);
      // A file that loaded cleanly is written back only when the migration changed it.
      if (migrated) save_locked();
      log::info("✅ Настройки загружены из {}", file_.filename().string());
      return;
    }
    case ReadStatus::Unreadable:
      // The user's limits and filters are in there: never replace a file we could not read.
      log::warning("Ошибка загрузки настроек: {}", read.error);
      log::warning("Файл {} не читается — работаю на настройках по умолчанию, файл не трогаю",
                   file_.filename().string());
      // The defaults also stand in as current here, but nothing is saved, so the unreadable file
      // stays untouched.
      publish(merged, merged);
      return;
    case ReadStatus::Malformed: {
      log::warning("Ошибка загрузки настроек: {}", read.error);
      // Keep the user's broken file beside the new one instead of losing it.
      fs::path backup = file_;
      backup += ".broken";
      try {
        write_text_atomic(backup, text);
        log::warning("Повреждённый файл настроек сохранён как {}", backup.filename().string());
      } catch (const std::exception& e) {
        log::warning("Не удалось сохранить повреждённый файл настроек: {}", e.what());
      }
      // After the backup, control falls through to publish the defaults and overwrite the broken
      // file, as for a missing one.
      break;
    }
    case ReadStatus::Missing:
      break;
  }
  publish(merged, merged);
  save_locked();
}

void Settings::reload() {
  std::lock_guard wlock(write_mu_);
  JsonRead read = read_file();
  // A missing or unreadable file keeps the snapshot already published; a migration found here is
  // applied in memory but not saved.
  if (read.status == ReadStatus::Missing) return;
  if (read.status != ReadStatus::Ok) {
    log::debug("Не удалось перечитать настройки: {}", read.error);
    return;
  }
  migrate_settings(read.value);
  publish(std::move(read.value), snapshot()->defaults);
}

Json Settings::get(std::string_view key) const {
  const auto snap = snapshot();
  if (auto it = snap->current.find(key); it != snap->current.end()) return *it;
  if (auto it = snap->defaults.find(key); it != snap->defaults.end()) return *it;
  return nullptr;
}

void Settings::set(std::string_view key, Json value) {
  // reload runs before the lock because it takes write_mu_ itself, a non-recursive mutex; it
  // brings in edits made to the file elsewhere so the write below does not drop them.
  reload();
  std::lock_guard wlock(write_mu_);
  const auto snap = snapshot();
  Json current = snap->current;
  current[std::string(key)] = std::move(value);
  publish(std::move(current), snap->defaults);
  save_locked();
}

Json Settings::get_all() const {
  return snapshot()->current;
}

void Settings::save_settings() {
  std::lock_guard wlock(write_mu_);
  save_locked();
}

void Settings::save_locked() {
  // A file we cannot read (a FIFO, a directory, no permission) holds what the user set;
  // writing over it would lose that.
  FileRead current = read_regular_file(file_);
  // A missing file is acceptable here and leads to creating it; only Unreadable blocks the write.
  if (current.status == ReadStatus::Unreadable) {
    log::error("Ошибка сохранения настроек: {} — файл не перезаписан", current.error);
    return;
  }
  try {
    write_json_atomic(file_, snapshot()->current, JsonWriteOptions{2, true});
  } catch (const std::exception& e) {
    log::error("Ошибка сохранения настроек: {}", e.what());
  }
}

// For example, 12.7 gives 12, 0.5 truncates to 0 and gives fallback, 2000 is capped at 720
// (MAX_INTERVAL_HOURS), and 3e9 exceeds int and gives fallback.
int price_drop_interval_hours(const Settings& settings, int fallback) {
  const auto hours = json_number(settings.get("PRICE_DROP_INTERVAL"));
  if (!hours) return fallback;
  const double whole = std::trunc(*hours);
  // 0 or less would make every listing stale on every pass.
  if (whole < 1 || whole > std::numeric_limits<int>::max()) return fallback;
  return std::min(static_cast<int>(whole), MAX_INTERVAL_HOURS);
}

// Each filter helper reads the filters compiled into the current snapshot, not the raw setting
// values.
bool exterior_allowed(const Settings& settings, std::string_view name) {
  return config::exterior_allowed(settings.snapshot()->filters, name);
}

std::optional<std::pair<double, double>> exterior_float_range(const Settings& settings) {
  return config::exterior_float_range(settings.snapshot()->filters);
}

bool stattrak_excluded(const Settings& settings) {
  return config::stattrak_excluded(settings.snapshot()->filters);
}

bool skin_name_allowed(const Settings& settings, std::string_view name) {
  return config::skin_name_allowed(settings.snapshot()->filters, name);
}

}  // namespace corvane::utils
