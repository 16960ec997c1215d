/*
 * Shows the items held on the marketcsgo account, prices each one against the selected
 * marketplaces, and lists the checked items for sale. Every network and database call runs through
 * run_off_thread, and its result comes back on the event thread, where rows_ and the widgets are
 * changed. Evaluate and Sell share one pattern: start_pass reads the selected platforms, then
 * evaluate_next or sell_next handles one row per worker. Each of these calls itself again from
 * that worker's result, advancing Pass::next until the rows run out. busy_ disables Load,
 * Evaluate, Sell and every edit button while a load, a pass or an edit runs, so rows_ is never
 * rebuilt beneath work that holds indices into it.
 */
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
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
#include "platforms/adapter.h"

namespace corvane::gui {

namespace {

// A marketplace key and a price, which choice_text shows as e.g. "key · 12.50$".
struct Choice {
  std::string platform;
  double price = 0.0;
};

// One loaded item. Its override and evaluated price live until the next Load.
struct InvRow {
  std::string asset_id;
  std::string name;
  // Set only through the edit dialog. When present, evaluation leaves the row out, and a sale uses
  // it as it is, without fetching a fresh price.
  std::optional<Choice> override_;
  // The last evaluation's result. sell_next never reads it (a sale prices the item again); it only
  // seeds the edit dialog.
  std::optional<Choice> best;
  // Children of the row's card in list_; they live until the next successful load clears the rows.
  QCheckBox* check = nullptr;
  QLabel* price = nullptr;
  QPushButton* edit = nullptr;
};

// What the inventory worker hands back. no_key means no request was made; error holds a thrown
// message. With either set, show_loaded keeps the rows already shown.
struct Loaded {
  std::vector<platforms::InventoryItem> items;
  bool no_key = false;
  std::optional<std::string> error;
};

// Where an item would go and which trade of the books holds it, before anything is sent.
struct Plan {
  std::optional<Choice> at;
  Holder holder;
};

// A run through several rows, one worker per row, so that a cancel (or a closed window) stops
// it between two items and never in the middle of one.
struct Pass {
  std::vector<size_t> rows;  // indices into the rows, in order
  std::vector<std::string> platforms;
  // Position in rows: the next row to handle, and also the progress bar's value.
  size_t next = 0;
  // Only a sell pass counts ok and failed; a row skipped by the user's answer counts as failed.
  int ok = 0;
  int failed = 0;
};

QString choice_text(const Choice& c) {
  return qs(c.platform) + QStringLiteral(" · ") + money(c.price) + QStringLiteral("$");
}

class InventoryTab : public QWidget {
 public:
  InventoryTab(BotGUI& window, QWidget* parent) : QWidget(parent), window_(window) {
    setObjectName(QStringLiteral("inventoryTab"));
    setStyleSheet(trade_tab_sheet());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QHBoxLayout* bar = action_bar(layout);
    load_ = bar_button(bar, T("btn_inv_load"), "btnInvLoad", ButtonKind::secondary, 130, this);
    eval_ = bar_button(bar, T("btn_inv_eval"), "btnInvEval", ButtonKind::secondary, 150, this);
    sell_ = bar_button(bar, T("btn_inv_sell"), "btnInvSell", ButtonKind::primary, 0, this);
    bar->addStretch(1);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("invProgress"));
    progress_->setFixedSize(200, 16);
    progress_->setFont(mono_font(11, true));
    // Shows handled rows over the pass's row count, e.g. "3 / 12".
    progress_->setFormat(QStringLiteral("%v / %m"));
    progress_->setVisible(false);
    bar->addWidget(progress_);
    cancel_ = bar_button(bar, T("btn_inv_cancel"), "btnInvCancel", ButtonKind::danger, 0, this);
    cancel_->setVisible(false);

    status_ = status_line(T("inv_hint"), "invStatus", this);
    layout->addWidget(status_);
    list_ = scrolling_card(layout, this);

