/*
 * Finds irrational roots of integers in an expression, builds the real number field they generate,
 * and writes field elements back as expressions. A recursive walk collects the roots with their
 * nodes, classification drops repeats and accepts three shapes, and the field is then built from
 * the accepted shape. Converting back relies on the same choice of generator y as building the
 * field: the root itself, or √a + √b for a pair, so the two must be changed together. The
 * remaining functions are small helpers for powers, quotients and exact roots. New nodes go into
 * the caller's pool; nothing else is kept between calls.
 */
#include "integrate/risch/constant_field.hpp"

#include <gmp.h>

#include <algorithm>
#include <tuple>

#include "kernel/walk.hpp"

namespace veltrane {

namespace {

// The value of an Integer node that fits a signed 64-bit integer.
std::optional<std::int64_t> cf_small_integer(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (kind_of(n) != NodeKind::Integer) return std::nullopt;
  const BigInt& v = std::get<node::Integer>(n).value;
  // The range is tested first because get_si keeps just the low bits of a larger value.
  if (!v.fits_slong_p()) return std::nullopt;
  return static_cast<std::int64_t>(v.get_si());
}

// Exact m-th root test on a positive integer (n ≥ 1, m ≥ 1).
bool cf_exact_root(std::uint64_t n, std::uint32_t m) {
  if (n == 0) return true;
  BigInt v(static_cast<unsigned long>(n)), r;
  // mpz_root returns nonzero exactly when the root has no remainder: 27 with m = 3 passes, 28 does
  // not.
  return mpz_root(r.get_mpz_t(), v.get_mpz_t(), m) != 0;
}

// n is a p-th power for some prime p dividing m (then yᵐ − n factors).
bool cf_power_for_some_prime_divisor(std::uint64_t n, std::uint32_t m) {
  // Trial division strips each prime from rest, so any p that divides it is prime, and what is
  // left above 1 is the last prime. For n = 8 and m = 6, 8 is not a square, rest becomes 3, and 8
  // is a cube: y⁶ − 8 has the factor y² − 2. For positive n this test settles whether yᵐ − n is
  // irreducible over ℚ.
  std::uint32_t rest = m;
  for (std::uint32_t p = 2; static_cast<std::uint64_t>(p) * p <= rest; ++p) {
    if (rest % p != 0) continue;
    if (cf_exact_root(n, p)) return true;
    while (rest % p == 0) rest /= p;
  }
  return rest > 1 && cf_exact_root(n, rest);
}

// Nodes are appended in the order met, with repeats kept. Square roots written as sqrt go to
// square_roots, while a power n^(1/2) goes to roots with m = 2, so the two spellings are
// classified differently.
void cf_walk(ExprId e, const ExprPool& pool, CollectedConstants& out) {
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add:
      for (ExprId a : std::get<node::Add>(n).args) cf_walk(a, pool, out);
      return;
    case NodeKind::Mul:
      for (ExprId a : std::get<node::Mul>(n).args) cf_walk(a, pool, out);
      return;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprNode& ex = pool.get(p.exp);
      if (kind_of(ex) == NodeKind::Rational) {
        const BigRat& q = std::get<node::Rational>(ex).value;
        // Exponents of the form 1/m alone are taken as roots; 2^(2/3) is not collected. The upper
        // limit on the denominator makes the cast to 32 bits below lossless.
        if (q.get_num() == 1 && q.get_den() >= 2 && q.get_den() <= BigInt(4294967295UL)) {
          if (auto b = cf_small_integer(p.base, pool); b && *b >= 2) {
            const auto m = static_cast<std::uint32_t>(q.get_den().get_ui());
            // A perfect power such as 8^(1/3) is rational and needs no field extension. It falls
            // through to the walk of base and exponent, which finds nothing in two plain numbers.
            if (!is_perfect_power(static_cast<std::uint64_t>(*b), m)) {
              out.roots.emplace_back(*b, m, e);
              return;
            }
          }
        }
      }
      // Other powers can still hold constants inside, as (x + sqrt(2))^3 does in its base.
      cf_walk(p.base, pool, out);
      cf_walk(p.exp, pool, out);
      return;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.args.size() != 1) return;
      const bool is_sqrt = f.name == "sqrt", is_cbrt = f.name == "cbrt";
      if (is_sqrt || is_cbrt) {
        auto v = cf_small_integer(f.args[0], pool);
        if (!v || *v < 2) return;
        const auto u = static_cast<std::uint64_t>(*v);
        if (is_sqrt && !is_perfect_square(u)) out.square_roots.emplace_back(*v, e);
        if (is_cbrt && !is_perfect_power(u, 3)) out.roots.emplace_back(*v, 3u, e);
        return;
      }
      cf_walk(f.args[0], pool, out);
      return;
    }
    default: return;
  }
}

