// One substitution t = g(x) of the generator substitution (see the header).

#include "integrate/algebraic/generator_reduction.hpp"

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "base/panic.hpp"
#include "eval/eval_f64.hpp"
#include "eval/f64_tape.hpp"
#include "integrate/algebraic/integral_basis.hpp"
#include "integrate/algebraic/rationalizing_subst.hpp"
#include "integrate/algebraic/sqrt_decomposition.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "poly/qpoly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// One entry {function, exponent} of the derivative table.
struct GrDerivativeEntry {
  std::string_view name;
  // The power in g′ itself. generator_derivative_power multiplies it by a, so −2 turns into 2 for
  // 1/g′.
  int exponent;
};

// The fixed row of one kind.
struct GrKindRow {
  std::string_view generator;  // g = generator(R), or its reciprocal when inverse
  bool inverse;
  std::string_view primary;    // the function whose occurrences at R are replaced
  std::string_view companion;  // empty for exp
  int sign;                    // of g′
  GrDerivativeEntry d0;
  GrDerivativeEntry d1;  // empty name when the derivative has one factor
};

// How primary(R) is replaced: t, t·companion(R) or t⁻¹.
enum class GrReplacement : std::uint8_t { T, TTimesCompanion, TInverse };

// Indexed by the numeric value of GeneratorKind, so the rows must stay in the order of the enum.
// The InvSin row, for example, reads g = sin(R)⁻¹ and g′ = −a1·cos(R)·sin(R)⁻².
constexpr GrKindRow kGrRows[] = {
    {"tan", false, "sin", "cos", +1, {"cos", -2}, {"", 0}},         // Tan
    {"tan", true, "cos", "sin", -1, {"sin", -2}, {"", 0}},          // InvTan
    {"sin", false, "sin", "cos", +1, {"cos", 1}, {"", 0}},          // Sin
    {"sin", true, "sin", "cos", -1, {"cos", 1}, {"sin", -2}},       // InvSin
    {"cos", false, "cos", "sin", -1, {"sin", 1}, {"", 0}},          // Cos
    {"cos", true, "cos", "sin", +1, {"sin", 1}, {"cos", -2}},       // InvCos
    {"tanh", false, "sinh", "cosh", +1, {"cosh", -2}, {"", 0}},     // Tanh
    {"tanh", true, "cosh", "sinh", -1, {"sinh", -2}, {"", 0}},      // InvTanh
    {"sinh", false, "sinh", "cosh", +1, {"cosh", 1}, {"", 0}},      // Sinh
    {"sinh", true, "sinh", "cosh", -1, {"cosh", 1}, {"sinh", -2}},  // InvSinh
    {"cosh", false, "cosh", "sinh", +1, {"sinh", 1}, {"", 0}},      // Cosh
    {"cosh", true, "cosh", "sinh", -1, {"sinh", 1}, {"cosh", -2}},  // InvCosh
    {"exp", false, "exp", "", +1, {"exp", 1}, {"", 0}},             // Exp
};

const GrKindRow& gr_row(GeneratorKind kind) { return kGrRows[static_cast<std::size_t>(kind)]; }

// For Tan, t = sin/cos gives sin(R) = t·cos(R); for InvTan, t = cos/sin gives cos(R) = t·sin(R).
// The reciprocal kinds of sin, cos, sinh and cosh give primary(R) = 1/t. In the default group,
// which includes Exp, the primary function is the generator itself.
GrReplacement gr_replacement(GeneratorKind kind) {
  switch (kind) {
    case GeneratorKind::Tan:
    case GeneratorKind::InvTan:
    case GeneratorKind::Tanh:
    case GeneratorKind::InvTanh: return GrReplacement::TTimesCompanion;
    case GeneratorKind::InvSin:
    case GeneratorKind::InvCos:
    case GeneratorKind::InvSinh:
    case GeneratorKind::InvCosh: return GrReplacement::TInverse;
    default: return GrReplacement::T;
  }
}

