// The shapes of transcendental equations that solve in closed form: the
// trigonometric, the Lambert and the exp/log shape, tried in that order.
// Every walker stops at depth 256 (and then declines, or, for the
// dependency test, answers "depends").
#include "solver/transcendental.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/siphash.hpp"
#include "kernel/dag.hpp"
#include "solver/solve.hpp"

namespace veltrane {
namespace {
namespace transcendental {

// The walkers test depth > kMaxDepth, so a node at depth 256 is still examined and one at 257 ends
// the walk. The limit bounds the recursion on deeply nested input.
constexpr unsigned kMaxDepth = 256;
// poly_mul_capped declines a product with a higher exponent, so a marker polynomial holds at most
// 65 terms, for the exponents 0 to 64.
constexpr std::uint32_t kMaxMarkerDegree = 64;
// A constant power in the marker polynomial larger than this many bits is
// refused rather than formed.
constexpr double kMaxConstantPowerBits = 1.0e6;

// The values index kInverse in trig_solve, so the two orders must change together.
enum class TrigKind : std::uint8_t { Sin = 0, Cos = 1, Tan = 2 };

// node is the whole call, which replace_node swaps for a marker; argument is what stands inside it
// and must turn out linear in x.
struct TrigAtom {
  ExprId node;
  TrigKind kind;
  ExprId argument;
};
struct ExpAtom {
  ExprId node;
  ExprId argument;
};
// is_log is true for both "log" and "ln". It selects the inverse that exp_log_solve applies to a
// root: exp for a logarithm, log for an exponential.
struct ExpLogAtom {
  ExprId node;
  ExprId argument;
  bool is_log;
};

using MarkerPoly = std::map<std::uint32_t, BigRat>;

// A function that is missing here counts as an ordinary one: collect_exp_atoms walks into its
// arguments even when they hold x, instead of declining.
bool is_transcendental_name(std::string_view n) {
  static constexpr std::array<std::string_view, 16> kNames{"ln",    "exp",   "log",   "sin",      "cos",  "tan",
                                                           "asin",  "acos",  "atan",  "sinh",     "cosh", "tanh",
                                                           "asinh", "acosh", "atanh", "lambert_w"};
  for (std::string_view k : kNames) {
    if (k == n) return true;
  }
  return false;
}

bool is_exp_log_name(std::string_view n) { return n == "exp" || n == "log" || n == "ln"; }

// The walkers below remember the nodes whose search came back empty (or,
// for the collectors, succeeded): the answer below a node does not depend on
// the path to it, so a shared subexpression is searched once.
bool depends_on(ExprId e, ExprId s, const ExprPool& pool, unsigned depth, SeenNodes& free) {
  if (e == s) return true;
  // Too deep to tell counts as dependent. The callers then decline a shape, where the opposite
  // answer could let x slip into a coefficient.
  if (depth > kMaxDepth) return true;
  if (free.contains(e)) return false;
  const ExprNode& node = pool.get(e);
  ExprId pair[2];
  for (ExprId arg : search_operands(node, pair)) {
    if (depends_on(arg, s, pool, depth + 1, free)) return true;
  }
  // Reached only when no operand depends on s. A walk cut off by the depth limit returns true all
  // the way up, so it never marks a node as free.
  free.insert(e);
  return false;
}

// The set of free nodes holds for one s only, so every query starts with a new one.
bool depends(ExprId e, ExprId s, const ExprPool& pool) {
  SeenNodes free;
  return depends_on(e, s, pool, 0, free);
}

// Looks for a call with a listed name that has an argument depending on x. For sin(1) + x the
// answer is false, since the call itself is constant. Past the depth limit it is true, which makes
// the collectors decline.
template <class NamePred>
bool contains_listed_of(ExprId e, ExprId x, const ExprPool& pool, unsigned depth, NamePred listed, SeenNodes& none) {
  if (depth > kMaxDepth) return true;
  if (none.contains(e)) return false;
  const ExprNode& node = pool.get(e);
  if (const auto* f = std::get_if<node::Func>(&node)) {
    if (listed(f->name.view())) {
      for (ExprId arg : f->args) {
        if (depends(arg, x, pool)) return true;
      }
    }
  }
  ExprId pair[2];
  for (ExprId arg : search_operands(node, pair)) {
    if (contains_listed_of(arg, x, pool, depth + 1, listed, none)) return true;
  }
  none.insert(e);
  return false;
}

template <class NamePred>
bool contains_listed_of(ExprId e, ExprId x, const ExprPool& pool, NamePred listed) {
  SeenNodes none;
  return contains_listed_of(e, x, pool, 0, listed, none);
}

// Used on the argument of a candidate atom: sin(cos(x)) is refused as an atom, while sin(x +
// cos(1)) is accepted.
bool contains_transcendental_of(ExprId e, ExprId x, const ExprPool& pool) {
  return contains_listed_of(e, x, pool, is_transcendental_name);
}

// Narrower than the test above: exp(sin(x)) passes it and becomes an atom, and exp_log_solve then
// declines because sin(x) is not linear in x.
bool contains_exp_log_of(ExprId e, ExprId x, const ExprPool& pool) {
  return contains_listed_of(e, x, pool, is_exp_log_name);
}

// A call without arguments does not depend on x.
bool func_depends(const node::Func& f, ExprId x, const ExprPool& pool) {
  for (ExprId arg : f.args) {
    if (depends(arg, x, pool)) return true;
  }
  return false;
}

// The walk shared by the collectors: Add and Mul arguments, Pow base and
// exponent, every non-Func leaf succeeds; `on_func` decides Func nodes. A
// node walked once with success is not walked again (its atoms are in the
// list already).
template <class OnFunc>
bool collect_walk(ExprId e, const ExprPool& pool, unsigned depth, OnFunc& on_func, SeenNodes& done) {
  // False means that the shape does not apply. It ends the whole walk, so only successes need to
  // be remembered.
  if (depth > kMaxDepth) return false;
  if (done.contains(e)) return true;
  const ExprNode& node = pool.get(e);
  bool ok = true;
  if (const auto* f = std::get_if<node::Func>(&node)) {
    ok = on_func(e, *f, depth);
  } else {
    ExprId pair[2];
    for (ExprId arg : search_operands(node, pair)) {
      if (!collect_walk(arg, pool, depth + 1, on_func, done)) return false;
    }
  }
  if (ok) done.insert(e);
  return ok;
}

// Gathers the sin, cos and tan calls that depend on x, and fails on any other function of x. An x
// outside such a call is no failure here; trig_solve rejects it later through the coefficients c
// and d.
bool collect_trig_atoms(ExprId e, ExprId x, const ExprPool& pool, std::vector<TrigAtom>& out) {
  SeenNodes done;
  // on_func passes itself to collect_walk, so it needs a declared type and a name before the
  // lambda that captures it is assigned.
  std::function<bool(ExprId, const node::Func&, unsigned)> on_func;
  on_func = [&](ExprId id, const node::Func& f, unsigned depth) {
    if (!func_depends(f, x, pool)) {
      // These arguments are free of x and can yield no atom, so the walk through them can fail
      // only at the depth limit.
      for (ExprId arg : f.args) {
        if (!collect_walk(arg, pool, depth + 1, on_func, done)) return false;
      }
      return true;
    }
    const std::string_view n = f.name.view();
    if ((n == "sin" || n == "cos" || n == "tan") && f.args.size() == 1 &&
        !contains_transcendental_of(f.args[0], x, pool)) {
      const TrigKind kind = n == "sin" ? TrigKind::Sin : (n == "cos" ? TrigKind::Cos : TrigKind::Tan);
      out.push_back(TrigAtom{id, kind, f.args[0]});
      return true;
    }
    return false;
  };
  return collect_walk(e, pool, 0, on_func, done);
}

// Unlike the trigonometric collector, it walks into functions outside the list even when they hold
// x. In sqrt(exp(x)) the atom exp(x) is found, and affine_in_marker declines afterwards because
// the marker sits inside a function.
bool collect_exp_atoms(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExpAtom>& out) {
  SeenNodes done;
  std::function<bool(ExprId, const node::Func&, unsigned)> on_func;
  on_func = [&](ExprId id, const node::Func& f, unsigned depth) {
    const bool dependent = func_depends(f, x, pool);
    const std::string_view n = f.name.view();
    if (dependent && n == "exp") {
      if (f.args.size() != 1 || contains_transcendental_of(f.args[0], x, pool)) return false;
      out.push_back(ExpAtom{id, f.args[0]});
      return true;
    }
    if (dependent && is_transcendental_name(n)) return false;
    for (ExprId arg : f.args) {
      if (!collect_walk(arg, pool, depth + 1, on_func, done)) return false;
    }
    return true;
  };
  return collect_walk(e, pool, 0, on_func, done);
}

// Collects exp, log and ln calls. Every other function of x ends the walk with false, as do nested
// ones such as exp(exp(x)).
bool collect_exp_log_atoms(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExpLogAtom>& out) {
  SeenNodes done;
  std::function<bool(ExprId, const node::Func&, unsigned)> on_func;
  on_func = [&](ExprId id, const node::Func& f, unsigned depth) {
    if (!func_depends(f, x, pool)) {
      for (ExprId arg : f.args) {
        if (!collect_walk(arg, pool, depth + 1, on_func, done)) return false;
      }
      return true;
    }
    const std::string_view n = f.name.view();
    if (is_exp_log_name(n) && f.args.size() == 1 && !contains_exp_log_of(f.args[0], x, pool)) {
      out.push_back(ExpLogAtom{id, f.args[0], n != "exp"});
      return true;
    }
    return false;
  };
  return collect_walk(e, pool, 0, on_func, done);
}

// The atoms after removing later ones with the node of an earlier one.
template <class Atom>
std::vector<Atom> distinct_atoms(const std::vector<Atom>& atoms) {
  absl::flat_hash_set<ExprId, KeyedIntHash> seen;
  std::vector<Atom> out;
  for (const Atom& a : atoms) {
    if (seen.insert(a.node).second) out.push_back(a);
  }
  return out;
}

// Folds Integer, Rational and Float leaves through sums and products. Powers, symbols and
// functions give no value, so an empty result means "not decided", not "irrational". A Float takes
// the exact value of its double: 0.1 becomes the nearest binary fraction, not 1/10.
std::optional<BigRat> constant_rational_value(ExprId e, const ExprPool& pool) {
  const ExprNode& node = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&node)) return BigRat(i->value);
  if (const auto* q = std::get_if<node::Rational>(&node)) return q->value;
  if (const auto* f = std::get_if<node::Float>(&node)) {
    const double d = f->value.to_f64();
    // GMP rationals cannot hold an infinity or a NaN, so these must be turned away before the
    // conversion.
    if (!std::isfinite(d)) return std::nullopt;
    return BigRat(d);
  }
  if (const auto* a = std::get_if<node::Add>(&node)) {
    BigRat sum(0);
    for (ExprId arg : a->args) {
      std::optional<BigRat> v = constant_rational_value(arg, pool);
      if (!v) return std::nullopt;
      sum += *v;
    }
    return sum;
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    BigRat prod(1);
    for (ExprId arg : m->args) {
      std::optional<BigRat> v = constant_rational_value(arg, pool);
      if (!v) return std::nullopt;
      prod *= *v;
    }
    return prod;
  }
  return std::nullopt;
}

// Only a single constant node can match. The sum 1 + (−1) is not equal to 0 here;
// has_rational_zero is the test that folds it.
bool is_constant_equal(ExprId e, const ExprPool& pool, int value) {
  const ExprNode& node = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&node)) return i->value == value;
  if (const auto* q = std::get_if<node::Rational>(&node)) return q->value == value;
  if (const auto* f = std::get_if<node::Float>(&node)) return f->value.to_f64() == static_cast<double>(value);
  return false;
}

