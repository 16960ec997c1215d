/*
 * Shared setup for the database tests. make_opp builds an Opportunity with fixed profit figures.
 * DatabaseTest gives each test an initialised database on a temp file, a clock that stands still,
 * and raw SQL helpers that rewrite stamps or read single values. Each helper opens its own
 * connection per call through get_conn.
 */
#pragma once

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/database.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace corvane::test {

// Profit is fixed at 14 % and 1.4 whatever prices are given, so tests that need other figures
// overwrite them with SQL.
inline core::Opportunity make_opp(std::string name, double buy_price = 10.0,
                                  double sell_price = 12.0, std::string sell_platform = "csfloat") {
  core::Opportunity opp;
  opp.name = std::move(name);
  opp.buy_price = buy_price;
  opp.buy_platform = "waxpeer";
  opp.sell_price = sell_price;
  opp.sell_platform = std::move(sell_platform);
  opp.profit_pct = 14.0;
  opp.profit_usd = 1.4;
  opp.volume = 55;
  return opp;
}

// A fresh, initialised database file in a temp dir, a clock that stands still, and raw SQL
// access for setting up rows with chosen time stamps.
class DatabaseTest : public ::testing::Test {
 protected:
  // Each test starts with the schema already created.
  void SetUp() override { db.init_db(); }

  template <typename... Args>
  int exec(const std::string& sql, const Args&... args) {
    auto conn = db.get_conn();
    SQLite::Statement st(conn, sql);
    // A statement without placeholders runs unbound.
    if constexpr (sizeof...(Args) > 0) SQLite::bind(st, args...);
    return st.exec();
  }

  template <typename... Args>
  std::optional<std::string> text(const std::string& sql, const Args&... args) {
    auto conn = db.get_conn();
    SQLite::Statement st(conn, sql);
    if constexpr (sizeof...(Args) > 0) SQLite::bind(st, args...);
    // No row and a NULL first column both give nullopt.
    if (!st.executeStep() || st.getColumn(0).isNull()) return std::nullopt;
    return st.getColumn(0).getString();
  }

  template <typename... Args>
  std::optional<double> real(const std::string& sql, const Args&... args) {
    auto conn = db.get_conn();
    SQLite::Statement st(conn, sql);
    if constexpr (sizeof...(Args) > 0) SQLite::bind(st, args...);
    if (!st.executeStep() || st.getColumn(0).isNull()) return std::nullopt;
    return st.getColumn(0).getDouble();
  }

  template <typename... Args>
  std::int64_t count(const std::string& sql, const Args&... args) {
    auto conn = db.get_conn();
    SQLite::Statement st(conn, sql);
    if constexpr (sizeof...(Args) > 0) SQLite::bind(st, args...);
    // The step result is not checked, so this fits only queries that always yield a row, such as
    // COUNT.
    st.executeStep();
    return st.getColumn(0).getInt64();
  }

  // Floored to whole seconds before any stamp is formatted from it.
  core::DateTime now() const { return std::chrono::floor<std::chrono::seconds>(clock.now()); }
  // A stored stamp `d` before the test clock's now.
  std::string ago(std::chrono::seconds d) const { return core::format_timestamp(now() - d); }

  // A trade in the given status, bought at `bought_at` when given.
  std::int64_t trade(const std::string& name, const std::string& status = "bought",
                     std::optional<std::string> bought_at = std::nullopt, double buy_price = 10.0,
                     double sell_price = 12.0) {
    auto id = db.save_trade(make_opp(name, buy_price, sell_price), status);
    // save_trade stamps the purchase from the clock; this overwrite lets a test place it at any
    // time.
    if (bought_at) exec("UPDATE trades SET bought_at = ? WHERE id = ?", *bought_at, id);
    return id;
  }

  TempDir dir;
  ManualClock clock;
  // Declared after dir and clock because it is built from both.
  core::Database db{dir / "arbitrage.db", clock};
};

}  // namespace corvane::test
