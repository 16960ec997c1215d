/*
 * Runs one scan cycle end to end. It reloads settings and limits and reads balances, then advances
 * earlier purchases. Unless paused or left without a price range, it takes the next buy platform
 * in rotation, fetches candidates from it, prices them on the other sell platforms, analyses them,
 * passes them through the CSFloat gate and buys or asks approval for the best. Between steps `cut`
 * checks for a stop and saves the state, so a cut cycle keeps its rotation index, CSFloat cursor
 * and Market.CSGO offset. These positions live in `state_` behind `mu_`, which `state()` callers
 * on other threads also read.
 */
#include "bot/scan_cycle.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>

#include "net/masking.h"
#include "utils/i18n_notify.h"
#include "utils/log.h"
#include "utils/numfmt.h"

namespace corvane::bot {

using namespace std::chrono_literals;
using utils::format_number;

namespace {

// Exception text goes through net::redact before it reaches a log line or a notification.
std::string error_text(const std::exception& e) {
  return net::redact(e.what());
}

// Builds a quoted list for the log: {"waxpeer", "shadowpay"} gives ['waxpeer', 'shadowpay'], and
// an empty vector gives [].
std::string platform_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += "'" + keys[i] + "'";
  }
  return out + "]";
}

// Page caps and pauses of the paged buy platforms.
struct Paging {
  // Upper bound on pages per cycle; paging stops earlier once MIN_CANDIDATES_PER_CYCLE candidates
  // are kept or no cursor comes back.
  int max_pages;
  // Sleep before every page but the first.
  std::chrono::milliseconds pause;
  bool pass_cursor;  // Waxpeer keeps its own position: its cursor only says "more follows"
  const char* label;
};

// A platform absent here is not paged; fetch_candidates treats it as unconnected unless it is
// marketcsgo.
std::optional<Paging> paging_of(const std::string& platform) {
  if (platform == "csfloat") return Paging{8, 2000ms, true, "CSFloat"};
  if (platform == "waxpeer") return Paging{10, 500ms, false, "Waxpeer"};
  if (platform == "shadowpay") return Paging{12, 500ms, true, "ShadowPay"};
  return std::nullopt;
}

}  // namespace

ScanCycle::ScanCycle(Deps deps) : d_(std::move(deps)) {
  // The cursor's age counts from construction, unless restore replaces it, so upkeep_cursor keeps
  // a fresh cursor for CURSOR_RESET_INTERVAL seconds.
  state_.cf_cursor_reset = d_.clock.epoch_seconds();
}

CycleState ScanCycle::state() const {
  // Returns a copy taken under mu_, so a reader on another thread never sees a half-updated state.
  std::lock_guard lock(mu_);
  return state_;
}

void ScanCycle::restore(const CycleState& state) {
  std::lock_guard lock(mu_);
  state_ = state;
  // The ceiling recorded with a cursor is not part of the saved state. Clearing it means a
  // restored cursor is not dropped for a ceiling change until a fetched page records a ceiling
  // again.
  cf_max_price_at_cursor_.reset();
}

size_t ScanCycle::mc_cache_size() const {
  std::lock_guard lock(mu_);
  return mc_items_cache_.size();
}

bool ScanCycle::pause_for(std::chrono::milliseconds d) {
  // Callers break out of their loop when this returns true.
  return d_.sleeper.sleep_for(d, d_.stop);
}

// A stop-flag request ends the cycle without a log line. The panel's request is logged once per
// cycle: cycle_body resets wind_down_logged_, and exchange returns false only on the first call
// after that.
bool ScanCycle::winding_down() {
  if (d_.stop && d_.stop->stop_requested()) return true;
  if (!shutdown_requested_ || !shutdown_requested_()) return false;
  if (!wind_down_logged_.exchange(true)) {
    log::info(
        "🛑 Получена команда завершения — прерываю цикл, новых покупок "
        "нет");
  }
  return true;
}

void ScanCycle::save_state() {
  if (d_.save_state) d_.save_state();
}

