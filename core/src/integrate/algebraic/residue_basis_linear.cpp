// The ℚ-basis 1, √k₁, …, √kₙ for residue components over rational x₀: the
// residue a + b·y₀ at (x₀, ε·s·√k), with P(x₀) = k·s², has the coordinate a
// on 1 and ε·b·s on √k.
#include "integrate/algebraic/residue_basis_linear.hpp"

#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>

#include "flint/flint.hpp"
#include "flint/integer_factor.hpp"
#include "integrate/algebraic/radical_rewrite.hpp"
#include "integrate/risch/alg_rde.hpp"

namespace veltrane {

namespace {

// The primes below 2²⁰ (π(2²⁰) = 82025): a cofactor left by them has no
// prime factor below 2²⁰.
constexpr ulong kKernelTrialPrimes = 82025;

struct LinearComponentPlace {
  BigRat x0;
  BigRat value;  // P(x₀)
  BigInt kernel;
};

bool linear_component_shape(const AlgebraicResidue& comp) {
  QPoly f = comp.factor;
  qpoly_trim(f);
  return comp.degree == 1 && qpoly_degree(f) == 1;
}

// x₀, P(x₀) and its kernel for a component of linear shape; nothing for a
// branch point, a square value or an unresolved kernel.
std::optional<LinearComponentPlace> linear_component_place(const QPoly& p, const AlgebraicResidue& comp) {
  QPoly f = comp.factor;
  qpoly_trim(f);
  LinearComponentPlace out;
  out.x0 = -f[0] / f[1];
  out.value = qpoly_eval(p, out.x0);
  if (out.value == 0) return std::nullopt;
  std::optional<BigInt> k = squarefree_kernel(out.value);
  if (!k || *k == 1) return std::nullopt;
  out.kernel = std::move(*k);
  return out;
}

}  // namespace

std::optional<BigInt> squarefree_kernel(const BigRat& q0) {
  BigRat q = q0;
  q.canonicalize();
  if (q == 0) return BigInt(0);
  // q = n / w² with n = u·w has the kernel of n.
  const BigInt n = q.get_num() * q.get_den();
  const Fmpz r = integer_to_fmpz(abs(n));
  FmpzFactorList fac;
  const int complete = fmpz_factor_trial_range(fac.get(), r.get(), 0, kKernelTrialPrimes);
  Fmpz found;
  fmpz_one(found.get());
  Fmpz acc;
  fmpz_one(acc.get());
  Fmpz pe;
  for (slong i = 0; i < fac.get()->num; ++i) {
    fmpz_pow_ui(pe.get(), fac.get()->p + i, fac.get()->exp[i]);
    fmpz_mul(found.get(), found.get(), pe.get());
    if (fac.get()->exp[i] % 2 == 1) fmpz_mul(acc.get(), acc.get(), fac.get()->p + i);
  }
  if (complete == 0) {
    // The factors found are listed without the cofactor.
    Fmpz cofactor;
    fmpz_divexact(cofactor.get(), r.get(), found.get());
    if (fmpz_is_probabprime(cofactor.get())) {
      fmpz_mul(acc.get(), acc.get(), cofactor.get());
    } else if (!fmpz_is_one(cofactor.get()) && !fmpz_is_square(cofactor.get())) {
      return std::nullopt;
    }
  }
  BigInt k = fmpz_to_integer(acc);
  if (n < 0) k = -k;
  return k;
}

std::optional<ResidueBasis> linear_residue_basis(const QPoly& p, const std::vector<ResiduePlace>& entries,
                                                 const std::vector<AlgebraicResidue>& components) {
  for (const AlgebraicResidue& comp : components) {
    if (!linear_component_shape(comp)) return std::nullopt;
  }
  std::vector<LinearComponentPlace> found;
  std::vector<BigInt> kernels;
  found.reserve(components.size());
  for (const AlgebraicResidue& comp : components) {
    std::optional<LinearComponentPlace> c = linear_component_place(p, comp);
    if (!c) return std::nullopt;
    bool seen = false;
    for (const BigInt& k : kernels) seen = seen || k == c->kernel;
    if (!seen) kernels.push_back(c->kernel);
    found.push_back(std::move(*c));
  }
  ResidueBasis out;
  out.dim = kernels.size() + 1;
  const std::size_t dim = kernels.size() + 1;
  for (const ResiduePlace& e : entries) {
    std::vector<BigRat> row(dim, BigRat(0));
    row[0] = e.residue;
    out.entry_coordinates.push_back(std::move(row));
  }
  for (std::size_t j = 0; j < components.size(); ++j) {
    const LinearComponentPlace& c = found[j];
    const std::optional<BigRat> s = exact_rational_sqrt(c.value / BigRat(c.kernel));
    if (!s) return std::nullopt;
    const BigRat a = qpoly_eval(components[j].rational_part, c.x0);
    const BigRat b = qpoly_eval(components[j].radical_part, c.x0);
    std::size_t i = 1;
    while (kernels[i - 1] != c.kernel) ++i;
    for (int eps : {1, -1}) {
      const BigRat ys = BigRat(eps) * *s;
      out.points.push_back(ConjugatePoints{QPoly{BigRat(-c.kernel), BigRat(0), BigRat(1)}, QPoly{c.x0},
                                           QPoly{BigRat(0), ys}, BigInt(0), false});
      std::vector<BigRat> row(dim, BigRat(0));
      row[0] = a;
      row[i] = b * ys;
      out.point_coordinates.push_back(std::move(row));
    }
  }
  return out;
}

TorsionVerdict residue_basis_linear(const QPoly& p, const std::vector<ResiduePlace>& entries,
                                    const std::vector<AlgebraicResidue>& components) {
  const std::optional<ResidueBasis> basis = linear_residue_basis(p, entries, components);
  return basis ? trager_log(p, entries, *basis) : TorsionVerdict::undecided();
}

}  // namespace veltrane
