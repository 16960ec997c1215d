// The bot process and the panel write the same file at the same time, and so do the bot's own
// threads. Nothing they book may be lost, and no writer may give up with "database is locked".

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/database.h"
#include "core/database_fixture.h"
#include "support/temp_dir.h"

extern char** environ;

namespace corvane::test {
namespace {

constexpr const char* kFileVar = "CORVANE_DB_WRITER_FILE";
constexpr const char* kRoleVar = "CORVANE_DB_WRITER_ROLE";
constexpr int kTradesPerWriter = 2000;

// Each purchase is booked and listed; every fourth listing is then sold, which reads before it
// writes. That is 2,000 trades and 2,500 listing changes per writer.
void book(const core::Database& db, const std::string& role, int trades) {
  for (int i = 0; i < trades; ++i) {
    const auto name = role + "-" + std::to_string(i);
    const auto trade_id = db.save_trade(make_opp(name, 10.0, 12.0));
    const auto listing = db.save_listing(trade_id, name, name, 12.0, 12.0, "csfloat");
    if (i % 4 == 3) db.mark_listing_sold(listing, 12.0, 11.5);
  }
}

// Runs only as a child of TwoProcessesBookingAtOnceLoseNothing.
TEST(DatabaseConcurrency, DISABLED_WriterProcess) {
  const char* file = std::getenv(kFileVar);
  const char* role = std::getenv(kRoleVar);
  if (!file || !role) GTEST_SKIP() << "started by TwoProcessesBookingAtOnceLoseNothing";
  book(core::Database(file), role, kTradesPerWriter);
}

pid_t spawn_writer(const std::filesystem::path& file, const std::string& role) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self,
                                   "--gtest_filter=DatabaseConcurrency.DISABLED_WriterProcess",
                                   "--gtest_also_run_disabled_tests", "--gtest_brief=1"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view var(*e);
    if (var.starts_with(std::string(kFileVar) + "=") ||
        var.starts_with(std::string(kRoleVar) + "=")) {
      continue;
    }
    env.emplace_back(var);
  }
  env.push_back(std::string(kFileVar) + "=" + file.string());
  env.push_back(std::string(kRoleVar) + "=" + role);

  auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings)
      out.push_back(s.data());
    out.push_back(nullptr);
    return out;
  };
  auto argv = pointers(args);
  auto envp = pointers(env);
  pid_t pid = 0;
  if (int rc = ::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data())) {
    throw std::system_error(rc, std::generic_category(), "posix_spawn");
  }
  return pid;
}

int exit_code(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class DatabaseConcurrencyTest : public DatabaseTest {
 protected:
  DatabaseConcurrencyTest() { db = core::Database(scratch_.path() / "arbitrage.db", clock); }

  // Checks what `writers` each booking `trades` left in the file.
  void expect_everything_booked(const std::vector<std::string>& writers, int trades) {
    const auto all = static_cast<std::int64_t>(writers.size()) * trades;
    const auto sold = static_cast<std::int64_t>(writers.size()) * (trades / 4);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT name) FROM trades"), all);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trades"), all);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trades WHERE status = 'sold' AND profit_usd = 1.5 "
                    "AND profit_pct = 15.0 AND sell_price = 12.0 AND sold_at IS NOT NULL"),
              sold);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trades WHERE status = 'pending'"), all - sold);
    // Each live listing belongs to its own unsold trade of the same name.
    EXPECT_EQ(count("SELECT COUNT(*) FROM active_listings l JOIN trades t ON t.id = l.trade_id "
                    "WHERE t.name = l.name AND t.status = 'pending' AND l.listed_price = 12.0"),
              all - sold);
    EXPECT_EQ(count("SELECT COUNT(*) FROM active_listings"), all - sold);
    for (const auto& role : writers) {
      EXPECT_EQ(count("SELECT COUNT(*) FROM trades WHERE name LIKE ? || '-%'", role), trades)
          << role;
    }
  }

  test::TempDir scratch_{test::TempDir::memory_parent()};
};

TEST_F(DatabaseConcurrencyTest, TwoProcessesBookingAtOnceLoseNothing) {
  const auto bot = spawn_writer(db.file(), "bot");
  const auto panel = spawn_writer(db.file(), "panel");
  EXPECT_EQ(exit_code(bot), 0) << "the bot-side writer failed; its output is above";
  EXPECT_EQ(exit_code(panel), 0) << "the panel-side writer failed; its output is above";
  expect_everything_booked({"bot", "panel"}, kTradesPerWriter);
}

// The bot's threads share one Database object, each call with its own connection.
TEST_F(DatabaseConcurrencyTest, ThreadsSharingTheObjectLoseNothing) {
  const std::vector<std::string> roles = {"scheduler", "approvals", "telegram"};
  constexpr int kTrades = 200;
  std::vector<std::thread> threads;
  std::vector<std::string> errors(roles.size());
  for (std::size_t i = 0; i < roles.size(); ++i) {
    threads.emplace_back([&, i] {
      try {
        book(db, roles[i], kTrades);
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  for (auto& t : threads)
    t.join();
  for (std::size_t i = 0; i < roles.size(); ++i)
    EXPECT_EQ(errors[i], "") << roles[i];
  expect_everything_booked(roles, kTrades);
}

}  // namespace
}  // namespace corvane::test
