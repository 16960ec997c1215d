/*
 * Builds the trading-settings card and keeps it in step with settings.json, which other writers
 * change too. Every read and write goes through one WriteQueue, so a write always lands before any
 * read posted after it. The confirmation and StatTrak switches, the exterior chips and the skin
 * picker write their key at once. The text fields, the drop switch and the platform chips are
 * gathered by pending_edits() and written only by Save. After each read, adopt() shows the file's
 * values except where an unsaved edit should stay, and shown_ records what was last shown so later
 * edits can be told apart.
 */
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>
#include <memory>

#include "config.h"
#include "gui/main_window.h"
#include "gui/palette.h"
#include "gui/panel_files.h"
#include "gui/panel_services.h"
#include "gui/settings_tab_io.h"
#include "gui/settings_tab_model.h"
#include "gui/settings_tab_picker.h"
#include "gui/settings_tab_widgets.h"
#include "gui/strings.h"
#include "gui/style.h"
#include "gui/tabs.h"

namespace corvane::gui {

namespace {

using nlohmann::json;

QString qstr(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The trading-settings card. Telegram changes settings.json too, so the file is read again
// whenever the tab is shown and when "Save settings" is pressed; what the user has typed but
// not saved stays, and Save writes only the keys the user changed.
class SettingsTab : public QObject {
 public:
  // The tab takes the page as its QObject parent, so it needs no other owner.
  SettingsTab(BotGUI& window, QWidget* page) : QObject(page), window_(window), writes_(this) {
    build(page);
    page->installEventFilter(this);
    load();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Reads the file again whenever the page is shown, but not before the first load has finished.
    // The event is always passed on.
    if (event->type() == QEvent::Show && loaded_) load();
    return QObject::eventFilter(watched, event);
  }

 private:
  void build(QWidget* page);
  void load();
  // Shows what the file holds now, except where the user has a change not yet saved
  // (`saved`: the edits that have just been written, which now count as shown).
  void adopt(const SettingsView& v, const SettingsEdits* saved = nullptr);
  SettingsEdits pending_edits() const;
  std::set<std::string> chosen_platforms() const;
  void write_now(json values);
  void on_exterior();
  void open_picker();
  void save_settings();
  void report_write_failure(const std::string& error);
  // Does nothing when the window has no message handler.
  void message(DialogKind kind, const QString& title, const QString& text) {
    if (window_.options().dialogs.message)
      window_.options().dialogs.message(&window_, kind, title, text);
  }

  BotGUI& window_;
  WriteQueue writes_;
  QFrame* card_ = nullptr;
  // One entry per SETTINGS_FIELDS item, in the same order: index i in fields_, shown_.fields and
  // SettingsEdits.fields names the same setting.
  std::array<QLineEdit*, SETTINGS_FIELDS.size()> fields_{};
  ToggleSwitch* drop_ = nullptr;
  ToggleSwitch* confirm_ = nullptr;
  ToggleSwitch* stattrak_ = nullptr;
  QLabel* skin_count_ = nullptr;
  QPushButton* save_ = nullptr;
  std::map<std::string, QPushButton*> exterior_chips_;
  std::map<std::string, QPushButton*> platform_chips_;
  std::set<std::string> skins_;  // empty: all skins
  QPointer<SkinPicker> picker_;
  SettingsView shown_;  // the file as last read and shown
  bool loaded_ = false;
};

QLabel* heading(const QString& text, QWidget* parent, int above, int below) {
  QLabel* label = _eyebrow(text, parent);
  label->setContentsMargins(0, above, 0, below);
  return label;
}

void SettingsTab::build(QWidget* page) {
  auto [outer, inner] = _shell(page);
  card_ = outer;
  card_->setObjectName(QStringLiteral("settingsCard"));
  // Nothing can be changed or saved before the stored values are in.
  card_->setEnabled(false);
  static_cast<QVBoxLayout*>(page->layout())->addWidget(card_);

  auto* grid = new QGridLayout(inner);
  grid->setContentsMargins(18, 0, 14, 8);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(0);
  grid->setColumnMinimumWidth(0, 175);
  grid->setColumnMinimumWidth(2, 175);
  grid->setColumnStretch(4, 1);

  grid->addWidget(heading(T("sec_strategy"), inner, 8, 2), 0, 0, 1, 5);
  for (std::size_t i = 0; i < SETTINGS_FIELDS.size(); ++i) {
    const SettingsField& f = SETTINGS_FIELDS[i];
    // Two fields per row: i=0 goes to row 1, column 0; i=1 to row 1, column 2; i=4 to row 3,
    // column 0. Columns 1 and 3 hold the entries.
    const int row = 1 + static_cast<int>(i / 2);
    const int col = i % 2 == 0 ? 0 : 2;
    auto* label = new QLabel(T(f.label), inner);
    label->setFont(ui_font(13));
    label->setContentsMargins(0, 4, 12, 4);
    auto* entry = new QLineEdit(inner);
    entry->setObjectName(QStringLiteral("settingsField_") + qstr(f.key));
    entry->setFont(mono_font(13));
    entry->setAlignment(Qt::AlignCenter);
    entry->setFixedSize(110, 32);
    auto* cell = new QWidget(inner);
    auto* cell_layout = new QHBoxLayout(cell);
    cell_layout->setContentsMargins(0, 4, 24, 4);
    cell_layout->addWidget(entry);
    grid->addWidget(label, row, col);
    grid->addWidget(cell, row, col + 1, Qt::AlignLeft);
    fields_[i] = entry;
  }

  drop_ = new ToggleSwitch(T("sw_drop_enabled"), inner);
  drop_->setObjectName(QStringLiteral("swDropEnabled"));
  confirm_ = new ToggleSwitch(T("sw_buy_confirm"), inner);
  confirm_->setObjectName(QStringLiteral("swBuyConfirm"));
  for (ToggleSwitch* s : {drop_, confirm_})
    s->setFont(ui_font(13));
  // The switches take row 5 and the skin heading row 6, after the field rows that start at row 1.
  grid->addWidget(drop_, 5, 0, 1, 2);
  grid->addWidget(confirm_, 5, 2, 1, 3);
  grid->setRowMinimumHeight(5, drop_->sizeHint().height() + 6);

  grid->addWidget(heading(T("sec_skin_filter"), inner, 4, 2), 6, 0, 1, 5);
  auto* skin_row = new QHBoxLayout();
  skin_row->setSpacing(14);
  auto* pick = new QPushButton(T("btn_skin_pick"), inner);
  pick->setObjectName(QStringLiteral("btnSkinPick"));
  style_button(pick, ButtonKind::secondary);
  pick->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; }")
                          .arg(QLatin1String(GOLD2), QLatin1String(GOLD)));
  pick->setFont(ui_font(12, true));
  pick->setFixedHeight(34);
  skin_count_ = new QLabel(skin_count_text(0), inner);
  skin_count_->setObjectName(QStringLiteral("skinCountLabel"));
  skin_count_->setFont(ui_font(12));
  skin_count_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(SUB)));
  skin_row->addWidget(pick);
  skin_row->addWidget(skin_count_);
  skin_row->addSpacing(28);
  // The exterior chips share the picker's row: the card must leave the log view its room in
  // a 920-pixel window.
  auto* quality_row = new QHBoxLayout();
  quality_row->setSpacing(8);
  skin_row->addLayout(quality_row);
  auto* quality = new QLabel(T("lbl_quality"), inner);
  quality->setFont(ui_font(12));
  quality->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(SUB)));
  quality_row->addWidget(quality);
  for (const auto& e : config::EXTERIOR_OPTIONS) {
    auto* chip = new QPushButton(qstr(e.key), inner);
    chip->setObjectName(QStringLiteral("chipExterior_") + qstr(e.key));
    style_button(chip, ButtonKind::chip);
    chip->setFixedSize(56, 32);
    // Exterior chips write on every click. Platform chips have no handler and count only when Save
    // is pressed.
    connect(chip, &QPushButton::clicked, this, &SettingsTab::on_exterior);
    quality_row->addWidget(chip);
    exterior_chips_[std::string(e.key)] = chip;
  }
  skin_row->addStretch(1);
  grid->addLayout(skin_row, 7, 0, 1, 5);

  stattrak_ = new ToggleSwitch(T("sw_stattrak"), inner);
  stattrak_->setObjectName(QStringLiteral("swStattrak"));
  stattrak_->setFont(ui_font(13));
  grid->addWidget(stattrak_, 8, 0, 1, 3);
  grid->setRowMinimumHeight(8, stattrak_->sizeHint().height() + 8);

  grid->addWidget(heading(T("lbl_platforms"), inner, 4, 2), 9, 0, 1, 5);
  auto* platform_row = new QHBoxLayout();
  platform_row->setContentsMargins(0, 2, 0, 0);
  platform_row->setSpacing(12);
  for (const auto& p : PLATFORM_OPTIONS) {
    auto* chip = new QPushButton(qstr(p.label), inner);
    chip->setObjectName(QStringLiteral("chipPlatform_") + qstr(p.key));
    style_button(chip, ButtonKind::chip);
    chip->setFixedSize(118, 34);
    platform_row->addWidget(chip);
    platform_chips_[std::string(p.key)] = chip;
  }
  platform_row->addStretch(1);
  save_ = new QPushButton(T("btn_save_settings"), inner);
  save_->setObjectName(QStringLiteral("btnSaveSettings"));
  style_button(save_, ButtonKind::primary);
  save_->setFixedHeight(38);
  platform_row->addWidget(save_);
  grid->addLayout(platform_row, 10, 0, 1, 5);

  // Buy confirmation is written at once, not held for Save. Turning it off also shows a warning.
  connect(confirm_, &ToggleSwitch::clicked, this, [this](bool on) {
    write_now(json{{"BUY_CONFIRMATION", on}});
    if (!on) message(DialogKind::warning, T("title_risky"), T("msg_buy_confirm_off"));
  });
  connect(stattrak_, &ToggleSwitch::clicked, this, [this](bool on) {
    write_now(json{{"STATTRAK_ENABLED", on}});
  });
  connect(pick, &QPushButton::clicked, this, &SettingsTab::open_picker);
  connect(save_, &QPushButton::clicked, this, &SettingsTab::save_settings);
}

