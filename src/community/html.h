#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;

// Steam's pages read through libxml2's HTML parser and XPath: a forgiving parser (truncated
// or broken markup still gives a tree) and selections written once, by name.
namespace corvane::community::html {

// The selections the market reads, with the CSS each one stands for. XPath 1.0 has no
// pattern match, so "id is a prefix followed by digits" is spelled with translate().
namespace query {
#define CORVANE_HAS_CLASS(name) "contains(concat(' ', normalize-space(@class), ' '), ' " name " ')"
// div#myListings (ids are looked up, not searched: a page of a thousand rows is large)
inline constexpr const char* MY_LISTINGS = "id('myListings')[self::div]";
// The div.market_home_listing_table within div#myListings that holds
// #my_market_selllistings_number, #my_market_listingstoconfirm_number or
// #my_market_buylistings_number
#define CORVANE_TABLE_HOLDING(id) \
  "id('" id "')/ancestor::div[" CORVANE_HAS_CLASS("market_home_listing_table") "]" \
  "[ancestor::div[@id='myListings']][1]"
inline constexpr const char* SELL_LISTINGS_TABLE =
    CORVANE_TABLE_HOLDING("my_market_selllistings_number");
inline constexpr const char* LISTINGS_TO_CONFIRM_TABLE =
    CORVANE_TABLE_HOLDING("my_market_listingstoconfirm_number");
inline constexpr const char* BUY_ORDERS_TABLE =
    CORVANE_TABLE_HOLDING("my_market_buylistings_number");
#undef CORVANE_TABLE_HOLDING
// #tabContentsMyActiveMarketListings_end, #tabContentsMyActiveMarketListings_total
inline constexpr const char* LISTINGS_SHOWN = "id('tabContentsMyActiveMarketListings_end')";
inline constexpr const char* LISTINGS_TOTAL = "id('tabContentsMyActiveMarketListings_total')";
// script
inline constexpr const char* SCRIPTS = "//script";
#undef CORVANE_HAS_CLASS
}  // namespace query

// A one-step selection among the descendants of a node, CSS "tag[attribute]", "tag.class" or
// "tag[id^=prefix]". The listing rows and the queries inside one row are these: walked
// directly, they cost a small part of what XPath evaluations cost on a page of a thousand
// rows.
struct Step {
  const char* tag;
  const char* attribute = nullptr;   // must be present
  const char* class_name = nullptr;  // one of the class words
  const char* id_prefix = nullptr;   // the id is this prefix followed by digits only
};

namespace query {
// div[id^=mylisting_] and div[id^=mybuyorder_] whose id goes on with digits only
inline constexpr Step SELL_LISTING_ROWS{"div", nullptr, nullptr, "mylisting_"};
inline constexpr Step BUY_ORDER_ROWS{"div", nullptr, nullptr, "mybuyorder_"};
inline constexpr Step TITLED_SPAN{"span", "title"};  // span[title]
inline constexpr Step LISTED_DATE{"div", nullptr,
                                  "market_listing_listed_date"};  // div.market_listing_listed_date
inline constexpr Step LISTING_PRICE{"span", nullptr,
                                    "market_listing_price"};  // span.market_listing_price
inline constexpr Step ITEM_NAME_LINK{
    "a", nullptr, "market_listing_item_name_link"};  // a.market_listing_item_name_link
}  // namespace query

// A node of a Document; valid while its document lives.
class Node {
 public:
  explicit Node(_xmlNode* node) : node_(node) {}
  // The text of the node and everything under it.
  std::string text() const;
  std::optional<std::string> attr(const char* name) const;
  _xmlNode* raw() const { return node_; }

 private:
  _xmlNode* node_;
};

// One parsed page. Text that is not UTF-8 has its bad bytes replaced first, so one stray byte
// cannot turn the rest of the page into Latin-1. Not for use by two threads at once.
class Document {
 public:
  explicit Document(std::string_view html);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The nodes a query selects, in document order: from the root, or from `context` for a
  // relative query (one on the descendant axis). An empty or unreadable page selects nothing.
  std::vector<Node> select(const char* xpath) const;
  std::vector<Node> select(const char* xpath, const Node& context) const;
  std::optional<Node> first(const char* xpath) const;
  std::optional<Node> first(const char* xpath, const Node& context) const;
  // The descendants of `context` that `step` selects, in document order, at most `limit`.
  std::vector<Node> select(const Step& step, const Node& context, size_t limit = SIZE_MAX) const;
  std::optional<Node> first(const Step& step, const Node& context) const;

  // The text of every script element, in order, joined by line breaks.
  std::string scripts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::community::html
