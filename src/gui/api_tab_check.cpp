/*
 * Turns one line of the key check's output into a KeyVerdict with its secrets masked, and renders
 * a verdict as the tab's translated line.
 */
#include "gui/api_tab_check.h"

#include "gui/strings.h"
#include "net/masking.h"

namespace corvane::gui {

namespace {

// Each secret of at least net::MIN_MASKED_SECRET UTF-8 bytes becomes "***", so short or empty
// field texts are left alone; mask_url then runs on the result.
QString masked(QString text, const QStringList& secrets) {
  for (const QString& s : secrets)
    if (s.toUtf8().size() >= static_cast<qsizetype>(net::MIN_MASKED_SECRET))
      text.replace(s, QStringLiteral("***"));
  return QString::fromStdString(net::mask_url(text.toStdString()));
}

QString qstr(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

std::optional<KeyVerdict> parse_key_line(const QString& line, const QStringList& secrets) {
  const qsizetype colon = line.indexOf(QLatin1Char(':'));
  // A line without a colon, or with the colon first, names no service.
  if (colon <= 0) return std::nullopt;
  const QString key = line.left(colon).trimmed();
  KeyVerdict v;
  bool known = false;
  for (std::size_t i = 0; i < KEY_SERVICES.size(); ++i) {
    if (key == qstr(KEY_SERVICES[i].key)) {
      v.service = i;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  const QString rest = line.mid(colon + 1).trimmed();
  // "OK" alone gives an empty detail. "OKAY" matches neither OK form and falls to the last branch
  // as failed, with the whole text as detail.
  if (rest == QLatin1String("OK") || rest.startsWith(QLatin1String("OK "))) {
    v.state = KeyState::ok;
    v.detail = rest.mid(2).trimmed();
  } else if (rest == QLatin1String("no key")) {
    v.state = KeyState::no_key;
  } else if (rest.startsWith(QLatin1String("FAILED"))) {
    v.state = KeyState::failed;
    v.detail = rest.mid(6).trimmed();
  } else {
    v.state = KeyState::failed;
    v.detail = rest;
  }
  // Example: "steam: FAILED" leaves no detail, so keys_no_answer is shown.
  if (v.state == KeyState::failed && v.detail.isEmpty()) v.detail = T("keys_no_answer");
  v.detail = masked(v.detail, secrets);
  return v;
}

QString key_verdict_text(const KeyVerdict& v) {
  // at() throws for an index outside KEY_SERVICES.
  const QString service = qstr(KEY_SERVICES.at(v.service).name);
  switch (v.state) {
    case KeyState::checking:
      return T("keys_checking", {{"service", service}});
    case KeyState::ok:
      if (v.detail.isEmpty()) return T("keys_ok_bare", {{"service", service}});
      return T("keys_ok", {{"service", service}, {"detail", v.detail}});
    case KeyState::no_key:
      return T("keys_no_key", {{"service", service}});
    case KeyState::failed:
      break;
  }
  return T("keys_failed", {{"service", service}, {"reason", v.detail}});
}

}  // namespace corvane::gui
