// The rows of a matrix of rational functions as integer polynomials: every
// entry read as a reduced fraction over the given symbols, row i multiplied
// by the least common multiple L_i of its denominators (built by gcds), so
// that det M = det M' / Π L_i.
//
// One procedure serves two rings: FLINT's multivariate polynomials over the
// symbols, and, for a matrix in one symbol, its dense univariate ones. Both
// gcds have a positive leading coefficient, so the two give the same
// multipliers and the same rows.
#include <flint/fmpz_poly.h>

#include "base/panic.hpp"
#include "matrix/det_elimination.hpp"
#include "poly/cancel.hpp"
#include "poly/rational_function.hpp"

namespace veltrane {
namespace {

struct MultivariateRing {
  using Poly = FlintMPoly;
  const FlintMPolyCtx& ctx;

  Poly zero() const { return FlintMPoly(ctx); }
  void set_one(Poly& p) const { fmpz_mpoly_one(p.get(), ctx.get()); }
  bool is_one(const Poly& p) const { return fmpz_mpoly_is_one(p.get(), ctx.get()) != 0; }
  void set_constant(Poly& p, const BigInt& v) const {
    Fmpz c;
    fmpz_set_mpz(c.get(), v.get_mpz_t());
    fmpz_mpoly_set_fmpz(p.get(), c.get(), ctx.get());
  }
  std::optional<Poly> from(const MultiPoly& p) const { return multipoly_to_flint(p, ctx); }
  bool gcd(Poly& g, const Poly& a, const Poly& b) const {
    return fmpz_mpoly_gcd(g.get(), a.get(), b.get(), ctx.get()) != 0;
  }
  std::optional<Poly> divides(const Poly& a, const Poly& b) const { return flint_mpoly_divides(a, b); }
  void mul(Poly& a, const Poly& b) const { fmpz_mpoly_mul(a.get(), a.get(), b.get(), ctx.get()); }
};

struct UnivariateRing {
  using Poly = FlintPoly;

  Poly zero() const { return FlintPoly(); }
  void set_one(Poly& p) const { fmpz_poly_one(p.get()); }
  bool is_one(const Poly& p) const { return fmpz_poly_is_one(p.get()) != 0; }
  void set_constant(Poly& p, const BigInt& v) const {
    Fmpz c;
    fmpz_set_mpz(c.get(), v.get_mpz_t());
    fmpz_poly_set_fmpz(p.get(), c.get());
  }
  // Nothing past the dense-polynomial degree ceiling.
  std::optional<Poly> from(const MultiPoly& p) const { return multipoly_to_fmpz_poly(p); }
  bool gcd(Poly& g, const Poly& a, const Poly& b) const {
    fmpz_poly_gcd(g.get(), a.get(), b.get());
    return true;
  }
  std::optional<Poly> divides(const Poly& a, const Poly& b) const {
    FlintPoly q;
    if (fmpz_poly_divides(q.get(), a.get(), b.get()) == 0) return std::nullopt;
    return q;
  }
  void mul(Poly& a, const Poly& b) const { fmpz_poly_mul(a.get(), a.get(), b.get()); }
};

// An Integer or Rational entry, the common one of mostly numeric matrices,
// read straight from its node; false for any other. The denominator is left
// empty for 1.
template <class Ring>
bool constant_entry(const Ring& ring, const ExprNode& node, typename Ring::Poly& numer,
                    std::optional<typename Ring::Poly>& denom) {
  if (const auto* i = std::get_if<node::Integer>(&node)) {
    ring.set_constant(numer, i->value);
    return true;
  }
  if (const auto* q = std::get_if<node::Rational>(&node)) {
    ring.set_constant(numer, q->value.get_num());
    denom.emplace(ring.zero());
    ring.set_constant(*denom, q->value.get_den());
    return true;
  }
  return false;
}

template <class Ring>
std::optional<Result<ClearedRowsOf<typename Ring::Poly>, BudgetExceeded>> clear_rows(const Ring& ring, const Matrix& m,
                                                                                     const std::vector<ExprId>& gens,
                                                                                     const ExprPool& pool) {
  using Poly = typename Ring::Poly;
  using R = Result<ClearedRowsOf<Poly>, BudgetExceeded>;
  const std::size_t n = m.rows;
  ClearedRowsOf<Poly> out{{}, ring.zero()};
  ring.set_one(out.scale);
  out.a.reserve(n * n);
  // The denominators of the row, empty for 1.
  std::vector<std::optional<Poly>> denoms;
  for (std::size_t i = 0; i < n; ++i) {
    if (auto stop = matrix_work_stop()) return R(err(*stop));
    denoms.clear();
    Poly lcm = ring.zero();
    ring.set_one(lcm);
    for (std::size_t j = 0; j < n; ++j) {
      out.a.push_back(ring.zero());
      std::optional<Poly>& d = denoms.emplace_back();
      if (!constant_entry(ring, pool.get(m.at(i, j)), out.a.back(), d)) {
        Result<RationalFunction, ConversionError> rf = to_rational_function(m.at(i, j), gens, pool);
        if (!rf.ok()) {
          if (rf.error().budget) return R(err(*rf.error().budget));
          return std::nullopt;
        }
        std::optional<Poly> numer = ring.from(rf.value().numer);
        std::optional<Poly> denom = numer ? ring.from(rf.value().denom) : std::nullopt;
        if (!denom) return std::nullopt;
        out.a.back() = std::move(*numer);
        if (!ring.is_one(*denom)) d = std::move(*denom);
      }
      if (!d) continue;
      Poly g = ring.zero();
      if (!ring.gcd(g, lcm, *d)) return std::nullopt;
      std::optional<Poly> q = ring.divides(*d, g);
      if (!q) panic("a gcd that does not divide");
      ring.mul(lcm, *q);
    }
    if (ring.is_one(lcm)) continue;
    for (std::size_t j = 0; j < n; ++j) {
      Poly& e = out.a[i * n + j];
      if (!denoms[j]) {
        ring.mul(e, lcm);
        continue;
      }
      std::optional<Poly> f = ring.divides(lcm, *denoms[j]);
      if (!f) panic("a denominator that does not divide its row's multiplier");
      ring.mul(e, *f);
    }
    ring.mul(out.scale, lcm);
  }
  return R(std::move(out));
}

}  // namespace

std::optional<Result<ClearedRows, BudgetExceeded>> cleared_rows(const Matrix& m, const std::vector<ExprId>& gens,
                                                                const FlintMPolyCtx& ctx, const ExprPool& pool) {
  return clear_rows(MultivariateRing{ctx}, m, gens, pool);
}

std::optional<Result<ClearedRowsOf<FlintPoly>, BudgetExceeded>> cleared_rows_in_one_symbol(
    const Matrix& m, const std::vector<ExprId>& gens, const ExprPool& pool) {
  return clear_rows(UnivariateRing{}, m, gens, pool);
}

}  // namespace veltrane
