/*
 * Exercises the modal dialog helpers. It checks what the message, yes/no, input, choice and
 * listing-edit dialogs return for each button and key, their size and place over the parent, and
 * the language of their buttons. Each helper blocks in its own event loop until the dialog closes.
 * So a test first calls when_modal, whose timer waits for the modal window and then acts on it,
 * and only then calls the helper and checks its return value. The Dialogs fixture gives every test
 * a shown parent at a fixed geometry, with English strings.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/dialogs.h"
#include "gui/palette.h"
#include "gui/strings.h"

namespace corvane::gui {
namespace {

// Runs `act` on the modal dialog as soon as it is up (the dialog call blocks until then).
void when_modal(std::function<void(QWidget*)> act) {
  // The timer has no parent and deletes itself after firing. Polling every 5 ms lets the action
  // run from inside the dialog's event loop.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
    QWidget* w = QApplication::activeModalWidget();
    // Ticks that come before the dialog is shown are skipped.
    if (w == nullptr || !w->isVisible()) return;
    // Stopped before act, because act may process events itself through qWait or clicks, and
    // another tick would then run it a second time.
    timer->stop();
    timer->deleteLater();
    act(w);
  });
  timer->start();
}

// Returns null when no button has that text, which tests use to check which buttons a dialog has.
QPushButton* button(QWidget* dlg, const QString& text) {
  for (auto* b : dlg->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// Saves the dialog as rendered into SCREENSHOT_DIR, creating the directory when needed.
void shot(QWidget* dlg, const std::string& name) {
  QDir().mkpath(SCREENSHOT_DIR);
  dlg->grab().save(QString::fromStdString(std::string(SCREENSHOT_DIR) + "/" + name + ".png"));
}

// What a user does to a dialog.
enum class Act { yes, no, ok, ret, esc, close };

void perform(QWidget* dlg, Act act) {
  // Keys go to the focused widget, or to the dialog when nothing has focus, as a real key press
  // would.
  QWidget* target = dlg->focusWidget() != nullptr ? dlg->focusWidget() : dlg;
  switch (act) {
    case Act::yes:
      QTest::mouseClick(button(dlg, T("dlg_yes")), Qt::LeftButton);
      break;
    case Act::no:
      QTest::mouseClick(button(dlg, T("dlg_no")), Qt::LeftButton);
      break;
    case Act::ok:
      QTest::mouseClick(button(dlg, T("dlg_ok")), Qt::LeftButton);
      break;
    case Act::ret:
      QTest::keyClick(target, Qt::Key_Return);
      break;
    case Act::esc:
      QTest::keyClick(target, Qt::Key_Escape);
      break;
    case Act::close:
      // close() stands for the window's close button.
      dlg->close();
      break;
  }
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    set_lang("en");
    parent_ = std::make_unique<QWidget>();
    parent_->setStyleSheet(QString("background: %1;").arg(BG));
    // The fixed parent geometry feeds the placement checks. For a 360 by 200 dialog, x = 100 +
    // (920 - 360) / 2 = 380 and y = 80 + (600 - 200) / 3 = 213.
    parent_->setGeometry(100, 80, 920, 600);
    parent_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent_.get()));
  }
  std::unique_ptr<QWidget> parent_;
};

struct MessageCase {
  const char* name;
  DialogKind kind;
  bool yesno;
  Act act;
  bool want;
};

TEST_F(Dialogs, MessageResultsByButtonAndKey) {
  // Return accepts either kind of dialog, while Escape and closing count as a refusal on both. An
  // OK-only message has no Yes button.
  const std::vector<MessageCase> cases = {
      {"OK button", DialogKind::info, false, Act::ok, true},
      {"Return on an OK message", DialogKind::error, false, Act::ret, true},
      {"Escape on an OK message", DialogKind::warning, false, Act::esc, false},
      {"closing an OK message", DialogKind::info, false, Act::close, false},
      {"Yes", DialogKind::question, true, Act::yes, true},
      {"No", DialogKind::question, true, Act::no, false},
      {"Return means Yes", DialogKind::question, true, Act::ret, true},
      {"Escape means No", DialogKind::question, true, Act::esc, false},
      {"closing means No", DialogKind::question, true, Act::close, false},
  };
  for (const auto& c : cases) {
    bool seen = false;
    when_modal([&](QWidget* dlg) {
      seen = true;
      EXPECT_EQ(dlg->windowTitle(), "Title") << c.name;
      EXPECT_EQ(button(dlg, T("dlg_yes")) != nullptr, c.yesno) << c.name;
      EXPECT_EQ(button(dlg, T("dlg_ok")) != nullptr, !c.yesno) << c.name;
      perform(dlg, c.act);
    });
    // seen proves the timer reached the dialog, and afterwards no modal window may remain.
    EXPECT_EQ(_show_dialog(parent_.get(), "Title", "Body", c.kind, c.yesno), c.want) << c.name;
    EXPECT_TRUE(seen) << c.name;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.name << ": window left behind";
  }
}

TEST_F(Dialogs, ReturnMeansYesWhereverTheFocusIs) {
  when_modal([](QWidget* dlg) {
    // Return with No focused still answers yes.
    button(dlg, T("dlg_no"))->setFocus();
    QTest::keyClick(button(dlg, T("dlg_no")), Qt::Key_Return);
  });
  EXPECT_TRUE(ask_yesno(parent_.get(), "Stop", "Sure?"));
}

struct Look {
  const char* name;
  std::function<void()> open;
  int min_width;
};

// Each dialog saved as the user sees it; every one sized, placed and closed alike.
TEST_F(Dialogs, EachDialogLooksFinishedAndSitsOverItsParent) {
  const QString long_text = T("exit_confirm");
  const std::vector<Look> looks = {
      {"dialog_info", [&] { msg_info(parent_.get(), T("title_saved"), T("msg_settings_saved")); },
       360},
      {"dialog_error", [&] { msg_error(parent_.get(), T("title_start_error"), "No such file"); },
       360},
      {"dialog_warning",
       [&] { msg_warning(parent_.get(), T("title_shutdown_done"), T("shutdown_forced")); }, 360},
      {"dialog_yesno", [&] { ask_yesno(parent_.get(), T("title_exit"), long_text); }, 360},
      {"dialog_input", [&] { ask_input(parent_.get(), "New price", "Price in USD:", "12.50"); },
       380},
      {"dialog_choice",
       [&] {
         ask_choice(parent_.get(), "Platform", "Where to list it?",
                    {"csfloat", "waxpeer", "shadowpay"}, "waxpeer");
       },
       380},
      {"dialog_listing_edit",
       [&] {
         ask_listing_edit(parent_.get(), T("al_edit_title"), "AK-47 | Redline (Field-Tested)", 12.5,
                          {"csfloat", "marketcsgo", "waxpeer", "shadowpay"}, "waxpeer");
       },
       400},
  };
  for (const auto& look : looks) {
    QRect geo;
    when_modal([&](QWidget* dlg) {
      QTest::qWait(50);  // let it paint once
      shot(dlg, look.name);
      geo = dlg->geometry();
      // Equal minimum and maximum sizes mean the dialog cannot be resized.
      EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize()) << look.name << " is resizable";
      QTest::keyClick(dlg, Qt::Key_Escape);
    });
    look.open();
    EXPECT_GE(geo.width(), look.min_width) << look.name;
    const QRect p = parent_->geometry();
    // The dialog is centred across the parent and sits a third of the way down, never left of or
    // above coordinate 0.
    EXPECT_EQ(geo.x(), std::max(0, p.x() + (p.width() - geo.width()) / 2)) << look.name;
    EXPECT_EQ(geo.y(), std::max(0, p.y() + (p.height() - geo.height()) / 3)) << look.name;
  }
}

TEST_F(Dialogs, WithoutParentAtAFixedPlace) {
  QPoint at;
  when_modal([&](QWidget* dlg) {
    at = dlg->pos();
    perform(dlg, Act::ok);
  });
  msg_info(nullptr, "Title", "Body");
  // Without a parent the dialog sits at (200, 200).
  EXPECT_EQ(at, QPoint(200, 200));
}

struct InputCase {
  const char* name;
  QString initial;
  std::optional<QString> typed;  // replaces the field's text when set
  Act act;
  std::optional<QString> want;
};

TEST_F(Dialogs, InputResults) {
  // OK returns the trimmed text, even an empty one. No, Escape and closing give no value, and the
  // cancelling button is labelled No rather than Cancel.
  const std::vector<InputCase> cases = {
      {"OK returns the trimmed text", "", QString("  12.5 \t"), Act::ok, QString("12.5")},
      {"Return in the field returns it", "", QString("abc"), Act::ret, QString("abc")},
      {"initial text is offered", "7.25", std::nullopt, Act::ok, QString("7.25")},
      {"OK on an empty field gives empty text", "", std::nullopt, Act::ok, QString("")},
      {"No cancels", "7", QString("9"), Act::no, std::nullopt},
      {"Escape cancels", "7", QString("9"), Act::esc, std::nullopt},
      {"closing cancels", "7", QString("9"), Act::close, std::nullopt},
  };
  for (const auto& c : cases) {
    when_modal([&](QWidget* dlg) {
      auto* field = dlg->findChild<QLineEdit*>();
      ASSERT_NE(field, nullptr) << c.name;
      EXPECT_EQ(field->text(), c.initial) << c.name;
      EXPECT_EQ(dlg->focusWidget(), field) << c.name << ": the field has the focus";
      EXPECT_EQ(button(dlg, T("dlg_cancel")), nullptr) << c.name << ": cancel reads No";
      if (c.typed) {
        field->clear();
        QTest::keyClicks(field, *c.typed);
      }
      perform(dlg, c.act);
    });
    EXPECT_EQ(ask_input(parent_.get(), "Price", "New price:", c.initial), c.want) << c.name;
  }
}

TEST_F(Dialogs, ChoiceReturnsTheClickedOptionAndIgnoresReturn) {
  const QStringList options = {"csfloat", "waxpeer", "shadowpay"};
  when_modal([&](QWidget* dlg) {
    // The initial option is the gold primary button, and the others have no gold background.
    EXPECT_TRUE(button(dlg, "waxpeer")->styleSheet().contains(GOLD)) << "initial is primary";
    EXPECT_FALSE(
        button(dlg, "csfloat")->styleSheet().contains(QString("background: %1").arg(GOLD)));
    QTest::mouseClick(button(dlg, "shadowpay"), Qt::LeftButton);
  });
  EXPECT_EQ(ask_choice(parent_.get(), "Platform", "Where?", options, "waxpeer"),
            std::optional<QString>("shadowpay"));

  struct Case {
    const char* name;
    std::vector<Act> acts;
  };
  // Each case ends with no choice. Return on a focused option neither picks it nor closes the
  // dialog.
  for (const Case& c : std::vector<Case>{{"Return then Escape", {Act::ret, Act::esc}},
                                         {"No", {Act::no}},
                                         {"Return then close", {Act::ret, Act::close}}}) {
    when_modal([&](QWidget* dlg) {
      button(dlg, "csfloat")->setFocus();  // Return on a focused option does not pick it
      for (Act a : c.acts) {
        perform(dlg, a);
        if (a == Act::ret) {
          EXPECT_TRUE(dlg->isVisible()) << c.name << ": Return closed it";
        }
      }
    });
    // No initial option is passed here.
    EXPECT_EQ(ask_choice(parent_.get(), "Platform", "Where?", options), std::nullopt) << c.name;
  }
}

// Chips are told apart from the other buttons by being checkable.
std::vector<QPushButton*> chips(QWidget* dlg) {
  std::vector<QPushButton*> out;
  for (auto* b : dlg->findChildren<QPushButton*>())
    if (b->isCheckable()) out.push_back(b);
  return out;
}

std::vector<QString> selected(QWidget* dlg) {
  std::vector<QString> out;
  for (auto* c : chips(dlg))
    if (c->isChecked()) out.push_back(c->text());
  return out;
}

struct EditCase {
  const char* name;
  QString current;
  std::vector<QString> clicks;  // chips clicked in order
  std::optional<QString> price;
  Act act;
  std::vector<QString> shown_at_start;
  std::optional<std::pair<QString, QString>> want;
};

TEST_F(Dialogs, ListingEditChipsAndResult) {
  const QStringList platforms = {"csfloat", "marketcsgo", "waxpeer", "shadowpay"};
  using P = std::pair<QString, QString>;
  // The price field shows 12.5 as 12.50. The chips form a single selection in which clicking the
  // selected chip keeps it. A current platform outside the list selects no chip yet is returned
  // unchanged. The price is trimmed but not validated.
  const std::vector<EditCase> cases = {
      {"OK keeps price and platform",
       "waxpeer",
       {},
       std::nullopt,
       Act::ok,
       {"waxpeer"},
       P{"12.50", "waxpeer"}},
      {"a click moves the selection",
       "waxpeer",
       {"csfloat"},
       std::nullopt,
       Act::ok,
       {"waxpeer"},
       P{"12.50", "csfloat"}},
      {"the last click wins",
       "waxpeer",
       {"csfloat", "shadowpay"},
       QString(" 11.2 "),
       Act::ok,
       {"waxpeer"},
       P{"11.2", "shadowpay"}},
      {"clicking the selected chip keeps it",
       "waxpeer",
       {"waxpeer", "waxpeer"},
       std::nullopt,
       Act::ok,
       {"waxpeer"},
       P{"12.50", "waxpeer"}},
      {"platform outside the list: none shown, returned as is",
       "steam",
       {},
       std::nullopt,
       Act::ok,
       {},
       P{"12.50", "steam"}},
      {"price text is not checked here",
       "csfloat",
       {},
       QString("abc"),
       Act::ok,
       {"csfloat"},
       P{"abc", "csfloat"}},
      {"Return does nothing, Escape cancels",
       "waxpeer",
       {"csfloat"},
       std::nullopt,
       Act::esc,
       {"waxpeer"},
       std::nullopt},
      {"No cancels", "waxpeer", {}, std::nullopt, Act::no, {"waxpeer"}, std::nullopt},
      {"closing cancels", "waxpeer", {}, std::nullopt, Act::close, {"waxpeer"}, std::nullopt},
  };
  for (const auto& c : cases) {
    when_modal([&](QWidget* dlg) {
      EXPECT_EQ(selected(dlg), c.shown_at_start) << c.name;
      auto* field = dlg->findChild<QLineEdit*>();
      ASSERT_NE(field, nullptr) << c.name;
      EXPECT_EQ(field->text(), "12.50") << c.name;
      for (const auto& key : c.clicks) {
        QTest::mouseClick(button(dlg, key), Qt::LeftButton);
        EXPECT_EQ(selected(dlg), std::vector<QString>{key})
            << c.name << " after " << key.toStdString();
      }
      if (c.price) {
        field->clear();
        QTest::keyClicks(field, *c.price);
      }
      // Return in the price field is pressed in every case and must not close the dialog; the act
      // that follows decides the result.
      QTest::keyClick(field, Qt::Key_Return);
      EXPECT_TRUE(dlg->isVisible()) << c.name << ": Return closed it";
      perform(dlg, c.act);
    });
    EXPECT_EQ(ask_listing_edit(parent_.get(), "Edit", "AK-47 | Redline (Field-Tested)", 12.5,
                               platforms, c.current),
              c.want)
        << c.name;
  }
}

TEST_F(Dialogs, ButtonsAreInTheInterfaceLanguage) {
  // Only the labels are collected inside the dialog; they are compared after it closes.
  set_lang("ru");
  QStringList labels;
  when_modal([&](QWidget* dlg) {
    for (auto* b : dlg->findChildren<QPushButton*>())
      labels << b->text();
    QTest::qWait(50);
    shot(dlg, "dialog_yesno_ru");
    perform(dlg, Act::esc);
  });
  ask_yesno(parent_.get(), T("title_exit"), T("exit_confirm"));
  set_lang("en");
  // Sorted so the comparison does not depend on the order in which the buttons were found.
  labels.sort();
  EXPECT_EQ(labels, QStringList({QString::fromUtf8("Да"), QString::fromUtf8("Нет")}));
}

}  // namespace
}  // namespace corvane::gui
