/*
 * Builds two sets of asset ids, those Steam shows and those our listings and trades already hold,
 * then moves each bought, unlisted trade whose copy left Steam onto an unheld copy of its name.
 * The order matters: held_ must already hold every listing and every trade copy still in Steam
 * before fresh_copy runs, or a moved trade could take a copy another trade owns. Each copy given
 * out is added to held_, so two trades never get the same one.
 */
#include "bot/delivery_copies.h"

#include <algorithm>

#include "utils/log.h"

namespace corvane::bot {

SteamCopies::SteamCopies(const core::Database& db, const InventoryByName& steam) : steam_(steam) {
  for (const auto& [name, ids] : steam)
    in_steam_.insert(ids.begin(), ids.end());
  for (const auto& row : db.get_active_listings()) {
    if (row.asset_id && !row.asset_id->empty()) held_.insert(*row.asset_id);
  }
  trades_ = db.get_open_trade_assets();
  for (const auto& t : trades_) {
    if (t.asset_id && in_steam(*t.asset_id)) held_.insert(*t.asset_id);
  }
  for (auto& t : trades_) {
    // Only a bought, unlisted trade with a stored id that Steam no longer shows is followed.
    if (t.status != "bought" || t.listed || !t.asset_id || in_steam(*t.asset_id)) continue;
    if (auto moved = fresh_copy(t)) {
      log::info("{}: asset id в Steam сменился ({} → {}) — сделка следует за предметом", t.name,
                *t.asset_id, *moved);
      db.replace_asset_id(t.id, *moved);
      t.asset_id = *moved;
      held_.insert(*moved);
    } else {
      // A copy goes here; trades_ keeps the trade with its old id.
      vanished_.push_back(t);
    }
  }
}

const core::TradeAssets* SteamCopies::trade(std::int64_t id) const {
  auto it = std::find_if(trades_.begin(), trades_.end(),
                         [&](const core::TradeAssets& t) { return t.id == id; });
  return it == trades_.end() ? nullptr : &*it;
}

std::optional<std::string> SteamCopies::fresh_copy(const core::TradeAssets& trade) const {
  auto it = steam_.find(_normalize_name(trade.name));
  if (it == steam_.end()) return std::nullopt;
  for (const auto& id : it->second) {
    if (held(id)) continue;
    if (trade.assets_before && std::find(trade.assets_before->begin(), trade.assets_before->end(),
                                         id) != trade.assets_before->end())
      continue;
    return id;
  }
  return std::nullopt;
}

std::optional<std::string> SteamCopies::take_for_sale(const core::TradeAssets& trade) {
  std::optional<std::string> copy;
  // A trade with a stored id that Steam no longer shows gets nothing; only a trade with no stored
  // id looks for a fresh copy.
  if (trade.asset_id && in_steam(*trade.asset_id)) {
    copy = trade.asset_id;
  } else if (!trade.asset_id) {
    copy = fresh_copy(trade);
  }
  if (copy) held_.insert(*copy);
  return copy;
}

}  // namespace corvane::bot
