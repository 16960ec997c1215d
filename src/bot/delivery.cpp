/*
 * Decides whether pending purchases arrived, failed or need more time, and gives failed trades a
 * second look. Each pending trade is first asked of its marketplace; only without a usable status
 * is the Steam inventory read, once per pass into a SteamView, to credit a copy the books cannot
 * explain. A per-name count of copies already explained, raised as trades are credited, keeps two
 * purchases of one item from claiming one copy. first_look_ keeps, across passes, the copies seen
 * when a trade without a purchase-time snapshot was first checked. Reconciliation restores failed
 * trades on the marketplace's word or, oldest first, on surplus Steam copies.
 */
#include "bot/delivery.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include "utils/log.h"

namespace corvane::bot {

namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

// The years a stored date-time can show (0001..9999).
constexpr long long kFirstDate = -62'135'596'800;
constexpr long long kLastDate = 253'402'300'799;

std::string platform_of(const core::TradeRow& trade) {
  return trade.buy_platform.value_or("");
}

}  // namespace

// No date, or one that does not parse, gives an empty PurchaseTime; purchase_status then passes
// its empty unix_ts on as `since`.
PurchaseTime _delivery_since_ts(const std::optional<std::string>& bought_at) {
  if (!bought_at) return {};
  auto time = core::parse_timestamp(*bought_at);
  if (!time) return {};
  return {time, time->time_since_epoch().count()};
}

void _save_tradable(const core::Database& db, std::int64_t trade_id,
                    std::optional<long long> unix_seconds) {
  // Absent or zero means the marketplace gave no tradable time. A value outside the stored date
  // range, such as 253'402'300'800, is dropped rather than saved.
  if (!unix_seconds || *unix_seconds == 0) return;
  if (*unix_seconds < kFirstDate || *unix_seconds > kLastDate) return;
  db.save_tradable_at(trade_id, core::DateTime(seconds(*unix_seconds)));
}

DeliveryTracker::DeliveryTracker(const core::Database& db, const platforms::Platforms& platforms,
                                 const config::Config& cfg, utils::ErrorNotice notice,
                                 SteamInventoryViews& inventory)
    : db_(db),
      platforms_(platforms),
      cfg_(cfg),
      notice_(std::move(notice)),
      inventory_(inventory) {}

void DeliveryTracker::notify(std::string_view ctx_key, std::string_view body_key,
                             const utils::NoticeValues& values) {
  // Without a notice callback, events are only logged.
  if (!notice_) return;
  // A notice that cannot go out must not undo or repeat the move it reports.
  try {
    notice_(ctx_key, body_key, values);
  } catch (const std::exception& e) {
    log::debug("Уведомление не отправлено: {}", e.what());
  }
}

platforms::PurchaseStatus DeliveryTracker::purchase_status(const core::TradeRow& trade,
                                                           long long since) {
  auto it = platforms_.find(platform_of(trade));
  // An unknown platform or a null adapter yields a default status, which check_one treats as
  // unusable and sends on to the Steam check.
  if (it == platforms_.end() || !it->second) return {};
  try {
    auto status = it->second->get_purchase_status(trade.name, since);
    // An empty status from the adapter becomes "unknown", which also matches none of the handled
    // cases in check_one.
    if (status.status.empty()) status.status = "unknown";
    return status;
  } catch (const std::exception& e) {
    // An exception is treated like no status: it is only logged at debug.
    log::debug("Статус покупки {} не получен: {}", trade.name, e.what());
    return {};
  }
}

bool DeliveryTracker::in_platform_inventory(const core::TradeRow& trade, std::string_view name) {
  auto it = platforms_.find(platform_of(trade));
  if (it == platforms_.end() || !it->second) return false;
  try {
    // Item names are normalized before comparing, so the caller must pass a normalized `name`, as
    // check_one does.
    for (const auto& item : it->second->get_inventory())
      if (_normalize_name(item.name) == name) return true;
  } catch (const std::exception& e) {
    log::debug("Инвентарь {} не прочитан: {}", platform_of(trade), e.what());
  }
  return false;
}

