#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;

// Steam's pages read through libxml2's HTML parser: a forgiving parser (truncated or broken
// markup still gives a tree), as a tree to query or as events a reader keeps a few fields of,
// with selections written once, by name.
namespace corvane::community::html {

namespace query {
// script
inline constexpr const char* SCRIPTS = "//script";
}  // namespace query

// A one-step selection among the descendants of a node, CSS "tag[attribute]", "tag.class",
// "tag[id^=prefix]" or "tag#id". Matched against a tree's nodes or against the start tags of
// a parse that builds no tree (read()), so one query serves both.
struct Step {
  const char* tag;
  const char* attribute = nullptr;   // must be present
  const char* class_name = nullptr;  // one of the class words
  const char* id_prefix = nullptr;   // the id is this prefix followed by digits only
  const char* id = nullptr;          // the id is exactly this
};

// The selections the market reads, with the CSS each one stands for.
namespace query {
// div#myListings
inline constexpr Step MY_LISTINGS{"div", nullptr, nullptr, nullptr, "myListings"};
// div.market_home_listing_table within div#myListings: the one holding
// #my_market_selllistings_number, #my_market_listingstoconfirm_number or
// #my_market_buylistings_number has the sell listings, those awaiting confirmation or the
// buy orders
inline constexpr Step LISTING_TABLE{"div", nullptr, "market_home_listing_table"};
inline constexpr const char* SELL_LISTINGS_NUMBER = "my_market_selllistings_number";
inline constexpr const char* LISTINGS_TO_CONFIRM_NUMBER = "my_market_listingstoconfirm_number";
inline constexpr const char* BUY_LISTINGS_NUMBER = "my_market_buylistings_number";
// #tabContentsMyActiveMarketListings_end, #tabContentsMyActiveMarketListings_total
inline constexpr const char* LISTINGS_SHOWN = "tabContentsMyActiveMarketListings_end";
inline constexpr const char* LISTINGS_TOTAL = "tabContentsMyActiveMarketListings_total";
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

// A start tag as the parser reports it; valid during the call only.
class StartTag {
 public:
  StartTag(const char* name, const char* const* attributes);
  const char* name() const { return name_; }
  // The attribute's value; "" for one without a value, nullptr when absent.
  const char* attr(const char* name) const;
  const char* id() const { return id_; }
  const char* classes() const { return classes_; }
  bool is(const Step& step) const;

 private:
  const char* name_;
  const char* const* atts_;   // name, value, ..., nullptr
  const char* id_ = nullptr;  // the two every selection asks for, found once
  const char* classes_ = nullptr;
};

// What a parse reports, in document order. The events are those the parser builds its tree
// from, so elements open and close exactly as in a Document of the same page (implied and
// auto-closed elements included), and the texts under an element joined are its Node::text().
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void start(const StartTag& tag) = 0;
  virtual void end() = 0;  // the element opened last closes
  virtual void text(std::string_view text) = 0;
};

// Parses a page as Document does, handing its events to `handler` instead of building a tree:
// a reader that keeps a few fields of a large page allocates next to nothing. Returns the
// page's script texts as Document::scripts() gives them.
std::string read(std::string_view page, Handler& handler);

}  // namespace corvane::community::html
