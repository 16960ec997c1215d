/*
 * Puts bought items on sale and lowers the prices of listings that have not sold. sell runs its
 * guards first: trade hold, bad price, dry run, missing adapter and item already listed. It then
 * places the listing. When the marketplace's answer is lost, it reads the shop's own listings to
 * decide. An outcome that is still unknown is recorded as listed, so the item is not offered a
 * second time. manage_stale_listings hands each stale database row to reduce_one, which cuts the
 * price by a percent but not below a floor derived from the buy price and the platform fee.
 */
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <limits>

#include "bot/trader.h"
#include "bot/trader_limits.h"
#include "platforms/marketcsgo.h"
#include "platforms/platform_ops.h"
#include "utils/log.h"
#include "utils/numfmt.h"

namespace corvane::bot {

using utils::format_number;

namespace {

// Saturated far beyond any real price, so that no amount can overflow the conversion.
long long cents(double dollars) {
  // NaN also fails the `<` test; it is not above 0, so it maps to the minimum. An infinity or a
  // value of 1e15 or more saturates by sign.
  if (!(std::fabs(dollars) < 1e15))
    return dollars > 0 ? std::numeric_limits<long long>::max()
                       : std::numeric_limits<long long>::min();
  return platforms::to_units(dollars, 100);
}

}  // namespace

// The price whose net after the platform fee equals the cost. For example, a cost of 9.00 with a
// fee of 0.10 gives 9.00 / 0.90 = 10.00.
double Trader::break_even_price(double cost, const std::string& platform) {
  return cost / (1.0 - config::fee_of(platform));
}

// ------------------------------------------------------------------ listing

bool Trader::trade_hold_blocks(long long trade_id, const std::string& name) {
  // Returns true while the item may not be traded yet. An exact release time from the database
  // decides first. Without one, the hold is counted in whole days from the tradeban start against
  // TRADE_HOLD_DAYS. With neither, nothing blocks.
  const core::DateTime now = db_.utcnow();
  if (auto release = db_.get_tradable_at(trade_id)) {
    if (now >= *release) return false;
    const long long left = (*release - now).count();
    // Divides left by BAN_NOTICE_SECONDS, rounding up, and never goes below 1. A left of 1.5 times
    // BAN_NOTICE_SECONDS shows 2.
    const long long days_left = std::max(1LL, (left + BAN_NOTICE_SECONDS - 1) / BAN_NOTICE_SECONDS);
    log::info("⏳ {} — трейд-холд до {:%Y-%m-%d %H:%M} UTC (ещё ~{} дн)", name, *release, days_left);
    // The ending notice goes out once per trade_id. The insert into _ban_notified, made under mu_,
    // reports whether the id is new. The Telegram call is made after the lock is released.
    if (left <= BAN_NOTICE_SECONDS) {
      bool first = false;
      {
        std::lock_guard lock(mu_);
        first = _ban_notified.insert(trade_id).second;
      }
      if (first) telegram_.notify_trade_ban_ending(name, 1);
    }
    return true;
  }
  auto start = db_.get_tradeban_start(trade_id);
  if (!start) return false;
  // Elapsed days are floored, so 1 day and 23 hours counts as 1.
  const auto passed = std::chrono::floor<std::chrono::days>(now - *start).count();
  if (passed >= TRADE_HOLD_DAYS) return false;
  const long long days_left = TRADE_HOLD_DAYS - passed;
  log::info("⏳ {} — трейд бан ещё {} дней", name, days_left);
  if (days_left == 1) {
    bool first = false;
    {
      std::lock_guard lock(mu_);
      first = _ban_notified.insert(trade_id).second;
    }
    if (first) telegram_.notify_trade_ban_ending(name, 1);
  }
  return true;
}

utils::Outcome<Trader::Listed> Trader::list_on(platforms::MarketplaceAdapter& market,
                                               const std::string& name, const std::string& asset_id,
                                               double price, const std::string& platform,
                                               std::optional<double> break_even) {
  using Ended = utils::Outcome<Listed>;
  // Wraps list_asset in an Outcome<Listed>. A marketplace that cannot place listings fails
  // outright. On success, the listing id and the price actually placed are kept. Any other
  // verdict, unknown included, is passed through as it is.
  if (!platforms::can_place_listing(market)) {
    log::error("Продажа на {} не поддерживается", platform);
    return Ended::no(utils::Verdict::Failed, "not supported");
  }
  auto placed = platforms::list_asset(market, asset_id, price, break_even);
  if (placed.done()) return Ended::ok({std::move(placed.value.listing_id), placed.value.price});
  // MarketCSGO gets an extra error line only for a definite failure, not for an unknown one.
  if (dynamic_cast<platforms::MarketCSGO*>(&market) && !placed.unknown())
    log::error("MarketCSGO: не удалось выставить {}", name);
  return Ended::like(placed);
}

std::optional<Trader::Listed> Trader::find_own_listing(platforms::MarketplaceAdapter& market,
                                                       const std::string& asset_id, double price,
                                                       bool& readable) {
  // readable tells the caller whether a miss means the item is not on sale (true) or that nothing
  // could be told (false). It stays false when either read throws.
  readable = false;
  std::vector<platforms::OwnListing> listings;
  try {
    listings = market.get_my_listings();
    // An empty answer may be a failed read that the adapter hides: the shop must agree.
    readable = !listings.empty() || market.read_selling_items().has_value();
  } catch (const std::exception& e) {
    log::debug("Свои листинги не прочитаны: {}", e.what());
  }
  for (const auto& own : listings) {
    if (own.asset_id != asset_id) continue;
    std::optional<std::string> id;
    if (!own.market_id.empty()) id = own.market_id;
    // The first row with this asset_id wins. An empty market_id becomes no id. A price of 0 or
    // less on the shop falls back to the price asked.
    return Listed{std::move(id), own.price > 0 ? own.price : price};
  }
  return std::nullopt;
}

// Unknown is booked as listed and reported as true, so the caller does not try to list the item
// again.
bool Trader::execute_sell(long long trade_id, const std::string& name, const std::string& asset_id,
                          double target_price, const std::string& platform) {
  switch (sell(trade_id, name, asset_id, target_price, platform)) {
    case SellResult::Listed:
      return true;
    case SellResult::NotListed:
      return false;
    case SellResult::Unknown:
      break;
  }
  book_unknown_listing(trade_id, name, asset_id, target_price, platform, std::nullopt);
  return true;
}

// Saves the row with no listing id, the same price in both price arguments, and replaces linking
// it to the row it takes over, if any.
void Trader::book_unknown_listing(long long trade_id, const std::string& name,
                                  const std::string& asset_id, double price,
                                  const std::string& platform,
                                  std::optional<std::int64_t> replaces) {
  // Booked as made: a listing the books wait for is cheaper than the same item on sale twice.
  // The row counts as never seen on the shop until it shows there; the daily report names it
  // while it does not.
  db_.save_listing(trade_id, name, asset_id, price, price, platform, std::nullopt, replaces);
  log::warning(
      "❓ {}: исход выставления на {} неизвестен — записан как выставленный за ${}, "
      "второй раз не выставляю",
      name, platform, format_number(price));
}

// The local checks run before any network call. Every exception is logged, sent as a notice and
// turned into NotListed, so a throw never reaches the caller.
Trader::SellResult Trader::sell(long long trade_id, const std::string& name,
                                const std::string& asset_id, double target_price,
                                const std::string& platform, std::optional<std::int64_t> replaces) {
  try {
    if (trade_hold_blocks(trade_id, name)) return SellResult::NotListed;
    // `!(target_price > 0)` also rejects NaN.
    if (!std::isfinite(target_price) || !(target_price > 0)) {
      log::error("⛔ {}: некорректная цена продажи ({}) — не выставляю", name,
                 format_number(target_price));
      return SellResult::NotListed;
    }
    // A dry run answers Listed without touching the database or the marketplace.
    if (cfg_.DRY_RUN) {
      log::info("[DRY RUN] Выставил бы: {} за ${} на {}", name, format_number(target_price),
                platform);
      return SellResult::Listed;
    }
    platforms::MarketplaceAdapter* market = adapter(platform);
    if (!market) {
      log::error("Платформа '{}' не подключена", platform);
      return SellResult::NotListed;
    }
    // Duplicates can only be found by asset id. The row named by replaces is skipped, so a relist
    // is not blocked by the listing it is moving.
    if (!asset_id.empty()) {
      for (const auto& row : db_.get_active_listings()) {
        if (row.asset_id != asset_id || (replaces && row.id == *replaces)) continue;
        log::warning("⛔ {}: предмет {} уже выставлен на {} — второй листинг не создаю", name,
                     asset_id, row.platform.value_or("?"));
        return SellResult::NotListed;
      }
    }
    // A price the marketplace moves on its own must still cover what the item cost.
    std::optional<double> break_even;
    // A trade_id of 0 has no buy record, so no break-even is sent. A cost that is not finite or
    // not positive also leaves break_even empty.
    if (trade_id != 0) {
      if (auto cost = db_.get_trade_buy_price(trade_id); cost && std::isfinite(*cost) && *cost > 0)
        break_even = break_even_price(*cost, platform);
    }
    auto placed = list_on(*market, name, asset_id, target_price, platform, break_even);
    std::optional<Listed> listed;
    if (placed.done()) {
      listed = std::move(placed.value);
    } else if (placed.unknown()) {
      // The answer was lost: the shop's own listings tell whether it went out.
      bool readable = false;
      listed = find_own_listing(*market, asset_id, target_price, readable);
      // A found listing, or a readable read that did not find it, settles the outcome; only a
      // failed read returns Unknown. A definite failure from list_on skips this block, and with
      // listed empty it returns NotListed.
      if (!listed && !readable) return SellResult::Unknown;
    }
    if (!listed) return SellResult::NotListed;
    std::optional<std::string_view> listing_id;
    if (listed->listing_id) listing_id = *listed->listing_id;
    // The price the marketplace reports is stored in both price arguments, and replaces carries
    // the old row's id through to the new one.
    db_.save_listing(trade_id, name, asset_id, listed->price, listed->price, platform, listing_id,
                     replaces);
    log::success("📦 Выставлено: {} за ${} на {}", name, format_number(listed->price), platform);
    telegram_.notify_listed(name, listed->price, platform);
    follow_up(follow_ups_.confirm_all_pending);
    return SellResult::Listed;
  } catch (const std::exception& e) {
    log::error("Ошибка продажи {}: {}", name, e.what());
    telegram_.notify_error(tr("ctx_sell_of", {{"name", name}}), e.what());
    return SellResult::NotListed;
  }
}

// ------------------------------------------------------------------ price drops

void Trader::manage_stale_listings() {
  // Settings are read once per pass, so every row in a pass shares one percent and one interval. A
  // failure on one row is logged and the loop moves on; a stop request ends the pass between rows.
  if (!price_drop_enabled(settings_)) {
    log::debug("Снижение цены отключено в настройках");
    return;
  }
  const double drop_pct = price_drop_pct(settings_, cfg_);
  const int hours = utils::price_drop_interval_hours(settings_, cfg_.PRICE_DROP_INTERVAL);

  std::vector<core::StaleListing> rows;
  try {
    rows = db_.get_stale_listings(hours);
  } catch (const std::exception& e) {
    log::error("Ошибка чтения листингов для снижения цены: {}", e.what());
    return;
  }
  if (rows.empty()) {
    log::debug("Зависших листингов нет");
    return;
  }
  log::info("Найдено {} листингов для снижения цены", rows.size());
  for (const auto& row : rows) {
    if (stop_ && stop_->stop_requested()) return;
    try {
      reduce_one(row, drop_pct);
    } catch (const std::exception& e) {
      log::error("Ошибка снижения цены {}: {}", row.name, e.what());
    }
  }
}

void Trader::reduce_one(const core::StaleListing& row, double drop_pct) {
  const std::string platform = row.platform.value_or("");
  const double current = row.listed_price;
  // The cost is buy_price if present, else target_price, else 0. A cost of 0 makes the row skip
  // below.
  const double cost = row.buy_price.value_or(row.target_price.value_or(0.0));
  platforms::MarketplaceAdapter* market = adapter(platform);
  if (!market) return;
  if (!std::isfinite(cost) || !(cost > 0)) {
    // Without a cost there is no floor, and cut after cut would give the item away.
    log::warning(
        "⚠️  {}: неизвестна цена покупки — "
        "пропускаю снижение цены",
        row.name);
    return;
  }

  if (!std::isfinite(current) || !(current > 0)) return;
  // The floor is the break-even price times PRICE_FLOOR_FACTOR, rounded to cents.
  const double floor = core::round2(break_even_price(cost, platform) * PRICE_FLOOR_FACTOR);

  double lowest = 0.0;
  try {
    lowest = market->get_lowest_price(row.name);
  } catch (const std::exception&) {
    lowest = 0.0;  // no information: the row is not taken for the cheapest
  }
  // Prices are compared in whole cents: as doubles, 10.01 - 10.00 is less than 0.01.
  if (std::isfinite(lowest) && lowest > 0 && cents(current) <= cents(lowest)) {
    log::info(
        "⏹️  {}: уже минимальная цена на {} (${:.2f}) "
        "— не снижаю",
        row.name, platform, current);
    return;
  }

  // For example, a current price of 20.00 with a drop_pct of 10 gives 18.00.
  double new_price = core::round2(current * (1.0 - drop_pct / 100.0));
  // With a floor of 18.50, the cut to 18.00 lands on the floor instead, because 20.00 is still
  // above it. A current price at or below the floor returns with no change.
  if (cents(new_price) < cents(floor)) {
    bool first = false;
    {
      std::lock_guard lock(mu_);
      // The floor notice is sent once per listing row id, tracked in _floor_notified under mu_.
      first = _floor_notified.insert(row.id).second;
    }
    if (first) {
      log::warning("⚠️  {}: достигнут минимум прибыли 5% (${:.2f})",
                   row.name, floor);
      telegram_.notify_price_floor(row.name, floor, platform);
    }
    if (cents(current) > cents(floor)) {
      new_price = floor;
    } else {
      log::debug("{}: уже на минимуме прибыли 5%, пропускаю", row.name);
      return;
    }
  }
  // After clamping to the floor, the new price can equal the current one in cents; no reprice is
  // sent then.
  if (cents(new_price) == cents(current)) return;

  if (cfg_.DRY_RUN) {
    log::info("[DRY RUN] Снизил бы: {} ${:.2f} → ${:.2f}", row.name, current, new_price);
    return;
  }
  // For these two platforms, the code needs a stored listing_id before it reprices.
  if ((platform == "csfloat" || platform == "marketcsgo") &&
      (!row.listing_id || row.listing_id->empty())) {
    log::warning(
        "⚠️  {}: нет listing_id на {} — пропускаю снижение цены",
        row.name, platform);
    return;
  }
  // The break-even is passed alongside the new price, as list_on does for new listings.
  const auto changed = platforms::reprice_listing(platforms_, platforms::ListingRef::from_row(row),
                                                  new_price, break_even_price(cost, platform));
  if (changed.done()) {
    // The price on sale, which a marketplace's own range may have moved from the one asked.
    const double listed = changed.value > 0 ? changed.value : new_price;
    db_.update_listing_price(row.id, listed);
    telegram_.notify_price_drop(row.name, current, listed, row.drop_count + 1, platform);
  }
  // The pause comes after every reprice attempt, whether or not it succeeded, and stop_ is handed
  // to the sleeper with it.
  sleeper_.sleep_for(PRICE_CHANGE_PAUSE, stop_);
}

}  // namespace corvane::bot