bool is_zero_constant(ExprId e, const ExprPool& pool) { return is_constant_equal(e, pool, 0); }
bool is_one_constant(ExprId e, const ExprPool& pool) { return is_constant_equal(e, pool, 1); }

// Only an Integer node counts. A Float 0.0 does not, so sum_nonzero_terms keeps it as a term.
bool is_integer_zero(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  return i != nullptr && sgn(i->value) == 0;
}

ExprId sum_nonzero_terms(const std::vector<ExprId>& terms, ExprPool& pool) {
  std::vector<ExprId> kept;
  for (ExprId t : terms) {
    if (!is_integer_zero(t, pool)) kept.push_back(t);
  }
  if (kept.empty()) return pool.integer(0);
  if (kept.size() == 1) return kept[0];
  return pool.add(std::move(kept));
}

// m·c, with m·0 = 0 and 1·c = c kept as their plain forms.
ExprId scaled(ExprId m, ExprId c, ExprPool& pool) {
  if (is_integer_zero(c, pool)) return pool.integer(0);
  // The second test excludes a Float 1.0, for which the product is still formed.
  if (is_one_constant(m, pool) && std::holds_alternative<node::Integer>(pool.get(m))) return c;
  return pool.mul({m, c});
}

// The empty product is 1, which serves a Mul whose only factor is the dependent one.
ExprId product_of(const std::vector<ExprId>& factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors[0];
  return pool.mul(factors);
}

