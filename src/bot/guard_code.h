#pragma once

#include <filesystem>
#include <ostream>

#include "utils/clock.h"

namespace corvane::bot {

// `corvane --guard-code` in the program directory `home`: prints the current Steam Guard
// code from the maFile at MAFILE_PATH and how many seconds it stays valid. 0 on success;
// 1 with one line on `err` naming what is wrong (never a secret) otherwise.
int run_guard_code(const std::filesystem::path& home, std::ostream& out, std::ostream& err);
int run_guard_code(const std::filesystem::path& home, std::ostream& out, std::ostream& err,
                   const utils::Clock& clock);

}  // namespace corvane::bot
