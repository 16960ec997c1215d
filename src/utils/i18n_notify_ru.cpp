// Russian texts of the Telegram messages.

#include "utils/i18n_notify.h"

namespace corvane::utils::detail {

namespace {

// Russian strings, keyed exactly as the Portuguese and Turkish tables and in the same order; only
// the second literal of each pair is translated. Every braced name must match across languages,
// including the terse {p}, {v}, {mx}, {mn} and {vol} in trade_settings_text. Counts are not
// inflected for number; they use the abbreviation шт. or the hedge предмет(ов). price_drop numbers
// the drop as №{drop_count}. bought_warning is split over two adjacent literals, which the
// compiler joins into one string, so the split adds no space or break.
constexpr NotifyText kTexts[] = {
    // Notifications.
    {"buy_confirm",
     "🛒 <b>Подтвердить покупку?</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Покупка: <b>${buy_price}</b> на {buy_platform}\n"
     "📈 Продажа: <b>${sell_price}</b> на {sell_platform}\n"
     "💰 Прибыль: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Объём: {volume} шт. | Волатильность: {volatility}%"},
    {"btn_buy", "✅ Купить"},
    {"btn_skip", "❌ Пропустить"},
    {"bought",
     "✅ <b>Куплено</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Куплено: <b>${buy_price}</b> на {buy_platform}\n"
     "📈 Продажа: <b>${sell_price}</b> на {sell_platform}\n"
     "💰 Прибыль: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Объём: {volume} шт. | Волатильность: {volatility}%{warning}"},
    {"bought_warning",
     "\n"
     "\n"
     "⚠️ <b>Подозрительно высокая прибыль — проверьте "
     "цену!</b>"},
    {"listed",
     "📦 <b>Выставлено на продажу</b>\n"
     "🎮 {name}\n"
     "💵 Цена: <b>${price}</b> на {platform}"},
    {"trade_ban_ending",
     "⏰ <b>Трейд-бан заканчивается!</b>\n"
     "🎮 {name}\n"
     "📅 Осталось дней: <b>{days_left}</b>\n"
     "✅ Завтра будет выставлен на продажу"},
    {"sold_title",
     "🎉 <b>Продано!</b>\n"
     "🎮 {name}\n"
     "\n"
     "💵 Продано за: <b>${sold_price}</b>\n"},
    {"sold_buy_known", "💸 Куплено за: ${buy_price}\n"},
    {"sold_buy_unknown", "💸 Куплено за: <b>—</b>\n"},
    {"sold_profit_known", "💰 Прибыль: <b>{sign}${profit_usd} ({profit_pct}%)</b>"},
    {"sold_profit_unknown", "💰 Прибыль: <b>—</b>"},
    {"price_drop",
     "📉 <b>Цена снижена</b>\n"
     "🎮 {name}\n"
     "💵 {old_price}$ → <b>{new_price}$</b> на {platform}\n"
     "🔁 Снижение №{drop_count}"},
    {"price_floor",
     "⚠️ <b>Цена на минимуме</b>\n"
     "🎮 {name}\n"
     "💵 Держим ${price} на {platform}\n"
     "ℹ️ Ниже — уже продажа в убыток"},
    {"error",
     "❌ <b>Ошибка</b>\n"
     "📍 {context}\n"
     "⚠️ <code>{error}</code>"},
    {"started",
     "🤖 <b>Бот запущен</b>\n"
     "\n"
     "⚙️ Настройки:\n"
     "  • Мин. прибыль: {min_profit}%\n"
     "  • Макс. цена: ${max_price}\n"
     "  • Продажа на: {sell_platform}\n"
     "\n"
     "Отправьте /menu для управления"},
    {"paused_no_balance",
     "⏸ <b>Бот на паузе</b>\n"
     "\n"
     "💸 Баланс на всех маркетплейсах исчерпан\n"
     "Пополните баланс и отправьте /resume, чтобы продолжить"},
    {"relisted",
     "🔄 <b>Перевыставлено на продажу</b>\n"
     "🎮 {name}\n"
     "📍 {old_platform} → <b>{new_platform}</b>\n"
     "💵 ${old_price} → <b>${new_price}</b>"},
    // Menus, commands and buttons.
    {"main_menu_text",
     "🤖 <b>Главное меню</b>\n"
     "Статус: <b>{status}</b>"},
    {"status_paused", "⏸ На паузе"},
    {"status_running", "▶️ Работает"},
    {"btn_menu_stats", "📊 Статистика"},
    {"btn_menu_history", "📋 История"},
    {"btn_menu_trade_settings", "⚙️ Настройки торговли"},
    {"btn_menu_resume", "▶️ Запустить"},
    {"btn_menu_pause", "⏸ Остановить"},
    {"btn_menu_status", "🔄 Статус"},
    {"btn_back", "🔙 Назад"},
    {"stats_menu_prompt",
     "📊 <b>Статистика</b>\n"
     "Выберите период:"},
    {"history_menu_prompt",
     "📋 <b>История операций</b>\n"
     "Выберите период:"},
    {"period_btn_day", "📅 День"},
    {"period_btn_week", "📅 Неделя"},
    {"period_btn_month", "📅 Месяц"},
    {"period_btn_all", "📅 Всё время"},
    {"period_day", "День"},
    {"period_week", "Неделя"},
    {"period_month", "Месяц"},
    {"period_all", "Всё время"},
    {"stats_text",
     "📊 <b>Статистика — {period}</b>\n"
     "\n"
     "🛒 Куплено: <b>{bought} шт.</b>\n"
     "✅ Продано: <b>{sold} шт.</b>\n"
     "💰 Прибыль: <b>${profit_usd}</b>\n"
     "📈 Ср. прибыль: <b>{avg_profit_pct}%</b>\n"
     "💵 Оборот: <b>${turnover}</b>"},
    {"history_header", "📋 <b>История — {period}</b> ({total} шт.) · Стр. {page}/{pages}"},
    {"history_empty",
     "📋 <b>История — {period}</b>\n"
     "\n"
     "За этот период операций нет."},
    {"trade_settings_text",
     "⚙️ <b>Настройки торговли</b>\n"
     "\n"
     "💰 Мин. прибыль: <b>{p}%</b>\n"
     "📦 Мин. объём: <b>{v} шт.</b>\n"
     "💵 Макс. цена скина: <b>${mx}</b>\n"
     "💵 Мин. цена скина: <b>${mn}</b>\n"
     "📉 Макс. волатильность: <b>{vol}%</b>\n"},
    {"err_load_settings", "❌ Ошибка загрузки настроек: {e}"},
    {"drop_on", "✅ Снижение цены: ВКЛ"},
    {"drop_off", "❌ Снижение цены: ВЫКЛ"},
    {"btn_set_min_profit", "💰 Мин. прибыль"},
    {"btn_set_min_volume", "📦 Мин. объём"},
    {"btn_set_max_price", "💵 Макс. цена скина"},
    {"btn_set_min_price", "💵 Мин. цена скина"},
    {"btn_set_max_volatility", "📉 Макс. волатильность"},
    {"btn_set_drop_pct", "📉 % снижения цены"},
    {"set_label_min_profit", "минимальная прибыль в %"},
    {"set_label_min_volume", "минимальный объём (число)"},
    {"set_label_max_price", "максимальная цена скина в $"},
    {"set_label_min_price", "минимальная цена скина в $"},
    {"set_label_max_volatility", "максимальная волатильность в %"},
    {"set_label_drop_pct", "процент снижения цены в %"},
    {"set_prompt",
     "✏️ Введите новое значение: <b>{label}</b>\n"
     "Текущее значение: <b>{current}</b>\n"
     "\n"
     "Просто отправьте число в чат:"},
    {"setting_updated",
     "✅ <b>Настройка обновлена</b>\n"
     "<b>{key}</b> = {value}"},
    {"err_bad_number", "❌ Неверный формат. Введите число."},
    {"err_generic", "❌ Ошибка: {e}"},
    {"err_access_denied", "⛔ Доступ запрещён"},
    {"loading", "⏳ Загрузка..."},
    {"toggle_on", "✅ Изменено"},
    {"toggle_off", "❌ Отключено"},
    {"cb_paused", "⏸ Бот остановлен"},
    {"cb_resumed", "▶️ Бот запущен"},
    {"cb_buy_confirmed", "✅ Покупка подтверждена"},
    {"cb_buy_cancelled", "❌ Покупка отменена"},
    {"cmd_resumed", "▶️ <b>Бот возобновлён</b>"},
    {"cmd_paused", "⏸ <b>Бот на паузе</b>"},
    {"cmd_status", "🤖 Статус бота: <b>{status}</b>"},
    // Free messages.
    {"listings_restored",
     "🔁 <b>Лоты восстановлены</b>\n"
     "✅ Выставлено заново: {restored}\n"
     "⏭️ Пропущено (уже активны): {skipped}\n"
     "❌ Не удалось: {failed}"},
    {"trading_resumed_balance",
     "▶️ <b>Торговля возобновлена</b>\n"
     "💰 Баланс пополнен — автопауза снята"},
    // Error contexts.
    {"ctx_buy_failed", "Покупка не удалась"},
    {"ctx_buy_on", "Покупка {name} на {platform}"},
    {"ctx_sell_of", "Продажа {name}"},
    {"ctx_relist_failed", "Перенос лота не удался"},
    {"ctx_not_delivered", "Покупка не доставлена"},
    {"ctx_trade_restored", "Сделка восстановлена"},
    {"ctx_deal_broke", "Сделка сорвалась — перевыставлено"},
    {"ctx_load_platform", "Загрузка {platform}"},
    {"ctx_buy_cancelled", "Покупка отменена"},
    {"ctx_buy_cancelled_price", "Покупка отменена — цена изменилась"},
    {"ctx_buy_timeout", "Тайм-аут покупки"},
    {"ctx_no_steam_key", "STEAM_API_KEY не задан"},
    {"ctx_steam_login_failed", "Не удалось войти в Steam"},
    {"ctx_waxpeer_sold", "Waxpeer: скин уже продан"},
    {"ctx_trade_grab", "Трейд хочет забрать наш предмет — отклонён"},
    {"ctx_confirmation_held", "Подтверждение Steam оставлено без ответа"},
    {"ctx_csfloat_not_delivered", "CSFloat: доставка не удалась"},
    {"ctx_trade_reversed", "Покупка отозвана"},
    {"ctx_sale_undone", "Продажа отменена"},
    // Error bodies.
    {"body_buy_failed", "{name} на {platform} — скин уже продан или недоступен"},
    {"body_relist_failed",
     "{name}: снят с {old_platform}, но не выставлен на {new_platform} — бот перевыставит его "
     "автоматически"},
    {"body_not_delivered_failed",
     "{name} на {platform}: маркетплейс отметил сделку как неудачную — он должен вернуть средства"},
    {"body_not_delivered_missing",
     "{name} на {platform}: сделки нет в истории маркетплейса уже {mins} мин"},
    {"body_not_delivered_timeout",
     "{name} на {platform}: продавец не отправил предмет за {mins} мин — маркетплейс должен "
     "вернуть средства"},
    {"body_restored_platform",
     "{name}: {platform} подтверждает доставку — предмет был ошибочно отмечен недоставленным и "
     "снова выставлен на продажу"},
    {"body_restored_steam",
     "{name}: предмет найден в Steam — он был ошибочно отмечен недоставленным и снова выставлен на "
     "продажу"},
    {"body_deal_broke",
     "{name}: покупатель не принял ({reason}), перевыставлено на {platform} за ${price}"},
    {"body_no_listings", "{name}: на {platform} не осталось лотов по этой цене"},
    {"body_price_changed", "{name} на {platform}: было ${old_price}, стало ${new_price}"},
    {"body_buy_timeout", "{name} — подтверждение не получено за 6 часов"},
    {"body_steam_login_failed",
     "Вход в Steam не удался. Следующая попытка через {mins} мин; дальше паузы растут до часа, чтобы Steam не заблокировал аккаунт. Проверьте STEAM_USERNAME, STEAM_PASSWORD и maFile, затем перезапустите бота."},
    {"body_no_steam_key",
     "Автопринятие покупок выключено — купленные скины не придут в Steam автоматически (останутся "
     "в статусе failed). Укажите STEAM_API_KEY в .env."},
    {"body_trade_grab", "Трейд {offer_id}: у нас просят {count} предмет(ов) — НЕ принимаем"},
    {"body_confirmation_held",
     "Трейд-офер {offer_id} не подтверждён: он отдаёт предметы, которых нет среди наших листингов "
     "и продаж, или его предметы не удалось прочитать. Проверьте его в приложении Steam."},
    {"body_csfloat_not_delivered", "{name}: {reason}"},
    {"body_trade_reversed",
     "{name}: предмет исчез из Steam, так и не будучи выставлен (трейд отозван) — сделка помечена "
     "неуспешной; проверьте возврат средств на площадке"},
    {"body_sale_undone",
     "{name}: продажа была учтена без подтверждения площадки, но предмет снова в Steam — продажа "
     "отменена, предмет будет выставлен снова"},
    // Reasons, inserted into other texts.
    {"reason_platform_failed", "маркетплейс отметил сделку как неудачную"},
    {"reason_no_outcome", "{mins} мин без результата"},
    {"reason_accept_failed", "не удалось принять продажу"},
    {"reason_no_trade_url", "нет trade_url для отправки"},
    {"reason_offer_not_created", "предложение обмена не создано: {resp}"},
    {"reason_send_error", "ошибка отправки: {e}"},
};

}  // namespace

// Gives out the whole Russian table as a read-only span without copying it. kTexts is constexpr
// with static storage duration, so the view never dangles. Because kTexts sits in an anonymous
// namespace, the same name can be used in the Portuguese and Turkish tables without a linker
// clash. The span covers the entries in the order written, the same order the other two tables
// use.
std::span<const NotifyText> notify_texts_ru() {
  // The array converts to std::span with its size deduced, so entries can be added above without
  // touching this line. The six hours in body_buy_timeout is fixed text, not a placeholder, unlike
  // the {mins} used by other bodies. reason_no_outcome, reason_offer_not_created and
  // reason_send_error carry their own placeholders ({mins}, {resp}, {e}). These are separate from
  // the {reason} slot in body_deal_broke and body_csfloat_not_delivered.
  return kTexts;
}

}  // namespace corvane::utils::detail
