// Taylor coefficients at t = 0 by truncated power-series arithmetic over ℚ.
//
// Repeated differentiation is right for every expression and slow where the
// derivatives grow (the n-th derivative of tan t is a polynomial of degree
// n + 1 in tan t). Where the coefficients are rational by construction the
// same numbers come from arithmetic on truncated series: every node is
// evaluated bottom-up as a polynomial over ℚ modulo t^P (FLINT's fmpq_poly
// and its series functions), exact for the first P coefficients because
// every value of the class is regular at the point.
//
// The class is the one whose coefficients the differentiating road folds to
// plain numbers. Its simplifier folds an Integer power of an Integer but not
// of a Rational, so a sum whose derivatives at the point are not integers
// must never be raised to a power, which the chain rule does to the
// arguments of functions and the bases of powers. Hence two tiers:
//
//   values with integer derivatives at the point, which may stand anywhere:
//   t, Integer nodes, their sums and products, non-negative Integer powers,
//   negative ones of a base that is ±1 at the point, and exp, sin, cos, tan,
//   sinh, cosh, tanh, atan, asin, asinh, atanh of an argument that vanishes
//   there and log of one that is 1 there, each of a value of this tier;
//
//   values that may stand only outside every function and power (in the
//   sums and products of the whole expression): a negative Integer power
//   of a polynomial that does not vanish at the point, a Rational power of
//   a base that is 1 there, sqrt of an argument that is 1 or another square
//   Integer there, each of a base or argument of the first tier.
//
// Anything else (another symbol, a Rational or Float node, another function,
// a division by a series that vanishes at the point) is declined, and the
// caller differentiates.
//
// The precision P starts at 256 coefficients (less for an expression with
// large numbers) and doubles up to the count, so an expression whose
// coefficients grow fast is never computed at a size it cannot afford: each
// round is bounded by a ceiling on the limbs the evaluation holds, a round
// that would pass it (estimated from the last one) declines, and the budget
// is polled between rounds. A value that is a polynomial of degree below P
// is known whole, and its higher coefficients are 0 without a further
// round.

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <flint/fmpq.h>
#include <flint/fmpq_poly.h>
#include <flint/fmpz_vec.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "calculus/series_internal.hpp"
#include "flint/flint.hpp"
#include "kernel/children.hpp"

