/*
 * Turns environment values and .env files into a Config, and holds the item filters and the name
 * normaliser used while scanning listings. load_config reads each key through an EnvLookup and
 * keeps the struct's default when a value is absent or unreadable. load_dotenv has to run before
 * process_env is read if the file should count, and it only fills keys the environment lacks.
 * parse_dotenv and write_dotenv share one line grammar (trimmed, optional "export ", key of
 * letters, digits, "_", "." or "-"), so a rewrite touches exactly the lines the reader takes.
 * compile_item_filters builds an ItemFilters once, which skin_name_allowed and the other checks
 * then read for every item.
 */
#include "config.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "net/http_client.h"
#include "net/masking.h"
#include "utils/fileio.h"
#include "utils/json_read.h"
#include "utils/scheduler.h"
#include "utils/text.h"

namespace corvane::config {

using Json = nlohmann::json;

// FEES compares with std::less<>, so the view is looked up without building a std::string; a
// platform not in the table gives the fallback, 0.13 by default.
double fee_of(std::string_view platform, double fallback) {
  auto it = FEES.find(platform);
  return it == FEES.end() ? fallback : it->second;
}

// "steam" has no entry in DELIVERY_WINDOWS, so it gets the fallback of 30 minutes unless a caller
// passes another.
int delivery_window_of(std::string_view platform, int fallback) {
  auto it = DELIVERY_WINDOWS.find(platform);
  return it == DELIVERY_WINDOWS.end() ? fallback : it->second;
}

namespace {

using utils::trim_ascii;

// True for an empty view too; normalize_name uses it to skip NFC for pure ASCII text, which NFC
// would leave unchanged.
bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Python's str.isspace() set: what the name normaliser splits on.
bool is_unicode_space(utf8proc_int32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Text form of a settings list element.
std::string element_text(const Json& v) {
  // A string gives its content without quotes; any other kind gives its JSON text, so 5 becomes
  // "5" and true becomes "true".
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// The keywords lower-cased once and indexed by first letter, so one pass over the lowered name
// finds any of them.
class Blacklist {
 public:
  // Each keyword goes into the bucket of its lower-cased first byte; front() relies on every entry
  // of BLACKLIST_KEYWORDS being non-empty, which the table shows.
  Blacklist() {
    for (auto kw : BLACKLIST_KEYWORDS) {
      std::string lower = utils::to_lower(kw);
      by_first_[static_cast<unsigned char>(lower.front())].push_back(std::move(lower));
    }
  }
  // `lower` is the caller's buffer and is overwritten with the lowered name. The search stops at
  // the first keyword found at any position, e.g. "Sticker | X" lowers to "sticker | x" and
  // matches "sticker" at position 0.
  bool contains(std::string_view name, std::string& lower) const {
    // The keywords are ASCII, and only U+0130 and U+212A lower-case to ASCII letters: without
    // them, lower-casing the ASCII letters alone finds exactly the same keywords.
    if (name.find("\xC4\xB0") == std::string_view::npos &&
        name.find("\xE2\x84\xAA") == std::string_view::npos) {
      lower.assign(name);
      for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    } else {
      utils::lower_into(lower, name);
    }
    // Each position only tries the keywords whose first byte equals the byte there, so the work
    // grows with the name's length times one small bucket rather than all 32 keywords.
    const std::string_view text = lower;
    for (size_t i = 0; i < text.size(); ++i) {
      for (const auto& kw : by_first_[static_cast<unsigned char>(text[i])])
        if (text.substr(i).starts_with(kw)) return true;
    }
    return false;
  }

 private:
  // One bucket per byte value, so any byte of UTF-8 text indexes the array directly.
  std::array<std::vector<std::string>, 256> by_first_;
};

}  // namespace

bool is_blacklisted(std::string_view name, std::string& scratch) {
  // A function-local static is initialised once even when the first calls race; after that
  // contains only reads it, so threads can share it as long as each passes its own scratch.
  static const Blacklist blacklist;
  return blacklist.contains(name, scratch);
}

bool is_blacklisted(std::string_view name) {
  // Allocates a new buffer on every call; per-item loops should use the overload with a reused
  // scratch.
  std::string scratch;
  return is_blacklisted(name, scratch);
}

// ------------------------------------------------------------------ environment

EnvLookup process_env() {
  // Each call reads the environment at that moment, so values that load_dotenv set earlier are
  // seen; a variable set to nothing gives an empty string, not nullopt.
  return [](std::string_view key) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(key).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

namespace {

// The value without a trailing "# note".
std::optional<std::string_view> number_text(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  std::string_view s = *raw;
  // Everything from the first "#" on is dropped, so "15 # minutes" leaves "15 " and "#5" leaves
  // nothing readable, which falls back to the default.
  if (auto hash = s.find('#'); hash != std::string_view::npos) s = s.substr(0, hash);
  return s;
}

}  // namespace

double parse_float_value(std::optional<std::string_view> raw, double def) {
  auto s = number_text(raw);
  if (!s) return def;
  return utils::number_from_text(*s).value_or(def);
}

int parse_int_value(std::optional<std::string_view> raw, int def) {
  auto s = number_text(raw);
  if (!s) return def;
  return utils::int_from_text(*s).value_or(def);
}

int parse_interval_value(std::optional<std::string_view> raw, int def) {
  // Examples with def 24: "0" and "-3" both give 24, "abc" gives 24 through parse_int_value, and
  // "6" gives 6.
  const int v = parse_int_value(raw, def);
  // A period of 0 runs a job back to back; below 0 makes no sense at all.
  return v > 0 ? v : def;
}

std::optional<bool> parse_bool_value(std::string_view raw) {
  // Only ASCII is trimmed and lower-cased, so " YES " reads true while "y" or a blank value give
  // nothing.
  const std::string s = utils::lower_ascii(trim_ascii(raw));
  if (s == "true" || s == "1" || s == "yes" || s == "on") return true;
  if (s == "false" || s == "0" || s == "no" || s == "off") return false;
  return std::nullopt;
}

Config load_config(const EnvLookup& env) {
  Config c;
  auto get = [&](std::string_view key) { return env(key); };
  auto num_f = [&](std::string_view key, double def) {
    auto v = get(key);
    // The view points into `v`, which lives until the parse returns and the number has been copied
    // out.
    return parse_float_value(v ? std::optional<std::string_view>(*v) : std::nullopt, def);
  };
  auto num_i = [&](std::string_view key, int def) {
    auto v = get(key);
    return parse_int_value(v ? std::optional<std::string_view>(*v) : std::nullopt, def);
  };
  c.MIN_PROFIT_PCT = num_f("MIN_PROFIT_PCT", 10);
  c.MIN_VOLUME = num_i("MIN_VOLUME", 30);
  c.MAX_BUY_PRICE = num_f("MAX_BUY_PRICE", 20);
  c.MIN_BUY_PRICE = num_f("MIN_BUY_PRICE", 2.0);
  c.MAX_PRICE_VOLATILITY = num_f("MAX_PRICE_VOLATILITY", 20);
  c.PRICE_DROP_PCT = num_f("PRICE_DROP_PCT", 0.5);
  auto interval = [&](std::string_view key, int def) {
    auto v = get(key);
    return parse_interval_value(v ? std::optional<std::string_view>(*v) : std::nullopt, def);
  };
  // Values above utils::MAX_INTERVAL_HOURS are cut down to it; 0, negatives or unreadable text
  // give 24 before the cap.
  c.PRICE_DROP_INTERVAL = std::min(interval("PRICE_DROP_INTERVAL", 24), utils::MAX_INTERVAL_HOURS);
  // The key is SCAN_INTERVAL_MINUTES while the field is SCAN_INTERVAL; the cap is in minutes.
  c.SCAN_INTERVAL = std::min(interval("SCAN_INTERVAL_MINUTES", 15), utils::MAX_INTERVAL_MINUTES);
  c.MAX_BUYS_PER_CYCLE = num_i("MAX_BUYS_PER_CYCLE", 10);

  // Without DRY_RUN the default true stays. A spelling like "maybe" keeps simulation on and
  // records the raw text so it can be reported.
  if (auto v = get("DRY_RUN")) {
    if (auto b = parse_bool_value(*v)) {
      c.DRY_RUN = *b;
    } else {
      c.DRY_RUN = true;
      c.dry_run_unrecognised = *v;
    }
  }

  auto secret = [&](std::string_view key) -> std::optional<Secret> {
    if (auto v = get(key)) return Secret(*v);
    return std::nullopt;
  };
  // For fields that are a plain Secret rather than an optional one, an absent key gives a
  // default-constructed Secret.
  auto secret_or_empty = [&](std::string_view key) { return secret(key).value_or(Secret()); };
  auto text_or = [&](std::string_view key, std::string def) { return get(key).value_or(def); };

  c.CSFLOAT_API_KEY = secret("CSFLOAT_API_KEY");
  c.MARKETCSGO_API_KEY = secret("MARKETCSGO_API_KEY");
  c.WAXPEER_API_KEY = secret_or_empty("WAXPEER_API_KEY");
  c.WAXPEER_PARTNER = text_or("WAXPEER_PARTNER", "");
  c.WAXPEER_TOKEN = secret_or_empty("WAXPEER_TOKEN");
  c.SHADOWPAY_API_KEY = secret_or_empty("SHADOWPAY_API_KEY");
  c.SHADOWPAY_STEAM_ID = text_or("SHADOWPAY_STEAM_ID", "");
  c.SHADOWPAY_TRADE_TOKEN = secret_or_empty("SHADOWPAY_TRADE_TOKEN");
  c.STEAM_API_KEY = secret("STEAM_API_KEY");
  c.STEAM_USERNAME = get("STEAM_USERNAME");
  c.STEAM_PASSWORD = secret("STEAM_PASSWORD");
  // The struct's own default is passed as the fallback, so an unset key keeps "./account.maFile".
  c.MAFILE_PATH = text_or("MAFILE_PATH", c.MAFILE_PATH);
  // An unrecognised spelling leaves confirm-all off, whereas for DRY_RUN it leaves simulation on.
  if (auto v = get("STEAM_CONFIRM_ALL")) c.STEAM_CONFIRM_ALL = parse_bool_value(*v).value_or(false);
  c.TELEGRAM_TOKEN = secret("TELEGRAM_TOKEN");
  c.TELEGRAM_CHAT_ID = get("TELEGRAM_CHAT_ID");

  // A trailing "/" would double up when paths are appended.
  auto url = [&](std::string_view key, std::string& field) {
    if (auto v = get(key); v && !trim_ascii(*v).empty())
      field = utils::without_trailing_slashes(*v);
  };
  url("CSFLOAT_API_URL", c.CSFLOAT_API_URL);
  url("WAXPEER_API_URL", c.WAXPEER_API_URL);
  url("SHADOWPAY_API_URL", c.SHADOWPAY_API_URL);
  url("MARKETCSGO_API_URL", c.MARKETCSGO_API_URL);
  url("TELEGRAM_API_URL", c.TELEGRAM_API_URL);
  url("STEAM_API_URL", c.STEAM_API_URL);
  url("STEAM_COMMUNITY_URL", c.STEAM_COMMUNITY_URL);
  url("STEAM_STORE_URL", c.STEAM_STORE_URL);
  url("STEAM_LOGIN_URL", c.STEAM_LOGIN_URL);
  return c;
}

std::vector<std::string> address_problems(const Config& c) {
  std::vector<std::string> out;
  auto check = [&](std::string_view key, const std::string& url) {
    const std::string lower = utils::lower_ascii(url);
    if (lower.starts_with("https://") && url.size() > 8) return;
    if (lower.starts_with("http://") && net::is_loopback_url(url)) return;
    out.push_back(
        fmt::format("{}={} — нужен адрес https:// (http:// только для 127.0.0.1 и localhost)", key,
                    net::mask_url(url)));
  };
  check("CSFLOAT_API_URL", c.CSFLOAT_API_URL);
  check("WAXPEER_API_URL", c.WAXPEER_API_URL);
  check("SHADOWPAY_API_URL", c.SHADOWPAY_API_URL);
  check("MARKETCSGO_API_URL", c.MARKETCSGO_API_URL);
  check("TELEGRAM_API_URL", c.TELEGRAM_API_URL);
  check("STEAM_API_URL", c.STEAM_API_URL);
  check("STEAM_COMMUNITY_URL", c.STEAM_COMMUNITY_URL);
  check("STEAM_STORE_URL", c.STEAM_STORE_URL);
  check("STEAM_LOGIN_URL", c.STEAM_LOGIN_URL);
  return out;
}

// Linear scan; parse_dotenv keeps one entry per key, so the first match is the only one.
std::optional<std::string> DotenvFile::value(std::string_view key) const {
  for (const auto& [k, v] : entries)
    if (k == key) return v;
  return std::nullopt;
}

DotenvFile parse_dotenv(std::string_view text) {
  DotenvFile out;
  int line_no = 0;
  size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // editors on Windows add a BOM
  // After the last line pos becomes size + 1, which ends the loop; `<=` is what lets a final line
  // without "\n" be read. Text ending in "\n" yields one more empty line, skipped as blank but
  // still counted in line_no.
  while (pos <= text.size()) {
    auto nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++line_no;
    line = trim_ascii(line);
    if (line.empty() || line.front() == '#') continue;
    // Only a lower-case "export" followed by exactly one blank is removed.
    if (line.substr(0, 7) == "export ") line = trim_ascii(line.substr(7));
    auto eq = line.find('=');
    // A line without "=" gets an empty key, which fails key_ok and is recorded as skipped.
    std::string_view key =
        eq == std::string_view::npos ? std::string_view{} : trim_ascii(line.substr(0, eq));
    const bool key_ok = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
    });
    if (!key_ok) {
      out.skipped_lines.push_back(line_no);
      continue;
    }
    // key_ok implies "=" was found, so eq + 1 is in range here.
    std::string_view value = trim_ascii(line.substr(eq + 1));
    // One matching pair of quotes is removed, with no escapes and no further trimming: "\" a \""
    // gives " a ", while a value opened with one kind and closed with the other keeps both.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // A key written twice: the later line wins, in the place of the first, so a rewrite
    // keeps the file's order.
    auto same = std::find_if(out.entries.begin(), out.entries.end(),
                             [&](const auto& e) { return e.first == key; });
    if (same != out.entries.end()) {
      same->second = std::string(value);
    } else {
      out.entries.emplace_back(std::string(key), std::string(value));
    }
  }
  return out;
}

DotenvFile read_dotenv(const std::filesystem::path& path) {
  utils::FileRead f = utils::read_regular_file(path);
  if (f.status != utils::ReadStatus::Ok) {
    DotenvFile out;
    out.error = std::move(f.error);
    return out;
  }
  return parse_dotenv(f.text);
}

namespace {

// Must stay the same test as parse_dotenv's inline key check, or write_dotenv would write keys the
// reader skips.
bool dotenv_key_ok(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
  });
}

// The key a line sets, as parse_dotenv reads it; empty for comments, blanks and bad lines.
std::string_view dotenv_line_key(std::string_view line) {
  line = trim_ascii(line);
  if (line.empty() || line.front() == '#') return {};
  if (line.substr(0, 7) == "export ") line = trim_ascii(line.substr(7));
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  const auto key = trim_ascii(line.substr(0, eq));
  return dotenv_key_ok(key) ? key : std::string_view{};
}

// The value as written, so that parse_dotenv gives it back unchanged.
std::string dotenv_value_text(std::string_view value) {
  // `spaced` means the reader's trim would cut outer white space; `quoted` means the reader would
  // strip the outer quotes. Double quotes wrap unless the value holds one, e.g. "\"x\"" is written
  // as '"x"' and reads back with its quotes.
  const bool spaced = !value.empty() && (trim_ascii(value).size() != value.size());
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  if (!spaced && !quoted) return std::string(value);
  const char q = value.find('"') == std::string_view::npos ? '"' : '\'';
  return std::string(1, q) + std::string(value) + q;
}

}  // namespace

