#include "sandbox/world.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <system_error>

#include "net/http_client.h"
#include "utils/control_files.h"
#include "utils/fileio.h"
#include "utils/settings.h"
#include "utils/telegram.h"

namespace corvane::sandbox {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Where a sandbox bot buys: the marketplaces whose sellers this world models.
const std::vector<std::string> BUY_PLACES{"waxpeer", "marketcsgo"};
constexpr int BARGAINS_ON_OFFER = 3;
// Sandbox hours: a fair buyer comes this long after an item is listed; a sold-out bargain is
// followed by a new one.
constexpr int BUYER_MIN_H = 4, BUYER_MAX_H = 30;
constexpr int RESTOCK_MIN_H = 2, RESTOCK_MAX_H = 12;
// A buyer pays at most this much above the item's usual price.
constexpr double FAIR_MARKUP = 1.05;

// Texts of the .env the sandbox writes: the world's keys and addresses, live trading with
// play money, a scan every 12 sandbox hours (a few real seconds).
std::vector<std::pair<std::string, std::string>> dotenv_lines(const config::Config& c) {
  auto secret = [](const std::optional<utils::Secret>& s) { return s ? s->reveal() : ""; };
  return {
      {"DRY_RUN", "false"},
      {"SCAN_INTERVAL_MINUTES", "720"},
      {"CSFLOAT_API_KEY", secret(c.CSFLOAT_API_KEY)},
      {"CSFLOAT_API_URL", c.CSFLOAT_API_URL},
      {"WAXPEER_API_KEY", c.WAXPEER_API_KEY.reveal()},
      {"WAXPEER_API_URL", c.WAXPEER_API_URL},
      {"WAXPEER_PARTNER", c.WAXPEER_PARTNER},
      {"WAXPEER_TOKEN", c.WAXPEER_TOKEN.reveal()},
      {"SHADOWPAY_API_KEY", c.SHADOWPAY_API_KEY.reveal()},
      {"SHADOWPAY_API_URL", c.SHADOWPAY_API_URL},
      {"SHADOWPAY_STEAM_ID", c.SHADOWPAY_STEAM_ID},
      {"SHADOWPAY_TRADE_TOKEN", c.SHADOWPAY_TRADE_TOKEN.reveal()},
      {"MARKETCSGO_API_KEY", secret(c.MARKETCSGO_API_KEY)},
      {"MARKETCSGO_API_URL", c.MARKETCSGO_API_URL},
      {"STEAM_USERNAME", c.STEAM_USERNAME.value_or("")},
      {"STEAM_PASSWORD", secret(c.STEAM_PASSWORD)},
      {"STEAM_API_KEY", secret(c.STEAM_API_KEY)},
      {"MAFILE_PATH", "./account.maFile"},
      {"STEAM_API_URL", c.STEAM_API_URL},
      {"STEAM_COMMUNITY_URL", c.STEAM_COMMUNITY_URL},
      {"STEAM_STORE_URL", c.STEAM_STORE_URL},
      {"STEAM_LOGIN_URL", c.STEAM_LOGIN_URL},
      {"TELEGRAM_TOKEN", secret(c.TELEGRAM_TOKEN)},
      {"TELEGRAM_CHAT_ID", c.TELEGRAM_CHAT_ID.value_or("")},
      {"TELEGRAM_API_URL", c.TELEGRAM_API_URL},
  };
}

// The address keys a sandbox bot takes from world.json, whatever .env says.
constexpr const char* URL_KEYS[] = {"CSFLOAT_API_URL",     "WAXPEER_API_URL",  "SHADOWPAY_API_URL",
                                    "MARKETCSGO_API_URL",  "TELEGRAM_API_URL", "STEAM_API_URL",
                                    "STEAM_COMMUNITY_URL", "STEAM_STORE_URL",  "STEAM_LOGIN_URL"};

std::string* url_field(config::Config& c, std::string_view key) {
  if (key == "CSFLOAT_API_URL") return &c.CSFLOAT_API_URL;
  if (key == "WAXPEER_API_URL") return &c.WAXPEER_API_URL;
  if (key == "SHADOWPAY_API_URL") return &c.SHADOWPAY_API_URL;
  if (key == "MARKETCSGO_API_URL") return &c.MARKETCSGO_API_URL;
  if (key == "TELEGRAM_API_URL") return &c.TELEGRAM_API_URL;
  if (key == "STEAM_API_URL") return &c.STEAM_API_URL;
  if (key == "STEAM_COMMUNITY_URL") return &c.STEAM_COMMUNITY_URL;
  if (key == "STEAM_STORE_URL") return &c.STEAM_STORE_URL;
  if (key == "STEAM_LOGIN_URL") return &c.STEAM_LOGIN_URL;
  return nullptr;
}

// The bot's day logs of an earlier run; anything else in the folder is not the sandbox's to
// delete, and a folder that is a link is left alone.
void clear_bot_logs(const fs::path& logs) {
  static const std::regex day_log(R"(bot_\d{4}-\d{2}-\d{2}\.log)");
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(logs, ec))) return;
  std::vector<fs::path> old;
  for (fs::directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
    if (std::regex_match(it->path().filename().string(), day_log)) old.push_back(it->path());
  }
  for (const auto& p : old)
    fs::remove(p, ec);
}

}  // namespace

