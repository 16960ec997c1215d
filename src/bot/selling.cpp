#include "bot/selling.h"

#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "bot/trader.h"
#include "platforms/platform_ops.h"
#include "utils/i18n_notify.h"
#include "utils/log.h"
#include "utils/numfmt.h"

namespace corvane::bot {

using namespace std::chrono_literals;
using utils::format_number;

namespace {

bool positive(double v) {
  return std::isfinite(v) && v > 0;
}

constexpr const char* UNCONFIRMED_SALE_NOTE =
    "продажа не подтверждена площадкой — учтена по цене листинга: предмета нет в Steam два "
    "прохода подряд";

constexpr const char* SALE_UNDONE_NOTE =
    "продажа отменена: предмет снова в Steam — сделка возвращена в bought";

constexpr const char* REVERSED_NOTE =
    "трейд отозван: предмет исчез из Steam (контексты 2 и 16) до выставления";

constexpr double NET_TOLERANCE = 1e-9;  // dollars: far below a cent, far above rounding noise

}  // namespace

SellingPipeline::SellingPipeline(Deps deps) : d_(std::move(deps)) {}

platforms::MarketplaceAdapter* SellingPipeline::adapter(
    const std::optional<std::string>& platform) const {
  if (!platform) return nullptr;
  auto it = d_.platforms.find(*platform);
  return it == d_.platforms.end() ? nullptr : it->second.get();
}

bool SellingPipeline::pause(std::chrono::milliseconds d) {
  return d_.sleeper.sleep_for(d, d_.stop);
}

// ------------------------------------------------------------------ best sell platform

std::pair<std::optional<std::string>, double> SellingPipeline::_pick_best_sell(
    const std::string& name) {
  std::optional<std::string> best;
  double best_price = 0.0;
  double best_net = 0.0;
  for (const auto& platform : d_.sell_platforms()) {
    auto* market = adapter(platform);
    if (!market) continue;
    double price = 0.0;
    try {
      price = market->get_lowest_price(name);
    } catch (const std::exception& e) {
      log::debug("{}: цена {} не получена: {}", platform, name, e.what());
      continue;
    }
    if (!positive(price)) continue;
    const double net = price * (1.0 - config::fee_of(platform));
    // Clearly more: on equal nets the earlier platform stays, also when the fee product of
    // one leaves a trace below a cent (9.70 less 2 % is 9.505999... in binary, 9.80 less 3 %
    // is 9.506).
    if (!best || net > best_net + NET_TOLERANCE) {
      best = platform;
      best_price = price;
      best_net = net;
    }
  }
  if (!best) return {std::nullopt, 0.0};
  return {best, core::round2(best_price)};
}

// ------------------------------------------------------------------ listing bought items

void SellingPipeline::_sell_bought_items() {
  if (d_.cfg.DRY_RUN) return;
  const auto trades = d_.db.get_unlisted_bought_trades();
  if (trades.empty()) return;
  const auto items = d_.inventory._get_steam_items();
  if (!items || items->empty()) return;
  const auto inventory = inventory_by_name(*items);
  if (inventory.empty()) return;
  SteamCopies copies(d_.db, inventory);
  settle_vanished(copies);
  LiveCache live;
  // Every live row, whoever booked it (the panel books with trade id 0): its asset is on sale.
  std::set<std::string> booked;
  for (const auto& row : d_.db.get_active_listings()) {
    if (row.asset_id && !row.asset_id->empty()) booked.insert(*row.asset_id);
  }

  for (const auto& trade : trades) {
    if (d_.stop && d_.stop->stop_requested()) return;
    const auto* mine = copies.trade(trade.id);
    if (!mine) continue;  // no longer open
    // Held from here on even if the listing is refused: two trades never share a copy, and
    // a copy no trade of ours explains is never listed.
    const auto asset = copies.take_for_sale(*mine);
    if (!asset) continue;
    if (booked.contains(*asset)) {
      log::debug("{}: {} уже выставлен (есть строка листинга) — не выставляю второй раз",
                 trade.name, *asset);
      continue;
    }
    if (!mine->asset_id) d_.db.save_asset_id(trade.id, *asset);
    const auto* item = items->find(*asset);
    const bool steam_allows = !item || item->tradable;

    if (!d_.db.get_tradable_at(trade.id)) {
      try {
        if (auto* market = adapter(trade.buy_platform)) {
          auto status = market->get_purchase_status(trade.name, 0);
          if (status.status == "delivered" && status.tradable_at) {
            d_.db.save_tradable_at(trade.id,
                                   core::DateTime(std::chrono::seconds(*status.tradable_at)));
          }
        }
      } catch (const std::exception& e) {
        log::debug("{}: дата снятия трейд-холда не получена: {}", trade.name, e.what());
      }
    }

    // Steam has the last word on whether the item may leave; while our books still count the
    // hold, the trader refuses and tells the user when it ends.
    if (!steam_allows && books_hold_over(trade.id)) {
      log::debug("{}: Steam ещё не даёт передать предмет {} — жду", trade.name, *asset);
      continue;
    }
    const std::string platform = trade.sell_platform.value_or("");
    const double price = trade.sell_price.value_or(0.0);
    if (books_hold_over(trade.id)) {
      // A listing made by hand, or by an earlier attempt whose answer was lost, is booked as it
      // is: the shops' own lists settle that before a second listing could go out.
      switch (settle_unknown_listing(trade.id, trade.name, *asset, platform, price, live)) {
        case Settled::Booked:
        case Settled::Unknown:
          continue;
        case Settled::NotListed:
          break;
      }
    }
    // A lost answer is left to the next pass, which reads the shops before anything else.
    d_.trader.sell(trade.id, trade.name, *asset, price, platform);
    if (pause(1s)) return;
  }
}

const std::vector<platforms::OwnListing>* SellingPipeline::own_listings(const std::string& platform,
                                                                        LiveCache& live) {
  auto [it, fresh] = live.try_emplace(platform);
  if (fresh) {
    if (auto* market = adapter(platform)) {
      try {
        auto listings = market->get_my_listings();
        // An empty answer may be a failed read that the adapter hides: the shop must agree.
        if (!listings.empty() || market->read_selling_items()) it->second = std::move(listings);
      } catch (const std::exception& e) {
        log::debug("{}: свои листинги не прочитаны: {}", platform, e.what());
      }
    }
  }
  return it->second ? &*it->second : nullptr;
}

SellingPipeline::Settled SellingPipeline::settle_unknown_listing(std::int64_t trade_id,
                                                                 const std::string& name,
                                                                 const std::string& asset_id,
                                                                 const std::string& platform,
                                                                 double price, LiveCache& live) {
  // The planned platform first, then every other shop we list on: an item on sale anywhere is
  // never put up a second time.
  auto shop = [](const platforms::MarketplaceAdapter* market) {
    return market && market->has_key() && platforms::can_place_listing(*market);
  };
  std::vector<std::string> order;
  if (shop(adapter(platform))) order.push_back(platform);
  for (const auto& [key, market] : d_.platforms) {
    if (key != platform && shop(market.get())) order.push_back(key);
  }
  bool unreadable = false;
  for (const auto& key : order) {
    const auto* listings = own_listings(key, live);
    if (!listings) {
      unreadable = true;
      continue;
    }
    for (const auto& own : *listings) {
      if (own.asset_id != asset_id) continue;
      const double on_sale = positive(own.price) ? own.price : price;
      std::optional<std::string_view> market_id;
      if (!own.market_id.empty()) market_id = own.market_id;
      d_.db.save_listing(trade_id, name, asset_id, on_sale, on_sale, key, market_id);
      log::warning("📦 {}: предмет уже на продаже на {} — записан за ${}, второй листинг не создаю",
                   name, key, format_number(on_sale));
      return Settled::Booked;
    }
  }
  if (unreadable) {
    log::debug("{}: листинги площадок не прочитаны — не знаю, выставлен ли он уже; жду", name);
    return Settled::Unknown;
  }
  return Settled::NotListed;
}

bool SellingPipeline::books_hold_over(std::int64_t trade_id) const {
  const auto now = d_.db.utcnow();
  if (auto release = d_.db.get_tradable_at(trade_id)) return now >= *release;
  auto start = d_.db.get_tradeban_start(trade_id);
  return !start || now - *start >= std::chrono::days(Trader::TRADE_HOLD_DAYS);
}

void SellingPipeline::settle_vanished(const SteamCopies& copies) {
  for (const auto& trade : copies.trades()) {
    if (trade.asset_id && copies.in_steam(*trade.asset_id)) seen_in_steam_.insert(*trade.asset_id);
  }
  std::set<std::int64_t> now;
  for (const auto& trade : copies.vanished()) {
    // A delivery the platform reported may not show in Steam yet: gone means seen here before,
    // or delivered a day ago (no lag of Steam's lasts that long).
    if (!seen_in_steam_.contains(*trade.asset_id)) {
      const auto since = d_.db.get_tradeban_start(trade.id);
      if (!since || d_.db.utcnow() - *since < std::chrono::hours(24)) continue;
    }
    // One read of Steam can leave items out: gone in two passes in a row, not in one.
    if (!vanished_once_.contains(trade.id)) {
      now.insert(trade.id);
      log::info("⏳ {}: купленного предмета нет в Steam — проверю ещё раз", trade.name);
      continue;
    }
    d_.db.mark_trade_reversed(trade.id, REVERSED_NOTE);
    log::warning(
        "↩️ {}: предмет исчез из Steam до выставления (трейд отозван) — "
        "сделка "
        "неуспешна",
        trade.name);
    try {
      d_.telegram.notify_error(
          utils::t(&d_.settings, "ctx_trade_reversed"),
          utils::t(&d_.settings, "body_trade_reversed", {{"name", trade.name}}));
    } catch (const std::exception& e) {
      log::debug("Уведомление не отправлено: {}", e.what());
    }
  }
  vanished_once_ = std::move(now);
}

// ------------------------------------------------------------------ sale detection

void SellingPipeline::_check_sold_listings() {
  if (d_.cfg.DRY_RUN) return;
  const auto rows = d_.db.get_active_listings();
  const auto unconfirmed = d_.db.get_unconfirmed_sales(d_.db.utcnow() - SALE_REVERSAL_PERIOD);
  if (rows.empty() && unconfirmed.empty()) return;
  const auto in_steam = d_.inventory._get_steam_asset_ids();
  if (!in_steam) {
    log::debug("Steam-инвентарь недоступен — пропускаю проверку продаж");
    return;
  }
  if (in_steam->empty()) {
    if (rows.empty()) return;
    log::warning(
        "Steam-инвентарь пуст при активных листингах — пропускаю проверку (возможен сбой API)");
    return;
  }

  for (const auto& sale : unconfirmed) {
    if (!in_steam->contains(sale.asset_id)) continue;
    try {
      undo_sale(sale);
    } catch (const std::exception& e) {
      log::debug("Ошибка отмены продажи {}: {}", sale.name, e.what());
    }
  }

  SellingCache selling;
  for (const auto& row : rows) {
    if (d_.stop && d_.stop->stop_requested()) return;
    try {
      const std::string asset = row.asset_id.value_or("");
      // Without an asset id the item cannot be looked for in Steam; "not found" would book a
      // sale that never happened.
      if (asset.empty()) {
        log::debug("{}: листинг без asset id — пропускаю проверку продажи", row.name);
        continue;
      }
      if (in_steam->contains(asset)) {
        check_in_steam(row, asset, selling);
      } else {
        check_gone(row, asset, selling);
      }
    } catch (const std::exception& e) {
      log::debug("Ошибка проверки листинга {}: {}", row.name, e.what());
    }
  }
}

void SellingPipeline::check_gone(const core::ListingRow& row, const std::string& asset_id,
                                 SellingCache& cache) {
  const std::string platform = row.platform.value_or("");
  double real_price = 0.0;
  bool confirmed = false;
  if (auto* market = adapter(row.platform)) {
    try {
      real_price = market->get_sold_price(asset_id);
    } catch (const std::exception& e) {
      log::debug("{}: цена продажи {} не получена: {}", platform, row.name, e.what());
    }
    if (!positive(real_price)) real_price = 0.0;
    confirmed = real_price > 0;
    if (!confirmed) {
      try {
        confirmed = market->get_sale_status(asset_id).status == "delivered";
      } catch (const std::exception& e) {
        log::debug("{}: статус продажи {} не получен: {}", platform, row.name, e.what());
      }
    }
  }
  if (!confirmed && !row.missing_since) {
    d_.db.mark_listing_missing(row.id);
    log::info("⏳ {}: нет в Steam-выдаче, площадка продажу не подтверждает — проверю ещё раз",
              row.name);
    return;
  }
  if (!confirmed && adapter(row.platform)) {
    // Gone from Steam is no sale while the shop still offers the item, or cannot say.
    const auto& on_sale = selling_ids(platform, cache);
    if (!on_sale || on_sale->contains(asset_id)) {
      log::debug("{}: нет в Steam, но {} не подтверждает, что предмет ушёл с продажи — жду",
                 row.name, platform);
      return;
    }
  }
  const double gross = real_price > 0 ? real_price : row.listed_price;
  const double net = core::round2(gross * (1.0 - config::fee_of(platform, 0.0)));
  const auto sale = d_.db.mark_listing_sold(row.id, gross, net);
  log::info("🎉 Продано: {} за ${:.2f} на {}", row.name, gross, platform);
  d_.telegram.notify_sold(row.name, gross, sale.buy_price, sale.profit_usd, sale.profit_pct);
  if (confirmed || row.trade_id == 0) return;
  // Booked on the item's absence alone: say so where the books can show it later, and keep
  // the copy's id so that its return can undo the sale.
  try {
    d_.db.add_trade_note(row.trade_id, UNCONFIRMED_SALE_NOTE);
    d_.db.mark_sale_unconfirmed(row.trade_id, asset_id);
  } catch (const std::exception& e) {
    log::warning("{}: отметка о неподтверждённой продаже не записана: {}", row.name, e.what());
  }
}

void SellingPipeline::undo_sale(const core::UnconfirmedSale& sale) {
  if (!d_.db.undo_unconfirmed_sale(sale.id, SALE_UNDONE_NOTE)) return;
  log::warning(
      "↩️ {}: продажа учтена без подтверждения, но предмет снова в Steam "
      "— "
      "продажа "
      "отменена, выставлю снова",
      sale.name);
  try {
    d_.telegram.notify_error(utils::t(&d_.settings, "ctx_sale_undone"),
                             utils::t(&d_.settings, "body_sale_undone", {{"name", sale.name}}));
  } catch (const std::exception& e) {
    log::debug("Уведомление не отправлено: {}", e.what());
  }
}

const std::optional<std::set<std::string>>& SellingPipeline::selling_ids(
    const std::string& platform, SellingCache& cache) {
  if (auto it = cache.find(platform); it != cache.end()) return it->second;
  std::optional<std::set<std::string>> ids;
  if (auto* market = adapter(platform)) {
    try {
      if (auto items = market->read_selling_items()) {
        ids.emplace();
        for (const auto& item : *items) {
          if (!item.asset_id.empty()) ids->insert(item.asset_id);
        }
      }
    } catch (const std::exception& e) {
      log::debug("{}: активные продажи не прочитаны: {}", platform, e.what());
      ids.reset();
    }
  }
  return cache.emplace(platform, std::move(ids)).first->second;
}

void SellingPipeline::check_in_steam(const core::ListingRow& row, const std::string& asset_id,
                                     SellingCache& cache) {
  if (row.missing_since) {
    d_.db.clear_listing_missing(row.id);
    log::info("✅ {}: предмет снова виден в Steam-выдаче — продажа не фиксировалась зря", row.name);
  }
  const std::string platform = row.platform.value_or("");
  const auto& on_sale = selling_ids(platform, cache);
  if (!on_sale) return;  // nothing known of this platform's shop in this pass

  if (on_sale->contains(asset_id)) {
    if (!row.seen_active) d_.db.mark_listing_seen(row.id);
    if (row.off_market_since) d_.db.clear_listing_off_market(row.id);
    return;
  }
  if (!row.seen_active) {
    // Never seen on sale yet: a slow storefront, not a deal.
    log::debug("{}: ещё не виден среди продаж {}", row.name, platform);
    return;
  }
  if (!row.off_market_since) {
    d_.db.mark_listing_off_market(row.id);
    log::info("⏳ {} ушёл с витрины {} — жду исхода сделки", row.name, platform);
    return;
  }

  double minutes = 0.0;
  if (auto since = core::parse_timestamp(*row.off_market_since)) {
    minutes = std::chrono::duration<double>(d_.db.utcnow() - *since).count() / 60.0;
  }
  const int limit = config::delivery_window_of(platform, 30) + DELIVERY_BUFFER_MIN;
  std::string status = "unknown";
  if (auto* market = adapter(platform)) {
    try {
      status = market->get_sale_status(asset_id).status;
    } catch (const std::exception& e) {
      log::debug("{}: статус продажи {} не получен: {}", platform, row.name, e.what());
      status = "unknown";
    }
  }
  if (status == "pending") {
    log::debug("{}: сделка на {} ещё идёт", row.name, platform);
    return;
  }
  const bool broken = status == "failed" || (status != "delivered" && minutes >= limit);
  if (!broken) return;
  relist_broken(row, status, minutes);
}

void SellingPipeline::relist_broken(const core::ListingRow& row, const std::string& status,
                                    double minutes) {
  const std::string reason =
      status == "failed" ? utils::t(&d_.settings, "reason_platform_failed")
                         : utils::t(&d_.settings, "reason_no_outcome",
                                    {{"mins", static_cast<long long>(std::floor(minutes))}});
  // Back to the planned price: the drops were for the old storefront, not for this sale.
  std::optional<std::string> platform;
  double price = 0.0;
  const auto plan = d_.db.get_trade_sell_plan(row.trade_id);
  if (plan.sell_platform && !plan.sell_platform->empty() && plan.sell_price &&
      positive(*plan.sell_price)) {
    platform = plan.sell_platform;
    price = core::round2(*plan.sell_price);
  } else {
    std::tie(platform, price) = _pick_best_sell(row.name);
  }
  const std::string asset = row.asset_id.value_or("");
  const auto result = platform && positive(price)
                          ? d_.trader.sell(row.trade_id, row.name, asset, price, *platform, row.id)
                          : Trader::SellResult::NotListed;
  if (result == Trader::SellResult::Unknown) {
    // Maybe on sale at the new price: the old row gives way to it, and nothing lists it again.
    d_.trader.book_unknown_listing(row.trade_id, row.name, asset, price, *platform, row.id);
    return;
  }
  if (result == Trader::SellResult::Listed) {
    log::warning(
        "♻️ Сделка по {} сорвалась ({}) — перевыставлен на "
        "{} "
        "за "
        "${}",
        row.name, reason, *platform, format_number(price));
    d_.telegram.notify_error(utils::t(&d_.settings, "ctx_deal_broke"),
                             utils::t(&d_.settings, "body_deal_broke",
                                      {{"name", row.name},
                                       {"reason", reason},
                                       {"platform", *platform},
                                       {"price", fmt::format("{:.2f}", price)}}));
    return;
  }
  log::warning(
      "♻️ {}: сделка сорвалась, перевыставить не удалось "
      "— "
      "повторю "
      "позже",
      row.name);
}

}  // namespace corvane::bot
