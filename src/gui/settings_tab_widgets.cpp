/*
 * Paints two hand-drawn checkable controls. PaintedCheck records whether the pointer is over the
 * button through enter and leave events, and repaints on each change. ToggleSwitch and TickBox
 * each draw their indicator at the left edge, then the button text to its right through draw_text.
 * Their size hints come from text_size, using the same left offset, so the hint always leaves room
 * for the indicator and the text. A disabled control draws its text in SUB instead of FG, and the
 * switch also greys its track.
 */
#include "gui/settings_tab_widgets.h"

#include <QPainter>
#include <QPainterPath>

#include "gui/palette.h"

namespace corvane::gui {

namespace {

// Pixel geometry: the switch track is 38 by 20, the tick box is 16 square, and the switch leaves a
// 10 pixel gap before its text.
constexpr int kTrackW = 38;
constexpr int kTrackH = 20;
constexpr int kBox = 16;
constexpr int kGap = 10;

// Draws the text on one line, vertically centred, starting `left` pixels from the button's left
// edge, so the indicator area stays clear.
void draw_text(QPainter& p, const QAbstractButton& b, int left) {
  p.setPen(QColor(b.isEnabled() ? FG : SUB));
  p.setFont(b.font());
  const QRect r = b.rect().adjusted(left, 0, 0, 0);
  p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, b.text());
}

// Width is the left offset plus the text advance plus 4 pixels of slack. Height is `height`, or
// the font height plus 6 if that is taller. For example, a switch whose text advances 100 pixels
// gets a width of 38 + 10 + 100 + 4 = 152.
QSize text_size(const QAbstractButton& b, int left, int height) {
  const QFontMetrics fm(b.font());
  return {left + fm.horizontalAdvance(b.text()) + 4, std::max(height, fm.height() + 6)};
}

}  // namespace

PaintedCheck::PaintedCheck(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

// The flag is set before update() so the queued paint picks the hover colours; the base handler
// still runs afterwards.
void PaintedCheck::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void PaintedCheck::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

QSize ToggleSwitch::sizeHint() const {
  return text_size(*this, kTrackW + kGap, kTrackH + 8);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The track is vertically centred: in a 28 pixel high switch its top is at (28 - 20) / 2 = 4. It
  // starts at x = 1 so the focus ring, drawn 1 pixel outside it, is not cut off at the left.
  const QRectF track(1, (height() - kTrackH) / 2.0, kTrackW, kTrackH);
  QColor fill =
      isChecked() ? QColor(hover() ? GOLD2 : GOLD) : QColor(hover() ? HOVER2 : ENTRY_BORDER);
  // Disabled wins over both checked and hover, so a disabled switch shows one flat track colour
  // whatever its state.
  if (!isEnabled()) fill = QColor(HAIRLINE);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, kTrackH / 2.0, kTrackH / 2.0);
  // The knob is 14 pixels, inset 3 pixels from the track. Checked, its x is 1 + 38 - 3 - 14 = 22;
  // unchecked, it is 1 + 3 = 4.
  const double knob = kTrackH - 6;
  const double x = isChecked() ? track.right() - 3 - knob : track.left() + 3;
  p.setBrush(QColor(isChecked() ? ON_GOLD : FG));
  p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
  // The focus ring follows the track shape 1 pixel further out, with the corner radius grown by 1
  // to match.
  if (hasFocus()) {
    p.setPen(QPen(QColor(GOLD2), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), kTrackH / 2.0 + 1, kTrackH / 2.0 + 1);
  }
  draw_text(p, *this, kTrackW + kGap);
}

QSize TickBox::sizeHint() const {
  return text_size(*this, kBox + 8, kBox + 8);
}

void TickBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The box is vertically centred like the switch track, with its left edge 1.5 pixels in.
  const QRectF box(1.5, (height() - kBox) / 2.0, kBox, kBox);
  if (isChecked()) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(hover() ? GOLD2 : GOLD));
  } else {
    p.setPen(QPen(QColor(hover() ? GOLD2 : ENTRY_BORDER), 1));
    p.setBrush(QColor(BG));
  }
  p.drawRoundedRect(box, 4, 4);
  if (isChecked()) {
    // The tick runs from 3.5 pixels inside the left edge at mid height, down to 4 pixels above the
    // bottom, then up to 3.5 pixels inside the right edge near the top. All points are relative to
    // the box, so the tick moves with it.
    QPainterPath tick;
    tick.moveTo(box.left() + 3.5, box.center().y());
    tick.lineTo(box.left() + 6.5, box.bottom() - 4);
    tick.lineTo(box.right() - 3.5, box.top() + 4);
    p.setPen(QPen(QColor(ON_GOLD), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  }
  if (hasFocus()) {
    p.setPen(QPen(QColor(GOLD2), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 5, 5);
  }
  // The text starts 8 pixels past the 16 pixel box, the same offset sizeHint reserves.
  draw_text(p, *this, kBox + 8);
}

}  // namespace corvane::gui
