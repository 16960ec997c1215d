// Portuguese texts of the panel. Keys it lacks show in English.

#include "gui/strings.h"

namespace corvane::gui::detail {

namespace {

// Each entry pairs a lookup key with its Portuguese text. The keys are spelled exactly as in the
// other language tables here, and only the values are translated. Brace fields such as {label},
// {n}, {file} or {profit:.2f} appear identically in every table, format spec after the colon
// included, so edits must leave them untouched. Adjacent string literals join into one string at
// compile time, so a split line needs its spaces inside the quotes. Entries for a tab go under
// that tab's separator comment. This table has no tab_listings, al_, skin-filter, shutdown or
// mode_ entries.
constexpr UiText kTexts[] = {
    {"btn_start", "▶  Iniciar"},
    {"btn_stop", "■  Parar"},
    {"btn_pause", "⏸  Pausar"},
    {"btn_resume", "▶  Retomar"},
    {"st_stopped", "⛔ Parado"},
    {"st_paused", "⏸ Em pausa"},
    {"st_running", "● Em execução"},
    {"tab_settings", "Configurações de negociação"},
    {"tab_history", "Histórico de negociações"},
    {"tab_inventory", "Inventário"},
    {"tab_api", "Configurações de API"},
    {"s_min_profit", "Lucro mín., %"},
    {"s_min_volume", "Volume mín., unid."},
    {"s_max_buy", "Preço máx. de compra, $"},
    {"s_min_buy", "Preço mín. de compra, $"},
    {"s_max_vol", "Volatilidade máx., %"},
    {"s_drop_pct", "Passo de redução de preço, %"},
    {"s_drop_interval", "Intervalo de redução de preço, h"},
    {"sec_strategy", "Estratégia"},
    {"sw_drop_enabled", "Redução de preço ativada"},
    {"sw_buy_confirm", "Confirmação de compras no Telegram"},
    {"lbl_platforms", "Mercados"},
    {"btn_save_settings", "💾  Salvar configurações"},
    {"err_empty", "“{label}”: campo vazio"},
    {"err_number", "“{label}”: digite um número"},
    {"err_negative", "“{label}”: não pode ser negativo"},
    {"err_min", "“{label}”: no mínimo {mn}"},
    {"err_max", "“{label}”: no máximo {mx}"},
    {"err_price_order", "O preço mín. de compra deve ser menor que o preço máx."},
    {"err_two_platforms", "Selecione pelo menos 2 mercados"},
    {"title_settings_error", "Erro de configuração"},
    {"title_saved", "Salvo"},
    {"dlg_ok", "OK"},
    {"dlg_yes", "Sim"},
    {"dlg_no", "Não"},
    {"dlg_save", "Salvar"},
    {"dlg_cancel", "Cancelar"},
    {"msg_settings_saved",
     "Configurações salvas.\n• Os parâmetros numéricos valem em até um minuto.\n• A seleção de "
     "mercados — após reiniciar o bot (Parar → Iniciar)."},
    {"title_risky", "Configuração arriscada"},
    {"msg_buy_confirm_off",
     "Você está desativando a confirmação de compras no Telegram — o bot comprará automaticamente, "
     "sem a sua aprovação.\n\n⚠️ O lucro não é garantido. Se os filtros de negociação "
     "(lucro "
     "mín., volume mín., volatilidade máx.) não forem rigorosos o bastante, negociações com "
     "prejuízo ou arriscadas são possíveis.\n\nPor proteção, negociações com lucro acima de 40% "
     "serão ignoradas automaticamente por serem irreais."},
    {"e_steam_api", "Steam API Key"},
    {"e_steam_login", "Login da Steam"},
    {"e_steam_password", "Senha da Steam"},
    {"e_mafile", "Caminho do .maFile"},
    {"e_api_key", "Chave de API"},
    {"note_waxpeer_steam_token",
     "Com esta chave e a Waxpeer escolhida, o robô em modo real entrega à Waxpeer ao iniciar o refresh token do seu login Steam: a Waxpeer vende do seu inventário e pode agir no Steam em seu nome até você encerrar suas sessões Steam."},
    {"e_trade_partner", "Trade partner"},
    {"e_trade_token", "Trade token"},
    {"e_api_key_bearer", "Chave de API (Bearer)"},
    {"e_steam_id", "Steam ID"},
    {"e_bot_token", "Token do bot"},
    {"e_chat_id", "Chat ID"},
    {"chk_show_keys", "Mostrar chaves"},
    {"btn_save", "💾  Salvar"},
    {"msg_api_saved",
     "Configurações de API salvas no .env.\nElas valem após reiniciar o bot (Parar → Iniciar)."},
    {"h_all", "Tudo"},
    {"h_ban", "🔒 Bloqueio de troca"},
    {"h_onsale", "📦 À venda"},
    {"h_sold", "✅ Vendido"},
    {"h_delivery", "🚚 Entrega"},
    {"hs_sold", "✅ Vendido"},
    {"hs_pending", "⏳ Aguardando entrega"},
    {"hs_failed", "❌ Não entregue (compra)"},
    {"hs_ban", "🔒 Bloqueio de troca: falta(m) {n} dia(s)"},
    {"hs_ready", "📦 À venda"},
    {"hs_not_listed", "⚪ Não anunciado"},
    {"db_error", "Erro no BD: {e}"},
    {"no_records", "Nenhum registro"},
    {"h_balance", "🧾 Operações"},
    {"bal_cash", "Saldo"},
    {"bal_listed", "Anunciado à venda"},
    {"bal_pending", "Pendente"},
    {"bal_total", "Total"},
    {"bal_growth_day", "Dia"},
    {"bal_growth_week", "Semana"},
    {"bal_growth_month", "Mês"},
    {"bal_growth_all", "Todo o período"},
    {"bal_history_empty",
     "Ainda não há registros de saldo — eles se acumulam com o tempo enquanto a GUI está aberta."},
    {"hist_summary",
     "Total: {total}  ·  ✅ Vendidos: {sold} (lucro ${profit:.2f})  ·  🔒 Bloqueados: {ban}  ·  ❌ "
     "Não entregues: {fail}"},
    {"btn_inv_load", "🔄 Carregar"},
    {"btn_inv_eval", "💲 Avaliar preços"},
    {"btn_inv_sell", "💰 Vender selecionados"},
    {"inv_edit_title", "Editar anúncio"},
    {"inv_hint", "Clique em “Carregar”"},
    {"inv_loading", "Carregando inventário..."},
    {"inv_error", "Erro: {e}"},
    {"inv_loaded", "Itens carregados: {n}"},
    {"inv_load_first", "Carregue o inventário primeiro"},
    {"inv_evaluating", "Avaliando preços... (pode demorar)"},
    {"inv_eval_progress", "Avaliando preços: {i}/{n}"},
    {"inv_eval_done", "Avaliação concluída"},
    {"title_inventory", "Inventário"},
    {"inv_select_items", "Selecione os itens para vender."},
    {"title_sell", "Vender"},
    {"inv_sell_confirm", "Anunciar {n} item(ns) pelo melhor preço?"},
    {"inv_listing", "Anunciando..."},
    {"inv_sell_status", "Anunciados: {ok}, falharam: {fail}"},
    {"title_done", "Concluído"},
    {"inv_sell_done", "Anunciados: {ok}\nFalharam: {fail}"},
    {"title_bot", "Bot"},
    {"bot_already_running", "O bot já está em execução."},
    {"bot_not_running", "O bot não está em execução."},
    {"title_start_error", "Erro ao iniciar"},
    {"title_exit", "Sair"},
    {"exit_confirm",
     "⚠️ Parar o bot e sair?\n\n• O processamento de todas as negociações abertas será "
     "interrompido (confirmação de entrega, trocas recebidas, reanúncio).\n• Todos os anúncios de "
     "venda ativos serão REMOVIDOS dos mercados.\n\nNa próxima inicialização, os anúncios "
     "removidos serão anunciados novamente pelos mesmos preços. Continuar?"},
    // Settings and API tabs: texts beyond the first table go under this line.
    // (keep this separator)
    {"err_write", "Não foi possível gravar {file}: {e}"},
    {"btn_check_keys", "🔑  Verificar chaves"},
    {"keys_check_hint", "São verificadas as chaves salvas no .env (salve suas alterações antes)."},
    {"keys_checking", "⏳ {service}: verificando…"},
    {"keys_ok", "✅ {service}: funciona · {detail}"},
    {"keys_ok_bare", "✅ {service}: funciona"},
    {"keys_no_key", "⚪ {service}: sem chave"},
    {"keys_failed", "❌ {service}: erro — {reason}"},
    {"keys_no_answer", "sem resposta"},
    {"keys_run_error", "❌ Não foi possível executar a verificação das chaves: {e}"},
    {"env_read_error", "Não foi possível ler o .env, por isso ele não é salvo daqui: {e}"},
    // History and balance tabs: texts beyond the first table go under this line.
    // (keep this separator)
    // Inventory and listings tabs: texts beyond the first table go under this line.
    // (keep this separator)
    {"btn_inv_cancel", "⏹ Parar"},
    {"inv_no_key", "a chave API do Market.CSGO não está definida"},
    {"inv_eval_cancelled", "Avaliação interrompida: {i}/{n}"},
    {"inv_row_no_price", "Sem preço"},
    {"inv_row_not_listed", "❌ Não listado em {platform}"},
    {"tab_telegram", "Telegram"},
    {"sandbox_window_title", "CORVANE — AMBIENTE DE TESTE"},
    {"sandbox_banner", "AMBIENTE DE TESTE: mercado simulado, dinheiro fictício"},
    {"sandbox_time", "🕒 Hora simulada {time}"},
    {"sandbox_time_slow", "⏳ Hora simulada {time} (mais lenta: uma compra aguarda resposta)"},
    {"tg_sandbox_note",
     "O chat do bot no Telegram como o aplicativo o mostra; os botões funcionam. O tempo simulado "
     "corre 12 000 vezes mais rápido que o real; enquanto uma compra aguarda seu «Comprar» ou "
     "«Pular», ele desacelera para uma hora por minuto, para que você tenha tempo de decidir."},
    {"tg_empty", "Ainda não há mensagens: o bot escreverá aqui quando iniciar."},
};

}  // namespace

// Returns a read-only view of the whole Portuguese table. kTexts has static storage duration, so
// the span stays valid for the life of the program. Its length comes from the array itself, so
// adding or removing entries needs no count kept in step. The anonymous namespace keeps kTexts
// private to this file, which is why each language file can reuse the same name.
std::span<const UiText> ui_texts_pt() {
  return kTexts;
}

}  // namespace corvane::gui::detail
