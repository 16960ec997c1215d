/*
 * Looks up notification texts by key in the chosen language and fills their {name} placeholders.
 * On first use a catalogue merges every language's table with the shared texts into one row per
 * key. A lookup falls back from the requested language to English, and from English to the key
 * itself. The language comes from the settings' LANG, read first from the current values, then
 * from the defaults.
 */
#include "utils/i18n_notify.h"

#include <optional>
#include <unordered_map>

#include "utils/numfmt.h"
#include "utils/settings.h"
#include "utils/text.h"

namespace corvane::utils {

namespace {

// Built from values only, so one text serves every language.
constexpr detail::NotifyText kSharedTexts[] = {
    {"history_row",
     "{icon} <b>{name}</b>\n"
     "   💸 ${buy_price} ({buy_platform}) → ${sell_price} ({sell_platform})\n"
     "   💰 +{profit_pct}% | {date}"},
    {"body_waxpeer_sold", "{item_id} — {msg}"},
};

constexpr std::size_t kEnglish = 1;
static_assert(LANGS[kEnglish] == FALLBACK_LANG);

using Row = std::array<std::string_view, LANGS.size()>;

struct Catalogue {
  std::vector<std::string_view> keys;
  std::unordered_map<std::string_view, Row> rows;
};

// Built once on first use; every text is a string literal, so the table only holds views.
const Catalogue& catalogue() {
  // Later additions overwrite earlier ones for the same language. English goes first so the key
  // order follows the English table. Shared texts come next, so they replace any English entry
  // under the same key. Each other language's own entries come last and override the shared text
  // in that language.
  static const Catalogue cat = [] {
    Catalogue c;
    auto add = [&c](std::size_t lang, std::string_view key, std::string_view text) {
      auto [it, inserted] = c.rows.try_emplace(key);
      if (inserted) c.keys.push_back(key);
      it->second[lang] = text;
    };
    // This list is indexed by language number, so its order must match LANGS.
    const std::span<const detail::NotifyText> tables[LANGS.size()] = {
        detail::notify_texts_ru(), detail::notify_texts_en(), detail::notify_texts_uk(),
        detail::notify_texts_es(), detail::notify_texts_pt(), detail::notify_texts_pl(),
        detail::notify_texts_tr(),
    };
    for (const auto& e : tables[kEnglish])
      add(kEnglish, e.key, e.text);
    for (const auto& e : kSharedTexts)
      for (std::size_t lang = 0; lang < LANGS.size(); ++lang)
        add(lang, e.key, e.text);
    for (std::size_t lang = 0; lang < LANGS.size(); ++lang)
      if (lang != kEnglish)
        for (const auto& e : tables[lang])
          add(lang, e.key, e.text);
    return c;
  }();
  return cat;
}

std::optional<std::size_t> lang_index(std::string_view lang) {
  for (std::size_t i = 0; i < LANGS.size(); ++i)
    if (LANGS[i] == lang) return i;
  return std::nullopt;
}

const NotifyValue* find_value(const NotifyValues& values, std::string_view name) {
  // The last of duplicate names wins, as with keyword arguments merged left to right.
  for (auto it = values.rbegin(); it != values.rend(); ++it)
    if (it->first == name) return &it->second;
  return nullptr;
}

// Nothing when a placeholder lacks its value, carries a format spec or a brace stands alone.
std::optional<std::string> fill(std::string_view tmpl, const NotifyValues& values) {
  return fill_template(
      tmpl,
      [&values](std::string_view name,
                std::optional<std::string_view> spec) -> std::optional<std::string> {
        // Any format spec makes the fill fail, so the caller falls back to the raw template.
        if (spec) return std::nullopt;
        const NotifyValue* value = find_value(values, name);
        if (value == nullptr) return std::nullopt;
        return value->text();
      });
}

}  // namespace

std::string NotifyValue::text() const {
  struct {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(long long n) const { return format_number(n); }
    std::string operator()(double x) const { return format_number(x); }
  } visitor;
  return std::visit(visitor, value_);
}

std::string_view _lang(const Settings* settings) {
  if (settings == nullptr) return FALLBACK_LANG;
  try {
    const auto snap = settings->snapshot();
    const Json* value = nullptr;
    // Only a string that names a known language is used; any other value falls through to English.
    if (auto it = snap->current.find("LANG"); it != snap->current.end())
      value = &*it;
    else if (auto d = snap->defaults.find("LANG"); d != snap->defaults.end())
      value = &*d;
    if (value != nullptr && value->is_string())
      if (auto i = lang_index(value->get_ref<const std::string&>())) return LANGS[*i];
  } catch (const std::exception&) {
    // A store that cannot be read must not cost the message; English it is.
  }
  return FALLBACK_LANG;
}

std::string t(const Settings* settings, std::string_view key, const NotifyValues& values) {
  return t_in(_lang(settings), key, values);
}

std::string t_in(std::string_view lang, std::string_view key, const NotifyValues& values) {
  std::string_view tmpl = key;
  const auto& rows = catalogue().rows;
  if (auto it = rows.find(key); it != rows.end()) {
    const Row& row = it->second;
    // An unknown language code uses the English column. A missing translation falls back to
    // English, and a key absent from the catalogue is shown as the key text itself.
    const std::string_view own = row[lang_index(lang).value_or(kEnglish)];
    if (!own.empty())
      tmpl = own;
    else if (!row[kEnglish].empty())
      tmpl = row[kEnglish];
  }
  // With no values the template is returned as it stands, braces included. The same happens when
  // filling fails.
  if (values.empty()) return std::string(tmpl);
  if (auto filled = fill(tmpl, values)) return std::move(*filled);
  return std::string(tmpl);
}

std::span<const std::string_view> notify_keys() {
  return catalogue().keys;
}

// Unlike t_in, there is no fallback here: an unknown language, an unknown key or a missing
// translation gives an empty view.
std::string_view catalogue_text(std::string_view key, std::string_view lang) {
  const auto index = lang_index(lang);
  if (!index) return {};
  const auto& rows = catalogue().rows;
  auto it = rows.find(key);
  return it == rows.end() ? std::string_view{} : it->second[*index];
}

}  // namespace corvane::utils