namespace veltrane {

namespace {

// The most limbs the values of one round may hold together (8 MiB).
constexpr std::uint64_t kTeLimbCeiling = std::uint64_t{1} << 20;
// The first precision tried, and the least it is lowered to for an
// expression with large numbers.
constexpr std::uint32_t kTeFirstPrecision = 256;
constexpr std::uint32_t kTeSmallestPrecision = 8;

// Whether the constant term of p is 0, 1, or ±1.
bool te_constant_is_zero(const FmpqPoly& p) { return fmpq_poly_length(p.get()) == 0 || fmpz_is_zero(p.get()->coeffs); }
bool te_constant_is_one(const FmpqPoly& p) {
  return fmpq_poly_length(p.get()) > 0 && fmpz_equal(p.get()->coeffs, p.get()->den);
}
bool te_constant_is_unit(const FmpqPoly& p) {
  return fmpq_poly_length(p.get()) > 0 && fmpz_cmpabs(p.get()->coeffs, p.get()->den) == 0;
}
// Whether the constant term of p is a positive square Integer m², and m.
bool te_constant_is_square(const FmpqPoly& p, Fmpz& m) {
  const fmpq_poly_struct* q = p.get();
  if (fmpq_poly_length(q) == 0 || fmpz_sgn(q->coeffs) <= 0 || !fmpz_divisible(q->coeffs, q->den)) return false;
  Fmpz c;
  fmpz_divexact(c.get(), q->coeffs, q->den);
  if (!fmpz_is_square(c.get())) return false;
  fmpz_sqrt(m.get(), c.get());
  return true;
}
// The limbs p holds.
std::uint64_t te_limbs(const FmpqPoly& p) {
  std::uint64_t n = fmpz_size(p.get()->den);
  for (slong i = 0; i < fmpq_poly_length(p.get()); ++i) n += fmpz_size(p.get()->coeffs + i);
  return n;
}

// A value of the evaluation: its series modulo t^P; whether that is the
// whole value (a polynomial of degree below P); whether every derivative at
// the point is an integer (so it may stand inside a function or a power);
// whether it is a polynomial with integer coefficients.
struct TeValue {
  FmpqPoly series;
  bool whole = false;
  bool integral = true;
  bool polynomial = true;
};

// The bits of the largest coefficient of p, numerator or denominator.
std::uint64_t te_max_bits(const FmpqPoly& p) {
  std::uint64_t bits = fmpz_bits(p.get()->den);
  for (slong i = 0; i < fmpq_poly_length(p.get()); ++i)
    bits = std::max<std::uint64_t>(bits, fmpz_bits(p.get()->coeffs + i));
  return bits;
}

// The bits of the largest Integer of e.
std::uint64_t te_largest_number_bits(ExprId e, const ExprPool& pool) {
  std::uint64_t bits = 0;
  find_distinct_node(e, pool, [&](ExprId id) {
    if (const auto* i = std::get_if<node::Integer>(&pool.get(id))) {
      bits = std::max<std::uint64_t>(bits, mpz_sizeinbase(i->value.get_mpz_t(), 2));
    }
    return NodeVisit::Enter;
  });
  return bits;
}

// tan(a·t) modulo t^P. tan t = Σ T_k·t^(2k−1)/(2k−1)! with the tangent
// numbers T_k, which an integer recurrence (Brent and Harvey) gives in
// O(P²) small steps; FLINT's tan_series solves for the series by a Newton
// iteration with series divisions, several times slower at the orders
// series is asked for. The same coefficients either way.
void te_tan_of_multiple(fmpq_poly_t out, const fmpq_t a, slong precision) {
  const slong n = precision / 2;  // the terms t^1, t^3, …, t^(2n−1)
  if (n == 0) {
    fmpq_poly_zero(out);
    return;
  }
  fmpz* tangent = _fmpz_vec_init(n);
  fmpz_one(tangent);
  for (slong k = 1; k < n; ++k) fmpz_mul_ui(tangent + k, tangent + k - 1, static_cast<ulong>(k));
  for (slong k = 1; k < n; ++k) {
    for (slong j = k; j < n; ++j) {
      fmpz_mul_ui(tangent + j, tangent + j, static_cast<ulong>(j - k + 2));
      fmpz_addmul_ui(tangent + j, tangent + j - 1, static_cast<ulong>(j - k));
    }
  }
  // Over the common denominator (2n−1)!: t^(2k+1) carries
  // T_(k+1)·(2n−1)!/(2k+1)!.
  const slong length = 2 * n;
  fmpq_poly_fit_length(out, length);
  _fmpz_vec_zero(out->coeffs, length);
  Fmpz ratio;
  fmpz_one(ratio.get());
  for (slong k = n - 1; k >= 0; --k) {
    fmpz_mul(out->coeffs + 2 * k + 1, tangent + k, ratio.get());
    if (k > 0) fmpz_mul_ui(ratio.get(), ratio.get(), static_cast<ulong>((2 * k + 1) * (2 * k)));
  }
  fmpz_swap(out->den, ratio.get());
  _fmpq_poly_set_length(out, length);
  fmpq_poly_canonicalise(out);
  _fmpz_vec_clear(tangent, n);
  if (!fmpq_is_one(a)) fmpq_poly_rescale(out, out, a);
}

// exp, sin, cos, sinh and cosh of a·t modulo t^P for an Integer a: at a = 1
// each coefficient is 0 or ±1/k!, written over the common denominator
// (P − 1)! in one pass and then rescaled by a. FLINT's series functions
// reach the same canonical series through power-series arithmetic on the
// argument, which costs several times more at the lengths series is asked
// for.
enum class TeLinear : std::uint8_t { kExp, kSin, kCos, kSinh, kCosh };

std::optional<TeLinear> te_linear_kind(std::string_view name) {
  if (name == "exp") return TeLinear::kExp;
  if (name == "sin") return TeLinear::kSin;
  if (name == "cos") return TeLinear::kCos;
  if (name == "sinh") return TeLinear::kSinh;
  if (name == "cosh") return TeLinear::kCosh;
  return std::nullopt;
}

// The sign of the coefficient of t^k at a = 1: 1, −1, or 0 where it vanishes.
int te_linear_sign(TeLinear f, slong k) {
  const bool odd = k % 2 != 0;
  switch (f) {
    case TeLinear::kExp: return 1;
    case TeLinear::kSinh: return odd ? 1 : 0;
    case TeLinear::kCosh: return odd ? 0 : 1;
    case TeLinear::kSin: return odd ? (k % 4 == 1 ? 1 : -1) : 0;
    case TeLinear::kCos: return odd ? 0 : (k % 4 == 0 ? 1 : -1);
  }
  return 0;
}

void te_linear_of_multiple(TeLinear f, fmpq_poly_t out, const fmpq_t a, slong precision) {
  fmpq_poly_fit_length(out, precision);
  Fmpz ratio;
  fmpz_one(ratio.get());
  for (slong k = precision - 1; k >= 0; --k) {
    const int sign = te_linear_sign(f, k);
    if (sign == 0) {
      fmpz_zero(out->coeffs + k);
    } else if (sign > 0) {
      fmpz_set(out->coeffs + k, ratio.get());
    } else {
      fmpz_neg(out->coeffs + k, ratio.get());
    }
    if (k > 0) fmpz_mul_ui(ratio.get(), ratio.get(), static_cast<ulong>(k));
  }
  fmpz_swap(out->den, ratio.get());
  _fmpq_poly_set_length(out, precision);
  _fmpq_poly_normalise(out);
  fmpq_poly_canonicalise(out);
  if (!fmpq_is_one(a)) fmpq_poly_rescale(out, out, a);
}

// The longest series whose exp and inverse go by the integer recurrences
// below: past it their O(P²) products of growing integers lose to FLINT's
// Newton iterations.
constexpr slong kTeHurwitzPrecision = 32;

// The derivatives at the point (Hurwitz form) d_j = j!·u_j of u, for j from
// `from` to len − 1; false when one is not an integer.
bool te_to_hurwitz(fmpz* d, const fmpq_poly_t u, slong from, slong len) {
  Fmpz factorial;
  fmpz_one(factorial.get());
  for (slong j = from; j < len; ++j) {
    if (j >= 2) fmpz_mul_ui(factorial.get(), factorial.get(), static_cast<ulong>(j));
    fmpz_mul(d + j, u->coeffs + j, factorial.get());
    if (!fmpz_divisible(d + j, u->den)) return false;
    fmpz_divexact(d + j, d + j, u->den);
  }
  return true;
}

// out = Σ e_k/k!·t^k for k < n, canonical: over the common denominator
// (n − 1)!, t^k carries e_k·(n − 1)!/k!.
void te_from_hurwitz(fmpq_poly_t out, const fmpz* e, slong n) {
  fmpq_poly_fit_length(out, n);
  Fmpz ratio;
  fmpz_one(ratio.get());
  for (slong k = n - 1; k >= 0; --k) {
    fmpz_mul(out->coeffs + k, e + k, ratio.get());
    if (k > 0) fmpz_mul_ui(ratio.get(), ratio.get(), static_cast<ulong>(k));
  }
  fmpz_swap(out->den, ratio.get());
  _fmpq_poly_set_length(out, n);
  _fmpq_poly_normalise(out);
  fmpq_poly_canonicalise(out);
}

// The recurrences below in machine words, for the short series of small
// values most calls ask for: every product and sum is checked, and the word
// forms give up (out untouched) when a value would leave a word, or when
// the series is not of the form after all, after which the caller takes
// the road over FLINT integers. The integers are exact either way, so the
// series is the same.
//
// The longest series taken in words: (n − 1)! must fit one.
constexpr slong kTeWordLongest = 21;

// te_to_hurwitz in words.
bool te_to_hurwitz_in_words(std::int64_t* d, const fmpq_poly_t u, slong from, slong len) {
  if (!fmpz_fits_si(u->den)) return false;
  const slong den = fmpz_get_si(u->den);
  std::int64_t factorial = 1;
  for (slong j = from; j < len; ++j) {
    if (j >= 2) factorial *= j;
    if (!fmpz_fits_si(u->coeffs + j)) return false;
    std::int64_t scaled;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(fmpz_get_si(u->coeffs + j)), factorial, &scaled) ||
        scaled % den != 0) {
      return false;
    }
    d[j] = scaled / den;
  }
  return true;
}

