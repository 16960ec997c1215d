#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/database_fixture.h"
#include "fakes/telegram_fake.h"
#include "net/http_client.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "utils/i18n_notify.h"
#include "utils/pause_flag.h"
#include "utils/settings.h"
#include "utils/telegram.h"
#include "utils/telegram_poll.h"

namespace corvane::test {

// The poller against the fake Bot API, with a real settings file and trade database in a
// temp dir. Polls are driven one at a time (poll()), or by the poller's own thread. Every
// request the bot sends must be one the Bot API accepts: TearDown fails the test otherwise.
class PollerTest : public DatabaseTest {
 protected:
  explicit PollerTest(std::string chat = "555")
      : fake("123456:TEST-TOKEN", std::move(chat)), settings(dir / "settings.json") {}

  void SetUp() override {
    DatabaseTest::SetUp();
    settings.load_settings();
    settings.set("LANG", "en");
    fake.set_max_hold(std::chrono::milliseconds(0));  // an empty poll answers at once
    pause.register_state_change_callback([this](bool paused) { changes.push_back(paused); });
  }

  void TearDown() override {
    poller.stop();
    for (const auto& c : fake.refused())
      ADD_FAILURE() << "the Bot API would refuse " << c.method << ": " << c.refusal << "\n"
                    << c.body.dump();
  }

  static utils::TelegramOptions options(const fakes::FakeTelegram& f) {
    utils::TelegramOptions o;
    o.token = utils::Secret(f.token());
    o.chat_id = f.chat_id();
    o.api_url = f.base_url();
    return o;
  }

  static std::string en(std::string_view key, const utils::NotifyValues& values = {}) {
    return utils::t_in("en", key, values);
  }

  // One getUpdates and its handling; the wait it asks for.
  std::chrono::seconds poll() { return poller.poll_once(); }

  // The user types `text` (in the configured chat unless told otherwise).
  void say(const std::string& text, std::optional<std::string> chat = std::nullopt,
           std::optional<std::string> from = std::nullopt) {
    fake.push_text(text, std::move(chat), std::move(from));
    poll();
  }
  // The user presses a button of `message_id`.
  std::string press(const std::string& data, long long message_id,
                    std::optional<std::string> chat = std::nullopt,
                    std::optional<std::string> from = std::nullopt) {
    std::string id = fake.push_press(data, message_id, std::move(chat), std::move(from));
    poll();
    return id;
  }
  // The main menu as a new message; its id.
  long long menu() {
    poller._send_main_menu();
    return fake.last_message_id();
  }

  std::vector<nlohmann::json> answers() const { return fake.bodies("answerCallbackQuery"); }
  std::vector<nlohmann::json> edits() const { return fake.bodies("editMessageText"); }
  // Texts of the messages the bot sent, in order.
  std::vector<std::string> sent_texts() const {
    std::vector<std::string> out;
    for (const auto& b : fake.sent())
      out.push_back(b.value("text", ""));
    return out;
  }
  nlohmann::json settings_file() const {
    return nlohmann::json::parse(read_file(dir / "settings.json"));
  }

  static core::Opportunity opportunity(const std::string& name = "AK-47 | Redline (Field-Tested)") {
    core::Opportunity o;
    o.name = name;
    o.buy_price = 12.3;
    o.buy_platform = "waxpeer";
    o.sell_price = 15.0;
    o.sell_platform = "marketcsgo";
    o.profit_pct = 15.85;
    o.profit_usd = 1.95;
    o.volume = 120;
    o.volatility = 4.5;
    return o;
  }

  fakes::FakeTelegram fake;
  utils::Settings settings;
  net::HttpClient http;
  ManualSleeper sleeper{clock};
  utils::PauseFlag pause;
  std::vector<bool> changes;  // every call of the pause callback (test thread or poller)
  utils::Telegram tg{options(fake), http, &settings, clock};
  utils::TelegramPoller poller{tg, settings, db, pause, sleeper};
};

}  // namespace corvane::test
