// Polish texts of the Telegram messages.

#include "utils/i18n_notify.h"

namespace corvane::utils::detail {

namespace {

// Polish table with the same keys as the English one. Placeholders may move within a sentence
// because t() replaces them by name, not by position. Here set_prompt reads "Podaj nową wartość:
// <b>{label}</b>", putting the label after a colon, and history_header shortens the count to
// "({total} poz.)". Parentheses, as in "przedmiot(ów)" in "body_trade_grab", are plain text; only
// braces are special. A price passed as a whole number prints in plain decimal, and one passed as
// a double prints in shortest exact form, so 12.0 shows as "$12.0" unless it arrives as ready-made
// text.
constexpr NotifyText kTexts[] = {
    // Notifications.
    {"buy_confirm",
     "🛒 <b>Potwierdzić zakup?</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Zakup: <b>${buy_price}</b> na {buy_platform}\n"
     "📈 Sprzedaż: <b>${sell_price}</b> na {sell_platform}\n"
     "💰 Zysk: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Wolumen: {volume} szt. | Zmienność: {volatility}%"},
    {"btn_buy", "✅ Kup"},
    {"btn_skip", "❌ Pomiń"},
    {"bought",
     "✅ <b>Kupiono</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Kupiono: <b>${buy_price}</b> na {buy_platform}\n"
     "📈 Sprzedaż: <b>${sell_price}</b> na {sell_platform}\n"
     "💰 Zysk: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Wolumen: {volume} szt. | Zmienność: {volatility}%{warning}"},
    {"bought_warning",
     "\n"
     "\n"
     "⚠️ <b>Podejrzanie wysoki zysk — sprawdź cenę!</b>"},
    {"listed",
     "📦 <b>Wystawiono na sprzedaż</b>\n"
     "🎮 {name}\n"
     "💵 Cena: <b>${price}</b> na {platform}"},
    {"trade_ban_ending",
     "⏰ <b>Blokada wymiany dobiega końca!</b>\n"
     "🎮 {name}\n"
     "📅 Pozostało dni: <b>{days_left}</b>\n"
     "✅ Jutro zostanie wystawiony na sprzedaż"},
    {"sold_title",
     "🎉 <b>Sprzedano!</b>\n"
     "🎮 {name}\n"
     "\n"
     "💵 Sprzedano za: <b>${sold_price}</b>\n"},
    {"sold_buy_known", "💸 Kupiono za: ${buy_price}\n"},
    {"sold_buy_unknown", "💸 Kupiono za: <b>—</b>\n"},
    {"sold_profit_known", "💰 Zysk: <b>{sign}${profit_usd} ({profit_pct}%)</b>"},
    {"sold_profit_unknown", "💰 Zysk: <b>—</b>"},
    {"price_drop",
     "📉 <b>Cena obniżona</b>\n"
     "🎮 {name}\n"
     "💵 {old_price}$ → <b>{new_price}$</b> na {platform}\n"
     "🔁 Obniżka nr {drop_count}"},
    {"price_floor",
     "⚠️ <b>Cena na minimum</b>\n"
     "🎮 {name}\n"
     "💵 Utrzymujemy ${price} na {platform}\n"
     "ℹ️ Niżej oznacza sprzedaż ze stratą"},
    {"error",
     "❌ <b>Błąd</b>\n"
     "📍 {context}\n"
     "⚠️ <code>{error}</code>"},
    {"started",
     "🤖 <b>Bot uruchomiony</b>\n"
     "\n"
     "⚙️ Ustawienia:\n"
     "  • Min. zysk: {min_profit}%\n"
     "  • Maks. cena: ${max_price}\n"
     "  • Sprzedaż na: {sell_platform}\n"
     "\n"
     "Wyślij /menu, aby zarządzać"},
    {"paused_no_balance",
     "⏸ <b>Bot wstrzymany</b>\n"
     "\n"
     "💸 Saldo na wszystkich rynkach wyczerpane\n"
     "Doładuj konto i wyślij /resume, aby kontynuować"},
    {"relisted",
     "🔄 <b>Ponownie wystawiono na sprzedaż</b>\n"
     "🎮 {name}\n"
     "📍 {old_platform} → <b>{new_platform}</b>\n"
     "💵 ${old_price} → <b>${new_price}</b>"},
    // Menus, commands and buttons.
    {"main_menu_text",
     "🤖 <b>Menu główne</b>\n"
     "Status: <b>{status}</b>"},
    {"status_paused", "⏸ Wstrzymany"},
    {"status_running", "▶️ Działa"},
    {"btn_menu_stats", "📊 Statystyki"},
    {"btn_menu_history", "📋 Historia"},
    {"btn_menu_trade_settings", "⚙️ Ustawienia handlu"},
    {"btn_menu_resume", "▶️ Uruchom"},
    {"btn_menu_pause", "⏸ Zatrzymaj"},
    {"btn_menu_status", "🔄 Status"},
    {"btn_back", "🔙 Wstecz"},
    {"stats_menu_prompt",
     "📊 <b>Statystyki</b>\n"
     "Wybierz okres:"},
    {"history_menu_prompt",
     "📋 <b>Historia operacji</b>\n"
     "Wybierz okres:"},
    {"period_btn_day", "📅 Dzień"},
    {"period_btn_week", "📅 Tydzień"},
    {"period_btn_month", "📅 Miesiąc"},
    {"period_btn_all", "📅 Cały okres"},
    {"period_day", "Dzień"},
    {"period_week", "Tydzień"},
    {"period_month", "Miesiąc"},
    {"period_all", "Cały okres"},
    {"stats_text",
     "📊 <b>Statystyki — {period}</b>\n"
     "\n"
     "🛒 Kupiono: <b>{bought} szt.</b>\n"
     "✅ Sprzedano: <b>{sold} szt.</b>\n"
     "💰 Zysk: <b>${profit_usd}</b>\n"
     "📈 Śr. zysk: <b>{avg_profit_pct}%</b>\n"
     "💵 Obrót: <b>${turnover}</b>"},
    {"history_header", "📋 <b>Historia — {period}</b> ({total} poz.) · Strona {page}/{pages}"},
    {"history_empty",
     "📋 <b>Historia — {period}</b>\n"
     "\n"
     "Brak operacji w tym okresie."},
    {"trade_settings_text",
     "⚙️ <b>Ustawienia handlu</b>\n"
     "\n"
     "💰 Min. zysk: <b>{p}%</b>\n"
     "📦 Min. wolumen: <b>{v} szt.</b>\n"
     "💵 Maks. cena skina: <b>${mx}</b>\n"
     "💵 Min. cena skina: <b>${mn}</b>\n"
     "📉 Maks. zmienność: <b>{vol}%</b>\n"},
    {"err_load_settings", "❌ Błąd wczytywania ustawień: {e}"},
    {"drop_on", "✅ Obniżanie ceny: WŁ."},
    {"drop_off", "❌ Obniżanie ceny: WYŁ."},
    {"btn_set_min_profit", "💰 Min. zysk"},
    {"btn_set_min_volume", "📦 Min. wolumen"},
    {"btn_set_max_price", "💵 Maks. cena skina"},
    {"btn_set_min_price", "💵 Min. cena skina"},
    {"btn_set_max_volatility", "📉 Maks. zmienność"},
    {"btn_set_drop_pct", "📉 % obniżki ceny"},
    {"set_label_min_profit", "minimalny zysk w %"},
    {"set_label_min_volume", "minimalny wolumen (liczba)"},
    {"set_label_max_price", "maksymalna cena skina w $"},
    {"set_label_min_price", "minimalna cena skina w $"},
    {"set_label_max_volatility", "maksymalna zmienność w %"},
    {"set_label_drop_pct", "procent obniżki ceny w %"},
    {"set_prompt",
     "✏️ Podaj nową wartość: <b>{label}</b>\n"
     "Obecna wartość: <b>{current}</b>\n"
     "\n"
     "Po prostu wyślij liczbę na czacie:"},
    {"setting_updated",
     "✅ <b>Ustawienie zaktualizowane</b>\n"
     "<b>{key}</b> = {value}"},
    {"err_bad_number", "❌ Nieprawidłowy format. Podaj liczbę."},
    {"err_generic", "❌ Błąd: {e}"},
    {"err_access_denied", "⛔ Brak dostępu"},
    {"loading", "⏳ Ładowanie..."},
    {"toggle_on", "✅ Zmieniono"},
    {"toggle_off", "❌ Wyłączono"},
    {"cb_paused", "⏸ Bot zatrzymany"},
    {"cb_resumed", "▶️ Bot uruchomiony"},
    {"cb_buy_confirmed", "✅ Zakup potwierdzony"},
    {"cb_buy_cancelled", "❌ Zakup anulowany"},
    {"cmd_resumed", "▶️ <b>Bot wznowiony</b>"},
    {"cmd_paused", "⏸ <b>Bot wstrzymany</b>"},
    {"cmd_status", "🤖 Status bota: <b>{status}</b>"},
    // Free messages.
    {"listings_restored",
     "🔁 <b>Oferty przywrócone</b>\n"
     "✅ Wystawiono ponownie: {restored}\n"
     "⏭️ Pominięto (już aktywne): {skipped}\n"
     "❌ Nie udało się: {failed}"},
    {"trading_resumed_balance",
     "▶️ <b>Handel wznowiony</b>\n"
     "💰 Saldo doładowane — automatyczna pauza zdjęta"},
    // Error contexts.
    {"ctx_buy_failed", "Zakup nieudany"},
    {"ctx_buy_on", "Zakup {name} na {platform}"},
    {"ctx_sell_of", "Sprzedaż {name}"},
    {"ctx_relist_failed", "Nie udało się przenieść oferty"},
    {"ctx_not_delivered", "Zakup niedostarczony"},
    {"ctx_trade_restored", "Transakcja przywrócona"},
    {"ctx_deal_broke", "Transakcja nie doszła do skutku — wystawiono ponownie"},
    {"ctx_load_platform", "Wczytywanie {platform}"},
    {"ctx_buy_cancelled", "Zakup anulowany"},
    {"ctx_buy_cancelled_price", "Zakup anulowany — cena się zmieniła"},
    {"ctx_buy_timeout", "Przekroczono czas na zakup"},
    {"ctx_no_steam_key", "Nie ustawiono STEAM_API_KEY"},
    {"ctx_steam_login_failed", "Nie udało się zalogować do Steam"},
    {"ctx_waxpeer_sold", "Waxpeer: skin już sprzedany"},
    {"ctx_trade_grab", "Wymiana chce zabrać nasz przedmiot — odrzucono"},
    {"ctx_confirmation_held", "Potwierdzenie Steam czeka"},
    {"ctx_csfloat_not_delivered", "CSFloat: dostawa nieudana"},
    {"ctx_trade_reversed", "Zakup cofnięty"},
    {"ctx_sale_undone", "Sprzedaż anulowana"},
    // Error bodies.
    {"body_buy_failed", "{name} na {platform} — skin jest już sprzedany lub niedostępny"},
    {"body_relist_failed",
     "{name}: zdjęto z {old_platform}, ale nie wystawiono na {new_platform} — bot wystawi go "
     "ponownie automatycznie"},
    {"body_not_delivered_failed",
     "{name} na {platform}: rynek oznaczył transakcję jako nieudaną — powinien zwrócić środki"},
    {"body_not_delivered_missing",
     "{name} na {platform}: transakcji nie ma w historii rynku od {mins} min"},
    {"body_not_delivered_timeout",
     "{name} na {platform}: sprzedawca nie wysłał przedmiotu w ciągu {mins} min — rynek powinien "
     "zwrócić środki"},
    {"body_restored_platform",
     "{name}: {platform} potwierdza dostawę — błędnie oznaczono go jako niedostarczony, wrócił do "
     "sprzedaży"},
    {"body_restored_steam",
     "{name}: przedmiot znaleziono w Steam — błędnie oznaczono go jako niedostarczony, wrócił do "
     "sprzedaży"},
    {"body_deal_broke",
     "{name}: kupujący nie zaakceptował ({reason}), wystawiono ponownie na {platform} za ${price}"},
    {"body_no_listings", "{name}: na {platform} nie ma już ofert w tej cenie"},
    {"body_price_changed", "{name} na {platform}: było ${old_price}, jest ${new_price}"},
    {"body_buy_timeout", "{name} — nie otrzymano potwierdzenia w ciągu 6 godzin"},
    {"body_steam_login_failed",
     "Logowanie do Steam nie powiodło się. Następna próba za {mins} min; kolejne czekają dłużej, do godziny, aby Steam nie zablokował konta. Sprawdź STEAM_USERNAME, STEAM_PASSWORD i maFile, a potem uruchom bota ponownie."},
    {"body_no_steam_key",
     "Automatyczne przyjmowanie zakupów jest wyłączone — kupione skiny nie trafią do Steam "
     "automatycznie (pozostaną jako failed). Ustaw STEAM_API_KEY w .env."},
    {"body_trade_grab", "Wymiana {offer_id}: żąda od nas {count} przedmiot(ów) — NIE akceptujemy"},
    {"body_confirmation_held",
     "Oferta {offer_id} nie została potwierdzona: oddaje przedmioty, których nasze zapisy nie "
     "pokazują jako wystawionych ani sprzedanych, albo nie udało się odczytać jej przedmiotów. "
     "Sprawdź ją w aplikacji Steam."},
    {"body_csfloat_not_delivered", "{name}: {reason}"},
    {"body_trade_reversed",
     "{name}: przedmiot zniknął ze Steam, zanim został wystawiony (wymiana została cofnięta) — "
     "oznaczono jako nieudany; sprawdź zwrot środków na platformie"},
    {"body_sale_undone",
     "{name}: sprzedaż zapisano bez potwierdzenia platformy, ale przedmiot wrócił do Steam — "
     "sprzedaż anulowano, przedmiot zostanie wystawiony ponownie"},
    // Reasons, inserted into other texts.
    {"reason_platform_failed", "rynek oznaczył transakcję jako nieudaną"},
    {"reason_no_outcome", "{mins} min bez rozstrzygnięcia"},
    {"reason_accept_failed", "nie udało się zaakceptować sprzedaży"},
    {"reason_no_trade_url", "brak trade_url, na który można wysłać"},
    {"reason_offer_not_created", "nie utworzono oferty: {resp}"},
    {"reason_send_error", "błąd wysyłania: {e}"},
};

}  // namespace

// Returns the Polish table, used when LANG is "pl"; keys it lacks fall back to English and then to
// the key. Some texts here are built to go inside others. For example, "reason_no_outcome" with
// mins 30 gives "30 min bez rozstrzygnięcia", and that string can then fill {reason} in
// "body_deal_broke" or "body_csfloat_not_delivered". The inner result is inserted as it is,
// without further escaping, so any outside text it carries, such as {resp} or {e}, is escaped
// before the first call.
std::span<const NotifyText> notify_texts_pl() {
  // Like the other tables, the span's length comes from the array, and its views point at static
  // literals that live as long as the program.
  return kTexts;
}

}  // namespace corvane::utils::detail