// Finds (a, b) with e = a·x + b, both free of x, or nothing when e is not visibly linear. For 3·(x
// + 2) the sum gives (1, 2), and the factor 3 turns it into the products 3·1 and 3·2, which are
// not folded. Powers and functions of x are declined.
std::optional<std::pair<ExprId, ExprId>> linear_coefficients(ExprId e, ExprId x, ExprPool& pool, unsigned depth = 0) {
  if (e == x) return std::pair{pool.integer(1), pool.integer(0)};
  if (!depends(e, x, pool)) return std::pair{pool.integer(0), e};
  if (depth > kMaxDepth) return std::nullopt;
  const ExprNode& node = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&node)) {
    // Copied first, because the recursion adds nodes to the pool and the loop must not depend on
    // node staying valid meanwhile.
    const std::vector<ExprId> args(a->args.begin(), a->args.end());
    std::vector<ExprId> as;
    std::vector<ExprId> bs;
    for (ExprId arg : args) {
      auto c = linear_coefficients(arg, x, pool, depth + 1);
      if (!c) return std::nullopt;
      as.push_back(c->first);
      bs.push_back(c->second);
    }
    return std::pair{sum_nonzero_terms(as, pool), sum_nonzero_terms(bs, pool)};
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    const std::vector<ExprId> args(m->args.begin(), m->args.end());
    std::vector<ExprId> free;
    std::optional<ExprId> dependent;
    for (ExprId arg : args) {
      if (!depends(arg, x, pool)) {
        free.push_back(arg);
        continue;
      }
      // Two factors that both hold x, as in x·(x + 1), are not linear.
      if (dependent) return std::nullopt;
      dependent = arg;
    }
    const ExprId factor = product_of(free, pool);
    auto c = linear_coefficients(*dependent, x, pool, depth + 1);
    if (!c) return std::nullopt;
    return std::pair{scaled(factor, c->first, pool), scaled(factor, c->second, pool)};
  }
  return std::nullopt;
}

// The coefficient of x must be a literal zero. One that only adds up to zero is not recognised,
// and the caller declines.
bool is_free_of_var(ExprId e, ExprId x, ExprPool& pool) {
  if (auto c = linear_coefficients(e, x, pool)) return is_zero_constant(c->first, pool);
  return e != x && !depends(e, x, pool);
}

