#pragma once

#include <stdexcept>
#include <string>

// The Steam Community client's own errors. No text ever holds a secret, a token, a cookie
// value or a password: they name the field or the step, never the value.
namespace corvane::community {

class SteamError : public std::runtime_error {
 public:
  explicit SteamError(const std::string& what, bool outcome_unknown = false)
      : std::runtime_error(what), outcome_unknown_(outcome_unknown) {}
  // Set for a request that changes Steam state (offer, confirmation) when it may have been
  // carried out although no usable answer came back (time-out, 5xx, lost or garbled answer).
  // The caller treats it as "maybe done" and settles it from Steam's own records later.
  bool outcome_unknown() const { return outcome_unknown_; }

 private:
  bool outcome_unknown_;
};

// An answer that Steam gave but that cannot be used: a status other than 200, not JSON,
// an empty JSON value, or a refusal the answer states.
class ApiException : public SteamError {
 public:
  using SteamError::SteamError;
};

class LoginFailed : public SteamError {
 public:
  using SteamError::SteamError;
};

class LoginRequired : public SteamError {
 public:
  using SteamError::SteamError;
};

class SessionIsInvalid : public SteamError {
 public:
  using SteamError::SteamError;
};

// An answer without a field the client needs, or with it of the wrong kind; also a cookie
// that the login should have left in the jar and did not.
class MissingKey : public SteamError {
 public:
  using SteamError::SteamError;
};

// An answer whose content is unreadable (a page without the wallet object, a body that is
// not the JSON it should be, a value outside its range).
class InvalidAnswer : public SteamError {
 public:
  using SteamError::SteamError;
};

// No HTTP answer arrived. Only a request that was never sent is known not to have happened.
class NetworkError : public SteamError {
 public:
  using SteamError::SteamError;
};

// A secret (shared or identity) that the guard cannot use, or an unreadable maFile.
class GuardError : public SteamError {
 public:
  using SteamError::SteamError;
};

}  // namespace corvane::community
