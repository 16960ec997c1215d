#include <SQLiteCpp/Statement.h>

#include "core/database.h"
#include "core/database_detail.h"

namespace corvane::core {

using detail::bind_text;

void Database::add_trade_note(std::int64_t trade_id, std::string_view note) const {
  auto db = get_conn();
  // Appended, so an earlier note (a lost purchase answer) stays readable.
  SQLite::Statement st(db,
                       "UPDATE trades SET notes = CASE WHEN notes IS NULL OR notes = '' THEN ? "
                       "ELSE notes || '; ' || ? END WHERE id = ?");
  bind_text(st, 1, note);
  bind_text(st, 2, note);
  st.bind(3, trade_id);
  st.exec();
}

bool Database::is_asset_listed_or_sold(std::string_view asset_id) const {
  if (asset_id.empty()) return false;
  auto db = get_conn();
  SQLite::Statement st(db,
                       "SELECT 1 FROM active_listings WHERE asset_id = ? "
                       "UNION ALL SELECT 1 FROM trades WHERE asset_id = ? AND status = 'sold' "
                       "LIMIT 1");
  bind_text(st, 1, asset_id);
  bind_text(st, 2, asset_id);
  return st.executeStep();
}

}  // namespace corvane::core
