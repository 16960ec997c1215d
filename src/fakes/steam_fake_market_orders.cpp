// The fake Steam's market orders and listings (placing and cancelling, each a recorded state
// change that can lose its answer) and the market history.
#include <fmt/format.h>

#include <algorithm>

#include "fakes/steam_fake.h"
#include "utils/json_read.h"
#include "utils/text.h"

namespace corvane::fakes {

using nlohmann::json;

namespace {

// Missing fields read as empty, so has_form is needed where a field must be sent but left empty,
// as billing_state is.
std::string form(const RecordedRequest& r, const std::string& name) {
  auto it = r.form.find(name);
  return it == r.form.end() ? std::string() : it->second;
}

bool has_form(const RecordedRequest& r, const std::string& name) {
  return r.form.contains(name);
}

// Finds the sessionid cookie only at the header start or after a space or semicolon, so a cookie
// such as xsessionid=1 is skipped; the value runs to the next semicolon or the end, and a missing
// cookie gives an empty string.
std::string cookie_sessionid(const RecordedRequest& r) {
  const std::string header = r.header("cookie").value_or("");
  size_t pos = 0;
  while ((pos = header.find("sessionid=", pos)) != std::string::npos) {
    if (pos == 0 || header[pos - 1] == ' ' || header[pos - 1] == ';') {
      auto value = header.substr(pos + 10);
      return value.substr(0, value.find(';'));
    }
    // Moves past the ten characters of sessionid= to look for a later occurrence.
    pos += 10;
  }
  return {};
}

// Rejects empty text, signs and spaces; together with the callers' 12-digit caps this keeps
// std::stoll within range.
bool digits_only(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Steam's fees on what the seller receives (5 % and 10 %, each at least 1).
long long buyer_price(long long receive) {
  // Each fee rounds down but is at least 1: receive 100 gives 100+5+10=115, receive 10 gives
  // 10+1+1=12, and receive 1 gives 3.
  return receive + std::max(1LL, receive * 5 / 100) + std::max(1LL, receive * 10 / 100);
}

}  // namespace

// ------------------------------------------------------------------ orders and listings

Reply FakeSteam::create_buy_order(const RecordedRequest& r) {
  const std::string community = community_.base_url();
  std::lock_guard lock(mu_);
  // Each refusal appends its reason to mutations_ and answers with the fixed message and a success
  // code, 8 unless given: 21 for no login, 22 for an unconfirmed retry, 29 for a duplicate and 107
  // for funds.
  auto refuse = [&](const std::string& why, int code = 8) {
    mutations_.push_back("refused buyorder: " + why);
    return Reply::json({{"success", code}, {"message", "There was a problem with your order."}});
  };
  if (!logged_in(r, "127.0.0.1")) return refuse("not logged in", 21);
  const std::string sid = cookie_sessionid(r);
  // The form's sessionid must equal the cookie's, and the cookie's must equal
  // community_sessionid_.
  if (form(r, "sessionid") != sid || sid != community_sessionid_) return refuse("sessionid");
  const std::string name = form(r, "market_hash_name");
  const std::string referer = r.header("referer").value_or("");
  const std::string page = community + "/market/listings/730/";
  // The test server hands the Referer over percent-decoded.
  if (!referer.starts_with(page) || referer.substr(page.size()) != name) {
    return refuse("referer");
  }
  if (form(r, "currency") != "3" || form(r, "appid") != "730" || name.empty() ||
      form(r, "tradefee_tax") != "0" || !has_form(r, "billing_state") ||
      form(r, "billing_state") != "" || form(r, "save_my_address") != "0") {
    return refuse("form");
  }
  const auto quantity = utils::int_from_text(form(r, "quantity"));
  const std::string total = form(r, "price_total");
  // Steam takes whole minor units.
  if (!quantity || *quantity < 1 || !digits_only(total) || total.size() > 12) {
    return refuse("amounts");
  }
  // The total must split evenly over the quantity: a total of 300 for quantity 3 gives 100 each,
  // while 301 is refused, as is 0.
  const long long total_minor = std::stoll(total);
  if (total_minor % *quantity != 0 || total_minor == 0) return refuse("amounts");
  const std::string confirmation = form(r, "confirmation");
  // market_serial_ advances for every request that gets this far, including ones refused later, so
  // order ids don't repeat.
  MarketBuyOrder order{fmt::format("{}", 7100000000LL + ++market_serial_), name, *quantity,
                       total_minor / *quantity};
  // A non-zero confirmation is the second step of a parked order: it must name a pending id whose
  // c-prefixed id is in allowed_; only the order id comes from the pending entry, while name,
  // quantity and price come from this request, and the duplicate and funds checks don't run.
  if (confirmation != "0") {
    auto it = pending_buy_orders_.find(confirmation);
    if (it == pending_buy_orders_.end()) return refuse("unknown confirmation");
    const bool allowed =
        std::find(allowed_.begin(), allowed_.end(), "c" + confirmation) != allowed_.end();
    if (!allowed) return refuse("not confirmed", 22);
    order.order_id = it->second.order_id;
    pending_buy_orders_.erase(it);
  } else {
    if (std::any_of(buy_orders_.begin(), buy_orders_.end(),
                    [&](const MarketBuyOrder& o) { return o.hash_name == name; })) {
      return refuse("duplicate", 29);
    }
    // Totals above 123456 minor units are refused.
    if (total_minor > 123456) return refuse("funds", 107);
    if (buy_orders_need_confirmation_) {
      // The pending id reuses the serial just taken for the order, and the confirmation entry's
      // ids are c and n followed by it; the client gets success 22 and must retry with this id
      // once it is allowed.
      const std::string id = std::to_string(4100000000LL + market_serial_);
      pending_buy_orders_[id] = order;
      json entry = confirmation_entry(12, "c" + id, fmt::format("n{}", id), id);
      entry["type_name"] = "Buy Order";
      confirmations_.push_back(entry);
      mutations_.push_back("pending buyorder " + id);
      return Reply::json({{"success", 22}, {"confirmation", {{"confirmation_id", id}}}});
    }
  }
  buy_orders_.push_back(order);
  mutations_.push_back("buyorder " + order.order_id);
  return mutated(Reply::json({{"success", 1}, {"buy_orderid", order.order_id}}));
}

Reply FakeSteam::sell_item(const RecordedRequest& r) {
  const std::string community = community_.base_url();
  std::lock_guard lock(mu_);
  auto refuse = [&](const std::string& why) {
    mutations_.push_back("refused sell: " + why);
    return Reply::json(
        {{"success", false},
         {"message",
          "The item specified is no longer in your inventory or is not allowed to be traded on "
          "the Community Market."}});
  };
  if (!logged_in(r, "127.0.0.1")) return refuse("not logged in");
  const std::string sid = cookie_sessionid(r);
  if (form(r, "sessionid") != sid || sid != community_sessionid_) return refuse("sessionid");
  // The Referer must be exactly the account's inventory page.
  if (r.header("referer") != community + "/profiles/" + account_.steam_id + "/inventory") {
    return refuse("referer");
  }
  const std::string asset = form(r, "assetid");
  const std::string price = form(r, "price");
  // price is what the seller receives, at least 1 minor unit; the buyer's price is derived from it
  // by buyer_price.
  if (form(r, "appid") != "730" || form(r, "contextid") != "2" || form(r, "amount") != "1" ||
      !digits_only(price) || price.size() > 12 || std::stoll(price) < 1) {
    return refuse("form");
  }
  const bool owned = std::any_of(assets_.begin(), assets_.end(),
                                 [&](const json& a) { return a["assetid"] == asset; });
  const bool listed = std::any_of(listings_.begin(), listings_.end(),
                                  [&](const MarketListing& l) { return l.asset_id == asset; });
  // An asset that is already listed, including one awaiting confirmation, is refused with the same
  // not owned reason.
  if (!owned || listed) return refuse("not owned");
  MarketListing l;
  l.listing_id = std::to_string(5500000000000000000LL + ++market_serial_);
  l.asset_id = asset;
  // The hash name is built from the asset id, so asset 12 lists as Item 12.
  l.hash_name = "Item " + asset;
  l.you_receive = std::stoll(price);
  l.buyer_pays = buyer_price(l.you_receive);
  // The listing starts as awaiting confirmation, so my_listings_html shows it in that section and
  // render_listings leaves it out; a confirmation entry of type 3 is queued with it.
  l.to_confirm = true;
  listings_.push_back(l);
  confirmations_.push_back(
      confirmation_entry(3, "l" + l.listing_id, "n" + l.listing_id, l.listing_id));
  mutations_.push_back("sell " + asset + " " + price);
  return mutated(Reply::json({{"success", true},
                              {"requires_confirmation", 1},
                              {"needs_mobile_confirmation", true},
                              {"needs_email_confirmation", false},
                              {"email_domain", ""}}));
}

// Any listing, active or awaiting, can be removed; a bad session or a Referer other than the
// market page with its trailing slash gives 401, and an unknown id gives 400.
Reply FakeSteam::remove_listing(const RecordedRequest& r, const std::string& id) {
  const std::string community = community_.base_url();
  std::lock_guard lock(mu_);
  const std::string sid = cookie_sessionid(r);
  if (!logged_in(r, "127.0.0.1") || form(r, "sessionid") != sid || sid != community_sessionid_ ||
      r.header("referer") != community + "/market/") {
    mutations_.push_back("refused removelisting " + id);
    return Reply::json(json::array(), 401);
  }
  auto it = std::find_if(listings_.begin(), listings_.end(),
                         [&](const MarketListing& l) { return l.listing_id == id; });
  if (it == listings_.end()) {
    mutations_.push_back("refused removelisting " + id);
    return Reply::json(json::array(), 400);
  }
  listings_.erase(it);
  mutations_.push_back("removelisting " + id);
  return mutated(Reply::json(json::array()));
}

// Unlike remove_listing, the Referer here must be the market page without a trailing slash; a bad
// session gives success 21 and an unknown order id gives success 8.
Reply FakeSteam::cancel_buy_order(const RecordedRequest& r) {
  const std::string community = community_.base_url();
  std::lock_guard lock(mu_);
  const std::string sid = cookie_sessionid(r);
  const std::string id = form(r, "buy_orderid");
  if (!logged_in(r, "127.0.0.1") || form(r, "sessionid") != sid || sid != community_sessionid_ ||
      r.header("referer") != community + "/market") {
    mutations_.push_back("refused cancelbuyorder " + id);
    return Reply::json({{"success", 21}});
  }
  auto it = std::find_if(buy_orders_.begin(), buy_orders_.end(),
                         [&](const MarketBuyOrder& o) { return o.order_id == id; });
  if (it == buy_orders_.end()) {
    mutations_.push_back("refused cancelbuyorder " + id);
    return Reply::json({{"success", 8}});
  }
  buy_orders_.erase(it);
  mutations_.push_back("cancelbuyorder " + id);
  return mutated(Reply::json({{"success", 1}}));
}

// ------------------------------------------------------------------ history

Reply FakeSteam::my_history(const RecordedRequest& r) {
  // norender must be 1 and count 1 to 500; since add_history inserts at the front, events come
  // newest first, and with 3 events start 0 and count 10 return all 3 while start 5 returns none,
  // with total_count 3 either way.
  std::lock_guard lock(mu_);
  if (!logged_in(r, "127.0.0.1")) return Reply::json({{"success", false}});
  const auto start = utils::int_from_text(r.param("start").value_or(""));
  const auto count = utils::int_from_text(r.param("count").value_or(""));
  if (r.param("norender") != "1" || !start || *start < 0 || !count || *count < 1 || *count > 500) {
    return Reply::json({{"success", false}}, 400);
  }
  json events = json::array();
  json listings = json::object();
  json purchases = json::object();
  json assets = json::object();
  const size_t from = std::min(history_events_.size(), static_cast<size_t>(*start));
  const size_t to = std::min(history_events_.size(), from + static_cast<size_t>(*count));
  for (size_t i = from; i < to; ++i) {
    const json& e = history_events_[i];
    events.push_back(e);
    const std::string lid = e["listingid"];
    listings[lid] = history_listings_[lid];
    // A purchase is added only when the event names one and add_history stored it under the same
    // listingid_purchaseid key.
    if (e.contains("purchaseid")) {
      const std::string key = lid + "_" + e["purchaseid"].get<std::string>();
      if (history_purchases_.contains(key)) purchases[key] = history_purchases_[key];
    }
  }
  // Every asset the page's listings and purchases name, under its page key.
  for (const auto& [id, a] : utils::json_get(utils::json_get(history_assets_, "730"), "2").items())
    assets["730"]["2"][id] = a;
  return Reply::json({{"success", true},
                      {"pagesize", *count},
                      {"total_count", history_events_.size()},
                      {"start", *start},
                      {"assets", assets},
                      {"events", events},
                      {"purchases", purchases},
                      {"listings", listings},
                      {"hovers", ""},
                      {"results_html", ""}});
}

}  // namespace corvane::fakes
