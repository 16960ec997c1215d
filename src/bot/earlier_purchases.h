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
  // The four steps share one read of the Steam inventory, from the first to the last.
  void _check_pending_deliveries() override {
    delivery_.inventory().begin_pass();
    delivery_._check_pending_deliveries();
  }
  void _reconcile_failed_trades() override { delivery_._reconcile_failed_trades(); }
  void _sell_bought_items() override { selling_._sell_bought_items(); }
  void _check_sold_listings() override {
    struct EndPass {
      SteamInventoryViews& views;
      ~EndPass() { views.end_pass(); }
    } end{delivery_.inventory()};
    selling_._check_sold_listings();
  }

 private:
  DeliveryTracker& delivery_;
  SellingPipeline& selling_;
};

}  // namespace corvane::bot
