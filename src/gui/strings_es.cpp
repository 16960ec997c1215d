// Spanish texts of the panel. Keys it lacks show in English.

#include "gui/strings.h"

namespace corvane::gui::detail {

namespace {

// Spanish texts, one pair of key and text per entry. Braces mark placeholders that T fills by
// name, and a spec such as {profit:.2f} is applied by fmt. table() indexes rows by key, so the
// order here does not affect lookup; only the English table's order feeds string_keys. A key
// missing here shows its English text through T, while string_text returns empty for it.
// Placeholder names must match the names callers pass; otherwise the fill fails and the text is
// shown with its braces. If a key appeared twice, table() would keep the later text.
constexpr UiText kTexts[] = {
    {"btn_start", "▶  Iniciar"},
    {"btn_stop", "■  Detener"},
    {"btn_pause", "⏸  Pausar"},
    {"btn_resume", "▶  Reanudar"},
    {"st_stopped", "⛔ Detenido"},
    {"st_paused", "⏸ En pausa"},
    {"st_running", "● En marcha"},
    {"tab_settings", "Ajustes de trading"},
    {"tab_history", "Historial de operaciones"},
    {"tab_inventory", "Inventario"},
    {"tab_api", "Ajustes de API"},
    {"s_min_profit", "Beneficio mín., %"},
    {"s_min_volume", "Volumen mín., uds."},
    {"s_max_buy", "Precio máx. de compra, $"},
    {"s_min_buy", "Precio mín. de compra, $"},
    {"s_max_vol", "Volatilidad máx., %"},
    {"s_drop_pct", "Paso de rebaja de precio, %"},
    {"s_drop_interval", "Intervalo de rebaja de precio, h"},
    {"sec_strategy", "Estrategia"},
    {"sw_drop_enabled", "Rebaja de precio activada"},
    {"sw_buy_confirm", "Confirmación de compras en Telegram"},
    {"lbl_platforms", "Mercados"},
    {"btn_save_settings", "💾  Guardar ajustes"},
    {"err_empty", "«{label}»: campo vacío"},
    {"err_number", "«{label}»: introduce un número"},
    {"err_negative", "«{label}»: no puede ser negativo"},
    {"err_min", "«{label}»: al menos {mn}"},
    {"err_max", "«{label}»: como máximo {mx}"},
    {"err_price_order", "El precio mín. de compra debe ser menor que el precio máx."},
    {"err_two_platforms", "Selecciona al menos 2 mercados"},
    {"title_settings_error", "Error de ajustes"},
    {"title_saved", "Guardado"},
    {"dlg_ok", "OK"},
    {"dlg_yes", "Sí"},
    {"dlg_no", "No"},
    {"dlg_save", "Guardar"},
    {"dlg_cancel", "Cancelar"},
    {"msg_settings_saved",
     "Ajustes guardados.\n• Los parámetros numéricos se aplican en menos de un minuto.\n• La "
     "selección de mercados — tras reiniciar el bot (Detener → Iniciar)."},
    {"title_risky", "Ajuste arriesgado"},
    {"msg_buy_confirm_off",
     "Estás desactivando la confirmación de compras en Telegram — el bot comprará automáticamente, "
     "sin tu aprobación.\n\n⚠️ El beneficio no está garantizado. Si los filtros de trading "
     "(beneficio mín., volumen mín., volatilidad máx.) no son lo bastante estrictos, pueden darse "
     "operaciones con pérdidas o arriesgadas.\n\nComo protección, las operaciones con un beneficio "
     "superior al 40% se omitirán automáticamente por poco realistas."},
    {"e_steam_api", "Steam API Key"},
    {"e_steam_login", "Usuario de Steam"},
    {"e_steam_password", "Contraseña de Steam"},
    {"e_mafile", "Ruta del .maFile"},
    {"e_api_key", "Clave API"},
    {"note_waxpeer_steam_token",
     "Con esta clave y Waxpeer elegido, el robot en modo real entrega a Waxpeer al iniciar el refresh token de tu sesión de Steam: Waxpeer vende desde tu inventario y puede actuar en Steam en tu nombre hasta que cierres tus sesiones de Steam."},
    {"e_trade_partner", "Trade partner"},
    {"e_trade_token", "Trade token"},
    {"e_api_key_bearer", "Clave API (Bearer)"},
    {"e_steam_id", "Steam ID"},
    {"e_bot_token", "Token del bot"},
    {"e_chat_id", "Chat ID"},
    {"chk_show_keys", "Mostrar claves"},
    {"btn_save", "💾  Guardar"},
    {"msg_api_saved",
     "Ajustes de API guardados en .env.\nSe aplican tras reiniciar el bot (Detener → Iniciar)."},
    {"h_all", "Todo"},
    {"h_ban", "🔒 Bloqueo de intercambio"},
    {"h_onsale", "📦 En venta"},
    {"h_sold", "✅ Vendido"},
    {"h_delivery", "🚚 Entrega"},
    {"hs_sold", "✅ Vendido"},
    {"hs_pending", "⏳ Esperando entrega"},
    {"hs_failed", "❌ No entregado (compra)"},
    {"hs_ban", "🔒 Bloqueo de intercambio: quedan {n} día(s)"},
    {"hs_ready", "📦 En venta"},
    {"hs_not_listed", "⚪ No publicado"},
    {"db_error", "Error de BD: {e}"},
    {"no_records", "Sin registros"},
    {"h_balance", "🧾 Operaciones"},
    {"bal_cash", "Efectivo"},
    {"bal_listed", "Publicado en venta"},
    {"bal_pending", "Pendiente"},
    {"bal_total", "Total"},
    {"bal_growth_day", "Día"},
    {"bal_growth_week", "Semana"},
    {"bal_growth_month", "Mes"},
    {"bal_growth_all", "Todo el tiempo"},
    {"bal_history_empty",
     "Aún no hay instantáneas del saldo — se acumulan con el tiempo mientras la GUI está abierta."},
    {"hist_summary",
     "Total: {total}  ·  ✅ Vendidos: {sold} (beneficio ${profit:.2f})  ·  🔒 Bloqueados: {ban}  ·  "
     "❌ No entregados: {fail}"},
    {"btn_inv_load", "🔄 Cargar"},
    {"btn_inv_eval", "💲 Valorar precios"},
    {"btn_inv_sell", "💰 Vender seleccionados"},
    {"inv_edit_title", "Editar publicación"},
    {"inv_hint", "Pulsa «Cargar»"},
    {"inv_loading", "Cargando inventario..."},
    {"inv_error", "Error: {e}"},
    {"inv_loaded", "Objetos cargados: {n}"},
    {"inv_load_first", "Primero carga el inventario"},
    {"inv_evaluating", "Valorando precios... (puede tardar)"},
    {"inv_eval_progress", "Valorando precios: {i}/{n}"},
    {"inv_eval_done", "Valoración completada"},
    {"title_inventory", "Inventario"},
    {"inv_select_items", "Selecciona los objetos que quieres vender."},
    {"title_sell", "Vender"},
    {"inv_sell_confirm", "¿Publicar {n} objeto(s) al mejor precio?"},
    {"inv_listing", "Publicando..."},
    {"inv_sell_status", "Publicados: {ok}, fallidos: {fail}"},
    {"title_done", "Hecho"},
    {"inv_sell_done", "Publicados: {ok}\nFallidos: {fail}"},
    {"title_bot", "Bot"},
    {"bot_already_running", "El bot ya está en marcha."},
    {"bot_not_running", "El bot no está en marcha."},
    {"title_start_error", "Error al iniciar"},
    {"title_exit", "Salir"},
    {"exit_confirm",
     "⚠️ ¿Detener el bot y salir?\n\n• Se detendrá la gestión de todas las operaciones "
     "abiertas "
     "(confirmación de entrega, intercambios entrantes, republicación).\n• Todas las publicaciones "
     "de venta activas se RETIRARÁN de los mercados.\n\nEn el próximo inicio, las publicaciones "
     "retiradas se volverán a publicar a los mismos precios. ¿Continuar?"},
    // Settings and API tabs: texts beyond the first table go under this line.
    // (keep this separator)
    {"err_write", "No se pudo escribir {file}: {e}"},
    {"btn_check_keys", "🔑  Comprobar claves"},
    {"keys_check_hint", "Se comprueban las claves guardadas en .env (guarda antes tus cambios)."},
    {"keys_checking", "⏳ {service}: comprobando…"},
    {"keys_ok", "✅ {service}: funciona · {detail}"},
    {"keys_ok_bare", "✅ {service}: funciona"},
    {"keys_no_key", "⚪ {service}: sin clave"},
    {"keys_failed", "❌ {service}: error — {reason}"},
    {"keys_no_answer", "sin respuesta"},
    {"keys_run_error", "❌ No se pudo ejecutar la comprobación de claves: {e}"},
    {"env_read_error", "No se pudo leer .env, así que no se guarda desde aquí: {e}"},
    // History and balance tabs: texts beyond the first table go under this line.
    // (keep this separator)
    // Inventory and listings tabs: texts beyond the first table go under this line.
    // (keep this separator)
    {"btn_inv_cancel", "⏹ Detener"},
    {"inv_no_key", "no se ha configurado la clave API de Market.CSGO"},
    {"inv_eval_cancelled", "Evaluación detenida: {i}/{n}"},
    {"inv_row_no_price", "Sin precio"},
    {"inv_row_not_listed", "❌ No publicado en {platform}"},
    {"tab_telegram", "Telegram"},
    {"sandbox_window_title", "CORVANE — ENTORNO DE PRUEBA"},
    {"sandbox_banner", "ENTORNO DE PRUEBA: mercado simulado, dinero ficticio"},
    {"sandbox_time", "🕒 Hora simulada {time}"},
    {"sandbox_time_slow", "⏳ Hora simulada {time} (más lenta: una compra espera respuesta)"},
    {"tg_sandbox_note",
     "El chat de Telegram del bot tal como lo muestra la aplicación; los botones funcionan. El "
     "tiempo simulado corre 12 000 veces más rápido que el real; mientras una compra espera tu "
     "«Comprar» u «Omitir», se ralentiza a una hora por minuto, para que tengas tiempo de "
     "decidir."},
    {"tg_empty", "Aún no hay mensajes: el bot escribirá aquí cuando se inicie."},
    // Simulation badge, real-action notes and the checks before a manual listing.
    {"mode_sim", "SIMULACIÓN"},
    {"mode_live", "REAL"},
    {"mode_sim_tip",
     "Simulación (DRY_RUN): el robot no compra ni vende nada. Lo que hagas tú en las pestañas Inventario y Anuncios es real."},
    {"mode_live_tip", "Real: el robot compra y vende con dinero real."},
    {"dry_real_note", "\n\n⚠️ La simulación está activa, pero esta acción es real: {what}"},
    {"dry_real_ask",
     "⚠️ La simulación está activa, pero esta acción es real: {what}\n\n¿Continuar?"},
    {"dry_what_sell", "los objetos seleccionados se pondrán a la venta en los mercados."},
    {"dry_what_cancel_all", "se retirarán {n} anuncio(s) de los mercados."},
    {"dry_what_delete", "el anuncio se retirará de {platform}."},
    {"dry_what_price", "el precio de {name} en {platform} pasará a {price}$."},
    {"dry_what_move", "{name} se retirará de {old} y se pondrá a la venta en {new} por {price}$."},
    {"inv_below_break_even",
     "{name}: {price}$ en {platform} está por debajo de su precio de equilibrio de {be}$ (comprado por {cost}$): la venta perdería dinero.\n\n¿Publicarlo a este precio de todos modos?"},
    {"inv_no_trade_ask",
     "Ninguna compra abierta de los libros contiene {name} (asset {asset}). El robot no seguirá este anuncio ni registrará su venta.\n\n¿Publicarlo de todos modos, sin registro en los libros?"},
    {"inv_row_already_listed", "⛔ Ya está a la venta en {platform}"},
    {"inv_row_skipped", "⏭ Omitido"},
};

}  // namespace

// Returns a span over the static constexpr array. Its string_views stay valid for the whole
// program, which table() relies on when it stores them in its rows.
std::span<const UiText> ui_texts_es() {
  return kTexts;
}

}  // namespace corvane::gui::detail