fs::path sandbox_dir(const fs::path& home) {
  return home / "sandbox";
}

std::string sandbox_dir_problem(const fs::path& dir) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(dir, ec);
  if (st.type() == fs::file_type::not_found) return {};
  if (ec)
    return fmt::format("the sandbox directory {} cannot be read: {}", dir.string(), ec.message());
  if (fs::is_symlink(st))
    return fmt::format("{} is a symbolic link; the sandbox needs a folder of its own there",
                       dir.string());
  if (!fs::is_directory(st))
    return fmt::format("{} is not a folder; the sandbox needs a folder of its own there",
                       dir.string());
  return {};
}

std::unique_ptr<World> World::host(const fs::path& dir, const Options& options,
                                   std::string& error) {
  if (std::string problem = sandbox_dir_problem(dir); !problem.empty()) {
    error = std::move(problem);
    return nullptr;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    error = fmt::format("cannot create the sandbox directory {}: {}", dir.string(), ec.message());
    return nullptr;
  }
  auto lock = utils::InstanceLock::acquire(dir / WORLD_LOCK_FILE);
  if (!lock) {
    const auto pid = utils::InstanceLock::holder_pid(dir / WORLD_LOCK_FILE);
    error = fmt::format("the sandbox is already open in another CORVANE process{}",
                        pid ? fmt::format(" (pid {})", *pid) : "");
    return nullptr;
  }
  if (utils::InstanceLock::held(dir / utils::BOT_LOCK_FILE)) {
    const auto pid = utils::InstanceLock::holder_pid(dir / utils::BOT_LOCK_FILE);
    error = fmt::format("a sandbox bot of an earlier run still runs{}: stop it first",
                        pid ? fmt::format(" (pid {})", *pid) : "");
    return nullptr;
  }
  // Every run starts a fresh world, so the books start fresh too: trades of a world that is
  // gone would only fail. Settings stay: they are the user's choices.
  for (const char* f :
       {utils::DATABASE_FILE, "arbitrage.db-wal", "arbitrage.db-shm", utils::STATE_FILE,
        utils::GUI_CONTROL_FILE, utils::SHUTDOWN_FILE, utils::SHUTDOWN_REPORT_FILE,
        utils::PARKED_FILE, WORLD_FILE, WORLD_CLOCK_FILE, "account.maFile"})
    fs::remove(dir / f, ec);
  clear_bot_logs(dir / "logs");
  try {
    return std::unique_ptr<World>(new World(dir, std::move(*lock), options));
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

World::World(fs::path dir, utils::InstanceLock lock, const Options& options)
    : dir_(std::move(dir)),
      lock_(std::move(lock)),
      options_(options),
      clock_(SharedClock::create(dir_ / WORLD_CLOCK_FILE, utils::SysClock::now(), options.rate)),
      sleeper_(*clock_),
      rng_(options.seed),
      refusal_rng_(options.seed + 1) {
  if (!clock_) throw std::runtime_error("cannot create " + (dir_ / WORLD_CLOCK_FILE).string());
  fakes::ScriptedMarket::Script script;
  script.winner_platforms = BUY_PLACES;
  script.realistic = true;
  script.seed = options.seed;
  world_ = std::make_unique<fakes::World>(*clock_, script);
  world_->set_money_moves(true);
  // The world records a Market.CSGO purchase in the account history when the item arrives.
  world_->market.marketcsgo.set_history_on_delivery(true);
  // A millisecond of travel is a dozen sandbox seconds: Steam's time checks allow an hour.
  world_->steam.set_time_tolerance(3600);
  // A seller sends the item within the marketplace's delivery window; the bot notes which
  // copies it already had in the cycle of the purchase, before its timer jobs accept offers.
  world_->set_seller_delay(std::chrono::minutes(10));
  world_->set_seller_refuses([this](const std::string&) {
    if (options_.refusal_every <= 0) return false;
    std::lock_guard guard(refusal_mu_);
    const bool refuse =
        std::uniform_int_distribution<int>(1, options_.refusal_every)(refusal_rng_) == 1;
    if (refuse) refusals_.fetch_add(1);
    return refuse;
  });
  world_->market.set_balances(START_BALANCE);
  // Hours of play must not grow the request logs without end.
  auto& m = world_->market;
  for (fakes::FakeServer* s :
       {&m.csfloat.server(), &m.waxpeer.server(), &m.shadowpay.server(), &m.marketcsgo.server(),
        &m.telegram.server(), &world_->steam.api(), &world_->steam.community(),
        &world_->steam.store(), &world_->steam.login_site()})
    s->keep_last(2000);
  start_money_ = world_->market.balances();

  const config::Config c = world_->config(false, dir_);  // writes account.maFile
  config::write_dotenv(dir_ / ".env", dotenv_lines(c));
  if (!fs::exists(dir_ / utils::SETTINGS_FILE)) {
    // Purchases go through at once, so the first round needs no click; Telegram approvals
    // can be switched on in the settings tab.
    utils::write_json_atomic(dir_ / utils::SETTINGS_FILE, json{{"BUY_CONFIRMATION", false}});
  }
  next_rate_limit_ = clock_->now() + std::chrono::hours(options_.rate_limit_every_hours);
  write_world_file();
  if (options_.economy) thread_ = std::thread([this] { run(); });
}

World::~World() {
  stop_.store(true);
  { std::lock_guard lock(wake_mu_); }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  try {
    write_world_file();
  } catch (const std::exception&) {
    // the directory went away: nothing to keep
  }
  // A request still coming in steps the world, which asks the economy about refusals: the
  // services stop before the economy's state goes.
  world_.reset();
}

void World::run() {
  while (!stop_.load()) {
    step();
    std::unique_lock lock(wake_mu_);
    wake_.wait_for(lock, 50ms, [this] { return stop_.load(); });
  }
}

void World::step() {
  world_->step();
  const auto now = clock_->now();
  buyers(now);
  // The price lists and the chat change seldom: every tenth step is soon enough.
  if (steps_++ % 10 == 0) restock(now);
  if (now >= next_history_refresh_) {
    std::lock_guard lock(mu_);
    world_->market.refresh_histories();
    next_history_refresh_ = now + std::chrono::hours(12);
  }
  provoke_rate_limit(now);
  pace_for_approvals();
  const auto mono = utils::MonoClock::now();
  if (mono - last_file_write_ >= 1s) {
    last_file_write_ = mono;
    write_world_file();
  }
}

void World::buyers(utils::TimePoint now) {
  std::lock_guard lock(mu_);
  for (const auto& d : world_->deliveries()) {
    if (!d.sellable || d.sold || d.asset_id.empty()) continue;
    auto due = buyer_due_.find(d.asset_id);
    if (due == buyer_due_.end()) {
      const int hours = std::uniform_int_distribution<int>(BUYER_MIN_H, BUYER_MAX_H)(rng_);
      buyer_due_.emplace(d.asset_id, now + std::chrono::hours(hours));
      continue;
    }
    if (now < due->second) continue;
    // A buyer takes it only at a fair price; a dearer listing waits for its price drops.
    const double fair = world_->market.usual_price(d.name) * FAIR_MARKUP;
    std::string where;
    for (const auto& l : world_->market.csfloat.own_listings())
      if (l.asset_id == d.asset_id && static_cast<double>(l.price) / 100.0 <= fair + 1e-9)
        where = "csfloat";
    for (const auto& o : world_->market.shadowpay.own_offers())
      if (o.item.asset_id == d.asset_id && o.price <= fair + 1e-9) where = "shadowpay";
    if (!where.empty() && world_->buyer_takes(where, d.asset_id)) ++sales_;
  }
}

void World::restock(utils::TimePoint now) {
  std::lock_guard lock(mu_);
  world_->market.forget_sold_out();
  for (const auto& platform : BUY_PLACES) {
    if (world_->market.open_bargains(platform) >= BARGAINS_ON_OFFER) {
      restock_due_.erase(platform);
      continue;
    }
    auto due = restock_due_.find(platform);
    if (due == restock_due_.end()) {
      const int hours = std::uniform_int_distribution<int>(RESTOCK_MIN_H, RESTOCK_MAX_H)(rng_);
      restock_due_.emplace(platform, now + std::chrono::hours(hours));
    } else if (now >= due->second) {
      world_->market.add_bargain(platform);
      restock_due_.erase(due);
    }
  }
}

void World::provoke_rate_limit(utils::TimePoint now) {
  std::lock_guard lock(mu_);
  if (options_.rate_limit_every_hours <= 0 || now < next_rate_limit_) return;
  next_rate_limit_ = now + std::chrono::hours(options_.rate_limit_every_hours);
  // The bulk price list is read every cycle: one answer "too many requests", as a busy
  // marketplace gives now and then.
  auto& server = world_->market.marketcsgo.server();
  server.script("GET", fakes::FakeMarketCSGO::path("/prices/USD.json"),
                {fakes::Reply::json({{"success", false}, {"error", "Too many requests"}}, 429)});
  ++rate_limits_;
}

void World::pace_for_approvals() {
  // Time slows while a purchase waits for Buy or Skip, so the user has time to decide. Only a
  // message sent or changed can change that.
  const long long calls = static_cast<long long>(world_->market.telegram.call_count());
  if (calls == chat_calls_seen_) return;
  chat_calls_seen_ = calls;
  bool waiting = false;
  for (const auto& m : chat(20)) {
    for (const auto& row : m.buttons)
      for (const auto& b : row)
        if (b.data.starts_with("buy_yes:")) waiting = true;
  }
  const double want = waiting ? std::min(WAITING_RATE, options_.rate) : options_.rate;
  if (std::abs(clock_->rate() - want) > 1e-9) clock_->set_rate(want);
}

std::vector<ChatMessage> World::chat(size_t limit) const {
  const auto& telegram = world_->market.telegram;
  std::vector<ChatMessage> out;
  const long long last = telegram.last_message_id();
  for (long long id = last; id >= 1 && out.size() < limit; --id) {
    const json m = telegram.message(id);
    if (m.is_null()) continue;
    ChatMessage msg;
    msg.id = id;
    msg.html = telegram.message_html(id);
    if (msg.html.empty()) msg.html = utils::html_escape(m.value("text", ""));
    const json markup = m.value("reply_markup", json());
    if (markup.is_object()) {
      for (const auto& row : markup.value("inline_keyboard", json::array())) {
        std::vector<ChatMessage::Button> buttons;
        for (const auto& b : row)
          buttons.push_back({b.value("text", ""), b.value("callback_data", "")});
        msg.buttons.push_back(std::move(buttons));
      }
    }
    out.push_back(std::move(msg));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

bool World::press(long long message_id, const std::string& data) {
  const json m = world_->market.telegram.message(message_id);
  if (m.is_null()) return false;
  bool found = false;
  const json markup = m.value("reply_markup", json());
  if (markup.is_object()) {
    for (const auto& row : markup.value("inline_keyboard", json::array()))
      for (const auto& b : row)
        if (b.value("callback_data", "") == data) found = true;
  }
  if (!found) return false;
  world_->market.telegram.push_press(data, message_id);
  return true;
}

World::Money World::money() const {
  std::lock_guard lock(mu_);
  Money m;
  m.start = start_money_;
  m.now = world_->market.balances();
  m.sales = sales_;
  m.refusals = refusals_.load();
  m.rate_limits = rate_limits_;
  return m;
}

void World::write_world_file() {
  const auto& market = world_->market;
  const auto urls = world_->steam.urls();
  const Money m = money();
  json services{{"CSFLOAT_API_URL", market.csfloat.base_url()},
                {"WAXPEER_API_URL", market.waxpeer.base_url()},
                {"SHADOWPAY_API_URL", market.shadowpay.base_url()},
                {"MARKETCSGO_API_URL", market.marketcsgo.base_url()},
                {"TELEGRAM_API_URL", market.telegram.base_url()},
                {"STEAM_API_URL", urls.API},
                {"STEAM_COMMUNITY_URL", urls.COMMUNITY},
                {"STEAM_STORE_URL", urls.STORE},
                {"STEAM_LOGIN_URL", urls.LOGIN}};
  utils::write_json_atomic(dir_ / WORLD_FILE,
                           json{{"services", services},
                                {"clock", WORLD_CLOCK_FILE},
                                {"sandbox_time", std::chrono::duration_cast<std::chrono::seconds>(
                                                     clock_->now().time_since_epoch())
                                                     .count()},
                                {"money", {{"start", m.start}, {"now", m.now}}},
                                {"sales", m.sales},
                                {"refusals", m.refusals},
                                {"rate_limits", m.rate_limits}});
}

std::optional<config::Config> bot_config(const fs::path& dir, std::string& error) {
  const json world = utils::read_json_file(dir / WORLD_FILE).value;
  const json services = world.is_object() ? world.value("services", json()) : json();
  if (!services.is_object()) {
    error =
        "no sandbox world is running (start it with corvane --sandbox or corvane --sandbox --bot)";
    return std::nullopt;
  }
  const config::DotenvFile file = config::read_dotenv(dir / ".env");
  config::Config c = config::load_config([&](std::string_view key) { return file.value(key); });
  for (const char* key : URL_KEYS) {
    const std::string url = services.value(key, "");
    if (!net::is_loopback_url(url)) {
      error = fmt::format("{} names no address of the sandbox world", (dir / WORLD_FILE).string());
      return std::nullopt;
    }
    *url_field(c, key) = url;
  }
  c.DRY_RUN = false;  // play money: the whole live road runs
  c.dry_run_unrecognised.reset();
  return c;
}

void restrict_network() {
  net::restrict_to_loopback();
}

}  // namespace corvane::sandbox
