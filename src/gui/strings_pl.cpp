// Polish texts of the panel. Keys it lacks show in English.

#include "gui/strings.h"

namespace corvane::gui::detail {

namespace {

// Polish texts, one pair of key and text per entry, indexed by key in table(), so their order here
// does not matter. Keys absent from this list are shown in English by T and are empty through
// string_text. Placeholder names in braces must equal those the caller passes; if any is missing
// or its spec does not fit its value, T shows the text unfilled. For example, "inv_sell_status"
// with ok = 3 and fail = 1 becomes "Wystawiono: 3, nie udało się: 1".
constexpr UiText kTexts[] = {
    {"btn_start", "▶  Start"},
    {"btn_stop", "■  Stop"},
    {"btn_pause", "⏸  Pauza"},
    {"btn_resume", "▶  Wznów"},
    {"st_stopped", "⛔ Zatrzymany"},
    {"st_paused", "⏸ Wstrzymany"},
    {"st_running", "● Działa"},
    {"tab_settings", "Ustawienia handlu"},
    {"tab_history", "Historia transakcji"},
    {"tab_inventory", "Ekwipunek"},
    {"tab_api", "Ustawienia API"},
    {"s_min_profit", "Min. zysk, %"},
    {"s_min_volume", "Min. wolumen, szt."},
    {"s_max_buy", "Maks. cena zakupu, $"},
    {"s_min_buy", "Min. cena zakupu, $"},
    {"s_max_vol", "Maks. zmienność, %"},
    {"s_drop_pct", "Krok obniżki ceny, %"},
    {"s_drop_interval", "Odstęp obniżki ceny, h"},
    {"sec_strategy", "Strategia"},
    {"sw_drop_enabled", "Obniżanie ceny włączone"},
    {"sw_buy_confirm", "Potwierdzanie zakupów w Telegramie"},
    {"lbl_platforms", "Rynki"},
    {"btn_save_settings", "💾  Zapisz ustawienia"},
    {"err_empty", "„{label}”: puste pole"},
    {"err_number", "„{label}”: wpisz liczbę"},
    {"err_negative", "„{label}”: nie może być ujemne"},
    {"err_min", "„{label}”: co najmniej {mn}"},
    {"err_max", "„{label}”: co najwyżej {mx}"},
    {"err_price_order", "Min. cena zakupu musi być mniejsza niż maks. cena"},
    {"err_two_platforms", "Wybierz co najmniej 2 rynki"},
    {"title_settings_error", "Błąd ustawień"},
    {"title_saved", "Zapisano"},
    {"dlg_ok", "OK"},
    {"dlg_yes", "Tak"},
    {"dlg_no", "Nie"},
    {"dlg_save", "Zapisz"},
    {"dlg_cancel", "Anuluj"},
    {"msg_settings_saved",
     "Ustawienia zapisane.\n• Parametry liczbowe zaczną obowiązywać w ciągu minuty.\n• Wybór "
     "rynków — po ponownym uruchomieniu bota (Stop → Start)."},
    {"title_risky", "Ryzykowne ustawienie"},
    {"msg_buy_confirm_off",
     "Wyłączasz potwierdzanie zakupów w Telegramie — bot będzie kupował automatycznie, bez Twojej "
     "zgody.\n\n⚠️ Zysk nie jest gwarantowany. Jeśli filtry handlowe (min. zysk, min. "
     "wolumen, "
     "maks. zmienność) nie są dość surowe, możliwe są transakcje stratne lub ryzykowne.\n\nDla "
     "ochrony transakcje z zyskiem powyżej 40% będą automatycznie pomijane jako nierealne."},
    {"e_steam_api", "Steam API Key"},
    {"e_steam_login", "Login Steam"},
    {"e_steam_password", "Hasło Steam"},
    {"e_mafile", "Ścieżka do .maFile"},
    {"e_api_key", "Klucz API"},
    {"note_waxpeer_steam_token",
     "Gdy ten klucz jest ustawiony, a Waxpeer wybrany, robot w trybie rzeczywistym przekazuje przy starcie Waxpeer refresh token Twojego logowania Steam: Waxpeer sprzedaje z Twojego ekwipunku i może działać w Steam w Twoim imieniu, dopóki nie zakończysz sesji Steam."},
    {"e_trade_partner", "Trade partner"},
    {"e_trade_token", "Trade token"},
    {"e_api_key_bearer", "Klucz API (Bearer)"},
    {"e_steam_id", "Steam ID"},
    {"e_bot_token", "Token bota"},
    {"e_chat_id", "Chat ID"},
    {"chk_show_keys", "Pokaż klucze"},
    {"btn_save", "💾  Zapisz"},
    {"msg_api_saved",
     "Ustawienia API zapisane w .env.\nZaczną obowiązywać po ponownym uruchomieniu bota (Stop → "
     "Start)."},
    {"h_all", "Wszystko"},
    {"h_ban", "🔒 Blokada wymiany"},
    {"h_onsale", "📦 Na sprzedaż"},
    {"h_sold", "✅ Sprzedane"},
    {"h_delivery", "🚚 Dostawa"},
    {"hs_sold", "✅ Sprzedane"},
    {"hs_pending", "⏳ Oczekuje na dostawę"},
    {"hs_failed", "❌ Niedostarczone (zakup)"},
    {"hs_ban", "🔒 Blokada wymiany: zostało dni: {n}"},
    {"hs_ready", "📦 Na sprzedaż"},
    {"hs_not_listed", "⚪ Niewystawione"},
    {"db_error", "Błąd bazy danych: {e}"},
    {"no_records", "Brak wpisów"},
    {"h_balance", "🧾 Operacje"},
    {"bal_cash", "Gotówka"},
    {"bal_listed", "Wystawione na sprzedaż"},
    {"bal_pending", "Oczekujące"},
    {"bal_total", "Razem"},
    {"bal_growth_day", "Dzień"},
    {"bal_growth_week", "Tydzień"},
    {"bal_growth_month", "Miesiąc"},
    {"bal_growth_all", "Cały okres"},
    {"bal_history_empty",
     "Brak jeszcze zapisów salda — gromadzą się z czasem, gdy GUI jest otwarte."},
    {"hist_summary",
     "Razem: {total}  ·  ✅ Sprzedane: {sold} (zysk ${profit:.2f})  ·  🔒 Zablokowane: {ban}  ·  ❌ "
     "Niedostarczone: {fail}"},
    {"btn_inv_load", "🔄 Wczytaj"},
    {"btn_inv_eval", "💲 Wyceń"},
    {"btn_inv_sell", "💰 Sprzedaj zaznaczone"},
    {"inv_edit_title", "Edytuj ofertę"},
    {"inv_hint", "Kliknij „Wczytaj”"},
    {"inv_loading", "Wczytuję ekwipunek..."},
    {"inv_error", "Błąd: {e}"},
    {"inv_loaded", "Wczytano przedmiotów: {n}"},
    {"inv_load_first", "Najpierw wczytaj ekwipunek"},
    {"inv_evaluating", "Wyceniam... (to może chwilę potrwać)"},
    {"inv_eval_progress", "Wycena: {i}/{n}"},
    {"inv_eval_done", "Wycena zakończona"},
    {"title_inventory", "Ekwipunek"},
    {"inv_select_items", "Zaznacz przedmioty do sprzedaży."},
    {"title_sell", "Sprzedaż"},
    {"inv_sell_confirm", "Wystawić przedmioty ({n}) po najlepszej cenie?"},
    {"inv_listing", "Wystawiam..."},
    {"inv_sell_status", "Wystawiono: {ok}, nie udało się: {fail}"},
    {"title_done", "Gotowe"},
    {"inv_sell_done", "Wystawiono: {ok}\nNie udało się: {fail}"},
    {"title_bot", "Bot"},
    {"bot_already_running", "Bot już działa."},
    {"bot_not_running", "Bot nie działa."},
    {"title_start_error", "Błąd uruchomienia"},
    {"title_exit", "Wyjście"},
    {"exit_confirm",
     "⚠️ Zatrzymać bota i wyjść?\n\n• Obsługa wszystkich otwartych transakcji zostanie "
     "wstrzymana (potwierdzanie dostaw, przychodzące wymiany, ponowne wystawianie).\n• Wszystkie "
     "aktywne oferty sprzedaży zostaną USUNIĘTE z rynków.\n\nPrzy następnym uruchomieniu usunięte "
     "oferty zostaną wystawione ponownie po tych samych cenach. Kontynuować?"},
    // Settings and API tabs: texts beyond the first table go under this line.
    // (keep this separator)
    {"err_write", "Nie udało się zapisać {file}: {e}"},
    {"btn_check_keys", "🔑  Sprawdź klucze"},
    {"keys_check_hint", "Sprawdzane są klucze zapisane w .env (najpierw zapisz zmiany)."},
    {"keys_checking", "⏳ {service}: sprawdzanie…"},
    {"keys_ok", "✅ {service}: działa · {detail}"},
    {"keys_ok_bare", "✅ {service}: działa"},
    {"keys_no_key", "⚪ {service}: brak klucza"},
    {"keys_failed", "❌ {service}: błąd — {reason}"},
    {"keys_no_answer", "brak odpowiedzi"},
    {"keys_run_error", "❌ Nie udało się uruchomić sprawdzania kluczy: {e}"},
    {"env_read_error", "Nie udało się odczytać .env, więc zapis stąd jest wyłączony: {e}"},
    // History and balance tabs: texts beyond the first table go under this line.
    // (keep this separator)
    // Inventory and listings tabs: texts beyond the first table go under this line.
    // (keep this separator)
    {"btn_inv_cancel", "⏹ Zatrzymaj"},
    {"inv_no_key", "nie ustawiono klucza API Market.CSGO"},
    {"inv_eval_cancelled", "Wycena zatrzymana: {i}/{n}"},
    {"inv_row_no_price", "Brak ceny"},
    {"inv_row_not_listed", "❌ Nie wystawiono na {platform}"},
    {"tab_telegram", "Telegram"},
    {"sandbox_window_title", "CORVANE — PIASKOWNICA"},
    {"sandbox_banner", "PIASKOWNICA: symulowany rynek, wirtualne pieniądze"},
    {"sandbox_time", "🕒 Czas symulacji {time}"},
    {"sandbox_time_slow", "⏳ Czas symulacji {time} (zwolniony: zakup czeka na odpowiedź)"},
    {"tg_sandbox_note",
     "Czat bota w Telegramie tak, jak pokazuje go aplikacja; przyciski działają. Czas symulacji "
     "płynie 12 000 razy szybciej niż rzeczywisty; gdy zakup czeka na Twoje „Kup” lub „Pomiń”, "
     "zwalnia do jednej godziny na minutę, abyś miał czas na decyzję."},
    {"tg_empty", "Na razie brak wiadomości: bot napisze tutaj, gdy się uruchomi."},
};

}  // namespace

// Returns a span over the static constexpr array, so the string_views that table() keeps from it
// remain valid for the program's lifetime.
std::span<const UiText> ui_texts_pl() {
  return kTexts;
}

}  // namespace corvane::gui::detail
