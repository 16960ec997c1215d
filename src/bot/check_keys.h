#pragma once

#include <filesystem>
#include <ostream>

#include "config.h"
#include "platforms/registry.h"
#include "utils/telegram.h"

namespace corvane::bot {

// One line per marketplace: "<key>: OK $<balance>", "<key>: FAILED <reason>" or
// "<key>: no key". 0 when every configured key works, 1 otherwise. Prints no key value.
int check_keys(const platforms::Platforms& platforms, std::ostream& out);

// "steam: OK <steam id>" after a login and a session check, "steam: FAILED <reason>", or
// "steam: no key" without a user name and password. Returns whether it failed.
bool check_steam(const config::Config& cfg, const std::filesystem::path& home,
                 const std::string& ca_file, std::ostream& out);
// "telegram: OK @<bot>" from getMe, "telegram: FAILED <reason>" or "telegram: no key".
bool check_telegram(const utils::Telegram& telegram, bool has_token, std::ostream& out);

// `corvane --check-keys` in the program directory `home`: reads .env and the environment (or
// takes `given`), asks each marketplace for its balance once, logs in to Steam and asks
// Telegram who the bot is.
int run_check_keys(const std::filesystem::path& home, std::ostream& out,
                   const config::Config* given = nullptr);

}  // namespace corvane::bot
