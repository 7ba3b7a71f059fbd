// Symbolic differentiation with a rule log.
//
// diff_rec differentiates a node by the rule of its kind (sum, product,
// power, the five built-in functions, the registry for every other function
// (both read the one derivative table of derivative_table.hpp),
// Piecewise branch by branch, RootSum through its body) and logs one step per
// rule: before = the node, after = the raw derivative the rule built. A memo
// from node to raw derivative makes the walk linear in the distinct nodes of
// the DAG; a node met again contributes no steps. A node free of the
// variable is a constant (derivative 0, NaN for a constant holding a NaN or
// infinite Float; step "diff_const") before any rule looks inside it. Before the rules, every other
// compound node is offered to the polynomial shortcut: when it is an integer
// polynomial in the variable, one formal derivative of that polynomial
// replaces the rule-by-rule walk of the whole subtree. Whether a node is such
// a polynomial is decided once per node (a memoised shape test), so the
// shortcut is converted only where it succeeds and the walk stays linear.
// The shortcut is taken only for polynomials of at most MAX_EXPANSION_TERMS
// terms; a larger one (a high power of a sum) goes by the power and chain
// rules. Every node visit polls the budget; a refusal is the DiffError of
// kind Budget.
// diff then runs the default simplification over the raw derivative.
//
// Registered functions compute their chain rule from the derivatives of
// their arguments, which the walk hands them: the simplified derivative of
// the argument from this call's memo (the simplified result memoised too),
// never a fresh walk, so nested registered functions such as
// atan(atan(…(x))) cost time linear in their nesting.

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/overloaded.hpp"
#include "base/small_int_map.hpp"
#include "budget/budget.hpp"
#include "diff/derivative_table.hpp"
#include "diff/diff.hpp"
#include "diff/stack_room.hpp"
#include "kernel/children.hpp"
#include "kernel/walk.hpp"
#include "poly/uni_poly.hpp"
#include "primitive/registry.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

using Memo = SmallIntMap<ExprId, ExprId>;

// The classification of a node for diff_rec. The lists and the name are the
// node's own: nodes never move in the pool.
namespace view {
struct Var {};
struct Const {};
struct Add {
  std::span<const ExprId> args;
};
struct Mul {
  std::span<const ExprId> args;
};
struct Pow {
  ExprId base, exp;
};
struct Func {
  std::string_view name;
  std::span<const ExprId> args;
};
struct Piecewise {
  std::vector<std::pair<ExprId, ExprId>> branches;
  ExprId otherwise;
};
struct RootSum {
  ExprId poly, var, body;
};
}  // namespace view
using DiffNodeView =
    std::variant<view::Var, view::Const, view::Add, view::Mul, view::Pow, view::Func, view::Piecewise, view::RootSum>;

DiffNodeView diff_node_view(const ExprPool& pool, ExprId expr, ExprId var) {
  return std::visit(overloaded{
                        [&](const node::Symbol&) -> DiffNodeView {
                          if (expr == var) return view::Var{};
                          return view::Const{};
                        },
                        [](const node::Add& a) -> DiffNodeView {
                          return view::Add{{a.args.begin(), a.args.end()}};
                        },
                        [](const node::Mul& m) -> DiffNodeView {
                          return view::Mul{{m.args.begin(), m.args.end()}};
                        },
                        [](const node::Pow& p) -> DiffNodeView {
                          return view::Pow{p.base, p.exp};
                        },
                        [](const node::Func& f) -> DiffNodeView {
                          return view::Func{f.name, {f.args.begin(), f.args.end()}};
                        },
                        [](const node::Piecewise& p) -> DiffNodeView {
                          return view::Piecewise{p.branches, p.otherwise};
                        },
                        [](const node::RootSum& r) -> DiffNodeView {
                          return view::RootSum{r.poly, r.var, r.body};
                        },
                        for_kinds<node::Integer, node::Rational, node::Float, node::Predicate, node::Forall,
                                  node::Exists, node::BigO>([](const auto&) -> DiffNodeView { return view::Const{}; }),
                    },
                    pool.get(expr));
}

