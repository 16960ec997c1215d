#pragma once

#include "bot/delivery.h"
#include "bot/scan_cycle.h"
#include "bot/selling.h"

namespace corvane::bot {

// What every cycle does first for earlier purchases: the delivery tracker's two passes, then
// the selling pipeline's two.
class EarlierPurchaseSteps final : public EarlierPurchases {
 public:
  EarlierPurchaseSteps(DeliveryTracker& delivery, SellingPipeline& selling)
      : delivery_(delivery), selling_(selling) {}
  void _check_pending_deliveries() override { delivery_._check_pending_deliveries(); }
  void _reconcile_failed_trades() override { delivery_._reconcile_failed_trades(); }
  void _sell_bought_items() override { selling_._sell_bought_items(); }
  void _check_sold_listings() override { selling_._check_sold_listings(); }

 private:
  DeliveryTracker& delivery_;
  SellingPipeline& selling_;
};

}  // namespace corvane::bot