std::optional<std::string> ScanCycle::get_next_buy_platform() {
  // Round-robin over the current order. The index only grows and is taken modulo the list length:
  // with order [a, b, c] and idx 4 the pick is b and idx becomes 5. The modulo keeps it in range
  // even if the list changes between cycles.
  const auto order = d_.balances.buy_platforms_order();
  if (order.empty()) return std::nullopt;
  std::lock_guard lock(mu_);
  const auto idx = static_cast<unsigned long long>(state_.buy_platform_idx);
  const std::string& platform = order[idx % order.size()];
  ++state_.buy_platform_idx;
  return platform;
}

void ScanCycle::notify_load_error(const std::string& platform, const std::string& error) {
  d_.telegram.notify_error(utils::t(&d_.settings, "ctx_load_platform", {{"platform", platform}}),
                           error);
}

void ScanCycle::run_cycle() {
  // Any exception from cycle_body, standard or not, stops here as an ERROR line, so the caller's
  // loop keeps running.
  try {
    cycle_body();
  } catch (const std::exception& e) {
    log::error("Ошибка цикла сканирования: {}", error_text(e));
  } catch (...) {
    log::error("Ошибка цикла сканирования: неизвестная ошибка");
  }
}

void ScanCycle::cycle_body() {
  // Reset so that a stop request is logged once in each cycle.
  wind_down_logged_.store(false);
  // Between steps: a stop ends the cycle there, keeping the positions it reached.
  auto cut = [this] {
    if (!winding_down()) return false;
    save_state();
    return true;
  };

  // 1. Settings of this cycle.
  d_.settings.reload();
  // Cleared before reading, so no limits of an earlier cycle remain if read_cycle_limits throws.
  limits_.reset();
  const CycleLimits limits = read_cycle_limits(d_.settings, d_.cfg);
  limits_ = limits;
  // Approved purchases are held to the margin in force now, not the one of their analysis.
  d_.approvals.set_min_profit_pct(limits.min_profit_pct);

  // 2.
  log::info("{}", std::string(50, '='));
  log::info("🔍 Новый цикл | DRY_RUN={}", d_.cfg.DRY_RUN ? "True" : "False");

  // 3. Balances, rotation and ceilings.
  std::map<std::string, double> balances = d_.balances.get_balances();
  // Runs with the balances read just above, before the rotation order and platform ceilings are
  // read below.
  d_.balances.check_balances_and_set_platforms(balances);
  if (cut()) return;

  // 4. Earlier purchases go on whether paused or not.
  d_.purchases._check_pending_deliveries();
  if (cut()) return;
  d_.purchases._reconcile_failed_trades();
  if (cut()) return;
  d_.purchases._sell_bought_items();
  if (cut()) return;
  d_.purchases._check_sold_listings();
  if (cut()) return;

  // 5.
  if (d_.pause.is_paused()) {
    log::info(
        "⏸ Бот на паузе — пропускаю поиск и покупку новых "
        "скинов");
    // The state is still saved on this early exit, so positions reached by the earlier steps are
    // kept.
    save_state();
    return;
  }
  // Limits marked unusable leave no price range to search; nothing is fetched, but the state is
  // saved.
  if (!limits.usable) {
    save_state();
    return;
  }

  // 6.
  const auto chosen = get_next_buy_platform();
  // An empty rotation leaves buy_platform_idx untouched.
  if (!chosen) {
    log::warning("Нет площадок для покупки — пропускаю поиск");
    save_state();
    return;
  }
  const std::string buy_platform = *chosen;
  std::vector<std::string> sell_platforms;
  for (const auto& p : d_.balances.sell_platforms()) {
    // The buy platform is left out, so an item is never priced for sale where it is bought.
    if (p != buy_platform) sell_platforms.push_back(p);
  }
  log::info("🔄 Покупаем на: {} | Продаём на: {}", buy_platform, platform_list(sell_platforms));

  // The ceiling of a platform never exceeds the setting: a balance may only lower it.
  auto ceiling_of = [&](const std::string& platform) {
    const auto own = d_.balances.platform_max_price(platform);
    // A missing or non-finite platform value falls back to the setting. With a setting of 50, a
    // platform value of 30 gives 30 and a platform value of 80 still gives 50.
    if (own && std::isfinite(*own)) return std::min(*own, limits.max_buy_price);
    return limits.max_buy_price;
  };

  // 7.
  upkeep_cursor(ceiling_of("csfloat"));

  // 8.
  Fetched fetched = fetch_candidates(buy_platform, limits, ceiling_of(buy_platform));
  // A CSFloat rate limit ends the cycle here without saving the state.
  if (fetched.end_cycle) return;
  if (cut()) return;
  std::vector<core::BuyCandidate>& candidates = fetched.candidates;

  // 9.
  log::info("Всего для анализа: {} предметов", candidates.size());
  if (candidates.empty()) {
    log::warning("Нет предметов с {}", buy_platform);
    // An empty fetch is still recorded as a scan, with zero counts.
    d_.db.save_scan(0, 0, 0);
    save_state();
    return;
  }

  // 10.
  core::PlatformPrices sell_prices =
      collect_sell_prices(buy_platform, sell_platforms, candidates, fetched.bulk);
  if (cut()) return;

  // 11.
  log::info("Ищу арбитражные возможности...");
  core::AnalysisLimits analysis{limits.min_profit_pct, limits.min_volume, limits.max_volatility,
                                limits.min_buy_price, limits.max_buy_price};
  // Price history is asked for through get_price_history, by name, only when the analyser calls
  // back for it.
  auto opportunities = core::find_best_opportunities(
      candidates, buy_platform, sell_platforms, sell_prices,
      [this](const std::string& name) { return get_price_history(name); }, d_.settings, d_.cfg,
      analysis);
  log::info("Найдено возможностей: {}", opportunities.size());
  if (cut()) return;

  // 12.
  const size_t before_gate = opportunities.size();
  // The count before the gate is kept so that a shrink can be logged with the number dropped.
  opportunities = _apply_csfloat_gate(std::move(opportunities));
  if (cut()) return;
  if (opportunities.size() < before_gate) {
    log::info("После проверки реальных продаж CSFloat осталось: {} (отсеяно {})",
              opportunities.size(), before_gate - opportunities.size());
  }

  // 13. The first candidate of a name is the one analysed: its volume source goes with it.
  std::unordered_map<std::string, std::string> vol_src;
  for (const auto& c : candidates)
    vol_src.emplace(c.name, c.vol_src);
  // Only the top ten are logged; a name with no recorded source shows "?".
  for (size_t i = 0; i < opportunities.size() && i < 10; ++i) {
    const auto& o = opportunities[i];
    auto it = vol_src.find(o.name);
    const std::string src = it == vol_src.end() || it->second.empty() ? "?" : it->second;
    log::info("  #{} {} | ${:.2f} ({}) → ${:.2f} ({}) | +{}% | объём: {} [{}] | волат.: {}%", i + 1,
              o.name, o.buy_price, o.buy_platform, o.sell_price, o.sell_platform,
              format_number(o.profit_pct), o.volume, src, format_number(o.volatility));
  }

  // 14.
  const int bought = act_on(opportunities, buy_platform, limits, balances);

  // 15. A purchase made before a stop is booked and counted; the pass waits for the next run.
  if (!winding_down()) {
    log::info("Проверяю зависшие листинги...");
    d_.trader.manage_stale_listings();
  }

  // 16, 17.
  d_.db.save_scan(static_cast<std::int64_t>(candidates.size()),
                  static_cast<std::int64_t>(opportunities.size()), bought);
  // Read after save_scan, so the summary reflects the database as this cycle leaves it.
  const core::Stats stats = d_.db.get_stats();
  log::info("📊 Итог | куплено: {} | всего сделок: {} | прибыль: ${}", bought, stats.total_trades,
            format_number(stats.total_profit));

  // 18.
  save_state();
  log::info("{}", std::string(50, '='));
}

