#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/delivery_copies.h"
#include "bot/steam_inventory.h"
#include "config.h"
#include "core/database.h"
#include "platforms/registry.h"
#include "utils/notice.h"

namespace corvane::bot {

// Minutes added to a platform's delivery window before a purchase is given up.
inline constexpr int BUY_DELIVERY_GRACE = 15;
// A failed purchase older than this is not restored on a count of Steam copies alone: by then
// a copy of that name is far likelier to be one the user got elsewhere than our late delivery.
inline constexpr std::chrono::days STEAM_RESTORE_MAX_AGE{14};

// A purchase's `bought_at` as a time and as Unix seconds; (none, 0) when missing or unreadable.
struct PurchaseTime {
  std::optional<core::DateTime> time;
  long long unix_ts = 0;
};
PurchaseTime _delivery_since_ts(const std::optional<std::string>& bought_at);

// Stores the end of a trade's Steam trade hold from Unix seconds; nothing for a missing or zero
// value, or one no date can hold.
void _save_tradable(const core::Database& db, std::int64_t trade_id,
                    std::optional<long long> unix_seconds);

// Delivery tracking: decides once per cycle whether each pending purchase has arrived, has
// failed or is still on its way, and gives back to trading a failed purchase that arrived
// after all. Runs on the main thread; does nothing under DRY_RUN.
class DeliveryTracker {
 public:
  DeliveryTracker(const core::Database& db, const platforms::Platforms& platforms,
                  const config::Config& cfg, utils::ErrorNotice notice,
                  SteamInventoryViews& inventory);

  void _check_pending_deliveries();
  void _reconcile_failed_trades();
  // Right after a purchase is booked, before its delivery can be accepted: the copies of its
  // name the user already has, none of which can be the delivery. Nothing is stored when
  // Steam cannot be read: delivery then credits only a copy the platform named or one that
  // came after its first look.
  void record_assets_before(std::int64_t trade_id, const std::string& name);
  SteamInventoryViews& inventory() { return inventory_; }

 private:
  // Normalised name -> copies our books already account for.
  using NameCount = std::map<std::string, int, std::less<>>;
  // The Steam inventory by name, read at most once per pass.
  struct SteamView {
    bool read = false;
    std::optional<InventoryByName> by_name;
    std::optional<SteamCopies> copies;  // over by_name, when it was readable
  };

  void check_one(const core::TradeRow& trade, core::DateTime now, NameCount& explained,
                 SteamView& steam);
  // For a purchase without the copies of its purchase time on record: the copy its platform
  // named, or one that reached Steam after this tracker first looked; none while unclear.
  std::optional<std::string> copy_without_snapshot(const core::TradeAssets& trade,
                                                   const std::optional<std::string>& reported,
                                                   const SteamView& steam);
  // "unknown" for no adapter, an empty answer or an error.
  platforms::PurchaseStatus purchase_status(const core::TradeRow& trade, long long since);
  // Without a readable Steam inventory: the name in the buy platform's own inventory.
  bool in_platform_inventory(const core::TradeRow& trade, std::string_view name);
  void notify(std::string_view ctx_key, std::string_view body_key,
              const utils::NoticeValues& values);

  const core::Database& db_;
  const platforms::Platforms& platforms_;
  const config::Config& cfg_;
  utils::ErrorNotice notice_;
  SteamInventoryViews& inventory_;
  // Trade id -> the copies of its name at the first readable look, for purchases without a
  // snapshot: any of them may be the user's own. Main thread only.
  std::map<std::int64_t, std::vector<std::string>> first_look_;
};

}  // namespace corvane::bot
