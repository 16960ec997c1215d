#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::config {
struct Config;
}

namespace corvane::community {

// The four Steam base addresses, without a trailing "/".
struct SteamUrl {
  std::string API;
  std::string COMMUNITY;
  std::string STORE;
  std::string LOGIN;

  static SteamUrl from_config(const config::Config& cfg);
};

struct IAuthenticationServiceEndpoint {
  explicit IAuthenticationServiceEndpoint(const SteamUrl& urls);
  std::string SERVICE;
  std::string GetPasswordRSAPublicKey;
  std::string BeginAuthSessionViaCredentials;
  std::string UpdateAuthSessionWithSteamGuardCode;
  std::string PollAuthSessionStatus;
};

namespace ConfirmationTag {
inline constexpr std::string_view CONF = "conf";
inline constexpr std::string_view DETAILS = "details";
inline constexpr std::string_view ALLOW = "allow";
inline constexpr std::string_view CANCEL = "cancel";
}  // namespace ConfirmationTag

enum class ConfirmationType {
  // A kind we do not know, or an entry we could not read whole: left alone.
  UNKNOWN = 0,
  TRADE = 2,
  CREATE_LISTING = 3,
  CHANGE_PHONE_NUMBER = 5,
  CONFIRM = 6,
  REGISTER_API_KEY = 9,
  PURCHASE = 12,
};
std::string_view type_member_name(ConfirmationType type);

struct Confirmation {
  ConfirmationType type = ConfirmationType::UNKNOWN;
  std::string type_name;
  std::string id;          // sent as cid
  std::string creator_id;  // for a trade, the trade offer id
  std::string nonce;       // sent as ck
  nlohmann::json creation_time;
  std::string cancel;
  std::string accept;
  std::string icon;
  bool multi = false;
  std::string headline;
  std::vector<std::string> summary;
  nlohmann::json warn;
  // The Steam type number as sent (also for UNKNOWN), when it was a number.
  std::optional<long long> raw_type;

  std::string to_string() const;
};

struct WalletInfo {
  nlohmann::json currency;  // Steam's currency number, as sent
  nlohmann::json country;
  nlohmann::json state;
  nlohmann::json fee;
  long long fee_minimum = 0;
  double fee_percent = 0;
  double publisher_fee_percent_default = 0;
  long long market_minimum = 0;
  long long currency_increment = 0;
  long long fee_base = 0;
  double balance = 0;  // dollars (cents / 100, 2 decimals)
  double delayed_balance = 0;
  double max_balance = 0;
  double trade_max_balance = 0;

  std::string to_string() const;
};

// One item of an inventory: Steam's description of its class merged with the asset.
struct InventoryItem {
  std::string id;  // the asset id
  std::string contextid;
  std::string amount;
  long long appid = 0;
  std::string classid;
  std::string instanceid;
  std::string market_hash_name;
  std::string market_name;
  std::string name;
  std::string type;
  bool tradable = false;
  bool marketable = false;
  // The whole description object as Steam sent it, shared by the items of one class.
  std::shared_ptr<const std::string> description_json;

  nlohmann::json description() const;
};

// Items in order of first sight; an id seen again replaces its item in place.
class Inventory {
 public:
  void put(InventoryItem item);
  void merge(Inventory&& other);
  const InventoryItem* find(std::string_view id) const;
  const std::vector<InventoryItem>& items() const { return items_; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  long long total_inventory_count = 0;

 private:
  std::vector<InventoryItem> items_;
  std::unordered_map<std::string, size_t> index_;
};

struct InventoryPage {
  Inventory assets;
  std::optional<long long> more_items;
  std::optional<std::string> last_asset_id;
  long long total_inventory_count = 0;
};

// One entry of a trade offer side; the values keep the types the caller gave them.
struct OfferAsset {
  std::string assetid;
  nlohmann::json appid;
  nlohmann::json contextid;
  nlohmann::json amount;

  static OfferAsset from_item(const InventoryItem& item);
};

}  // namespace corvane::community
