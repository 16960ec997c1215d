/*
 * Builds the active-listings tab: a bar with refresh and cancel-all buttons, a status line, and a
 * scrolling list with one card per live listing, each card carrying edit and delete buttons. Every
 * action hands its marketplace and books work to run_off_thread along with a follow-up. Each
 * follow-up ends in reload, which fetches the listings again, redraws the rows and only then
 * clears busy_. While busy_ is set, every button is disabled and the action slots return at once,
 * so one operation runs at a time. Row buttons hold an index into shown_, which changes only when
 * reload finishes.
 */
#include <fmt/format.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/listings_ops.h"
#include "gui/listings_widgets.h"
#include "gui/main_window.h"
#include "gui/palette.h"
#include "gui/panel_services.h"
#include "gui/strings.h"
#include "gui/style.h"
#include "gui/tabs.h"

namespace corvane::gui {

namespace {

using platforms::OwnListing;

// Creates a label owned by parent, in the given font and palette colour, with a transparent
// background.
QLabel* small_label(const QString& text, QFont font, const char* colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  set_colour(label, colour);
  return label;
}

// The purchase date alone: the stamp up to its first "." and then up to its first blank.
QString purchase_date(const std::string& bought_at) {
  // A stamp with no "." keeps its full length, because find returns npos and substr(0, npos) takes
  // the whole string; the same holds for a date with no blank.
  std::string date = bought_at.substr(0, bought_at.find('.'));
  return qs(date.substr(0, date.find(' ')));
}

// "+$1.50 (+15.0%)" or "$-1.50 (-15.0%)": the gross listing price against the buy price.
QString profit_text(double price, double buy_price) {
  const double pnl = core::round2(price - buy_price);
  // The percentage is rounded to one decimal. For example, price 11.50 against buy 10.00 gives pnl
  // 1.50 and round(1.5 / 10 * 1000) / 10 = 15.0. The only caller passes a non-zero buy_price.
  const double pct = std::round(pnl / buy_price * 100.0 * 10.0) / 10.0;
  // Only a non-negative result gets an explicit "+"; a negative one carries fmt's own minus after
  // the "$".
  const char* sign = pnl >= 0 ? "+" : "";
  return QString::fromStdString(fmt::format("{}${:.2f} ({}{:.1f}%)", sign, pnl, sign, pct));
}

// The state of one cancel-all run, shared by the chain of callbacks: the listings copied when the
// run starts, the index of the next one to withdraw, and the counts of confirmed and failed
// withdrawals.
struct CancelAll {
  std::vector<OwnListing> listings;
  size_t next = 0;
  int ok = 0;
  int failed = 0;
};

class ListingsTab : public QWidget {
 public:
  ListingsTab(BotGUI& window, QWidget* parent) : QWidget(parent), window_(window) {
    setObjectName(QStringLiteral("listingsTab"));
    setStyleSheet(trade_tab_sheet());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QHBoxLayout* bar = action_bar(layout);
    refresh_ =
        bar_button(bar, T("btn_al_refresh"), "btnAlRefresh", ButtonKind::secondary, 130, this);
    cancel_all_ =
        bar_button(bar, T("btn_al_cancel_all"), "btnAlCancelAll", ButtonKind::danger, 150, this);
    bar->addStretch(1);

    status_ = status_line(T("al_hint"), "alStatus", this);
    layout->addWidget(status_);
    list_ = scrolling_card(layout, this);

    connect(refresh_, &QPushButton::clicked, this, [this] { _al_refresh(); });
    connect(cancel_all_, &QPushButton::clicked, this, [this] { _al_cancel_all(); });
  }

  // Ignored while an operation runs. busy_ stays set until reload's follow-up has redrawn the
  // list.
  void _al_refresh() {
    if (busy_) return;
    set_busy(true);
    reload();
  }