ExprId gr_simp(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

bool gr_fits_i32(const BigInt& v) { return v.fits_sint_p(); }

// companion(R): a one-argument function of the companion's name at R.
bool gr_is_companion(ExprId e, ExprId R, GeneratorKind kind, const ExprPool& pool) {
  const std::string_view c = gr_row(kind).companion;
  if (c.empty()) return false;
  const auto* fn = std::get_if<node::Func>(&pool.get(e));
  // The argument is compared by id, so a companion of some other argument does not match and is
  // not eliminated.
  return fn != nullptr && fn->args.size() == 1 && fn->args[0] == R && fn->name == c;
}

void gr_push_unique(std::vector<ExprId>& out, ExprId e) {
  for (ExprId o : out) {
    if (o == e) return;
  }
  out.push_back(e);
}

// Goes on into each radicand, so nested roots count separately: √(1 + √t) yields both 1 + √t and
// t, which makes reduce_generator decline. Exponents are not searched, and radicands free of t, as
// in √2, are left out.
void gr_collect_radicands(ExprId e, ExprId t, const ExprPool& pool, std::vector<ExprId>& out) {
  const ExprNode& n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    for (ExprId c : a->args) gr_collect_radicands(c, t, pool, out);
    return;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId c : m->args) gr_collect_radicands(c, t, pool, out);
    return;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // A denominator of 2 covers all half-integer powers, such as u^(3/2) and u^(−1/2), not just
    // the plain root.
    if (const auto* q = std::get_if<node::Rational>(&pool.get(p->exp)); q != nullptr && q->value.get_den() == 2) {
      if (!is_free_of(pool, p->base, t)) gr_push_unique(out, p->base);
    }
    gr_collect_radicands(p->base, t, pool, out);
    return;
  }
  if (const auto* fn = std::get_if<node::Func>(&n)) {
    if (fn->name == "sqrt" && fn->args.size() == 1) {
      if (!is_free_of(pool, fn->args[0], t)) gr_push_unique(out, fn->args[0]);
      gr_collect_radicands(fn->args[0], t, pool, out);
      return;
    }
    for (ExprId c : fn->args) gr_collect_radicands(c, t, pool, out);
  }
}

// Rebuilds e from its children mapped by `map` (the children are copied
// first: building nodes may move the pool's storage).
template <typename Map>
ExprId gr_rebuild_sum_or_product(ExprId e, ExprPool& pool, Map&& map) {
  const ExprNode& n = pool.get(e);
  const bool is_add = std::holds_alternative<node::Add>(n);
  // The caller must already know that e is a sum or a product; for another node std::get would
  // throw.
  const IdList args = is_add ? std::get<node::Add>(n).args : std::get<node::Mul>(n).args;
  std::vector<ExprId> out;
  out.reserve(args.size());
  for (ExprId a : args) out.push_back(map(a));
  return is_add ? pool.add(std::move(out)) : pool.mul(std::move(out));
}

// The square-root normal form u = (S/D)²·F of step 7: (S, F, D), or none
// when the radicand does not convert or the factors do not multiply back.
struct GrSqrtForm {
  QPoly S;
  QPoly F;
  QPoly D;
};

