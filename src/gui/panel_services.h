#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "platforms/registry.h"

namespace corvane::core {
class Database;
}
namespace corvane::net {
class HttpClient;
}
namespace corvane::utils {
class Clock;
class Sleeper;
}  // namespace corvane::utils

namespace corvane::gui {

// The panel's own marketplace connections and books, shared by its tabs. The bot process has
// its own; both act on the same marketplaces and database file. The books and the adapters read
// `clock` and wait on `sleeper`, which outlive this object.
class PanelServices {
 public:
  // `sandboxed`: the keys and addresses are the sandbox world's alone (see config()).
  PanelServices(std::filesystem::path home, const utils::Clock& clock, utils::Sleeper& sleeper,
                bool sandboxed = false);
  ~PanelServices();
  PanelServices(const PanelServices&) = delete;
  PanelServices& operator=(const PanelServices&) = delete;

  const std::filesystem::path& home() const { return home_; }

  // `.env` of the program directory over the process environment, read afresh each call;
  // the process environment itself is never changed. In the sandbox, what the sandbox bot
  // reads: its .env alone with the world's addresses, never the user's keys.
  config::Config config() const;

  // One adapter per marketplace, built on first use from config(); null for an unknown key.
  // Several workers may use the same adapter: hold lock(key) around every call to it.
  platforms::MarketplaceAdapter* adapter(std::string_view key);
  std::unique_lock<std::mutex> lock(std::string_view key);
  // Every adapter by key, for the listing operations that pick one by a listing's platform.
  // The same locking rule applies: lock(key) around each call that reaches an adapter.
  const platforms::Platforms& platforms();

  // The books (arbitrage.db), opened on first use. Safe from any thread.
  core::Database& database();

 private:
  void build_adapters();

  std::filesystem::path home_;
  const utils::Clock& clock_;
  utils::Sleeper& sleeper_;
  bool sandboxed_ = false;
  std::once_flag adapters_once_;
  std::unique_ptr<config::Config> config_;  // the adapters keep a reference to it
  std::unique_ptr<net::HttpClient> http_;
  platforms::Platforms adapters_;
  std::map<std::string, std::mutex, std::less<>> locks_;
  std::once_flag db_once_;
  std::unique_ptr<core::Database> db_;
};

// `_selected_platforms`: PLATFORMS of settings.json (all four when absent or empty), keeping
// only the four marketplace keys, in the stored order. Read afresh at every call.
std::vector<std::string> selected_platforms(const std::filesystem::path& home);

// Runs `work` on a worker thread and then `done(result)` on the event thread, unless `owner`
// has gone by then. The worker must not touch widgets.
template <class Work, class Done>
void run_off_thread(QObject* owner, Work work, Done done) {
  using Result = decltype(work());
  auto* watcher = new QFutureWatcher<Result>(owner);
  QObject::connect(watcher, &QFutureWatcher<Result>::finished, owner,
                   [watcher, done = std::move(done)]() mutable {
                     watcher->deleteLater();
                     if constexpr (std::is_void_v<Result>) {
                       watcher->waitForFinished();
                       done();
                     } else {
                       done(watcher->result());
                     }
                   });
  watcher->setFuture(QtConcurrent::run(std::move(work)));
}

}  // namespace corvane::gui
