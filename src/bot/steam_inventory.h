#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "community/client.h"

namespace corvane::bot {

// Normalised market name -> distinct Steam asset ids of that name, in Steam's order.
using InventoryByName = std::unordered_map<std::string, std::vector<std::string>>;

// The canonical form every name comparison between marketplaces, books and Steam uses.
std::string _normalize_name(std::string_view name);

// Two views of the user's CS2 inventory, shared by delivery tracking and selling. One read of
// Steam's inventory sometimes leaves items out, so each view merges several reads; each read
// takes the tradable context (2) and the trade-protected one (16). Null means
// "not readable": no client, every read empty, or any error. These views never send anything
// that changes state, so they also work under DRY_RUN.
class SteamInventoryViews {
 public:
  using ClientSource = std::function<std::shared_ptr<community::SteamClient>()>;
  explicit SteamInventoryViews(ClientSource client);

  std::optional<InventoryByName> _get_steam_inventory_by_name(int attempts = 2);
  std::optional<std::set<std::string>> _get_steam_asset_ids(int attempts = 2);

 private:
  // The merged reads, or null; `reads` is at least one.
  std::optional<community::Inventory> read(int reads);

  ClientSource client_;
};

}  // namespace corvane::bot
