// Ukrainian texts of the Telegram messages.

#include "utils/i18n_notify.h"

namespace corvane::utils::detail {

namespace {

// Each entry pairs a key with its Ukrainian text. Braced names such as {name}, {mins} or {p} mark
// values to be put in, and a '$' written before a brace, as in ${buy_price}, stays in the text as
// the currency sign. Tags such as <b> and <code> are kept as part of the text. Some texts are
// pieces meant to be joined. "bought" ends with {warning}, and "bought_warning" opens with two
// newlines, so the warning stands as its own paragraph. "sold_title" and both "sold_buy_*" texts
// end with a newline, so a title, one buy line and one "sold_profit_*" line join into one message.
constexpr NotifyText kTexts[] = {
    // Notifications.
    {"buy_confirm",
     "🛒 <b>Підтвердити покупку?</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Купівля: <b>${buy_price}</b> на {buy_platform}\n"
     "📈 Продаж: <b>${sell_price}</b> на {sell_platform}\n"
     "💰 Прибуток: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Обсяг: {volume} шт. | Волатильність: {volatility}%"},
    {"btn_buy", "✅ Купити"},
    {"btn_skip", "❌ Пропустити"},
    {"bought",
     "✅ <b>Куплено</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Куплено: <b>${buy_price}</b> на {buy_platform}\n"
     "📈 Продаж: <b>${sell_price}</b> на {sell_platform}\n"
     "💰 Прибуток: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Обсяг: {volume} шт. | Волатильність: {volatility}%{warning}"},
    {"bought_warning",
     "\n"
     "\n"
     "⚠️ <b>Підозріло високий прибуток — перевірте "
     "ціну!</b>"},
    {"listed",
     "📦 <b>Виставлено на продаж</b>\n"
     "🎮 {name}\n"
     "💵 Ціна: <b>${price}</b> на {platform}"},
    {"trade_ban_ending",
     "⏰ <b>Трейд-бан закінчується!</b>\n"
     "🎮 {name}\n"
     "📅 Залишилось днів: <b>{days_left}</b>\n"
     "✅ Завтра буде виставлено на продаж"},
    {"sold_title",
     "🎉 <b>Продано!</b>\n"
     "🎮 {name}\n"
     "\n"
     "💵 Продано за: <b>${sold_price}</b>\n"},
    {"sold_buy_known", "💸 Куплено за: ${buy_price}\n"},
    {"sold_buy_unknown", "💸 Куплено за: <b>—</b>\n"},
    {"sold_profit_known", "💰 Прибуток: <b>{sign}${profit_usd} ({profit_pct}%)</b>"},
    {"sold_profit_unknown", "💰 Прибуток: <b>—</b>"},
    {"price_drop",
     "📉 <b>Ціну знижено</b>\n"
     "🎮 {name}\n"
     "💵 {old_price}$ → <b>{new_price}$</b> на {platform}\n"
     "🔁 Зниження №{drop_count}"},
    {"price_floor",
     "⚠️ <b>Ціна на мінімумі</b>\n"
     "🎮 {name}\n"
     "💵 Тримаємо ${price} на {platform}\n"
     "ℹ️ Нижче — вже продаж у збиток"},
    {"error",
     "❌ <b>Помилка</b>\n"
     "📍 {context}\n"
     "⚠️ <code>{error}</code>"},
    {"started",
     "🤖 <b>Бота запущено</b>\n"
     "\n"
     "⚙️ Налаштування:\n"
     "  • Мін. прибуток: {min_profit}%\n"
     "  • Макс. ціна: ${max_price}\n"
     "  • Продаж на: {sell_platform}\n"
     "\n"
     "Надішліть /menu для керування"},
    {"paused_no_balance",
     "⏸ <b>Бот на паузі</b>\n"
     "\n"
     "💸 Баланс на всіх маркетплейсах вичерпано\n"
     "Поповніть баланс і надішліть /resume, щоб продовжити"},
    {"relisted",
     "🔄 <b>Перевиставлено на продаж</b>\n"
     "🎮 {name}\n"
     "📍 {old_platform} → <b>{new_platform}</b>\n"
     "💵 ${old_price} → <b>${new_price}</b>"},
    // Menus, commands and buttons.
    {"main_menu_text",
     "🤖 <b>Головне меню</b>\n"
     "Статус: <b>{status}</b>"},
    {"status_paused", "⏸ На паузі"},
    {"status_running", "▶️ Працює"},
    {"btn_menu_stats", "📊 Статистика"},
    {"btn_menu_history", "📋 Історія"},
    {"btn_menu_trade_settings", "⚙️ Налаштування торгівлі"},
    {"btn_menu_resume", "▶️ Запустити"},
    {"btn_menu_pause", "⏸ Зупинити"},
    {"btn_menu_status", "🔄 Статус"},
    {"btn_back", "🔙 Назад"},
    {"stats_menu_prompt",
     "📊 <b>Статистика</b>\n"
     "Оберіть період:"},
    {"history_menu_prompt",
     "📋 <b>Історія операцій</b>\n"
     "Оберіть період:"},
    {"period_btn_day", "📅 День"},
    {"period_btn_week", "📅 Тиждень"},
    {"period_btn_month", "📅 Місяць"},
    {"period_btn_all", "📅 Весь час"},
    {"period_day", "День"},
    {"period_week", "Тиждень"},
    {"period_month", "Місяць"},
    {"period_all", "Весь час"},
    {"stats_text",
     "📊 <b>Статистика — {period}</b>\n"
     "\n"
     "🛒 Куплено: <b>{bought} шт.</b>\n"
     "✅ Продано: <b>{sold} шт.</b>\n"
     "💰 Прибуток: <b>${profit_usd}</b>\n"
     "📈 Сер. прибуток: <b>{avg_profit_pct}%</b>\n"
     "💵 Оборот: <b>${turnover}</b>"},
    {"history_header", "📋 <b>Історія — {period}</b> ({total} шт.) · Стор. {page}/{pages}"},
    {"history_empty",
     "📋 <b>Історія — {period}</b>\n"
     "\n"
     "За цей період операцій немає."},
    {"trade_settings_text",
     "⚙️ <b>Налаштування торгівлі</b>\n"
     "\n"
     "💰 Мін. прибуток: <b>{p}%</b>\n"
     "📦 Мін. обсяг: <b>{v} шт.</b>\n"
     "💵 Макс. ціна скіна: <b>${mx}</b>\n"
     "💵 Мін. ціна скіна: <b>${mn}</b>\n"
     "📉 Макс. волатильність: <b>{vol}%</b>\n"},
    {"err_load_settings", "❌ Помилка завантаження налаштувань: {e}"},
    {"drop_on", "✅ Зниження ціни: УВІМК"},
    {"drop_off", "❌ Зниження ціни: ВИМК"},
    {"btn_set_min_profit", "💰 Мін. прибуток"},
    {"btn_set_min_volume", "📦 Мін. обсяг"},
    {"btn_set_max_price", "💵 Макс. ціна скіна"},
    {"btn_set_min_price", "💵 Мін. ціна скіна"},
    {"btn_set_max_volatility", "📉 Макс. волатильність"},
    {"btn_set_drop_pct", "📉 % зниження ціни"},
    {"set_label_min_profit", "мінімальний прибуток у %"},
    {"set_label_min_volume", "мінімальний обсяг (число)"},
    {"set_label_max_price", "максимальна ціна скіна в $"},
    {"set_label_min_price", "мінімальна ціна скіна в $"},
    {"set_label_max_volatility", "максимальна волатильність у %"},
    {"set_label_drop_pct", "відсоток зниження ціни у %"},
    {"set_prompt",
     "✏️ Введіть нове значення: <b>{label}</b>\n"
     "Поточне значення: <b>{current}</b>\n"
     "\n"
     "Просто надішліть число в чат:"},
    {"setting_updated",
     "✅ <b>Налаштування оновлено</b>\n"
     "<b>{key}</b> = {value}"},
    {"err_bad_number", "❌ Неправильний формат. Введіть число."},
    {"err_generic", "❌ Помилка: {e}"},
    {"err_access_denied", "⛔ Доступ заборонено"},
    {"loading", "⏳ Завантаження..."},
    {"toggle_on", "✅ Змінено"},
    {"toggle_off", "❌ Вимкнено"},
    {"cb_paused", "⏸ Бота зупинено"},
    {"cb_resumed", "▶️ Бота запущено"},
    {"cb_buy_confirmed", "✅ Покупку підтверджено"},
    {"cb_buy_cancelled", "❌ Покупку скасовано"},
    {"cmd_resumed", "▶️ <b>Роботу бота відновлено</b>"},
    {"cmd_paused", "⏸ <b>Бот на паузі</b>"},
    {"cmd_status", "🤖 Статус бота: <b>{status}</b>"},
    // Free messages.
    {"listings_restored",
     "🔁 <b>Лоти відновлено</b>\n"
     "✅ Виставлено знову: {restored}\n"
     "⏭️ Пропущено (вже активні): {skipped}\n"
     "❌ Не вдалося: {failed}"},
    {"trading_resumed_balance",
     "▶️ <b>Торгівлю відновлено</b>\n"
     "💰 Баланс поповнено — автопаузу знято"},
    // Error contexts.
    {"ctx_buy_failed", "Покупка не вдалася"},
    {"ctx_buy_on", "Покупка {name} на {platform}"},
    {"ctx_sell_of", "Продаж {name}"},
    {"ctx_relist_failed", "Перенесення лота не вдалося"},
    {"ctx_not_delivered", "Покупку не доставлено"},
    {"ctx_trade_restored", "Угоду відновлено"},
    {"ctx_deal_broke", "Угода зірвалася — перевиставлено"},
    {"ctx_load_platform", "Завантаження {platform}"},
    {"ctx_buy_cancelled", "Покупку скасовано"},
    {"ctx_buy_cancelled_price", "Покупку скасовано — ціна змінилася"},
    {"ctx_buy_timeout", "Тайм-аут покупки"},
    {"ctx_no_steam_key", "STEAM_API_KEY не задано"},
    {"ctx_steam_login_failed", "Не вдалося увійти в Steam"},
    {"ctx_waxpeer_sold", "Waxpeer: скін уже продано"},
    {"ctx_trade_grab", "Трейд хоче забрати наш предмет — відхилено"},
    {"ctx_confirmation_held", "Підтвердження Steam залишено без відповіді"},
    {"ctx_csfloat_not_delivered", "CSFloat: доставка не вдалася"},
    {"ctx_trade_reversed", "Покупку відкликано"},
    {"ctx_sale_undone", "Продаж скасовано"},
    // Error bodies.
    {"body_buy_failed", "{name} на {platform} — скін уже продано або він недоступний"},
    {"body_relist_failed",
     "{name}: знято з {old_platform}, але не виставлено на {new_platform} — бот перевиставить його "
     "автоматично"},
    {"body_not_delivered_failed",
     "{name} на {platform}: маркетплейс позначив угоду як невдалу — він має повернути кошти"},
    {"body_not_delivered_missing",
     "{name} на {platform}: угоди немає в історії маркетплейсу вже {mins} хв"},
    {"body_not_delivered_timeout",
     "{name} на {platform}: продавець не надіслав предмет за {mins} хв — маркетплейс має повернути "
     "кошти"},
    {"body_restored_platform",
     "{name}: {platform} підтверджує доставку — предмет помилково позначили недоставленим, його "
     "знову виставлено на продаж"},
    {"body_restored_steam",
     "{name}: предмет знайдено в Steam — його помилково позначили недоставленим, його знову "
     "виставлено на продаж"},
    {"body_deal_broke",
     "{name}: покупець не прийняв ({reason}), перевиставлено на {platform} за ${price}"},
    {"body_no_listings", "{name}: на {platform} не залишилося лотів за цією ціною"},
    {"body_price_changed", "{name} на {platform}: було ${old_price}, стало ${new_price}"},
    {"body_buy_timeout", "{name} — підтвердження не отримано протягом 6 годин"},
    {"body_steam_login_failed",
     "Вхід у Steam не вдався. Наступна спроба через {mins} хв; далі паузи зростають до години, щоб Steam не заблокував акаунт. Перевірте STEAM_USERNAME, STEAM_PASSWORD і maFile, потім перезапустіть бота."},
    {"body_no_steam_key",
     "Автоприйняття покупок вимкнено — куплені скіни не надходитимуть у Steam автоматично "
     "(залишаться в статусі failed). Вкажіть STEAM_API_KEY у .env."},
    {"body_trade_grab", "Трейд {offer_id}: у нас просять {count} предмет(ів) — НЕ приймаємо"},
    {"body_confirmation_held",
     "Трейд-офер {offer_id} не підтверджено: він віддає предмети, яких немає серед наших лістингів "
     "і продажів, або його предмети не вдалося прочитати. Перевірте його в застосунку Steam."},
    {"body_csfloat_not_delivered", "{name}: {reason}"},
    {"body_trade_reversed",
     "{name}: предмет зник зі Steam, так і не бувши виставленим (трейд відкликано) — угоду "
     "позначено неуспішною; перевірте повернення коштів на майданчику"},
    {"body_sale_undone",
     "{name}: продаж було враховано без підтвердження майданчика, але предмет знову в Steam — "
     "продаж скасовано, предмет буде виставлено знову"},
    // Reasons, inserted into other texts.
    {"reason_platform_failed", "маркетплейс позначив угоду як невдалу"},
    {"reason_no_outcome", "{mins} хв без результату"},
    {"reason_accept_failed", "не вдалося прийняти продаж"},
    {"reason_no_trade_url", "немає trade_url для надсилання"},
    {"reason_offer_not_created", "пропозицію обміну не створено: {resp}"},
    {"reason_send_error", "помилка надсилання: {e}"},
};

}  // namespace

// Hands out the whole table as a read-only span. The element count is taken from the array's
// initializer, so an entry added to kTexts shows up here with no other change.
std::span<const NotifyText> notify_texts_uk() {
  // kTexts has static storage, so the returned span points at data that lives for the whole
  // program and never dangles.
  return kTexts;
}

}  // namespace corvane::utils::detail
