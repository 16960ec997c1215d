/*
 * Builds the program's modal dialogs on one shared frame: KitDialog, a fixed-size card on the
 * background colour. In it, Escape cancels and Return either accepts or does nothing. Helper
 * functions produce labels, buttons, fields and margin-only rows, styled by inline style sheets
 * built from the palette constants. Each public function composes a KitDialog, wires its buttons
 * to accept or reject, and calls run to place and execute it. It then reads its widgets' state
 * after exec returns, while they still exist.
 */
#include "gui/dialogs.h"

#include <fmt/format.h>

#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <vector>

#include "gui/palette.h"
#include "gui/strings.h"

namespace corvane::gui {

namespace {

// Segoe UI where the user has it, else what a Linux desktop ships; emoji from Noto.
constexpr const char* FONT_STACK =
    "font-family: 'Segoe UI', 'Noto Sans', 'DejaVu Sans', 'Noto Color Emoji';";

// Produces one CSS fragment. font_css(13, true) gives the family list, then "font-size: 13px;
// font-weight: bold;".
QString font_css(int px, bool bold) {
  return QString("%1 font-size: %2px; font-weight: %3;")
      .arg(FONT_STACK)
      .arg(px)
      .arg(bold ? "bold" : "normal");
}

// The same family list as FONT_STACK, as a QFont; make_message uses it to measure text as the
// style sheet will draw it.
QFont ui_font(int px, bool bold) {
  QFont f;
  f.setFamilies({"Segoe UI", "Noto Sans", "DejaVu Sans", "Noto Color Emoji"});
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

// Gold fill with a GOLD2 hover; the focus outline is removed.
QString primary_css() {
  return QString(
             "QPushButton { background: %1; color: %2; border: none; border-radius: 10px; %3 }"
             "QPushButton:hover { background: %4; }"
             "QPushButton:focus { outline: none; }")
      .arg(GOLD, ON_GOLD, font_css(13, true), GOLD2);
}

// bold defaults to false. ask_choice passes false and true for its borderless bold option buttons.
QString secondary_css(bool border, bool bold = false) {
  return QString(
             "QPushButton { background: %1; color: %2; border: %3; border-radius: 10px; %4 }"
             "QPushButton:hover { background: %5; }")
      .arg(CARD2, FG, border ? QString("1px solid %1").arg(HAIRLINE) : QString("none"),
           font_css(13, bold), HOVER2);
}

// The checked:hover rule keeps the CHIP_ON fill, so hovering a selected chip does not hide its
// selection.
QString chip_css() {
  return QString(
             "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 16px; "
             "%4 }"
             "QPushButton:hover { background: %5; }"
             "QPushButton:checked { background: %6; color: %7; border: 1px solid %8; }"
             "QPushButton:checked:hover { background: %6; }")
      .arg(CARD2, SUB, HAIRLINE, font_css(12, true), HOVER2, CHIP_ON, GOLD2, GOLD);
}

// The width is fixed at once. ask_choice passes 0 and then lifts the width limits.
QPushButton* make_button(const QString& text, int width, bool primary) {
  auto* b = new QPushButton(text);
  b->setFixedSize(width, 40);
  b->setStyleSheet(primary ? primary_css() : secondary_css(true));
  b->setCursor(Qt::PointingHandCursor);
  // The dialog alone decides what Return does.
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

QLabel* make_label(const QString& text, const char* color, int px, bool bold) {
  auto* l = new QLabel(text);
  l->setStyleSheet(
      QString("color: %1; background: transparent; %2").arg(color, font_css(px, bold)));
  // Plain text, so titles and messages containing markup are shown literally.
  l->setTextFormat(Qt::PlainText);
  return l;
}

// A wrapped label takes the width its text needs, up to `wrap` pixels, so short messages make
// small windows and long ones wrap.
QLabel* make_message(const QString& text, int wrap) {
  auto* l = make_label(text, SUB, 13, false);
  l->setWordWrap(true);
  const QFontMetrics fm(ui_font(13, false));
  // The text is measured inside a box `wrap` pixels wide and very tall, so the width returned is
  // that of the widest wrapped line.
  const int need = fm.boundingRect(QRect(0, 0, wrap, 100000), Qt::TextWordWrap, text).width();
  // Two pixels of slack, clamped to 1..wrap: a text measuring 180 gets 182, and a long one gets
  // 430 and wraps.
  l->setFixedWidth(std::clamp(need + 2, 1, wrap));
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

QLineEdit* make_field(const QString& text) {
  auto* e = new QLineEdit(text);
  e->setFixedHeight(40);
  e->setStyleSheet(QString("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                           "border-radius: 10px; padding: 0 10px; %4 "
                           "selection-background-color: %5; selection-color: %6; }")
                       .arg(CARD2, FG, HAIRLINE, font_css(14, false), GOLD, ON_GOLD));
  return e;
}

QHBoxLayout* row(QVBoxLayout* parent, int left, int top, int right, int bottom) {
  auto* r = new QHBoxLayout;
  r->setContentsMargins(left, top, right, bottom);
  // Spacing is 0, so only the margins set the gaps between rows and their edges.
  r->setSpacing(0);
  parent->addLayout(r);
  return r;
}

// Rounds toward negative infinity for a positive b: floor_div(-7, 2) is -4, where -7 / 2 is -3.
int floor_div(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

enum class ReturnKey { accept, ignore };

// The frame every kit dialog shares: a BG window holding one card; Escape and the close button
// cancel, Return accepts or does nothing.
class KitDialog : public QDialog {
 public:
  // The card's minimum is min_width less the two 16-pixel outer margins.
  KitDialog(QWidget* parent, const QString& title, ReturnKey ret, int min_width)
      : QDialog(parent), ret_(ret) {
    setWindowTitle(title);
    setModal(true);
    setObjectName("kitDialog");
    setStyleSheet(QString("QDialog#kitDialog { background: %1; }"
                          "QFrame#kitCard { background: %2; border: 1px solid %3; "
                          "border-radius: 14px; }")
                      .arg(BG, CARD, HAIRLINE));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSizeConstraint(QLayout::SetFixedSize);  // natural size, not resizable
    auto* card = new QFrame;
    card->setObjectName("kitCard");
    card->setMinimumWidth(min_width - 32);
    outer->addWidget(card);
    // Public, so that callers add their own rows below the title.
    body = new QVBoxLayout(card);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
  }

  // Title line of the dialogs without a badge.
  void add_plain_title(const QString& title) {
    auto* r = row(body, 22, 18, 22, 4);
    r->addWidget(make_label(title, FG, 16, true));
    r->addStretch(1);
  }

  void add_badge_head(const QString& title, const char* accent, const QString& symbol) {
    // The badge is a 36-pixel circle: a radius of 18 on a 36×36 label.
    auto* r = row(body, 22, 20, 22, 8);
    auto* badge = new QLabel(symbol);
    badge->setObjectName("kitBadge");
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QString("background: %1; color: %2; border-radius: 18px; %3")
                             .arg(accent, ON_GOLD, font_css(18, true)));
    r->addWidget(badge);
    r->addSpacing(14);
    r->addWidget(make_label(title, FG, 16, true), 0, Qt::AlignVCenter);
    r->addStretch(1);
  }

  // Right-aligned buttons, given left to right.
  QHBoxLayout* add_button_row(int top, const std::vector<QPushButton*>& buttons) {
    auto* r = row(body, 22, top, 22, 18);
    // The leading stretch pushes the buttons to the right, with 10 pixels between neighbours.
    r->addStretch(1);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (i > 0) r->addSpacing(10);
      r->addWidget(buttons[i]);
    }
    return r;
  }

  // Centred over the parent's window at a third of its height; a fixed place without one.
  int run(QWidget* focus) {
    // Sized first, so that width() and height() below are final.
    adjustSize();
    // Used when there is no parent or its window geometry is invalid.
    QPoint at(200, 200);
    if (parentWidget() != nullptr) {
      const QRect g = parentWidget()->window()->geometry();
      // With a parent window at x 100, width 800, and a dialog 400 wide, x is 300. At y 50, height
      // 600, and a dialog 300 high, y is 150. A negative result is clamped to 0.
      if (g.isValid())
        at = QPoint(std::max(0, g.x() + floor_div(g.width() - width(), 2)),
                    std::max(0, g.y() + floor_div(g.height() - height(), 3)));
    }
    move(at);
    if (focus != nullptr) focus->setFocus(Qt::OtherFocusReason);
    // Blocks in a local event loop; the dialog's widgets remain valid after it returns, until the
    // dialog goes out of scope.
    return exec();
  }

  QVBoxLayout* body = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Return and Enter are consumed in both modes, so QDialog's own default-button handling never
    // receives them.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      if (ret_ == ReturnKey::accept) accept();
      e->accept();
      return;
    }
    QDialog::keyPressEvent(e);  // Escape rejects
  }

 private:
  ReturnKey ret_;
};

}  // namespace

bool _show_dialog(QWidget* parent, const QString& title, const QString& message, DialogKind kind,
                  bool yesno) {
  // Info keeps gold with "i". Question also keeps gold and only changes the symbol.
  const char* accent = GOLD;
  QString symbol = "i";
  switch (kind) {
    case DialogKind::error:
      accent = RED;
      symbol = QString::fromUtf8("✕");
      break;
    case DialogKind::warning:
      accent = ORANGE;
      symbol = "!";
      break;
    case DialogKind::question:
      symbol = "?";
      break;
    case DialogKind::info:
      break;
  }
  KitDialog dlg(parent, title, ReturnKey::accept, 360);
  dlg.add_badge_head(title, accent, symbol);
  auto* msg = make_message(message, 430);
  auto* r = row(dlg.body, 22, 2, 22, 18);
  r->addWidget(msg);
  r->addStretch(1);
  QPushButton* focus = nullptr;
  if (yesno) {
    auto* yes = make_button(T("dlg_yes"), 120, true);
    auto* no = make_button(T("dlg_no"), 120, false);
    QObject::connect(yes, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(no, &QPushButton::clicked, &dlg, &QDialog::reject);
    dlg.add_button_row(0, {yes, no});
    // Focus starts on Yes; Return accepts from any focus anyway.
    focus = yes;
  } else {
    auto* ok = make_button(T("dlg_ok"), 130, true);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    dlg.add_button_row(0, {ok});
    focus = ok;
  }
  // True only when accepted, either by the first button or by Return.
  return dlg.run(focus) == QDialog::Accepted;
}

void msg_info(QWidget* parent, const QString& title, const QString& message) {
  _show_dialog(parent, title, message, DialogKind::info);
}

void msg_error(QWidget* parent, const QString& title, const QString& message) {
  _show_dialog(parent, title, message, DialogKind::error);
}

void msg_warning(QWidget* parent, const QString& title, const QString& message) {
  _show_dialog(parent, title, message, DialogKind::warning);
}

bool ask_yesno(QWidget* parent, const QString& title, const QString& message) {
  return _show_dialog(parent, title, message, DialogKind::question, true);
}

std::optional<QString> ask_input(QWidget* parent, const QString& title, const QString& message,
                                 const QString& initial) {
  KitDialog dlg(parent, title, ReturnKey::accept, 380);
  dlg.add_plain_title(title);
  auto* r = row(dlg.body, 22, 0, 22, 10);
  r->addWidget(make_message(message, 430));
  r->addStretch(1);
  auto* field = make_field(initial);
  row(dlg.body, 22, 0, 22, 0)->addWidget(field);
  auto* ok = make_button(T("dlg_ok"), 120, true);
  auto* no = make_button(T("dlg_no"), 120, false);
  QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
  QObject::connect(no, &QPushButton::clicked, &dlg, &QDialog::reject);
  dlg.add_button_row(18, {ok, no});
  // Cancelling gives nullopt. Accepting gives the trimmed text, which can be empty.
  if (dlg.run(field) != QDialog::Accepted) return std::nullopt;
  return field->text().trimmed();
}

std::optional<QString> ask_choice(QWidget* parent, const QString& title, const QString& message,
                                  const QStringList& options, const QString& initial) {
  // Return is ignored here, so an option must be clicked to be chosen.
  KitDialog dlg(parent, title, ReturnKey::ignore, 380);
  dlg.add_plain_title(title);
  auto* r = row(dlg.body, 22, 0, 22, 12);
  r->addWidget(make_message(message, 430));
  r->addStretch(1);
  std::optional<QString> chosen;
  for (const QString& option : options) {
    // The initial option alone gets the primary style. The width limits are lifted so each option
    // fills its row.
    auto* b = make_button(option, 0, option == initial);
    b->setMinimumWidth(0);
    b->setMaximumWidth(QWIDGETSIZE_MAX);
    b->setFixedHeight(40);
    if (option != initial) b->setStyleSheet(secondary_css(false, true));
    // chosen is captured by reference; this is valid because run blocks until the dialog closes,
    // inside this function.
    QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg, &chosen, option] {
      chosen = option;
      dlg.accept();
    });
    row(dlg.body, 22, 4, 22, 4)->addWidget(b);
  }
  auto* no = make_button(T("dlg_no"), 120, false);
  QObject::connect(no, &QPushButton::clicked, &dlg, &QDialog::reject);
  dlg.add_button_row(6, {no});
  // Only an option button accepts this dialog, so chosen is always set when it returns Accepted.
  if (dlg.run(no) != QDialog::Accepted) return std::nullopt;
  return chosen;
}

