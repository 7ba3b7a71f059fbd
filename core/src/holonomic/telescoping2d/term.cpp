// The parser of proper hypergeometric terms in n and m bound indices, and
// their exact shift ratios in one variable.
//
// The parser first tries the whole expression as a rational function of
// (n, x); only what is not one is taken apart: products factor by factor,
// integer powers of terms, exponential factors b^(affine) and the four
// function heads gamma, factorial, binomial and pochhammer, each read as its
// gamma factors. A shift ratio F(v → v+s)/F is the ratio of the rational
// parts, a power of the geometric base, and for each gamma factor the
// rising factorial of its shift (or its reciprocal for a negative shift)
// raised to the factor's exponent, all multiplied unreduced.
#include <cstdlib>
#include <limits>
#include <utility>
#include <variant>

#include "holonomic/holonomic_errors.hpp"
#include "holonomic/telescoping2d/telescoping2d.hpp"
#include "kernel/display.hpp"
#include "kernel/node.hpp"

namespace veltrane {
namespace {

using TscErr = Telescoping2dError;

// Size of a rational as the bit length of its larger part, with the sign ignored. For 5/8 the
// parts take 3 and 4 bits, so the result is 4; zero gives 1.
std::uint64_t tterm_bits(const BigRat& q) {
  return std::max(mpz_sizeinbase(q.get_num_mpz_t(), 2), mpz_sizeinbase(q.get_den_mpz_t(), 2));
}

bool tterm_within_bits(const BigRat& q) { return tterm_bits(q) <= kTelescopingConstantBits; }

// Gives the value only for a literal Integer node that fits 32 bits. An exponent such as 1/2, n or
// 2^40 yields nothing, which sends a power in tterm_parse down the exponential path instead.
std::optional<std::int32_t> tterm_small_integer(const ExprPool& pool, ExprId e) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  if (i == nullptr || !i->value.fits_sint_p()) return std::nullopt;
  return static_cast<std::int32_t>(i->value.get_si());
}

// Size ceilings are reported as an exhausted search, unlike the refusals used for input outside
// the class.
TscErr tterm_too_large(const char* what) {
  return holonomic_exhausted<TscErr>(std::string(what) + " is too large to expand");
}

// The product of two terms; nothing when their rational parts would pass
// the size ceiling.
std::optional<TelescopingTerm> tterm_times(TelescopingTerm a, const TelescopingTerm& b) {
  // Numerators and denominators are multiplied separately without cancelling, so each product is
  // measured before either is formed.
  if (!telescoping_mul_fits(a.rational.num, b.rational.num) || !telescoping_mul_fits(a.rational.den, b.rational.den)) {
    return std::nullopt;
  }
  // Both terms must have been built for the same number of indices, since b.z is read at every
  // position of a.z.
  for (std::size_t t = 0; t < a.z.size(); ++t) a.z[t] *= b.z[t];
  // Gamma factors are concatenated, not merged: Γ(n+1) times 1/Γ(n+1) keeps two entries with
  // exponents 1 and −1.
  a.gammas.insert(a.gammas.end(), b.gammas.begin(), b.gammas.end());
  a.w *= b.w;
  a.rational = {TelescopingPoly::mul(a.rational.num, b.rational.num),
                TelescopingPoly::mul(a.rational.den, b.rational.den)};
  return a;
}

// Splits b^(c0 + c1·n + Σ c_i·x_i) into the constant b^c0, the n-base w = b^c1 and one base z[i]
// per index. For 2^(3n − k + 1) this gives the rational part 2, w = 8 and z[0] = 1/2.
Result<TelescopingTerm, TscErr> tterm_exponential(ExprId base, ExprId exponent, ExprId n,
                                                  const std::vector<ExprId>& indices, const ExprPool& pool) {
  std::optional<BigRat> b = rational_constant_value(base, pool, 0);
  if (!b) {
    return err(holonomic_refusal<TscErr>("power with symbolic exponent needs a rational base, got " +
                                         display_plain_excerpt(pool, base)));
  }
  // A zero base is refused here, so the w and z made below are nonzero and can later be raised to
  // negative powers.
  if (*b == 0) return err(holonomic_refusal<TscErr>("0 raised to a symbolic power"));
  std::optional<TelescopingAffine> f = integer_affine_form(exponent, n, indices, pool);
  if (!f) {
    return err(holonomic_refusal<TscErr>("exponent " + display_plain_excerpt(pool, exponent) +
                                         " is not integer-affine in the bound indices"));
  }
  // integer_affine_form lets a fractional constant through because gamma arguments may have one.
  // Here it would mean a root such as 2^(1/2), which a rational constant cannot hold.
  if (f->constant.get_den() != 1) {
    return err(holonomic_refusal<TscErr>("constant part of an exponential exponent must be an integer"));
  }
  if (!f->constant.get_num().fits_slong_p()) return err(exponent_too_large<TscErr>());
  TelescopingTerm t = TelescopingTerm::neutral(indices.size());
  Result<BigRat, TscErr> r = rational_pow_checked(*b, f->constant.get_num().get_si());
  if (!r.ok()) return err(std::move(r).error());
  // The constant polynomial needs indices.size() + 1 variables because n occupies variable 0,
  // ahead of the bound indices.
  t.rational = TelescopingFrac::constant(*r, indices.size() + 1);
  Result<BigRat, TscErr> w = rational_pow_checked(*b, f->coeffs[0]);
  if (!w.ok()) return err(std::move(w).error());
  t.w = std::move(w).value();
  for (std::size_t i = 0; i < indices.size(); ++i) {
    Result<BigRat, TscErr> z = rational_pow_checked(*b, f->coeffs[i + 1]);
    if (!z.ok()) return err(std::move(z).error());
    t.z[i] = std::move(z).value();
  }
  return t;
}

// Γ(A + k)/Γ(A) for the affine argument A of one gamma factor.
Result<TelescopingFrac, TscErr> tterm_gamma_quotient(const TelescopingPoly& arg, std::int64_t k, std::size_t nvars) {
  // k > 0: A(A+1)…(A+k−1); k < 0: (A−1)(A−2)…(A−|k|), in the denominator.
  TelescopingPoly prod = TelescopingPoly::constant(1, nvars);
  // The product is expanded one linear factor at a time, so the cost grows with |k|; the caller
  // bounds k before coming here.
  const std::int64_t count = k > 0 ? k : -k;
  for (std::int64_t i = 0; i < count; ++i) {
    // For k = 2 the offsets are 0 and 1, giving A(A+1); for k = −2 they are −1 and −2, giving
    // (A−1)(A−2), which ends up as the denominator.
    const std::int64_t offset = k > 0 ? i : -(i + 1);
    const TelescopingPoly factor =
        TelescopingPoly::add(arg, TelescopingPoly::constant(BigRat(BigInt(static_cast<long>(offset))), nvars));
    if (!telescoping_mul_fits(prod, factor)) return err(tterm_too_large("shift ratio"));
    prod = TelescopingPoly::mul(prod, factor);
  }
  if (k > 0) return TelescopingFrac{std::move(prod), TelescopingPoly::constant(1, nvars)};
  // The product vanishes only if A is a constant positive integer not above |k|. A shift ratio
  // passes an A that contains the shifted variable, so its factors are nonzero polynomials.
  if (prod.is_zero()) return err(holonomic_refusal<TscErr>("gamma pole"));
  return TelescopingFrac{TelescopingPoly::constant(1, nvars), std::move(prod)};
}

Result<TelescopingTerm, TscErr> tterm_parse(ExprId e, ExprId n, const std::vector<ExprId>& indices, ExprPool& pool,
                                            int depth) {
  // Only products and integer powers recurse, each passing depth + 1, so this bounds the recursion
  // of the parser itself.
  if (depth > kTelescopingMaxDepth) {
    return err(holonomic_refusal<TscErr>("expression nests deeper than the parser supports"));
  }
  // The rational reading comes first, so sums are accepted here or not at all: n + k is fine,
  // while a sum holding a gamma reaches the unsupported-node refusal at the end.
  if (std::optional<TelescopingFrac> r = expr_to_telescoping_frac(e, n, indices, pool, 0)) {
    TelescopingTerm t = TelescopingTerm::neutral(indices.size());
    t.rational = std::move(*r);
    return t;
  }
  const ExprNode& node = pool.get(e);
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    // The argument list is taken out of the node before recursing, because parsing a factorial,
    // binomial or pochhammer factor adds nodes to the pool. The loop then does not depend on the
    // node reference staying valid.
    const IdList args = m->args;
    TelescopingTerm acc = TelescopingTerm::neutral(indices.size());
    for (ExprId f : args) {
      Result<TelescopingTerm, TscErr> t = tterm_parse(f, n, indices, pool, depth + 1);
      if (!t.ok()) return t;
      std::optional<TelescopingTerm> next = tterm_times(std::move(acc), *t);
      if (!next) return err(tterm_too_large("term"));
      acc = std::move(*next);
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const ExprId base = p->base;
    const ExprId exponent = p->exp;
    // A literal integer exponent raises a whole parsed term, so binomial(n, k)^2 is accepted. Any
    // other exponent needs a rational constant as its base.
    if (std::optional<std::int32_t> k = tterm_small_integer(pool, exponent)) {
      Result<TelescopingTerm, TscErr> t = tterm_parse(base, n, indices, pool, depth + 1);
      if (!t.ok()) return t;
      // The size test runs only for exponents within the supported range. Those outside it go on
      // to TelescopingTerm::pow, which returns nothing, and so get the message that names the
      // range.
      if (*k <= kTelescopingMaxPower && *k >= -kTelescopingMaxPower && !telescoping_frac_pow_fits(t->rational, *k)) {
        return err(exponent_too_large<TscErr>());
      }
      std::optional<TelescopingTerm> r = TelescopingTerm::pow(*t, *k);
      if (!r) {
        return err(holonomic_refusal<TscErr>(
            "exponent " + std::to_string(*k) +
            " is outside the supported range (|e| <= " + std::to_string(kTelescopingMaxPower) + ")"));
      }
      return std::move(*r);
    }
    return tterm_exponential(base, exponent, n, indices, pool);
  }
  if (const auto* f = std::get_if<node::Func>(&node)) {
    // Name and arguments are copied because parse_function_factor adds to the pool while it still
    // uses them.
    const std::string name(f->name);
    const std::vector<ExprId> args(f->args.begin(), f->args.end());
    return parse_function_factor(name, args, n, indices, pool);
  }
  return err(
      holonomic_refusal<TscErr>("unsupported node " + node_debug(node) + " in " + display_plain_excerpt(pool, e)));
}

}  // namespace

