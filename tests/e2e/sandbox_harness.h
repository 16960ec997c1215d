#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

// Reading what a sandbox bot leaves in its directory, without disturbing it.
namespace corvane::test::e2e {

namespace fs = std::filesystem;

// The real services, as a user's own .env and environment name them.
inline const std::vector<std::pair<std::string, std::string>> REAL_URLS{
    {"CSFLOAT_API_URL", "https://csfloat.com/api/v1"},
    {"WAXPEER_API_URL", "https://api.waxpeer.com"},
    {"SHADOWPAY_API_URL", "https://api.shadowpay.com/api/v2"},
    {"MARKETCSGO_API_URL", "https://market.csgo.com/api/v2"},
    {"TELEGRAM_API_URL", "https://api.telegram.org"},
    {"STEAM_API_URL", "https://api.steampowered.com"},
    {"STEAM_COMMUNITY_URL", "https://steamcommunity.com"},
    {"STEAM_STORE_URL", "https://store.steampowered.com"},
    {"STEAM_LOGIN_URL", "https://login.steampowered.com"},
};

struct BookedTrade {
  long long id = 0;
  std::string name;
  double buy_price = 0;
  std::string buy_platform;
  double sell_price = 0;
  std::string sell_platform;
  std::string status;
  std::string bought_at;
  std::string notes;
};

// Every trade in the sandbox books, read over a read-only connection that waits for a writer;
// nothing while the books do not exist yet or cannot be read.
inline std::optional<std::vector<BookedTrade>> read_trades(const fs::path& db) {
  if (!fs::exists(db)) return std::nullopt;
  try {
    SQLite::Database conn(db.string(), SQLite::OPEN_READONLY, 10'000);
    SQLite::Statement st(conn,
                         "SELECT id, name, COALESCE(buy_price, 0), COALESCE(buy_platform, ''), "
                         "COALESCE(sell_price, 0), COALESCE(sell_platform, ''), "
                         "COALESCE(status, ''), COALESCE(bought_at, ''), COALESCE(notes, '') "
                         "FROM trades ORDER BY id");
    std::vector<BookedTrade> out;
    while (st.executeStep()) {
      BookedTrade t;
      t.id = st.getColumn(0).getInt64();
      t.name = st.getColumn(1).getString();
      t.buy_price = st.getColumn(2).getDouble();
      t.buy_platform = st.getColumn(3).getString();
      t.sell_price = st.getColumn(4).getDouble();
      t.sell_platform = st.getColumn(5).getString();
      t.status = st.getColumn(6).getString();
      t.bought_at = st.getColumn(7).getString();
      t.notes = st.getColumn(8).getString();
      out.push_back(std::move(t));
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;  // not created yet, or its tables not yet
  }
}

// Every log file of a directory's logs/, oldest name first: sandbox days pass in seconds, so a
// run writes many.
inline std::string all_logs(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir / "logs", ec))
    if (e.path().extension() == ".log") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& f : files)
    text += read_file(f);
  return text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// What the guard writes when it refuses an address other than 127.0.0.1.
inline constexpr const char* REFUSED_OUTSIDE = "only 127.0.0.1 may be reached";

// Polls `done` every 100 ms for up to `limit`; whether it came true.
inline bool poll_until(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

}  // namespace corvane::test::e2e
