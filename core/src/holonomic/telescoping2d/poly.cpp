// Sparse polynomials over ℚ in n and the bound indices, their unreduced
// fractions, and the conversions between them and pool expressions.
//
// A polynomial is an ordered map from exponent vector to a non-zero
// rational; every operation drops the zeros it makes, so the zero
// polynomial is the empty map. Fractions are pairs that are never reduced:
// equality is decided by cross multiplication. The size estimates bound the
// term count of a product or power (the smaller of the pairwise count and
// the dense box of the degrees) before it is formed.
#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "holonomic/telescoping2d/telescoping2d.hpp"

namespace veltrane {
namespace {

// Returns the largest 64-bit value when the product overflows. A size estimate that overflows
// therefore still compares as too large, instead of wrapping round to a small number that would
// pass a limit.
std::uint64_t tpoly_sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// Reads the number of variables from the first exponent vector. The zero polynomial has no vector
// and gives 0, whatever ring it came from, so callers that need the real count must deal with zero
// first.
std::size_t tpoly_nvars(const TelescopingPoly& p) { return p.terms.empty() ? 0 : p.terms.begin()->first.size(); }

// The degree of p in each variable.
std::vector<std::uint64_t> tpoly_degrees(const TelescopingPoly& p) {
  std::vector<std::uint64_t> d(tpoly_nvars(p), 0);
  for (const auto& [e, c] : p.terms) {
    for (std::size_t i = 0; i < e.size(); ++i) d[i] = std::max<std::uint64_t>(d[i], e[i]);
  }
  return d;
}

// The longest numerator or denominator among the coefficients, in bits and without the sign; 0 for
// the zero polynomial. The power estimates use it to bound coefficient growth.
std::uint64_t tpoly_bits(const TelescopingPoly& p) {
  std::uint64_t bits = 0;
  for (const auto& [e, c] : p.terms) {
    bits = std::max<std::uint64_t>(bits, mpz_sizeinbase(c.get_num_mpz_t(), 2));
    bits = std::max<std::uint64_t>(bits, mpz_sizeinbase(c.get_den_mpz_t(), 2));
  }
  return bits;
}

// Adds c to the coefficient at e and erases the entry when the sum cancels, so that an empty map
// stays the test for zero. The insertion path does not test c, so callers must pass a non-zero
// value.
void tpoly_add_term(TelescopingPoly& p, const TelescopingExponents& e, const BigRat& c) {
  auto [it, inserted] = p.terms.try_emplace(e, c);
  if (!inserted) {
    it->second += c;
    if (it->second == 0) p.terms.erase(it);
  }
}

// The value of a literal integer node that fits an int; nothing for every other node, including an
// unevaluated expression that would equal an integer.
std::optional<std::int32_t> tfrac_small_integer(const ExprPool& pool, ExprId e) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  if (i == nullptr || !i->value.fits_sint_p()) return std::nullopt;
  return static_cast<std::int32_t>(i->value.get_si());
}

// A first power is the bare variable rather than a Pow node. An exponent of 0 must not reach this;
// to_expr skips those variables.
ExprId tpoly_power_factor(ExprPool& pool, ExprId var, std::uint32_t e) {
  if (e == 1) return var;
  return pool.intern(node::Pow{var, pool.integer_i64(static_cast<std::int64_t>(e))});
}

}  // namespace

// For c = 0 the map stays empty and nvars is forgotten, since only stored exponent vectors carry
// it.
TelescopingPoly TelescopingPoly::constant(const BigRat& c, std::size_t nvars) {
  TelescopingPoly p;
  if (c != 0) p.terms.emplace(TelescopingExponents(nvars, 0), c);
  return p;
}

TelescopingPoly TelescopingPoly::monomial(std::size_t i, std::size_t nvars) {
  TelescopingExponents e(nvars, 0);
  e[i] = 1;
  TelescopingPoly p;
  p.terms.emplace(std::move(e), BigRat(1));
  return p;
}

TelescopingPoly TelescopingPoly::add(const TelescopingPoly& p, const TelescopingPoly& q) {
  TelescopingPoly r = p;
  for (const auto& [e, c] : q.terms) tpoly_add_term(r, e, c);
  return r;
}

TelescopingPoly TelescopingPoly::neg(const TelescopingPoly& p) {
  TelescopingPoly r = p;
  for (auto& [e, c] : r.terms) c = -c;
  return r;
}

