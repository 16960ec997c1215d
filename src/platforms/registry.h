#pragma once

#include <map>
#include <memory>
#include <string>

#include "platforms/adapter.h"

namespace corvane::platforms {

// One adapter object per marketplace, by platform key.
using Platforms = std::map<std::string, std::unique_ptr<MarketplaceAdapter>, std::less<>>;

// Every marketplace adapter this build has, each built from `ctx`.
Platforms make_platforms(const AdapterContext& ctx);

}  // namespace corvane::platforms
