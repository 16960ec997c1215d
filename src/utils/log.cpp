/*
 * Turns each log call into one formatted line and hands it to registered sinks. write stamps the
 * wall time, derives "module:function:line" from the source location and escapes control
 * characters. It then, under the registry mutex, passes the same line to each sink whose own level
 * the record meets. The registry caches the lowest sink level in an atomic, so enabled() can
 * reject a record before any formatting, without taking the lock. DailyFileSink keeps one
 * append-only file per local day, opens a new one when the day changes or 24 hours pass, retries
 * failed opens at most once a minute, and prunes old files after each successful open.
 */
#include "utils/log.h"

#include <fcntl.h>
#include <fmt/chrono.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <system_error>
#include <utility>
#include <vector>

#include "utils/fileio.h"
#include "utils/text.h"

namespace corvane::log {

namespace fs = std::filesystem;

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Success:
      return "SUCCESS";
    case Level::Warning:
      return "WARNING";
    case Level::Error:
      return "ERROR";
    case Level::Critical:
      return "CRITICAL";
  }
  // Reached only for a value outside the enumerators, for example one cast from an int.
  return "INFO";
}

namespace {

// localtime_r fills a tm owned by the caller rather than a shared static one.
std::tm local_tm(utils::TimePoint t) {
  std::time_t tt = utils::SysClock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

std::string local_day(utils::TimePoint t) {
  return fmt::format("{:%Y-%m-%d}", local_tm(t));
}

}  // namespace

std::string format_line(const Record& r) {
  // Milliseconds within the second. At 12.005 s this gives 5, which ":03d" prints as "005".
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.time.time_since_epoch()) % 1000;
  return fmt::format("{:%Y-%m-%d %H:%M:%S}.{:03d} | {:<8} | {} - {}", local_tm(r.time),
                     static_cast<int>(ms.count()), level_name(r.level), r.origin, r.message);
}

std::string origin_of(const std::source_location& loc) {
  std::string_view file = loc.file_name();
  std::string module;
  if (auto pos = file.rfind("/src/"); pos != std::string_view::npos) {
    module = std::string(file.substr(pos + 5));
  } else if (auto slash = file.rfind('/'); slash != std::string_view::npos) {
    module = std::string(file.substr(slash + 1));
  } else {
    module = std::string(file);
  }
  if (auto dot = module.rfind('.'); dot != std::string::npos) module.erase(dot);
  std::replace(module.begin(), module.end(), '/', '.');

  // GCC gives the whole signature; keep the bare function name.
  std::string_view fn = loc.function_name();
  if (auto paren = fn.find('('); paren != std::string_view::npos) fn = fn.substr(0, paren);
  // find_last_of takes the last ':' or space, which strips both the namespace qualifiers and the
  // return type.
  if (auto sep = fn.find_last_of(": "); sep != std::string_view::npos) fn = fn.substr(sep + 1);
  return fmt::format("{}:{}:{}", module, fn, loc.line());
}

// ---------------------------------------------------------------- DailyFileSink

DailyFileSink::DailyFileSink(fs::path dir, int retention_days, const utils::Clock& clock)
    : dir_(std::move(dir)), retention_days_(retention_days), clock_(clock) {}

DailyFileSink::~DailyFileSink() {
  if (file_) std::fclose(file_);
}

// Closes any open file first. The day and the open time are recorded even if the open then fails,
// and write still treats the sink as due because file_ stays null.
void DailyFileSink::open_for(utils::TimePoint t) {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  utils::create_private_dir(dir_);
  opened_day_ = local_day(t);
  opened_at_ = t;
  current_path_ = dir_ / fmt::format("bot_{}.log", opened_day_);
  // Neither the folder nor the file is followed when it is a link: a planted link must not
  // make the log write outside the program directory.
  const int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  int fd = -1;
  if (dir_fd >= 0) {
    fd = ::openat(dir_fd, current_path_.filename().c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    // errno is saved because close may overwrite it, and the failure report needs openat's error.
    const int err = errno;
    ::close(dir_fd);
    errno = err;
  }
  if (fd >= 0) {
    file_ = ::fdopen(fd, "ab");
    // fdopen owns the descriptor only on success; on failure it is closed here.
    if (!file_) ::close(fd);
  }
  if (!file_) {
    const int err = errno;
    // Said once per failure on stderr (the logger can't log about itself); the lines meanwhile
    // still reach stderr through its own sink.
    if (!next_try_) {
      std::fprintf(stderr,
                   "corvane: не удаётся открыть файл журнала %s: %s — новая попытка не чаще "
                   "раза в минуту\n",
                   current_path_.c_str(), std::generic_category().message(err).c_str());
    }
    // The monotonic reading is used, so changes to the wall clock do not shorten or stretch the
    // one-minute wait.
    next_try_ = clock_.mono_now() + std::chrono::minutes(1);
    return;
  }
  next_try_.reset();
  prune(t);
}

// Removes log files whose last change is older than retention_days × 24 h before now. With 7, that
// is 168 hours. Only names matching the daily pattern are touched, and the file just opened is
// never touched. The age comes from the file time, not from the date in the name. An iteration
// error stops the scan quietly, and a file whose time cannot be read is skipped.
void DailyFileSink::prune(utils::TimePoint now) {
  static const std::regex pattern(R"(bot_\d{4}-\d{2}-\d{2}\.log)");
  std::error_code ec;
  const auto limit = now - std::chrono::hours(24) * retention_days_;
  // The error_code overloads keep directory errors from throwing out of the logger.
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (!std::regex_match(name, pattern) || it->path() == current_path_) continue;
    std::error_code tec;
    auto mtime = fs::last_write_time(it->path(), tec);
    if (tec) continue;
    if (std::chrono::file_clock::to_sys(mtime) < limit) fs::remove(it->path(), tec);
  }
}

