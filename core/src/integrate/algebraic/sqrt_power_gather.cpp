// Square-root powers and like-term gathering (see the header).

#include "integrate/algebraic/sqrt_power_gather.hpp"

#include <absl/container/flat_hash_map.h>

#include <utility>
#include <vector>

#include "base/siphash.hpp"
#include "kernel/numbers.hpp"

namespace veltrane {
namespace {

// Applies f to every child and keeps their number and order, so the caller can rebuild the same
// kind of node from the result. Both rewrites pass themselves as f, which makes them bottom-up:
// the children are finished before their parent is rebuilt.
std::vector<ExprId> spg_map(const IdList& args, ExprPool& pool, ExprId (*f)(ExprId, ExprPool&)) {
  std::vector<ExprId> out;
  out.reserve(args.size());
  for (ExprId a : args) out.push_back(f(a, pool));
  return out;
}

// (coefficient, rest) of one term of a sum.
std::pair<BigRat, ExprId> spg_split(ExprId t, ExprPool& pool) {
  const ExprNode& n = pool.get(t);
  // A bare number counts as itself times 1, so the constants of a sum all share the key 1 and add
  // up like other like terms.
  if (const auto* i = std::get_if<node::Integer>(&n)) return {BigRat(i->value), pool.integer(1)};
  if (const auto* r = std::get_if<node::Rational>(&n)) return {r->value, pool.integer(1)};
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    BigRat c = 1;
    std::vector<ExprId> rest;
    for (ExprId f : m->args) {
      const ExprNode& fn = pool.get(f);
      if (const auto* i = std::get_if<node::Integer>(&fn)) {
        c *= BigRat(i->value);
      } else if (const auto* r = std::get_if<node::Rational>(&fn)) {
        c *= r->value;
      } else {
        rest.push_back(f);
      }
    }
    if (rest.empty()) return {c, pool.integer(1)};
    if (rest.size() == 1) return {c, rest[0]};
    // Sorting gives x·y and y·x the same product and so the same key. A single remaining factor is
    // returned bare just above, so that 3·x meets a plain x.
    sort_ids_ascending(rest);
    return {c, pool.mul(std::move(rest))};
  }
  return {BigRat(1), t};
}

}  // namespace

ExprId rewrite_sqrt_powers(ExprId e, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId exp = p->exp;
    const ExprId b = rewrite_sqrt_powers(p->base, pool);
    const ExprId k = rewrite_sqrt_powers(exp, pool);
    const auto* f = std::get_if<node::Func>(&pool.get(b));
    const auto* i = std::get_if<node::Integer>(&pool.get(k));
    if (f != nullptr && f->name == "sqrt" && f->args.size() == 1 && i != nullptr && i->value.fits_slong_p()) {
      const long v = i->value.get_si();
      // Exponents −1, 0 and 1 have no whole power of u to pull out and stay ordinary powers.
      if (v >= 2 || v <= -2) {
        const ExprId u = f->args[0];
        // Division truncates towards zero, so the negative branch rounds down by hand: v = −3
        // gives h = −(4/2) = −2, and u^−2·sqrt(u) is u^(−3/2); v = 5 gives h = 2. With the floor,
        // the factor left over for odd v is sqrt(u) to the first power for either sign.
        const long h = v >= 0 ? v / 2 : -((-v + 1) / 2);
        const ExprId base_pow = pool.pow(u, pool.integer_i64(h));
        if (v % 2 == 0) return base_pow;
        return pool.mul({base_pow, b});
      }
    }
    return pool.pow(b, k);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    std::string name(f->name);
    return pool.func(name, spg_map(f->args, pool, rewrite_sqrt_powers));
  }
  if (const auto* a = std::get_if<node::Add>(&n)) return pool.add(spg_map(a->args, pool, rewrite_sqrt_powers));
  if (const auto* m = std::get_if<node::Mul>(&n)) return pool.mul(spg_map(m->args, pool, rewrite_sqrt_powers));
  return e;
}

ExprId gather_like_terms(ExprId e, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId exp = p->exp;
    // The exponent is kept as it is; only the base is gathered, whereas rewrite_sqrt_powers
    // descends into both.
    return pool.pow(gather_like_terms(p->base, pool), exp);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    std::string name(f->name);
    return pool.func(name, spg_map(f->args, pool, gather_like_terms));
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) return pool.mul(spg_map(m->args, pool, gather_like_terms));
  if (const auto* a = std::get_if<node::Add>(&n)) {
    const std::vector<ExprId> terms = spg_map(a->args, pool, gather_like_terms);
    absl::flat_hash_map<ExprId, BigRat, KeyedIntHash> coeff;
    std::vector<ExprId> order;
    for (ExprId t : terms) {
      auto [c, rest] = spg_split(t, pool);
      auto [it, fresh] = coeff.try_emplace(rest, BigRat(0));
      // The hash map has no dependable iteration order, so the output is built from this list
      // instead.
      if (fresh) order.push_back(rest);
      it->second += c;
    }
    std::vector<ExprId> out;
    for (ExprId rest : order) {
      BigRat s = coeff.find(rest)->second;
      s.canonicalize();
      // Cancelled terms vanish: 2·x + y − 2·x leaves y alone, and a sum that cancels entirely
      // becomes Integer 0 below.
      if (sgn(s) == 0) continue;
      if (s == 1) {
        out.push_back(rest);
      } else {
        out.push_back(pool.mul({rational_to_expr(pool, s), rest}));
      }
    }
    if (out.empty()) return pool.integer(0);
    if (out.size() == 1) return out[0];
    return pool.add(std::move(out));
  }
  return e;
}

}  // namespace veltrane
