#include <QLabel>
#include <QVBoxLayout>

#include "gui/main_window.h"
#include "gui/strings.h"
#include "gui/style.h"
#include "gui/tabs.h"

namespace corvane::gui {

void build_api_tab(BotGUI& /*window*/, QWidget* page) {
  // Until the tab's contents land, its title stands as a heading.
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  layout->addWidget(_eyebrow(T("tab_api"), page));
  layout->addStretch(1);
}

}  // namespace corvane::gui
