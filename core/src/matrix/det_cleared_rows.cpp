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

#include <span>

#include "base/panic.hpp"
#include "matrix/det_elimination.hpp"
#include "poly/cancel.hpp"
#include "poly/rational_function.hpp"

namespace veltrane {
namespace {

// The exponent k of x^k (x itself: 1) when it is within the dense degree
// ceiling; nothing for any other node.
std::optional<slong> power_of_symbol(const ExprPool& pool, ExprId e, ExprId x) {
  if (e == x) return 1;
  const auto* p = std::get_if<node::Pow>(&pool.get(e));
  if (p == nullptr || p->base != x) return std::nullopt;
  const auto* k = std::get_if<node::Integer>(&pool.get(p->exp));
  if (k == nullptr || k->value < 0 || k->value > kUniPolyDegreeCeiling) return std::nullopt;
  return static_cast<slong>(k->value.get_si());
}

// A term c·x^k of a sum (a number, a power of x, or a product of them) as
// k and c = num/den (den > 0, not necessarily reduced); false for any other
// term.
bool read_term(const ExprPool& pool, ExprId t, ExprId x, slong& k, Fmpz& num, Fmpz& den) {
  k = 0;
  fmpz_one(num.get());
  fmpz_one(den.get());
  Fmpz v;
  auto factor = [&](ExprId f) {
    const ExprNode& n = pool.get(f);
    if (const auto* i = std::get_if<node::Integer>(&n)) {
      fmpz_set_mpz(v.get(), i->value.get_mpz_t());
      fmpz_mul(num.get(), num.get(), v.get());
      return true;
    }
    if (const auto* q = std::get_if<node::Rational>(&n)) {
      fmpz_set_mpz(v.get(), q->value.get_num_mpz_t());
      fmpz_mul(num.get(), num.get(), v.get());
      fmpz_set_mpz(v.get(), q->value.get_den_mpz_t());
      fmpz_mul(den.get(), den.get(), v.get());
      return true;
    }
    const std::optional<slong> e = power_of_symbol(pool, f, x);
    if (!e || *e > kUniPolyDegreeCeiling - k) return false;
    k += *e;
    return true;
  };
  if (const auto* m = std::get_if<node::Mul>(&pool.get(t))) {
    for (ExprId f : m->args) {
      if (!factor(f)) return false;
    }
    return true;
  }
  return factor(t);
}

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
  // Every entry goes through to_rational_function.
  bool read_monomial_sum(const ExprPool&, ExprId, const std::vector<ExprId>&, Poly&, std::optional<Poly>&) const {
    return false;
  }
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
  // An entry that is a sum of terms c·x^k (c a product of Integer and
  // Rational nodes, k ≥ 0 an exponent within the degree ceiling), the form
  // of most entries of a matrix in one symbol, read straight into an integer
  // numerator over a positive integer denominator that share no factor:
  // the reduced fraction to_rational_function gives (the denominator left
  // empty for 1). False for any other form.
  bool read_monomial_sum(const ExprPool& pool, ExprId e, const std::vector<ExprId>& gens, Poly& numer,
                         std::optional<Poly>& denom) const {
    const ExprId x = gens[0];
    const auto* sum = std::get_if<node::Add>(&pool.get(e));
    const std::span<const ExprId> terms =
        sum != nullptr ? std::span<const ExprId>(sum->args.data(), sum->args.size()) : std::span<const ExprId>(&e, 1);
    // The value numer / d (d > 0), reduced once at the end: a term
    // (a/b)·x^k makes it (numer·b + a·d·x^k) / (d·b).
    Fmpz d;
    fmpz_one(d.get());
    fmpz_poly_zero(numer.get());
    slong k = 0;
    Fmpz a;
    Fmpz b;
    Fmpz c;
    for (ExprId t : terms) {
      if (!read_term(pool, t, x, k, a, b)) return false;
      fmpz_mul(a.get(), a.get(), d.get());
      if (!fmpz_is_one(b.get())) {
        fmpz_poly_scalar_mul_fmpz(numer.get(), numer.get(), b.get());
        fmpz_mul(d.get(), d.get(), b.get());
      }
      fmpz_poly_get_coeff_fmpz(c.get(), numer.get(), k);
      fmpz_add(c.get(), c.get(), a.get());
      fmpz_poly_set_coeff_fmpz(numer.get(), k, c.get());
    }
    if (fmpz_is_one(d.get())) return true;
    fmpz_poly_content(c.get(), numer.get());
    fmpz_gcd(c.get(), c.get(), d.get());
    if (!fmpz_is_one(c.get())) {
      fmpz_poly_scalar_divexact_fmpz(numer.get(), numer.get(), c.get());
      fmpz_divexact(d.get(), d.get(), c.get());
    }
    if (fmpz_is_one(d.get())) return true;
    denom.emplace();
    fmpz_poly_set_fmpz(denom->get(), d.get());
    return true;
  }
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
      if (!constant_entry(ring, pool.get(m.at(i, j)), out.a.back(), d) &&
          !ring.read_monomial_sum(pool, m.at(i, j), gens, out.a.back(), d)) {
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
