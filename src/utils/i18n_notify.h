#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::utils {

class Settings;

// The languages of the Telegram messages, in the order the panel offers them.
inline constexpr std::array<std::string_view, 7> LANGS{"ru", "en", "uk", "es", "pt", "pl", "tr"};
// Used for a missing, unknown or unreadable LANG, and for texts a language lacks.
inline constexpr std::string_view FALLBACK_LANG = "en";

// One placeholder value. Text goes in as it is: no HTML escaping, so a caller that passes
// outside text (item names, error messages) into an HTML message escapes it first. Whole
// numbers are written in plain decimal, reals in their shortest exact form ("12.0", "3.14");
// amounts whose form matters are passed as ready-made text.
class NotifyValue {
 public:
  using Value = std::variant<std::string, long long, double>;

  NotifyValue(std::string text) : value_(std::move(text)) {}
  NotifyValue(std::string_view text) : value_(std::string(text)) {}
  NotifyValue(const char* text) : value_(std::string(text)) {}
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) NotifyValue(I number)
      : value_(whole(number)) {}
  NotifyValue(double number) : value_(number) {}
  // A flag has no agreed text form in a message; say what it means instead.
  NotifyValue(bool) = delete;

  const Value& value() const { return value_; }
  std::string text() const;

 private:
  template <std::integral I>
  static Value whole(I number) {
    if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(long long)) {
      if (number > static_cast<I>(std::numeric_limits<long long>::max()))
        return std::to_string(number);
    }
    return static_cast<long long>(number);
  }

  Value value_;
};

using NotifyValues = std::vector<std::pair<std::string, NotifyValue>>;

// The language of the messages: the setting LANG when it is one of LANGS, otherwise English
// (also without a store). Read at every call, so a language chosen in the panel applies as
// soon as the bot process has reloaded its settings.
std::string_view _lang(const Settings* settings);

// Message `key` in the language of `settings`, each {name} replaced by the value of that
// name. Falls back to the English text, then to the key itself. Without values the template
// comes back as it is; when a placeholder has no value or the braces are malformed the
// template comes back unformatted rather than failing. Values nobody asks for are ignored.
// "{{" and "}}" stand for literal braces when values are given.
std::string t(const Settings* settings, std::string_view key, const NotifyValues& values = {});

// The same in an explicit language; an unknown code means English.
std::string t_in(std::string_view lang, std::string_view key, const NotifyValues& values = {});

// Every key of the catalogue, English order.
std::span<const std::string_view> notify_keys();

// The catalogue's own text for one language, without fallback; empty when it has none.
std::string_view catalogue_text(std::string_view key, std::string_view lang);

namespace detail {

struct NotifyText {
  std::string_view key;
  std::string_view text;
};

// One table per language, each in its own file; texts shared by all languages live beside
// the lookup.
std::span<const NotifyText> notify_texts_ru();
std::span<const NotifyText> notify_texts_en();
std::span<const NotifyText> notify_texts_uk();
std::span<const NotifyText> notify_texts_es();
std::span<const NotifyText> notify_texts_pt();
std::span<const NotifyText> notify_texts_pl();
std::span<const NotifyText> notify_texts_tr();

}  // namespace detail

}  // namespace corvane::utils
