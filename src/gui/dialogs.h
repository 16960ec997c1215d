#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class QWidget;

namespace corvane::gui {

// The panel's own modal dialogs, drawn in its palette. Each returns only after its window is
// gone; call them on the event thread only.
enum class DialogKind { info, error, warning, question };

bool _show_dialog(QWidget* parent, const QString& title, const QString& message,
                  DialogKind kind = DialogKind::info, bool yesno = false);
void msg_info(QWidget* parent, const QString& title, const QString& message);
void msg_error(QWidget* parent, const QString& title, const QString& message);
void msg_warning(QWidget* parent, const QString& title, const QString& message);
bool ask_yesno(QWidget* parent, const QString& title, const QString& message);
std::optional<QString> ask_input(QWidget* parent, const QString& title, const QString& message,
                                 const QString& initial = {});
std::optional<QString> ask_choice(QWidget* parent, const QString& title, const QString& message,
                                  const QStringList& options, const QString& initial = {});
// (price text, platform key), or nothing on cancel.
std::optional<std::pair<QString, QString>> ask_listing_edit(QWidget* parent, const QString& title,
                                                            const QString& name, double price,
                                                            const QStringList& platforms,
                                                            const QString& current_platform);

}  // namespace corvane::gui
