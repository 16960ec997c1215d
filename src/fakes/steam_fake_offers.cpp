// The fake Steam's incoming offers: the Web API lists, the trade-offer page, acceptance and
// the withdrawal of an offer we sent.
#include <fmt/format.h>

#include <algorithm>

#include "community/guard.h"
#include "community/utils.h"
#include "fakes/steam_fake.h"
#include "utils/json_read.h"

namespace corvane::fakes {

using nlohmann::json;

namespace {

// Reply that both IEconService routes give when the key is unset or does not match: status 403
// with an HTML page rather than JSON.
Reply forbidden() {
  Reply r;
  r.status = 403;
  r.content_type = "text/html";
  r.body =
      "<html><head><title>Forbidden</title></head><body><h1>Forbidden</h1>Access is denied. "
      "Retrying will not help. Please verify your <pre>key=</pre> parameter.</body></html>";
  return r;
}

// Wraps an HTML body with a UTF-8 HTML content type and leaves the status at Reply's default, so a
// caller that needs another status sets it afterwards, as accept_offer does with 401.
Reply page(std::string body) {
  Reply r;
  r.content_type = "text/html; charset=utf-8";
  r.body = std::move(body);
  return r;
}

// An absent field gives an empty string, so a missing field and an empty one compare alike in the
// checks below.
std::string form_value(const RecordedRequest& r, const char* name) {
  auto it = r.form.find(name);
  return it == r.form.end() ? std::string() : it->second;
}

// Escapes the four characters that matter inside double-quoted attribute text, so a<b"c becomes
// a&lt;b&quot;c. Single quotes pass through, and offers_page quotes its attributes only with
// double quotes.
std::string escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

}  // namespace

// Registers only the two Web API routes. The community-side offer routes are reached through
// offer_route, which community_route tries before anything else.
void FakeSteam::register_offer_routes() {
  api_.on("GET", "/IEconService/GetTradeOffers/v1/", [this](auto& r) { return web_api_offers(r); });
  api_.on("GET", "/IEconService/GetTradeOffer/v1/", [this](auto& r) { return web_api_offer(r); });
}

// With an empty key both Web API routes answer forbidden whatever key is sent, because they check
// for emptiness before they compare.
void FakeSteam::set_web_api_key(std::string key) {
  std::lock_guard lock(mu_);
  web_api_key_ = std::move(key);
}

// Queues an offer from a partner and returns its id. give holds our asset ids; receive holds item
// objects with classid, instanceid and market_hash_name. page_only keeps the offer off the Web API
// list while the offers page still shows it.
std::string FakeSteam::add_incoming_offer(std::string partner_account_id,
                                          std::vector<std::string> give, json receive,
                                          bool page_only) {
  std::lock_guard lock(mu_);
  Incoming offer;
  // Ids follow the list length, so the first offer is 7000000001 and the third is 7000000003. They
  // stay distinct only while nothing removes offers from incoming_.
  offer.id = std::to_string(7000000000LL + static_cast<long long>(incoming_.size()) + 1);
  offer.partner_account = std::move(partner_account_id);
  offer.give = std::move(give);
  offer.receive = std::move(receive);
  offer.page_only = page_only;
  incoming_.push_back(offer);
  return offer.id;
}

// Only offers still in state 2, the state accept_offer requires, move to 6. Accepted or cancelled
// offers keep their state.
void FakeSteam::cancel_incoming_offers() {
  std::lock_guard lock(mu_);
  for (auto& o : incoming_) {
    if (o.state == 2) o.state = 6;
  }
}

// Searches incoming offers first, then the recorded states of offers we sent. A sent offer with no
// recorded state counts as 2, and an unknown id gives 0.
int FakeSteam::offer_state(const std::string& offer_id) const {
  std::lock_guard lock(mu_);
  for (const auto& o : incoming_) {
    if (o.id == offer_id) return o.state;
  }
  if (auto it = sent_states_.find(offer_id); it != sent_states_.end()) return it->second;
  for (const auto& o : offers_) {
    if (o.id == offer_id) return 2;
  }
  return 0;
}

std::optional<utils::TimePoint> FakeSteam::offer_accepted_at(const std::string& offer_id) const {
  std::lock_guard lock(mu_);
  for (const auto& o : incoming_) {
    if (o.id == offer_id) return o.accepted_at;
  }
  return std::nullopt;
}

// Makes offers_page leave out our side of this offer. An unknown id changes nothing.
void FakeSteam::hide_offer_items_on_page(const std::string& offer_id) {
  std::lock_guard lock(mu_);
  for (auto& o : incoming_) {
    if (o.id == offer_id) o.hidden_items = true;
  }
}

std::vector<std::string> FakeSteam::inventory_asset_ids() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& a : assets_)
    out.push_back(a["assetid"]);
  return out;
}