// Uses N/D = N·D/D²: once P = N·D is split as S²·F, u equals (S/D)²·F. For u = t²/(1 + t), P =
// t²·(1 + t), so S = t, F = 1 + t and D = 1 + t.
std::optional<GrSqrtForm> gr_sqrt_normal_form(ExprId u, ExprId t, const ExprPool& pool) {
  std::optional<std::pair<QPoly, QPoly>> nd = expr_to_ratfn(u, t, pool);
  if (!nd) return std::nullopt;
  QPoly N = std::move(nd->first);
  QPoly D = std::move(nd->second);
  qpoly_trim(N);
  qpoly_trim(D);
  if (N.empty() || D.empty()) return std::nullopt;
  // Lowest terms keep a common factor of N and D from entering P twice and inflating S and D.
  QPoly G = qpoly_gcd(N, D);
  qpoly_trim(G);
  if (qpoly_degree(G) >= 1) {
    N = qpoly_divrem(N, G).first;
    D = qpoly_divrem(D, G).first;
    qpoly_trim(N);
    qpoly_trim(D);
  }
  if (N.empty() || D.empty()) return std::nullopt;
  QPoly P = qpoly_mul(N, D);
  qpoly_trim(P);
  if (P.empty()) return std::nullopt;
  const std::vector<QPoly> parts = qpoly_squarefree_by_multiplicity(P);
  QPoly S = qpoly_one();
  QPoly F = qpoly_one();
  // parts[k] carries the factors of multiplicity i = k + 1. Of the i copies, i/2 go to S and an
  // odd one is left for F: multiplicity 5 puts two in S and one in F, and 2·2 + 1 = 5.
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::size_t i = k + 1;
    for (std::size_t c = 0; c < i / 2; ++c) S = qpoly_mul(S, parts[k]);
    if (i % 2 == 1) F = qpoly_mul(F, parts[k]);
  }
  qpoly_trim(S);
  qpoly_trim(F);
  QPoly SSF = qpoly_mul(qpoly_mul(S, S), F);
  qpoly_trim(SSF);
  if (SSF.empty() || F.empty()) return std::nullopt;
  // The factors fix P only up to a constant, which is recovered from the leading coefficients and
  // put into F. S is left alone even if the constant is a square: with S = t and F = 1, P = 4t²
  // gives F = 4.
  BigRat scale = P.back() / SSF.back();
  scale.canonicalize();
  F = qpoly_scale(F, scale);
  qpoly_trim(F);
  SSF = qpoly_mul(qpoly_mul(S, S), F);
  qpoly_trim(SSF);
  if (SSF != P) return std::nullopt;
  return GrSqrtForm{std::move(S), std::move(F), std::move(D)};
}

bool gr_is_one(const QPoly& p) { return p.size() == 1 && p[0] == 1; }

// |f| = |g′·h(g)| on the grid, within 1e-6·(1 + |f|) and at six points at
// least; points where something does not evaluate, |f| < 1e-9 or a value
// is not finite are skipped.
bool gr_local_check(ExprId f, ExprId g, ExprId gp, ExprId h, ExprId x, ExprId t, const ExprPool& pool,
                    const std::vector<std::optional<double>>* f_on_grid) {
  std::uint64_t agreeing = 0;
  const std::vector<double> grid = substitution_sample_grid();
  // Each expression compiled once for the whole grid (the same values as
  // eval_f64_at, bit for bit).
  const F64Tape g_tape(g, x, pool);
  const F64Tape gp_tape(gp, x, pool);
  const F64Tape h_tape(h, t, pool);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double v = grid[i];
    // Stored values are matched to the grid by index, and a vector that is too short falls back to
    // direct evaluation. A stored empty value means that f has no value there, and the point is
    // skipped.
    const std::optional<double> fv =
        f_on_grid != nullptr && i < f_on_grid->size() ? (*f_on_grid)[i] : eval_f64_at(f, x, v, pool);
    const std::optional<double> gv = g_tape(v);
    const std::optional<double> dv = gp_tape(v);
    if (!fv || !gv || !dv) continue;
    // h is a function of t, so it is evaluated at g(v) and not at v.
    const std::optional<double> hv = h_tape(*gv);
    if (!hv) continue;
    if (!std::isfinite(*fv) || std::abs(*fv) < 1e-9) continue;
    const double dh = *dv * *hv;
    if (!std::isfinite(dh)) continue;
    // One disagreeing point rejects the whole reduction, while a skipped point only fails to
    // count. At |f| = 2 the allowed difference is 3e-6.
    if (std::abs(std::abs(*fv) - std::abs(dh)) > 1e-6 * (1 + std::abs(*fv))) return false;
    ++agreeing;
  }
  // Too few usable points count as a failure, so an integrand that rarely evaluates on the grid is
  // declined rather than accepted unchecked.
  return agreeing >= 6;
}

}  // namespace

ExprId generator_of_kind(GeneratorKind kind, ExprId R, ExprPool& pool) {
  const GrKindRow& row = gr_row(kind);
  const ExprId g = pool.func(row.generator, {R});
  return row.inverse ? pool.pow(g, pool.integer(-1)) : g;
}

