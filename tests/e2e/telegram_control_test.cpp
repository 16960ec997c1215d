#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "e2e/bot_process_harness.h"
#include "fakes/telegram_fake.h"
#include "utils/i18n_notify.h"

namespace corvane::test::e2e {
namespace {

// Counts the occurrences of `text` in the bot's log.
size_t log_count(const fs::path& home, const std::string& text) {
  const std::string log = read_file(todays_log(home));
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    ++n;
  return n;
}

// Waits (bounded) until `done` holds.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::string en(std::string_view key) {
  return utils::t_in("en", key);
}

// The trader's phone against the real bot process: /pause and /resume from the configured
// chat work; from another chat they change nothing and get no answer, and a button pressed
// there gets only "access denied". A stop ends the process at once while a poll is held.
TEST(TelegramControlE2E, OnlyTheConfiguredChatPausesAndSigtermCutsThePollShort) {
  fakes::FakeTelegram telegram;
  TempDir home;
  write_file(home / ".env", "TELEGRAM_TOKEN=" + telegram.token() +
                                "\nTELEGRAM_CHAT_ID=555\nTELEGRAM_API_URL=" + telegram.base_url() +
                                "\n");
  write_file(home / "settings.json", nlohmann::json{{"LANG", "en"}}.dump());
  BotProcess bot(home.path(), {"--bot"});
  ASSERT_TRUE(wait_for_log(home.path(), "Telegram polling запущен"));
  ASSERT_TRUE(telegram.wait_for_held_poll());
  // There is no maFile here: the failed Steam login's one notice is not part of the dialogue.
  const std::string login_failed = en("ctx_steam_login_failed");
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& m : telegram.sent())
      if (std::string text = m["text"]; text.find(login_failed) == std::string::npos)
        out.push_back(text);
    return out;
  };
  ASSERT_TRUE(eventually([&] { return texts().size() == 1; })) << "the started message";
  long long started = 0;
  for (long long id = 1; id <= telegram.last_message_id(); ++id)
    if (const auto m = telegram.message(id);
        m.is_object() && m.value("text", "").find(login_failed) == std::string::npos)
      started = id;
  ASSERT_GT(started, 0);
  const std::string paused_line = "⏸ Бот поставлен на паузу";
  const std::string resumed_line = "▶️ Бот снят с паузы";

  telegram.push_text("/pause");
  ASSERT_TRUE(eventually([&] { return texts().size() == 2; }));
  EXPECT_EQ(texts().back(), en("cmd_paused"));
  ASSERT_TRUE(wait_for_log(home.path(), paused_line));

  telegram.push_text("/resume");
  ASSERT_TRUE(eventually([&] { return texts().size() == 3; }));
  EXPECT_EQ(texts().back(), en("cmd_resumed"));
  ASSERT_TRUE(wait_for_log(home.path(), resumed_line));

  // Another user: a press of Pause in their chat, the same commands, and a press in ours. They
  // are told "access denied" once and logged once: a stranger cannot fill the log.
  const std::string press = telegram.push_press("pause", 40, "777");
  telegram.push_text("/pause", "777");
  telegram.push_text("/status", "777");
  const std::string press_here = telegram.push_press("pause", started, "555", "777");
  // Once more from our chat, so we know the foreign updates were all handled before it.
  telegram.push_text("/status");
  ASSERT_TRUE(eventually([&] { return texts().size() == 4; }));
  EXPECT_EQ(texts().back(), utils::t_in("en", "cmd_status", {{"status", en("status_running")}}));
  // The forged press in our chat counts apart from the stranger's own chat.
  const auto answers = telegram.bodies("answerCallbackQuery");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["callback_query_id"], press);
  EXPECT_EQ(answers[1]["callback_query_id"], press_here);
  for (const auto& a : answers)
    EXPECT_EQ(a["text"], en("err_access_denied"));
  EXPECT_EQ(log_count(home.path(), "Telegram: сообщение от неавторизованного chat_id="), 2u);
  EXPECT_EQ(log_count(home.path(), paused_line), 1u);
  EXPECT_TRUE(telegram.bodies("editMessageText").empty());
  EXPECT_TRUE(telegram.refused().empty()) << telegram.refused().front().refusal;

  // SIGTERM while a long poll is held open: the process ends within a second.
  ASSERT_TRUE(telegram.wait_for_held_poll());
  const auto signalled = std::chrono::steady_clock::now();
  bot.signal(SIGTERM);
  const auto code = bot.wait(10s);
  const auto took = std::chrono::steady_clock::now() - signalled;
  EXPECT_EQ(code, std::optional<int>(0));
  RecordProperty(
      "sigterm_to_exit_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms";
  EXPECT_EQ(read_file(todays_log(home.path())).find(telegram.token()), std::string::npos);
}

}  // namespace
}  // namespace corvane::test::e2e
