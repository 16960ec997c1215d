#pragma once

#include <QFrame>
#include <QFutureWatcher>
#include <QString>
#include <QTimer>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QPlainTextEdit;

namespace corvane::gui {

// Text colour of each log level, in level order.
inline constexpr std::array<std::pair<std::string_view, const char*>, 6> LEVEL_COLORS = {{
    {"DEBUG", "#6a737d"},
    {"INFO", "#cfd4da"},
    {"SUCCESS", "#5cc46a"},
    {"WARNING", "#e0a13a"},
    {"ERROR", "#e0584c"},
    {"CRITICAL", "#ff5370"},
}};

inline constexpr int LOG_LINES = 200;
inline constexpr int LOG_REFRESH_MS = 2000;

// Among the bot_*.log files in `logs_dir`, the one written last; nothing when there is none
// (or no folder).
std::optional<std::filesystem::path> _latest_log(const std::filesystem::path& logs_dir);

// The last `lines` lines of `file` with their line ends, found by reading backwards from the
// end, so a large file costs no more than a small one. At most `max_bytes` are read, for a
// file whose lines never end. Nothing when the file cannot be read.
std::optional<std::string> read_log_tail(const std::filesystem::path& file, int lines = LOG_LINES,
                                         std::size_t max_bytes = 4u << 20);

// One shown line: its text (localised) and the index of its level in LEVEL_COLORS.
struct LogLine {
  QString text;
  int level = 1;
};

// What one refresh read: the raw tail (compared with what is shown) and its lines, ready to
// show. `found` is false when there was no log file to read.
struct LogSnapshot {
  bool found = false;
  QString raw;
  std::vector<LogLine> lines;
};

// Reads and prepares the newest log off the event thread: UTF-8 with undecodable bytes
// dropped, each line coloured by the level field of the last line that had one. When the raw
// text equals `shown`, the lines are left empty: nothing is to be redrawn.
LogSnapshot read_log_snapshot(const std::filesystem::path& logs_dir, std::string_view lang,
                              const QString& shown = {});

// The log card of the settings tab: the last lines of the bot's newest log, re-read every
// two seconds, coloured by level.
class LogView : public QWidget {
  Q_OBJECT

 public:
  LogView(std::filesystem::path logs_dir, QWidget* parent = nullptr);

  // One refresh: the file is read on a worker and shown when it is back; afterwards the next
  // refresh is due LOG_REFRESH_MS later, whatever happened. A call while a read is under way
  // makes one more read follow it.
  void refresh();

  QPlainTextEdit* box() const { return box_; }
  // The text of the last lines as last shown (_log_cache).
  const QString& log_cache() const { return log_cache_; }
  // Whether the next refresh is armed (or a read is under way).
  bool refresh_pending() const { return timer_.isActive() || watcher_.isRunning(); }

 signals:
  // A read came back and was applied (or found nothing to change).
  void refreshed();

 private:
  void start_read();
  void apply(const LogSnapshot& snap);

  std::filesystem::path logs_dir_;
  QPlainTextEdit* box_ = nullptr;
  QString log_cache_;
  QTimer timer_;
  QFutureWatcher<LogSnapshot> watcher_;
  bool again_ = false;
};

// Builds the log card into `parent` (added to its layout when it has a box layout) and returns
// it. `logs_dir` defaults to the program directory's logs folder.
LogView* _build_log(QWidget* parent, std::optional<std::filesystem::path> logs_dir = std::nullopt);

// Starts the refresh loop of a card made by _build_log; any other widget is ignored.
void _refresh_log(QWidget* log_view);

}  // namespace corvane::gui
