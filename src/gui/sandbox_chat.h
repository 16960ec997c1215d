#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/world.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane::gui {

// Bot API HTML as Qt rich text: b/strong, i/em, u/ins, s/strike/del, code, pre, a href and
// blockquote are kept, a spoiler shows its text, and line breaks are kept. Any other tag shows as
// the text it is, so a message can never pull in an image or a style of its own.
QString chat_rich_text(std::string_view html);

// The sandbox's Telegram chat as the Telegram app shows it: the bot's messages, newest at the
// bottom, each with its inline buttons, which press as the user would. It reads the chat on a
// worker about once a second and touches only the messages that changed.
class SandboxChat : public QWidget {
  Q_OBJECT

 public:
  SandboxChat(sandbox::World& world, int period_ms, QWidget* parent = nullptr);

  // Reads the chat now (a read already under way is not doubled).
  void refresh();
  // The messages shown, oldest first, as last read.
  const std::vector<sandbox::ChatMessage>& messages() const { return shown_; }
  // The message's frame and its button with callback `data`; null when not shown.
  QFrame* bubble(long long message_id) const;
  QPushButton* button(long long message_id, const std::string& data) const;

 signals:
  // After every read, when its result is shown (or found unchanged).
  void loaded();
  // After a read that changed what is shown.
  void updated();

 private:
  void apply(std::vector<sandbox::ChatMessage> messages);
  QFrame* make_bubble(const sandbox::ChatMessage& m);
  void press(long long message_id, const std::string& data, QPushButton* button);

  sandbox::World& world_;
  QTimer timer_;
  bool reading_ = false;
  std::vector<sandbox::ChatMessage> shown_;
  std::map<long long, QFrame*> bubbles_;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QLabel* empty_ = nullptr;
  bool at_bottom_ = true;
};

}  // namespace corvane::gui