// sum += a·b·c, false when a step leaves a word.
bool te_add_product(std::int64_t& sum, std::int64_t a, std::int64_t b, std::int64_t c) {
  std::int64_t term;
  return !__builtin_mul_overflow(a, b, &term) && !__builtin_mul_overflow(term, c, &term) &&
         !__builtin_add_overflow(sum, term, &sum);
}

// te_from_hurwitz in words.
bool te_from_hurwitz_in_words(fmpq_poly_t out, const std::int64_t* e, slong n) {
  std::int64_t numerators[kTeWordLongest];
  std::int64_t ratio = 1;
  for (slong k = n - 1; k >= 0; --k) {
    if (__builtin_mul_overflow(e[k], ratio, &numerators[k])) return false;
    if (k > 0) ratio *= k;
  }
  fmpq_poly_fit_length(out, n);
  for (slong k = 0; k < n; ++k) fmpz_set_si(out->coeffs + k, numerators[k]);
  fmpz_set_si(out->den, ratio);
  _fmpq_poly_set_length(out, n);
  _fmpq_poly_normalise(out);
  fmpq_poly_canonicalise(out);
  return true;
}

// te_exp_of_integral in words.
bool te_exp_of_integral_in_words(fmpq_poly_t out, const fmpq_poly_t u, slong n) {
  const slong len = std::min(fmpq_poly_length(u), n);
  std::int64_t d[kTeWordLongest] = {};
  if (n > kTeWordLongest || !te_to_hurwitz_in_words(d, u, 1, len)) return false;
  std::int64_t e[kTeWordLongest] = {1};
  std::int64_t row[kTeWordLongest] = {1};  // row[i] = C(k − 1, i) for the k of the loop
  for (slong k = 1; k < n; ++k) {
    for (slong i = k - 1; i >= 1; --i) row[i] += row[i - 1];
    std::int64_t sum = 0;
    for (slong j = 1; j <= k && j < len; ++j) {
      if (d[j] != 0 && !te_add_product(sum, d[j], e[k - j], row[j - 1])) return false;
    }
    e[k] = sum;
  }
  return te_from_hurwitz_in_words(out, e, n);
}

