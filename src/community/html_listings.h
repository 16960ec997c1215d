#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "community/html.h"

// The market's listing rows, read from the HTML parser's events; market_pages.h turns them
// into listings and orders.
namespace corvane::community {

// A listing row's texts as the page has them, each the whole text under its element.
struct SellRow {
  std::string listing_id;
  std::string spans[2];  // the first two titled spans
  int span_count = 0;
  std::string date;
  bool has_date = false;
};
struct BuyRow {
  std::string order_id;
  std::string price;
  bool has_price = false;
  std::string name;
  std::optional<std::string> link;  // the name link's href
  bool has_link = false;
};

// The market page's tables and rows, kept from the parser's events as the parse goes: a page
// of a thousand listings is read without a tree. Rows outside a listing table are not kept.
class ListingsReader : public html::Handler {
 public:
  struct Table {
    std::vector<size_t> sell_rows, buy_rows;  // every row under the table
  };
  // With `one_table`, the whole page is one table (a render answer's fragment of rows).
  explicit ListingsReader(bool one_table);

  void start(const html::StartTag& tag) override;
  void end() override;
  void text(std::string_view t) override;

  // Stable addresses: texts are captured into rows while more rows come.
  std::deque<SellRow> sell_rows;
  std::deque<BuyRow> buy_rows;
  std::vector<Table> tables;
  bool my_listings = false;  // the first element with the id myListings is its div
  // The table nearest around the first element with each count's id, or kNone.
  static constexpr size_t kNone = SIZE_MAX;
  size_t sell_table = kNone, confirm_table = kNone, buy_table = kNone;
  std::optional<std::string> shown, total;  // the texts of the first elements with these ids

 private:
  struct Open {  // one open element and what it began
    unsigned captures = 0;
    bool my_listings = false, table = false, sell_row = false, buy_row = false;
  };

  // An id selects its first element only, as a document's id lookup does.
  void first_of_id(const html::StartTag& tag, const char* id, Open& open);

  void capture(std::string& into, Open& open) {
    captures_.push_back(&into);
    ++open.captures;
  }

  std::vector<Open> open_;
  std::vector<std::string*> captures_;  // texts taking the text events, innermost last
  std::vector<size_t> open_tables_, open_sell_rows_, open_buy_rows_;
  int in_my_listings_ = 0;
  struct {
    bool my_listings = false, sell = false, confirm = false, buy = false, shown = false,
         total = false;
  } seen_;
};

}  // namespace corvane::community