// The empty product for m indices, from which every parsed term starts. It fixes the layout used
// throughout: m entries in z and polynomials in m + 1 variables.
TelescopingTerm TelescopingTerm::neutral(std::uint64_t m) {
  TelescopingTerm t;
  t.z.assign(m, BigRat(1));
  t.m = m;
  t.rational = TelescopingFrac::one(m + 1);
  return t;
}

// Raises each part separately: gamma exponents are multiplied by e, while z, w and the rational
// part are powered. With e = 0 the gamma factors stay in the list with exponent 0.
std::optional<TelescopingTerm> TelescopingTerm::pow(const TelescopingTerm& t, std::int32_t e) {
  if (e > kTelescopingMaxPower || e < -kTelescopingMaxPower) return std::nullopt;
  TelescopingTerm out = t;
  for (GammaFactor& g : out.gammas) {
    // Nested powers multiply their exponents, so the product can leave the exponent's type even
    // though each e is within range.
    if (__builtin_mul_overflow(g.exponent, e, &g.exponent)) return std::nullopt;
  }
  for (BigRat& z : out.z) {
    Result<BigRat, TscErr> r = rational_pow_checked(z, e);
    if (!r.ok()) return std::nullopt;
    z = std::move(r).value();
  }
  Result<BigRat, TscErr> w = rational_pow_checked(t.w, e);
  if (!w.ok()) return std::nullopt;
  out.w = std::move(w).value();
  std::optional<TelescopingFrac> r = TelescopingFrac::pow(t.rational, e);
  if (!r) return std::nullopt;
  out.rational = std::move(*r);
  return out;
}

