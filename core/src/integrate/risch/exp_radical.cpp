/*
 * Integrates a term c·exp(η)^k whose coefficient holds roots of polynomials in x, by solving v′ +
 * k·η′·v = d for a polynomial η′ and returning g·v·E. Each of the four routes first collects the
 * roots in d and gives an empty result when they are not of its one shape. For a single square or
 * n-th root the equation splits into independent equations over ℚ(x), one for each power of the
 * root; two square roots or a nested root need a field of degree 4 and a coupled system. An empty
 * result only means "not this shape", while errors separate an undecided or stopped solver from a
 * proof.
 */
#include "integrate/risch/exp_radical.hpp"

#include <string>
#include <string_view>

#include "budget/budget.hpp"
#include "integrate/risch/alg_rde.hpp"
#include "integrate/risch/constant_field.hpp"
#include "integrate/risch/irreducibility.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"

namespace veltrane {

namespace {

// The largest |m| of an integer power inside a radical coefficient, and the
// largest root index taken: both bound the work of the conversions (powers
// by square-and-multiply, fields of degree n), far above what integrands
// written by hand hold.
constexpr std::int64_t kXrMaxPower = 4096;
// The largest numerator or denominator degree of a component handed to a
// solver, as for the coefficients over ℚ(x).
constexpr std::size_t kXrMaxDegree = 2048;

// The call must have exactly this name and one argument. The pointer leads into n itself, so it
// must not be kept longer than the node.
const node::Func* xr_func1(const ExprNode& n, std::string_view name) {
  if (kind_of(n) != NodeKind::Func) return nullptr;
  const auto& f = std::get<node::Func>(n);
  if (f.name != name || f.args.size() != 1) return nullptr;
  return &f;
}

// Gives nothing for a non-integer node and for an integer outside the range of long, so get_si
// cannot cut the value short.
std::optional<std::int64_t> xr_int_exponent(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (kind_of(n) != NodeKind::Integer) return std::nullopt;
  const BigInt& v = std::get<node::Integer>(n).value;
  if (!v.fits_slong_p()) return std::nullopt;
  return static_cast<std::int64_t>(v.get_si());
}

// p/q of a Rational exponent node with both parts in 64 bits.
std::optional<std::pair<std::int64_t, std::int64_t>> xr_rat_exponent(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (kind_of(n) != NodeKind::Rational) return std::nullopt;
  const BigRat& v = std::get<node::Rational>(n).value;
  if (!v.get_num().fits_slong_p() || !v.get_den().fits_slong_p()) return std::nullopt;
  return std::make_pair(static_cast<std::int64_t>(v.get_num().get_si()),
                        static_cast<std::int64_t>(v.get_den().get_si()));
}

// Takes every polynomial of degree 1 or more, not just linear ones. A constant is refused, so the
// root of a plain number such as sqrt(2) is not recorded as a radical in x.
std::optional<QPoly> xr_poly_of_degree1(ExprId e, ExprId x, const ExprPool& pool) {
  auto p = expr_to_qpoly(e, x, pool);
  if (!p) return std::nullopt;
  qpoly_trim(*p);
  if (qpoly_degree(*p) < 1) return std::nullopt;
  return p;
}

// Both arguments are copies because they are trimmed first: leading zero coefficients would make
// two equal polynomials compare as different vectors.
bool xr_poly_equal(QPoly a, QPoly b) {
  qpoly_trim(a);
  qpoly_trim(b);
  return a == b;
}

// Used only in messages; the factor is always written exp(η)^k, even for k = 1.
std::string xr_term_text(ExprId c, std::int64_t k, const ExprPool& pool) {
  return "\u222B " + display_plain(pool, c) + " \u00B7 exp(\u03B7)^" + std::to_string(k) + " dx";
}

// A solver that gave up: its budget stop whole, else the undecided text.
TowerCaseResult xr_undecided(const std::string& description, const AlgRdeError& e) {
  // A Budget error that carries no budget record falls through to the undecided text, so the
  // dereference is reached only when there is something to read.
  if (e.kind == AlgRdeError::Kind::Budget && e.budget) return err(budget_error_text(*e.budget));
  return err(rde_undecided_error(description, e));
}

// "No solution" right after a budget stop or a cancellation proves nothing.
std::optional<TowerCaseResult> xr_stopped() {
  // Cancellation is asked first, then the time and step limits, then a stop recorded earlier. The
  // first that holds becomes the error; an empty result means that the solver's answer can be
  // taken at its word.
  if (is_cancelled()) return TowerCaseResult(err(budget_error_text(BudgetExceeded::cancelled())));
  if (auto b = check_time_and_steps()) return TowerCaseResult(err(budget_error_text(*b)));
  if (auto b = budget_stop_reached()) return TowerCaseResult(err(budget_error_text(*b)));
  return std::nullopt;
}

// Every non-elementary verdict below is built here, so none can skip the stop check. A new route
// must return its "no solution" through this function too.
TowerCaseResult xr_proof(std::string text) {
  if (auto stop = xr_stopped()) return std::move(*stop);
  return err(IntegrateError::non_elementary(std::move(text)));
}

// The vectors hold degree + 1 coefficients, hence the + 1: 2049 coefficients (degree 2048) still
// pass and 2050 do not.
bool xr_too_big(const RatFn& f) { return f.num.size() > kXrMaxDegree + 1 || f.den.size() > kXrMaxDegree + 1; }

// Too large a component is reported as undecided, not as an empty result, because the shape did
// match and only the size stops the solver.
TowerCaseResult xr_size_cap(const std::string& description) {
  return err(rde_undecided_error(description, AlgRdeError::of(AlgRdeError::Kind::AnsatzSizeCap)));
}

// An empty list is the number 0 and a single term is returned as it is, so no sum node with fewer
// than two terms is made.
ExprId xr_sum(std::vector<ExprId> terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

// The antiderivative is g·q·E, where q is the solution of the Risch equation; a q equal to one is
// left out of the product. The step is logged with c as the integrand, so this must run only once
// the solution is complete.
TowerCaseResult xr_found(ExprId q, ExprId E, ExprId g, ExprId c, const char* tag, ExprPool& pool, DerivationLog& log) {
  const ExprId a = mul_by_coefficient(pool, g, mul_unless_one(q, E, pool));
  log.push(DerivationStep{tag, c, a, {}});
  return a;
}

ExprId xr_ratfn_expr(const RatFn& f, ExprId x, ExprPool& pool) { return ratfn_to_expr(f.num, f.den, x, pool); }

// Σ v_j·θʲ with θ the given expression, zero components skipped.
ExprId xr_power_sum(const AlgElem& v, ExprId theta, ExprId x, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j < v.size(); ++j) {
    if (v[j].is_zero()) continue;
    const ExprId vj = xr_ratfn_expr(v[j], x, pool);
    // The component at j = 0 is written without a power, so θ⁰ does not show up in the answer.
    terms.push_back(j == 0 ? vj : pool.mul({vj, pool.pow(theta, pool.integer_i64(static_cast<std::int64_t>(j)))}));
  }
  return xr_sum(std::move(terms), pool);
}

// ---- the square-root pair ----------------------------------------------------

ExpSqrtPair xr_pair_add(const ExpSqrtPair& p, const ExpSqrtPair& q) {
  return ExpSqrtPair{RatFn::add(p.A, q.A), RatFn::add(p.B, q.B)};
}

// With y² = r, (A₁ + B₁·y)(A₂ + B₂·y) = (A₁A₂ + r·B₁B₂) + (A₁B₂ + A₂B₁)·y, so products stay pairs.
// Both pairs must belong to the same r.
ExpSqrtPair xr_pair_mul(const ExpSqrtPair& p, const ExpSqrtPair& q, const RatFn& r) {
  return ExpSqrtPair{RatFn::add(RatFn::mul(p.A, q.A), RatFn::mul(r, RatFn::mul(p.B, q.B))),
                     RatFn::add(RatFn::mul(p.A, q.B), RatFn::mul(p.B, q.A))};
}

// Pᵐ by square-and-multiply; a negative m through the norm A² − r·B²;
// nothing for a zero norm, past kXrMaxPower, or on a budget stop.
std::optional<ExpSqrtPair> xr_pair_pow(ExpSqrtPair p, std::int64_t m, const RatFn& r) {
  // The bound comes before the sign change below, which could overflow for the smallest 64-bit
  // value.
  if (m < -kXrMaxPower || m > kXrMaxPower) return std::nullopt;
  if (m < 0) {
    // 1/(A + B·y) = (A − B·y)/(A² − r·B²). For y⁻¹ the pair is (0, 1), the norm is −r and the
    // result is (0, 1/r), that is y/r.
    const RatFn norm = RatFn::add(RatFn::mul(p.A, p.A), RatFn::neg(RatFn::mul(r, RatFn::mul(p.B, p.B))));
    if (norm.is_zero()) return std::nullopt;
    const RatFn inv = RatFn::make(norm.den, norm.num);
    p = ExpSqrtPair{RatFn::mul(p.A, inv), RatFn::neg(RatFn::mul(p.B, inv))};
    m = -m;
  }
  // Starts from the pair of 1. For y³ the first round gives acc = (0, 1) and p = (r, 0), the
  // second gives acc = (0, r), which is r·y.
  ExpSqrtPair acc{RatFn::from_i64(1), RatFn::from_i64(0)};
  while (m > 0) {
    // A stop here looks to the caller like a shape that does not fit, so the route ends with no
    // answer instead of a wrong proof.
    if (is_cancelled() || check_time_and_steps()) return std::nullopt;
    if (m & 1) acc = xr_pair_mul(acc, p, r);
    m >>= 1;
    // The square after the last bit would not be used, and it would be the largest one, so it is
    // skipped.
    if (m > 0) p = xr_pair_mul(p, p, r);
  }
  return acc;
}

// The node under a plain square root sqrt(N) or N^(1/2).
std::optional<ExprId> xr_plain_sqrt_arg(ExprId node, const ExprPool& pool) {
  // Only the first power counts as plain: N^(3/2) or N^(-1/2) gives nothing, since the node found
  // here has to stand for y itself.
  const ExprNode& n = pool.get(node);
  if (const node::Func* f = xr_func1(n, "sqrt")) return f->args[0];
  if (kind_of(n) == NodeKind::Pow) {
    const auto& p = std::get<node::Pow>(n);
    auto e = xr_rat_exponent(p.exp, pool);
    if (e && e->first == 1 && e->second == 2) return p.base;
  }
  return std::nullopt;
}

// Writes e as A + B·y with A, B in ℚ(x), working up from the leaves with the pair arithmetic
// above. One part that does not fit makes the whole result empty, because a partial pair would
// lead to an equation for another integrand.
std::optional<ExpSqrtPair> xr_decompose(ExprId e, ExprId y_node, ExprId under, const RatFn& r, ExprId x,
                                        const ExprPool& pool) {
  // N^(p/2) is a power of y whichever form of the root was met first.
  if (const ExprNode& pn = pool.get(e); kind_of(pn) == NodeKind::Pow && std::get<node::Pow>(pn).base == under) {
    if (auto q = xr_rat_exponent(std::get<node::Pow>(pn).exp, pool); q && q->second == 2) {
      return xr_pair_pow(ExpSqrtPair{RatFn::from_i64(0), RatFn::from_i64(1)}, q->first, r);
    }
  }
  // A part without y has to be a rational function of x and becomes the pair (f, 0). Another root
  // or a function of x in it fails the conversion and ends the decomposition.
  if (!contains_subexpr(pool, e, y_node)) {
    auto f = expr_to_ratfn(e, x, pool);
    if (!f || qpoly_is_zero(f->second)) return std::nullopt;
    return ExpSqrtPair{RatFn::make(std::move(f->first), std::move(f->second)), RatFn::from_i64(0)};
  }
  if (e == y_node) return ExpSqrtPair{RatFn::from_i64(0), RatFn::from_i64(1)};
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add: {
      ExpSqrtPair acc;
      for (ExprId a : std::get<node::Add>(n).args) {
        auto p = xr_decompose(a, y_node, under, r, x, pool);
        if (!p) return std::nullopt;
        acc = xr_pair_add(acc, *p);
      }
      return acc;
    }
    case NodeKind::Mul: {
      ExpSqrtPair acc{RatFn::from_i64(1), RatFn::from_i64(0)};
      for (ExprId a : std::get<node::Mul>(n).args) {
        auto p = xr_decompose(a, y_node, under, r, x, pool);
        if (!p) return std::nullopt;
        acc = xr_pair_mul(acc, *p, r);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      // An integer power of a sum that holds y is taken on the pair: (1 + y)² has base (1, 1) and
      // becomes (1 + r, 2).
      if (auto m = xr_int_exponent(p.exp, pool)) {
        auto b = xr_decompose(p.base, y_node, under, r, x, pool);
        if (!b) return std::nullopt;
        return xr_pair_pow(*b, *m, r);
      }
      if (auto q = xr_rat_exponent(p.exp, pool)) {
        if (p.base != under || q->second != 2) return std::nullopt;
        return xr_pair_pow(ExpSqrtPair{RatFn::from_i64(0), RatFn::from_i64(1)}, q->first, r);
      }
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// ---- the radical record ------------------------------------------------------

void xr_collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<RadicalRecord>& out) {
  // Records the index and the radicand but not the numerator of the exponent, so x^(1/3) and
  // x^(2/3) give equal records. The same root can be recorded many times; unique_radical merges
  // the copies.
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add:
      for (ExprId a : std::get<node::Add>(n).args) xr_collect_radicals(a, x, pool, out);
      return;
    case NodeKind::Mul:
      for (ExprId a : std::get<node::Mul>(n).args) xr_collect_radicals(a, x, pool, out);
      return;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      // Once the base is a polynomial it can hold no further root, so the search stops there. Any
      // other base, also under a rational exponent, is searched in turn.
      if (auto q = xr_rat_exponent(p.exp, pool); q && q->second > 1) {
        if (auto a = xr_poly_of_degree1(p.base, x, pool)) {
          out.push_back(RadicalRecord{static_cast<std::uint64_t>(q->second), std::move(*a)});
          return;
        }
      }
      xr_collect_radicals(p.base, x, pool, out);
      return;
    }
    case NodeKind::Func: {
      const bool is_sqrt = xr_func1(n, "sqrt") != nullptr;
      if (is_sqrt || xr_func1(n, "cbrt")) {
        if (auto a = xr_poly_of_degree1(std::get<node::Func>(n).args[0], x, pool)) {
          out.push_back(RadicalRecord{is_sqrt ? 2u : 3u, std::move(*a)});
        }
      }
      // The argument of a function that is not a polynomial is not searched, so a root inside exp
      // or sin is not recorded here.
      return;
    }
    default: return;
  }
}

// Writes w^(p/q) as a power of the generator y, where yⁿ = a. This needs w equal to a and q a
// divisor of n: with n = 6, w^(2/3) becomes y^(2·6/3) = y⁴.
std::optional<AlgElem> xr_radical_power(ExprId w, std::int64_t p, std::int64_t q, std::uint64_t n, const QPoly& a,
                                        const AlgField& field, ExprId x, const ExprPool& pool) {
  if (q <= 1 || n % static_cast<std::uint64_t>(q) != 0) return std::nullopt;
  auto wp = expr_to_qpoly(w, x, pool);
  if (!wp || !xr_poly_equal(*wp, a)) return std::nullopt;
  std::int64_t m = 0;
  // The product (n/q)·p can leave 64 bits for a huge numerator; the element is then refused, not
  // computed with a wrapped exponent.
  if (__builtin_mul_overflow(static_cast<std::int64_t>(n / static_cast<std::uint64_t>(q)), p, &m)) {
    return std::nullopt;
  }
  return field.pow(AlgField::generator(), m);
}

// ---- the compositum and the nested root ---------------------------------------

void xr_collect_sqrt_polys(ExprId e, ExprId x, const ExprPool& pool, std::vector<QPoly>& out) {
  // Collects only radicands, with repeats. Under an exponent with denominator 2 a base that is not
  // a polynomial is skipped without a search inside it; such nested roots have their own route.
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add:
      for (ExprId a : std::get<node::Add>(n).args) xr_collect_sqrt_polys(a, x, pool, out);
      return;
    case NodeKind::Mul:
      for (ExprId a : std::get<node::Mul>(n).args) xr_collect_sqrt_polys(a, x, pool, out);
      return;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprNode& ex = pool.get(p.exp);
      if (kind_of(ex) == NodeKind::Rational && std::get<node::Rational>(ex).value.get_den() == 2) {
        if (auto a = xr_poly_of_degree1(p.base, x, pool)) out.push_back(std::move(*a));
        return;
      }
      xr_collect_sqrt_polys(p.base, x, pool, out);
      return;
    }
    case NodeKind::Func:
      if (const node::Func* f = xr_func1(n, "sqrt")) {
        if (auto a = xr_poly_of_degree1(f->args[0], x, pool)) out.push_back(std::move(*a));
      }
      return;
    default: return;
  }
}