void SettingsTab::load() {
  // Through the write queue: a switch written a moment ago is in the file before it is read.
  const auto home = window_.options().home;
  // Shared by the worker that fills it and the callback that shows it, since both run after this
  // call returns.
  auto fresh = std::make_shared<SettingsView>();
  writes_.post([home, fresh] { *fresh = settings_view(read_settings(home)); },
               [this, fresh](const std::optional<std::string>& error) {
                 // A failed read leaves the card as it was; on the first load it stays disabled.
                 if (error) return;
                 adopt(*fresh);
                 card_->setEnabled(true);
               });
}

std::set<std::string> SettingsTab::chosen_platforms() const {
  std::set<std::string> out;
  for (const auto& [key, chip] : platform_chips_)
    if (chip->isChecked()) out.insert(key);
  return out;
}

SettingsEdits SettingsTab::pending_edits() const {
  SettingsEdits edits;
  // Before the first load nothing counts as edited, since the widgets still hold their defaults.
  if (!loaded_) return edits;
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i]->text() != shown_.fields[i]) edits.fields[i] = fields_[i]->text();
  if (drop_->isChecked() != shown_.drop_enabled) edits.drop_enabled = drop_->isChecked();
  // The file may name a marketplace without a chip: that alone is no edit.
  std::set<std::string> shown_chips;
  for (const auto& [key, chip] : platform_chips_)
    if (shown_.platforms.count(key)) shown_chips.insert(key);
  // Example: the file lists waxpeer and a name with no chip, and only the waxpeer chip is checked.
  // shown_chips is then {waxpeer}, the same as chosen, so there is no platform edit.
  if (std::set<std::string> chosen = chosen_platforms(); chosen != shown_chips)
    edits.platforms = std::move(chosen);
  return edits;
}

