#pragma once

#include <QString>
#include <string>

#include "gui/style.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The pieces the inventory and active-listings tabs are both made of.
namespace corvane::gui {

// The two tabs' own selectors (row cards, check boxes, progress bar, scrolling list), in the
// panel's palette; set on each tab's top widget.
QString trade_tab_sheet();

// The button bar: 8 px at the sides, 8 above, 2 below.
QHBoxLayout* action_bar(QVBoxLayout* into);
// A bar button with its 4 px margins left and right; width 0 keeps its natural width.
QPushButton* bar_button(QHBoxLayout* bar, const QString& text, const char* object_name,
                        ButtonKind kind, int width, QWidget* parent);
// The status line: SUB, monospaced 11, 12 px at the sides and 4 above and below.
QLabel* status_line(const QString& text, const char* object_name, QWidget* parent);
// A card filling the rest of the tab with a scrolling list (6 px margin); returns the list's
// layout, rows go in before its closing stretch.
QVBoxLayout* scrolling_card(QVBoxLayout* into, QWidget* parent);
// Removes every row (everything but the closing stretch) from such a list.
void clear_rows(QVBoxLayout* list);
// Adds a row before the list's closing stretch.
void add_row(QVBoxLayout* list, QWidget* row);

// A label's colour, one of the palette's names.
void set_colour(QLabel* label, const char* colour);

// Text of a std::string, and of a price with two decimals, independent of the locale.
QString qs(const std::string& s);
QString money(double value);

}  // namespace corvane::gui
