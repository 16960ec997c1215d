#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/database.h"
#include "gui/app.h"
#include "gui/balance_chart.h"
#include "gui/balance_dashboard.h"
#include "gui/history_list.h"
#include "gui/log_view.h"
#include "gui/main_window.h"
#include "gui/panel_files.h"
#include "gui/panel_test_support.h"
#include "gui/sandbox_chat.h"
#include "gui/strings.h"
#include "net/http_client.h"
#include "sandbox/world.h"
#include "utils/control_files.h"

namespace corvane::test::gui {
namespace {

using corvane::gui::BotGUI;
using corvane::gui::PanelOptions;
using corvane::gui::SandboxChat;
using corvane::gui::T;
using nlohmann::json;

// A whole round (bought, a week's trade hold, listed, sold) takes about 80 real seconds.
constexpr int kRoundLimitMs = 180'000;

struct RichCase {
  const char* name;
  std::string html;
  QString want;
};

TEST(SandboxChatText, BotApiHtmlBecomesRichTextAndNothingElseGetsThrough) {
  const RichCase cases[] = {
      {"bold, italic, underline, strike and their other names",
       "<b>a</b><strong>b</strong><i>c</i><em>d</em><u>e</u><ins>f</ins><s>g</s><del>h</del>",
       "<b>a</b><b>b</b><i>c</i><i>d</i><u>e</u><u>f</u><s>g</s><s>h</s>"},
      {"line breaks outside pre", "one\ntwo", "one<br/>two"},
      {"line breaks kept inside pre", "<pre>a\nb</pre>\nc", "<pre>a\nb</pre><br/>c"},
      {"code and its language class", "<pre><code class=\"language-cpp\">x</code></pre>",
       "<pre><code>x</code></pre>"},
      {"a link keeps its address only",
       "<a href=\"https://steamcommunity.com/x?a=1&amp;b=2\" onclick=\"y\">go</a>",
       "<a href=\"https://steamcommunity.com/x?a=1&amp;b=2\">go</a>"},
      {"entities stay escaped", "&lt;b&gt; &amp; 5 &gt; 3", "&lt;b&gt; &amp; 5 &gt; 3"},
      {"an unknown tag is shown, not obeyed", "<img src=\"/etc/passwd\">x",
       "&lt;img src=\"/etc/passwd\"&gt;x"},
      {"a spoiler shows its text", "<tg-spoiler>s</tg-spoiler>", "s"},
      {"an unclosed bracket is text", "a < b", "a &lt; b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(corvane::gui::chat_rich_text(c.html), c.want) << c.name;
}

// The pane on a still world whose chat the test writes as the bot would: unchanged messages
// keep their widgets, an edit is redrawn in place, a deleted message goes, and a pressed button
// waits for the chat to change.
TEST(SandboxChatPane, FollowsTheChatAndTouchesOnlyWhatChanged) {
  corvane::gui::set_lang("en");
  TempDir home;
  sandbox::World::Options still;
  still.economy = false;
  std::string error;
  auto world = sandbox::World::host(sandbox::sandbox_dir(home.path()), still, error);
  ASSERT_TRUE(world) << error;
  auto& telegram = world->fakes().market.telegram;
  net::HttpClient http;
  const auto call = [&](const std::string& method, json body) {
    body["chat_id"] = telegram.chat_id();
    net::Request req;
    req.method = net::Method::Post;
    req.url = telegram.base_url() + telegram.method_path(method);
    req.json(body);
    return http.send(req);
  };
  const json keyboard{{"inline_keyboard", {{{{"text", "Yes"}, {"callback_data", "yes"}}}}}};
  ASSERT_TRUE(call("sendMessage",
                   {{"text", "<b>first</b>"}, {"parse_mode", "HTML"}, {"reply_markup", keyboard}})
                  .ok());
  const long long first = telegram.last_message_id();
  ASSERT_TRUE(call("sendMessage", {{"text", "second"}, {"parse_mode", "HTML"}}).ok());
  const long long second = telegram.last_message_id();

  auto pane = std::make_unique<SandboxChat>(*world, 20);
  pane->resize(600, 500);
  pane->show();
  QSignalSpy loaded(pane.get(), &SandboxChat::loaded);
  const auto read_once = [&] {
    loaded.clear();
    return loaded.wait(5'000);
  };
  ASSERT_TRUE(wait_for([&] { return pane->messages().size() == 2; }, 5'000));
  QFrame* first_bubble = pane->bubble(first);
  QFrame* second_bubble = pane->bubble(second);
  ASSERT_TRUE(first_bubble && second_bubble);
  ASSERT_TRUE(read_once());
  EXPECT_EQ(pane->bubble(first), first_bubble) << "nothing changed, nothing rebuilt";
  EXPECT_EQ(pane->bubble(second), second_bubble);

  QPushButton* yes = pane->button(first, "yes");
  ASSERT_NE(yes, nullptr);
  QTest::mouseClick(yes, Qt::LeftButton);
  EXPECT_FALSE(yes->isEnabled());
  const net::Response updates = call("getUpdates", {{"timeout", 0}});
  ASSERT_TRUE(updates.ok());
  const json result = updates.json().value_or(json()).value("result", json::array());
  ASSERT_EQ(result.size(), 1u) << "one press reached the chat";
  EXPECT_EQ(result[0]["callback_query"]["data"], "yes");
  EXPECT_EQ(result[0]["callback_query"]["message"]["message_id"], first);
  ASSERT_TRUE(read_once());
  EXPECT_FALSE(yes->isEnabled()) << "the chat has not changed yet";

  ASSERT_TRUE(call("sendMessage", {{"text", "third"}}).ok());
  const long long third = telegram.last_message_id();
  ASSERT_TRUE(wait_for([&] { return pane->bubble(third) != nullptr; }, 5'000));
  EXPECT_EQ(pane->button(first, "yes"), yes);
  EXPECT_TRUE(yes->isEnabled()) << "the chat moved on";

  ASSERT_TRUE(call("editMessageText",
                   {{"message_id", first}, {"text", "<i>edited</i>"}, {"parse_mode", "HTML"}})
                  .ok());
  ASSERT_TRUE(call("deleteMessage", {{"message_id", second}}).ok());
  ASSERT_TRUE(wait_for([&] { return pane->bubble(second) == nullptr; }, 5'000));
  QFrame* edited = pane->bubble(first);
  ASSERT_NE(edited, nullptr);
  EXPECT_NE(edited, first_bubble) << "redrawn";
  EXPECT_EQ(pane->button(first, "yes"), nullptr) << "the edit took the keyboard away";
  EXPECT_TRUE(edited->findChild<QLabel*>(QStringLiteral("tgText"))->text().contains("edited"));
  EXPECT_LT(edited->y(), pane->bubble(third)->y()) << "still above the newer message";
  pane.reset();
  QThreadPool::globalInstance()->waitForDone();
}

// The plain window has neither the banner nor the chat.
TEST(SandboxPanelLook, TheOrdinaryPanelShowsNoSandbox) {
  corvane::gui::set_lang("en");
  TempDir home;
  DialogLog dialogs;
  BotGUI w(test_options(home.path(), dialogs));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("CORVANE"));
  EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("sandboxBanner")), nullptr);
  EXPECT_EQ(w.tab("tab_telegram"), nullptr);
  EXPECT_EQ(w.tabs()->count(), 5);
}

class SandboxPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    corvane::gui::set_lang("en");
    std::string error;
    world =
        sandbox::World::host(sandbox::sandbox_dir(home.path()), sandbox::World::Options{}, error);
    ASSERT_TRUE(world) << error;
    // The language was chosen in the sandbox before (the sandbox never reads the user's own
    // settings).
    auto settings = corvane::gui::read_settings(world->dir());
    settings["LANG"] = "en";
    corvane::gui::write_settings(world->dir(), settings);
  }
  void TearDown() override {
    // The window (and a bot it still runs) go before the world they use.
    delete window.data();
    QThreadPool::globalInstance()->waitForDone();
    world.reset();
  }

  BotGUI* open() {
    PanelOptions o = test_options(home.path(), dialogs);
    o.bot_program = QStringLiteral(CORVANE_BIN);
    o.stop_limit_ms = 120'000;
    window = qobject_cast<BotGUI*>(corvane::gui::open_sandbox_panel(*world, home.path(), o));
    EXPECT_NE(window, nullptr) << "the main window at once: the language is known";
    if (!window) return nullptr;
    window->resize(1100, 920);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.data()));
    return window.data();
  }
  template <class W>
  W* child(const char* name) const {
    return window->findChild<W*>(QString::fromLatin1(name));
  }
  void click(const char* name) {
    auto* b = child<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void show_tab(const char* key) {
    window->tabs()->setCurrentWidget(window->tab(key));
    QTest::qWait(100);  // one paint of the new page before a screenshot
  }
  SandboxChat* chat() const { return child<SandboxChat>("sandboxChat"); }
  core::Database books() const {
    return core::Database(world->dir() / utils::DATABASE_FILE, world->clock());
  }
  // The user ends the session: Stop, Yes, and the graceful stop runs to its end.
  void stop_as_user() {
    dialogs.answer = true;
    click("btnStop");
    ASSERT_TRUE(wait_for([&] { return !window->stopping(); }, 150'000));
    EXPECT_EQ(child<QLabel>("statusLabel")->text(), T("st_stopped"));
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().title, T("title_shutdown_done"));
    EXPECT_NE(dialogs.messages.back().kind, DialogKind::warning) << "not forced";
  }

  TempDir home;
  DialogLog dialogs;
  std::unique_ptr<sandbox::World> world;
  QPointer<BotGUI> window;
};

// A message's text as the pane shows it, without its markup.
QString shown_text(const sandbox::ChatMessage& m) {
  return QTextDocumentFragment::fromHtml(corvane::gui::chat_rich_text(m.html)).toPlainText();
}

// What the history list shows for one trade, row by row.
struct SeenRow {
  QString category;
  QString status;
  QString badge;
  QString profit;
};

TEST_F(SandboxPanel, StartLeadsAPurchaseAllTheWayToItsSaleOnScreen) {
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(window->windowTitle(), T("sandbox_window_title"));
  auto* banner = child<QLabel>("sandboxBannerText");
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->text(), QStringLiteral("SANDBOX: simulated market, play money"));
  ASSERT_NE(window->tab("tab_telegram"), nullptr);
  ASSERT_NE(chat(), nullptr);

  click("btnStart");
  EXPECT_EQ(child<QLabel>("statusLabel")->text(), T("st_running"));
  save_screenshot(window, "sandbox_1_banner_start");

  // The user watches the history, pressing its refresh now and then; the log and the books
  // are read along the way, since either moves on while the item travels.
  show_tab("tab_history");
  auto* list = child<QListView>("histList");
  auto* refresh = child<QPushButton>("histRefresh");
  ASSERT_NE(list, nullptr);
  const corvane::gui::LogView* log = window->findChild<corvane::gui::LogView*>();
  ASSERT_NE(log, nullptr);
  std::map<QString, std::vector<QString>> road;  // trade name -> its categories as shown
  std::map<QString, SeenRow> last;
  std::set<QString> log_lines;
  std::set<std::int64_t> listed_trades;  // trades seen with a listing row
  bool shot_bought = false, shot_listed = false;
  QString sold_name;
  QElapsedTimer since_click;
  since_click.start();
  const auto watch = [&] {
    if (since_click.elapsed() > 250 && refresh->isEnabled()) {
      QTest::mouseClick(refresh, Qt::LeftButton);
      since_click.restart();
      for (const QString& line : log->box()->toPlainText().split(QLatin1Char('\n')))
        log_lines.insert(line);
      for (const auto& l : books().get_active_listings())
        listed_trades.insert(l.trade_id);
    }
    QAbstractItemModel* m = list->model();
    for (int r = 0; r < m->rowCount(); ++r) {
      const QModelIndex i = m->index(r, 0);
      const QString name = i.data(Qt::DisplayRole).toString();
      SeenRow row{i.data(corvane::gui::CategoryRole).toString(),
                  i.data(corvane::gui::StatusRole).toString(),
                  i.data(corvane::gui::BadgeRole).toString(),
                  i.data(corvane::gui::ProfitRole).toString()};
      auto& cats = road[name];
      const QString shown = row.category == QLatin1String("ready") && row.badge.startsWith("🟢")
                                ? QStringLiteral("listed")
                                : row.category;
      if (cats.empty() || cats.back() != shown) cats.push_back(shown);
      last[name] = row;
      if (!shot_bought && shown == QLatin1String("pending")) {
        shot_bought = true;
        save_screenshot(window, "sandbox_2_first_purchase");
      }
      if (!shot_listed && shown == QLatin1String("listed")) {
        shot_listed = true;
        save_screenshot(window, "sandbox_3_listed");
      }
      if (sold_name.isEmpty() && shown == QLatin1String("sold")) sold_name = name;
    }
    return !sold_name.isEmpty();
  };
  ASSERT_TRUE(wait_for(watch, kRoundLimitMs)) << "no sale within the limit";
  save_screenshot(window, "sandbox_4_sold_in_history");

  // The road of the sold trade as the list showed it: each step once, in order.
  const std::vector<QString>& steps = road[sold_name];
  const std::vector<QString> want{"pending", "ban", "listed", "sold"};
  std::vector<QString> kept;
  for (const QString& s : steps)
    if (std::find(want.begin(), want.end(), s) != want.end()) kept.push_back(s);
  EXPECT_EQ(kept, want) << sold_name.toStdString();
  EXPECT_TRUE(last[sold_name].profit.startsWith(QLatin1Char('+'))) << "a profit, with its sign";
  EXPECT_TRUE(last[sold_name].profit.contains(QStringLiteral("% ($")));

  // The books agree: sold, with its profit, and it had a listing on the way.
  std::optional<core::TradeOverview> trade;
  for (const auto& t : books().get_trades_overview())
    if (QString::fromStdString(t.name) == sold_name) trade = t;
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->status, std::optional<std::string>("sold"));
  ASSERT_TRUE(trade->profit_usd);
  EXPECT_GT(*trade->profit_usd, 0.0);
  EXPECT_TRUE(listed_trades.count(trade->id)) << "a listings row while it was on sale";
  // Stamped in sandbox time: bought and sold more than the week's hold apart.
  const auto bought = core::parse_timestamp(trade->bought_at.value_or(""));
  const auto sold = core::parse_timestamp(trade->sold_at.value_or(""));
  ASSERT_TRUE(bought && sold);
  EXPECT_GE(*sold - *bought, std::chrono::days(7));

  // The log showed the whole road of that item (the sale by the log's next refresh).
  const QString item = sold_name;
  const auto logged = [&](const char* phrase) {
    for (const QString& line : log_lines)
      if (line.contains(QString::fromUtf8(phrase)) && line.contains(item)) return true;
    return false;
  };
  EXPECT_TRUE(logged("Bought (awaiting delivery):")) << item.toStdString();
  EXPECT_TRUE(logged("📦 Listed:")) << item.toStdString();
  // The sale is logged early in a cycle whose analysis lines follow at once: between two of
  // the view's refreshes they may push it out of its last 200 lines. The log holds it.
  std::string log_file;
  for (const auto& f : std::filesystem::directory_iterator(world->dir() / "logs")) {
    std::ifstream in(f.path());
    log_file += std::string(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_TRUE(logged("🎉 Sold:") ||
              log_file.find("🎉 Продано: " + item.toStdString()) != std::string::npos)
      << item.toStdString();

  // The balance chart has moved: several snapshots, and the total is not where it began.
  click("histFilter_balance");
  auto* dash = window->findChild<corvane::gui::BalanceDashboard*>();
  ASSERT_NE(dash, nullptr);
  ASSERT_TRUE(wait_for(
      [&] {
        const auto& p = dash->chart()->points();
        return p.size() > 2 && std::abs(p.back().total - p.front().total) > 0.005;
      },
      60'000));
  // The panel stamps its snapshots in sandbox time: seconds apart here, over a day there.
  const auto& points = dash->chart()->points();
  EXPECT_GT(points.back().ms - points.front().ms, 86'400'000LL);
  QTest::qWait(200);
  save_screenshot(window, "sandbox_5_balance_chart");

  // The Telegram pane has the notices of that item: bought, listed, sold.
  show_tab("tab_telegram");
  std::set<QString> notices;
  const auto all_notices = [&] {
    for (const auto& m : chat()->messages()) {
      const QString text = shown_text(m);
      if (!text.contains(item)) continue;
      for (const char* notice : {"✅ Bought", "📦 Listed for sale", "🎉 Sold!"})
        if (text.startsWith(QString::fromUtf8(notice))) notices.insert(QString::fromUtf8(notice));
    }
    return notices.size() == 3;
  };
  ASSERT_TRUE(wait_for(all_notices, 10'000)) << notices.size();
  QTest::qWait(300);  // the new messages laid out and scrolled to
  const auto& shown = chat()->messages();
  ASSERT_FALSE(shown.empty());
  QFrame* newest = chat()->bubble(shown.back().id);
  ASSERT_NE(newest, nullptr);
  auto* text = newest->findChild<QLabel*>(QStringLiteral("tgText"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->textFormat(), Qt::RichText);
  EXPECT_FALSE(text->text().contains(QLatin1Char('\n'))) << "line breaks as <br/>";
  auto* bar = chat()->findChild<QScrollArea*>(QStringLiteral("tgScroll"))->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum()) << "the newest message in view";
  save_screenshot(window, "sandbox_6_telegram");

  stop_as_user();
}

TEST_F(SandboxPanel, ABuyOrSkipQuestionSlowsTimeAndItsBuyButtonBooksThePurchase) {
  ASSERT_NE(open(), nullptr);
  // Approvals on, in the settings tab, before Start.
  click("swBuyConfirm");
  ASSERT_TRUE(wait_for(
      [&] { return corvane::gui::read_settings(world->dir()).value("BUY_CONFIRMATION", false); }));
  click("btnStart");
  show_tab("tab_telegram");

  sandbox::ChatMessage question;
  std::string buy_data;
  ASSERT_TRUE(wait_for(
      [&] {
        for (const auto& m : chat()->messages())
          for (const auto& row : m.buttons)
            for (const auto& b : row)
              if (b.data.rfind("buy_yes:", 0) == 0) {
                question = m;
                buy_data = b.data;
                return true;
              }
        return false;
      },
      kRoundLimitMs));
  const long long question_id = question.id;
  const QString text = shown_text(question);
  EXPECT_TRUE(text.contains(QStringLiteral("Confirm purchase?")));
  // The item's name, as the question gives it on its second line.
  const QString name =
      QRegularExpression(QStringLiteral("🎮 ([^\\n\\x{2028}]+)")).match(text).captured(1).trimmed();
  ASSERT_FALSE(name.isEmpty()) << text.toStdString();
  ASSERT_TRUE(wait_for([&] { return world->clock().rate() == sandbox::WAITING_RATE; }, 5'000))
      << "time slows while the question waits";
  QTest::qWait(200);
  save_screenshot(window, "sandbox_7_buy_or_skip");

  QPushButton* buy = chat()->button(question_id, buy_data);
  ASSERT_NE(buy, nullptr);
  EXPECT_TRUE(buy->isEnabled());
  QTest::mouseClick(buy, Qt::LeftButton);
  EXPECT_FALSE(buy->isEnabled()) << "pressed once until the chat changes";

  const auto booked = [&] {
    for (const auto& t : books().get_trades_overview())
      if (QString::fromStdString(t.name) == name) return true;
    return false;
  };
  ASSERT_TRUE(wait_for(booked, 120'000)) << name.toStdString();
  ASSERT_TRUE(wait_for([&] { return chat()->bubble(question_id) == nullptr; }, 10'000))
      << "the answered question leaves the chat";
  save_screenshot(window, "sandbox_8_bought_after_buy");

  stop_as_user();
}

}  // namespace
}  // namespace corvane::test::gui