// The steps of every call go to one list in the order the rules finish: a
// node's steps are its operands' steps, in operand order, then its own. On
// a failure the list is dropped as a whole.
using Steps = std::vector<DerivationStep>;
using RecResult = Result<ExprId, DiffError>;

class SymbolicDiff {
 public:
  // With `log_steps` off the rules log nothing (for callers that keep only
  // the value); the derivatives are the same.
  // With `drop_zero_terms` the product rule leaves out the terms whose
  // factor's derivative is the Integer 0 (the factors free of the
  // variable); the simplified derivative is the same, reached with less
  // work. Only for callers that keep the simplified value.
  SymbolicDiff(ExprId var, ExprPool& pool, bool log_steps = true, bool drop_zero_terms = false)
      : var_(var),
        pool_(pool),
        free_of_var_(pool, var),
        log_steps_(log_steps),
        drop_zero_terms_(drop_zero_terms),
        zero_(pool.integer(0)) {}

  // The simplified derivative of e, steps dropped.
  std::optional<ExprId> value(ExprId e) {
    Steps ignored;
    RecResult r = rec(e, ignored);
    if (!r) return std::nullopt;
    if (auto it = simplified_.find(*r); it != simplified_.end()) return it->second;
    const ExprId s = simplify(*r, pool_).value;
    simplified_.emplace(*r, s);
    return s;
  }

