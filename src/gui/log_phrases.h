#pragma once

#include <QString>
#include <span>
#include <string>
#include <string_view>

namespace corvane::gui {

// One row of the log translation: a Russian piece of a bot log message and its English form.
struct LogPhrase {
  std::string_view ru;
  std::string_view en;
};

// The rows in the order they are applied: whole messages, then fragments, then single words,
// so a longer phrase is always replaced before a shorter one inside it.
std::span<const LogPhrase> _LOG_PHRASES();

// `line` with every row applied in order, each on the result of those before it; unchanged
// for ru. Safe to call from any thread.
std::string localize_log_line(std::string_view line, std::string_view lang);

// The same in the panel's interface language.
QString _localize_log_line(const QString& line);

}  // namespace corvane::gui