void DailyFileSink::write(const Record& record, const std::string& line) {
  // The 24-hour test also reopens when the local date string repeats, for example after the local
  // clock moves back.
  const bool due = !file_ || local_day(record.time) != opened_day_ ||
                   record.time - opened_at_ >= std::chrono::hours(24);
  // While a retry is pending, lines for this sink are dropped until the minute has passed.
  if (due && (!next_try_ || clock_.mono_now() >= *next_try_)) open_for(record.time);
  if (!file_) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  // The panel tails this file; every line must be visible at once.
  std::fflush(file_);
}

void DailyFileSink::flush() {
  if (file_) std::fflush(file_);
}

void StderrSink::write(const Record&, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

// ---------------------------------------------------------------- registry

namespace {

// id lets remove_sink find the entry; min_level filters records for this sink alone.
struct Entry {
  SinkId id;
  std::shared_ptr<Sink> sink;
  Level min_level;
};

// mu guards entries and next_id. min_enabled is read without the lock.
struct Registry {
  std::mutex mu;
  std::vector<Entry> entries;
  SinkId next_id = 1;
  // Critical + 1 (51) lies above every level, so with no sinks enabled() is false for all levels.
  std::atomic<int> min_enabled{static_cast<int>(Level::Critical) + 1};

  // Must run under mu after every change to entries. Sinks at Info (20) and Error (40) give a
  // threshold of 20.
  void recompute() {
    int m = static_cast<int>(Level::Critical) + 1;
    for (const auto& e : entries)
      m = std::min(m, static_cast<int>(e.min_level));
    min_enabled.store(m, std::memory_order_relaxed);
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

// Ids start at 1 and only grow, so a removed id is never handed out again.
SinkId add_sink(std::shared_ptr<Sink> sink, Level min_level) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  SinkId id = r.next_id++;
  r.entries.push_back({id, std::move(sink), min_level});
  r.recompute();
  return id;
}

// An unknown id removes nothing.
void remove_sink(SinkId id) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  std::erase_if(r.entries, [id](const Entry& e) { return e.id == id; });
  r.recompute();
}

void remove_all_sinks() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  // Each sink is flushed before the list is cleared, so buffered lines are written out before the
  // registry drops its references.
  for (auto& e : r.entries)
    e.sink->flush();
  r.entries.clear();
  r.recompute();
}

void flush() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  for (auto& e : r.entries)
    e.sink->flush();
}

// A relaxed load may briefly see the old threshold while sinks change. write still checks each
// sink's level, so a stale value only costs formatting or drops a record during that change.
bool enabled(Level level) {
  return static_cast<int>(level) >= registry().min_enabled.load(std::memory_order_relaxed);
}

void write(Level level, std::string message, const std::source_location& loc) {
  // The record and the line are built before the lock is taken, so formatting does not hold up
  // other threads.
  Record record{utils::SysClock::now(), level, origin_of(loc), utils::escape_control(message)};
  const std::string line = format_line(record);
  auto& r = registry();
  // One lock for all sinks keeps lines whole and in the same order everywhere.
  std::lock_guard lock(r.mu);
  for (auto& e : r.entries) {
    // Each sink receives only records at or above its own level, even when another sink lowered
    // min_enabled.
    if (static_cast<int>(level) >= static_cast<int>(e.min_level)) e.sink->write(record, line);
  }
}

}  // namespace corvane::log