void write_dotenv(const std::filesystem::path& path,
                  const std::vector<std::pair<std::string, std::string>>& given) {
  // A key given twice: its later value, in the place of its first.
  std::vector<std::pair<std::string, std::string>> updates;
  // Collapses repeated keys so each key is placed once below.
  for (const auto& [key, value] : given) {
    auto same =
        std::find_if(updates.begin(), updates.end(), [&](const auto& u) { return u.first == key; });
    if (same != updates.end()) {
      same->second = value;
    } else {
      updates.emplace_back(key, value);
    }
  }
  for (const auto& [key, value] : updates) {
    // Every update is checked before the file is read or written, so one bad key leaves the file
    // untouched.
    if (!dotenv_key_ok(key)) throw std::invalid_argument("not a .env key: " + key);
    if (value.find_first_of("\r\n") != std::string::npos) {
      throw std::invalid_argument("the value of " + key + " holds a line break");
    }
  }
  // A missing file counts as empty and is created by the write; any other read failure throws.
  utils::FileRead old = utils::read_regular_file(path);
  if (old.status != utils::ReadStatus::Ok && old.status != utils::ReadStatus::Missing) {
    throw std::runtime_error(".env could not be read: " + old.error);
  }
  std::vector<std::string> lines;
  std::string_view text = old.text;
  // The reader skips a BOM; left on the first line it would hide that line's key from the
  // rewrite, and an edited first key would leave its old value behind.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Splits on "\n" and drops a trailing "\r", so a CRLF file is written back with LF endings; text
  // ending in "\n" produces no extra empty line because the loop stops at pos == size.
  for (size_t pos = 0; pos < text.size();) {
    const auto nl = text.find('\n', pos);
    const auto end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    pos = end + 1;
  }
  std::string out;
  std::vector<bool> placed(updates.size(), false);
  // The last line of a key is the one the reader keeps: that one takes the new value.
  std::vector<std::pair<size_t, size_t>> last_line;  // update index -> line index
  for (size_t u = 0; u < updates.size(); ++u) {
    // Searches from the end so the line that takes the new value is the one the reader keeps;
    // earlier lines of the same key keep their old text, which the reader overrides anyway.
    for (size_t i = lines.size(); i-- > 0;) {
      if (dotenv_line_key(lines[i]) == updates[u].first) {
        last_line.emplace_back(u, i);
        placed[u] = true;
        break;
      }
    }
  }
  // For each line this scans last_line, so the cost grows with lines times updated keys.
  for (size_t i = 0; i < lines.size(); ++i) {
    auto hit = std::find_if(last_line.begin(), last_line.end(),
                            [&](const auto& p) { return p.second == i; });
    if (hit == last_line.end()) {
      out += lines[i];
    } else {
      const auto& [key, value] = updates[hit->first];
      out += key + "=" + dotenv_value_text(value);
    }
    // Every line, including the last, ends in "\n".
    out += '\n';
  }
  // Keys found on no line are appended in the order of their first appearance in `given`.
  for (size_t u = 0; u < updates.size(); ++u) {
    if (placed[u]) continue;
    out += updates[u].first + "=" + dotenv_value_text(updates[u].second) + '\n';
  }
  utils::write_text_atomic(path, out);
}

