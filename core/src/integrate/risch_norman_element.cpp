// Expressions as elements of the Risch–Norman ring, and the polynomial
// steps of the ansatz that go beyond the general arithmetic.
//
// A generator converts to its own variable; numbers, sums, products and
// integer powers convert through RationalFunction arithmetic; an
// exponential that is not itself a generator is reduced against the
// lattice basis of the ring: its argument's coefficient vector over the
// atoms, scaled by L, is written as an integer combination of the basis
// rows (forward substitution down the pivot columns), and the exponential
// is the product of the generators raised to those integers. Anything else
// (a symbol, a function, a logarithm that is not a generator) is outside.
//
// A node met again at no greater depth converts to what it gave before,
// so shared subexpressions are converted once.

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "base/overloaded.hpp"
#include "base/siphash.hpp"
#include "integrate/risch_norman_ring.hpp"
#include "integrate/risch_norman_views.hpp"

namespace veltrane {
namespace {

using RnElementMemo = absl::flat_hash_map<ExprId, std::pair<std::uint32_t, RingElement>, KeyedIntHash>;

// Builds variable i as the quotient tᵢ/1. The exponent vector has length i + 1 and ends in its
// only non-zero entry, so it is already in trimmed form: i = 2 gives {0, 0, 1}.
RingElement rn_element_generator(const std::vector<ExprId>& gens, std::size_t i) {
  ExpVec e(i + 1, 0);
  e[i] = 1;
  return RingElement{ring_monomial(gens, e), MultiPoly::constant(gens, 1)};
}

// Exponent vectors are the keys of a polynomial's terms, so one monomial must have one spelling.
// {1, 0} and {1} would be two keys for the same monomial; with trailing zeros dropped, both are
// {1}, and the monomial 1 is the empty vector.
void rn_element_trim(ExpVec& e) {
  while (!e.empty() && e.back() == 0) e.pop_back();
}

RnResult<RingElement> rn_element_convert(const ExpLogRing& ring, ExprId e, ExprPool& pool, std::uint32_t depth,
                                         RnElementMemo& memo);

RnResult<RingElement> rn_element_uncached(const ExpLogRing& ring, ExprId e, ExprPool& pool, std::uint32_t depth,
                                          RnElementMemo& memo) {
  const std::vector<ExprId>& gens = ring.generators;
  // The generator test comes before the node is classified. A logarithm that is a generator would
  // otherwise be refused as unsupported, and a generator exponential would take the longer way
  // through the lattice.
  for (std::size_t i = 0; i < gens.size(); ++i) {
    if (gens[i] == e) return rn_element_generator(gens, i);
  }
  RingNodeView view = ring_node_view(pool, e);
  return std::visit(
      overloaded{
          [&](RingViewInteger& v) -> RnResult<RingElement> {
            return RingElement{MultiPoly::constant_big(gens, v.value), MultiPoly::constant(gens, 1)};
          },
          [&](RingViewRational& v) -> RnResult<RingElement> {
            // An integer over 1 is built directly, but a fraction goes through
            // rational_function_new so that it enters the arithmetic in normal form.
            auto r = rational_function_new(MultiPoly::constant_big(gens, v.numerator),
                                           MultiPoly::constant_big(gens, v.denominator));
            if (!r) return err(RischNormanError::ring_arithmetic());
            return std::move(*r);
          },
          [&](RingViewSum& v) -> RnResult<RingElement> {
            RingElement acc{MultiPoly::constant(gens, 0), MultiPoly::constant(gens, 1)};
            for (ExprId a : v.args) {
              auto t = rn_element_convert(ring, a, pool, depth + 1, memo);
              // An operand's error is passed up unchanged, so the reason found deep inside the
              // expression reaches the caller. Only a failure of the addition itself becomes
              // RingArithmetic.
              if (!t) return t;
              auto s = RationalFunction::add(std::move(acc), std::move(*t));
              if (!s) return err(RischNormanError::ring_arithmetic());
              acc = std::move(*s);
            }
            return acc;
          },
          [&](RingViewProduct& v) -> RnResult<RingElement> {
            RingElement acc = ring_element_one(gens);
            for (ExprId a : v.args) {
              auto t = rn_element_convert(ring, a, pool, depth + 1, memo);
              if (!t) return t;
              auto p = RationalFunction::mul(std::move(acc), std::move(*t));
              if (!p) return err(RischNormanError::ring_arithmetic());
              acc = std::move(*p);
            }
            return acc;
          },
          [&](RingViewPower& v) -> RnResult<RingElement> {
            // An empty exponent means that the node's exponent is not an integer. It is refused
            // before the base is converted, so this reason wins over one the base might give.
            if (!v.exponent) return err(RischNormanError::outside_ring("non-integer exponent"));
            auto b = rn_element_convert(ring, v.base, pool, depth + 1, memo);
            if (!b) return b;
            return ring_element_pow(std::move(*b), *v.exponent);
          },
          [&](RingViewExp& v) -> RnResult<RingElement> { return exp_to_ring_element(ring, v.argument, pool); },
          [&](RingViewUnsupported& v) -> RnResult<RingElement> {
            return err(RischNormanError::outside_ring(v.text + " is not a generator of the ring"));
          },
      },
      view);
}

RnResult<RingElement> rn_element_convert(const ExpLogRing& ring, ExprId e, ExprPool& pool, std::uint32_t depth,
                                         RnElementMemo& memo) {
  // The limit is tested before the memo is read. Depth 256 is still accepted and 257 is refused,
  // even for a node that was converted higher up.
  if (depth > kRischNormanMaxDepth) return err(RischNormanError::size_cap("expression nesting depth"));
  // A conversion that succeeded from depth 5 also holds at depth 3, because everything below the
  // node then sits higher too. It does not hold at depth 7, where a descendant may pass the limit,
  // so the node is converted again and the entry moves to 7.
  if (auto it = memo.find(e); it != memo.end() && it->second.first >= depth) return it->second.second;
  auto r = rn_element_uncached(ring, e, pool, depth, memo);
  // Failures are not stored: an error ends the whole conversion, so nobody would look it up.
  if (r) memo.insert_or_assign(e, std::make_pair(depth, *r));
  return r;
}

}  // namespace

// The memo lives for one call because its values depend on the generators of this ring. The depth
// passed in is where the count starts, not a limit.
RnResult<RingElement> expr_to_ring_element(const ExpLogRing& ring, ExprId e, ExprPool& pool, std::uint32_t depth) {
  RnElementMemo memo;
  return rn_element_convert(ring, e, pool, depth, memo);
}

// Reads only the generators, atoms, scale, lattice basis and pivot columns, so the ring builder
// can use it before the derivation is filled in. With the single atom x, scale 2 and basis row
// (1), the generator is exp(x/2); the argument 3x/2 gives w = (3), hence n = 3 and the third power
// of that generator.
RnResult<RingElement> exp_to_ring_element(const ExpLogRing& ring, ExprId argument, ExprPool& pool) {
  std::optional<LinearExpArgument> lin = linearize_exp_argument(argument, pool);
  if (!lin) return err(RischNormanError::outside_ring("exponential argument is not a \u211A-combination of atoms"));
  const std::size_t columns = ring.atoms.size();
  std::vector<BigRat> v(columns, BigRat(0));
  for (const auto& [atom, c] : *lin) {
    // Atoms are matched by node id. The ring is fixed by now, so an unknown atom is an error and
    // not a new column.
    auto it = std::find(ring.atoms.begin(), ring.atoms.end(), atom);
    if (it == ring.atoms.end()) {
      return err(RischNormanError::not_independent("exponential argument uses an atom outside the reduced basis"));
    }
    v[static_cast<std::size_t>(it - ring.atoms.begin())] += c;
  }
  std::vector<BigInt> w(columns);
  for (std::size_t j = 0; j < columns; ++j) {
    BigRat s = v[j] * BigRat(ring.scale);
    s.canonicalize();
    // Scaling must leave a whole number. With L = 2, a coefficient 1/3 becomes 2/3, which no
    // integer combination of the basis rows can reach.
    if (s.get_den() != 1) {
      return err(RischNormanError::not_independent("exponential argument falls outside the reduced lattice"));
    }
    w[j] = s.get_num();
  }
  RingElement acc = ring_element_one(ring.generators);
  for (std::size_t l = 0; l < ring.lattice_basis.size(); ++l) {
    const std::vector<BigInt>& row = ring.lattice_basis[l];
    const std::size_t p = ring.pivot_columns[l];
    // In the echelon basis the rows after l are zero in column p. Only row l can therefore still
    // clear w[p], its multiple n is forced, and later steps leave the cleared entry at zero. This
    // is why the rows must be taken in order.
    if (sgn(w[p]) == 0) continue;
    if (!mpz_divisible_p(w[p].get_mpz_t(), row[p].get_mpz_t())) {
      return err(RischNormanError::not_independent("exponential argument falls outside the lattice"));
    }
    BigInt n;
    // mpz_divexact gives a correct quotient only when the division leaves no remainder, which the
    // test above has established.
    mpz_divexact(n.get_mpz_t(), w[p].get_mpz_t(), row[p].get_mpz_t());
    for (std::size_t j = 0; j < columns; ++j) w[j] -= n * row[j];
    // get_si would silently cut off a larger value, so the range is tested first; ring_element_pow
    // then applies its own, separate bound.
    if (!n.fits_slong_p()) return err(RischNormanError::size_cap("exponential power"));
    // Generator 0 is the variable of integration and the exponentials follow in the order of the
    // basis rows, so row l belongs to generator 1 + l.
    auto power = ring_element_pow(rn_element_generator(ring.generators, 1 + l), n.get_si());
    if (!power) return power;
    auto prod = RationalFunction::mul(std::move(acc), std::move(*power));
    if (!prod) return err(RischNormanError::ring_arithmetic());
    acc = std::move(*prod);
  }
  // Clearing the pivot columns does not clear the others. With the basis row (1, 1), the vector
  // (1, 0) gives n = 1 and leaves (0, -1): it is not in the lattice, and the product built so far
  // must be dropped.
  for (const BigInt& r : w) {
    if (sgn(r) != 0) return err(RischNormanError::not_independent("exponential argument falls outside the lattice"));
  }
  return acc;
}

// Numerator and denominator of a normal form are coprime with coprime
// contents, so their powers are again the normal form of the power: no
// gcd is needed.
RnResult<RingElement> ring_element_pow(RingElement b, std::int64_t n) {
  // Bounding n on both sides first also keeps the negation below from overflowing, since the
  // lowest 64-bit value is rejected here.
  if (n > kMaxPowerMagnitude || n < -kMaxPowerMagnitude) return err(RischNormanError::size_cap("exponent magnitude"));
  if (n < 0) {
    // Zero has no reciprocal, so a negative power of it is an arithmetic failure.
    if (b.numer.is_zero()) return err(RischNormanError::ring_arithmetic());
    // The swapped pair is passed through rational_function_new, because the powers below rely on a
    // base in normal form.
    auto inv = rational_function_new(std::move(b.denom), std::move(b.numer));
    if (!inv) return err(RischNormanError::ring_arithmetic());
    b = std::move(*inv);
    n = -n;
  }
  const auto k = static_cast<std::uint32_t>(n);
  auto num = multipoly_pow(b.numer.terms, k);
  if (!num) return err(RischNormanError::ring_arithmetic());
  auto den = multipoly_pow(b.denom.terms, k);
  if (!den) return err(RischNormanError::ring_arithmetic());
  return RingElement{MultiPoly{b.numer.vars, std::move(*num)}, MultiPoly{b.denom.vars, std::move(*den)}};
}

// Accepts vectors with trailing zeros, such as {0, 2, 0}, and stores {0, 2}. An empty or all-zero
// vector gives the constant 1.
MultiPoly ring_monomial(const std::vector<ExprId>& generators, const ExpVec& exponents) {
  ExpVec e = exponents;
  rn_element_trim(e);
  MultiPoly out{generators, {}};
  out.terms.emplace(std::move(e), BigInt(1));
  return out;
}

RnResult<RingElement> ring_element_from_poly(const std::vector<ExprId>& generators, MultiPoly p) {
  auto r = rational_function_new(std::move(p), MultiPoly::constant(generators, 1));
  if (!r) return err(RischNormanError::ring_arithmetic());
  return std::move(*r);
}

RingElement ring_element_one(const std::vector<ExprId>& generators) {
  return RingElement{MultiPoly::constant(generators, 1), MultiPoly::constant(generators, 1)};
}

// Applies the chain rule: the sum of ∂v/∂tᵢ times the numerator of D(tᵢ). The result is Dc·D(v),
// so a caller must still divide by the ring's derivation_denominator. For generators x and l = log
// x, Dc is x and the numerators are x and 1; v = x·l gives l·x + x, and dividing by x leaves l +
// 1.
RnResult<MultiPoly> derivation_numerator(const ExpLogRing& ring, const MultiPoly& v) {
  MultiPoly acc{ring.generators, {}};
  for (std::size_t i = 0; i < ring.generators.size(); ++i) {
    MultiPoly d = v.derivative(i);
    if (d.is_zero()) continue;
    auto t = MultiPoly::mul(std::move(d), ring.derivation_numerators[i]);
    if (!t) return err(RischNormanError::ring_arithmetic());
    acc = MultiPoly::add(std::move(acc), std::move(*t));
  }
  return acc;
}

// Adding the same exponents to every term keeps distinct monomials distinct, so no two products
// meet and emplace drops nothing. A zero c returns early with no terms, so that no zero
// coefficients are stored.
RnResult<MultiPoly> poly_times_monomial(const MultiPoly& y, const ExpVec& e, const BigInt& c) {
  MultiPoly out{y.vars, {}};
  if (sgn(c) == 0) return out;
  for (const auto& [f, a] : y.terms) {
    ExpVec g(std::max(f.size(), e.size()), 0);
    for (std::size_t i = 0; i < g.size(); ++i) {
      // The sum is formed in 64 bits so that an exponent past the 32-bit range is noticed instead
      // of wrapping round to a small one.
      const std::uint64_t s = std::uint64_t{i < f.size() ? f[i] : 0u} + (i < e.size() ? e[i] : 0u);
      if (s > UINT32_MAX) return err(RischNormanError::ring_arithmetic());
      g[i] = static_cast<std::uint32_t>(s);
    }
    // The result takes the longer of the two lengths, and e may end in zeros, so the key has to be
    // trimmed again.
    rn_element_trim(g);
    out.terms.emplace(std::move(g), a * c);
  }
  return out;
}

}  // namespace veltrane