  void _al_cancel_all() {
    // With nothing shown there is nothing to cancel. The confirmation names how many listings are
    // shown at this moment.
    if (busy_ || shown_.empty()) return;
    const QString title = T("btn_al_cancel_all");
    QString question = T("al_cancel_all_confirm", {{"n", static_cast<long long>(shown_.size())}});
    if (window_._bot_running()) question += T("al_cancel_all_running_note");
    if (window_.dry_run()) {
      question +=
          T("dry_real_note",
            {{"what", T("dry_what_cancel_all", {{"n", static_cast<long long>(shown_.size())}})}});
    }
    if (!window_.options().dialogs.ask(this, title, question)) return;
    // The listings are copied into the job, so the run does not read shown_ again. The shared_ptr
    // keeps the job alive from one callback to the next.
    auto job = std::make_shared<CancelAll>();
    for (const auto& shown : shown_)
      job->listings.push_back(shown.own);
    start_work();
    cancel_next(job);
  }

 private:
  // Also disables each row's edit and delete button. row_buttons_ is rebuilt on every render, so
  // it holds only the buttons currently on screen.
  void set_busy(bool busy) {
    busy_ = busy;
    refresh_->setEnabled(!busy);
    cancel_all_->setEnabled(!busy);
    for (QPushButton* b : row_buttons_)
      b->setEnabled(!busy);
  }

  void start_work() {
    set_busy(true);
    status_->setText(T("al_working"));
  }

  // Every change ends here: the list is fetched again and the tab is free once it is drawn.
  void reload() {
    status_->setText(T("al_loading"));
    PanelServices& services = window_.services();
    // The worker calls selected_platforms itself, so each reload follows the marketplace selection
    // as it stands at that moment.
    const std::filesystem::path home = window_.options().home;
    run_off_thread(
        this, [&services, home] { return fetch_listings(services, selected_platforms(home)); },
        [this](std::vector<ShownListing> fetched) {
          // busy_ is cleared only after rendering. Buttons made in add_listing_row therefore start
          // disabled, because they read busy_, and set_busy(false) then enables them.
          shown_ = std::move(fetched);
          _al_render();
          set_busy(false);
        });
  }

  void _al_render() {
    clear_rows(list_);
    row_buttons_.clear();
    // An empty fetch shows one centred placeholder row and a summary of 0.
    if (shown_.empty()) {
      auto* empty = new QLabel(T("al_empty"));
      empty->setObjectName(QStringLiteral("alEmpty"));
      empty->setAlignment(Qt::AlignCenter);
      empty->setFont(ui_font(13));
      empty->setContentsMargins(0, 20, 0, 20);
      add_row(list_, empty);
      status_->setText(T("al_summary", {{"n", 0}}));
      return;
    }
    for (size_t i = 0; i < shown_.size(); ++i)
      add_listing_row(i);
    status_->setText(T("al_summary", {{"n", static_cast<long long>(shown_.size())}}));
  }

  // The slots capture the row index, not the listing. Each slot checks the index against shown_
  // again and reads the listing at that point.
  void add_listing_row(size_t index) {
    const ShownListing& shown = shown_[index];
    auto* holder = new QWidget();
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(6, 3, 6, 3);
    auto* card = new QFrame(holder);
    card->setObjectName(QStringLiteral("alRow"));
    outer->addWidget(card);
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(0, 0, 10, 0);
    line->setSpacing(0);

    auto* text = new QVBoxLayout();
    text->setContentsMargins(12, 8, 12, 8);
    text->setSpacing(2);
    auto* name = small_label(qs(shown.own.name), ui_font(12, true), FG, card);
    name->setObjectName(QStringLiteral("alName"));
    text->addWidget(name);
    text->addWidget(_al_info_block(card, shown));
    line->addLayout(text, 1);

    auto* edit = new QPushButton(T("btn_al_edit"), card);
    edit->setObjectName(QStringLiteral("btnAlEdit"));
    style_button(edit, ButtonKind::secondary);
    edit->setFixedSize(124, 30);
    auto* del = new QPushButton(T("btn_al_delete"), card);
    del->setObjectName(QStringLiteral("btnAlDelete"));
    style_button(del, ButtonKind::danger);
    del->setFixedSize(100, 30);
    for (QPushButton* b : {edit, del}) {
      b->setStyleSheet(QStringLiteral("border-radius: 8px; padding: 0px;"));
      b->setEnabled(!busy_);
      line->addSpacing(3);
      line->addWidget(b);
      line->addSpacing(3);
      row_buttons_.push_back(b);
    }
    connect(edit, &QPushButton::clicked, this, [this, index] { _al_edit_listing(index); });
    connect(del, &QPushButton::clicked, this, [this, index] { _al_delete(index); });
    add_row(list_, holder);
  }

