#include "net/masking.h"

#include "config.h"

namespace corvane::net {

std::string mask_url(std::string_view text) {
  std::string out = config::redact(text);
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

}  // namespace corvane::net
