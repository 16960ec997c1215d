/*
 * Builds the data-driven Telegram screens: history pages, statistics, period keyboards and failure
 * screens, each as HTML text plus an inline keyboard. Every history row is rendered once and
 * measured in Telegram's UTF-16 units, then history_pages splits the rows into pages that fit
 * HISTORY_ROW_BUDGET with "\n\n" between rows. history_page picks one clamped page and adds
 * previous, page-count and next buttons whose data handle_button parses back. html_to_plain turns
 * such HTML back into displayed text, so an edit can be compared with the message it replaces.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "utils/i18n_notify.h"
#include "utils/numfmt.h"
#include "utils/telegram.h"
#include "utils/telegram_poll_render.h"
#include "utils/text.h"

namespace corvane::utils {

namespace {

using nlohmann::json;

// Item names are cut to this many characters before escaping.
constexpr std::size_t kNameChars = 28;
// Platform keys are short words; a longer text in the database is cut to this when the row
// would not fit a page.
constexpr std::size_t kPlatformChars = 64;
// Shown in place of any missing or non-finite value.
constexpr std::string_view kMissing = "—";

json button(std::string text, std::string data) {
  return json{{"text", std::move(text)}, {"callback_data", std::move(data)}};
}

json back_row(std::string_view lang, const char* target) {
  return json::array({button(t_in(lang, "btn_back"), target)});
}

std::string period_word(std::string_view period, std::string_view lang) {
  return t_in(lang, fmt::format("period_{}", period));
}

// Outside text for an HTML message: valid UTF-8, at most `n` characters, then escaped (cut
// first, so an entity is never cut in two).
std::string outside_text(std::string_view text, std::size_t n) {
  // Cutting before escaping counts source characters only, so an entity added by escaping never
  // counts against n and is never split.
  return html_escape(first_chars(valid_utf8(text), n));
}

std::string price_text(const std::optional<double>& price) {
  // A missing or non-finite price shows the dash; otherwise it is rounded to two decimals before
  // formatting.
  if (!price || !std::isfinite(*price)) return std::string(kMissing);
  return format_number(core::round2(*price));
}

std::string platform_text(const std::optional<std::string>& platform, std::size_t n) {
  if (!platform) return std::string(kMissing);
  return outside_text(*platform, n);
}

std::string render_row(const core::HistoryRow& row, std::string_view lang,
                       std::size_t platform_chars) {
  const std::string_view status = row.status ? std::string_view(*row.status) : "";
  // Anything but "sold" or "bought", including no status at all, gets the hourglass.
  const char* icon = status == "sold" ? "✅" : status == "bought" ? "🛒" : "⏳";
  NotifyValue profit = std::string(kMissing);
  // profit_pct stays a number for the catalogue to format when present and finite; otherwise it is
  // the dash text.
  if (row.profit_pct && std::isfinite(*row.profit_pct)) profit = *row.profit_pct;
  return t_in(lang, "history_row",
              {{"icon", icon},
               {"name", outside_text(row.name, kNameChars)},
               {"buy_price", price_text(row.buy_price)},
               {"buy_platform", platform_text(row.buy_platform, platform_chars)},
               {"sell_price", price_text(row.sell_price)},
               {"sell_platform", platform_text(row.sell_platform, platform_chars)},
               {"profit_pct", std::move(profit)},
               {"date", row.bought_at ? outside_text(*row.bought_at, 10) : std::string(kMissing)}});
}

}  // namespace

bool is_period(std::string_view period) {
  return period == "day" || period == "week" || period == "month" || period == "all";
}

// Continuation bytes (10xxxxxx) add nothing, and a lead byte of 0xF0 or more starts a four-byte
// sequence outside the Basic Multilingual Plane, which UTF-16 stores as two units. So "é" counts 1
// and a four-byte emoji counts 2.
std::size_t telegram_length(std::string_view text) {
  std::size_t n = 0;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) == 0x80) continue;
    n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

std::string history_row(const core::HistoryRow& row, std::string_view lang) {
  // npos leaves platform texts whole; the cut to kPlatformChars is used only when the whole row
  // would not fit a page.
  std::string text = render_row(row, lang, std::string::npos);
  // A page holds at least one row whatever its length, and Telegram refuses a message over
  // 4096 characters: a row that alone exceeds the page budget cannot be sent as it is.
  if (telegram_length(text) > HISTORY_ROW_BUDGET) text = render_row(row, lang, kPlatformChars);
  return text;
}

std::vector<std::pair<std::size_t, std::size_t>> history_pages(const std::vector<std::string>& rows,
                                                               std::size_t budget) {
  std::vector<std::pair<std::size_t, std::size_t>> pages;
  std::size_t first = 0;
  std::size_t used = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t cost = telegram_length(rows[i]);
    // Each row after a page's first also costs 2 for its "\n\n". With budget 3500 and rows of
    // 2000, 1000 and 600, the running cost is 2000, then 3002, then 3604, which exceeds it, so the
    // pages are [0,2) and [2,3). The i > first test lets a single oversized row still fill a page
    // of its own.
    if (i > first && used + 2 + cost > budget) {
      pages.emplace_back(first, i);
      first = i;
      used = cost;
    } else {
      used += (i > first ? 2 : 0) + cost;
    }
  }
  // The open page is always pushed, so an empty list gives the single page [0,0).
  pages.emplace_back(first, rows.size());
  return pages;
}

Screen history_page(const std::vector<core::HistoryRow>& rows, std::string_view period,
                    long long page, std::string_view lang) {
  const std::string word = period_word(period, lang);
  if (rows.empty()) {
    return {t_in(lang, "history_empty", {{"period", word}}),
            json{{"inline_keyboard", json::array({back_row(lang, "menu_history")})}}};
  }
  std::vector<std::string> rendered;
  rendered.reserve(rows.size());
  std::size_t chars = 0;
  for (const auto& row : rows) {
    rendered.push_back(history_row(row, lang));
    // These byte sizes only size the reserve below; page splitting uses telegram_length.
    chars += rendered.back().size();
  }
  const auto pages = history_pages(rendered);
  const long long count = static_cast<long long>(pages.size());
  // A page out of range shows the nearest one: page 7 with 3 pages becomes index 2, shown as 3/3.
  page = std::clamp(page, 0LL, count - 1);

  Screen screen;
  screen.text.reserve(chars / pages.size() + 256);
  screen.text =
      t_in(lang, "history_header",
           {{"period", word}, {"total", rows.size()}, {"page", page + 1}, {"pages", count}});
  const auto [first, last] = pages[static_cast<std::size_t>(page)];
  for (std::size_t i = first; i < last; ++i) {
    screen.text += "\n\n";
    screen.text += rendered[i];
  }

  json keyboard = json::array();
  if (count > 1) {
    json nav = json::array();
    const std::string base = fmt::format("history_page:{}:", period);
    // The back arrow appears only after the first page and the forward arrow only before the last;
    // the middle button carries "noop", which handle_button only answers.
    if (page > 0) nav.push_back(button("◀️", base + std::to_string(page - 1)));
    nav.push_back(button(fmt::format("{}/{}", page + 1, count), "noop"));
    if (page < count - 1) nav.push_back(button("▶️", base + std::to_string(page + 1)));
    keyboard.push_back(std::move(nav));
  }
  keyboard.push_back(back_row(lang, "menu_history"));
  screen.keyboard = json{{"inline_keyboard", std::move(keyboard)}};
  return screen;
}

Screen history_failure(std::string_view error, std::string_view lang) {
  return {t_in(lang, "err_generic", {{"e", outside_text(error, 200)}}),
          json{{"inline_keyboard", json::array({back_row(lang, "menu_history")})}}};
}

Screen stats_screen(const core::PeriodStats& stats, std::string_view period,
                    std::string_view lang) {
  // avg_profit_pct is rounded to one decimal: 12.345 becomes 123.45, rounds to 123 and gives 12.3.
  return {t_in(lang, "stats_text",
               {{"period", period_word(period, lang)},
                {"bought", stats.bought},
                {"sold", stats.sold},
                {"profit_usd", stats.profit_usd},
                {"avg_profit_pct", std::round(stats.avg_profit_pct * 10.0) / 10.0},
                {"turnover", stats.turnover}}),
          json{{"inline_keyboard", json::array({back_row(lang, "menu_stats")})}}};
}

Screen stats_failure(std::string_view error, std::string_view lang) {
  return {t_in(lang, "err_generic", {{"e", outside_text(error, 200)}}),
          json{{"inline_keyboard", json::array({back_row(lang, "menu_stats")})}}};
}

json period_keyboard(std::string_view prefix, std::string_view lang) {
  // Each button's data is the prefix plus the period, such as "stats_week", which handle_button
  // accepts through is_period.
  auto period = [&](const char* name) {
    return button(t_in(lang, fmt::format("period_btn_{}", name)),
                  fmt::format("{}{}", prefix, name));
  };
  return json{{"inline_keyboard", json::array({
                                      json::array({period("day"), period("week"), period("month")}),
                                      json::array({period("all")}),
                                      back_row(lang, "menu_main"),
                                  })}};
}

std::string html_to_plain(std::string_view html) {
  static constexpr std::array<std::pair<std::string_view, char>, 4> kEntities{
      {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}}};
  std::string out;
  out.reserve(html.size());
  for (std::size_t i = 0; i < html.size();) {
    const char c = html[i];
    // A tag is skipped up to its '>'; a '<' with no closing '>' ends the output there.
    if (c == '<') {
      const std::size_t close = html.find('>', i);
      if (close == std::string_view::npos) break;
      i = close + 1;
      continue;
    }
    // Only these four entities are decoded; any other '&', such as in "&#39;", is kept as it is.
    if (c == '&') {
      bool decoded = false;
      for (const auto& [entity, ch] : kEntities) {
        if (html.substr(i, entity.size()) == entity) {
          out += ch;
          i += entity.size();
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    }
    out += c;
    ++i;
  }
  return std::string(trim_ascii(out));
}

}  // namespace corvane::utils
