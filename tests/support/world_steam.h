#pragma once

#include <filesystem>

#include "community/models.h"
#include "config.h"
#include "utils/steam_guard.h"

namespace corvane::test {

// The Steam trade service's options for a test that trades in the simulated world: the world's
// account, its maFile in the test's program directory, requests that really go out.
inline utils::SteamGuardOptions world_steam_options(const config::Config& cfg,
                                                    const std::filesystem::path& home) {
  utils::SteamGuardOptions o;
  o.username = cfg.STEAM_USERNAME;
  o.password = cfg.STEAM_PASSWORD;
  o.mafile_path = home / "account.maFile";
  o.api_key = cfg.STEAM_API_KEY;
  o.urls = community::SteamUrl::from_config(cfg);
  o.dry_run = false;
  return o;
}

}  // namespace corvane::test