// Two separate resets under one lock. An age reset happens after CURSOR_RESET_INTERVAL seconds. A
// ceiling reset happens when the cursor was taken under another CSFloat ceiling: a cursor made at
// 50 is dropped when the ceiling is now 30, since its pages were asked for with a maximum of 50.
// Both are logged after the lock is released.
void ScanCycle::upkeep_cursor(double csfloat_ceiling) {
  const double now = d_.clock.epoch_seconds();
  bool aged = false;
  std::optional<std::pair<double, double>> ceiling_changed;
  {
    std::lock_guard lock(mu_);
    // Only the age reset restarts the timer; a ceiling reset leaves cf_cursor_reset as it was.
    if (now - state_.cf_cursor_reset > CURSOR_RESET_INTERVAL) {
      state_.cf_cursor.reset();
      cf_max_price_at_cursor_.reset();
      state_.cf_cursor_reset = now;
      aged = true;
    }
    // A cursor with no recorded ceiling, such as one just restored, is kept.
    if (state_.cf_cursor && cf_max_price_at_cursor_ &&
        *cf_max_price_at_cursor_ != csfloat_ceiling) {
      ceiling_changed = std::make_pair(*cf_max_price_at_cursor_, csfloat_ceiling);
      state_.cf_cursor.reset();
      cf_max_price_at_cursor_.reset();
    }
  }
  if (aged) log::info("🔄 CSFloat курсор сброшен (2 суток)");
  if (ceiling_changed) {
    log::info("🔄 CSFloat курсор сброшен: MAX_BUY_PRICE изменился ${} → ${}",
              format_number(ceiling_changed->first), format_number(ceiling_changed->second));
  }
}

