#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "net/masking.h"
#include "utils/secret.h"

namespace corvane::config {

using utils::Secret;

// ------------------------------------------------------------------ fixed tables

inline constexpr std::array<std::string_view, 4> PLATFORM_KEYS{"csfloat", "marketcsgo", "waxpeer",
                                                               "shadowpay"};

// Fraction of the sale price each marketplace keeps.
inline const std::map<std::string, double, std::less<>> FEES{{"csfloat", 0.02},
                                                             {"marketcsgo", 0.05},
                                                             {"steam", 0.13},
                                                             {"waxpeer", 0.06},
                                                             {"shadowpay", 0.03}};

// Minutes within which a purchase is expected in the Steam inventory.
inline const std::map<std::string, int, std::less<>> DELIVERY_WINDOWS{
    {"marketcsgo", 15}, {"waxpeer", 15}, {"shadowpay", 40}, {"csfloat", 360}};

// What a marketplace missing from FEES is taken to keep: the most any of them keeps.
inline constexpr double UNKNOWN_PLATFORM_FEE = 0.13;
double fee_of(std::string_view platform, double fallback = UNKNOWN_PLATFORM_FEE);
int delivery_window_of(std::string_view platform, int fallback = 30);

inline const std::vector<std::string> BUY_PLATFORMS_ORDER{"waxpeer", "shadowpay", "csfloat",
                                                          "marketcsgo"};
inline const std::vector<std::string> SELL_PLATFORMS{"waxpeer", "csfloat", "marketcsgo",
                                                     "shadowpay"};

inline constexpr std::array<std::string_view, 5> SKIN_EXTERIORS{
    "(Factory New)", "(Minimal Wear)", "(Field-Tested)", "(Well-Worn)", "(Battle-Scarred)"};

struct ExteriorOption {
  std::string_view key;
  std::string_view suffix;
  double float_from;
  double float_to;
};

inline constexpr std::array<ExteriorOption, 5> EXTERIOR_OPTIONS{{
    {"FN", "(Factory New)", 0.0, 0.07},
    {"MW", "(Minimal Wear)", 0.07, 0.15},
    {"FT", "(Field-Tested)", 0.15, 0.38},
    {"WW", "(Well-Worn)", 0.38, 0.45},
    {"BS", "(Battle-Scarred)", 0.45, 1.0},
}};

inline constexpr std::array<std::string_view, 32> BLACKLIST_KEYWORDS{"Sealed Graffiti",
                                                                     "Graffiti",
                                                                     "Souvenir",
                                                                     "Case Key",
                                                                     "Music Kit Box",
                                                                     "Music Kit",
                                                                     "Sticker Capsule",
                                                                     "Autograph Capsule",
                                                                     "Patch Pack",
                                                                     "Pin",
                                                                     "Patch",
                                                                     "Charm",
                                                                     "Package",
                                                                     "Pass",
                                                                     "Tool",
                                                                     "Gift",
                                                                     "Sticker",
                                                                     "Capsule",
                                                                     "Challengers",
                                                                     "Legends",
                                                                     "SWAT",
                                                                     "FBI",
                                                                     "KSK",
                                                                     "TACP",
                                                                     "Sabre",
                                                                     "Elite Crew",
                                                                     "Gendarmerie",
                                                                     "NSWC",
                                                                     "USAF",
                                                                     "Sniper",
                                                                     "Soldier",
                                                                     "Cavalry"};

// True when the name contains a blacklist keyword, letter case ignored (Unicode case mapping,
// so a Kelvin sign reads as "k"). `scratch` is reused between calls of one thread.
bool is_blacklisted(std::string_view name, std::string& scratch);
bool is_blacklisted(std::string_view name);

// ------------------------------------------------------------------ environment

// Where a key's value comes from: the process environment in production, a map in tests.
using EnvLookup = std::function<std::optional<std::string>(std::string_view key)>;
EnvLookup process_env();

struct Config {
  double MIN_PROFIT_PCT = 10.0;
  int MIN_VOLUME = 30;
  double MAX_BUY_PRICE = 20.0;
  double MIN_BUY_PRICE = 2.0;
  double MAX_PRICE_VOLATILITY = 20.0;
  double PRICE_DROP_PCT = 0.5;
  int PRICE_DROP_INTERVAL = 24;  // hours
  int SCAN_INTERVAL = 15;        // minutes, from SCAN_INTERVAL_MINUTES
  int MAX_BUYS_PER_CYCLE = 10;

  bool DRY_RUN = true;
  // Set when DRY_RUN held a spelling we don't know; simulation then stays on.
  std::optional<std::string> dry_run_unrecognised;

