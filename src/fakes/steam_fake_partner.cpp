// The fake Steam seen from the other side of a trade: a partner accepting what we sent, an item
// taken by a marketplace's own trade.
#include <algorithm>

#include "fakes/steam_fake.h"

namespace corvane::fakes {

using nlohmann::json;

bool FakeSteam::partner_accepts(const std::string& offer_id) {
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < offers_.size(); ++i) {
    if (offers_[i].id != offer_id) continue;
    // The confirmation send_offer created for this offer.
    const std::string confirmation = std::to_string(13000000000LL + static_cast<long long>(i) + 1);
    if (std::find(allowed_.begin(), allowed_.end(), confirmation) == allowed_.end()) return false;
    if (sent_states_.count(offer_id)) return false;  // cancelled, or accepted already
    for (const auto& a : offers_[i].document["me"]["assets"]) {
      assets_.erase(std::remove_if(assets_.begin(), assets_.end(),
                                   [&](const json& own) { return own["assetid"] == a["assetid"]; }),
                    assets_.end());
    }
    sent_states_[offer_id] = 3;
    return true;
  }
  return false;
}

bool FakeSteam::take_asset(const std::string& asset_id) {
  std::lock_guard lock(mu_);
  const auto before = assets_.size();
  assets_.erase(std::remove_if(assets_.begin(), assets_.end(),
                               [&](const json& a) { return a["assetid"] == asset_id; }),
                assets_.end());
  return assets_.size() != before;
}

}  // namespace corvane::fakes
