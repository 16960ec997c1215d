#pragma once

#include <QString>
#include <QWidget>
#include <string_view>
#include <vector>

#include "core/database.h"

class QButtonGroup;
class QFrame;
class QLabel;
class QListView;
class QPushButton;

namespace corvane::gui {

class BalanceDashboard;
class BotGUI;
class HistoryListModel;

// The "Trade history" tab: the 200 newest purchases under one of five filters, or the balance
// dashboard under the sixth. The books are read off the event thread.
class HistoryTab : public QWidget {
  Q_OBJECT

 public:
  HistoryTab(BotGUI& window, QWidget* parent);

  // `_hist_refresh`: reloads the trades and redraws; the refresh button waits for it.
  void refresh();
  // `_hist_refresh_current`: the refresh button.
  void refresh_current();
  QString filter() const { return filter_; }
  HistoryListModel* model() const { return model_; }
  BalanceDashboard* dashboard() const { return dashboard_; }
  bool loading() const { return loading_; }

 signals:
  // The list has been drawn from a fresh load.
  void loaded();

 private:
  void set_filter(const QString& code);
  // `_hist_render`: the list and the summary from the loaded trades.
  void render();
  void update_refresh_button();

  BotGUI& window_;
  QButtonGroup* segments_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QLabel* summary_ = nullptr;
  QFrame* list_card_ = nullptr;
  QListView* list_ = nullptr;
  HistoryListModel* model_ = nullptr;
  QLabel* empty_ = nullptr;
  QWidget* balance_ = nullptr;
  BalanceDashboard* dashboard_ = nullptr;

  QString filter_ = QStringLiteral("all");
  std::vector<core::TradeOverview> trades_;
  core::DateTime now_{};
  QString error_;
  bool loading_ = false;
};

}  // namespace corvane::gui
