#include <gtest/gtest.h>

#include "gui/strings.h"

namespace corvane::gui {
namespace {

TEST(Strings, UnknownLanguageFallsBackToEnglish) {
  set_lang("xx");
  EXPECT_EQ(current_lang(), "en");
  set_lang("pl");
  EXPECT_EQ(current_lang(), "pl");
  set_lang("en");
}

}  // namespace
}  // namespace corvane::gui
