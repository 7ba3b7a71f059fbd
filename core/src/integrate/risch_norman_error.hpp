#pragma once
// The answer of the Risch–Norman ("parallel Risch") integrator: a candidate
// antiderivative that passed the derivative gate, or the reason the attempt
// declined. A decline is never a statement about the integrand: the route
// cannot prove that no elementary antiderivative exists.
//
// RischNormanError has display texts only; it never becomes a Python
// exception (the bindings show its text as the reason of a declined
// result, the integration driver drops it and tries its next stage), except
// Stopped, which the bindings raise as the budget's own failure.

#include <cstdint>
#include <string>
#include <string_view>

#include "budget/budget.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The deepest integrand the route accepts.
inline constexpr std::uint32_t kRischNormanMaxDepth = 256;

struct RischNormanError {
  enum class Kind : std::uint8_t {
    OutsideRing = 0,                // text: what the ring cannot represent
    NotCertifiablyIndependent = 1,  // text: which independence failed
    AnsatzDidNotClose = 2,
    SolverGaveUp = 3,
    SizeCap = 4,  // text: the label of the exceeded quantity
    RingArithmetic = 5,
    GateFailed = 6,
    Stopped = 7,  // the cancellation flag or the budget cut the attempt short
  };
  Kind kind = Kind::RingArithmetic;
  std::string text;
  BudgetExceeded budget{};  // Stopped

  static RischNormanError outside_ring(std::string what) { return {Kind::OutsideRing, std::move(what)}; }
  static RischNormanError not_independent(std::string_view why) {
    return {Kind::NotCertifiablyIndependent, std::string(why)};
  }
  static RischNormanError ansatz_did_not_close() { return {Kind::AnsatzDidNotClose, {}}; }
  static RischNormanError solver_gave_up() { return {Kind::SolverGaveUp, {}}; }
  static RischNormanError size_cap(std::string_view label) { return {Kind::SizeCap, std::string(label)}; }
  static RischNormanError ring_arithmetic() { return {Kind::RingArithmetic, {}}; }
  static RischNormanError gate_failed() { return {Kind::GateFailed, {}}; }
  static RischNormanError stopped(const BudgetExceeded& b) { return {Kind::Stopped, {}, b}; }

  bool operator==(const RischNormanError&) const = default;
  std::string display() const;
};

// Exact: F' equals the integrand as a ring element, or simplify(F' - f) is
// 0. Numeric: only the numeric comparison of check_antiderivative passed.
enum class RischNormanVerification : std::uint8_t { Exact = 0, Numeric = 1 };

struct RischNormanSolution {
  ExprId antiderivative = 0;  // simplified
  RischNormanVerification verification = RischNormanVerification::Exact;
  bool operator==(const RischNormanSolution&) const = default;
};

// "exact" or "numeric".
std::string_view risch_norman_verification_text(RischNormanVerification v);

}  // namespace veltrane
