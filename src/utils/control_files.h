#pragma once

// The files the panel and the bot process talk through, in the program directory. Both sides
// name them from here (the panel may not include the bot process's headers).
namespace corvane::utils {

inline constexpr const char* STATE_FILE = "bot_state.json";
inline constexpr const char* GUI_CONTROL_FILE = "gui_control.json";
inline constexpr const char* SHUTDOWN_FILE = "gui_shutdown.json";
inline constexpr const char* SHUTDOWN_REPORT_FILE = "shutdown_report.json";
inline constexpr const char* PARKED_FILE = "parked_listings.json";
inline constexpr const char* DATABASE_FILE = "arbitrage.db";
// Locked by the bot process for its whole life: one robot per program directory.
inline constexpr const char* BOT_LOCK_FILE = "bot.lock";

}  // namespace corvane::utils
