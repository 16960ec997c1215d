/*
 * Implements MarketReads over the map of connected marketplace adapters. Each read looks up the
 * adapter by platform key and forwards to it, throwing runtime_error when the key is missing or
 * holds no adapter. Reads for one platform only, such as the CSFloat cache and weekly stats, the
 * Market.CSGO bulk prices, listings and history, and the Waxpeer and ShadowPay price lists,
 * downcast with dynamic_cast and throw when the adapter is of another type.
 */
#include "bot/scan_cycle_markets.h"

#include <stdexcept>

#include "platforms/shadowpay.h"
#include "platforms/waxpeer.h"

namespace corvane::bot {

AdapterMarketReads::AdapterMarketReads(const platforms::Platforms& platforms,
                                       const utils::Clock& clock)
    : platforms_(platforms), clock_(clock) {}

platforms::MarketplaceAdapter& AdapterMarketReads::adapter(const std::string& platform) const {
  auto it = platforms_.find(platform);
  // A key present with a null adapter counts as not connected.
  if (it == platforms_.end() || !it->second) {
    throw std::runtime_error("Платформа '" + platform + "' не подключена");
  }
  return *it->second;
}

template <class T>
T& AdapterMarketReads::typed(const std::string& platform) const {
  // dynamic_cast on a pointer yields null on a type mismatch, which is turned into an exception
  // here.
  auto* a = dynamic_cast<T*>(&adapter(platform));
  if (!a) throw std::runtime_error("Платформа '" + platform + "' не того типа");
  return *a;
}

bool AdapterMarketReads::has_platform(const std::string& platform) const {
  auto it = platforms_.find(platform);
  return it != platforms_.end() && it->second;
}

platforms::ListingsPage AdapterMarketReads::get_listings(const std::string& platform,
                                                         std::optional<double> max_price,
                                                         std::optional<std::string> cursor,
                                                         std::optional<double> min_price) {
  return adapter(platform).get_listings(max_price, std::move(cursor), min_price);
}

double AdapterMarketReads::get_lowest_price(const std::string& platform, const std::string& name) {
  return adapter(platform).get_lowest_price(name);
}

bool AdapterMarketReads::csfloat_rate_limited() {
  // A static check on the CSFloat class with the monotonic clock: no adapter is looked up, so it
  // answers even when CSFloat is not connected.
  return platforms::CSFloat::blocked(clock_.mono_now());
}

std::optional<double> AdapterMarketReads::csfloat_cached_price(const std::string& name) {
  return typed<platforms::CSFloat>("csfloat").cached_price(name);
}

std::optional<platforms::WeeklyStats> AdapterMarketReads::csfloat_weekly_stats(
    const std::string& name) {
  return typed<platforms::CSFloat>("csfloat").get_weekly_stats(name, 7);
}

platforms::BulkPriceMap AdapterMarketReads::marketcsgo_bulk() {
  return typed<platforms::MarketCSGO>("marketcsgo").get_prices();
}

std::vector<core::BuyCandidate> AdapterMarketReads::marketcsgo_all_listings(double max_price,
                                                                            double min_price) {
  return typed<platforms::MarketCSGO>("marketcsgo").get_listings(max_price, min_price);
}

nlohmann::json AdapterMarketReads::marketcsgo_item_history(const std::string& name) {
  return typed<platforms::MarketCSGO>("marketcsgo").get_item_history(name);
}

std::unordered_map<std::string, double> AdapterMarketReads::price_list(
    const std::string& platform) {
  // Only Waxpeer and ShadowPay have price lists; any other key throws.
  if (platform == "waxpeer") return typed<platforms::Waxpeer>(platform).get_prices();
  if (platform == "shadowpay") return typed<platforms::ShadowPay>(platform).get_prices();
  throw std::runtime_error("нет списка цен для " + platform);
}

}  // namespace corvane::bot
