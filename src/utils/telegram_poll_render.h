#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/database.h"

// The screens of the Telegram menus that are built from data: statistics and paged history,
// and the period keyboards. Pure functions of their input and a language code.
namespace corvane::utils {

// Characters of trade rows on one history page; the header fits in what Telegram allows
// beyond it (4096).
inline constexpr std::size_t HISTORY_ROW_BUDGET = 3500;

// day, week, month or all.
bool is_period(std::string_view period);

// Length as Telegram counts characters: UTF-16 code units.
std::size_t telegram_length(std::string_view text);

struct Screen {
  std::string text;
  nlohmann::json keyboard;  // an inline keyboard markup
};

// One `history_row`. Item name cut to 28 characters; outside text HTML-escaped; a row that
// would not fit a page on its own has its platform texts cut.
std::string history_row(const core::HistoryRow& row, std::string_view lang);

// Pages of rows as [first, last) index ranges, in order; at least one page (empty for no rows).
std::vector<std::pair<std::size_t, std::size_t>> history_pages(
    const std::vector<std::string>& rows, std::size_t budget = HISTORY_ROW_BUDGET);

// Page `page` (clamped to the pages there are) of a period's history, newest first, with
// its navigation and Back buttons.
Screen history_page(const std::vector<core::HistoryRow>& rows, std::string_view period,
                    long long page, std::string_view lang);
// The history screen when the trades could not be read.
Screen history_failure(std::string_view error, std::string_view lang);

Screen stats_screen(const core::PeriodStats& stats, std::string_view period, std::string_view lang);
Screen stats_failure(std::string_view error, std::string_view lang);

// The period menus: `prefix` is "stats_" or "history_".
nlohmann::json period_keyboard(std::string_view prefix, std::string_view lang);

// HTML of our messages as Telegram shows it: tags dropped, entities decoded, ends trimmed.
std::string html_to_plain(std::string_view html);

}  // namespace corvane::utils
