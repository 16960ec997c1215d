#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/models.h"
#include "fakes/fake_server.h"
#include "utils/clock.h"
#include "utils/text.h"

namespace corvane::fakes {

struct FakeSteamAccount {
  std::string username = "FakeTrader";
  std::string password = "fake-pässword-test";
  std::string shared_secret = "ZmFrZS1zaGFyZWQtc2VjcmV0LXRlc3Qh";
  std::string identity_secret = "ZmFrZS1pZGVudGl0eS1zZWNyZXQtdGVzdA==";
  std::string steam_id = "76561197960287930";
};

// Steam for one account, on four servers: the Web API (authentication service, QueryTime),
// the Community (home page, market page, inventory, trade offers, mobile confirmations),
// the Store and the login site. Community and API run on 127.0.0.1, the Store on
// "localhost", so the two cookie domains stay apart as they are on Steam.
//
// It is strict where Steam is: the password must decrypt (RSA, PKCS#1 v1.5, its own key
// pair) to the account's; the Steam Guard code must be the one of Steam's clock (the given
// clock plus a skew); finalize wants the refresh token and the Community sessionid; each
// transfer sets its domain's own steamLoginSecure; pages and JSON answers need a live
// login cookie; an offer needs the sessionid form field equal to the cookie, the partner's
// token and items the account owns; every confirmation request must carry p, a, k, t, tag
// that match the identity secret and Steam's clock. Refusals are answered as Steam answers
// them (x-eresult header, {"success":false}, needauth). Every state-changing request is
// recorded; the fake can carry one out and then lose its answer.
class FakeSteam {
 public:
  using Account = FakeSteamAccount;
  struct Key;  // the RSA key pair, shared by every fake of the process

  explicit FakeSteam(const utils::Clock& clock, Account account = Account());
  ~FakeSteam();

  community::SteamUrl urls() const;
  const Account& account() const { return account_; }
  FakeServer& api() { return api_; }
  FakeServer& community() { return community_; }
  FakeServer& store() { return store_; }
  FakeServer& login_site() { return login_; }

  // Steam's clock runs this many seconds ahead of the given one.
  void set_clock_skew(std::int64_t seconds);
  // How far a signed time or a Guard code may be from Steam's own (a minute, and the current
  // code only, by default). A world whose clock runs thousands of times faster than real time
  // needs more: a few real milliseconds of travel are minutes there.
  void set_time_tolerance(std::int64_t seconds);
  std::int64_t steam_time() const;
  // The RSA timestamp text the key answer carries (and begin must send back as is).
  static constexpr const char* RSA_TIMESTAMP = "0418380000000";

  // What the fake saw of the login.
  std::vector<std::string> decrypted_passwords() const;
  std::vector<std::string> codes_accepted() const;
  std::vector<std::string> codes_refused() const;
  std::string refresh_token() const;  // the one it issued last; empty before
  std::string community_sessionid() const;
  std::string login_secure(const std::string& host) const;  // per domain
  // Extra entries finalize lists in transfer_info (e.g. a host that is not configured).
  void add_transfer_address(std::string url);
  // Ends every login: pages look logged out, JSON calls answer needauth.
  void expire_sessions();

  // The inventory, in Steam's order; assets are served `page_cap` per page at most.
  void set_inventory(nlohmann::json assets, nlohmann::json descriptions);
  // Items received in a trade that can still be reversed: Steam keeps them in context 16,
  // which only their owner, logged in, sees. Empty unless a test puts items there.
  void set_protected_inventory(nlohmann::json assets, nlohmann::json descriptions);
  void set_page_cap(int cap);
  // CS2-like assets with `descriptions` distinct classes (ids from 30000000001 up).
  static nlohmann::json make_assets(int assets, int descriptions);
  static nlohmann::json make_descriptions(int descriptions);

  // A trade partner who accepts offers made with this token.
  void add_partner(std::string account_id, std::string token);
  struct Offer {
    std::string id;
    std::string partner;
    std::string message;
    nlohmann::json document;
  };
  std::vector<Offer> offers() const;

  // Confirmations that wait (entries as Steam lists them); an offer adds one of type 2.
  void add_confirmation(nlohmann::json entry);
  static nlohmann::json confirmation_entry(int type, std::string id, std::string nonce,
                                           std::string creator_id);
  std::vector<std::string> allowed() const;    // confirmation ids, in order
  std::vector<std::string> cancelled() const;  // confirmation ids, in order
  size_t waiting_confirmations() const;
  // Confirmation requests refused for a bad signature, and why.
  std::vector<std::string> signature_refusals() const;

