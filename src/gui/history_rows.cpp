/*
 * Works out, without widgets, the texts, categories and colours of the trade history and balance
 * views. Filters are looked up by index in two arrays of the same order: codes, and the string
 * keys of their labels. `_hist_category` ranks a trade's stored status above its 7-day hold.
 * `make_hist_row` builds one card's texts from that, and `summarize` counts over the resulting
 * rows. `growth_text` and `dollars` round money so that amounts which round to nothing print
 * without a minus sign.
 */
#include "gui/history_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "gui/palette.h"
#include "gui/strings.h"
#include "utils/numfmt.h"

namespace corvane::gui {

namespace {

// Parallel to `HIST_FILTER_CODES` by index; both arrays must keep the same order and length.
constexpr std::array<std::string_view, 6> kLabelKeys = {"h_all",  "h_ban",      "h_onsale",
                                                        "h_sold", "h_delivery", "h_balance"};

QString qnum(double v) {
  return QString::fromStdString(utils::format_number(v));
}

QString money2(double v) {
  return QString::fromStdString(fmt::format("{:.2f}", v));
}

// Rounded to the cent or the tenth without a negative zero, so a loss that rounds to nothing
// reads as no change.
double rounded(double v, double scale) {
  // -0.004 at scale 100 becomes -0.4, rounds to -0.0, and divides back to -0.0. That compares
  // equal to 0.0, so a plain 0.0 is returned and prints as "0.00".
  const double r = std::round(v * scale) / scale;
  return r == 0.0 ? 0.0 : r;
}

}  // namespace

// A code not in the list gets the label key of the first filter, "all".
std::string_view filter_label_key(std::string_view code) {
  for (size_t i = 0; i < HIST_FILTER_CODES.size(); ++i)
    if (HIST_FILTER_CODES[i] == code) return kLabelKeys[i];
  return kLabelKeys[0];
}

// The label is compared with each translated key on every call; the first match wins, and no match
// gives "all".
std::string_view filter_code_for_label(const QString& label) {
  for (size_t i = 0; i < HIST_FILTER_CODES.size(); ++i)
    if (T(kLabelKeys[i]) == label) return HIST_FILTER_CODES[i];
  return HIST_FILTER_CODES[0];
}

// Any other code, "all" included, shows every trade; "balance" shows none because the dashboard
// replaces the list.
bool filter_shows(std::string_view code, std::string_view category) {
  if (code == "ban") return category == "ban";
  if (code == "ready") return category == "ready";
  if (code == "sold") return category == "sold";
  if (code == "delivery") return category == "pending" || category == "failed";
  if (code == "balance") return false;
  return true;
}

int trade_ban_days_left(const std::optional<std::string>& ban_start, core::DateTime now) {
  if (!ban_start || ban_start->empty()) return 0;
  const auto start = core::parse_timestamp(*ban_start);
  if (!start) return 0;
  // A start in the future (a clock set wrong) still leaves at most the 7 days of a hold.
  const auto whole_days = std::chrono::floor<std::chrono::days>(now - *start).count();
  // A start 2 days and 5 hours ago floors to 2 days, leaving 5. Seven or more days leaves 0. A
  // future start gives negative days, which are clamped to 0, leaving 7.
  return static_cast<int>(std::max<long long>(0, 7 - std::max<long long>(0, whole_days)));
}

HistCategory _hist_category(const core::TradeOverview& trade, core::DateTime now) {
  // The stored status outranks the hold: sold, pending and failed are checked first. Only a
  // positive number of hold days left makes a trade "ban", and everything else, a missing status
  // included, is "ready".
  const std::string_view status = trade.status ? std::string_view(*trade.status) : "";
  if (status == "sold") return {"sold", T("hs_sold"), GREEN};
  if (status == "pending") return {"pending", T("hs_pending"), SUB};
  if (status == "failed") return {"failed", T("hs_failed"), RED};
  if (const int left = trade_ban_days_left(trade.ban_start, now); left > 0)
    return {"ban", T("hs_ban", {{"n", left}}), ORANGE};
  return {"ready", T("hs_ready"), GOLD};
}

HistRow make_hist_row(const core::TradeOverview& t, core::DateTime now) {
  HistCategory cat = _hist_category(t, now);
  HistRow row;
  row.category = cat.category;
  row.name = QString::fromStdString(t.name);
  row.status = std::move(cat.status);
  row.status_colour = cat.colour;
  // Only ready trades get a badge: the platform they are listed on, or a "not listed" note.
  if (row.category == "ready") {
    if (t.listed_platform && !t.listed_platform->empty()) {
      row.badge = QStringLiteral("🟢 ") + QString::fromStdString(*t.listed_platform);
      row.badge_colour = GREEN;
    } else {
      row.badge = T("hs_not_listed");
      row.badge_colour = SUB;
    }
  }
  // Missing or empty platforms print as a dash; missing prices print as 0.00.
  const auto platform = [](const std::optional<std::string>& p) {
    return p && !p->empty() ? QString::fromStdString(*p) : QStringLiteral("—");
  };
  row.detail = QStringLiteral("💸 $") + money2(t.buy_price.value_or(0.0)) + QStringLiteral(" (") +
               platform(t.buy_platform) + QStringLiteral(") → 📈 $") +
               money2(t.sell_price.value_or(0.0)) + QStringLiteral(" (") +
               platform(t.sell_platform) + QStringLiteral(")");
  // The sale time is preferred over the purchase time, and only its first 16 characters are shown.
  const auto& when = t.sold_at && !t.sold_at->empty() ? t.sold_at : t.bought_at;
  if (when && !when->empty())
    row.detail += QStringLiteral("   · ") + QString::fromStdString(when->substr(0, 16));
  // Stored for every category, but `summarize` adds it only for sold rows.
  row.profit_usd = t.profit_usd.value_or(0.0);
  // The profit text is only set for sold trades with a recorded profit. A profit of exactly 0
  // counts as a gain and gets a "+" in green.
  if (row.category == "sold" && t.profit_usd) {
    const double usd = *t.profit_usd;
    const QString body =
        qnum(t.profit_pct.value_or(0.0)) + QStringLiteral("% ($") + qnum(usd) + QStringLiteral(")");
    row.profit = usd >= 0 ? QStringLiteral("+") + body : body;
    row.profit_colour = usd >= 0 ? GREEN : RED;
  }
  return row;
}

// `total` counts every row; ready and pending rows count only towards it.
HistSummary summarize(const std::vector<HistRow>& rows) {
  HistSummary s;
  s.total = static_cast<long long>(rows.size());
  for (const HistRow& r : rows) {
    if (r.category == "sold") {
      ++s.sold;
      s.profit += r.profit_usd;
    } else if (r.category == "ban") {
      ++s.ban;
    } else if (r.category == "failed") {
      ++s.fail;
    }
  }
  return s;
}

QString summary_text(const HistSummary& s) {
  return T("hist_summary", {{"total", s.total},
                            {"sold", s.sold},
                            {"profit", s.profit},
                            {"ban", s.ban},
                            {"fail", s.fail}});
}

Growth growth_text(double total, std::optional<double> base_total) {
  // A total of 105 against 100 gives "+$5.00 (+5.0%)" in green, and 97 against 100 gives "$-3.00
  // (-3.0%)" in red. With a negative base, -90 against -100 gives a delta of +10 but -10%, so the
  // percentage gets no "+".
  if (!base_total || *base_total == 0.0) return {QStringLiteral("—"), SUB};
  const double delta = rounded(total - *base_total, 100);
  const double pct = rounded(delta / *base_total * 100.0, 10);
  const QString sign = delta >= 0 ? QStringLiteral("+") : QString();
  const QString pct_sign = pct >= 0 && delta >= 0 ? QStringLiteral("+") : QString();
  return {sign + QStringLiteral("$") + money2(delta) + QStringLiteral(" (") + pct_sign +
              QString::fromStdString(fmt::format("{:.1f}", pct)) + QStringLiteral("%)"),
          delta >= 0 ? GREEN : RED};
}

QString dollars(double amount) {
  // Rounded first, so -0.001 prints as $0.00.
  return QStringLiteral("$") + money2(rounded(amount, 100));
}

}  // namespace corvane::gui