// te_inv_of_integral in words.
bool te_inv_of_integral_in_words(fmpq_poly_t out, const fmpq_poly_t b, slong n) {
  const slong len = std::min(fmpq_poly_length(b), n);
  std::int64_t d[kTeWordLongest] = {};
  if (n > kTeWordLongest || len == 0 || !te_to_hurwitz_in_words(d, b, 0, len) || (d[0] != 1 && d[0] != -1)) {
    return false;
  }
  std::int64_t g[kTeWordLongest] = {d[0]};
  std::int64_t row[kTeWordLongest] = {1};  // row[j] = C(k, j) for the k of the loop
  for (slong k = 1; k < n; ++k) {
    for (slong i = k; i >= 1; --i) row[i] += row[i - 1];
    std::int64_t sum = 0;
    for (slong j = 1; j <= k && j < len; ++j) {
      if (d[j] != 0 && !te_add_product(sum, d[j], g[k - j], row[j])) return false;
    }
    if (d[0] == 1 && sum == std::numeric_limits<std::int64_t>::min()) return false;
    g[k] = d[0] == 1 ? -sum : sum;
  }
  return te_from_hurwitz_in_words(out, g, n);
}

// exp(u) modulo t^P for u with integer derivatives at the point and u(0) =
// 0. In the derivatives (Hurwitz form), d_j = j!·u_j, the derivatives of
// exp(u) are integers too: e_0 = 1 and e_k = Σ_(j=1..k) C(k−1, j−1)·d_j·
// e_(k−j) (the k-th derivative of exp(u) = (exp u)′ differentiated k − 1
// times by Leibniz's rule), and exp(u) = Σ e_k/k!·t^k. That is a few word
// operations per pair where FLINT's power-series recurrence works over a
// growing common denominator and reduces it at the end. The same canonical
// series either way. False, with out untouched, when a derivative of u is
// not an integer after all.
bool te_exp_of_integral(fmpq_poly_t out, const fmpq_poly_t u, slong n) {
  if (te_exp_of_integral_in_words(out, u, n)) return true;
  const slong len = std::min(fmpq_poly_length(u), n);
  fmpz* d = _fmpz_vec_init(n);
  if (!te_to_hurwitz(d, u, 1, len)) {
    _fmpz_vec_clear(d, n);
    return false;
  }
  fmpz* e = _fmpz_vec_init(n);
  // row[i] = C(k − 1, i) for the k of the loop.
  std::vector<ulong> row(static_cast<std::size_t>(n), 0);
  row[0] = 1;
  fmpz_one(e);
  Fmpz t;
  for (slong k = 1; k < n; ++k) {
    for (slong i = k - 1; i >= 1; --i) row[static_cast<std::size_t>(i)] += row[static_cast<std::size_t>(i - 1)];
    for (slong j = 1; j <= k && j < len; ++j) {
      if (fmpz_is_zero(d + j)) continue;
      fmpz_mul(t.get(), d + j, e + (k - j));
      fmpz_addmul_ui(e + k, t.get(), row[static_cast<std::size_t>(j - 1)]);
    }
  }
  te_from_hurwitz(out, e, n);
  _fmpz_vec_clear(d, n);
  _fmpz_vec_clear(e, n);
  return true;
}