    connect(load_, &QPushButton::clicked, this, [this] { inv_load(); });
    connect(eval_, &QPushButton::clicked, this, [this] { inv_evaluate(); });
    connect(sell_, &QPushButton::clicked, this, [this] { inv_sell(); });
    // Only raises a flag: evaluate_next reads it before starting the next item, so the item in
    // flight still finishes. A sell pass hides this button, and sell_next never reads the flag.
    connect(cancel_, &QPushButton::clicked, this, [this] {
      cancel_requested_ = true;
      cancel_->setEnabled(false);
    });
  }

  void inv_load() {
    if (busy_) return;
    set_busy(true);
    status_->setText(T("inv_loading"));
    PanelServices& services = window_.services();
    run_off_thread(
        this,
        [&services]() {
          Loaded out;
          try {
            platforms::MarketplaceAdapter* market = services.adapter("marketcsgo");
            // Without an adapter or a key, no_key is set and no request is sent.
            if (!market || !market->has_key()) {
              out.no_key = true;
              return out;
            }
            // The lock for marketcsgo is held while the inventory is read, as every other
            // marketplace call in these files does.
            auto held = services.lock("marketcsgo");
            out.items = market->get_inventory();
          } catch (const std::exception& e) {
            out.error = e.what();
          }
          return out;
        },
        [this](const Loaded& loaded) { show_loaded(loaded); });
  }

  // Rows with an override are left out. If every row has one, the pass is empty and evaluate_next
  // at once reports done.
  void inv_evaluate() {
    if (busy_) return;
    if (rows_.empty()) {
      status_->setText(T("inv_load_first"));
      return;
    }
    auto pass = std::make_shared<Pass>();
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (!rows_[i].override_) pass->rows.push_back(i);
    }
    status_->setText(T("inv_evaluating"));
    start_pass(pass, true, [this](const std::shared_ptr<Pass>& p) { evaluate_next(p); });
  }