// The constant sign·a1 is inverted for a = −1, and the table exponents are multiplied by a. For
// InvSin with a1 = 2 and a = −1 the result is −1/2·cos(R)⁻¹·sin(R)². The constant is not raised to
// other powers, so a must be 1 or −1.
ExprId generator_derivative_power(GeneratorKind kind, ExprId R, const BigRat& a1, int a, ExprPool& pool) {
  const GrKindRow& row = gr_row(kind);
  BigRat c = BigRat(row.sign) * a1;
  c.canonicalize();
  // A zero a1 means R does not depend on x. This raises for a = 1 as well, so callers must pass a
  // nonzero slope.
  if (c == 0) throw Panic("division by zero");
  if (a == -1) {
    c = 1 / c;
    c.canonicalize();
  }
  std::vector<ExprId> factors{rational_to_expr(pool, c)};
  for (const GrDerivativeEntry& d : {row.d0, row.d1}) {
    if (d.name.empty()) continue;
    const ExprId fn = pool.func(d.name, {R});
    factors.push_back(pool.pow(fn, pool.integer(d.exponent * a)));
  }
  return pool.mul(std::move(factors));
}

// Follows from cos² + sin² = 1 and cosh² − sinh² = 1 with the primary function written in t. For
// Tan the companion is cos and cos² = 1/(1 + t²); for InvTanh it is sinh and sinh² = 1/(t² − 1).
// The lambdas build nodes only for the case that is chosen.
std::optional<ExprId> companion_square(GeneratorKind kind, ExprId t, ExprPool& pool) {
  const auto t2 = [&] { return pool.pow(t, pool.integer(2)); };
  const auto tm2 = [&] { return pool.pow(t, pool.integer(-2)); };
  const auto neg = [&](ExprId y) { return pool.mul({pool.integer(-1), y}); };
  const auto inv = [&](ExprId y) { return pool.pow(y, pool.integer(-1)); };
  switch (kind) {
    case GeneratorKind::Tan:
    case GeneratorKind::InvTan: return inv(pool.add({pool.integer(1), t2()}));
    case GeneratorKind::Sin:
    case GeneratorKind::Cos: return pool.add({pool.integer(1), neg(t2())});
    case GeneratorKind::InvSin:
    case GeneratorKind::InvCos: return pool.add({pool.integer(1), neg(tm2())});
    case GeneratorKind::Tanh: return inv(pool.add({pool.integer(1), neg(t2())}));
    case GeneratorKind::InvTanh: return inv(pool.add({t2(), pool.integer(-1)}));
    case GeneratorKind::Sinh: return pool.add({pool.integer(1), t2()});
    case GeneratorKind::InvSinh: return pool.add({pool.integer(1), tm2()});
    case GeneratorKind::Cosh: return pool.add({t2(), pool.integer(-1)});
    case GeneratorKind::InvCosh: return pool.add({tm2(), pool.integer(-1)});
    // Exp has no companion, so gr_is_companion is false for it and eliminate_companion does not
    // ask for this square.
    case GeneratorKind::Exp: return std::nullopt;
  }
  return std::nullopt;
}

