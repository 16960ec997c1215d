#include "gui/strings.h"

// Placeholder until the string table lands: every key shows as itself.
namespace corvane::gui {

namespace {
std::string_view g_lang = "en";
}

void set_lang(std::string_view lang) {
  g_lang = "en";
  for (auto l : SUPPORTED_LANGS)
    if (l == lang) g_lang = l;
}

std::string_view current_lang() {
  return g_lang;
}

QString T(std::string_view key, std::initializer_list<TArg>) {
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace corvane::gui
