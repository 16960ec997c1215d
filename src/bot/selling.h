#pragma once

namespace corvane::bot {

// The selling pipeline: lists delivered items once their hold ends, notices sales and books
// them, relists deals that fell through. Runs on the main thread.
class SellingPipeline {
 public:
  void _sell_bought_items() {}
  void _check_sold_listings() {}
};

}  // namespace corvane::bot
