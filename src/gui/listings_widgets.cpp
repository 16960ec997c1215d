/*
 * Builds the widgets the inventory and active-listings tabs share: a palette-filled style sheet, a
 * button bar, a status line, a scrolling list, and small text helpers. scrolling_card creates the
 * list with a stretch as its only item. add_row inserts before that stretch and clear_rows removes
 * everything but it, so rows stay packed at the top and the stretch survives every redraw.
 */
#include "gui/listings_widgets.h"

#include <fmt/format.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "gui/palette.h"
#include "gui/style.h"

namespace corvane::gui {

QString trade_tab_sheet() {
  QString sheet = QStringLiteral(R"(
QFrame#invRow, QFrame#alRow { background: @CARD; border: none; border-radius: 10px; }
QFrame#invRow QLabel, QFrame#alRow QLabel { background: transparent; }
QCheckBox#invCheck { color: @FG; background: transparent; spacing: 0px; }
QCheckBox#invCheck::indicator { width: 15px; height: 15px; border: 2px solid @GOLD;
                                border-radius: 4px; background: @BG; }
QCheckBox#invCheck::indicator:hover { border-color: @GOLD2; }
QCheckBox#invCheck::indicator:checked { background: @GOLD; }
QCheckBox#invCheck::indicator:checked:hover { background: @GOLD2; border-color: @GOLD2; }
QProgressBar#invProgress { background: @BG; border: 1px solid @HAIRLINE; border-radius: 7px;
                           color: @FG; text-align: center; }
QProgressBar#invProgress::chunk { background: @GOLD; border-radius: 6px; }
QScrollArea#tradeList, QWidget#tradeListBody { background: transparent; border: none; }
QLabel#alEmpty { color: @SUB; background: transparent; }
)");
  // The tokens are replaced by plain text substitution, so @GOLD2 must come before @GOLD. In the
  // other order, @GOLD2 would become GOLD's value followed by "2". The same applies to any token
  // that is a prefix of another.
  const std::pair<const char*, const char*> names[] = {{"@HAIRLINE", HAIRLINE},
                                                       {"@CARD", CARD},
                                                       {"@GOLD2", GOLD2},
                                                       {"@GOLD", GOLD},
                                                       {"@BG", BG},
                                                       {"@FG", FG},
                                                       {"@SUB", SUB}};
  for (const auto& [name, value] : names)
    sheet.replace(QString::fromLatin1(name), QString::fromLatin1(value));
  return sheet;
}

QHBoxLayout* action_bar(QVBoxLayout* into) {
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(8, 8, 8, 2);
  bar->setSpacing(0);
  into->addLayout(bar);
  return bar;
}

QPushButton* bar_button(QHBoxLayout* bar, const QString& text, const char* object_name,
                        ButtonKind kind, int width, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(object_name));
  style_button(b, kind);
  // Any width above 0 fixes both sides of the button; 0 or less fixes only the 36 px height.
  if (width > 0)
    b->setFixedSize(width, 36);
  else
    b->setFixedHeight(36);
  bar->addSpacing(4);
  bar->addWidget(b);
  bar->addSpacing(4);
  return b;
}

QLabel* status_line(const QString& text, const char* object_name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(object_name));
  label->setProperty("role", QStringLiteral("status"));
  label->setFont(mono_font(11));
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(SUB));
  label->setContentsMargins(12, 4, 12, 4);
  label->setWordWrap(true);
  return label;
}

QVBoxLayout* scrolling_card(QVBoxLayout* into, QWidget* parent) {
  // The outer frame goes into the tab with stretch 1, so it takes the remaining height; the scroll
  // area sits inside the inner widget.
  auto [outer, inner] = _shell(parent);
  auto* inner_layout = new QVBoxLayout(inner);
  inner_layout->setContentsMargins(6, 6, 6, 6);
  auto* scroll = new QScrollArea(inner);
  scroll->setObjectName(QStringLiteral("tradeList"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Scrolling is vertical only. setWidgetResizable keeps the body as wide as the viewport, so long
  // rows are clipped or wrapped rather than scrolled.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  body->setObjectName(QStringLiteral("tradeListBody"));
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  // This is the closing stretch that add_row and clear_rows rely on.
  list->addStretch(1);
  scroll->setWidget(body);
  scroll->viewport()->setAutoFillBackground(false);
  inner_layout->addWidget(scroll);
  into->addWidget(outer, 1);
  return list;
}

void clear_rows(QVBoxLayout* list) {
  // Rows only ever go in above the stretch, so while more than one item remains, item 0 is a row.
  while (list->count() > 1) {
    QLayoutItem* item = list->takeAt(0);
    if (QWidget* w = item->widget()) {
      // Out of sight and out of findChildren at once; deleted once its events are done.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
}

void add_row(QVBoxLayout* list, QWidget* row) {
  // count() - 1 is the stretch's index, so each row lands just above it and rows keep their
  // insertion order.
  list->insertWidget(list->count() - 1, row);
}

void set_colour(QLabel* label, const char* colour) {
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
}

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

QString money(double value) {
  // For example, 12.5 gives "12.50"; fmt writes "." whatever the system locale.
  return QString::fromStdString(fmt::format("{:.2f}", value));
}

}  // namespace corvane::gui
