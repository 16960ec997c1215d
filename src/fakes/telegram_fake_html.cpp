// The Bot API's HTML parse mode as the fake checks it.
#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "fakes/telegram_fake.h"

namespace corvane::fakes {

namespace {

// ASCII-only and locale-independent, so a non-ASCII byte ends a tag or attribute name.
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Encodes one code point as 1 to 4 UTF-8 bytes, e.g. 0xE9 becomes C3 A9. Its only caller passes 1
// to 0x10FFFF, excluding surrogates.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the entity at html[i] == '&' into `out` and moves `i` past it; false when it is
// not one the Bot API knows.
bool decode_entity(std::string_view html, size_t& i, std::string& out) {
  const size_t semi = html.find(';', i);
  // The name between '&' and ';' is at most 9 characters, so "&#x10FFFF;" fits, but a stray '&'
  // whose nearest ';' is far away fails.
  if (semi == std::string_view::npos || semi - i > 10) return false;
  const std::string_view name = html.substr(i + 1, semi - i - 1);
  static constexpr std::array<std::pair<std::string_view, char>, 4> kNamed{
      {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}}};
  for (const auto& [n, c] : kNamed) {
    if (name == n) {
      out += c;
      i = semi + 1;
      return true;
    }
  }
  // Example: "&#65;" and "&#x41;" both append 'A'. The value is checked against 0x10FFFF after
  // each digit, so it cannot overflow, and 0 and surrogates are refused.
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return false;
  char32_t cp = 0;
  for (char c : digits) {
    int d = -1;
    if (is_digit(c))
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0) return false;
    cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(d);
    if (cp > 0x10FFFF) return false;
  }
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  append_utf8(out, cp);
  i = semi + 1;
  return true;
}

std::string reserved(char c, const char* entity, size_t at) {
  return fmt::format("Character '{}' is reserved, use \"{}\" instead (byte offset {})", c, entity,
                     at);
}

struct Tag {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// Reads the start tag at html[i] == '<'; `i` ends past its '>'.
std::string read_start_tag(std::string_view html, size_t& i, Tag& tag) {
  // Tag and attribute names are lowercased, and attribute names may also contain '_'. An attribute
  // without '=' gets an empty value, and a value may be double-quoted, single-quoted, or unquoted
  // up to a space or '>'.
  const size_t start = i;
  ++i;
  while (i < html.size() && (is_letter(html[i]) || is_digit(html[i]) || html[i] == '-'))
    tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[i++])));
  for (;;) {
    while (i < html.size() && is_space(html[i]))
      ++i;
    if (i >= html.size()) return fmt::format("Unclosed start tag at byte offset {}", start);
    if (html[i] == '>') {
      ++i;
      return {};
    }
    std::string name;
    while (i < html.size() &&
           (is_letter(html[i]) || is_digit(html[i]) || html[i] == '-' || html[i] == '_'))
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[i++])));
    if (name.empty())
      return fmt::format("Unexpected character in start tag at byte offset {}", start);
    while (i < html.size() && is_space(html[i]))
      ++i;
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i]))
        ++i;
      if (i >= html.size()) return fmt::format("Unclosed start tag at byte offset {}", start);
      const char quote = html[i];
      const bool quoted = quote == '"' || quote == '\'';
      if (quoted) ++i;
      while (i < html.size() &&
             (quoted ? html[i] != quote : !is_space(html[i]) && html[i] != '>')) {
        if (html[i] == '&') {
          // decode_entity leaves i at the '&' on failure, so this offset is that of the bad '&' in
          // the value, not of the tag.
          if (!decode_entity(html, i, value)) return reserved('&', "&amp;", i);
        } else {
          value += html[i++];
        }
      }
      if (quoted) {
        if (i >= html.size()) return fmt::format("Unclosed start tag at byte offset {}", start);
        ++i;
      }
    }
    tag.attributes.emplace_back(std::move(name), std::move(value));
  }
}

