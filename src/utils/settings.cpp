#include "utils/settings.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "utils/fileio.h"
#include "utils/log.h"

namespace corvane::utils {

namespace fs = std::filesystem;

bool migrate_settings(Json& obj) {
  if (!obj.is_object() || !obj.contains("SKIN_FILTER_ENABLED")) return false;
  const Json& old = obj["SKIN_FILTER_ENABLED"];
  const bool off = old.is_null() || (old.is_boolean() && !old.get<bool>()) ||
                   (old.is_number() && old.get<double>() == 0) ||
                   (old.is_string() && old.get_ref<const std::string&>().empty()) ||
                   ((old.is_array() || old.is_object()) && old.empty());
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
  auto lookup = [&](const char* key) -> const Json& {
    static const Json null_value;
    if (auto it = snap->current.find(key); it != snap->current.end()) return *it;
    if (auto it = snap->defaults.find(key); it != snap->defaults.end()) return *it;
    return null_value;
  };
  snap->filters = config::compile_item_filters(lookup("STATTRAK_ENABLED"),
                                               lookup("EXTERIOR_FILTER"), lookup("SKIN_FILTER"));
  std::lock_guard lock(snap_mu_);
  snap_ = std::move(snap);
}

std::shared_ptr<const Settings::Snapshot> Settings::snapshot() const {
  std::lock_guard lock(snap_mu_);
  return snap_;
}

Json Settings::read_file() const {
  std::ifstream in(file_, std::ios::binary);
  if (!in) throw std::runtime_error("не удалось открыть " + file_.string());
  std::stringstream ss;
  ss << in.rdbuf();
  Json obj = Json::parse(ss.str());
  if (!obj.is_object()) throw std::runtime_error("в " + file_.string() + " не JSON-объект");
  return obj;
}

void Settings::load_settings(const Json& defaults) {
  std::lock_guard wlock(write_mu_);
  Json merged = snapshot()->defaults;
  if (defaults.is_object()) {
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
      merged[it.key()] = it.value();
  }

  std::error_code ec;
  if (fs::exists(file_, ec)) {
    try {
      Json current = read_file();
      const bool migrated = migrate_settings(current);
      publish(std::move(current), merged);
      if (migrated) save_settings();
      log::info("✅ Настройки загружены из {}", file_.filename().string());
      return;
    } catch (const std::exception& e) {
      log::warning("Ошибка загрузки настроек: {}", e.what());
      // Keep the user's unreadable file beside the new one instead of losing it.
      fs::path backup = file_;
      backup += ".broken";
      std::error_code cec;
      fs::copy_file(file_, backup, fs::copy_options::overwrite_existing, cec);
      if (!cec)
        log::warning("Повреждённый файл настроек сохранён как {}", backup.filename().string());
    }
  }
  publish(merged, merged);
  save_settings();
}

void Settings::reload() {
  std::lock_guard wlock(write_mu_);
  std::error_code ec;
  if (!fs::exists(file_, ec)) return;
  try {
    Json current = read_file();
    migrate_settings(current);
    publish(std::move(current), snapshot()->defaults);
  } catch (const std::exception& e) {
    log::debug("Не удалось перечитать настройки: {}", e.what());
  }
}

Json Settings::get(std::string_view key) const {
  const auto snap = snapshot();
  if (auto it = snap->current.find(key); it != snap->current.end()) return *it;
  if (auto it = snap->defaults.find(key); it != snap->defaults.end()) return *it;
  return nullptr;
}

void Settings::set(std::string_view key, Json value) {
  reload();
  std::lock_guard wlock(write_mu_);
  const auto snap = snapshot();
  Json current = snap->current;
  current[std::string(key)] = std::move(value);
  publish(std::move(current), snap->defaults);
  save_settings();
}

Json Settings::get_all() const {
  return snapshot()->current;
}

void Settings::save_settings() {
  try {
    write_json_atomic(file_, snapshot()->current, JsonWriteOptions{2, true});
  } catch (const std::exception& e) {
    log::error("Ошибка сохранения настроек: {}", e.what());
  }
}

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