// Finds the asset's description by classid and instanceid. An unknown asset, or one with no
// matching description, gives an empty string. Only the tradable inventory is searched.
std::string FakeSteam::asset_name(const std::string& asset_id) const {
  std::lock_guard lock(mu_);
  for (const auto& a : assets_) {
    if (a.value("assetid", "") != asset_id) continue;
    for (const auto& d : descriptions_)
      if (d.value("classid", "") == a.value("classid", "") &&
          d.value("instanceid", "") == a.value("instanceid", ""))
        return d.value("market_hash_name", "");
  }
  return "";
}

// A positive period sends items that arrive later into the protected inventory for that long. Zero
// makes them tradable at once (see receive_locked).
void FakeSteam::set_trade_protection(std::chrono::seconds period) {
  std::lock_guard lock(mu_);
  protection_ = period;
}

std::vector<std::string> FakeSteam::protected_asset_ids() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& a : protected_assets_)
    out.push_back(a["assetid"]);
  return out;
}

// Drops the asset and its release deadline, so release_protected will never bring it back. Returns
// whether anything was removed.
bool FakeSteam::reverse_protected(const std::string& asset_id) {
  std::lock_guard lock(mu_);
  const auto before = protected_assets_.size();
  protected_assets_.erase(std::remove_if(protected_assets_.begin(), protected_assets_.end(),
                                         [&](const json& a) { return a["assetid"] == asset_id; }),
                          protected_assets_.end());
  protected_until_.erase(asset_id);
  return protected_assets_.size() != before;
}

// Moves each protected asset whose deadline has passed into the tradable inventory. It takes no
// lock; inventory calls it with mu_ already held. Assets that have no deadline, such as those
// loaded by set_protected_inventory, stay protected.
void FakeSteam::release_protected() {
  const std::int64_t now = community::unix_seconds(clock_);
  for (auto it = protected_assets_.begin(); it != protected_assets_.end();) {
    const std::string id = (*it)["assetid"];
    auto until = protected_until_.find(id);
    // A deadline equal to now counts as due: with until 1000, now 1000 releases the item and now
    // 999 keeps it.
    if (until == protected_until_.end() || now < until->second) {
      ++it;
      continue;
    }
    // Steam hands the item back under a new asset id, now tradable.
    json moved = *it;
    moved["contextid"] = "2";
    // serial_ is shared with receive_locked, so a released item and a received item never get the
    // same new id.
    moved["assetid"] = std::to_string(40000000000LL + ++serial_);
    // The protected description is copied as tradable only when no tradable one exists for that
    // class and instance. Repeated releases of one kind therefore add a single entry.
    const bool known = std::any_of(descriptions_.begin(), descriptions_.end(), [&](const json& d) {
      return d["classid"] == moved["classid"] && d["instanceid"] == moved["instanceid"];
    });
    if (!known) {
      for (const auto& d : protected_descriptions_) {
        if (d["classid"] != moved["classid"] || d["instanceid"] != moved["instanceid"]) continue;
        json tradable = d;
        tradable["tradable"] = 1;
        descriptions_.push_back(std::move(tradable));
        break;
      }
    }
    assets_.push_back(std::move(moved));
    protected_until_.erase(until);
    // erase returns the next iterator, which keeps the loop valid while the list shrinks.
    it = protected_assets_.erase(it);
  }
}

