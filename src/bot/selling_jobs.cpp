/*
 * Holds the selling jobs the scheduler runs daily and the one run by hand. Stale-listing and
 * best-platform checks pass straight to the Trader. A read-only check compares the booked active
 * listings with each sell platform's own listings and sends any difference to Telegram. A manual
 * pass lists Steam items that a bought trade of the bot accounts for. Both of the latter do
 * nothing in dry-run mode, wait between platforms or sales, and end early when pause returns true.
 */
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bot/selling.h"
#include "bot/trader.h"
#include "utils/log.h"
#include "utils/numfmt.h"

namespace corvane::bot {

using namespace std::chrono_literals;
using utils::format_number;

void SellingPipeline::_manage_stale_listings() {
  d_.trader.manage_stale_listings();
}

void SellingPipeline::relist_check() {
  log::info("📊 Ежедневная проверка листингов на лучшую площадку...");
  // Each platform's price list is copied into an ordered map keyed by platform for the Trader;
  // sell_platforms is asked anew on each call because the list may change while the bot runs.
  std::map<std::string, std::map<std::string, double>> prices;
  for (const auto& platform : d_.sell_platforms()) {
    auto loaded = d_.load_platform_prices(platform);
    prices[platform] = std::map<std::string, double>(loaded.begin(), loaded.end());
  }
  d_.trader.relist_on_best_platform(prices);
}

// ------------------------------------------------------------------ consistency report

void SellingPipeline::_daily_reconcile() {
  if (d_.cfg.DRY_RUN) return;
  std::map<std::string, std::set<std::string>> in_books;
  // Rows without a platform or asset id are left out, so they count as neither booked-only nor
  // platform-only.
  for (const auto& row : d_.db.get_active_listings()) {
    if (row.platform && row.asset_id && !row.asset_id->empty())
      in_books[*row.platform].insert(*row.asset_id);
  }

  std::vector<std::string> lines;
  for (const auto& platform : d_.sell_platforms()) {
    auto* market = adapter(platform);
    // A sell platform with no adapter is passed over without a report line.
    if (!market) continue;
    std::vector<platforms::OwnListing> live;
    try {
      live = market->get_my_listings();
      // An empty answer may be a failed read (the adapter hides it): then the shop must be
      // readable too, or every booked listing would be reported missing.
      if (live.empty() && !in_books[platform].empty() && !market->read_selling_items())
        throw std::runtime_error("листинги не прочитаны");
    } catch (const std::exception& e) {
      // A failed read skips only this platform, which then has no line in the report.
      log::debug("{}: сверка листингов пропущена: {}", platform, e.what());
      if (pause(500ms)) return;
      continue;
    }
    std::set<std::string> on_platform;
    for (const auto& l : live) {
      if (!l.asset_id.empty()) on_platform.insert(l.asset_id);
    }
    // in_books[platform] inserts an empty set for a platform with no booked rows, so booked is
    // always a valid reference.
    const auto& booked = in_books[platform];
    size_t only_books = 0;
    size_t only_platform = 0;
    // For example, booked {a, b} and on the platform {b, c} give one listing only in the books and
    // one only on the platform.
    for (const auto& id : booked)
      only_books += !on_platform.contains(id);
    for (const auto& id : on_platform)
      only_platform += !booked.contains(id);
    if (only_books)
      lines.push_back(fmt::format("{}: в БД, но нет на площадке — {} шт.", platform, only_books));
    if (only_platform)
      lines.push_back(
          fmt::format("{}: на площадке, но нет в БД — {} шт.", platform, only_platform));
    if (pause(500ms)) return;
  }

  if (lines.empty()) {
    log::info("🔎 Сверка листингов: БД и площадки совпадают");
    return;
  }
  std::string report = "🔎 Сверка листингов: есть расхождения";
  for (const auto& line : lines)
    report += "\n" + line;
  log::warning("{}", report);
  try {
    // A failed send is only logged at debug level, since the report was already logged as a
    // warning.
    d_.telegram._send(report);
  } catch (const std::exception& e) {
    log::debug("Отчёт сверки не отправлен: {}", e.what());
  }
}

// ------------------------------------------------------------------ the whole inventory

void SellingPipeline::check_and_sell_inventory() {
  if (d_.cfg.DRY_RUN) return;
  try {
    // The MarketCSGO list acts as a gate: when it is empty the pass ends, and a name it lacks is
    // skipped even if another platform prices it.
    const auto mc_prices = d_.load_platform_prices("marketcsgo");
    if (mc_prices.empty()) return;
    auto client = d_.steam_client ? d_.steam_client() : nullptr;
    if (!client) {
      log::warning("Steam клиент недоступен");
      return;
    }
    // Both contexts: a trade whose item still sits in the protected one must not look gone.
    const auto read = d_.inventory._get_steam_items(1, /*fresh=*/true);
    if (!read || read->empty()) return;
    const auto& inventory = *read;
    std::vector<const community::InventoryItem*> items;
    for (const auto& item : inventory.items()) {
      if (!item.market_hash_name.empty()) items.push_back(&item);
    }
    log::info("Steam инвентарь: {} предметов", items.size());

    // Only copies a bought trade of ours explains: the rest are the user's own, and copies of
    // one name differ (a stickered one must not go at a plain one's price).
    const auto by_name = inventory_by_name(inventory);
    SteamCopies copies(d_.db, by_name);
    std::map<std::string, std::int64_t> owner;  // asset id -> trade id
    // Each bought, not yet listed trade claims at most one copy, and owner maps that copy's asset
    // id to the trade.
    for (const auto& trade : copies.trades()) {
      if (trade.status != "bought" || trade.listed) continue;
      if (auto asset = copies.take_for_sale(trade)) owner.emplace(*asset, trade.id);
    }
    size_t unexplained = 0;
    // Exact market names, in inventory order.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::int64_t>>>> groups;
    std::map<std::string, size_t> group_of;
    for (const auto* item : items) {
      auto mine = owner.find(item->id);
      if (mine == owner.end()) {
        // Unclaimed items are never listed; they are counted as the user's own unless SteamCopies
        // reports them held.
        unexplained += !copies.held(item->id);
        continue;
      }
      if (!item->tradable) continue;
      // group_of gives each exact name its index in groups, so items A1, B1, A2 become A: [A1, A2]
      // and B: [B1], kept in order of first appearance.
      auto [it, fresh] = group_of.emplace(item->market_hash_name, groups.size());
      if (fresh) groups.push_back({item->market_hash_name, {}});
      groups[it->second].second.emplace_back(item->id, mine->second);
    }
    if (unexplained)
      log::info("Steam инвентарь: {} предметов не куплено ботом — не выставляю", unexplained);

    for (const auto& [name, assets] : groups) {
      if (d_.stop && d_.stop->stop_requested()) return;
      // The price lookup uses the normalized name, while _pick_best_sell is given the exact one.
      if (!mc_prices.contains(config::normalize_name(name))) {
        log::info("⚠️  {} — нет цены на MarketCSGO, пропускаю", name);
        continue;
      }
      const auto [platform, price] = _pick_best_sell(name);
      // The negated comparison also rejects a NaN price.
      if (!platform || !(price > 0)) {
        log::info(
            "⚠️  {} — нет цены на площадках продажи, "
            "пропускаю",
            name);
        continue;
      }
      const std::string suffix = assets.size() > 1 ? fmt::format(" ×{}", assets.size()) : "";
      log::info("🏷️  Выставляю {}{} за ${} на {}", name, suffix,
                format_number(price), *platform);
      for (const auto& [asset, trade_id] : assets) {
        // Every copy of a name goes at one price to one platform, with a one-second pause between
        // sales.
        d_.trader.execute_sell(trade_id, name, asset, price, *platform);
        if (pause(1s)) return;
      }
    }
  } catch (const std::exception& e) {
    // Any exception ends the whole pass after logging, and sales already made stay in place.
    log::error("Ошибка проверки Steam инвентаря: {}", e.what());
  }
}

}  // namespace corvane::bot
