#pragma once

#include <QtCharts/QChartView>
#include <cstddef>
#include <vector>

#include "core/database.h"
#include "utils/clock.h"

class QAreaSeries;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace corvane::gui {

// One stored snapshot on the chart's time axis.
struct ChartPoint {
  qint64 ms = 0;  // the stored UTC stamp, placed so the axis prints it as stored
  double cash = 0.0;
  double listed = 0.0;
  double pending = 0.0;
  double total = 0.0;
};

// Snapshots (oldest first) as chart points; a snapshot with an unreadable time is left out.
std::vector<ChartPoint> chart_points(const std::vector<core::BalanceSnapshot>& snapshots);

// The points to draw for a plot `width` pixels wide: the first and the last, and per pixel
// column the lowest and highest by total, in time order. Every point when there are few; a
// peak or dip is never dropped.
std::vector<std::size_t> downsample(const std::vector<ChartPoint>& points, int width);

// The balance over time: the grand total as a line over cash, listed value and money in
// transit as stacked areas.
class BalanceChart : public QChartView {
 public:
  // An empty chart spans the day before `clock`'s now (the system's when null).
  explicit BalanceChart(QWidget* parent = nullptr, const utils::Clock* clock = nullptr);

  void set_points(std::vector<ChartPoint> points);
  const std::vector<ChartPoint>& points() const { return points_; }
  // Points currently drawn on the total line (after downsampling).
  int drawn_points() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void redraw();

  const utils::Clock* clock_;
  std::vector<ChartPoint> points_;
  int drawn_width_ = -1;
  QLineSeries* total_ = nullptr;
  QLineSeries* cash_top_ = nullptr;
  QLineSeries* listed_top_ = nullptr;
  QLineSeries* pending_top_ = nullptr;
  QLineSeries* cash_base_ = nullptr;  // the lower edges of the upper two areas
  QLineSeries* listed_base_ = nullptr;
  QAreaSeries* cash_ = nullptr;
  QAreaSeries* listed_ = nullptr;
  QAreaSeries* pending_ = nullptr;
  QDateTimeAxis* x_ = nullptr;
  QValueAxis* y_ = nullptr;
};

}  // namespace corvane::gui