// Calls keep once for each different polynomial, in the order of first appearance. Equality is
// tested on trimmed copies, so the spelling of a radicand does not matter.
template <class Fn>
void xr_distinct_polys(const std::vector<QPoly>& all, Fn&& keep) {
  std::vector<QPoly> seen;
  for (const QPoly& p : all) {
    bool dup = false;
    for (const QPoly& s : seen) dup = dup || xr_poly_equal(s, p);
    if (!dup) {
      seen.push_back(p);
      keep(p);
    }
  }
}

// The element of e in a field where every square root is given by sqrt_rule
// (the node under the root and the numerator m of the power m/2).
template <class SqrtRule>
std::optional<AlgElem> xr_field_element(ExprId e, const AlgField& field, ExprId x, const ExprPool& pool,
                                        const SqrtRule& sqrt_rule) {
  // A part that is already rational in x is put into the field in one step; only parts that hold a
  // root go on to the cases below. A zero denominator is refused before RatFn::make sees it.
  if (auto f = expr_to_ratfn(e, x, pool)) {
    if (qpoly_is_zero(f->second)) return std::nullopt;
    return field.reduce(RatFn::make(std::move(f->first), std::move(f->second)));
  }
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add: {
      AlgElem acc = field.from_i64(0);
      for (ExprId a : std::get<node::Add>(n).args) {
        auto v = xr_field_element(a, field, x, pool, sqrt_rule);
        if (!v) return std::nullopt;
        acc = field.add(acc, *v);
      }
      return acc;
    }
    case NodeKind::Mul: {
      AlgElem acc = field.from_i64(1);
      for (ExprId a : std::get<node::Mul>(n).args) {
        auto v = xr_field_element(a, field, x, pool, sqrt_rule);
        if (!v) return std::nullopt;
        acc = field.mul(acc, *v);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      if (auto m = xr_int_exponent(p.exp, pool)) {
        // The exponent is checked before the base is converted, so a power that is too large costs
        // no field arithmetic.
        if (*m < -kXrMaxPower || *m > kXrMaxPower) return std::nullopt;
        auto b = xr_field_element(p.base, field, x, pool, sqrt_rule);
        if (!b) return std::nullopt;
        return field.pow(*b, *m);
      }
      if (auto q = xr_rat_exponent(p.exp, pool); q && q->second == 2) {
        if (q->first < -kXrMaxPower || q->first > kXrMaxPower) return std::nullopt;
        // The caller's rule decides which radicands belong to the field. Its empty result for a
        // foreign root passes up through all levels and ends the conversion.
        return sqrt_rule(p.base, q->first);
      }
      return std::nullopt;
    }
    case NodeKind::Func:
      if (const node::Func* f = xr_func1(n, "sqrt")) return sqrt_rule(f->args[0], 1);
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Solves the coupled equation v′ + k·η′·v = C over the field and writes the
// answer in powers of theta.
TowerCaseResult xr_coupled(const AlgField& field, const AlgElem& C, bool unproved, std::int64_t k,
                           const QPoly& eta_prime, ExprId theta, ExprId E, ExprId g, ExprId c, ExprId x,
                           const std::string& field_text, const char* tag, ExprPool& pool, DerivationLog& log) {
  const std::string desc = "the coupled Risch DE over " + field_text + " for " + xr_term_text(c, k, pool);
  for (const RatFn& cj : C) {
    // All components are checked before the solver starts, since the coupled system uses them
    // together.
    if (xr_too_big(cj)) return xr_size_cap(desc);
  }
  const RatFn f = RatFn::from_poly(scale_qpoly_by_int(eta_prime, k));
  // The flag says that irreducibility of the field's polynomial was not established. It is only
  // handed on here, so the solver has to take it into account before it answers that no solution
  // exists.
  auto v = solve_alg_rde_reduced(field, f, C, unproved);
  if (!v.ok()) return xr_undecided(desc, v.error());
  // An error and an empty solution are different things: the first was handled above as undecided,
  // the second becomes a proof unless a stop is pending.
  if (!*v) return xr_proof(desc + " has no rational solution");
  return xr_found(xr_power_sum(**v, theta, x, pool), E, g, c, tag, pool, log);
}

}  // namespace

// ---- the square root ------------------------------------------------------------

void collect_sqrt_radicands(ExprId e, ExprId x, const ExprPool& pool, std::vector<std::pair<QPoly, ExprId>>& out) {
  // Keeps the node next to its radicand, because the answer is later written with that same node
  // as y.
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add:
      for (ExprId a : std::get<node::Add>(n).args) collect_sqrt_radicands(a, x, pool, out);
      return;
    case NodeKind::Mul:
      for (ExprId a : std::get<node::Mul>(n).args) collect_sqrt_radicands(a, x, pool, out);
      return;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprNode& ex = pool.get(p.exp);
      if (kind_of(ex) == NodeKind::Rational && std::get<node::Rational>(ex).value.get_den() == 2) {
        if (auto a = xr_poly_of_degree1(p.base, x, pool)) {
          out.emplace_back(std::move(*a), e);
          return;
        }
      }
      // A base that is no polynomial is searched further, so (x + √x)^(1/2) yields the inner √x.
      // The argument of a sqrt call is not searched in this way.
      collect_sqrt_radicands(p.base, x, pool, out);
      return;
    }
    case NodeKind::Func:
      if (const node::Func* f = xr_func1(n, "sqrt")) {
        if (auto a = xr_poly_of_degree1(f->args[0], x, pool)) out.emplace_back(std::move(*a), e);
      }
      return;
    default: return;
  }
}

