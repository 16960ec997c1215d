// The market's readers on their own: displayed prices in every wallet currency, hover calls,
// listing dates, item pages, price history, order graphs and history pages.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <optional>
#include <string>

#include "community/exceptions.h"
#include "community/html.h"
#include "community/market_pages.h"
#include "community/utils.h"

namespace corvane::community::test {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// Each row pairs displayed text with the value parse_price must read, or with nullopt when the
// text must be rejected. A comma or a point can be either the decimal mark or the thousands mark,
// and the rows decide which. A mark followed by exactly three digits is a thousands group, so
// "1.234€" reads 1234 and "¥ 1,234" reads 1234. With one or two digits after it, the mark is
// decimal, so "$12.5" reads 12.5 and "1,23 pуб." reads 1.23.
TEST(ParsePrice, EveryWalletCurrencyWithAndWithoutThousands) {
  struct Row {
    const char* name;
    const char* text;
    // nullopt means the text has no price, as with "Sold!", an empty string or malformed digit
    // groups.
    std::optional<double> want;
  } rows[] = {
      {"USD", "$0.03", 0.03},
      {"USD thousands", "$1,234.56", 1234.56},
      {"USD with code", "$1,234.56 USD", 1234.56},
      {"USD one decimal", "$12.5", 12.5},
      {"USD millions", "$1,234,567.89", 1234567.89},
      {"EUR", "0,03€", 0.03},
      {"EUR thousands with a point", "1.234,56€", 1234.56},
      {"EUR thousands with a space", "1 234,56€", 1234.56},
      {"EUR whole thousands", "1.234€", 1234},
      {"RUB", "12,5 pуб.", 12.5},
      {"RUB thousands", "1 234,56 pуб.", 1234.56},
      {"RUB no-break space",
       "1\xC2\xA0"
       "234,56 pуб.",
       1234.56},
      {"RUB whole", "1 234 pуб.", 1234},
      {"UAH", "0,98₴", 0.98},
      {"UAH thousands", "1 234,56₴", 1234.56},
      {"PLN", "5,00zł", 5.0},
      {"PLN thousands", "12 345,67zł", 12345.67},
      {"TRY", "₺0,87", 0.87},
      {"TRY thousands", "₺1.234,56", 1234.56},
      {"TRY code", "1.234,56 TL", 1234.56},
      {"BRL", "R$ 0,87", 0.87},
      {"BRL thousands", "R$ 1.234,56", 1234.56},
      {"CNY", "¥ 12.5", 12.5},
      {"CNY thousands", "¥ 1,234.56", 1234.56},
      {"CNY whole thousands", "¥ 1,234", 1234},
      {"comma decimal before a currency word", "1,23 pуб.", 1.23},
      {"you receive in brackets", "(0,87€)", 0.87},
      {"white space around", "\n\t\t\t1,15€\t\t", 1.15},
      {"narrow no-break space",
       "1\xE2\x80\xAF"
       "234,56 ₴",
       1234.56},
      {"sold", "Sold!", std::nullopt},
      {"empty", "", std::nullopt},
      {"no digits", "--€", std::nullopt},
      {"a group of four", "1,2345", std::nullopt},
      {"decimal mark twice", "1.234.56", std::nullopt},
      {"mixed thousands marks", "1,234.567,89", std::nullopt},
      {"first group too long", "1234,567.00", std::nullopt},
  };
  // Every row is checked, so one bad row does not hide the others unless its ASSERT stops the
  // test.
  for (const auto& r : rows) {
    const auto got = parse_price(r.text);
    if (!r.want) {
      // value_or(0) puts the wrongly read number into the failure message without dereferencing
      // the optional.
      EXPECT_FALSE(got.has_value()) << r.name << ": read " << got.value_or(0);
    } else {
      // ASSERT rather than EXPECT: dereferencing an empty optional on the next line would be
      // undefined, so the test stops here instead.
      ASSERT_TRUE(got.has_value()) << r.name;
      // EXPECT_DOUBLE_EQ allows a few units in the last place, so "1.234,56€" must parse to the
      // same double as the literal 1234.56.
      EXPECT_DOUBLE_EQ(*got, *r.want) << r.name;
    }
  }
}

// Percent escapes are decoded to bytes and read as UTF-8. Path rules apply, so '+' is not turned
// into a space.
TEST(UrlUnquote, PathSegmentsDecodeAsUtf8) {
  EXPECT_EQ(url_unquote("StatTrak%E2%84%A2%20AK-47%20%7C%20Redline"), "StatTrak™ AK-47 | Redline");
  EXPECT_EQ(url_unquote("a+b"), "a+b") << "a plus sign in a path is a plus sign";
  // A byte that is not valid UTF-8 comes back as the UTF-8 replacement character, not as a raw
  // byte and not as an error.
  EXPECT_EQ(url_unquote("bad%FFbyte"),
            "bad\xEF\xBF\xBD"
            "byte");
  // An escape with only one hex digit left is kept as written rather than dropped or rejected.
  EXPECT_EQ(url_unquote("cut%2"), "cut%2");
}

// parse_hovers keys each hover call by the listing number between "mylisting_" and the suffix. It
// maps that number to the app, context and asset ids the call carries.
TEST(Hovers, ListingAddressesFromTheHoverCalls) {
  const std::string script =
      "CreateItemHoverFromContainer( g_rgAssets, 'mylisting_4410_name', 730, '2', '35001', 0 );\n"
      "CreateItemHoverFromContainer( g_rgAssets, 'mylisting_4410_image', 730, '2', '35001', 0 "
      ");\n"
      "CreateItemHoverFromContainer( g_rgAssets, 'mylisting_4411_name', 440, '2', '9', 0 );\n"
      // Not the shape: another prefix, a missing quote, text in place of the app id.
      "CreateItemHoverFromContainer( g_rgAssets, 'mybuyorder_77_name', 730, '2', '1', 0 );\n"
      "CreateItemHoverFromContainer( g_rgAssets, 'mylisting_78_name, 730, '2', '1', 0 );\n"
      "CreateItemHoverFromContainer( g_rgAssets, 'mylisting_79_name', app, '2', '1', 0 );\n"
      "CreateItemHoverFromContainer( g_rgAssets, 'mylisting_80_name', 730, '2', '1'";
  const auto hovers = parse_hovers(script);
  // Two entries: the name and image calls for 4410 fold into one key. The four malformed calls add
  // nothing: a buy-order prefix, an unclosed quote, a word in place of the app id, and a call cut
  // off before its end.
  ASSERT_EQ(hovers.size(), 2u);
  // AssetAddress is compared in the order app id, context id, asset id, as the hover call lists
  // them.
  EXPECT_EQ(hovers.at("4410"), (AssetAddress{"730", "2", "35001"}));
  EXPECT_EQ(hovers.at("4411"), (AssetAddress{"440", "2", "9"}));
}

// mktime reads the fields as local time, and tm_isdst = -1 lets it decide whether daylight saving
// applies. The result is therefore the instant of that local hour, which is what the date tests
// compare against.
utils::TimePoint utc(int year, int month, int day, int hour) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Listed dates carry no year. The reader takes the year of `now`, and moves a date that would fall
// after today back one year. It sets the timestamp to local midnight of the chosen day.
TEST(ListedDate, YearFromTodayAndLocalMidnight) {
  const auto now = utc(2026, 12, 16, 15);  // local time
  struct Row {
    const char* name;
    const char* text;
    const char* created_on;  // nullptr: unreadable
    int year, month, day;
  } rows[] = {
      {"earlier this year", "12 Mar", "12 Mar 2026", 2026, 3, 12},
      {"today", "16 Dec", "16 Dec 2026", 2026, 12, 16},
      {"tomorrow is last year", "17 Dec", "17 Dec 2025", 2025, 12, 17},
      {"month first", "Mar 12", "Mar 12 2026", 2026, 3, 12},
      {"white space", "\n\t\t\t12 Mar\t\t", "12 Mar 2026", 2026, 3, 12},
      {"no such day", "31 Feb", nullptr, 0, 0, 0},
      {"no such month", "12 Mär", nullptr, 0, 0, 0},
      {"a word", "yesterday", nullptr, 0, 0, 0},
      {"empty", "", nullptr, 0, 0, 0},
  };
  for (const auto& r : rows) {
    // With `now` on 16 Dec 2026, "16 Dec" stays in 2026, while "17 Dec" would lie in the future
    // and so becomes 17 Dec 2025.
    const auto got = parse_listed_date(r.text, now);
    if (!r.created_on) {
      EXPECT_FALSE(got.has_value()) << r.name;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << r.name;
    // created_on keeps the day and month in the order the text used, with surrounding white space
    // dropped and the chosen year appended: "Mar 12" becomes "Mar 12 2026".
    EXPECT_EQ(got->created_on, r.created_on) << r.name;
    const std::time_t t = got->created_timestamp;
    std::tm local{};
    // localtime_r turns the timestamp back into local fields. Since utc also built `now` in local
    // time, the check holds in any time zone.
    localtime_r(&t, &local);
    EXPECT_EQ(local.tm_year + 1900, r.year) << r.name;
    EXPECT_EQ(local.tm_mon + 1, r.month) << r.name;
    EXPECT_EQ(local.tm_mday, r.day) << r.name;
    // Seconds past local midnight must be zero, so the timestamp is the start of the day and not
    // the hour of `now`.
    EXPECT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 0) << r.name;
  }
  // 29 Feb exists in the leap year before a leap-year "today" only when it is that year.
  EXPECT_TRUE(parse_listed_date("29 Feb", utc(2028, 3, 1, 12)).has_value());
  // On 1 Mar 2027, 29 Feb is not after today, so the year stays 2027. That year has no 29 Feb, and
  // the date is rejected rather than moved to another year.
  EXPECT_FALSE(parse_listed_date("29 Feb", utc(2027, 3, 1, 12)).has_value());
}

// Damaged input must still yield a root element. Under that root, the number of sell-listing rows
// found must match each row's expectation.
TEST(HtmlDocument, BrokenMarkupStillGivesATree) {
  struct Row {
    const char* name;
    std::string page;
    // page is a std::string, so the "nul bytes" row, built with the s suffix, keeps its zero bytes
    // instead of ending at the first one.
    size_t rows;
  } rows[] = {
      {"whole", "<div id=\"myListings\"><div id=\"mylisting_1\"></div></div>", 1},
      {"cut inside a tag", "<div id=\"myListings\"><div id=\"mylisting_1\"></div><div id=\"myl", 1},
      {"not closed", "<div id=\"myListings\"><div id=\"mylisting_1\"><div id=\"mylisting_2\">", 2},
      {"bad bytes", "<div id=\"myListings\">\xFF\xFE<div id=\"mylisting_1\">\xC3</div></div>", 1},
      {"ids that are not digits",
       "<div id=\"myListings\"><div id=\"mylisting_1a\"></div><div id=\"mylisting_\"></div>"
       "<div id=\"xmylisting_1\"></div></div>",
       0},
      {"empty", "", 0},
      {"nul bytes", "<div id=\"myListings\">\0\0<div id=\"mylisting_5\"></div>"s, 1},
  };
  for (const auto& r : rows) {
    html::Document doc(r.page);
    // An empty page may have no root element at all. That is why the count is taken as 0 when
    // first returns nothing.
    const auto root = doc.first("/*");
    // The rows show that only ids of the form "mylisting_" plus digits count. Elements left
    // unclosed are still counted, as in the "not closed" row, which gives 2.
    EXPECT_EQ(root ? doc.select(html::query::SELL_LISTING_ROWS, *root).size() : 0u, r.rows)
        << r.name;
  }
}

// Script contents are set aside before the parse; what the page's scripts say and which rows
// it holds must not change, whatever surrounds them.
TEST(HtmlDocument, ScriptsSetAsideAsTheTokenizerReadsThem) {
  // scripts() joins the text of each script element in page order, with a newline after each. Only
  // a real script tag opens one: an upper-case tag does, but the word inside a comment or a quoted
  // attribute value does not.
  struct Row {
    const char* name;
    std::string page;
    // An empty string means the page held no script element. "<scripts>" is a different tag and
    // contributes nothing.
    std::string scripts;
    size_t rows;
  } rows[] = {
      {"two scripts", "<script>var a = 1;</script><div id=\"mylisting_1\"></div><SCRIPT>b</SCRIPT>",
       "var a = 1;\nb\n", 1},
      {"markup inside a script is text",
       "<script>s = '<div id=\"mylisting_9\"></div>';</script><div id=\"mylisting_1\"></div>",
       "s = '<div id=\"mylisting_9\"></div>';\n", 1},
      {"script in a comment is no script",
       "<!-- <script> --><div id=\"mylisting_1\"></div><script>x</script>", "x\n", 1},
      {"script word in a quoted value",
       "<div title=\"<script>\" id=\"mylisting_1\"></div><script type='a>b'>y</script>", "y\n", 1},
      {"attributes and spacing", "<script type=\"text/javascript\"\n>z</script >", "z\n", 0},
      {"never closed", "<div id=\"mylisting_1\"></div><script>var cut = ", "var cut = \n", 1},
      {"a name that only starts alike", "<scripts>q</scripts><div id=\"mylisting_1\"></div>", "",
       1},
  };
  for (const auto& r : rows) {
    html::Document doc(r.page);
    // A script never closed runs to the end of the input, so "var cut = " still appears with its
    // newline.
    EXPECT_EQ(doc.scripts(), r.scripts) << r.name;
    const auto root = doc.first("/*");
    EXPECT_EQ(root ? doc.select(html::query::SELL_LISTING_ROWS, *root).size() : 0u, r.rows)
        << r.name;
  }
}

// A logged-in market page whose myListings block holds `tables`, with `before` ahead of it.
std::string market_page(const std::string& tables, const std::string& before = "") {
  // The head script marks the page as logged in. `before` goes into the body ahead of the
  // myListings div, outside the block.
  return "<html><head><script>var g_bLoggedIn = true;</script></head><body>" + before +
         "<div id=\"myListings\">" + tables + "</div></body></html>";
}

// The heading span's id tells whether the table holds sell listings or buy orders. Its "(1)" text
// stays the same however many rows follow.
std::string table(const char* count_id, const std::string& rows) {
  return "<div class=\"my_listing_section market_home_listing_table\"><h3><span id=\""s + count_id +
         "\">(1)</span></h3>" + rows + "</div>";
}

// The price span holds the buyer-pays text and then the you-receive text. Passing "" for either
// one, or for the date, yields a row missing that part.
std::string sell_row(const std::string& id, const std::string& pays, const std::string& receives,
                     const std::string& date = "3 Nov") {
  return "<div id=\"mylisting_" + id + "\"><span class=\"market_listing_price\">" + pays +
         receives + "</span><div class=\"market_listing_right_cell market_listing_listed_date\">" +
         date + "</div></div>";
}

// The title marks the span; its text is the price the buyer pays.
std::string pays(const std::string& text) {
  return "<span title=\"The buyer pays.\">" + text + "</span>";
}

// The leading <br> sets the you-receive span apart from the buyer-pays span inside the same price
// span.
std::string receives(const std::string& text) {
  return "<br><span title=\"You receive.\">" + text + "</span>";
}

// The rows are read from the parser's events as it goes: what the parser joins, splits, decodes
// or repairs must read as the page's tree has it.
TEST(MyListingsPage, RowsReadAsTheTreeHasThem) {
  // This id on a table's count span marks the table as holding sell listings.
  const std::string sell = "my_market_selllistings_number";
  const auto now = utc(2026, 12, 16, 15);
  struct Row {
    const char* name;
    std::string page;
    // Flattened to id -> (pays, receives), so a whole expected result compares in one step. Rows
    // missing a price or a date, or sold, are expected to be absent.
    std::map<std::string, std::pair<double, double>> sell;  // id -> (pays, receives)
    std::map<std::string, double> buy = {};                 // id -> price
  } rows[] = {
      {"text split by nested elements",
       market_page(table(sell.c_str(),
                         sell_row("1", pays("<b>1</b>,2<i>3</i>€"), receives("(1,<b>0</b>7€)")))),
       {{"1", {1.23, 1.07}}}},
      {"entities",
       market_page(table(sell.c_str(), sell_row("2", pays("&#49;&#44;50&euro;"),
                                                receives("&#40;1,30&#8364;&#41;")))),
       {{"2", {1.50, 1.30}}}},
      {"text longer than the parser's pieces",
       market_page(
           table(sell.c_str(), sell_row("3", pays(std::string(3000, ' ') + "2,00€"),
                                        receives("(1,74€)"), std::string(2500, '\t') + "3 Nov"))),
       {{"3", {2.00, 1.74}}}},
      {"a missing price, a missing date, a sold one",
       market_page(
           table(sell.c_str(), sell_row("4", pays("1,00€"), "") +
                                   sell_row("5", pays("1,00€"), receives("(0,87€)"), "") +
                                   "<div id=\"mylisting_6\"><span title=\"a\">Sold!</span></div>" +
                                   sell_row("7", pays("1,00€"), receives("(0,87€)")))),
       {{"7", {1.00, 0.87}}}},
      {"rows and counts outside the block or any table are not read",
       market_page(sell_row("9", pays("1,00€"), receives("(0,87€)")) +
                       table(sell.c_str(), sell_row("10", pays("1,00€"), receives("(0,87€)"))),
                   table(sell.c_str(), sell_row("11", pays("1,00€"), receives("(0,87€)")))),
       {}},
      {"tables in any order, each read for its count",
       market_page(table("my_market_buylistings_number",
                         "<div id=\"mybuyorder_12\"><span class=\"market_listing_price\">2 "
                         "@ 0,5<b>0</b>€</span><a class=\"market_listing_item_name_link\" "
                         "href=\"https://x/market/listings/730/A%20%26%20B\">A &amp; B</a></div>") +
                   table(sell.c_str(), sell_row("13", pays("1,00€"), receives("(0,87€)"))) +
                   "<div class=\"market_home_listing_table\">" +
                   sell_row("14", pays("1,00€"), receives("(0,87€)")) + "</div>"),
       {{"13", {1.00, 0.87}}},
       {{"12", 0.50}}},
  };
  // Each row's expectations depend on how the text is joined. "<b>1</b>,2<i>3</i>€" must read as
  // "1,23€" = 1.23. The entity row must decode to "1,50€". The long row must be joined across
  // thousands of white-space characters before it is trimmed.
  for (const auto& r : rows) {
    const MyListingsPage got = parse_my_listings_page(r.page, now);
    std::map<std::string, std::pair<double, double>> sell_got;
    // Only the two prices are kept, so the comparison ignores dates and descriptions.
    for (const auto& [id, l] : got.listings.sell_listings)
      sell_got[id] = {l.buyer_pay, l.you_receive};
    EXPECT_EQ(sell_got, r.sell) << r.name;
    std::map<std::string, double> buy_got;
    for (const auto& [id, o] : got.listings.buy_orders)
      buy_got[id] = o.price;
    // In the last row, the buy order "2 @ 0,5<b>0</b>€" gives a price of 0.50 for one item. The
    // unlabelled market_home_listing_table div adds no row.
    EXPECT_EQ(buy_got, r.buy) << r.name;
  }
}

// The first element with an id or of a selection counts; a link left open ends where the
// parser closes it (at the next link), as in the tree.
TEST(MyListingsPage, NamesAndIdsAsTheFirstElementHasThem) {
  const auto now = utc(2026, 12, 16, 15);
  // The page holds a buy order whose name link is left open, with a second link nested inside it.
  // It has "1<b>0</b>" as the shown count, two total spans, and a second buy table that repeats
  // the first table's count-span id.
  const std::string page = market_page(
      table("my_market_buylistings_number",
            "<div id=\"mybuyorder_1\"><span class=\"market_listing_price\">3 @ 1,00€</span>"
            "<a class=\"market_listing_item_name_link\" "
            "href=\"https://x/market/listings/730/Tom%20%26%20Jerry%20%E2%98%85?x=1&amp;y=2\">"
            "  Tom &amp; <b>Jerry</b> ★ <a class=\"market_listing_item_name_link\" "
            "href=\"https://x/other\">second</a></div>") +
      "<span id=\"tabContentsMyActiveMarketListings_end\">1<b>0</b></span>"
      "<span id=\"tabContentsMyActiveMarketListings_total\">1,234</span>"
      "<span id=\"tabContentsMyActiveMarketListings_total\">9</span>" +
      table("my_market_buylistings_number", "<div id=\"mybuyorder_2\"></div>"));
  const MyListingsPage got = parse_my_listings_page(page, now);
  // Only order 1 comes back: the empty mybuyorder_2 row in the repeated table adds nothing.
  ASSERT_EQ(got.listings.buy_orders.size(), 1u);
  const BuyOrder& o = got.listings.buy_orders.at("1");
  EXPECT_EQ(o.quantity, 3);
  // The name is the text of the first link only, up to where the nested link closes it. It is
  // trimmed and its entities are decoded, so "second" never appears.
  EXPECT_EQ(o.item_name, "Tom & Jerry ★");
  // The &amp; in the href is decoded to '&', but the percent escapes stay as they are.
  EXPECT_EQ(o.item_link, "https://x/market/listings/730/Tom%20%26%20Jerry%20%E2%98%85?x=1&y=2");
  // The hash name comes from the link path, percent-decoded, with the query string "?x=1&y=2" left
  // off.
  EXPECT_EQ(o.market_hash_name, "Tom & Jerry ★");
  // Text split across <b> is joined before reading, so "1" and "0" give 10.
  EXPECT_EQ(got.shown, 10);
  // The first total span counts. Its "1,234" reads with a thousands comma as 1234, and the later
  // "9" is ignored.
  EXPECT_EQ(got.total, 1234);
  // A page whose first myListings is no div has no block.
  EXPECT_THROW(parse_my_listings_page("<span id=\"myListings\"></span>" +
                                          market_page(table("my_market_selllistings_number", "")),
                                      now),
               ApiException);
}

// An item page with `script` as its only script, placed in the head.
std::string listing_page(const std::string& script) {
  return "<html><head><script>" + script + "</script></head><body></body></html>";
}

TEST(PlacedBuyOrder, TheAccountsOrderFromTheItemPage) {
  const std::string link = "https://steam.example/market/listings/730/AK";
  const std::string logged = "var g_oSessionInfo = {\"logged_in\":true};\n";
  const std::string data =
      "var d = JSON.parse(\"{\\\"rgCompactBuyOrders\\\":[],\\\"rgBuyOrders\\\":[{\\\"buy_"
      "orderid\\\":\\\"7100\\\",\\\"quantity_remaining\\\":\\\"3\\\",\\\"price\\\":\\\"125\\\","
      "\\\"hash_name\\\":\\\"Say \\\\\\\"hi\\\\\\\" \\\\u2605\\\"}],\\\"rgSellOrders\\\":[]}\");";
  // The page has a logged-in session flag and the order data.
  const auto order = parse_placed_buy_order(listing_page(logged + data), link);
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(order->order_id, "7100");
  EXPECT_EQ(order->quantity, 3);
  // The price "125" is a string of minor units, divided by 100 to give 1.25.
  EXPECT_DOUBLE_EQ(order->price, 1.25);
  EXPECT_EQ(order->market_hash_name, "Say \"hi\" ★");
  // The item page gives only the hash name, so item_name is filled from it.
  EXPECT_EQ(order->item_name, order->market_hash_name);
  EXPECT_EQ(order->item_link, link);

  const std::string none =
      "var d = JSON.parse(\"{\\\"rgCompactBuyOrders\\\":[],\\\"rgBuyOrders\\\":[],"
      "\\\"rgSellOrders\\\":[]}\");";
  // An empty rgBuyOrders list means the account has no order for the item. That is reported as
  // nullopt, not as an error.
  EXPECT_FALSE(parse_placed_buy_order(listing_page(logged + none), link).has_value());
  EXPECT_THROW(parse_placed_buy_order(
                   listing_page("var g_oSessionInfo = {\"logged_in\":false};" + data), link),
               SessionIsInvalid);
  // Pages with logged_in false and pages with no session info at all both throw SessionIsInvalid.
  EXPECT_THROW(parse_placed_buy_order(listing_page(data), link), SessionIsInvalid);
  try {
    // This page is logged in but has no JSON.parse data, which is reported with the message
    // checked below.
    parse_placed_buy_order(listing_page(logged), link);
    ADD_FAILURE() << "no error";
  } catch (const ApiException& e) {
    EXPECT_STREQ(e.what(), "No one is selling this item");
  }
  // Cut inside the order: not a made-up order, an error.
  const std::string cut =
      "var d = JSON.parse(\"{\\\"rgCompactBuyOrders\\\":[],\\\"rgBuyOrders\\\":[{\\\"buy_"
      "orderid\\\":\\\"7100\\\",\\\"quantity_],\\\"rgSellOrders\\\":[]}\");";
  // The order object is cut inside its fields, so the reader throws InvalidAnswer instead of
  // returning the fields it did read.
  EXPECT_THROW(parse_placed_buy_order(listing_page(logged + cut), link), InvalidAnswer);
}

// Each key such as "Jul 02 2014 01: +0" splits into the day "Jul 02 2014" and the hour "01". The
// reader skips an entry whose price is not a number, whose key lacks that shape, or whose key is
// not a string.
TEST(PriceHistory, DaysAndHoursFromTheLastEntryBack) {
  const json answer = json::parse(R"({"success": true, "prices": [
      ["Jul 02 2014 01: +0", 1.5, "12"],
      ["Jul 02 2014 02: +0", 1.25, "3"],
      ["Jul 03 2014 01: +0", 2, 4],
      ["Jul 03 2014 01: +0", 9.99, "1"],
      ["Jul 04 2014 01: +0", "n/a", "1"],
      ["short", 1, "1"],
      [17, 1, "1"]]})");
  const PriceHistory h = parse_price_history(answer);
  // Two days are kept: the Jul 04 entry is dropped for its "n/a" price, and the last two entries
  // for their keys.
  ASSERT_EQ(h.size(), 2u);
  EXPECT_DOUBLE_EQ(h.at("Jul 02 2014").at("01").price, 1.5);
  // Sales given as the string "12" still read as the number 12.
  EXPECT_EQ(h.at("Jul 02 2014").at("01").sales, 12);
  EXPECT_DOUBLE_EQ(h.at("Jul 02 2014").at("02").price, 1.25);
  // Read from the end: the earlier entry of the same hour is the one kept.
  EXPECT_DOUBLE_EQ(h.at("Jul 03 2014").at("01").price, 2);
  // Sales given as a plain number 4 are accepted too.
  EXPECT_EQ(h.at("Jul 03 2014").at("01").sales, 4);
  try {
    // A success flag of false throws at once, whatever else the answer holds.
    parse_price_history(json{{"success", false}});
    ADD_FAILURE() << "no error";
  } catch (const ApiException& e) {
    EXPECT_STREQ(e.what(), "Problem getting price history the order. success: false");
  }
}

