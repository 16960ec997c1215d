#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

// How a request that changes outside state (a marketplace, Steam) ended, as opposed to a
// plain read; a leaf, so every layer that acts on those requests can name it.
namespace corvane::utils {

// How a request ended. A request that changes marketplace state (buy, list,
// re-price, withdraw) can end in all four; a read ends Done, Refused or Failed.
enum class Verdict {
  Done,     // answered and carried out; for a read, a usable answer
  Refused,  // the marketplace said no: nothing changed
  Failed,   // nothing usable came back, and the request provably changed nothing
  Unknown,  // the answer was lost after the request may have been carried out
};

// One shape for every request routine and every operation that changes marketplace state.
// Deliberately not convertible to bool: "unknown" must never pass for "failed" or "done".
template <class T = std::monostate>
struct Outcome {
  Verdict verdict = Verdict::Failed;
  T value{};           // meaningful only when Done
  std::string reason;  // why it is not Done: short, never an address or a key

  bool done() const { return verdict == Verdict::Done; }
  bool refused() const { return verdict == Verdict::Refused; }
  bool failed() const { return verdict == Verdict::Failed; }
  bool unknown() const { return verdict == Verdict::Unknown; }
  // The value when Done, for readers that need no reason.
  std::optional<T> value_if_done() && {
    if (!done()) return std::nullopt;
    return std::move(value);
  }

  static Outcome ok(T v = {}) { return {Verdict::Done, std::move(v), {}}; }
  static Outcome no(Verdict verdict, std::string reason) {
    return {verdict, T{}, std::move(reason)};
  }
  // The same ending without a value, or with another kind of value.
  template <class U>
  static Outcome like(const Outcome<U>& other) {
    return {other.verdict, T{}, other.reason};
  }
};

inline const char* verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::Done:
      return "done";
    case Verdict::Refused:
      return "refused";
    case Verdict::Failed:
      return "failed";
    case Verdict::Unknown:
      return "unknown";
  }
  return "unknown";
}

}  // namespace corvane::utils
