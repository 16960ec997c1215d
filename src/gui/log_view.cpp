/*
 * Shows the tail of the newest bot log in a card, coloured by level and translated into the
 * interface language. A single-shot timer calls refresh, which runs read_log_snapshot on a pool
 * thread through the watcher; finding the file, reading the tail, splitting lines and translating
 * all happen there. When a read finishes, apply redraws the box only if the raw text changed,
 * keeping the scroll position. The timer restarts only after that, so reads never overlap, and a
 * refresh asked for during a read is kept in again_ and run straight after.
 */
#include "gui/log_view.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <fstream>
#include <system_error>

#include "gui/log_phrases.h"
#include "gui/palette.h"
#include "gui/strings.h"
#include "utils/program_dir.h"

namespace corvane::gui {

namespace fs = std::filesystem;

namespace {

constexpr const char* LOG_FILL = "#0a0c10";
constexpr const char* LOG_TEXT = "#cfd4da";

// Returns the index into LEVEL_COLORS by exact name, or -1 for an unknown name.
int level_index(QStringView name) {
  for (std::size_t i = 0; i < LEVEL_COLORS.size(); ++i)
    if (name == QLatin1String(LEVEL_COLORS[i].first.data(), LEVEL_COLORS[i].first.size()))
      return static_cast<int>(i);
  return -1;
}

// Undecodable bytes are dropped, not replaced: a torn character at the start of the tail
// vanishes instead of showing as a box.
QString decode_dropping(const std::string& bytes) {
  QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  text.remove(QChar(QChar::ReplacementCharacter));
  return text;
}

}  // namespace

// A directory that cannot be opened gives none. An error while iterating stops the scan and keeps
// the best file found so far. A file whose type or time cannot be read is skipped. "bot_.log" (8
// characters) is the shortest name that qualifies.
std::optional<fs::path> _latest_log(const fs::path& logs_dir) {
  std::error_code ec;
  fs::directory_iterator it(logs_dir, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> best;
  fs::file_time_type best_time{};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (name.size() < 8 || !name.starts_with("bot_") || !name.ends_with(".log")) continue;
    if (!it->is_regular_file(ec)) continue;
    const auto t = fs::last_write_time(p, ec);
    if (ec) continue;
    // Newest modification wins; equal times go to the later name, so the choice is stable.
    if (!best || t > best_time || (t == best_time && p.filename() > best->filename())) {
      best = p;
      best_time = t;
    }
  }
  return best;
}

// Returns the last `lines` lines, but never more than the last max_bytes bytes. Gives none if the
// file cannot be opened or read, and an empty string for an empty file or for lines <= 0.
std::optional<std::string> read_log_tail(const fs::path& file, int lines, std::size_t max_bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  if (size == 0 || lines <= 0) return std::string();

  // The tail starts after the `lines`-th newline before the last byte (a newline ending the
  // file ends the last line, it does not start another).
  constexpr std::streamoff kChunk = 64 * 1024;
  const std::streamoff limit =
      std::min<std::streamoff>(size, static_cast<std::streamoff>(max_bytes));
  std::string tail;
  std::streamoff pos = size;
  std::streamoff start = size - limit;
  int found = 0;
  bool done = false;
  std::string chunk;
  while (pos > size - limit && !done) {
    const std::streamoff n = std::min(kChunk, pos - (size - limit));
    pos -= n;
    chunk.resize(static_cast<std::size_t>(n));
    in.seekg(pos);
    if (!in.read(chunk.data(), n)) return std::nullopt;
    for (std::streamoff i = n - 1; i >= 0; --i) {
      if (pos + i == size - 1) continue;
      if (chunk[static_cast<std::size_t>(i)] == '\n' && ++found == lines) {
        start = pos + i + 1;
        done = true;
        break;
      }
    }
    // Chunks are read from the end backwards and each is prepended, so tail always begins at pos.
    // When max_bytes runs out before enough newlines are found, start stays at size - limit and
    // the tail may begin mid-line or mid-character.
    tail.insert(0, chunk);
  }
  // start - pos is the offset of the tail's first byte within the bytes read.
  return tail.substr(static_cast<std::size_t>(start - pos));
}

LogSnapshot read_log_snapshot(const fs::path& logs_dir, std::string_view lang,
                              const QString& shown) {
  LogSnapshot snap;
  const auto file = _latest_log(logs_dir);
  if (!file) return snap;
  const auto bytes = read_log_tail(*file);
  if (!bytes) return snap;
  snap.found = true;
  snap.raw = decode_dropping(*bytes);
  // Unchanged text skips splitting and translation. apply then finds raw equal to its cache and
  // leaves the box as it is.
  if (snap.raw == shown) return snap;
  // Lines before the first one with a known level count as INFO.
  int level = level_index(u"INFO");
  qsizetype from = 0;
  while (from < snap.raw.size()) {
    qsizetype end = snap.raw.indexOf(QChar('\n'), from);
    // Each slice keeps its newline; only the last line may lack one.
    end = end < 0 ? snap.raw.size() : end + 1;
    const QStringView raw = QStringView(snap.raw).sliced(from, end - from);
    from = end;
    // The level is the second "|" field of the raw line; lines without one (continuations,
    // tracebacks) keep the level of the line above.
    const auto parts = raw.split(u'|');
    if (parts.size() >= 3)
      if (const int found = level_index(parts[1].trimmed()); found >= 0) level = found;
    const std::string line = localize_log_line(raw.toString().toStdString(), lang);
    snap.lines.push_back({QString::fromStdString(line), level});
  }
  return snap;
}

LogView::LogView(fs::path logs_dir, QWidget* parent)
    : QWidget(parent), logs_dir_(std::move(logs_dir)) {
  setObjectName("logCard");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(8, 6, 8, 10);
  auto* card = new QFrame;
  card->setObjectName("logFrame");
  card->setStyleSheet(QString("QFrame#logFrame { background: %1; border: 1px solid %2; "
                              "border-radius: 16px; }")
                          .arg(CARD, HAIRLINE));
  outer->addWidget(card);
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // The heading is the same in every language.
  auto* head = new QHBoxLayout;
  head->setContentsMargins(14, 8, 14, 0);
  head->setSpacing(0);
  auto* dot = new QLabel(QString::fromUtf8("●"));
  dot->setStyleSheet(QString("color: %1; background: transparent; font-family: 'Segoe UI', "
                             "'Noto Sans', 'DejaVu Sans'; font-size: 10px;")
                         .arg(GREEN));
  auto* word = new QLabel("Log");
  word->setStyleSheet(QString("color: %1; background: transparent; font-family: 'Segoe UI', "
                              "'Noto Sans', 'DejaVu Sans'; font-size: 13px; font-weight: bold;")
                          .arg(GOLD));
  head->addWidget(dot);
  head->addSpacing(6);
  head->addWidget(word);
  head->addStretch(1);
  col->addLayout(head);

  box_ = new QPlainTextEdit;
  box_->setObjectName("logBox");
  box_->setReadOnly(true);
  box_->setMinimumHeight(260);
  box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box_->setStyleSheet(QString("QPlainTextEdit#logBox { background: %1; color: %2; border: none; "
                              "border-radius: 10px; padding: 6px; font-family: 'Consolas', "
                              "'DejaVu Sans Mono', 'Noto Color Emoji', monospace; "
                              "font-size: 11pt; selection-background-color: %3; "
                              "selection-color: %4; }")
                          .arg(LOG_FILL, LOG_TEXT, GOLD, ON_GOLD));
  auto* box_row = new QVBoxLayout;
  box_row->setContentsMargins(12, 10, 12, 10);
  box_row->addWidget(box_);
  col->addLayout(box_row, 1);

  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &LogView::refresh);
  // The watcher belongs to this widget: a read that returns after the card is gone is dropped.
  connect(&watcher_, &QFutureWatcher<LogSnapshot>::finished, this, [this] {
    apply(watcher_.result());
    // A refresh requested during the read starts a new read at once, and the timer waits until
    // that read ends.
    if (again_) {
      again_ = false;
      start_read();
      return;
    }
    // The next read is timed from the end of this one, not from its start.
    timer_.start(LOG_REFRESH_MS);
  });
}