// Each graph step holds [price, cumulative quantity, text]. A step's own quantity is its
// cumulative count minus the previous one: buys 4, 10-4=6 and 11-10=1; sells 2 and 7-2=5.
TEST(OrderHistogram, QuantitiesFromCumulativeSteps) {
  const json answer = json::parse(R"({"success": 1,
      "buy_order_graph": [[0.95, 4, "4 buy orders at 0,95€ or higher"], [0.9, 10, "x"],
                          [0.5, 11, "x"]],
      "sell_order_graph": [[1.05, 2, "x"], [1.1, 7, "x"]]})");
  const OrderHistogram h = parse_orders_histogram(answer);
  ASSERT_EQ(h.buy_orders.size(), 3u);
  EXPECT_DOUBLE_EQ(h.buy_orders[1].price, 0.9);
  EXPECT_EQ(h.buy_orders[0].quantity, 4);
  EXPECT_EQ(h.buy_orders[1].quantity, 6);
  EXPECT_EQ(h.buy_orders[2].quantity, 1);
  ASSERT_EQ(h.sell_orders.size(), 2u);
  EXPECT_EQ(h.sell_orders[1].quantity, 5);
  // Removing either graph gives the same message, so the reader needs both.
  for (const char* missing : {"buy_order_graph", "sell_order_graph"}) {
    json a = answer;
    a.erase(missing);
    try {
      parse_orders_histogram(a);
      ADD_FAILURE() << missing << ": no error";
    } catch (const ApiException& e) {
      EXPECT_STREQ(e.what(), "Buy or sell order graph not in body") << missing;
    }
  }
  json bad = answer;
  // A cumulative count that is not a number throws InvalidAnswer rather than being skipped.
  bad["buy_order_graph"][1][1] = "many";
  EXPECT_THROW(parse_orders_histogram(bad), InvalidAnswer);
}

