// Readers only the desktop panel needs.

#include <SQLiteCpp/Statement.h>

#include "core/database.h"
#include "core/database_detail.h"

namespace corvane::core {

std::vector<BalanceSnapshot> Database::get_balance_snapshots_since(
    std::string_view cutoff_str) const {
  auto db = get_conn();
  SQLite::Statement st(db,
                       "SELECT id, taken_at, cash_total, listed_value, pending_value, grand_total, "
                       "breakdown FROM balance_snapshots WHERE taken_at >= ? "
                       "ORDER BY taken_at, id");
  st.bind(1, std::string(cutoff_str));
  std::vector<BalanceSnapshot> out;
  while (st.executeStep()) {
    out.push_back({st.getColumn(0).getInt64(), detail::opt_text(st.getColumn(1)),
                   detail::opt_real(st.getColumn(2)), detail::opt_real(st.getColumn(3)),
                   detail::opt_real(st.getColumn(4)), detail::opt_real(st.getColumn(5)),
                   detail::opt_text(st.getColumn(6))});
  }
  return out;
}

}  // namespace corvane::core