void DeliveryTracker::record_assets_before(std::int64_t trade_id, const std::string& name) {
  if (cfg_.DRY_RUN) return;
  try {
    auto steam = inventory_.fresh_inventory_by_name();
    // Without a fresh inventory no snapshot is saved, so later only a copy that appears after the
    // first look can be credited (see copy_without_snapshot).
    if (!steam) {
      log::debug("{}: Steam-инвентарь при покупке не прочитан — засчитаю только новую копию", name);
      return;
    }
    auto it = steam->find(_normalize_name(name));
    // No copies at purchase time saves an empty list, which still counts as a snapshot: any later
    // copy is new.
    db_.save_assets_before(trade_id, it == steam->end() ? std::vector<std::string>{} : it->second);
  } catch (const std::exception& e) {
    log::debug("{}: копии при покупке не записаны: {}", name, e.what());
  }
}

void DeliveryTracker::_check_pending_deliveries() {
  if (cfg_.DRY_RUN) return;
  const auto pending = db_.get_pending_trades();
  if (pending.empty()) return;
  log::info("Проверяю доставку {} pending предметов...", pending.size());

  const auto now = db_.utcnow();
  // Each bought trade accounts for one copy in Steam. Example: two bought trades and three Steam
  // copies of one name leave one unexplained copy for a pending trade of that name.
  NameCount explained;
  for (const auto& name : db_.get_bought_trade_names())
    ++explained[_normalize_name(name)];
  // Filled the first time a trade needs Steam, then shared by the rest of this pass.
  SteamView steam;
  for (const auto& trade : pending) {
    try {
      // Errors are handled per trade, so one bad trade does not stop the others.
      check_one(trade, now, explained, steam);
    } catch (const std::exception& e) {
      log::debug("Ошибка проверки доставки {}: {}", trade.name, e.what());
    }
  }
  // Entries for trades that are no longer pending are dropped, so first_look_ holds only pending
  // trades.
  std::erase_if(first_look_, [&](const auto& entry) {
    return std::none_of(pending.begin(), pending.end(),
                        [&](const core::TradeRow& t) { return t.id == entry.first; });
  });
}

