/*
 * Holds the panel's lazily built marketplace adapters, HTTP client and database, and reads the
 * platform selection from settings.json. adapter(), lock() and platforms() share one once_flag, so
 * the config, the client, the adapter map and the per-key mutex map are filled once, by whichever
 * runs first, and do not change afterwards. database() has its own once_flag and runs init_db
 * before the database is handed out. The destructor waits for the global thread pool, so pool
 * workers finish before these members are destroyed.
 */
#include "gui/panel_services.h"

#include <QThreadPool>
#include <algorithm>
#include <array>
#include <optional>

#include "core/database.h"
#include "gui/panel_files.h"
#include "net/http_client.h"
#include "platforms/registry.h"
#include "sandbox/world.h"
#include "utils/clock.h"
#include "utils/control_files.h"
#include "utils/program_dir.h"

namespace corvane::gui {

namespace fs = std::filesystem;

namespace {

// The keys selected_platforms accepts. Only membership counts here, not the order.
constexpr std::array<std::string_view, 4> kMarketplaces = {"csfloat", "marketcsgo", "waxpeer",
                                                           "shadowpay"};
// The selection when settings.json names none.
constexpr std::array<std::string_view, 4> kDefaultPlatforms = {"waxpeer", "shadowpay", "csfloat",
                                                               "marketcsgo"};

}  // namespace

PanelServices::PanelServices(fs::path home, const utils::Clock& clock, utils::Sleeper& sleeper,
                             bool sandboxed)
    : home_(std::move(home)), clock_(clock), sleeper_(sleeper), sandboxed_(sandboxed) {}

PanelServices::~PanelServices() {
  // Workers still running use the adapters and the books: they end before those go.
  QThreadPool::globalInstance()->waitForDone();
}

config::Config PanelServices::config() const {
  if (sandboxed_) {
    std::string error;
    // A failed sandbox config shows up as an empty result; `error` is filled but not used here.
    if (auto c = sandbox::bot_config(home_, error)) return std::move(*c);
    // No world to talk to: without keys no adapter sends a request.
    return config::load_config([](std::string_view) { return std::optional<std::string>(); });
  }
  const config::DotenvFile file = config::read_dotenv(home_ / ".env");
  const config::EnvLookup process = config::process_env();
  return config::load_config([&](std::string_view key) -> std::optional<std::string> {
    // The same precedence as the bot process: a key set in the environment wins.
    if (auto v = process(key)) return v;
    return file.value(key);
  });
}

void PanelServices::build_adapters() {
  // Stored in a member on the heap because the adapters keep a reference to it; a temporary from
  // config() would be gone when this function returns.
  config_ = std::make_unique<config::Config>(config());
  net::ClientOptions options;
  options.ca_file = utils::pinned_ca_file(home_);
  http_ = std::make_unique<net::HttpClient>(options);
  const platforms::AdapterContext ctx(*config_, *http_, clock_, sleeper_);
  for (auto& [key, adapter] : platforms::make_platforms(ctx)) {
    // operator[] default-constructs the key's mutex in place, since a std::mutex can be neither
    // copied nor moved into the map.
    locks_[key];
    adapters_.emplace(key, std::move(adapter));
  }
}

platforms::MarketplaceAdapter* PanelServices::adapter(std::string_view key) {
  std::call_once(adapters_once_, [this] { build_adapters(); });
  const auto it = adapters_.find(key);
  return it == adapters_.end() ? nullptr : it->second.get();
}

std::unique_lock<std::mutex> PanelServices::lock(std::string_view key) {
  std::call_once(adapters_once_, [this] { build_adapters(); });
  // Every unknown key shares this one function-local mutex, so locks taken on unknown keys still
  // wait on one another.
  static std::mutex none;  // an unknown key guards nothing
  const auto it = locks_.find(key);
  return std::unique_lock<std::mutex>(it == locks_.end() ? none : it->second);
}

const platforms::Platforms& PanelServices::platforms() {
  std::call_once(adapters_once_, [this] { build_adapters(); });
  return adapters_;
}

core::Database& PanelServices::database() {
  std::call_once(db_once_, [this] {
    db_ = std::make_unique<core::Database>(home_ / utils::DATABASE_FILE, clock_);
    db_->init_db();
  });
  return *db_;
}

std::vector<std::string> selected_platforms(const fs::path& home) {
  const nlohmann::json settings = read_settings(home);
  std::vector<std::string> out;
  const auto it = settings.find("PLATFORMS");
  if (it != settings.end() && it->is_array()) {
    for (const auto& v : *it) {
      if (!v.is_string()) continue;
      const std::string key = v.get<std::string>();
      if (std::find(kMarketplaces.begin(), kMarketplaces.end(), key) != kMarketplaces.end())
        out.push_back(key);
    }
  }
  // Absent or empty means all four; a list of unknown names keeps none.
  const bool absent_or_empty = it == settings.end() || !it->is_array() || it->empty();
  if (absent_or_empty) {
    for (auto k : kDefaultPlatforms)
      out.emplace_back(k);
  }
  return out;
}

}  // namespace corvane::gui
