/*
 * Tests the Telegram screens for trade history. history_pages splits rendered rows into pages
 * under a character budget, counting characters the way Telegram does. history_row formats one
 * trade as a status icon, a cut and escaped name, prices and a date. history_page puts together a
 * header, the rows of one page and a keyboard. The failure screens escape their error text and cap
 * its length. The fake Telegram HTML parser acts as the judge: each page must parse without error
 * and stay within 4096 UTF-16 units, and html_to_plain must match the text the parser extracts.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/telegram_fake.h"
#include "utils/i18n_notify.h"
#include "utils/telegram_poll_render.h"
#include "utils/text.h"

namespace corvane::utils {
namespace {

using nlohmann::json;
using Pages = std::vector<std::pair<std::size_t, std::size_t>>;

// Builds a fully filled trade row with fixed prices, platforms and profit. status defaults to
// "sold", and each test overrides only the fields it is about.
core::HistoryRow row(std::string name, std::string status = "sold") {
  core::HistoryRow r;
  r.name = std::move(name);
  r.buy_price = 10.0;
  r.buy_platform = "waxpeer";
  r.sell_price = 12.5;
  r.sell_platform = "csfloat";
  r.profit_pct = 14.0;
  r.profit_usd = 1.4;
  r.status = std::move(status);
  r.bought_at = "2027-01-15 10:11:12";
  return r;
}

// A row costs its length, plus 2 for the blank line before it unless it opens the page; a
// page that holds a row closes when the next would take it above the budget.
TEST(HistoryPaging, RowsFillPagesUpToTheBudget) {
  // Only the lengths matter to history_pages, so each row is a run of 'x' of the given length.
  auto rows = [](std::vector<std::size_t> lengths) {
    std::vector<std::string> out;
    for (auto n : lengths)
      out.emplace_back(n, 'x');
    return out;
  };
  // Worked case for "many small rows": the first row costs 98 and each later one 100. A page
  // therefore takes 98 + 34 * 100 = 3498 for 35 rows, and a 36th row would reach 3598, over the
  // budget of 3500. So 100 rows split 35, 35, 30.
  struct Case {
    const char* name;
    std::vector<std::size_t> lengths;
    // Each page is a half-open [first, last) range of row indices. No rows still yields one empty
    // page {0, 0}.
    Pages pages;
  } cases[] = {
      {"no rows", {}, {{0, 0}}},
      {"one row", {10}, {{0, 1}}},
      {"exactly the budget with its separator", {1749, 1749}, {{0, 2}}},
      {"one over the budget", {1749, 1750}, {{0, 1}, {1, 2}}},
      {"a row of the whole budget", {3500, 1}, {{0, 1}, {1, 2}}},
      {"a row above the budget stands alone", {10, 4000, 10}, {{0, 1}, {1, 2}, {2, 3}}},
      {"many small rows", std::vector<std::size_t>(100, 98), {{0, 35}, {35, 70}, {70, 100}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(history_pages(rows(c.lengths)), c.pages) << c.name;
  // Characters as Telegram counts them: an emoji outside the basic plane is two.
  EXPECT_EQ(history_pages({std::string(1749, 'x'), std::string(1747, 'x') + "🛒"}),
            (Pages{{0, 2}}));
  // The emoji costs 2, so the second row is 1748 + 2 = 1750 and the total is 1749 + 2 + 1750 =
  // 3501, one over. The line above fits because 1747 + 2 brings the total to exactly 3500.
  EXPECT_EQ(history_pages({std::string(1749, 'x'), std::string(1748, 'x') + "🛒"}),
            (Pages{{0, 1}, {1, 2}}));
}

TEST(HistoryRow, FieldsAsTheUserReadsThem) {
  // shows lists substrings that must appear in the rendered row and hides lists ones that must
  // not. The "sold" case hides the time to check that only the date part of bought_at is printed.
  struct Case {
    const char* name;
    core::HistoryRow row;
    std::vector<std::string> shows;
    std::vector<std::string> hides;
  } cases[] = {
      {"sold",
       row("AK-47 | Redline (Field-Tested)"),
       {"✅ <b>AK-47 | Redline (Field-Teste</b>", "$10.0 (waxpeer) → $12.5 (csfloat)",
        "+14.0% | 2027-01-15"},
       {"10:11"}},
      {"bought", row("A", "bought"), {"🛒 <b>A</b>"}, {}},
      {"pending", row("A", "pending"), {"⏳ <b>A</b>"}, {}},
      {"failed", row("A", "failed"), {"⏳ <b>A</b>"}, {}},
      {"cut by characters, not bytes",
       row("★ Нож-бабочка | Градиент (Прямо с завода)"),
       {"<b>★ Нож-бабочка | Градиент (Пр</b>"},
       {}},
      {"markup in a name is text",
       row("<b>Sticker & Co</b>"),
       {"<b>&lt;b&gt;Sticker &amp; Co&lt;/b&gt;</b>"},
       {}},
  };
  // Prices with a fractional part are printed with two decimals (2.675 gives 2.67 because of how
  // it is stored in binary), while 7.0 keeps a single decimal.
  core::HistoryRow prices = row("P");
  prices.buy_price = 2.675;  // really 2.67499...
  prices.sell_price = 7.0;
  prices.profit_pct = 3.25;
  // Every optional field that is reset here must render as a dash rather than drop out of the
  // layout. With no status, the row falls back to the pending icon.
  core::HistoryRow empty = row("E");
  empty.buy_price.reset();
  empty.sell_platform.reset();
  empty.profit_pct.reset();
  empty.bought_at.reset();
  empty.status.reset();
  for (const auto& c : cases) {
    // Each case's row is rendered in English and searched for every listed substring.
    const std::string text = history_row(c.row, "en");
    for (const auto& s : c.shows)
      EXPECT_NE(text.find(s), std::string::npos) << c.name << ": " << s << "\n" << text;
    for (const auto& s : c.hides)
      EXPECT_EQ(text.find(s), std::string::npos) << c.name << ": " << s << "\n" << text;
  }
  EXPECT_NE(history_row(prices, "en").find("$2.67 (waxpeer) → $7.0 (csfloat)"), std::string::npos);
  EXPECT_NE(history_row(prices, "en").find("+3.25%"), std::string::npos);
  // The full expected text fixes the layout: a name line, then an indented price line and an
  // indented profit/date line. Unset values show "—" while the fields still set (buy platform,
  // sell price) keep their values.
  EXPECT_EQ(history_row(empty, "en"), "⏳ <b>E</b>\n   💸 $— (waxpeer) → $12.5 (—)\n   💰 +—% | —");
  // The row is the same in every language.
  EXPECT_EQ(history_row(prices, "ru"), history_row(prices, "en"));
}

// A row of 3500 characters sits alone on its page; a longer one is cut so the page can still
// be sent.
TEST(HistoryPage, AnOverlongRowGetsAPageOfItsOwnAndStillFits) {
  core::HistoryRow plain = row("A");
  // base is the Telegram length of an ordinary row. The long row below is padded from it so that
  // its length lands exactly on the budget.
  const std::size_t base = telegram_length(history_row(plain, "en"));
  core::HistoryRow long_row = row("B");
  long_row.sell_platform = std::string(HISTORY_ROW_BUDGET - base + 7, 'p');  // "csfloat" is 7
  // Swapping the 7-character platform for one of HISTORY_ROW_BUDGET - base + 7 characters adds
  // exactly HISTORY_ROW_BUDGET - base, so the row is precisely the budget long.
  ASSERT_EQ(telegram_length(history_row(long_row, "en")), HISTORY_ROW_BUDGET);
  core::HistoryRow huge = row("C");
  huge.buy_platform = std::string(20000, 'q');

  // Five rows give three pages: plain on the first, the budget-sized row alone on the second, and
  // the huge row with the last plain one on the third.
  const std::vector<core::HistoryRow> rows{plain, long_row, plain, huge, plain};
  const Screen second = history_page(rows, "all", 1, "en");
  EXPECT_NE(second.text.find(std::string(HISTORY_ROW_BUDGET - base + 7, 'p')), std::string::npos);
  EXPECT_EQ(second.text.find("<b>A</b>"), std::string::npos) << "the long row is alone";
  // The header counts all 5 rows and numbers pages from 1, so page index 1 is shown as page 2 of
  // 3.
  EXPECT_TRUE(second.text.starts_with(utils::t_in(
      "en", "history_header", {{"period", "All time"}, {"total", 5}, {"page", 2}, {"pages", 3}})));
  // Every page, including the one holding the 20000-character platform, must parse and stay within
  // Telegram's message limit.
  for (long long page = 0; page < 3; ++page) {
    const Screen s = history_page(rows, "all", page, "en");
    const auto parsed = fakes::FakeTelegram::parse_html(s.text);
    EXPECT_EQ(parsed.error, "") << page;
    EXPECT_LE(fakes::FakeTelegram::utf16_length(parsed.text), 4096u) << page;
  }
  const std::string last = history_page(rows, "all", 2, "en").text;
  EXPECT_NE(last.find("(" + std::string(64, 'q') + ")"), std::string::npos)
      << "the huge platform text is cut to 64 characters";
}

// Whatever the names, every page is one Telegram accepts: well-formed HTML within 4096.
TEST(HistoryPage, EveryPageOfABigHistoryIsOneTelegramAccepts) {
  std::vector<core::HistoryRow> rows;
  // The names mix astral emoji, HTML special characters, CJK and 200 ampersands (each grows to
  // five characters once escaped), to push escaping and UTF-16 counting. Every third row is
  // "bought".
  const std::vector<std::string> names = {"🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥", "a&b<c>d\"e",
                                          "Sticker | 龙王 (Foil)", std::string(200, '&'),
                                          "M4A1-S | Printstream (Minimal Wear)"};
  for (int i = 0; i < 500; ++i)
    rows.push_back(row(names[i % names.size()], i % 3 ? "sold" : "bought"));
  for (const char* lang : {"en", "ru", "tr"}) {
    long long pages = 0;
    // Pages are followed until the last navigation button no longer leads to page + 1. That page
    // is taken as the final one.
    for (long long page = 0;; ++page) {
      const Screen s = history_page(rows, "month", page, lang);
      const auto parsed = fakes::FakeTelegram::parse_html(s.text);
      ASSERT_EQ(parsed.error, "") << lang << " page " << page;
      EXPECT_LE(fakes::FakeTelegram::utf16_length(parsed.text), 4096u) << lang << " page " << page;
      const json nav = s.keyboard["inline_keyboard"][0];
      if (nav.back()["callback_data"] != fmt::format("history_page:month:{}", page + 1)) {
        pages = page + 1;
        break;
      }
    }
    // 500 rows must spread over more than 10 pages in every language. This shows that the budget
    // really splits the history.
    EXPECT_GT(pages, 10) << lang;
  }
}

TEST(HistoryPage, EmptyHistoryAndFailuresHaveOnlyTheBackButton) {
  // An empty history ignores the requested page 3 and shows only the empty text for the period.
  const Screen empty = history_page({}, "week", 3, "en");
  EXPECT_EQ(empty.text, utils::t_in("en", "history_empty", {{"period", "Week"}}));
  ASSERT_EQ(empty.keyboard["inline_keyboard"].size(), 1u);
  EXPECT_EQ(empty.keyboard["inline_keyboard"][0][0]["callback_data"], "menu_history");
  EXPECT_EQ(empty.keyboard["inline_keyboard"][0][0]["text"], "🔙 Back");
  // The error text is HTML-escaped before it is put after the error prefix.
  const Screen failure = history_failure("disk <full> & gone", "en");
  EXPECT_EQ(failure.text, "❌ Error: disk &lt;full&gt; &amp; gone");
  // A 5000-character error is cut to 200 characters after the prefix.
  EXPECT_EQ(stats_failure(std::string(5000, 'e'), "en").text.size(),
            std::string("❌ Error: ").size() + 200);
}

TEST(HtmlToPlain, MatchesWhatTelegramShows) {
  for (const std::string& html :
       {std::string("🤖 <b>Main menu</b>\nStatus: <b>▶️ Running</b>"),
        std::string("a &lt;b&gt; &amp; &quot;q&quot; <code>x</code>  "),
        utils::t_in("en", "stats_text",
                    {{"period", "Day"},
                     {"bought", 1},
                     {"sold", 1},
                     {"profit_usd", 1.5},
                     {"avg_profit_pct", 2.0},
                     {"turnover", 3.0}})}) {
    const auto parsed = fakes::FakeTelegram::parse_html(html);
    ASSERT_EQ(parsed.error, "") << html;
    // The parser's text is trimmed of ASCII whitespace before comparing, because the second input
    // ends in two spaces that html_to_plain drops.
    EXPECT_EQ(html_to_plain(html), std::string(utils::trim_ascii(parsed.text))) << html;
  }
}

}  // namespace
}  // namespace corvane::utils