// 1/b modulo t^P for b with integer derivatives at the point and b(0) =
// ±1. In the Hurwitz form d_j = j!·b_j the derivatives of 1/b are integers
// too: g_0 = d_0 and g_k = −d_0·Σ_(j=1..k) C(k, j)·d_j·g_(k−j) (Leibniz's
// rule on b·(1/b) = 1). A few word operations per pair where FLINT's Newton
// iteration multiplies and reduces whole series several times over; the
// same canonical series either way. False, with out untouched, when b is
// not of that form after all.
bool te_inv_of_integral(fmpq_poly_t out, const fmpq_poly_t b, slong n) {
  if (te_inv_of_integral_in_words(out, b, n)) return true;
  const slong len = std::min(fmpq_poly_length(b), n);
  fmpz* d = _fmpz_vec_init(n);
  if (len == 0 || !te_to_hurwitz(d, b, 0, len) || !fmpz_is_pm1(d)) {
    _fmpz_vec_clear(d, n);
    return false;
  }
  fmpz* g = _fmpz_vec_init(n);
  // row[j] = C(k, j) for the k of the loop.
  std::vector<ulong> row(static_cast<std::size_t>(n), 0);
  row[0] = 1;
  fmpz_set(g, d);
  const bool plus_one = fmpz_is_one(d);
  Fmpz t;
  Fmpz sum;
  for (slong k = 1; k < n; ++k) {
    for (slong i = k; i >= 1; --i) row[static_cast<std::size_t>(i)] += row[static_cast<std::size_t>(i - 1)];
    fmpz_zero(sum.get());
    for (slong j = 1; j <= k && j < len; ++j) {
      if (fmpz_is_zero(d + j)) continue;
      fmpz_mul(t.get(), d + j, g + (k - j));
      fmpz_addmul_ui(sum.get(), t.get(), row[static_cast<std::size_t>(j)]);
    }
    if (plus_one) {
      fmpz_neg(g + k, sum.get());
    } else {
      fmpz_swap(g + k, sum.get());
    }
  }
  te_from_hurwitz(out, g, n);
  _fmpz_vec_clear(d, n);
  _fmpz_vec_clear(g, n);
  return true;
}

// Whether p is a·t for a rational a (the argument of tan(a·x) about 0),
// and a.
bool te_is_multiple_of_t(const FmpqPoly& p, fmpq_t a) {
  const fmpq_poly_struct* q = p.get();
  if (fmpq_poly_length(q) != 2 || !fmpz_is_zero(q->coeffs)) return false;
  fmpq_poly_get_coeff_fmpq(a, q, 1);
  return true;
}