std::optional<std::pair<QString, QString>> ask_listing_edit(QWidget* parent, const QString& title,
                                                            const QString& name, double price,
                                                            const QStringList& platforms,
                                                            const QString& current_platform) {
  KitDialog dlg(parent, title, ReturnKey::ignore, 400);
  dlg.add_plain_title(title);
  auto* r = row(dlg.body, 22, 0, 22, 12);
  r->addWidget(make_message(name, 430));
  r->addStretch(1);
  r = row(dlg.body, 22, 0, 22, 0);
  r->addWidget(make_label(T("al_edit_price_lbl"), SUB, 11, true));
  r->addStretch(1);
  // Two decimals: a price of 12.5 is shown as "12.50". The text is returned trimmed but unparsed.
  auto* field = make_field(QString::fromStdString(fmt::format("{:.2f}", price)));
  row(dlg.body, 22, 2, 22, 14)->addWidget(field);
  r = row(dlg.body, 22, 0, 22, 0);
  r->addWidget(make_label(T("al_edit_platform_lbl"), SUB, 11, true));
  r->addStretch(1);

  // A platform outside the list stays selected (and is returned) until a chip is clicked.
  QString selected = current_platform;
  std::vector<QPushButton*> chips;
  auto* chip_row = row(dlg.body, 18, 4, 18, 0);
  // Selection is kept exclusive by this loop rather than by a button group. Clicking a chip that
  // is already checked toggles it off, and this loop checks it again.
  auto redraw = [&chips, &selected] {
    for (auto* c : chips)
      c->setChecked(c->text() == selected);
  };
  for (const QString& key : platforms) {
    auto* c = new QPushButton(key);
    c->setObjectName("kitChip");
    c->setCheckable(true);
    c->setFixedSize(104, 32);
    c->setAutoDefault(false);
    c->setCursor(Qt::PointingHandCursor);
    c->setStyleSheet(chip_css());
    // redraw is captured by reference; it lives as long as the dialog, since both end with this
    // function.
    QObject::connect(c, &QPushButton::clicked, &dlg, [&selected, &redraw, key] {
      selected = key;
      redraw();
    });
    chips.push_back(c);
    chip_row->addSpacing(4);
    chip_row->addWidget(c);
    chip_row->addSpacing(4);
  }
  chip_row->addStretch(1);
  // Marks the current platform's chip before the dialog opens; if the platform is not in the list,
  // no chip is checked.
  redraw();

  auto* ok = make_button(T("dlg_ok"), 120, true);
  auto* no = make_button(T("dlg_no"), 120, false);
  QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
  QObject::connect(no, &QPushButton::clicked, &dlg, &QDialog::reject);
  dlg.add_button_row(22, {ok, no});
  // Focus starts in the price field. Only OK accepts, since Return is ignored.
  if (dlg.run(field) != QDialog::Accepted) return std::nullopt;
  return std::make_pair(field->text().trimmed(), selected);
}

}  // namespace corvane::gui
