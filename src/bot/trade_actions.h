#pragma once

#include "core/opportunity.h"

namespace corvane::bot {

// What the scan cycle and the approval worker ask of the trader. A narrow seam: both run on
// different threads and must not reach into the trader's own state.
class TradeActions {
 public:
  virtual ~TradeActions() = default;
  // True when the item was bought (or, in simulation, would have been).
  virtual bool execute_buy(const core::Opportunity& opportunity) = 0;
  // One pass over listings that have not sold: price drops, floor notices, hold reminders.
  virtual void manage_stale_listings() = 0;
};

}  // namespace corvane::bot
