/*
 * Turns stored balance snapshots into chart points, thins them to what the plot can show, and
 * draws them as a total line over three stacked areas. chart_points converts each snapshot's stamp
 * and fills missing amounts with zero. downsample picks indices into those points for a given
 * pixel width. BalanceChart keeps every point in points_, and redraw rebuilds all series from the
 * picked subset whenever the points are set or the width changes. Each stacked area is bounded by
 * line series, and the top of one area carries the same values as the base of the next.
 */
#include "gui/balance_chart.h"

#include <QDateTime>
#include <QGraphicsLayout>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "gui/palette.h"
#include "gui/strings.h"
#include "gui/style.h"

namespace corvane::gui {

std::vector<ChartPoint> chart_points(const std::vector<core::BalanceSnapshot>& snapshots) {
  // The axis prints local time; the stamps are UTC, like the list beside the chart, so each
  // is moved by the local offset to be printed as stored.
  const qint64 shift_ms = static_cast<qint64>(QDateTime::currentDateTime().offsetFromUtc()) * 1000;
  std::vector<ChartPoint> out;
  out.reserve(snapshots.size());
  for (const core::BalanceSnapshot& s : snapshots) {
    // A snapshot with no stamp, or one parse_timestamp cannot read, becomes nullopt and is
    // skipped, so the output can be shorter than the input.
    const auto when = s.taken_at ? core::parse_timestamp(*s.taken_at) : std::nullopt;
    if (!when) continue;
    // The stamp's count is multiplied by 1000 and the local offset is taken off. At UTC+2, a stamp
    // of 12:00 is placed at 10:00 UTC, so the local-time axis prints 12:00.
    out.push_back({static_cast<qint64>(when->time_since_epoch().count()) * 1000 - shift_ms,
                   s.cash_total.value_or(0.0), s.listed_value.value_or(0.0),
                   s.pending_value.value_or(0.0), s.grand_total.value_or(0.0)});
  }
  return out;
}

std::vector<std::size_t> downsample(const std::vector<ChartPoint>& points, int width) {
  const std::size_t n = points.size();
  // A zero or negative width is treated as 1, which keeps the column maths defined.
  width = std::max(width, 1);
  std::vector<std::size_t> out;
  // Each column holds up to two points, so when every point fits, all indices are returned. This
  // also covers an empty input, where front() and back() below would be invalid.
  if (n <= static_cast<std::size_t>(width) * 2) {
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      out[i] = i;
    return out;
  }
  const double x0 = static_cast<double>(points.front().ms);
  // The span is at least 1 ms, so points that share one stamp do not divide by zero.
  const double span = std::max(1.0, static_cast<double>(points.back().ms) - x0);
  // Maps a point's time linearly onto columns 0..width-1. With width 100, x0 0 and span 1000, a
  // point at 505 ms gives 50.5, so column 50. The last point gives 100 and is clamped to 99.
  const auto column = [&](std::size_t k) {
    return std::min(width - 1,
                    static_cast<int>((static_cast<double>(points[k].ms) - x0) / span * width));
  };
  // At most two indices per column, plus the first and the last.
  out.reserve(static_cast<std::size_t>(width) * 2 + 2);
  out.push_back(0);
  std::size_t i = 0;
  // The points are expected in time order, so each column's points form one contiguous run, which
  // this loop consumes.
  while (i < n) {
    const int col = column(i);
    std::size_t lo = i, hi = i;
    // Tracks the lowest and highest total in the run; on ties the earlier index is kept.
    for (++i; i < n && column(i) == col; ++i) {
      if (points[i].total < points[lo].total) lo = i;
      if (points[i].total > points[hi].total) hi = i;
    }
    // Pushing the smaller index first keeps the output in time order. The check against out.back()
    // drops repeats, such as lo equal to hi, or index 0 already pushed.
    for (std::size_t k : {std::min(lo, hi), std::max(lo, hi)})
      if (out.back() != k) out.push_back(k);
  }
  // The last point is always drawn, so the line reaches the end of the data.
  if (out.back() != n - 1) out.push_back(n - 1);
  return out;
}

namespace {

QColor faded(const char* colour, int alpha) {
  QColor c(colour);
  c.setAlpha(alpha);
  return c;
}

QAreaSeries* area(const QString& name, QLineSeries* top, QLineSeries* base, const char* colour) {
  auto* s = new QAreaSeries(top, base);
  s->setName(name);
  s->setBrush(faded(colour, 120));
  s->setPen(QPen(faded(colour, 200), 1));
  return s;
}

}  // namespace

BalanceChart::BalanceChart(QWidget* parent, const utils::Clock* clock)
    : QChartView(parent), clock_(clock ? clock : &utils::system_clock()) {
  setObjectName(QStringLiteral("balanceChart"));
  setRenderHint(QPainter::Antialiasing);
  setMinimumHeight(220);
  setStyleSheet(QStringLiteral("background: transparent; border: none;"));

  auto* chart = new QChart();
  chart->setBackgroundVisible(false);
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  chart->setAnimationOptions(QChart::NoAnimation);

  // All line series are parented to the chart. Only the total line and the three areas are added
  // to it as series.
  total_ = new QLineSeries(chart);
  cash_top_ = new QLineSeries(chart);
  listed_top_ = new QLineSeries(chart);
  pending_top_ = new QLineSeries(chart);
  cash_base_ = new QLineSeries(chart);
  listed_base_ = new QLineSeries(chart);
  // The cash area has no lower series. Listed fills from cash up to cash+listed, and pending from
  // there up to the stacked sum.
  cash_ = area(T("bal_cash"), cash_top_, nullptr, GREEN);
  listed_ = area(T("bal_listed"), listed_top_, cash_base_, GOLD);
  pending_ = area(T("bal_pending"), pending_top_, listed_base_, SUB);
  total_->setName(T("bal_total"));
  total_->setPen(QPen(QColor(FG), 2));
  for (QAbstractSeries* s :
       std::initializer_list<QAbstractSeries*>{cash_, listed_, pending_, total_})
    chart->addSeries(s);

  x_ = new QDateTimeAxis(chart);
  y_ = new QValueAxis(chart);
  y_->setLabelFormat(QStringLiteral("$%.0f"));
  for (QAbstractAxis* axis : std::initializer_list<QAbstractAxis*>{x_, y_}) {
    axis->setLabelsColor(QColor(SUB));
    axis->setLabelsFont(mono_font(10));
    axis->setGridLineColor(QColor(HAIRLINE));
    axis->setLinePenColor(QColor(HAIRLINE));
  }
  chart->addAxis(x_, Qt::AlignBottom);
  chart->addAxis(y_, Qt::AlignLeft);
  // This covers only the four added series; the line series bounding the areas are not in the
  // list.
  for (QAbstractSeries* s : chart->series()) {
    s->attachAxis(x_);
    s->attachAxis(y_);
  }
  chart->legend()->setLabelColor(QColor(FG));
  chart->legend()->setFont(ui_font(11));
  chart->legend()->setAlignment(Qt::AlignBottom);
  // The view starts with a chart of its own and hands it back, not freed, when replaced.
  QChart* own = this->chart();
  setChart(chart);
  delete own;
  // Draws once at once, so an empty chart already shows the default one-day span.
  redraw();
}

int BalanceChart::drawn_points() const {
  return static_cast<int>(total_->count());
}

void BalanceChart::set_points(std::vector<ChartPoint> points) {
  points_ = std::move(points);
  redraw();
}

void BalanceChart::resizeEvent(QResizeEvent* event) {
  QChartView::resizeEvent(event);
  // Only a change of width alters the downsampling, so a height-only resize keeps the drawn
  // points.
  if (width() != drawn_width_) redraw();
}

void BalanceChart::redraw() {
  // Remembered so that resizeEvent can tell whether the width changed since this draw.
  drawn_width_ = width();
  // One column of points per pixel of the plot (the widget's width before the first layout).
  const int plot = static_cast<int>(chart()->plotArea().width());
  // At least 100 columns, so even a narrow plot can draw up to 200 points.
  const auto picked = downsample(points_, std::max(100, plot > 0 ? plot : drawn_width_));
  QList<QPointF> total, cash, listed, pending;
  for (QList<QPointF>* l : {&total, &cash, &listed, &pending})
    l->reserve(static_cast<qsizetype>(picked.size()));
  // Both bounds start at 0, so the value range always includes zero.
  double lo = 0.0, hi = 0.0;
  for (std::size_t i : picked) {
    const ChartPoint& p = points_[i];
    const double x = static_cast<double>(p.ms);
    // The stacked height can differ from p.total, which is the stored grand total drawn as its own
    // line.
    const double stacked = p.cash + p.listed + p.pending;
    total.append({x, p.total});
    cash.append({x, p.cash});
    listed.append({x, p.cash + p.listed});
    pending.append({x, stacked});
    lo = std::min({lo, p.total, p.cash, stacked});
    hi = std::max({hi, p.total, stacked});
  }
  // Every change of an axis range re-lays out every series, so the series are emptied first,
  // the ranges set, and the points put in last.
  for (QLineSeries* s : {total_, cash_top_, cash_base_, listed_top_, listed_base_, pending_top_})
    s->clear();
  // Only used when there are no points, to span the day before now.
  const qint64 now =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch())
          .count();
  const qint64 first = points_.empty() ? now - 86'400'000 : points_.front().ms;
  qint64 last = points_.empty() ? now : points_.back().ms;
  // A single point, or points sharing one stamp, get a one-hour span. A lone point at t gives
  // t..t+1 h.
  if (last <= first) last = first + 3'600'000;
  // Spans over two days print dates only; shorter spans add the time.
  x_->setFormat(last - first > 2LL * 86'400'000 ? QStringLiteral("dd.MM")
                                                : QStringLiteral("dd.MM HH:mm"));
  x_->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
  // A flat or all-zero series gets a height of 1: lo = hi = 0 becomes 0..1.05 before the nice
  // rounding.
  if (hi <= lo) hi = lo + 1.0;
  // Adds 5% headroom above the highest value. applyNiceNumbers then widens the range to round tick
  // values.
  y_->setRange(lo, hi + (hi - lo) * 0.05);
  y_->applyNiceNumbers();

  // The cash values are both the top of the cash area and the base of the listed area, so the two
  // series share one list. The listed values do the same for the pending area.
  total_->replace(total);
  cash_top_->replace(cash);
  cash_base_->replace(cash);
  listed_top_->replace(listed);
  listed_base_->replace(listed);
  pending_top_->replace(pending);
}

}  // namespace corvane::gui
