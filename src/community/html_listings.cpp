/*
 * Fills ListingsReader's results from the parse events of a market listings page. Tables within
 * div#myListings, and the sell or buy rows within those tables, are recorded as indices into
 * tables, sell_rows and buy_rows. Each start pushes one Open record, and end() pops it to undo
 * exactly what that start added, including its captures. text() appends to every active capture,
 * so text under nested captures feeds them all. The first element with each of several known ids
 * records which table holds a count, or captures the shown and total texts.
 */
#include "community/html_listings.h"

#include <cstring>

namespace corvane::community {

void ListingsReader::start(const html::StartTag& tag) {
  namespace q = html::query;
  Open open;
  const char* id = tag.id();
  if (id) first_of_id(tag, id, open);
  // Within the rows open now, before this element may open one itself.
  for (size_t r : open_sell_rows_) {
    SellRow& row = sell_rows[r];
    // At most two titled spans and one date per row; a tag inside two open rows is captured by
    // both.
    if (row.span_count < 2 && tag.is(q::TITLED_SPAN)) capture(row.spans[row.span_count++], open);
    if (!row.has_date && tag.is(q::LISTED_DATE)) {
      row.has_date = true;
      capture(row.date, open);
    }
  }
  for (size_t r : open_buy_rows_) {
    BuyRow& row = buy_rows[r];
    if (!row.has_price && tag.is(q::LISTING_PRICE)) {
      row.has_price = true;
      capture(row.price, open);
    }
    if (!row.has_link && tag.is(q::ITEM_NAME_LINK)) {
      row.has_link = true;
      // A link without href leaves `link` as it was, but its text is still captured as the name.
      if (const char* href = tag.attr("href")) row.link = href;
      capture(row.name, open);
    }
  }
  if (tag.is(q::MY_LISTINGS)) {
    open.my_listings = true;
    ++in_my_listings_;
  }
  if (in_my_listings_ > 0 && tag.is(q::LISTING_TABLE)) {
    open.table = true;
    // The index pushed before emplace_back is the new table's position.
    open_tables_.push_back(tables.size());
    tables.emplace_back();
  }
  if (!open_tables_.empty() && id) {
    if (tag.is(q::SELL_LISTING_ROWS)) {
      open.sell_row = true;
      // The row is listed in every open table, nested ones included.
      for (size_t t : open_tables_)
        tables[t].sell_rows.push_back(sell_rows.size());
      open_sell_rows_.push_back(sell_rows.size());
      // Drops the prefix: "mylisting_123" gives "123"; is() already required digits after it.
      sell_rows.emplace_back().listing_id = id + std::strlen(q::SELL_LISTING_ROWS.id_prefix);
    } else if (tag.is(q::BUY_ORDER_ROWS)) {
      open.buy_row = true;
      for (size_t t : open_tables_)
        tables[t].buy_rows.push_back(buy_rows.size());
      open_buy_rows_.push_back(buy_rows.size());
      buy_rows.emplace_back().order_id = id + std::strlen(q::BUY_ORDER_ROWS.id_prefix);
    }
  }
  open_.push_back(open);
}

void ListingsReader::end() {
  if (open_.empty()) return;
  const Open open = open_.back();
  open_.pop_back();
  // This element's captures are the last in captures_, since everything opened after it has
  // closed, so dropping that many ends them.
  captures_.resize(captures_.size() - open.captures);
  if (open.my_listings) --in_my_listings_;
  if (open.table) open_tables_.pop_back();
  if (open.sell_row) open_sell_rows_.pop_back();
  if (open.buy_row) open_buy_rows_.pop_back();
}

void ListingsReader::text(std::string_view t) {
  for (std::string* c : captures_)
    c->append(t);
}

void ListingsReader::first_of_id(const html::StartTag& tag, const char* id, Open& open) {
  namespace q = html::query;
  auto first = [id](const char* wanted, bool& seen) {
    // Only the first element with each id counts; later duplicates change nothing.
    if (seen || std::strcmp(id, wanted) != 0) return false;
    seen = true;
    return true;
  };
  auto nearest_table = [this] { return open_tables_.empty() ? kNone : open_tables_.back(); };
  // True only when that first element is also a div.
  if (first(q::MY_LISTINGS.id, seen_.my_listings)) my_listings = tag.is(q::MY_LISTINGS);
  if (first(q::SELL_LISTINGS_NUMBER, seen_.sell)) sell_table = nearest_table();
  if (first(q::LISTINGS_TO_CONFIRM_NUMBER, seen_.confirm)) confirm_table = nearest_table();
  if (first(q::BUY_LISTINGS_NUMBER, seen_.buy)) buy_table = nearest_table();
  if (first(q::LISTINGS_SHOWN, seen_.shown)) capture(shown.emplace(), open);
  if (first(q::LISTINGS_TOTAL, seen_.total)) capture(total.emplace(), open);
}

ListingsReader::ListingsReader(bool one_table) {
  // Table 0 is open from the start and no Open record pops it, so every row joins it even without
  // div#myListings.
  if (one_table) {
    tables.emplace_back();
    open_tables_.push_back(0);
  }
}

}  // namespace corvane::community