  QWidget* _al_info_block(QWidget* parent, const ShownListing& shown) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("alInfo"));
    auto* line = new QHBoxLayout(block);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    const OwnListing& own = shown.own;
    line->addWidget(small_label(
        QStringLiteral("📈 ") + (own.platform.empty() ? QStringLiteral("—") : qs(own.platform)),
        mono_font(10), SUB, block));
    // A non-finite marketplace price is shown as 0.00 and is used as 0 for the profit as well.
    const double price = std::isfinite(own.price) ? own.price : 0.0;
    line->addWidget(
        small_label(QStringLiteral("$") + money(price), mono_font(12, true), GOLD, block));

    const core::PurchaseInfo info = shown.info.value_or(core::PurchaseInfo{});
    // A listing without purchase info is treated as an empty PurchaseInfo. A zero buy price shows
    // no profit, so profit_text never divides by zero. The colour uses the same rounded pnl as the
    // text, so "+$0.00" is green.
    if (info.buy_price && *info.buy_price != 0) {
      auto* profit = small_label(profit_text(price, *info.buy_price), mono_font(10, true),
                                 core::round2(price - *info.buy_price) >= 0 ? GREEN : RED, block);
      profit->setObjectName(QStringLiteral("alProfit"));
      line->addWidget(profit);
    }
    QStringList parts;
    if (info.buy_price) parts << T("al_i_bought") + QStringLiteral(" $") + money(*info.buy_price);
    if (info.buy_platform && !info.buy_platform->empty()) parts << qs(*info.buy_platform);
    if (info.bought_at && !info.bought_at->empty()) parts << purchase_date(*info.bought_at);
    if (info.sell_price && *info.sell_price != 0)
      parts << T("al_i_target") + QStringLiteral(" $") + money(*info.sell_price);
    const QString sep = QStringLiteral("  ·  ");
    // The separator also starts the line. The tooltip is therefore the text without that leading
    // separator.
    auto* details = small_label(sep + (parts.isEmpty() ? T("al_i_nodata") : parts.join(sep)),
                                mono_font(10), SUB, block);
    details->setObjectName(QStringLiteral("alDetails"));
    // A narrow window clips the details rather than pushing the buttons out of sight.
    details->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    details->setMinimumWidth(40);
    details->setToolTip(details->text().mid(sep.size()));
    line->addWidget(details, 1);
    return block;
  }

  void _al_edit_listing(size_t index) {
    if (busy_ || index >= shown_.size()) return;
    // The listing is copied because the worker lambdas capture it and run after this slot has
    // returned.
    const OwnListing listing = shown_[index].own;
    const double current = std::isfinite(listing.price) ? listing.price : 0.0;
    const PanelDialogs& dialogs = window_.options().dialogs;
    const QString title = T("al_edit_title");
    auto answer = dialogs.listing_edit(this, title, qs(listing.name), current, _AL_PLATFORMS,
                                       qs(listing.platform));
    if (!answer) return;
    const auto price = parse_price(answer->first);
    const std::string platform = answer->second.toStdString();
    // A platform the user did not change is accepted even if it is not in _AL_PLATFORMS, so a
    // listing on another marketplace can still be re-priced. A new platform must be one of the
    // four keys.
    if (!price || (platform != listing.platform && !_AL_PLATFORMS.contains(answer->second))) {
      dialogs.message(this, DialogKind::error, title, T("al_bad_price"));
      return;
    }
    // When both the platform and the price equal what is shown, nothing is sent. The comparison is
    // exact, against the shown price.
    if (platform == listing.platform && *price == current) return;
    // A move has to list the item again by its asset id. A listing without one is refused before
    // anything is withdrawn, with the failed-move message.
    if (platform != listing.platform && listing.asset_id.empty()) {
      dialogs.message(this, DialogKind::error, title, T("al_move_fail"));
      return;
    }
    // In simulation the bot sends nothing, so a user may take this for a rehearsal too.
    if (window_.dry_run()) {
      const QString what =
          platform == listing.platform
              ? T("dry_what_price",
                  {{"name", listing.name}, {"platform", platform}, {"price", money(*price)}})
              : T("dry_what_move", {{"name", listing.name},
                                    {"old", listing.platform},
                                    {"new", platform},
                                    {"price", money(*price)}});
      if (!dialogs.ask(this, title, T("dry_real_ask", {{"what", what}}))) return;
    }
    start_work();
    PanelServices& services = window_.services();
    if (platform != listing.platform) {
      run_off_thread(
          this,
          [&services, listing, platform, p = *price] {
            return move_listing(services, listing, platform, p);
          },
          [this, title, platform](MoveEnd end) {
            const PanelDialogs& d = window_.options().dialogs;
            // not_withdrawn and not_listed get different messages. Either way the list is fetched
            // again, because after not_listed the old listing is gone.
            if (end == MoveEnd::listed)
              status_->setText(T("al_move_ok", {{"new", platform}}));
            else
              d.message(this, DialogKind::error, title,
                        end == MoveEnd::not_withdrawn ? T("al_cancel_fail") : T("al_move_fail"));
            reload();
          });
      return;
    }
    run_off_thread(
        this,
        [&services, listing, p = *price] { return change_listing_price(services, listing, p); },
        [this, title, p = *price](bool done) {
          // Success or failure, the list is reloaded so the row shows what the marketplace and the
          // books now hold.
          if (done)
            status_->setText(T("al_price_ok", {{"price", p}}));
          else
            window_.options().dialogs.message(this, DialogKind::error, title, T("al_price_fail"));
          reload();
        });
  }

