/*
 * Builds the Steam base addresses and auth service endpoints from configuration, and gives
 * confirmations and wallets their display text. An inventory is kept as a vector in first-seen
 * order plus a map from asset id to vector slot. Inventory::put is the only writer of both, so
 * each index entry points at the item with that id. merge moves another inventory's items through
 * put and leaves the other empty.
 */
#include "community/models.h"

#include <fmt/format.h>

#include "config.h"
#include "utils/numfmt.h"
#include "utils/text.h"

namespace corvane::community {

SteamUrl SteamUrl::from_config(const config::Config& cfg) {
  // Trailing slashes are cut so endpoint paths can be appended after a single "/".
  return SteamUrl{utils::without_trailing_slashes(cfg.STEAM_API_URL),
                  utils::without_trailing_slashes(cfg.STEAM_COMMUNITY_URL),
                  utils::without_trailing_slashes(cfg.STEAM_STORE_URL),
                  utils::without_trailing_slashes(cfg.STEAM_LOGIN_URL)};
}

// SERVICE is declared first in the struct, so it is initialised before the members built from it
// below.
IAuthenticationServiceEndpoint::IAuthenticationServiceEndpoint(const SteamUrl& urls)
    : SERVICE(urls.API + "/IAuthenticationService"),
      GetPasswordRSAPublicKey(SERVICE + "/GetPasswordRSAPublicKey/v1"),
      BeginAuthSessionViaCredentials(SERVICE + "/BeginAuthSessionViaCredentials/v1"),
      UpdateAuthSessionWithSteamGuardCode(SERVICE + "/UpdateAuthSessionWithSteamGuardCode/v1"),
      PollAuthSessionStatus(SERVICE + "/PollAuthSessionStatus/v1") {}

std::string_view type_member_name(ConfirmationType type) {
  switch (type) {
    case ConfirmationType::TRADE:
      return "TRADE";
    case ConfirmationType::CREATE_LISTING:
      return "CREATE_LISTING";
    case ConfirmationType::CHANGE_PHONE_NUMBER:
      return "CHANGE_PHONE_NUMBER";
    case ConfirmationType::CONFIRM:
      return "CONFIRM";
    case ConfirmationType::REGISTER_API_KEY:
      return "REGISTER_API_KEY";
    case ConfirmationType::PURCHASE:
      return "PURCHASE";
    case ConfirmationType::UNKNOWN:
      break;
  }
  return "UNKNOWN";
}

std::string Confirmation::to_string() const {
  // The first summary line is used; without one, the headline; without either, text such as
  // "Unknown TRADE".
  if (summary.empty() || summary.front().empty()) {
    if (!headline.empty()) return headline;
    return fmt::format("Unknown {}", type_member_name(type));
  }
  return "Confirmation: " + summary.front();
}

std::string WalletInfo::to_string() const {
  return "balance: " + utils::format_number(balance);
}

nlohmann::json InventoryItem::description() const {
  if (!description_json) return nlohmann::json::object();
  // Parsed again on each call; with exceptions off, bad JSON gives an empty object instead of
  // throwing.
  auto parsed = nlohmann::json::parse(*description_json, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json::object() : parsed;
}

void Inventory::put(InventoryItem item) {
  // A new id is mapped to the slot it is about to take; a known id keeps its old slot, so order
  // stays that of first sight.
  auto [it, inserted] = index_.try_emplace(item.id, items_.size());
  if (inserted) {
    items_.push_back(std::move(item));
  } else {
    items_[it->second] = std::move(item);
  }
}

void Inventory::merge(Inventory&& other) {
  for (auto& item : other.items_)
    put(std::move(item));
  // Cleared so the moved-from items are no longer reachable through other; its
  // total_inventory_count is neither merged nor reset.
  other.items_.clear();
  other.index_.clear();
}

const InventoryItem* Inventory::find(std::string_view id) const {
  auto it = index_.find(std::string(id));
  return it == index_.end() ? nullptr : &items_[it->second];
}

OfferAsset OfferAsset::from_item(const InventoryItem& item) {
  return OfferAsset{item.id, item.appid, item.contextid, item.amount};
}

}  // namespace corvane::community
