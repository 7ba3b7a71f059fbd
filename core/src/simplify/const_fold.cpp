// Constant folding: exact arithmetic on the constant parts of a node.
//
// Sums add their Integer and Rational terms into one exact rational; products
// multiply their numeric factors into one and reduce the powers of the
// imaginary unit I among them modulo 4; powers go through a short list of
// cases (powers of I, base 1, even powers of a negated product, powers of
// powers, powers of a product with an integer coefficient, integer powers of
// integers); the elementary and special functions are evaluated at their
// exact points (simplify/exact_values.hpp: sin, cos and tan at the multiples
// of π/6 and π/4, the others where their value is 0 or 1). Finite Float
// nodes are never folded: they are ordinary terms and factors here. Nothing
// divides by zero: zero to a negative power is never folded, and a product
// that folds to zero keeps a factor that is zero to a negative power.
//
// A NaN or infinite Float among the terms, factors or operands folds as
// IEEE arithmetic does, and never into an exact number: a sum or product
// with a NaN term or factor, or a power with a NaN base or exponent, is NaN
// (whatever the other arguments: NaN op x is NaN for every x); a sum with
// both infinities is NaN, and otherwise its other numbers vanish into its
// infinity; a product of an infinity and a numeric zero is NaN, otherwise
// its numbers fold into one infinity of their sign; an infinity to a
// non-zero Integer power is an infinity or a signed zero (inf⁰ is left
// alone, like ∞⁰). A result takes the largest precision of the non-finite
// Floats it came from. A product that folds to zero is left alone while a
// factor holds a non-finite Float deeper down (0·(x + inf) is NaN, not 0).
//
// Integer powers are computed only for exponents below 2^32, and only while
// the result stays below about 2^26 bits; products of numbers likewise only
// while their result stays below 2^26 bits. Larger exact numbers (beyond
// twenty million decimal digits) stay unfolded: past that size GMP can abort
// the process instead of failing, and folding a heavily shared expression
// such as e(k+1) = (3e(k))·(3e(k)) would otherwise compute 3^(2^k).

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "kernel/walk.hpp"
#include "simplify/exact_values.hpp"
#include "simplify/rule_helpers.hpp"

