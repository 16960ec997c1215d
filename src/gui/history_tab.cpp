/*
 * Builds the history tab: a row of filter segments with a refresh button, a summary line, and
 * either the trade card list or the balance dashboard. Trades are fetched through
 * `run_off_thread`. The worker touches only the services, and the completion callback caches the
 * trades, the time and any error. `render` rebuilds every card from that cache on each filter
 * change, without fetching again. Whether the refresh button is enabled depends on the view shown:
 * the trade load flag for the list, the dashboard's busy state for the balance view.
 */
#include "gui/history_tab.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <optional>
#include <string>

#include "gui/balance_dashboard.h"
#include "gui/history_list.h"
#include "gui/history_rows.h"
#include "gui/main_window.h"
#include "gui/palette.h"
#include "gui/panel_services.h"
#include "gui/strings.h"
#include "gui/style.h"
#include "gui/tabs.h"

namespace corvane::gui {

namespace {

// At most 200 trades are fetched per load, and the summary counts only those.
constexpr int kHistoryLimit = 200;

// The tab's own look, in the palette's colours: the segmented filter, the refresh button, the
// muted texts and the coloured growth values.
QString tab_style_sheet() {
  QString s = QStringLiteral(R"(
QFrame#histSegments { background: @CARD; border: none; border-radius: 12px; }
QFrame#histSegments QPushButton { background: @CARD2; color: @FG; border: none;
                                  border-radius: 12px; padding: 0px 4px; }
QFrame#histSegments QPushButton:hover { background: @HOVER2; }
QFrame#histSegments QPushButton:checked { background: @GOLD; }
QFrame#histSegments QPushButton:checked:hover { background: @GOLD2; }
QFrame#histSegments QPushButton:disabled { color: @SUB; }
QPushButton#histRefresh { background: @CARD2; border: none; border-radius: 12px; padding: 0px; }
QPushButton#histRefresh:hover { background: @HOVER2; }
QPushButton#histRefresh:disabled { color: @SUB; }
QListView { background: transparent; border: none; }
QLabel#histSummary, QLabel#histEmpty, QLabel#balStatus { color: @SUB; background: transparent; }
QLabel[tone="sub"] { color: @SUB; background: transparent; }
QLabel[tone="gold"] { color: @GOLD; background: transparent; }
QLabel[tone="green"] { color: @GREEN; background: transparent; }
QLabel[tone="red"] { color: @RED; background: transparent; }
)");
  // "@CARD2" and "@GOLD2" must be replaced before "@CARD" and "@GOLD". Otherwise the shorter token
  // would match their prefix and leave a stray "2" after the colour.
  const std::pair<const char*, const char*> names[] = {
      {"@HOVER2", HOVER2}, {"@CARD2", CARD2}, {"@CARD", CARD},   {"@GOLD2", GOLD2}, {"@GOLD", GOLD},
      {"@FG", FG},         {"@SUB", SUB},     {"@GREEN", GREEN}, {"@RED", RED}};
  for (const auto& [name, value] : names)
    s.replace(QString::fromLatin1(name), QString::fromLatin1(value));
  return s;
}

QString qcode(std::string_view code) {
  // An explicit length, because a string_view need not end in a null.
  return QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
}

// Passed from the worker to the completion callback; when `error` is set, `trades` has been
// emptied.
struct HistoryLoad {
  std::vector<core::TradeOverview> trades;
  core::DateTime now{};
  std::optional<std::string> error;
};

}  // namespace