  // Offers others send us, with the Web API (key checked) and the trade-offer page that list
  // them, and their acceptance. `give`: asset ids of ours the partner asks for; `receive`:
  // items ({classid, instanceid, market_hash_name}) that become ours, with new asset ids, when
  // the offer is accepted. An offer under trade protection is on the page only.
  void set_web_api_key(std::string key);
  std::string add_incoming_offer(std::string partner_account_id, std::vector<std::string> give,
                                 nlohmann::json receive, bool page_only = false);
  // Every incoming offer still active is cancelled by its sender.
  void cancel_incoming_offers();
  // 2 active, 3 accepted, 6 cancelled (by its sender); 0 for an unknown id.
  int offer_state(const std::string& offer_id) const;
  // When Steam carried out an incoming offer (its trade hold counts from then); nothing while
  // it is not accepted.
  std::optional<utils::TimePoint> offer_accepted_at(const std::string& offer_id) const;
  // The page's markup for one offer leaves out the block of our items (a layout we do not
  // know): nothing on the page then says what the offer takes.
  void hide_offer_items_on_page(const std::string& offer_id);
  // Asset ids in the inventory now (context 2).
  std::vector<std::string> inventory_asset_ids() const;
  // The market_hash_name of an asset in context 2; empty when it is not there.
  std::string asset_name(const std::string& asset_id) const;
  // Steam's trade protection: from now on an item received through an accepted offer sits in
  // context 16, not tradable, for `period`; when that ends it moves to context 2 under a NEW
  // asset id. Zero (the default): received items go straight to context 2.
  void set_trade_protection(std::chrono::seconds period);
  // Items ({classid, instanceid, market_hash_name}) arrive as an accepted offer brings them;
  // their new asset ids.
  std::vector<std::string> receive(const nlohmann::json& items);
  // Asset ids in context 16 now.
  std::vector<std::string> protected_asset_ids() const;
  // The sender reverses the trade while it is protected: the item leaves context 16. False
  // when it is not there.
  bool reverse_protected(const std::string& asset_id);

  // ---- the market (steam_fake_market.cpp). Prices are minor units of the wallet currency
  // (EUR, shown as "1.234,56€"); the market page shows `market_page_size` sell listings and
  // the render request pages through the rest.
  struct MarketListing {
    std::string listing_id;
    std::string asset_id;
    std::string hash_name;
    long long buyer_pays = 0;
    long long you_receive = 0;
    std::string listed_date = "12 Mar";  // as the page shows it
    bool to_confirm = false;             // waits for its mobile confirmation
    bool sold = false;                   // shown as "Sold!"
  };
  struct MarketBuyOrder {
    std::string order_id;
    std::string hash_name;
    int quantity = 1;
    long long price = 0;  // of one item
  };
  void add_sell_listing(MarketListing listing);
  void add_buy_order(MarketBuyOrder order);
  std::vector<MarketListing> sell_listings() const;
  std::vector<MarketBuyOrder> buy_orders() const;
  void set_market_page_size(int listings);
  // "1.234,56€"
  static std::string price_text(long long minor);
  // Entries as Steam sends them: ["Jul 02 2014 01: +0", 1.234, "12"].
  void set_price_history(std::string hash_name, nlohmann::json prices);
  // The whole answer for one item_nameid.
  void set_histogram(std::string item_nameid, nlohmann::json answer);
  // createbuyorder answers PENDING until the order's mobile confirmation is allowed.
  void set_buy_orders_need_confirmation(bool on);
  // The listing page of this item has no order data ("No one is selling").
  void set_no_sellers(std::string hash_name);
  // One market history event with its listing, purchase (null for listed and cancelled) and
  // asset (app 730, context 2); the newest is added last.
  void add_history(nlohmann::json event, nlohmann::json listing, nlohmann::json purchase,
                   nlohmann::json asset);

  // Every state-changing request in order: "offer <id>", "allow <cid>", "cancel <cid>",
  // "buyorder <id>", "sell <asset> <price>", "removelisting <id>", "cancelbuyorder <id>",
  // "accept <offer id>", "cancel offer <offer id>", "refused <what>".
  std::vector<std::string> mutations() const;
  // The next state-changing request is carried out, then answered with a 502 (or after
  // `delay`, which a client with a shorter time-out never sees).
  void lose_next_answer(std::chrono::milliseconds delay = std::chrono::milliseconds(0));

  // ---- the other side of a trade (steam_fake_partner.cpp)
  // The partner accepts an offer we sent, which Steam shows him only once its mobile
  // confirmation was allowed: the items we give leave the inventory. False when the offer is
  // not ours, still waits for its confirmation, or is no longer active.
  bool partner_accepts(const std::string& offer_id);
  // An item leaves the inventory through a marketplace's own trade. False when it is not there.
  bool take_asset(const std::string& asset_id);

