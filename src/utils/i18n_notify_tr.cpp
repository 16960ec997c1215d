// Turkish texts of the Telegram messages.

#include "utils/i18n_notify.h"

namespace corvane::utils::detail {

namespace {

// Turkish strings, keyed exactly as the Portuguese and Russian tables and in the same order, with
// the same braced names. Turkish marks place with suffixes, so no suffix is ever attached to a
// brace. Platforms are put in parentheses after the price, or followed by the separate words
// üzerinde and üzerinden. Suffixes appear only on literal names, as in Steam'de and maFile'ı.
// price_drop writes the ordinal as {drop_count}. indirim, with the number first. ctx_buy_on and
// ctx_sell_of place {name} before the noun, so placeholder order differs from the other languages.
constexpr NotifyText kTexts[] = {
    // Notifications.
    {"buy_confirm",
     "🛒 <b>Satın alma onaylansın mı?</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Alış: <b>${buy_price}</b> ({buy_platform})\n"
     "📈 Satış: <b>${sell_price}</b> ({sell_platform})\n"
     "💰 Kâr: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Hacim: {volume} adet | Volatilite: {volatility}%"},
    {"btn_buy", "✅ Satın al"},
    {"btn_skip", "❌ Geç"},
    {"bought",
     "✅ <b>Satın alındı</b>\n"
     "🎮 <b>{name}</b>\n"
     "\n"
     "💸 Alındı: <b>${buy_price}</b> ({buy_platform})\n"
     "📈 Satış: <b>${sell_price}</b> ({sell_platform})\n"
     "💰 Kâr: <b>+{profit_pct}% (${profit_usd})</b>\n"
     "\n"
     "📊 Hacim: {volume} adet | Volatilite: {volatility}%{warning}"},
    {"bought_warning",
     "\n"
     "\n"
     "⚠️ <b>Şüpheli derecede yüksek kâr — fiyatı kontrol edin!</b>"},
    {"listed",
     "📦 <b>Satışa çıkarıldı</b>\n"
     "🎮 {name}\n"
     "💵 Fiyat: <b>${price}</b> ({platform})"},
    {"trade_ban_ending",
     "⏰ <b>Takas yasağı bitiyor!</b>\n"
     "🎮 {name}\n"
     "📅 Kalan gün: <b>{days_left}</b>\n"
     "✅ Yarın satışa çıkarılacak"},
    {"sold_title",
     "🎉 <b>Satıldı!</b>\n"
     "🎮 {name}\n"
     "\n"
     "💵 Satış fiyatı: <b>${sold_price}</b>\n"},
    {"sold_buy_known", "💸 Alış fiyatı: ${buy_price}\n"},
    {"sold_buy_unknown", "💸 Alış fiyatı: <b>—</b>\n"},
    {"sold_profit_known", "💰 Kâr: <b>{sign}${profit_usd} ({profit_pct}%)</b>"},
    {"sold_profit_unknown", "💰 Kâr: <b>—</b>"},
    {"price_drop",
     "📉 <b>Fiyat düşürüldü</b>\n"
     "🎮 {name}\n"
     "💵 {old_price}$ → <b>{new_price}$</b> ({platform})\n"
     "🔁 {drop_count}. indirim"},
    {"price_floor",
     "⚠️ <b>Fiyat minimumda</b>\n"
     "🎮 {name}\n"
     "💵 ${price} seviyesinde tutuluyor ({platform})\n"
     "ℹ️ Daha aşağısı zararına satış demek"},
    {"error",
     "❌ <b>Hata</b>\n"
     "📍 {context}\n"
     "⚠️ <code>{error}</code>"},
    {"started",
     "🤖 <b>Bot başlatıldı</b>\n"
     "\n"
     "⚙️ Ayarlar:\n"
     "  • Min. kâr: {min_profit}%\n"
     "  • Maks. fiyat: ${max_price}\n"
     "  • Satış yeri: {sell_platform}\n"
     "\n"
     "Yönetmek için /menu gönderin"},
    {"paused_no_balance",
     "⏸ <b>Bot duraklatıldı</b>\n"
     "\n"
     "💸 Tüm pazar yerlerindeki bakiye tükendi\n"
     "Devam etmek için bakiye yükleyin ve /resume gönderin"},
    {"relisted",
     "🔄 <b>Yeniden satışa çıkarıldı</b>\n"
     "🎮 {name}\n"
     "📍 {old_platform} → <b>{new_platform}</b>\n"
     "💵 ${old_price} → <b>${new_price}</b>"},
    // Menus, commands and buttons.
    {"main_menu_text",
     "🤖 <b>Ana menü</b>\n"
     "Durum: <b>{status}</b>"},
    {"status_paused", "⏸ Duraklatıldı"},
    {"status_running", "▶️ Çalışıyor"},
    {"btn_menu_stats", "📊 İstatistikler"},
    {"btn_menu_history", "📋 Geçmiş"},
    {"btn_menu_trade_settings", "⚙️ Alım satım ayarları"},
    {"btn_menu_resume", "▶️ Başlat"},
    {"btn_menu_pause", "⏸ Durdur"},
    {"btn_menu_status", "🔄 Durum"},
    {"btn_back", "🔙 Geri"},
    {"stats_menu_prompt",
     "📊 <b>İstatistikler</b>\n"
     "Bir dönem seçin:"},
    {"history_menu_prompt",
     "📋 <b>İşlem geçmişi</b>\n"
     "Bir dönem seçin:"},
    {"period_btn_day", "📅 Gün"},
    {"period_btn_week", "📅 Hafta"},
    {"period_btn_month", "📅 Ay"},
    {"period_btn_all", "📅 Tüm zamanlar"},
    {"period_day", "Gün"},
    {"period_week", "Hafta"},
    {"period_month", "Ay"},
    {"period_all", "Tüm zamanlar"},
    {"stats_text",
     "📊 <b>İstatistikler — {period}</b>\n"
     "\n"
     "🛒 Alınan: <b>{bought} adet</b>\n"
     "✅ Satılan: <b>{sold} adet</b>\n"
     "💰 Kâr: <b>${profit_usd}</b>\n"
     "📈 Ort. kâr: <b>{avg_profit_pct}%</b>\n"
     "💵 Ciro: <b>${turnover}</b>"},
    {"history_header", "📋 <b>Geçmiş — {period}</b> ({total} ürün) · Sayfa {page}/{pages}"},
    {"history_empty",
     "📋 <b>Geçmiş — {period}</b>\n"
     "\n"
     "Bu dönemde işlem yok."},
    {"trade_settings_text",
     "⚙️ <b>Alım satım ayarları</b>\n"
     "\n"
     "💰 Min. kâr: <b>{p}%</b>\n"
     "📦 Min. hacim: <b>{v} adet</b>\n"
     "💵 Maks. skin fiyatı: <b>${mx}</b>\n"
     "💵 Min. skin fiyatı: <b>${mn}</b>\n"
     "📉 Maks. volatilite: <b>{vol}%</b>\n"},
    {"err_load_settings", "❌ Ayarlar yüklenirken hata: {e}"},
    {"drop_on", "✅ Fiyat düşürme: AÇIK"},
    {"drop_off", "❌ Fiyat düşürme: KAPALI"},
    {"btn_set_min_profit", "💰 Min. kâr"},
    {"btn_set_min_volume", "📦 Min. hacim"},
    {"btn_set_max_price", "💵 Maks. skin fiyatı"},
    {"btn_set_min_price", "💵 Min. skin fiyatı"},
    {"btn_set_max_volatility", "📉 Maks. volatilite"},
    {"btn_set_drop_pct", "📉 Fiyat düşürme %"},
    {"set_label_min_profit", "% cinsinden minimum kâr"},
    {"set_label_min_volume", "minimum hacim (sayı)"},
    {"set_label_max_price", "$ cinsinden maksimum skin fiyatı"},
    {"set_label_min_price", "$ cinsinden minimum skin fiyatı"},
    {"set_label_max_volatility", "% cinsinden maksimum volatilite"},
    {"set_label_drop_pct", "% cinsinden fiyat düşürme oranı"},
    {"set_prompt",
     "✏️ Yeni değeri girin: <b>{label}</b>\n"
     "Mevcut değer: <b>{current}</b>\n"
     "\n"
     "Sohbete yalnızca bir sayı gönderin:"},
    {"setting_updated",
     "✅ <b>Ayar güncellendi</b>\n"
     "<b>{key}</b> = {value}"},
    {"err_bad_number", "❌ Geçersiz biçim. Bir sayı girin."},
    {"err_generic", "❌ Hata: {e}"},
    {"err_access_denied", "⛔ Erişim reddedildi"},
    {"loading", "⏳ Yükleniyor..."},
    {"toggle_on", "✅ Değiştirildi"},
    {"toggle_off", "❌ Devre dışı"},
    {"cb_paused", "⏸ Bot durduruldu"},
    {"cb_resumed", "▶️ Bot başlatıldı"},
    {"cb_buy_confirmed", "✅ Satın alma onaylandı"},
    {"cb_buy_cancelled", "❌ Satın alma iptal edildi"},
    {"cmd_resumed", "▶️ <b>Bot devam ediyor</b>"},
    {"cmd_paused", "⏸ <b>Bot duraklatıldı</b>"},
    {"cmd_status", "🤖 Bot durumu: <b>{status}</b>"},
    // Free messages.
    {"listings_restored",
     "🔁 <b>İlanlar geri yüklendi</b>\n"
     "✅ Yeniden listelenen: {restored}\n"
     "⏭️ Atlanan (zaten aktif): {skipped}\n"
     "❌ Başarısız: {failed}"},
    {"trading_resumed_balance",
     "▶️ <b>Alım satım devam ediyor</b>\n"
     "💰 Bakiye yüklendi — otomatik duraklatma kaldırıldı"},
    // Error contexts.
    {"ctx_buy_failed", "Satın alma başarısız"},
    {"ctx_buy_on", "{name} satın alımı ({platform})"},
    {"ctx_sell_of", "{name} satışı"},
    {"ctx_relist_failed", "İlan taşınamadı"},
    {"ctx_not_delivered", "Satın alınan ürün teslim edilmedi"},
    {"ctx_trade_restored", "İşlem geri yüklendi"},
    {"ctx_deal_broke", "Anlaşma bozuldu — yeniden listelendi"},
    {"ctx_load_platform", "{platform} yükleniyor"},
    {"ctx_buy_cancelled", "Satın alma iptal edildi"},
    {"ctx_buy_cancelled_price", "Satın alma iptal edildi — fiyat değişti"},
    {"ctx_buy_timeout", "Satın alma zaman aşımı"},
    {"ctx_no_steam_key", "STEAM_API_KEY ayarlanmamış"},
    {"ctx_steam_login_failed", "Steam girişi başarısız"},
    {"ctx_waxpeer_sold", "Waxpeer: skin zaten satılmış"},
    {"ctx_trade_grab", "Takas eşyamızı almak istiyor — reddedildi"},
    {"ctx_confirmation_held", "Steam onayı bekletiliyor"},
    {"ctx_csfloat_not_delivered", "CSFloat: teslimat başarısız"},
    {"ctx_trade_reversed", "Satın alma geri alındı"},
    {"ctx_sale_undone", "Satış geri alındı"},
    // Error bodies.
    {"body_buy_failed", "{name} ({platform}) — skin zaten satılmış ya da mevcut değil"},
    {"body_relist_failed",
     "{name}: {old_platform} üzerinden kaldırıldı ama {new_platform} üzerinde listelenmedi — bot "
     "onu otomatik olarak yeniden listeleyecek"},
    {"body_not_delivered_failed",
     "{name} ({platform}): pazar yeri işlemi başarısız olarak işaretledi — parayı iade etmesi "
     "gerekir"},
    {"body_not_delivered_missing",
     "{name} ({platform}): işlem {mins} dakikadır pazar yeri geçmişinde yok"},
    {"body_not_delivered_timeout",
     "{name} ({platform}): satıcı {mins} dakika içinde göndermedi — pazar yerinin parayı iade "
     "etmesi gerekir"},
    {"body_restored_platform",
     "{name}: {platform} teslimatı onaylıyor — yanlışlıkla teslim edilmedi olarak işaretlenmişti, "
     "yeniden satışta"},
    {"body_restored_steam",
     "{name}: eşya Steam'de bulundu — yanlışlıkla teslim edilmedi olarak işaretlenmişti, yeniden "
     "satışta"},
    {"body_deal_broke",
     "{name}: alıcı kabul etmedi ({reason}), {platform} üzerinde ${price} fiyatla yeniden "
     "listelendi"},
    {"body_no_listings", "{name}: {platform} üzerinde bu fiyata ilan kalmadı"},
    {"body_price_changed", "{name} ({platform}): önce ${old_price}, şimdi ${new_price}"},
    {"body_buy_timeout", "{name} — 6 saat içinde onay alınmadı"},
    {"body_steam_login_failed",
     "Steam'e giriş yapılamadı. Sonraki deneme {mins} dk sonra; sonrakiler hesabın Steam tarafından kilitlenmemesi için bir saate kadar daha uzun bekler. STEAM_USERNAME, STEAM_PASSWORD ve maFile'ı kontrol edip botu yeniden başlatın."},
    {"body_no_steam_key",
     "Satın almaların otomatik kabulü kapalı — alınan skinler Steam'e otomatik olarak gelmeyecek "
     "(failed olarak kalır). .env dosyasında STEAM_API_KEY ayarlayın."},
    {"body_trade_grab", "Takas {offer_id}: bizden {count} eşya istiyor — KABUL EDİLMİYOR"},
    {"body_confirmation_held",
     "Takas teklifi {offer_id} onaylanmadı: kayıtlarımızda listelenmiş ya da satılmış görünmeyen "
     "eşyalar veriyor veya eşyaları okunamadı. Steam uygulamasından kontrol edin."},
    {"body_csfloat_not_delivered", "{name}: {reason}"},
    {"body_trade_reversed",
     "{name}: eşya hiç satışa çıkarılmadan Steam'den çıktı (takas geri alındı) — başarısız olarak "
     "işaretlendi; pazaryerinde iadeyi kontrol edin"},
    {"body_sale_undone",
     "{name}: satış pazaryerinin onayı olmadan kaydedildi, ancak eşya yeniden Steam'de — satış "
     "geri alındı ve eşya yeniden satışa çıkarılacak"},
    // Reasons, inserted into other texts.
    {"reason_platform_failed", "pazar yeri anlaşmayı başarısız olarak işaretledi"},
    {"reason_no_outcome", "{mins} dakikadır sonuç yok"},
    {"reason_accept_failed", "satış kabul edilemedi"},
    {"reason_no_trade_url", "gönderilecek trade_url yok"},
    {"reason_offer_not_created", "teklif oluşturulmadı: {resp}"},
    {"reason_send_error", "gönderme hatası: {e}"},
};

}  // namespace

// Returns the Turkish table as a read-only span over kTexts without copying it. The array is
// constexpr with static storage duration, so the view stays valid for the whole run. Its internal
// linkage, from the anonymous namespace, lets the Portuguese and Russian tables use the same name.
// The span keeps the written order, which matches the other two tables key for key.
std::span<const NotifyText> notify_texts_tr() {
  // The array-to-span conversion takes its length from the initializer list, so adding an entry
  // needs no change here. Like the other languages, trade_settings_text and sold_title end with a
  // newline while sold_profit_known does not. The bought text ends in {warning}, and
  // bought_warning supplies its own two leading newlines.
  return kTexts;
}

}  // namespace corvane::utils::detail