void DeliveryTracker::check_one(const core::TradeRow& trade, core::DateTime now,
                                NameCount& explained, SteamView& steam) {
  const std::string platform = platform_of(trade);
  const std::string name = _normalize_name(trade.name);
  const auto bought = _delivery_since_ts(trade.bought_at);
  // Without a purchase time, elapsed stays 0 and overdue stays false, so such a trade never times
  // out.
  const long long elapsed_s = bought.time ? duration_cast<seconds>(now - *bought.time).count() : 0;
  const long long mins = elapsed_s / 60;
  const int window = config::delivery_window_of(platform, 30);
  // Overdue after the platform's window (30 minutes by default) plus the grace. Example: a window
  // of 30 and a grace of 10 make a trade overdue from 2400 seconds.
  const bool overdue = bought.time && elapsed_s >= (window + BUY_DELIVERY_GRACE) * 60LL;
  const utils::NoticeValues who{{"name", trade.name}, {"platform", platform}};

  const auto status = purchase_status(trade, bought.unix_ts);
  if (status.status == "delivered") {
    db_.mark_trade_delivered(trade.id);
    if (status.asset_id) db_.save_asset_id(trade.id, *status.asset_id);
    _save_tradable(db_, trade.id, status.tradable_at);
    // This copy is now ours on the books: a later pending purchase of the same name must not
    // take it for its own delivery.
    ++explained[name];
    // The asset id is held only if Steam has already been read this pass.
    if (steam.copies && status.asset_id) steam.copies->hold(*status.asset_id);
    log::info("✅ Доставка подтверждена ({}): {}", platform, trade.name);
    return;
  }
  if (status.status == "failed") {
    db_.mark_trade_failed(trade.id);
    log::warning("❌ {}: сделка неуспешна (отменена/отклонена): {}", platform, trade.name);
    notify("ctx_not_delivered", "body_not_delivered_failed", who);
    return;
  }
  if (status.status == "pending") {
    log::debug("{}: покупка ещё в процессе ({})", trade.name, platform);
    return;
  }
  if (status.status == "not_found") {
    // Before the deadline a missing purchase just waits; after it, the trade fails.
    if (!overdue) return;
    db_.mark_trade_failed(trade.id);
    log::warning("❌ {}: покупки нет в истории за {} мин: {}", platform, mins, trade.name);
    auto values = who;
    values.emplace_back("mins", std::to_string(mins));
    notify("ctx_not_delivered", "body_not_delivered_missing", values);
    return;
  }

  // No usable status: look for an unexplained copy.
  if (!steam.read) {
    steam.by_name = inventory_._get_steam_inventory_by_name();
    // copies is built only when the inventory read succeeded, so copies is set whenever by_name
    // is.
    if (steam.by_name) steam.copies.emplace(db_, *steam.by_name);
    steam.read = true;
  }
  bool delivered = false;
  bool unclear = false;  // a copy the books cannot explain, but maybe the user's own
  std::optional<std::string> credited;
  if (steam.by_name) {
    auto it = steam.by_name->find(name);
    const long long copies =
        it == steam.by_name->end() ? 0 : static_cast<long long>(it->second.size());
    auto known = explained.find(name);
    // Counted as delivered when Steam has more copies of the name than trades already explain.
    delivered = copies > (known == explained.end() ? 0 : known->second);
    // With the copies of the purchase time on record, only one that came later is ours.
    const auto* mine = steam.copies->trade(trade.id);
    if (mine && mine->assets_before) {
      // With a snapshot, a surplus alone is not enough: delivery requires the copy fresh_copy
      // picks against that snapshot.
      if (delivered) credited = steam.copies->fresh_copy(*mine);
      delivered = credited.has_value();
    } else if (mine) {
      // Counting would take the first copy nobody holds, which may be the user's own.
      credited = copy_without_snapshot(*mine, status.asset_id, steam);
      // unclear: the count shows a surplus, but no copy could be credited to this trade.
      unclear = delivered && !credited;
      delivered = credited.has_value();
    }
  } else {
    // If Steam could not be read, the marketplace's own inventory decides.
    delivered = in_platform_inventory(trade, name);
  }
  if (delivered) {
    db_.mark_trade_delivered(trade.id);
    ++explained[name];
    if (credited) {
      // Steam's id of the copy replaces a platform's name for it that Steam never showed.
      db_.replace_asset_id(trade.id, *credited);
      steam.copies->hold(*credited);
    }
    log::info("✅ Доставка подтверждена (Steam-фолбек): {}", trade.name);
    return;
  }
  // Not overdue: the same checks run again next pass.
  if (!overdue) return;
  // A copy that might be this delivery keeps the trade pending instead of failing it.
  if (unclear) {
    log::warning(
        "⏳ {}: срок вышел; в Steam есть копия, но снимка при покупке нет — жду копию, "
        "пришедшую позже",
        trade.name);
    return;
  }
  // An unreadable inventory never fails a trade.
  if (!steam.by_name) {
    log::warning("⏳ {}: срок вышел, но Steam-инвентарь недоступен — проверю позже", trade.name);
    return;
  }
  db_.mark_trade_failed(trade.id);
  log::warning("❌ Покупка не доставлена за {} мин: {} ({})", mins, trade.name, platform);
  auto values = who;
  // The notice gives the window in minutes, while the log above gives the elapsed minutes.
  values.emplace_back("mins", std::to_string(window));
  notify("ctx_not_delivered", "body_not_delivered_timeout", values);
}

std::optional<std::string> DeliveryTracker::copy_without_snapshot(
    const core::TradeAssets& trade, const std::optional<std::string>& reported,
    const SteamView& steam) {
  const SteamCopies& copies = *steam.copies;
  // The trade's recorded asset id, if still in Steam, wins; the marketplace's reported id counts
  // only if it is not held by another trade.
  if (trade.asset_id && copies.in_steam(*trade.asset_id)) return trade.asset_id;
  if (reported && copies.in_steam(*reported) && !copies.held(*reported)) return reported;
  auto it = steam.by_name->find(_normalize_name(trade.name));
  const std::vector<std::string> now =
      it == steam.by_name->end() ? std::vector<std::string>{} : it->second;
  // On the first look the current copies become this trade's snapshot and nothing is credited.
  // Example: a first pass sees [a] and a later one sees [a, b], so fresh_copy can credit b.
  auto [seen, first] = first_look_.try_emplace(trade.id, now);
  if (first) return std::nullopt;
  core::TradeAssets later = trade;
  later.assets_before = seen->second;
  return copies.fresh_copy(later);
}

