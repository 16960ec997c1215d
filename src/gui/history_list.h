#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <vector>

class QListView;

#include "gui/history_rows.h"

// The card lists of the history tab, painted by delegates: hundreds of rows cost one widget,
// so a reload never stalls the window on building labels.
namespace corvane::gui {

enum HistoryRole {
  CategoryRole = Qt::UserRole + 1,
  StatusRole,
  StatusColourRole,
  BadgeRole,
  BadgeColourRole,
  DetailRole,
  ProfitRole,
  ProfitColourRole,
};

class HistoryListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  void set_rows(std::vector<HistRow> rows);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<HistRow> rows_;
};

// A trade as a card: name and status (with the listing badge) above, prices and profit below.
class HistoryRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// One stored balance snapshot: time, grand total, and the change against the one before.
struct SnapshotRow {
  QString when;
  QString total;
  Growth change;  // empty text when there is no older snapshot to compare with
};

enum SnapshotRole { WhenRole = Qt::UserRole + 1, TotalRole, ChangeRole, ChangeColourRole };

class SnapshotListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  void set_rows(std::vector<SnapshotRow> rows);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<SnapshotRow> rows_;
};

class SnapshotRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Snapshots newest first, each compared with the next older one.
std::vector<SnapshotRow> snapshot_rows(const std::vector<core::BalanceSnapshot>& history);

// A card list as both lists of the tab show it: `model` painted by `delegate` (the view takes
// it), rows of one height, nothing selectable, scrolled by pixel, no frame.
QListView* card_list(const QString& object_name, QAbstractItemModel* model,
                     QStyledItemDelegate* delegate, QWidget* parent);

}  // namespace corvane::gui
