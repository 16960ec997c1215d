/*
 * Shows the sandbox world's Telegram chat as bubbles in a scrolling column, and turns Bot API HTML
 * into the subset Qt rich text shows. A timer calls refresh(), which reads world->chat() on a
 * worker through run_off_thread and passes the result to apply() on the event thread; reading_
 * allows only one read at a time. apply() compares the result with shown_, then deletes, adds or
 * rebuilds bubbles keyed by message id in bubbles_. Pressing an inline button disables it, sends
 * the press to the world and starts another read. The button is enabled again when the chat next
 * changes.
 */
#include "gui/sandbox_chat.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "gui/main_window.h"
#include "gui/palette.h"
#include "gui/panel_services.h"
#include "gui/strings.h"
#include "gui/style.h"
#include "gui/tabs.h"

namespace corvane::gui {

namespace {

// Built from the view's pointer and length, so the text needs no terminating null.
QString qtext(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The Bot API's tags and the rich-text tag each becomes ("" keeps the text alone).
struct TagMap {
  std::string_view name;
  std::string_view rich;
};
// Lookup is linear and case-sensitive: "B" is not found and is shown as text.
constexpr std::array<TagMap, 16> kTags{{{"b", "b"},
                                        {"strong", "b"},
                                        {"i", "i"},
                                        {"em", "i"},
                                        {"u", "u"},
                                        {"ins", "u"},
                                        {"s", "s"},
                                        {"strike", "s"},
                                        {"del", "s"},
                                        {"code", "code"},
                                        {"pre", "pre"},
                                        {"a", "a"},
                                        {"blockquote", "blockquote"},
                                        {"tg-spoiler", ""},
                                        {"span", ""},
                                        {"tg-emoji", ""}}};

// An empty result means a known tag with no rich form; nullopt means an unknown tag.
std::optional<std::string_view> rich_tag(std::string_view name) {
  for (const auto& t : kTags)
    if (t.name == name) return t.rich;
  return std::nullopt;
}

// The value of attribute `attr` in a tag's inside ("a href=\"...\""), as written (still
// entity-escaped, which rich text reads the same way).
std::string attribute(std::string_view inside, std::string_view attr) {
  // The first occurrence of `attr` in the tag is taken. Spaces, an '=', more spaces and an opening
  // quote must follow; a break anywhere in that sequence gives an empty string. Example: a href =
  // 'x"y' yields x&quot;y.
  const auto at = inside.find(attr);
  if (at == std::string_view::npos) return {};
  auto rest = inside.substr(at + attr.size());
  while (!rest.empty() && rest.front() == ' ')
    rest.remove_prefix(1);
  if (rest.empty() || rest.front() != '=') return {};
  rest.remove_prefix(1);
  while (!rest.empty() && rest.front() == ' ')
    rest.remove_prefix(1);
  if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return {};
  const char quote = rest.front();
  rest.remove_prefix(1);
  const auto end = rest.find(quote);
  if (end == std::string_view::npos) return {};
  std::string value(rest.substr(0, end));
  // Only the escaped forms may stay: a bare quote or bracket would end the attribute.
  std::string out;
  for (char c : value) {
    if (c == '"')
      out += "&quot;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// This is called only on text between tags, so it never sees '<'. '&' passes through, which keeps
// entities as written. Newlines become <br/> except inside pre, which keeps its own line breaks.
void put_text(std::string& out, std::string_view text, bool in_pre) {
  for (char c : text) {
    if (c == '\n' && !in_pre)
      out += "<br/>";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
}

// arg() fills %1 to %5 in order: bubble fill, text colour, button fill, button hover and disabled
// text.
QString bubble_style() {
  return QStringLiteral(
             "QWidget#tgPage { background: transparent; }"
             "QFrame#tgBubble { background: %1; border-radius: 12px; }"
             "QFrame#tgBubble QLabel { color: %2; background: transparent; }"
             "QPushButton#tgButton { background: %3; color: %2; border: none; border-radius: 8px;"
             " padding: 6px 10px; }"
             "QPushButton#tgButton:hover { background: %4; }"
             "QPushButton#tgButton:disabled { color: %5; }")
      .arg(QLatin1String(CARD2), QLatin1String(FG), QLatin1String(HOVER2),
           QLatin1String(ENTRY_BORDER), QLatin1String(SUB));
}

// Two messages count as equal only when the id, the HTML and the whole button grid match cell by
// cell, both caption and callback data.
bool same_message(const sandbox::ChatMessage& a, const sandbox::ChatMessage& b) {
  if (a.id != b.id || a.html != b.html || a.buttons.size() != b.buttons.size()) return false;
  for (size_t r = 0; r < a.buttons.size(); ++r) {
    const auto& x = a.buttons[r];
    const auto& y = b.buttons[r];
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (x[i].text != y[i].text || x[i].data != y[i].data) return false;
  }
  return true;
}

}  // namespace

// Example: "<b>hi</b>\n<img src=x>" gives "<b>hi</b><br/>&lt;img src=x&gt;". img is unknown, so
// only its '<' is escaped, and the rest goes to put_text on the next pass.
QString chat_rich_text(std::string_view html) {
  std::string out;
  out.reserve(html.size() + 32);
  int pre_depth = 0;
  size_t i = 0;
  while (i < html.size()) {
    const auto lt = html.find('<', i);
    put_text(out, html.substr(i, lt == std::string_view::npos ? html.npos : lt - i), pre_depth > 0);
    if (lt == std::string_view::npos) break;
    const auto gt = html.find('>', lt);
    // A '<' with no later '>' is escaped, and scanning resumes right after it.
    if (gt == std::string_view::npos) {
      out += "&lt;";
      i = lt + 1;
      continue;
    }
    const std::string_view inside = html.substr(lt + 1, gt - lt - 1);
    const bool closing = !inside.empty() && inside.front() == '/';
    const std::string_view body = closing ? inside.substr(1) : inside;
    // The name ends at the first blank: "a href=..." gives "a", while a self-closing "br/" gives
    // "br/", which is unknown.
    const std::string_view name = body.substr(0, body.find_first_of(" \t\n"));
    const auto rich = rich_tag(name);
    if (!rich) {
      // Not a tag Telegram reads: shown as written.
      out += "&lt;";
      i = lt + 1;
      continue;
    }
    // Counts nested pre tags. A stray closing pre cannot push the depth below 0.
    if (name == "pre") pre_depth = std::max(0, pre_depth + (closing ? -1 : 1));
    // Tags mapped to "" emit nothing, so a spoiler's text shows plainly. Only the opening a tag
    // carries an attribute.
    if (!rich->empty()) {
      out += closing ? "</" : "<";
      out += *rich;
      if (!closing && *rich == "a") {
        const std::string href = attribute(body, "href");
        if (!href.empty()) out += " href=\"" + href + "\"";
      }
      out += ">";
    }
    i = gt + 1;
  }
  return QString::fromStdString(out);
}

SandboxChat::SandboxChat(sandbox::World& world, int period_ms, QWidget* parent)
    : QWidget(parent), world_(world) {
  setObjectName(QStringLiteral("sandboxChat"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(8);

  auto* note = new QLabel(T("tg_sandbox_note"), this);
  note->setObjectName(QStringLiteral("tgNote"));
  note->setWordWrap(true);
  note->setFont(ui_font(12));
  note->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(SUB)));
  root->addWidget(note);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("tgScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea#tgScroll { background: transparent; }"));
  scroll_->viewport()->setAutoFillBackground(false);
  auto* page = new QWidget(scroll_);
  page->setObjectName(QStringLiteral("tgPage"));
  page->setStyleSheet(bubble_style());
  column_ = new QVBoxLayout(page);
  column_->setContentsMargins(4, 4, 12, 4);
  column_->setSpacing(10);
  // Messages sit at the bottom, as in a chat, until they fill the pane.
  column_->addStretch(1);
  // The placeholder sits after the stretch, so it shows at the bottom while there are no messages;
  // apply() switches it on and off.
  empty_ = new QLabel(T("tg_empty"), page);
  empty_->setObjectName(QStringLiteral("tgEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(SUB)));
  column_->addWidget(empty_);
  scroll_->setWidget(page);
  root->addWidget(scroll_, 1);

  // Kept at the bottom while the user has not scrolled up to read.
  QScrollBar* bar = scroll_->verticalScrollBar();
  // The 4-pixel margin counts a scroll that stopped just short of the end as being at the bottom.
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int v) { at_bottom_ = v >= bar->maximum() - 4; });
  // When new bubbles grow the range, a view that was at the bottom follows to the new maximum; a
  // view scrolled up stays where it is.
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (at_bottom_) bar->setValue(max);
  });

  connect(&timer_, &QTimer::timeout, this, &SandboxChat::refresh);
  timer_.start(period_ms);
  // Reads once right away, so the chat does not wait a full period for its first content.
  refresh();
}

void SandboxChat::refresh() {
  if (reading_) return;
  reading_ = true;
  // The worker captures only the world pointer, not `this`, so it never touches the widget.
  sandbox::World* world = &world_;
  run_off_thread(
      this, [world] { return world->chat(); },
      [this](std::vector<sandbox::ChatMessage> messages) {
        // Cleared only when the result arrives. If the widget is gone first, this callback never
        // runs.
        reading_ = false;
        apply(std::move(messages));
        emit loaded();
      });
}

void SandboxChat::apply(std::vector<sandbox::ChatMessage> messages) {
  const bool same = messages.size() == shown_.size() &&
                    std::equal(messages.begin(), messages.end(), shown_.begin(), same_message);
  // An unchanged chat returns before updated() is emitted; refresh() still emits loaded().
  if (same) return;

  // These point into shown_, which stays intact until it is replaced at the end of this method.
  std::map<long long, const sandbox::ChatMessage*> old;
  for (const auto& m : shown_)
    old[m.id] = &m;
  std::set<long long> now;
  for (const auto& m : messages)
    now.insert(m.id);
  // Bubbles whose id is no longer in the chat are destroyed. Deleting a frame also takes it out of
  // the layout.
  for (auto it = bubbles_.begin(); it != bubbles_.end();) {
    if (now.count(it->first)) {
      ++it;
      continue;
    }
    delete it->second;  // deleted in the chat (an answered purchase request), or too old
    it = bubbles_.erase(it);
  }
  for (const auto& m : messages) {
    const auto kept = bubbles_.find(m.id);
    if (kept == bubbles_.end()) {
      QFrame* b = make_bubble(m);
      // A new id is added below every existing bubble.
      column_->addWidget(b);
      bubbles_.emplace(m.id, b);
      continue;
    }
    const auto before = old.find(m.id);
    if (before != old.end() && same_message(*before->second, m)) {
      // The chat moved on: a button pressed before may be pressed again.
      for (QPushButton* b : kept->second->findChildren<QPushButton*>())
        b->setEnabled(true);
      continue;
    }
    // Edited by the bot: the new text and buttons in the same place.
    QFrame* b = make_bubble(m);
    // replaceWidget returns the old layout item, which is deleted here. The old frame is deleted
    // next, and the map then points at the new frame.
    delete column_->replaceWidget(kept->second, b);
    delete kept->second;
    kept->second = b;
  }
  shown_ = std::move(messages);
  empty_->setVisible(shown_.empty());
  emit updated();
}

QFrame* SandboxChat::make_bubble(const sandbox::ChatMessage& m) {
  // Created without a parent; adding it to column_ reparents it to the page, which then owns it.
  auto* bubble = new QFrame();
  bubble->setObjectName(QStringLiteral("tgBubble"));
  // The messageId property here and the buttons' data property let bubble() and button() find them
  // later.
  bubble->setProperty("messageId", m.id);
  bubble->setAttribute(Qt::WA_StyledBackground);
  auto* col = new QVBoxLayout(bubble);
  col->setContentsMargins(14, 10, 14, 10);
  col->setSpacing(8);
  auto* text = new QLabel(bubble);
  text->setObjectName(QStringLiteral("tgText"));
  text->setTextFormat(Qt::RichText);
  text->setText(chat_rich_text(m.html));
  text->setWordWrap(true);
  text->setFont(ui_font(13));
  // Links are shown, never followed: the sandbox goes nowhere outside.
  text->setOpenExternalLinks(false);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  col->addWidget(text);
  for (const auto& row : m.buttons) {
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    for (const auto& button : row) {
      auto* b = new QPushButton(qtext(button.text), bubble);
      b->setObjectName(QStringLiteral("tgButton"));
      b->setProperty("data", qtext(button.data));
      b->setFont(ui_font(12, true));
      b->setCursor(Qt::PointingHandCursor);
      // The id and the callback data are captured by value, so the press still names them after
      // shown_ is replaced.
      connect(b, &QPushButton::clicked, this,
              [this, id = m.id, data = button.data, b] { press(id, data, b); });
      line->addWidget(b, 1);
    }
    col->addLayout(line);
  }
  return bubble;
}

void SandboxChat::press(long long message_id, const std::string& data, QPushButton* button) {
  // Until the chat changes: a second tap would only press twice.
  button->setEnabled(false);
  // The press runs on the event thread, and the read that follows shows its effect.
  world_.press(message_id, data);
  refresh();
}

QFrame* SandboxChat::bubble(long long message_id) const {
  const auto it = bubbles_.find(message_id);
  return it == bubbles_.end() ? nullptr : it->second;
}

QPushButton* SandboxChat::button(long long message_id, const std::string& data) const {
  QFrame* b = bubble(message_id);
  if (!b) return nullptr;
  // Matches on the stored data property, so a button is found by its callback, not by its caption.
  for (QPushButton* p : b->findChildren<QPushButton*>())
    if (p->property("data").toString() == qtext(data)) return p;
  return nullptr;
}

void build_telegram_tab(BotGUI& window, QWidget* page) {
  // Expects the page to have a QVBoxLayout and the window options to carry a sandbox world. The
  // chat is polled every 1000 ms.
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  layout->addWidget(new SandboxChat(*window.options().sandbox, 1000, page), 1);
}

}  // namespace corvane::gui
