#pragma once

#include <optional>
#include <string>

namespace corvane::core {

// One purchasable listing as an adapter returns it.
struct BuyCandidate {
  std::string name;
  double buy_price = 0.0;
  std::optional<std::string> id;  // what the adapter's purchase needs; none for Market.CSGO
  std::string platform;
  long long volume = 0;
  std::string vol_src;
};

// The analyzer's verdict on one item: where to buy, where to sell, and what it earns.
struct Opportunity {
  std::string name;
  double buy_price = 0.0;
  std::string buy_platform;
  std::optional<std::string> item_id;
  double sell_price = 0.0;
  double market_sell_price = 0.0;
  std::string sell_platform;
  double profit_pct = 0.0;
  double profit_usd = 0.0;
  long long volume = 0;
  double avg_price = 0.0;
  double volatility = 0.0;
  double sell_fee = 0.0;
};

}  // namespace corvane::core
