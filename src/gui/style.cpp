/*
 * Builds the application's single look: named colours from the palette header are substituted into
 * one Qt style sheet, which apply_dark_appearance installs together with the Fusion style, a
 * matching QPalette and the default UI font. Widgets opt into parts of that sheet by object name
 * (shell, eyebrow) or by dynamic properties such as "kind", which style_button sets. repolish
 * makes a changed property take effect. The font helpers pick the first installed family from a
 * fixed preference list, and they query the font database on every call.
 */
#include "gui/style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include "gui/palette.h"

namespace corvane::gui {

namespace {

// Returns the first listed family that the font database reports, compared case-insensitively but
// returned as spelled in the list. When none is installed it still returns the last entry, so a
// three-name list with nothing installed yields its third name and Qt's own font matching takes
// over from there.
QString first_present(std::initializer_list<const char*> families) {
  const QStringList present = QFontDatabase::families();
  for (const char* f : families) {
    if (present.contains(QString::fromLatin1(f), Qt::CaseInsensitive))
      return QString::fromLatin1(f);
  }
  return QString::fromLatin1(*(families.end() - 1));
}

// The two-entry family list makes Qt look up each glyph in the chosen family first and only then
// in the second one. The size is set in pixels, not points.
QFont make_font(const QString& family, int px, bool bold) {
  QFont font;
  // Emoji in labels and buttons come from the colour font, never from a monochrome fallback.
  font.setFamilies({family, QStringLiteral("Noto Color Emoji")});
  font.setPixelSize(px);
  font.setBold(bold);
  return font;
}

// Colours by name, so the sheet below reads like the palette table.
QString fill(QString sheet) {
  // Tokens are replaced in array order, each pass replacing every occurrence. In the reverse
  // order, "@CARD2" would become CARD's value followed by a stray "2". "@DANGER_HOVER" is placed
  // before "@DANGER" for the same reason.
  const std::pair<const char*, const char*> names[] = {{"@HOVER2", HOVER2},
                                                       {"@ON_GOLD", ON_GOLD},
                                                       {"@ENTRY_BORDER", ENTRY_BORDER},
                                                       {"@DANGER_HOVER", DANGER_HOVER},
                                                       {"@DANGER", DANGER},
                                                       {"@CHIP_ON", CHIP_ON},
                                                       {"@HAIRLINE", HAIRLINE},
                                                       {"@CARD2", CARD2},
                                                       {"@CARD", CARD},
                                                       {"@GOLD2", GOLD2},
                                                       {"@GOLD", GOLD},
                                                       {"@BG", BG},
                                                       {"@FG", FG},
                                                       {"@SUB", SUB},
                                                       {"@GREEN", GREEN},
                                                       {"@ORANGE", ORANGE},
                                                       {"@RED", RED}};
  // Longer names first where one is the prefix of another (CARD2 before CARD, GOLD2 before GOLD).
  for (const auto& [name, value] : names)
    sheet.replace(QString::fromLatin1(name), QString::fromLatin1(value));
  // A token missing from the table stays in the sheet unchanged.
  return sheet;
}

}  // namespace

// Queries the font database anew on each call; ui_font calls this for every font it makes.
QString ui_family() {
  return first_present({"Segoe UI", "Noto Sans", "DejaVu Sans"});
}

QString mono_family() {
  return first_present({"Consolas", "DejaVu Sans Mono"});
}

QFont ui_font(int px, bool bold) {
  return make_font(ui_family(), px, bold);
}

QFont mono_font(int px, bool bold) {
  return make_font(mono_family(), px, bold);
}

// Selectors key on object names set by the builders (shell, eyebrow, statusLabel) and on dynamic
// properties (state, mode, kind). A property changed after the sheet has been applied needs
// repolish before its selector is matched again.
QString panel_style_sheet() {
  // The tab pane is raised 14 px and padded 14 px at the top, so its border starts under the
  // centred tab bar while its contents keep their place.
  return fill(QStringLiteral(R"(
QWidget { color: @FG; }
QMainWindow, QDialog { background: @BG; }
QToolTip { background: @CARD2; color: @FG; border: 1px solid @HAIRLINE; }

QFrame#shell { background: @CARD; border: 1px solid @HAIRLINE; border-radius: 16px; }
QFrame#shellInner { background: @CARD2; border: none; border-radius: 12px; }
QLabel#eyebrow { color: @GOLD; background: transparent; }

QFrame#header { background: @CARD; border: 1px solid @HAIRLINE; border-radius: 16px; }
QFrame#header QLabel { background: transparent; border: none; }
QFrame#header QPushButton { font-weight: bold; }
QLabel#monogram { color: @GOLD; }
QLabel#wordFg { color: @FG; }
QLabel#wordGold { color: @GOLD; }
QFrame#statusPill { background: @CARD2; border: none; border-radius: 11px; }
QLabel#statusLabel { color: @FG; }
QLabel#statusLabel[state="stopped"] { color: @RED; }
QLabel#statusLabel[state="paused"] { color: @ORANGE; }
QLabel#statusLabel[state="running"] { color: @GREEN; }
QLabel#modeBadge { border-radius: 11px; padding: 3px 12px; }
QLabel#modeBadge[mode="simulation"] { background: @ORANGE; color: @ON_GOLD; }
QLabel#modeBadge[mode="live"] { background: @CARD2; color: @RED; border: 1px solid @RED; }

QTabWidget::pane { background: @CARD; border: 1px solid @HAIRLINE; border-radius: 14px;
                   top: -14px; padding-top: 14px; }
QTabWidget::tab-bar { alignment: center; }
QTabBar { background: transparent; }
QTabBar::tab { background: @CARD2; color: @FG; border: none; padding: 7px 16px;
               margin: 0px; min-height: 16px; }
QTabBar::tab:first { border-top-left-radius: 8px; border-bottom-left-radius: 8px; }
QTabBar::tab:last { border-top-right-radius: 8px; border-bottom-right-radius: 8px; }
QTabBar::tab:hover { background: @HOVER2; }
QTabBar::tab:selected { background: @GOLD; color: @FG; }
QTabBar::tab:selected:hover { background: @GOLD2; }
QLabel#placeholder { color: @SUB; background: transparent; }

QPushButton { background: @CARD2; color: @FG; border: 1px solid @HAIRLINE; border-radius: 10px;
              padding: 6px 14px; }
QPushButton:hover { background: @HOVER2; }
QPushButton:disabled { color: @SUB; }
QPushButton[kind="primary"] { background: @GOLD; color: @ON_GOLD; border: none; }
QPushButton[kind="primary"]:hover { background: @GOLD2; }
QPushButton[kind="primary"]:disabled { background: @HOVER2; color: @SUB; }
QPushButton[kind="secondary"] { background: @CARD2; color: @FG; border: 1px solid @HAIRLINE; }
QPushButton[kind="secondary"]:hover { background: @HOVER2; }
QPushButton[kind="secondary"]:disabled { color: @SUB; }
QPushButton[kind="danger"] { background: @DANGER; color: @RED; border: 1px solid @HAIRLINE; }
QPushButton[kind="danger"]:hover { background: @DANGER_HOVER; }
QPushButton[kind="chip"] { background: @CARD2; color: @SUB; border: 1px solid @HAIRLINE;
                           border-radius: 16px; }
QPushButton[kind="chip"]:hover { background: @HOVER2; }
QPushButton[kind="chip"]:checked { background: @CHIP_ON; color: @GOLD2; border: 1px solid @GOLD; }
QPushButton[kind="chip"]:checked:hover { background: @CHIP_ON; }
QPushButton[kind="language"] { background: @CARD2; color: @FG; border: none; }
QPushButton[kind="language"]:hover { background: @HOVER2; }

QLineEdit { background: @BG; color: @FG; border: 1px solid @ENTRY_BORDER; border-radius: 8px;
            padding: 4px 8px; selection-background-color: @GOLD; selection-color: @ON_GOLD; }

QFrame#busyCard { background: @CARD; border: 1px solid @HAIRLINE; border-radius: 14px; }
QFrame#busyCard QLabel { background: transparent; border: none; }
QWidget#languageChoice { background: @BG; }
QLabel#languageTitle { color: @GOLD; }

QScrollBar:vertical { background: @CARD; width: 10px; margin: 0px; }
QScrollBar::handle:vertical { background: @HOVER2; border-radius: 5px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
)"));
}

// The style is chosen first, then the palette and font, and the sheet last; wherever the sheet
// sets a colour it takes precedence over the palette. If Fusion cannot be created, the current
// style stays and only the palette, font and sheet change.
void apply_dark_appearance(QApplication& app) {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  QPalette p;
  const QColor bg(BG), card(CARD), card2(CARD2), fg(FG), sub(SUB), gold(GOLD);
  // The two-argument setColor calls set a role for every colour group; the three calls at the end
  // then override only the Disabled group, so disabled text turns SUB.
  p.setColor(QPalette::Window, bg);
  p.setColor(QPalette::WindowText, fg);
  p.setColor(QPalette::Base, bg);
  p.setColor(QPalette::AlternateBase, card);
  p.setColor(QPalette::Text, fg);
  p.setColor(QPalette::PlaceholderText, sub);
  p.setColor(QPalette::Button, card2);
  p.setColor(QPalette::ButtonText, fg);
  p.setColor(QPalette::ToolTipBase, card2);
  p.setColor(QPalette::ToolTipText, fg);
  p.setColor(QPalette::Highlight, gold);
  p.setColor(QPalette::HighlightedText, QColor(ON_GOLD));
  p.setColor(QPalette::Link, gold);
  p.setColor(QPalette::Disabled, QPalette::Text, sub);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, sub);
  p.setColor(QPalette::Disabled, QPalette::WindowText, sub);
  app.setPalette(p);
  // 13 px regular becomes the default for every widget that sets no font of its own.
  app.setFont(ui_font(13));
  app.setStyleSheet(panel_style_sheet());
}

// The inner frame and the layout are children of outer, so deleting the returned outer frame
// deletes all three. The caller places outer and puts its content into inner.
std::pair<QFrame*, QFrame*> _shell(QWidget* parent) {
  auto* outer = new QFrame(parent);
  outer->setObjectName(QStringLiteral("shell"));
  auto* inner = new QFrame(outer);
  inner->setObjectName(QStringLiteral("shellInner"));
  auto* layout = new QVBoxLayout(outer);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(inner);
  return {outer, inner};
}

// The object name selects the QLabel#eyebrow rule, which supplies the gold colour. Font and
// alignment are set here because that rule sets neither.
QLabel* _eyebrow(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("eyebrow"));
  label->setFont(ui_font(11, true));
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

// The "kind" property is what the QPushButton[kind=...] rules match, and repolish at the end makes
// the rule apply even to a button already shown. Primary and chip buttons get bold fonts, chips
// one pixel smaller.
void style_button(QPushButton* button, ButtonKind kind) {
  switch (kind) {
    case ButtonKind::primary:
      button->setProperty("kind", QStringLiteral("primary"));
      button->setFont(ui_font(13, true));
      break;
    case ButtonKind::secondary:
      button->setProperty("kind", QStringLiteral("secondary"));
      button->setFont(ui_font(13));
      break;
    case ButtonKind::danger:
      button->setProperty("kind", QStringLiteral("danger"));
      button->setFont(ui_font(13));
      break;
    case ButtonKind::chip:
      button->setProperty("kind", QStringLiteral("chip"));
      button->setFont(ui_font(12, true));
      // Checkable, so each click toggles the chip and the :checked rule draws it selected.
      button->setCheckable(true);
      break;
  }
  button->setCursor(Qt::PointingHandCursor);
  repolish(button);
}

// Unpolish followed by polish makes the style re-read the sheet for this widget, so property
// selectors are matched again; update then schedules the repaint.
void repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

}  // namespace corvane::gui
