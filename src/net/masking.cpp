/*
 * Masks credentials in text meant for logs and error messages, in layers: redact hides the value
 * after key=, api= or token=, mask_url adds a bot token in a "/bot<digits>:..." segment, and
 * mask_secrets replaces whole known secret values before calling mask_url. The secret-list
 * mask_then_cut routes through mask_secrets, so text is masked before it is cut.
 */
#include "net/masking.h"

#include <array>
#include <cctype>

#include "utils/text.h"

namespace corvane::net {

std::string redact(std::string_view text) {
  static constexpr std::array<std::string_view, 3> words{"key=", "api=", "token="};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  // Scans left to right; the first marker that matches at a position is copied as written, and its
  // value, up to '&', a quote or whitespace, becomes ***: "a?KEY=abc&b=1" gives "a?KEY=***&b=1",
  // and an empty value stays empty.
  while (i < text.size()) {
    bool masked = false;
    for (auto w : words) {
      if (i + w.size() <= text.size() && utils::icontains_ascii(text.substr(i, w.size()), w)) {
        size_t j = i + w.size();
        while (j < text.size() && text[j] != '&' && text[j] != '\'' && text[j] != '"' &&
               !std::isspace(static_cast<unsigned char>(text[j]))) {
          ++j;
        }
        out.append(text.substr(i, w.size()));
        if (j > i + w.size()) out.append("***");
        i = j;
        masked = true;
        break;
      }
    }
    if (!masked) out.push_back(text[i++]);
  }
  return out;
}

std::string mask_url(std::string_view text) {
  std::string out = redact(text);
  // Bot tokens look like "123456:AA..."; the digits-colon shape keeps ordinary "/bot" words intact.
  size_t pos = 0;
  while ((pos = out.find("/bot", pos)) != std::string::npos) {
    size_t start = pos + 4;
    size_t i = start;
    while (i < out.size() && out[i] >= '0' && out[i] <= '9')
      ++i;
    if (i == start || i >= out.size() || out[i] != ':') {
      pos = start;
      continue;
    }
    size_t end = out.find_first_of("/?# \t\r\n'\"", i);
    if (end == std::string::npos) end = out.size();
    out.replace(start, end - start, "***");
    pos = start + 3;
  }
  return out;
}

std::string mask_secrets(std::string_view text, std::initializer_list<std::string_view> secrets) {
  // Whole values first: masking the query could cut one in half and leave the rest readable.
  std::string out(text);
  for (std::string_view secret : secrets) {
    if (secret.size() >= MIN_MASKED_SECRET) utils::replace_all(out, secret, "***");
  }
  return mask_url(out);
}

std::string mask_then_cut(std::string_view text, size_t n,
                          std::initializer_list<std::string_view> secrets, Cut cut) {
  return mask_then_cut(
      text, n, [&](std::string_view t) { return mask_secrets(t, secrets); }, cut);
}

}  // namespace corvane::net
