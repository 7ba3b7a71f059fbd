#pragma once
// The Risch–Norman ansatz over an exp/log ring R, for an integrand g = G/Q:
//
//   F = (Σₘ cₘ·m) / Q + Σⱼ dⱼ·log pⱼ
//
// m over a box of monomials in the generators (the degree of each generator
// in G and Q, plus one), pⱼ over the irreducible factors of Q, x and the
// logarithm generators. D(F) = g, with the derivation of R, cleared of
// denominators and compared monomial by monomial, is one sparse linear
// system over ℚ in the cₘ and dⱼ; a solution assembles to F.
//
//   ansatz_basis → ansatz_columns → common_denominator →
//   build_linear_system → solve_ansatz_system → assemble_antiderivative
//
// risch_norman_ansatz runs the whole stage. Each ceiling (box, size,
// common-denominator terms, rows, and the solver's cells) is a SizeCap or
// SolverGaveUp; an inconsistent system is AnsatzDidNotClose. None of these
// says anything about the integrand. The common-denominator loop polls the
// cancellation flag and the budget once per lcm; a stop there is the
// "common denominator" SizeCap.

#include <cstddef>
#include <utility>
#include <vector>

#include "integrate/risch_norman_ring.hpp"
#include "integrate/risch_norman_solve.hpp"

namespace veltrane {

inline constexpr std::size_t kMaxAnsatzBox = 240;
inline constexpr std::size_t kMaxAnsatzSize = 240;
inline constexpr std::size_t kMaxDenominatorTerms = 2000;
inline constexpr std::size_t kMaxSystemRows = 6000;

struct AnsatzBasis {
  std::vector<ExpVec> monomials;          // lexicographic, the monomial 1 first
  std::vector<MultiPoly> log_candidates;  // non-constant, no two equal up to sign
};

struct AnsatzColumn {
  enum class Kind : std::uint8_t { Monomial = 0, Log = 1 };
  Kind kind = Kind::Monomial;
  MultiPoly numerator;
  ExpVec monomial;        // Monomial: m; the denominator is the shared S = Q²·Dc
  MultiPoly candidate;    // Log: p
  MultiPoly denominator;  // Log: Dc·p
};

RnResult<AnsatzBasis> ansatz_basis(const ExpLogRing& ring, const MultiPoly& g_numer, const MultiPoly& q);
// Appends p unless it is constant or equal (or opposite) to a listed one.
void push_log_candidate(std::vector<MultiPoly>& candidates, MultiPoly p);

struct AnsatzColumns {
  std::vector<AnsatzColumn> columns;  // monomials first, then logarithms
  MultiPoly shared_denominator;       // S
};
RnResult<AnsatzColumns> ansatz_columns(const MultiPoly& q, const ExpLogRing& ring, const AnsatzBasis& basis);

struct ScaledAnsatz {
  std::vector<MultiPoly> column_numerators;  // over the common denominator
  MultiPoly integrand_numerator;
};
RnResult<ScaledAnsatz> common_denominator(const MultiPoly& s, const std::vector<AnsatzColumn>& columns,
                                          const RingElement& g);

RnResult<AnsatzSystem> build_linear_system(const ScaledAnsatz& scaled);

// The products pⱼ·m for j in [start, end), in order (none when end <= start).
RnResult<std::vector<MultiPoly>> multiply_each_by(const std::vector<MultiPoly>& polys, std::size_t start,
                                                  std::size_t end, const MultiPoly& m);

// F from the solved unknowns, simplified.
RnResult<ExprId> assemble_antiderivative(const ExpLogRing& ring, const std::vector<AnsatzColumn>& columns,
                                         const std::vector<BigRat>& values, const MultiPoly& q, ExprPool& pool);
// e for c = 1, else c·e with c an Integer or Rational node.
ExprId coefficient_times(const BigRat& c, ExprId e, ExprPool& pool);

// The whole stage for a non-zero g.
RnResult<ExprId> risch_norman_ansatz(const ExpLogRing& ring, const RingElement& g, ExprPool& pool);

}  // namespace veltrane