void DeliveryTracker::_reconcile_failed_trades() {
  if (cfg_.DRY_RUN) return;
  const auto failed = db_.get_failed_trades();
  if (failed.empty()) return;

  // Platform pass: a marketplace's own word settles a trade either way.
  std::vector<core::TradeRow> undecided;
  for (const auto& trade : failed) {
    try {
      const auto status = purchase_status(trade, _delivery_since_ts(trade.bought_at).unix_ts);
      // The very copy that left Steam after its delivery (a reversed trade): the platform's
      // record of it is old news, and restoring it would only fail it again next cycle. The
      // record may not name Steam's copy (CSFloat gives the seller's asset id), so a trade
      // that left Steam is never restored by it.
      if (status.status == "delivered" &&
          ((trade.asset_id && status.asset_id == trade.asset_id) || db_.trade_left_steam(trade.id)))
        continue;
      // The marketplace confirms delivery: the trade is restored with its asset id and tradable
      // time.
      if (status.status == "delivered") {
        const std::string platform = platform_of(trade);
        db_.restore_trade_to_bought(trade.id);
        if (status.asset_id) db_.save_asset_id(trade.id, *status.asset_id);
        _save_tradable(db_, trade.id, status.tradable_at);
        log::warning(
            "♻️ Восстановлена сделка ({} подтверждает "
            "доставку): "
            "{}",
            platform, trade.name);
        notify("ctx_trade_restored", "body_restored_platform",
               {{"name", trade.name}, {"platform", platform}});
      } else if (status.status != "failed") {
        undecided.push_back(trade);
      }
    } catch (const std::exception& e) {
      log::debug("Ошибка сверки сделки {}: {}", trade.name, e.what());
    }
  }
  if (undecided.empty()) return;

  auto steam = inventory_._get_steam_inventory_by_name();
  // An unreadable or empty inventory restores nothing by Steam.
  if (!steam || steam->empty()) return;

  // Read now, so that trades restored above are counted.
  NameCount open;
  for (const auto& name : db_.get_open_trade_names())
    ++open[_normalize_name(name)];

  // Oldest first; a trade past the age bound stays failed.
  const auto oldest_allowed = db_.utcnow() - STEAM_RESTORE_MAX_AGE;
  std::map<std::string, std::vector<std::pair<PurchaseTime, const core::TradeRow*>>> by_name;
  for (const auto& trade : undecided) {
    auto bought = _delivery_since_ts(trade.bought_at);
    // Trades without a parsable purchase time, or bought before the age bound, are skipped.
    if (!bought.time || *bought.time < oldest_allowed) continue;
    by_name[_normalize_name(trade.name)].emplace_back(bought, &trade);
  }
  SteamCopies copies(db_, *steam);
  for (auto& [name, trades] : by_name) {
    auto in_steam = steam->find(name);
    if (in_steam == steam->end() || in_steam->second.empty()) continue;
    // A stable sort by purchase time gives the oldest trades the copies first; ties keep the
    // database's order.
    std::stable_sort(trades.begin(), trades.end(), [](const auto& a, const auto& b) {
      return a.first.unix_ts < b.first.unix_ts;
    });
    // held starts at the open trades of this name and rises with each restore. Example: 3 copies
    // and 2 open trades allow at most one restore.
    int& held = open[name];
    for (const auto& [bought, trade] : trades) {
      if (static_cast<long long>(in_steam->second.size()) - held <= 0) break;
      try {
        // A copy the user already had when this was bought is not its late delivery.
        core::TradeAssets mine{
            trade->id, trade->name, "failed", std::nullopt, db_.get_assets_before(trade->id),
            false};
        std::optional<std::string> credited;
        // With a snapshot, only a copy that is new since the purchase restores the trade, and a
        // trade without one is skipped for the next. Without a snapshot the count alone restores
        // it, and no asset id is saved.
        if (mine.assets_before) {
          credited = copies.fresh_copy(mine);
          if (!credited) continue;
        }
        db_.restore_trade_to_bought(trade->id);
        ++held;
        if (credited) {
          db_.save_asset_id(trade->id, *credited);
          copies.hold(*credited);
        }
        log::warning(
            "♻️ Восстановлена сделка (предмет найден в "
            "Steam): "
            "{}",
            trade->name);
        notify("ctx_trade_restored", "body_restored_steam", {{"name", trade->name}});
      } catch (const std::exception& e) {
        log::debug("Ошибка сверки сделки {}: {}", trade->name, e.what());
      }
    }
  }
}

}  // namespace corvane::bot
