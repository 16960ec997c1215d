#pragma once

#include <QString>
#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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

// A named value for a template placeholder: {n}, {price:.2f}, ... Any whole number (counts,
// sizes, ids) goes in as an integer, any real as a double, text as text; a flag has no text
// form and is refused at compile time.
class TValue {
 public:
  using Value = std::variant<long long, double, QString>;

  template <std::integral I>
  requires(!std::same_as<I, bool>) TValue(I n) : value_(whole(n)) {}
  TValue(double x) : value_(x) {}
  TValue(float x) : value_(static_cast<double>(x)) {}
  TValue(QString text) : value_(std::move(text)) {}
  TValue(const char* text) : value_(QString::fromUtf8(text)) {}
  TValue(std::string_view text)
      : value_(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))) {}
  TValue(const std::string& text) : TValue(std::string_view(text)) {}
  TValue(bool) = delete;

  const Value& value() const { return value_; }

 private:
  template <std::integral I>
  static Value whole(I n) {
    if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(long long)) {
      if (n > static_cast<I>(std::numeric_limits<long long>::max()))
        return QString::number(static_cast<qulonglong>(n));
    }
    return static_cast<long long>(n);
  }

  Value value_;
};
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