DotenvFile load_dotenv(const std::filesystem::path& path) {
  DotenvFile parsed = read_dotenv(path);
  // Overwrite flag 0 means a key already in the environment wins over the file's value.
  for (const auto& [key, value] : parsed.entries) {
    ::setenv(key.c_str(), value.c_str(), /*overwrite=*/0);
  }
  return parsed;
}

// ------------------------------------------------------------------ item filters

bool has_exterior(std::string_view name) {
  // Case-sensitive substring test, e.g. "AK-47 | X (Field-Tested)" is true.
  if (name.empty()) return false;
  return std::any_of(SKIN_EXTERIORS.begin(), SKIN_EXTERIORS.end(),
                     [&](std::string_view s) { return name.find(s) != std::string_view::npos; });
}

bool is_stattrak(std::string_view name) {
  // ASCII letter case is ignored, so "StatTrak" and "STATTRAK" both count.
  return !name.empty() && utils::icontains_ascii(name, "stattrak");
}

namespace {

std::vector<const ExteriorOption*> exterior_selection(const Json& exterior_filter) {
  std::vector<const ExteriorOption*> out;
  if (!exterior_filter.is_array()) return out;  // missing or unreadable: all exteriors
  for (const auto& el : exterior_filter) {
    // Elements are trimmed and lower-cased, then matched against the option keys; unknown ones
    // such as "XX" are ignored, so a list of only unknown keys also ends empty, meaning every
    // exterior.
    const std::string key = utils::lower_ascii(trim_ascii(element_text(el)));
    for (const auto& opt : EXTERIOR_OPTIONS) {
      if (utils::lower_ascii(opt.key) == key) {
        // "fn" beside "FN" is one choice, not two.
        if (std::find(out.begin(), out.end(), &opt) == out.end()) out.push_back(&opt);
        break;
      }
    }
  }
  // Choosing all five is stored as empty, the same as no filter, so exterior_ok skips its
  // substring tests.
  if (out.size() == EXTERIOR_OPTIONS.size()) out.clear();
  return out;
}

}  // namespace

