/*
 * Opens a separate, application-modal window for choosing which catalog skins the filter keeps.
 * The constructor builds one titled two-column grid of tick boxes per catalog category, ticking
 * every box when the given selection is empty. The search field hides boxes and categories that do
 * not match, Select all and Clear all act only on boxes still shown, and every toggle recounts the
 * ticks. Save collects the ticked names, passes them to the callback and closes the window, which
 * deletes it; Cancel only closes.
 */
#include "gui/settings_tab_picker.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/palette.h"
#include "gui/settings_tab_model.h"
#include "gui/settings_tab_widgets.h"
#include "gui/strings.h"
#include "gui/style.h"

namespace corvane::gui {

namespace {

// Converts with an explicit length, since a string_view need not end in a null byte.
QString qstr(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The longer tokens are replaced first: if @CARD ran before @CARD2, "@CARD2" would turn into
// CARD's value followed by a stray "2", and likewise for @GOLD2.
QString sheet(const char* text) {
  QString s = QString::fromLatin1(text);
  s.replace(QLatin1String("@CARD2"), QLatin1String(CARD2));
  s.replace(QLatin1String("@CARD"), QLatin1String(CARD));
  s.replace(QLatin1String("@HAIRLINE"), QLatin1String(HAIRLINE));
  s.replace(QLatin1String("@GOLD2"), QLatin1String(GOLD2));
  s.replace(QLatin1String("@GOLD"), QLatin1String(GOLD));
  s.replace(QLatin1String("@BG"), QLatin1String(BG));
  s.replace(QLatin1String("@FG"), QLatin1String(FG));
  s.replace(QLatin1String("@SUB"), QLatin1String(SUB));
  return s;
}

// Fixed sizes keep the buttons from stretching with their rows.
QPushButton* button(const QString& text, const char* name, ButtonKind kind, QSize size,
                    QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  style_button(b, kind);
  b->setFont(ui_font(12, kind == ButtonKind::primary));
  b->setFixedSize(size);
  return b;
}

}  // namespace

// Qt::Window makes it a top-level window of its own while `over` stays its parent; with
// WA_DeleteOnClose set below, every close, by Save, Cancel or the title bar, deletes it.
SkinPicker::SkinPicker(QWidget* over, const std::set<std::string>& selection, OnSave on_save)
    : QWidget(over, Qt::Window), on_save_(std::move(on_save)) {
  setObjectName(QStringLiteral("skinPicker"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(T("title_skin_picker"));
  if (over) setWindowIcon(over->windowIcon());
  // The picker takes the input while open: the settings behind it wait for Save or Cancel.
  setWindowModality(Qt::ApplicationModal);
  resize(560, 620);
  setStyleSheet(sheet(R"(
QWidget#skinPicker { background: @BG; }
QLabel#pickerTitle { color: @FG; }
QLabel#pickerCount { color: @SUB; }
QLineEdit#skinSearch { background: @CARD2; border: 1px solid @HAIRLINE; color: @FG; }
QScrollArea#skinList, QWidget#skinListBody { background: @CARD; border: none; }
QLabel[role="category"] { color: @GOLD2; background: transparent; }
)"));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 14);
  root->setSpacing(0);

  auto* head = new QHBoxLayout();
  auto* title = new QLabel(T("title_skin_picker"), this);
  title->setObjectName(QStringLiteral("pickerTitle"));
  title->setFont(ui_font(17, true));
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("pickerCount"));
  count_->setFont(ui_font(12));
  head->addWidget(title);
  head->addStretch(1);
  head->addWidget(count_);
  root->addLayout(head);
  root->addSpacing(6);

  auto* search_row = new QHBoxLayout();
  search_row->setSpacing(8);
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("skinSearch"));
  search_->setPlaceholderText(T("skin_search_ph"));
  search_->setFont(ui_font(13));
  search_->setFixedHeight(34);
  auto* all = button(T("btn_select_all"), "btnSelectAll", ButtonKind::secondary, {110, 34}, this);
  auto* none = button(T("btn_clear_all"), "btnClearAll", ButtonKind::secondary, {110, 34}, this);
  search_row->addWidget(search_, 1);
  search_row->addWidget(all);
  search_row->addWidget(none);
  root->addLayout(search_row);
  root->addSpacing(4);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("skinList"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  body->setObjectName(QStringLiteral("skinListBody"));
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(12, 0, 12, 12);
  list->setSpacing(0);
  // An empty selection stands for all skins, so every box then starts ticked.
  const bool all_ticked = selection.empty();
  for (const SkinCategory& cat : skin_catalog()) {
    Category c;
    auto* label = new QLabel(T(cat.key), body);
    label->setObjectName(QStringLiteral("skinCat_") + qstr(cat.key));
    label->setProperty("role", QStringLiteral("category"));
    label->setFont(ui_font(13, true));
    label->setContentsMargins(0, 12, 0, 4);
    c.title = label;
    c.grid = new QWidget(body);
    auto* grid = new QGridLayout(c.grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (std::size_t i = 0; i < cat.names.size(); ++i) {
      const QString name = qstr(cat.names[i]);
      auto* box = new TickBox(name, c.grid);
      box->setObjectName(QStringLiteral("skin:") + name);
      box->setFont(ui_font(12));
      box->setChecked(all_ticked || selection.count(std::string(cat.names[i])) > 0);
      // Each toggle, by hand or through tick_shown, recounts the whole list.
      connect(box, &TickBox::toggled, this, [this] { update_count(); });
      // Two columns filled row by row: box i goes to row i / 2 and column i % 2, so the 11 rifles
      // take six rows with one box on the last.
      grid->addWidget(box, static_cast<int>(i / 2), static_cast<int>(i % 2));
      c.boxes.push_back(box);
    }
    list->addWidget(label);
    list->addWidget(c.grid);
    categories_.push_back(std::move(c));
  }
  list->addStretch(1);
  scroll->setWidget(body);
  root->addWidget(scroll, 1);
  root->addSpacing(8);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  buttons->addStretch(1);
  auto* save_button = button(T("dlg_save"), "btnPickerSave", ButtonKind::primary, {150, 40}, this);
  auto* cancel = button(T("dlg_cancel"), "btnPickerCancel", ButtonKind::secondary, {130, 40}, this);
  buttons->addWidget(save_button);
  buttons->addWidget(cancel);
  root->addLayout(buttons);

  connect(search_, &QLineEdit::textChanged, this, &SkinPicker::apply_search);
  connect(all, &QPushButton::clicked, this, [this] { tick_shown(true); });
  connect(none, &QPushButton::clicked, this, [this] { tick_shown(false); });
  connect(save_button, &QPushButton::clicked, this, &SkinPicker::save);
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);
  // The boxes were ticked before their toggled signals were connected, so the count for the
  // starting ticks is set here once.
  update_count();

  // Once the window manager has placed it, bring it to the front and give it the keyboard.
  QTimer::singleShot(120, this, [this] {
    raise();
    activateWindow();
    search_->setFocus();
  });
}

void SkinPicker::apply_search(const QString& text) {
  // Case-insensitive substring match on the trimmed query; an empty query shows every box again.
  const QString q = text.trimmed().toLower();
  for (Category& c : categories_) {
    bool any = false;
    for (TickBox* box : c.boxes) {
      const bool shown = q.isEmpty() || box->text().toLower().contains(q);
      box->setVisible(shown);
      any = any || shown;
    }
    // A category with no match loses its title and grid so no empty heading remains; hiding leaves
    // every tick as it was.
    c.title->setVisible(any);
    c.grid->setVisible(any);
  }
}

// Only boxes the search left showing change; isHidden reads each box's own flag, so the test does
// not depend on whether the window is on screen. Each changed box emits toggled and recounts.
void SkinPicker::tick_shown(bool on) {
  for (Category& c : categories_)
    for (TickBox* box : c.boxes)
      if (!box->isHidden()) box->setChecked(on);
}

// Counts ticks across every box, hidden ones included, so a search never changes the number shown.
void SkinPicker::update_count() {
  std::size_t n = 0;
  for (const Category& c : categories_)
    for (const TickBox* box : c.boxes)
      n += box->isChecked() ? 1 : 0;
  count_->setText(skin_count_text(n));
}

// The names come from the box labels, which are the catalog names.
void SkinPicker::save() {
  std::set<std::string> picked;
  for (const Category& c : categories_)
    for (const TickBox* box : c.boxes)
      if (box->isChecked()) picked.insert(box->text().toStdString());
  // All 62 ticked is saved as the empty set; nothing ticked is empty too, so both come back as all
  // skins.
  if (picked.size() >= skin_catalog_size()) picked.clear();
  // The callback may be empty; Cancel and the title bar close without calling it.
  if (on_save_) on_save_(picked);
  close();
}

}  // namespace corvane::gui
