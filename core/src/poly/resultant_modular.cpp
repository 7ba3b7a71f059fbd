// Resultants of polynomials in one or two variables by modular methods:
// FLINT's univariate resultant over ℤ, and for two variables evaluation of
// the other variable at points modulo word primes, univariate resultants
// there, interpolation and Chinese remaindering up to a proven bound.
//
// For p, q in ℤ[x][y] of degrees dp, dq ≥ 1 in y, Res_y(p, q) evaluated at
// x = a modulo a prime equals the resultant of p(a, y) and q(a, y) whenever
// neither leading coefficient in y vanishes there, since the Sylvester
// matrix then specialises with its shape unchanged. Its degree in x is at
// most min(dq·deg_x p + dp·deg_x q, deg p · deg q), and each coefficient is
// at most the product over the Sylvester rows of the 2-norm of the rows'
// coefficient 1-norms (Hadamard's bound on the unit circle), so the points
// and primes needed are known beforehand.
#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <utility>

#include "budget/budget.hpp"
#include "flint/flint_nmod.hpp"
#include "poly/resultant.hpp"

namespace veltrane {
namespace {

// Column `elim` of the terms as coefficient polynomials in the other
// variable: out[j] is the coefficient of y^j.
std::vector<FlintPoly> resultant_dense_columns(const MultiTerms& t, std::size_t elim, std::size_t other) {
  std::uint32_t top = 0;
  for (const auto& [v, c] : t) top = std::max(top, elim < v.size() ? v[elim] : 0u);
  std::vector<FlintPoly> out(top + 1);
  Fmpz f;
  for (const auto& [v, c] : t) {
    const std::uint32_t j = elim < v.size() ? v[elim] : 0u;
    const std::uint32_t i = other < v.size() ? v[other] : 0u;
    f = integer_to_fmpz(c);
    fmpz_poly_set_coeff_fmpz(out[j].get(), static_cast<slong>(i), f.get());
  }
  return out;
}

// ceil(log2) of the 2-norm of the 1-norms of the columns: the bound on the
// values of one Sylvester row on the unit circle.
slong resultant_row_bits(const std::vector<FlintPoly>& cols) {
  Fmpz sum, norm, sq;
  for (const FlintPoly& c : cols) {
    fmpz_zero(norm.get());
    for (slong i = 0; i < c.length(); ++i) {
      fmpz_abs(sq.get(), c.get()->coeffs + i);
      fmpz_add(norm.get(), norm.get(), sq.get());
    }
    fmpz_mul(sq.get(), norm.get(), norm.get());
    fmpz_add(sum.get(), sum.get(), sq.get());
  }
  return static_cast<slong>((fmpz_bits(sum.get()) + 1) / 2);
}

slong resultant_max_degree(const std::vector<FlintPoly>& cols) {
  slong d = 0;
  for (const FlintPoly& c : cols) d = std::max(d, c.degree());
  return d;
}

// The total degree of the terms.
std::uint64_t resultant_total_degree(const MultiTerms& t) {
  std::uint64_t d = 0;
  for (const auto& [v, c] : t) {
    std::uint64_t s = 0;
    for (std::uint32_t e : v) s += e;
    d = std::max(d, s);
  }
  return d;
}

// The most points, and with them the largest dense degree, this route takes.
constexpr slong kResultantModularPoints = slong{1} << 20;
// The budget is polled once per 256 points (a mask on the point index),
// and between evaluations of a column at this many points.
constexpr std::uint64_t kPointsPerPoll = 255;
constexpr slong kPointsPerEvaluation = slong{1} << 14;

}  // namespace

std::optional<FlintPoly> resultant_univariate_fmpz(const FlintPoly& p, const FlintPoly& q) {
  if (p.degree() < 1 || q.degree() < 1) return std::nullopt;
  Fmpz r;
  fmpz_poly_resultant(r.get(), p.get(), q.get());
  FlintPoly out;
  fmpz_poly_set_fmpz(out.get(), r.get());
  return out;
}

std::optional<FlintPoly> resultant_bivariate_modular(const MultiTerms& p, const MultiTerms& q, std::size_t elim,
                                                     std::optional<BudgetExceeded>* stop) {
  auto stopped = [&](const BudgetExceeded& e) -> std::optional<FlintPoly> {
    if (stop != nullptr) *stop = e;
    return std::nullopt;
  };
  const std::size_t other = 1 - elim;
  const std::vector<FlintPoly> pc = resultant_dense_columns(p, elim, other);
  const std::vector<FlintPoly> qc = resultant_dense_columns(q, elim, other);
  const slong dp = static_cast<slong>(pc.size()) - 1;
  const slong dq = static_cast<slong>(qc.size()) - 1;
  if (dp < 1 || dq < 1) return std::nullopt;

  const std::uint64_t weighted =
      static_cast<std::uint64_t>(dq * resultant_max_degree(pc) + dp * resultant_max_degree(qc));
  const std::uint64_t bezout = resultant_total_degree(p) * resultant_total_degree(q);
  const std::uint64_t degree_bound = std::min(weighted, bezout);
  if (degree_bound + 1 > static_cast<std::uint64_t>(kResultantModularPoints)) return std::nullopt;
  const slong npoints = static_cast<slong>(degree_bound) + 1;
  // |coefficient| < 2^bits, and the primes' product must pass 2^(bits + 1).
  const slong bits = dq * resultant_row_bits(pc) + dp * resultant_row_bits(qc) + 1;

  // The values of the non-zero columns at every point, the points, the
  // images and the result, charged before any is allocated.
  std::size_t nonzero = 0;
  for (const std::vector<FlintPoly>* cols : {&pc, &qc}) {
    for (const FlintPoly& c : *cols) nonzero += c.length() != 0 ? 1 : 0;
  }
  const double words = double(nonzero + 3) * double(npoints);
  if (std::optional<BudgetExceeded> e = charge_exact_bytes(
          static_cast<std::uint64_t>(words * sizeof(mp_limb_t) + double(npoints) * double(bits) / 8))) {
    return stopped(*e);
  }

  FlintPoly acc;
  Fmpz modulus;
  fmpz_one(modulus.get());
  mp_limb_t prime = UWORD(1) << 62;
  std::vector<mp_limb_t> xs(static_cast<std::size_t>(npoints));
  std::vector<mp_limb_t> ys(static_cast<std::size_t>(npoints));
  // Values of the zero columns are not stored: they are zero at every point.
  std::vector<std::vector<mp_limb_t>> pv(pc.size()), qv(qc.size());
  while (fmpz_bits(modulus.get()) <= static_cast<flint_bitcnt_t>(bits)) {
    if (std::optional<BudgetExceeded> e = poll_budget()) return stopped(*e);
    prime = n_nextprime(prime, 1);
    std::vector<FlintNmodPoly> pm, qm;
    pm.reserve(pc.size());
    qm.reserve(qc.size());
    for (const FlintPoly& c : pc) {
      pm.emplace_back(prime);
      fmpz_poly_get_nmod_poly(pm.back().get(), c.get());
    }
    for (const FlintPoly& c : qc) {
      qm.emplace_back(prime);
      fmpz_poly_get_nmod_poly(qm.back().get(), c.get());
    }
    // A prime dividing a leading coefficient entirely has no good point.
    if (nmod_poly_is_zero(pm.back().get()) || nmod_poly_is_zero(qm.back().get())) continue;
    slong found = 0;
    for (mp_limb_t a = 0; found < npoints && a < prime; ++a) {
      if ((a & kPointsPerPoll) == 0) {
        if (std::optional<BudgetExceeded> e = poll_budget()) return stopped(*e);
      }
      if (nmod_poly_evaluate_nmod(pm.back().get(), a) == 0 || nmod_poly_evaluate_nmod(qm.back().get(), a) == 0) {
        continue;
      }
      xs[static_cast<std::size_t>(found++)] = a;
    }
    if (found < npoints) continue;
    for (auto [m, v] : {std::pair{&pm, &pv}, std::pair{&qm, &qv}}) {
      for (std::size_t j = 0; j < m->size(); ++j) {
        if (nmod_poly_is_zero((*m)[j].get())) {
          (*v)[j].clear();
          continue;
        }
        (*v)[j].resize(static_cast<std::size_t>(npoints));
        for (slong start = 0; start < npoints; start += kPointsPerEvaluation) {
          const slong count = std::min(kPointsPerEvaluation, npoints - start);
          nmod_poly_evaluate_nmod_vec((*v)[j].data() + start, (*m)[j].get(), xs.data() + start, count);
          if (std::optional<BudgetExceeded> e = poll_budget()) return stopped(*e);
        }
      }
    }
    FlintNmodPoly py(prime), qy(prime), image(prime);
    for (slong k = 0; k < npoints; ++k) {
      if ((k & kPointsPerPoll) == 0) {
        if (std::optional<BudgetExceeded> e = poll_budget()) return stopped(*e);
      }
      const auto kk = static_cast<std::size_t>(k);
      nmod_poly_zero(py.get());
      nmod_poly_zero(qy.get());
      for (std::size_t j = 0; j < pv.size(); ++j) {
        if (!pv[j].empty()) nmod_poly_set_coeff_ui(py.get(), static_cast<slong>(j), pv[j][kk]);
      }
      for (std::size_t j = 0; j < qv.size(); ++j) {
        if (!qv[j].empty()) nmod_poly_set_coeff_ui(qy.get(), static_cast<slong>(j), qv[j][kk]);
      }
      ys[kk] = nmod_poly_resultant(py.get(), qy.get());
    }
    nmod_poly_interpolate_nmod_vec_fast(image.get(), xs.data(), ys.data(), npoints);
    fmpz_poly_CRT_ui(acc.get(), acc.get(), modulus.get(), image.get(), 1);
    fmpz_mul_ui(modulus.get(), modulus.get(), prime);
  }
  return acc;
}

}  // namespace veltrane
