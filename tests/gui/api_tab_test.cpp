/*
 * Drives the API tab of BotGUI against a temporary home: how it reads and rewrites the .env file,
 * masks secret fields, refuses values or files it cannot handle, and runs the bot program's key
 * check against fake services. It also tests the parser for the check's output lines. The ApiTab
 * fixture opens a window, switches to tab_api and waits until apiBody is enabled, which marks the
 * .env as read. Its helpers find widgets by object name, type into env_<KEY> fields, and click
 * save and then wait for the save button to come back.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "config.h"
#include "fakes/csfloat_fake.h"
#include "fakes/marketcsgo_fake.h"
#include "fakes/shadowpay_fake.h"
#include "fakes/steam_fake.h"
#include "fakes/telegram_fake.h"
#include "fakes/waxpeer_fake.h"
#include "gui/api_tab_check.h"
#include "gui/panel_test_support.h"
#include "gui/strings.h"

namespace corvane::test::gui {
namespace {

using corvane::gui::BotGUI;
using corvane::gui::PanelOptions;
using corvane::gui::T;

// The order matches the service indices the KeyCheckLines rows expect, from csfloat at 0 to
// telegram at 5.
const char* const kServices[] = {"csfloat",   "marketcsgo", "waxpeer",
                                 "shadowpay", "steam",      "telegram"};

class ApiTab : public ::testing::Test {
 protected:
  // The language is reset to English before and after each test, because the key check test
  // switches it to Russian.
  void SetUp() override { corvane::gui::set_lang("en"); }
  void TearDown() override { corvane::gui::set_lang("en"); }

  // Replaces any earlier window. The fields are only filled once apiBody is enabled, so nothing is
  // checked before that.
  void open(PanelOptions o) {
    window = std::make_unique<BotGUI>(std::move(o));
    window->start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->tabs()->setCurrentWidget(window->tab("tab_api"));
    auto* body = window->findChild<QWidget*>(QStringLiteral("apiBody"));
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(wait_for([&] { return body->isEnabled(); })) << ".env was never read";
  }
  void open() { open(test_options(home.path(), dialogs)); }

  // The failure names the missing object but is not fatal, and the caller gets whatever findChild
  // returned.
  template <class W = QPushButton>
  W* find(const QString& name) const {
    auto* w = window->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  QLineEdit* env(const char* key) const {
    return find<QLineEdit>(QStringLiteral("env_") + QLatin1String(key));
  }
  // Clears the field with select-all and Delete and then types, as a user would. An empty text
  // only clears the field.
  void type_into(const char* key, const QString& text) {
    QLineEdit* f = env(key);
    f->selectAll();
    QTest::keyClick(f, Qt::Key_Delete);
    QTest::keyClicks(f, text);
  }
  // The save button is disabled while saving. Its coming back marks the save as done, with any
  // dialog already logged.
  void save() {
    QPushButton* b = find(QStringLiteral("btnSaveApi"));
    QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return b->isEnabled(); }));
  }
  // Keeps only the permission bits, so the result compares directly with owner read and write,
  // that is 0600.
  fs::perms mode() const { return fs::status(home / ".env").permissions() & fs::perms::all; }

  TempDir home;
  DialogLog dialogs;
  std::unique_ptr<BotGUI> window;
};

// A hand-written .env from Windows: BOM, CRLF, comments, an odd line, quotes, `export`, a key
// written twice and one the panel does not know. The fields show what the bot reads; a save
// changes the edited keys in place, adds a new one at the end and keeps every other line.
TEST_F(ApiTab, SavingKeepsEveryLineItDoesNotEdit) {
  // The file has a byte order mark, CRLF endings, padded spaces, an export prefix, quotes, a line
  // with no '=', an inline '#' and STEAM_PASSWORD twice. Its last line has no newline.
  write_file(home / ".env",
             "\xEF\xBB\xBF"
             "STEAM_API_KEY=OLD-SENTINEL-STEAM-KEY\r\n"
             "# my keys\r\n"
             "\r\n"
             "STEAM_USERNAME = trader  \r\n"
             "export STEAM_PASSWORD=first-pass\r\n"
             "garbage line without an equals sign\r\n"
             "CSFLOAT_API_KEY=\"quoted csf key\"\r\n"
             "MY_OWN_SETTING=keep me   # note\r\n"
             "STEAM_PASSWORD='second-pass'\r\n"
             "WAXPEER_PARTNER=12345\r\n"
             "SHADOWPAY_STEAM_ID=76561190000000000");
  ::chmod((home / ".env").c_str(), 0644);
  open();
  // What each field should show: padding and quotes stripped, the later STEAM_PASSWORD winning
  // over the exported one, and keys absent from the file empty.
  const struct {
    const char* key;
    const char* shown;
  } read[] = {{"STEAM_API_KEY", "OLD-SENTINEL-STEAM-KEY"},
              {"STEAM_USERNAME", "trader"},
              {"STEAM_PASSWORD", "second-pass"},
              {"CSFLOAT_API_KEY", "quoted csf key"},
              {"WAXPEER_PARTNER", "12345"},
              {"SHADOWPAY_STEAM_ID", "76561190000000000"},
              {"MAFILE_PATH", ""},
              {"TELEGRAM_CHAT_ID", ""}};
  for (const auto& r : read)
    EXPECT_EQ(env(r.key)->text().toStdString(), r.shown) << r.key;

  // Secrets are masked until "Show keys" is ticked; the other fields never are.
  const char* const secret_keys[] = {
      "STEAM_API_KEY",     "STEAM_PASSWORD",        "WAXPEER_API_KEY",
      "WAXPEER_TOKEN",     "CSFLOAT_API_KEY",       "MARKETCSGO_API_KEY",
      "SHADOWPAY_API_KEY", "SHADOWPAY_TRADE_TOKEN", "TELEGRAM_TOKEN"};
  const char* const plain_keys[] = {"STEAM_USERNAME", "MAFILE_PATH", "WAXPEER_PARTNER",
                                    "SHADOWPAY_STEAM_ID", "TELEGRAM_CHAT_ID"};
  auto* show = find<QAbstractButton>(QStringLiteral("chkShowKeys"));
  EXPECT_FALSE(show->isChecked());
  for (const char* k : secret_keys)
    EXPECT_EQ(env(k)->echoMode(), QLineEdit::Password) << k;
  for (const char* k : plain_keys)
    EXPECT_EQ(env(k)->echoMode(), QLineEdit::Normal) << k;
  // One click flips the mask on every secret field at once, and a second click restores it.
  QTest::mouseClick(show, Qt::LeftButton);
  for (const char* k : secret_keys)
    EXPECT_EQ(env(k)->echoMode(), QLineEdit::Normal) << k;
  QTest::mouseClick(show, Qt::LeftButton);
  for (const char* k : secret_keys)
    EXPECT_EQ(env(k)->echoMode(), QLineEdit::Password) << k;

  // These edits change an existing key, add a value padded with spaces, empty an existing key and
  // add a key the file lacks.
  type_into("STEAM_API_KEY", QStringLiteral("NEW-STEAM-KEY"));
  type_into("STEAM_PASSWORD", QStringLiteral("  new pass "));
  type_into("WAXPEER_PARTNER", QString());
  type_into("TELEGRAM_CHAT_ID", QStringLiteral("555"));
  save();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].title, T("title_saved"));
  EXPECT_EQ(dialogs.messages[0].text, T("msg_api_saved"));
  // The BOM is dropped and every line ends in LF. Edited values replace their own lines: the later
  // STEAM_PASSWORD line takes the trimmed new value while the export line stays. The emptied key
  // is kept as WAXPEER_PARTNER=, and the new key is appended last.
  EXPECT_EQ(read_file(home / ".env"),
            "STEAM_API_KEY=NEW-STEAM-KEY\n"
            "# my keys\n"
            "\n"
            "STEAM_USERNAME = trader  \n"
            "export STEAM_PASSWORD=first-pass\n"
            "garbage line without an equals sign\n"
            "CSFLOAT_API_KEY=\"quoted csf key\"\n"
            "MY_OWN_SETTING=keep me   # note\n"
            "STEAM_PASSWORD=new pass\n"
            "WAXPEER_PARTNER=\n"
            "SHADOWPAY_STEAM_ID=76561190000000000\n"
            "TELEGRAM_CHAT_ID=555\n");
  // The file was 0644 before the save and must end up 0600.
  EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write);

  // The bot reads back exactly what the fields hold.
  const auto back = config::read_dotenv(home / ".env");
  // Entries follow the order of each key's first appearance with the value that wins, so
  // STEAM_PASSWORD is third. The garbage and comment lines yield nothing, and the inline '# note'
  // stays part of MY_OWN_SETTING.
  const std::vector<std::pair<std::string, std::string>> want{
      {"STEAM_API_KEY", "NEW-STEAM-KEY"},
      {"STEAM_USERNAME", "trader"},
      {"STEAM_PASSWORD", "new pass"},
      {"CSFLOAT_API_KEY", "quoted csf key"},
      {"MY_OWN_SETTING", "keep me   # note"},
      {"WAXPEER_PARTNER", ""},
      {"SHADOWPAY_STEAM_ID", "76561190000000000"},
      {"TELEGRAM_CHAT_ID", "555"}};
  EXPECT_EQ(back.entries, want);
}

// With no .env at all, every field starts empty and the save creates the file with mode 0600.
TEST_F(ApiTab, MissingFileIsCreatedPrivateWithOnlyWhatWasEntered) {
  open();
  for (const char* k : {"STEAM_API_KEY", "MAFILE_PATH", "TELEGRAM_TOKEN"})
    EXPECT_TRUE(env(k)->text().isEmpty()) << k;
  type_into("CSFLOAT_API_KEY", QStringLiteral("csf-key"));
  save();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].title, T("title_saved"));
  // An empty MAFILE_PATH would replace the bot's default path: empty fields add nothing.
  EXPECT_EQ(read_file(home / ".env"), "CSFLOAT_API_KEY=csf-key\n");
  EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write);
}

// A value that would smuggle a line of its own, and a .env that cannot be read, are refused
// without touching the file; neither is reported as saved.
TEST_F(ApiTab, RefusesWhatWouldCorruptTheFile) {
  write_file(home / ".env", "# keep\nSTEAM_USERNAME=trader\n");
  open();
  // setText puts the newline in directly, so if the value were written as is it would add a
  // DRY_RUN line of its own.
  env("STEAM_USERNAME")->setText(QStringLiteral("x\nDRY_RUN=false"));
  save();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, DialogKind::error);
  EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral(".env")));
  EXPECT_EQ(read_file(home / ".env"), "# keep\nSTEAM_USERNAME=trader\n");
  // The first window is destroyed before a second home is opened.
  window.reset();

  TempDir other;
  // A directory named .env cannot be read as a file.
  fs::create_directory(other / ".env");
  dialogs.messages.clear();
  open(test_options(other.path(), dialogs));
  // The read failure shows in the apiStatus label rather than in a dialog, and saving stays
  // disabled.
  auto* status = find<QLabel>(QStringLiteral("apiStatus"));
  EXPECT_TRUE(status->isVisibleTo(window.get()));
  EXPECT_FALSE(find(QStringLiteral("btnSaveApi"))->isEnabled());
  EXPECT_TRUE(dialogs.messages.empty());
}

// The real `corvane --check-keys` against the fakes: one line per service, a refused key with
// its reason, no secret anywhere on the tab, and one check per click however often it is hit.
TEST_F(ApiTab, CheckKeysShowsOneLinePerService) {
  // Three fakes accept the sentinel keys. MarketCSGO expects another key, so its check fails.
  // Balances are given in each fake's own unit: Waxpeer 12340 shows as $12.34, CSFloat 5000 as
  // $50.00 and ShadowPay 7.5 as $7.50.
  fakes::FakeWaxpeer waxpeer("WAX-SENTINEL-KEY-1");
  waxpeer.set_balance(12340);
  fakes::FakeCSFloat csfloat("CSF-SENTINEL-KEY-2");
  csfloat.set_balance(5000);
  fakes::FakeShadowPay shadowpay("SP-SENTINEL-KEY-3");
  shadowpay.set_balance(7.5);
  fakes::FakeMarketCSGO market("the-right-market-key");
  fakes::FakeSteam steam(utils::system_clock());
  fakes::FakeTelegram telegram;
  const auto& account = steam.account();
  // A maFile holding the fake account's secrets, which the .env points to through MAFILE_PATH.
  write_file(home / "fake.maFile", R"({"shared_secret":")" + account.shared_secret +
                                       R"(","identity_secret":")" + account.identity_secret +
                                       R"("})");
  write_file(home / ".env",
             "WAXPEER_API_KEY=WAX-SENTINEL-KEY-1\n"
             "CSFLOAT_API_KEY=CSF-SENTINEL-KEY-2\n"
             "SHADOWPAY_API_KEY=SP-SENTINEL-KEY-3\n"
             "MARKETCSGO_API_KEY=MC-SENTINEL-WRONG\n"
             "MAFILE_PATH=./fake.maFile\n"
             "STEAM_USERNAME=" +
                 account.username + "\nSTEAM_PASSWORD=" + account.password +
                 "\nTELEGRAM_TOKEN=" + telegram.token() + "\n");
  const auto urls = steam.urls();
  // These reach the bot through bot_env, so every service it checks is one of the fakes.
  const std::pair<const char*, std::string> services[] = {
      {"WAXPEER_API_URL", waxpeer.base_url()},
      {"CSFLOAT_API_URL", csfloat.base_url()},
      {"SHADOWPAY_API_URL", shadowpay.base_url()},
      {"MARKETCSGO_API_URL", market.base_url()},
      {"STEAM_API_URL", urls.API},
      {"STEAM_COMMUNITY_URL", urls.COMMUNITY},
      {"STEAM_STORE_URL", urls.STORE},
      {"STEAM_LOGIN_URL", urls.LOGIN},
      {"TELEGRAM_API_URL", telegram.base_url()}};

  // Counts the finished checks across both languages. The CSFloat fake's /api/v1/me requests must
  // equal it, and a second click that started a second run would push them above it.
  std::size_t checks = 0;
  for (const char* lang : {"en", "ru"}) {
    SCOPED_TRACE(lang);
    corvane::gui::set_lang(lang);
    PanelOptions o = test_options(home.path(), dialogs);
    o.bot_program = QStringLiteral(CORVANE_BIN);
    for (const auto& [key, url] : services)
      o.bot_env.insert(QString::fromLatin1(key), QString::fromStdString(url));
    open(std::move(o));
    QPushButton* check = find(QStringLiteral("btnCheckKeys"));
    // The button is disabled at once, so the second click lands on a disabled button. The run then
    // gets up to 90 seconds.
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_FALSE(check->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return check->isEnabled(); }, 90'000));
    ++checks;

    const auto line = [&](const char* service) {
      return find<QLabel>(QStringLiteral("keyCheck_") + QLatin1String(service))->text();
    };
    EXPECT_EQ(line("csfloat"), T("keys_ok", {{"service", "CSFloat"}, {"detail", "$50.00"}}));
    EXPECT_EQ(line("waxpeer"), T("keys_ok", {{"service", "Waxpeer"}, {"detail", "$12.34"}}));
    EXPECT_EQ(line("shadowpay"), T("keys_ok", {{"service", "ShadowPay"}, {"detail", "$7.50"}}));
    EXPECT_EQ(line("steam"), T("keys_ok", {{"service", "Steam"}, {"detail", account.steam_id}}));
    EXPECT_EQ(line("telegram"),
              T("keys_ok", {{"service", "Telegram"}, {"detail", "@corvane_test_bot"}}));
    // The failed line starts with the template text that comes before the reason, and it carries
    // the fake's 'Bad KEY' answer.
    EXPECT_TRUE(line("marketcsgo")
                    .startsWith(T("keys_failed", {{"service", "MarketCSGO"}, {"reason", ""}})))
        << line("marketcsgo").toStdString();
    EXPECT_TRUE(line("marketcsgo").contains(QStringLiteral("Bad KEY")))
        << line("marketcsgo").toStdString();
    // No line may show any sentinel key, the Steam password or the bot token.
    for (const char* s : kServices) {
      const std::string text = line(s).toStdString();
      EXPECT_EQ(text.find("SENTINEL"), std::string::npos) << text;
      EXPECT_EQ(text.find(account.password), std::string::npos) << text;
      EXPECT_EQ(text.find(telegram.token()), std::string::npos) << text;
    }
    EXPECT_EQ(csfloat.server().requests("GET", "/api/v1/me").size(), checks)
        << "a second click started a second check";
    // Tall enough to show every card and the six lines at once.
    window->resize(920, 1560);
    QTest::qWait(50);
    save_screenshot(window.get(), std::string("api_tab_") + lang);
    window.reset();
  }
}

// With no bot program set, the check still ends and re-enables the button. The status then starts
// with keys_run_error, and every service line ends with keys_no_answer.
TEST_F(ApiTab, CheckKeysWithoutAProgramSaysSoAndEnds) {
  open();
  QPushButton* check = find(QStringLiteral("btnCheckKeys"));
  QTest::mouseClick(check, Qt::LeftButton);
  ASSERT_TRUE(wait_for([&] { return check->isEnabled(); }));
  EXPECT_TRUE(find<QLabel>(QStringLiteral("keyCheckStatus"))
                  ->text()
                  .startsWith(T("keys_run_error", {{"e", ""}})));
  for (const char* s : kServices) {
    const QString text = find<QLabel>(QStringLiteral("keyCheck_") + QLatin1String(s))->text();
    EXPECT_TRUE(text.endsWith(T("keys_no_answer"))) << text.toStdString();
  }
}

// The check's lines are outside text: a service may quote a key back in its reason, so the tab
// masks every secret it knows before showing a line.
TEST(KeyCheckLines, ReadEachVerdictAndMaskSecrets) {
  using corvane::gui::KeyState;
  // abc is listed as a secret yet stays visible in the steam row, so the rows expect short secrets
  // to go unmasked.
  const QStringList secrets{QStringLiteral("SECRET-WAX-KEY"), QStringLiteral("abc")};
  // service is an index in kServices order. A key= value is masked even when it is not a listed
  // secret, and a failure without a reason reads 'no answer'. An unknown service or a line with no
  // colon gives no verdict.
  const struct {
    const char* name;
    const char* line;
    std::optional<KeyState> state;
    std::size_t service;
    const char* detail;
  } rows[] = {
      {"balance", "waxpeer: OK $12.34", KeyState::ok, 2, "$12.34"},
      {"account", "telegram: OK @bot", KeyState::ok, 5, "@bot"},
      {"no key", "shadowpay: no key", KeyState::no_key, 3, ""},
      {"reason quoting the key", "waxpeer: FAILED bad key SECRET-WAX-KEY given", KeyState::failed,
       2, "bad key *** given"},
      {"key= in a reason", "csfloat: FAILED GET /me?key=zzz9 refused", KeyState::failed, 0,
       "GET /me?key=*** refused"},
      {"short values are not masked", "steam: FAILED abc def", KeyState::failed, 4, "abc def"},
      {"failure without a reason", "marketcsgo: FAILED", KeyState::failed, 1, "no answer"},
      {"unknown service", "paypal: OK $1", std::nullopt, 0, ""},
      {"no colon", "garbage", std::nullopt, 0, ""},
  };
  for (const auto& r : rows) {
    const auto v = corvane::gui::parse_key_line(QString::fromUtf8(r.line), secrets);
    // Presence is asserted first, so rows that expect no verdict skip the field checks.
    ASSERT_EQ(v.has_value(), r.state.has_value()) << r.name;
    if (!v) continue;
    EXPECT_EQ(v->state, *r.state) << r.name;
    EXPECT_EQ(v->service, r.service) << r.name;
    EXPECT_EQ(v->detail.toStdString(), r.detail) << r.name;
  }
}

}  // namespace
}  // namespace corvane::test::gui
