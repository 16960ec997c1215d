#pragma once

// The panel's named colours; every tab, dialog and style uses these.
namespace corvane::gui {

inline constexpr const char* BG = "#0f1217";
inline constexpr const char* CARD = "#181c23";
inline constexpr const char* CARD2 = "#1f242d";
inline constexpr const char* FG = "#e9ecef";
inline constexpr const char* SUB = "#8b94a0";
inline constexpr const char* GOLD = "#c8a14e";
inline constexpr const char* GOLD2 = "#dcb867";
inline constexpr const char* GREEN = "#5cc46a";
inline constexpr const char* ORANGE = "#e0a13a";
inline constexpr const char* RED = "#e0584c";
inline constexpr const char* HAIRLINE = "#262b33";
inline constexpr const char* CHIP_ON = "#241f10";

inline constexpr const char* HOVER2 = "#2c333d";        // hover of secondary buttons and chips
inline constexpr const char* ON_GOLD = "#101010";       // text on gold fills, dialog badges
inline constexpr const char* ENTRY_BORDER = "#333a45";  // entry fields of the settings tabs
inline constexpr const char* DANGER = "#3a1f22";
inline constexpr const char* DANGER_HOVER = "#4a262a";

}  // namespace corvane::gui