// r must be the polynomial under y_node: it is used as y² in the arithmetic and is not compared
// with the node here.
std::optional<ExpSqrtPair> sqrt_decompose(ExprId e, ExprId y_node, const QPoly& r, ExprId x, const ExprPool& pool) {
  auto under = xr_plain_sqrt_arg(y_node, pool);
  if (!under) return std::nullopt;
  return xr_decompose(e, y_node, *under, RatFn::from_poly(r), x, pool);
}

RadicalRouteResult risch_exp_sqrt_poly(ExprId d, std::int64_t k, const QPoly& eta_prime, ExprId E, ExprId g, ExprId c,
                                       ExprId x, ExprPool& pool, DerivationLog& log) {
  // Solves for v = a + b·y with y = √r. Since y′ = r′/(2r)·y, the derivative of b·y stays a
  // multiple of y, and the equation splits into one for a and one for b. Both need a solution, or
  // there is none.
  std::vector<std::pair<QPoly, ExprId>> all;
  collect_sqrt_radicands(d, x, pool, all);
  std::vector<std::pair<QPoly, ExprId>> kept;
  for (auto& rec : all) {
    bool dup = false;
    // The first node with a given radicand is kept, and later spellings of the same root are
    // dropped.
    for (const auto& s : kept) dup = dup || xr_poly_equal(s.first, rec.first);
    if (!dup) kept.push_back(std::move(rec));
  }
  if (kept.size() != 1) return std::nullopt;
  const QPoly r = kept.front().first;
  const ExprId y_node = kept.front().second;
  // The node kept may be a higher power such as N^(3/2). That is not y itself, so the route
  // declines.
  if (!xr_plain_sqrt_arg(y_node, pool)) return std::nullopt;
  // √r ∈ ℚ(x) when r is a square: A + B·y is then not unique, and an
  // unsolvable A equation proves nothing.
  if (qpoly_is_square(r)) return std::nullopt;
  auto pair = sqrt_decompose(d, y_node, r, x, pool);
  if (!pair) return std::nullopt;
  const std::string desc = xr_term_text(c, k, pool);
  if (xr_too_big(pair->A) || xr_too_big(pair->B)) return xr_size_cap(desc);
  auto no_solution = [&]() {
    return xr_proof("the Risch DE over \u211A(x)(\u221A(" + display_plain(pool, qpoly_to_expr(r, x, pool)) + ")) for " +
                    desc + " has no rational solution");
  };
  const QPoly keta = scale_qpoly_by_int(eta_prime, k);
  RatFn a = RatFn::from_i64(0), b = RatFn::from_i64(0);
  // With A = 0 the solution a = 0 will do, so no solver is called; the same holds for B and b
  // below.
  if (!pair->A.is_zero()) {
    auto y = solve_rde_rational_poly(keta, pair->A.num, pair->A.den);
    if (!y.ok()) return xr_undecided(desc, y.error());
    if (!*y) return no_solution();
    a = RatFn::make((*y)->first, (*y)->second);
  }
  if (!pair->B.is_zero()) {
    QPoly dr = qpoly_derivative(r);
    qpoly_trim(dr);
    // The equation for b is b′ + (k·η′ + r′/(2r))·b = B, with the factor brought to the single
    // fraction (2·k·η′·r + r′)/(2r). For r = x and k·η′ = 1 this is (2x + 1)/(2x); the coefficient
    // √x + 1/(2√x) has B = 1 + 1/(2x), so b = 1 and the answer is √x·E.
    const QPoly fn = qpoly_add(qpoly_scale(qpoly_mul(keta, r), BigRat(2)), dr);
    const QPoly fd = qpoly_scale(r, BigRat(2));
    auto y = solve_rde_rational(fn, fd, pair->B.num, pair->B.den);
    if (!y.ok()) return xr_undecided(desc, y.error());
    if (!*y) return no_solution();
    b = RatFn::make((*y)->first, (*y)->second);
  }
  // Zero parts are left out of the expression; when both are zero, q stays 0.
  ExprId q = pool.integer(0);
  if (a.is_zero() && !b.is_zero()) {
    q = pool.mul({xr_ratfn_expr(b, x, pool), y_node});
  } else if (!a.is_zero() && b.is_zero()) {
    q = xr_ratfn_expr(a, x, pool);
  } else if (!a.is_zero()) {
    q = pool.add({xr_ratfn_expr(a, x, pool), pool.mul({xr_ratfn_expr(b, x, pool), y_node})});
  }
  return xr_found(q, E, g, c, "risch_exp_sqrt_poly", pool, log);
}

