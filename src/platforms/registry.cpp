/*
 * Builds the table of marketplace adapters, one per platform key, each made from the same context.
 * Also answers whether the configuration holds a non-empty API key for a given platform key.
 */
#include "platforms/registry.h"

#include "platforms/csfloat.h"
#include "platforms/marketcsgo.h"
#include "platforms/shadowpay.h"
#include "platforms/waxpeer.h"

namespace corvane::platforms {

Platforms make_platforms(const AdapterContext& ctx) {
  Platforms out;
  out.emplace("csfloat", std::make_unique<CSFloat>(ctx));
  out.emplace("waxpeer", std::make_unique<Waxpeer>(ctx));
  out.emplace("marketcsgo", std::make_unique<MarketCSGO>(ctx));
  out.emplace("shadowpay", std::make_unique<ShadowPay>(ctx));
  return out;
}

bool has_api_key(const config::Config& cfg, std::string_view platform) {
  // A key counts only when it is present and non-empty. The csfloat and marketcsgo keys are
  // optional in the config, so an absent one reaches the check as null. Any other platform key
  // gives false.
  auto set = [](const utils::Secret* key) { return key && !key->empty(); };
  if (platform == "csfloat") return set(cfg.CSFLOAT_API_KEY ? &*cfg.CSFLOAT_API_KEY : nullptr);
  if (platform == "marketcsgo")
    return set(cfg.MARKETCSGO_API_KEY ? &*cfg.MARKETCSGO_API_KEY : nullptr);
  if (platform == "waxpeer") return set(&cfg.WAXPEER_API_KEY);
  if (platform == "shadowpay") return set(&cfg.SHADOWPAY_API_KEY);
  return false;
}

}  // namespace corvane::platforms
