#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database.h"

// Readers of the books that only the desktop panel's listing actions need.
namespace corvane::core {

// An open trade found by the Steam copy it holds.
struct AssetTrade {
  std::int64_t id = 0;
  std::string name;
  std::optional<double> buy_price;
  std::optional<std::string> listed_on;  // the platform of a live row for it, if any
};

// The open trade (bought or pending) that holds the Steam asset, the newest if several do,
// and where a live row already lists the asset or that trade; none when no trade holds it.
std::optional<AssetTrade> open_trade_by_asset(const Database& db, std::string_view asset_id);

// Gives a live row of the asset on `platform` that no trade owns to the open trade holding the
// asset, so the bot sees that trade as listed. Nothing when no open trade holds it.
void link_listing_to_open_trade(const Database& db, std::string_view platform,
                                std::string_view asset_id);

}  // namespace corvane::core