// Finds (c, d) with e = c·u + d, where c and d may still hold x. For x·u − 2 the product gives (x,
// 0) and the constant (0, −2), so the sum is (x, −2). Lambert equations need this x in c, while
// trig_solve refuses it afterwards.
std::optional<std::pair<ExprId, ExprId>> affine_in_marker(ExprId e, ExprId u, ExprPool& pool, unsigned depth) {
  if (depth > kMaxDepth) return std::nullopt;
  if (e == u) return std::pair{pool.integer(1), pool.integer(0)};
  if (!depends(e, u, pool)) return std::pair{pool.integer(0), e};
  const ExprNode& node = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&node)) {
    const std::vector<ExprId> args(a->args.begin(), a->args.end());
    std::vector<ExprId> cs;
    std::vector<ExprId> ds;
    for (ExprId arg : args) {
      auto r = affine_in_marker(arg, u, pool, depth + 1);
      if (!r) return std::nullopt;
      cs.push_back(r->first);
      ds.push_back(r->second);
    }
    return std::pair{sum_nonzero_terms(cs, pool), sum_nonzero_terms(ds, pool)};
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    const std::vector<ExprId> args(m->args.begin(), m->args.end());
    std::vector<ExprId> others;
    std::optional<ExprId> dependent;
    for (ExprId arg : args) {
      if (!depends(arg, u, pool)) {
        others.push_back(arg);
        continue;
      }
      // The marker in two factors makes the product at least quadratic in form, which is not
      // affine.
      if (dependent) return std::nullopt;
      dependent = arg;
    }
    const ExprId factor = product_of(others, pool);
    auto r = affine_in_marker(*dependent, u, pool, depth + 1);
    if (!r) return std::nullopt;
    auto part = [&](ExprId c) {
      if (is_zero_constant(c, pool)) return pool.integer(0);
      if (is_one_constant(c, pool)) return factor;
      return pool.mul({factor, c});
    };
    return std::pair{part(r->first), part(r->second)};
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const auto* ex = std::get_if<node::Integer>(&pool.get(p->exp));
    if (ex == nullptr || !ex->value.fits_sint_p()) return std::nullopt;
    const long k = ex->value.get_si();
    // A zero exponent makes the power the constant 1, whatever the base holds, so the marker drops
    // out.
    if (k == 0) return std::pair{pool.integer(0), pool.integer(1)};
    if (k == 1) return affine_in_marker(p->base, u, pool, depth + 1);
    return std::nullopt;  // the base depends on u (else e would not)
  }
  return std::nullopt;
}

// Rebuilds e with marker in place of target, matched by id. Past the depth limit the whole result
// is given up, so a caller never gets an expression with only some of the occurrences replaced.
std::optional<ExprId> replace_node(ExprId e, ExprId target, ExprId marker, ExprPool& pool, unsigned depth) {
  if (e == target) return marker;
  if (depth > kMaxDepth) return std::nullopt;
  const ExprNode& node = pool.get(e);
  auto rebuild = [&](const IdList& list) -> std::optional<std::vector<ExprId>> {
    const std::vector<ExprId> args(list.begin(), list.end());
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId arg : args) {
      std::optional<ExprId> r = replace_node(arg, target, marker, pool, depth + 1);
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return out;
  };
  if (const auto* a = std::get_if<node::Add>(&node)) {
    auto args = rebuild(a->args);
    if (!args) return std::nullopt;
    return pool.add(std::move(*args));
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    auto args = rebuild(m->args);
    if (!args) return std::nullopt;
    return pool.mul(std::move(*args));
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    // Both ids are read before the first recursive call adds nodes to the pool, and the function
    // name below is copied for the same reason.
    const ExprId base = p->base;
    const ExprId exp = p->exp;
    auto b = replace_node(base, target, marker, pool, depth + 1);
    auto x = replace_node(exp, target, marker, pool, depth + 1);
    if (!b || !x) return std::nullopt;
    return pool.pow(*b, *x);
  }
  if (const auto* f = std::get_if<node::Func>(&node)) {
    const std::string name(f->name.view());
    auto args = rebuild(f->args);
    if (!args) return std::nullopt;
    return pool.func(name, std::move(*args));
  }
  // Leaves have no operands that could hold the target, so they stay as they are.
  return e;
}

std::optional<MarkerPoly> poly_mul_capped(const MarkerPoly& a, const MarkerPoly& b) {
  MarkerPoly out;
  for (const auto& [ea, ca] : a) {
    for (const auto& [eb, cb] : b) {
      // Added in 64 bits, so that two large 32-bit exponents cannot wrap round to a sum below the
      // cap.
      const std::uint64_t s = std::uint64_t{ea} + eb;
      if (s > kMaxMarkerDegree) return std::nullopt;
      out[static_cast<std::uint32_t>(s)] += ca * cb;
    }
  }
  return out;
}

// A coefficient that cancels to 0 keeps its entry, so readers of the map must test the values and
// not only the keys.
void add_scaled(MarkerPoly& into, const MarkerPoly& p, const BigRat& factor) {
  for (const auto& [e, c] : p) into[e] += factor * c;
}

