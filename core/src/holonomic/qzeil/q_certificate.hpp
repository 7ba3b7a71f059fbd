#pragma once
// What a q-Zeilberger recurrence says about the sum S(n) = Σ_{k ∈ ℤ} F(n, k):
// the support analysis of the summand (finiteness at every integer k and
// vanishing outside a window in k), the two-valued boundary verdict, exact
// sums from the definition of the q-Pochhammer symbol, the certificate
// record, and the specialisation of a proved recurrence at a primitive d-th
// root of unity through divisibility by Φ_d. Everything is exact.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "holonomic/qzeil/q_affine.hpp"
#include "holonomic/qzeil/q_sum.hpp"
#include "holonomic/qzeil/q_zeilberger.hpp"
#include "kernel/log.hpp"

namespace veltrane::qzeil {

// The largest hi − lo of a window that is evaluated term by term.
inline constexpr std::int64_t kMaxSupportWindowSpan = 4096;
// The largest magnitude of a shifted factor coefficient the analysis reads.
inline constexpr std::int64_t kMaxShiftedFactorCoefficient = 1048576;  // 2^20

// The analysis of F(n + c, k) at one n-shift c.
struct SummandSupport {
  std::string reason;
  std::optional<AffineBound> upper;  // the summand vanishes for k > upper(n)
  std::optional<AffineBound> lower;  // … and for k < lower(n)
  bool upper_established = false;
  bool lower_established = false;
  bool finite = false;
};

struct QSupportVerdict {
  enum class Kind : std::uint8_t { Vanishes = 0, Unknown = 1 };
  Kind kind = Kind::Unknown;
  std::optional<std::pair<std::string, std::string>> window;  // Vanishes: (lo, hi) in n, when affine
  std::string reason;                                         // Unknown

  bool operator==(const QSupportVerdict&) const = default;
};

struct QZeilbergerCertificate {
  std::vector<ExprId> coeff_exprs;  // a_0 first
  std::vector<QFieldPoly> coeffs;
  QzFrac certificate;
  std::uint64_t order = 0;
  ExprId certificate_expr;
  std::uint64_t probes = 0;
  bool order_is_minimal = false;
  QHypergeometricTerm term;
  QSupportVerdict verdict;
  std::int64_t n_min = 0;
  DerivationLog derivation;

  bool implies_sum_recurrence() const { return verdict.kind == QSupportVerdict::Kind::Vanishes; }
  // Never empty.
  std::vector<std::string> side_conditions() const;
};

SummandSupport q_summand_support_checks(const QHypergeometricTerm& term, std::int64_t shift, std::int64_t n_min);
QSupportVerdict q_support_verdict(const QHypergeometricTerm& term, std::uint64_t order, std::int64_t n_min);
// "n + 1", "-n", "2*n - 1/2", "3", ….
std::string affine_in_n_to_string(const BigRat& slope, const BigRat& intercept);
// The integers (lo, hi) at n = n0 outside which the summand was proved to
// vanish; lo > hi is an empty window.
Result<std::pair<std::int64_t, std::int64_t>, QHolonomicError> q_support_window(const QHypergeometricTerm& term,
                                                                                std::int64_t n0, std::int64_t n_min);
// S(n0) over the window, its monomial power of q kept aside (q_sum.hpp). A
// budget stop is stored in q_last_budget_exceeded.
Result<QShiftedElem, QHolonomicError> q_sum_term_shifted(const QHypergeometricTerm& term, std::int64_t n0,
                                                         std::int64_t n_min);
// The same expanded into ℚ(q), refused when that power passes 2^20.
Result<QFieldElem, QHolonomicError> q_sum_term(const QHypergeometricTerm& term, std::int64_t n0, std::int64_t n_min);

// Parse, search, verdict (re-checked by exact sums at n_min, …, n_min + 3)
// and record. A budget stop is stored in q_last_budget_exceeded.
Result<QZeilbergerCertificate, QHolonomicError> q_zeilberger_certificate(ExprId term, ExprId q, ExprId n, ExprId k,
                                                                         ExprPool& pool,
                                                                         const QZeilbergerOptions& options);

// --- specialisation at a primitive d-th root of unity ---------------------------------

struct QRootOfUnitySpecialization {
  enum class Status : std::uint8_t { Specializes = 0, Obstructed = 1, Unknown = 2 };
  std::optional<std::pair<std::int64_t, std::int64_t>> window;
  Status status = Status::Unknown;
  std::string reason;
  RatUniPoly modulus;
  std::vector<RatUniPoly> sums;                         // S_ζ(n + i), residues
  std::vector<std::optional<std::int64_t>> valuations;  // v(S(n + i)); none for a zero sum
  std::vector<RatUniPoly> coefficients;                 // a_i(ζ^n), residues
  std::vector<std::int64_t> effective_support;
  std::int64_t n = 0;
  std::uint64_t nonzero_terms = 0;  // window terms non-zero in ℚ(q)
  std::uint32_t d = 1;
  bool is_termwise_regular = false;

  bool specializes() const { return status == Status::Specializes; }
  bool is_vacuous() const;
  bool leading_coefficient_survives() const;
  bool support_shrinks() const { return effective_support.size() < nonzero_terms; }
};

// The number of times Φ divides P exactly and the cofactor; none for P = 0.
std::optional<std::pair<std::int64_t, RatUniPoly>> cyclotomic_divide_out(const RatUniPoly& p, const RatUniPoly& phi);
std::optional<std::int64_t> cyclotomic_valuation(const QFieldElem& x, const RatUniPoly& phi);
// The residue mod Φ of degree < deg Φ; none at a pole.
std::optional<RatUniPoly> reduce_mod_cyclotomic(const QFieldElem& x, const RatUniPoly& phi);

Result<QRootOfUnitySpecialization, QHolonomicError> q_specialize_at_root_of_unity(const QZeilbergerCertificate& cert,
                                                                                  std::uint32_t d, std::int64_t n);
std::vector<std::string> q_root_of_unity_side_conditions(const QRootOfUnitySpecialization& s);

}  // namespace veltrane::qzeil
