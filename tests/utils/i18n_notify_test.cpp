/*
 * Tests the notification catalogue and its renderer. Every key the bot uses must exist in all
 * seven languages. Each translation must keep the English text's placeholders, edge line breaks,
 * HTML tags and emoji. Chosen English texts must match exactly, and t_in must substitute values as
 * the tables fix for missing values, unknown keys and malformed braces. The helpers extract each
 * feature from a language's text and from English for comparison. NotifyLanguage checks that the
 * language comes from the LANG field of a Settings file and changes only on reload.
 */
#include "utils/i18n_notify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "utils/settings.h"

namespace corvane::utils {
namespace {

// Every key the bot process renders; a key missing here would reach the user as its name.
const std::vector<std::string> kAllKeys = {
    // Notifications.
    "buy_confirm", "btn_buy", "btn_skip", "bought", "bought_warning", "listed", "trade_ban_ending",
    "sold_title", "sold_buy_known", "sold_buy_unknown", "sold_profit_known", "sold_profit_unknown",
    "price_drop", "price_floor", "error", "started", "paused_no_balance", "relisted",
    // Menus, commands and buttons.
    "main_menu_text", "status_paused", "status_running", "btn_menu_stats", "btn_menu_history",
    "btn_menu_trade_settings", "btn_menu_resume", "btn_menu_pause", "btn_menu_status", "btn_back",
    "stats_menu_prompt", "history_menu_prompt", "period_btn_day", "period_btn_week",
    "period_btn_month", "period_btn_all", "period_day", "period_week", "period_month", "period_all",
    "stats_text", "history_header", "history_empty", "history_row", "trade_settings_text",
    "err_load_settings", "drop_on", "drop_off", "btn_set_min_profit", "btn_set_min_volume",
    "btn_set_max_price", "btn_set_min_price", "btn_set_max_volatility", "btn_set_drop_pct",
    "set_label_min_profit", "set_label_min_volume", "set_label_max_price", "set_label_min_price",
    "set_label_max_volatility", "set_label_drop_pct", "set_prompt", "setting_updated",
    "err_bad_number", "err_generic", "err_access_denied", "loading", "toggle_on", "toggle_off",
    "cb_paused", "cb_resumed", "cb_buy_confirmed", "cb_buy_cancelled", "cmd_resumed", "cmd_paused",
    "cmd_status",
    // Free messages.
    "listings_restored", "trading_resumed_balance",
    // Error contexts.
    "ctx_buy_failed", "ctx_buy_on", "ctx_sell_of", "ctx_relist_failed", "ctx_not_delivered",
    "ctx_trade_restored", "ctx_deal_broke", "ctx_load_platform", "ctx_buy_cancelled",
    "ctx_buy_cancelled_price", "ctx_buy_timeout", "ctx_no_steam_key", "ctx_waxpeer_sold",
    "ctx_trade_grab", "ctx_csfloat_not_delivered", "ctx_confirmation_held", "ctx_trade_reversed",
    "ctx_sale_undone", "ctx_steam_login_failed",
    // Error bodies.
    "body_buy_failed", "body_relist_failed", "body_not_delivered_failed",
    "body_not_delivered_missing", "body_not_delivered_timeout", "body_restored_platform",
    "body_restored_steam", "body_deal_broke", "body_no_listings", "body_price_changed",
    "body_buy_timeout", "body_no_steam_key", "body_trade_grab", "body_csfloat_not_delivered",
    "body_waxpeer_sold", "body_confirmation_held", "body_trade_reversed", "body_sale_undone",
    "body_steam_login_failed",
    // Reasons.
    "reason_platform_failed", "reason_no_outcome", "reason_accept_failed", "reason_no_trade_url",
    "reason_offer_not_created", "reason_send_error"};

// Names inside braces made only of word characters, so "{b:>5}", "{ b }" and "{}" don't count,
// while "{0}" does. A set ignores order and repeats, so a translation may move or reuse a
// placeholder.
std::set<std::string> placeholders(const std::string& text) {
  static const std::regex re(R"(\{(\w+)\})");
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    out.insert((*it)[1]);
  return out;
}

// Only attribute-free opening and closing tags are matched. Sorting lets a translation move tags,
// as long as it keeps the same ones the same number of times.
std::vector<std::string> html_tags(const std::string& text) {
  static const std::regex re(R"(</?\w+>)");
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    out.push_back(it->str());
  std::sort(out.begin(), out.end());
  return out;
}

// An empty or all-newline string counts its whole length.
std::size_t leading_breaks(std::string_view s) {
  const auto p = s.find_first_not_of('\n');
  return p == std::string_view::npos ? s.size() : p;
}

// For example, "\n\nab\n" gives 1, and "\n\n" gives 2.
std::size_t trailing_breaks(std::string_view s) {
  const auto p = s.find_last_not_of('\n');
  return p == std::string_view::npos ? s.size() : s.size() - 1 - p;
}

// Emoji and their variation selectors, in order: a translation keeps the same pictures.
std::vector<char32_t> emoji(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (cp == 0x2139 || (cp >= 0x231A && cp <= 0x2BFF) || cp >= 0x1F000 || cp == 0xFE0F)
      out.push_back(cp);
    i += len;
  }
  return out;
}

// Splits on '\n' into at least one element, and a trailing newline adds an empty last line: "a\n"
// gives {"a", ""}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == '\n')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

TEST(NotifyCatalogue, HoldsEveryKeyInEveryLanguage) {
  // The order of LANGS is fixed, not just its contents.
  EXPECT_EQ(std::vector<std::string_view>(LANGS.begin(), LANGS.end()),
            (std::vector<std::string_view>{"ru", "en", "uk", "es", "pt", "pl", "tr"}));
  const auto keys = notify_keys();
  const std::set<std::string> have(keys.begin(), keys.end());
  EXPECT_EQ(have.size(), keys.size()) << "a key is listed twice";
  // The catalogue must equal kAllKeys exactly, with no key missing and none extra.
  EXPECT_EQ(have, std::set<std::string>(kAllKeys.begin(), kAllKeys.end()));
  for (const auto& key : keys)
    for (const auto lang : LANGS)
      EXPECT_FALSE(catalogue_text(key, lang).empty()) << key << "/" << lang;
}

TEST(NotifyCatalogue, TranslationsKeepPlaceholdersLineBreaksTagsAndEmoji) {
  for (const auto& key : notify_keys()) {
    const std::string en(catalogue_text(key, "en"));
    for (const auto lang : LANGS) {
      const std::string text(catalogue_text(key, lang));
      const std::string row = std::string(key) + "/" + std::string(lang);
      EXPECT_EQ(placeholders(text), placeholders(en)) << row;
      EXPECT_EQ(leading_breaks(text), leading_breaks(en)) << row;
      EXPECT_EQ(trailing_breaks(text), trailing_breaks(en)) << row;
      EXPECT_EQ(html_tags(text), html_tags(en)) << row;
      EXPECT_EQ(emoji(text), emoji(en)) << row;
      // Well-formed braces: given all its values, nothing of a placeholder is left.
      NotifyValues values;
      for (const auto& name : placeholders(en))
        values.emplace_back(name, "x");
      const std::string rendered = t_in(lang, key, values);
      EXPECT_EQ(rendered.find_first_of("{}"), std::string::npos) << row << ": " << rendered;
    }
  }
}

// Adjacent string literals join, so each row is one text.
TEST(NotifyCatalogue, EnglishTextsAsQuoted) {
  const struct {
    const char* key;
    const char* text;
  } rows[] = {
      {"buy_confirm",
       "🛒 <b>Confirm purchase?</b>\n🎮 <b>{name}</b>\n\n💸 Buy: <b>${buy_price}</b> on "
       "{buy_platform}\n📈 Sell: <b>${sell_price}</b> on {sell_platform}\n💰 Profit: "
       "<b>+{profit_pct}% (${profit_usd})</b>\n\n📊 Volume: {volume} pcs | Volatility: "
       "{volatility}%"},
      {"bought_warning", "\n\n⚠️ <b>Suspiciously high profit — check the price!</b>"},
      {"sold_title", "🎉 <b>Sold!</b>\n🎮 {name}\n\n💵 Sold for: <b>${sold_price}</b>\n"},
      {"sold_buy_known", "💸 Bought for: ${buy_price}\n"},
      {"sold_profit_known", "💰 Profit: <b>{sign}${profit_usd} ({profit_pct}%)</b>"},
      {"price_floor",
       "⚠️ <b>Price at minimum</b>\n🎮 {name}\n💵 Holding at ${price} on "
       "{platform}\nℹ️ "
       "Lower "
       "means selling at a loss"},
      {"started",
       "🤖 <b>Bot started</b>\n\n⚙️ Settings:\n  • Min. profit: {min_profit}%\n  • Max. "
       "price: "
       "${max_price}\n  • Selling on: {sell_platform}\n\nSend /menu to manage"},
      {"btn_menu_resume", "▶️ Start"},
      {"status_paused", "⏸ Paused"},
      {"history_header", "📋 <b>History — {period}</b> ({total} items) · Page {page}/{pages}"},
      {"trade_settings_text",
       "⚙️ <b>Trading settings</b>\n\n💰 Min. profit: <b>{p}%</b>\n📦 Min. volume: <b>{v} "
       "pcs</b>\n💵 Max. skin price: <b>${mx}</b>\n💵 Min. skin price: <b>${mn}</b>\n📉 Max. "
       "volatility: <b>{vol}%</b>\n"},
      {"set_prompt",
       "✏️ Enter a new value for <b>{label}</b>\nCurrent value: <b>{current}</b>\n\nJust send "
       "a "
       "number in the chat:"},
      {"period_all", "All time"},
      {"toggle_on", "✅ Changed"},
      {"loading", "⏳ Loading..."},
      {"listings_restored",
       "🔁 <b>Listings restored</b>\n✅ Relisted: {restored}\n⏭️ Skipped (already active): "
       "{skipped}\n❌ Failed: {failed}"},
      {"trading_resumed_balance",
       "▶️ <b>Trading resumed</b>\n💰 Balance topped up — auto-pause lifted"},
      {"ctx_buy_on", "Purchase of {name} on {platform}"},
      {"ctx_no_steam_key", "STEAM_API_KEY not set"},
      {"ctx_trade_grab", "Trade wants to take our item — declined"},
      {"body_relist_failed",
       "{name}: removed from {old_platform} but not listed on {new_platform} — the bot will "
       "relist it automatically"},
      {"body_no_steam_key",
       "Auto-accepting purchases is off — bought skins will not arrive in Steam automatically "
       "(they stay failed). Set STEAM_API_KEY in .env."},
      {"body_trade_grab", "Trade {offer_id}: asking for {count} item(s) from us — NOT accepting"},
      {"reason_no_outcome", "{mins} min with no outcome"},
      {"reason_offer_not_created", "offer was not created: {resp}"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(t_in("en", r.key), r.text) << r.key;
}

// These texts hold only values and symbols, so every language must render them identically.
TEST(NotifyCatalogue, ValueOnlyTextsAreTheSameInEveryLanguage) {
  const struct {
    const char* key;
    const char* text;
  } rows[] = {
      {"history_row",
       "{icon} <b>{name}</b>\n   💸 ${buy_price} ({buy_platform}) → ${sell_price} "
       "({sell_platform})\n   💰 +{profit_pct}% | {date}"},
      {"body_waxpeer_sold", "{item_id} — {msg}"},
  };
  for (const auto& r : rows)
    for (const auto lang : LANGS)
      EXPECT_EQ(t_in(lang, r.key), r.text) << r.key << "/" << lang;
}

// Each test gets its own temporary directory; file() is settings.json inside it.
class NotifyLanguage : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "settings.json"; }
  test::TempDir dir_;
};

TEST_F(NotifyLanguage, ComesFromTheSettingLang) {
  const struct {
    const char* name;
    std::optional<std::string> file_text;  // no file at all when empty
    std::string_view want;
  } rows[] = {
      {"russian", R"({"LANG": "ru"})", "ru"},
      {"turkish", R"({"LANG": "tr"})", "tr"},
      {"not one of the seven", R"({"LANG": "de"})", "en"},
      {"codes are lower case", R"({"LANG": "RU"})", "en"},
      {"padded code", R"({"LANG": " ru"})", "en"},
      {"not text", R"({"LANG": 5})", "en"},
      {"null", R"({"LANG": null})", "en"},
      {"never chosen", R"({"MIN_VOLUME": 3})", "en"},
      {"broken file", R"({"LANG": "ru")", "en"},
      {"missing file", std::nullopt, "en"},
  };
  // The file is removed and Settings built anew for each row, so a row never sees the one before
  // it. The code must match a language exactly: wrong case, padding, a non-string or null all fall
  // back to English.
  for (const auto& r : rows) {
    std::filesystem::remove(file());
    if (r.file_text) test::write_file(file(), *r.file_text);
    Settings s(file());
    s.load_settings();
    EXPECT_EQ(_lang(&s), r.want) << r.name;
    EXPECT_EQ(t(&s, "btn_back"), catalogue_text("btn_back", r.want)) << r.name;
  }
  // Without Settings the language is English.
  EXPECT_EQ(_lang(nullptr), "en");
  EXPECT_EQ(t(nullptr, "btn_back"), "🔙 Back");
}

TEST_F(NotifyLanguage, ChoiceAppliesFromTheNextReload) {
  test::write_file(file(), R"({"LANG": "uk"})");
  Settings s(file());
  s.load_settings();
  EXPECT_EQ(t(&s, "ctx_load_platform", {{"platform", "waxpeer"}}), "Завантаження waxpeer");
  // Rewriting the file changes nothing until reload(); the loaded "uk" stays in effect.
  test::write_file(file(), R"({"LANG": "pl"})");  // the panel's choice
  EXPECT_EQ(_lang(&s), "uk");
  s.reload();
  EXPECT_EQ(t(&s, "ctx_load_platform", {{"platform", "waxpeer"}}), "Wczytywanie waxpeer");
}

// An unknown key is itself used as the template, and an unknown or empty language falls back to
// English. Substitution is one pass, so an inserted "{b}" is not expanded again, and "{{" and "}}"
// become single braces. If any placeholder lacks a value, or any brace is malformed, the template
// comes back unfilled, even its valid placeholders.
TEST(NotifyRender, FallbacksAndMalformedTemplates) {
  const std::string listed(catalogue_text("listed", "en"));
  const struct {
    const char* name;
    std::string lang;
    std::string key;
    NotifyValues values;
    std::string want;
  } rows[] = {
      {"filled",
       "en",
       "listed",
       {{"name", "AK-47"}, {"price", "12.30"}, {"platform", "csfloat"}},
       "📦 <b>Listed for sale</b>\n🎮 AK-47\n💵 Price: <b>$12.30</b> on csfloat"},
      {"own language", "es", "ctx_sell_of", {{"name", "AWP"}}, "Venta de AWP"},
      {"unknown language is English", "de", "btn_back", {}, "🔙 Back"},
      {"empty language is English", "", "btn_back", {}, "🔙 Back"},
      {"no values keeps the braces", "ru", "ctx_load_platform", {}, "Загрузка {platform}"},
      {"unknown key is the key", "en", "no_such_key", {}, "no_such_key"},
      {"unknown key with placeholders filled",
       "en",
       "Loading {platform} now",
       {{"platform", "waxpeer"}},
       "Loading waxpeer now"},
      {"missing value gives the template", "en", "listed", {{"name", "AK-47"}}, listed},
      {"values without a placeholder are ignored",
       "en",
       "ctx_sell_of",
       {{"name", "AWP"}, {"unused", 3}},
       "Sale of AWP"},
      {"text values are not escaped",
       "en",
       "error",
       {{"context", "<ctx> & co"}, {"error", "HTTP 502 <html>"}},
       "❌ <b>Error</b>\n📍 <ctx> & co\n⚠️ <code>HTTP 502 <html></code>"},
      {"inserted braces stay as they are", "en", "{a}{b}", {{"a", "{b}"}, {"b", "x"}}, "{b}x"},
      {"doubled braces are literal", "en", "{{b}} = {b}", {{"b", 1}}, "{b} = 1"},
      {"lone open brace", "en", "a {b", {{"b", 1}}, "a {b"},
      {"lone close brace", "en", "a} {b}", {{"b", 1}}, "a} {b}"},
      {"brace opened twice", "en", "{{b} {b}", {{"b", 1}}, "{{b} {b}"},
      {"empty braces", "en", "{} {b}", {{"b", 1}}, "{} {b}"},
      {"format spec", "en", "{b:>5}", {{"b", 1}}, "{b:>5}"},
      {"spaces in the name", "en", "{ b }", {{" b ", 1}}, "{ b }"},
      {"numeric name", "en", "{0}", {{"0", 1}}, "{0}"},
  };
  // Values with no matching placeholder, such as "unused", are ignored rather than rejected.
  for (const auto& r : rows)
    EXPECT_EQ(t_in(r.lang, r.key, r.values), r.want) << r.name;
}

// Reals print in their shortest form but always keep a decimal point, and a float widens exactly,
// so 0.5f prints as 0.5. Integers of any width print plainly, and text is inserted as given,
// keeping "12.30" with its zero.
TEST(NotifyRender, NumberForms) {
  const struct {
    const char* name;
    NotifyValue value;
    const char* want;
  } rows[] = {
      {"whole real keeps .0", 12.0, "12.0"},
      {"shortest real", 3.14, "3.14"},
      {"tenth", 0.1, "0.1"},
      {"negative real", -1.5, "-1.5"},
      {"zero real", 0.0, "0.0"},
      {"float widens exactly", 0.5f, "0.5"},
      {"int", 7, "7"},
      {"negative long long", -42LL, "-42"},
      {"size_t", std::size_t{30}, "30"},
      {"largest unsigned", std::numeric_limits<unsigned long long>::max(), "18446744073709551615"},
      {"ready-made amount", "12.30", "12.30"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(t_in("en", "[{v}]", {{"v", r.value}}), std::string("[") + r.want + "]") << r.name;

  EXPECT_EQ(
      t_in("en", "sold_profit_known", {{"sign", "+"}, {"profit_usd", 2.0}, {"profit_pct", 10.0}}),
      "💰 Profit: <b>+$2.0 (10.0%)</b>");
  // The sign is its own value, so an empty sign with a negative amount puts the minus after the
  // dollar: "$-1.5".
  EXPECT_EQ(
      t_in("en", "sold_profit_known", {{"sign", ""}, {"profit_usd", -1.5}, {"profit_pct", -5.0}}),
      "💰 Profit: <b>$-1.5 (-5.0%)</b>");
}

// The title ends with a newline after its price line, so its last line is empty and the buy text
// fills it. The buy text ends with a newline, so the profit text starts a new line. The last three
// lines must therefore be the price, the buy line and the profit line.
TEST(NotifyRender, SaleMessageHasEachPartOnItsOwnLine) {
  for (const auto lang : LANGS) {
    const std::string title = t_in(
        lang, "sold_title", {{"name", "AK-47 | Redline (Field-Tested)"}, {"sold_price", "12.30"}});
    const std::string buy = t_in(lang, "sold_buy_known", {{"buy_price", "10.00"}});
    const std::string profit =
        t_in(lang, "sold_profit_known", {{"sign", "+"}, {"profit_usd", 2.3}, {"profit_pct", 23.0}});
    const auto msg = lines(title + buy + profit);
    const auto title_lines = lines(title);
    ASSERT_GE(msg.size(), 3u) << lang;
    ASSERT_GE(title_lines.size(), 2u) << lang;
    // This also requires the profit text to end without a newline.
    EXPECT_EQ(msg[msg.size() - 1], profit) << lang;
    EXPECT_EQ(msg[msg.size() - 2] + "\n", buy) << lang;
    const std::string& price_line = title_lines[title_lines.size() - 2];
    EXPECT_EQ(msg[msg.size() - 3], price_line) << lang;
    EXPECT_NE(price_line.find("$12.30"), std::string::npos) << lang;
    EXPECT_NE(buy.find("$10.00"), std::string::npos) << lang;
    EXPECT_NE(profit.find("+$2.3 (23.0%)"), std::string::npos) << lang;
  }
}

}  // namespace
}  // namespace corvane::utils
