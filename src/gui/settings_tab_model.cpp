/*
 * Turns the stored settings JSON into what the trading-settings tab starts with, and turns what
 * the user entered back into JSON to merge into the file. settings_view reads the file;
 * check_settings checks a full set of entries and returns either errors or values, never both;
 * check_edits lays pending edits over a SettingsView, runs check_settings on the result and keeps
 * only the edited keys. The skin catalog is built once, and its 62 names back the count text, the
 * stored filter and the picker, where an empty list stands for all skins.
 */
#include "gui/settings_tab_model.h"

#include <algorithm>
#include <cmath>

#include "config.h"
#include "gui/strings.h"
#include "utils/json_read.h"
#include "utils/numfmt.h"
#include "utils/text.h"

namespace corvane::gui {

using nlohmann::json;

namespace {

// Strings come back without their quotes; any other element comes back as its JSON text, so 5
// becomes "5" and true becomes "true".
std::string element_text(const json& v) {
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// The stored value as the entry starts: numbers keep their kind (10.0 stays 10.0, 30 stays 30).
QString field_text(const json& settings, std::string_view key) {
  // An absent key or a JSON null leaves the entry empty; strings, booleans and other kinds fall
  // through to element_text.
  const auto it = settings.find(key);
  if (it == settings.end() || it->is_null()) return {};
  if (it->is_number_integer()) {
    return QString::fromStdString(utils::format_number(it->get<long long>()));
  }
  if (it->is_number_float()) return QString::fromStdString(utils::format_number(it->get<double>()));
  return QString::fromStdString(element_text(*it));
}

// Absent reads true, as the bot reads these switches.
bool switch_value(const json& settings, std::string_view key) {
  const auto it = settings.find(key);
  return it == settings.end() || utils::json_truthy(*it);
}

// Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through untouched; a
// stored "ab" becomes "AB".
std::string upper_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The pointer aims into `settings` and is valid only as long as it is; an absent key or a
// non-array value gives nullptr, which callers treat as nothing stored.
const json* list_of(const json& settings, std::string_view key) {
  const auto it = settings.find(key);
  return it != settings.end() && it->is_array() ? &*it : nullptr;
}

// Every exterior code from config::EXTERIOR_OPTIONS, used both to drop unknown stored codes and as
// the all-selected default.
std::set<std::string> all_exteriors() {
  std::set<std::string> out;
  for (const auto& e : config::EXTERIOR_OPTIONS)
    out.emplace(e.key);
  return out;
}

}  // namespace

// Built on the first call and kept for the program's life; the six categories hold 11, 10, 7, 6,
// 20 and 8 names, 62 in all. Each category key is a string-table key, and the picker lays out
// categories and names in this order.
const std::vector<SkinCategory>& skin_catalog() {
  static const std::vector<SkinCategory> catalog{
      {"cat_rifles",
       {"AK-47", "AUG", "AWP", "FAMAS", "Galil AR", "G3SG1", "M4A1-S", "M4A4", "SCAR-20", "SG 553",
        "SSG 08"}},
      {"cat_pistols",
       {"CZ75-Auto", "Desert Eagle", "Dual Berettas", "Five-SeveN", "Glock-18", "P2000", "P250",
        "R8 Revolver", "Tec-9", "USP-S"}},
      {"cat_smgs", {"MAC-10", "MP5-SD", "MP7", "MP9", "P90", "PP-Bizon", "UMP-45"}},
      {"cat_heavy", {"MAG-7", "Nova", "Sawed-Off", "XM1014", "M249", "Negev"}},
      {"cat_knives",
       {"Bayonet",        "Bowie Knife",    "Butterfly Knife", "Classic Knife",  "Falchion Knife",
        "Flip Knife",     "Gut Knife",      "Huntsman Knife",  "Karambit",       "Kukri Knife",
        "M9 Bayonet",     "Navaja Knife",   "Nomad Knife",     "Paracord Knife", "Shadow Daggers",
        "Skeleton Knife", "Stiletto Knife", "Survival Knife",  "Talon Knife",    "Ursus Knife"}},
      {"cat_gloves",
       {"Bloodhound Gloves", "Broken Fang Gloves", "Driver Gloves", "Hand Wraps", "Hydra Gloves",
        "Moto Gloves", "Specialist Gloves", "Sport Gloves"}},
  };
  return catalog;
}

std::size_t skin_catalog_size() {
  // Summed once on first use, since the catalog never changes after it is built.
  static const std::size_t n = [] {
    std::size_t total = 0;
    for (const auto& c : skin_catalog())
      total += c.names.size();
    return total;
  }();
  return n;
}

// Exact, case-sensitive match scanned category by category, so a stored name that differs only in
// case is not recognised.
bool in_skin_catalog(std::string_view name) {
  for (const auto& c : skin_catalog())
    if (std::find(c.names.begin(), c.names.end(), name) != c.names.end()) return true;
  return false;
}

QString skin_count_text(std::size_t selected) {
  const std::size_t total = skin_catalog_size();
  // Zero selected and every skin selected both read as all skins, because an empty filter means no
  // filtering; 5 selected gives skin_selected with n 5 and total 62.
  if (selected == 0 || selected >= total) return T("skin_all");
  return T("skin_selected", {{"n", selected}, {"total", total}});
}

SettingsView settings_view(const json& settings) {
  SettingsView v;
  // A settings value that is not an object reads as an empty one, so every entry starts blank and
  // the switches start on.
  const json& s = settings.is_object() ? settings : json::object();
  for (std::size_t i = 0; i < SETTINGS_FIELDS.size(); ++i)
    v.fields[i] = field_text(s, SETTINGS_FIELDS[i].key);
  v.drop_enabled = switch_value(s, "PRICE_DROP_ENABLED");
  v.buy_confirmation = switch_value(s, "BUY_CONFIRMATION");
  v.stattrak = switch_value(s, "STATTRAK_ENABLED");

  // Names outside the catalog are dropped rather than shown.
  if (const json* skins = list_of(s, "SKIN_FILTER")) {
    for (const auto& e : *skins) {
      std::string name = element_text(e);
      if (in_skin_catalog(name)) v.skins.insert(std::move(name));
    }
  }
  // A list naming all 62 skins is kept as the empty set, the same all-skins form that an absent or
  // empty list gives.
  if (v.skins.size() == skin_catalog_size()) v.skins.clear();

  const std::set<std::string> codes = all_exteriors();
  if (const json* ext = list_of(s, "EXTERIOR_FILTER")) {
    for (const auto& e : *ext) {
      // Stored codes are upper-cased before the lookup, so lower-case codes in the file still tick
      // their box.
      std::string code = upper_ascii(element_text(e));
      if (codes.count(code)) v.exteriors.insert(std::move(code));
    }
  }
  // Nothing valid stored means every exterior, which keeps this set from ever being empty.
  if (v.exteriors.empty()) v.exteriors = codes;

  const json* platforms = list_of(s, "PLATFORMS");
  // A stored non-empty list is taken as it stands, unchecked against PLATFORM_OPTIONS; an absent
  // or empty one shows all four default platforms.
  if (platforms && !platforms->empty()) {
    for (const auto& e : *platforms)
      v.platforms.insert(element_text(e));
  } else {
    for (auto key : DEFAULT_PLATFORMS)
      v.platforms.emplace(key);
  }
  return v;
}

SettingsCheck check_settings(const SettingsInput& input) {
  SettingsCheck out;
  out.values = json::object();
  std::array<std::optional<double>, SETTINGS_FIELDS.size()> parsed;
  for (std::size_t i = 0; i < SETTINGS_FIELDS.size(); ++i) {
    const SettingsField& f = SETTINGS_FIELDS[i];
    const QString label = T(f.label);
    // Surrounding spaces are dropped and a decimal comma reads as a point, so " 1,5 " parses as
    // 1.5.
    QString text = input.fields[i].trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    // Each field reports at most one error: the first failing check ends that field's checks with
    // continue.
    if (text.isEmpty()) {
      out.errors << T("err_empty", {{"label", label}});
      continue;
    }
    std::optional<double> value = utils::number_from_text(text.toStdString());
    if (!value) {
      out.errors << T("err_number", {{"label", label}});
      continue;
    }
    // Whole fields are cut toward zero before the range checks: "2.9" is checked and stored as 2,
    // and "0.9" in PRICE_DROP_INTERVAL becomes 0 and fails its minimum of 1.
    if (f.whole) value = std::trunc(*value);
    // The negative check runs before the minimum check, so -3 reports err_negative rather than
    // err_min.
    if (*value < 0) {
      out.errors << T("err_negative", {{"label", label}});
      continue;
    }
    if (*value < f.min) {
      out.errors << T("err_min", {{"label", label}, {"mn", f.min_text}});
      continue;
    }
    if (f.max && *value > *f.max) {
      out.errors << T("err_max", {{"label", label}, {"mx", f.max_text}});
      continue;
    }
    // Only fields that passed are recorded here, so the price-order check below runs just when
    // both prices are valid.
    parsed[i] = *value;
    if (f.whole) {
      out.values[std::string(f.key)] = static_cast<long long>(*value);
    } else {
      out.values[std::string(f.key)] = *value;
    }
  }

  const auto index_of = [](std::string_view key) {
    for (std::size_t i = 0; i < SETTINGS_FIELDS.size(); ++i)
      if (SETTINGS_FIELDS[i].key == key) return i;
    return SETTINGS_FIELDS.size();
  };
  const auto& min_buy = parsed[index_of("MIN_BUY_PRICE")];
  const auto& max_buy = parsed[index_of("MAX_BUY_PRICE")];
  // The minimum must be strictly below the maximum: 5 and 5 fail just as 6 and 5 do.
  if (min_buy && max_buy && !(*min_buy < *max_buy)) out.errors << T("err_price_order");

  json platforms = json::array();
  // Walking PLATFORM_OPTIONS rather than the selection drops unknown keys and writes the platforms
  // in display order, whatever the set's order.
  for (const auto& p : PLATFORM_OPTIONS)
    if (input.platforms.count(std::string(p.key))) platforms.push_back(p.key);
  if (platforms.size() < 2) out.errors << T("err_two_platforms");

  // On any error the values are emptied, so a caller never merges a partly checked object.
  if (!out.errors.isEmpty()) {
    out.values = json::object();
    return out;
  }
  // The switches and filters cannot fail, so they are added only once every field and cross-check
  // has passed.
  out.values["PRICE_DROP_ENABLED"] = input.drop_enabled;
  out.values["BUY_CONFIRMATION"] = input.buy_confirmation;
  out.values["STATTRAK_ENABLED"] = input.stattrak;
  out.values["SKIN_FILTER"] = skin_filter_value(input.skins);
  out.values["EXTERIOR_FILTER"] = exterior_filter_value(input.exteriors);
  out.values["PLATFORMS"] = std::move(platforms);
  return out;
}

// True only when no entry, neither the drop switch nor the platform set, has a pending edit.
bool SettingsEdits::empty() const {
  return std::none_of(fields.begin(), fields.end(), [](const auto& f) { return f.has_value(); }) &&
         !drop_enabled && !platforms;
}

SettingsCheck check_edits(const SettingsView& stored, const SettingsEdits& edits) {
  SettingsInput in;
  for (std::size_t i = 0; i < SETTINGS_FIELDS.size(); ++i)
    in.fields[i] = edits.fields[i].value_or(stored.fields[i]);
  in.drop_enabled = edits.drop_enabled.value_or(stored.drop_enabled);
  // These switches and both filters come from the stored view, since only the entries, the drop
  // switch and the platforms can be pending.
  in.buy_confirmation = stored.buy_confirmation;
  in.stattrak = stored.stattrak;
  in.skins = stored.skins;
  in.exteriors = stored.exteriors;
  in.platforms = edits.platforms.value_or(stored.platforms);
  SettingsCheck check = check_settings(in);
  // On failure check.values is already empty, so the errors go back without any values.
  if (!check.errors.isEmpty()) return check;
  json edited = json::object();
  // Only edited keys are copied: with just MIN_VOLUME edited to "12", values becomes
  // {"MIN_VOLUME": 12}.
  for (std::size_t i = 0; i < SETTINGS_FIELDS.size(); ++i) {
    const std::string key(SETTINGS_FIELDS[i].key);
    if (edits.fields[i]) edited[key] = check.values[key];
  }
  if (edits.drop_enabled) edited["PRICE_DROP_ENABLED"] = check.values["PRICE_DROP_ENABLED"];
  if (edits.platforms) edited["PLATFORMS"] = check.values["PLATFORMS"];
  check.values = std::move(edited);
  return check;
}

// Codes go out in config::EXTERIOR_OPTIONS order and unknown codes are dropped; an empty selection
// also gives an empty array, which settings_view reads back as all exteriors.
json exterior_filter_value(const std::set<std::string>& selected) {
  json out = json::array();
  for (const auto& e : config::EXTERIOR_OPTIONS)
    if (selected.count(std::string(e.key))) out.push_back(e.key);
  if (out.size() == config::EXTERIOR_OPTIONS.size()) out = json::array();
  return out;
}

json skin_filter_value(const std::set<std::string>& selected) {
  json out = json::array();
  // A selection as large as the catalog is written as the empty all-skins list.
  if (selected.size() >= skin_catalog_size()) return out;
  for (const auto& name : selected)  // std::set of UTF-8: byte order is code-point order
    out.push_back(name);
  return out;
}

}  // namespace corvane::gui
