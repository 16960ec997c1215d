#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "community/models.h"
#include "community/utils.h"
#include "utils/clock.h"
#include "utils/secret.h"

namespace corvane::community {

// Lists the mobile confirmations that wait and allows or cancels them, each request signed
// with a key from the identity secret. Allowing and cancelling change Steam state: an error
// after which the answer may have been lost says so (outcome_unknown()).
class ConfirmationExecutor {
 public:
  ConfirmationExecutor(utils::Secret identity_secret, std::string steam_id, Session& session,
                       const utils::Clock& clock);

  // Set by the client once its login has succeeded; the operations refuse before.
  bool was_login_executed = false;

  std::string CONF_URL() const { return session_.urls().COMMUNITY + "/mobileconf"; }

  // In Steam's order. An entry of a kind we do not know, or one that lacks a field, is kept
  // with type UNKNOWN; MissingKey when the answer has no list (the web login has lapsed).
  std::vector<Confirmation> get_confirmations();
  // Steam's `success`. Refuses an UNKNOWN entry without sending anything.
  bool respond_to_confirmation(const Confirmation& confirmation, bool cancel = false);
  // One request for all; false when Steam says no or refuses the request with a 4xx.
  bool respond_to_confirmations(const std::vector<Confirmation>& confirmations,
                                bool cancel = false);
  void allow_all_confirmations(const std::set<ConfirmationType>& types);

  // p, a, k, t, m, tag for one reading of the clock.
  net::Pairs create_confirmation_params(std::string_view tag) const;

 private:
  void login_required() const;

  utils::Secret identity_secret_;
  std::string steam_id_;
  Session& session_;
  const utils::Clock& clock_;
};

// One entry of the list answer; UNKNOWN unless all thirteen fields are there and of their kind
// and the type is one we know.
Confirmation read_confirmation(const nlohmann::json& entry);

}  // namespace corvane::community
