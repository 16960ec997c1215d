/*
 * Sets up a fixture for the inventory and active-listings tab tests. Each test gets a temporary
 * home holding a .env file that points every marketplace key at a local fake, a database made on
 * first use, and an optional settings file that picks the platforms. The test seeds items and
 * other sellers' offers into the fakes and queues answers for the listing editor. It then opens
 * the real window and reads back the requests that changed state on each fake. The fakes and the
 * temporary directory are members, so they exist before SetUp writes their addresses into the .env
 * file.
 */
#pragma once

#include <fmt/format.h>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/database.h"
#include "fakes/csfloat_fake.h"
#include "fakes/marketcsgo_fake.h"
#include "fakes/shadowpay_fake.h"
#include "fakes/waxpeer_fake.h"
#include "gui/main_window.h"
#include "gui/panel_test_support.h"
#include "gui/strings.h"
#include "utils/control_files.h"

// What the inventory and active-listings tab tests share: the four marketplaces as fakes
// (real HTTP on 127.0.0.1), the books in the program directory, and the listing editor
// answered as a test says.
namespace corvane::test::gui {

using corvane::gui::BotGUI;
using corvane::gui::T;

class TradeTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language is fixed so that tests comparing translated texts get the English strings.
    corvane::gui::set_lang("en");
    // Simulation mode is the bot's: the user's own actions in the panel are carried out.
    write_file(home / ".env",
               fmt::format("DRY_RUN=true\n"
                           "CSFLOAT_API_KEY=csf-test-key\nCSFLOAT_API_URL={}\n"
                           "WAXPEER_API_KEY=wax-test-key\nWAXPEER_API_URL={}\n"
                           "SHADOWPAY_API_KEY=shadowpay-test-key\nSHADOWPAY_API_URL={}\n"
                           "MARKETCSGO_API_KEY=fake-marketcsgo-key\nMARKETCSGO_API_URL={}\n"
                           "STEAM_API_URL=http://127.0.0.1:9\n"
                           "STEAM_COMMUNITY_URL=http://127.0.0.1:9\n",
                           csfloat.base_url(), waxpeer.base_url(), shadowpay.base_url(),
                           marketcsgo.base_url()));
    // Creates the database file in the temporary home before any window opens it.
    db().init_db();
  }

  void select(const std::vector<std::string>& platforms) {
    // Overwrites any earlier settings file, leaving it with only the PLATFORMS key.
    write_file(home / "settings.json", nlohmann::json{{"PLATFORMS", platforms}}.dump());
  }

  // The window, shown, with the listing editor giving the queued answers (nothing once they
  // run out: a cancel).
  std::unique_ptr<BotGUI> open() {
    // The editor hook is replaced after the common test options are built, so it overrides
    // whatever those options set.
    corvane::gui::PanelOptions o = test_options(home.path(), dialogs);
    // The lambda captures this, so the fixture must outlive the window that holds the hook.
    o.dialogs.listing_edit = [this](QWidget*, const QString& title, const QString& name,
                                    double price, const QStringList& platforms,
                                    const QString& current) {
      // Every call is recorded, answered or not, so a test can check what the editor was shown.
      edits.push_back({title, name, price, platforms, current});
      std::optional<std::pair<QString, QString>> answer;
      // Answers are used in queue order; with the queue empty the optional stays empty, which the
      // window takes as a cancel.
      if (!edit_answers.empty()) {
        answer = edit_answers.front();
        edit_answers.pop_front();
      }
      return answer;
    };
    auto w = std::make_unique<BotGUI>(std::move(o));
    w->start();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
  }

  static void show_tab(BotGUI& w, const char* key) { w.tabs()->setCurrentWidget(w.tab(key)); }

  template <class W = QPushButton>
  static W* child(BotGUI& w, const char* name) {
    // A missing widget only fails the expectation, so callers get nullptr back and the test keeps
    // running.
    auto* found = w.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  static QString text_of(BotGUI& w, const char* label) { return child<QLabel>(w, label)->text(); }

  // One item in every marketplace's view of the user's items, so that any of them can list it.
  void own_item(const std::string& asset_id, const std::string& name) {
    marketcsgo.add_inventory(asset_id, name);
    csfloat.add_inventory(asset_id, name);
    waxpeer.add_item({asset_id, name, 0});
    corvane::fakes::FakeShadowPay::Item item;
    item.asset_id = asset_id;
    item.name = name;
    shadowpay.add_item(item);
  }

  // Another seller's offer at `dollars` on `platform`.
  void offer(const std::string& platform, const std::string& name, double dollars) {
    // Offer ids start at 5001 and count up, so each offer in one test has a unique id.
    const std::string id = std::to_string(next_offer_++);
    if (platform == "csfloat") {
      corvane::fakes::CSFloatListing l;
      l.id = id;
      // The asset id is the offer id with a leading 9, for example 95001 for offer 5001.
      l.asset_id = "9" + id;
      l.name = name;
      // This fake takes cents: 12.345 dollars becomes llround(1234.5), which is 1235.
      l.price = std::llround(dollars * 100);
      // The seller is the fake's other account, so the offer is not mistaken for the user's own.
      l.seller_id = corvane::fakes::FakeCSFloat::OTHER_STEAM_ID;
      csfloat.add_listing(l);
    } else if (platform == "marketcsgo") {
      // These two fakes take thousandths of a dollar: 1.5 dollars becomes 1500.
      marketcsgo.add_offer(name, {id, std::llround(dollars * 1000)});
    } else if (platform == "waxpeer") {
      waxpeer.add_offer({id, name, std::llround(dollars * 1000)});
    } else {
      // Any other platform name goes to the remaining fake, which takes a numeric id and the price
      // in dollars.
      shadowpay.add_offer({std::stoll(id), name, dollars, 0.0});
    }
  }

  core::Database& db() {
    // The database opens on first call and is then reused by SetUp and by the tests.
    if (!db_) db_ = std::make_unique<core::Database>(home / utils::DATABASE_FILE);
    return *db_;
  }

  // State-changing requests of one fake to one route.
  static size_t changes(corvane::fakes::FakeServer& server, const std::string& method,
                        const std::string& path) {
    size_t n = 0;
    for (const auto& r : server.state_changes())
      n += r.method == method && r.path == path;
    return n;
  }
  size_t all_changes() {
    size_t n = 0;
    // Sums the state-changing requests over all four fakes, for tests that expect none at all.
    for (auto* s :
         {&csfloat.server(), &waxpeer.server(), &shadowpay.server(), &marketcsgo.server()})
      n += s->state_changes().size();
    return n;
  }

  // Holds the arguments of one listing-editor call, field for field.
  struct Edit {
    QString title;
    QString name;
    double price = 0;
    QStringList platforms;
    QString current;
  };

  corvane::fakes::FakeCSFloat csfloat;
  corvane::fakes::FakeWaxpeer waxpeer;
  corvane::fakes::FakeShadowPay shadowpay;
  corvane::fakes::FakeMarketCSGO marketcsgo;
  TempDir home;
  DialogLog dialogs;
  std::vector<Edit> edits;
  std::deque<std::pair<QString, QString>> edit_answers;

 private:
  std::unique_ptr<core::Database> db_;
  long long next_offer_ = 5001;
};

}  // namespace corvane::test::gui
