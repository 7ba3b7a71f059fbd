#pragma once
// The two positivity entries. sos_decompose proves p ≥ 0 everywhere by an
// exact sum of squares p = Σ w·q² (or σ·p = Σ w·q² with σ = (Σxᵢ²)ᴺ);
// prove_nonneg proves p ≥ 0 where every gᵢ ≥ 0 by a non-negative
// combination of constraint products (without constraints it is
// sos_decompose). Both search cheap shapes first and escalate: a constant, a
// negative value on a small grid (a counterexample), the diagonally dominant
// LP, the full PSD Gram search, the multiplier search. A certificate is
// returned only after exact verification; a search that finds nothing says
// "undecided, not a refutation" with the trace of what ran and what was
// skipped. Both empty the budget-stop slot (sos_budget.hpp) on entry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "real/positivity_certificate.hpp"
#include "real/real_errors.hpp"

namespace veltrane {

struct SosOptions {
  std::optional<std::uint32_t> basis_degree;  // absent: half the total degree
  std::uint32_t level = 2;                    // the most factors in one constraint product
};

Result<PositivityCertificate, SosError> sos_decompose(ExprId target, const std::vector<ExprId>& variables,
                                                      const ExprPool& pool, const SosOptions& options);
Result<PositivityCertificate, SosError> prove_nonneg(ExprId target, const std::vector<ExprId>& constraints,
                                                     const std::vector<ExprId>& variables, const ExprPool& pool,
                                                     const SosOptions& options);

struct MultiplierCertificate {
  std::vector<WeightedSquare> squares;  // of σ·p
  SparseRatPoly sigma;
  std::uint32_t degree = 0;
};
// σ = (Σxᵢ²)ᴺ for N = 1 … 4, stopping at a reduced basis above 90
// monomials or a budget stop (recorded in the slot).
std::optional<MultiplierCertificate> sos_multiplier_search(const SparseRatPoly& p, std::size_t nvars,
                                                           const SosOptions& options, std::vector<std::string>& trace);

// The first grid point (0, 1, −1, 1/2, −1/2, 2, −2, 3, −3 per coordinate, the
// first variable fastest; fewer values from three variables on, none above
// 20000 points) where every constraint is ≥ 0 and p < 0.
std::optional<std::vector<BigRat>> find_counterexample(const SparseRatPoly& p,
                                                       const std::vector<SparseRatPoly>& constraints,
                                                       std::size_t nvars);
// Every multiset of at most `level` indices below m, by size then
// lexicographically.
std::vector<std::vector<std::size_t>> constraint_products(std::size_t m, std::uint32_t level);
// "x = 1/2, y = -1".
std::string format_point(const std::vector<std::string>& names, const std::vector<BigRat>& point);
// The certificate when verify_certificate passes, else VerificationFailed
// with its text.
Result<PositivityCertificate, SosError> finish_certificate(PositivityCertificate certificate);

}  // namespace veltrane