// Moves accepted candidates out of `from`, leaving those entries moved-from.
void ScanCycle::take(std::vector<core::BuyCandidate>& from, const CycleLimits& limits,
                     double ceiling, std::vector<core::BuyCandidate>& into) {
  for (auto& c : from) {
    // Whatever a marketplace sends, nothing outside the asked range goes on to be bought.
    if (!(std::isfinite(c.buy_price) && c.buy_price > 0 && c.buy_price >= limits.min_buy_price &&
          c.buy_price <= ceiling)) {
      ++dropped_out_of_range_;
      continue;
    }
    into.push_back(std::move(c));
  }
}

// Dispatches to the Market.CSGO cache or to the paged fetch. A load error is logged and sent to
// Telegram, and the candidates gathered before it are still returned.
ScanCycle::Fetched ScanCycle::fetch_candidates(const std::string& buy_platform,
                                               const CycleLimits& limits, double ceiling) {
  Fetched out;
  // Reset per fetch, since take only ever increments it.
  dropped_out_of_range_ = 0;
  // Checked before any request, so a rate-limited CSFloat costs no call.
  if (buy_platform == "csfloat" && d_.markets.csfloat_rate_limited()) {
    log::warning("CSFloat: rate limit активен, пропускаю цикл");
    out.end_cycle = true;
    return out;
  }
  const bool paged = paging_of(buy_platform).has_value();
  try {
    if (buy_platform == "marketcsgo") {
      fetch_marketcsgo(limits, ceiling, out);
    } else if (paged) {
      fetch_paged(buy_platform, limits, ceiling, out);
    } else {
      // Thrown into the catch below, so an unconnected platform is reported like a load failure.
      throw std::runtime_error("Платформа '" + buy_platform + "' не подключена");
    }
  } catch (const std::exception& e) {
    const std::string err = error_text(e);
    log::error("Ошибка загрузки {}: {}", buy_platform, err);
    notify_load_error(buy_platform, err);
  }
  // Volumes of the other platforms are replaced by the bulk figure even when something above
  // failed: their own figures are not comparable, and none (0) refuses the item.
  if (paged) _enrich_volume_from_mc(out.candidates, out.bulk);
  if (dropped_out_of_range_) {
    log::warning("{}: отброшено {} предметов с ценой вне диапазона ${}–${}", buy_platform,
                 dropped_out_of_range_, format_number(limits.min_buy_price),
                 format_number(ceiling));
  }
  return out;
}

