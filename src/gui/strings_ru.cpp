// Russian texts of the panel.

#include "gui/strings.h"

namespace corvane::gui::detail {

namespace {

// Holds the Russian table, the widest of the four here. On top of the keys the other tables share,
// it carries the active-listings tab (al_ keys), the skin-name filter and picker, the stop and
// shutdown dialogs, and the mode_ and dry_ texts. Keys and brace fields such as {name},
// {platform}, {ok} or ${price:.2f} must stay spelled as in the other tables, because only the
// values differ by language. al_delete_running_note, al_cancel_all_running_note and dry_real_note
// begin with two line breaks, so they open with an empty line wherever they are joined to other
// text. Several long texts are split into many literals that merge at compile time, so each piece
// keeps its own trailing space.
constexpr UiText kTexts[] = {
    {"btn_start", "▶  Старт"},
    {"btn_stop", "■  Стоп"},
    {"btn_pause", "⏸  Пауза"},
    {"btn_resume", "▶  Продолжить"},
    {"st_stopped", "⛔ Остановлен"},
    {"st_paused", "⏸ На паузе"},
    {"st_running", "● Работает"},
    {"tab_settings", "Настройки торговли"},
    {"tab_history", "История сделок"},
    {"tab_inventory", "Инвентарь"},
    {"tab_listings", "Активные листинги"},
    {"tab_api", "Настройки API"},
    {"btn_al_refresh", "🔄 Обновить"},
    {"btn_al_cancel_all", "⛔ Снять все"},
    {"al_hint",
     "Активные листинги на площадках. Для ручного управления лучше поставить бота на паузу."},
    {"al_empty", "Нет активных листингов"},
    {"al_summary", "Активных листингов: {n}"},
    {"al_i_bought", "Куплено за"},
    {"al_i_target", "Цель"},
    {"al_i_nodata", "Нет данных о покупке (ручной листинг)"},
    {"btn_al_edit", "✏️ Изменить"},
    {"btn_al_delete", "🗑 Удалить"},
    {"al_working", "Выполняю…"},
    {"al_loading", "Загружаю листинги с площадок…"},
    {"al_edit_title", "Изменить листинг"},
    {"al_edit_price_lbl", "Цена"},
    {"al_edit_platform_lbl", "Площадка"},
    {"al_bad_price", "Неверная цена"},
    {"al_price_ok", "✅ Цена изменена на ${price:.2f}"},
    {"al_price_fail", "Не удалось изменить цену на площадке"},
    {"al_cancel_fail", "Не удалось снять листинг со старой площадки"},
    {"al_move_ok", "✅ Листинг перенесён на {new}"},
    {"al_move_fail", "Не удалось выставить на новой площадке"},
    {"al_delete_title", "Удалить листинг"},
    {"al_delete_confirm", "Снять «{name}» с продажи на {platform}?"},
    {"al_delete_running_note",
     "\n\n⚠️ Бот работает — он может выставить предмет снова. Сначала поставьте "
     "его "
     "на "
     "паузу."},
    {"al_delete_ok", "✅ Листинг снят с продажи"},
    {"al_delete_fail", "Не удалось снять листинг с площадки"},
    {"al_cancel_all_confirm", "Снять все листинги ({n}) с продажи на всех площадках?"},
    {"al_cancel_all_running_note",
     "\n\n⚠️ Бот работает — он может выставить предметы снова. Сначала поставьте "
     "его "
     "на "
     "паузу."},
    {"al_cancel_all_done", "Снято с продажи: {ok}\nНе удалось: {fail}"},
    {"s_min_profit", "Мин. прибыль, %"},
    {"s_min_volume", "Мин. объём, шт"},
    {"s_max_buy", "Макс. цена покупки, $"},
    {"s_min_buy", "Мин. цена покупки, $"},
    {"s_max_vol", "Макс. волатильность, %"},
    {"s_drop_pct", "Шаг снижения цены, %"},
    {"s_drop_interval", "Интервал снижения цены, ч"},
    {"sec_strategy", "Стратегия"},
    {"sw_drop_enabled", "Снижение цены включено"},
    {"sw_buy_confirm", "Подтверждение покупок в Telegram"},
    {"sec_skin_filter", "Фильтр по названиям скинов"},
    {"lbl_quality", "Качество:"},
    {"sw_stattrak", "Торговать скинами StatTrak™"},
    {"btn_skin_pick", "🎯  Выбрать скины…"},
    {"skin_all", "Выбраны все скины"},
    {"skin_selected", "Выбрано: {n} из {total}"},
    {"title_skin_picker", "Выбор скинов"},
    {"skin_search_ph", "Поиск по названию оружия…"},
    {"btn_select_all", "Выбрать все"},
    {"btn_clear_all", "Снять все"},
    {"cat_rifles", "Винтовки"},
    {"cat_pistols", "Пистолеты"},
    {"cat_smgs", "Пистолеты-пулемёты"},
    {"cat_heavy", "Тяжёлое"},
    {"cat_knives", "Ножи"},
    {"cat_gloves", "Перчатки"},
    {"lbl_platforms", "Площадки"},
    {"btn_save_settings", "💾  Сохранить настройки"},
    {"err_empty", "«{label}»: пустое поле"},
    {"err_number", "«{label}»: введите число"},
    {"err_negative", "«{label}»: не может быть отрицательным"},
    {"err_min", "«{label}»: не меньше {mn}"},
    {"err_max", "«{label}»: не больше {mx}"},
    {"err_price_order", "Мин. цена покупки должна быть меньше макс. цены"},
    {"err_two_platforms", "Выберите хотя бы 2 площадки"},
    {"title_settings_error", "Ошибка настроек"},
    {"title_saved", "Сохранено"},
    {"dlg_ok", "OK"},
    {"dlg_yes", "Да"},
    {"dlg_no", "Нет"},
    {"dlg_save", "Сохранить"},
    {"dlg_cancel", "Отмена"},
    {"msg_settings_saved",
     "Настройки сохранены.\n• Числовые параметры применятся в течение минуты.\n• Выбор площадок — "
     "после перезапуска бота (Стоп → Старт)."},
    {"title_risky", "Рискованная настройка"},
    {"msg_buy_confirm_off",
     "Вы отключаете подтверждение покупок в Telegram — бот будет покупать автоматически, без "
     "вашего одобрения.\n\n⚠️ Прибыль не гарантирована. Если торговые фильтры "
     "(мин. "
     "прибыль, "
     "мин. объём, макс. волатильность) недостаточно строгие, возможны убыточные или рискованные "
     "сделки.\n\nДля защиты сделки с прибылью выше 40% будут автоматически пропускаться как "
     "нереалистичные."},
    {"e_steam_api", "Steam API Key"},
    {"e_steam_login", "Логин Steam"},
    {"e_steam_password", "Пароль Steam"},
    {"e_mafile", "Путь к .maFile"},
    {"e_api_key", "API-ключ"},
    {"note_waxpeer_steam_token",
     "Если ключ задан и Waxpeer выбран, робот в боевом режиме при запуске передаёт Waxpeer refresh-токен вашего входа в Steam: Waxpeer продаёт из вашего инвентаря и может действовать в Steam от вашего имени, пока вы не завершите сеансы Steam."},
    {"e_trade_partner", "Trade partner"},
    {"e_trade_token", "Trade token"},
    {"e_api_key_bearer", "API-ключ (Bearer)"},
    {"e_steam_id", "Steam ID"},
    {"e_bot_token", "Токен бота"},
    {"e_chat_id", "Chat ID"},
    {"chk_show_keys", "Показать ключи"},
    {"btn_save", "💾  Сохранить"},
    {"msg_api_saved",
     "Настройки API сохранены в .env.\nОни применятся после перезапуска бота (Стоп → Старт)."},
    {"h_all", "Все"},
    {"h_ban", "🔒 Трейд-бан"},
    {"h_onsale", "📦 На продаже"},
    {"h_sold", "✅ Продано"},
    {"h_delivery", "🚚 Доставка"},
    {"hs_sold", "✅ Продано"},
    {"hs_pending", "⏳ Ожидает доставки"},
    {"hs_failed", "❌ Не доставлено (покупка)"},
    {"hs_ban", "🔒 Трейд-бан: осталось {n} дн."},
    {"hs_ready", "📦 На продаже"},
    {"hs_not_listed", "⚪ Не выставлено"},
    {"db_error", "Ошибка БД: {e}"},
    {"no_records", "Нет записей"},
    {"h_balance", "🧾 Операции"},
    {"bal_cash", "Деньги"},
    {"bal_listed", "На продаже"},
    {"bal_pending", "В ожидании"},
    {"bal_total", "Итого"},
    {"bal_growth_day", "День"},
    {"bal_growth_week", "Неделя"},
    {"bal_growth_month", "Месяц"},
    {"bal_growth_all", "Всё время"},
    {"bal_history_empty",
     "Снимков баланса пока нет — они накапливаются со временем, пока открыт GUI."},
    {"hist_summary",
     "Всего: {total}  ·  ✅ Продано: {sold} (прибыль ${profit:.2f})  ·  🔒 В бане: {ban}  ·  ❌ Не "
     "доставлено: {fail}"},
    {"btn_inv_load", "🔄 Загрузить"},
    {"btn_inv_eval", "💲 Оценить цены"},
    {"btn_inv_sell", "💰 Продать выбранные"},
    {"inv_edit_title", "Изменить листинг"},
    {"inv_hint", "Нажмите «Загрузить»"},
    {"inv_loading", "Загружаю инвентарь..."},
    {"inv_error", "Ошибка: {e}"},
    {"inv_loaded", "Загружено предметов: {n}"},
    {"inv_load_first", "Сначала загрузите инвентарь"},
    {"inv_evaluating", "Оцениваю цены... (может занять время)"},
    {"inv_eval_progress", "Оценка цен: {i}/{n}"},
    {"inv_eval_done", "Оценка завершена"},
    {"title_inventory", "Инвентарь"},
    {"inv_select_items", "Выберите предметы для продажи."},
    {"title_sell", "Продажа"},
    {"inv_sell_confirm", "Выставить {n} предмет(ов) по лучшей цене?"},
    {"inv_listing", "Выставляю..."},
    {"inv_sell_status", "Выставлено: {ok}, не удалось: {fail}"},
    {"title_done", "Готово"},
    {"inv_sell_done", "Выставлено: {ok}\nНе удалось: {fail}"},
    {"title_bot", "Бот"},
    {"bot_already_running", "Бот уже запущен."},
    {"bot_not_running", "Бот не запущен."},
    {"title_start_error", "Ошибка запуска"},
    {"title_exit", "Выход"},
    {"exit_confirm",
     "⚠️ Остановить бота и выйти?\n\n• Обработка всех открытых сделок "
     "остановится "
     "(подтверждение "
     "доставки, входящие трейды, перевыставление).\n• Все активные листинги на продажу будут СНЯТЫ "
     "с площадок.\n\nПри следующем запуске снятые листинги будут выставлены заново по тем же "
     "ценам. Продолжить?"},
    {"title_stop_confirm", "Остановить бота"},
    {"stop_confirm",
     "⚠️ Остановить бота?\n\n• Обработка всех открытых сделок остановится.\n• "
     "Все "
     "активные "
     "листинги на продажу будут СНЯТЫ с площадок.\n\nПри следующем запуске они будут выставлены "
     "заново по тем же ценам. Продолжить?"},
    {"shutdown_busy",
     "Снимаю листинги с площадок и останавливаю бота…\nЭто может занять до минуты — пожалуйста, не "
     "закрывайте окно."},
    {"title_shutdown_done", "Листинги сняты"},
    {"shutdown_report",
     "Бот остановлен.\n\nСнято листингов: {removed}\nНе удалось снять: {failed}\n\nСнятые будут "
     "выставлены заново по тем же ценам при запуске."},
    {"shutdown_report_none", "Бот остановлен. Активных листингов не было."},
    {"shutdown_forced",
     "Бот не ответил вовремя и был остановлен принудительно.\nНекоторые листинги могли остаться на "
     "площадках — проверьте вручную."},
    // Settings and API tabs: texts beyond the first table go under this line.
    // (keep this separator)
    {"err_write", "Не удалось записать {file}: {e}"},
    {"btn_check_keys", "🔑  Проверить ключи"},
    {"keys_check_hint", "Проверяются ключи, сохранённые в .env (сначала сохраните изменения)."},
    {"keys_checking", "⏳ {service}: проверка…"},
    {"keys_ok", "✅ {service}: работает · {detail}"},
    {"keys_ok_bare", "✅ {service}: работает"},
    {"keys_no_key", "⚪ {service}: нет ключа"},
    {"keys_failed", "❌ {service}: ошибка — {reason}"},
    {"keys_no_answer", "нет ответа"},
    {"keys_run_error", "❌ Не удалось запустить проверку ключей: {e}"},
    {"env_read_error", "Не удалось прочитать .env, поэтому сохранение отсюда отключено: {e}"},
    // History and balance tabs: texts beyond the first table go under this line.
    // (keep this separator)
    // Inventory and listings tabs: texts beyond the first table go under this line.
    // (keep this separator)
    {"btn_inv_cancel", "⏹ Стоп"},
    {"inv_no_key", "не задан API-ключ Market.CSGO"},
    {"inv_eval_cancelled", "Оценка остановлена: {i}/{n}"},
    {"inv_row_no_price", "Нет цены"},
    {"inv_row_not_listed", "❌ Не выставлено на {platform}"},
    {"tab_telegram", "Telegram"},
    {"sandbox_window_title", "CORVANE — ПЕСОЧНИЦА"},
    {"sandbox_banner", "ПЕСОЧНИЦА: симулированный рынок, игровые деньги"},
    {"sandbox_time", "🕒 Время песочницы {time}"},
    {"sandbox_time_slow", "⏳ Время песочницы {time} (замедлено: покупка ждёт ответа)"},
    {"tg_sandbox_note",
     "Чат бота в Telegram — как в приложении; кнопки работают. Время песочницы идёт в 12 000 раз "
     "быстрее реального; пока покупка ждёт вашего «Купить» или «Пропустить», оно замедляется до "
     "одного часа в минуту, чтобы было время решить."},
    {"tg_empty", "Сообщений пока нет: бот напишет сюда, когда запустится."},
    // Simulation badge, real-action notes and the checks before a manual listing.
    {"mode_sim", "СИМУЛЯЦИЯ"},
    {"mode_live", "БОЕВОЙ РЕЖИМ"},
    {"mode_sim_tip",
     "Симуляция (DRY_RUN): робот ничего не покупает и не продаёт. То, что вы делаете сами во вкладках «Инвентарь» и «Активные листинги», выполняется по-настоящему."},
    {"mode_live_tip", "Боевой режим: робот покупает и продаёт за настоящие деньги."},
    {"dry_real_note",
     "\n\n⚠️ Включена симуляция, но это действие настоящее: {what}"},
    {"dry_real_ask",
     "⚠️ Включена симуляция, но это действие настоящее: {what}\n\nПродолжить?"},
    {"dry_what_sell", "выбранные предметы будут выставлены на продажу на площадках."},
    {"dry_what_cancel_all", "листинги ({n}) будут сняты с площадок."},
    {"dry_what_delete", "листинг будет снят с {platform}."},
    {"dry_what_price", "цена {name} на {platform} станет {price}$."},
    {"dry_what_move", "{name} будет снят с {old} и выставлен на {new} за {price}$."},
    {"inv_below_break_even",
     "{name}: {price}$ на {platform} — ниже безубыточной цены {be}$ (куплен за {cost}$): продажа принесёт убыток.\n\nВсё равно выставить по этой цене?"},
    {"inv_no_trade_ask",
     "Ни одна открытая покупка в книгах не держит {name} (asset {asset}). Робот не будет следить за этим листингом и не запишет его продажу.\n\nВсё равно выставить, без записи в книгах?"},
    {"inv_row_already_listed", "⛔ Уже в продаже на {platform}"},
    {"inv_row_skipped", "⏭ Пропущено"},
};

}  // namespace

// Exposes the Russian table as a read-only span sized from the array at compile time. Because
// kTexts is a static constexpr array, the view never dangles. New entries need no separate length
// update.
std::span<const UiText> ui_texts_ru() {
  return kTexts;
}

}  // namespace corvane::gui::detail