// Expects the primary function to be replaced by its form in t already; what is left in x must
// then be even powers of the companion. For Sin, cos(R)⁴ becomes (1 − t²)². A failure in any
// subterm fails the whole expression.
std::optional<ExprId> eliminate_companion(ExprId e, ExprId x, ExprId R, GeneratorKind kind, ExprId t, ExprPool& pool) {
  if (is_free_of(pool, e, x)) return e;
  if (e == x) return std::nullopt;
  const ExprNode& n = pool.get(e);
  if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) {
    const bool is_add = std::holds_alternative<node::Add>(n);
    // The list is copied because the recursion builds nodes, which may move the storage behind n.
    const IdList args = is_add ? std::get<node::Add>(n).args : std::get<node::Mul>(n).args;
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) {
      std::optional<ExprId> r = eliminate_companion(a, x, R, kind, t, pool);
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return is_add ? pool.add(std::move(out)) : pool.mul(std::move(out));
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // Base and exponent are copied out for the same reason: p may no longer be valid once the pool
    // has grown.
    const ExprId b = p->base;
    const ExprId k = p->exp;
    if (!is_free_of(pool, k, x)) return std::nullopt;
    if (gr_is_companion(b, R, kind, pool)) {
      const std::optional<std::int64_t> ki = expr_as_small_int(pool, k, 8);
      // An odd power would leave one companion factor, which is a square root in t with an
      // undetermined sign, so it is refused. In C++ −3 % 2 is −1, so negative odd powers are
      // caught too, and the halving below is exact.
      if (!ki || *ki % 2 != 0) return std::nullopt;
      const std::int64_t half = *ki / 2;
      if (half < std::numeric_limits<std::int32_t>::min() || half > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
      }
      const std::optional<ExprId> sq = companion_square(kind, t, pool);
      if (!sq) return std::nullopt;
      return pool.pow(*sq, pool.integer_i64(half));
    }
    // An integer power of a product is spread over its factors so that even companion powers show
    // up: (t·cos(R))² becomes t²·cos(R)². Without this step the recursion into the base would meet
    // a lone cos(R) and give up. The exponent must be an integer, since (ab)^k = a^k·b^k can fail
    // for fractional k.
    if (std::holds_alternative<node::Mul>(pool.get(b))) {
      const std::optional<std::int64_t> ki = expr_as_small_int(pool, k, 8);
      if (ki) {
        if (*ki < std::numeric_limits<std::int32_t>::min() || *ki > std::numeric_limits<std::int32_t>::max()) {
          return std::nullopt;
        }
        const IdList factors = std::get<node::Mul>(pool.get(b)).args;
        std::vector<ExprId> out;
        out.reserve(factors.size());
        for (ExprId phi : factors) {
          std::optional<ExprId> r = eliminate_companion(pool.pow(phi, pool.integer_i64(*ki)), x, R, kind, t, pool);
          if (!r) return std::nullopt;
          out.push_back(*r);
        }
        return pool.mul(std::move(out));
      }
    }
    // Any other base is converted on its own and keeps its exponent, as in (1 + cos(R)²)^(1/2).
    std::optional<ExprId> rb = eliminate_companion(b, x, R, kind, t, pool);
    if (!rb) return std::nullopt;
    return pool.pow(*rb, k);
  }
  if (const auto* fn = std::get_if<node::Func>(&n)) {
    // A companion met here stands outside an even power, so its square cannot be used.
    if (gr_is_companion(e, R, kind, pool)) return std::nullopt;
    // Any other function that still contains x is refused outright, without trying its arguments.
    if (fn->name != "abs" && fn->name != "sqrt" && fn->name != "cbrt") return std::nullopt;
    const std::string name(fn->name);
    const IdList args = fn->args;
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) {
      std::optional<ExprId> r = eliminate_companion(a, x, R, kind, t, pool);
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return pool.func(name, std::move(out));
  }
  return std::nullopt;
}

