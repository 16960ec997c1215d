// The fake Steam's trading side: inventory pages, trade offers, mobile confirmations.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "community/guard.h"
#include "community/utils.h"
#include "fakes/steam_fake.h"
#include "utils/json_read.h"

namespace corvane::fakes {

using nlohmann::json;

namespace {

// A logged-out client of the confirmation routes gets JSON with needauth set, not a login page.
Reply needauth() {
  return Reply::json({{"success", false}, {"needauth", true}});
}

// Splits a URL-encoded body into pairs and keeps their order and repeats, which multiajaxop needs.
// "op=allow&cid%5B%5D=1" gives (op, allow) and (cid[], 1). A field without = gets an empty value.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  auto decode = [](std::string_view s) {
    std::string o;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        o += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        o += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        o += s[i];
      }
    }
    return o;
  };
  while (!text.empty()) {
    auto amp = text.find('&');
    auto item = text.substr(0, amp);
    auto eq = item.find('=');
    out.emplace_back(decode(item.substr(0, eq)),
                     eq == std::string_view::npos ? "" : decode(item.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return out;
}

// Returns the first value for the name and ignores later repeats. An empty value still counts as
// present; only an absent name gives nullopt.
std::optional<std::string> first(const std::vector<std::pair<std::string, std::string>>& fields,
                                 const std::string& name) {
  for (const auto& [k, v] : fields) {
    if (k == name) return v;
  }
  return std::nullopt;
}

// Matches a confirmation entry by id. The three-argument overload also requires the nonce to
// match.
bool names(const json& entry, const std::string& id) {
  return entry.is_object() && entry.contains("id") && entry["id"] == id;
}

bool names(const json& entry, const std::string& id, const std::string& nonce) {
  return names(entry, id) && entry.contains("nonce") && entry["nonce"] == nonce;
}

}  // namespace

// ------------------------------------------------------------------ inventory

json FakeSteam::make_descriptions(int descriptions) {
  // Index d fixes every field. Weapon and exterior cycle with d mod 5, classid is 5000000+d,
  // instanceid is "0" when d mod 3 is 0, and d mod 7 of 0 makes the item untradable. d=7 gives
  // classid 5000007, instanceid 188530146, "AWP | Fake Skin 7 (Field-Tested)", and untradable.
  static constexpr const char* weapons[] = {"AK-47", "M4A4", "AWP", "Glock-18", "USP-S"};
  static constexpr const char* exteriors[] = {"Factory New", "Minimal Wear", "Field-Tested",
                                              "Well-Worn", "Battle-Scarred"};
  json out = json::array();
  for (int d = 0; d < descriptions; ++d) {
    const std::string name = fmt::format("{} | Fake Skin {}", weapons[d % 5], d);
    const std::string hash = fmt::format("{} ({})", name, exteriors[d % 5]);
    out.push_back({
        {"appid", 730},
        {"classid", std::to_string(5000000 + d)},
        {"instanceid", d % 3 == 0 ? "0" : std::to_string(188530139 + d)},
        {"currency", 0},
        {"background_color", ""},
        {"icon_url", fmt::format("-9a81dlWLwJ2UUGcVs_nsVtzdOEdtWwKGZZLQHTxDZ7I56KU0Zwwo4NUX4o"
                                 "FJZEHLbXH5ApeO4YmlhxYQknCRvCo04DEVlxkKgpot7HxfDhjxszJemkV09-"
                                 "5lpKKqPrxN7LEmyVQ7MEpiLuSrYmnjQO3-{}",
                                 d)},
        {"descriptions",
         {{{"type", "html"}, {"value", fmt::format("Exterior: {}", exteriors[d % 5])}},
          {{"type", "html"}, {"value", " "}},
          {{"type", "html"},
           {"value", "A fake finish for tests, painted in shades nobody has seen."},
           {"color", "9da1a9"}}}},
        {"tradable", d % 7 == 0 ? 0 : 1},
        {"actions",
         {{{"link",
            "steam://rungame/730/76561202255233023/+csgo_econ_action_preview%20S%owner_"
            "steamid%A%assetid%D1234567890"},
           {"name", "Inspect in Game..."}}}},
        {"name", name},
        {"name_color", "D2D2D2"},
        {"type", "Mil-Spec Grade Rifle"},
        {"market_name", hash},
        {"market_hash_name", hash},
        {"commodity", 0},
        {"market_tradable_restriction", 7},
        {"marketable", 1},
        {"tags",
         {{{"category", "Type"},
           {"internal_name", "CSGO_Type_Rifle"},
           {"localized_tag_name", "Rifle"}},
          {{"category", "Weapon"},
           {"internal_name", "weapon_ak47"},
           {"localized_tag_name", weapons[d % 5]}},
          {{"category", "Exterior"},
           {"internal_name", "WearCategory2"},
           {"localized_tag_name", exteriors[d % 5]}}}},
    });
  }
  return out;
}

json FakeSteam::make_assets(int assets, int descriptions) {
  json out = json::array();
  for (int a = 0; a < assets; ++a) {
    // Asset a uses description a mod descriptions, with the same id rules as make_descriptions, so
    // the two lists pair up. descriptions must be at least 1. Asset ids start at 30000000001.
    const int d = a % descriptions;
    out.push_back({{"appid", 730},
                   {"contextid", "2"},
                   {"assetid", std::to_string(30000000001LL + a)},
                   {"classid", std::to_string(5000000 + d)},
                   {"instanceid", d % 3 == 0 ? "0" : std::to_string(188530139 + d)},
                   {"amount", "1"}});
  }
  return out;
}

// Replaces the tradable inventory wholesale. Inventory pages send only the descriptions that match
// a listed asset.
void FakeSteam::set_inventory(json assets, json descriptions) {
  std::lock_guard lock(mu_);
  assets_ = std::move(assets);
  descriptions_ = std::move(descriptions);
}

// Assets set here get no release deadline, so release_protected never moves them.
void FakeSteam::set_protected_inventory(json assets, json descriptions) {
  std::lock_guard lock(mu_);
  protected_assets_ = std::move(assets);
  protected_descriptions_ = std::move(descriptions);
}

// Limits the assets per inventory page, together with the request's count.
void FakeSteam::set_page_cap(int cap) {
  std::lock_guard lock(mu_);
  page_cap_ = cap;
}

// Offer routes are tried first. Otherwise only GET /inventory/<steamid>/730/2 (tradable) and
// /730/16 (protected) are served, and everything else gets 404.
Reply FakeSteam::community_route(const RecordedRequest& r) {
  if (auto reply = offer_route(r)) return *reply;
  const std::string prefix = "/inventory/";
  if (r.method == "GET" && r.path.starts_with(prefix)) {
    std::string rest = r.path.substr(prefix.size());
    auto slash = rest.find('/');
    if (slash != std::string::npos && rest.substr(slash) == "/730/2") {
      return inventory(r, rest.substr(0, slash), false);
    }
    if (slash != std::string::npos && rest.substr(slash) == "/730/16") {
      return inventory(r, rest.substr(0, slash), true);
    }
  }
  return Reply::json({{"error", "no route"}}, 404);
}

Reply FakeSteam::inventory(const RecordedRequest& r, const std::string& steam_id,
                           bool trade_protected) {
  std::lock_guard lock(mu_);
  // Due protected items are released before either inventory is read, so every page reflects
  // deadlines that have passed.
  release_protected();
  const json& assets = trade_protected ? protected_assets_ : assets_;
  const json& descriptions = trade_protected ? protected_descriptions_ : descriptions_;
  // A private inventory: only its owner, logged in, sees it.
  if (steam_id != account_.steam_id || !logged_in(r, "127.0.0.1")) {
    return Reply::json(nullptr, 403);
  }
  // count must be an integer from 1 to 5000 and l must be english; otherwise the reply is 400.
  const auto count = utils::int_from_text(r.param("count").value_or(""));
  if (r.param("l") != "english" || !count || *count < 1 || *count > 5000) {
    return Reply::json(nullptr, 400);
  }
  size_t start = 0;
  // start_assetid resumes right after that asset. An id that is not in the list gives 400.
  if (auto from = r.param("start_assetid")) {
    auto it = std::find_if(assets.begin(), assets.end(),
                           [&](const json& a) { return a["assetid"] == *from; });
    if (it == assets.end()) return Reply::json(nullptr, 400);
    start = static_cast<size_t>(it - assets.begin()) + 1;
  }
  // Page size is the smallest of count, page_cap_ and the assets left. With 10 assets, count 4 and
  // cap 3, the first page holds assets 0 to 2 and last_assetid is asset 2's id; passing that id
  // back starts the next page at asset 3.
  const size_t take = std::min(
      std::min(static_cast<size_t>(*count), static_cast<size_t>(page_cap_)), assets.size() - start);
  json page_assets = json::array();
  std::set<std::string> classes;
  for (size_t i = start; i < start + take; ++i) {
    page_assets.push_back(assets[i]);
    classes.insert(assets[i]["classid"].get<std::string>() + "_" +
                   assets[i]["instanceid"].get<std::string>());
  }
  json page_descriptions = json::array();
  for (const auto& d : descriptions) {
    if (classes.contains(d["classid"].get<std::string>() + "_" +
                         d["instanceid"].get<std::string>())) {
      page_descriptions.push_back(d);
    }
  }
  // total_inventory_count counts the whole list, not just the page.
  json answer = {{"total_inventory_count", assets.size()}, {"success", 1}, {"rwgrsn", -2}};
  // An empty page leaves out both arrays instead of sending empty ones.
  if (!page_assets.empty()) {
    answer["assets"] = page_assets;
    answer["descriptions"] = page_descriptions;
  }
  if (start + take < assets.size()) {
    answer["more_items"] = 1;
    answer["last_assetid"] = assets[start + take - 1]["assetid"];
  }
  return Reply::json(answer);
}

// ------------------------------------------------------------------ trade offers

void FakeSteam::add_partner(std::string account_id, std::string token) {
  // Maps an account id to the token that send_offer requires. Calling again for the same account
  // replaces the token.
  std::lock_guard lock(mu_);
  partners_[std::move(account_id)] = std::move(token);
}

// The first failed check logs its reason and returns 500 with the error text. A valid offer is
// stored with its document and gets a waiting mobile confirmation. Our inventory is unchanged
// until partner_accepts.
Reply FakeSteam::send_offer(const RecordedRequest& r) {
  const std::string community = community_.base_url();
  auto f = [&](const char* name) {
    auto it = r.form.find(name);
    return it == r.form.end() ? std::string() : it->second;
  };
  std::lock_guard lock(mu_);
  auto refuse = [&](const std::string& why) {
    mutations_.push_back("refused offer: " + why);
    return Reply::json({{"strError", "There was an error sending your trade offer. (15)"}}, 500);
  };
  if (!logged_in(r, "127.0.0.1")) return refuse("not logged in");
  const auto cookies_sessionid = [&] {
    const std::string header = r.header("cookie").value_or("");
    auto pos = header.find("sessionid=");
    if (pos == std::string_view::npos) return std::string();
    auto value = header.substr(pos + 10);
    return std::string(value.substr(0, value.find(';')));
  }();
  // The form's sessionid, the cookie's and the one we issued must all match.
  if (f("sessionid") != cookies_sessionid || cookies_sessionid != community_sessionid_) {
    return refuse("sessionid");
  }
  // The origin must equal the community base exactly, while the referer only has to begin with its
  // new-offer page.
  if (r.header("origin") != community ||
      !r.header("referer").value_or("").starts_with(community + "/tradeoffer/new")) {
    return refuse("headers");
  }
  if (f("serverid") != "1" || r.form.count("captcha") == 0) {
    return refuse("form");
  }
  std::string partner_account;
  // The partner field is a steam id, matched by converting each registered account id. An
  // unregistered partner is refused before any token check.
  for (const auto& [account, token] : partners_) {
    if (community::account_id_to_steam_id(account) == f("partner")) partner_account = account;
  }
  if (partner_account.empty()) return refuse("unknown partner");
  const auto params = utils::parse_json(f("trade_offer_create_params"));
  if (!params ||
      utils::json_get(*params, "trade_offer_access_token") != partners_[partner_account]) {
    return refuse("token");
  }
  const auto doc = utils::parse_json(f("json_tradeoffer"));
  if (!doc || utils::json_get(*doc, "newversion") != true ||
      utils::json_get(*doc, "version") != 4) {
    return refuse("document");
  }
  for (const char* side : {"me", "them"}) {
    const auto& s = utils::json_get(*doc, side);
    // Each side must have exactly three keys: an assets array, an empty currency array and ready
    // set to false.
    if (!s.is_object() || s.size() != 3 || !s["assets"].is_array() ||
        s["currency"] != json::array() || s["ready"] != false) {
      return refuse("document side");
    }
    for (const auto& a : s["assets"]) {
      // Each asset needs exactly four keys: appid, contextid, amount and a string assetid.
      if (!a.is_object() || a.size() != 4 || !a.contains("appid") || !a.contains("contextid") ||
          !a.contains("amount") || !a["assetid"].is_string()) {
        return refuse("document asset");
      }
      // Our side may offer only assets in the tradable inventory. The partner's side is not
      // checked against any inventory.
      if (std::string(side) == "me" &&
          std::none_of(assets_.begin(), assets_.end(),
                       [&](const json& own) { return own["assetid"] == a["assetid"]; })) {
        return refuse("not my item");
      }
    }
  }
  Offer offer{std::to_string(6000000000LL + static_cast<long long>(offers_.size()) + 1),
              f("partner"), f("tradeoffermessage"), *doc};
  offers_.push_back(offer);
  mutations_.push_back("offer " + offer.id);
  // The confirmation id is 13000000000 plus the new list length, which is the offer's index plus
  // one; partner_accepts finds the confirmation that way. The nonce is 9000000000000000000 plus
  // the same length.
  confirmations_.push_back(
      confirmation_entry(2, std::to_string(13000000000LL + static_cast<long long>(offers_.size())),
                         fmt::format("{}", 9000000000000000000ULL + offers_.size()), offer.id));
  return mutated(Reply::json({{"tradeofferid", offer.id},
                              {"needs_mobile_confirmation", true},
                              {"needs_email_confirmation", false},
                              {"email_domain", ""}}));
}

// ------------------------------------------------------------------ confirmations

json FakeSteam::confirmation_entry(int type, std::string id, std::string nonce,
                                   std::string creator_id) {
  // Type 2 is labelled a trade offer and any other type a market listing. The remaining fields are
  // fixed.
  return {{"type", type},
          {"type_name", type == 2 ? "Trade Offer" : "Market Listing"},
          {"id", std::move(id)},
          {"creator_id", std::move(creator_id)},
          {"nonce", std::move(nonce)},
          {"creation_time", 1800000000},
          {"cancel", "Cancel"},
          {"accept", type == 2 ? "Send Offer" : "Create Listing"},
          {"icon", "https://avatars.example/fake.jpg"},
          {"multi", false},
          {"headline", "FakePartner"},
          {"summary", {"You will give up your fake item"}},
          {"warn", nullptr}};
}

void FakeSteam::add_confirmation(json entry) {
  std::lock_guard lock(mu_);
  confirmations_.push_back(std::move(entry));
}

// Checks fields in the order p, a, m, tag, t, k and returns the name of the first one that fails,
// or an empty string when all pass. Callers log the name in signature_refusals_.
std::string FakeSteam::check_signature(
    const std::vector<std::pair<std::string, std::string>>& fields, const std::string& tag) const {
  const auto p = first(fields, "p");
  const auto a = first(fields, "a");
  const auto k = first(fields, "k");
  const auto t = first(fields, "t");
  // p must be the device id derived from our steam id, and a must be our steam id itself.
  if (!p || *p != community::generate_device_id(account_.steam_id)) return "p";
  if (!a || *a != account_.steam_id) return "a";
  if (first(fields, "m") != "react") return "m";
  if (first(fields, "tag") != tag) return "tag";
  const auto time = utils::int_from_text(t.value_or(""));
  const std::int64_t now = community::unix_seconds(clock_) + skew_;
  // t must lie within max(60, tolerance_) seconds of the clock shifted by skew_. With now 1000,
  // skew_ 0 and tolerance_ 0, 1060 passes and 1061 fails.
  if (!time || std::llabs(*time - now) > std::max<std::int64_t>(60, tolerance_)) return "t";
  // The expected key uses the client's own t, so a key made for a stale time fails on t before k
  // is compared.
  const auto want =
      community::generate_confirmation_key(utils::Secret(account_.identity_secret), tag, *time);
  if (!k || *k != want.reveal()) return "k";
  return "";
}

// Returns every waiting confirmation. Entries leave the list only when ajaxop or multiajaxop
// settles them.
Reply FakeSteam::getlist(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  if (!logged_in(r, "127.0.0.1")) return needauth();
  // A bad signature gets success false with a message, not an HTTP error status.
  if (auto bad = check_signature(r.query, "conf"); !bad.empty()) {
    signature_refusals_.push_back("getlist " + bad);
    return Reply::json({{"success", false}, {"message", "Invalid authenticator"}});
  }
  return Reply::json({{"success", true}, {"conf", confirmations_}});
}

// Settles one confirmation named by cid, with its nonce in ck. The signature tag is the op itself,
// so an allow signature cannot be used to cancel.
Reply FakeSteam::ajaxop(const RecordedRequest& r) {
  std::lock_guard lock(mu_);
  if (!logged_in(r, "127.0.0.1")) return needauth();
  const std::string op = r.param("op").value_or("");
  if (op != "allow" && op != "cancel") return Reply::json({{"success", false}});
  if (auto bad = check_signature(r.query, op); !bad.empty()) {
    signature_refusals_.push_back("ajaxop " + bad);
    mutations_.push_back("refused " + op);
    return Reply::json({{"success", false}});
  }
  auto it = std::find_if(confirmations_.begin(), confirmations_.end(), [&](const json& c) {
    return names(c, r.param("cid").value_or(""), r.param("ck").value_or(""));
  });
  if (it == confirmations_.end()) {
    mutations_.push_back("refused " + op);
    return Reply::json({{"success", false}});
  }
  // partner_accepts checks allowed ids before it lets an offer be accepted.
  const std::string id = (*it)["id"];
  (op == "allow" ? allowed_ : cancelled_).push_back(id);
  mutations_.push_back(op + " " + id);
  // Removing the entry makes a repeated allow for the same confirmation fail.
  confirmations_.erase(it);
  return mutated(Reply::json({{"success", true}}));
}

// Reads its fields from the form body, while getlist and ajaxop read the query. The body is parsed
// before the lock is taken.
Reply FakeSteam::multiajaxop(const RecordedRequest& r) {
  const auto fields = form_pairs(r.body);
  std::lock_guard lock(mu_);
  if (!logged_in(r, "127.0.0.1")) return needauth();
  const std::string op = first(fields, "op").value_or("");
  if (op != "allow" && op != "cancel") return Reply::json({{"success", false}});
  if (auto bad = check_signature(fields, op); !bad.empty()) {
    signature_refusals_.push_back("multiajaxop " + bad);
    mutations_.push_back("refused " + op);
    return Reply::json({{"success", false}});
  }
  // ck[] and cid[] are paired by position: the first ck goes with the first cid.
  std::vector<std::string> cks, cids;
  for (const auto& [k, v] : fields) {
    if (k == "ck[]") cks.push_back(v);
    if (k == "cid[]") cids.push_back(v);
  }
  // All or nothing, as one request: every pair must name a waiting confirmation.
  if (cks.empty() || cks.size() != cids.size()) return Reply::json({{"success", false}});
  for (size_t i = 0; i < cids.size(); ++i) {
    if (std::none_of(confirmations_.begin(), confirmations_.end(),
                     [&](const json& c) { return names(c, cids[i], cks[i]); })) {
      mutations_.push_back("refused " + op);
      return Reply::json({{"success", false}});
    }
  }
  for (const auto& id : cids) {
    (op == "allow" ? allowed_ : cancelled_).push_back(id);
    mutations_.push_back(op + " " + id);
    // Removes by id alone, since the nonces were already checked.
    std::erase_if(confirmations_, [&](const json& c) { return names(c, id); });
  }
  return mutated(Reply::json({{"success", true}}));
}

}  // namespace corvane::fakes
