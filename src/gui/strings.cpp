/*
 * Looks up interface texts by key in the chosen language and fills their named placeholders. On
 * first use, table() builds a map from each key to a row holding one text per language; the key
 * list follows the English table's order. T picks the current language's text, falls back to
 * English and then to the key, and fills it through utils::fill_template, with render formatting
 * each TValue. When filling fails, T returns the template unfilled. set_lang stores a language
 * index in an atomic that T and current_lang read.
 */
#include "gui/strings.h"

#include <fmt/format.h>

#include <atomic>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "utils/numfmt.h"
#include "utils/text.h"

namespace corvane::gui {

namespace {

// Index of English in SUPPORTED_LANGS; the static_assert makes any reordering that moves "en" fail
// to compile.
constexpr std::size_t kEnglish = 1;
static_assert(SUPPORTED_LANGS[kEnglish] == "en");

// Written once at start-up, read from anywhere afterwards.
std::atomic<std::size_t> g_lang{kEnglish};

using Row = std::array<std::string_view, SUPPORTED_LANGS.size()>;

// `rows` holds string_views into the static per-language tables; an empty view in a row means that
// language has no text for the key.
struct Table {
  std::vector<std::string_view> keys;
  std::unordered_map<std::string_view, Row> rows;
};

const Table& table() {
  static const Table tab = [] {
    Table t;
    // This array is indexed by language, so its order must match SUPPORTED_LANGS entry for entry.
    const std::span<const detail::UiText> langs[SUPPORTED_LANGS.size()] = {
        detail::ui_texts_ru(), detail::ui_texts_en(), detail::ui_texts_uk(), detail::ui_texts_es(),
        detail::ui_texts_pt(), detail::ui_texts_pl(), detail::ui_texts_tr(),
    };
    // The English table is read first, so `keys` follows its order. A key repeated in it is pushed
    // twice into `keys`, and the later text stays in the row.
    for (const auto& e : langs[kEnglish]) {
      t.keys.push_back(e.key);
      t.rows[e.key][kEnglish] = e.text;
    }
    // A key found only in another language still gets a row, with its English slot empty, but it
    // never enters `keys`, so string_keys does not list it.
    for (std::size_t lang = 0; lang < SUPPORTED_LANGS.size(); ++lang)
      if (lang != kEnglish)
        for (const auto& e : langs[lang])
          t.rows[e.key][lang] = e.text;
    return t;
  }();
  return tab;
}

// A linear scan over the seven codes; any code not listed yields nullopt.
std::optional<std::size_t> lang_index(std::string_view lang) {
  for (std::size_t i = 0; i < SUPPORTED_LANGS.size(); ++i)
    if (SUPPORTED_LANGS[i] == lang) return i;
  return std::nullopt;
}

// Returns a pointer into the caller's initializer_list, which lives only for the T call that owns
// it.
const TValue* find_value(std::initializer_list<TArg> args, std::string_view name) {
  const TValue* found = nullptr;
  for (const auto& a : args)  // the last of duplicate names wins
    if (a.first == name) found = &a.second;
  return found;
}

// fmt never looks at the process locale unless asked ('L'), so 12.5 is "12.50" under de_DE.
std::optional<std::string> render(const TValue& arg, std::string_view spec) {
  // With no spec, integers print through to_string, doubles through utils::format_number, and text
  // as UTF-8. With a spec, the pattern "{:spec}" is built at run time, so a spec that does not fit
  // the value throws format_error, which turns into nullopt.
  const TValue::Value& value = arg.value();
  try {
    if (spec.empty()) {
      if (const auto* n = std::get_if<long long>(&value)) return std::to_string(*n);
      if (const auto* x = std::get_if<double>(&value)) return utils::format_number(*x);
      return std::get<QString>(value).toStdString();
    }
    const std::string pattern = "{:" + std::string(spec) + "}";
    if (const auto* n = std::get_if<long long>(&value)) {
      // A whole number takes a real format ({n:.2f}) as its real value would.
      if (std::string_view("eEfFgG").find(spec.back()) != std::string_view::npos)
        return fmt::format(fmt::runtime(pattern), static_cast<double>(*n));
      return fmt::format(fmt::runtime(pattern), *n);
    }
    if (const auto* x = std::get_if<double>(&value)) return fmt::format(fmt::runtime(pattern), *x);
    return fmt::format(fmt::runtime(pattern), std::get<QString>(value).toStdString());
  } catch (const fmt::format_error&) {
    return std::nullopt;
  }
}

// Nothing when a placeholder lacks its value, a spec does not fit it or a brace stands alone.
std::optional<std::string> fill(std::string_view tmpl, std::initializer_list<TArg> args) {
  // fill_template calls the lambda once per placeholder with its name and optional spec. Any
  // nullopt, from a missing name or a failed render, makes the whole fill return nothing.
  return utils::fill_template(
      tmpl, [args](std::string_view name, std::optional<std::string_view> spec) {
        const TValue* value = find_value(args, name);
        return value == nullptr ? std::nullopt : render(*value, spec.value_or(""));
      });
}

// Converts using the explicit size, so the view need not end in a null character.
QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

void set_lang(std::string_view lang) {
  // Any unknown code stores English.
  g_lang.store(lang_index(lang).value_or(kEnglish));
}

std::string_view current_lang() {
  return SUPPORTED_LANGS[g_lang.load()];
}

// Example: with Spanish set, T("inv_loaded", {{"n", 5}}) finds "Objetos cargados: {n}" and returns
// "Objetos cargados: 5". An unknown key becomes the template itself and is still filled.
QString T(std::string_view key, std::initializer_list<TArg> args) {
  std::string_view tmpl = key;
  const auto& rows = table().rows;
  if (auto it = rows.find(key); it != rows.end()) {
    const Row& row = it->second;
    const std::string_view own = row[g_lang.load()];
    // An empty slot counts as absent: first the current language, then English, then the key.
    tmpl = !own.empty() ? own : !row[kEnglish].empty() ? row[kEnglish] : key;
  }
  // With no arguments the text is returned as stored, braces included, without parsing it as a
  // template.
  if (args.size() == 0) return qs(tmpl);
  if (auto filled = fill(tmpl, args)) return QString::fromStdString(*filled);
  return qs(tmpl);
}

std::span<const std::string_view> string_keys() {
  return table().keys;
}

// An unknown language code, an unknown key, or a key with no text in that language all yield an
// empty view.
std::string_view string_text(std::string_view key, std::string_view lang) {
  const auto index = lang_index(lang);
  if (!index) return {};
  const auto& rows = table().rows;
  auto it = rows.find(key);
  return it == rows.end() ? std::string_view{} : it->second[*index];
}

}  // namespace corvane::gui