// Adds factor·e, read as a polynomial in u with rational coefficients, to map. A symbol other than
// u, or a function, gives false, so exp(x) = a with a symbolic a is not solved this way. On false
// the map may be partly filled and has to be discarded.
bool marker_polynomial(ExprId e, ExprId u, const ExprPool& pool, const BigRat& factor, unsigned depth,
                       MarkerPoly& map) {
  if (depth >= kMaxDepth + 1) return false;
  if (e == u) {
    map[1] += factor;
    return true;
  }
  const ExprNode& node = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&node)) {
    map[0] += factor * BigRat(i->value);
    return true;
  }
  if (const auto* q = std::get_if<node::Rational>(&node)) {
    map[0] += factor * q->value;
    return true;
  }
  if (const auto* f = std::get_if<node::Float>(&node)) {
    const double d = f->value.to_f64();
    if (!std::isfinite(d)) return false;
    map[0] += factor * BigRat(d);
    return true;
  }
  if (const auto* a = std::get_if<node::Add>(&node)) {
    for (ExprId arg : a->args) {
      if (!marker_polynomial(arg, u, pool, factor, depth + 1, map)) return false;
    }
    return true;
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    // The factors are expanded with factor 1 and multiplied together; the outer factor then enters
    // once, through add_scaled.
    MarkerPoly prod{{0, BigRat(1)}};
    for (ExprId arg : m->args) {
      MarkerPoly part;
      if (!marker_polynomial(arg, u, pool, BigRat(1), depth + 1, part)) return false;
      std::optional<MarkerPoly> next = poly_mul_capped(prod, part);
      if (!next) return false;
      prod = std::move(*next);
    }
    add_scaled(map, prod, factor);
    return true;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const auto* ex = std::get_if<node::Integer>(&pool.get(p->exp));
    // A negative exponent is no polynomial, and one beyond 32 bits is refused outright. Zero is
    // accepted and yields the constant 1, since the loop below does not run.
    if (ex == nullptr || sgn(ex->value) < 0 || !ex->value.fits_ulong_p() || ex->value.get_ui() > 0xFFFFFFFFul) {
      return false;
    }
    std::uint64_t k = ex->value.get_ui();
    MarkerPoly base;
    if (!marker_polynomial(p->base, u, pool, BigRat(1), depth + 1, base)) return false;
    if (k > kMaxMarkerDegree) {
      // Only a constant base can be raised this far within the degree cap.
      bool constant = true;
      double bits = 0;
      for (const auto& [exp, c] : base) {
        if (exp != 0) constant = false;
        // Estimates the size of the power as k times the bits of the numerator and denominator.
        // For the base 2 these are 2 + 1 = 3 bits: k = 1000 gives 3000 and is formed, k = 1000000
        // gives 3000000 and is refused.
        bits = static_cast<double>(mpz_sizeinbase(c.get_num_mpz_t(), 2) + mpz_sizeinbase(c.get_den_mpz_t(), 2));
      }
      if (!constant || bits * static_cast<double>(k) > kMaxConstantPowerBits) return false;
    }
    MarkerPoly result{{0, BigRat(1)}};
    // Repeated squaring: for k = 5, binary 101, the result takes the base once and its fourth
    // power once.
    while (k > 0) {
      if ((k & 1u) != 0) {
        std::optional<MarkerPoly> r = poly_mul_capped(result, base);
        if (!r) return false;
        result = std::move(*r);
      }
      k >>= 1;
      // No squaring after the last bit. For u^64 the base has then reached degree 64, and one more
      // squaring would give 128, pass the cap and decline a valid power.
      if (k > 0) {
        std::optional<MarkerPoly> sq = poly_mul_capped(base, base);
        if (!sq) return false;
        base = std::move(*sq);
      }
    }
    add_scaled(map, result, factor);
    return true;
  }
  return false;
}

// Finds the constant k with a = k·g, where a is the coefficient of the exponential and g its
// argument. Products are tried first by id, then both sides as linear forms. With a = 6·x and g =
// 2·x the dependent factor x is not g, so the slopes 6 and 2 decide and give k = 3.
std::optional<ExprId> lambert_factor(ExprId a, ExprId g, ExprId x, ExprPool& pool) {
  if (a == g) return pool.integer(1);
  if (const auto* m = std::get_if<node::Mul>(&pool.get(a))) {
    const std::vector<ExprId> args(m->args.begin(), m->args.end());
    std::vector<ExprId> free;
    std::vector<ExprId> dependent;
    for (ExprId arg : args) {
      if (arg == x || depends(arg, x, pool)) {
        dependent.push_back(arg);
      } else {
        free.push_back(arg);
      }
    }
    // A product without x cannot be a constant multiple of g, which depends on x.
    if (dependent.empty()) return std::nullopt;
    const bool matches =
        (dependent.size() == 1 && dependent[0] == g) || (dependent.size() > 1 && pool.mul(dependent) == g);
    if (matches) return product_of(free, pool);
  }
  auto l1 = linear_coefficients(a, x, pool);
  auto l2 = linear_coefficients(g, x, pool);
  if (!l1 || !l2) return std::nullopt;
  std::optional<BigRat> a1 = constant_rational_value(l1->first, pool);
  std::optional<BigRat> a2 = constant_rational_value(l2->first, pool);
  // The slope of g is the divisor, and without rational slopes the ratio is unknown.
  if (!a1 || !a2 || sgn(*a2) == 0) return std::nullopt;
  const BigRat k = *a1 / *a2;
  const ExprId kexpr = rational_to_expr(pool, k);
  std::optional<BigRat> b1 = constant_rational_value(l1->second, pool);
  std::optional<BigRat> b2 = constant_rational_value(l2->second, pool);
  if (b1 && b2) {
    // The constant terms must have the same ratio as the slopes. For g = x + 1, a = 2·x + 2 passes
    // with k = 2, while a = 2·x + 3 does not, since 3 ≠ 2·1.
    if (*b1 == k * *b2) return kexpr;
    return std::nullopt;
  }
  if (is_zero_constant(l1->second, pool) && is_zero_constant(l2->second, pool)) return kexpr;
  // For symbolic constant terms the scaled term must be the very same node, compared by id. An
  // equal value written in another form is declined.
  if (!is_zero_constant(l2->second, pool) && pool.mul({kexpr, l2->second}) == l1->second) return kexpr;
  return std::nullopt;
}

