#pragma once

#include <QWidget>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;

namespace corvane::gui {

class TickBox;

// The skin picker window: one tick per weapon family of the catalogue, a search, Select all /
// Clear all, Save and Cancel. It holds its ticks only while open; Save hands the selection
// (empty: all skins) to `on_save`, Cancel and the close button drop it.
class SkinPicker : public QWidget {
 public:
  using OnSave = std::function<void(const std::set<std::string>& selection)>;
  SkinPicker(QWidget* over, const std::set<std::string>& selection, OnSave on_save);

 private:
  void apply_search(const QString& text);
  void tick_shown(bool on);
  void update_count();
  void save();

  struct Category {
    QWidget* title = nullptr;
    QWidget* grid = nullptr;
    std::vector<TickBox*> boxes;
  };
  std::vector<Category> categories_;
  QLabel* count_ = nullptr;
  QLineEdit* search_ = nullptr;
  OnSave on_save_;
};

}  // namespace corvane::gui
