#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bot/steam_inventory.h"
#include "community/client.h"
#include "config.h"
#include "core/database.h"
#include "platforms/registry.h"
#include "utils/clock.h"
#include "utils/settings.h"
#include "utils/telegram.h"

namespace corvane::bot {

class Trader;

// Minutes added to a platform's delivery window before a deal off the storefront counts as
// fallen through.
inline constexpr int DELIVERY_BUFFER_MIN = 5;

// The selling pipeline: lists delivered items once their hold ends, notices sales and books
// them, relists deals that fell through. Runs on the main thread.
class SellingPipeline {
 public:
  // Market hash name -> lowest sell price (USD) on one platform.
  using PriceMap = std::unordered_map<std::string, double>;

  struct Deps {
    core::Database& db;
    const platforms::Platforms& platforms;
    const config::Config& cfg;  // FEES, DELIVERY_WINDOWS and DRY_RUN
    const utils::Settings& settings;
    // The current sell platforms, in order; the list may change while the bot runs.
    std::function<std::vector<std::string>()> sell_platforms;
    Trader& trader;
    std::function<PriceMap(const std::string&)> load_platform_prices;
    utils::Telegram& telegram;
    const utils::Clock& clock;
    utils::Sleeper& sleeper;
    SteamInventoryViews& inventory;
    // For the manual listing of the whole inventory; may give null (no Steam client).
    std::function<std::shared_ptr<community::SteamClient>()> steam_client;
    utils::StopFlag* stop = nullptr;  // cuts the pauses short
  };

  explicit SellingPipeline(Deps deps);

  // Platform and price (2 decimals) with the best net after the fee; (null, 0) when no sell
  // platform offers the name. Equal nets keep the earlier platform.
  std::pair<std::optional<std::string>, double> _pick_best_sell(const std::string& name);
  void _sell_bought_items();
  void _check_sold_listings();
  void _manage_stale_listings();
  void relist_check();
  // A report of listings the books and the platforms disagree on; changes nothing.
  void _daily_reconcile();
  // By hand only: lists every Steam item without a listing row.
  void check_and_sell_inventory();

 private:
  platforms::MarketplaceAdapter* adapter(const std::optional<std::string>& platform) const;
  bool pause(std::chrono::milliseconds d);
  // The platform's active sale items by asset id, read once per pass; null: not readable.
  using SellingCache = std::map<std::string, std::optional<std::set<std::string>>>;
  const std::optional<std::set<std::string>>& selling_ids(const std::string& platform,
                                                          SellingCache& cache);
  void check_gone(const core::ListingRow& row, const std::string& asset_id);
  void check_in_steam(const core::ListingRow& row, const std::string& asset_id,
                      SellingCache& cache);
  void relist_broken(const core::ListingRow& row, const std::string& status, double minutes);

  Deps d_;
};

}  // namespace corvane::bot
