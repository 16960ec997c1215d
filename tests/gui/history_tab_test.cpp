/*
 * Exercises the panel's history tab against a temporary home directory and its trades database.
 * The fixture inserts trades and balance snapshots with SQL, opens a BotGUI on that home, switches
 * to the history tab and waits until both the trade list and the window's own first balance
 * snapshot are done. The tests then read the list model's roles, the summary and dashboard labels,
 * and the snapshot table. Two tests need no window: they check the row rules (growth text,
 * trade-ban days, filter codes) and the chart's downsampling. The rest cover the newest-200 list
 * and its filters, an empty or corrupt database, the dashboard's snapshots of the fake
 * marketplaces' balances, the chart periods, and a database file held under an exclusive lock.
 */
#include "gui/history_tab.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/database.h"
#include "fakes/csfloat_fake.h"
#include "fakes/marketcsgo_fake.h"
#include "fakes/shadowpay_fake.h"
#include "fakes/waxpeer_fake.h"
#include "gui/balance_chart.h"
#include "gui/balance_dashboard.h"
#include "gui/history_list.h"
#include "gui/history_rows.h"
#include "gui/palette.h"
#include "gui/panel_test_support.h"
#include "gui/strings.h"

namespace corvane::test::gui {
namespace {

using corvane::core::Database;
using corvane::core::DateTime;
using corvane::core::format_timestamp;
using corvane::gui::BalanceDashboard;
using corvane::gui::BotGUI;
using corvane::gui::HistoryTab;
using corvane::gui::T;
using namespace std::chrono;

// A trade row as the test writes it; times are offsets back from now.
struct Trade {
  std::string name;
  std::string status;
  // Unset means one hour ago, the default add() binds.
  std::optional<seconds> bought_ago = {};
  // Bound verbatim, so a row can carry text that is not a timestamp at all, as the "garbage" case
  // does.
  std::optional<std::string> delivered_at = {};  // stored text, as given
  std::optional<seconds> sold_ago = {};
  // Unset profits are stored as NULL, not 0; only sold rows are given one.
  std::optional<double> profit_usd = {};
  std::optional<double> profit_pct = {};
  // With the default prices a row's detail reads "$10.00 (waxpeer) → $12.00 (csfloat)".
  double buy_price = 10.0;
  double sell_price = 12.0;
};

// Gives each test its own home directory and database, plus helpers that seed rows and read the
// open tab's widgets by object name.
class HistoryTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corvane::gui::set_lang("en");
    // The schema must exist before add() and snapshot() insert into it, which happens before any
    // window opens.
    db.init_db();
    // No marketplace keys: the panel sends nothing anywhere.
    write_file(home / ".env", "CSFLOAT_API_URL=http://127.0.0.1:9\n");
  }
  // Some tests switch to Russian; restoring English keeps the next test's expected strings valid.
  void TearDown() override { corvane::gui::set_lang("en"); }

  // Stored times are offsets from the database's own clock, in the same text form the code writes,
  // e.g. ago(hours{2}) is two hours before db.utcnow().
  std::string ago(seconds s) const { return format_timestamp(db.utcnow() - s); }

  // Every row is bought on waxpeer and sold on csfloat; empty optionals are bound as NULL. The
  // returned row id is the trade id that save_listing() attaches a listing to.
  std::int64_t add(const Trade& t) {
    auto conn = db.get_conn();
    SQLite::Statement st(conn,
                         "INSERT INTO trades (name, buy_price, buy_platform, sell_price, "
                         "sell_platform, profit_pct, profit_usd, status, bought_at, delivered_at, "
                         "sold_at) VALUES (?, ?, 'waxpeer', ?, 'csfloat', ?, ?, ?, ?, ?, ?)");
    st.bind(1, t.name);
    st.bind(2, t.buy_price);
    st.bind(3, t.sell_price);
    t.profit_pct ? st.bind(4, *t.profit_pct) : st.bind(4);
    t.profit_usd ? st.bind(5, *t.profit_usd) : st.bind(5);
    st.bind(6, t.status);
    st.bind(7, ago(t.bought_ago.value_or(hours{1})));
    t.delivered_at ? st.bind(8, *t.delivered_at) : st.bind(8);
    t.sold_ago ? st.bind(9, ago(*t.sold_ago)) : st.bind(9);
    st.exec();
    return conn.getLastInsertRowid();
  }
  // Cash and grand total are both set to `total`, listed and pending to 0 and the breakdown to an
  // empty object, so only the total matters to growth and chart checks.
  void snapshot(seconds back, double total) {
    auto conn = db.get_conn();
    SQLite::Statement st(conn,
                         "INSERT INTO balance_snapshots (taken_at, cash_total, listed_value, "
                         "pending_value, grand_total, breakdown) VALUES (?, ?, 0, 0, ?, '{}')");
    SQLite::bind(st, ago(back), total, total);
    st.exec();
  }
  long long count(const char* sql) {
    auto conn = db.get_conn();
    return conn.execAndGet(sql).getInt64();
  }

