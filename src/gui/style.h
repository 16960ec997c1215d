#pragma once

#include <QFont>
#include <QString>
#include <utility>

class QApplication;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The panel's look: one style sheet and palette for the whole application, the two font
// families, and the shared card, heading, button and chip styles.
namespace corvane::gui {

// Segoe UI where the machine has it, else Noto Sans, else DejaVu Sans.
QString ui_family();
// Consolas where the machine has it, else DejaVu Sans Mono.
QString mono_family();

// Sizes are pixels, so a layout measured in pixels keeps its proportions on any screen.
// Emoji fall back to Noto Color Emoji.
QFont ui_font(int px, bool bold = false);
QFont mono_font(int px, bool bold = false);

// Fusion with the dark palette and the panel's style sheet, for every window of the process.
void apply_dark_appearance(QApplication& app);
// The style sheet alone (named colours filled in), for tests and for re-polishing.
QString panel_style_sheet();

// Card: an outer CARD frame (radius 16, hairline border) holding an inner CARD2 frame
// (radius 12) with an 8 px margin; content goes into the inner frame. Returns (outer, inner).
std::pair<QFrame*, QFrame*> _shell(QWidget* parent);
// Section heading: gold, bold 11, left-anchored.
QLabel* _eyebrow(const QString& text, QWidget* parent);

enum class ButtonKind { primary, secondary, danger, chip };
// Gives a button one of the shared styles; a chip is checkable and drawn selected while checked.
void style_button(QPushButton* button, ButtonKind kind);
// Re-applies the style sheet after a dynamic property that a selector reads has changed.
void repolish(QWidget* widget);

}  // namespace corvane::gui
