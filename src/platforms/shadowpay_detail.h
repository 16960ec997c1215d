#pragma once

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platforms/request.h"

// Pieces the ShadowPay sources share; not for other callers.
namespace corvane::platforms::shadowpay_detail {

using namespace std::chrono_literals;

inline constexpr const char* PLATFORM = "shadowpay";
inline constexpr const char* PROJECT = "csgo";
inline constexpr const char* ITEMS_PATH = "/user/items";
inline constexpr const char* OFFERS_PATH = "/user/offers";
inline constexpr auto MIN_INTERVAL = 500ms;
inline constexpr auto PAGE_WAIT = 500ms;

// A dollar figure ShadowPay sent: finite, from a number or numeric text.
inline std::optional<double> dollars(const nlohmann::json& value) {
  auto n = json_number(value);
  if (n && !std::isfinite(*n)) n.reset();
  return n;
}

// The text of a member that must be text; empty for anything else.
inline std::string text_member(const nlohmann::json& value, std::string_view key) {
  const auto& member = json_get(value, key);
  return member.is_string() ? member.get<std::string>() : std::string();
}

// An id ShadowPay sent, as text (numbers in decimal); empty when it is neither.
inline std::string id_text(const nlohmann::json& value) {
  return json_text(value).value_or("");
}

// An offer's or item's name: steam_item.steam_market_hash_name, else name.
inline std::string item_name(const nlohmann::json& entry) {
  std::string name = text_member(json_get(entry, "steam_item"), "steam_market_hash_name");
  if (name.empty()) name = text_member(entry, "name");
  return name;
}

// The Steam asset id of an own offer: steam_asset_id, else the older assetid.
inline std::string offer_asset_id(const nlohmann::json& offer) {
  std::string id = id_text(json_get(offer, "steam_asset_id"));
  if (id.empty()) id = id_text(json_get(offer, "assetid"));
  return id;
}

// A whole non-negative id, as ShadowPay wants ids in request bodies.
inline std::optional<unsigned long long> whole_id(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  unsigned long long out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    out = out * 10 + static_cast<unsigned long long>(c - '0');
  }
  return out;
}

}  // namespace corvane::platforms::shadowpay_detail