// Handles only the offer requests and returns nullopt for the rest, so community_route can go on
// to the inventory routes. POST /tradeoffer/123/accept splits into id 123 and op /accept.
std::optional<Reply> FakeSteam::offer_route(const RecordedRequest& r) {
  const std::string offer_prefix = "/tradeoffer/";
  if (r.method == "POST" && r.path.starts_with(offer_prefix)) {
    const std::string rest = r.path.substr(offer_prefix.size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string id = rest.substr(0, slash);
    const std::string op = rest.substr(slash);
    // An empty or non-numeric id, as in /tradeoffer/new/x, is not treated as an offer.
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    if (op == "/accept") return accept_offer(r, id);
    if (op == "/cancel") return cancel_offer(r, id);
    return std::nullopt;
  }
  const std::string profile = "/profiles/";
  // Paths with and without the trailing slash both reach offers_page, but offers_page answers only
  // the form with the slash.
  if (r.method == "GET" && r.path.starts_with(profile) &&
      (r.path.ends_with("/tradeoffers/") || r.path.ends_with("/tradeoffers"))) {
    return offers_page(r);
  }
  return std::nullopt;
}

// The cookie value, the form field and the sessionid we issued must all match and be non-empty.
// For the cookie "a=1; sessionid=abc; b=2", the value is abc: the text after the 10-character
// prefix, up to the next semicolon.
bool FakeSteam::sessionid_ok(const RecordedRequest& r) const {
  const std::string header = r.header("cookie").value_or("");
  auto pos = header.find("sessionid=");
  if (pos == std::string::npos) return false;
  auto value = header.substr(pos + 10);
  value = value.substr(0, value.find(';'));
  return !value.empty() && form_value(r, "sessionid") == value && value == community_sessionid_;
}

// Returns all received offers in one page (next_cursor 0). mu_ is held for the whole build, so
// offers, inventory and descriptions are read together.
Reply FakeSteam::web_api_offers(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  if (web_api_key_.empty() || r.param("key") != web_api_key_) return forbidden();
  // Without get_received_offers=1 the answer is an empty response object, not an error.
  if (r.param("get_received_offers") != "1") return Reply::json({{"response", json::object()}});
  const bool active_only = r.param("active_only") == "1";
  json list = json::array();
  json descriptions = json::array();
  std::set<std::string> described;
  auto describe = [&](const std::string& classid, const std::string& instanceid,
                      const std::string& name) {
    // Each class and instance pair is described once per reply, even when several offers share it.
    if (!described.insert(classid + "_" + instanceid).second) return;
    descriptions.push_back({{"appid", 730},
                            {"classid", classid},
                            {"instanceid", instanceid},
                            {"market_hash_name", name},
                            {"tradable", 1}});
  };
  for (const auto& o : incoming_) {
    // page_only offers never appear here. With active_only=1, only offers in state 2 do.
    if (o.page_only || (active_only && o.state != 2)) continue;
    json entry = {{"tradeofferid", o.id},
                  {"accountid_other", std::stoll(o.partner_account)},
                  {"message", ""},
                  {"trade_offer_state", o.state},
                  {"is_our_offer", false}};
    json give = json::array();
    // Our side lists only assets that are still in the tradable inventory. Items gone since the
    // offer was made drop out, and the side may end up empty and be left out.
    for (const auto& asset_id : o.give) {
      auto it = std::find_if(assets_.begin(), assets_.end(),
                             [&](const json& a) { return a["assetid"] == asset_id; });
      if (it == assets_.end()) continue;
      give.push_back({{"appid", 730},
                      {"contextid", "2"},
                      {"assetid", asset_id},
                      {"classid", (*it)["classid"]},
                      {"instanceid", (*it)["instanceid"]},
                      {"amount", "1"}});
      for (const auto& d : descriptions_) {
        if (d["classid"] == (*it)["classid"] && d["instanceid"] == (*it)["instanceid"])
          describe(d["classid"], d["instanceid"], d.value("market_hash_name", ""));
      }
    }
    json receive = json::array();
    int n = 0;
    // Their items get made-up asset ids: the offer id followed by the item index. Offer 7000000001
    // yields 70000000010, 70000000011 and so on.
    for (const auto& item : o.receive) {
      receive.push_back({{"appid", 730},
                         {"contextid", "2"},
                         {"assetid", fmt::format("{}{}", o.id, n++)},
                         {"classid", item["classid"]},
                         {"instanceid", item["instanceid"]},
                         {"amount", "1"}});
      describe(item["classid"], item["instanceid"], item["market_hash_name"]);
    }
    // Steam leaves an empty side out.
    if (!give.empty()) entry["items_to_give"] = give;
    if (!receive.empty()) entry["items_to_receive"] = receive;
    list.push_back(entry);
  }
  json response = {{"trade_offers_received", list}, {"next_cursor", 0}};
  // Descriptions are always gathered but are sent only for get_descriptions=1.
  if (r.param("get_descriptions") == "1") response["descriptions"] = descriptions;
  return Reply::json({{"response", response}});
}

// Searches offers we sent before incoming ones. An unknown id gives an empty response object
// rather than an error.
Reply FakeSteam::web_api_offer(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  if (web_api_key_.empty() || r.param("key") != web_api_key_) return forbidden();
  const std::string id = r.param("tradeofferid").value_or("");
  for (const auto& o : offers_) {
    if (o.id != id) continue;
    json give = json::array();
    for (const auto& a : o.document["me"]["assets"]) {
      give.push_back(
          {{"appid", 730}, {"contextid", "2"}, {"assetid", a["assetid"]}, {"amount", "1"}});
    }
    const auto state = sent_states_.find(id);
    json offer = {{"tradeofferid", id},
                  {"trade_offer_state", state == sent_states_.end() ? 9 : state->second},
                  {"is_our_offer", true}};
    if (!give.empty()) offer["items_to_give"] = give;
    return Reply::json({{"response", {{"offer", offer}}}});
  }
  for (const auto& o : incoming_) {
    if (o.id != id) continue;
    json offer = {{"tradeofferid", id}, {"trade_offer_state", o.state}, {"is_our_offer", false}};
    json give = json::array();
    // Incoming offers list our stored asset ids, including ones no longer in the inventory, unlike
    // web_api_offers.
    for (const auto& a : o.give)
      give.push_back({{"appid", 730}, {"contextid", "2"}, {"assetid", a}});
    if (!give.empty()) offer["items_to_give"] = give;
    return Reply::json({{"response", {{"offer", offer}}}});
  }
  return Reply::json({{"response", json::object()}});
}

// Lists every incoming offer, whatever its state and page_only flag. State 2 is marked active and
// every other state inactive.
Reply FakeSteam::offers_page(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  if (!logged_in(r, "127.0.0.1")) {
    return page("<html><body><div class=\"login_modal\">Sign In</div></body></html>");
  }
  // Only our own profile path, with the trailing slash and l=english, gets the list. Anything else
  // gets the not-found page.
  if (r.path != "/profiles/" + account_.steam_id + "/tradeoffers/" || r.param("l") != "english") {
    return page("<html><body>The specified profile could not be found.</body></html>");
  }
  std::string body =
      "<html><head><title>Steam Community :: Trade Offers</title></head><body>\n"
      "<div class=\"profile_leftcol\">\n";
  auto tile = [](const std::string& economy) {
    return fmt::format(
        "<div class=\"trade_item \" style=\"\" data-economy-item=\"{}\"><img src=\"x\"></div>\n",
        escape(economy));
  };
  for (const auto& o : incoming_) {
    body += fmt::format("<div class=\"tradeoffer\" id=\"tradeofferid_{}\">\n", o.id);
    body += fmt::format(
        "<div class=\"tradeoffer_partner\"><a href=\"/profiles/x\" "
        "data-miniprofile=\"{}\"><img></a></div>\n",
        o.partner_account);
    body += fmt::format("<div class=\"tradeoffer_items_ctn {}\">\n",
                        o.state == 2 ? " active" : " inactive");
    body += "<div class=\"tradeoffer_items primary\">\n";
    // Their items become tiles keyed classinfo/730/<classid>/<instanceid>. get<std::string>
    // requires both ids to be strings.
    for (const auto& item : o.receive) {
      body += tile(fmt::format("classinfo/730/{}/{}", item["classid"].get<std::string>(),
                               item["instanceid"].get<std::string>()));
    }
    body += "</div>\n";
    if (!o.hidden_items) {
      body += "<div class=\"tradeoffer_items secondary\">\n";
      for (const auto& a : o.give)
        body += tile("classinfo/730/" + a);
      body += "</div>\n";
    }
    body += "</div>\n</div>\n";
  }
  body += "</div></body></html>";
  return page(std::move(body));
}

std::vector<std::string> FakeSteam::receive(const nlohmann::json& items) {
  std::lock_guard lock(mu_);
  return receive_locked(items);
}

// The caller must hold mu_; accept_offer calls this directly for that reason. Adds one new asset
// per item and returns the new ids in item order.
std::vector<std::string> FakeSteam::receive_locked(const nlohmann::json& items) {
  std::vector<std::string> ids;
  // With protection on, items go to the protected inventory (context 16) with a deadline.
  // Otherwise they go to the tradable one (context 2).
  const bool held = protection_.count() > 0;
  json& into = held ? protected_assets_ : assets_;
  json& described = held ? protected_descriptions_ : descriptions_;
  for (const auto& item : items) {
    // serial_ is incremented first, so with serial_ at 5 the next asset is 40000000006.
    const std::string asset_id = std::to_string(40000000000LL + ++serial_);
    ids.push_back(asset_id);
    into.push_back({{"appid", 730},
                    {"contextid", held ? "16" : "2"},
                    {"assetid", asset_id},
                    {"classid", item["classid"]},
                    {"instanceid", item["instanceid"]},
                    {"amount", "1"}});
    // The deadline is unix time plus the period in seconds: now 1000 with a 7-day period gives
    // 605800.
    if (held) protected_until_[asset_id] = community::unix_seconds(clock_) + protection_.count();
    const bool known = std::any_of(described.begin(), described.end(), [&](const json& d) {
      return d["classid"] == item["classid"] && d["instanceid"] == item["instanceid"];
    });
    if (!known) {
      // A new description starts from the first generated template and takes the item's class,
      // instance and name.
      json d = make_descriptions(1)[0];
      d["classid"] = item["classid"];
      d["instanceid"] = item["instanceid"];
      d["market_hash_name"] = d["market_name"] = d["name"] = item["market_hash_name"];
      // Held items are described as untradable. release_protected adds a tradable copy when it
      // moves them.
      d["tradable"] = held ? 0 : 1;
      described.push_back(std::move(d));
    }
  }
  return ids;
}

// Checks run in a fixed order. The first failure is logged in mutations_ with its reason, so a
// test can tell which check refused.
Reply FakeSteam::accept_offer(const RecordedRequest& r, const std::string& id) {
  const std::string community = community_.base_url();
  std::lock_guard lock(mu_);
  // The error text carries a code: 15 by default, 25 for an unknown offer, 11 for an offer no
  // longer active.
  auto refuse = [&](const std::string& why, int code = 15) {
    mutations_.push_back("refused accept: " + why);
    return Reply::json(
        {{"strError", fmt::format("There was an error accepting this trade offer. ({})", code)}});
  };
  // Not being logged in is the only refusal that returns 401 with a sign-in page instead of the
  // JSON error.
  if (!logged_in(r, "127.0.0.1")) {
    Reply login = page("<html><body>Sign In</body></html>");
    login.status = 401;
    mutations_.push_back("refused accept: not logged in");
    return login;
  }
  if (!sessionid_ok(r)) return refuse("sessionid");
  if (r.header("referer") != community + "/tradeoffer/" + id + "/") return refuse("referer");
  // captcha must be present, but any value, even an empty one, is accepted.
  if (form_value(r, "serverid") != "1" || form_value(r, "tradeofferid") != id ||
      r.form.count("captcha") == 0) {
    return refuse("form");
  }
  auto it = std::find_if(incoming_.begin(), incoming_.end(),
                         [&](const Incoming& o) { return o.id == id; });
  if (it == incoming_.end()) return refuse("unknown offer", 25);
  // The partner field must be the steam id form of the offer's stored account id.
  if (form_value(r, "partner") != community::account_id_to_steam_id(it->partner_account)) {
    return refuse("partner");
  }
  if (it->state != 2) return refuse("not active", 11);
  // State 3 makes a second accept fail the state check with code 11.
  it->state = 3;
  it->accepted_at = clock_.now();
  for (const auto& asset_id : it->give) {
    assets_.erase(std::remove_if(assets_.begin(), assets_.end(),
                                 [&](const json& a) { return a["assetid"] == asset_id; }),
                  assets_.end());
  }
  // Received items follow the protection setting, so with protection on they appear only in the
  // protected inventory.
  receive_locked(it->receive);
  mutations_.push_back("accept " + id);
  // The trade id reuses serial_ as receive_locked left it.
  Reply ok = Reply::json({{"tradeid", std::to_string(5100000000LL + serial_)}});
  return mutated(ok);
}

Reply FakeSteam::cancel_offer(const RecordedRequest& r, const std::string& id) {
  std::lock_guard lock(mu_);
  if (!logged_in(r, "127.0.0.1")) return page("<html><body>Sign In</body></html>");
  const bool ours =
      std::any_of(offers_.begin(), offers_.end(), [&](const Offer& o) { return o.id == id; });
  // An unknown offer and a bad sessionid get the same reply and the same log entry.
  if (!ours || !sessionid_ok(r)) {
    mutations_.push_back("refused cancel offer " + id);
    return Reply::json({{"success", false}});
  }
  // Overwrites any earlier state with 6. offer_state and web_api_offer then report it, and
  // partner_accepts then refuses the offer.
  sent_states_[id] = 6;
  mutations_.push_back("cancel offer " + id);
  return mutated(Reply::json({{"tradeofferid", id}}));
}

}  // namespace corvane::fakes
