#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platforms/adapter.h"

namespace corvane::platforms {

// One adapter object per marketplace, by platform key.
using Platforms = std::map<std::string, std::unique_ptr<MarketplaceAdapter>, std::less<>>;

// Every marketplace adapter this build has, each built from `ctx`.
Platforms make_platforms(const AdapterContext& ctx);

// Whether the user gave a marketplace its API key. A marketplace without one is not traded on,
// and nothing of the Steam account is handed to it.
bool has_api_key(const config::Config& cfg, std::string_view platform);

}  // namespace corvane::platforms
