// The sandbox's promise: `corvane --sandbox --bot` left alone for ten minutes at the sandbox's
// own speed trades whole rounds, and its books agree with the world's money.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "config.h"
#include "core/database.h"
#include "e2e/bot_process_harness.h"
#include "e2e/sandbox_harness.h"
#include "sandbox/world.h"
#include "support/temp_dir.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::BotProcess;

// What one sale pays into the account: the marketplaces pay in cents, the price less their
// cut rounded half away from zero (as CSFloat's llround and ShadowPay's round do).
double proceeds(double sell_price, const std::string& platform) {
  const double cents = std::round(sell_price * 100);
  return std::round(cents * (1.0 - config::fee_of(platform))) / 100;
}

struct Snapshot {
  sandbox::World::Money money;
  std::vector<e2e::BookedTrade> trades;
  int sold = 0;
  bool same_as(const Snapshot& o) const {
    if (money.now != o.money.now || money.sales != o.money.sales ||
        trades.size() != o.trades.size())
      return false;
    for (size_t i = 0; i < trades.size(); ++i)
      if (trades[i].status != o.trades[i].status || trades[i].sell_price != o.trades[i].sell_price)
        return false;
    return true;
  }
};

// A failed run leaves the bot's logs beside the test (ctest's working directory), since the
// sandbox directory goes with the test.
class KeepLogsOnFailure {
 public:
  explicit KeepLogsOnFailure(fs::path dir) : dir_(std::move(dir)) {}
  KeepLogsOnFailure(const KeepLogsOnFailure&) = delete;
  KeepLogsOnFailure& operator=(const KeepLogsOnFailure&) = delete;
  ~KeepLogsOnFailure() {
    if (!::testing::Test::HasFailure()) return;
    std::error_code ec;
    const fs::path kept = fs::current_path(ec) / "sandbox_run_logs";
    fs::remove_all(kept, ec);
    fs::create_directories(kept, ec);
    fs::copy(dir_ / "logs", kept, fs::copy_options::recursive, ec);
    std::cerr << "the bot's logs are kept in " << kept.string()
              << (ec ? " (not copied: " + ec.message() + ")" : std::string()) << "\n";
  }

 private:
  fs::path dir_;
};

Snapshot take(const sandbox::World& world, const fs::path& db) {
  Snapshot s;
  s.money = world.money();
  if (auto books = e2e::read_trades(db)) s.trades = std::move(*books);
  for (const auto& t : s.trades)
    if (t.status == "sold") ++s.sold;
  return s;
}

TEST(SandboxRunE2E, TenSandboxMinutesTradeWholeRoundsAndTheBooksMatchTheMoney) {
#ifdef CORVANE_SANITIZE
  GTEST_SKIP() << "five real minutes; the panel's sandbox test covers this road under the "
                  "sanitizers";
#endif
  // Ten minutes at FAST_RATE are five at twice that: the bot reads the world's clock.
  constexpr auto RUN = 5min;
  TempDir home, out;
  const fs::path dir = home / "sandbox";
  const KeepLogsOnFailure keep(dir);
  sandbox::World::Options options;
  options.rate = 2 * sandbox::FAST_RATE;
  std::string error;
  auto world = sandbox::World::host(dir, options, error);
  ASSERT_TRUE(world) << error;

  BotProcess bot(home.path(), {"--sandbox", "--bot"}, {}, out.path());
  ASSERT_TRUE(bot.running());
  std::optional<int> early;
  e2e::poll_until(RUN, [&] {
    early = bot.wait(1ms);
    return early.has_value();
  });
  ASSERT_FALSE(early) << "the bot ended by itself with " << *early
                      << "; stderr: " << read_file(out / "stderr.txt");

  // The world moves on while the bot notices what happened: compare at a moment when every
  // sale the world counts is on the books and nothing changed over a few readings.
  const fs::path db = dir / "arbitrage.db";
  Snapshot last = take(*world, db), settled;
  utils::TimePoint settled_at{};
  bool quiet = e2e::poll_until(90s, [&] {
    Snapshot now = take(*world, db);
    const bool steady = now.same_as(last) && now.sold == now.money.sales;
    last = std::move(now);
    if (steady) {
      settled = last;
      settled_at = world->clock().now();
    }
    return steady;
  });
  bot.signal(SIGINT);
  EXPECT_EQ(bot.wait(60s), std::optional<int>(0));
  ASSERT_TRUE(quiet) << "the books never caught up with the world: " << last.sold
                     << " sold on the books, " << last.money.sales << " sales in the world";

  const auto& trades = settled.trades;
  std::string books;
  for (const auto& t : trades)
    books += "\n  " + std::to_string(t.id) + " " + t.name + " " + t.buy_platform + " " +
             std::to_string(t.buy_price) + " -> " + t.sell_platform + " " +
             std::to_string(t.sell_price) + " " + t.status + " " + t.bought_at + " " + t.notes;
  SCOPED_TRACE("books:" + books);
  EXPECT_GE(settled.sold, 10);

  // Per marketplace, to the cent: what the world's account gained is what the books say it
  // was paid for sales, less what was paid for purchases, plus the purchases its sellers let
  // lapse (refunded by the world).
  std::map<std::string, double> refunded;
  for (const auto& d : world->fakes().deliveries())
    if (d.refused && d.sold) refunded[d.buy_platform] += d.price;
  for (const auto& [platform, start] : settled.money.start) {
    double books_delta = refunded[platform];
    for (const auto& t : trades) {
      if (t.buy_platform == platform) books_delta -= t.buy_price;
      if (t.status == "sold" && t.sell_platform == platform)
        books_delta += proceeds(t.sell_price, platform);
    }
    const double world_delta = settled.money.now.at(platform) - start;
    EXPECT_NEAR(world_delta, books_delta, 0.005) << platform;
  }

  // Nothing waits for its delivery longer than the marketplace's window, in sandbox time, and
  // the two scan cycles it takes the bot to look (a cycle with purchases lasts a few real
  // seconds: most of a sandbox day at this speed).
  constexpr auto SELLER_DELAY = std::chrono::hours(48);
  for (const auto& t : trades) {
    if (t.status != "pending") continue;
    const auto bought = core::parse_timestamp(t.bought_at);
    ASSERT_TRUE(bought) << t.bought_at;
    const auto age = std::chrono::duration_cast<std::chrono::minutes>(settled_at - *bought);
    EXPECT_LE(age, SELLER_DELAY + std::chrono::minutes(config::delivery_window_of(t.buy_platform)))
        << t.id << " " << t.name << " pending since " << t.bought_at;
  }

  // The only errors are the ones the world provoked: a marketplace's "too many requests", a
  // seller who never sent the item.
  const std::string log = e2e::all_logs(dir);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.find(e2e::REFUSED_OUTSIDE), std::string::npos);
  int provoked = 0;
  std::string unexpected;
  for (const auto& line : e2e::lines_of(log)) {
    if (line.find("| ERROR ") == std::string::npos && line.find("| CRITICAL") == std::string::npos)
      continue;
    if (line.find("429") != std::string::npos || line.find("Too many") != std::string::npos)
      ++provoked;
    else
      unexpected += "\n  " + line;
  }
  EXPECT_TRUE(unexpected.empty()) << unexpected;
  EXPECT_LE(provoked, settled.money.rate_limits + settled.money.refusals);
}

}  // namespace
}  // namespace corvane::test
