// What the sandbox world costs the process that hosts it (the panel) while a real sandbox bot
// trades in it: this process hosts the world, economy running, and starts `corvane --sandbox
// --bot`, which joins it. One iteration is one whole scan cycle of the bot, from one bulk
// price-list request to the next; the time is wall time, and the world's CPU is this process's
// CPU less the thread that runs the benchmark (it only watches). Goal: at most 10 % of one core.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "e2e/bot_process_harness.h"
#include "fakes/marketcsgo_fake.h"
#include "fakes/world.h"
#include "sandbox/world.h"
#include "support/temp_dir.h"

namespace {

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto POLL = 10ms;
constexpr auto CYCLE_LIMIT = 60s;  // longer than any cycle: the bot is stuck or gone
// The bot's own lines around a cycle's body; between them it only runs its timer jobs.
constexpr std::string_view CYCLE_BEGINS = "Новый цикл";
constexpr std::string_view CYCLE_ENDS = "📊 Итог";

double seconds_of(clockid_t id) {
  timespec ts{};
  ::clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Resident memory of this process, in kB.
double resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024;
}

struct Mark {
  double wall = 0;
  double cpu = 0;  // the world's threads
};

// The watching thread's own CPU is left out: it is the benchmark, not the world.
Mark now_mark() {
  return {
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
      seconds_of(CLOCK_PROCESS_CPUTIME_ID) - seconds_of(CLOCK_THREAD_CPUTIME_ID)};
}

// New whole lines of the bot's log since the last call.
class LogTail {
 public:
  explicit LogTail(fs::path dir) : dir_(std::move(dir)) {}
  template <typename F>
  void each_new_line(F&& f) {
    std::ifstream in(test::e2e::todays_log(dir_), std::ios::binary);
    if (!in) return;
    in.seekg(offset_);
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset_ += static_cast<std::streamoff>(chunk.size());
    partial_ += chunk;
    size_t start = 0;
    for (size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1)
      f(std::string_view(partial_).substr(start, nl - start));
    partial_.erase(0, start);
  }

 private:
  fs::path dir_;
  std::streamoff offset_ = 0;
  std::string partial_;
};

// One world and one bot for every repetition: start-up is paid once.
class Session {
 public:
  Session() : tail_(sandbox::sandbox_dir(home_.path())) {
    ::signal(SIGPIPE, SIG_IGN);
    std::string error;
    world_ = sandbox::World::host(sandbox::sandbox_dir(home_.path()), {}, error);
    if (!world_) throw std::runtime_error("the world cannot start: " + error);
    bot_ = std::make_unique<test::e2e::BotProcess>(home_.path(),
                                                   std::vector<std::string>{"--sandbox", "--bot"},
                                                   std::vector<std::string>{}, home_.path());
    if (!bot_->running()) throw std::runtime_error("the bot cannot start");
  }
  ~Session() {
    bot_->signal(SIGINT);
    bot_->wait(20s);
  }

  // Waits for the next cycle to begin; nothing when it does not come in time. The bot's log
  // says a cycle starts; the world's side says when: its first price-list request (a
  // rate-limited one is asked again, in the same cycle). The request log is only read then:
  // it holds every request, so reading it costs more as the session goes on.
  std::optional<Mark> next_cycle() {
    const auto deadline = std::chrono::steady_clock::now() + CYCLE_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(POLL);
      watch_log();
      if (!starting_) continue;
      if (price_lists() == *starting_) continue;
      starting_.reset();
      return now_mark();
    }
    return std::nullopt;
  }

  sandbox::World& world() { return *world_; }

  // The world's CPU and wall seconds while the bot was between cycles, since the last call.
  Mark take_idle() {
    const Mark out = idle_;
    idle_ = {};
    return out;
  }

 private:
  size_t price_lists() const {
    return world_->fakes().market.marketcsgo.server().count(
        "GET", fakes::FakeMarketCSGO::path("/prices/USD.json"));
  }

  void watch_log() {
    tail_.each_new_line([this](std::string_view line) {
      if (line.find(CYCLE_ENDS) != std::string_view::npos) {
        idle_from_ = now_mark();
      } else if (line.find(CYCLE_BEGINS) != std::string_view::npos) {
        starting_ = price_lists();
        if (!idle_from_) return;
        const Mark m = now_mark();
        idle_.wall += m.wall - idle_from_->wall;
        idle_.cpu += m.cpu - idle_from_->cpu;
        idle_from_.reset();
      }
    });
  }

  test::TempDir home_;
  LogTail tail_;
  std::unique_ptr<sandbox::World> world_;
  std::unique_ptr<test::e2e::BotProcess> bot_;
  std::optional<size_t> starting_;  // price lists asked for when the bot began a cycle
  std::optional<Mark> idle_from_;
  Mark idle_;
};

std::unique_ptr<Session> session;

void BM_world_per_cycle(benchmark::State& state) {
  if (!session) {
    session = std::make_unique<Session>();
    // The first cycle logs in everywhere: it is not what the world costs cycle after cycle.
    if (!session->next_cycle() || !session->next_cycle()) {
      state.SkipWithError("the bot ran no cycle");
      return;
    }
  }
  // A cycle may have begun while the last repetition was reported: start on a fresh one.
  std::optional<Mark> from = session->next_cycle();
  session->take_idle();
  const double resident_before = resident_kb();
  Mark total;
  for (auto _ : state) {
    const std::optional<Mark> to = from ? session->next_cycle() : std::nullopt;
    if (!to) {
      state.SkipWithError("the bot's cycles stopped");
      return;
    }
    state.SetIterationTime(to->wall - from->wall);
    total.wall += to->wall - from->wall;
    total.cpu += to->cpu - from->cpu;
    from = to;
  }
  const Mark idle = session->take_idle();
  const double cycles = static_cast<double>(state.iterations());
  // What the world keeps (books, request logs) must not grow without end.
  state.counters["rss_kb_growth_per_cycle"] = (resident_kb() - resident_before) / cycles;
  state.counters["core_pct"] = 100 * total.cpu / total.wall;
  state.counters["cpu_ms_per_cycle"] = 1000 * total.cpu / cycles;
  // Between cycles: the economy's steps and the bot's timer jobs.
  if (idle.wall > 0) {
    state.counters["idle_core_pct"] = 100 * idle.cpu / idle.wall;
    state.counters["idle_cpu_ms_per_cycle"] = 1000 * idle.cpu / cycles;
    state.counters["idle_wall_share_pct"] = 100 * idle.wall / total.wall;
  }
}
BENCHMARK(BM_world_per_cycle)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One step of the economy in the same live world, as its thread takes one every 20 ms: the
// economy's share of a core is this times 50. Timed by this thread's CPU.
void BM_economy_step(benchmark::State& state) {
  if (!session) {
    state.SkipWithError("runs after BM_world_per_cycle, in its world");
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(20ms);  // the world file is written once a second, as it is
    const double from = seconds_of(CLOCK_THREAD_CPUTIME_ID);
    session->world().step();
    const double took = seconds_of(CLOCK_THREAD_CPUTIME_ID) - from;
    state.SetIterationTime(took);
    cpu += took;
  }
  state.counters["core_pct_at_50_per_s"] = 100 * 50 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_economy_step)->UseManualTime()->Iterations(250)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  session.reset();  // the bot stops before its world
  benchmark::Shutdown();
  return 0;
}
