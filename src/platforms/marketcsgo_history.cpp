/*
 * Reads the marketplace's trade history to answer three questions about an item: whether a named
 * purchase arrived, whether an asset was sold, and what it sold for. get_history turns the
 * /history answer into an array and keeps an empty history apart from an unreadable one. The two
 * status methods scan that array, while get_sold_price reads the raw answer itself. Each method
 * catches exceptions, logs them scrubbed and falls back to its default result.
 */
#include <cmath>

#include "config.h"
#include "core/database.h"
#include "platforms/marketcsgo.h"
#include "platforms/marketcsgo_detail.h"
#include "utils/log.h"

namespace corvane::platforms {

using nlohmann::json;
using namespace marketcsgo_detail;

namespace {

// Purchases a little older than the booked time still belong to it: the two clocks differ.
constexpr long long SINCE_SLACK_SECONDS = 300;

bool is_event(const json& entry, std::string_view event) {
  return json_text(json_get(entry, "event")) == event;
}

// An empty asset id never matches, so an entry without one cannot be taken for the asked asset.
bool has_asset(const json& entry, const std::string& asset_id) {
  return !asset_id.empty() && json_text(json_get(entry, "assetid")) == asset_id;
}

}  // namespace

std::optional<json> MarketCSGO::get_history() {
  auto answer = get("/history").value_if_done();
  if (!answer || !json_truthy(json_get(*answer, "success"))) return std::nullopt;
  const json& data = json_get(*answer, "data");
  // A successful answer without data is a history with no entries, so callers report not_found
  // rather than failing.
  if (data.is_null()) return json::array();
  // Any other shape cannot be read: "no history" would be a wrong "not found".
  if (!data.is_array()) return std::nullopt;
  return data;
}

PurchaseStatus MarketCSGO::get_purchase_status(const std::string& market_hash_name,
                                               long long since_ts) {
  PurchaseStatus result;
  try {
    auto history = get_history();
    // An unreadable history leaves the default status, not not_found, so a failed read rules out
    // no purchase.
    if (!history) return result;
    const std::string wanted = config::normalize_name(market_hash_name);
    const json* found = nullptr;
    long long found_time = 0;
    for (const json& entry : *history) {
      if (!is_event(entry, "buy")) continue;
      auto name = json_text(json_get(entry, "market_hash_name"));
      if (!name || config::normalize_name(*name) != wanted) continue;
      const long long time = json_integer(json_get(entry, "time")).value_or(0);
      // Entries with no time are always kept. With since_ts 1000 the cutoff is 700: a buy at 750
      // counts, one at 650 is skipped.
      if (since_ts != 0 && time != 0 && time < since_ts - SINCE_SLACK_SECONDS) continue;
      // The latest matching buy wins; on equal times the later entry in the list replaces the
      // earlier one.
      if (!found || time >= found_time) {
        found = &entry;
        found_time = time;
      }
    }
    if (!found) {
      result.status = "not_found";
      return result;
    }
    // The history shows a purchase only once it is delivered (in trade hold or settled).
    result.status = "delivered";
    auto asset_id = json_text(json_get(*found, "assetid"));
    if (asset_id && !asset_id->empty()) result.asset_id = std::move(*asset_id);
    // A present, nonzero settlement time is when the item can be traded; otherwise the buy time is
    // used, and with neither tradable_at stays unset.
    auto settlement = json_integer(json_get(*found, "settlement"));
    if (settlement && *settlement != 0) {
      result.tradable_at = *settlement;
    } else if (found_time != 0) {
      result.tradable_at = found_time;
    }
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET /history ошибка: {}", scrub(e.what()));
    // Drops fields already set, so a failure midway never returns a half-filled status.
    result = PurchaseStatus{};
  }
  return result;
}

SaleStatus MarketCSGO::get_sale_status(const std::string& asset_id) {
  SaleStatus result;
  try {
    auto history = get_history();
    if (!history) return result;
    result.status = "not_found";
    for (const json& entry : *history) {
      if (is_event(entry, "sell") && has_asset(entry, asset_id)) {
        result.status = "delivered";
        break;
      }
    }
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET /history ошибка: {}", scrub(e.what()));
    result = SaleStatus{};
  }
  return result;
}

double MarketCSGO::get_sold_price(const std::string& asset_id) {
  try {
    auto answer = get("/history").value_if_done();
    if (!answer) return 0.0;
    const json& data = json_get(*answer, "data");
    if (!data.is_array()) return 0.0;
    const double fee = config::fee_of(PLATFORM, 0.05);
    for (const json& entry : data) {
      if (!is_event(entry, "sell") || !has_asset(entry, asset_id)) continue;
      const json& received = json_get(entry, "received");
      if (received.is_null()) continue;
      auto amount = json_dollars(received);
      // A received value that is present but not a finite number ends the search with 0 rather
      // than trying later entries.
      if (!amount) return 0.0;
      // Example: received 9500 with a 0.05 fee gives 9.5 net, and 9.5 / 0.95 books 10.00.
      const double net = *amount / 1000.0;
      // History gives the seller's share; callers book what the buyer paid.
      if (net > 0) return core::round2(net / (1.0 - fee));
    }
  } catch (const std::exception& e) {
    log::error("MarketCSGO GET /history ошибка: {}", scrub(e.what()));
  }
  return 0.0;
}

}  // namespace corvane::platforms