Result<TelescopingTerm, Telescoping2dError> parse_telescoping_term(ExprId e, ExprId n,
                                                                   const std::vector<ExprId>& indices, ExprPool& pool,
                                                                   int depth) {
  return tterm_parse(e, n, indices, pool, depth);
}

// Rewrites the function as gamma factors with exponents ±1 and leaves the other parts neutral. The
// argument count is part of the match, so gamma with two arguments is refused.
Result<TelescopingTerm, Telescoping2dError> parse_function_factor(const std::string& name,
                                                                  const std::vector<ExprId>& args, ExprId n,
                                                                  const std::vector<ExprId>& indices, ExprPool& pool) {
  std::vector<std::pair<ExprId, std::int32_t>> factors;
  if (name == "gamma" && args.size() == 1) {
    factors = {{args[0], 1}};
  } else if (name == "factorial" && args.size() == 1) {
    // factorial(x) is Γ(x+1).
    factors = {{pool.add({args[0], pool.integer(1)}), 1}};
  } else if (name == "binomial" && args.size() == 2) {
    const ExprId one = pool.integer(1);
    const ExprId minus_k = pool.mul({pool.integer(-1), args[1]});
    // binomial(a, b) is Γ(a+1) / (Γ(b+1)·Γ(a−b+1)); the two denominator gammas carry exponent −1.
    factors = {{pool.add({args[0], one}), 1}, {pool.add({args[1], one}), -1}, {pool.add({args[0], minus_k, one}), -1}};
  } else if (name == "pochhammer" && args.size() == 2) {
    // pochhammer(a, b) is Γ(a+b)/Γ(a).
    factors = {{pool.add({args[0], args[1]}), 1}, {args[0], -1}};
  } else {
    return err(
        holonomic_refusal<TscErr>("function `" + name + "/" + std::to_string(args.size()) +
                                  "` is not part of the proper hypergeometric class (supported: gamma, factorial, "
                                  "binomial, pochhammer)"));
  }
  TelescopingTerm t = TelescopingTerm::neutral(indices.size());
  for (const auto& [arg, e] : factors) {
    std::optional<TelescopingAffine> f = integer_affine_form(arg, n, indices, pool);
    if (!f) {
      return err(holonomic_refusal<TscErr>("gamma argument " + display_plain_excerpt(pool, arg) +
                                           " is not integer-affine in the bound indices"));
    }
    t.gammas.push_back({std::move(f->coeffs), std::move(f->constant), e});
  }
  return t;
}

