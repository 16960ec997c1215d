#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>

namespace corvane::utils {

// A credential. Formatting it prints "***"; only reveal() hands out the value,
// so a key can't slip into a log line or an error text by accident.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}
  const std::string& reveal() const { return value_; }
  bool empty() const { return value_.empty(); }
  bool operator==(const Secret&) const = default;

 private:
  std::string value_;
};

}  // namespace corvane::utils

template <>
struct fmt::formatter<corvane::utils::Secret> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(const corvane::utils::Secret&, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format("***", ctx);
  }
};