void SettingsTab::adopt(const SettingsView& v, const SettingsEdits* saved) {
  const SettingsEdits pending = pending_edits();
  // An edit stays only while one is pending and the widget does not still hold the value Save just
  // wrote. Example: typing 5 and saving 5 takes the file's value, while typing 6 during a save of
  // 5 keeps 6.
  const auto kept = [](const auto& edit, const auto* was_saved, const auto& now) {
    return edit && !(was_saved && *was_saved && **was_saved == now);
  };
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const QString now = fields_[i]->text();
    if (!kept(pending.fields[i], saved ? &saved->fields[i] : nullptr, now))
      fields_[i]->setText(v.fields[i]);
  }
  if (!kept(pending.drop_enabled, saved ? &saved->drop_enabled : nullptr, drop_->isChecked()))
    drop_->setChecked(v.drop_enabled);
  if (!kept(pending.platforms, saved ? &saved->platforms : nullptr, chosen_platforms())) {
    for (auto& [key, chip] : platform_chips_)
      chip->setChecked(v.platforms.count(key) > 0);
  }
  // Keys that their own controls write at once have no pending state, so they always take the
  // file's values.
  confirm_->setChecked(v.buy_confirmation);
  stattrak_->setChecked(v.stattrak);
  skins_ = v.skins;
  skin_count_->setText(skin_count_text(skins_.size()));
  for (auto& [code, chip] : exterior_chips_)
    chip->setChecked(v.exteriors.count(code) > 0);
  // Set last, because pending_edits() at the top compared against the previous shown_.
  shown_ = v;
  loaded_ = true;
}

