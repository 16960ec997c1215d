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

}  // namespace corvane::core
