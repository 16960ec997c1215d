#include <cmath>
#include <exception>

#include "bot/trader.h"
#include "platforms/platform_ops.h"
#include "utils/log.h"
#include "utils/numfmt.h"

namespace corvane::bot {

using utils::format_number;

void Trader::relist_on_best_platform(
    const std::map<std::string, std::map<std::string, double>>& sell_prices) {
  std::vector<core::ListingRow> rows;
  try {
    rows = db_.get_active_listings();
  } catch (const std::exception& e) {
    log::error("Ошибка чтения активных листингов: {}", e.what());
    return;
  }
  if (rows.empty()) return;
  log::info("Проверяю {} листингов на лучшую площадку...", rows.size());
  for (const auto& row : rows) {
    if (stop_ && stop_->stop_requested()) return;
    try {
      relist_one(row, sell_prices);
    } catch (const std::exception& e) {
      log::error("Ошибка переноса {}: {}", row.name, e.what());
    }
  }
}

void Trader::relist_one(const core::ListingRow& row,
                        const std::map<std::string, std::map<std::string, double>>& sell_prices) {
  // Off the storefront or gone from Steam: a buyer's deal may be running; the sale watch
  // settles it.
  if (row.off_market_since || row.missing_since) return;
  const std::string cur_platform = row.platform.value_or("");
  const double old_price = row.listed_price;
  const std::string key = config::normalize_name(row.name);
  // One bar for every platform, set by the listing's own net: the move goes to the best of
  // those that clear it, whatever order the platforms come in.
  const double bar = old_price * (1.0 - config::fee_of(cur_platform)) * RELIST_MARGIN;
  std::string best_platform = cur_platform;
  double best_net = 0.0;
  for (const auto& [platform, prices] : sell_prices) {
    // A move to a marketplace that cannot be reached would only withdraw the item.
    if (platform == cur_platform || !adapter(platform)) continue;
    auto it = prices.find(key);
    if (it == prices.end() || !std::isfinite(it->second) || !(it->second > 0)) continue;
    const double net = it->second * (1.0 - config::fee_of(platform));
    if (net > bar && net > best_net) {
      best_platform = platform;
      best_net = net;
    }
  }
  if (best_platform == cur_platform) return;
  const double new_price = core::round2(best_net / (1.0 - config::fee_of(best_platform)));
  const std::string asset_id = row.asset_id.value_or("");
  if (asset_id.empty()) return;  // it could not be listed anywhere else

  if (cfg_.DRY_RUN) {
    log::info("[DRY RUN] Переставил бы {} на {} за ${}", row.name, best_platform,
              format_number(new_price));
    return;
  }
  log::info("🔄 Перемещаю {}: {} → {}", row.name, cur_platform, best_platform);
  if (!platforms::cancel_listing(platforms_, platforms::ListingRef::from_row(row)).done()) {
    log::warning(
        "⚠️ {}: не удалось снять с {} — перенос отменён",
        row.name, cur_platform);
    return;
  }
  const auto moved = sell(row.trade_id, row.name, asset_id, new_price, best_platform, row.id);
  if (moved == SellResult::Listed) {
    telegram_.notify_relisted(row.name, cur_platform, best_platform, old_price, new_price);
    return;
  }
  if (moved == SellResult::Unknown) {
    // Maybe on sale on the new platform: going back to the old one could list it twice.
    book_unknown_listing(row.trade_id, row.name, asset_id, new_price, best_platform, row.id);
    return;
  }
  const auto back = sell(row.trade_id, row.name, asset_id, old_price, cur_platform, row.id);
  if (back == SellResult::Unknown) {
    book_unknown_listing(row.trade_id, row.name, asset_id, old_price, cur_platform, row.id);
    return;
  }
  if (back == SellResult::Listed) {
    log::warning(
        "↩️ {}: перенос на {} не удался — возвращён на {}",
        row.name, best_platform, cur_platform);
    return;
  }
  db_.remove_listing(row.id);
  log::error("❌ {}: снят с {}, выставить заново не удалось — будет довыставлен housekeeping'ом",
             row.name, cur_platform);
  const utils::NotifyValues values{
      {"name", row.name}, {"old_platform", cur_platform}, {"new_platform", best_platform}};
  telegram_.notify_error(tr("ctx_relist_failed", values), tr("body_relist_failed", values));
}

}  // namespace corvane::bot
