#include "gui/listings_ops.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <exception>

#include "config.h"
#include "gui/panel_services.h"
#include "platforms/platform_ops.h"

namespace corvane::gui {

using platforms::MarketplaceAdapter;
using platforms::OwnListing;

namespace {

// The adapter of `key` when it can reach its marketplace at all: without a key every request
// would be refused (or sent to the real service with an empty credential).
MarketplaceAdapter* usable(PanelServices& services, const std::string& key) {
  MarketplaceAdapter* adapter = services.adapter(key);
  return adapter && adapter->has_key() ? adapter : nullptr;
}

using Listed = platforms::PlacedListing;

std::optional<Listed> list_asset(PanelServices& services, const std::string& platform,
                                 const std::string& asset_id, double price,
                                 std::optional<double> break_even = std::nullopt) {
  MarketplaceAdapter* market = usable(services, platform);
  if (!market || asset_id.empty() || !std::isfinite(price) || !(price > 0)) return std::nullopt;
  auto held = services.lock(platform);
  try {
    // Listed as the bot lists, so a listing made here is booked as one made there.
    return platforms::place_listing(*market, asset_id, price, break_even);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string_view> text_or_none(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return std::string_view(s);
}

// A booking that meets a long write of the bot is tried again: each try waits out the
// 10-second busy time-out, and a busy write was rolled back, so trying again books it once.
constexpr int BOOKING_TRIES = 3;

// The marketplace is the source of truth: a booking that still fails after its change shows
// up at the next refresh and in the bot's own reconciliation.
template <class F>
bool book(F&& write) {
  for (int attempt = 1; attempt <= BOOKING_TRIES; ++attempt) {
    try {
      write();
      return true;
    } catch (const SQLite::Exception& e) {
      const int code = e.getErrorCode() & 0xff;
      if (code != SQLITE_BUSY && code != SQLITE_LOCKED) return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

// Only the marketplace's confirmation counts: after an answer lost on the way the listing may
// still be there, and its row stays until the marketplace shows it gone.
bool withdraw_only(PanelServices& services, const OwnListing& listing) {
  if (!usable(services, listing.platform)) return false;
  auto held = services.lock(listing.platform);
  return platforms::cancel_listing(services.platforms(), platforms::ListingRef::from_own(listing))
      .done();
}

}  // namespace

std::optional<double> parse_price(const QString& text) {
  const std::string s = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toStdString();
  double value = 0.0;
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, value);
  if (s.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  value = core::round2(value);
  if (!(value > 0)) return std::nullopt;
  return value;
}

Sale _best_sell(PanelServices& services, const std::string& name,
                const std::vector<std::string>& sell_platforms) {
  Sale best;
  double best_net = 0.0;
  for (const std::string& key : sell_platforms) {
    MarketplaceAdapter* market = usable(services, key);
    if (!market) continue;
    double lowest = 0.0;
    try {
      auto held = services.lock(key);
      lowest = market->get_lowest_price(name);
    } catch (const std::exception&) {
      continue;
    }
    if (!std::isfinite(lowest) || lowest <= 0) continue;
    const double net = lowest * (1.0 - config::fee_of(key));
    if (net > best_net) {
      best_net = net;
      best.platform = key;
      best.price = core::round2(lowest * 0.98);
    }
  }
  return best;
}

Holder find_holder(PanelServices& services, const std::string& asset_id) {
  Holder out;
  try {
    out.trade = core::open_trade_by_asset(services.database(), asset_id);
  } catch (const std::exception&) {
    out.unreadable = true;
  }
  return out;
}

double break_even_price(double cost, const std::string& platform) {
  return cost / (1.0 - config::fee_of(platform));
}

bool _list_and_save(PanelServices& services, const std::string& name, const std::string& asset_id,
                    const std::string& platform, double price,
                    std::optional<std::int64_t> trade_id) {
  // With the break-even the marketplace may not move the price below what the item cost.
  std::optional<double> floor;
  if (trade_id) {
    try {
      if (auto cost = services.database().get_trade_buy_price(*trade_id);
          cost && std::isfinite(*cost) && *cost > 0 && price >= break_even_price(*cost, platform))
        floor = break_even_price(*cost, platform);
    } catch (const std::exception&) {
    }
  }
  auto listed = list_asset(services, platform, asset_id, price, floor);
  if (!listed) return false;
  if (!trade_id) return true;
  std::optional<std::string_view> listing_id;
  if (listed->listing_id) listing_id = *listed->listing_id;
  // An item on sale that the books do not know would never be seen to sell: counted failed.
  return book([&] {
    services.database().save_listing(*trade_id, name, asset_id, listed->price, listed->price,
                                     platform, listing_id);
  });
}

std::vector<ShownListing> fetch_listings(PanelServices& services,
                                         const std::vector<std::string>& selected) {
  std::vector<ShownListing> out;
  for (const std::string& key : selected) {
    MarketplaceAdapter* market = usable(services, key);
    if (!market) continue;
    std::vector<OwnListing> own;
    try {
      auto held = services.lock(key);
      own = market->get_my_listings();
    } catch (const std::exception&) {
      continue;
    }
    for (auto& listing : own) {
      if (listing.platform.empty()) listing.platform = key;
      out.push_back({std::move(listing), std::nullopt});
    }
  }
  for (auto& shown : out) {
    try {
      shown.info =
          services.database().get_purchase_info(shown.own.name, text_or_none(shown.own.asset_id));
    } catch (const std::exception&) {
      shown.info.reset();
    }
  }
  return out;
}

bool withdraw_listing(PanelServices& services, const OwnListing& listing) {
  if (!withdraw_only(services, listing)) return false;
  book([&] {
    services.database().remove_listing_by_ref(listing.platform, text_or_none(listing.market_id),
                                              text_or_none(listing.asset_id));
  });
  return true;
}

MoveEnd move_listing(PanelServices& services, const OwnListing& listing,
                     const std::string& new_platform, double price) {
  if (!withdraw_only(services, listing)) return MoveEnd::not_withdrawn;
  auto listed = list_asset(services, new_platform, listing.asset_id, price);
  if (listed) {
    std::optional<std::string_view> new_id;
    if (listed->listing_id) new_id = *listed->listing_id;
    book([&] {
      services.database().replace_listing_platform(
          listing.platform, text_or_none(listing.market_id), text_or_none(listing.asset_id),
          new_platform, new_id, listed->price, listing.name);
    });
    // A listing that had no row of its trade (made elsewhere) goes to the trade holding it.
    book([&] {
      core::link_listing_to_open_trade(services.database(), new_platform, listing.asset_id);
    });
    return MoveEnd::listed;
  }
  // Listed nowhere now: a row left behind would have the bot watch a listing that is gone.
  book([&] {
    services.database().remove_listing_by_ref(listing.platform, text_or_none(listing.market_id),
                                              text_or_none(listing.asset_id));
  });
  return MoveEnd::not_listed;
}

bool change_listing_price(PanelServices& services, const OwnListing& listing, double price) {
  if (!usable(services, listing.platform)) return false;
  bool done = false;
  {
    auto held = services.lock(listing.platform);
    done = platforms::set_price_on_platform(services.platforms(),
                                            platforms::ListingRef::from_own(listing), price)
               .done();
  }
  if (!done) return false;
  book([&] {
    services.database().sync_listing_price(listing.platform, text_or_none(listing.market_id),
                                           text_or_none(listing.asset_id), price);
  });
  return true;
}

}  // namespace corvane::gui