ItemFilters compile_item_filters(const Json& stattrak_enabled, const Json& exterior_filter,
                                 const Json& skin_filter) {
  ItemFilters f;
  f.stattrak_enabled = utils::json_truthy(stattrak_enabled);
  f.exteriors = exterior_selection(exterior_filter);
  if (skin_filter.is_array()) {
    for (const auto& el : skin_filter) {
      // Blank entries are dropped; non-string elements become their JSON text before lower-casing.
      std::string p = utils::to_lower(trim_ascii(element_text(el)));
      if (!p.empty()) f.patterns.push_back(std::move(p));
    }
  }
  return f;
}

namespace {

bool exterior_ok(const ItemFilters& f, std::string_view name) {
  // An empty selection passes any name, even one without an exterior; otherwise the name must
  // contain a selected suffix.
  if (f.exteriors.empty()) return true;
  if (name.empty()) return false;
  return std::any_of(f.exteriors.begin(), f.exteriors.end(), [&](const ExteriorOption* o) {
    return name.find(o->suffix) != std::string_view::npos;
  });
}

}  // namespace

bool exterior_allowed(const ItemFilters& filters, std::string_view name) {
  return exterior_ok(filters, name);
}

std::optional<std::pair<double, double>> exterior_float_range(const ItemFilters& filters) {
  const auto& sel = filters.exteriors;
  if (sel.empty()) return std::nullopt;
  // Starting with lo 1.0 and hi 0.0 lets the first option replace both. FN and FT give (0.0,
  // 0.38), a span that also covers MW's range between them.
  double lo = 1.0, hi = 0.0;
  for (const auto* o : sel) {
    lo = std::min(lo, o->float_from);
    hi = std::max(hi, o->float_to);
  }
  return std::make_pair(lo, hi);
}