// Reads e as c0 + Σ c_i·x_i with integer c_i; coeffs[0] belongs to n and coeffs[i + 1] to
// indices[i]. The constant may be fractional: (4n + 2k + 1)/2 gives coefficients 2 and 1 and
// constant 1/2, whereas n/2 is rejected.
std::optional<TelescopingAffine> integer_affine_form(ExprId e, ExprId n, const std::vector<ExprId>& indices,
                                                     const ExprPool& pool) {
  std::optional<TelescopingFrac> f = expr_to_telescoping_frac(e, n, indices, pool, 0);
  if (!f) return std::nullopt;
  // A denominator containing a variable cannot give an affine form; a constant one is divided into
  // each coefficient below.
  std::optional<BigRat> d = TelescopingPoly::as_constant(f->den);
  if (!d || *d == 0) return std::nullopt;
  const std::size_t nvars = indices.size() + 1;
  TelescopingAffine out;
  out.coeffs.assign(nvars, 0);
  out.constant = 0;
  for (const auto& [ex, c0] : f->num.terms) {
    const BigRat c = c0 / *d;
    std::uint64_t degree = 0;
    // nvars marks that no variable has been seen. It never serves as an index, because var is used
    // only at degree 1, when exactly one exponent is nonzero.
    std::size_t var = nvars;
    for (std::size_t i = 0; i < ex.size(); ++i) {
      degree += ex[i];
      if (ex[i] != 0) var = i;
    }
    // The total degree is tested, which rejects n·k as well as n².
    if (degree > 1) return std::nullopt;
    if (degree == 0) {
      out.constant = c;
      continue;
    }
    if (c.get_den() != 1 || !c.get_num().fits_slong_p()) return std::nullopt;
    out.coeffs[var] = c.get_num().get_si();
  }
  return out;
}

