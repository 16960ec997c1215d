#pragma once

#include <filesystem>
#include <ostream>

#include "platforms/registry.h"

namespace corvane::bot {

// One line per marketplace: "<key>: OK $<balance>", "<key>: FAILED <reason>" or
// "<key>: no key". 0 when every configured key works, 1 otherwise. Prints no key value.
int check_keys(const platforms::Platforms& platforms, std::ostream& out);

// `corvane --check-keys` in the program directory `home`: reads .env and the environment,
// asks each marketplace for its balance once.
int run_check_keys(const std::filesystem::path& home, std::ostream& out);

}  // namespace corvane::bot
