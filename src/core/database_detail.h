#pragma once

// Helpers shared by the database sources; not part of the module's interface.

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database.h"

namespace corvane::core::detail {

inline std::optional<std::string> opt_text(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getString();
}

inline std::optional<double> opt_real(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getDouble();
}

inline std::optional<std::int64_t> opt_int(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getInt64();
}

inline void bind_text(SQLite::Statement& st, int index, std::string_view value) {
  st.bind(index, std::string(value));
}

inline void bind_opt_text(SQLite::Statement& st, int index,
                          const std::optional<std::string_view>& value) {
  if (value) {
    bind_text(st, index, *value);
  } else {
    st.bind(index);
  }
}

inline void bind_opt_real(SQLite::Statement& st, int index, const std::optional<double>& value) {
  if (value) {
    st.bind(index, *value);
  } else {
    st.bind(index);
  }
}

// An id the caller may leave out; empty text counts as left out, since matching rows on an
// empty id would hit unrelated rows.
inline bool given(const std::optional<std::string_view>& id) {
  return id && !id->empty();
}

// One UPDATE or DELETE by id in its own write transaction.
void write_by_id(const Database& self, const char* sql, std::int64_t id);
// The same for a statement whose first parameter is the program's "now" (its clock, not
// SQLite's, so stamps and the comparisons made on them agree) and whose second is the id.
void write_stamp_by_id(const Database& self, const char* sql, std::int64_t id);

// Inserts one trade row on an open connection (the caller's transaction); returns its id.
std::int64_t insert_trade(const Database& self, SQLite::Database& db, const Opportunity& opp,
                          std::string_view status, std::optional<std::string_view> note);
// The table of purchases sent but not yet booked (database_intents.cpp).
void create_intent_table(SQLite::Database& db);
// What the books know of each trade's Steam copy beyond its row (database_selling.cpp).
void create_trade_steam_table(SQLite::Database& db);
// The offers sent to buyers of CSFloat sales (database_csfloat_offers.cpp).
void create_csfloat_offer_table(SQLite::Database& db);

}  // namespace corvane::core::detail
