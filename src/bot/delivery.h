#pragma once

namespace corvane::bot {

// Delivery tracking: decides once per cycle whether each pending purchase has arrived, has
// failed or is still on its way, and gives back to trading a failed purchase that arrived
// after all. Runs on the main thread.
class DeliveryTracker {
 public:
  void _check_pending_deliveries() {}
  void _reconcile_failed_trades() {}
};

}  // namespace corvane::bot