// Its only feedback is an error dialog; shown_ changes on the next load or save.
void SettingsTab::write_now(json values) {
  const auto home = window_.options().home;
  writes_.post([home, values = std::move(values)] { write_settings(home, values); },
               [this](const std::optional<std::string>& error) {
                 if (error) report_write_failure(*error);
               });
}

void SettingsTab::report_write_failure(const std::string& error) {
  message(DialogKind::error, T("title_settings_error"),
          T("err_write", {{"file", "settings.json"}, {"e", error}}));
}

void SettingsTab::on_exterior() {
  // The click has already flipped the chip: it was the only one selected if none is left.
  std::set<std::string> selected;
  for (auto& [c, chip] : exterior_chips_)
    if (chip->isChecked()) selected.insert(c);
  // Example: with three chips and only one on, clicking that one turns the last one off, so all
  // three are turned back on and written. The written exterior filter is never empty.
  if (selected.empty()) {
    for (auto& [c, chip] : exterior_chips_) {
      chip->setChecked(true);
      selected.insert(c);
    }
  }
  write_now(json{{"EXTERIOR_FILTER", exterior_filter_value(selected)}});
}

void SettingsTab::open_picker() {
  // A picker being closed is gone already; only an open one is brought back.
  if (picker_ && picker_->isVisible()) {
    picker_->raise();
    picker_->activateWindow();
    return;
  }
  // The picker's callback writes SKIN_FILTER at once, separately from Save.
  picker_ = new SkinPicker(&window_, skins_, [this](const std::set<std::string>& picked) {
    skins_ = picked;
    skin_count_->setText(skin_count_text(skins_.size()));
    write_now(json{{"SKIN_FILTER", skin_filter_value(skins_)}});
  });
  picker_->show();
}

void SettingsTab::save_settings() {
  // Stays disabled until the callback runs, so a second press cannot queue a second save.
  save_->setEnabled(false);
  const auto home = window_.options().home;
  auto edits = std::make_shared<const SettingsEdits>(pending_edits());
  struct Outcome {
    QStringList errors;
    SettingsView fresh;
  };
  auto outcome = std::make_shared<Outcome>();
  // The file is read again right before the write: the edits are checked against what it
  // holds now, and every other key stays as whoever wrote it last left it.
  writes_.post(
      [home, edits, outcome] {
        // The edits are checked against the file as it is now. Any error stops the whole save
        // before anything is written.
        SettingsCheck check = check_edits(settings_view(read_settings(home)), *edits);
        if (!check.errors.isEmpty()) {
          outcome->errors = std::move(check.errors);
          return;
        }
        // With no values to write the write is skipped, but the file is still read again so the
        // card refreshes.
        if (!check.values.empty()) write_settings(home, check.values);
        outcome->fresh = settings_view(read_settings(home));
      },
      [this, edits, outcome](const std::optional<std::string>& error) {
        // Enabled again whatever the outcome.
        save_->setEnabled(true);
        if (error) {
          report_write_failure(*error);
          return;
        }
        if (!outcome->errors.isEmpty()) {
          message(DialogKind::error, T("title_settings_error"),
                  outcome->errors.join(QLatin1Char('\n')));
          return;
        }
        // Passing the edits as `saved` lets adopt() take the file's values for what was just
        // stored, while keeping anything typed since.
        adopt(outcome->fresh, edits.get());
        message(DialogKind::info, T("title_saved"), T("msg_settings_saved"));
      });
}

}  // namespace

void build_settings_tab(BotGUI& window, QWidget* page) {
  // Not kept in a variable: the page owns the tab through its QObject parent.
  new SettingsTab(window, page);
}

}  // namespace corvane::gui