// Collects sqrt nodes alone. It passes through powers without testing them for roots and, unlike
// cf_walk, enters functions of several arguments.
void cf_sqrt_walk(ExprId e, const ExprPool& pool, std::vector<std::pair<std::int64_t, ExprId>>& out) {
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add:
      for (ExprId a : std::get<node::Add>(n).args) cf_sqrt_walk(a, pool, out);
      return;
    case NodeKind::Mul:
      for (ExprId a : std::get<node::Mul>(n).args) cf_sqrt_walk(a, pool, out);
      return;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      cf_sqrt_walk(p.base, pool, out);
      cf_sqrt_walk(p.exp, pool, out);
      return;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.name == "sqrt" && f.args.size() == 1) {
        auto v = cf_small_integer(f.args[0], pool);
        if (v && *v >= 2 && !is_perfect_square(static_cast<std::uint64_t>(*v))) out.emplace_back(*v, e);
        return;
      }
      for (ExprId a : f.args) cf_sqrt_walk(a, pool, out);
      return;
    }
    default: return;
  }
}

// Coefficients past the end read as 0, so an element shorter than the field degree can be
// converted without padding.
BigRat cf_coeff(const QPoly& p, std::size_t i) { return i < p.size() ? p[i] : BigRat(0); }

// The terms of field_elem_to_expr: coefficient times node, 0 dropped, 1 left out.
void cf_push_term(std::vector<ExprId>& terms, const BigRat& c, std::optional<ExprId> node, ExprPool& pool) {
  if (c == 0) return;
  if (!node) {
    terms.push_back(rational_to_expr(pool, c));
    return;
  }
  if (c == 1) {
    terms.push_back(*node);
    return;
  }
  terms.push_back(pool.mul({rational_to_expr(pool, c), *node}));
}

// An empty list means that every coefficient was 0, and a single term is returned as it is,
// without a sum around it.
ExprId cf_sum(std::vector<ExprId> terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

}  // namespace

// t must be the node that stands for exp(η), since it is returned unchanged for k = 1. A negative
// k gives exp(k·η) as well, not a reciprocal.
ExprId exp_power_expr(std::int64_t k, ExprId eta, ExprId t, ExprPool& pool) {
  if (k == 0) return pool.integer(1);
  if (k == 1) return t;
  return pool.func("exp", {pool.mul({pool.integer_i64(k), eta})});
}

ExprId mul_unless_one(ExprId a, ExprId b, ExprPool& pool) {
  // This compares node ids, so it depends on the pool giving equal integers one id. Only a is
  // tested; a factor b equal to 1 stays in the product.
  if (a == pool.integer(1)) return b;
  return pool.mul({a, b});
}

ExprId ratfn_to_expr(const QPoly& num, const QPoly& den, ExprId x, ExprPool& pool) {
  const ExprId n = qpoly_to_expr(num, x, pool);
  // Trailing zeros are removed from a copy, so that a denominator stored as 1, 0 is still
  // recognised as 1. A constant other than 1, such as 2, is written as a factor 2^(−1).
  QPoly d = den;
  qpoly_trim(d);
  if (d.empty() || (d.size() == 1 && d[0] == 1)) return n;
  return pool.mul({n, pool.pow(qpoly_to_expr(d, x, pool), pool.integer(-1))});
}

IntegrateError rde_undecided_error(const std::string& description, const AlgRdeError& kind) {
  return IntegrateError::not_implemented("the Risch differential equation for " + description +
                                         " could not be decided: " + kind.display());
}

bool is_perfect_square(std::uint64_t n) { return cf_exact_root(n, 2); }

bool is_perfect_power(std::uint64_t n, std::uint32_t m) {
  // The zeroth root is undefined, so m = 0 is answered here and does not reach mpz_root.
  if (m == 0) return false;
  return cf_exact_root(n, m);
}

std::vector<std::pair<std::int64_t, ExprId>> collect_sqrt_constants(ExprId e, const ExprPool& pool) {
  std::vector<std::pair<std::int64_t, ExprId>> out;
  cf_sqrt_walk(e, pool, out);
  return out;
}

