#pragma once

#include <QString>
#include <array>
#include <initializer_list>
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

}  // namespace corvane::gui
