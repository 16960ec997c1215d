#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "bot/trader.h"
#include "bot/trader_limits.h"
#include "platforms/csfloat.h"
#include "platforms/marketcsgo.h"
#include "platforms/shadowpay.h"
#include "platforms/waxpeer.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/numfmt.h"

namespace corvane::bot {

using utils::format_number;

namespace {

// Releases a name claimed for a purchase under way, whatever way the purchase ends.
class Claim {
 public:
  Claim(std::mutex& mu, std::set<std::string>& names, std::string name)
      : mu_(mu), names_(names), name_(std::move(name)) {}
  ~Claim() {
    std::lock_guard lock(mu_);
    names_.erase(name_);
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

 private:
  std::mutex& mu_;
  std::set<std::string>& names_;
  std::string name_;
};

}  // namespace

bool Trader::buy_price_allowed(const core::Opportunity& opp) const {
  if (!std::isfinite(opp.buy_price) || !(opp.buy_price > 0)) {
    log::error("⛔ {}: некорректная цена покупки ({}) — не покупаю", opp.name,
               format_number(opp.buy_price));
    return false;
  }
  const double max_price = buy_price_limits(settings_, cfg_).max_price;
  if (opp.buy_price > max_price) {
    log::warning("⛔ {}: цена ${:.2f} выше MAX_BUY_PRICE ${:.2f} — не покупаю", opp.name,
                 opp.buy_price, max_price);
    return false;
  }
  return true;
}

std::optional<std::string> Trader::market_csgo_item_id(const std::string& name) {
  auto* mc = dynamic_cast<platforms::MarketCSGO*>(adapter("marketcsgo"));
  if (!mc) {
    log::error("Платформа 'marketcsgo' не подключена");
    return std::nullopt;
  }
  try {
    auto answer = mc->get("/search-list-items-by-hash-name-all", {{"list_hash_name[]", name}});
    if (!answer.done()) {
      log::warning("Ошибка получения item_id для {}: {}", name, answer.reason);
      return std::nullopt;
    }
    const auto& entries = utils::json_get(utils::json_get(answer.value, "data"), name);
    if (entries.is_array() && !entries.empty() && entries.front().is_object()) {
      auto id = utils::json_text(utils::json_get(entries.front(), "id"));
      if (id && !id->empty()) return id;
    }
    log::warning("Не удалось получить item_id для {}", name);
  } catch (const std::exception& e) {
    log::warning("Ошибка получения item_id для {}: {}", name, e.what());
  }
  return std::nullopt;
}

void Trader::notify_bought(const core::Opportunity& opp) {
  telegram_.notify_bought(opp.name, opp.buy_price, opp.buy_platform, opp.sell_price,
                          opp.sell_platform, opp.profit_pct, opp.profit_usd, opp.volume,
                          opp.volatility);
}

bool Trader::execute_buy(const core::Opportunity& opportunity) {
  core::Opportunity opp = opportunity;
  if (!buy_price_allowed(opp)) return false;

  // The holding check and the claim are one step under the lock, and the claim lasts until
  // the trade is booked: two threads can never both pass for the same name.
  try {
    std::lock_guard lock(mu_);
    if (_buying.count(opp.name) != 0 || db_.is_holding_or_buying(opp.name)) {
      log::info("⏭️  Пропускаю {} — уже в портфеле", opp.name);
      return false;
    }
    _buying.insert(opp.name);
  } catch (const std::exception& e) {
    // Without proof that the item is not held, it is not bought.
    log::error("Ошибка покупки {} на {}: {}", opp.name, opp.buy_platform, e.what());
    return false;
  }
  Claim claim(mu_, _buying, opp.name);

  if (!opp.item_id || opp.item_id->empty()) {
    if (opp.buy_platform != "marketcsgo") {
      log::warning("Нет item_id для {} на {}, пропускаю", opp.name, opp.buy_platform);
      return false;
    }
    opp.item_id = market_csgo_item_id(opp.name);
    if (!opp.item_id) return false;
  }

  if (cfg_.DRY_RUN) {
    log::info("[DRY RUN] Купил бы: {} за ${:.2f} на {} | прибыль: {}% (${})", opp.name,
              opp.buy_price, opp.buy_platform, format_number(opp.profit_pct),
              format_number(opp.profit_usd));
    notify_bought(opp);
    return true;
  }
  return buy_live(std::move(opp));
}

bool Trader::balance_covers(platforms::MarketplaceAdapter& market, const core::Opportunity& opp) {
  // Read afresh: the approval worker buys hours after the cycle's balances were read, and a
  // balance that cannot be read counts as none, never as enough.
  auto balance = market.read_balance();
  if (!balance.done() || !std::isfinite(balance.value)) {
    log::warning("⚠️ Баланс {} не прочитан ({}) — не покупаю {}",
                 opp.buy_platform, balance.reason, opp.name);
    return false;
  }
  if (balance.value < opp.buy_price) {
    log::warning("⚠️ Недостаточно средств на {}", opp.buy_platform);
    return false;
  }
  return true;
}

Trader::BuyEnding Trader::send_buy(platforms::MarketplaceAdapter& market,
                                   const core::Opportunity& opp, std::string& reason) {
  using utils::Verdict;
  Verdict verdict = Verdict::Failed;
  const std::string& item_id = *opp.item_id;
  if (auto* cf = dynamic_cast<platforms::CSFloat*>(&market)) {
    // The adapter sends the price as whole cents, which CSFloat checks against the listing.
    auto sent = cf->buy_item(item_id, opp.buy_price);
    verdict = sent.verdict, reason = sent.reason;
  } else if (auto* mc = dynamic_cast<platforms::MarketCSGO*>(&market)) {
    auto sent = mc->buy_item(item_id, opp.buy_price);
    verdict = sent.verdict, reason = sent.reason;
  } else if (auto* wp = dynamic_cast<platforms::Waxpeer*>(&market)) {
    // A name is turned into the first offer within 5 % of the analysed price, which may be
    // above the highest buy price: the look-up is capped here.
    std::string real_id = item_id;
    if (item_id.find_first_not_of("0123456789") != std::string::npos) {
      const double cap =
          std::min(opp.buy_price * 1.05, buy_price_limits(settings_, cfg_).max_price);
      real_id = wp->get_real_item_id(item_id, cap);
      if (real_id.empty()) {
        log::error("Waxpeer: не найден листинг для {} по цене ${:.2f}", item_id, cap);
        return BuyEnding::NotBought;
      }
    }
    auto sent = wp->buy_item(real_id, opp.buy_price);
    verdict = sent.verdict, reason = sent.reason;
  } else if (auto* sp = dynamic_cast<platforms::ShadowPay*>(&market)) {
    auto sent = sp->buy_item(item_id, opp.buy_price);
    verdict = sent.verdict, reason = sent.reason;
  }
  switch (verdict) {
    case Verdict::Done:
      return BuyEnding::Bought;
    case Verdict::Unknown:
      return BuyEnding::Unknown;
    default:
      return BuyEnding::NotBought;
  }
}

bool Trader::buy_live(core::Opportunity opp) {
  platforms::MarketplaceAdapter* market = adapter(opp.buy_platform);
  if (!market) {
    log::error("Платформа '{}' не подключена", opp.buy_platform);
    return false;
  }
  if (opp.buy_platform != "csfloat" && opp.buy_platform != "marketcsgo" &&
      opp.buy_platform != "waxpeer" && opp.buy_platform != "shadowpay") {
    log::error("Неизвестная платформа: {}", opp.buy_platform);
    return false;
  }
  try {
    if (!balance_covers(*market, opp)) return false;
  } catch (const std::exception& e) {
    log::warning("⚠️ Баланс {} не прочитан ({}) — не покупаю {}",
                 opp.buy_platform, e.what(), opp.name);
    return false;
  }

  // Durably on disk before the request: if the booking below fails, the next start finds it.
  std::int64_t intent_id = 0;
  try {
    intent_id = db_.save_purchase_intent(opp);
  } catch (const std::exception& e) {
    log::error("Ошибка покупки {} на {}: не удалось записать покупку в базу ({}) — не покупаю",
               opp.name, opp.buy_platform, e.what());
    telegram_.notify_error(tr("ctx_buy_on", {{"name", opp.name}, {"platform", opp.buy_platform}}),
                           e.what());
    return false;
  }

  std::string reason;
  BuyEnding ending = BuyEnding::Unknown;
  try {
    ending = send_buy(*market, opp, reason);
  } catch (const std::exception& e) {
    // Whether the request went out cannot be told: it counts as maybe bought.
    log::error("Ошибка покупки {} на {}: {}", opp.name, opp.buy_platform, e.what());
    reason = e.what();
  }

  if (ending == BuyEnding::NotBought) {
    try {
      db_.clear_purchase_intent(intent_id);
    } catch (const std::exception& e) {
      // Left behind, it is booked as pending at the next start and fails delivery tracking.
      log::error("Не удалось удалить запись о покупке {}: {}", opp.name, e.what());
    }
    log::error("Покупка {} не удалась — скин уже продан или ошибка API", opp.name);
    telegram_.notify_error(
        tr("ctx_buy_failed", {{"name", opp.name}, {"platform", opp.buy_platform}}),
        tr("body_buy_failed", {{"name", opp.name}, {"platform", opp.buy_platform}}));
    return false;
  }
  book_bought(intent_id, opp, ending == BuyEnding::Unknown, reason);
  return true;
}

void Trader::book_bought(std::int64_t intent_id, const core::Opportunity& opp, bool answer_lost,
                         const std::string& reason) {
  const std::string context =
      tr("ctx_buy_on", {{"name", opp.name}, {"platform", opp.buy_platform}});
  std::optional<std::string> note;
  if (answer_lost) note = fmt::format("ответ на покупку потерян ({}) — исход неизвестен", reason);
  try {
    const auto trade_id = db_.book_purchase(intent_id, opp, "pending", note);
    if (follow_ups_.purchase_booked) {
      // Booked is booked: a failure here must not read as a lost booking below.
      try {
        follow_ups_.purchase_booked(trade_id, opp.name);
      } catch (const std::exception& e) {
        log::debug("После покупки {}: {}", opp.name, e.what());
      }
    }
    if (answer_lost) {
      log::warning(
          "⚠️ Покупка {} на {}: ответ площадки потерян — "
          "записана как pending, доставку проверит "
          "отслеживание | trade_id={}",
          opp.name, opp.buy_platform, trade_id);
      telegram_.notify_error(context, fmt::format("ответ площадки потерян: покупка могла пройти; "
                                                  "записана как ожидающая доставки (trade_id={})",
                                                  trade_id));
    } else {
      log::success("✅ Куплено (ожидает доставки): {} за ${} | прибыль: {}% | trade_id={}", opp.name,
                   format_number(opp.buy_price), format_number(opp.profit_pct), trade_id);
      notify_bought(opp);
    }
  } catch (const std::exception& e) {
    // The money is spent: the intent stays, and the next start books it.
    log::critical(
        "❗ Покупка {} на {} сделана, но не записана в базу: {} — "
        "будет записана при следующем запуске",
        opp.name, opp.buy_platform, e.what());
    telegram_.notify_error(context, fmt::format("покупка сделана, но не записана в базу ({}); "
                                                "будет записана при следующем запуске",
                                                e.what()));
  }
  follow_up(follow_ups_.process_incoming_trades);
}

int Trader::recover_purchase_intents() {
  std::vector<core::PurchaseIntent> intents;
  try {
    intents = db_.get_purchase_intents();
  } catch (const std::exception& e) {
    log::error("Не удалось прочитать незаписанные покупки: {}", e.what());
    return 0;
  }
  int booked = 0;
  for (const auto& intent : intents) {
    const core::Opportunity& opp = intent.opp;
    platforms::PurchaseStatus status;
    if (auto* market = adapter(opp.buy_platform)) {
      const auto since = core::parse_timestamp(intent.created_at);
      try {
        status = market->get_purchase_status(
            opp.name, since ? static_cast<long long>(since->time_since_epoch().count()) : 0);
      } catch (const std::exception& e) {
        log::debug("Статус покупки {} не получен: {}", opp.name, e.what());
        status = {};
      }
    }
    const std::string note = fmt::format(
        "восстановлено при запуске: покупка от {} не была записана; статус площадки: {}",
        intent.created_at, status.status);
    try {
      const auto trade_id = db_.book_purchase(intent.id, opp, "pending", note);
      if (status.asset_id) db_.save_asset_id(trade_id, *status.asset_id);
      ++booked;
      log::warning(
          "♻️ Незаписанная покупка {} на {} ({}) записана как "
          "pending (статус площадки: {}) | trade_id={}",
          opp.name, opp.buy_platform, intent.created_at, status.status, trade_id);
      telegram_.notify_error(
          tr("ctx_buy_on", {{"name", opp.name}, {"platform", opp.buy_platform}}),
          fmt::format("покупка от {} UTC не была записана; записана при запуске как ожидающая "
                      "доставки (статус площадки: {}, trade_id={})",
                      intent.created_at, status.status, trade_id));
    } catch (const std::exception& e) {
      log::critical("❗ Не удалось записать покупку {} на {}: {}", opp.name, opp.buy_platform,
                    e.what());
    }
  }
  return booked;
}

}  // namespace corvane::bot
