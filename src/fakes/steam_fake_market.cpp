// The fake Steam's market pages: the market page with the account's listings and buy orders,
// the listings render pages, an item's listing page, price history and order histogram.
// Orders, listings and the market history are in steam_fake_market_orders.cpp.
#include <fmt/format.h>

#include <algorithm>

#include "community/utils.h"
#include "fakes/steam_fake.h"
#include "utils/json_read.h"

namespace corvane::fakes {

using nlohmann::json;

namespace {

// Wraps Reply::text and only swaps the content type to HTML with UTF-8, keeping the given status.
Reply html(std::string body, int status = 200) {
  Reply r = Reply::text(std::move(body), status);
  r.content_type = "text/html; charset=UTF-8";
  return r;
}

// Replaces the four characters &, <, > and " with entities and copies every other byte as is; used
// for names and dates placed in element text and in double-quoted href attributes.
std::string escape_html(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Inside a JavaScript string literal written with double quotes.
std::string escape_js(std::string_view s) {
  std::string out;
  for (char c : s) {
    // A backslash or double quote gets a backslash in front, so a JSON dump stays one
    // double-quoted literal: {"a":1} becomes {\"a\":1}.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Builds the asset description the listings pages put under g_rgAssets["730"]["2"][asset_id];
// apart from the asset id, the classid derived from it and the three name fields taken from
// hash_name, every value is fixed.
json description_of(const std::string& asset_id, const std::string& hash_name) {
  // classid appends the last four characters of the asset id, or the whole id when it has four or
  // fewer: asset 123456789 gives 3107766789, asset 12 gives 31077612.
  return {{"currency", 0},
          {"appid", 730},
          {"contextid", "2"},
          {"id", asset_id},
          {"classid", "310776" + asset_id.substr(asset_id.size() > 4 ? asset_id.size() - 4 : 0)},
          {"instanceid", "188530139"},
          {"amount", "1"},
          {"status", 2},
          {"original_amount", "1"},
          {"unowned_id", asset_id},
          {"unowned_contextid", "2"},
          {"background_color", ""},
          {"icon_url",
           "-9a81dlWLwJ2UUGcVs_nsVtzdOEdtWwKGZZLQHTxDZ7I56KU0Zwwo4NUX4oFJZEHLbXH5ApeO4YmlhxYQkn"
           "CRvCo04DEVlxkKgpot7HxfDhjxszJemkV09-5lpKKqPrxN7LEmyVQ7MEpiLuSrYmnjQO3-UdsZGHyd4_"
           "Bd1RvNQ7T_FDrw-_ng5Pu75iY1zI97bhLsvQz"},
          {"descriptions",
           {{{"type", "html"}, {"value", "Exterior: Field-Tested"}},
            {{"type", "html"}, {"value", " "}},
            {{"type", "html"},
             {"value",
              "This item features a fake finish painted for tests. It has been custom painted "
              "with a red pattern over a black base, and nobody has ever seen it in a match."},
             {"color", "9da1a9"}},
            {{"type", "html"}, {"value", " "}},
            {{"type", "html"}, {"value", "The Fake Collection"}, {"color", "9da1a9"}}}},
          {"tradable", 1},
          {"actions",
           {{{"link",
              "steam://rungame/730/76561202255233023/+csgo_econ_action_preview%20M%listingid%A%"
              "assetid%D7981571380209412525"},
             {"name", "Inspect in Game..."}}}},
          {"name", hash_name},
          {"name_color", "D2D2D2"},
          {"type", "Classified Rifle"},
          {"market_name", hash_name},
          {"market_hash_name", hash_name},
          {"market_actions",
           {{{"link",
              "steam://rungame/730/76561202255233023/+csgo_econ_action_preview%20M%listingid%A%"
              "assetid%D7981571380209412525"},
             {"name", "Inspect in Game..."}}}},
          {"commodity", 0},
          {"market_tradable_restriction", 7},
          {"marketable", 1},
          {"owner", 0}};
}

// Renders one row of the sell listings table; the listing id names the row and its image and name
// elements, which hover_lines refers to by the same ids.
std::string sell_row(const FakeSteam::MarketListing& l, const std::string& community) {
  // A sold listing shows Sold! in place of the buyer's price, while the amount the seller receives
  // is shown in brackets either way.
  const std::string pays = l.sold ? "Sold!" : FakeSteam::price_text(l.buyer_pays);
  // The name in the link goes through net::url_escape and then escape_html because it sits in an
  // attribute; the visible name only goes through escape_html.
  const std::string link =
      community + "/market/listings/730/" + escape_html(net::url_escape(l.hash_name));
  // Named fmt arguments let {id} appear several times in the template without repeating the
  // argument.
  return fmt::format(
      "<div class=\"market_listing_row market_recent_listing_row listing_{id}\" "
      "id=\"mylisting_{id}\">\n"
      "<div class=\"market_listing_item_img_container\"><img id=\"mylisting_{id}_image\" "
      "src=\"https://community.fastly.steamstatic.com/economy/image/fake/62fx62f\" "
      "class=\"market_listing_item_img\" alt=\"\"></div>\n"
      "<div class=\"market_listing_edit_buttons placed\"><div "
      "class=\"market_listing_cancel_button\"><a href=\"javascript:RemoveMarketListing("
      "'mylisting', '{id}', 730, '2', '{asset}')\" class=\"item_market_action_button "
      "item_market_action_button_edit nodisable\"><span "
      "class=\"item_market_action_button_contents\">Remove</span></a></div></div>\n"
      "<div class=\"market_listing_right_cell market_listing_my_price\"><span "
      "class=\"market_table_value\"><span class=\"market_listing_price\"><span "
      "style=\"display: inline-block\"><span title=\"This is the price the buyer "
      "pays.\">{pays}</span><br><span title=\"This is how much you will receive.\">"
      "({receive})</span></span></span></span></div>\n"
      "<div class=\"market_listing_right_cell market_listing_listed_date can_combine\">\n"
      "\t\t\t{date}\t\t</div>\n"
      "<div class=\"market_listing_item_name_block\"><span id=\"mylisting_{id}_name\" "
      "class=\"market_listing_item_name\"><a class=\"market_listing_item_name_link\" "
      "href=\"{link}\">{name}</a></span><br><span class=\"market_listing_game_name\">"
      "Counter-Strike 2</span></div>\n"
      "<div style=\"clear: both\"></div></div>\n",
      fmt::arg("id", l.listing_id), fmt::arg("asset", l.asset_id), fmt::arg("pays", pays),
      fmt::arg("receive", FakeSteam::price_text(l.you_receive)),
      fmt::arg("date", escape_html(l.listed_date)), fmt::arg("link", link),
      fmt::arg("name", escape_html(l.hash_name)));
}

// Renders one buy order row: the Cancel link passes the order id to CancelMarketBuyOrder, and the
// price cell shows the quantity and then the per-unit price, e.g. quantity 3 at 150 gives "3 @"
// followed by 1,50€.
std::string buy_row(const FakeSteam::MarketBuyOrder& o, const std::string& community) {
  const std::string link =
      community + "/market/listings/730/" + escape_html(net::url_escape(o.hash_name));
  // The cancel link comes before the item's name link, as on Steam.
  return fmt::format(
      "<div id=\"mybuyorder_{id}\" class=\"market_listing_row market_recent_listing_row\">\n"
      "<div class=\"market_listing_item_img_container\"><img "
      "src=\"https://community.fastly.steamstatic.com/economy/image/fake/38fx38f\" "
      "class=\"market_listing_item_img\" alt=\"\"></div>\n"
      "<div class=\"market_listing_edit_buttons actual_content\"><div "
      "class=\"market_listing_cancel_button\"><a "
      "href=\"javascript:CancelMarketBuyOrder('{id}')\" class=\"item_market_action_button "
      "item_market_action_button_edit nodisable\"><span "
      "class=\"item_market_action_button_contents\">Cancel</span></a></div></div>\n"
      "<div class=\"market_listing_right_cell market_listing_my_price "
      "market_listing_buyorder_qty\"><span class=\"market_table_value\"><span "
      "class=\"market_listing_price\"><span class=\"market_listing_inline_buyorder_qty\">{qty} "
      "@</span>\n\t\t\t\t{price}\t\t\t</span></span></div>\n"
      "<div class=\"market_listing_item_name_block\"><span class=\"market_listing_item_name\">"
      "<a class=\"market_listing_item_name_link\" href=\"{link}\">{name}</a></span><br><span "
      "class=\"market_listing_game_name\">Counter-Strike 2</span></div>\n"
      "<div style=\"clear: both\"></div></div>\n",
      fmt::arg("id", o.order_id), fmt::arg("qty", o.quantity),
      fmt::arg("price", FakeSteam::price_text(o.price)), fmt::arg("link", link),
      fmt::arg("name", escape_html(o.hash_name)));
}

// Emits two CreateItemHoverFromContainer calls per listing, for the mylisting_{id}_name and
// mylisting_{id}_image elements that sell_row creates, both naming the listing's asset; {0} and
// {1} are reused positional arguments.
std::string hover_lines(const FakeSteam::MarketListing& l) {
  return fmt::format(
      "\t\tCreateItemHoverFromContainer( g_rgAssets, 'mylisting_{0}_name', 730, '2', '{1}', 0 "
      ");\n\t\tCreateItemHoverFromContainer( g_rgAssets, 'mylisting_{0}_image', 730, '2', '{1}', "
      "0 );\n",
      l.listing_id, l.asset_id);
}

// Digits in groups of three: grouped(1234567, ',') is "1,234,567".
std::string grouped(long long n, char mark) {
  // A mark goes before each digit whose count of remaining digits, itself included, is a multiple
  // of three: for 1234567 (7 digits) that is before index 1 and index 4; 123 gets none and 1000
  // gives 1,000.
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += mark;
    out += digits[i];
  }
  return out;
}

}  // namespace

// Formats minor units in the euro style with dots between thousands and a decimal comma, so 123456
// gives 1.234,56€ and 5 gives 0,05€.
std::string FakeSteam::price_text(long long minor) {
  return fmt::format("{},{:02}€", grouped(minor / 100, '.'), minor % 100);
}

// Registers the fixed market paths on the community server, the three POST ones through on_change
// and the four GET ones through on; paths carrying variable parts are matched by prefix in the
// fallback, and anything unmatched goes on to community_route.
void FakeSteam::add_market_routes() {
  community_.on("GET", "/market/mylistings/render/",
                [this](auto& r) { return render_listings(r); });
  community_.on("GET", "/market/pricehistory/", [this](auto& r) { return price_history(r); });
  community_.on("GET", "/market/itemordershistogram", [this](auto& r) { return histogram(r); });
  community_.on("GET", "/market/myhistory/render/", [this](auto& r) { return my_history(r); });
  community_.on_change("POST", "/market/createbuyorder/",
                       [this](auto& r) { return create_buy_order(r); });
  community_.on_change("POST", "/market/sellitem/", [this](auto& r) { return sell_item(r); });
  community_.on_change("POST", "/market/cancelbuyorder/",
                       [this](auto& r) { return cancel_buy_order(r); });
  // Paths with an id or a name in them.
  community_.fallback([this](const RecordedRequest& r) {
    static const std::string remove = "/market/removelisting/";
    static const std::string listings = "/market/listings/";
    // The listing id is everything after the prefix, e.g. POST /market/removelisting/42 passes 42.
    if (r.method == "POST" && r.path.starts_with(remove)) {
      return remove_listing(r, r.path.substr(remove.size()));
    }
    if (r.method == "GET" && r.path.starts_with(listings)) {
      const std::string rest = r.path.substr(listings.size());
      // Splits at the first slash only: /market/listings/730/Some Item gives app 730 and name Some
      // Item, any later slash stays in the name, and a path without a slash falls through to
      // community_route.
      const size_t slash = rest.find('/');
      if (slash != std::string::npos) {
        return listing_page(r, rest.substr(0, slash), rest.substr(slash + 1));
      }
    }
    return community_route(r);
  });
}

// Appends the listing as given under mu_; sell_item's ownership and already-listed checks don't
// apply to listings added this way.
void FakeSteam::add_sell_listing(MarketListing listing) {
  std::lock_guard lock(mu_);
  listings_.push_back(std::move(listing));
}

void FakeSteam::add_buy_order(MarketBuyOrder order) {
  std::lock_guard lock(mu_);
  buy_orders_.push_back(std::move(order));
}

// Returns a copy taken under mu_, so the caller can read it while handlers keep changing
// listings_.
std::vector<FakeSteam::MarketListing> FakeSteam::sell_listings() const {
  std::lock_guard lock(mu_);
  return listings_;
}

std::vector<FakeSteam::MarketBuyOrder> FakeSteam::buy_orders() const {
  std::lock_guard lock(mu_);
  return buy_orders_;
}

// Caps how many active listings my_listings_html renders; render_listings pages by its own start
// and count and doesn't use it.
void FakeSteam::set_market_page_size(int listings) {
  std::lock_guard lock(mu_);
  market_page_size_ = listings;
}

// Replaces any earlier prices for the same hash name; price_history answers with this JSON as its
// prices field.
void FakeSteam::set_price_history(std::string hash_name, json prices) {
  std::lock_guard lock(mu_);
  price_history_[std::move(hash_name)] = std::move(prices);
}

// Keyed by the item_nameid query parameter; histogram returns the stored JSON as the whole body.
void FakeSteam::set_histogram(std::string item_nameid, json answer) {
  std::lock_guard lock(mu_);
  histograms_[std::move(item_nameid)] = std::move(answer);
}

// When on, a create_buy_order with confirmation 0 is parked as pending and only placed by a
// second, confirmed request.
void FakeSteam::set_buy_orders_need_confirmation(bool on) {
  std::lock_guard lock(mu_);
  buy_orders_need_confirmation_ = on;
}

// listing_page leaves g_rgOrderData out of the page for these names.
void FakeSteam::set_no_sellers(std::string hash_name) {
  std::lock_guard lock(mu_);
  no_sellers_.insert(std::move(hash_name));
}

// Events are inserted at the front, so my_history pages from the newest; the event must carry a
// string listingid, and a purchase is stored only with a string purchaseid in the event, under
// listingid_purchaseid, the key my_history looks up.
void FakeSteam::add_history(json event, json listing, json purchase, json asset) {
  std::lock_guard lock(mu_);
  const std::string listing_id = event["listingid"];
  history_events_.insert(history_events_.begin(), event);
  history_listings_[listing_id] = std::move(listing);
  if (!purchase.is_null()) {
    history_purchases_[listing_id + "_" + event["purchaseid"].get<std::string>()] =
        std::move(purchase);
  }
  if (!asset.is_null()) history_assets_["730"]["2"][asset["id"].get<std::string>()] = asset;
}

// ------------------------------------------------------------------ my listings

std::string FakeSteam::my_listings_html() const {
  // Takes no lock itself and reads listings_ and buy_orders_ directly; writes the assets script,
  // the sell listings, the awaiting-confirmation section, the buy orders and then the hover
  // script.
  const std::string community = community_.base_url();
  std::vector<const MarketListing*> active, confirm;
  // Listings with to_confirm go to their own section; within each section the order follows
  // listings_.
  for (const auto& l : listings_)
    (l.to_confirm ? confirm : active).push_back(&l);
  // Only the first market_page_size_ active listings get rows: 30 active with a page size of 10
  // gives 10 rows and Showing 1-10 of 30; with none it reads Showing 0-0 of 0.
  const size_t shown = std::min(active.size(), static_cast<size_t>(market_page_size_));
  json assets = json::object();
  std::string hovers, rows, confirm_rows, buy_rows;
  // One pass over active then awaiting listings; active ones past shown are skipped, so their
  // assets and hovers are left out too, while every awaiting listing is rendered.
  for (size_t i = 0; i < active.size() + confirm.size(); ++i) {
    const bool is_confirm = i >= active.size();
    if (!is_confirm && i >= shown) continue;
    const MarketListing& l = is_confirm ? *confirm[i - active.size()] : *active[i];
    assets["730"]["2"][l.asset_id] = description_of(l.asset_id, l.hash_name);
    hovers += hover_lines(l);
    (is_confirm ? confirm_rows : rows) += sell_row(l, community);
  }
  for (const auto& o : buy_orders_)
    buy_rows += buy_row(o, community);
  // An empty assets object is written as [] rather than {}.
  std::string out = "<script type=\"text/javascript\">\n\t\tvar g_rgAssets = " +
                    (assets.empty() ? std::string("[]") : assets.dump()) +
                    ";\n\t\tvar g_rgListingInfo = [];\n</script>\n<div id=\"myListings\">\n";
  // The header count is the plain number while the total uses grouped with commas, so 1500
  // listings show as (1500) and 1,500.
  out += fmt::format(
      "<div class=\"my_listing_section market_content_block market_home_listing_table\">\n"
      "<h3 class=\"my_market_header\"><span class=\"my_market_header_active\">My sell "
      "listings</span> <span id=\"my_market_selllistings_number\" "
      "class=\"my_market_header_count\">({})</span></h3>\n"
      "<div id=\"tabContentsMyActiveMarketListingsRows\">\n{}</div>\n"
      "<div id=\"tabContentsMyActiveMarketListings_ctn\">Showing <span "
      "id=\"tabContentsMyActiveMarketListings_start\">{}</span>-<span "
      "id=\"tabContentsMyActiveMarketListings_end\">{}</span> of <span "
      "id=\"tabContentsMyActiveMarketListings_total\">{}</span> results</div>\n</div>\n",
      active.size(), rows, shown ? 1 : 0, shown,
      grouped(static_cast<long long>(active.size()), ','));
  // The awaiting-confirmation section appears only when such listings exist; the buy orders
  // section is always written, even with no orders.
  if (!confirm.empty()) {
    out += fmt::format(
        "<div class=\"my_listing_section market_content_block market_home_listing_table\">\n"
        "<h3 class=\"my_market_header\"><span class=\"my_market_header_active\">My listings "
        "awaiting confirmation</span> <span id=\"my_market_listingstoconfirm_number\" "
        "class=\"my_market_header_count\">({})</span></h3>\n{}</div>\n",
        confirm.size(), confirm_rows);
  }
  out += fmt::format(
      "<div class=\"my_listing_section market_content_block market_home_listing_table\">\n"
      "<h3 class=\"my_market_header\"><span class=\"my_market_header_active\">My buy "
      "orders</span> <span id=\"my_market_buylistings_number\" "
      "class=\"my_market_header_count\">({})</span></h3>\n{}</div>\n</div>\n",
      buy_orders_.size(), buy_rows);
  // The hover calls come after the rows, whose element ids they name.
  out += "<script type=\"text/javascript\">\n" + hovers + "</script>\n";
  return out;
}

// Pages through active listings only, leaving awaiting ones out, and returns the rows as HTML
// inside JSON.
Reply FakeSteam::render_listings(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  if (!logged_in(r, "127.0.0.1")) return Reply::json({{"success", false}});
  const auto start = utils::int_from_text(r.param("start").value_or(""));
  const auto count = utils::int_from_text(r.param("count").value_or(""));
  // query must be present and empty, start a non-negative integer, and count either -1 for all or
  // 1 to 100; anything else gives 400.
  if (r.param("query") != "" || !start || *start < 0 || !count ||
      (*count != -1 && (*count < 1 || *count > 100))) {
    return Reply::json({{"success", false}}, 400);
  }
  std::vector<const MarketListing*> active;
  for (const auto& l : listings_)
    if (!l.to_confirm) active.push_back(&l);
  // A start past the end clamps to an empty page: 25 active, start 20 and count 10 give rows 20 to
  // 24, while start 30 gives none, with total_count 25 in both cases.
  const size_t from = std::min(active.size(), static_cast<size_t>(*start));
  const size_t to =
      *count == -1 ? active.size() : std::min(active.size(), from + static_cast<size_t>(*count));
  std::string rows, hovers;
  json assets = json::object();
  for (size_t i = from; i < to; ++i) {
    rows += sell_row(*active[i], community_.base_url());
    hovers += hover_lines(*active[i]);
    assets["730"]["2"][active[i]->asset_id] =
        description_of(active[i]->asset_id, active[i]->hash_name);
  }
  // pagesize echoes count, so it reads -1 when all listings were asked for.
  return Reply::json(
      {{"success", true},
       {"start", *start},
       {"pagesize", *count},
       {"total_count", active.size()},
       {"results_html", "<div class=\"market_listing_table_header\"></div>\n" + rows},
       {"hovers", hovers},
       {"assets", assets.empty() ? json::array() : assets}});
}

// ------------------------------------------------------------------ item pages and prices

Reply FakeSteam::listing_page(const RecordedRequest& r, const std::string& app,
                              const std::string& name) {
  std::lock_guard lock(mu_);
  // The session script reports the logged-in state, and the steam id only for a logged-in request;
  // an anonymous one gets false and an empty id.
  const bool in = logged_in(r, "127.0.0.1");
  // The literal JSON braces are doubled for fmt, and {0} fills both logged-in flags.
  std::string script = fmt::format(
      "\n\t\tvar g_strCountryCode = \"DE\";\n\t\tvar g_bLoggedIn = {0};\n\t\tvar "
      "g_oSessionInfo = {{\"logged_in\":{0},\"steamid\":\"{1}\"}};\n",
      in ? "true" : "false", in ? account_.steam_id : "");
  // Order data is written only for app 730 and names not marked by set_no_sellers; compact buy
  // orders and sell orders are always empty, and rgBuyOrders lists the account's orders for this
  // exact name only when logged in.
  if (app == "730" && !no_sellers_.contains(name)) {
    json mine = json::array();
    if (in) {
      for (const auto& o : buy_orders_) {
        if (o.hash_name != name) continue;
        // Quantity, remaining quantity and price go out as strings, and the remaining quantity is
        // set to the full quantity.
        mine.push_back({{"buy_orderid", o.order_id},
                        {"quantity", std::to_string(o.quantity)},
                        {"quantity_remaining", std::to_string(o.quantity)},
                        {"price", std::to_string(o.price)},
                        {"hash_name", o.hash_name},
                        {"appid", 730},
                        {"wallet_currency", 3}});
      }
    }
    // In Steam's order: the account's orders right before the sell orders.
    const nlohmann::ordered_json data = {{"success", 1},
                                         {"rgCompactBuyOrders", json::array()},
                                         {"rgBuyOrders", mine},
                                         {"rgSellOrders", json::array()}};
    // The dump is embedded in a double-quoted JavaScript string for JSON.parse, so it goes through
    // escape_js first.
    script += "\t\tvar g_rgOrderData = JSON.parse(\"" + escape_js(data.dump()) + "\");\n";
  }
  return html("<html><head><script type=\"text/javascript\">" + script +
              "</script></head><body><div class=\"market_listing_nav\">" + escape_html(name) +
              "</div></body></html>");
}

// Without a login the answer is 400 with an empty array; a wrong appid or a name with no
// set_price_history data gives success false with status 200.
Reply FakeSteam::price_history(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  if (!logged_in(r, "127.0.0.1")) return Reply::json(json::array(), 400);
  if (r.param("appid") != "730") return Reply::json({{"success", false}});
  auto it = price_history_.find(r.param("market_hash_name").value_or(""));
  if (it == price_history_.end()) return Reply::json({{"success", false}});
  return Reply::json(
      {{"success", true}, {"price_prefix", ""}, {"price_suffix", "€"}, {"prices", it->second}});
}

Reply FakeSteam::histogram(const RecordedRequest& r) {
  const std::string community = community_.base_url();
  std::lock_guard lock(mu_);
  // Each request must ask for country RU, language english and two_factor 0, may leave currency
  // out but otherwise must send 3, and must carry a Referer on a listings page; failing any gives
  // 400, while an unknown item_nameid gives 200 with the same success 8 body.
  if (r.param("country") != "RU" || r.param("language") != "english" ||
      r.param("two_factor") != "0" || (r.param("currency") && r.param("currency") != "3") ||
      !r.header("referer").value_or("").starts_with(community + "/market/listings/")) {
    return Reply::json({{"success", 8}}, 400);
  }
  auto it = histograms_.find(r.param("item_nameid").value_or(""));
  if (it == histograms_.end()) return Reply::json({{"success", 8}});
  return Reply::json(it->second);
}

}  // namespace corvane::fakes
