#pragma once

#include <QAbstractButton>

// Switches and check boxes drawn in the panel's palette, the same on every platform style.
namespace corvane::gui {

// What the two controls share: a checkable button with a text, painted by hand, that knows
// whether the pointer is over it.
class PaintedCheck : public QAbstractButton {
 public:
  PaintedCheck(const QString& text, QWidget* parent);
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hover() const { return hover_; }

 private:
  bool hover_ = false;
};

// A switch: a rounded track (gold when on) with a knob, then its text.
class ToggleSwitch : public PaintedCheck {
 public:
  explicit ToggleSwitch(const QString& text, QWidget* parent = nullptr)
      : PaintedCheck(text, parent) {}
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A check box: a gold box with a dark tick when checked, then its text.
class TickBox : public PaintedCheck {
 public:
  explicit TickBox(const QString& text, QWidget* parent = nullptr) : PaintedCheck(text, parent) {}
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvane::gui