// Turns exponentials of other linear arguments into powers of exp(R), so that one substitution
// reaches them all. With R = 1 + 2x, exp(3 + 4x) has k = 4/2 = 2 and rest 3 − 2·1 = 1, giving
// exp(1)·exp(R)². Needs a nonzero a1.
ExprId rewrite_exp_powers(ExprId e, ExprId x, ExprId R, const BigRat& a1, const BigRat& a0, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) {
    return gr_rebuild_sum_or_product(e, pool, [&](ExprId a) { return rewrite_exp_powers(a, x, R, a1, a0, pool); });
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId b = p->base;
    const ExprId k = p->exp;
    const ExprId rb = rewrite_exp_powers(b, x, R, a1, a0, pool);
    const ExprId rk = rewrite_exp_powers(k, x, R, a1, a0, pool);
    return pool.pow(rb, rk);
  }
  if (const auto* fn = std::get_if<node::Func>(&n)) {
    if (fn->name == "exp" && fn->args.size() == 1) {
      const ExprId v = fn->args[0];
      if (v == R || is_free_of(pool, v, x)) return e;
      std::optional<QPoly> q = expr_to_qpoly(v, x, pool);
      // Two coefficients mean a linear argument; anything else leaves the exponential as it
      // stands, and its argument is not searched further.
      if (!q || q->size() != 2) return e;
      BigRat k = (*q)[1] / a1;
      k.canonicalize();
      // A fractional k, such as 3/2 for exp(3x) against exp(2x), would bring in a root of t, so
      // the exponential is kept. If x is still in it later, eliminate_companion declines.
      if (k.get_den() != 1 || !gr_fits_i32(k.get_num())) return e;
      const ExprId power = pool.pow(pool.func("exp", {R}), pool.integer_i64(k.get_num().get_si()));
      BigRat rest = (*q)[0] - k * a0;
      rest.canonicalize();
      if (rest == 0) return power;
      return pool.mul({pool.func("exp", {rational_to_expr(pool, rest)}), power});
    }
    const std::string name(fn->name);
    const IdList args = fn->args;
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(rewrite_exp_powers(a, x, R, a1, a0, pool));
    return pool.func(name, std::move(out));
  }
  return e;
}

std::vector<ExprId> collect_square_root_radicands(ExprId e, ExprId t, const ExprPool& pool) {
  std::vector<ExprId> out;
  gr_collect_radicands(e, t, pool, out);
  return out;
}

// Acts on half-integer powers of exactly the node u, compared by id: u^(3/2) becomes r³ and
// u^(−1/2) becomes r⁻¹. Whole powers of u stay as they are. The inserted r is not searched again.
ExprId replace_square_root(ExprId e, ExprId u, ExprId r, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) {
    return gr_rebuild_sum_or_product(e, pool, [&](ExprId a) { return replace_square_root(a, u, r, pool); });
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId b = p->base;
    const ExprId k = p->exp;
    if (b == u) {
      if (const auto* q = std::get_if<node::Rational>(&pool.get(k));
          q != nullptr && q->value.get_den() == 2 && gr_fits_i32(q->value.get_num())) {
        return pool.pow(r, pool.integer_i64(q->value.get_num().get_si()));
      }
    }
    // The exponent is passed through unchanged, in step with gr_collect_radicands, which does not
    // look into exponents either.
    return pool.pow(replace_square_root(b, u, r, pool), k);
  }
  if (const auto* fn = std::get_if<node::Func>(&n)) {
    if (fn->name == "sqrt" && fn->args.size() == 1 && fn->args[0] == u) return r;
    const std::string name(fn->name);
    const IdList args = fn->args;
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(replace_square_root(a, u, r, pool));
    return pool.func(name, std::move(out));
  }
  return e;
}