// The loop ends at MIN_CANDIDATES_PER_CYCLE kept candidates, at max_pages, or when no cursor comes
// back. Before a later page it also ends on a stop or an interrupted pause. Only CSFloat starts
// from the saved cursor and writes it back; the others start from none each cycle.
void ScanCycle::fetch_paged(const std::string& platform, const CycleLimits& limits, double ceiling,
                            Fetched& out) {
  // The dereference holds because fetch_candidates calls this only when paging_of has a value.
  const Paging paging = *paging_of(platform);
  const bool csfloat = platform == "csfloat";
  std::optional<std::string> cursor;
  // state() takes mu_ itself, so it is called here outside any lock.
  if (csfloat) cursor = state().cf_cursor;
  // The CSFloat cursor is kept as pages arrive, so a failure half-way keeps the position.
  auto keep_cursor = [&](const std::optional<std::string>& c) {
    if (!csfloat) return;
    std::lock_guard lock(mu_);
    state_.cf_cursor = c;
    if (c) {
      // The ceiling is recorded with the cursor so upkeep_cursor can tell when the ceiling has
      // since changed.
      cf_max_price_at_cursor_ = ceiling;
    } else {
      cf_max_price_at_cursor_.reset();
    }
  };
  // The count is of kept candidates, so prices dropped by take make further pages likelier.
  for (int page = 0; out.candidates.size() < MIN_CANDIDATES_PER_CYCLE && page < paging.max_pages;
       ++page) {
    if (page > 0 && (winding_down() || pause_for(paging.pause))) break;
    auto got = d_.markets.get_listings(
        platform, ceiling, paging.pass_cursor ? cursor : std::nullopt, limits.min_buy_price);
    take(got.candidates, limits, ceiling, out.candidates);
    cursor = got.cursor;
    keep_cursor(cursor);
    if (!cursor) break;
  }
  log::info("{}: {} предметов", paging.label, out.candidates.size());
  // Fetched after the pages and keyed by normalised name, as _enrich_volume_from_mc expects.
  out.bulk = d_.markets.marketcsgo_bulk();
  key_by_normalised_name(out.bulk);
}

// Works through a price-sorted snapshot of all Market.CSGO listings, MC_PAGE_SIZE at a time and
// one page per cycle. mc_offset marks the next page and is part of the saved state; the snapshot
// itself is not. When the offset reaches the end, the cache is cleared and the next cycle fetches
// a fresh snapshot.
void ScanCycle::fetch_marketcsgo(const CycleLimits& limits, double ceiling, Fetched& out) {
  bool empty = false;
  {
    std::lock_guard lock(mu_);
    empty = mc_items_cache_.empty();
  }
  // The lock is released during the network fetch and taken again to install the result.
  if (empty) {
    auto all = d_.markets.marketcsgo_all_listings(ceiling, limits.min_buy_price);
    // stable_sort keeps the adapter's order among equal prices, so pages run cheapest first.
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.buy_price < b.buy_price; });
    const size_t n = all.size();
    {
      std::lock_guard lock(mu_);
      mc_items_cache_ = std::move(all);
      state_.mc_offset = 0;
    }
    log::info("Market.CSGO кэш обновлён: {} предметов", n);
  }
  std::vector<core::BuyCandidate> page;
  {
    std::lock_guard lock(mu_);
    const size_t size = mc_items_cache_.size();
    // A negative or too-large offset is clamped: offset 250 on a 230-item cache gives an empty
    // page, and then the cache is cleared.
    const size_t from = std::min(static_cast<size_t>(std::max(state_.mc_offset, 0LL)), size);
    const size_t to = std::min(from + MC_PAGE_SIZE, size);
    page.assign(mc_items_cache_.begin() + static_cast<std::ptrdiff_t>(from),
                mc_items_cache_.begin() + static_cast<std::ptrdiff_t>(to));
    // The offset advances by a full page even on a short last page. With 230 items the pages are
    // 0–100, 100–200 and 200–230; then 300 ≥ 230 clears the cache and the offset returns to 0.
    state_.mc_offset = static_cast<long long>(from + MC_PAGE_SIZE);
    if (static_cast<size_t>(state_.mc_offset) >= size) {
      state_.mc_offset = 0;
      mc_items_cache_.clear();
    }
  }
  // The cache may be older than this cycle's ceiling: a lower balance must still hold.
  take(page, limits, ceiling, out.candidates);
  log::info("Market.CSGO: {} предметов", out.candidates.size());
  // Only candidates that carry no volume source get the mc_bulk label shown in the cycle's log.
  for (auto& c : out.candidates) {
    if (c.vol_src.empty()) c.vol_src = "mc_bulk";
  }
}

