/*
 * Shared text helpers: ASCII trimming and case folding, Unicode lowercasing through utf8proc,
 * cutting and repairing UTF-8 by characters, escaping control characters, filling "{name}"
 * templates and strict number parsing. Most helpers take a string_view and return a new string;
 * trim_ascii returns a view into its argument, so that view must not outlive the text. Invalid
 * UTF-8 is kept byte by byte in lower_into and replaced in valid_utf8.
 */
#include "utils/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace corvane::utils {

namespace {

constexpr std::string_view kAsciiSpace = " \t\r\n\f\v";

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lower_char(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void append_utf8(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// The numeric part of `text`: trimmed, one leading "+" dropped; nothing when that leaves a
// second sign or nothing at all.
std::optional<std::string_view> numeric_part(std::string_view text) {
  text = trim_ascii(text);
  // std::from_chars accepts no '+', so one is removed here; "+-5" and "++5" are refused, while
  // "-5" stays for from_chars to read.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

bool is_placeholder_name(std::string_view name) {
  auto word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  // A placeholder name is an identifier: a letter or underscore, then letters, digits or
  // underscores.
  if (name.empty() || !word(name.front())) return false;
  for (char c : name)
    if (!word(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace

std::string_view trim_ascii(std::string_view s) {
  auto b = s.find_first_not_of(kAsciiSpace);
  // All-space or empty input gives an empty view.
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(kAsciiSpace);
  return s.substr(b, e - b + 1);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower_char);
  return out;
}

void lower_into(std::string& out, std::string_view text) {
  out.clear();
  out.reserve(text.size());
  // Pure ASCII takes the byte-wise path; other text is lowered one code point at a time by
  // utf8proc.
  if (is_ascii(text)) {
    for (char c : text)
      out.push_back(lower_char(c));
    return;
  }
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {  // not UTF-8: keep the byte as it is
      out.push_back(static_cast<char>(*p));
      ++p;
      --left;
      continue;
    }
    append_utf8(out, utf8proc_tolower(cp));
    p += n;
    left -= n;
  }
}

std::string to_lower(std::string_view text) {
  std::string out;
  lower_into(out, text);
  return out;
}

bool icontains_ascii(std::string_view hay, std::string_view needle) {
  // An empty needle is found in any text; only ASCII letters are folded.
  if (needle.empty()) return true;
  if (hay.size() < needle.size()) return false;
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return lower_char(a) == lower_char(b); }) != hay.end();
}

std::string first_chars(std::string_view text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Every byte that is not a continuation byte starts a character, and the cut falls at the
    // start of character n+1. For "héllo" with n = 2 the cut falls before the first "l", giving
    // "hé"; n = 0 gives "".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == n)
      return std::string(text.substr(0, i));
  }
  return std::string(text);
}

std::string shorten(std::string_view text, size_t n) {
  std::string head = first_chars(text, n);
  // Text that fits is returned whole; otherwise n - 3 characters and "..." make n in all, so
  // "abcdefgh" with n = 5 gives "ab...". Below 3 there is no room for the dots.
  if (head.size() == text.size() || n < 3) return head;
  return first_chars(text, n - 3) + "...";
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(p, left, &cp);
    // Each byte that starts no valid sequence becomes one U+FFFD, whose UTF-8 bytes are appended
    // below.
    if (n <= 0) {
      out += "\xEF\xBF\xBD";
      ++p;
      --left;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    p += n;
    left -= n;
  }
  return out;
}

std::string escape_control(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      // Other C0 controls and DEL become \x with two hex digits, such as \x1b.
      out += fmt::format("\\x{:02x}", c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 controls (U+0080..U+009F), NEL among them.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // Line and paragraph separators end a line in some viewers.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::optional<std::string> fill_template(std::string_view tmpl, const PlaceholderValue& value) {
  std::string out;
  out.reserve(tmpl.size() + 64);
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const std::size_t brace = tmpl.find_first_of("{}", i);
    if (brace == std::string_view::npos) {
      out.append(tmpl.substr(i));
      break;
    }
    out.append(tmpl.substr(i, brace - i));
    // A doubled brace is a literal one: "{{" gives "{" and "}}" gives "}", so "{a}{{b}}" with a =
    // 1 gives "1{b}".
    if (brace + 1 < tmpl.size() && tmpl[brace + 1] == tmpl[brace]) {
      out.push_back(tmpl[brace]);
      i = brace + 2;
      continue;
    }
    // A lone '}', an unclosed '{', a bad name or a value the callback refuses makes the whole fill
    // fail with nothing.
    if (tmpl[brace] == '}') return std::nullopt;
    const std::size_t close = tmpl.find('}', brace + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view field = tmpl.substr(brace + 1, close - brace - 1);
    const std::size_t colon = field.find(':');
    const std::string_view name = field.substr(0, colon);
    std::optional<std::string_view> spec;
    // The part after the first ':' goes to the callback as a format spec: "{p:.1f}" gives name "p"
    // and spec ".1f".
    if (colon != std::string_view::npos) spec = field.substr(colon + 1);
    if (!is_placeholder_name(name)) return std::nullopt;
    auto text = value(name, spec);
    if (!text) return std::nullopt;
    out.append(*text);
    i = close + 1;
  }
  return out;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  // The search resumes after the inserted text, so a replacement that contains what it replaces
  // cannot loop: "a" to "aa" in "a" gives "aa".
  for (size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += with.size()) {
    text.replace(pos, what.size(), with);
  }
}

std::string without_trailing_slashes(std::string_view url) {
  // Spaces are trimmed first, so "host/ " loses its slash too.
  std::string out(trim_ascii(url));
  while (!out.empty() && out.back() == '/')
    out.pop_back();
  return out;
}

std::optional<double> number_from_text(std::string_view text) {
  auto part = numeric_part(text);
  if (!part) return std::nullopt;
  double out = 0.0;
  auto [ptr, ec] = std::from_chars(part->data(), part->data() + part->size(), out);
  // from_chars fails on out-of-range values, and the finiteness test also refuses "inf" and "nan",
  // which from_chars would read.
  if (ec != std::errc() || ptr != part->data() + part->size() || !std::isfinite(out))
    return std::nullopt;
  return out;
}

std::optional<int> int_from_text(std::string_view text) {
  auto part = numeric_part(text);
  if (!part) return std::nullopt;
  int out = 0;
  auto [ptr, ec] = std::from_chars(part->data(), part->data() + part->size(), out);
  // "3000000000" is out of int range and gives nothing; "1.5" stops at the point and is refused
  // for not reaching the end.
  if (ec != std::errc() || ptr != part->data() + part->size()) return std::nullopt;
  return out;
}

}  // namespace corvane::utils
