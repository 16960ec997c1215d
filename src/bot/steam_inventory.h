#pragma once

#include <functional>
#include <memory>
#include <mutex>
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

// The by-name view of items already read.
InventoryByName inventory_by_name(const community::Inventory& inventory);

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
  // The merged items themselves (with Steam's tradable flag), or null as above.
  std::optional<community::Inventory> _get_steam_items(int attempts = 2, bool fresh = false) {
    return read(attempts, !fresh);
  }
  // The by-name view from reads made now, never from a pass's shared read.
  std::optional<InventoryByName> fresh_inventory_by_name(int attempts = 2);

  // Between these two the views share the first successful read: the steps of one cycle look
  // at the same moment of the inventory instead of reading 2,000 items four times. A new pass
  // starts from a new read.
  void begin_pass();
  void end_pass();

 private:
  // The merged reads, or null; `reads` is at least one.
  std::optional<community::Inventory> read(int reads, bool may_share = true);
  std::optional<community::Inventory> read_now(int reads);

  ClientSource client_;
  std::mutex mu_;  // the pass's shared read: the purchase path reads from another thread
  bool sharing_ = false;
  std::optional<community::Inventory> shared_;
};

}  // namespace corvane::bot
