#pragma once
// The failure of the validated-numerics operations (Taylor models of
// expressions, bounds on boxes). Every variant carries one text: the rule's
// reason, the symbol's name or the request fault.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veltrane {

// E-VALIDATED-001 ... E-VALIDATED-005.
struct ValidatedError {
  enum class Kind : std::uint8_t {
    NoRule = 0,
    UnboundSymbol = 1,
    DomainViolation = 2,
    NotFinite = 3,
    InvalidRequest = 4
  };
  static constexpr std::size_t kKinds = 5;
  Kind kind = Kind::NoRule;
  std::string detail;  // every variant

  bool operator==(const ValidatedError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;

  static ValidatedError no_rule(std::string text) { return {Kind::NoRule, std::move(text)}; }
  static ValidatedError unbound_symbol(std::string name) { return {Kind::UnboundSymbol, std::move(name)}; }
  static ValidatedError domain_violation(std::string text) { return {Kind::DomainViolation, std::move(text)}; }
  static ValidatedError not_finite(std::string label) { return {Kind::NotFinite, std::move(label)}; }
  static ValidatedError invalid_request(std::string text) { return {Kind::InvalidRequest, std::move(text)}; }
};

}  // namespace veltrane
