// English texts of the Telegram messages.

#include "utils/i18n_notify.h"

namespace corvane::utils::detail {

namespace {

// Each entry pairs a lookup key with its English template. A key here must be spelled the same way
// in every other language table, or that table's text for the message is never found. Names in
// braces are placeholders that t() fills by name. For example, with buy_price "12.50",
// "${buy_price}" becomes "$12.50", and the dollar sign stays literal. The texts carry HTML tags
// such as <b> and <code>, so a value that lands inside them, such as {error}, must already be
// escaped. A template that gets no value for one of its names comes back unformatted, so the
// caller passes every name the chosen key uses.
constexpr NotifyText kTexts[] = {
    // Notifications.
    {"buy_confirm",
     "🛒 <b>Confirm purchase?</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Buy: <b>${buy_price}</b> on {buy_platform}\n"
     "📈 Sell: <b>${sell_price}</b> on {sell_platform}\n"
     "💰 Profit: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Volume: {volume} pcs | Volatility: {volatility}%"},
    {"btn_buy", "✅ Buy"},
    {"btn_skip", "❌ Skip"},
    {"bought",
     "✅ <b>Bought</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Bought: <b>${buy_price}</b> on {buy_platform}\n"
     "📈 Sell: <b>${sell_price}</b> on {sell_platform}\n"
     "💰 Profit: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Volume: {volume} pcs | Volatility: {volatility}%{warning}"},
    {"bought_warning",
     "\n"
     "\n"
     "⚠️ <b>Suspiciously high profit — check the price!</b>"},
    {"listed",
     "📦 <b>Listed for sale</b>\n"
     "🎮 {name}\n"
     "💵 Price: <b>${price}</b> on {platform}"},
    {"trade_ban_ending",
     "⏰ <b>Trade ban is ending!</b>\n"
     "🎮 {name}\n"
     "📅 Days left: <b>{days_left}</b>\n"
     "✅ Will be listed for sale tomorrow"},
    {"sold_title",
     "🎉 <b>Sold!</b>\n"
     "🎮 {name}\n"
     "\n"
     "💵 Sold for: <b>${sold_price}</b>\n"},
    {"sold_buy_known", "💸 Bought for: ${buy_price}\n"},
    {"sold_buy_unknown", "💸 Bought for: <b>—</b>\n"},
    {"sold_profit_known", "💰 Profit: <b>{sign}${profit_usd} ({profit_pct}%)</b>"},
    {"sold_profit_unknown", "💰 Profit: <b>—</b>"},
    {"price_drop",
     "📉 <b>Price lowered</b>\n"
     "🎮 {name}\n"
     "💵 {old_price}$ → <b>{new_price}$</b> on {platform}\n"
     "🔁 Reduction #{drop_count}"},
    {"price_floor",
     "⚠️ <b>Price at minimum</b>\n"
     "🎮 {name}\n"
     "💵 Holding at ${price} on {platform}\n"
     "ℹ️ Lower means selling at a loss"},
    {"error",
     "❌ <b>Error</b>\n"
     "📍 {context}\n"
     "⚠️ <code>{error}</code>"},
    {"started",
     "🤖 <b>Bot started</b>\n"
     "\n"
     "⚙️ Settings:\n"
     "  • Min. profit: {min_profit}%\n"
     "  • Max. price: ${max_price}\n"
     "  • Selling on: {sell_platform}\n"
     "\n"
     "Send /menu to manage"},
    {"paused_no_balance",
     "⏸ <b>Bot paused</b>\n"
     "\n"
     "💸 Balance on all marketplaces is exhausted\n"
     "Top up and send /resume to continue"},
    {"relisted",
     "🔄 <b>Relisted for sale</b>\n"
     "🎮 {name}\n"
     "📍 {old_platform} → <b>{new_platform}</b>\n"
     "💵 ${old_price} → <b>${new_price}</b>"},
    // Menus, commands and buttons.
    {"main_menu_text",
     "🤖 <b>Main menu</b>\n"
     "Status: <b>{status}</b>"},
    {"status_paused", "⏸ Paused"},
    {"status_running", "▶️ Running"},
    {"btn_menu_stats", "📊 Stats"},
    {"btn_menu_history", "📋 History"},
    {"btn_menu_trade_settings", "⚙️ Trading settings"},
    {"btn_menu_resume", "▶️ Start"},
    {"btn_menu_pause", "⏸ Stop"},
    {"btn_menu_status", "🔄 Status"},
    {"btn_back", "🔙 Back"},
    {"stats_menu_prompt",
     "📊 <b>Stats</b>\n"
     "Choose a period:"},
    {"history_menu_prompt",
     "📋 <b>Operation history</b>\n"
     "Choose a period:"},
    {"period_btn_day", "📅 Day"},
    {"period_btn_week", "📅 Week"},
    {"period_btn_month", "📅 Month"},
    {"period_btn_all", "📅 All time"},
    {"period_day", "Day"},
    {"period_week", "Week"},
    {"period_month", "Month"},
    {"period_all", "All time"},
    {"stats_text",
     "📊 <b>Stats — {period}</b>\n"
     "\n"
     "🛒 Bought: <b>{bought} pcs</b>\n"
     "✅ Sold: <b>{sold} pcs</b>\n"
     "💰 Profit: <b>${profit_usd}</b>\n"
     "📈 Avg. profit: <b>{avg_profit_pct}%</b>\n"
     "💵 Turnover: <b>${turnover}</b>"},
    {"history_header", "📋 <b>History — {period}</b> ({total} items) · Page {page}/{pages}"},
    {"history_empty",
     "📋 <b>History — {period}</b>\n"
     "\n"
     "No operations for this period."},
    {"trade_settings_text",
     "⚙️ <b>Trading settings</b>\n"
     "\n"
     "💰 Min. profit: <b>{p}%</b>\n"
     "📦 Min. volume: <b>{v} pcs</b>\n"
     "💵 Max. skin price: <b>${mx}</b>\n"
     "💵 Min. skin price: <b>${mn}</b>\n"
     "📉 Max. volatility: <b>{vol}%</b>\n"},
    {"err_load_settings", "❌ Error loading settings: {e}"},
    {"drop_on", "✅ Price reduction: ON"},
    {"drop_off", "❌ Price reduction: OFF"},
    {"btn_set_min_profit", "💰 Min. profit"},
    {"btn_set_min_volume", "📦 Min. volume"},
    {"btn_set_max_price", "💵 Max. skin price"},
    {"btn_set_min_price", "💵 Min. skin price"},
    {"btn_set_max_volatility", "📉 Max. volatility"},
    {"btn_set_drop_pct", "📉 Price drop %"},
    {"set_label_min_profit", "minimum profit in %"},
    {"set_label_min_volume", "minimum volume (number)"},
    {"set_label_max_price", "maximum skin price in $"},
    {"set_label_min_price", "minimum skin price in $"},
    {"set_label_max_volatility", "maximum volatility in %"},
    {"set_label_drop_pct", "price drop percentage in %"},
    {"set_prompt",
     "✏️ Enter a new value for <b>{label}</b>\n"
     "Current value: <b>{current}</b>\n"
     "\n"
     "Just send a number in the chat:"},
    {"setting_updated",
     "✅ <b>Setting updated</b>\n"
     "<b>{key}</b> = {value}"},
    {"err_bad_number", "❌ Invalid format. Enter a number."},
    {"err_generic", "❌ Error: {e}"},
    {"err_access_denied", "⛔ Access denied"},
    {"loading", "⏳ Loading..."},
    {"toggle_on", "✅ Changed"},
    {"toggle_off", "❌ Disabled"},
    {"cb_paused", "⏸ Bot stopped"},
    {"cb_resumed", "▶️ Bot started"},
    {"cb_buy_confirmed", "✅ Purchase confirmed"},
    {"cb_buy_cancelled", "❌ Purchase cancelled"},
    {"cmd_resumed", "▶️ <b>Bot resumed</b>"},
    {"cmd_paused", "⏸ <b>Bot paused</b>"},
    {"cmd_status", "🤖 Bot status: <b>{status}</b>"},
    // Free messages.
    {"listings_restored",
     "🔁 <b>Listings restored</b>\n"
     "✅ Relisted: {restored}\n"
     "⏭️ Skipped (already active): {skipped}\n"
     "❌ Failed: {failed}"},
    {"trading_resumed_balance",
     "▶️ <b>Trading resumed</b>\n"
     "💰 Balance topped up — auto-pause lifted"},
    // Error contexts.
    {"ctx_buy_failed", "Purchase failed"},
    {"ctx_buy_on", "Purchase of {name} on {platform}"},
    {"ctx_sell_of", "Sale of {name}"},
    {"ctx_relist_failed", "Listing move failed"},
    {"ctx_not_delivered", "Purchase not delivered"},
    {"ctx_trade_restored", "Trade restored"},
    {"ctx_deal_broke", "Deal fell through — relisted"},
    {"ctx_load_platform", "Loading {platform}"},
    {"ctx_buy_cancelled", "Purchase cancelled"},
    {"ctx_buy_cancelled_price", "Purchase cancelled — price changed"},
    {"ctx_buy_timeout", "Purchase timeout"},
    {"ctx_no_steam_key", "STEAM_API_KEY not set"},
    {"ctx_steam_login_failed", "Steam login failed"},
    {"ctx_waxpeer_sold", "Waxpeer: skin already sold"},
    {"ctx_trade_grab", "Trade wants to take our item — declined"},
    {"ctx_confirmation_held", "Steam confirmation left waiting"},
    {"ctx_csfloat_not_delivered", "CSFloat: delivery failed"},
    {"ctx_trade_reversed", "Purchase reversed"},
    {"ctx_sale_undone", "Sale undone"},
    // Error bodies.
    {"body_buy_failed", "{name} on {platform} — the skin is already sold or unavailable"},
    {"body_relist_failed",
     "{name}: removed from {old_platform} but not listed on {new_platform} — the bot will relist "
     "it automatically"},
    {"body_not_delivered_failed",
     "{name} on {platform}: the marketplace marked the trade as failed — it should refund the "
     "funds"},
    {"body_not_delivered_missing",
     "{name} on {platform}: the trade is missing from the marketplace history for {mins} min"},
    {"body_not_delivered_timeout",
     "{name} on {platform}: the seller did not send it within {mins} min — the marketplace should "
     "refund the funds"},
    {"body_restored_platform",
     "{name}: {platform} confirms delivery — it was wrongly marked undelivered and is back on "
     "sale"},
    {"body_restored_steam",
     "{name}: the item was found in Steam — it was wrongly marked undelivered and is back on sale"},
    {"body_deal_broke",
     "{name}: the buyer did not accept ({reason}), relisted on {platform} for ${price}"},
    {"body_no_listings", "{name}: no listings left on {platform} at this price"},
    {"body_price_changed", "{name} on {platform}: was ${old_price}, now ${new_price}"},
    {"body_buy_timeout", "{name} — no confirmation received within 6 hours"},
    {"body_steam_login_failed",
     "Could not log in to Steam. The next attempt is in {mins} min; further attempts wait longer, up to an hour, so that Steam does not lock the account. Check STEAM_USERNAME, STEAM_PASSWORD and the maFile, then restart the bot."},
    {"body_no_steam_key",
     "Auto-accepting purchases is off — bought skins will not arrive in Steam automatically (they "
     "stay failed). Set STEAM_API_KEY in .env."},
    {"body_trade_grab", "Trade {offer_id}: asking for {count} item(s) from us — NOT accepting"},
    {"body_confirmation_held",
     "Trade offer {offer_id} was not confirmed: it gives items our books do not show as listed or "
     "sold, or its items could not be read. Check it in the Steam app."},
    {"body_csfloat_not_delivered", "{name}: {reason}"},
    {"body_trade_reversed",
     "{name}: the item left Steam before it was ever listed (the trade was reversed) — marked "
     "failed; check the marketplace for a refund"},
    {"body_sale_undone",
     "{name}: the sale was booked without the marketplace's confirmation, but the item is back in "
     "Steam — the sale is undone and the item will be listed again"},
    // Reasons, inserted into other texts.
    {"reason_platform_failed", "the marketplace marked the deal as failed"},
    {"reason_no_outcome", "{mins} min with no outcome"},
    {"reason_accept_failed", "could not accept the sale"},
    {"reason_no_trade_url", "no trade_url to send to"},
    {"reason_offer_not_created", "offer was not created: {resp}"},
    {"reason_send_error", "sending error: {e}"},
};

}  // namespace

// Gives the English table, which serves LANG "en" and is also the fallback for a missing, unknown
// or unreadable LANG and for keys another table lacks. Some templates are pieces meant to be
// joined. "bought_warning" starts with two line breaks so it can fill {warning} at the very end of
// "bought", and an empty value for {warning} leaves that line out. "sold_title" and both
// "sold_buy_*" texts end in a line break, so the next piece starts on its own line. In
// "sold_profit_known", {sign} stands before the dollar: a sign of "-" with profit_usd "3.20" gives
// "-$3.20".
std::span<const NotifyText> notify_texts_en() {
  // The array converts to a span whose length comes from the array's own extent, so adding or
  // removing an entry needs no count kept anywhere else. The literals and kTexts have static
  // storage, so the span and every string_view inside it stay valid for the whole run.
  return kTexts;
}

}  // namespace corvane::utils::detail