  // Only checked rows are sold. With none checked, a message is shown and nothing becomes busy.
  void inv_sell() {
    if (busy_) return;
    auto pass = std::make_shared<Pass>();
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].check->isChecked()) pass->rows.push_back(i);
    }
    const PanelDialogs& dialogs = window_.options().dialogs;
    if (pass->rows.empty()) {
      dialogs.message(this, DialogKind::info, T("title_inventory"), T("inv_select_items"));
      return;
    }
    QString question = T("inv_sell_confirm", {{"n", static_cast<long long>(pass->rows.size())}});
    if (window_.dry_run()) question += T("dry_real_note", {{"what", T("dry_what_sell")}});
    if (!dialogs.ask(this, T("title_sell"), question)) return;
    status_->setText(T("inv_listing"));
    start_pass(pass, false, [this](const std::shared_ptr<Pass>& p) { sell_next(p); });
  }

  // index is fixed when the row is built, hence the bound check. Busy is set while the platforms
  // are read, so no pass can start before the dialog opens.
  void _inv_edit_row(size_t index) {
    if (busy_ || index >= rows_.size()) return;
    set_busy(true);
    const std::filesystem::path home = window_.options().home;
    run_off_thread(
        this, [home] { return selected_platforms(home); },
        [this, index](const std::vector<std::string>& selected) {
          set_busy(false);
          edit_row_with(index, selected);
        });
  }

 private:
  // The cancel button is left alone here; start_pass and end_pass handle it.
  void set_busy(bool busy) {
    busy_ = busy;
    for (QPushButton* b : {load_, eval_, sell_})
      b->setEnabled(!busy);
    for (InvRow& row : rows_)
      row.edit->setEnabled(!busy);
  }

  void show_loaded(const Loaded& loaded) {
    set_busy(false);
    if (loaded.no_key || loaded.error) {
      const QString reason =
          loaded.no_key ? T("inv_no_key") : QString::fromStdString(*loaded.error);
      status_->setText(T("inv_error", {{"e", reason}}));
      return;
    }
    // Rows are rebuilt only after a good load, so indices restart from 0 in step with the ones
    // add_item captures.
    clear_rows(list_);
    rows_.clear();
    rows_.reserve(loaded.items.size());
    for (const auto& item : loaded.items)
      add_item(item);
    status_->setText(T("inv_loaded", {{"n", static_cast<long long>(rows_.size())}}));
  }

  void add_item(const platforms::InventoryItem& item) {
    // The index the edit button captures. It stays valid because rows_ only grows here and is
    // otherwise cleared as a whole.
    const size_t index = rows_.size();
    InvRow row;
    row.asset_id = item.asset_id;
    row.name = item.name;

    auto* holder = new QWidget();
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(6, 4, 6, 4);
    auto* card = new QFrame(holder);
    card->setObjectName(QStringLiteral("invRow"));
    outer->addWidget(card);
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(12, 10, 14, 10);
    line->setSpacing(8);

    row.check = new QCheckBox(QStringLiteral("  ") + qs(item.name), card);
    row.check->setObjectName(QStringLiteral("invCheck"));
    row.check->setFont(ui_font(13));
    line->addWidget(row.check, 1);

    row.price = new QLabel(QStringLiteral("—"), card);
    row.price->setObjectName(QStringLiteral("invPrice"));
    row.price->setFont(mono_font(13, true));
    set_colour(row.price, GOLD);
    line->addWidget(row.price);

    row.edit = new QPushButton(QStringLiteral("✏️"), card);
    row.edit->setObjectName(QStringLiteral("invEdit"));
    style_button(row.edit, ButtonKind::secondary);
    row.edit->setFixedSize(32, 28);
    row.edit->setStyleSheet(QStringLiteral("border-radius: 8px; padding: 0px;"));
    line->addWidget(row.edit);
    connect(row.edit, &QPushButton::clicked, this, [this, index] { _inv_edit_row(index); });

    rows_.push_back(std::move(row));
    add_row(list_, holder);
  }

  // The dialog starts from the override, else the last evaluation, else the first selected
  // platform at price 0. With no platforms selected, it starts from the first of _AL_PLATFORMS.
  void edit_row_with(size_t index, const std::vector<std::string>& selected) {
    if (index >= rows_.size()) return;
    InvRow& row = rows_[index];
    Choice start;
    if (row.override_) {
      start = *row.override_;
    } else if (row.best) {
      start = *row.best;
    } else {
      start.platform = selected.empty() ? _AL_PLATFORMS.front().toStdString() : selected.front();
    }
    const PanelDialogs& dialogs = window_.options().dialogs;
    auto answer = dialogs.listing_edit(this, T("inv_edit_title"), qs(row.name), start.price,
                                       _AL_PLATFORMS, qs(start.platform));
    if (!answer) return;
    // parse_price trims the text and turns a comma into a point. The whole text must be a finite
    // number; it is rounded with core::round2, and a value that is not positive is refused.
    const auto price = parse_price(answer->first);
    if (!price || !_AL_PLATFORMS.contains(answer->second)) {
      dialogs.message(this, DialogKind::error, T("inv_edit_title"), T("al_bad_price"));
      return;
    }
    row.override_ = Choice{answer->second.toStdString(), *price};
    row.price->setText(QStringLiteral("✏️ ") + choice_text(*row.override_));
    // GOLD2 tells a hand-set price apart from an evaluated one, which uses GOLD.
    set_colour(row.price, GOLD2);
  }

  // Reads the selected marketplaces off the event thread, then goes through the rows.
  template <class Step>
  void start_pass(const std::shared_ptr<Pass>& pass, bool cancellable, Step step) {
    set_busy(true);
    cancel_requested_ = false;
    // The range is at least 1: a QProgressBar with 0..0 turns into a busy indicator.
    progress_->setRange(0, std::max<int>(1, static_cast<int>(pass->rows.size())));
    progress_->setValue(0);
    progress_->setVisible(true);
    cancel_->setVisible(cancellable);
    cancel_->setEnabled(cancellable);
    const std::filesystem::path home = window_.options().home;
    run_off_thread(
        this, [home] { return selected_platforms(home); },
        [pass, step](const std::vector<std::string>& selected) {
          // The platforms are read once per pass, and every row of the pass uses that same list.
          pass->platforms = selected;
          step(pass);
        });
  }

  void end_pass() {
    progress_->setVisible(false);
    cancel_->setVisible(false);
    set_busy(false);
  }

  // No stack grows: each call returns after starting its worker, and the next call comes from that
  // worker's result.
  void evaluate_next(const std::shared_ptr<Pass>& pass) {
    const size_t n = pass->rows.size();
    // Cancel is seen only between items. E.g. pressing it during item 4 of 10 lets item 4 finish,
    // then reports 4 of 10.
    if (pass->next >= n || cancel_requested_) {
      status_->setText(pass->next >= n
                           ? T("inv_eval_done")
                           : T("inv_eval_cancelled", {{"i", static_cast<long long>(pass->next)},
                                                      {"n", static_cast<long long>(n)}}));
      end_pass();
      return;
    }
    const size_t index = pass->rows[pass->next];
    PanelServices& services = window_.services();
    run_off_thread(
        this,
        [&services, name = rows_[index].name, platforms = pass->platforms] {
          // _best_sell picks the marketplace whose lowest price, net of its fee, is highest, and
          // offers 2% under that lowest. E.g. a lowest of 10.00 gives 9.80.
          return _best_sell(services, name, platforms);
        },
        [this, pass, index, n](const Sale& sale) {
          InvRow& row = rows_[index];
          if (sale.platform) {
            row.best = Choice{*sale.platform, sale.price};
            row.price->setText(choice_text(*row.best));
            set_colour(row.price, GOLD);
          } else {
            row.price->setText(T("inv_row_no_price"));
            set_colour(row.price, SUB);
          }
          ++pass->next;
          progress_->setValue(static_cast<int>(pass->next));
          status_->setText(T("inv_eval_progress", {{"i", static_cast<long long>(pass->next)},
                                                   {"n", static_cast<long long>(n)}}));
          evaluate_next(pass);
        });
  }

  void sell_next(const std::shared_ptr<Pass>& pass) {
    if (pass->next >= pass->rows.size()) {
      const QString counts = T("inv_sell_status", {{"ok", pass->ok}, {"fail", pass->failed}});
      status_->setText(counts);
      end_pass();
      window_.options().dialogs.message(
          this, DialogKind::info, T("title_done"),
          T("inv_sell_done", {{"ok", pass->ok}, {"fail", pass->failed}}));
      return;
    }
    const size_t index = pass->rows[pass->next];
    // Used only to copy values into the worker. The row is looked up again by index when the
    // result arrives.
    const InvRow& row = rows_[index];
    PanelServices& services = window_.services();
    run_off_thread(
        this,
        [&services, name = row.name, asset_id = row.asset_id, chosen = row.override_,
         platforms = pass->platforms] {
          Plan out;
          try {
            // A fresh look at the prices: an evaluation may be hours old.
            if (chosen) {
              out.at = chosen;
            } else if (Sale sale = _best_sell(services, name, platforms); sale.platform) {
              out.at = Choice{*sale.platform, sale.price};
            }
            // The open trade of the books holding this asset; a failed read marks the holder
            // unreadable.
            out.holder = find_holder(services, asset_id);
          } catch (const std::exception&) {
            // Any throw here leaves the row unlisted. If a price was found, sell_planned reports
            // the row as not listed on that platform.
            out.holder.unreadable = true;
          }
          return out;
        },
        [this, pass, index](const Plan& plan) { sell_planned(pass, index, plan); });
  }

  // On the event thread: whatever needs the user's word is asked here, between two items.
  void sell_planned(const std::shared_ptr<Pass>& pass, size_t index, const Plan& plan) {
    // Checks in order: a usable price, readable books, no listing already made for the trade, the
    // user's word when no trade holds the item, then the user's word when the price is below
    // break-even.
    InvRow& row = rows_[index];
    // Every skip counts as failed and moves straight on to the next row.
    const auto skip = [&](const QString& label) {
      ++pass->failed;
      row.price->setText(label);
      set_colour(row.price, RED);
      ++pass->next;
      progress_->setValue(static_cast<int>(pass->next));
      sell_next(pass);
    };
    // !(price > 0) also turns away NaN.
    if (!plan.at || !(plan.at->price > 0) || row.asset_id.empty())
      return skip(T("inv_row_no_price"));
    if (plan.holder.unreadable)
      return skip(T("inv_row_not_listed", {{"platform", plan.at->platform}}));
    const PanelDialogs& dialogs = window_.options().dialogs;
    const std::optional<core::AssetTrade>& trade = plan.holder.trade;
    // The robot lists its trades itself: a second listing would put the item in two shops.
    if (trade && trade->listed_on)
      return skip(T("inv_row_already_listed", {{"platform", *trade->listed_on}}));
    if (!trade &&
        !dialogs.ask(this, T("title_sell"),
                     T("inv_no_trade_ask", {{"name", row.name}, {"asset", row.asset_id}})))
      return skip(T("inv_row_skipped"));
    // Break-even is cost / (1 - fee), compared in whole cents. E.g. cost 10.00 with a 5% fee gives
    // 10.526, i.e. 1053 cents, so a price of 10.50 (1050) asks first.
    if (trade && trade->buy_price && *trade->buy_price > 0) {
      const double be = break_even_price(*trade->buy_price, plan.at->platform);
      if (std::llround(plan.at->price * 100) < std::llround(be * 100) &&
          !dialogs.ask(this, T("title_sell"),
                       T("inv_below_break_even", {{"name", row.name},
                                                  {"platform", plan.at->platform},
                                                  {"price", money(plan.at->price)},
                                                  {"cost", money(*trade->buy_price)},
                                                  {"be", money(be)}})))
        return skip(T("inv_row_skipped"));
    }
    // With a trade id, _list_and_save books the listing to that trade. Without one, the item is
    // listed and nothing is saved.
    std::optional<std::int64_t> trade_id;
    if (trade) trade_id = trade->id;
    PanelServices& services = window_.services();
    run_off_thread(
        this,
        [&services, name = row.name, asset_id = row.asset_id, at = *plan.at, trade_id] {
          try {
            // Listed with the break-even as a floor when the price is at or above it. The result
            // is false if the listing fails, or if its booking still fails after the retries.
            return _list_and_save(services, name, asset_id, at.platform, at.price, trade_id);
          } catch (const std::exception&) {
            return false;
          }
        },
        [this, pass, index, at = *plan.at](bool ok) {
          // rows_ cannot change while busy, since only a load rebuilds it, so the index still
          // names the same row.
          InvRow& r = rows_[index];
          if (ok) {
            ++pass->ok;
            r.price->setText(QStringLiteral("✅ ") + choice_text(at));
            set_colour(r.price, GREEN);
          } else {
            ++pass->failed;
            r.price->setText(T("inv_row_not_listed", {{"platform", at.platform}}));
            set_colour(r.price, RED);
          }
          ++pass->next;
          progress_->setValue(static_cast<int>(pass->next));
          sell_next(pass);
        });
  }

  BotGUI& window_;
  QPushButton* load_ = nullptr;
  QPushButton* eval_ = nullptr;
  QPushButton* sell_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  std::vector<InvRow> rows_;
  bool busy_ = false;
  // Reset by start_pass at the start of each pass.
  bool cancel_requested_ = false;
};

}  // namespace

// page must already have a QVBoxLayout; the static_cast does not check it. A stretch of 1 lets the
// tab fill the page.
void build_inventory_tab(BotGUI& window, QWidget* page) {
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  // Nothing is loaded until the user presses Load.
  layout->addWidget(new InventoryTab(window, page), 1);
}

}  // namespace corvane::gui
