#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"
#include "gui/balance_chart.h"

class QButtonGroup;
class QLabel;
class QListView;

namespace corvane::gui {

class BotGUI;
class PanelServices;
class SnapshotListModel;

// `_bal_collect_and_save`'s result: the three sums and the cash per marketplace.
struct BalanceTotals {
  double cash = 0.0;
  double listed = 0.0;
  double pending = 0.0;
  core::Breakdown breakdown;
};

// Asks each selected marketplace for its balance (one that fails, or has no key, counts 0),
// adds the listed value and the money in transit from the books, and stores the snapshot.
// Runs on a worker; a database failure is thrown to the caller.
BalanceTotals collect_and_save_balance(PanelServices& services);

// Chart periods, in chip order, with their length in days (0: every snapshot).
inline constexpr std::array<std::string_view, 4> CHART_PERIODS = {"day", "week", "month", "all"};

// Everything the dashboard draws, read off the event thread.
struct BalanceView {
  std::optional<BalanceTotals> totals;           // none: keep the boxes as they are
  std::vector<core::BalanceSnapshot> history;    // newest first, at most 100
  std::array<std::optional<double>, 3> bases;    // totals a day, week, month ago
  std::optional<std::vector<ChartPoint>> chart;  // none: chart unchanged
  QString chart_period;                          // the period `chart` covers
  std::optional<std::string> error;
};

// The "🧾 Operations" view: the balance boxes with their growth, a chart of stored snapshots
// over a chosen period, and the list of snapshots.
class BalanceDashboard : public QWidget {
  Q_OBJECT

 public:
  BalanceDashboard(BotGUI& window, QWidget* parent);

  // `_bal_refresh`: collects and stores a snapshot, then redraws; a failure shows on the status
  // line. busy() until it ends.
  void refresh();
  // The automatic snapshot: the same, but a failure is passed over in silence.
  void snapshot_tick();
  bool busy() const { return refreshing_ > 0; }
  QString period() const { return period_; }
  BalanceChart* chart() const { return chart_; }

 signals:
  void busy_changed(bool busy);
  // After each redraw of the boxes, list or chart.
  void redrawn();

 private:
  void start(bool manual);
  void load_chart(const QString& period);
  void render(const BalanceView& view);
  void set_value(int box, const QString& text, const char* colour);

  BotGUI& window_;
  QLabel* status_ = nullptr;
  std::array<QLabel*, 8> values_{};
  BalanceChart* chart_ = nullptr;
  QButtonGroup* periods_ = nullptr;
  QListView* list_ = nullptr;
  SnapshotListModel* model_ = nullptr;
  QLabel* empty_ = nullptr;
  QString period_ = QStringLiteral("month");
  int refreshing_ = 0;
};

}  // namespace corvane::gui
