// Portuguese texts of the Telegram messages.

#include "utils/i18n_notify.h"

namespace corvane::utils::detail {

namespace {

// Each entry is brace-initialized from two string literals: a key, then its Portuguese text. The
// keys match the Russian and Turkish tables entry for entry and in the same order, and each text
// uses the same braced names, so a key added here needs a matching entry in both of those tables.
// Braced names such as {name} or {mins} stay untranslated, while the words around them may be
// reordered freely. A dollar sign before a brace, as in ${price}, sits outside the braces and is
// literal text. Each <b> is closed within its own entry. STEAM_API_KEY, trade_url, /menu and
// /resume are kept as written in every language.
constexpr NotifyText kTexts[] = {
    // Notifications.
    {"buy_confirm",
     "🛒 <b>Confirmar compra?</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Compra: <b>${buy_price}</b> em {buy_platform}\n"
     "📈 Venda: <b>${sell_price}</b> em {sell_platform}\n"
     "💰 Lucro: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Volume: {volume} un. | Volatilidade: {volatility}%"},
    {"btn_buy", "✅ Comprar"},
    {"btn_skip", "❌ Pular"},
    {"bought",
     "✅ <b>Comprado</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Comprado: <b>${buy_price}</b> em {buy_platform}\n"
     "📈 Venda: <b>${sell_price}</b> em {sell_platform}\n"
     "💰 Lucro: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Volume: {volume} un. | Volatilidade: {volatility}%{warning}"},
    {"bought_warning",
     "\n"
     "\n"
     "⚠️ <b>Lucro suspeitamente alto — verifique o preço!</b>"},
    {"listed",
     "📦 <b>Colocado à venda</b>\n"
     "🎮 {name}\n"
     "💵 Preço: <b>${price}</b> em {platform}"},
    {"trade_ban_ending",
     "⏰ <b>O bloqueio de troca está acabando!</b>\n"
     "🎮 {name}\n"
     "📅 Dias restantes: <b>{days_left}</b>\n"
     "✅ Será colocado à venda amanhã"},
    {"sold_title",
     "🎉 <b>Vendido!</b>\n"
     "🎮 {name}\n"
     "\n"
     "💵 Vendido por: <b>${sold_price}</b>\n"},
    {"sold_buy_known", "💸 Comprado por: ${buy_price}\n"},
    {"sold_buy_unknown", "💸 Comprado por: <b>—</b>\n"},
    {"sold_profit_known", "💰 Lucro: <b>{sign}${profit_usd} ({profit_pct}%)</b>"},
    {"sold_profit_unknown", "💰 Lucro: <b>—</b>"},
    {"price_drop",
     "📉 <b>Preço reduzido</b>\n"
     "🎮 {name}\n"
     "💵 {old_price}$ → <b>{new_price}$</b> em {platform}\n"
     "🔁 Redução nº {drop_count}"},
    {"price_floor",
     "⚠️ <b>Preço no mínimo</b>\n"
     "🎮 {name}\n"
     "💵 Mantido em ${price} em {platform}\n"
     "ℹ️ Abaixo disso seria vender com prejuízo"},
    {"error",
     "❌ <b>Erro</b>\n"
     "📍 {context}\n"
     "⚠️ <code>{error}</code>"},
    {"started",
     "🤖 <b>Bot iniciado</b>\n"
     "\n"
     "⚙️ Configurações:\n"
     "  • Lucro mín.: {min_profit}%\n"
     "  • Preço máx.: ${max_price}\n"
     "  • Vendendo em: {sell_platform}\n"
     "\n"
     "Envie /menu para gerenciar"},
    {"paused_no_balance",
     "⏸ <b>Bot pausado</b>\n"
     "\n"
     "💸 O saldo em todos os marketplaces acabou\n"
     "Recarregue e envie /resume para continuar"},
    {"relisted",
     "🔄 <b>Recolocado à venda</b>\n"
     "🎮 {name}\n"
     "📍 {old_platform} → <b>{new_platform}</b>\n"
     "💵 ${old_price} → <b>${new_price}</b>"},
    // Menus, commands and buttons.
    {"main_menu_text",
     "🤖 <b>Menu principal</b>\n"
     "Status: <b>{status}</b>"},
    {"status_paused", "⏸ Pausado"},
    {"status_running", "▶️ Em execução"},
    {"btn_menu_stats", "📊 Estatísticas"},
    {"btn_menu_history", "📋 Histórico"},
    {"btn_menu_trade_settings", "⚙️ Configurações de negociação"},
    {"btn_menu_resume", "▶️ Iniciar"},
    {"btn_menu_pause", "⏸ Parar"},
    {"btn_menu_status", "🔄 Status"},
    {"btn_back", "🔙 Voltar"},
    {"stats_menu_prompt",
     "📊 <b>Estatísticas</b>\n"
     "Escolha um período:"},
    {"history_menu_prompt",
     "📋 <b>Histórico de operações</b>\n"
     "Escolha um período:"},
    {"period_btn_day", "📅 Dia"},
    {"period_btn_week", "📅 Semana"},
    {"period_btn_month", "📅 Mês"},
    {"period_btn_all", "📅 Todo o período"},
    {"period_day", "Dia"},
    {"period_week", "Semana"},
    {"period_month", "Mês"},
    {"period_all", "Todo o período"},
    {"stats_text",
     "📊 <b>Estatísticas — {period}</b>\n"
     "\n"
     "🛒 Comprados: <b>{bought} un.</b>\n"
     "✅ Vendidos: <b>{sold} un.</b>\n"
     "💰 Lucro: <b>${profit_usd}</b>\n"
     "📈 Lucro médio: <b>{avg_profit_pct}%</b>\n"
     "💵 Movimentação: <b>${turnover}</b>"},
    {"history_header", "📋 <b>Histórico — {period}</b> ({total} itens) · Página {page}/{pages}"},
    {"history_empty",
     "📋 <b>Histórico — {period}</b>\n"
     "\n"
     "Nenhuma operação neste período."},
    {"trade_settings_text",
     "⚙️ <b>Configurações de negociação</b>\n"
     "\n"
     "💰 Lucro mín.: <b>{p}%</b>\n"
     "📦 Volume mín.: <b>{v} un.</b>\n"
     "💵 Preço máx. da skin: <b>${mx}</b>\n"
     "💵 Preço mín. da skin: <b>${mn}</b>\n"
     "📉 Volatilidade máx.: <b>{vol}%</b>\n"},
    {"err_load_settings", "❌ Erro ao carregar as configurações: {e}"},
    {"drop_on", "✅ Redução de preço: LIGADA"},
    {"drop_off", "❌ Redução de preço: DESLIGADA"},
    {"btn_set_min_profit", "💰 Lucro mín."},
    {"btn_set_min_volume", "📦 Volume mín."},
    {"btn_set_max_price", "💵 Preço máx. da skin"},
    {"btn_set_min_price", "💵 Preço mín. da skin"},
    {"btn_set_max_volatility", "📉 Volatilidade máx."},
    {"btn_set_drop_pct", "📉 % de redução de preço"},
    {"set_label_min_profit", "lucro mínimo em %"},
    {"set_label_min_volume", "volume mínimo (número)"},
    {"set_label_max_price", "preço máximo da skin em $"},
    {"set_label_min_price", "preço mínimo da skin em $"},
    {"set_label_max_volatility", "volatilidade máxima em %"},
    {"set_label_drop_pct", "percentual de redução de preço em %"},
    {"set_prompt",
     "✏️ Digite um novo valor para <b>{label}</b>\n"
     "Valor atual: <b>{current}</b>\n"
     "\n"
     "Basta enviar um número no chat:"},
    {"setting_updated",
     "✅ <b>Configuração atualizada</b>\n"
     "<b>{key}</b> = {value}"},
    {"err_bad_number", "❌ Formato inválido. Digite um número."},
    {"err_generic", "❌ Erro: {e}"},
    {"err_access_denied", "⛔ Acesso negado"},
    {"loading", "⏳ Carregando..."},
    {"toggle_on", "✅ Alterado"},
    {"toggle_off", "❌ Desativado"},
    {"cb_paused", "⏸ Bot parado"},
    {"cb_resumed", "▶️ Bot iniciado"},
    {"cb_buy_confirmed", "✅ Compra confirmada"},
    {"cb_buy_cancelled", "❌ Compra cancelada"},
    {"cmd_resumed", "▶️ <b>Bot retomado</b>"},
    {"cmd_paused", "⏸ <b>Bot pausado</b>"},
    {"cmd_status", "🤖 Status do bot: <b>{status}</b>"},
    // Free messages.
    {"listings_restored",
     "🔁 <b>Anúncios restaurados</b>\n"
     "✅ Recolocados: {restored}\n"
     "⏭️ Ignorados (já ativos): {skipped}\n"
     "❌ Com falha: {failed}"},
    {"trading_resumed_balance",
     "▶️ <b>Negociação retomada</b>\n"
     "💰 Saldo recarregado — pausa automática removida"},
    // Error contexts.
    {"ctx_buy_failed", "Falha na compra"},
    {"ctx_buy_on", "Compra de {name} em {platform}"},
    {"ctx_sell_of", "Venda de {name}"},
    {"ctx_relist_failed", "Falha ao mover o anúncio"},
    {"ctx_not_delivered", "Compra não entregue"},
    {"ctx_trade_restored", "Negociação restaurada"},
    {"ctx_deal_broke", "O negócio não se concretizou — recolocado à venda"},
    {"ctx_load_platform", "Carregando {platform}"},
    {"ctx_buy_cancelled", "Compra cancelada"},
    {"ctx_buy_cancelled_price", "Compra cancelada — o preço mudou"},
    {"ctx_buy_timeout", "Tempo da compra esgotado"},
    {"ctx_no_steam_key", "STEAM_API_KEY não definida"},
    {"ctx_steam_login_failed", "Falha no login do Steam"},
    {"ctx_waxpeer_sold", "Waxpeer: skin já vendida"},
    {"ctx_trade_grab", "Uma troca quer levar nosso item — recusada"},
    {"ctx_confirmation_held", "Confirmação do Steam pendente"},
    {"ctx_csfloat_not_delivered", "CSFloat: falha na entrega"},
    {"ctx_trade_reversed", "Compra revertida"},
    {"ctx_sale_undone", "Venda anulada"},
    // Error bodies.
    {"body_buy_failed", "{name} em {platform} — a skin já foi vendida ou está indisponível"},
    {"body_relist_failed",
     "{name}: removido de {old_platform}, mas não anunciado em {new_platform} — o bot vai "
     "recolocá-lo automaticamente"},
    {"body_not_delivered_failed",
     "{name} em {platform}: o marketplace marcou a negociação como falha — ele deve reembolsar os "
     "fundos"},
    {"body_not_delivered_missing",
     "{name} em {platform}: a negociação não aparece no histórico do marketplace há {mins} min"},
    {"body_not_delivered_timeout",
     "{name} em {platform}: o vendedor não enviou em {mins} min — o marketplace deve reembolsar os "
     "fundos"},
    {"body_restored_platform",
     "{name}: {platform} confirma a entrega — foi marcado por engano como não entregue e voltou à "
     "venda"},
    {"body_restored_steam",
     "{name}: o item foi encontrado na Steam — foi marcado por engano como não entregue e voltou à "
     "venda"},
    {"body_deal_broke",
     "{name}: o comprador não aceitou ({reason}), recolocado em {platform} por ${price}"},
    {"body_no_listings", "{name}: não há mais anúncios em {platform} por este preço"},
    {"body_price_changed", "{name} em {platform}: era ${old_price}, agora ${new_price}"},
    {"body_buy_timeout", "{name} — nenhuma confirmação recebida em 6 horas"},
    {"body_steam_login_failed",
     "Não foi possível entrar no Steam. A próxima tentativa será em {mins} min; as seguintes esperam mais, até uma hora, para que o Steam não bloqueie a conta. Verifique STEAM_USERNAME, STEAM_PASSWORD e o maFile e reinicie o bot."},
    {"body_no_steam_key",
     "A aceitação automática de compras está desligada — as skins compradas não chegarão à Steam "
     "automaticamente (ficam como failed). Defina STEAM_API_KEY no .env."},
    {"body_trade_grab", "Troca {offer_id}: pede {count} item(ns) nosso(s) — NÃO aceitando"},
    {"body_confirmation_held",
     "A oferta {offer_id} não foi confirmada: entrega itens que nossos registros não mostram como "
     "anunciados ou vendidos, ou seus itens não puderam ser lidos. Verifique no app do Steam."},
    {"body_csfloat_not_delivered", "{name}: {reason}"},
    {"body_trade_reversed",
     "{name}: o item saiu do Steam antes de ser anunciado (a troca foi revertida) — marcada como "
     "falhada; verifique o reembolso no marketplace"},
    {"body_sale_undone",
     "{name}: a venda foi registrada sem confirmação do marketplace, mas o item voltou ao Steam — "
     "a venda foi anulada e o item será anunciado de novo"},
    // Reasons, inserted into other texts.
    {"reason_platform_failed", "o marketplace marcou o negócio como falho"},
    {"reason_no_outcome", "{mins} min sem resultado"},
    {"reason_accept_failed", "não foi possível aceitar a venda"},
    {"reason_no_trade_url", "sem trade_url para enviar"},
    {"reason_offer_not_created", "a oferta não foi criada: {resp}"},
    {"reason_send_error", "erro de envio: {e}"},
};

}  // namespace

// Returns the whole table as a read-only view without copying it. Because kTexts is constexpr with
// static storage duration, the span stays valid for the life of the program. The anonymous
// namespace gives kTexts internal linkage, so the Russian and Turkish tables can reuse the name
// kTexts without a clash. Nothing in this function searches by key. Its only order is the order in
// which the entries are written above, which is also the order the other two tables follow.
std::span<const NotifyText> notify_texts_pt() {
  // The array converts to std::span with its length taken from the initializer list, so adding or
  // removing an entry above changes the span's size with no edit here. Some entries end in a
  // newline and others do not. sold_title and sold_buy_known end with \n but sold_profit_known
  // does not. bought ends in {warning} with no newline before it, while bought_warning opens with
  // two newlines, so the blank line before the warning lives in the warning text itself.
  return kTexts;
}

}  // namespace corvane::utils::detail
