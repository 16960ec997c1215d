/*
 * Drives the settings tab of the BotGUI window through Qt Test as a user would, and checks both
 * the widgets and settings.json on disk. Each test seeds the file in a temporary home, then calls
 * open(), which builds and starts the window and waits until the settings card is enabled; seeding
 * must come first so the window reads the seeded values. The SettingsTab fixture owns the
 * temporary directory, a DialogLog whose messages hold each dialog's kind, title and text, and the
 * window itself. Typing, chip clicks and save() then act on the live widgets. The language is
 * reset to English around each test, so texts built with T() match what the window shows.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>

#include "gui/panel_test_support.h"
#include "gui/strings.h"

namespace corvane::test::gui {
namespace {

using corvane::gui::BotGUI;
using corvane::gui::T;
using nlohmann::json;

// The seven text fields in the order the tests index them; the parallel arrays `shown` and `valid`
// rely on this order, and so does the expected order of validation errors.
const char* const kFieldKeys[] = {"MIN_PROFIT_PCT",     "MIN_VOLUME",           "MAX_BUY_PRICE",
                                  "MIN_BUY_PRICE",      "MAX_PRICE_VOLATILITY", "PRICE_DROP_PCT",
                                  "PRICE_DROP_INTERVAL"};
// The four marketplace chips, in the order a saved PLATFORMS array is expected to follow.
const char* const kPlatforms[] = {"waxpeer", "marketcsgo", "csfloat", "shadowpay"};

// What the bot writes on its first start, plus keys this tab knows nothing of.
json seeded_settings() {
  // Reals and whole numbers are mixed on purpose so the tests can check each keeps its JSON type.
  // SKIN_FILTER holds one catalogue name, one unknown name and a number. EXTERIOR_FILTER holds
  // lower-case codes and an unknown one. PLATFORMS names "steam", which has no chip. SOMEONE_ELSES
  // holds nested and non-ASCII data that must survive every write.
  return json{{"MIN_PROFIT_PCT", 10.0},
              {"MIN_VOLUME", 30},
              {"MAX_BUY_PRICE", 20.0},
              {"MIN_BUY_PRICE", 2.0},
              {"MAX_PRICE_VOLATILITY", 20.0},
              {"PRICE_DROP_PCT", 0.5},
              {"PRICE_DROP_ENABLED", true},
              {"PRICE_DROP_INTERVAL", 24},
              {"BUY_CONFIRMATION", true},
              {"SKIN_FILTER", {"AWP", "Not a gun", 5}},
              {"EXTERIOR_FILTER", {"fn", "mw", "XX"}},
              {"STATTRAK_ENABLED", true},
              {"PLATFORMS", {"csfloat", "waxpeer", "steam"}},
              {"LANGUAGE", "ru"},
              {"SOMEONE_ELSES", {{"nested", {1, 2, 3}}, {"text", "Привет"}}}};
}

class SettingsTab : public ::testing::Test {
 protected:
  void SetUp() override { corvane::gui::set_lang("en"); }
  void TearDown() override { corvane::gui::set_lang("en"); }

  // Writes the whole file, indented by 2; tests also call it mid-test to act as another program
  // writing the file.
  void seed(const json& settings) { write_file(home / "settings.json", settings.dump(2)); }
  // Parses the file as it is on disk now, so each call sees writes made since the last one.
  json file() const { return json::parse(read_file(home / "settings.json")); }

  // The window reads its home directory from test_options, so the seeded file must already exist
  // when this runs.
  void open() {
    window = std::make_unique<BotGUI>(test_options(home.path(), dialogs));
    window->start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* card = window->findChild<QWidget*>(QStringLiteral("settingsCard"));
    ASSERT_NE(card, nullptr);
    // The card is taken as enabled only once the stored values have been loaded into it, so no
    // test touches a field before then.
    ASSERT_TRUE(wait_for([&] { return card->isEnabled(); })) << "the stored values never came";
  }

  // Looks the widget up by object name anywhere under the window; a miss is recorded as a failure
  // that names the object.
  template <class W = QPushButton>
  W* find(const QString& name) const {
    auto* w = window->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  // Fields are named "settingsField_" plus the settings key, e.g. settingsField_MIN_VOLUME.
  QLineEdit* field(const char* key) const {
    return find<QLineEdit>(QStringLiteral("settingsField_") + QLatin1String(key));
  }
  QPushButton* chip(const char* prefix, const char* key) const {
    return find(QLatin1String(prefix) + QLatin1String(key));
  }
  QAbstractButton* toggle(const char* name) const {
    return find<QAbstractButton>(QLatin1String(name));
  }
  // Clears and types through key events, the way a user edits, unlike the plain setText used to
  // reset fields in the validation test.
  void type_into(const char* key, const QString& text) {
    QLineEdit* f = field(key);
    f->selectAll();
    QTest::keyClick(f, Qt::Key_Delete);
    QTest::keyClicks(f, text);
  }
  // Clicks marketplace chips until exactly `wanted` are selected.
  void choose_platforms(const std::set<std::string>& wanted) {
    // Clicks only the chips whose state differs from the wish. From the seeded {csfloat, waxpeer}
    // to {shadowpay, marketcsgo, waxpeer} it clicks marketcsgo, csfloat and shadowpay, and leaves
    // waxpeer alone.
    for (const char* p : kPlatforms) {
      QPushButton* c = chip("chipPlatform_", p);
      if (c->isChecked() != (wanted.count(p) > 0)) QTest::mouseClick(c, Qt::LeftButton);
    }
  }
  // Saves and waits until the write has ended (the button comes back).
  void save() {
    QPushButton* b = find(QStringLiteral("btnSaveSettings"));
    QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return b->isEnabled(); }));
  }
  // Waits until settings.json holds `value` under `key`.
  bool file_has(const char* key, const json& value) {
    // Polls because some writes land after the click returns; a missing key counts as not yet
    // written.
    return wait_for([&] {
      const json f = file();
      return f.contains(key) && f[key] == value;
    });
  }

  TempDir home;
  DialogLog dialogs;
  // Declared last, so it is destroyed first, before the dialog log and the temporary directory it
  // uses.
  std::unique_ptr<BotGUI> window;
};

TEST_F(SettingsTab, ShowsTheStoredValuesAndSavesEveryEditKeepingOtherKeys) {
  seed(seeded_settings());
  open();
  // Reals are shown with at least one decimal even when whole ("10.0"), whole-number fields
  // without one ("30").
  const char* const shown[] = {"10.0", "30", "20.0", "2.0", "20.0", "0.5", "24"};
  for (std::size_t i = 0; i < std::size(kFieldKeys); ++i)
    EXPECT_EQ(field(kFieldKeys[i])->text().toStdString(), shown[i]) << kFieldKeys[i];
  // Only catalogue names count; exteriors are upper-cased and unknown codes dropped.
  EXPECT_EQ(find<QLabel>(QStringLiteral("skinCountLabel"))->text(),
            T("skin_selected", {{"n", 1}, {"total", 62}}));
  // The stored "fn" and "mw" show as the FN and MW chips; "XX" matches no chip, so only those two
  // are checked.
  for (const char* code : {"FN", "MW", "FT", "WW", "BS"}) {
    EXPECT_EQ(chip("chipExterior_", code)->isChecked(),
              std::string(code) == "FN" || std::string(code) == "MW")
        << code;
  }
  // "steam" has no chip, so only csfloat and waxpeer start checked.
  for (const char* p : kPlatforms) {
    EXPECT_EQ(chip("chipPlatform_", p)->isChecked(),
              std::string(p) == "csfloat" || std::string(p) == "waxpeer")
        << p;
  }

  // Surrounding spaces and a decimal comma are accepted: " 10,5 " is saved as 10.5.
  type_into("MIN_PROFIT_PCT", QStringLiteral(" 10,5 "));
  // A whole-number field truncates: "2.9" is saved as 2.
  type_into("MIN_VOLUME", QStringLiteral("2.9"));
  type_into("MAX_BUY_PRICE", QStringLiteral("150"));
  // Zero is accepted for the minimum price, though not for the maximum (see the validation rows).
  type_into("MIN_BUY_PRICE", QStringLiteral("0"));
  type_into("MAX_PRICE_VOLATILITY", QStringLiteral("12.25"));
  type_into("PRICE_DROP_PCT", QStringLiteral("1"));
  type_into("PRICE_DROP_INTERVAL", QStringLiteral("48"));
  // This switch starts on; the click turns it off, and the change is only written by Save.
  QTest::mouseClick(toggle("swDropEnabled"), Qt::LeftButton);
  choose_platforms({"shadowpay", "marketcsgo", "waxpeer"});
  save();

  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::info);
  EXPECT_EQ(dialogs.messages[0].title, T("title_saved"));
  EXPECT_EQ(dialogs.messages[0].text, T("msg_settings_saved"));

  // Starting from the seed keeps every key Save must not touch, including the raw, lower-case
  // exterior codes and the unknown skin name.
  json want = seeded_settings();
  want["MIN_PROFIT_PCT"] = 10.5;
  want["MIN_VOLUME"] = 2;
  want["MAX_BUY_PRICE"] = 150.0;
  want["MIN_BUY_PRICE"] = 0.0;
  want["MAX_PRICE_VOLATILITY"] = 12.25;
  want["PRICE_DROP_PCT"] = 1.0;
  want["PRICE_DROP_INTERVAL"] = 48;
  want["PRICE_DROP_ENABLED"] = false;
  // The skin and exterior filters were not touched: Save leaves them as stored.
  want["PLATFORMS"] = {"waxpeer", "marketcsgo", "shadowpay"};  // chip order, not click order
  // The whole file is compared, so any extra, missing or retyped key fails the test.
  const json got = file();
  EXPECT_EQ(got, want) << got.dump(2);
  // Whole-number fields are JSON integers, the others reals, even when whole.
  EXPECT_TRUE(got["MIN_VOLUME"].is_number_integer());
  EXPECT_TRUE(got["PRICE_DROP_INTERVAL"].is_number_integer());
  EXPECT_TRUE(got["MAX_BUY_PRICE"].is_number_float());
  EXPECT_NE(read_file(home / "settings.json").find("Привет"), std::string::npos);
  // The atomic write leaves nothing behind.
  for (const auto& entry : fs::directory_iterator(home.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// Telegram writes settings.json while the card is open: what it changed shows when the tab is
// shown again, and Save writes only what the user changed, checked against the file as it is.
TEST_F(SettingsTab, ChangesMadeElsewhereAreShownAndNeverWrittenBack) {
  seed(seeded_settings());
  open();
  // After open() the settings tab is the current one; the test relies on a tab existing right
  // after it.
  auto* tabs = find<QTabWidget>(QStringLiteral("tabs"));
  const int settings_index = tabs->currentIndex();
  ASSERT_EQ(tabs->widget(settings_index)->objectName(), QStringLiteral("tab_settings"));
  // Acts as an outside writer: merges the given values into the file as it is now and rewrites the
  // whole file.
  const auto telegram_sets = [&](const json& values) {
    json f = file();
    for (const auto& [k, v] : values.items())
      f[k] = v;
    seed(f);
  };

  // An edit not yet saved survives the tab being shown again; untouched fields follow the file.
  type_into("MIN_PROFIT_PCT", QStringLiteral("12"));
  telegram_sets({{"MAX_BUY_PRICE", 15.0}, {"MIN_VOLUME", 40}, {"BUY_CONFIRMATION", false}});
  // Switching away and back is what makes the tab reread the file.
  tabs->setCurrentIndex(settings_index + 1);
  tabs->setCurrentIndex(settings_index);
  // Waits because the reread may finish after the switch returns.
  ASSERT_TRUE(wait_for([&] { return field("MAX_BUY_PRICE")->text() == QStringLiteral("15.0"); }));
  EXPECT_EQ(field("MIN_VOLUME")->text(), QStringLiteral("40"));
  // The unsaved edit is still shown, while the untouched MIN_VOLUME took the file's 40.
  EXPECT_EQ(field("MIN_PROFIT_PCT")->text(), QStringLiteral("12"));
  EXPECT_FALSE(toggle("swBuyConfirm")->isChecked());

  // Lowered again from Telegram while the tab stays open: Save keeps it.
  telegram_sets({{"MAX_BUY_PRICE", 5.0}, {"PRICE_DROP_ENABLED", false}});
  // The field still shows 15.0 here, but MAX_BUY_PRICE was never edited, so the file's 5.0 is
  // kept.
  save();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::info);
  json want = seeded_settings();
  // The edited "12" is written as the real 12.0, since MIN_PROFIT_PCT is a real field.
  want["MIN_PROFIT_PCT"] = 12.0;
  want["MAX_BUY_PRICE"] = 5.0;
  want["MIN_VOLUME"] = 40;
  want["BUY_CONFIRMATION"] = false;
  want["PRICE_DROP_ENABLED"] = false;
  EXPECT_EQ(file(), want) << file().dump(2);
  // After saving, the fields show the file's values, formatted again ("12" becomes "12.0").
  EXPECT_EQ(field("MAX_BUY_PRICE")->text(), QStringLiteral("5.0"));
  EXPECT_EQ(field("MIN_PROFIT_PCT")->text(), QStringLiteral("12.0"));
  EXPECT_FALSE(toggle("swDropEnabled")->isChecked());

  // An edit is checked against the file as it is now: a minimum above Telegram's new maximum
  // is refused and nothing is written.
  type_into("MIN_BUY_PRICE", QStringLiteral("6"));
  dialogs.messages.clear();
  save();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, T("err_price_order"));
  EXPECT_EQ(file(), want);
}

// Each bad input is reported with the field's label and nothing is written; several faults
// are listed together, in field order.
TEST_F(SettingsTab, EveryValidationFailureIsReportedAndChangesNothing) {
  seed(seeded_settings());
  open();
  const std::string before = read_file(home / "settings.json");
  // Each label key is turned into its text in the current language, as the error messages embed
  // it.
  const auto lbl = [](const char* key) { return T(key); };
  // Each row gives its name, the typed edits, the wished marketplaces and the expected error lines
  // in order. Fewer than two marketplaces is refused. A negative value gets err_negative rather
  // than err_min. "0.9" in the interval truncates to 0, below its minimum of 1. 1e12 exceeds
  // 2147483647, the largest 32-bit int.
  const struct {
    const char* name;
    std::vector<std::pair<const char*, QString>> edits;
    std::set<std::string> platforms;
    QStringList want;
  } rows[] = {
      {"empty field",
       {{"MIN_PROFIT_PCT", QStringLiteral("  ")}},
       {"waxpeer", "csfloat"},
       {T("err_empty", {{"label", lbl("s_min_profit")}})}},
      {"letters in a whole-number field",
       {{"MIN_VOLUME", QStringLiteral("lots")}},
       {"waxpeer", "csfloat"},
       {T("err_number", {{"label", lbl("s_min_volume")}})}},
      {"number with trailing text",
       {{"MAX_BUY_PRICE", QStringLiteral("20$")}},
       {"waxpeer", "csfloat"},
       {T("err_number", {{"label", lbl("s_max_buy")}})}},
      {"negative is not reported as below the minimum",
       {{"MIN_PROFIT_PCT", QStringLiteral("-1")}},
       {"waxpeer", "csfloat"},
       {T("err_negative", {{"label", lbl("s_min_profit")}})}},
      {"zero max price is below its minimum",
       {{"MAX_BUY_PRICE", QStringLiteral("0")}},
       {"waxpeer", "csfloat"},
       {T("err_min", {{"label", lbl("s_max_buy")}, {"mn", "0.01"}})}},
      {"interval truncates below its minimum",
       {{"PRICE_DROP_INTERVAL", QStringLiteral("0.9")}},
       {"waxpeer", "csfloat"},
       {T("err_min", {{"label", lbl("s_drop_interval")}, {"mn", "1"}})}},
      {"profit above its maximum",
       {{"MIN_PROFIT_PCT", QStringLiteral("1001")}},
       {"waxpeer", "csfloat"},
       {T("err_max", {{"label", lbl("s_min_profit")}, {"mx", "1000"}})}},
      {"volatility above 100",
       {{"MAX_PRICE_VOLATILITY", QStringLiteral("100,5")}},
       {"waxpeer", "csfloat"},
       {T("err_max", {{"label", lbl("s_max_vol")}, {"mx", "100"}})}},
      {"volume beyond what the bot can read",
       {{"MIN_VOLUME", QStringLiteral("1e12")}},
       {"waxpeer", "csfloat"},
       {T("err_max", {{"label", lbl("s_min_volume")}, {"mx", "2147483647"}})}},
      {"min price equal to max price",
       {{"MIN_BUY_PRICE", QStringLiteral("5")}, {"MAX_BUY_PRICE", QStringLiteral("5")}},
       {"waxpeer", "csfloat"},
       {T("err_price_order")}},
      {"no marketplace", {}, {}, {T("err_two_platforms")}},
      {"one marketplace with field errors, all in one dialog",
       {{"PRICE_DROP_PCT", QStringLiteral("x")}, {"MIN_PROFIT_PCT", QStringLiteral("")}},
       {"csfloat"},
       {T("err_empty", {{"label", lbl("s_min_profit")}}),
        T("err_number", {{"label", lbl("s_drop_pct")}}), T("err_two_platforms")}},
  };
  // Same order as kFieldKeys; each row starts from these valid values so only its own edits can
  // fail.
  const char* const valid[] = {"10", "30", "20", "2", "20", "0.5", "24"};
  for (const auto& r : rows) {
    for (std::size_t i = 0; i < std::size(kFieldKeys); ++i)
      field(kFieldKeys[i])->setText(QString::fromLatin1(valid[i]));
    for (const auto& [key, text] : r.edits)
      type_into(key, text);
    choose_platforms(r.platforms);
    dialogs.messages.clear();
    save();
    ASSERT_EQ(dialogs.messages.size(), 1u) << r.name;
    EXPECT_EQ(dialogs.messages[0].kind, DialogKind::error) << r.name;
    EXPECT_EQ(dialogs.messages[0].title, T("title_settings_error")) << r.name;
    // All errors are joined by newlines into one dialog. The last row lists MIN_PROFIT_PCT before
    // PRICE_DROP_PCT, following field order rather than edit order, and the marketplace error
    // last.
    EXPECT_EQ(dialogs.messages[0].text, r.want.join(QLatin1Char('\n'))) << r.name;
    // Compares the raw text, so even a rewrite with identical values would fail.
    EXPECT_EQ(read_file(home / "settings.json"), before) << r.name;
  }
}

// The two switches and the exterior chips write at once, in click order; the price-reduction
// switch and the marketplace chips wait for "Save settings".
TEST_F(SettingsTab, ImmediateSwitchesAndChipsWriteAtOnce) {
  seed(seeded_settings());
  open();
  // Turning purchase confirmation off writes at once and shows one warning; turning it back on
  // writes without a dialog.
  QTest::mouseClick(toggle("swBuyConfirm"), Qt::LeftButton);
  ASSERT_TRUE(file_has("BUY_CONFIRMATION", false));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::warning);
  EXPECT_EQ(dialogs.messages[0].title, T("title_risky"));
  EXPECT_EQ(dialogs.messages[0].text, T("msg_buy_confirm_off"));
  QTest::mouseClick(toggle("swBuyConfirm"), Qt::LeftButton);
  ASSERT_TRUE(file_has("BUY_CONFIRMATION", true));
  EXPECT_EQ(dialogs.messages.size(), 1u) << "turning it on asks nothing";

  QTest::mouseClick(toggle("swDropEnabled"), Qt::LeftButton);
  QTest::mouseClick(chip("chipPlatform_", "shadowpay"), Qt::LeftButton);
  QTest::mouseClick(toggle("swStattrak"), Qt::LeftButton);
  // Once the StatTrak write has landed, the pending drop switch and shadowpay chip are still
  // absent from the file: an immediate write carries only its own key.
  ASSERT_TRUE(file_has("STATTRAK_ENABLED", false));
  EXPECT_EQ(file()["PRICE_DROP_ENABLED"], true);
  EXPECT_EQ(file()["PLATFORMS"], seeded_settings()["PLATFORMS"]);

  // FN and MW are selected: dropping FN leaves MW; clicking the last one selects all five.
  QTest::mouseClick(chip("chipExterior_", "FN"), Qt::LeftButton);
  // Dropping FN from {FN, MW} writes ["MW"], in upper case.
  ASSERT_TRUE(file_has("EXTERIOR_FILTER", json{"MW"}));
  QTest::mouseClick(chip("chipExterior_", "MW"), Qt::LeftButton);
  // An empty list is written when the last chip is dropped, and every chip then shows as selected.
  ASSERT_TRUE(file_has("EXTERIOR_FILTER", json::array()));
  for (const char* code : {"FN", "MW", "FT", "WW", "BS"})
    EXPECT_TRUE(chip("chipExterior_", code)->isChecked()) << code;

  // Quick clicks land in the file in click order: the last state wins.
  for (const char* code : {"BS", "FN", "WW", "FN", "MW"})
    QTest::mouseClick(chip("chipExterior_", code), Qt::LeftButton);
  ASSERT_TRUE(file_has("EXTERIOR_FILTER", json{"FN", "FT"}));
  // Waits again and re-reads, so a late write of an earlier state would show up as a different
  // value.
  QTest::qWait(100);
  EXPECT_EQ(file()["EXTERIOR_FILTER"], (json{"FN", "FT"}));
  EXPECT_EQ(file()["SOMEONE_ELSES"], seeded_settings()["SOMEONE_ELSES"]);
}

TEST_F(SettingsTab, SkinPickerSearchesSelectsAndSaves) {
  seed(seeded_settings());
  open();
  QLabel* count = find<QLabel>(QStringLiteral("skinCountLabel"));
  // The picker is a separate top-level window, so it is found with top_level and polled for after
  // the click.
  const auto open_picker = [&]() -> QWidget* {
    QTest::mouseClick(find(QStringLiteral("btnSkinPick")), Qt::LeftButton);
    QWidget* picker = nullptr;
    EXPECT_TRUE(wait_for([&] { return (picker = top_level("skinPicker")) != nullptr; }));
    return picker;
  };
  const auto box = [](QWidget* picker, const char* name) {
    // Skin boxes are named "skin:" plus the skin name.
    auto* b = picker->findChild<QAbstractButton*>(QStringLiteral("skin:") + QLatin1String(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
  };
  const auto press = [](QWidget* picker, const char* name) {
    QTest::mouseClick(picker->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
  };
  // Collects the text of every checked skin box, visible or not.
  const auto ticked = [](QWidget* picker) {
    std::set<std::string> out;
    for (auto* b : picker->findChildren<QAbstractButton*>())
      if (b->objectName().startsWith(QStringLiteral("skin:")) && b->isChecked())
        out.insert(b->text().toStdString());
    return out;
  };

  // The stored selection (AWP) is ticked; Cancel leaves everything as it was.
  QWidget* picker = open_picker();
  ASSERT_NE(picker, nullptr);
  // Only "AWP" is ticked: the unknown name and the number in the stored filter match no box.
  EXPECT_EQ(ticked(picker), std::set<std::string>{"AWP"});
  press(picker, "btnClearAll");
  // With nothing ticked the picker's count reads as all skins.
  EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("pickerCount"))->text(), T("skin_all"));
  press(picker, "btnPickerCancel");
  ASSERT_TRUE(wait_for([] { return top_level("skinPicker") == nullptr; }));
  // Cancel closes the picker and leaves the stored filter exactly as seeded, including the entries
  // the picker ignored.
  EXPECT_EQ(file()["SKIN_FILTER"], seeded_settings()["SKIN_FILTER"]);

  // Searching narrows the list; Select all then ticks only what is shown.
  picker = open_picker();
  press(picker, "btnClearAll");
  // Case is ignored: " KNIFE" matches "Flip Knife" but not "Karambit" or "M9 Bayonet".
  QTest::keyClicks(picker->findChild<QLineEdit*>(QStringLiteral("skinSearch")),
                   QStringLiteral(" KNIFE"));
  EXPECT_FALSE(box(picker, "Karambit")->isVisibleTo(picker));
  EXPECT_FALSE(box(picker, "M9 Bayonet")->isVisibleTo(picker));
  EXPECT_TRUE(box(picker, "Flip Knife")->isVisibleTo(picker));
  // A category whose skins are all hidden hides its header too.
  EXPECT_FALSE(
      picker->findChild<QLabel*>(QStringLiteral("skinCat_cat_rifles"))->isVisibleTo(picker));
  EXPECT_TRUE(
      picker->findChild<QLabel*>(QStringLiteral("skinCat_cat_knives"))->isVisibleTo(picker));
  // Select all ticks only the 16 shown boxes, so "Karambit" stays unticked.
  press(picker, "btnSelectAll");
  const std::set<std::string> knives = ticked(picker);
  EXPECT_EQ(knives.size(), 16u);
  EXPECT_FALSE(knives.count("Karambit"));
  EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("pickerCount"))->text(),
            T("skin_selected", {{"n", 16}, {"total", 62}}));
  press(picker, "btnPickerSave");
  // json built from a std::set is a sorted array, which is also the order the file must hold.
  ASSERT_TRUE(file_has("SKIN_FILTER", json(knives)));
  EXPECT_EQ(count->text(), T("skin_selected", {{"n", 16}, {"total", 62}}));

  // Two ticks are stored sorted; the picker opens again with exactly them.
  picker = open_picker();
  EXPECT_EQ(ticked(picker), knives);
  press(picker, "btnClearAll");
  QTest::mouseClick(box(picker, "AWP"), Qt::LeftButton);
  QTest::mouseClick(box(picker, "AK-47"), Qt::LeftButton);
  press(picker, "btnPickerSave");
  // AWP was clicked first, yet AK-47 comes first in the file.
  ASSERT_TRUE(file_has("SKIN_FILTER", json{"AK-47", "AWP"}));
  EXPECT_EQ(count->text(), T("skin_selected", {{"n", 2}, {"total", 62}}));

  // All 62 ticked, or none, both mean all skins.
  for (const char* how : {"btnSelectAll", "btnClearAll"}) {
    SCOPED_TRACE(how);
    // Re-seeding before each pass restores the stored AWP, so each button starts from the same
    // selection.
    seed(seeded_settings());
    picker = open_picker();
    press(picker, how);
    press(picker, "btnPickerSave");
    // All 62 ticked and none ticked both save an empty list.
    ASSERT_TRUE(file_has("SKIN_FILTER", json::array()));
    EXPECT_EQ(count->text(), T("skin_all"));
  }
}

// Without settings.json the fields start empty, the switches on and every chip selected; Save
// then names every empty field and creates nothing.
TEST_F(SettingsTab, MissingFileStartsEmptyAndSaveWritesNothing) {
  // No seed: the window opens on a home without settings.json.
  open();
  for (const char* key : kFieldKeys)
    EXPECT_TRUE(field(key)->text().isEmpty()) << key;
  for (const char* name : {"swDropEnabled", "swBuyConfirm", "swStattrak"})
    EXPECT_TRUE(toggle(name)->isChecked()) << name;
  for (const char* p : kPlatforms)
    EXPECT_TRUE(chip("chipPlatform_", p)->isChecked()) << p;
  EXPECT_EQ(find<QLabel>(QStringLiteral("skinCountLabel"))->text(), T("skin_all"));
  save();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  // Six line breaks means seven lines, one err_empty for each of the seven fields.
  EXPECT_EQ(dialogs.messages[0].text.count(QLatin1Char('\n')), 6);
  EXPECT_FALSE(fs::exists(home / "settings.json"));
}

// A write that fails is reported as such, never as saved.
TEST_F(SettingsTab, AFailedWriteIsNotReportedAsSaved) {
  fs::create_directory(home / "settings.json");  // nothing can be renamed over it
  open();
  // Same values and order as kFieldKeys, typed so every field passes validation and only the write
  // can fail.
  const char* const valid[] = {"10", "30", "20", "2", "20", "0.5", "24"};
  for (std::size_t i = 0; i < std::size(kFieldKeys); ++i)
    type_into(kFieldKeys[i], QString::fromLatin1(valid[i]));
  save();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::error);
  // The error text names the file that could not be written.
  EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("settings.json")))
      << dialogs.messages[0].text.toStdString();
}

TEST_F(SettingsTab, Screenshots) {
  for (const char* lang : {"en", "ru"}) {
    // The language is set before open() so the new window is built with its texts.
    corvane::gui::set_lang(lang);
    seed(seeded_settings());
    open();
    // Resized to one size in both languages, then given 50 ms to lay out before the capture.
    window->resize(920, 920);
    QTest::qWait(50);
    save_screenshot(window.get(), std::string("settings_tab_") + lang);
    QTest::mouseClick(find(QStringLiteral("btnSkinPick")), Qt::LeftButton);
    QWidget* picker = nullptr;
    ASSERT_TRUE(wait_for([&] { return (picker = top_level("skinPicker")) != nullptr; }));
    QTest::qWait(50);
    save_screenshot(picker, std::string("skin_picker_") + lang);
    // The picker is closed and the window destroyed, so the next pass builds both afresh.
    picker->close();
    window.reset();
  }
}

}  // namespace
}  // namespace corvane::test::gui