  // Each call builds a fresh window and repoints `tab` at its history tab, so helpers always act
  // on the most recently opened window.
  std::unique_ptr<BotGUI> open() {
    auto w = std::make_unique<BotGUI>(test_options(home.path(), dialogs));
    w->resize(1000, 900);
    w->start();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->tabs()->setCurrentWidget(w->tab("tab_history"));
    tab = w->findChild<HistoryTab*>();
    EXPECT_NE(tab, nullptr);
    return w;
  }
  // The window's first load and first balance snapshot are done.
  void settle() {
    // Checking only the list would race the dashboard, whose start-up snapshot adds a row that
    // several counts below depend on.
    ASSERT_TRUE(wait_for([&] { return !tab->loading() && !tab->dashboard()->busy(); }));
  }
  QPushButton* button(const QString& name) { return tab->findChild<QPushButton*>(name); }
  // Filter buttons are named "histFilter_" plus the code, e.g. "histFilter_ban".
  void pick(const char* code) {
    QTest::mouseClick(button(QStringLiteral("histFilter_") + code), Qt::LeftButton);
  }
  QString summary() { return tab->findChild<QLabel*>(QStringLiteral("histSummary"))->text(); }
  QString box(const char* key) { return tab->findChild<QLabel*>(QString::fromLatin1(key))->text(); }
  // Display text of each model row, top to bottom; the model lists the newest purchase first.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    auto* m = tab->model();
    for (int i = 0; i < m->rowCount(); ++i)
      out.push_back(m->index(i).data().toString().toStdString());
    return out;
  }
  QString role(int row, int r) { return tab->model()->index(row).data(r).toString(); }
  // First row with that name, or -1 when the list lacks it.
  int row_of(const std::string& name) {
    const auto all = names();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == name) return static_cast<int>(i);
    return -1;
  }

  // Declared before `db` so its path exists when `db` is built; the window opens the same
  // arbitrage.db under this home, so the tests read what the panel writes.
  TempDir home;
  Database db{home / "arbitrage.db"};
  DialogLog dialogs;
  HistoryTab* tab = nullptr;
};

// ------------------------------------------------------------------ rules without widgets

TEST(HistoryRows, GrowthAndProfitForms) {
  corvane::gui::set_lang("en");
  struct Case {
    const char* name;
    double total;
    std::optional<double> base;
    const char* text;
    const char* colour;
  };
  // 249.66 against 237.32 gains 12.34, and 12.34 / 237.32 is 5.2 %. A change under a cent shows as
  // none and green, and a missing or zero base gives the dash instead of a percentage.
  const Case cases[] = {
      {"gain", 249.66, 237.32, "+$12.34 (+5.2%)", corvane::gui::GREEN},
      {"loss", 247.0, 250.0, "$-3.00 (-1.2%)", corvane::gui::RED},
      {"no change", 100.0, 100.0, "+$0.00 (+0.0%)", corvane::gui::GREEN},
      {"loss below a cent reads as none", 99.999, 100.0, "+$0.00 (+0.0%)", corvane::gui::GREEN},
      {"no base", 100.0, std::nullopt, "—", corvane::gui::SUB},
      {"zero base", 100.0, 0.0, "—", corvane::gui::SUB},
  };
  for (const Case& c : cases) {
    const auto g = corvane::gui::growth_text(c.total, c.base);
    EXPECT_EQ(g.text, QString::fromUtf8(c.text)) << c.name;
    EXPECT_STREQ(g.colour, c.colour) << c.name;
  }

  // Whole seconds, so format_timestamp() round-trips `now` exactly and the boundary cases land on
  // whole hours.
  const DateTime now = floor<seconds>(system_clock::now());
  struct BanCase {
    const char* name;
    std::optional<std::string> start;
    int left;
  };
  // A ban lasts seven days from delivery and partial days count up: 53 hours in leaves 115 hours,
  // shown as 5; 167 hours leaves 1; 168 leaves 0. A future start is capped at 7, and empty,
  // unreadable or missing text counts as no ban.
  const BanCase bans[] = {
      {"2 days 5 hours ago", format_timestamp(now - hours{53}), 5},
      {"just now", format_timestamp(now), 7},
      {"6 days 23 hours ago", format_timestamp(now - hours{167}), 1},
      {"7 whole days ago", format_timestamp(now - hours{168}), 0},
      {"T separator", corvane::core::format_iso(now - hours{30}), 6},
      {"in the future", format_timestamp(now + hours{50}), 7},
      {"empty", std::string(), 0},
      {"unreadable", std::string("yesterday"), 0},
      {"none", std::nullopt, 0},
  };
  for (const BanCase& b : bans)
    EXPECT_EQ(corvane::gui::trade_ban_days_left(b.start, now), b.left) << b.name;

  // Maps a translated button label back to its code; any label it does not know falls back to
  // "all".
  EXPECT_EQ(corvane::gui::filter_code_for_label(T("h_delivery")), "delivery");
  EXPECT_EQ(corvane::gui::filter_code_for_label(QStringLiteral("Nonsense")), "all");
}

