#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/opportunity.h"
#include "platforms/adapter.h"
#include "platforms/csfloat.h"
#include "platforms/marketcsgo.h"
#include "platforms/registry.h"

namespace corvane::bot {

// What the scan cycle and the approval worker read from the marketplaces. None of it changes
// marketplace state: buying goes through the trader only. Every read may throw; callers treat
// a throw as "no data" the way each of them documents.
class MarketReads {
 public:
  virtual ~MarketReads() = default;

  virtual bool has_platform(const std::string& platform) const = 0;
  // One page of purchasable listings of a buy platform.
  virtual platforms::ListingsPage get_listings(const std::string& platform,
                                               std::optional<double> max_price,
                                               std::optional<std::string> cursor,
                                               std::optional<double> min_price) = 0;
  // The current lowest sell offer of an item; 0 when there is none (or the read failed quietly).
  virtual double get_lowest_price(const std::string& platform, const std::string& name) = 0;

  // CSFloat.
  virtual bool csfloat_rate_limited() = 0;
  // The fresh cached lowest price, without a request.
  virtual std::optional<double> csfloat_cached_price(const std::string& name) = 0;
  virtual std::optional<platforms::WeeklyStats> csfloat_weekly_stats(const std::string& name) = 0;

  // Market.CSGO.
  virtual platforms::BulkPriceMap marketcsgo_bulk() = 0;
  // Every purchasable item in the price range, in no particular order.
  virtual std::vector<core::BuyCandidate> marketcsgo_all_listings(double max_price,
                                                                  double min_price) = 0;
  // The item's sales record, with its `history` of [time, price] pairs.
  virtual nlohmann::json marketcsgo_item_history(const std::string& name) = 0;

  // The full lowest-price lists of Waxpeer and ShadowPay (name -> USD).
  virtual std::unordered_map<std::string, double> price_list(const std::string& platform) = 0;
};

// The production reads over the bot's one adapter per marketplace.
class AdapterMarketReads final : public MarketReads {
 public:
  AdapterMarketReads(const platforms::Platforms& platforms, const utils::Clock& clock);

  bool has_platform(const std::string& platform) const override;
  platforms::ListingsPage get_listings(const std::string& platform, std::optional<double> max_price,
                                       std::optional<std::string> cursor,
                                       std::optional<double> min_price) override;
  double get_lowest_price(const std::string& platform, const std::string& name) override;
  bool csfloat_rate_limited() override;
  std::optional<double> csfloat_cached_price(const std::string& name) override;
  std::optional<platforms::WeeklyStats> csfloat_weekly_stats(const std::string& name) override;
  platforms::BulkPriceMap marketcsgo_bulk() override;
  std::vector<core::BuyCandidate> marketcsgo_all_listings(double max_price,
                                                          double min_price) override;
  nlohmann::json marketcsgo_item_history(const std::string& name) override;
  std::unordered_map<std::string, double> price_list(const std::string& platform) override;

 private:
  platforms::MarketplaceAdapter& adapter(const std::string& platform) const;
  template <class T>
  T& typed(const std::string& platform) const;

  const platforms::Platforms& platforms_;
  const utils::Clock& clock_;
};

}  // namespace corvane::bot
