#pragma once

#include <QString>
#include <array>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

namespace corvane::gui {

// The interface languages, in the order the language choice shows them.
inline constexpr std::array<std::string_view, 7> SUPPORTED_LANGS = {"ru", "en", "uk", "es",
                                                                    "pt", "pl", "tr"};

// The interface language: set once at start-up, before any worker exists; en until then.
// Any code outside SUPPORTED_LANGS makes it en.
void set_lang(std::string_view lang);
std::string_view current_lang();

// A named value for a template placeholder: {n}, {price:.2f}, ...
using TValue = std::variant<long long, double, QString>;
using TArg = std::pair<std::string_view, TValue>;

// The text of `key` in the current language, filled with `args`. Never fails: a missing key
// falls back to English, then to the key itself; a template that cannot be filled is shown
// unfilled.
QString T(std::string_view key, std::initializer_list<TArg> args = {});

// Every key of the table, in table order.
std::span<const std::string_view> string_keys();

// The table's own text of `key` in `lang`, without any fallback; empty when it has none.
std::string_view string_text(std::string_view key, std::string_view lang);

namespace detail {

struct UiText {
  std::string_view key;
  std::string_view text;
};

// One table per language, each in its own file.
std::span<const UiText> ui_texts_ru();
std::span<const UiText> ui_texts_en();
std::span<const UiText> ui_texts_uk();
std::span<const UiText> ui_texts_es();
std::span<const UiText> ui_texts_pt();
std::span<const UiText> ui_texts_pl();
std::span<const UiText> ui_texts_tr();

}  // namespace detail

}  // namespace corvane::gui
