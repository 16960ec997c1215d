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

}  // namespace corvane::platforms