// Events link to listings by listingid and to purchases by the key listingid + "_" + purchaseid,
// such as "L2_P2". Assets are found under assets[appid][contextid] by asset id, or by an asset's
// unowned_id.
TEST(HistoryPage, EventsWithTheirListingPurchaseAndAsset) {
  const json page = json::parse(R"({"success": true, "total_count": 5,
    "assets": {"730": {"2": {
      "100": {"id": "100", "appid": 730, "contextid": "2", "market_hash_name": "Listed"},
      "250": {"id": "250", "unowned_id": "200", "appid": 730, "contextid": "2",
              "market_hash_name": "Re-issued"},
      "300": {"id": "300", "appid": 730, "contextid": "2", "market_hash_name": "Bought"}}}},
    "events": [
      {"listingid": "L1", "event_type": 1, "time_event": 1000},
      {"listingid": "L1", "event_type": 2, "time_event": 1001},
      {"listingid": "L2", "purchaseid": "P2", "event_type": 3, "time_event": 1002},
      {"listingid": "L3", "purchaseid": "P3", "event_type": 4, "time_event": 1003},
      {"listingid": "L9", "event_type": 1, "time_event": 1004},
      {"listingid": "L1", "event_type": 7, "time_event": 1005}],
    "listings": {
      "L1": {"original_price": 125, "currencyid": "2003",
             "asset": {"id": "100", "appid": 730, "contextid": "2"}},
      "L2": {"original_price": 500, "currencyid": "2003",
             "asset": {"id": "999", "appid": 730, "contextid": "2"}},
      "L3": {"original_price": 700, "currencyid": "2001",
             "asset": {"id": "300", "appid": 730, "contextid": "2"}}},
    "purchases": {
      "L2_P2": {"currencyid": "2001", "received_currencyid": "2003", "paid_amount": 400,
                "paid_fee": 60, "received_amount": 435,
                "asset": {"id": "200", "new_id": "201", "appid": 730, "contextid": "2"}},
      "L3_P3": {"currencyid": "2003", "received_currencyid": "2001", "paid_amount": 609,
                "paid_fee": 91, "received_amount": 609,
                "asset": {"id": "300", "new_id": "301", "appid": 730, "contextid": "2"}}}})");
  const HistoryPage h = parse_history_page(page);
  EXPECT_EQ(h.total_count, 5);
  // raw_events counts all six events on the page. That includes L9, whose listing the page lacks,
  // and the event of type 7.
  EXPECT_EQ(h.raw_events, 6u);
  ASSERT_EQ(h.events.size(), 4u) << "a listing the page lacks and an unknown kind are skipped";
  const auto& listed = h.events[0];
  EXPECT_EQ(listed.event_type, HistoryStatus::LISTED);
  // A listed or canceled event takes the listing's original_price, 125 minor units, which is 1.25.
  EXPECT_DOUBLE_EQ(listed.price, 1.25);
  EXPECT_EQ(listed.currency_id, 2003);
  EXPECT_EQ(listed.asset["market_hash_name"], "Listed");
  EXPECT_EQ(h.events[1].event_type, HistoryStatus::CANCELED);
  const auto& sold = h.events[2];
  EXPECT_EQ(sold.event_type, HistoryStatus::SOLD);
  // L2's listing points to asset 999, which is not on the page. The purchase's asset id 200
  // matches the unowned_id of asset 250 instead.
  EXPECT_DOUBLE_EQ(sold.price, 4.35) << "a sale is what the seller received";
  EXPECT_EQ(sold.currency_id, 2001);
  // For a sale, currency_id is the purchase's currencyid (2001) and the partner is its
  // received_currencyid (2003). For a purchase the two swap, as the checks below show.
  EXPECT_EQ(sold.partner_currency_id, 2003);
  // new_asset_id comes from the purchase asset's new_id.
  EXPECT_EQ(sold.new_asset_id, "201");
  EXPECT_EQ(sold.asset["market_hash_name"], "Re-issued") << "found through its unowned id";
  const auto& bought = h.events[3];
  EXPECT_EQ(bought.event_type, HistoryStatus::PURCHASED);
  // paid_amount 609 plus paid_fee 91 is 700 minor units, which is 7.00.
  EXPECT_DOUBLE_EQ(bought.price, 7.0) << "a purchase is what was paid, fee included";
  EXPECT_EQ(bought.currency_id, 2001);
  EXPECT_EQ(bought.partner_currency_id, 2003);
  EXPECT_EQ(bought.asset["market_hash_name"], "Bought");

  // A zero total_count and a missing total_count, each with no events, both count as an empty
  // answer.
  for (const json& empty : {json{{"success", true}, {"total_count", 0}, {"events", json::array()}},
                            json{{"success", true}, {"events", json::array()}}}) {
    try {
      parse_history_page(empty);
      ADD_FAILURE() << empty.dump();
    } catch (const ApiException& e) {
      EXPECT_STREQ(e.what(), "An empty response returned");
    }
  }
  // Events given as a string instead of an array throw InvalidAnswer.
  EXPECT_THROW(parse_history_page(json{{"total_count", 3}, {"events", "x"}}), InvalidAnswer);
}

}  // namespace
}  // namespace corvane::community::test
