#pragma once

class QWidget;

// The contents of the main window's tabs. Each builder fills `page`, which already has an
// empty QVBoxLayout; the window builds them once, in tab order, after its header.
namespace corvane::gui {

class BotGUI;

// The trading settings card; the window adds the live log view under it.
void build_settings_tab(BotGUI& window, QWidget* page);
void build_api_tab(BotGUI& window, QWidget* page);
void build_history_tab(BotGUI& window, QWidget* page);
void build_inventory_tab(BotGUI& window, QWidget* page);
void build_listings_tab(BotGUI& window, QWidget* page);
// The sandbox's Telegram chat; only a window that hosts a sandbox world has it.
void build_telegram_tab(BotGUI& window, QWidget* page);

// The 30-minute balance snapshot: collect the balances and store one snapshot.
void take_balance_snapshot(BotGUI& window);

}  // namespace corvane::gui