  RecResult rec(ExprId e, Steps& steps) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(DiffError::budget_stop(*stop));
    return diff_detail::with_stack_room([&]() -> RecResult {
      // A node free of the variable is a constant, whatever it holds: its
      // derivative is 0 before any rule looks inside (a chain rule through
      // asin(1) would build 0·0⁻¹, a symbolic exponent would be refused).
      if (free_of_var_(e))
        return finish(e, push_step(steps, "diff_const", e, diff_detail::constant_derivative(e, pool_)));
      if (auto d = polynomial_shortcut(e, steps)) return finish(e, *d);
      RecResult r = std::visit([&](auto&& v) { return apply(e, v, steps); }, diff_node_view(pool_, e, var_));
      if (!r) return r;
      return finish(e, *r);
    });
  }

 private:
  ExprId finish(ExprId e, ExprId d) {
    memo_.emplace(e, d);
    return d;
  }

  ExprId push_step(Steps& steps, const char* rule, ExprId before, ExprId after) const {
    if (log_steps_) steps.push_back(DerivationStep{rule, before, after, {}});
    return after;
  }

  // A bound on the degree when the node converts to an integer polynomial
  // in the variable (exponent sums past 2^32 − 1 apart: the conversion
  // itself decides those); nothing when it does not. The bound is the
  // largest degree of a sum's operands, the sum of a product's and the
  // exponent times the base's, saturating. Failure propagates upwards
  // through sums, products and bases, so one bottom-up pass answers it for
  // every node.
  std::optional<std::uint64_t> poly_degree(ExprId root) {
    if (auto it = shape_.find(root); it != shape_.end()) return it->second;
    // Post-order over sums, products and power bases with an explicit stack;
    // a node is decided once its operands are.
    struct Frame {
      ExprId id;
      NodeKind kind;
      std::uint64_t exponent;        // Pow: the exponent; otherwise unused
      std::span<const ExprId> kids;  // the node's own operands
      std::size_t next = 0;
      std::uint64_t degree = 0;
    };
    constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
    auto saturating_add = [](std::uint64_t a, std::uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; };
    auto saturating_mul = [](std::uint64_t a, std::uint64_t b) {
      std::uint64_t r = 0;
      return __builtin_mul_overflow(a, b, &r) ? kSaturated : r;
    };
    using Known = std::optional<std::optional<std::uint64_t>>;  // outer: decided; inner: degree or not a polynomial
    std::vector<Frame> stack;
    auto leaf_or_push = [&](ExprId e) -> Known {
      if (auto it = shape_.find(e); it != shape_.end()) return it->second;
      const ExprNode& n = pool_.get(e);
      Known known = std::visit(
          overloaded{
              [&](const node::Symbol&) -> Known {
                if (e == var_) return std::optional<std::uint64_t>(1);
                return std::optional<std::uint64_t>();
              },
              [](const node::Integer&) -> Known { return std::optional<std::uint64_t>(0); },
              [](const node::Rational& q) -> Known {
                if (q.value.get_den() == 1) return std::optional<std::uint64_t>(0);
                return std::optional<std::uint64_t>();
              },
              [&](const node::Add& a) -> Known {
                stack.push_back(Frame{e, NodeKind::Add, 0, {a.args.begin(), a.args.end()}});
                return std::nullopt;
              },
              [&](const node::Mul& m) -> Known {
                stack.push_back(Frame{e, NodeKind::Mul, 0, {m.args.begin(), m.args.end()}});
                return std::nullopt;
              },
              [&](const node::Pow& p) -> Known {
                const auto* k = std::get_if<node::Integer>(&pool_.get(p.exp));
                if (k == nullptr || sgn(k->value) < 0 || k->value > 0xFFFFFFFFUL) return std::optional<std::uint64_t>();
                stack.push_back(Frame{e, NodeKind::Pow, k->value.get_ui(), {&p.base, 1}});
                return std::nullopt;
              },
              for_kinds<node::Float, node::Func, node::Piecewise, node::Predicate, node::Forall, node::Exists,
                        node::BigO, node::RootSum>([](const auto&) -> Known { return std::optional<std::uint64_t>(); }),
          },
          n);
      if (known) shape_.emplace(e, *known);
      return known;
    };
    if (Known known = leaf_or_push(root)) return *known;
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.kids.size()) {  // every operand is a polynomial
        const std::uint64_t d = top.kind == NodeKind::Pow ? saturating_mul(top.degree, top.exponent) : top.degree;
        const ExprId id = top.id;
        shape_.emplace(id, d);
        stack.pop_back();
        if (!stack.empty()) {
          Frame& parent = stack.back();
          parent.degree = parent.kind == NodeKind::Mul ? saturating_add(parent.degree, d) : std::max(parent.degree, d);
        }
        continue;
      }
      const ExprId kid = top.kids[top.next++];
      Known known = leaf_or_push(kid);
      if (!known) continue;  // pushed: decided when its frame is popped
      if (!*known) {
        // A refused operand refuses every frame above it.
        for (const Frame& f : stack) shape_.emplace(f.id, std::nullopt);
        stack.clear();
        continue;
      }
      top.degree = top.kind == NodeKind::Mul ? saturating_add(top.degree, **known) : std::max(top.degree, **known);
    }
    return shape_.find(root)->second;
  }

  // The formal derivative of a compound node that is an integer polynomial
  // in the variable; never tried on symbols and numbers. The shortcut is
  // taken only when the expanded polynomial is small (no more terms than
  // the expansion limit of the simplifier): a power such as (x + 1)^(10^9)
  // is left to the power and chain rules, which keep it a power.
  std::optional<ExprId> polynomial_shortcut(ExprId e, Steps& steps) {
    switch (pool_.kind(e)) {
      case NodeKind::Symbol:
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: return std::nullopt;
      case NodeKind::Add:
      case NodeKind::Mul:
      case NodeKind::Pow:
      case NodeKind::Func:
      case NodeKind::Piecewise:
      case NodeKind::Predicate:
      case NodeKind::Forall:
      case NodeKind::Exists:
      case NodeKind::BigO:
      case NodeKind::RootSum: break;
    }
    const std::optional<std::uint64_t> degree = poly_degree(e);
    if (!degree || *degree >= MAX_EXPANSION_TERMS) return std::nullopt;
    // The degree bound keeps the polynomial far below the dense ceiling: its
    // formal derivative is taken from the terms at once, the coefficients
    // FLINT's derivative would give. A polynomial of low degree is
    // multiplied out here; a larger one goes through the conversion, which
    // charges the budget for the expansion first.
    std::vector<BigInt> terms_by_degree;
    std::optional<std::vector<BigInt>> dense;
    if (*degree <= kDenseDegree) dense = dense_coefficients(e);
    if (dense) {
      terms_by_degree = std::move(*dense);
    } else {
      auto p = expr_to_int_poly_terms(e, var_, pool_);
      if (!p) return std::nullopt;
      if (!p->empty()) terms_by_degree.resize(p->rbegin()->first + 1);
      for (const auto& [k, c] : *p) terms_by_degree[k] = c;
    }
    std::vector<BigInt> coefficients(terms_by_degree.empty() ? 0 : terms_by_degree.size() - 1);
    for (std::size_t k = 1; k < terms_by_degree.size(); ++k) {
      coefficients[k - 1] = terms_by_degree[k] * BigInt(static_cast<unsigned long>(k));
    }
    std::vector<ExprId> terms = collect_fmpz_poly_terms(coefficients, var_, pool_);
    const ExprId d = terms.empty() ? pool_.integer(0) : terms.size() == 1 ? terms.front() : pool_.add(std::move(terms));
    return push_step(steps, "diff_univariate_poly", e, d);
  }

  // The degree bound up to which polynomial_shortcut multiplies out itself.
  static constexpr std::uint64_t kDenseDegree = 32;

  // The integer coefficients, lowest degree first, of a node whose
  // poly_degree bound is at most kDenseDegree: sums, products, powers with a
  // non-negative integer exponent of at most kDenseDegree, integers and var
  // (a Rational node here is an integer). Nothing for anything else (a
  // higher power of a constant, say), which the conversion then reads.
  std::optional<std::vector<BigInt>> dense_coefficients(ExprId e) {
    const ExprNode& n = pool_.get(e);
    auto multiply = [](const std::vector<BigInt>& a, const std::vector<BigInt>& b) {
      std::vector<BigInt> out(a.empty() || b.empty() ? 0 : a.size() + b.size() - 1);
      for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
      return out;
    };
    switch (kind_of(n)) {
      case NodeKind::Integer: return std::vector<BigInt>{std::get<node::Integer>(n).value};
      case NodeKind::Rational: {
        const BigRat& q = std::get<node::Rational>(n).value;
        if (q.get_den() != 1) return std::nullopt;
        return std::vector<BigInt>{q.get_num()};
      }
      case NodeKind::Symbol:
        if (e != var_) return std::nullopt;
        return std::vector<BigInt>{BigInt(0), BigInt(1)};
      case NodeKind::Add: {
        std::vector<BigInt> sum;
        for (ExprId a : std::get<node::Add>(n).args) {
          std::optional<std::vector<BigInt>> t = dense_coefficients(a);
          if (!t) return std::nullopt;
          if (t->size() > sum.size()) sum.resize(t->size());
          for (std::size_t k = 0; k < t->size(); ++k) sum[k] += (*t)[k];
        }
        return sum;
      }
      case NodeKind::Mul: {
        std::vector<BigInt> product{BigInt(1)};
        for (ExprId a : std::get<node::Mul>(n).args) {
          std::optional<std::vector<BigInt>> t = dense_coefficients(a);
          if (!t) return std::nullopt;
          product = multiply(product, *t);
        }
        return product;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        const auto* k = std::get_if<node::Integer>(&pool_.get(p.exp));
        if (k == nullptr || sgn(k->value) < 0 || k->value > kDenseDegree) return std::nullopt;
        if (p.base == var_) {
          std::vector<BigInt> monomial(k->value.get_ui() + 1);
          monomial.back() = 1;
          return monomial;
        }
        std::optional<std::vector<BigInt>> base = dense_coefficients(p.base);
        if (!base) return std::nullopt;
        std::vector<BigInt> power{BigInt(1)};
        for (unsigned long i = k->value.get_ui(); i > 0; --i) power = multiply(power, *base);
        return power;
      }
      default: return std::nullopt;
    }
  }

  // Differentiates each id in order into `out`; the first error stops.
  std::optional<DiffError> rec_all(std::span<const ExprId> ids, std::vector<ExprId>& out, Steps& steps) {
    out.reserve(ids.size());
    for (ExprId a : ids) {
      RecResult r = rec(a, steps);
      if (!r) return std::move(r).error();
      out.push_back(*r);
    }
    return std::nullopt;
  }

  RecResult apply(ExprId e, const view::Var&, Steps& steps) {
    return push_step(steps, "diff_identity", e, pool_.one());
  }

  RecResult apply(ExprId e, const view::Const&, Steps& steps) {
    return push_step(steps, "diff_const", e, diff_detail::constant_derivative(e, pool_));
  }

  RecResult apply(ExprId e, const view::Add& a, Steps& steps) {
    std::vector<ExprId> ds;
    if (auto err_ = rec_all(a.args, ds, steps)) return err(std::move(*err_));
    return push_step(steps, "sum_rule", e, pool_.add(std::move(ds)));
  }

  // One term per position i: d_i times every other factor (by position, so
  // a repeated factor counts once for each other position). Zero terms are
  // kept; the constructors order the terms and factors.
  RecResult apply(ExprId e, const view::Mul& m, Steps& steps) {
    std::vector<ExprId> ds;
    if (auto err_ = rec_all(m.args, ds, steps)) return err(std::move(*err_));
    const std::size_t k = m.args.size();
    std::vector<ExprId> terms;
    terms.reserve(k);
    for (std::size_t i = 0; i < k; ++i) {
      if (drop_zero_terms_ && ds[i] == zero_) continue;
      std::vector<ExprId> others;
      others.reserve(k - 1);
      for (std::size_t j = 0; j < k; ++j)
        if (j != i) others.push_back(m.args[j]);
      if (others.empty())
        terms.push_back(ds[i]);
      else if (others.size() == 1)
        terms.push_back(pool_.mul({ds[i], others[0]}));
      else
        terms.push_back(pool_.mul({ds[i], pool_.mul(std::move(others))}));
    }
    ExprId result;
    if (terms.empty())
      result = pool_.integer(0);
    else if (terms.size() == 1)
      result = terms[0];
    else
      result = pool_.add(std::move(terms));
    return push_step(steps, "product_rule", e, result);
  }

  // The exponent must be a number even when the power does not depend on
  // the variable; exponent 0 does not visit the base.
  RecResult apply(ExprId e, const view::Pow& p, Steps& steps) {
    const std::optional<BigRat> n = node_rational_value(pool_, p.exp);
    if (!n) return err(DiffError::non_integer_exponent());
    if (*n == 0) return push_step(steps, "power_rule_n0", e, pool_.integer(0));
    RecResult db = rec(p.base, steps);
    if (!db) return db;
    if (*n == 1) return push_step(steps, "power_rule_n1", e, *db);
    const ExprId big_n = rational_to_expr(pool_, *n);
    const ExprId m = rational_to_expr(pool_, BigRat(*n - 1));
    const ExprId power = pool_.pow(p.base, m);
    return push_step(steps, "power_rule", e, pool_.mul({big_n, power, *db}));
  }

  // The argument's error comes before the name is looked at. sin, cos, exp,
  // log and sqrt of one argument are built-in rules with their own step
  // tags: the function's derivative comes from the derivative table with the
  // argument's raw derivative as the seed. Every other function goes to the
  // registry's forward derivative, which is handed the arguments and asks
  // for the (simplified) derivatives of those its rule uses.
  RecResult apply(ExprId e, const view::Func& f, Steps& steps) {
    std::vector<ExprId> ds;
    if (auto err_ = rec_all(f.args, ds, steps)) return err(std::move(*err_));
    if (f.args.size() == 1) {
      if (const char* tag = builtin_rule_tag(f.name)) {
        const std::optional<ExprId> d = diff_detail::chain_rule_unary(f.name, f.args[0], ds[0], pool_);
        if (d) return push_step(steps, tag, e, *d);
      }
    }
    auto darg = [this](ExprId u) { return value(u); };
    const std::optional<ExprId> r = global_registry_unprobed().call_diff_forward(f.name, f.args, darg, pool_);
    if (!r) return err(DiffError::unsupported_function(std::string(f.name)));
    return push_step(steps, "diff_primitive_registry", e, *r);
  }

  static const char* builtin_rule_tag(std::string_view name) {
    if (name == "sin") return "diff_sin";
    if (name == "cos") return "diff_cos";
    if (name == "exp") return "diff_exp";
    if (name == "log") return "diff_log";
    if (name == "sqrt") return "diff_sqrt";
    return nullptr;
  }

  RecResult apply(ExprId e, const view::Piecewise& pw, Steps& steps) {
    std::vector<std::pair<ExprId, ExprId>> branches;
    branches.reserve(pw.branches.size());
    for (const auto& [cond, value] : pw.branches) {
      RecResult d = rec(value, steps);
      if (!d) return d;
      branches.emplace_back(cond, *d);
    }
    RecResult dz = rec(pw.otherwise, steps);
    if (!dz) return dz;
    return push_step(steps, "diff_piecewise", e, pool_.intern(node::Piecewise{std::move(branches), *dz}));
  }

  RecResult apply(ExprId e, const view::RootSum& rs, Steps& steps) {
    RecResult d = rec(rs.body, steps);
    if (!d) return d;
    ExprId body = *d;
    if (!free_of_var_(rs.poly)) {
      const std::optional<ExprId> moved =
          diff_detail::root_sum_moving_roots_body(rs.poly, rs.var, rs.body, body, var_, pool_);
      if (!moved) return err(DiffError::unsupported_function("RootSum"));
      body = *moved;
    }
    return push_step(steps, "diff_root_sum", e, pool_.intern(node::RootSum{rs.poly, rs.var, body}));
  }

  ExprId var_;
  ExprPool& pool_;
  FreeOfTest free_of_var_;
  bool log_steps_;
  bool drop_zero_terms_;
  ExprId zero_;
  Memo memo_;
  Memo simplified_;  // raw derivative -> its simplification
  SmallIntMap<ExprId, std::optional<std::uint64_t>> shape_;
};

}  // namespace