// Empty when the Bot API accepts `tag` here; `open` are the tags around it.
std::string check_tag(const Tag& tag, const std::vector<std::string>& open, size_t at) {
  // Only tag "a" needs a non-empty href, "span" needs class tg-spoiler, "code" may carry a
  // "language-" class only directly inside pre, and "blockquote" allows "expandable"; all other
  // tags take no attributes. A duplicated attribute is judged by its first occurrence.
  static const std::array<std::string_view, 15> kTags{
      "b",   "strong", "i",    "em",         "u",    "ins", "s",         "strike",
      "del", "a",      "code", "tg-spoiler", "span", "pre", "blockquote"};
  if (std::find(kTags.begin(), kTags.end(), tag.name) == kTags.end())
    return fmt::format("Unsupported start tag \"{}\" at byte offset {}", tag.name, at);
  auto attribute = [&](std::string_view name) -> const std::string* {
    for (const auto& [n, v] : tag.attributes)
      if (n == name) return &v;
    return nullptr;
  };
  std::vector<std::string_view> allowed;
  if (tag.name == "a") {
    const std::string* href = attribute("href");
    if (href == nullptr || href->empty())
      return fmt::format("Tag \"a\" must have a non-empty attribute \"href\" at byte offset {}",
                         at);
    allowed = {"href"};
  } else if (tag.name == "span") {
    const std::string* cls = attribute("class");
    if (cls == nullptr || *cls != "tg-spoiler")
      return fmt::format("Tag \"span\" must have class \"tg-spoiler\" at byte offset {}", at);
    allowed = {"class"};
  } else if (tag.name == "code") {
    if (const std::string* cls = attribute("class")) {
      if (open.empty() || open.back() != "pre" || !cls->starts_with("language-"))
        return fmt::format("A language can be given only to code inside pre (byte offset {})", at);
    }
    allowed = {"class"};
  } else if (tag.name == "blockquote") {
    allowed = {"expandable"};
  }
  for (const auto& [n, v] : tag.attributes)
    if (std::find(allowed.begin(), allowed.end(), n) == allowed.end())
      return fmt::format("Unsupported attribute \"{}\" of tag \"{}\" at byte offset {}", n,
                         tag.name, at);
  return {};
}

}  // namespace

FakeTelegram::Parsed FakeTelegram::parse_html(std::string_view html) {
  // A single left-to-right pass: `open` is a stack of tag names, and p.text collects decoded text
  // outside tags. fail clears the text and returns a copy of p with the prefixed error.
  Parsed p;
  std::vector<std::string> open;
  size_t i = 0;
  auto fail = [&p](std::string why) {
    p.text.clear();
    p.error = "can't parse entities: " + std::move(why);
    return p;
  };
  while (i < html.size()) {
    const char c = html[i];
    if (c == '&') {
      const size_t at = i;
      if (!decode_entity(html, i, p.text)) return fail(reserved('&', "&amp;", at));
    } else if (c == '>') {
      return fail(reserved('>', "&gt;", i));
    } else if (c == '<' && i + 1 < html.size() && html[i + 1] == '/') {
      const size_t at = i;
      i += 2;
      std::string name;
      // Whitespace is allowed before '>', so "</b >" closes b. The name must match the innermost
      // open tag.
      while (i < html.size() && (is_letter(html[i]) || is_digit(html[i]) || html[i] == '-'))
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[i++])));
      while (i < html.size() && is_space(html[i]))
        ++i;
      if (name.empty() || i >= html.size() || html[i] != '>')
        return fail(fmt::format("Unclosed end tag at byte offset {}", at));
      ++i;
      if (open.empty()) return fail(fmt::format("Unexpected end tag at byte offset {}", at));
      if (open.back() != name)
        return fail(
            fmt::format("Unmatched end tag at byte offset {}, expected \"</{}>\", found "
                        "\"</{}>\"",
                        at, open.back(), name));
      open.pop_back();
    } else if (c == '<') {
      const size_t at = i;
      // A '<' not followed by a letter counts as text and is refused, e.g. "a < b" or "<1>".
      if (i + 1 >= html.size() || !is_letter(html[i + 1])) return fail(reserved('<', "&lt;", at));
      Tag tag;
      if (auto why = read_start_tag(html, i, tag); !why.empty()) return fail(why);
      if (auto why = check_tag(tag, open, at); !why.empty()) return fail(why);
      open.push_back(tag.name);
    } else {
      p.text += c;
      ++i;
    }
  }
  if (!open.empty())
    return fail(fmt::format("Can't find end tag corresponding to start tag \"{}\"", open.back()));
  return p;
}

size_t FakeTelegram::utf16_length(std::string_view text) {
  // Counts every byte except UTF-8 continuation bytes, and lead bytes of 4-byte sequences count 2
  // for a surrogate pair. Example: "abc" gives 3, "é" gives 1, and a 4-byte emoji gives 2.
  size_t n = 0;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) == 0x80) continue;
    n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

}  // namespace corvane::fakes
