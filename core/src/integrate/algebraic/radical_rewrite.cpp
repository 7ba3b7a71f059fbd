// Radical detection and rewriting in a substitution's variable (see the
// header).

#include "integrate/algebraic/radical_rewrite.hpp"

#include <algorithm>
#include <utility>

#include "kernel/walk.hpp"

namespace veltrane {
namespace {

// Finds the x-dependent radicals of an expression, and rewrites an expression so that x and its
// radical become expressions in a new variable. The three public rewrite functions only fill an
// RrContext; rr_rewrite does the recursion, checks each root against N/D with is_radicand, and has
// rr_radicand_power turn it into an integer power. A single subexpression that cannot be rewritten
// makes the whole result none. The context borrows N and D, so both must outlive the recursion.
enum class RrMode : std::uint8_t { Euler, Split, Parameter };

// The choices of one rewriter family member.
struct RrContext {
  RrMode mode;
  ExprId x;
  const QPoly* N;
  const QPoly* D;
  std::uint64_t m;  // the radical's index (Parameter)
  ExprId root;      // root_of_t (Euler), s (Split), the parameter (Parameter)
  ExprId amp;       // Split only
  ExprId x_value;   // what x becomes
};

// Asked before get_si(), which keeps only the low bits of a value that does not fit.
bool rr_fits_i64(const BigInt& v) { return v.fits_slong_p(); }

// The radicand raised to p/q, rewritten; none when the exponent does not
// become an integer.
std::optional<ExprId> rr_radicand_power(const RrContext& c, const BigInt& p, const BigInt& q, ExprPool& pool) {
  if (!rr_fits_i64(p) || !rr_fits_i64(q) || sgn(q) == 0) return std::nullopt;
  // The radicand is root^m in Parameter mode, root² in Euler mode and (amp·root)² in Split mode,
  // hence the factor m or 2. With m = 6, exponent 1/3 gives root²; in Euler mode −3/2 gives
  // root^−3, while 1/3 gives 2/3 and is refused.
  const BigInt num = c.mode == RrMode::Parameter ? BigInt(p * BigInt(static_cast<unsigned long>(c.m))) : BigInt(2 * p);
  if (num % q != 0) return std::nullopt;
  const BigInt k = num / q;
  if (!rr_fits_i64(k)) return std::nullopt;
  const ExprId kk = pool.integer_i64(k.get_si());
  if (c.mode == RrMode::Split) {
    return pool.mul({pool.intern(node::Pow{c.amp, kk}), pool.intern(node::Pow{c.root, kk})});
  }
  return pool.intern(node::Pow{c.root, kk});
}

std::optional<ExprId> rr_rewrite(ExprId e, const RrContext& c, ExprPool& pool) {
  if (e == c.x) return c.x_value;
  // Keeps constant roots such as sqrt(2) as they are; further down they would be refused for not
  // matching the radicand.
  if (is_free_of(pool, e, c.x)) return e;
  const ExprNode& n = pool.get(e);
  const bool is_add = std::holds_alternative<node::Add>(n);
  if (is_add || std::holds_alternative<node::Mul>(n)) {
    const IdList& args = is_add ? std::get<node::Add>(n).args : std::get<node::Mul>(n).args;
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) {
      std::optional<ExprId> r = rr_rewrite(a, c, pool);
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return is_add ? pool.add(std::move(out)) : pool.mul(std::move(out));
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = p->base;
    const ExprNode& en = pool.get(p->exp);
    if (const auto* r = std::get_if<node::Rational>(&en)) {
      // A fractional power is accepted only of the radicand itself; the base is not rewritten on
      // its own.
      if (!is_radicand(base, *c.N, *c.D, c.x, pool)) return std::nullopt;
      return rr_radicand_power(c, r->value.get_num(), r->value.get_den(), pool);
    }
    if (const auto* i = std::get_if<node::Integer>(&en)) {
      if (!rr_fits_i64(i->value)) return std::nullopt;
      const std::int64_t k = i->value.get_si();
      // The base may hold x or the radical, so 1/x and sqrt(N)^3 both pass through here.
      std::optional<ExprId> b = rr_rewrite(base, c, pool);
      if (!b) return std::nullopt;
      // Split mode spreads the exponent over the factors, so (amp·s)² becomes amp²·s² instead of a
      // power of a product.
      if (c.mode == RrMode::Split) return distribute_power(*b, k, pool);
      return pool.intern(node::Pow{*b, pool.integer_i64(k)});
    }
    return std::nullopt;
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->args.size() == 1) {
      const bool is_sqrt = f->name == "sqrt";
      // In the other modes a cube root could not succeed anyway, since 2·1/3 is not an integer.
      const bool is_cbrt = c.mode == RrMode::Parameter && f->name == "cbrt";
      if (is_sqrt || is_cbrt) {
        if (!is_radicand(f->args[0], *c.N, *c.D, c.x, pool)) return std::nullopt;
        return rr_radicand_power(c, BigInt(1), BigInt(is_sqrt ? 2 : 3), pool);
      }
    }
  }
  // Reached by other functions of x, such as log(x).
  return std::nullopt;
}

bool rr_name_is(const node::Func& f, const char* name) { return f.name == name; }

}  // namespace

