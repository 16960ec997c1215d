#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bot/steam_inventory.h"
#include "core/database.h"

namespace corvane::bot {

// Which Steam copy each open trade of ours holds. Copies of one name differ (float, pattern,
// stickers): a trade is credited only with a copy the books can explain, never with one the
// user already had when it was bought.
class SteamCopies {
 public:
  // Reads the open trades and the live listings. A bought, unlisted trade whose stored copy
  // left Steam while an unheld copy of its name appeared is moved to that copy: Steam gives an
  // item a new asset id when its trade protection ends.
  SteamCopies(const core::Database& db, const InventoryByName& steam);

  const std::vector<core::TradeAssets>& trades() const { return trades_; }
  const core::TradeAssets* trade(std::int64_t id) const;
  bool in_steam(const std::string& asset_id) const { return in_steam_.contains(asset_id); }
  // An asset some trade or listing of ours already holds.
  bool held(const std::string& asset_id) const { return held_.contains(asset_id); }
  void hold(const std::string& asset_id) { held_.insert(asset_id); }

  // The first copy of the trade's name that no trade or listing holds and that was not in
  // Steam when the trade was bought (when that is known).
  std::optional<std::string> fresh_copy(const core::TradeAssets& trade) const;
  // The copy an unlisted bought trade sells: its own when Steam still shows it, else a fresh
  // one; held from then on. Nothing when Steam shows none the trade can claim.
  std::optional<std::string> take_for_sale(const core::TradeAssets& trade);

  // Bought, never-listed trades whose stored copy is gone from both contexts with nothing to
  // follow: the purchase was reversed, or the item left by hand.
  const std::vector<core::TradeAssets>& vanished() const { return vanished_; }

 private:
  const InventoryByName& steam_;
  std::set<std::string> in_steam_;
  std::set<std::string> held_;
  std::vector<core::TradeAssets> trades_;
  std::vector<core::TradeAssets> vanished_;
};

}  // namespace corvane::bot