CollectedConstants collect_algebraic_constants(ExprId e, const ExprPool& pool) {
  CollectedConstants out;
  cf_walk(e, pool, out);
  return out;
}

std::optional<AlgebraicConstants> classify_algebraic_constants(ExprId e, const ExprPool& pool) {
  CollectedConstants all = collect_algebraic_constants(e, pool);
  std::vector<std::pair<std::int64_t, ExprId>> sq;
  // Repeats are judged by radicand and the first node is kept. Without this, sqrt(2) occurring
  // twice would look like a pair.
  for (const auto& s : all.square_roots) {
    if (std::none_of(sq.begin(), sq.end(), [&](const auto& o) { return o.first == s.first; })) sq.push_back(s);
  }
  std::vector<std::tuple<std::int64_t, std::uint32_t, ExprId>> roots;
  for (const auto& r : all.roots) {
    // Both radicand and index must agree: 2^(1/3) and 2^(1/5) stay two roots, and the collection
    // is then not classified.
    if (std::none_of(roots.begin(), roots.end(), [&](const auto& o) {
          return std::get<0>(o) == std::get<0>(r) && std::get<1>(o) == std::get<1>(r);
        })) {
      roots.push_back(r);
    }
  }
  AlgebraicConstants c;
  if (sq.size() == 1 && roots.empty()) {
    c.kind = AlgebraicConstants::Kind::SquareRoot;
    c.n = sq[0].first;
    c.node = sq[0].second;
    return c;
  }
  if (sq.size() == 2 && roots.empty()) {
    auto lo = sq[0], hi = sq[1];
    // Ordering by radicand makes the result independent of which root the walk met first. The
    // product is formed in BigInt because two 64-bit radicands can overflow; 2 and 8 give 16, a
    // square, and are refused.
    if (lo.first > hi.first) std::swap(lo, hi);
    // √a·√b rational means √b ∈ ℚ(√a): the quartic factors.
    BigInt prod = BigInt(static_cast<long>(lo.first)) * BigInt(static_cast<long>(hi.first));
    if (mpz_perfect_square_p(prod.get_mpz_t()) != 0) return std::nullopt;
    c.kind = AlgebraicConstants::Kind::SquareRootPair;
    c.n = lo.first;
    c.node = lo.second;
    c.b = hi.first;
    c.node_b = hi.second;
    return c;
  }
  if (sq.empty() && roots.size() == 1) {
    const auto [n, m, node] = roots[0];
    if (m > kMaxConstantFieldDegree) return std::nullopt;
    // The walk has excluded only full m-th powers, which is weaker than irreducibility. 8^(1/6)
    // passes the walk, since 8 is no sixth power, and is refused here because 8 is a cube.
    if (cf_power_for_some_prime_divisor(static_cast<std::uint64_t>(n), m)) return std::nullopt;
    c.kind = AlgebraicConstants::Kind::IntegerRoot;
    c.n = n;
    c.m = m;
    c.node = node;
    return c;
  }
  return std::nullopt;
}

ConstantField number_field_from_constants(const AlgebraicConstants& c) {
  ConstantField out;
  const BigRat n(static_cast<long>(c.n));
  switch (c.kind) {
    case AlgebraicConstants::Kind::SquareRoot:
      // Coefficients run from the constant term upwards, so this is y² − n, and the image of the
      // node is y itself.
      out.field.m = QPoly{-n, BigRat(0), BigRat(1)};
      out.images.emplace_back(c.node, QPoly{BigRat(0), BigRat(1)});
      break;
    case AlgebraicConstants::Kind::IntegerRoot: {
      QPoly m(static_cast<std::size_t>(c.m) + 1, BigRat(0));
      m[0] = -n;
      m.back() = 1;
      out.field.m = std::move(m);
      out.images.emplace_back(c.node, QPoly{BigRat(0), BigRat(1)});
      break;
    }
    case AlgebraicConstants::Kind::SquareRootPair: {
      const BigRat a = n, b(static_cast<long>(c.b));
      // With y = √a + √b, y² = a + b + 2√a√b, and squaring y² − (a + b) gives this quartic. For a
      // = 2 and b = 3 it is y⁴ − 10y² + 1.
      out.field.m = QPoly{(a - b) * (a - b), BigRat(0), BigRat(-2) * (a + b), BigRat(0), BigRat(1)};
      // Never zero for a classified pair: a = b would make a·b a square.
      const BigRat d = BigRat(2) * (a - b);
      // Since y³ = (a + 3b)√a + (3a + b)√b, subtracting y³ from (3a + b)·y leaves 2(a − b)√a, and
      // ib follows in the same way. For a = 2 and b = 3, √a is (y³ − 9y)/2. The field's m must be
      // set before these are reduced.
      QPoly ia{BigRat(0), (BigRat(3) * a + b) / d, BigRat(0), BigRat(-1) / d};
      QPoly ib{BigRat(0), -(a + BigRat(3) * b) / d, BigRat(0), BigRat(1) / d};
      out.images.emplace_back(c.node, out.field.reduce(ia));
      out.images.emplace_back(c.node_b, out.field.reduce(ib));
      break;
    }
  }
  return out;
}

