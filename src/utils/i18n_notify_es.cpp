// Spanish texts of the Telegram messages.

#include "utils/i18n_notify.h"

namespace corvane::utils::detail {

namespace {

// Spanish table with the same keys, in the same order, as the English one. Only the wording is
// translated; the names in braces stay exactly as in English, because t() fills placeholders by
// name. A renamed one such as "{nombre}" would get no value and leave the whole template
// unformatted. No literal braces appear here; one added to a text that also takes values would
// have to be written "{{" or "}}". Units keep their place around placeholders: "{volume} uds."
// with volume 40 reads "40 uds.", and "{old_price}$" puts the dollar after the number, as in
// English.
constexpr NotifyText kTexts[] = {
    // Notifications.
    {"buy_confirm",
     "🛒 <b>¿Confirmar compra?</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Compra: <b>${buy_price}</b> en {buy_platform}\n"
     "📈 Venta: <b>${sell_price}</b> en {sell_platform}\n"
     "💰 Beneficio: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Volumen: {volume} uds. | Volatilidad: {volatility}%"},
    {"btn_buy", "✅ Comprar"},
    {"btn_skip", "❌ Omitir"},
    {"bought",
     "✅ <b>Comprado</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Comprado: <b>${buy_price}</b> en {buy_platform}\n"
     "📈 Venta: <b>${sell_price}</b> en {sell_platform}\n"
     "💰 Beneficio: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Volumen: {volume} uds. | Volatilidad: {volatility}%{warning}"},
    {"bought_warning",
     "\n"
     "\n"
     "⚠️ <b>Beneficio sospechosamente alto — ¡revisa el precio!</b>"},
    {"listed",
     "📦 <b>Puesto a la venta</b>\n"
     "🎮 {name}\n"
     "💵 Precio: <b>${price}</b> en {platform}"},
    {"trade_ban_ending",
     "⏰ <b>¡El bloqueo de intercambio está por terminar!</b>\n"
     "🎮 {name}\n"
     "📅 Días restantes: <b>{days_left}</b>\n"
     "✅ Se pondrá a la venta mañana"},
    {"sold_title",
     "🎉 <b>¡Vendido!</b>\n"
     "🎮 {name}\n"
     "\n"
     "💵 Vendido por: <b>${sold_price}</b>\n"},
    {"sold_buy_known", "💸 Comprado por: ${buy_price}\n"},
    {"sold_buy_unknown", "💸 Comprado por: <b>—</b>\n"},
    {"sold_profit_known", "💰 Beneficio: <b>{sign}${profit_usd} ({profit_pct}%)</b>"},
    {"sold_profit_unknown", "💰 Beneficio: <b>—</b>"},
    {"price_drop",
     "📉 <b>Precio rebajado</b>\n"
     "🎮 {name}\n"
     "💵 {old_price}$ → <b>{new_price}$</b> en {platform}\n"
     "🔁 Rebaja n.º {drop_count}"},
    {"price_floor",
     "⚠️ <b>Precio en el mínimo</b>\n"
     "🎮 {name}\n"
     "💵 Se mantiene en ${price} en {platform}\n"
     "ℹ️ Bajarlo más sería vender con pérdidas"},
    {"error",
     "❌ <b>Error</b>\n"
     "📍 {context}\n"
     "⚠️ <code>{error}</code>"},
    {"started",
     "🤖 <b>Bot iniciado</b>\n"
     "\n"
     "⚙️ Ajustes:\n"
     "  • Beneficio mín.: {min_profit}%\n"
     "  • Precio máx.: ${max_price}\n"
     "  • Venta en: {sell_platform}\n"
     "\n"
     "Envía /menu para gestionarlo"},
    {"paused_no_balance",
     "⏸ <b>Bot en pausa</b>\n"
     "\n"
     "💸 Se agotó el saldo en todos los mercados\n"
     "Recarga y envía /resume para continuar"},
    {"relisted",
     "🔄 <b>Vuelto a poner a la venta</b>\n"
     "🎮 {name}\n"
     "📍 {old_platform} → <b>{new_platform}</b>\n"
     "💵 ${old_price} → <b>${new_price}</b>"},
    // Menus, commands and buttons.
    {"main_menu_text",
     "🤖 <b>Menú principal</b>\n"
     "Estado: <b>{status}</b>"},
    {"status_paused", "⏸ En pausa"},
    {"status_running", "▶️ En marcha"},
    {"btn_menu_stats", "📊 Estadísticas"},
    {"btn_menu_history", "📋 Historial"},
    {"btn_menu_trade_settings", "⚙️ Ajustes de trading"},
    {"btn_menu_resume", "▶️ Iniciar"},
    {"btn_menu_pause", "⏸ Detener"},
    {"btn_menu_status", "🔄 Estado"},
    {"btn_back", "🔙 Atrás"},
    {"stats_menu_prompt",
     "📊 <b>Estadísticas</b>\n"
     "Elige un periodo:"},
    {"history_menu_prompt",
     "📋 <b>Historial de operaciones</b>\n"
     "Elige un periodo:"},
    {"period_btn_day", "📅 Día"},
    {"period_btn_week", "📅 Semana"},
    {"period_btn_month", "📅 Mes"},
    {"period_btn_all", "📅 Todo el tiempo"},
    {"period_day", "Día"},
    {"period_week", "Semana"},
    {"period_month", "Mes"},
    {"period_all", "Todo el tiempo"},
    {"stats_text",
     "📊 <b>Estadísticas — {period}</b>\n"
     "\n"
     "🛒 Comprados: <b>{bought} uds.</b>\n"
     "✅ Vendidos: <b>{sold} uds.</b>\n"
     "💰 Beneficio: <b>${profit_usd}</b>\n"
     "📈 Beneficio medio: <b>{avg_profit_pct}%</b>\n"
     "💵 Volumen de negocio: <b>${turnover}</b>"},
    {"history_header", "📋 <b>Historial — {period}</b> ({total} artículos) · Página {page}/{pages}"},
    {"history_empty",
     "📋 <b>Historial — {period}</b>\n"
     "\n"
     "No hay operaciones en este periodo."},
    {"trade_settings_text",
     "⚙️ <b>Ajustes de trading</b>\n"
     "\n"
     "💰 Beneficio mín.: <b>{p}%</b>\n"
     "📦 Volumen mín.: <b>{v} uds.</b>\n"
     "💵 Precio máx. de skin: <b>${mx}</b>\n"
     "💵 Precio mín. de skin: <b>${mn}</b>\n"
     "📉 Volatilidad máx.: <b>{vol}%</b>\n"},
    {"err_load_settings", "❌ Error al cargar los ajustes: {e}"},
    {"drop_on", "✅ Rebaja de precio: ACTIVADA"},
    {"drop_off", "❌ Rebaja de precio: DESACTIVADA"},
    {"btn_set_min_profit", "💰 Beneficio mín."},
    {"btn_set_min_volume", "📦 Volumen mín."},
    {"btn_set_max_price", "💵 Precio máx. de skin"},
    {"btn_set_min_price", "💵 Precio mín. de skin"},
    {"btn_set_max_volatility", "📉 Volatilidad máx."},
    {"btn_set_drop_pct", "📉 % de rebaja de precio"},
    {"set_label_min_profit", "beneficio mínimo en %"},
    {"set_label_min_volume", "volumen mínimo (número)"},
    {"set_label_max_price", "precio máximo de skin en $"},
    {"set_label_min_price", "precio mínimo de skin en $"},
    {"set_label_max_volatility", "volatilidad máxima en %"},
    {"set_label_drop_pct", "porcentaje de rebaja de precio en %"},
    {"set_prompt",
     "✏️ Introduce un nuevo valor para <b>{label}</b>\n"
     "Valor actual: <b>{current}</b>\n"
     "\n"
     "Solo envía un número en el chat:"},
    {"setting_updated",
     "✅ <b>Ajuste actualizado</b>\n"
     "<b>{key}</b> = {value}"},
    {"err_bad_number", "❌ Formato no válido. Introduce un número."},
    {"err_generic", "❌ Error: {e}"},
    {"err_access_denied", "⛔ Acceso denegado"},
    {"loading", "⏳ Cargando..."},
    {"toggle_on", "✅ Cambiado"},
    {"toggle_off", "❌ Desactivado"},
    {"cb_paused", "⏸ Bot detenido"},
    {"cb_resumed", "▶️ Bot iniciado"},
    {"cb_buy_confirmed", "✅ Compra confirmada"},
    {"cb_buy_cancelled", "❌ Compra cancelada"},
    {"cmd_resumed", "▶️ <b>Bot reanudado</b>"},
    {"cmd_paused", "⏸ <b>Bot en pausa</b>"},
    {"cmd_status", "🤖 Estado del bot: <b>{status}</b>"},
    // Free messages.
    {"listings_restored",
     "🔁 <b>Anuncios restaurados</b>\n"
     "✅ Publicados de nuevo: {restored}\n"
     "⏭️ Omitidos (ya activos): {skipped}\n"
     "❌ Fallidos: {failed}"},
    {"trading_resumed_balance",
     "▶️ <b>Trading reanudado</b>\n"
     "💰 Saldo recargado — pausa automática levantada"},
    // Error contexts.
    {"ctx_buy_failed", "Compra fallida"},
    {"ctx_buy_on", "Compra de {name} en {platform}"},
    {"ctx_sell_of", "Venta de {name}"},
    {"ctx_relist_failed", "No se pudo trasladar el anuncio"},
    {"ctx_not_delivered", "Compra no entregada"},
    {"ctx_trade_restored", "Operación restaurada"},
    {"ctx_deal_broke", "La venta no se concretó — vuelto a poner a la venta"},
    {"ctx_load_platform", "Cargando {platform}"},
    {"ctx_buy_cancelled", "Compra cancelada"},
    {"ctx_buy_cancelled_price", "Compra cancelada — el precio cambió"},
    {"ctx_buy_timeout", "Tiempo de espera de la compra agotado"},
    {"ctx_no_steam_key", "STEAM_API_KEY no configurada"},
    {"ctx_steam_login_failed", "Error al iniciar sesión en Steam"},
    {"ctx_waxpeer_sold", "Waxpeer: la skin ya se vendió"},
    {"ctx_trade_grab", "Un intercambio quiere llevarse nuestro artículo — rechazado"},
    {"ctx_confirmation_held", "Confirmación de Steam pendiente"},
    {"ctx_csfloat_not_delivered", "CSFloat: entrega fallida"},
    {"ctx_trade_reversed", "Compra revertida"},
    {"ctx_sale_undone", "Venta anulada"},
    // Error bodies.
    {"body_buy_failed", "{name} en {platform} — la skin ya se vendió o no está disponible"},
    {"body_relist_failed",
     "{name}: retirado de {old_platform} pero no publicado en {new_platform} — el bot lo volverá a "
     "poner a la venta automáticamente"},
    {"body_not_delivered_failed",
     "{name} en {platform}: el mercado marcó la operación como fallida — debería reembolsar los "
     "fondos"},
    {"body_not_delivered_missing",
     "{name} en {platform}: la operación lleva {mins} min sin aparecer en el historial del "
     "mercado"},
    {"body_not_delivered_timeout",
     "{name} en {platform}: el vendedor no lo envió en {mins} min — el mercado debería reembolsar "
     "los fondos"},
    {"body_restored_platform",
     "{name}: {platform} confirma la entrega — se marcó por error como no entregado y vuelve a "
     "estar a la venta"},
    {"body_restored_steam",
     "{name}: el artículo se encontró en Steam — se marcó por error como no entregado y vuelve a "
     "estar a la venta"},
    {"body_deal_broke",
     "{name}: el comprador no aceptó ({reason}), vuelto a poner a la venta en {platform} por "
     "${price}"},
    {"body_no_listings", "{name}: no quedan anuncios en {platform} a este precio"},
    {"body_price_changed", "{name} en {platform}: antes ${old_price}, ahora ${new_price}"},
    {"body_buy_timeout", "{name} — no se recibió confirmación en 6 horas"},
    {"body_steam_login_failed",
     "No se pudo iniciar sesión en Steam. El próximo intento será en {mins} min; los siguientes esperan más, hasta una hora, para que Steam no bloquee la cuenta. Revisa STEAM_USERNAME, STEAM_PASSWORD y el maFile y reinicia el bot."},
    {"body_no_steam_key",
     "La aceptación automática de compras está desactivada — las skins compradas no llegarán a "
     "Steam automáticamente (quedarán como failed). Configura STEAM_API_KEY en .env."},
    {"body_trade_grab", "Intercambio {offer_id}: nos pide {count} artículo(s) — NO se acepta"},
    {"body_confirmation_held",
     "La oferta {offer_id} no se confirmó: entrega artículos que nuestros registros no muestran "
     "como publicados o vendidos, o no se pudieron leer sus artículos. Revísala en la app de "
     "Steam."},
    {"body_csfloat_not_delivered", "{name}: {reason}"},
    {"body_trade_reversed",
     "{name}: el artículo salió de Steam antes de ponerse a la venta (el intercambio fue "
     "revertido) — marcada como fallida; revisa el reembolso en el marketplace"},
    {"body_sale_undone",
     "{name}: la venta se registró sin confirmación del marketplace, pero el artículo volvió a "
     "Steam — la venta se anula y el artículo se volverá a poner a la venta"},
    // Reasons, inserted into other texts.
    {"reason_platform_failed", "el mercado marcó la venta como fallida"},
    {"reason_no_outcome", "{mins} min sin resultado"},
    {"reason_accept_failed", "no se pudo aceptar la venta"},
    {"reason_no_trade_url", "no hay trade_url al que enviar"},
    {"reason_offer_not_created", "no se creó la oferta: {resp}"},
    {"reason_send_error", "error de envío: {e}"},
};

}  // namespace

// Returns the Spanish table, used when LANG is "es". A key missing from it yields the English text
// and then the key itself, so an untranslated message shows in English rather than failing.
// catalogue_text, by contrast, reports that same key as empty for "es", because it does no
// fallback. Durations written as words, such as "6 horas" in "body_buy_timeout", are fixed text
// with no placeholder, so they are not filled from any value.
std::span<const NotifyText> notify_texts_es() {
  // The span covers every entry of kTexts, with its length fixed by the array bound at compile
  // time. No text is copied; callers read the static literals directly.
  return kTexts;
}

}  // namespace corvane::utils::detail