namespace veltrane {
namespace {

constexpr unsigned long kExponentBound = 1ul << 32;
// Bound on (bit length of |b| - 1) · e, a lower estimate of the bits of b^e,
// and on the summed bit lengths of the numbers of a product.
constexpr unsigned long kPowerBitsBound = 1ul << 26;

std::size_t rational_bits(const BigRat& q) {
  return mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
}

// 1 for I itself, k for Pow(I, Integer k), nothing otherwise.
std::optional<BigInt> imaginary_unit_power(const ExprPool& pool, ExprId id) {
  if (is_imaginary_unit(pool, id)) return BigInt(1);
  const auto* p = std::get_if<node::Pow>(&pool.get(id));
  if (p == nullptr || !is_imaginary_unit(pool, p->base)) return std::nullopt;
  if (const auto* k = std::get_if<node::Integer>(&pool.get(p->exp))) return k->value;
  return std::nullopt;
}

// Mul[-1, I] or Mul[I, -1].
bool is_negative_imaginary_unit(const ExprPool& pool, ExprId id) {
  const auto* m = std::get_if<node::Mul>(&pool.get(id));
  if (m == nullptr || m->args.size() != 2) return false;
  ExprId a = m->args[0];
  ExprId b = m->args[1];
  return (is_integer_value(pool, a, -1) && is_imaginary_unit(pool, b)) ||
         (is_imaginary_unit(pool, a) && is_integer_value(pool, b, -1));
}

bool is_positive_symbol(const ExprPool& pool, ExprId id) {
  const auto* s = std::get_if<node::Symbol>(&pool.get(id));
  return s != nullptr && s->domain == Domain::Positive;
}

bool is_positive_number(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value > 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value > 0;
  return false;
}

// r in 0..3 with r ≡ k (mod 4).
unsigned mod4(const BigInt& k) { return static_cast<unsigned>(mpz_fdiv_ui(k.get_mpz_t(), 4)); }

const BigInt* folded_integer(const ExprPool& pool, ExprId id) {
  const auto* i = std::get_if<node::Integer>(&pool.get(id));
  return i == nullptr ? nullptr : &i->value;
}

std::optional<Rewrite> changed(ExprId before, ExprId after) {
  if (after == before) return std::nullopt;
  return single_step_rewrite("const_fold", before, after);
}

ExprId folded_product(ExprPool& pool, std::vector<ExprId> factors) {
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

// --- NaN and infinite Floats ---------------------------------------------------

// The NaN and infinite Floats among a node's direct arguments.
struct NonFiniteArgs {
  bool nan = false;
  bool pos_inf = false;
  bool neg_inf = false;
  std::uint32_t prec = 0;  // the largest precision among them
  bool any() const { return nan || pos_inf || neg_inf; }
  void add(const BigFloat& v) {
    if (v.is_nan()) {
      nan = true;
    } else if (!v.is_inf()) {
      return;
    } else if (v.sign_bit()) {
      neg_inf = true;
    } else {
      pos_inf = true;
    }
    prec = std::max(prec, v.prec());
  }
};

const BigFloat* float_value(const ExprPool& pool, ExprId id) {
  const auto* f = std::get_if<node::Float>(&pool.get(id));
  return f == nullptr ? nullptr : &f->value;
}

template <class Ids>
NonFiniteArgs non_finite_args(const ExprPool& pool, const Ids& args) {
  NonFiniteArgs found;
  for (ExprId a : args) {
    if (!pool.holds_non_finite_float(a)) continue;
    if (const BigFloat* v = float_value(pool, a)) found.add(*v);
  }
  return found;
}

// An Integer, Rational or Float node.
bool is_number_node(const ExprPool& pool, ExprId id) {
  return is_exact_number(pool, id) || pool.kind(id) == NodeKind::Float;
}

// -1, 0 or 1 for a number node that is not NaN.
int number_sign(const ExprPool& pool, ExprId id) {
  if (const BigFloat* v = float_value(pool, id)) return mpfr_sgn(v->inner());
  return sgn(*node_rational_value(pool, id));
}

// The folded number followed by the node's other arguments, or the number
// alone; nothing when the number replaces a single argument (no change).
std::optional<ExprId> number_then_rest(ExprPool& pool, const IdList& args, ExprId number, bool is_add) {
  std::vector<ExprId> out{number};
  for (ExprId a : args) {
    if (!is_number_node(pool, a)) out.push_back(a);
  }
  if (args.size() - (out.size() - 1) < 2) return std::nullopt;
  if (out.size() == 1) return number;
  return is_add ? pool.add(std::move(out)) : pool.mul(std::move(out));
}

std::optional<ExprId> fold_non_finite_add(const node::Add& a, ExprPool& pool) {
  const NonFiniteArgs found = non_finite_args(pool, a.args);
  if (!found.any()) return std::nullopt;
  if (found.nan || (found.pos_inf && found.neg_inf)) return pool.float_(found.prec, NAN);
  const ExprId inf = pool.float_(found.prec, found.pos_inf ? INFINITY : -INFINITY);
  return number_then_rest(pool, a.args, inf, true);
}

std::optional<ExprId> fold_non_finite_mul(const node::Mul& m, ExprPool& pool) {
  const NonFiniteArgs found = non_finite_args(pool, m.args);
  if (!found.any()) return std::nullopt;
  if (found.nan) return pool.float_(found.prec, NAN);
  int sign = 1;
  for (ExprId f : m.args) {
    if (is_number_node(pool, f)) sign *= number_sign(pool, f);
  }
  if (sign == 0) return pool.float_(found.prec, NAN);  // 0·inf
  const ExprId inf = pool.float_(found.prec, sign > 0 ? INFINITY : -INFINITY);
  return number_then_rest(pool, m.args, inf, false);
}

std::optional<ExprId> fold_non_finite_pow(const node::Pow& p, ExprPool& pool) {
  const NonFiniteArgs found = non_finite_args(pool, std::array<ExprId, 2>{p.base, p.exp});
  if (!found.any()) return std::nullopt;
  if (found.nan) return pool.float_(found.prec, NAN);
  const BigFloat* base = float_value(pool, p.base);
  const BigInt* n = folded_integer(pool, p.exp);
  if (base == nullptr || !base->is_inf() || n == nullptr || *n == 0) return std::nullopt;
  BigFloat power(base->prec());
  mpfr_pow_z(power.inner_mut(), base->inner(), n->get_mpz_t(), MPFR_RNDN);
  return pool.intern(node::Float{std::move(power)});
}

std::optional<ExprId> fold_add(ExprId expr, const node::Add& a, ExprPool& pool) {
  if (pool.holds_non_finite_float(expr)) {
    if (std::optional<ExprId> r = fold_non_finite_add(a, pool)) return r;
  }
  std::size_t numeric = 0;
  for (ExprId t : a.args) numeric += is_exact_number(pool, t) ? 1 : 0;
  if (numeric < 2) return std::nullopt;
  BigRat sum(0);
  std::vector<ExprId> rest;
  for (ExprId t : a.args) {
    if (auto v = node_rational_value(pool, t)) {
      sum += *v;
    } else {
      rest.push_back(t);
    }
  }
  if (rest.empty()) return rational_to_expr(pool, sum);
  if (sum == 0) return rest.size() == 1 ? rest[0] : pool.add(std::move(rest));
  std::vector<ExprId> terms;
  terms.reserve(rest.size() + 1);
  terms.push_back(rational_to_expr(pool, sum));
  terms.insert(terms.end(), rest.begin(), rest.end());
  return pool.add(std::move(terms));
}

std::optional<ExprId> fold_mul(ExprId expr, const node::Mul& m, ExprPool& pool) {
  const bool non_finite = pool.holds_non_finite_float(expr);
  if (non_finite) {
    if (std::optional<ExprId> r = fold_non_finite_mul(m, pool)) return r;
  }
  std::size_t numeric = 0;
  std::size_t unit_powers = 0;
  for (ExprId f : m.args) {
    if (is_exact_number(pool, f)) {
      ++numeric;
    } else if (imaginary_unit_power(pool, f)) {
      ++unit_powers;
    }
  }
  if (numeric < 2 && unit_powers < 2) return std::nullopt;

  std::size_t bits = 0;
  for (ExprId f : m.args) {
    if (auto v = node_rational_value(pool, f)) bits += rational_bits(*v);
  }
  if (bits >= kPowerBitsBound) return std::nullopt;

  BigRat product(1);
  BigInt k(0);
  std::vector<ExprId> rest;
  for (ExprId f : m.args) {
    if (auto v = node_rational_value(pool, f)) {
      product *= *v;
    } else if (auto e = imaginary_unit_power(pool, f)) {
      k += *e;
    } else {
      rest.push_back(f);
    }
  }
  switch (mod4(k)) {
    case 1: rest.push_back(pool.imaginary_unit()); break;
    case 2: product = -product; break;
    case 3:
      product = -product;
      rest.push_back(pool.imaginary_unit());
      break;
    default: break;
  }
  if (product == 0) {
    if (non_finite) return std::nullopt;  // 0·(x + inf) is not 0
    for (ExprId r : rest) {
      if (is_zero_to_negative_power(pool, r)) return std::nullopt;
    }
    return pool.integer(0);
  }
  if (rest.empty()) return rational_to_expr(pool, product);
  if (product == 1) return folded_product(pool, std::move(rest));
  std::vector<ExprId> factors;
  factors.reserve(rest.size() + 1);
  factors.push_back(rational_to_expr(pool, product));
  factors.insert(factors.end(), rest.begin(), rest.end());
  return pool.mul(std::move(factors));
}

// b^e for Integer b and e (case 6 of the power table).
std::optional<ExprId> integer_power(const BigInt& b, const BigInt& e, ExprPool& pool) {
  if (b == 1) return pool.one();
  if (b == -1) return pool.integer(mpz_even_p(e.get_mpz_t()) ? 1 : -1);
  if (e == 0) return pool.one();
  BigInt magnitude = abs(e);
  if (!magnitude.fits_ulong_p() || magnitude.get_ui() >= kExponentBound) return std::nullopt;
  const unsigned long n = magnitude.get_ui();
  if (b == 0) {
    if (e < 0) return std::nullopt;  // 0^(-n) is undefined
    return pool.integer(0);
  }
  const unsigned long bits = static_cast<unsigned long>(mpz_sizeinbase(b.get_mpz_t(), 2));
  unsigned long estimate = 0;
  if (__builtin_mul_overflow(bits - 1, n, &estimate) || estimate >= kPowerBitsBound) return std::nullopt;
  BigInt power;
  mpz_pow_ui(power.get_mpz_t(), b.get_mpz_t(), n);
  if (e > 0) return pool.intern(node::Integer{std::move(power)});
  BigRat q(BigInt(1), power);
  q.canonicalize();
  return rational_to_expr(pool, q);
}

std::optional<ExprId> fold_pow(ExprId expr, const node::Pow& p, ExprPool& pool) {
  const ExprId b = p.base;
  const ExprId e = p.exp;
  const BigInt* e_int = folded_integer(pool, e);
  if (pool.holds_non_finite_float(expr)) {
    if (std::optional<ExprId> r = fold_non_finite_pow(p, pool)) return r;
  }

  // 1. Powers of I.
  if (e_int != nullptr && is_imaginary_unit(pool, b)) {
    ExprId r;
    switch (mod4(*e_int)) {
      case 0: r = pool.one(); break;
      case 1: r = pool.imaginary_unit(); break;
      case 2: r = pool.integer(-1); break;
      default: {
        ExprId minus_one = pool.integer(-1);
        ExprId unit = pool.imaginary_unit();
        r = pool.mul({minus_one, unit});
      }
    }
    if (r != expr) return r;
  }

  // 2. Base 1 with a numeric exponent.
  if (is_integer_one(pool, b) && is_exact_number(pool, e)) return pool.one();

  const auto* bm = std::get_if<node::Mul>(&pool.get(b));

  // 3. (-1·u)^e = u^e for a non-zero even e.
  if (e_int != nullptr && *e_int != 0 && mpz_even_p(e_int->get_mpz_t()) && bm != nullptr) {
    auto it = std::find_if(bm->args.begin(), bm->args.end(), [&](ExprId f) { return is_integer_value(pool, f, -1); });
    if (it != bm->args.end()) {
      std::vector<ExprId> others(bm->args.begin(), it);
      others.insert(others.end(), it + 1, bm->args.end());
      ExprId reduced;
      if (others.empty()) {
        reduced = pool.one();
      } else {
        reduced = folded_product(pool, std::move(others));
      }
      ExprId r = pool.pow(reduced, e);
      if (r != expr) return r;
    }
  }

  // 4. (c^m)^e = c^(m·e) for Integer m and e, but not for c = 0 and m < 0:
  // (0⁻¹)⁰ and (0⁻¹)⁻¹ have no value, while 0⁰ and 0¹ have one.
  if (e_int != nullptr) {
    if (const auto* inner = std::get_if<node::Pow>(&pool.get(b))) {
      if (const BigInt* m = folded_integer(pool, inner->exp);
          m != nullptr && !(*m < 0 && is_integer_zero(pool, inner->base))) {
        ExprId c = inner->base;
        ExprId me = pool.intern(node::Integer{BigInt(*m * *e_int)});
        ExprId r = pool.pow(c, me);
        if (r != expr) return r;
      }
    }
  }

  // 5. (c·u)^e = c^e · u^e for an Integer coefficient c outside {-1, 0, 1}.
  if (e_int != nullptr && bm != nullptr) {
    CoefficientSplit s = split_numeric_coefficient(b, pool, false);
    if (s.coefficient && !is_integer_one(pool, s.rest)) {
      const BigInt& c = std::get<BigInt>(*s.coefficient);
      if (c != -1 && c != 0 && c != 1) {
        ExprId c_node = pool.from_number(*s.coefficient);
        ExprId c_pow = pool.pow(c_node, e);
        ExprId rest_pow = pool.pow(s.rest, e);
        ExprId r = pool.mul({c_pow, rest_pow});
        if (r != expr) return r;
      }
    }
  }

  // 6. Integer powers of integers.
  if (e_int != nullptr) {
    if (const BigInt* b_int = folded_integer(pool, b)) {
      if (auto r = integer_power(*b_int, *e_int, pool); r && *r != expr) return r;
    }
  }
  return std::nullopt;
}

std::optional<ExprId> fold_func(const node::Func& f, ExprPool& pool) {
  if (f.args.size() != 1) return std::nullopt;
  const std::string_view name = f.name;
  const ExprId a = f.args[0];

  if (std::optional<ExprId> v = exact_function_value(name, a, pool)) return v;
  if (name == "re") {
    if (is_exact_number(pool, a)) return a;
    return std::nullopt;
  }
  if (name == "im") {
    if (is_exact_number(pool, a)) return pool.integer(0);
    return std::nullopt;
  }
  if (name == "arg") {
    // The node π/2 is built first, whatever the argument.
    ExprId half = pool.rational_i32(1, 2);
    ExprId pi = pool.pi_symbol();
    ExprId half_pi = pool.mul({half, pi});
    if (is_imaginary_unit(pool, a)) return half_pi;
    if (is_negative_imaginary_unit(pool, a)) {
      ExprId minus_one = pool.integer(-1);
      return pool.mul({minus_one, half_pi});
    }
    if (is_positive_number(pool, a) || is_positive_symbol(pool, a)) return pool.integer(0);
    return std::nullopt;
  }
  if (name == "conjugate") {
    if (is_imaginary_unit(pool, a)) {
      ExprId minus_one = pool.integer(-1);
      return pool.mul({minus_one, a});
    }
    if (is_exact_number(pool, a)) return a;
    if (const auto* inner = std::get_if<node::Func>(&pool.get(a))) {
      if (inner->name == "conjugate" && inner->args.size() == 1) return inner->args[0];
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

namespace rule {

std::optional<Rewrite> const_fold::apply(ExprId expr, ExprPool& pool) const {
  const ExprNode& n = pool.get(expr);
  std::optional<ExprId> result;
  if (const auto* q = std::get_if<node::Rational>(&n)) {
    if (q->value.get_den() == 1) result = pool.intern(node::Integer{q->value.get_num()});
  } else if (const auto* a = std::get_if<node::Add>(&n)) {
    result = fold_add(expr, *a, pool);
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    result = fold_mul(expr, *m, pool);
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    result = fold_pow(expr, *p, pool);
  } else if (const auto* f = std::get_if<node::Func>(&n)) {
    result = fold_func(*f, pool);
  }
  if (!result) return std::nullopt;
  return changed(expr, *result);
}

}  // namespace rule
}  // namespace veltrane