// W is the expression that gets transformed, while f serves only the numerical check at the end;
// the two must therefore agree in absolute value. For W = sin(x)²·cos(x) with kind Sin, dividing
// by g′ = cos(x) leaves sin(x)², which becomes t².
GeneratorReductionResult reduce_generator(ExprId W, ExprId f, ExprId x, ExprId R, const BigRat& a1, GeneratorKind kind,
                                          ExprId t, ExprPool& pool,
                                          const std::vector<std::optional<double>>* f_on_grid) {
  const GrKindRow& row = gr_row(kind);
  const ExprId g = generator_of_kind(kind, R, pool);
  const ExprId gp = generator_derivative_power(kind, R, a1, 1, pool);
  if (kind == GeneratorKind::Exp) {
    BigRat a0 = 0;
    // a0 is the constant term of R, needed to split off the constant factor of each exponential.
    // The rewriting must come before the substitution, which replaces only exp(R) itself.
    if (std::optional<QPoly> q = expr_to_qpoly(R, x, pool); q && !q->empty()) a0 = (*q)[0];
    W = rewrite_exp_powers(W, x, R, a1, a0, pool);
  }
  // Since dt = g′ dx, the new integrand is W/g′. Simplifying here merges companion powers, which
  // matters for parity: under Sin, cos(R)³ times cos(R)⁻¹ becomes cos(R)², an even power that can
  // be eliminated.
  const ExprId h0 = gr_simp(pool.mul({W, generator_derivative_power(kind, R, a1, -1, pool)}), pool);
  const ExprId primary = pool.func(row.primary, {R});
  ExprId replacement = t;
  switch (gr_replacement(kind)) {
    case GrReplacement::T: break;
    case GrReplacement::TTimesCompanion: replacement = pool.mul({t, pool.func(row.companion, {R})}); break;
    case GrReplacement::TInverse: replacement = pool.pow(t, pool.integer(-1)); break;
  }
  SubsMapping map;
  map[primary] = replacement;
  // The replacement for the tan and tanh kinds brings in new companion factors, and they have to
  // be merged before elimination. Under Tan, sin(R)²·cos(R)⁻² turns into t²·cos(R)²·cos(R)⁻², that
  // is t².
  const ExprId h1 = gr_simp(subs(h0, map, pool), pool);
  const std::optional<ExprId> eliminated = eliminate_companion(h1, x, R, kind, t, pool);
  if (!eliminated) return GeneratorDeclined{};
  const ExprId h2 = gr_simp(*eliminated, pool);
  if (!is_free_of(pool, h2, x)) return GeneratorDeclined{};

  // The last two fields stay empty unless the square root is really rewritten below, so their
  // presence tells the caller that a sign may have been lost.
  GeneratorReduction out{h2, g, std::nullopt, std::nullopt};
  const std::vector<ExprId> radicands = collect_square_root_radicands(h2, t, pool);
  // Distinct radicands are counted, not occurrences: √u + 1/√u has just one, while √t + √(1 + t)
  // has two and is declined.
  if (radicands.size() >= 2) return GeneratorDeclined{};
  if (radicands.size() == 1) {
    const ExprId u = radicands[0];
    std::optional<GrSqrtForm> form = gr_sqrt_normal_form(u, t, pool);
    if (!form) return GeneratorDeclined{};
    const ExprId Fe = qpoly_to_expr(form->F, t, pool);
    // Names the radicand that actually stands in out.reduced, u if the root is untouched and F
    // after the rewriting, because sqrt_factored_form is given both together.
    ExprId root_radicand = u;
    // With S = D = 1 the radicand already equals F, so there is nothing to rewrite and no sign to
    // track.
    if (!(gr_is_one(form->S) && gr_is_one(form->D))) {
      root_radicand = Fe;
      const ExprId S = qpoly_to_expr(form->S, t, pool);
      const ExprId D = qpoly_to_expr(form->D, t, pool);
      const ExprId r = pool.mul({S, pool.func("sqrt", {Fe}), pool.pow(D, pool.integer(-1))});
      out.reduced = gr_simp(replace_square_root(h2, u, r, pool), pool);
      // This quotient is 1 or −1 wherever it is defined. For u = t²·(1 + t²), S = t and D = 1, so
      // r = t·√(1 + t²) and r/√u is the sign of t, which is also the sign of S·D.
      out.ratio_factor = gr_simp(pool.mul({r, pool.pow(pool.func("sqrt", {u}), pool.integer(-1))}), pool);
      out.sign_base = gr_simp(pool.mul({S, D}), pool);
    }
    // One fraction in lowest terms with a factored denominator: the
    // simplifier leaves cancellable factors such as (1 + t²)⁻²·(1 + 2t² + t⁴)
    // apart, and the sub-integration pays for them in every stage.
    if (std::optional<ExprId> tidy = sqrt_factored_form(out.reduced, root_radicand, t, pool)) out.reduced = *tidy;
  }
  // Runs on the final form of the reduced integrand, so it covers the substitution, the root
  // rewriting and the tidying at once. Keep it after any new step that changes out.reduced.
  if (!gr_local_check(f, g, gp, out.reduced, x, t, pool, f_on_grid)) return GeneratorDeclined{};
  return out;
}

}  // namespace veltrane