// Evaluates an expression built only from numbers by sums, products and small integer powers. A
// symbol or function anywhere inside gives nothing.
std::optional<BigRat> rational_constant_value(ExprId e, const ExprPool& pool, int depth) {
  if (depth >= 65) return std::nullopt;
  const ExprNode& node = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&node)) return BigRat(i->value);
  if (const auto* q = std::get_if<node::Rational>(&node)) return q->value;
  const bool is_add = std::holds_alternative<node::Add>(node);
  if (is_add || std::holds_alternative<node::Mul>(node)) {
    const IdList& args = is_add ? std::get<node::Add>(node).args : std::get<node::Mul>(node).args;
    BigRat acc = is_add ? 0 : 1;
    for (ExprId t : args) {
      std::optional<BigRat> x = rational_constant_value(t, pool, depth + 1);
      if (!x) return std::nullopt;
      if (is_add) {
        acc += *x;
      } else {
        acc *= *x;
      }
      // Checked after every step, so a sum whose partial total passes the ceiling is refused even
      // if later terms would cancel it.
      if (!tterm_within_bits(acc)) return std::nullopt;
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    std::optional<std::int32_t> k = tterm_small_integer(pool, p->exp);
    if (!k || *k > kTelescopingMaxPower || *k < -kTelescopingMaxPower) return std::nullopt;
    std::optional<BigRat> base = rational_constant_value(p->base, pool, depth + 1);
    if (!base) return std::nullopt;
    Result<BigRat, TscErr> v = rational_pow_checked(*base, *k);
    // A power past the constant ceiling is refused like a sum or product
    // past it, so that nested powers cannot build unbounded constants.
    if (!v.ok() || !tterm_within_bits(*v)) return std::nullopt;
    return std::move(v).value();
  }
  return std::nullopt;
}

Result<BigRat, Telescoping2dError> rational_pow_checked(const BigRat& b, std::int64_t k) {
  // Tested before the base, so 0^0 is 1 here.
  if (k == 0) return BigRat(1);
  // The limit applies whatever the base, so even 1 to a huge power is refused. It also comes
  // before k is negated below, which keeps −k in range.
  if (k > kTelescopingMaxExponential || k < -kTelescopingMaxExponential) {
    return err(holonomic_exhausted<TscErr>("exponential factor exponent exceeds the supported limit"));
  }
  if (b == 0) {
    if (k < 0) return err(holonomic_refusal<TscErr>("zero base raised to a negative power"));
    return BigRat(0);
  }
  // Inverting first leaves only a positive power to compute: (−2/3)^−3 becomes (−3/2)^3 = −27/8.
  // Powers of coprime parts stay coprime and the denominator stays positive, so the result needs
  // no canonicalizing.
  const BigRat base = k < 0 ? BigRat(1 / b) : b;
  const auto e = static_cast<unsigned long>(k < 0 ? -k : k);
  BigRat r;
  mpz_pow_ui(r.get_num_mpz_t(), base.get_num_mpz_t(), e);
  mpz_pow_ui(r.get_den_mpz_t(), base.get_den_mpz_t(), e);
  return r;
}