  void _al_delete(size_t index) {
    if (busy_ || index >= shown_.size()) return;
    const OwnListing listing = shown_[index].own;
    const QString title = T("al_delete_title");
    QString question =
        T("al_delete_confirm", {{"name", listing.name}, {"platform", listing.platform}});
    if (window_._bot_running()) question += T("al_delete_running_note");
    if (window_.dry_run()) {
      question +=
          T("dry_real_note", {{"what", T("dry_what_delete", {{"platform", listing.platform}})}});
    }
    if (!window_.options().dialogs.ask(this, title, question)) return;
    start_work();
    PanelServices& services = window_.services();
    run_off_thread(
        this, [&services, listing] { return withdraw_listing(services, listing); },
        [this, title](bool done) {
          if (done)
            status_->setText(T("al_delete_ok"));
          else
            window_.options().dialogs.message(this, DialogKind::error, title, T("al_delete_fail"));
          reload();
        });
  }

  // One listing per worker, without a pause between them.
  void cancel_next(const std::shared_ptr<CancelAll>& job) {
    // Once every listing has been tried, the tally goes to the status line and to an info dialog,
    // and reload then frees the tab. For example, three listings with one refusal report ok 2 and
    // fail 1.
    if (job->next >= job->listings.size()) {
      const QString done = T("al_cancel_all_done", {{"ok", job->ok}, {"fail", job->failed}});
      status_->setText(done);
      window_.options().dialogs.message(this, DialogKind::info, T("btn_al_cancel_all"), done);
      reload();
      return;
    }
    PanelServices& services = window_.services();
    run_off_thread(
        this,
        [&services, listing = job->listings[job->next]] {
          return withdraw_listing(services, listing);
        },
        [this, job](bool done) {
          // Each callback counts the result and starts the next withdrawal, so the withdrawals run
          // one after another and busy_ stays set throughout.
          ++(done ? job->ok : job->failed);
          ++job->next;
          cancel_next(job);
        });
  }

  BotGUI& window_;
  QPushButton* refresh_ = nullptr;
  QPushButton* cancel_all_ = nullptr;
  QLabel* status_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  std::vector<QPushButton*> row_buttons_;
  // The listings as last fetched. Row indices and the cancel-all count refer to this list.
  std::vector<ShownListing> shown_;
  bool busy_ = false;
};

}  // namespace

void build_listings_tab(BotGUI& window, QWidget* page) {
  // The static_cast expects page to have a QVBoxLayout already.
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  auto* tab = new ListingsTab(window, page);
  layout->addWidget(tab, 1);
  // Every start of the panel shows what is on sale now.
  tab->_al_refresh();
}

}  // namespace corvane::gui