ExprId sqrt_field_elem_to_expr(const QPoly& element, ExprId node, ExprPool& pool) {
  std::vector<ExprId> terms;
  cf_push_term(terms, cf_coeff(element, 0), std::nullopt, pool);
  cf_push_term(terms, cf_coeff(element, 1), node, pool);
  return cf_sum(std::move(terms), pool);
}

ExprId field_elem_to_expr(const QPoly& element, const AlgebraicConstants& c, ExprPool& pool) {
  switch (c.kind) {
    case AlgebraicConstants::Kind::SquareRoot: return sqrt_field_elem_to_expr(element, c.node, pool);
    case AlgebraicConstants::Kind::SquareRootPair: {
      const BigRat a(static_cast<long>(c.n)), b(static_cast<long>(c.b));
      const BigRat c0 = cf_coeff(element, 0), c1 = cf_coeff(element, 1), c2 = cf_coeff(element, 2),
                   c3 = cf_coeff(element, 3);
      std::vector<ExprId> terms;
      // Expands c0 + c1·y + c2·y² + c3·y³ for y = √a + √b: y² contributes to the rational part and
      // the product term, y³ to the two single roots. With a = 2 and b = 3, y³ becomes 11√2 + 9√3.
      cf_push_term(terms, c0 + (a + b) * c2, std::nullopt, pool);
      cf_push_term(terms, c1 + (a + BigRat(3) * b) * c3, c.node, pool);
      cf_push_term(terms, c1 + (BigRat(3) * a + b) * c3, c.node_b, pool);
      cf_push_term(terms, BigRat(2) * c2, pool.mul({c.node, c.node_b}), pool);
      return cf_sum(std::move(terms), pool);
    }
    case AlgebraicConstants::Kind::IntegerRoot: {
      std::vector<ExprId> terms;
      cf_push_term(terms, cf_coeff(element, 0), std::nullopt, pool);
      cf_push_term(terms, cf_coeff(element, 1), c.node, pool);
      for (std::size_t j = 2; j < element.size(); ++j) {
        // cf_push_term would drop a zero too, but the power node would already have been made in
        // the pool.
        if (element[j] == 0) continue;
        cf_push_term(terms, element[j], pool.pow(c.node, pool.integer_i64(static_cast<std::int64_t>(j))), pool);
      }
      return cf_sum(std::move(terms), pool);
    }
  }
  return pool.integer(0);
}

std::optional<BigRat> rational_sqrt(const BigRat& q) {
  // A negative value has no rational root, and mpz_sqrt must not be given one.
  if (q < 0) return std::nullopt;
  BigInt s, t;
  mpz_sqrt(s.get_mpz_t(), q.get_num_mpz_t());
  mpz_sqrt(t.get_mpz_t(), q.get_den_mpz_t());
  // mpz_sqrt rounds down, so squaring back tells whether the roots are exact: 9/4 gives 3/2, while
  // 2 gives 1 and fails. The input must be in lowest terms, since 8/2 would be refused; s and t
  // are then coprime too, and the result needs no reduction.
  if (s * s != q.get_num() || t * t != q.get_den()) return std::nullopt;
  return BigRat(s, t);
}

// The length is kept, so k = 0 returns a list of zeros and not an empty polynomial.
QPoly scale_qpoly_by_int(const QPoly& p, std::int64_t k) {
  QPoly out = p;
  const BigRat kk(static_cast<long>(k));
  for (BigRat& c : out) c *= kk;
  return out;
}

}  // namespace veltrane