// ---- the n-th root ----------------------------------------------------------------

std::optional<RadicalRecord> unique_radical(ExprId e, ExprId x, const ExprPool& pool) {
  // Gives the one root in e, or nothing when there is none or when two differ. The index counts as
  // well as the radicand: x^(1/3) with x^(1/6) is two records, although one is a power of the
  // other.
  std::vector<RadicalRecord> all;
  xr_collect_radicals(e, x, pool, all);
  std::optional<RadicalRecord> one;
  for (RadicalRecord& rec : all) {
    if (one && one->n == rec.n && xr_poly_equal(one->a, rec.a)) continue;
    if (one) return std::nullopt;
    one = std::move(rec);
  }
  return one;
}

// Writes e in powers of y with yⁿ = a, the component at j belonging to yʲ. The field must have
// been built from the same n and a, as the roots are matched against these two and not against the
// field.
std::optional<AlgElem> expr_to_radical_element(ExprId e, std::uint64_t n, const QPoly& a, const AlgField& field,
                                               ExprId x, const ExprPool& pool) {
  if (auto f = expr_to_ratfn(e, x, pool)) {
    if (qpoly_is_zero(f->second)) return std::nullopt;
    return field.reduce(RatFn::make(std::move(f->first), std::move(f->second)));
  }
  const ExprNode& node = pool.get(e);
  switch (kind_of(node)) {
    case NodeKind::Add: {
      AlgElem acc = field.from_i64(0);
      for (ExprId arg : std::get<node::Add>(node).args) {
        auto v = expr_to_radical_element(arg, n, a, field, x, pool);
        if (!v) return std::nullopt;
        acc = field.add(acc, *v);
      }
      return acc;
    }
    case NodeKind::Mul: {
      AlgElem acc = field.from_i64(1);
      for (ExprId arg : std::get<node::Mul>(node).args) {
        auto v = expr_to_radical_element(arg, n, a, field, x, pool);
        if (!v) return std::nullopt;
        acc = field.mul(acc, *v);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(node);
      if (auto m = xr_int_exponent(p.exp, pool)) {
        if (*m < -kXrMaxPower || *m > kXrMaxPower) return std::nullopt;
        auto b = expr_to_radical_element(p.base, n, a, field, x, pool);
        if (!b) return std::nullopt;
        return field.pow(*b, *m);
      }
      // Any rational exponent is tried here, and xr_radical_power refuses a foreign radicand or a
      // denominator that does not divide n.
      if (auto q = xr_rat_exponent(p.exp, pool))
        return xr_radical_power(p.base, q->first, q->second, n, a, field, x, pool);
      return std::nullopt;
    }
    case NodeKind::Func:
      if (const node::Func* f = xr_func1(node, "sqrt")) return xr_radical_power(f->args[0], 1, 2, n, a, field, x, pool);
      if (const node::Func* f = xr_func1(node, "cbrt")) return xr_radical_power(f->args[0], 1, 3, n, a, field, x, pool);
      return std::nullopt;
    default: return std::nullopt;
  }
}

RadicalRouteResult risch_exp_radical_poly(ExprId d, std::int64_t k, const QPoly& eta_prime, ExprId E, ExprId g,
                                          ExprId c, ExprId x, ExprPool& pool, DerivationLog& log) {
  auto rec = unique_radical(d, x, pool);
  // Index 2 is left to the square-root route, and the upper limit bounds the degree of the field.
  if (!rec || rec->n <= 2 || rec->n > kRadicalMaxIndex) return std::nullopt;
  const std::uint64_t n = rec->n;
  const QPoly& a = rec->a;
  // The gcd with the derivative finds repeated factors. For a = x² and n = 4, y⁴ − x² splits into
  // (y² − x)(y² + x); the gcd is x, of degree 1, and the route declines.
  QPoly da = qpoly_derivative(a);
  qpoly_trim(da);
  // a squarefree makes yⁿ − a irreducible, so the components are unique.
  if (qpoly_degree(qpoly_gcd(a, da)) >= 1) return std::nullopt;
  const AlgField field = AlgField::radical(static_cast<unsigned>(n), a);
  auto C = expr_to_radical_element(d, n, a, field, x, pool);
  if (!C) return std::nullopt;
  const QPoly keta = scale_qpoly_by_int(eta_prime, k);
  const ExprId a_expr = qpoly_to_expr(a, x, pool);
  const std::string cs = xr_term_text(c, k, pool);
  const BigRat nr(static_cast<unsigned long>(n));
  std::vector<ExprId> terms;
  // Since (yʲ)′ = j·a′/(n·a)·yʲ, derivation does not mix the powers of y, and each component can
  // be solved alone. A zero component has the solution 0 and is skipped.
  for (std::size_t j = 0; j < n && j < C->size(); ++j) {
    const RatFn& cj = (*C)[j];
    if (cj.is_zero()) continue;
    const std::string desc = "the y^" + std::to_string(j) + " component of " + cs;
    if (xr_too_big(cj)) return xr_size_cap(desc);
    // For j > 0 the factor of v is k·η′ + j·a′/(n·a), written over n·a. With n = 3, a = x, k·η′ =
    // 1 and j = 2 it is (3x + 2)/(3x); the right side 1 + 2/(3x) then gives v = 1, the term
    // x^(2/3).
    RdeRationalResult y = j == 0 ? solve_rde_rational_poly(keta, cj.num, cj.den)
                                 : solve_rde_rational(qpoly_add(qpoly_scale(qpoly_mul(keta, a), nr),
                                                                qpoly_scale(da, BigRat(static_cast<long>(j)))),
                                                      qpoly_scale(a, nr), cj.num, cj.den);
    if (!y.ok()) return xr_undecided(desc, y.error());
    // One component without a solution settles the whole equation, because the powers of y are
    // independent over ℚ(x).
    if (!*y) {
      return xr_proof("the Risch DE over \u211A(x)(" + display_plain(pool, a_expr) + "^(1/" + std::to_string(n) +
                      ")) for " + cs + " has no rational solution");
    }
    const RatFn vj = RatFn::make((*y)->first, (*y)->second);
    if (vj.is_zero()) continue;
    const ExprId ve = xr_ratfn_expr(vj, x, pool);
    if (j == 0) {
      terms.push_back(ve);
    } else {
      // The exponent is reduced before it becomes a node: j = 2 with n = 4 is written as the power
      // 1/2.
      BigRat e(static_cast<long>(j), static_cast<unsigned long>(n));
      e.canonicalize();
      terms.push_back(pool.mul({ve, pool.pow(a_expr, rational_to_expr(pool, e))}));
    }
  }
  return xr_found(xr_sum(std::move(terms), pool), E, g, c, "risch_exp_radical_poly", pool, log);
}

// ---- two square roots ------------------------------------------------------------------

AlgElem compositum_sqrt_rep(const QPoly& p, const QPoly& q) {
  // Gives √p in powers of θ = √p + √q. From θ³ = (p + 3q)·√p + (3p + q)·√q follows √p = (θ³ − (3p
  // + q)·θ)/(2(q − p)). For p = x and q = x + 1 this is (θ³ − (4x + 1)·θ)/2. p and q must differ,
  // or the denominator is zero.
  const QPoly s2 = qpoly_scale(qpoly_sub(q, p), BigRat(2));
  const QPoly lin = qpoly_scale(qpoly_add(qpoly_scale(p, BigRat(3)), q), BigRat(-1));
  return AlgElem{RatFn::from_i64(0), RatFn::make(lin, s2), RatFn::from_i64(0), RatFn::make(qpoly_one(), s2)};
}

RadicalRouteResult risch_exp_compositum_poly(ExprId d, std::int64_t k, const QPoly& eta_prime, ExprId E, ExprId g,
                                             ExprId c, ExprId x, ExprPool& pool, DerivationLog& log) {
  std::vector<QPoly> all, kept;
  xr_collect_sqrt_polys(d, x, pool, all);
  xr_distinct_polys(all, [&](const QPoly& p) { kept.push_back(p); });
  // Exactly two different radicands are needed, which also keeps the denominator 2(q − p) of the
  // representations away from zero.
  if (kept.size() != 2) return std::nullopt;
  const QPoly p = kept[0], q = kept[1];
  const QPoly pmq = qpoly_sub(p, q);
  // The polynomial of θ is θ⁴ − 2(p + q)·θ² + (p − q)², with its coefficients listed from the
  // constant term up. For p = x and q = x + 1 it is θ⁴ − (4x + 2)·θ² + 1.
  const AlgField field =
      AlgField::make({qpoly_mul(pmq, pmq), QPoly{}, qpoly_scale(qpoly_add(p, q), BigRat(-2)), QPoly{}, qpoly_one()});
  // The formula is symmetric, so exchanging the arguments gives √q in the same θ.
  const AlgElem rep_p = field.reduce(compositum_sqrt_rep(p, q)), rep_q = field.reduce(compositum_sqrt_rep(q, p));
  auto rule = [&](ExprId w, std::int64_t m) -> std::optional<AlgElem> {
    auto wp = expr_to_qpoly(w, x, pool);
    if (!wp) return std::nullopt;
    if (xr_poly_equal(*wp, p)) return field.pow(rep_p, m);
    if (xr_poly_equal(*wp, q)) return field.pow(rep_q, m);
    return std::nullopt;
  };
  auto C = xr_field_element(d, field, x, pool, rule);
  if (!C) return std::nullopt;
  // The answer is written in powers of this sum. It has to be the same θ that the field polynomial
  // and both representations were made for.
  const ExprId theta =
      pool.add({pool.func("sqrt", {qpoly_to_expr(p, x, pool)}), pool.func("sqrt", {qpoly_to_expr(q, x, pool)})});
  return xr_coupled(field, *C, compositum_irreducibility_unproved(p, q), k, eta_prime, theta, E, g, c, x,
                    "\u211A(x)(\u221Ap+\u221Aq)", "risch_exp_compositum_poly", pool, log);
}

// ---- the nested square root --------------------------------------------------------------

std::optional<NestedRadicand> parse_nested_radicand(ExprId h, ExprId x, const ExprPool& pool) {
  // Reads h as a + √b, where a collects all polynomial summands: x + 1 + √x gives a = x + 1 and b
  // = x. The root must stand alone, so a summand such as 2·√x is a product and is refused.
  const ExprNode& n = pool.get(h);
  if (kind_of(n) != NodeKind::Add) return std::nullopt;
  QPoly a;
  std::optional<QPoly> b;
  for (ExprId arg : std::get<node::Add>(n).args) {
    if (auto t = expr_to_qpoly(arg, x, pool)) {
      a = qpoly_add(a, *t);
      continue;
    }
    // A second summand that is not a polynomial ends the parse, since two inner roots do not fit
    // the form a + √b.
    if (b) return std::nullopt;
    auto under = xr_plain_sqrt_arg(arg, pool);
    if (!under) return std::nullopt;
    b = expr_to_qpoly(*under, x, pool);
    if (!b) return std::nullopt;
  }
  if (!b) return std::nullopt;
  qpoly_trim(*b);
  qpoly_trim(a);
  // With b constant or a square, √b would add nothing in x to the field, and the quartic used for
  // the nested root would not fit.
  if (qpoly_degree(*b) < 1 || qpoly_is_square(*b)) return std::nullopt;
  return NestedRadicand{std::move(a), std::move(*b)};
}

namespace {

// Searches below a root whether or not the root itself was recorded. In √(1 + √(x + √x)) the outer
// root does not parse, but the inner x + √x is found; the outer one is refused later by the root
// rule.
void xr_collect_nested(ExprId e, ExprId x, const ExprPool& pool, std::vector<NestedRadicand>& out) {
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add:
      for (ExprId a : std::get<node::Add>(n).args) xr_collect_nested(a, x, pool, out);
      return;
    case NodeKind::Mul:
      for (ExprId a : std::get<node::Mul>(n).args) xr_collect_nested(a, x, pool, out);
      return;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprNode& ex = pool.get(p.exp);
      if (kind_of(ex) == NodeKind::Rational && std::get<node::Rational>(ex).value.get_den() == 2) {
        if (auto rec = parse_nested_radicand(p.base, x, pool)) out.push_back(std::move(*rec));
      }
      xr_collect_nested(p.base, x, pool, out);
      return;
    }
    case NodeKind::Func:
      if (const node::Func* f = xr_func1(n, "sqrt")) {
        if (auto rec = parse_nested_radicand(f->args[0], x, pool)) out.push_back(std::move(*rec));
        xr_collect_nested(f->args[0], x, pool, out);
      }
      return;
    default: return;
  }
}

