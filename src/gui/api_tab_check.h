#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string_view>

// The verdicts of `corvane --check-keys` as the API tab shows them.
namespace corvane::gui {

struct KeyService {
  std::string_view key;  // as the check names it at the start of its line
  std::string_view name;
};
// In the order the check prints them.
inline constexpr std::array<KeyService, 6> KEY_SERVICES{{{"csfloat", "CSFloat"},
                                                         {"marketcsgo", "MarketCSGO"},
                                                         {"waxpeer", "Waxpeer"},
                                                         {"shadowpay", "ShadowPay"},
                                                         {"steam", "Steam"},
                                                         {"telegram", "Telegram"}}};

enum class KeyState { checking, ok, no_key, failed };

struct KeyVerdict {
  std::size_t service = 0;  // index into KEY_SERVICES
  KeyState state = KeyState::checking;
  QString detail;  // the balance or account for OK, the reason for a failure
};

// One output line of the check ("csfloat: OK $50.00", "steam: FAILED ..."), with every text of
// `secrets` in it masked; nothing for a line that names no service.
std::optional<KeyVerdict> parse_key_line(const QString& line, const QStringList& secrets);

// The line the tab shows for a verdict.
QString key_verdict_text(const KeyVerdict& v);

}  // namespace corvane::gui
