#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "bot/trader.h"
#include "bot/trader_limits.h"
#include "core/analyzer.h"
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

// MIN_PROFIT_PCT of the live settings: a finite number of at least 0, else the environment's.
double min_profit_pct(const utils::Settings& settings, const config::Config& cfg) {
  const utils::Json value = settings.get("MIN_PROFIT_PCT");
  if (value.is_number() && !value.is_boolean()) {
    const double pct = value.get<double>();
    if (std::isfinite(pct) && pct >= 0) return pct;
  }
  return cfg.MIN_PROFIT_PCT;
}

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

bool Trader::pick_market_csgo_offer(core::Opportunity& opp) {
  auto* mc = dynamic_cast<platforms::MarketCSGO*>(adapter("marketcsgo"));
  if (!mc) {
    log::error("Платформа 'marketcsgo' не подключена");
    return false;
  }
  try {
    // The cheapest entry the analysed price pays for: the first one may cost more, and the
    // marketplace would refuse it.
    auto found = mc->cheapest_offer(opp.name, opp.buy_price);
    if (!found.done()) {
      log::warning("Ошибка получения item_id для {}: {}", opp.name, found.reason);
      return false;
    }
    if (found.value) {
      opp.item_id = found.value->id;
      reprice_opportunity(opp, found.value->price);
      return true;
    }
    log::warning("Не удалось получить item_id для {}", opp.name);
  } catch (const std::exception& e) {
    log::warning("Ошибка получения item_id для {}: {}", opp.name, e.what());
  }
  return false;
}

bool Trader::pick_waxpeer_offer(platforms::Waxpeer& wp, core::Opportunity& opp) {
  // Within 5 % of the analysed price, never above the highest buy price, the cheapest offer.
  const double cap = std::min(opp.buy_price * 1.05, buy_price_limits(settings_, cfg_).max_price);
  auto offer = wp.cheapest_offer(opp.name, cap);
  if (!offer) {
    log::error("Waxpeer: не найден листинг для {} по цене ${:.2f}", opp.name, cap);
    return false;
  }
  // The cheapest offer leaves the most profit: if it leaves too little, so does every other.
  const double least = min_profit_pct(settings_, cfg_);
  const core::Profit profit = core::calc_profit(offer->price, opp.sell_price, opp.sell_platform);
  if (!(profit.profit_pct >= least)) {
    log::warning(
        "⛔ {}: предложение Waxpeer ${:.2f} даёт прибыль {}% при продаже за ${:.2f} — ниже "
        "MIN_PROFIT_PCT {}%, не покупаю",
        opp.name, offer->price, format_number(profit.profit_pct), opp.sell_price,
        format_number(least));
    return false;
  }
  opp.item_id = offer->item_id;
  reprice_opportunity(opp, offer->price);
  return true;
}