TelescopingPoly TelescopingPoly::scale(const TelescopingPoly& p, const BigRat& c) {
  // Scaling by zero in place would leave stored zero coefficients, and is_zero would then be
  // wrong.
  if (c == 0) return {};
  TelescopingPoly r = p;
  for (auto& [e, x] : r.terms) x *= c;
  return r;
}

// Both operands must have the same number of variables. Products are collected under packed
// one-word keys when the fields fit, and otherwise directly in the ordered map; both paths give
// the same result.
TelescopingPoly TelescopingPoly::mul(const TelescopingPoly& p, const TelescopingPoly& q) {
  TelescopingPoly r;
  if (p.is_zero() || q.is_zero()) return r;
  const std::size_t nvars = tpoly_nvars(p);
  // Exponent vectors packed into one word, variable 0 in the highest field,
  // when every exponent of the product fits its field: sums of packed keys
  // are the packed sums, and the order of the words is the order of the
  // vectors.
  const std::vector<std::uint64_t> dp = tpoly_degrees(p);
  const std::vector<std::uint64_t> dq = tpoly_degrees(q);
  std::vector<unsigned> width(nvars);
  unsigned total = 0;
  for (std::size_t i = 0; i < nvars; ++i) {
    const std::uint64_t top = dp[i] + dq[i];
    // The bits needed for the largest exponent the product can reach, so adding two keys never
    // carries into a neighbouring field. With degrees (1,1) and (1,2) the tops are 2 and 3, both 2
    // bits wide: (1,1) packs to 5, (1,2) to 6, and their sum 11 = 1011 in binary unpacks to (2,3).
    // A variable absent from both gets no field, because __builtin_clzll is undefined at 0.
    width[i] = top == 0 ? 0U : static_cast<unsigned>(64 - __builtin_clzll(top));
    total += width[i];
  }
  if (total <= 64) {
    auto pack = [&](const TelescopingExponents& e) {
      std::uint64_t key = 0;
      for (std::size_t i = 0; i < nvars; ++i) key = width[i] == 0 ? key : (key << width[i]) | e[i];
      return key;
    };
    std::vector<std::pair<std::uint64_t, const BigRat*>> pt, qt;
    // When every denominator is 1, the inner loop can add numerator products directly: the sums
    // keep denominator 1, so no fraction has to be reduced.
    bool integral = true;
    for (const auto& [e, c] : p.terms) {
      pt.emplace_back(pack(e), &c);
      integral = integral && c.get_den() == 1;
    }
    for (const auto& [e, c] : q.terms) {
      qt.emplace_back(pack(e), &c);
      integral = integral && c.get_den() == 1;
    }
    std::vector<std::pair<std::uint64_t, BigRat>> acc;
    // Maps a packed key to its position in acc. Positions are kept rather than pointers because
    // acc moves its elements when it grows.
    std::unordered_map<std::uint64_t, std::size_t> slot;
    // The pair count is only an upper bound on the distinct keys, so the reservation is capped at
    // 2^20 and the table grows beyond that on demand.
    slot.reserve(std::min<std::size_t>(pt.size() * qt.size(), std::size_t{1} << 20));
    BigRat prod;
    for (const auto& [kp, cp] : pt) {
      for (const auto& [kq, cq] : qt) {
        // acc.size() is read before the append below, so a fresh key is given exactly the position
        // its new accumulator will take.
        auto [it, fresh] = slot.try_emplace(kp + kq, acc.size());
        if (fresh) acc.emplace_back(kp + kq, BigRat(0));
        BigRat& a = acc[it->second].second;
        if (integral) {
          mpz_addmul(a.get_num_mpz_t(), cp->get_num_mpz_t(), cq->get_num_mpz_t());
        } else {
          mpq_mul(prod.get_mpq_t(), cp->get_mpq_t(), cq->get_mpq_t());
          a += prod;
        }
      }
    }
    // Ascending keys are ascending exponent vectors, which is what makes the end of the map the
    // right insertion hint below.
    std::sort(acc.begin(), acc.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    TelescopingExponents e(nvars, 0);
    for (auto& [key, c] : acc) {
      // Cancelled sums stay in acc during accumulation, so they have to be dropped here to keep
      // zeros out of the map.
      if (c == 0) continue;
      std::uint64_t rest = key;
      // Unpacks from the last variable, which sits in the lowest bits, up to variable 0. Variables
      // without a field are set to 0 and consume no bits.
      for (std::size_t i = nvars; i-- > 0;) {
        if (width[i] == 0) {
          e[i] = 0;
          continue;
        }
        e[i] = static_cast<std::uint32_t>(rest & ((std::uint64_t{1} << width[i]) - 1));
        rest = width[i] == 64 ? 0 : rest >> width[i];
      }
      r.terms.emplace_hint(r.terms.end(), e, std::move(c));
    }
    return r;
  }
  // The packed fields would need more than 64 bits, so whole exponent vectors serve as keys and
  // tpoly_add_term removes cancellations as they occur.
  TelescopingExponents key(nvars, 0);
  BigRat prod;
  for (const auto& [ep, cp] : p.terms) {
    for (const auto& [eq, cq] : q.terms) {
      for (std::size_t i = 0; i < key.size(); ++i) key[i] = ep[i] + eq[i];
      mpq_mul(prod.get_mpq_t(), cp.get_mpq_t(), cq.get_mpq_t());
      tpoly_add_term(r, key, prod);
    }
  }
  return r;
}

// Square and multiply: for e = 5, binary 101, the result picks up p and then p^4. A zero base
// gives zero even for e = 0, so callers that need 1 there handle exponent 0 themselves, as
// substitute and TelescopingFrac::pow do.
TelescopingPoly TelescopingPoly::pow(const TelescopingPoly& p, std::uint32_t e) {
  if (p.is_zero()) return {};
  TelescopingPoly result = constant(1, tpoly_nvars(p));
  TelescopingPoly base = p;
  while (e > 0) {
    if ((e & 1U) != 0) result = mul(result, base);
    e >>= 1U;
    // Skipped after the last bit, since that squaring would be the largest product of the loop and
    // would go unused.
    if (e > 0) base = mul(base, base);
  }
  return result;
}

// The value of a polynomial without variables, with 0 for the empty map; nothing as soon as a
// second term or a non-zero exponent appears.
std::optional<BigRat> TelescopingPoly::as_constant(const TelescopingPoly& p) {
  if (p.is_zero()) return BigRat(0);
  if (p.terms.size() != 1) return std::nullopt;
  const auto& [e, c] = *p.terms.begin();
  if (std::any_of(e.begin(), e.end(), [](std::uint32_t x) { return x != 0; })) return std::nullopt;
  return c;
}

// Replaces variable i by q, term by term: the exponent k of i is set to 0 and the remaining
// monomial is multiplied by q^k. For x^2 + 3x with q = x + 1 this gives 3x + 3, then adds x^2 + 2x
// + 1, making x^2 + 5x + 4. A non-zero q must have as many variables as p.
TelescopingPoly TelescopingPoly::substitute(const TelescopingPoly& p, std::size_t i, const TelescopingPoly& q) {
  TelescopingPoly r;
  if (p.is_zero()) return r;
  std::map<std::uint32_t, TelescopingPoly> powers;
  // Power 0 is entered in advance because pow returns zero for a zero q. Without it, substituting
  // 0 would also lose the terms that do not contain variable i.
  powers.emplace(0, constant(1, tpoly_nvars(p)));
  for (const auto& [e, c] : p.terms) {
    const std::uint32_t k = e[i];
    auto it = powers.find(k);
    if (it == powers.end()) it = powers.emplace(k, pow(q, k)).first;
    TelescopingExponents rest = e;
    rest[i] = 0;
    TelescopingPoly mono;
    mono.terms.emplace(std::move(rest), c);
    r = add(r, mul(mono, it->second));
  }
  return r;
}

// Substitutes x_i + s for x_i, where i = 0 shifts n and i ≥ 1 shifts a bound index. A negative s
// works the same way.
TelescopingPoly TelescopingPoly::shift(const TelescopingPoly& p, std::size_t i, std::int64_t s) {
  if (s == 0 || p.is_zero()) return p;
  const std::size_t nvars = tpoly_nvars(p);
  const TelescopingPoly q = add(monomial(i, nvars), constant(BigRat(BigInt(static_cast<long>(s))), nvars));
  return substitute(p, i, q);
}

ExprId TelescopingPoly::to_expr(const TelescopingPoly& p, ExprId n, const std::vector<ExprId>& indices,
                                ExprPool& pool) {
  if (p.is_zero()) return pool.integer(0);
  std::vector<ExprId> terms;
  for (const auto& [e, c] : p.terms) {
    const bool constant_monomial = std::all_of(e.begin(), e.end(), [](std::uint32_t x) { return x == 0; });
    std::vector<ExprId> factors;
    // A coefficient of 1 is left out, except for the constant term, which would otherwise have no
    // factor at all.
    if (c != 1 || constant_monomial) factors.push_back(rational_to_expr(pool, c));
    for (std::size_t v = 0; v < e.size(); ++v) {
      if (e[v] == 0) continue;
      // Variable 0 is n and variable v is indices[v - 1], the same numbering
      // expr_to_telescoping_frac uses, so an expression written here reads back into the same
      // positions.
      factors.push_back(tpoly_power_factor(pool, v == 0 ? n : indices[v - 1], e[v]));
    }
    terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
  }
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

TelescopingFrac TelescopingFrac::constant(const BigRat& c, std::size_t nvars) {
  return {TelescopingPoly::constant(c, nvars), TelescopingPoly::constant(1, nvars)};
}

TelescopingFrac TelescopingFrac::one(std::size_t nvars) { return constant(1, nvars); }

// The denominators are multiplied even when they are equal: 1/n + 1/n becomes 2n/n^2. Long sums
// therefore grow quickly, which is why the parser checks sizes before each addition.
TelescopingFrac TelescopingFrac::add(const TelescopingFrac& a, const TelescopingFrac& b) {
  return {TelescopingPoly::add(TelescopingPoly::mul(a.num, b.den), TelescopingPoly::mul(b.num, a.den)),
          TelescopingPoly::mul(a.den, b.den)};
}

TelescopingFrac TelescopingFrac::sub(const TelescopingFrac& a, const TelescopingFrac& b) {
  return add(a, {TelescopingPoly::neg(b.num), b.den});
}

// Nothing when b is zero, since its numerator would become the denominator of the result.
std::optional<TelescopingFrac> TelescopingFrac::div(const TelescopingFrac& a, const TelescopingFrac& b) {
  if (b.num.is_zero()) return std::nullopt;
  return TelescopingFrac{TelescopingPoly::mul(a.num, b.den), TelescopingPoly::mul(a.den, b.num)};
}

std::optional<TelescopingFrac> TelescopingFrac::inv(const TelescopingFrac& a) {
  if (a.num.is_zero()) return std::nullopt;
  return TelescopingFrac{a.den, a.num};
}

std::optional<TelescopingFrac> TelescopingFrac::pow(const TelescopingFrac& a, std::int32_t e) {
  if (e == 0) {
    std::size_t nvars = tpoly_nvars(a.num);
    // A zero numerator cannot tell the number of variables, so the denominator is asked; 1 is the
    // fallback when both are empty.
    if (a.num.is_zero()) nvars = a.den.is_zero() ? 1 : tpoly_nvars(a.den);
    return one(nvars);
  }
  TelescopingFrac base = a;
  if (e < 0) {
    // A negative power of zero has no value; swapping would put the zero polynomial in the
    // denominator.
    if (a.num.is_zero()) return std::nullopt;
    std::swap(base.num, base.den);
  }
  const std::uint32_t k =
      e < 0 ? static_cast<std::uint32_t>(-(static_cast<std::int64_t>(e))) : static_cast<std::uint32_t>(e);
  return TelescopingFrac{TelescopingPoly::pow(base.num, k), TelescopingPoly::pow(base.den, k)};
}

// This means equality only while both denominators are non-zero: a pair 0/0 would cross multiply
// to equal anything.
bool TelescopingFrac::equals(const TelescopingFrac& a, const TelescopingFrac& b) {
  return TelescopingPoly::add(TelescopingPoly::mul(a.num, b.den),
                              TelescopingPoly::neg(TelescopingPoly::mul(b.num, a.den)))
      .is_zero();
}

bool telescoping_mul_fits(const TelescopingPoly& p, const TelescopingPoly& q) {
  if (p.is_zero() || q.is_zero()) return true;
  const std::uint64_t pairs = tpoly_sat_mul(p.terms.size(), q.terms.size());
  // The result cannot have more terms than there are pairs, so a small pair count settles the
  // question without computing degrees.
  if (pairs <= kTelescopingMaxTerms) return true;
  const std::vector<std::uint64_t> dp = tpoly_degrees(p);
  const std::vector<std::uint64_t> dq = tpoly_degrees(q);
  std::uint64_t box = 1;
  // The product has degree dp + dq in each variable, hence at most the product of (dp + dq + 1)
  // terms. Two dense polynomials of degree 99 in one variable make 10000 pairs but at most 199
  // terms.
  for (std::size_t i = 0; i < dp.size(); ++i) box = tpoly_sat_mul(box, dp[i] + dq[i] + 1);
  // Even a product with few result terms costs its pairs: those stay
  // bounded too, a little more loosely.
  return box <= kTelescopingMaxTerms && pairs <= tpoly_sat_mul(kTelescopingMaxTerms, 64);
}

bool telescoping_pow_fits(const TelescopingPoly& p, std::uint32_t e) {
  // A single term stays a single term under any power, and e ≤ 1 adds none, so only the
  // coefficient length has to be bounded here.
  if (e <= 1 || p.terms.size() <= 1) {
    return tpoly_sat_mul(tpoly_bits(p) + 1, e) <= kTelescopingMaxPowerBits;
  }
  std::uint64_t box = 1;
  for (std::uint64_t d : tpoly_degrees(p)) box = tpoly_sat_mul(box, tpoly_sat_mul(d, e) + 1);
  // Coefficients of a power are sums of products of e coefficients; the extra 64 bits per factor
  // leave room for the growth those sums cause.
  const std::uint64_t bits = tpoly_sat_mul(tpoly_bits(p) + 64, e);
  return box <= kTelescopingMaxTerms && bits <= kTelescopingMaxPowerBits;
}

// The sign of e only decides which part ends up on top, so both parts are checked against its
// absolute value.
bool telescoping_frac_pow_fits(const TelescopingFrac& f, std::int32_t e) {
  const auto k = static_cast<std::uint32_t>(e < 0 ? -static_cast<std::int64_t>(e) : e);
  return telescoping_pow_fits(f.num, k) && telescoping_pow_fits(f.den, k);
}

// Reads an expression as a fraction in n and the indices by recursion over sums, products and
// integer powers. Nothing is returned for any other node, for nesting beyond the depth limit, or
// when an intermediate result would be too large. Division arrives as a negative power: n·(x +
// 1)^-1 multiplies n/1 by 1/(x + 1).
std::optional<TelescopingFrac> expr_to_telescoping_frac(ExprId e, ExprId n, const std::vector<ExprId>& indices,
                                                        const ExprPool& pool, int depth) {
  if (depth >= 65) return std::nullopt;
  const std::size_t nvars = indices.size() + 1;
  if (e == n) return TelescopingFrac{TelescopingPoly::monomial(0, nvars), TelescopingPoly::constant(1, nvars)};
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (e == indices[i]) {
      return TelescopingFrac{TelescopingPoly::monomial(i + 1, nvars), TelescopingPoly::constant(1, nvars)};
    }
  }
  const ExprNode& node = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&node)) return TelescopingFrac::constant(BigRat(i->value), nvars);
  if (const auto* q = std::get_if<node::Rational>(&node)) return TelescopingFrac::constant(q->value, nvars);
  if (const auto* a = std::get_if<node::Add>(&node)) {
    TelescopingFrac acc = TelescopingFrac::constant(0, nvars);
    for (ExprId t : a->args) {
      std::optional<TelescopingFrac> x = expr_to_telescoping_frac(t, n, indices, pool, depth + 1);
      if (!x) return std::nullopt;
      // These are the three products TelescopingFrac::add is about to form, tested before any of
      // them is computed.
      if (!telescoping_mul_fits(acc.num, x->den) || !telescoping_mul_fits(x->num, acc.den) ||
          !telescoping_mul_fits(acc.den, x->den)) {
        return std::nullopt;
      }
      acc = TelescopingFrac::add(acc, *x);
    }
    return acc;
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    TelescopingFrac acc = TelescopingFrac::one(nvars);
    for (ExprId t : m->args) {
      std::optional<TelescopingFrac> x = expr_to_telescoping_frac(t, n, indices, pool, depth + 1);
      if (!x) return std::nullopt;
      if (!telescoping_mul_fits(acc.num, x->num) || !telescoping_mul_fits(acc.den, x->den)) return std::nullopt;
      acc = {TelescopingPoly::mul(acc.num, x->num), TelescopingPoly::mul(acc.den, x->den)};
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    // The exponent must be a literal integer within ±kTelescopingMaxPower; a symbolic or
    // fractional one makes the whole expression unreadable as a fraction.
    std::optional<std::int32_t> k = tfrac_small_integer(pool, p->exp);
    if (!k || *k > kTelescopingMaxPower || *k < -kTelescopingMaxPower) return std::nullopt;
    std::optional<TelescopingFrac> base = expr_to_telescoping_frac(p->base, n, indices, pool, depth + 1);
    if (!base || !telescoping_frac_pow_fits(*base, *k)) return std::nullopt;
    // Still gives nothing when the base is zero and the exponent negative, even though the size
    // check has passed.
    return TelescopingFrac::pow(*base, *k);
  }
  return std::nullopt;
}

}  // namespace veltrane
