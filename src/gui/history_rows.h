#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"

// What the trade-history list and the balance dashboard show, worked out from the books
// without any widget, so the rules can be checked on their own.
namespace corvane::gui {

// The history filters in segment order; the last swaps the list for the balance dashboard.
inline constexpr std::array<std::string_view, 6> HIST_FILTER_CODES = {
    "all", "ban", "ready", "sold", "delivery", "balance"};

// `_FILTER_LABEL_KEY`: the string key of a filter's segment label.
std::string_view filter_label_key(std::string_view code);
// A translated segment label back to its code; a label that names no filter counts as all.
std::string_view filter_code_for_label(const QString& label);
// Whether the filter shows trades of `category` (sold, pending, failed, ban, ready).
bool filter_shows(std::string_view code, std::string_view category);

// Days of the 7-day trade hold left at `now`; an empty or unreadable start gives 0.
int trade_ban_days_left(const std::optional<std::string>& ban_start, core::DateTime now);

// `_hist_category`: the trade's category, its status text and the colour of that text.
struct HistCategory {
  std::string_view category;
  QString status;
  const char* colour;
};
HistCategory _hist_category(const core::TradeOverview& trade, core::DateTime now);

// One row card of the list.
struct HistRow {
  std::string_view category;
  QString name;
  QString status;
  const char* status_colour = nullptr;
  QString badge;  // ready trades only: where it is listed, or that it is not
  const char* badge_colour = nullptr;
  QString detail;  // prices, platforms and time
  QString profit;  // sold trades with a recorded profit
  const char* profit_colour = nullptr;
  double profit_usd = 0.0;  // the stored profit, 0 when missing
};
HistRow make_hist_row(const core::TradeOverview& trade, core::DateTime now);

// Counted over every loaded trade, whatever the filter.
struct HistSummary {
  long long total = 0;
  long long sold = 0;
  double profit = 0.0;
  long long ban = 0;
  long long fail = 0;
};
HistSummary summarize(const std::vector<HistRow>& rows);
QString summary_text(const HistSummary& summary);

// A change of the balance against an earlier total: "+$12.34 (+5.2%)" in green, "$-3.00
// (-1.2%)" in red, or "—" in the muted colour when there is no usable base.
struct Growth {
  QString text;
  const char* colour = nullptr;
};
Growth growth_text(double total, std::optional<double> base_total);

// "$1234.50": money in the dashboard's boxes and lists.
QString dollars(double amount);

}  // namespace corvane::gui
