/*
 * Checks the translation table behind gui/strings.h and how T() looks texts up and fills them. One
 * test checks which languages hold which keys. Another checks that each translation keeps the
 * English text's placeholders, line breaks and symbols, comparing multisets pulled out by the
 * helpers below. A table of LookupCase rows pins down fallback and formatting, and a final test
 * repeats some formatting under a German locale. The language is global state set by set_lang, so
 * every test leaves it at "en", either directly or through LangGuard.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>
#include <clocale>
#include <locale>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "gui/strings.h"

namespace corvane::gui {
namespace {

// Keys only Russian and English hold: the active-listings tab, the skin-name filter and the
// stop and shutdown texts; the other five languages show them in English.
const std::set<std::string> kRuEnOnly = {"tab_listings",
                                         "btn_al_refresh",
                                         "btn_al_cancel_all",
                                         "al_hint",
                                         "al_empty",
                                         "al_summary",
                                         "al_i_bought",
                                         "al_i_target",
                                         "al_i_nodata",
                                         "btn_al_edit",
                                         "btn_al_delete",
                                         "al_working",
                                         "al_loading",
                                         "al_edit_title",
                                         "al_edit_price_lbl",
                                         "al_edit_platform_lbl",
                                         "al_bad_price",
                                         "al_price_ok",
                                         "al_price_fail",
                                         "al_cancel_fail",
                                         "al_move_ok",
                                         "al_move_fail",
                                         "al_delete_title",
                                         "al_delete_confirm",
                                         "al_delete_running_note",
                                         "al_delete_ok",
                                         "al_delete_fail",
                                         "al_cancel_all_confirm",
                                         "al_cancel_all_running_note",
                                         "al_cancel_all_done",
                                         "sec_skin_filter",
                                         "lbl_quality",
                                         "sw_stattrak",
                                         "btn_skin_pick",
                                         "skin_all",
                                         "skin_selected",
                                         "title_skin_picker",
                                         "skin_search_ph",
                                         "btn_select_all",
                                         "btn_clear_all",
                                         "cat_rifles",
                                         "cat_pistols",
                                         "cat_smgs",
                                         "cat_heavy",
                                         "cat_knives",
                                         "cat_gloves",
                                         "title_stop_confirm",
                                         "stop_confirm",
                                         "shutdown_busy",
                                         "title_shutdown_done",
                                         "shutdown_report",
                                         "shutdown_report_none",
                                         "shutdown_forced"};

// Keys the panel's code asks for; one missing from the table would show as its name.
const std::vector<std::string> kSomeUsedKeys = {"btn_start",
                                                "btn_stop",
                                                "btn_pause",
                                                "btn_resume",
                                                "st_stopped",
                                                "st_paused",
                                                "st_running",
                                                "tab_settings",
                                                "tab_history",
                                                "tab_inventory",
                                                "tab_listings",
                                                "tab_api",
                                                "dlg_ok",
                                                "dlg_yes",
                                                "dlg_no",
                                                "title_exit",
                                                "exit_confirm",
                                                "stop_confirm",
                                                "shutdown_busy",
                                                "shutdown_report",
                                                "al_edit_price_lbl",
                                                "al_edit_platform_lbl"};

// Matches a brace, an identifier and an optional colon with a format spec free of braces, e.g.
// "{n}" or "{price:.2f}"; "{}" and "{1}" are not placeholders. A multiset makes a placeholder used
// twice count twice.
std::multiset<std::string> placeholders(std::string_view text) {
  static const std::regex re(R"(\{[A-Za-z_][A-Za-z0-9_]*(:[^{}]*)?\})");
  std::multiset<std::string> out;
  const std::string s(text);
  for (std::sregex_iterator it(s.begin(), s.end(), re), end; it != end; ++it)
    out.insert(it->str());
  return out;
}

// Counts raw '\n' bytes, so "\n\n" counts as two.
long line_breaks(std::string_view text) {
  return std::count(text.begin(), text.end(), '\n');
}

// Symbols and emoji (arrows, ⏸, ▶, ■, ✅, 🔒, ...): a translation keeps every one of them.
std::multiset<char32_t> symbols(std::string_view text) {
  std::multiset<char32_t> out;
  // Decoded to code points with toUcs4, so an emoji outside the basic plane counts as one symbol
  // and not as two halves.
  const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  for (char32_t c : q.toUcs4())
    if ((c >= 0x2190 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FAFF) || c == 0xFE0F)
      out.insert(c);
  return out;
}

// Always restores "en" on exit, not whatever language was active before.
class LangGuard {
 public:
  explicit LangGuard(std::string_view lang) { set_lang(lang); }
  ~LangGuard() { set_lang("en"); }
};

TEST(Strings, UnknownLanguageFallsBackToEnglish) {
  // "xx" and "de" are not supported and fall back to "en"; "pl" is, and sticks. An empty name also
  // falls back.
  set_lang("xx");
  EXPECT_EQ(current_lang(), "en");
  set_lang("pl");
  EXPECT_EQ(current_lang(), "pl");
  set_lang("de");
  EXPECT_EQ(current_lang(), "en");
  set_lang("");
  EXPECT_EQ(current_lang(), "en");
  set_lang("en");
}

// Every key in the table must have text in "ru" and "en". Every other language must have text for
// each key outside kRuEnOnly and none for the keys inside it.
TEST(Strings, EachLanguageHoldsTheKeysItShould) {
  std::set<std::string> all;
  for (auto key : string_keys())
    all.insert(std::string(key));
  for (const auto& key : kRuEnOnly)
    EXPECT_TRUE(all.count(key)) << "English lacks " << key;
  for (const auto& key : kSomeUsedKeys)
    EXPECT_TRUE(all.count(key)) << "the table lacks " << key;
  // want is true for ru and en, and for any other language only when the key is outside kRuEnOnly.
  for (auto lang : SUPPORTED_LANGS)
    for (auto key : string_keys()) {
      const bool want = lang == "ru" || lang == "en" || !kRuEnOnly.count(std::string(key));
      EXPECT_EQ(!string_text(key, lang).empty(), want) << lang << "/" << key;
    }
}

TEST(Strings, TranslationsKeepPlaceholdersLineBreaksAndSymbols) {
  for (auto lang : SUPPORTED_LANGS) {
    // English is the reference the other languages are compared against.
    if (lang == "en") continue;
    for (auto key : string_keys()) {
      const auto text = string_text(key, lang);
      // An empty text means the language lacks the key; English is shown instead, so there is
      // nothing to compare.
      if (text.empty()) continue;
      const auto en = string_text(key, "en");
      EXPECT_EQ(placeholders(text), placeholders(en)) << lang << "/" << key;
      EXPECT_EQ(line_breaks(text), line_breaks(en)) << lang << "/" << key;
      EXPECT_EQ(symbols(text), symbols(en)) << lang << "/" << key;
      // A translation that is the English text again (beyond names and symbols) was missed.
      if (en.size() > 12 && key != "e_steam_api" && key != "e_trade_partner") {
        EXPECT_NE(text, en) << lang << "/" << key << " is untranslated";
      }
    }
  }
}

struct LookupCase {
  const char* name;
  const char* lang;
  std::string key;
  std::vector<TArg> args;
  QString want;
};

// T takes its values as a braced list, so the row's values are spread by count; from four values
// on, only the first three are passed.
QString call(const LookupCase& c) {
  LangGuard guard(c.lang);
  switch (c.args.size()) {
    case 0:
      return T(c.key);
    case 1:
      return T(c.key, {c.args[0]});
    case 2:
      return T(c.key, {c.args[0], c.args[1]});
    default:
      return T(c.key, {c.args[0], c.args[1], c.args[2]});
  }
}

// The rows show these rules. A key missing from the language falls back to English, and a key
// missing everywhere is shown as itself and filled as a template ("no_{such}" becomes "no_1"). If
// any placeholder lacks a value, the whole text stays unfilled, even the parts that had one. ".2f"
// rounds and also formats whole numbers ("12.00"), but leaves text values unfilled. Reals without
// a spec keep a point ("2.0"). Extra values are ignored, and filled-in text is not scanned again.
TEST(Strings, LookupFallbackAndFormatRules) {
  const QString tr_settings = QString::fromUtf8(string_text("tab_settings", "tr").data());
  const std::vector<LookupCase> cases = {
      {"own language", "tr", "tab_settings", {}, tr_settings},
      {"key the language lacks shows English", "tr", "tab_listings", {}, "Active listings"},
      {"lacking key with values shows English filled",
       "pl",
       "al_summary",
       {{"n", 4LL}},
       "Active listings: 4"},
      {"key no table holds shows the key", "ru", "no_such_key", {}, "no_such_key"},
      {"key no table holds, with values", "en", "no_{such}", {{"such", 1LL}}, "no_1"},
      {"without values braces stay", "en", "al_summary", {}, "Active listings: {n}"},
      {"placeholder without a value leaves the template",
       "en",
       "err_min",
       {{"label", QString("Min. profit, %")}},
       QString::fromUtf8("“{label}”: at least {mn}")},
      {"both values fill it",
       "en",
       "err_min",
       {{"label", QString("Min. profit, %")}, {"mn", 0.0}},
       QString::fromUtf8("“Min. profit, %”: at least 0.0")},
      {"two decimals after a literal dollar",
       "en",
       "al_price_ok",
       {{"price", 12.5}},
       QString::fromUtf8("✅ Price changed to $12.50")},
      {"two decimals round",
       "en",
       "al_price_ok",
       {{"price", 0.125 + 1e-9}},
       QString::fromUtf8("✅ Price changed to $0.13")},
      {"whole number takes a real format",
       "en",
       "al_price_ok",
       {{"price", 12LL}},
       QString::fromUtf8("✅ Price changed to $12.00")},
      {"text does not take a real format",
       "en",
       "al_price_ok",
       {{"price", QString("12.5")}},
       QString::fromUtf8("✅ Price changed to ${price:.2f}")},
      {"values nobody asks for are ignored",
       "en",
       "inv_loaded",
       {{"n", 3LL}, {"x", 9LL}},
       "Items loaded: 3"},
      {"int", "en", "inv_loaded", {{"n", 3}}, "Items loaded: 3"},
      {"size", "en", "inv_loaded", {{"n", std::size_t{7}}}, "Items loaded: 7"},
      {"huge unsigned", "en", "inv_loaded", {{"n", ~0ULL}}, "Items loaded: 18446744073709551615"},
      {"text from a literal",
       "en",
       "db_error",
       {{"e", "database is locked"}},
       "DB error: database is locked"},
      {"text from a string",
       "en",
       "db_error",
       {{"e", std::string("нет файла")}},
       QString::fromUtf8("DB error: нет файла")},
      {"plain real keeps its point", "en", "inv_loaded", {{"n", 2.0}}, "Items loaded: 2.0"},
      {"negative whole number as it stands",
       "en",
       "shutdown_report",
       {{"removed", 3LL}, {"failed", -1LL}},
       "The bot has stopped.\n\nListings removed: 3\nFailed to remove: -1\n\nThe removed ones "
       "will be re-listed at the same prices on launch."},
      {"text value with braces is not reread",
       "en",
       "db_error",
       {{"e", QString("{n}")}},
       "DB error: {n}"},
      {"Russian filled",
       "ru",
       "inv_sell_done",
       {{"ok", 2LL}, {"fail", 1LL}},
       QString::fromUtf8("Выставлено: 2\nНе удалось: 1")},
      {"summary missing two of its values stays unfilled",
       "en",
       "hist_summary",
       {{"total", 5LL}, {"sold", 2LL}, {"profit", 3.456}},
       QString::fromUtf8("Total: {total}  ·  ✅ Sold: {sold} (profit ${profit:.2f})  ·  🔒 "
                         "Banned: {ban}  ·  ❌ Not delivered: {fail}")},
      {"English text as written", "en", "btn_pause", {}, QString::fromUtf8("⏸  Pause")},
      {"English stop question as written",
       "en",
       "stop_confirm",
       {},
       QString::fromUtf8(
           "⚠️ Stop the bot?\n\n• Handling of all open deals will stop.\n• All "
           "active sell listings will be REMOVED from the marketplaces.\n\nOn the "
           "next launch they will be re-listed at the same prices. Continue?")},
  };
  // The first row only tests the Turkish text itself if that text exists and differs from this
  // literal.
  ASSERT_FALSE(tr_settings.isEmpty());
  EXPECT_NE(tr_settings, "Trading settings");
  for (const auto& c : cases)
    EXPECT_EQ(call(c).toStdString(), c.want.toStdString()) << c.name;
}

TEST(Strings, NumbersDoNotFollowTheLocale) {
  // Saves the C, C++ and Qt locales so they can be put back.
  const std::string old_c = std::setlocale(LC_ALL, nullptr);
  const std::locale old_cpp;
  const QLocale old_q;
  // In de_DE the decimal separator is a comma; the test stops here if that locale is not
  // installed.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the suite needs de_DE.UTF-8";
  std::locale::global(std::locale("de_DE.UTF-8"));
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QString price, plain, whole;
  {
    LangGuard guard("en");
    price = T("al_price_ok", {{"price", 12.5}});
    plain = T("inv_loaded", {{"n", 1234.5}});
    whole = T("inv_loaded", {{"n", 1234567LL}});
  }
  // Locales are restored before the checks, so a failed check still leaves them as they were.
  std::setlocale(LC_ALL, old_c.c_str());
  std::locale::global(old_cpp);
  QLocale::setDefault(old_q);
  EXPECT_EQ(price.toStdString(), "✅ Price changed to $12.50");
  // Neither a decimal comma nor thousands grouping may appear: 1234.5 stays "1234.5" and 1234567
  // stays ungrouped.
  EXPECT_EQ(plain.toStdString(), "Items loaded: 1234.5");
  EXPECT_EQ(whole.toStdString(), "Items loaded: 1234567");
}

}  // namespace
}  // namespace corvane::gui