// Appends in the order met, duplicates included. A radicand is not searched in turn, so sqrt(x +
// sqrt(x)) counts as one radical, and radicals inside other functions, as in log(sqrt(x)), are not
// seen.
void collect_var_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& out) {
  const ExprNode& n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    for (ExprId c : a->args) collect_var_radicals(c, x, pool, out);
    return;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId c : m->args) collect_var_radicals(c, x, pool, out);
    return;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    if (const auto* r = std::get_if<node::Rational>(&pool.get(p->exp))) {
      // Only the denominator is recorded, so x^(1/2) and x^(3/2) count as the same radical of
      // index 2.
      const BigInt q = abs(r->value.get_den());
      if (q.fits_slong_p() && q >= 2 && !is_free_of(pool, p->base, x)) {
        out.push_back(Radical{static_cast<std::uint64_t>(q.get_si()), p->base});
        return;
      }
    }
    collect_var_radicals(p->base, x, pool, out);
    return;
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->name.size() == 4 && f->args.size() == 1 && !is_free_of(pool, f->args[0], x)) {
      if (rr_name_is(*f, "sqrt")) out.push_back(Radical{2, f->args[0]});
      if (rr_name_is(*f, "cbrt")) out.push_back(Radical{3, f->args[0]});
    }
  }
}

std::optional<Radical> find_single_radical(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<Radical> all;
  collect_var_radicals(e, x, pool, all);
  std::vector<Radical> distinct;
  for (const Radical& r : all) {
    // Radicands are compared by id and the index counts too: sqrt(x + 1) beside cbrt(x + 1) makes
    // two radicals, hence none.
    if (std::find(distinct.begin(), distinct.end(), r) == distinct.end()) distinct.push_back(r);
  }
  if (distinct.size() != 1) return std::nullopt;
  return distinct[0];
}

std::optional<BigRat> exact_rational_sqrt(const BigRat& q0) {
  BigRat q = q0;
  // Lowest terms are needed for the square test: 8/18 has no square parts, but 4/9 gives 2/3.
  q.canonicalize();
  if (sgn(q) < 0) return std::nullopt;
  if (sgn(q) == 0) return BigRat(0);
  BigInt r, s;
  mpz_sqrt(r.get_mpz_t(), q.get_num_mpz_t());
  mpz_sqrt(s.get_mpz_t(), q.get_den_mpz_t());
  // mpz_sqrt rounds down, so squaring back is what shows that the roots are exact.
  if (r * r != q.get_num() || s * s != q.get_den()) return std::nullopt;
  BigRat out(r, s);
  out.canonicalize();
  return out;
}

bool is_radicand(ExprId base, const QPoly& N, const QPoly& D, ExprId x, const ExprPool& pool) {
  std::optional<std::pair<QPoly, QPoly>> r = expr_to_ratfn(base, x, pool);
  if (!r) return false;
  QPoly n = std::move(r->first), d = std::move(r->second);
  qpoly_trim(n);
  qpoly_trim(d);
  if (qpoly_degree(n) <= 0 && qpoly_degree(d) <= 0) return false;
  // Cross-multiplying tests n/d = N/D without reducing either fraction: (2x + 2)/2 against x + 1
  // gives 2x + 2 on both sides. The products are trimmed because coefficient lists are compared.
  QPoly lhs = qpoly_mul(n, D), rhs = qpoly_mul(N, d);
  qpoly_trim(lhs);
  qpoly_trim(rhs);
  return lhs == rhs;
}

std::optional<ExprId> rewrite_in_euler_variable(ExprId e, ExprId x, const QPoly& N, ExprId root_of_t, ExprId x_of_t,
                                                ExprPool& pool) {
  // Stands in for D and must live until rr_rewrite returns, as the context keeps its address. The
  // 0 passed as amp is never read in this mode.
  const QPoly one = qpoly_one();
  const RrContext c{RrMode::Euler, x, &N, &one, 2, root_of_t, 0, x_of_t};
  return rr_rewrite(e, c, pool);
}

std::optional<ExprId> rewrite_with_split_radical(ExprId e, ExprId x, const QPoly& N, ExprId amp, ExprId s,
                                                 ExprId x_value, ExprPool& pool) {
  const QPoly one = qpoly_one();
  const RrContext c{RrMode::Split, x, &N, &one, 2, s, amp, x_value};
  return rr_rewrite(e, c, pool);
}

std::optional<ExprId> rewrite_in_parameter(ExprId e, ExprId x, const QPoly& N, const QPoly& D, std::uint64_t m,
                                           ExprId s, ExprId x_of_s, ExprPool& pool) {
  const RrContext c{RrMode::Parameter, x, &N, &D, m, s, 0, x_of_s};
  return rr_rewrite(e, c, pool);
}

ExprId distribute_power(ExprId e, std::int64_t n, ExprPool& pool) {
  if (n == 1) return e;
  const ExprNode& node = pool.get(e);
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    std::vector<ExprId> out;
    for (ExprId f : m->args) out.push_back(distribute_power(f, n, pool));
    return pool.mul(std::move(out));
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    // (b^k)^n = b^(k·n) is used for integer k only, as it can fail for fractional k: (b²)^(1/2)
    // aside, (b^(1/2))^2 simply stays nested.
    if (const auto* i = std::get_if<node::Integer>(&pool.get(p->exp))) {
      const ExprId base = p->base;
      // Multiplied as a BigInt, so large exponents cannot overflow.
      const BigInt k = i->value * BigInt(static_cast<long>(n));
      return pool.intern(node::Pow{base, pool.from_number(ExactNumber(k))});
    }
  }
  return pool.intern(node::Pow{e, pool.integer_i64(n)});
}

}  // namespace veltrane
