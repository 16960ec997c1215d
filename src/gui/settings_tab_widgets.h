#pragma once

#include <QAbstractButton>

// Switches and check boxes drawn in the panel's palette, the same on every platform style.
namespace corvane::gui {

// A switch: a rounded track (gold when on) with a knob, then its text.
class ToggleSwitch : public QAbstractButton {
 public:
  explicit ToggleSwitch(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hover_ = false;
};

// A check box: a gold box with a dark tick when checked, then its text.
class TickBox : public QAbstractButton {
 public:
  explicit TickBox(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hover_ = false;
};

}  // namespace corvane::gui