bool xr_nested_equal(const NestedRadicand& u, const NestedRadicand& v) {
  return xr_poly_equal(u.a, v.a) && xr_poly_equal(u.b, v.b);
}

}  // namespace

RadicalRouteResult risch_exp_nested_radical_poly(ExprId d, std::int64_t k, const QPoly& eta_prime, ExprId E, ExprId g,
                                                 ExprId c, ExprId x, ExprPool& pool, DerivationLog& log) {
  std::vector<NestedRadicand> all;
  xr_collect_nested(d, x, pool, all);
  std::optional<NestedRadicand> one;
  // All nested roots must agree in both a and b. A second, different one would need a larger
  // field, so the route declines.
  for (NestedRadicand& rec : all) {
    if (one && xr_nested_equal(*one, rec)) continue;
    if (one) return std::nullopt;
    one = std::move(rec);
  }
  if (!one) return std::nullopt;
  const QPoly& a = one->a;
  const QPoly& b = one->b;
  // From z² = a + √b follows (z² − a)² = b, so z is a root of z⁴ − 2a·z² + (a² − b), listed here
  // from the constant term up.
  const AlgField field =
      AlgField::make({qpoly_sub(qpoly_mul(a, a), b), QPoly{}, qpoly_scale(a, BigRat(-2)), QPoly{}, qpoly_one()});
  const AlgElem z_rep = field.reduce(AlgElem{RatFn::from_i64(0), RatFn::from_i64(1)});
  // The inner root needs no generator of its own, because √b = z² − a already lies in the field.
  const AlgElem sqrtb_rep =
      field.reduce(AlgElem{RatFn::from_poly(qpoly_scale(a, BigRat(-1))), RatFn::from_i64(0), RatFn::from_i64(1)});
  auto rule = [&](ExprId w, std::int64_t m) -> std::optional<AlgElem> {
    // A root in d may be z itself or the bare √b. The nested form is tried first, then the
    // polynomial b; any other radicand empties the conversion and with it the route.
    if (auto rec = parse_nested_radicand(w, x, pool); rec && xr_nested_equal(*rec, *one)) return field.pow(z_rep, m);
    auto wp = expr_to_qpoly(w, x, pool);
    if (wp && xr_poly_equal(*wp, b)) return field.pow(sqrtb_rep, m);
    return std::nullopt;
  };
  auto C = xr_field_element(d, field, x, pool, rule);
  if (!C) return std::nullopt;
  // Rebuilds z from a and b, so the answer uses sqrt calls even where d was written with exponents
  // 1/2.
  const ExprId z_expr =
      pool.func("sqrt", {pool.add({qpoly_to_expr(a, x, pool), pool.func("sqrt", {qpoly_to_expr(b, x, pool)})})});
  return xr_coupled(field, *C, nested_radical_irreducibility_unproved(a, b), k, eta_prime, z_expr, E, g, c, x,
                    "\u211A(x)(\u221A(a+\u221Ab))", "risch_exp_nested_radical_poly", pool, log);
}

}  // namespace veltrane
