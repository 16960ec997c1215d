/*
 * Models and delegates for the history tab's two card lists: trades and balance snapshots. Each
 * model holds a plain vector of prepared rows. `set_rows` swaps that vector in whole, inside a
 * model reset, and `data` hands out one field per role. The delegates read those roles back and
 * paint one rounded card per row, using fonts built on first use and kept in function-local
 * statics. `snapshot_rows` turns stored snapshots into rows, comparing each with the next entry of
 * the vector. `card_list` builds the view that joins a model to its delegate.
 */
#include "gui/history_list.h"

#include <QFontMetrics>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "gui/palette.h"
#include "gui/style.h"

namespace corvane::gui {

namespace {

// Fills `r` as a rounded rectangle with a 10 px corner radius; both paint methods switch on
// antialiasing before calling it.
void card(QPainter* p, const QRect& r) {
  QPainterPath path;
  path.addRoundedRect(QRectF(r), 10, 10);
  p->fillPath(path, QColor(CARD));
}

// The advance width of `s`; the paint methods pass this, plus one pixel, as the box width for
// texts they mean to show whole.
int text_width(const QFont& f, const QString& s) {
  return QFontMetrics(f).horizontalAdvance(s);
}

// Text at (x, baseline-free top y) in one colour, cut with an ellipsis to `width`.
void text(QPainter* p, const QFont& f, const char* colour, int x, int y, int width, int height,
          const QString& s, Qt::Alignment align = Qt::AlignLeft) {
  p->setFont(f);
  p->setPen(QColor(colour));
  // The width goes below 0 when the status and badge leave no room for the name, so it is clamped
  // before eliding.
  const QString shown = QFontMetrics(f).elidedText(s, Qt::ElideRight, std::max(width, 0));
  p->drawText(QRect(x, y, width, height), static_cast<int>(align | Qt::AlignVCenter), shown);
}

}  // namespace

// ------------------------------------------------------------------ trades

void HistoryListModel::set_rows(std::vector<HistRow> rows) {
  // A full reset makes the view query every row again; the vector is taken by value and moved in,
  // not copied.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid or out-of-range rows, such as an index held from before the last reset.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const HistRow& r = rows_[static_cast<size_t>(index.row())];
  // Null palette pointers on a row become an empty text rather than being read.
  const auto colour = [](const char* c) { return c ? QString::fromLatin1(c) : QString(); };
  switch (role) {
    case Qt::DisplayRole:
      return r.name;
    case CategoryRole:
      // `category` is a string_view, which need not end in a null, so it is copied with its
      // explicit length.
      return QString::fromLatin1(r.category.data(), static_cast<qsizetype>(r.category.size()));
    case StatusRole:
      return r.status;
    case StatusColourRole:
      return colour(r.status_colour);
    case BadgeRole:
      return r.badge;
    case BadgeColourRole:
      return colour(r.badge_colour);
    case DetailRole:
      return r.detail;
    case ProfitRole:
      return r.profit;
    case ProfitColourRole:
      return colour(r.profit_colour);
    default:
      return {};
  }
}

namespace {

// Fonts of a trade card, made once: building fonts per painted row would dominate a repaint.
struct TradeFonts {
  // `head` is the tallest of the three head fonts, so name, status and badge share one line box;
  // `foot` does the same for detail and profit.
  QFont name = ui_font(12, true);
  QFont status = ui_font(11, true);
  QFont badge = ui_font(10, true);
  QFont detail = mono_font(10);
  QFont profit = mono_font(12, true);
  int head = std::max(
      {QFontMetrics(name).height(), QFontMetrics(status).height(), QFontMetrics(badge).height()});
  int foot = std::max(QFontMetrics(detail).height(), QFontMetrics(profit).height());
};

const TradeFonts& trade_fonts() {
  // Built on the first size hint or paint, so the fonts are made only once the application is
  // drawing.
  static const TradeFonts fonts;
  return fonts;
}

}  // namespace

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const TradeFonts& f = trade_fonts();
  // 4 px outside the card above and below; 8 px inside above the head and below the detail.
  // No width of its own: the view gives each card its full width, with no sideways scrolling.
  (void)option;
  // With a head of 16 px and a foot of 14 px this gives 4+8+16+4+14+8+4 = 58 px. The index is
  // ignored, which matches the uniform row heights `card_list` sets.
  return {1, 4 + 8 + f.head + 4 + f.foot + 8 + 4};
}

void HistoryRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const TradeFonts& f = trade_fonts();
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  // The 6 px side inset and the 4 px vertical inset match the outer margins counted in `sizeHint`.
  const QRect box = option.rect.adjusted(6, 4, -6, -4);
  card(p, box);
  const int left = box.left() + 12;
  const int right = box.right() - 12;
  const int head_y = box.top() + 8;

  const QString status = index.data(StatusRole).toString();
  const int status_w = text_width(f.status, status);
  // The head is laid out from the right. Say left is 18, right is 400 and the status is 50 px
  // wide: the status starts at 350. A 60 px badge then moves `used_right` to 350-8-60 = 282. The
  // name gets 282-12-18 = 252 px.
  int used_right = right - status_w;
  text(p, f.status, qPrintable(index.data(StatusColourRole).toString()), used_right, head_y,
       status_w + 1, f.head, status, Qt::AlignRight);
  const QString badge = index.data(BadgeRole).toString();
  if (!badge.isEmpty()) {
    const int badge_w = text_width(f.badge, badge);
    used_right -= 8 + badge_w;
    text(p, f.badge, qPrintable(index.data(BadgeColourRole).toString()), used_right, head_y,
         badge_w + 1, f.head, badge);
  }
  text(p, f.name, FG, left, head_y, used_right - 12 - left, f.head,
       index.data(Qt::DisplayRole).toString());

  // The foot line starts 4 px below the head line, as counted in `sizeHint`.
  const int foot_y = head_y + f.head + 4;
  const QString detail = index.data(DetailRole).toString();
  const QString profit = index.data(ProfitRole).toString();
  // `profit_w` already includes the 12 px gap in front of the profit; it is 0 when there is no
  // profit, so the detail may take the whole width.
  const int profit_w = profit.isEmpty() ? 0 : text_width(f.profit, profit) + 12;
  // The detail keeps its natural width unless that would push the profit past `right`. The profit
  // then starts 12 px after the detail's end, rather than at the right edge.
  const int detail_w = std::min(text_width(f.detail, detail) + 1, right - left - profit_w);
  text(p, f.detail, SUB, left, foot_y, detail_w, f.foot, detail);
  if (!profit.isEmpty()) {
    text(p, f.profit, qPrintable(index.data(ProfitColourRole).toString()), left + detail_w + 12,
         foot_y, profit_w, f.foot, profit);
  }
  // Restores the font, pen and render hints so they do not carry over into the next item's
  // painting.
  p->restore();
}

// ------------------------------------------------------------------ snapshots

std::vector<SnapshotRow> snapshot_rows(const std::vector<core::BalanceSnapshot>& history) {
  // Each row is compared with `history[i + 1]`. The last entry, and any entry whose next total is
  // missing or zero, keeps an empty change and shows none.
  std::vector<SnapshotRow> out;
  out.reserve(history.size());
  for (size_t i = 0; i < history.size(); ++i) {
    const core::BalanceSnapshot& s = history[i];
    SnapshotRow row;
    // A missing time gives an empty text; otherwise only its first 16 characters are kept.
    row.when = QString::fromStdString(s.taken_at.value_or("").substr(0, 16));
    // A missing total shows as $0.00.
    row.total = dollars(s.grand_total.value_or(0.0));
    if (i + 1 < history.size() && history[i + 1].grand_total.value_or(0.0) != 0.0)
      row.change = growth_text(s.grand_total.value_or(0.0), history[i + 1].grand_total);
    out.push_back(std::move(row));
  }
  return out;
}

// A full reset, as in the trade model.
void SnapshotListModel::set_rows(std::vector<SnapshotRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// A flat list, as in the trade model.
int SnapshotListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SnapshotListModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid or out-of-range rows.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const SnapshotRow& r = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    // The display role falls through to the time, so a row's plain text is its time.
    case WhenRole:
      return r.when;
    case TotalRole:
      return r.total;
    case ChangeRole:
      return r.change.text;
    case ChangeColourRole:
      // A null colour gives an empty text.
      return r.change.colour ? QString::fromLatin1(r.change.colour) : QString();
    default:
      return {};
  }
}

namespace {

struct SnapshotFonts {
  QFont when = mono_font(11);
  QFont total = mono_font(13, true);
  QFont change = mono_font(11, true);
  // All three texts share one line, whose height is that of the tallest font.
  int line = std::max(
      {QFontMetrics(when).height(), QFontMetrics(total).height(), QFontMetrics(change).height()});
};

const SnapshotFonts& snapshot_fonts() {
  static const SnapshotFonts fonts;
  return fonts;
}

}  // namespace

QSize SnapshotRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  (void)option;
  // With a 17 px line this gives 3+8+17+8+3 = 39 px; the vertical inset here is 3 px, against 4 px
  // in the trade cards.
  return {1, 3 + 8 + snapshot_fonts().line + 8 + 3};
}

void SnapshotRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const SnapshotFonts& f = snapshot_fonts();
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  // The 3 px vertical inset matches the outer margin counted in `sizeHint`.
  const QRect box = option.rect.adjusted(6, 3, -6, -3);
  card(p, box);
  const int left = box.left() + 12;
  const int right = box.right() - 12;
  const int y = box.top() + 8;
  const QString when = index.data(WhenRole).toString();
  const int when_w = text_width(f.when, when) + 1;
  // The time is drawn first, and the total follows 10 px after the time's measured width.
  text(p, f.when, SUB, left, y, when_w, f.line, when);
  const QString total = index.data(TotalRole).toString();
  const int total_w = text_width(f.total, total) + 1;
  text(p, f.total, GOLD, left + when_w + 10, y, total_w, f.line, total);
  const QString change = index.data(ChangeRole).toString();
  // An empty change (the oldest snapshot, or a zero base) draws nothing on the right.
  if (!change.isEmpty()) {
    const int change_w = text_width(f.change, change) + 1;
    text(p, f.change, qPrintable(index.data(ChangeColourRole).toString()), right - change_w, y,
         change_w, f.line, change, Qt::AlignRight);
  }
  p->restore();
}

QListView* card_list(const QString& object_name, QAbstractItemModel* model,
                     QStyledItemDelegate* delegate, QWidget* parent) {
  auto* list = new QListView(parent);
  list->setObjectName(object_name);
  list->setModel(model);
  // The delegate is reparented to the list, so it is deleted with the list; the model keeps
  // whatever parent the caller gave it.
  delegate->setParent(list);
  list->setItemDelegate(delegate);
  // Uniform sizes let the view take one row's hint for all rows; this holds because both delegates
  // ignore the index in `sizeHint`.
  list->setUniformItemSizes(true);
  // With no selection and no focus, the cards never get a highlight or a focus frame.
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFocusPolicy(Qt::NoFocus);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setFrameShape(QFrame::NoFrame);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return list;
}

}  // namespace corvane::gui
