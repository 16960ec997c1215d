// Ukrainian texts of the panel. Keys it lacks show in English.

#include "gui/strings.h"

namespace corvane::gui::detail {

namespace {

// Each entry maps a shared key to its Ukrainian text. The table follows the Russian one entry for
// entry where both have a key, but it lacks the al_ listings keys, the skin filter and the
// stop/shutdown dialogs. Brace fields such as {service}, {reason}, {i}/{n} or {profit:.2f} must be
// kept byte for byte. err_negative uses the typographic apostrophe ’, not ', as part of the word.
// dry_real_note starts with two line breaks, so it opens with an empty line when it follows other
// text. Split literals concatenate at compile time, so spaces belong inside the quotes.
constexpr UiText kTexts[] = {
    {"btn_start", "▶  Старт"},
    {"btn_stop", "■  Стоп"},
    {"btn_pause", "⏸  Пауза"},
    {"btn_resume", "▶  Продовжити"},
    {"st_stopped", "⛔ Зупинено"},
    {"st_paused", "⏸ На паузі"},
    {"st_running", "● Працює"},
    {"tab_settings", "Налаштування торгівлі"},
    {"tab_history", "Історія угод"},
    {"tab_inventory", "Інвентар"},
    {"tab_api", "Налаштування API"},
    {"s_min_profit", "Мін. прибуток, %"},
    {"s_min_volume", "Мін. обсяг, шт"},
    {"s_max_buy", "Макс. ціна купівлі, $"},
    {"s_min_buy", "Мін. ціна купівлі, $"},
    {"s_max_vol", "Макс. волатильність, %"},
    {"s_drop_pct", "Крок зниження ціни, %"},
    {"s_drop_interval", "Інтервал зниження ціни, год"},
    {"sec_strategy", "Стратегія"},
    {"sw_drop_enabled", "Зниження ціни увімкнено"},
    {"sw_buy_confirm", "Підтвердження покупок у Telegram"},
    {"lbl_platforms", "Майданчики"},
    {"btn_save_settings", "💾  Зберегти налаштування"},
    {"err_empty", "«{label}»: порожнє поле"},
    {"err_number", "«{label}»: введіть число"},
    {"err_negative", "«{label}»: не може бути від’ємним"},
    {"err_min", "«{label}»: щонайменше {mn}"},
    {"err_max", "«{label}»: щонайбільше {mx}"},
    {"err_price_order", "Мін. ціна купівлі має бути меншою за макс. ціну"},
    {"err_two_platforms", "Виберіть щонайменше 2 майданчики"},
    {"title_settings_error", "Помилка налаштувань"},
    {"title_saved", "Збережено"},
    {"dlg_ok", "OK"},
    {"dlg_yes", "Так"},
    {"dlg_no", "Ні"},
    {"dlg_save", "Зберегти"},
    {"dlg_cancel", "Скасувати"},
    {"msg_settings_saved",
     "Налаштування збережено.\n• Числові параметри застосуються протягом хвилини.\n• Вибір "
     "майданчиків — після перезапуску бота (Стоп → Старт)."},
    {"title_risky", "Ризиковане налаштування"},
    {"msg_buy_confirm_off",
     "Ви вимикаєте підтвердження покупок у Telegram — бот купуватиме автоматично, без вашого "
     "схвалення.\n\n⚠️ Прибуток не гарантовано. Якщо торгові фільтри (мін. прибуток, "
     "мін. "
     "обсяг, "
     "макс. волатильність) недостатньо суворі, можливі збиткові або ризиковані угоди.\n\nДля "
     "захисту угоди з прибутком понад 40% автоматично пропускатимуться як нереалістичні."},
    {"e_steam_api", "Steam API Key"},
    {"e_steam_login", "Логін Steam"},
    {"e_steam_password", "Пароль Steam"},
    {"e_mafile", "Шлях до .maFile"},
    {"e_api_key", "API-ключ"},
    {"note_waxpeer_steam_token",
     "Якщо ключ задано і Waxpeer вибрано, робот у бойовому режимі під час запуску передає Waxpeer refresh-токен вашого входу в Steam: Waxpeer продає з вашого інвентарю і може діяти в Steam від вашого імені, доки ви не завершите сеанси Steam."},
    {"e_trade_partner", "Trade partner"},
    {"e_trade_token", "Trade token"},
    {"e_api_key_bearer", "API-ключ (Bearer)"},
    {"e_steam_id", "Steam ID"},
    {"e_bot_token", "Токен бота"},
    {"e_chat_id", "Chat ID"},
    {"chk_show_keys", "Показати ключі"},
    {"btn_save", "💾  Зберегти"},
    {"msg_api_saved",
     "Налаштування API збережено в .env.\nВони застосуються після перезапуску бота (Стоп → "
     "Старт)."},
    {"h_all", "Усі"},
    {"h_ban", "🔒 Трейд-бан"},
    {"h_onsale", "📦 У продажу"},
    {"h_sold", "✅ Продано"},
    {"h_delivery", "🚚 Доставка"},
    {"hs_sold", "✅ Продано"},
    {"hs_pending", "⏳ Очікує доставки"},
    {"hs_failed", "❌ Не доставлено (покупка)"},
    {"hs_ban", "🔒 Трейд-бан: залишилось {n} дн."},
    {"hs_ready", "📦 У продажу"},
    {"hs_not_listed", "⚪ Не виставлено"},
    {"db_error", "Помилка БД: {e}"},
    {"no_records", "Немає записів"},
    {"h_balance", "🧾 Операції"},
    {"bal_cash", "Гроші"},
    {"bal_listed", "У продажу"},
    {"bal_pending", "В очікуванні"},
    {"bal_total", "Разом"},
    {"bal_growth_day", "День"},
    {"bal_growth_week", "Тиждень"},
    {"bal_growth_month", "Місяць"},
    {"bal_growth_all", "Весь час"},
    {"bal_history_empty",
     "Знімків балансу ще немає — вони накопичуються з часом, поки відкрито GUI."},
    {"hist_summary",
     "Усього: {total}  ·  ✅ Продано: {sold} (прибуток ${profit:.2f})  ·  🔒 У бані: {ban}  ·  ❌ Не "
     "доставлено: {fail}"},
    {"btn_inv_load", "🔄 Завантажити"},
    {"btn_inv_eval", "💲 Оцінити ціни"},
    {"btn_inv_sell", "💰 Продати вибрані"},
    {"inv_edit_title", "Змінити лістинг"},
    {"inv_hint", "Натисніть «Завантажити»"},
    {"inv_loading", "Завантажую інвентар..."},
    {"inv_error", "Помилка: {e}"},
    {"inv_loaded", "Завантажено предметів: {n}"},
    {"inv_load_first", "Спершу завантажте інвентар"},
    {"inv_evaluating", "Оцінюю ціни... (може зайняти час)"},
    {"inv_eval_progress", "Оцінка цін: {i}/{n}"},
    {"inv_eval_done", "Оцінку завершено"},
    {"title_inventory", "Інвентар"},
    {"inv_select_items", "Виберіть предмети для продажу."},
    {"title_sell", "Продаж"},
    {"inv_sell_confirm", "Виставити {n} предмет(ів) за найкращою ціною?"},
    {"inv_listing", "Виставляю..."},
    {"inv_sell_status", "Виставлено: {ok}, не вдалося: {fail}"},
    {"title_done", "Готово"},
    {"inv_sell_done", "Виставлено: {ok}\nНе вдалося: {fail}"},
    {"title_bot", "Бот"},
    {"bot_already_running", "Бот уже запущено."},
    {"bot_not_running", "Бот не запущено."},
    {"title_start_error", "Помилка запуску"},
    {"title_exit", "Вихід"},
    {"exit_confirm",
     "⚠️ Зупинити бота й вийти?\n\n• Обробка всіх відкритих угод "
     "зупиниться "
     "(підтвердження "
     "доставки, вхідні трейди, перевиставлення).\n• Усі активні лістинги на продаж будуть ЗНЯТІ з "
     "майданчиків.\n\nПри наступному запуску зняті лістинги буде виставлено знову за тими самими "
     "цінами. Продовжити?"},
    // Settings and API tabs: texts beyond the first table go under this line.
    // (keep this separator)
    {"err_write", "Не вдалося записати {file}: {e}"},
    {"btn_check_keys", "🔑  Перевірити ключі"},
    {"keys_check_hint", "Перевіряються ключі, збережені в .env (спершу збережіть зміни)."},
    {"keys_checking", "⏳ {service}: перевірка…"},
    {"keys_ok", "✅ {service}: працює · {detail}"},
    {"keys_ok_bare", "✅ {service}: працює"},
    {"keys_no_key", "⚪ {service}: немає ключа"},
    {"keys_failed", "❌ {service}: помилка — {reason}"},
    {"keys_no_answer", "немає відповіді"},
    {"keys_run_error", "❌ Не вдалося запустити перевірку ключів: {e}"},
    {"env_read_error", "Не вдалося прочитати .env, тому збереження звідси вимкнено: {e}"},
    // History and balance tabs: texts beyond the first table go under this line.
    // (keep this separator)
    // Inventory and listings tabs: texts beyond the first table go under this line.
    // (keep this separator)
    {"btn_inv_cancel", "⏹ Стоп"},
    {"inv_no_key", "не задано API-ключ Market.CSGO"},
    {"inv_eval_cancelled", "Оцінку зупинено: {i}/{n}"},
    {"inv_row_no_price", "Немає ціни"},
    {"inv_row_not_listed", "❌ Не виставлено на {platform}"},
    {"tab_telegram", "Telegram"},
    {"sandbox_window_title", "CORVANE — ПІСОЧНИЦЯ"},
    {"sandbox_banner", "ПІСОЧНИЦЯ: симульований ринок, ігрові гроші"},
    {"sandbox_time", "🕒 Час пісочниці {time}"},
    {"sandbox_time_slow", "⏳ Час пісочниці {time} (сповільнено: покупка чекає відповіді)"},
    {"tg_sandbox_note",
     "Чат бота в Telegram — як у застосунку; кнопки працюють. Час пісочниці йде в 12 000 разів "
     "швидше за реальний; поки покупка чекає вашого «Купити» чи «Пропустити», він сповільнюється "
     "до однієї години на хвилину, щоб був час вирішити."},
    {"tg_empty", "Повідомлень поки немає: бот напише сюди, коли запуститься."},
    // Simulation badge, real-action notes and the checks before a manual listing.
    {"mode_sim", "СИМУЛЯЦІЯ"},
    {"mode_live", "БОЙОВИЙ РЕЖИМ"},
    {"mode_sim_tip",
     "Симуляція (DRY_RUN): робот нічого не купує і не продає. Те, що ви робите самі у вкладках «Інвентар» і «Лістинги», виконується насправді."},
    {"mode_live_tip", "Бойовий режим: робот купує і продає за справжні гроші."},
    {"dry_real_note",
     "\n\n⚠️ Увімкнено симуляцію, але ця дія справжня: {what}"},
    {"dry_real_ask",
     "⚠️ Увімкнено симуляцію, але ця дія справжня: {what}\n\nПродовжити?"},
    {"dry_what_sell", "вибрані предмети буде виставлено на продаж на майданчиках."},
    {"dry_what_cancel_all", "лістинги ({n}) буде знято з майданчиків."},
    {"dry_what_delete", "лістинг буде знято з {platform}."},
    {"dry_what_price", "ціна {name} на {platform} стане {price}$."},
    {"dry_what_move", "{name} буде знято з {old} і виставлено на {new} за {price}$."},
    {"inv_below_break_even",
     "{name}: {price}$ на {platform} — нижче беззбиткової ціни {be}$ (куплено за {cost}$): продаж принесе збиток.\n\nВсе одно виставити за цією ціною?"},
    {"inv_no_trade_ask",
     "Жодна відкрита покупка в книгах не тримає {name} (asset {asset}). Робот не стежитиме за цим лістингом і не запише його продаж.\n\nВсе одно виставити, без запису в книгах?"},
    {"inv_row_already_listed", "⛔ Вже в продажу на {platform}"},
    {"inv_row_skipped", "⏭ Пропущено"},
};

}  // namespace

// Gives out the Ukrainian table as a read-only span whose length is fixed by the array itself.
// kTexts lives for the whole program, so the view stays valid. The anonymous namespace keeps the
// name local to this file.
std::span<const UiText> ui_texts_uk() {
  return kTexts;
}

}  // namespace corvane::gui::detail
