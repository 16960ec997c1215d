#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

#include "utils/clock.h"

namespace corvane::log {

enum class Level { Debug = 10, Info = 20, Success = 25, Warning = 30, Error = 40, Critical = 50 };

std::string_view level_name(Level level);

struct Record {
  utils::TimePoint time;
  Level level;
  std::string origin;  // "module:function:line"
  std::string message;
};

// "2026-12-16 06:05:44.123 | INFO     | bot.startup:main:42 - message" (local time).
std::string format_line(const Record& record);

// "utils.settings:load_settings:87" from a source location.
std::string origin_of(const std::source_location& loc);

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Record& record, const std::string& line) = 0;
  virtual void flush() {}
};

// logs/bot_YYYY-MM-DD.log: one file per day of use, appended to, old ones pruned. The folder
// and the files are the user's alone. A file that cannot be opened is tried again at most
// once a minute (`clock`'s monotonic reading), and the failure is told once on stderr.
class DailyFileSink final : public Sink {
 public:
  explicit DailyFileSink(std::filesystem::path dir, int retention_days = 7,
                         const utils::Clock& clock = utils::system_clock());
  ~DailyFileSink() override;
  void write(const Record& record, const std::string& line) override;
  void flush() override;
  std::filesystem::path current_path() const { return current_path_; }

 private:
  void open_for(utils::TimePoint t);
  void prune(utils::TimePoint now);

  std::filesystem::path dir_;
  int retention_days_;
  const utils::Clock& clock_;
  std::optional<utils::MonoTime> next_try_;  // set while the file cannot be opened
  std::FILE* file_ = nullptr;
  std::filesystem::path current_path_;
  std::string opened_day_;
  utils::TimePoint opened_at_{};
};

class StderrSink final : public Sink {
 public:
  void write(const Record& record, const std::string& line) override;
};

using SinkId = int;

// Process-wide registry: every sink receives the records at or above its level.
SinkId add_sink(std::shared_ptr<Sink> sink, Level min_level);
void remove_sink(SinkId id);
void remove_all_sinks();
void flush();

// Control characters of the message are escaped: outside text (a marketplace's error) must not
// start a line of its own.
void write(Level level, std::string message, const std::source_location& loc);
bool enabled(Level level);

// Carries the caller's location next to a checked format string.
template <typename... Args>
struct FormatWithLocation {
  fmt::format_string<Args...> fmt;
  std::source_location loc;
  template <typename S>
  consteval FormatWithLocation(const S& s, std::source_location l = std::source_location::current())
      : fmt(s), loc(l) {}
};

template <typename... Args>
using Fmt = FormatWithLocation<std::type_identity_t<Args>...>;

template <typename... Args>
void log(Level level, Fmt<Args...> f, Args&&... args) {
  if (!enabled(level)) return;
  write(level, fmt::format(f.fmt, std::forward<Args>(args)...), f.loc);
}

template <typename... Args>
void debug(Fmt<Args...> f, Args&&... args) {
  log<Args...>(Level::Debug, f, std::forward<Args>(args)...);
}
template <typename... Args>
void info(Fmt<Args...> f, Args&&... args) {
  log<Args...>(Level::Info, f, std::forward<Args>(args)...);
}
template <typename... Args>
void success(Fmt<Args...> f, Args&&... args) {
  log<Args...>(Level::Success, f, std::forward<Args>(args)...);
}
template <typename... Args>
void warning(Fmt<Args...> f, Args&&... args) {
  log<Args...>(Level::Warning, f, std::forward<Args>(args)...);
}
template <typename... Args>
void error(Fmt<Args...> f, Args&&... args) {
  log<Args...>(Level::Error, f, std::forward<Args>(args)...);
}
template <typename... Args>
void critical(Fmt<Args...> f, Args&&... args) {
  log<Args...>(Level::Critical, f, std::forward<Args>(args)...);
}

}  // namespace corvane::log
