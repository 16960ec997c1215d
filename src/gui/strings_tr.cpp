// Turkish texts of the panel. Keys it lacks show in English.

#include "gui/strings.h"

namespace corvane::gui::detail {

namespace {

// Each entry maps a shared key to its Turkish text. Turkish word order often moves a brace field.
// For example, dry_what_cancel_all starts with {n}, and inv_row_not_listed puts {platform} before
// the verb. Fields are therefore named rather than positional, and their names must stay exactly
// as in the other tables. Suffixes attach to quoted words or names with an apostrophe, as in
// Telegram'da or “Yükle”ye, so these marks are part of the text. Apart from the simulation and
// manual-listing entries at the end, this table carries no keys beyond the Portuguese set. The
// al_, skin-filter and shutdown keys found in the Russian table are absent.
constexpr UiText kTexts[] = {
    {"btn_start", "▶  Başlat"},
    {"btn_stop", "■  Durdur"},
    {"btn_pause", "⏸  Duraklat"},
    {"btn_resume", "▶  Devam et"},
    {"st_stopped", "⛔ Durduruldu"},
    {"st_paused", "⏸ Duraklatıldı"},
    {"st_running", "● Çalışıyor"},
    {"tab_settings", "Ticaret ayarları"},
    {"tab_history", "İşlem geçmişi"},
    {"tab_inventory", "Envanter"},
    {"tab_api", "API ayarları"},
    {"s_min_profit", "Min. kâr, %"},
    {"s_min_volume", "Min. hacim, adet"},
    {"s_max_buy", "Maks. alış fiyatı, $"},
    {"s_min_buy", "Min. alış fiyatı, $"},
    {"s_max_vol", "Maks. oynaklık, %"},
    {"s_drop_pct", "Fiyat düşürme adımı, %"},
    {"s_drop_interval", "Fiyat düşürme aralığı, sa"},
    {"sec_strategy", "Strateji"},
    {"sw_drop_enabled", "Fiyat düşürme açık"},
    {"sw_buy_confirm", "Telegram'da satın alma onayı"},
    {"lbl_platforms", "Pazar yerleri"},
    {"btn_save_settings", "💾  Ayarları kaydet"},
    {"err_empty", "“{label}”: alan boş"},
    {"err_number", "“{label}”: bir sayı girin"},
    {"err_negative", "“{label}”: negatif olamaz"},
    {"err_min", "“{label}”: en az {mn}"},
    {"err_max", "“{label}”: en fazla {mx}"},
    {"err_price_order", "Min. alış fiyatı maks. fiyattan küçük olmalıdır"},
    {"err_two_platforms", "En az 2 pazar yeri seçin"},
    {"title_settings_error", "Ayar hatası"},
    {"title_saved", "Kaydedildi"},
    {"dlg_ok", "Tamam"},
    {"dlg_yes", "Evet"},
    {"dlg_no", "Hayır"},
    {"dlg_save", "Kaydet"},
    {"dlg_cancel", "İptal"},
    {"msg_settings_saved",
     "Ayarlar kaydedildi.\n• Sayısal parametreler bir dakika içinde geçerli olur.\n• Pazar yeri "
     "seçimi — bot yeniden başlatıldıktan sonra (Durdur → Başlat)."},
    {"title_risky", "Riskli ayar"},
    {"msg_buy_confirm_off",
     "Telegram'da satın alma onayını kapatıyorsunuz — bot onayınız olmadan otomatik olarak satın "
     "alacak.\n\n⚠️ Kâr garanti değildir. Ticaret filtreleri (min. kâr, min. hacim, maks. "
     "oynaklık) yeterince sıkı değilse zararına veya riskli işlemler olabilir.\n\nKoruma için "
     "%40'ın üzerinde kâr gösteren işlemler gerçekçi olmadığından otomatik olarak atlanır."},
    {"e_steam_api", "Steam API Key"},
    {"e_steam_login", "Steam kullanıcı adı"},
    {"e_steam_password", "Steam şifresi"},
    {"e_mafile", ".maFile yolu"},
    {"e_api_key", "API anahtarı"},
    {"note_waxpeer_steam_token",
     "Bu anahtar girilip Waxpeer seçiliyse, gerçek modda robot başlangıçta Steam girişinizin refresh token'ını Waxpeer'a verir: Waxpeer envanterinizden satar ve Steam oturumlarınızı sonlandırana kadar Steam'de sizin adınıza işlem yapabilir."},
    {"e_trade_partner", "Trade partner"},
    {"e_trade_token", "Trade token"},
    {"e_api_key_bearer", "API anahtarı (Bearer)"},
    {"e_steam_id", "Steam ID"},
    {"e_bot_token", "Bot token"},
    {"e_chat_id", "Chat ID"},
    {"chk_show_keys", "Anahtarları göster"},
    {"btn_save", "💾  Kaydet"},
    {"msg_api_saved",
     "API ayarları .env dosyasına kaydedildi.\nBot yeniden başlatıldıktan sonra geçerli olur "
     "(Durdur → Başlat)."},
    {"h_all", "Tümü"},
    {"h_ban", "🔒 Takas yasağı"},
    {"h_onsale", "📦 Satışta"},
    {"h_sold", "✅ Satıldı"},
    {"h_delivery", "🚚 Teslimat"},
    {"hs_sold", "✅ Satıldı"},
    {"hs_pending", "⏳ Teslimat bekleniyor"},
    {"hs_failed", "❌ Teslim edilmedi (satın alma)"},
    {"hs_ban", "🔒 Takas yasağı: {n} gün kaldı"},
    {"hs_ready", "📦 Satışta"},
    {"hs_not_listed", "⚪ Listelenmedi"},
    {"db_error", "Veritabanı hatası: {e}"},
    {"no_records", "Kayıt yok"},
    {"h_balance", "🧾 İşlemler"},
    {"bal_cash", "Nakit"},
    {"bal_listed", "Satışa çıkarılan"},
    {"bal_pending", "Bekleyen"},
    {"bal_total", "Toplam"},
    {"bal_growth_day", "Gün"},
    {"bal_growth_week", "Hafta"},
    {"bal_growth_month", "Ay"},
    {"bal_growth_all", "Tüm zamanlar"},
    {"bal_history_empty", "Henüz bakiye kaydı yok — GUI açık kaldıkça zamanla birikir."},
    {"hist_summary",
     "Toplam: {total}  ·  ✅ Satılan: {sold} (kâr ${profit:.2f})  ·  🔒 Yasaklı: {ban}  ·  ❌ Teslim "
     "edilmeyen: {fail}"},
    {"btn_inv_load", "🔄 Yükle"},
    {"btn_inv_eval", "💲 Fiyatları değerlendir"},
    {"btn_inv_sell", "💰 Seçilenleri sat"},
    {"inv_edit_title", "İlanı düzenle"},
    {"inv_hint", "“Yükle”ye tıklayın"},
    {"inv_loading", "Envanter yükleniyor..."},
    {"inv_error", "Hata: {e}"},
    {"inv_loaded", "Yüklenen eşya: {n}"},
    {"inv_load_first", "Önce envanteri yükleyin"},
    {"inv_evaluating", "Fiyatlar değerlendiriliyor... (biraz sürebilir)"},
    {"inv_eval_progress", "Fiyatlar değerlendiriliyor: {i}/{n}"},
    {"inv_eval_done", "Değerlendirme tamamlandı"},
    {"title_inventory", "Envanter"},
    {"inv_select_items", "Satılacak eşyaları seçin."},
    {"title_sell", "Sat"},
    {"inv_sell_confirm", "{n} eşya en iyi fiyattan satışa çıkarılsın mı?"},
    {"inv_listing", "Satışa çıkarılıyor..."},
    {"inv_sell_status", "Satışa çıkarılan: {ok}, başarısız: {fail}"},
    {"title_done", "Tamamlandı"},
    {"inv_sell_done", "Satışa çıkarılan: {ok}\nBaşarısız: {fail}"},
    {"title_bot", "Bot"},
    {"bot_already_running", "Bot zaten çalışıyor."},
    {"bot_not_running", "Bot çalışmıyor."},
    {"title_start_error", "Başlatma hatası"},
    {"title_exit", "Çıkış"},
    {"exit_confirm",
     "⚠️ Bot durdurulup çıkılsın mı?\n\n• Tüm açık işlemlerin takibi duracak "
     "(teslimat "
     "onayı, "
     "gelen takaslar, yeniden listeleme).\n• Tüm aktif satış ilanları pazar yerlerinden "
     "KALDIRILACAK.\n\nBir sonraki başlatmada kaldırılan ilanlar aynı fiyatlarla yeniden "
     "listelenecek. Devam edilsin mi?"},
    // Settings and API tabs: texts beyond the first table go under this line.
    // (keep this separator)
    {"err_write", "{file} yazılamadı: {e}"},
    {"btn_check_keys", "🔑  Anahtarları kontrol et"},
    {"keys_check_hint",
     ".env dosyasına kaydedilmiş anahtarlar kontrol edilir (önce değişikliklerinizi kaydedin)."},
    {"keys_checking", "⏳ {service}: kontrol ediliyor…"},
    {"keys_ok", "✅ {service}: çalışıyor · {detail}"},
    {"keys_ok_bare", "✅ {service}: çalışıyor"},
    {"keys_no_key", "⚪ {service}: anahtar yok"},
    {"keys_failed", "❌ {service}: hata — {reason}"},
    {"keys_no_answer", "yanıt yok"},
    {"keys_run_error", "❌ Anahtar kontrolü çalıştırılamadı: {e}"},
    {"env_read_error", ".env okunamadı, bu yüzden buradan kaydedilmiyor: {e}"},
    // History and balance tabs: texts beyond the first table go under this line.
    // (keep this separator)
    // Inventory and listings tabs: texts beyond the first table go under this line.
    // (keep this separator)
    {"btn_inv_cancel", "⏹ Durdur"},
    {"inv_no_key", "Market.CSGO API anahtarı ayarlanmamış"},
    {"inv_eval_cancelled", "Değerlendirme durduruldu: {i}/{n}"},
    {"inv_row_no_price", "Fiyat yok"},
    {"inv_row_not_listed", "❌ {platform} üzerinde listelenmedi"},
    {"tab_telegram", "Telegram"},
    {"sandbox_window_title", "CORVANE — DENEME ORTAMI"},
    {"sandbox_banner", "DENEME ORTAMI: simüle edilmiş piyasa, sanal para"},
    {"sandbox_time", "🕒 Simülasyon saati {time}"},
    {"sandbox_time_slow", "⏳ Simülasyon saati {time} (yavaşladı: bir satın alma yanıt bekliyor)"},
    {"tg_sandbox_note",
     "Botun Telegram sohbeti, uygulamanın gösterdiği gibi; düğmeler çalışır. Simülasyon zamanı "
     "gerçek zamandan 12.000 kat hızlı akar; bir satın alma «Satın al» ya da «Geç» yanıtınızı "
     "beklerken, karar vermeniz için dakikada bir saate yavaşlar."},
    {"tg_empty", "Henüz mesaj yok: bot çalışmaya başlayınca buraya yazacak."},
    // Simulation badge, real-action notes and the checks before a manual listing.
    {"mode_sim", "SİMÜLASYON"},
    {"mode_live", "GERÇEK"},
    {"mode_sim_tip",
     "Simülasyon (DRY_RUN): robot hiçbir şey alıp satmaz. Envanter ve İlanlar sekmelerinde kendiniz yaptıklarınız gerçektir."},
    {"mode_live_tip", "Gerçek: robot gerçek parayla alıp satar."},
    {"dry_real_note", "\n\n⚠️ Simülasyon açık, ancak bu işlem gerçek: {what}"},
    {"dry_real_ask",
     "⚠️ Simülasyon açık, ancak bu işlem gerçek: {what}\n\nDevam edilsin mi?"},
    {"dry_what_sell", "seçilen eşyalar pazarlarda satışa çıkarılacak."},
    {"dry_what_cancel_all", "{n} ilan pazarlardan kaldırılacak."},
    {"dry_what_delete", "ilan {platform} üzerinden kaldırılacak."},
    {"dry_what_price", "{platform} üzerindeki {name} fiyatı {price}$ olacak."},
    {"dry_what_move",
     "{name}, {old} üzerinden kaldırılıp {new} üzerinde {price}$ fiyatla satışa çıkarılacak."},
    {"inv_below_break_even",
     "{name}: {platform} üzerinde {price}$, başa baş fiyatı olan {be}$ değerinin altında ({cost}$ ile alındı): satış zarar ettirir.\n\nYine de bu fiyattan listelensin mi?"},
    {"inv_no_trade_ask",
     "Defterlerdeki hiçbir açık alım {name} (asset {asset}) eşyasını tutmuyor. Robot bu ilanı izlemeyecek ve satışını kaydetmeyecek.\n\nYine de defterlere kaydetmeden listelensin mi?"},
    {"inv_row_already_listed", "⛔ Zaten {platform} üzerinde satışta"},
    {"inv_row_skipped", "⏭ Atlandı"},
};

}  // namespace

// Returns the Turkish table as a read-only span. The span is backed by static constexpr storage,
// so callers may keep it indefinitely. Its size is taken from the array, so entries can be added
// under the separators without touching this function.
std::span<const UiText> ui_texts_tr() {
  return kTexts;
}

}  // namespace corvane::gui::detail