// |v| ≤ 1 compared exactly: a double would read 1 + 10⁻³⁰ as 1 and give
// the complex asin of a value past 1 as a real solution.
bool trig_value_admissible(TrigKind kind, ExprId v, const ExprPool& pool) {
  std::optional<BigRat> q = constant_rational_value(v, pool);
  if (!q) return true;  // undecided
  // The real tangent takes every real value, so there is no range to test.
  if (kind == TrigKind::Tan) return true;
  return abs(*q) <= BigRat(1);
}

// W(l) is real for l ≥ −1/e. A non-negative l always is, however large (as
// a double 10⁴⁰⁰ would be an infinity and no solution). A negative l is
// compared with −1/e through e's rational bounds 2.718281828459045235360287
// 4713526624977 ± 10⁻³⁷: l ≥ −1/e exactly when −1/l ≥ e; between the bounds
// the verdict is undecided, which counts as admissible.
bool lambert_value_admissible(ExprId l, const ExprPool& pool) {
  std::optional<BigRat> q = constant_rational_value(l, pool);
  if (!q) return true;  // undecided
  if (sgn(*q) >= 0) return true;
  static const BigRat e_mid("27182818284590452353602874713526624977/10000000000000000000000000000000000000");
  static const BigRat e_radius("1/10000000000000000000000000000000000000");
  // q is negative here, so the division is defined. For l = −1/2 the inverse is 2, below e, and
  // there is no real solution; for l = −1/3 it is 3 and there is one.
  const BigRat inverse = -1 / *q;
  return inverse >= e_mid - e_radius;
}

// Solves a·x + b = v as (v − b)·a⁻¹ and leaves the result unsimplified. The coefficient a is not
// tested here, so it must not be zero.
ExprId solve_linear_for(ExprId a, ExprId b, ExprId v, ExprPool& pool) {
  const ExprId shifted = pool.add({v, pool.mul({pool.integer(-1), b})});
  return pool.mul({shifted, pool.pow(a, pool.integer(-1))});
}

// −d/c: a rational node when both are rational (c ≠ 0), else (−1·d)·c⁻¹.
ExprId negated_ratio(ExprId d, ExprId c, ExprPool& pool) {
  std::optional<BigRat> dv = constant_rational_value(d, pool);
  std::optional<BigRat> cv = constant_rational_value(c, pool);
  // Folding to one rational node matters to the callers: for 2·u − 1 the ratio is 1/2, which the
  // admissibility tests can decide exactly.
  if (dv && cv && sgn(*cv) != 0) return rational_to_expr(pool, -*dv / *cv);
  return pool.mul({pool.mul({pool.integer(-1), d}), pool.pow(c, pool.integer(-1))});
}

// Whether e may be a non-real number: it holds the imaginary unit, or a
// square root or fractional power of a negative rational (or it nests too
// deep to tell). The real-range tests of the shapes below hold only for a
// real argument: exp(i·x) = −1 at x = π, cos(i·x) = 2 at x = acosh 2.
bool may_be_non_real(ExprId e, const ExprPool& pool, unsigned depth = 0) {
  if (depth > kMaxDepth) return true;
  if (is_imaginary_unit(pool, e)) return true;
  const ExprNode& n = pool.get(e);
  auto negative = [&](ExprId b) {
    std::optional<BigRat> v = constant_rational_value(b, pool);
    return v && sgn(*v) < 0;
  };
  if (const auto* a = std::get_if<node::Add>(&n)) {
    for (ExprId arg : a->args) {
      if (may_be_non_real(arg, pool, depth + 1)) return true;
    }
    return false;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId arg : m->args) {
      if (may_be_non_real(arg, pool, depth + 1)) return true;
    }
    return false;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // An exponent that is not an Integer node, as in (−8)^(1/3), may leave the real numbers. An
    // integer power of a negative rational stays real and falls through to the recursion.
    if (!std::holds_alternative<node::Integer>(pool.get(p->exp)) && negative(p->base)) return true;
    return may_be_non_real(p->base, pool, depth + 1) || may_be_non_real(p->exp, pool, depth + 1);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->name.view() == "sqrt" && f->args.size() == 1 && negative(f->args[0])) return true;
    for (ExprId arg : f->args) {
      if (may_be_non_real(arg, pool, depth + 1)) return true;
    }
  }
  return false;
}

// Also sees a zero that is spread over a sum or product, such as 1 + (−1), which is_zero_constant
// misses.
bool has_rational_zero(ExprId e, const ExprPool& pool) {
  std::optional<BigRat> v = constant_rational_value(e, pool);
  return v && sgn(*v) == 0;
}

// The solvers use the marker as a fresh unknown, so the equation itself must not contain a symbol
// of the same name.
ExprId marker_symbol(ExprPool& pool, std::string_view name) { return pool.symbol(name, Domain::Real, true); }

