#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "config.h"
#include "utils/fileio.h"

namespace corvane::utils {

using Json = nlohmann::json;

inline constexpr const char* SETTINGS_FILE = "settings.json";

// Drops the retired SKIN_FILTER_ENABLED key; a switched-off pattern list becomes empty so it
// does not start filtering after the update. True when the object changed.
bool migrate_settings(Json& obj);

// The bot process's copy of settings.json. Safe to share between threads: readers take an
// immutable snapshot, and every change publishes a whole new one.
class Settings {
 public:
  struct Snapshot {
    Json current = Json::object();   // exactly the keys of the file
    Json defaults = Json::object();  // answers for keys the file lacks
    config::ItemFilters filters;     // parsed once per snapshot
  };

  explicit Settings(std::filesystem::path file = SETTINGS_FILE);

  // The twelve built-in keys with their defaults.
  static Json builtin_defaults();

  void load_settings(const Json& defaults = Json::object());
  void reload();
  Json get(std::string_view key) const;
  void set(std::string_view key, Json value);
  Json get_all() const;
  void save_settings();

  std::shared_ptr<const Snapshot> snapshot() const;
  const std::filesystem::path& path() const { return file_; }

 private:
  void publish(Json current, Json defaults);
  // A file that is not a JSON object (or nests too deep) is Malformed; `text` gets what was read.
  JsonRead read_file(std::string* text = nullptr) const;
  void save_locked();  // save_settings with write_mu_ held

  std::filesystem::path file_;
  mutable std::mutex snap_mu_;
  std::shared_ptr<const Snapshot> snap_;
  std::mutex write_mu_;  // one reload/set/save at a time
};

// Hours after which a listing counts as stale: the setting PRICE_DROP_INTERVAL as a whole
// number, or `fallback` (the environment value) when it is missing, not a number or below 1.
int price_drop_interval_hours(const Settings& settings, int fallback);

// The item filters of config over the live settings' current snapshot.
bool exterior_allowed(const Settings& settings, std::string_view name);
std::optional<std::pair<double, double>> exterior_float_range(const Settings& settings);
bool stattrak_excluded(const Settings& settings);
bool skin_name_allowed(const Settings& settings, std::string_view name);

}  // namespace corvane::utils
