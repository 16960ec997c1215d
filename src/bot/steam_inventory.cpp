/*
 * Reads the bot's Steam inventory for app 730 through a client source, merging contexts 2 and 16
 * on each read. It then turns the result into per-name asset-id lists or into a set of asset ids.
 * Between begin_pass and end_pass, reads that may share reuse the first successful merged
 * inventory of the pass, with a mutex guarding it. fresh_inventory_by_name always reads anew.
 */
#include "bot/steam_inventory.h"

#include <algorithm>
#include <exception>

#include "config.h"
#include "utils/log.h"

namespace corvane::bot {

std::string _normalize_name(std::string_view name) {
  return config::normalize_name(name);
}

SteamInventoryViews::SteamInventoryViews(ClientSource client) : client_(std::move(client)) {}

void SteamInventoryViews::begin_pass() {
  std::lock_guard lock(mu_);
  // Starting a pass drops any kept inventory, so the first sharing read within it fetches from
  // Steam.
  sharing_ = true;
  shared_.reset();
}

void SteamInventoryViews::end_pass() {
  std::lock_guard lock(mu_);
  sharing_ = false;
  shared_.reset();
}

std::optional<InventoryByName> SteamInventoryViews::fresh_inventory_by_name(int attempts) {
  auto inv = read(attempts, false);
  if (!inv) return std::nullopt;
  return inventory_by_name(*inv);
}

std::optional<community::Inventory> SteamInventoryViews::read(int reads, bool may_share) {
  if (may_share) {
    std::lock_guard lock(mu_);
    // Only the read itself runs unlocked, so two threads may both read while nothing is kept yet.
    if (sharing_ && shared_) return shared_;
  }
  auto merged = read_now(reads);
  if (may_share && merged) {
    std::lock_guard lock(mu_);
    // Only the first successful read of a pass is kept; a read that finishes later does not
    // replace it.
    if (sharing_ && !shared_) shared_ = merged;
  }
  return merged;
}

std::optional<community::Inventory> SteamInventoryViews::read_now(int reads) {
  try {
    auto client = client_ ? client_() : nullptr;
    if (!client) return std::nullopt;
    community::Inventory merged;
    bool any = false;
    // std::max makes a zero or negative count do one read.
    for (int i = 0; i < std::max(1, reads); ++i) {
      // Items received in a trade that can still be reversed wait in context 16 until the
      // protection ends; they are ours all the same, so a read covers both contexts.
      auto inv = client->get_my_inventory("730", "2");
      inv.merge(client->get_my_inventory("730", "16"));
      // Empty reads are skipped and non-empty ones are merged, so a later read can add items that
      // an earlier one missed.
      if (inv.empty()) continue;  // a short read: the next one may see the items
      any = true;
      merged.merge(std::move(inv));
    }
    // When every read is empty the result is nullopt, the same as a failed read.
    if (!any) return std::nullopt;
    return merged;
  } catch (const std::exception& e) {
    log::debug("Steam-инвентарь не прочитан: {}", e.what());
    return std::nullopt;
  }
}

std::optional<InventoryByName> SteamInventoryViews::_get_steam_inventory_by_name(int attempts) {
  auto inv = read(attempts);
  if (!inv) return std::nullopt;
  return inventory_by_name(*inv);
}

InventoryByName inventory_by_name(const community::Inventory& inventory) {
  InventoryByName by_name;
  for (const auto& item : inventory.items()) {
    // Normalizing lets different spellings of one name share an entry; a duplicate asset id from
    // merged reads is kept once, in first-seen order.
    auto name = _normalize_name(item.market_hash_name);
    if (name.empty()) continue;
    auto& ids = by_name[name];
    if (std::find(ids.begin(), ids.end(), item.id) == ids.end()) ids.push_back(item.id);
  }
  return by_name;
}

std::optional<std::set<std::string>> SteamInventoryViews::_get_steam_asset_ids(int attempts) {
  auto inv = read(attempts);
  if (!inv) return std::nullopt;
  std::set<std::string> ids;
  for (const auto& item : inv->items())
    ids.insert(item.id);
  return ids;
}

}  // namespace corvane::bot