// Solves c·f(a·x + b) + d = 0 for f one of sin, cos and tan. For 2·sin(3·x + 1) − 1 the marker
// form gives c = 2 and d = −1, so v = 1/2 and x = (asin(1/2) − 1)/3. Only the value of the inverse
// function is returned, not the periodic family. Nothing means that the shape does not fit; an
// empty list means that there is no solution.
std::optional<std::vector<ExprId>> trig_solve(ExprId e, ExprId x, const TrigAtom& atom, ExprPool& pool) {
  auto lin = linear_coefficients(atom.argument, x, pool);
  if (!lin) return std::nullopt;
  const ExprId u = marker_symbol(pool, "__u_trig__");
  std::optional<ExprId> replaced = replace_node(e, atom.node, u, pool, 0);
  if (!replaced) return std::nullopt;
  auto cd = affine_in_marker(*replaced, u, pool, 0);
  if (!cd) return std::nullopt;
  const auto [c, d] = *cd;
  // The coefficient of the marker must be free of x, so x·sin(x) = 1 is declined.
  if (auto lc = linear_coefficients(c, x, pool)) {
    if (!is_zero_constant(lc->first, pool)) return std::nullopt;
  } else if (c == x || depends(c, x, pool)) {
    return std::nullopt;
  }
  // An identity such as sin(x) − sin(x) has the coefficient 1 + (−1).
  if (!is_free_of_var(d, x, pool) || is_zero_constant(c, pool) || has_rational_zero(c, pool)) return std::nullopt;
  const ExprId v = negated_ratio(d, c, pool);
  const bool real_argument = !may_be_non_real(lin->first, pool) && !may_be_non_real(lin->second, pool);
  // For sin(x) = 2 the answer is an empty list. A possibly complex argument skips the range test,
  // which holds for real ones only.
  if (real_argument && !trig_value_admissible(atom.kind, v, pool)) return std::vector<ExprId>{};
  // tan never takes the values ±i, where atan has its poles.
  if (atom.kind == TrigKind::Tan &&
      vanishes_over_radicals(pool.add({pool.pow(v, pool.integer(2)), pool.integer(1)}), pool)) {
    return std::vector<ExprId>{};
  }
  static constexpr std::array<std::string_view, 3> kInverse{"asin", "acos", "atan"};
  const ExprId inverse = pool.func(kInverse[static_cast<std::size_t>(atom.kind)], {v});
  return std::vector<ExprId>{solve_linear_for(lin->first, lin->second, inverse, pool)};
}

// Solves a·exp(g) + b = 0 when a = k·g with a constant k. Then g·exp(g) = −b/k = l, so g = W(l),
// and x follows from the linear g. For 6·x·exp(2·x) − 5 this gives k = 3, l = 5/3 and x =
// W(5/3)/2.
std::optional<std::vector<ExprId>> lambert_solve(ExprId e, ExprId x, const ExpAtom& atom, ExprPool& pool) {
  auto lin = linear_coefficients(atom.argument, x, pool);
  if (!lin || is_zero_constant(lin->first, pool)) return std::nullopt;
  const ExprId marker = marker_symbol(pool, "__e_lambert__");
  std::optional<ExprId> replaced = replace_node(e, atom.node, marker, pool, 0);
  if (!replaced) return std::nullopt;
  auto ab = affine_in_marker(*replaced, marker, pool, 0);
  if (!ab) return std::nullopt;
  const auto [a, b] = *ab;
  // An x left in b, as in x·exp(x) + x, does not fit the form and is declined.
  if (!is_free_of_var(b, x, pool) || depends(a, marker, pool)) return std::nullopt;
  std::optional<ExprId> k = lambert_factor(a, atom.argument, x, pool);
  // k becomes a divisor, so it is refused both as a literal zero and as a sum or product that
  // folds to zero.
  if (!k || depends(*k, x, pool) || is_zero_constant(*k, pool) || has_rational_zero(*k, pool)) return std::nullopt;
  const ExprId l = negated_ratio(b, *k, pool);
  const bool real_argument = !may_be_non_real(lin->first, pool) && !may_be_non_real(lin->second, pool);
  if (real_argument && !lambert_value_admissible(l, pool)) return std::vector<ExprId>{};
  return std::vector<ExprId>{solve_linear_for(lin->first, lin->second, pool.func("lambert_w", {l}), pool)};
}

// The integer square root of a non-negative integer when it is exact.
std::optional<BigInt> exact_isqrt(const BigInt& v) {
  if (sgn(v) < 0) return std::nullopt;
  BigInt r;
  BigInt rem;
  mpz_sqrtrem(r.get_mpz_t(), rem.get_mpz_t(), v.get_mpz_t());
  if (sgn(rem) != 0) return std::nullopt;
  return r;
}