TEST(BalanceChartDownsample, KeepsPeaksAndOrderWithinThePixelBudget) {
  std::vector<corvane::gui::ChartPoint> pts;
  // Points one minute apart whose totals repeat 100 to 106 every seven points; the first field is
  // the time in ms and the last the total.
  for (int i = 0; i < 20'000; ++i)
    pts.push_back({i * 60'000LL, 1.0, 1.0, 1.0, 100.0 + (i % 7)});
  pts[12'345].total = 5000.0;  // a spike
  pts[777].total = -50.0;      // a dip
  // Returns indices into `pts`, not points, which is why sortedness, uniqueness and membership are
  // checked on the indices.
  const auto picked = corvane::gui::downsample(pts, 500);
  // At most two picks for each of the 500 pixels plus the two end points.
  EXPECT_LE(picked.size(), 1002u);
  EXPECT_GE(picked.size(), 500u);
  EXPECT_TRUE(std::is_sorted(picked.begin(), picked.end()));
  EXPECT_EQ(std::adjacent_find(picked.begin(), picked.end()), picked.end()) << "no repeats";
  EXPECT_EQ(picked.front(), 0u);
  EXPECT_EQ(picked.back(), pts.size() - 1);
  EXPECT_TRUE(std::binary_search(picked.begin(), picked.end(), 12'345u));
  EXPECT_TRUE(std::binary_search(picked.begin(), picked.end(), 777u));
  // Few points: every one.
  pts.resize(300);
  // Under the budget nothing is dropped.
  EXPECT_EQ(corvane::gui::downsample(pts, 500).size(), 300u);
}

// ------------------------------------------------------------------ the trade list

TEST_F(HistoryTabTest, ShowsTheNewest200WithTheirStatesFiltersAndSummary) {
  // 191 plain trades, oldest first, then the nine telling ones newest: 200.
  const char* kinds[] = {"sold", "pending", "failed", "bought"};
  // Filler i is bought 2000 - i hours ago, so Filler 000 is the oldest loaded row. Of 191,
  // statuses cycle to 48 sold, 48 pending, 48 failed and 47 bought.
  for (int i = 0; i < 191; ++i) {
    Trade t{fmt::format("Filler {:03}", i), kinds[i % 4], hours{2000 - i}};
    if (t.status == "sold") {
      t.sold_ago = hours{500};
      t.profit_usd = 1.0;
      t.profit_pct = 10.0;
    }
    // Delivered a day ago, each bought filler is still under its trade ban.
    if (t.status == "bought") t.delivered_at = ago(hours{24});  // 6 days of ban left
    add(t);
  }
  // Fields in declaration order: bought 90 h ago, delivered 89 h ago, sold 3 h ago, profit_usd
  // -0.41, profit_pct -3.2.
  add({"Loss", "sold", hours{90}, ago(hours{89}), hours{3}, -0.41, -3.2});
  add({"Gain", "sold", hours{80}, ago(hours{79}), hours{2}, 1.5, 12.0});
  add({"Waiting", "pending", hours{70}});
  add({"Lost", "failed", hours{60}});
  add({"Banned", "bought", hours{55}, ago(hours{53})});
  // Delivered eight days ago, so its ban is over; the listing saved below makes it the one ready
  // row with a marketplace badge.
  const auto listed = add({"Listed", "bought", hours{300}, ago(hours{8 * 24})});
  add({"Unlisted", "bought", hours{45}, ago(hours{8 * 24})});
  // No delivery time and an unreadable one both count as no ban, so these rows are ready to sell.
  add({"No delivery time", "bought", hours{240}});
  add({"Odd delivery time", "bought", hours{30}, std::string("garbage")});
  db.save_listing(listed, "Listed", "A1", 12.5, 12.5, "waxpeer");
  // The five oldest purchases fall outside the newest 200.
  for (int i = 0; i < 5; ++i)
    add({fmt::format("Ancient {}", i), "sold", hours{9000 + i}, std::nullopt, hours{8000}, 9.0,
         90.0});

  // Order by purchase: Odd delivery time (30 h), Unlisted (45 h), the other telling rows, then
  // fillers from 1810 to 2000 hours; the Ancient rows at 9000 h and more fall past 200.
  auto w = open();
  settle();
  const auto all = names();
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front(), "Odd delivery time") << "newest purchase first";
  EXPECT_EQ(all[1], "Unlisted");
  for (const auto& n : all)
    EXPECT_EQ(n.rfind("Ancient", 0), std::string::npos) << n << " is older than the newest 200";
  EXPECT_EQ(all.back(), "Filler 000");

  struct Row {
    const char* name;
    const char* status;
    const char* colour;
    const char* badge;
    const char* profit;
    const char* profit_colour;
  };
  const Row rows[] = {
      {"Loss", "✅ Sold", corvane::gui::GREEN, "", "-3.2% ($-0.41)", corvane::gui::RED},
      {"Gain", "✅ Sold", corvane::gui::GREEN, "", "+12.0% ($1.5)", corvane::gui::GREEN},
      {"Waiting", "⏳ Awaiting delivery", corvane::gui::SUB, "", "", nullptr},
      {"Lost", "❌ Not delivered (purchase)", corvane::gui::RED, "", "", nullptr},
      {"Banned", "🔒 Trade ban: 5 day(s) left", corvane::gui::ORANGE, "", "", nullptr},
      {"Listed", "📦 On sale", corvane::gui::GOLD, "🟢 waxpeer", "", nullptr},
      {"Unlisted", "📦 On sale", corvane::gui::GOLD, "⚪ Not listed", "", nullptr},
      {"No delivery time", "📦 On sale", corvane::gui::GOLD, "⚪ Not listed", "", nullptr},
      {"Odd delivery time", "📦 On sale", corvane::gui::GOLD, "⚪ Not listed", "", nullptr},
  };
  using namespace corvane::gui;
  for (const Row& r : rows) {
    const int i = row_of(r.name);
    ASSERT_GE(i, 0) << r.name;
    EXPECT_EQ(role(i, StatusRole), QString::fromUtf8(r.status)) << r.name;
    EXPECT_EQ(role(i, StatusColourRole), QString::fromLatin1(r.colour)) << r.name;
    EXPECT_EQ(role(i, BadgeRole), QString::fromUtf8(r.badge)) << r.name;
    EXPECT_EQ(role(i, ProfitRole), QString::fromUtf8(r.profit)) << r.name;
    if (r.profit_colour) {
      EXPECT_EQ(role(i, ProfitColourRole), QString::fromLatin1(r.profit_colour)) << r.name;
    }
  }
  const int gain = row_of("Gain");
  // A sold row's detail ends with the sale time cut to minutes (its first 16 characters).
  EXPECT_EQ(role(gain, DetailRole),
            QString::fromUtf8("💸 $10.00 (waxpeer) → 📈 $12.00 (csfloat)   · ") +
                QString::fromStdString(ago(hours{2}).substr(0, 16)))
      << "a sold trade shows its sale time";
  EXPECT_TRUE(role(row_of("Waiting"), DetailRole)
                  .endsWith(QString::fromStdString(ago(hours{70}).substr(0, 16))))
      << "an unsold one its purchase time";

  // Fillers: 48 sold, 48 pending, 48 failed, 47 banned; plus the nine.
  const QString want_summary = QString::fromUtf8(
      "Total: 200  ·  ✅ Sold: 50 (profit $49.09)  ·  🔒 Banned: 48  ·  ❌ Not "
      "delivered: 49");
  EXPECT_EQ(summary(), want_summary);

  // Filters only redraw loaded rows, so this spy must stay at zero until the refresh click.
  QSignalSpy reloads(tab, &HistoryTab::loaded);
  struct Filter {
    const char* code;
    size_t rows;
    std::set<std::string> categories;
  };
  // delivery joins pending and failed: 48 + 1 each, 98; ready is the four past their ban.
  const Filter filters[] = {
      {"ban", 48, {"ban"}},
      {"ready", 4, {"ready"}},
      {"sold", 50, {"sold"}},
      {"delivery", 98, {"pending", "failed"}},
      {"all", 200, {"sold", "pending", "failed", "ban", "ready"}},
  };
  for (const Filter& f : filters) {
    pick(f.code);
    EXPECT_EQ(tab->filter(), f.code);
    EXPECT_EQ(static_cast<size_t>(tab->model()->rowCount()), f.rows) << f.code;
    std::set<std::string> seen;
    for (int i = 0; i < tab->model()->rowCount(); ++i)
      seen.insert(role(i, CategoryRole).toStdString());
    EXPECT_EQ(seen, f.categories) << f.code;
    EXPECT_EQ(summary(), want_summary) << f.code << ": the summary counts every loaded trade";
  }
  // The balance filter swaps the list for the dashboard and blanks the trade summary.
  pick("balance");
  EXPECT_TRUE(tab->findChild<QWidget*>(QStringLiteral("balanceFrame"))->isVisible());
  EXPECT_FALSE(tab->findChild<QListView*>(QStringLiteral("histList"))->isVisible());
  EXPECT_TRUE(summary().isEmpty());
  pick("sold");
  EXPECT_TRUE(tab->findChild<QListView*>(QStringLiteral("histList"))->isVisible());
  EXPECT_EQ(tab->model()->rowCount(), 50);
  EXPECT_EQ(reloads.count(), 0) << "a filter redraws what is loaded";

  // The refresh button reloads, and is off while it does.
  add({"Fresh", "pending", seconds{1}});
  QTest::mouseClick(button(QStringLiteral("histRefresh")), Qt::LeftButton);
  EXPECT_FALSE(button(QStringLiteral("histRefresh"))->isEnabled());
  ASSERT_TRUE(reloads.wait(10'000));
  EXPECT_TRUE(button(QStringLiteral("histRefresh"))->isEnabled());
  pick("all");
  EXPECT_EQ(names().front(), "Fresh");
  // Still 200 after the insert: the oldest filler drops out of the window.
  EXPECT_EQ(names().size(), 200u);

  save_screenshot(w.get(), "history_tab_en");
  // The scope closes the Russian window before the test ends; TearDown restores English.
  corvane::gui::set_lang("ru");
  {
    auto ru = open();
    settle();
    save_screenshot(ru.get(), "history_tab_ru");
  }
}

// The scope closes the first window before its database files are replaced.
TEST_F(HistoryTabTest, AnEmptyBookShowsNoRecordsAndAnUnreadableOneTheError) {
  {
    auto w = open();
    settle();
    EXPECT_EQ(tab->model()->rowCount(), 0);
    EXPECT_TRUE(tab->findChild<QLabel*>(QStringLiteral("histEmpty"))->isVisible());
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("histEmpty"))->text(), T("no_records"));
    EXPECT_EQ(summary(), QString::fromUtf8("Total: 0  ·  ✅ Sold: 0 (profit $0.00)  ·  🔒 Banned: "
                                           "0  ·  ❌ Not delivered: 0"));
    // Its own first snapshot is the only one: no growth to show.
    for (const char* key :
         {"bal_growth_day", "bal_growth_week", "bal_growth_month", "bal_growth_all"})
      EXPECT_EQ(box(key), QString::fromUtf8("—")) << key;
    // The window's own start-up snapshot, the only one, which leaves no base for growth.
    EXPECT_EQ(count("SELECT COUNT(*) FROM balance_snapshots"), 1);
  }
  // The -wal and -shm files go too, so nothing of the valid database is left beside the new file.
  fs::remove(home / "arbitrage.db");
  fs::remove(home / "arbitrage.db-wal");
  fs::remove(home / "arbitrage.db-shm");
  // 4096 bytes of 'x' lack a SQLite header, so every read of this file fails.
  write_file(home / "arbitrage.db", std::string(4096, 'x'));
  auto w = open();
  settle();
  EXPECT_EQ(tab->model()->rowCount(), 0);
  EXPECT_TRUE(tab->findChild<QLabel*>(QStringLiteral("histEmpty"))->isVisible());
  // The error text is db_error with its reason filled in; an empty reason gives the prefix, and
  // the longer length proves a reason follows.
  EXPECT_TRUE(summary().startsWith(T("db_error", {{"e", QString()}}))) << summary().toStdString();
  EXPECT_GT(summary().size(), T("db_error", {{"e", QString()}}).size()) << "with the reason";
  pick("balance");
  // The dashboard's refresh also reads the broken file and must report the same error on its
  // status line.
  QTest::mouseClick(button(QStringLiteral("histRefresh")), Qt::LeftButton);
  ASSERT_TRUE(wait_for([&] { return !tab->dashboard()->busy(); }));
  EXPECT_TRUE(tab->findChild<QLabel*>(QStringLiteral("balStatus"))
                  ->text()
                  .startsWith(T("db_error", {{"e", QString()}})));
}

// ------------------------------------------------------------------ the balance dashboard

TEST_F(HistoryTabTest, TheDashboardStoresASnapshotOfTheFakesBalancesAndShowsItsGrowth) {
  // Each fake answers with a balance in its own unit, converted to dollars by the panel: 12345
  // cents is 123.45 and 50500 thousandths 50.50, so cash is 184.20.
  fakes::FakeCSFloat csfloat;
  fakes::FakeWaxpeer waxpeer;
  fakes::FakeShadowPay shadowpay;
  fakes::FakeMarketCSGO marketcsgo;
  csfloat.set_balance(12'345);  // cents
  waxpeer.set_balance(50'500);  // thousandths
  shadowpay.set_balance(7.25);
  marketcsgo.set_balance(3.0);
  write_file(home / ".env",
             fmt::format("# the fakes\nCSFLOAT_API_KEY=csf-test-key\nCSFLOAT_API_URL={}\n"
                         "WAXPEER_API_KEY=wax-test-key\nWAXPEER_API_URL={}\n"
                         "SHADOWPAY_API_KEY=shadowpay-test-key\nSHADOWPAY_API_URL={}\n"
                         "MARKETCSGO_API_KEY=fake-marketcsgo-key\nMARKETCSGO_API_URL={}\n",
                         csfloat.base_url(), waxpeer.base_url(), shadowpay.base_url(),
                         marketcsgo.base_url()));
  // Listed 12.50; in transit: a pending purchase of 7.50 and yesterday's sale of 10.00 on
  // CSFloat (2 % fee).
  const auto held = add({"Held", "bought", hours{300}, ago(hours{200})});
  db.save_listing(held, "Held", "A1", 12.5, 12.5, "waxpeer");
  // Bought two hours ago for 7.50 and not yet delivered: counted in pending at its buy price.
  add({"Coming", "pending", hours{2}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 7.5});
  // Sold a day ago for 10.00 on csfloat: pending takes 10.00 less 2 %, 9.80, so pending is 7.50 +
  // 9.80 = 17.30.
  add({"Sold", "sold", hours{48}, ago(hours{47}), hours{24}, 1.0, 10.0, 9.0, 10.0});
  // Snapshots 40 days, 10 days and 50 hours back: per the growth checks, day compares with 100,
  // week with 80, and month and all with 50.
  snapshot(hours{24 * 40}, 50.0);
  snapshot(hours{24 * 10}, 80.0);
  snapshot(hours{50}, 100.0);

  auto w = open();
  settle();
  ASSERT_EQ(count("SELECT COUNT(*) FROM balance_snapshots"), 4) << "one snapshot at start";
  auto conn = db.get_conn();
  // The highest id is the snapshot the window took at start.
  SQLite::Statement st(conn,
                       "SELECT cash_total, listed_value, pending_value, grand_total, breakdown "
                       "FROM balance_snapshots ORDER BY id DESC LIMIT 1");
  ASSERT_TRUE(st.executeStep());
  const double cash = 123.45 + 50.5 + 7.25 + 3.0;
  EXPECT_DOUBLE_EQ(st.getColumn(0).getDouble(), corvane::core::round2(cash));
  EXPECT_DOUBLE_EQ(st.getColumn(1).getDouble(), 12.5);
  EXPECT_DOUBLE_EQ(st.getColumn(2).getDouble(), 7.5 + 9.8);
  // 184.20 + 12.50 + 17.30 = 214.00.
  const double total = corvane::core::round2(cash + 12.5 + 17.3);
  EXPECT_DOUBLE_EQ(st.getColumn(3).getDouble(), total);
  EXPECT_EQ(nlohmann::json::parse(st.getColumn(4).getString()),
            (nlohmann::json{
                {"csfloat", 123.45}, {"waxpeer", 50.5}, {"shadowpay", 7.25}, {"marketcsgo", 3.0}}));

  EXPECT_EQ(box("bal_cash"), QStringLiteral("$184.20"));
  EXPECT_EQ(box("bal_listed"), QStringLiteral("$12.50"));
  EXPECT_EQ(box("bal_pending"), QStringLiteral("$17.30"));
  EXPECT_EQ(box("bal_total"), QStringLiteral("$214.00"));
  struct Box {
    const char* key;
    double base;
  };
  for (const Box& b : {Box{"bal_growth_day", 100.0}, Box{"bal_growth_week", 80.0},
                       Box{"bal_growth_month", 50.0}, Box{"bal_growth_all", 50.0}})
    EXPECT_EQ(box(b.key), corvane::gui::growth_text(214.0, b.base).text) << b.key;

  auto* list = tab->findChild<QListView*>(QStringLiteral("balList"));
  // Newest first: the window's snapshot, then 100, 80, 50.
  ASSERT_EQ(list->model()->rowCount(), 4);
  EXPECT_EQ(list->model()->index(0, 0).data(corvane::gui::TotalRole).toString(),
            QStringLiteral("$214.00"));
  // 214 against the next older 100: +114.00 and +114.0 %.
  EXPECT_EQ(list->model()->index(0, 0).data(corvane::gui::ChangeRole).toString(),
            QString::fromUtf8("+$114.00 (+114.0%)"));
  EXPECT_EQ(list->model()->index(3, 0).data(corvane::gui::ChangeRole).toString(), QString())
      << "the oldest has nothing to compare with";

  // The refresh button under "Operations" stores one more each time; a marketplace whose
  // balance cannot be read counts 0 and the snapshot is still stored.
  pick("balance");
  // A success reply with no balance in its data; scripted twice, once for each refresh below.
  const auto unreadable =
      fakes::Reply::json({{"status", "success"}, {"data", nlohmann::json::object()}});
  shadowpay.server().script("GET", fakes::FakeShadowPay::path("/user/balance"),
                            {unreadable, unreadable});
  for (int i = 0; i < 2; ++i) {
    QTest::mouseClick(button(QStringLiteral("histRefresh")), Qt::LeftButton);
    // The button stays disabled until the snapshot is stored, so a second click cannot store two.
    EXPECT_FALSE(button(QStringLiteral("histRefresh"))->isEnabled()) << "no double snapshot";
    ASSERT_TRUE(wait_for([&] { return !tab->dashboard()->busy(); }));
    EXPECT_TRUE(button(QStringLiteral("histRefresh"))->isEnabled());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM balance_snapshots"), 6);
  {
    auto c = db.get_conn();
    const auto last = nlohmann::json::parse(
        c.execAndGet("SELECT breakdown FROM balance_snapshots ORDER BY id DESC LIMIT 1")
            .getString());
    // The unreadable balance is stored as 0 while the other marketplaces keep theirs.
    EXPECT_EQ(last["shadowpay"], 0.0);
    EXPECT_EQ(last["csfloat"], 123.45);
  }
  save_screenshot(w.get(), "balance_dashboard_en");

  // The 30-minute tick stores one more and redraws, without touching the status line.
  QSignalSpy redrawn(tab->dashboard(), &BalanceDashboard::redrawn);
  // Called directly rather than waiting 30 minutes; it stores and redraws without a click.
  w->_balance_snapshot_tick();
  ASSERT_TRUE(redrawn.wait(10'000));
  EXPECT_EQ(count("SELECT COUNT(*) FROM balance_snapshots"), 7);
  EXPECT_EQ(list->model()->rowCount(), 7);
}

TEST_F(HistoryTabTest, TheChartShowsTheStoredSnapshotsOfTheChosenPeriod) {
  // Every 12 hours from 1 to 709 hours back, totals 100 to 159: all sixty are under 30 days old.
  for (int i = 0; i < 60; ++i)
    snapshot(hours{12 * i + 1}, 100.0 + i);  // every 12 hours back to 30 days ago
  auto w = open();
  settle();
  pick("balance");
  auto* dash = tab->dashboard();
  auto* chart = dash->chart();
  // A month: every seeded snapshot under 30 days old plus the one the window took.
  EXPECT_EQ(dash->period(), QStringLiteral("month"));
  ASSERT_EQ(chart->points().size(), 61u);
  EXPECT_EQ(chart->drawn_points(), 61);
  // The oldest seeded snapshot, i = 59, total 159.
  EXPECT_DOUBLE_EQ(chart->points().front().total, 159.0) << "oldest first";
  EXPECT_TRUE(std::is_sorted(chart->points().begin(), chart->points().end(),
                             [](const auto& a, const auto& b) { return a.ms < b.ms; }));

  struct Period {
    const char* code;
    size_t points;
  };
  // day: 1 h and 13 h plus the window's own, 3; week: 1 h to 157 h, 14, plus one, 15; all: 61.
  for (const Period& p : {Period{"day", 3}, Period{"week", 15}, Period{"all", 61}}) {
    QSignalSpy redrawn(dash, &BalanceDashboard::redrawn);
    auto* chip = dash->findChild<QPushButton*>(QStringLiteral("chartPeriod_") + p.code);
    QTest::mouseClick(chip, Qt::LeftButton);
    // Chips stay disabled until the period's snapshots are read and drawn.
    EXPECT_FALSE(chip->isEnabled()) << "the chips wait for their read";
    ASSERT_TRUE(redrawn.wait(10'000)) << p.code;
    EXPECT_EQ(chart->points().size(), p.points) << p.code;
    EXPECT_TRUE(chip->isEnabled());
  }
  save_screenshot(w.get(), "balance_chart_en");
  corvane::gui::set_lang("ru");
  auto ru = open();
  settle();
  pick("balance");
  save_screenshot(ru.get(), "balance_dashboard_ru");
}

// ------------------------------------------------------------------ a busy book

TEST_F(HistoryTabTest, ABusyBookDelaysTheTabWithoutFreezingTheWindowOrLosingAWrite) {
  add({"Before", "pending", hours{5}});
  auto w = open();
  settle();
  ASSERT_EQ(names(), std::vector<std::string>{"Before"});

  // The bot holds the file: its connection keeps an exclusive lock until the timer ends it.
  auto bot = std::make_unique<SQLite::Database>(db.file(), SQLite::OPEN_READWRITE);
  bot->exec("PRAGMA locking_mode=EXCLUSIVE");
  bot->exec("BEGIN EXCLUSIVE");
  bot->exec(
      fmt::format("INSERT INTO trades (name, status, bought_at) VALUES ('During', "
                  "'pending', '{}')",
                  ago(seconds{1})));
  // A 20 ms timer counts event-loop turns, proving the window stays responsive while the reads
  // wait.
  int ticks = 0;
  QTimer heartbeat;
  QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
  heartbeat.start(20);
  QTimer::singleShot(1500, [&] {
    bot->exec("COMMIT");
    bot.reset();  // the exclusive lock goes with the connection
  });

  QSignalSpy reloads(tab, &HistoryTab::loaded);
  // List refresh, then the balance refresh: both must block on the lock without blocking the
  // window.
  QTest::mouseClick(button(QStringLiteral("histRefresh")), Qt::LeftButton);
  pick("balance");
  QTest::mouseClick(button(QStringLiteral("histRefresh")), Qt::LeftButton);
  QTest::qWait(600);
  EXPECT_TRUE(tab->loading()) << "the read waits for the lock";
  EXPECT_TRUE(tab->dashboard()->busy());
  // 600 ms at 20 ms per tick allows up to 30; ten shows the loop was not stalled.
  EXPECT_GE(ticks, 10) << "the window kept running meanwhile";
  pick("all");  // and answers clicks
  EXPECT_EQ(tab->filter(), QStringLiteral("all"));

  ASSERT_TRUE(wait_for([&] { return reloads.count() == 1 && !tab->dashboard()->busy(); }));
  // "During" came from the bot's transaction, read only after its commit; it is newer than
  // "Before".
  EXPECT_EQ(names(), (std::vector<std::string>{"During", "Before"})) << "the bot's write kept";
  // Start-up snapshot plus the refresh's: the write queued behind the lock still landed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM balance_snapshots"), 2) << "the panel's write kept";
  EXPECT_TRUE(tab->findChild<QLabel*>(QStringLiteral("balStatus"))->text().isEmpty());
}

}  // namespace
}  // namespace corvane::test::gui