// The functions applied at an argument that vanishes at the point, with
// their FLINT series.
struct TeFunction {
  std::string_view name;
  void (*series)(fmpq_poly_t, const fmpq_poly_t, slong);
};

constexpr TeFunction kTeAtZero[] = {
    {"exp", fmpq_poly_exp_series},     {"sin", fmpq_poly_sin_series},     {"cos", fmpq_poly_cos_series},
    {"tan", fmpq_poly_tan_series},     {"sinh", fmpq_poly_sinh_series},   {"cosh", fmpq_poly_cosh_series},
    {"tanh", fmpq_poly_tanh_series},   {"atan", fmpq_poly_atan_series},   {"asin", fmpq_poly_asin_series},
    {"asinh", fmpq_poly_asinh_series}, {"atanh", fmpq_poly_atanh_series},
};

// One round: the values of the nodes of an expression modulo t^P.
class TeRound {
 public:
  TeRound(ExprId t, slong precision, const ExprPool& pool) : t_(t), n_(precision), pool_(pool) {}

  // The value of e, or none when e is outside the class or the round grew
  // past the limb ceiling.
  TeValue* value(ExprId e) {
    if (std::optional<std::size_t> known = find(e)) return &values_[*known];
    TeValue v;
    if (!evaluate(e, v)) return nullptr;
    limbs_ += te_limbs(v.series);
    if (limbs_ > kTeLimbCeiling) return nullptr;
    remember(e);
    values_.push_back(std::move(v));
    return &values_.back();
  }

  std::uint64_t limbs() const { return limbs_; }

 private:
  // The value of an argument of a function or the base of a power, which
  // must have integer derivatives at the point.
  const TeValue* inner(ExprId e) {
    const TeValue* v = value(e);
    return v != nullptr && v->integral ? v : nullptr;
  }

  // A whole polynomial stays whole while its degree is below P.
  void mark_whole(TeValue& v, slong full_length) const { v.whole = full_length <= n_; }

  bool evaluate(ExprId e, TeValue& out) {
    const ExprNode& node = pool_.get(e);
    if (e == t_) {
      if (n_ >= 2) fmpq_poly_set_coeff_si(out.series.get(), 1, 1);
      out.whole = n_ >= 2;
      return true;
    }
    if (const auto* i = std::get_if<node::Integer>(&node)) {
      fmpq_poly_set_mpz(out.series.get(), i->value.get_mpz_t());
      out.whole = true;
      return true;
    }
    if (const auto* a = std::get_if<node::Add>(&node)) return sum(a->args, out);
    if (const auto* m = std::get_if<node::Mul>(&node)) return product(m->args, out);
    if (const auto* p = std::get_if<node::Pow>(&node)) return power(p->base, p->exp, out);
    if (const auto* f = std::get_if<node::Func>(&node)) {
      if (f->args.size() != 1) return false;
      return function(f->name, f->args[0], out);
    }
    return false;
  }

  bool sum(const IdList& args, TeValue& out) {
    out.whole = true;
    bool first = true;
    for (ExprId a : args) {
      const TeValue* v = value(a);
      if (v == nullptr) return false;
      // The first term is copied and a zero term adds nothing: the same
      // canonical sum without a general addition for each.
      if (first) {
        fmpq_poly_set(out.series.get(), v->series.get());
        first = false;
      } else if (!fmpq_poly_is_zero(v->series.get())) {
        fmpq_poly_add(out.series.get(), out.series.get(), v->series.get());
      }
      out.whole = out.whole && v->whole;
      out.integral = out.integral && v->integral;
      out.polynomial = out.polynomial && v->polynomial;
    }
    return true;
  }

  bool product(const IdList& args, TeValue& out) {
    fmpq_poly_one(out.series.get());
    out.whole = true;
    FmpqPoly scratch;
    for (ExprId a : args) {
      const TeValue* v = value(a);
      if (v == nullptr) return false;
      const slong full = fmpq_poly_length(out.series.get()) + fmpq_poly_length(v->series.get()) - 1;
      fmpq_poly_mullow(scratch.get(), out.series.get(), v->series.get(), n_);
      std::swap(out.series, scratch);
      if (out.whole && v->whole) {
        mark_whole(out, full);
      } else {
        out.whole = false;
      }
      out.integral = out.integral && v->integral;
      out.polynomial = out.polynomial && v->polynomial;
    }
    return true;
  }