// Treats the equation as a polynomial of degree at most 2 in the one atom, finds its rational
// roots and inverts the atom at each. For exp(x)² − 3·exp(x) + 2 the coefficients are c = {2, −3,
// 1}, the discriminant is 1 and the roots are 2 and 1, giving log(2) and log(1) in that order.
std::optional<std::vector<ExprId>> exp_log_solve(ExprId e, ExprId x, const ExpLogAtom& atom, ExprPool& pool) {
  auto lin = linear_coefficients(atom.argument, x, pool);
  if (!lin) return std::nullopt;
  const ExprId marker = marker_symbol(pool, "__u_kernel__");
  std::optional<ExprId> replaced = replace_node(e, atom.node, marker, pool, 0);
  if (!replaced) return std::nullopt;
  // An x outside the atom, as in x + log(x), cannot be expressed in the marker, so the shape is
  // declined.
  if (*replaced == x || depends(*replaced, x, pool) || depends(*replaced, atom.node, pool)) return std::nullopt;
  MarkerPoly map;
  if (!marker_polynomial(*replaced, marker, pool, BigRat(1), 0, map)) return std::nullopt;
  std::uint32_t g_max = 0;
  for (const auto& [exp, c] : map) g_max = std::max(g_max, exp);
  // Also keeps the index below within the three entries of c.
  if (g_max > 2) return std::nullopt;
  std::array<BigRat, 3> c{BigRat(0), BigRat(0), BigRat(0)};
  for (const auto& [exp, v] : map) c[exp] = v;
  std::size_t degree = 0;
  bool all_zero = true;
  // g_max counts entries that cancelled to 0, so the true degree is looked up here. For u² − u² +
  // u, g_max is 2 but the degree is 1; dividing by c[2] would then fail.
  for (std::size_t i = 0; i <= g_max; ++i) {
    if (sgn(c[i]) != 0) {
      degree = i;
      all_zero = false;
    }
  }
  // The equation holds wherever the atom is defined: no list of roots.
  if (all_zero) return std::nullopt;
  // With a non-real argument a negative root of an exp atom is reached
  // (exp(i·x) = −1) and complex roots may be too: the principal logarithm
  // serves the first, the second is declined.
  const bool real_argument = !may_be_non_real(lin->first, pool) && !may_be_non_real(lin->second, pool);
  std::vector<BigRat> roots;
  // With degree 0 neither branch runs. The equation is a non-zero constant, so roots stays empty
  // and the result is an empty list.
  if (degree == 1) {
    roots.push_back(-c[0] / c[1]);
  } else if (degree == 2) {
    const BigRat disc = c[1] * c[1] - 4 * c[2] * c[0];
    if (sgn(disc) < 0) {
      if (!real_argument && !atom.is_log) return std::nullopt;
      return std::vector<ExprId>{};
    }
    // Roots are kept as rationals, so the numerator and denominator of the discriminant must both
    // be perfect squares: 9/4 gives s = 3/2, while 5 is declined.
    std::optional<BigInt> sn = exact_isqrt(disc.get_num());
    std::optional<BigInt> sd = exact_isqrt(disc.get_den());
    if (!sn || !sd) return std::nullopt;
    BigRat s(*sn, *sd);
    // GMP's rational arithmetic requires operands in canonical form, and building one from two
    // integers does not establish it.
    s.canonicalize();
    const BigRat r1 = (-c[1] + s) / (2 * c[2]);
    const BigRat r2 = (-c[1] - s) / (2 * c[2]);
    roots.push_back(r1);
    // A zero discriminant gives r1 = r2, and the double root is listed once.
    if (r2 != r1) roots.push_back(r2);
  }
  std::vector<ExprId> out;
  for (const BigRat& r : roots) {
    ExprId value = 0;
    if (atom.is_log) {
      value = pool.func("exp", {rational_to_expr(pool, r)});
    } else {
      // The exponential never takes the value 0, and with a real argument no negative value
      // either. For exp(x)² − exp(x) − 2 the roots are 2 and −1, and only log(2) remains.
      if (sgn(r) == 0 || (sgn(r) < 0 && real_argument)) continue;
      value = pool.func("log", {rational_to_expr(pool, r)});
    }
    out.push_back(solve_linear_for(lin->first, lin->second, value, pool));
  }
  return out;
}

}  // namespace transcendental
}  // namespace

// Solves e = 0 for x. Nothing means that no shape applies, and an empty list is an answer: the
// equation has no solution. An empty list also ends the search, because the optional that carries
// it is set.
std::optional<std::vector<ExprId>> solve_transcendental(ExprId e, ExprId x, ExprPool& pool) {
  using namespace transcendental;
  // ∞ and a NaN or infinite Float are no values: sin(x) = ∞ has no answer
  // asin(∞). The polynomial pipeline refuses such an equation.
  if (pool.holds_infinity(e) || pool.holds_non_finite_float(e)) return std::nullopt;
  {
    std::vector<TrigAtom> atoms;
    if (collect_trig_atoms(e, x, pool, atoms)) {
      atoms = distinct_atoms(atoms);
      // One marker can stand for one atom only, so sin(x) + cos(x) is passed on, while repeated
      // uses of the same sin(x) node count as one.
      if (atoms.size() == 1) {
        if (auto r = trig_solve(e, x, atoms[0], pool)) return r;
      }
    }
  }
  {
    std::vector<ExpAtom> atoms;
    if (collect_exp_atoms(e, x, pool, atoms)) {
      atoms = distinct_atoms(atoms);
      if (atoms.size() == 1) {
        // exp(x) − 2 gets past the collector but has the coefficient 1, which is no multiple of
        // the argument x. lambert_solve declines, and the exp/log shape below solves it.
        if (auto r = lambert_solve(e, x, atoms[0], pool)) return r;
      }
    }
  }
  {
    std::vector<ExpLogAtom> atoms;
    if (collect_exp_log_atoms(e, x, pool, atoms)) {
      atoms = distinct_atoms(atoms);
      if (atoms.size() == 1) {
        if (auto r = exp_log_solve(e, x, atoms[0], pool)) return r;
      }
    }
  }
  return std::nullopt;
}

}  // namespace veltrane
