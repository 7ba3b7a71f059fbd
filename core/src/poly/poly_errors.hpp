#pragma once
// The failures of the polynomial algorithms beyond the conversions
// (ConversionError, uni_poly.hpp): factorisation, resultants, real-root
// isolation, sparse interpolation, sparse gcd and the modular tools.
//
// Each type keeps its variants in the order that fixes its codes, with the
// display text, code and remediation of every variant in one table
// (poly_errors.cpp). The algorithms that return them live in their own
// files of this module.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "poly/uni_poly.hpp"

namespace veltrane {

// E-POLY-008 ... E-POLY-010. A composite modulus of the factorisation
// modulo p shares E-POLY-009 with a modulus below 2.
// A budget stop (a factorisation refused on its predicted duration before
// the library starts it) carries the budget's own text, code and
// remediation.
struct FactorError {
  enum class Kind : std::uint8_t {
    ZeroPolynomial = 0,
    ModulusTooSmall = 1,
    FlintFailure = 2,
    ModulusNotPrime = 3,
    Budget = 4
  };
  static constexpr std::size_t kKinds = 5;
  Kind kind = Kind::ZeroPolynomial;
  BudgetExceeded budget{};  // Budget

  bool operator==(const FactorError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-RES-001, E-RES-003, E-RES-002 (the variable to eliminate is not a
// symbol) and E-RES-004. The library failure's text carries its code, so its
// message names the code twice. TooLarge refuses an elimination whose answer
// would need more coefficient bits than kResultantMaxBits before the library
// starts it: the library call cannot be stopped once it runs. A budget stop
// (the modular route's polls, or a library call refused on its predicted
// duration) carries the budget's own text, code and remediation.
struct ResultantError {
  enum class Kind : std::uint8_t {
    NotAPolynomial = 0,
    FlintFailure = 1,
    VariableNotSymbol = 2,
    TooLarge = 3,
    Budget = 4
  };
  static constexpr std::size_t kKinds = 5;
  static constexpr std::uint64_t kResultantMaxBits = std::uint64_t{1} << 22;
  Kind kind = Kind::NotAPolynomial;
  ConversionError conversion;  // NotAPolynomial
  std::uint64_t bits = 0;      // TooLarge: the estimated coefficient size
  BudgetExceeded budget{};     // Budget

  bool operator==(const ResultantError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-ROOT-001 ... E-ROOT-004; a budget stop carries the budget's own text,
// code and remediation.
struct RealRootError {
  enum class Kind : std::uint8_t { NotPolynomial = 0, ZeroPolynomial = 1, TaskLimit = 2, Budget = 3, NotIsolating = 4 };
  static constexpr std::size_t kKinds = 5;
  Kind kind = Kind::NotPolynomial;
  ConversionError conversion;  // NotPolynomial
  BudgetExceeded budget{};     // Budget

  bool operator==(const RealRootError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-INTERP-001 ... E-INTERP-005. A prime too small for the degree bound
// shares E-INTERP-002 with one too small for the term bound; a budget stop
// carries the budget's own text, code and remediation.
struct SparseInterpError {
  enum class Kind : std::uint8_t {
    InvalidPrime = 0,
    PrimeTooSmall = 1,
    RootsNotFound = 2,
    SingularSystem = 3,
    PrimeTooSmallForDegree = 4,
    BoundTooLarge = 5,
    Budget = 6,
  };
  static constexpr std::size_t kKinds = 7;
  Kind kind = Kind::InvalidPrime;
  std::uint64_t prime = 0;         // InvalidPrime, PrimeTooSmall, PrimeTooSmallForDegree
  std::uint64_t term_bound = 0;    // PrimeTooSmall, BoundTooLarge
  std::uint64_t degree_bound = 0;  // PrimeTooSmallForDegree, BoundTooLarge
  BudgetExceeded budget{};         // Budget

  bool operator==(const SparseInterpError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-MOD-001 ... E-MOD-005.
struct ModularError {
  enum class Kind : std::uint8_t {
    InvalidModulus = 0,
    IncompatibleImages = 1,
    NoImages = 2,
    ReconstructionFailed = 3,
    NoLuckyPrime = 4,
  };
  static constexpr std::size_t kKinds = 5;
  Kind kind = Kind::InvalidModulus;
  std::uint64_t modulus = 0;  // InvalidModulus

  bool operator==(const ModularError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-INTERP-010 ... E-INTERP-012; a budget stop carries the budget's own
// text, code and remediation.
struct SparseGcdError {
  enum class Kind : std::uint8_t { IncompatibleVariables = 0, Interpolation = 1, Crt = 2, Budget = 3 };
  static constexpr std::size_t kKinds = 4;
  Kind kind = Kind::IncompatibleVariables;
  SparseInterpError interpolation;  // Interpolation: the failed step
  ModularError crt;                 // Crt: the failed lifting
  BudgetExceeded budget{};          // Budget

  bool operator==(const SparseGcdError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
