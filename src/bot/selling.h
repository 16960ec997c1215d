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

#include "bot/delivery_copies.h"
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
// A sale booked without its platform's word is undone when the item is back in Steam within
// this time: the buyer's side of a trade can be reversed for as long.
inline constexpr std::chrono::days SALE_REVERSAL_PERIOD{7};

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
  void check_gone(const core::ListingRow& row, const std::string& asset_id, SellingCache& cache);
  void check_in_steam(const core::ListingRow& row, const std::string& asset_id,
                      SellingCache& cache);
  void relist_broken(const core::ListingRow& row, const std::string& status, double minutes);
  // Bought trades whose item left Steam before it was listed become failed, and the user hears.
  void settle_vanished(const SteamCopies& copies);
  void undo_sale(const core::UnconfirmedSale& sale);
  // A listing attempt that did not end in a booked row may still have gone live.
  enum class Settled { Booked, NotListed, Unknown };
  // Platform -> its own live listings, read once per pass; null: not readable.
  using LiveCache = std::map<std::string, std::optional<std::vector<platforms::OwnListing>>>;
  Settled settle_unknown_listing(std::int64_t trade_id, const std::string& name,
                                 const std::string& asset_id, const std::string& platform,
                                 double price, LiveCache& live);
  // The platform's own listings, read once per pass; null when they cannot be read.
  const std::vector<platforms::OwnListing>* own_listings(const std::string& platform,
                                                         LiveCache& live);
  // Whether the trade hold our books know of has passed.
  bool books_hold_over(std::int64_t trade_id) const;

  Deps d_;
  std::set<std::int64_t> vanished_once_;  // gone in the last pass; main thread only
  std::set<std::string> seen_in_steam_;   // asset ids of our trades Steam has shown
};

}  // namespace corvane::bot