void ScanCycle::request_approval(const core::Opportunity& opp, bool unrealistic) {
  // The opportunity is filed under the key the Telegram prompt returned; nothing is bought here.
  const std::string key = d_.telegram.notify_buy_confirm(opp);
  if (unrealistic) {
    log::info(
        "⚠️ Прибыль {:.0f}% > 40% — запрошено подтверждение для "
        "{} "
        "(ключ: "
        "{})",
        opp.profit_pct, opp.name, key);
  } else {
    log::info("📨 Отправлено подтверждение для {} (ключ: {})", opp.name, key);
  }
  d_.approvals.add(key, opp);
}

// Walks the ranked opportunities up to MAX_BUYS_PER_CYCLE; a negative setting allows none. In dry
// run each one goes straight to execute_buy, with no balance check. Otherwise it is sent for
// approval when confirmation is on or its profit exceeds UNREALISTIC_PROFIT_PCT, and bought at
// once in every other case. Only immediate live buys lower the local balance copy, so pending
// approvals reserve no funds here.
int ScanCycle::act_on(const std::vector<core::Opportunity>& opportunities,
                      const std::string& buy_platform, const CycleLimits& limits,
                      std::map<std::string, double>& balances) {
  int bought = 0;
  const size_t limit = static_cast<size_t>(std::max(d_.cfg.MAX_BUYS_PER_CYCLE, 0));
  for (size_t i = 0; i < opportunities.size() && i < limit; ++i) {
    // Between purchases only: one under way is finished and booked first.
    if (winding_down()) break;
    const core::Opportunity& opp = opportunities[i];
    // The analyzer already holds these; a purchase must not depend on that alone.
    if (!(std::isfinite(opp.buy_price) && opp.buy_price > 0 &&
          opp.buy_price <= limits.max_buy_price && opp.buy_platform == buy_platform)) {
      log::warning("⛔ {}: цена покупки ${} вне допустимого диапазона — пропускаю", opp.name,
                   format_number(opp.buy_price));
      continue;
    }
    if (!d_.cfg.DRY_RUN) {
      auto it = balances.find(buy_platform);
      // A platform missing from the balances counts as 0.
      const double balance = it == balances.end() ? 0.0 : it->second;
      // A balance that is not a number pays for nothing.
      if (!(balance >= opp.buy_price)) {
        log::warning("⚠️ Недостаточно средств на {}", buy_platform);
        break;
      }
    }
    if (d_.cfg.DRY_RUN) {
      if (d_.trader.execute_buy(opp)) ++bought;
    } else if (limits.buy_confirmation) {
      request_approval(opp, false);
    } else if (opp.profit_pct > UNREALISTIC_PROFIT_PCT) {
      request_approval(opp, true);
    } else {
      log::info("⚡ Авто-покупка (подтверждение в Telegram отключено): {}", opp.name);
      if (d_.trader.execute_buy(opp)) {
        ++bought;
        // Deducted only after a successful buy, so the next check sees the lower balance: 100
        // after a 30 purchase leaves 70.
        balances[buy_platform] -= opp.buy_price;
      }
    }
    // Each opportunity that passed the checks, approvals included, is followed by a 2-second
    // pause; an interrupted pause ends the loop.
    if (pause_for(2000ms)) break;
  }
  return bought;
}

}  // namespace corvane::bot
