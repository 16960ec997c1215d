#include "gui/dialogs.h"

// Placeholder until the dialog kit lands: nothing is asked, every question is declined.
namespace corvane::gui {

bool _show_dialog(QWidget*, const QString&, const QString&, DialogKind, bool) {
  return false;
}
void msg_info(QWidget*, const QString&, const QString&) {}
void msg_error(QWidget*, const QString&, const QString&) {}
void msg_warning(QWidget*, const QString&, const QString&) {}
bool ask_yesno(QWidget*, const QString&, const QString&) {
  return false;
}
std::optional<QString> ask_input(QWidget*, const QString&, const QString&, const QString&) {
  return std::nullopt;
}
std::optional<QString> ask_choice(QWidget*, const QString&, const QString&, const QStringList&,
                                  const QString&) {
  return std::nullopt;
}
std::optional<std::pair<QString, QString>> ask_listing_edit(QWidget*, const QString&,
                                                            const QString&, double,
                                                            const QStringList&, const QString&) {
  return std::nullopt;
}

}  // namespace corvane::gui
