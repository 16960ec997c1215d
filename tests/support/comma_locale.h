#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

namespace corvane::test {

// Runs the body of a test under a comma-decimal locale (as the panel may), for the whole
// process's C and C++ locales; restores "C" afterwards. scripts/deps generates the locale.
class CommaLocale {
 public:
  CommaLocale() {
    ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (ok_) std::locale::global(std::locale("de_DE.UTF-8"));
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
  }
  // False when the locale is missing: the test must fail, not pass quietly.
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

#define CORVANE_UNDER_COMMA_LOCALE(var)                                     \
  ::corvane::test::CommaLocale var;                                         \
  ASSERT_TRUE(var.ok()) << "de_DE.UTF-8 locale missing (run scripts/deps)"; \
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",")

}  // namespace corvane::test