void LogView::refresh() {
  // Only one read runs at a time; a second request is remembered rather than dropped.
  if (watcher_.isRunning()) {
    again_ = true;
    return;
  }
  start_read();
}

void LogView::start_read() {
  // Stopping the timer keeps a timeout that is already pending from queueing one more read right
  // after this one.
  timer_.stop();
  const std::string lang(current_lang());
  watcher_.setFuture(QtConcurrent::run(
      [dir = logs_dir_, lang, shown = log_cache_] { return read_log_snapshot(dir, lang, shown); }));
}

void LogView::apply(const LogSnapshot& snap) {
  if (snap.found && snap.raw != log_cache_) {
    log_cache_ = snap.raw;
    QScrollBar* sb = box_->verticalScrollBar();
    // The position is kept as a fraction of the whole content (maximum + pageStep, at least 1). A
    // view within 0.1 % of the end follows the new end; otherwise the same fraction is restored.
    // For example, value 400, maximum 900 and page 100 give top 0.4, which is not at the end.
    const double span = std::max(1, sb->maximum() + sb->pageStep());
    const double top = sb->value() / span;
    const bool at_end = (sb->value() + sb->pageStep()) / span >= 0.999;

    box_->clear();
    QTextCursor cur(box_->document());
    cur.beginEditBlock();
    QTextCharFormat formats[LEVEL_COLORS.size()];
    for (std::size_t i = 0; i < LEVEL_COLORS.size(); ++i)
      formats[i].setForeground(QColor(LEVEL_COLORS[i].second));
    bool first = true;
    for (const auto& line : snap.lines) {
      QString text = line.text;
      // Line endings are stripped, and insertBlock goes between lines, so no empty block follows
      // the last line.
      if (text.endsWith('\n')) text.chop(1);
      if (text.endsWith('\r')) text.chop(1);
      if (!first) cur.insertBlock();
      first = false;
      cur.insertText(text, formats[line.level]);
    }
    cur.endEditBlock();
    if (at_end)
      sb->setValue(sb->maximum());
    else
      sb->setValue(static_cast<int>(top * (sb->maximum() + sb->pageStep()) + 0.5));
  }
  // refreshed is emitted after every read, whether or not the text changed.
  emit refreshed();
}

LogView* _build_log(QWidget* parent, std::optional<fs::path> logs_dir) {
  // Without a directory given, the log is read from "logs" under the program directory. The view
  // is added to the parent's layout only when that layout is a box layout.
  auto* view = new LogView(logs_dir ? *logs_dir : utils::program_directory() / "logs", parent);
  if (parent != nullptr)
    if (auto* layout = qobject_cast<QBoxLayout*>(parent->layout())) layout->addWidget(view, 1);
  return view;
}

void _refresh_log(QWidget* log_view) {
  // Does nothing for a widget that is not a LogView.
  if (auto* view = qobject_cast<LogView*>(log_view)) view->refresh();
}

}  // namespace corvane::gui