bool stattrak_excluded(const ItemFilters& filters) {
  return !filters.stattrak_enabled;
}

bool skin_name_allowed(const ItemFilters& f, std::string_view name) {
  // StatTrak and exterior are checked before the patterns, which need a lower-cased copy of the
  // name.
  if (name.empty()) return false;
  if (!f.stattrak_enabled && is_stattrak(name)) return false;
  if (!exterior_ok(f, name)) return false;
  if (f.patterns.empty()) return true;
  // Reused per thread: this runs for every item of every listing page.
  thread_local std::string lower;
  utils::lower_into(lower, name);
  return std::any_of(f.patterns.begin(), f.patterns.end(),
                     [&](const std::string& p) { return lower.find(p) != std::string::npos; });
}

// ------------------------------------------------------------------ text helpers

namespace {

// ASCII text the normaliser would give back as it is: no white space but single inner blanks.
// Most names are, and whole price lists pass through here.
bool canonical_ascii(std::string_view value) {
  // normalize_name returns early on empty text, so front() and back() have a character here.
  if (value.front() == ' ' || value.back() == ' ') return false;
  char previous = 0;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // Any non-ASCII byte or control character that the space test counts as white space sends the
    // name down the slow path.
    if (c >= 0x80 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return false;
    if (c == ' ' && previous == ' ') return false;
    previous = ch;
  }
  return true;
}

}  // namespace

std::string normalize_name(std::string_view value) {
  if (value.empty()) return {};
  if (canonical_ascii(value)) return std::string(value);
  std::string nfc;
  if (is_ascii(value)) {
    nfc.assign(value);
  } else if (auto* p = utf8proc_NFC(
                 reinterpret_cast<const utf8proc_uint8_t*>(std::string(value).c_str()))) {
    nfc.assign(reinterpret_cast<const char*>(p));
    std::free(p);
  } else {
    nfc.assign(value);  // not valid UTF-8: compare it as it is
  }

  std::string out;
  out.reserve(nfc.size());
  // A blank is only written before the next non-space character and only once output exists, which
  // trims both ends and collapses runs: "  a \t b  " becomes "a b".
  bool pending_space = false;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(nfc.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(nfc.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(p, left, &cp);
    // An undecodable byte is copied through alone and treated as non-space, so invalid UTF-8
    // survives normalisation.
    if (n <= 0) {
      n = 1;
      cp = -1;
    }
    if (cp >= 0 && is_unicode_space(cp)) {
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    }
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace corvane::config
