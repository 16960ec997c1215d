/*
 * Builds the balance screen: eight value boxes, a chart with period chips, and a list of stored
 * snapshots. It also collects the live balance and stores it as a snapshot. start runs
 * collect_and_save_balance and then read_view on a worker through run_off_thread, and render
 * applies the result on the event thread. load_chart reloads only the chart for a newly chosen
 * period. period_ is shared by both paths: a chart result whose period is no longer current is
 * dropped. refreshing_ counts manual refreshes in flight, so busy_changed fires only on the change
 * between zero and one.
 */
#include "gui/balance_dashboard.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <exception>

#include "config.h"
#include "gui/history_list.h"
#include "gui/history_rows.h"
#include "gui/main_window.h"
#include "gui/palette.h"
#include "gui/panel_services.h"
#include "gui/strings.h"
#include "gui/style.h"
#include "platforms/adapter.h"

namespace corvane::gui {

namespace {

// The order fixes the box indices used by render: 0-3 are the sums and 4-7 their growth. Each key
// is also the object name of its value label.
constexpr std::array<std::string_view, 8> kBoxKeys = {
    "bal_cash",       "bal_listed",      "bal_pending",      "bal_total",
    "bal_growth_day", "bal_growth_week", "bal_growth_month", "bal_growth_all"};

// The chip of each chart period reuses the growth box captions.
constexpr std::array<std::string_view, 4> kPeriodKeys = {"bal_growth_day", "bal_growth_week",
                                                         "bal_growth_month", "bal_growth_all"};

// Compares pointers, not text, so only the palette constants themselves are recognised; any other
// colour is shown as gold.
const char* tone_of(const char* colour) {
  if (colour == GREEN) return "green";
  if (colour == RED) return "red";
  if (colour == SUB) return "sub";
  return "gold";
}

std::string period_cutoff(const core::Database& db, std::string_view period) {
  using std::chrono::days;
  // Day, week and month cut off 1, 7 and 30 days before the database's now. Any other period,
  // including "all", gets the fixed year-one stamp below.
  if (period == "day") return core::format_timestamp(db.utcnow() - days{1});
  if (period == "week") return core::format_timestamp(db.utcnow() - days{7});
  if (period == "month") return core::format_timestamp(db.utcnow() - days{30});
  return "0001-01-01 00:00:00";
}

// Recomputed from the three parts instead of being read from a stored grand total.
double total_of(const BalanceTotals& t) {
  return t.cash + t.listed + t.pending;
}

}  // namespace

BalanceTotals collect_and_save_balance(PanelServices& services) {
  BalanceTotals out;
  for (const std::string& key : selected_platforms(services.home())) {
    platforms::MarketplaceAdapter* adapter = services.adapter(key);
    // A key with no adapter is skipped entirely and gets no entry in the breakdown.
    if (!adapter) continue;
    double cash = 0.0;
    // Without its key a marketplace can only refuse: no request goes out for it.
    if (adapter->has_key()) {
      try {
        // The guard holds the marketplace's lock for the duration of the request and releases it
        // when the try block ends.
        auto guard = services.lock(key);
        cash = adapter->get_balance();
      } catch (const std::exception&) {
        // A failing marketplace counts as 0 and still appears in the breakdown with 0, as does one
        // without a key.
        cash = 0.0;
      }
    }
    out.breakdown[key] = cash;
    out.cash += cash;
  }
  core::Database& db = services.database();
  for (const core::ListingRow& row : db.get_active_listings())
    out.listed += row.listed_price;
  // Pending combines the capital in transit with the payouts the database computes from
  // config::FEES.
  out.pending = db.get_pending_capital() + db.get_pending_payouts(config::FEES);
  // Any database exception here propagates, so start reports it as the view's error.
  db.save_balance_snapshot(out.cash, out.listed, out.pending, out.breakdown);
  return out;
}

namespace {

// After a snapshot: what the dashboard draws. Failures of these reads leave their part empty.
BalanceView read_view(core::Database& db, const QString& period) {
  BalanceView view;
  // Each read has its own try, so one failure empties only its part of the view.
  try {
    view.history = db.get_balance_history(100);
  } catch (const std::exception&) {
  }
  // Index i feeds growth box 4+i in render: a day, a week and a month back.
  const std::chrono::days back[] = {std::chrono::days{1}, std::chrono::days{7},
                                    std::chrono::days{30}};
  for (size_t i = 0; i < 3; ++i) {
    try {
      const auto base =
          db.get_balance_snapshot_before(core::format_timestamp(db.utcnow() - back[i]));
      // When no snapshot precedes the cutoff, the base stays empty.
      if (base) view.bases[i] = base->grand_total;
    } catch (const std::exception&) {
    }
  }
  try {
    view.chart =
        chart_points(db.get_balance_snapshots_since(period_cutoff(db, period.toStdString())));
    // Set only together with a successful chart read, so render can match the chart to the current
    // period.
    view.chart_period = period;
  } catch (const std::exception&) {
  }
  return view;
}

}  // namespace

BalanceDashboard::BalanceDashboard(BotGUI& window, QWidget* parent)
    : QWidget(parent), window_(window) {
  setObjectName(QStringLiteral("balanceDashboard"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("balStatus"));
  status_->setFont(mono_font(11));
  auto* status_row = new QHBoxLayout();
  status_row->setContentsMargins(12, 4, 12, 4);
  status_row->addWidget(status_);
  root->addLayout(status_row);

  // The eight boxes: the sums above, their growth below.
  auto [summary, summary_inner] = _shell(this);
  auto* grid = new QGridLayout(summary_inner);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  for (size_t i = 0; i < kBoxKeys.size(); ++i) {
    auto* box = new QVBoxLayout();
    box->setSpacing(2);
    auto* caption = new QLabel(T(kBoxKeys[i]), summary_inner);
    caption->setProperty("tone", "sub");
    caption->setFont(ui_font(10, true));
    // A dash is shown until the first render with totals.
    values_[i] = new QLabel(QStringLiteral("—"), summary_inner);
    values_[i]->setObjectName(
        QString::fromLatin1(kBoxKeys[i].data(), static_cast<qsizetype>(kBoxKeys[i].size())));
    values_[i]->setFont(mono_font(15, true));
    values_[i]->setProperty("tone", "gold");
    box->addWidget(caption);
    box->addWidget(values_[i]);
    // i / 4 picks the row and i % 4 the column: keys 0-3 form the top row and 4-7 the bottom row.
    grid->addLayout(box, static_cast<int>(i / 4), static_cast<int>(i % 4));
  }
  for (int c = 0; c < 4; ++c)
    grid->setColumnStretch(c, 1);
  auto* summary_row = new QHBoxLayout();
  summary_row->setContentsMargins(0, 0, 0, 8);
  summary_row->addWidget(summary);
  root->addLayout(summary_row);

  // The chart of the stored snapshots over the chosen period.
  auto [chart_card, chart_inner] = _shell(this);
  auto* chart_col = new QVBoxLayout(chart_inner);
  chart_col->setContentsMargins(8, 8, 8, 4);
  chart_col->setSpacing(4);
  auto* chips = new QHBoxLayout();
  chips->setSpacing(6);
  periods_ = new QButtonGroup(this);
  periods_->setExclusive(true);
  // CHART_PERIODS and kPeriodKeys must have the same length and order, since index i is used in
  // both.
  for (size_t i = 0; i < CHART_PERIODS.size(); ++i) {
    const QString code = QString::fromLatin1(CHART_PERIODS[i].data(),
                                             static_cast<qsizetype>(CHART_PERIODS[i].size()));
    auto* chip = new QPushButton(T(kPeriodKeys[i]), chart_inner);
    chip->setObjectName(QStringLiteral("chartPeriod_") + code);
    style_button(chip, ButtonKind::chip);
    chip->setFont(ui_font(11, true));
    chip->setFixedHeight(26);
    // Only the chip of the starting period_, "month", starts checked.
    chip->setChecked(code == period_);
    periods_->addButton(chip);
    chips->addWidget(chip);
    connect(chip, &QPushButton::clicked, this, [this, code] {
      // Clicking the chip already shown does not reload.
      if (code != period_) load_chart(code);
    });
  }
  chips->addStretch(1);
  chart_col->addLayout(chips);
  chart_ = new BalanceChart(chart_inner, &window_.options().now_clock());
  chart_col->addWidget(chart_, 1);
  auto* chart_row = new QHBoxLayout();
  chart_row->setContentsMargins(0, 0, 0, 8);
  chart_row->addWidget(chart_card);
  // Stretch 3 here against 2 for the history card below gives the chart the larger share of
  // height.
  root->addLayout(chart_row, 3);

  // The snapshots themselves, newest first.
  auto [history, history_inner] = _shell(this);
  auto* history_col = new QVBoxLayout(history_inner);
  history_col->setContentsMargins(6, 6, 6, 6);
  empty_ = new QLabel(T("bal_history_empty"), history_inner);
  empty_->setObjectName(QStringLiteral("balEmpty"));
  empty_->setProperty("tone", "sub");
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setContentsMargins(0, 20, 0, 20);
  history_col->addWidget(empty_);
  model_ = new SnapshotListModel(this);
  list_ =
      card_list(QStringLiteral("balList"), model_, new SnapshotRowDelegate(nullptr), history_inner);
  // Hidden until render finds snapshots; the empty-state label shows meanwhile.
  list_->hide();
  history_col->addWidget(list_, 1);
  history_col->addStretch(0);
  root->addWidget(history, 2);
}

void BalanceDashboard::set_value(int box, const QString& text, const char* colour) {
  QLabel* label = values_[static_cast<size_t>(box)];
  label->setText(text);
  const char* tone = tone_of(colour);
  // The label is repolished only when its tone changes, so the style sheet's property rules are
  // re-applied without needless restyling.
  if (label->property("tone").toString() != QLatin1String(tone)) {
    label->setProperty("tone", tone);
    repolish(label);
  }
}

void BalanceDashboard::refresh() {
  start(true);
}

void BalanceDashboard::snapshot_tick() {
  start(false);
}

void BalanceDashboard::start(bool manual) {
  if (manual) {
    // Only the first of overlapping manual refreshes emits busy_changed(true).
    if (++refreshing_ == 1) emit busy_changed(true);
    status_->setText(T("al_loading"));
  }
  PanelServices* services = &window_.services();
  // The period is copied now. If the user switches period before the result arrives, render drops
  // this chart.
  const QString period = period_;
  run_off_thread(
      this,
      [services, period]() -> BalanceView {
        BalanceView view;
        try {
          view.totals = collect_and_save_balance(*services);
        } catch (const std::exception& e) {
          // A collection failure skips the reads entirely; the view carries only the error.
          view.error = e.what();
          return view;
        }
        BalanceView read = read_view(services->database(), period);
        // The totals from the collection are moved into the view built by read_view.
        read.totals = std::move(view.totals);
        return read;
      },
      [this, manual](const BalanceView& view) {
        if (manual) {
          // A manual refresh shows the error, or clears the status line on success; the automatic
          // tick leaves the status line alone.
          status_->setText(view.error ? T("db_error", {{"e", *view.error}}) : QString());
          if (--refreshing_ == 0) emit busy_changed(false);
        }
        // On an error nothing is redrawn: boxes, list and chart all stay as they were.
        if (!view.error) render(view);
      });
}

void BalanceDashboard::load_chart(const QString& period) {
  // Set before the load, so any earlier result for another period is dropped when it arrives.
  period_ = period;
  // The chips stay disabled until the load ends, whether it succeeds or fails.
  for (QAbstractButton* b : periods_->buttons())
    b->setEnabled(false);
  PanelServices* services = &window_.services();
  run_off_thread(
      this,
      [services, period]() -> std::optional<std::vector<ChartPoint>> {
        try {
          core::Database& db = services->database();
          return chart_points(
              db.get_balance_snapshots_since(period_cutoff(db, period.toStdString())));
        } catch (const std::exception&) {
          return std::nullopt;
        }
      },
      [this, period](const std::optional<std::vector<ChartPoint>>& points) {
        for (QAbstractButton* b : periods_->buttons())
          b->setEnabled(true);
        // A failed read leaves the chart unchanged, and so does a result for a period that is no
        // longer current. redrawn is emitted in either case.
        if (points && period == period_) chart_->set_points(*points);
        emit redrawn();
      });
}

void BalanceDashboard::render(const BalanceView& view) {
  if (view.totals) {
    const BalanceTotals& t = *view.totals;
    // The total is rounded to cents first, and both its box and the growth figures use that
    // rounded value.
    const double total = core::round2(total_of(t));
    set_value(0, dollars(t.cash), GOLD);
    set_value(1, dollars(t.listed), GOLD);
    set_value(2, dollars(t.pending), GOLD);
    set_value(3, dollars(total), GOLD);
    for (int i = 0; i < 3; ++i) {
      const Growth g = growth_text(total, view.bases[static_cast<size_t>(i)]);
      set_value(4 + i, g.text, g.colour);
    }
    // The history is newest first, so back() is the oldest snapshot in it. With fewer than two
    // snapshots there is nothing older to compare, and the "all" growth gets no base.
    const std::optional<double> oldest =
        view.history.size() > 1 ? view.history.back().grand_total : std::nullopt;
    const Growth all = growth_text(total, oldest);
    set_value(7, all.text, all.colour);
  }
  model_->set_rows(snapshot_rows(view.history));
  empty_->setVisible(view.history.empty());
  list_->setVisible(!view.history.empty());
  // Skips a chart read for a period the user has since left.
  if (view.chart && view.chart_period == period_) chart_->set_points(*view.chart);
  emit redrawn();
}

}  // namespace corvane::gui
