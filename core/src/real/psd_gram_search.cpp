// The PSD Gram search driver: the Gram basis (homogeneity and half-Newton
// reductions), the exact coefficient-matching family, and the three search
// stages in order.
#include <limits>
#include <algorithm>
#include <map>
#include <set>

#include "real/exact_simplex.hpp"
#include "real/gram_lp.hpp"
#include "real/psd_gram_search.hpp"

namespace veltrane {
namespace {

// Writes p as zᵀ·Q·z by reducing the monomials z, turning the matching of coefficients into a
// linear system over the entries of Q, and searching its exact solution family. Size limits are
// tested before each costly step: the polytope filter, the n² products and the dense matrix. The
// numeric candidates of the first search feed facial reduction, and symmetry reduction comes last.
// Steps that shrink the basis or refuse the search for size leave a line in the log, except the
// homogeneity cut.
constexpr std::uint64_t kPgsNewtonWork = 400000;
constexpr std::uint64_t kPgsProductWork = 200000;

std::uint64_t pgs_degree(const Exponents& e) {
  std::uint64_t d = 0;
  for (std::uint32_t v : e) d += v;
  return d;
}

Exponents pgs_sum(const Exponents& a, const Exponents& b) {
  Exponents s(a.size());
  for (std::size_t v = 0; v < a.size(); ++v) s[v] = a[v] + b[v];
  return s;
}

// C(nvars + d, nvars), the number of monomials of degree ≤ d, saturating.
std::uint64_t pgs_monomial_count(std::size_t nvars, std::uint64_t d) {
  // The cap leaves room for the caller to add term counts and the ceiling without wrapping 64
  // bits.
  constexpr unsigned long kSaturated = 1UL << 60;
  BigInt c = 1;
  for (std::uint64_t i = 1; i <= nvars; ++i) {
    // Each division is exact, since after step i the value is C(d + i, i): for two variables and d
    // = 4 it goes 1, 5, 15. The value never decreases, so stopping at the cap is final.
    c = c * BigInt(static_cast<unsigned long>(d + i)) / BigInt(static_cast<unsigned long>(i));
    if (c > kSaturated) return kSaturated;
  }
  return c.get_ui();
}

}  // namespace

bool in_convex_hull(const std::vector<Exponents>& points, const Exponents& t) {
  const std::size_t s = points.size();
  LinearProgram lp = LinearProgram::with_vars(s);
  for (std::size_t v = 0; v < t.size(); ++v) {
    LpConstraint row;
    row.coefficients.reserve(s);
    for (const Exponents& pt : points) row.coefficients.emplace_back(static_cast<unsigned long>(pt[v]));
    row.relation = LpRelation::Equal;
    row.rhs = BigRat(static_cast<unsigned long>(t[v]));
    lp.constraints.push_back(std::move(row));
  }
  LpConstraint total;
  total.coefficients.assign(s, BigRat(1));
  total.relation = LpRelation::Equal;
  total.rhs = BigRat(1);
  lp.constraints.push_back(std::move(total));
  // An inconclusive outcome counts as inside. Keeping a needless monomial only enlarges the basis,
  // while dropping a needed one could lose a certificate.
  return exact_simplex(lp).kind != LpOutcome::Kind::Infeasible;
}

std::vector<Exponents> half_newton_filter(const std::vector<Exponents>& candidates,
                                          const std::vector<Exponents>& support,
                                          const std::vector<std::uint32_t>& max_exponents) {
  std::vector<Exponents> kept;
  for (const Exponents& m : candidates) {
    bool box = true;
    for (std::size_t v = 0; v < m.size() && box; ++v) {
      // A cheap bounding-box test before the linear program. The 64-bit product also ensures that
      // the 32-bit doubling below cannot wrap. With support x⁴ and y², the candidate xy passes the
      // box, but (2, 2) lies off the segment from (4, 0) to (0, 2) and is dropped.
      box = v < max_exponents.size() && 2ULL * m[v] <= max_exponents[v];
    }
    if (!box) continue;
    Exponents twice(m.size());
    for (std::size_t v = 0; v < m.size(); ++v) twice[v] = 2 * m[v];
    if (in_convex_hull(support, twice)) kept.push_back(m);
  }
  return kept;
}

std::pair<std::vector<Exponents>, std::size_t> gram_basis(const SparseRatPoly& p, std::uint32_t h) {
  std::vector<Exponents> candidates = monomial_basis(p.nvars, h);
  const auto [homogeneous, degree] = p.homogeneous_degree();
  // For a form of degree 2h, only monomials of degree exactly h are needed: x⁴ + y⁴ with h = 2
  // keeps x², xy and y² out of six. The count c is taken after this cut.
  if (homogeneous && static_cast<std::uint64_t>(degree) == 2ULL * h) {
    std::vector<Exponents> top;
    for (Exponents& e : candidates) {
      if (pgs_degree(e) == h) top.push_back(std::move(e));
    }
    candidates = std::move(top);
  }
  const std::size_t c = candidates.size();
  std::uint64_t work = 0;
  // When filtering would cost too much, the unfiltered candidates are returned with their own
  // count, so the caller logs no reduction.
  if (c == 0 || p.terms.empty() || __builtin_mul_overflow(static_cast<std::uint64_t>(c), p.terms.size(), &work) ||
      work > kPgsNewtonWork) {
    return {std::move(candidates), c};
  }
  std::vector<std::uint32_t> max_exponents(p.nvars, 0);
  std::vector<Exponents> support;
  for (const auto& [e, coeff] : p.terms) {
    support.push_back(e);
    for (std::size_t v = 0; v < p.nvars && v < e.size(); ++v) max_exponents[v] = std::max(max_exponents[v], e[v]);
  }
  return {half_newton_filter(candidates, support, max_exponents), c};
}

std::optional<std::vector<WeightedSquare>> psd_gram_search(const SparseRatPoly& p, std::uint32_t h,
                                                           std::vector<std::string>& log) {
  auto [basis, c] = gram_basis(p, h);
  const std::size_t n = basis.size();
  if (n < c) {
    log.push_back("half-Newton-polytope reduction: " + std::to_string(c) + " → " + std::to_string(n) +
                  " monomials in the Gram basis");
  }
  if (n == 0) {
    if (p.is_zero()) return std::vector<WeightedSquare>{};
    return std::nullopt;
  }
  // Every product has degree ≤ 2h, so |M| is at most the number of such
  // monomials plus the terms of p above that degree. A basis too large to
  // form its n² products cheaply, whose unknowns exceed that bound by more
  // than the ceiling, is refused with the bound (a true "at least") before
  // they are formed.
  const std::uint64_t unknowns_wide = static_cast<std::uint64_t>(n) * (n + 1) / 2;
  if (unknowns_wide > kPgsProductWork) {
    std::uint64_t reachable = pgs_monomial_count(p.nvars, 2ULL * h);
    for (const auto& [e, coeff] : p.terms) reachable += pgs_degree(e) > 2ULL * h ? 1 : 0;
    if (unknowns_wide > reachable + kGramSearchCeiling) {
      log.push_back(gram_not_searched_line(n, true, static_cast<std::size_t>(unknowns_wide - reachable)));
      return std::nullopt;
    }
  }
  std::set<Exponents> monomials;
  for (const auto& [e, coeff] : p.terms) monomials.insert(e);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j) monomials.insert(pgs_sum(basis[i], basis[j]));
  }
  const std::size_t unknowns = n * (n + 1) / 2;
  // The rank is at most the number of rows, so this is a lower bound on the free parameters. The
  // basis 1, x, x² has 6 unknowns and 5 product monomials, leaving at least 1.
  const std::size_t estimate = unknowns > monomials.size() ? unknowns - monomials.size() : 0;
  if (estimate > kGramSearchCeiling) {
    log.push_back(gram_not_searched_line(n, true, estimate));
    return std::nullopt;
  }
  std::map<Exponents, std::size_t> row_of;
  for (const Exponents& e : monomials) row_of.emplace(e, row_of.size());
  RatMatrix rows(monomials.size(), RatVector(unknowns, BigRat(0)));
  RatVector rhs(monomials.size(), BigRat(0));
  for (const auto& [e, coeff] : p.terms) rhs[row_of.at(e)] = coeff;
  std::size_t u = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // An off-diagonal entry stands for both Qᵢⱼ and Qⱼᵢ, hence the 2: with basis 1, x, the term 2x
    // gives 2·Q₀₁ = 2. The column order must stay the row-by-row upper triangle that
    // unpack_symmetric reads.
    for (std::size_t j = i; j < n; ++j, ++u) rows[row_of.at(pgs_sum(basis[i], basis[j]))][u] = i == j ? 1 : 2;
  }
  std::optional<AffineSolution> sol = solve_affine_exact(rows, rhs);
  // A term of p that no product reaches leaves a zero row with a non-zero right side, so the
  // search ends here.
  if (!sol) return std::nullopt;
  AffineGramFamily family{unpack_symmetric(n, sol->particular), {}, p.nvars, basis, p};
  for (const RatVector& v : sol->basis) family.directions.push_back(unpack_symmetric(n, v));
  GramFamilySearch first = affine_gram_family_search(family, log);
  if (first.squares) return first.squares;
  // Without numeric candidates there is nothing to guess a kernel from, and symmetry reduction is
  // not tried either.
  if (first.matrices.empty()) return std::nullopt;
  if (std::optional<std::vector<WeightedSquare>> facial = facial_reduction_search(family, first.matrices, log)) {
    return facial;
  }
  return symmetry_reduction_search(family, log);
}

}  // namespace veltrane