  std::optional<Secret> CSFLOAT_API_KEY;
  std::optional<Secret> MARKETCSGO_API_KEY;
  Secret WAXPEER_API_KEY;
  std::string WAXPEER_PARTNER;
  Secret WAXPEER_TOKEN;
  Secret SHADOWPAY_API_KEY;
  std::string SHADOWPAY_STEAM_ID;
  Secret SHADOWPAY_TRADE_TOKEN;
  std::optional<Secret> STEAM_API_KEY;
  std::optional<std::string> STEAM_USERNAME;
  std::optional<Secret> STEAM_PASSWORD;
  std::string MAFILE_PATH = "./account.maFile";
  // Confirm every waiting Steam confirmation, not only trades that give what our books
  // listed or sold. Off unless the user turns it on knowingly.
  bool STEAM_CONFIRM_ALL = false;
  std::optional<Secret> TELEGRAM_TOKEN;
  std::optional<std::string> TELEGRAM_CHAT_ID;

  // Outside services; tests point these at 127.0.0.1.
  std::string CSFLOAT_API_URL = "https://csfloat.com/api/v1";
  std::string WAXPEER_API_URL = "https://api.waxpeer.com";
  std::string SHADOWPAY_API_URL = "https://api.shadowpay.com/api/v2";
  std::string MARKETCSGO_API_URL = "https://market.csgo.com/api/v2";
  std::string TELEGRAM_API_URL = "https://api.telegram.org";
  std::string STEAM_API_URL = "https://api.steampowered.com";
  std::string STEAM_COMMUNITY_URL = "https://steamcommunity.com";
  std::string STEAM_STORE_URL = "https://store.steampowered.com";
  std::string STEAM_LOGIN_URL = "https://login.steampowered.com";
};

Config load_config(const EnvLookup& env);

// One line per service address the program must not use: keys travel to these, so only
// https:// is accepted, and plain http:// only to this machine (127.0.0.1, localhost).
std::vector<std::string> address_problems(const Config& c);

// Comment-tolerant number reading: "10   # note" reads 10; anything unreadable gives the default.
double parse_float_value(std::optional<std::string_view> raw, double def);
int parse_int_value(std::optional<std::string_view> raw, int def);
// A period: a whole number above 0, else the default.
int parse_interval_value(std::optional<std::string_view> raw, int def);

// true/false, 1/0, yes/no, on/off in any letter case; nothing for other spellings.
std::optional<bool> parse_bool_value(std::string_view raw);

// The .env reader of both processes. One KEY=VALUE per line; blank lines and "#" lines are
// skipped; key and value are trimmed; a value in matching quotes loses them; of two lines
// with the same key the later wins.
struct DotenvFile {
  // In the order of each key's first line, with the value of its last.
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<int> skipped_lines;  // 1-based numbers of malformed lines
  std::string error;               // set when the file exists but could not be read

  // The value the file gives `key`, if any.
  std::optional<std::string> value(std::string_view key) const;
};

DotenvFile parse_dotenv(std::string_view text);

// The file as it stands; a missing file gives no entries and no error. Only a regular file is
// read.
DotenvFile read_dotenv(const std::filesystem::path& path);

// Rewrites .env with `updates`: each edited key's line (its last, the one that counts) takes
// the new value; every other line (comments, blank lines, keys nobody edits) stays as it was,
// in its place; new keys follow in the order given. A value is quoted when the reader would
// otherwise change it. Written atomically, readable by the owner only. Throws
// std::invalid_argument for a key the reader would not take or a value with a line break
// (it would smuggle a line of its own into the file), before anything is written; a write
// failure throws as write_text_atomic does.
void write_dotenv(const std::filesystem::path& path,
                  const std::vector<std::pair<std::string, std::string>>& updates);

// read_dotenv into the process environment; keys already set there keep their value.
// Call before any other thread starts.
DotenvFile load_dotenv(const std::filesystem::path& path);

// ------------------------------------------------------------------ item filters

// The user's filter choices, parsed once per settings snapshot so the per-item checks
// stay a few substring tests.
struct ItemFilters {
  bool stattrak_enabled = true;
  std::vector<const ExteriorOption*> exteriors;  // empty: every exterior
  std::vector<std::string> patterns;             // lower-case; empty: every skin
};

// From the values of STATTRAK_ENABLED, EXTERIOR_FILTER and SKIN_FILTER (null when unset).
// A value of the wrong kind fails open: all exteriors, all skins.
ItemFilters compile_item_filters(const nlohmann::json& stattrak_enabled,
                                 const nlohmann::json& exterior_filter,
                                 const nlohmann::json& skin_filter);

bool has_exterior(std::string_view name);
bool is_stattrak(std::string_view name);
// The checks over one compiled filter set; utils/settings.h offers them over the live settings.
bool exterior_allowed(const ItemFilters& filters, std::string_view name);
std::optional<std::pair<double, double>> exterior_float_range(const ItemFilters& filters);
bool stattrak_excluded(const ItemFilters& filters);
bool skin_name_allowed(const ItemFilters& filters, std::string_view name);

// ------------------------------------------------------------------ text helpers

// Masks the value after key=, api= or token= (any letter case) with ***.
using net::redact;

// NFC, every run of Unicode white space collapsed to one blank, trimmed.
std::string normalize_name(std::string_view value);

}  // namespace corvane::config