  bool power(ExprId base, ExprId exponent, TeValue& out) {
    const ExprNode& x = pool_.get(exponent);
    if (const auto* k = std::get_if<node::Integer>(&x)) return integer_power(base, k->value, out);
    const auto* q = std::get_if<node::Rational>(&x);
    if (q == nullptr) return false;
    const TeValue* b = inner(base);
    if (b == nullptr || !te_constant_is_one(b->series)) return false;
    // b^q = exp(q·log b), log b vanishing at the point.
    FmpqPoly log_b;
    fmpq_poly_log_series(log_b.get(), b->series.get(), n_);
    fmpq_poly_scalar_mul_mpq(log_b.get(), log_b.get(), q->value.get_mpq_t());
    fmpq_poly_exp_series(out.series.get(), log_b.get(), n_);
    out.whole = fmpq_poly_length(log_b.get()) == 0;
    out.integral = false;
    out.polynomial = false;
    return true;
  }

  bool integer_power(ExprId base, const BigInt& k, TeValue& out) {
    // Exponents past 2^16 would make coefficients this route cannot bound.
    constexpr long kLargest = 1 << 16;
    if (abs(k) > kLargest) return false;
    const long e = k.get_si();
    const TeValue* b = value(base);
    if (b == nullptr) return false;
    const std::uint64_t magnitude = static_cast<std::uint64_t>(e < 0 ? -e : e);
    if (magnitude * (te_max_bits(b->series) + 1) > std::uint64_t{64} * kTeLimbCeiling) return false;
    const fmpq_poly_struct* source = b->series.get();
    bool whole = b->whole;
    FmpqPoly inverse;
    out.polynomial = b->polynomial && e >= 0;
    if (e < 0) {
      if (te_constant_is_zero(b->series)) return false;
      // 1/b keeps integer derivatives when b is ±1 at the point; otherwise
      // the power may only stand outside every function and power, and its
      // base must be a polynomial.
      out.integral = te_constant_is_unit(b->series);
      if (!out.integral && !b->polynomial) return false;
      if (!out.integral || !b->integral || n_ > kTeHurwitzPrecision ||
          !te_inv_of_integral(inverse.get(), b->series.get(), n_)) {
        fmpq_poly_inv_series(inverse.get(), b->series.get(), n_);
      }
      source = inverse.get();
      // The inverse of a constant is whole.
      whole = b->whole && fmpq_poly_length(b->series.get()) <= 1;
    }
    if (!b->integral) return false;
    const slong length = fmpq_poly_length(source);
    if (e == -1) {
      // The inverse itself, already modulo t^P.
      std::swap(out.series, inverse);
    } else {
      fmpq_poly_pow_trunc(out.series.get(), source, static_cast<ulong>(magnitude), n_);
    }
    if (whole) {
      const slong full = length == 0 ? 0 : static_cast<slong>((length - 1) * static_cast<slong>(magnitude) + 1);
      mark_whole(out, full);
    }
    return true;
  }

  bool function(const std::string& name, ExprId arg, TeValue& out) {
    const TeValue* u = inner(arg);
    if (u == nullptr) return false;
    const fmpq_poly_struct* s = u->series.get();
    // A function of a constant argument is a constant.
    const bool constant = u->whole && fmpq_poly_length(s) <= 1;
    out.whole = constant;
    out.polynomial = false;
    const std::optional<TeLinear> linear_kind = te_linear_kind(name);
    if ((linear_kind || name == "tan") && n_ >= 2) {
      fmpq_t a;
      fmpq_init(a);
      const bool linear = te_is_multiple_of_t(u->series, a);
      if (linear && linear_kind) {
        te_linear_of_multiple(*linear_kind, out.series.get(), a, n_);
      } else if (linear) {
        te_tan_of_multiple(out.series.get(), a, n_);
      }
      fmpq_clear(a);
      if (linear) return true;
    }
    for (const TeFunction& f : kTeAtZero) {
      if (f.name != name) continue;
      if (!te_constant_is_zero(u->series)) return false;
      if (name != "exp" || n_ > kTeHurwitzPrecision || !te_exp_of_integral(out.series.get(), s, n_)) {
        f.series(out.series.get(), s, n_);
      }
      return true;
    }
    if (name == "log") {
      if (!te_constant_is_one(u->series)) return false;
      fmpq_poly_log_series(out.series.get(), s, n_);
      return true;
    }
    if (name != "sqrt") return false;
    out.integral = false;
    if (te_constant_is_one(u->series)) {
      fmpq_poly_sqrt_series(out.series.get(), s, n_);
      return true;
    }
    // sqrt(m² + v) = m·sqrt(1 + v/m²) for a whole m.
    Fmpz m;
    if (!te_constant_is_square(u->series, m)) return false;
    Fmpz square;
    fmpz_mul(square.get(), m.get(), m.get());
    FmpqPoly unit;
    fmpq_poly_scalar_div_fmpz(unit.get(), s, square.get());
    fmpq_poly_sqrt_series(out.series.get(), unit.get(), n_);
    fmpq_poly_scalar_mul_fmpz(out.series.get(), out.series.get(), m.get());
    return true;
  }

