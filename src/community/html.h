#pragma once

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
// div#myListings
inline constexpr const char* MY_LISTINGS = "//div[@id='myListings']";
// div.market_home_listing_table
inline constexpr const char* LISTING_TABLES =
    ".//div[" CORVANE_HAS_CLASS("market_home_listing_table") "]";
// #my_market_selllistings_number, #my_market_listingstoconfirm_number,
// #my_market_buylistings_number
inline constexpr const char* SELL_LISTINGS_NUMBER = ".//*[@id='my_market_selllistings_number']";
inline constexpr const char* LISTINGS_TO_CONFIRM_NUMBER =
    ".//*[@id='my_market_listingstoconfirm_number']";
inline constexpr const char* BUY_LISTINGS_NUMBER = ".//*[@id='my_market_buylistings_number']";
// div[id^=mylisting_] whose id goes on with digits only
inline constexpr const char* SELL_LISTING_ROWS =
    ".//div[starts-with(@id, 'mylisting_') and string-length(@id) > 10 and "
    "translate(substring(@id, 11), '0123456789', '') = '']";
// div[id^=mybuyorder_] whose id goes on with digits only
inline constexpr const char* BUY_ORDER_ROWS =
    ".//div[starts-with(@id, 'mybuyorder_') and string-length(@id) > 11 and "
    "translate(substring(@id, 12), '0123456789', '') = '']";
// span[title]
inline constexpr const char* TITLED_SPANS = ".//span[@title]";
// div.market_listing_listed_date
inline constexpr const char* LISTED_DATE =
    ".//div[" CORVANE_HAS_CLASS("market_listing_listed_date") "]";
// span.market_listing_price
inline constexpr const char* LISTING_PRICE =
    ".//span[" CORVANE_HAS_CLASS("market_listing_price") "]";
// a.market_listing_item_name_link
inline constexpr const char* ITEM_NAME_LINK =
    ".//a[" CORVANE_HAS_CLASS("market_listing_item_name_link") "]";
// #tabContentsMyActiveMarketListings_end, #tabContentsMyActiveMarketListings_total
inline constexpr const char* LISTINGS_SHOWN = "//*[@id='tabContentsMyActiveMarketListings_end']";
inline constexpr const char* LISTINGS_TOTAL = "//*[@id='tabContentsMyActiveMarketListings_total']";
// script
inline constexpr const char* SCRIPTS = "//script";
#undef CORVANE_HAS_CLASS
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
  // query that starts with ".". An empty or unreadable page selects nothing.
  std::vector<Node> select(const char* xpath) const;
  std::vector<Node> select(const char* xpath, const Node& context) const;
  std::optional<Node> first(const char* xpath) const;
  std::optional<Node> first(const char* xpath, const Node& context) const;

  // The text of every script element, in order, joined by line breaks.
  std::string scripts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::community::html