namespace {

DiffResult diff_as_written(ExprId expr, ExprId var, ExprPool& pool) {
  SymbolicDiff d(var, pool);
  Steps steps;
  RecResult raw = d.rec(expr, steps);
  if (!raw) return err(std::move(raw).error());
  DerivationLog simplified = simplify(*raw, pool);
  // The simplification stops on the budget with what it reached; the
  // derivative is then not what diff promises, so the stop is reported.
  if (std::optional<BudgetExceeded> stop = poll_budget()) return err(DiffError::budget_stop(*stop));
  DerivationLog out{simplified.value, std::move(steps)};
  out.extend(std::move(simplified.steps));
  return out;
}

std::optional<ExprId> diff_value_as_written(ExprId expr, ExprId var, ExprPool& pool) {
  SymbolicDiff d(var, pool, false, true);
  Steps none;
  RecResult raw = d.rec(expr, none);
  if (!raw) return std::nullopt;
  const ExprId value = simplify(*raw, pool).value;
  if (poll_budget()) return std::nullopt;
  return value;
}

}  // namespace

// A derivative made undefined by a part that is constant but not written
// free of the variable is taken again from the simplified expression; its
// log then starts with the steps of that simplification.
DiffResult diff(ExprId expr, ExprId var, ExprPool& pool) {
  return diff_detail::with_constant_parts_folded(expr, pool, [&](ExprId e) { return diff_as_written(e, var, pool); });
}

// diff without its log: the same value, or none where diff fails. The
// product rule leaves out the zero terms, which the simplification would
// drop.
std::optional<ExprId> diff_value(ExprId expr, ExprId var, ExprPool& pool) {
  const std::optional<ExprId> first = diff_value_as_written(expr, var, pool);
  if (!first || !diff_detail::holds_zero_to_negative_power(*first, pool)) return first;
  const std::optional<DerivationLog> input = diff_detail::constant_parts_folded(expr, pool);
  if (!input) return first;
  const std::optional<ExprId> again = diff_value_as_written(input->value, var, pool);
  if (!again || diff_detail::holds_zero_to_negative_power(*again, pool)) return first;
  return again;
}

std::optional<ExprId> diff_unsimplified_value(ExprId expr, ExprId var, ExprPool& pool) {
  SymbolicDiff d(var, pool, false);
  Steps none;
  RecResult raw = d.rec(expr, none);
  if (!raw) return std::nullopt;
  return *raw;
}

}  // namespace veltrane