 private:
  Reply rsa_key(const RecordedRequest& r);
  Reply begin_auth(const RecordedRequest& r);
  Reply update_code(const RecordedRequest& r);
  Reply poll(const RecordedRequest& r);
  Reply query_time(const RecordedRequest& r);
  Reply finalize(const RecordedRequest& r);
  Reply transfer(const RecordedRequest& r, const std::string& host);
  Reply home(const RecordedRequest& r);
  Reply market(const RecordedRequest& r);
  Reply community_route(const RecordedRequest& r);
  Reply inventory(const RecordedRequest& r, const std::string& steam_id, bool trade_protected);
  Reply send_offer(const RecordedRequest& r);
  Reply getlist(const RecordedRequest& r);
  Reply ajaxop(const RecordedRequest& r);
  Reply multiajaxop(const RecordedRequest& r);
  void register_offer_routes();
  std::optional<Reply> offer_route(const RecordedRequest& r);
  Reply web_api_offers(const RecordedRequest& r);
  Reply web_api_offer(const RecordedRequest& r);
  Reply offers_page(const RecordedRequest& r);
  Reply accept_offer(const RecordedRequest& r, const std::string& id);
  Reply cancel_offer(const RecordedRequest& r, const std::string& id);
  bool sessionid_ok(const RecordedRequest& r) const;  // under mu_
  void add_market_routes();
  std::string my_listings_html() const;  // under mu_
  Reply render_listings(const RecordedRequest& r);
  Reply listing_page(const RecordedRequest& r, const std::string& app, const std::string& name);
  Reply price_history(const RecordedRequest& r);
  Reply histogram(const RecordedRequest& r);
  Reply create_buy_order(const RecordedRequest& r);
  Reply sell_item(const RecordedRequest& r);
  Reply remove_listing(const RecordedRequest& r, const std::string& id);
  Reply cancel_buy_order(const RecordedRequest& r);
  Reply my_history(const RecordedRequest& r);

  bool logged_in(const RecordedRequest& r, const std::string& host) const;  // under mu_
  std::string check_signature(const std::vector<std::pair<std::string, std::string>>& fields,
                              const std::string& tag) const;  // under mu_; empty: good
  Reply mutated(Reply reply);                                 // under mu_
  std::string guard_code_now() const;

  const utils::Clock& clock_;
  Account account_;
  std::shared_ptr<Key> key_;
  FakeServer api_;
  FakeServer community_;
  FakeServer store_;
  FakeServer login_;

  mutable std::mutex mu_;
  std::int64_t skew_ = 0;
  std::int64_t tolerance_ = 0;  // beyond the defaults above
  std::vector<std::string> passwords_;
  std::vector<std::string> codes_ok_;
  std::vector<std::string> codes_bad_;
  bool code_accepted_ = false;
  std::string client_id_;
  std::string request_id_;
  std::string refresh_token_;
  std::set<std::string> sessionids_;
  std::string community_sessionid_;
  std::map<std::string, std::string> login_secure_;  // host -> value
  std::set<std::string> live_secure_;                // values that open a page
  std::vector<std::string> extra_transfers_;
  int serial_ = 0;
  nlohmann::json assets_ = nlohmann::json::array();
  nlohmann::json descriptions_ = nlohmann::json::array();
  nlohmann::json protected_assets_ = nlohmann::json::array();  // context 16
  nlohmann::json protected_descriptions_ = nlohmann::json::array();
  std::chrono::seconds protection_{0};
  std::map<std::string, std::int64_t> protected_until_;                  // asset id -> Unix seconds
  void release_protected();                                              // under mu_
  std::vector<std::string> receive_locked(const nlohmann::json& items);  // under mu_
  int page_cap_ = 2500;
  std::map<std::string, std::string> partners_;
  std::vector<Offer> offers_;
  std::vector<nlohmann::json> confirmations_;
  std::vector<std::string> allowed_;
  std::vector<std::string> cancelled_;
  std::vector<std::string> signature_refusals_;
  std::vector<std::string> mutations_;
  std::optional<std::chrono::milliseconds> lose_next_;
  struct Incoming {
    std::string id;
    std::string partner_account;
    std::vector<std::string> give;
    nlohmann::json receive;
    bool page_only = false;
    bool hidden_items = false;
    int state = 2;
    std::optional<utils::TimePoint> accepted_at;
  };
  std::string web_api_key_;
  std::vector<Incoming> incoming_;
  std::map<std::string, int> sent_states_;  // our sent offers that changed state
  std::vector<MarketListing> listings_;
  std::vector<MarketBuyOrder> buy_orders_;
  int market_page_size_ = 10;
  std::map<std::string, nlohmann::json> price_history_;
  std::map<std::string, nlohmann::json> histograms_;
  bool buy_orders_need_confirmation_ = false;
  std::map<std::string, MarketBuyOrder> pending_buy_orders_;  // confirmation id -> order
  std::set<std::string> no_sellers_;
  nlohmann::json history_events_ = nlohmann::json::array();  // newest first
  nlohmann::json history_listings_ = nlohmann::json::object();
  nlohmann::json history_purchases_ = nlohmann::json::object();
  nlohmann::json history_assets_ = nlohmann::json::object();
  long long market_serial_ = 0;
};

}  // namespace corvane::fakes
