#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the trading-settings tab shows and checks, apart from its widgets.
namespace corvane::gui {

struct SettingsField {
  std::string_view key;    // settings.json key
  std::string_view label;  // string-table key of its label
  bool whole;              // written as a JSON integer
  double min;
  const char* min_text;  // the minimum as the error message shows it
  std::optional<double> max;
  const char* max_text;
};

inline constexpr double kWholeMax = 2147483647.0;  // the bot reads whole settings as int

// SETTINGS_FIELDS, in display order.
inline constexpr std::array<SettingsField, 7> SETTINGS_FIELDS{{
    {"MIN_PROFIT_PCT", "s_min_profit", false, 0, "0", 1000, "1000"},
    {"MIN_VOLUME", "s_min_volume", true, 0, "0", kWholeMax, "2147483647"},
    {"MAX_BUY_PRICE", "s_max_buy", false, 0.01, "0.01", std::nullopt, ""},
    {"MIN_BUY_PRICE", "s_min_buy", false, 0, "0", std::nullopt, ""},
    {"MAX_PRICE_VOLATILITY", "s_max_vol", false, 0, "0", 100, "100"},
    {"PRICE_DROP_PCT", "s_drop_pct", false, 0, "0", 100, "100"},
    {"PRICE_DROP_INTERVAL", "s_drop_interval", true, 1, "1", kWholeMax, "2147483647"},
}};

struct PlatformOption {
  std::string_view key;
  std::string_view label;
};
// PLATFORM_OPTIONS, the marketplace chips in display order.
inline constexpr std::array<PlatformOption, 4> PLATFORM_OPTIONS{{{"waxpeer", "Waxpeer"},
                                                                 {"marketcsgo", "MarketCSGO"},
                                                                 {"csfloat", "CSFloat"},
                                                                 {"shadowpay", "ShadowPay"}}};
inline constexpr std::array<std::string_view, 4> DEFAULT_PLATFORMS{"waxpeer", "shadowpay",
                                                                   "csfloat", "marketcsgo"};

struct SkinCategory {
  std::string_view key;  // string-table key of its title
  std::vector<std::string_view> names;
};
// SKIN_CATALOG: six categories, 62 weapon families.
const std::vector<SkinCategory>& skin_catalog();
std::size_t skin_catalog_size();
bool in_skin_catalog(std::string_view name);

// "All skins selected" or "Selected: n of 62".
QString skin_count_text(std::size_t selected);

// The tab's values as settings.json holds them, read once when the tab is built.
struct SettingsView {
  std::array<QString, SETTINGS_FIELDS.size()> fields;  // as the entries start
  bool drop_enabled = true;
  bool buy_confirmation = true;
  bool stattrak = true;
  std::set<std::string> skins;      // empty: all skins
  std::set<std::string> exteriors;  // never empty: all five when nothing is stored
  std::set<std::string> platforms;
};
SettingsView settings_view(const nlohmann::json& settings);

// What the user entered when pressing "Save settings".
struct SettingsInput {
  std::array<QString, SETTINGS_FIELDS.size()> fields;
  bool drop_enabled = true;
  bool buy_confirmation = true;
  bool stattrak = true;
  std::set<std::string> skins;
  std::set<std::string> exteriors;
  std::set<std::string> platforms;
};

// Either error lines (in the order found) or the object to merge into settings.json.
struct SettingsCheck {
  QStringList errors;
  nlohmann::json values;
};
SettingsCheck check_settings(const SettingsInput& input);

// What the user changed on the card since the file was last shown; absent: left as shown.
// Only what "Save settings" writes can be pending: the other switches write at once.
struct SettingsEdits {
  std::array<std::optional<QString>, SETTINGS_FIELDS.size()> fields;
  std::optional<bool> drop_enabled;
  std::optional<std::set<std::string>> platforms;
  bool empty() const;
};
// The edits laid over the file as it is now: the whole card is checked as it would then stand
// (errors as check_settings gives them), and `values` holds only the edited keys, so a value
// changed from elsewhere (Telegram) since the card was shown is not written back.
SettingsCheck check_edits(const SettingsView& stored, const SettingsEdits& edits);

// EXTERIOR_FILTER for a selection: empty when all five are chosen, else the codes in order.
nlohmann::json exterior_filter_value(const std::set<std::string>& selected);
// SKIN_FILTER for a selection, sorted by code point.
nlohmann::json skin_filter_value(const std::set<std::string>& selected);

}  // namespace corvane::gui