// Variable 0 is n and variable v ≥ 1 is index v − 1. For binomial(n, k), v = 0 and s = 1 give
// (n+1)/(n−k+1). With v = 1 the factor Γ(n−k+1) shifts by −1 and has exponent −1, so it
// contributes n−k, and the ratio is (n−k)/(k+1).
Result<TelescopingFrac, Telescoping2dError> telescoping_shift_ratio(const TelescopingTerm& t, std::size_t v,
                                                                    std::int64_t s) {
  const std::size_t nvars = t.m + 1;
  if (s == 0) return TelescopingFrac::one(nvars);
  const TelescopingFrac shifted{TelescopingPoly::shift(t.rational.num, v, s),
                                TelescopingPoly::shift(t.rational.den, v, s)};
  // The division has no result when the term's rational part is zero, since F(v+s)/F is then
  // undefined.
  std::optional<TelescopingFrac> acc = TelescopingFrac::div(shifted, t.rational);
  if (!acc) return err(holonomic_refusal<TscErr>("term vanishes identically"));
  // A factor w^n changes by w^s when n moves by s, whatever n is; the same holds for each z and
  // its index.
  Result<BigRat, TscErr> geo = rational_pow_checked(v == 0 ? t.w : t.z[v - 1], s);
  if (!geo.ok()) return err(std::move(geo).error());
  acc->num = TelescopingPoly::scale(acc->num, *geo);
  for (const TelescopingTerm::GammaFactor& g : t.gammas) {
    std::int64_t k = 0;
    // Moving v by s moves the gamma argument by coeffs[v]·s, so Γ(3n + k) shifts by 6 for v = 0
    // and s = 2. A factor without v cancels and is skipped.
    if (__builtin_mul_overflow(g.coeffs[v], s, &k)) return err(gamma_shift_overflow<TscErr>());
    if (k == 0) continue;
    // The quotient has |k| linear factors to multiply out, so the shift is capped before that work
    // starts.
    if (k > kTelescopingMaxGammaShift || k < -kTelescopingMaxGammaShift) {
      return err(holonomic_exhausted<TscErr>("gamma argument shift " + std::to_string(k) +
                                             " exceeds the supported limit of " +
                                             std::to_string(kTelescopingMaxGammaShift)));
    }
    // Rebuilds the unshifted argument A as a polynomial, because the quotient is Γ(A+k)/Γ(A).
    TelescopingPoly arg = TelescopingPoly::constant(g.constant, nvars);
    for (std::size_t i = 0; i < nvars; ++i) {
      if (g.coeffs[i] == 0) continue;
      arg = TelescopingPoly::add(arg, TelescopingPoly::scale(TelescopingPoly::monomial(i, nvars),
                                                             BigRat(BigInt(static_cast<long>(g.coeffs[i])))));
    }
    Result<TelescopingFrac, TscErr> q = tterm_gamma_quotient(arg, k, nvars);
    if (!q.ok()) return q;
    // The quotient is expanded with exponent 1 first, so its power needs a size check of its own,
    // and so does the product with the accumulated ratio.
    if (!telescoping_frac_pow_fits(*q, g.exponent)) return err(tterm_too_large("shift ratio"));
    std::optional<TelescopingFrac> qe = TelescopingFrac::pow(*q, g.exponent);
    if (!qe) return err(holonomic_refusal<TscErr>("gamma factor is identically zero"));
    if (!telescoping_mul_fits(acc->num, qe->num) || !telescoping_mul_fits(acc->den, qe->den)) {
      return err(tterm_too_large("shift ratio"));
    }
    acc = TelescopingFrac{TelescopingPoly::mul(acc->num, qe->num), TelescopingPoly::mul(acc->den, qe->den)};
  }
  return std::move(*acc);
}

}  // namespace veltrane