HistoryTab::HistoryTab(BotGUI& window, QWidget* parent) : QWidget(parent), window_(window) {
  setObjectName(QStringLiteral("historyTab"));
  setStyleSheet(tab_style_sheet());
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // The filter segments and the refresh button.
  auto* top = new QHBoxLayout();
  top->setContentsMargins(6, 8, 6, 4);
  top->setSpacing(8);
  auto* seg_frame = new QFrame(this);
  seg_frame->setObjectName(QStringLiteral("histSegments"));
  seg_frame->setFixedHeight(40);
  auto* seg_row = new QHBoxLayout(seg_frame);
  seg_row->setContentsMargins(0, 0, 0, 0);
  seg_row->setSpacing(2);
  // An exclusive group keeps at most one segment checked at a time.
  segments_ = new QButtonGroup(this);
  segments_->setExclusive(true);
  for (std::string_view code : HIST_FILTER_CODES) {
    auto* b = new QPushButton(T(filter_label_key(code)), seg_frame);
    // `set_filter` matches this name, "histFilter_" plus the code, to decide which segment to
    // check.
    b->setObjectName(QStringLiteral("histFilter_") + qcode(code));
    b->setCheckable(true);
    b->setChecked(code == "all");
    b->setFont(ui_font(14, true));
    b->setCursor(Qt::PointingHandCursor);
    // An ignored horizontal size policy makes the six segments share the width equally, whatever
    // their label lengths, down to 40 px each.
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    b->setMinimumWidth(40);
    segments_->addButton(b);
    seg_row->addWidget(b, 1);
    // The code comes from the button's translated text, not from `code`, so the text must stay
    // equal to the label `T` gives; any other text falls back to "all".
    connect(b, &QPushButton::clicked, this,
            [this, b] { set_filter(qcode(filter_code_for_label(b->text()))); });
  }
  top->addWidget(seg_frame, 1);
  refresh_ = new QPushButton(QStringLiteral("🔄"), this);
  refresh_->setObjectName(QStringLiteral("histRefresh"));
  refresh_->setFixedSize(48, 40);
  refresh_->setFont(ui_font(16));
  refresh_->setCursor(Qt::PointingHandCursor);
  connect(refresh_, &QPushButton::clicked, this, &HistoryTab::refresh_current);
  top->addWidget(refresh_);
  root->addLayout(top);

  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("histSummary"));
  summary_->setFont(mono_font(11));
  summary_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* summary_row = new QHBoxLayout();
  summary_row->setContentsMargins(12, 2, 12, 4);
  summary_row->addWidget(summary_);
  root->addLayout(summary_row);

  // The list card.
  auto [card, inner] = _shell(this);
  list_card_ = card;
  auto* inner_col = new QVBoxLayout(inner);
  inner_col->setContentsMargins(6, 6, 6, 6);
  empty_ = new QLabel(T("no_records"), inner);
  empty_->setObjectName(QStringLiteral("histEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setContentsMargins(0, 20, 0, 20);
  empty_->hide();
  inner_col->addWidget(empty_);
  model_ = new HistoryListModel(this);
  // Created without a parent; `card_list` reparents the delegate to the list.
  list_ = card_list(QStringLiteral("histList"), model_, new HistoryRowDelegate(nullptr), inner);
  inner_col->addWidget(list_, 1);
  auto* card_box = new QVBoxLayout();
  card_box->setContentsMargins(8, 0, 8, 8);
  card_box->addWidget(card);

  // The balance dashboard takes the list's place under "🧾 Operations".
  balance_ = new QWidget(this);
  balance_->setObjectName(QStringLiteral("balanceFrame"));
  auto* balance_col = new QVBoxLayout(balance_);
  balance_col->setContentsMargins(8, 0, 8, 8);
  dashboard_ = new BalanceDashboard(window_, balance_);
  balance_col->addWidget(dashboard_);
  balance_->hide();
  connect(dashboard_, &BalanceDashboard::busy_changed, this, &HistoryTab::update_refresh_button);

  root->addLayout(card_box, 1);
  root->addWidget(balance_, 1);

  // Both the dashboard and the trade list start loading at construction.
  dashboard_->refresh();
  refresh();
}

void HistoryTab::update_refresh_button() {
  // The button follows the load of whichever view is shown.
  const bool busy = filter_ == QLatin1String("balance") ? dashboard_->busy() : loading_;
  refresh_->setEnabled(!busy);
}

void HistoryTab::set_filter(const QString& code) {
  filter_ = code;
  const bool balance = code == QLatin1String("balance");
  // Segments are rechecked by name, so a call from code, not only a click, leaves the right one
  // checked.
  for (QAbstractButton* b : segments_->buttons())
    b->setChecked(b->objectName() == QStringLiteral("histFilter_") + code);
  list_card_->setVisible(!balance);
  balance_->setVisible(balance);
  update_refresh_button();
  if (balance) {
    summary_->clear();
  } else {
    // Renders from the cached trades; switching filters never starts a fetch.
    render();
  }
}

void HistoryTab::refresh_current() {
  if (filter_ == QLatin1String("balance")) {
    dashboard_->refresh();
  } else {
    refresh();
  }
}

void HistoryTab::refresh() {
  // While a load is running, further calls are dropped, not queued.
  if (loading_) return;
  loading_ = true;
  update_refresh_button();
  // The worker captures only the services pointer, never the tab.
  PanelServices* services = &window_.services();
  run_off_thread(
      this,
      [services]() -> HistoryLoad {
        HistoryLoad out;
        try {
          core::Database& db = services->database();
          out.now = db.utcnow();
          out.trades = db.get_trades_overview(kHistoryLimit);
        } catch (const std::exception& e) {
          out.trades.clear();
          out.error = e.what();
        }
        return out;
      },
      [this](HistoryLoad load) {
        loading_ = false;
        // The result is cached even while the balance view is shown. Rendering is skipped then,
        // and happens on the next switch back to a trade filter.
        trades_ = std::move(load.trades);
        now_ = load.now;
        // A successful load clears the previous error.
        error_ = load.error ? T("db_error", {{"e", *load.error}}) : QString();
        if (filter_ != QLatin1String("balance")) render();
        update_refresh_button();
        // Emitted after every load, failed ones included.
        emit loaded();
      });
}

void HistoryTab::render() {
  // Cards are made for every trade first, so the summary counts all loaded trades; only then are
  // the rows the filter shows moved out.
  std::vector<HistRow> rows;
  rows.reserve(trades_.size());
  for (const core::TradeOverview& t : trades_)
    rows.push_back(make_hist_row(t, now_));
  const HistSummary summary = summarize(rows);
  const std::string code = filter_.toStdString();
  std::vector<HistRow> shown;
  for (HistRow& r : rows)
    if (filter_shows(code, r.category)) shown.push_back(std::move(r));
  const bool empty = shown.empty();
  model_->set_rows(std::move(shown));
  empty_->setVisible(empty);
  list_->setVisible(!empty);
  // After a failed load, the error text takes the summary's place.
  summary_->setText(error_.isEmpty() ? summary_text(summary) : error_);
}

void build_history_tab(BotGUI& window, QWidget* page) {
  // Assumes `page` already has a QVBoxLayout.
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  layout->addWidget(new HistoryTab(window, page), 1);
}

void take_balance_snapshot(BotGUI& window) {
  // Finds the first dashboard anywhere under the window; nothing happens if there is none.
  if (auto* dashboard = window.findChild<BalanceDashboard*>()) dashboard->snapshot_tick();
}

}  // namespace corvane::gui
