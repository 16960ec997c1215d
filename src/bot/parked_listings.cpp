// The stop's withdrawal of every live listing and its restoration at the next start.
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "bot/control_channel.h"
#include "platforms/platform_ops.h"
#include "utils/control_files.h"
#include "utils/i18n_notify.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/numfmt.h"

namespace corvane::bot {

using nlohmann::json;
using utils::format_number;

json ParkedListing::to_json() const {
  return json{{"trade_id", trade_id ? json(*trade_id) : json(nullptr)},
              {"name", name},
              {"asset_id", asset_id},
              {"listed_price", listed_price ? json(*listed_price) : json(nullptr)},
              {"platform", platform}};
}

std::optional<ParkedListing> ParkedListing::from_json(const json& element) {
  if (!element.is_object()) return std::nullopt;
  ParkedListing p;
  if (const json& id = utils::json_get(element, "trade_id"); id.is_number_integer()) {
    p.trade_id = id.get<long long>();
  }
  if (const json& name = utils::json_get(element, "name"); name.is_string()) {
    p.name = name.get<std::string>();
  }
  p.asset_id = utils::json_text(utils::json_get(element, "asset_id")).value_or("");
  p.listed_price = utils::json_number(utils::json_get(element, "listed_price"));
  if (const json& platform = utils::json_get(element, "platform"); platform.is_string()) {
    p.platform = platform.get<std::string>();
  }
  return p;
}

std::vector<ParkedListing> ControlChannel::_load_parked() const {
  const utils::JsonRead read = read_control_file(file(utils::PARKED_FILE));
  if (read.status == utils::ReadStatus::Missing) return {};
  if (read.status != utils::ReadStatus::Ok) {
    log::warning("Не удалось прочитать parked_listings.json: {}", read.error);
    return {};
  }
  if (!read.value.is_array()) return {};
  std::vector<ParkedListing> out;
  for (const json& element : read.value) {
    if (auto p = ParkedListing::from_json(element)) {
      out.push_back(std::move(*p));
    } else {
      log::warning("parked_listings.json: элемент не объект ({}) — пропущен", element.type_name());
    }
  }
  return out;
}

void ControlChannel::_save_parked(const std::vector<ParkedListing>& parked) const {
  json array = json::array();
  for (const auto& p : parked)
    array.push_back(p.to_json());
  try {
    utils::write_json_atomic(file(utils::PARKED_FILE), array, {2, false});
  } catch (const std::exception& e) {
    log::warning("Не удалось сохранить снятые листинги (parked_listings.json): {}", e.what());
  }
}

ShutdownReport ControlChannel::_withdraw_all_listings() {
  if (d_.cfg.DRY_RUN) {
    log::info("[DRY RUN] Снятие листингов пропущено");
    _save_parked({});
    return {};
  }
  const std::vector<core::ListingRow> rows = d_.db.get_active_listings();
  if (rows.empty()) {
    // What an earlier stop parked and the last start could not list again stays parked.
    log::info("⏹️ Снятие листингов: активных листингов нет");
    return {};
  }
  log::info(
      "⏹️ Снимаю {} листингов с площадок перед "
      "остановкой...",
      rows.size());
  ShutdownReport report;
  // Added to what is still parked (items an earlier start could not list again, or a stop
  // that came before the restoration): rewriting the park from nothing would lose them.
  std::vector<ParkedListing> parked = _load_parked();
  size_t parked_now = 0;
  for (const auto& row : rows) {
    const platforms::ListingRef ref = platforms::ListingRef::from_row(row);
    if (row.off_market_since || row.missing_since) {
      // A buyer's deal may be running: withdrawn and parked, it would be put on sale again at
      // the next start.
      log::info("⏳ {} ({}): нет на витрине или в Steam, сделка может идти — не снимаю",
                ref.shown_name(), ref.platform);
      ++report.failed;
      continue;
    }
    const utils::Outcome<> outcome = platforms::cancel_listing(d_.platforms, ref);
    if (!outcome.done()) {
      // Maybe withdrawn, maybe not: the row stays, and the sale watch settles it later. Parking
      // it could list the item a second time.
      if (outcome.unknown()) {
        log::warning(
            "⚠️ {} ({}): ответ на снятие потерян — листинг "
            "оставлен "
            "в "
            "базе",
            ref.shown_name(), ref.platform);
      }
      ++report.failed;
      continue;
    }
    ParkedListing p;
    if (row.trade_id != 0) p.trade_id = row.trade_id;
    p.name = row.name;
    p.asset_id = ref.normalised_asset_id().value_or("");
    p.listed_price = row.listed_price;
    p.platform = ref.platform;
    if (!p.asset_id.empty()) {
      std::erase_if(parked, [&](const ParkedListing& old) { return old.asset_id == p.asset_id; });
    }
    parked.push_back(std::move(p));
    ++parked_now;
    // The whole park after every withdrawal: a process killed part-way leaves what it withdrew.
    _save_parked(parked);
    try {
      d_.db.remove_listing(row.id);
    } catch (const std::exception& e) {
      log::debug("Не удалось удалить строку листинга из БД: {}", e.what());
    }
    ++report.removed;
    log::info("⏹️ Снят: {} с {} (${})", row.name, ref.platform,
              format_number(row.listed_price));
    d_.sleeper.sleep_for(WITHDRAW_PAUSE);
  }
  log::info(
      "⏹️ Снятие завершено: снято {}, не удалось {}, "
      "запарковано "
      "{}",
      report.removed, report.failed, parked_now);
  return report;
}

namespace {

// Whole cents, a price below the break-even counting as below however little it misses.
long long cents_up(double dollars) {
  return static_cast<long long>(std::ceil(dollars * 100.0 - 1e-6));
}
long long cents_of(double dollars) {
  return static_cast<long long>(std::llround(dollars * 100.0));
}

}  // namespace

std::optional<ControlChannel::RestoreTarget> ControlChannel::restore_target(
    const ParkedListing& item) const {
  RestoreTarget parked{*item.listed_price, item.platform};
  if (!item.trade_id) return parked;  // not ours: the price the user set
  const auto cost = d_.db.get_trade_buy_price(*item.trade_id);
  if (!cost || !std::isfinite(*cost) || !(*cost > 0)) return parked;
  auto below_cost = [&](const RestoreTarget& t) {
    return cents_of(t.price) < cents_up(*cost / (1.0 - config::fee_of(t.platform)));
  };
  if (!below_cost(parked)) return parked;
  // The file's price would sell at a loss (an edited or damaged file): the plan made at purchase.
  const auto plan = d_.db.get_trade_sell_plan(*item.trade_id);
  RestoreTarget planned{core::round2(plan.sell_price.value_or(0.0)),
                        plan.sell_platform.value_or(item.platform)};
  if (planned.platform.empty()) planned.platform = item.platform;
  if (!std::isfinite(planned.price) || !(planned.price > 0) || below_cost(planned)) {
    log::warning(
        "⚠️ {}: цена ${} ниже безубыточной, плановой цены нет — не выставляю",
        item.name, format_number(parked.price));
    return std::nullopt;
  }
  log::warning(
      "⚠️ {}: цена ${} на {} ниже безубыточной — выставляю по плановой ${} на {}",
      item.name, format_number(parked.price), parked.platform, format_number(planned.price),
      planned.platform);
  return planned;
}

void ControlChannel::_restore_parked_listings() {
  if (d_.cfg.DRY_RUN) return;
  const std::vector<ParkedListing> parked = _load_parked();
  if (parked.empty()) return;

  // Asset ids live anywhere: an item is never listed on two marketplaces at once.
  std::set<std::string> live;
  try {
    for (const auto& row : d_.db.get_active_listings()) {
      if (row.asset_id && !row.asset_id->empty()) live.insert(*row.asset_id);
    }
  } catch (const std::exception& e) {
    log::error("Ошибка восстановления листингов: {}", e.what());
    return;
  }
  log::info("🔁 Восстанавливаю {} листингов, снятых при прошлой остановке...", parked.size());

  long long restored = 0, skipped = 0, failed = 0;
  std::vector<ParkedListing> kept;
  for (size_t i = 0; i < parked.size(); ++i) {
    const ParkedListing& item = parked[i];
    if (d_.stop && d_.stop->stop_requested()) {
      kept.insert(kept.end(), parked.begin() + static_cast<std::ptrdiff_t>(i), parked.end());
      break;
    }
    if (!item.asset_id.empty() && live.count(item.asset_id)) {
      ++skipped;
      continue;
    }
    if (item.asset_id.empty() || item.platform.empty() || !item.listed_price ||
        !(*item.listed_price > 0)) {
      log::warning(
          "⚠️ {}: у снятого листинга нет площадки, asset_id или цены "
          "— "
          "не "
          "выставляю",
          item.name.empty() ? "?" : item.name);
      ++failed;
      kept.push_back(item);
      continue;
    }
    bool listed = false;
    try {
      const auto target = restore_target(item);
      if (!target) {
        ++failed;
        kept.push_back(item);
        continue;
      }
      listed = d_.relist(item.trade_id.value_or(0), item.name, item.asset_id, target->price,
                         target->platform);
    } catch (const std::exception& e) {
      log::error("Ошибка восстановления {}: {}", item.name, e.what());
    }
    if (listed) {
      ++restored;
      live.insert(item.asset_id);
    } else {
      ++failed;
      kept.push_back(item);
    }
    d_.sleeper.sleep_for(RESTORE_PAUSE, d_.stop);
  }
  _save_parked(kept);
  log::info("🔁 Восстановление листингов: восстановлено {}, пропущено {}, не удалось {}", restored,
            skipped, failed);
  if (restored || failed) {
    try {
      d_.telegram._send(
          utils::t(&d_.settings, "listings_restored",
                   {{"restored", restored}, {"skipped", skipped}, {"failed", failed}}));
    } catch (const std::exception&) {
      // The notice is a courtesy; the log holds the figures.
    }
  }
}

}  // namespace corvane::bot
