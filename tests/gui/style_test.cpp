/*
 * Checks the panel's style helpers: the style sheet, the font choices and the framed shell and
 * chip button. Each check reads the helper's output straight back, so no window is shown.
 */
#include "gui/style.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFrame>
#include <QLayout>
#include <QPushButton>
#include <QWidget>

namespace corvane::test {
namespace {

TEST(PanelStyle, EveryColourNameIsFilledIn) {
  const QString sheet = gui::panel_style_sheet();
  // An '@' left in the sheet marks a colour name that was never replaced, and the message prints
  // 20 characters from that point so the name can be seen.
  const qsizetype at = sheet.indexOf(QLatin1Char('@'));
  EXPECT_EQ(at, -1) << "unknown colour name: " << sheet.mid(at, 20).toStdString();
  EXPECT_TRUE(sheet.contains(QStringLiteral("#c8a14e"))) << "GOLD";
  // A longer name that starts with the same letters must get its own value, not the shorter name's
  // value followed by its extra characters.
  EXPECT_FALSE(sheet.contains(QStringLiteral("#c8a14e2"))) << "GOLD2 replaced as GOLD + 2";
}

TEST(PanelStyle, FontsFallBackToInstalledFamilies) {
  const QStringList present = QFontDatabase::families();
  EXPECT_TRUE(present.contains(gui::ui_family(), Qt::CaseInsensitive))
      << gui::ui_family().toStdString();
  EXPECT_TRUE(present.contains(gui::mono_family(), Qt::CaseInsensitive))
      << gui::mono_family().toStdString();
  const QFont f = gui::ui_font(13, true);
  EXPECT_EQ(f.pixelSize(), 13);
  EXPECT_TRUE(f.bold());
  // The emoji family must be in the fallback list, whatever primary family is chosen.
  EXPECT_TRUE(f.families().contains(QStringLiteral("Noto Color Emoji")));
}

TEST(PanelStyle, CardAndChip) {
  QWidget parent;
  auto [outer, inner] = gui::_shell(&parent);
  EXPECT_EQ(inner->parentWidget(), outer);
  // The outer frame keeps an 8-pixel margin on every side around the inner widget.
  EXPECT_EQ(outer->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
  EXPECT_EQ(outer->objectName(), "shell");
  EXPECT_EQ(inner->objectName(), "shellInner");

  QPushButton chip(QStringLiteral("csfloat"));
  gui::style_button(&chip, gui::ButtonKind::chip);
  // Styling a button as a chip also makes it checkable.
  EXPECT_TRUE(chip.isCheckable()) << "a chip is drawn selected while checked";
  EXPECT_EQ(chip.property("kind"), "chip");
}

}  // namespace
}  // namespace corvane::test