void Trader::reprice_opportunity(core::Opportunity& opp, double price) {
  if (price == opp.buy_price) return;
  opp.buy_price = price;
  const core::Profit profit = core::calc_profit(price, opp.sell_price, opp.sell_platform);
  opp.profit_pct = profit.profit_pct;
  opp.profit_usd = profit.profit_usd;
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
    if (!pick_market_csgo_offer(opp)) return false;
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
                                   const core::Opportunity& opp, std::string& reason,
                                   double& charged) {
  using utils::Verdict;
  Verdict verdict = Verdict::Failed;
  const std::string& item_id = *opp.item_id;
  // Where the marketplace does not say what it took, it took the price it was sent: CSFloat
  // refuses any other.
  charged = opp.buy_price;
  if (auto* cf = dynamic_cast<platforms::CSFloat*>(&market)) {
    // The adapter sends the price as whole cents, which CSFloat checks against the listing.
    auto sent = cf->buy_item(item_id, opp.buy_price);
    verdict = sent.verdict, reason = sent.reason;
  } else if (auto* mc = dynamic_cast<platforms::MarketCSGO*>(&market)) {
    auto sent = mc->buy_item(item_id, opp.buy_price);
    verdict = sent.verdict, reason = sent.reason;
    if (sent.done()) charged = platforms::MarketCSGO::charged_price(sent.value).value_or(charged);
  } else if (auto* wp = dynamic_cast<platforms::Waxpeer*>(&market)) {
    auto sent = wp->buy_item(item_id, opp.buy_price);
    verdict = sent.verdict, reason = sent.reason;
    if (sent.done()) charged = sent.value;
  } else if (auto* sp = dynamic_cast<platforms::ShadowPay*>(&market)) {
    auto sent = sp->buy_item(item_id, opp.buy_price);
    verdict = sent.verdict, reason = sent.reason;
    if (sent.done()) charged = sent.value;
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

void Trader::tell_buy_failed(const core::Opportunity& opp) {
  log::error("Покупка {} не удалась — скин уже продан или ошибка API", opp.name);
  telegram_.notify_error(
      tr("ctx_buy_failed", {{"name", opp.name}, {"platform", opp.buy_platform}}),
      tr("body_buy_failed", {{"name", opp.name}, {"platform", opp.buy_platform}}));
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
  // A Waxpeer candidate names an item, not an offer: the offer and its price are chosen
  // before anything is written, and the intent carries the price that will be sent.
  if (auto* wp = dynamic_cast<platforms::Waxpeer*>(market);
      wp && opp.item_id->find_first_not_of("0123456789") != std::string::npos) {
    try {
      if (!pick_waxpeer_offer(*wp, opp)) {
        tell_buy_failed(opp);
        return false;
      }
    } catch (const std::exception& e) {
      log::error("Ошибка покупки {} на {}: {}", opp.name, opp.buy_platform, e.what());
      return false;
    }
  }
  try {
    if (!balance_covers(*market, opp)) return false;
  } catch (const std::exception& e) {
    log::warning("⚠️ Баланс {} не прочитан ({}) — не покупаю {}",
                 opp.buy_platform, e.what(), opp.name);
    return false;
  }

  // Durably on disk before the request: if the booking below fails, the next cycle finds it.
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
  double charged = opp.buy_price;
  try {
    ending = send_buy(*market, opp, reason, charged);
  } catch (const std::exception& e) {
    // Whether the request went out cannot be told: it counts as maybe bought.
    log::error("Ошибка покупки {} на {}: {}", opp.name, opp.buy_platform, e.what());
    reason = e.what();
  }

  if (ending == BuyEnding::NotBought) {
    try {
      db_.clear_purchase_intent(intent_id);
    } catch (const std::exception& e) {
      // Left behind, it is booked as pending at the next cycle and fails delivery tracking.
      log::error("Не удалось удалить запись о покупке {}: {}", opp.name, e.what());
    }
    tell_buy_failed(opp);
    return false;
  }
  // The books keep what the marketplace took, whatever was sent.
  if (ending == BuyEnding::Bought && std::isfinite(charged) && charged > 0)
    reprice_opportunity(opp, charged);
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
    const auto booked = db_.book_purchase(intent_id, opp, "pending", note);
    if (!booked) {
      // Only the recovery of unbooked purchases books an intent besides this: it has.
      log::warning("Покупка {} на {} уже записана", opp.name, opp.buy_platform);
      follow_up(follow_ups_.process_incoming_trades);
      return;
    }
    const std::int64_t trade_id = *booked;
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
    // The money is spent: the intent stays, and the next cycle (or start) books it.
    log::critical(
        "❗ Покупка {} на {} сделана, но не записана в базу: {} — "
        "будет записана в следующем цикле",
        opp.name, opp.buy_platform, e.what());
    telegram_.notify_error(context, fmt::format("покупка сделана, но не записана в базу ({}); "
                                                "будет записана в следующем цикле",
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
  // Read after the intents: a purchase whose intent was seen and which is still under way
  // holds its claim now, and its own thread books it. One that ended since has either booked
  // its intent (book_purchase then finds it gone) or left it for this pass.
  std::set<std::string> under_way;
  {
    std::lock_guard lock(mu_);
    under_way = _buying;
  }
  int booked = 0;
  for (const auto& intent : intents) {
    const core::Opportunity& opp = intent.opp;
    if (under_way.count(opp.name) != 0) continue;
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
    const std::string note =
        fmt::format("восстановлено: покупка от {} не была записана; статус площадки: {}",
                    intent.created_at, status.status);
    try {
      const auto trade_id = db_.book_purchase(intent.id, opp, "pending", note);
      if (!trade_id) continue;  // booked by its own thread meanwhile
      if (status.asset_id) db_.save_asset_id(*trade_id, *status.asset_id);
      ++booked;
      log::warning(
          "♻️ Незаписанная покупка {} на {} ({}) записана как "
          "pending (статус площадки: {}) | trade_id={}",
          opp.name, opp.buy_platform, intent.created_at, status.status, *trade_id);
      telegram_.notify_error(
          tr("ctx_buy_on", {{"name", opp.name}, {"platform", opp.buy_platform}}),
          fmt::format("покупка от {} UTC не была записана; записана позже как ожидающая "
                      "доставки (статус площадки: {}, trade_id={})",
                      intent.created_at, status.status, *trade_id));
    } catch (const std::exception& e) {
      log::critical("❗ Не удалось записать покупку {} на {}: {}", opp.name, opp.buy_platform,
                    e.what());
    }
  }
  return booked;
}

}  // namespace corvane::bot
