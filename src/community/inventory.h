#pragma once

#include <string_view>

#include "community/models.h"

namespace corvane::community {

// One inventory page answer (`body`, already checked to be a JSON answer) read and merged:
// each asset becomes its class's description plus contextid (the asset's, else
// `context_id`), id and amount. Throws ApiException when the answer is empty or `success`
// is not 1, MissingKey for a missing count or description, InvalidAnswer for text that is
// not JSON or fields of the wrong kind.
InventoryPage parse_inventory_page(std::string_view body, std::string_view context_id);

}  // namespace corvane::community