  // The place of e's value among values_, if it has one.
  std::optional<std::size_t> find(ExprId e) const {
    if (index_.empty()) {
      const auto it = std::find(ids_.begin(), ids_.end(), e);
      if (it == ids_.end()) return std::nullopt;
      return static_cast<std::size_t>(it - ids_.begin());
    }
    const auto it = index_.find(e);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }

  // Notes that e's value comes next in values_.
  void remember(ExprId e) {
    const std::size_t place = values_.size();
    if (index_.empty() && ids_.size() < kScanned) {
      ids_.push_back(e);
      return;
    }
    if (index_.empty()) {
      index_.reserve(4 * kScanned);
      for (std::size_t i = 0; i < ids_.size(); ++i) index_.emplace(ids_[i], i);
    }
    index_.emplace(e, place);
  }

  // A small expression's values, the common case, are kept on the stack
  // and its nodes found by a scan of their ids; past kScanned nodes the
  // round looks them up in a map.
  static constexpr std::size_t kScanned = 16;

  ExprId t_;
  slong n_;
  const ExprPool& pool_;
  absl::InlinedVector<ExprId, kScanned> ids_;
  absl::flat_hash_map<ExprId, std::size_t> index_;
  absl::InlinedVector<TeValue, 8> values_;
  std::uint64_t limbs_ = 0;
};

}  // namespace

std::optional<ExactTaylorSeries> exact_taylor_series(ExprId f, ExprId t, std::uint32_t count, const ExprPool& pool) {
  if (count == 0) return std::nullopt;
  // The first round's coefficients hold about P²·(b + 16)/2 bits together,
  // b the size of the largest number of f: a smaller first round for large
  // numbers.
  const double number_bits = static_cast<double>(te_largest_number_bits(f, pool)) + 16.0;
  std::uint32_t precision = std::min(count, kTeFirstPrecision);
  while (precision > kTeSmallestPrecision &&
         static_cast<double>(precision) * precision * number_bits / 128.0 > static_cast<double>(kTeLimbCeiling)) {
    precision /= 2;
  }
  while (true) {
    TeRound round(t, precision, pool);
    TeValue* v = round.value(f);
    if (v == nullptr) return std::nullopt;
    const bool done = v->whole || precision == count;
    std::optional<BudgetExceeded> stop;
    if (!done) stop = poll_budget();
    if (done || stop) {
      ExactTaylorSeries out;
      // The round ends here: its value is moved out.
      out.coefficients = std::move(v->series);
      // Past a whole value every coefficient is 0; otherwise only the
      // first `precision` are known.
      out.known = v->whole ? count : precision;
      out.whole = v->whole;
      out.stop = stop;
      return out;
    }
    const std::uint32_t next = precision > count / 2 ? count : 2 * precision;
    // Coefficient sizes grow with their index: twice the coefficients hold
    // about four times the limbs.
    const double growth = static_cast<double>(next) / precision;
    if (static_cast<double>(round.limbs()) * growth * growth > static_cast<double>(kTeLimbCeiling)) return std::nullopt;
    precision = next;
  }
}

}  // namespace veltrane
