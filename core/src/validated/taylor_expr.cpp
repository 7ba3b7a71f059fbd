// The Taylor-model walker over expressions, its request checks and the range
// ball of an expression over a box.
//
// Numbers: an Integer or Rational becomes the ball that encloses it at the
// working precision (exact whenever it fits). A Float of at most 53 bits is
// read through its f64 value, which is then exact; a more precise Float (one
// the engine made itself) is enclosed from its MPFR value with the rounding
// error of taking it to the working precision, so no digits are lost.
//
// Products multiply their factors in node order, each product truncating at
// the order and widening the remainder: the order of the factors changes the
// width, never the validity.

#include "validated/taylor_expr.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "validated/taylor_horner.hpp"
#include "validated/taylor_rules.hpp"
#include "validated/taylor_higher_functions.hpp"

namespace veltrane {

namespace {

using ModelPtr = std::shared_ptr<const TaylorModel>;
using WalkResult = Result<ModelPtr, ValidatedError>;

// One value per rule, not per name: "log" and "ln" both map to Log, so 33 ids serve 34 table rows.
// A new rule needs a value here, a row in kTaylorRules and a case in taylor_apply_rule.
enum class TaylorRuleId : std::uint8_t {
  Abs,
  Exp,
  Log,
  Sqrt,
  Sin,
  Cos,
  Tan,
  Asin,
  Acos,
  Atan,
  Sinh,
  Cosh,
  Tanh,
  Asinh,
  Acosh,
  Atanh,
  Erf,
  Erfc,
  Gamma,
  Digamma,
  Trigamma,
  Dilog,
  Ei,
  Li,
  Si,
  Ci,
  Shi,
  Chi,
  LambertW,
  FresnelS,
  FresnelC,
  BesselJ0,
  BesselJ1
};

// The array length is written by hand. Too small a length fails to compile, while one too large
// leaves a row with an empty name and the zero id, Abs, which an empty name would then match.
struct TaylorRuleRow {
  std::string_view name;
  TaylorRuleId id;
};

// The functions of one argument with a Taylor rule.
constexpr std::array<TaylorRuleRow, 34> kTaylorRules{{
    {"abs", TaylorRuleId::Abs},
    {"exp", TaylorRuleId::Exp},
    {"log", TaylorRuleId::Log},
    {"ln", TaylorRuleId::Log},
    {"sqrt", TaylorRuleId::Sqrt},
    {"sin", TaylorRuleId::Sin},
    {"cos", TaylorRuleId::Cos},
    {"tan", TaylorRuleId::Tan},
    {"asin", TaylorRuleId::Asin},
    {"acos", TaylorRuleId::Acos},
    {"atan", TaylorRuleId::Atan},
    {"sinh", TaylorRuleId::Sinh},
    {"cosh", TaylorRuleId::Cosh},
    {"tanh", TaylorRuleId::Tanh},
    {"asinh", TaylorRuleId::Asinh},
    {"acosh", TaylorRuleId::Acosh},
    {"atanh", TaylorRuleId::Atanh},
    {"erf", TaylorRuleId::Erf},
    {"erfc", TaylorRuleId::Erfc},
    {"gamma", TaylorRuleId::Gamma},
    {"digamma", TaylorRuleId::Digamma},
    {"trigamma", TaylorRuleId::Trigamma},
    {"dilog", TaylorRuleId::Dilog},
    {"Ei", TaylorRuleId::Ei},
    {"li", TaylorRuleId::Li},
    {"Si", TaylorRuleId::Si},
    {"Ci", TaylorRuleId::Ci},
    {"Shi", TaylorRuleId::Shi},
    {"Chi", TaylorRuleId::Chi},
    {"lambert_w", TaylorRuleId::LambertW},
    {"fresnels", TaylorRuleId::FresnelS},
    {"fresnelc", TaylorRuleId::FresnelC},
    {"bessel_j0", TaylorRuleId::BesselJ0},
    {"bessel_j1", TaylorRuleId::BesselJ1},
}};

// Exact, case-sensitive match by linear scan, so "Si" and "li" are found but "si" is not. The
// walker and taylor_rule_exists both ask here, which keeps their answers in step.
std::optional<TaylorRuleId> taylor_rule_of(std::string_view name) {
  for (const TaylorRuleRow& row : kTaylorRules) {
    if (row.name == name) return row.id;
  }
  return std::nullopt;
}

// Sibling functions share one implementation, selected by a kind or a flag: Sin and Cos differ
// only in the TrigKind passed, J0 and J1 only in the bool.
TaylorResult taylor_apply_rule(TaylorRuleId id, const TaylorModel& a) {
  switch (id) {
    case TaylorRuleId::Abs: return taylor_abs(a);
    case TaylorRuleId::Exp: return taylor_exp(a);
    case TaylorRuleId::Log: return taylor_log(a);
    case TaylorRuleId::Sqrt: return taylor_sqrt(a);
    case TaylorRuleId::Sin: return taylor_sin_cos(a, TrigKind::Sin);
    case TaylorRuleId::Cos: return taylor_sin_cos(a, TrigKind::Cos);
    case TaylorRuleId::Tan: return taylor_tan(a);
    case TaylorRuleId::Asin: return taylor_asin(a);
    case TaylorRuleId::Acos: return taylor_acos(a);
    case TaylorRuleId::Atan: return taylor_atan(a);
    case TaylorRuleId::Sinh: return taylor_sinh_cosh(a, HyperbolicKind::Sinh);
    case TaylorRuleId::Cosh: return taylor_sinh_cosh(a, HyperbolicKind::Cosh);
    case TaylorRuleId::Tanh: return taylor_tanh(a);
    case TaylorRuleId::Asinh: return taylor_asinh(a);
    case TaylorRuleId::Acosh: return taylor_acosh(a);
    case TaylorRuleId::Atanh: return taylor_atanh(a);
    case TaylorRuleId::Erf: return taylor_erf(a);
    case TaylorRuleId::Erfc: return taylor_erfc(a);
    case TaylorRuleId::Gamma: return taylor_gamma(a);
    case TaylorRuleId::Digamma: return taylor_digamma(a);
    case TaylorRuleId::Trigamma: return taylor_trigamma(a);
    case TaylorRuleId::Dilog: return taylor_dilog(a);
    case TaylorRuleId::Ei: return taylor_ei(a);
    case TaylorRuleId::Li: return taylor_li(a);
    case TaylorRuleId::Si: return expint_series(a, ExpIntSeriesKind::Si);
    case TaylorRuleId::Ci: return taylor_ci(a);
    case TaylorRuleId::Shi: return expint_series(a, ExpIntSeriesKind::Shi);
    case TaylorRuleId::Chi: return taylor_chi(a);
    case TaylorRuleId::LambertW: return taylor_lambert_w(a);
    case TaylorRuleId::FresnelS: return taylor_fresnel(a, FresnelKind::S);
    case TaylorRuleId::FresnelC: return taylor_fresnel(a, FresnelKind::C);
    case TaylorRuleId::BesselJ0: return taylor_bessel_j(a, false);
    case TaylorRuleId::BesselJ1: return taylor_bessel_j(a, true);
  }
  // Reached only if id holds a value outside the enumerators, since each enumerator has a case
  // that returns.
  return err(ValidatedError::no_rule("function"));
}

// The ball of a Float node's value at prec bits.
ArbBall taylor_float_ball(const BigFloat& v, std::uint32_t prec) {
  if (v.prec() > 53) return ArbBall::from_float_at_prec(v.inner(), prec);
  BigFloat f = BigFloat::from_f64(prec, v.to_f64());
  return ArbBall::from_float_at_prec(f.inner(), prec);
}

// Moves a rule's model into shared, immutable storage, so the cache and several parent nodes can
// hold it without copying. An error passes through as it is.
WalkResult taylor_wrap(TaylorResult r) {
  if (!r) return err(std::move(r).error());
  return std::make_shared<const TaylorModel>(std::move(*r));
}

// Declared early because the walk is mutually recursive: taylor_walk calls taylor_walk_node, which
// calls taylor_walk_pow, which walks base and exponent again.
WalkResult taylor_walk(TaylorContext& ctx, ExprId e);

// The base is walked first, so its error wins over one in the exponent. The exponent node is then
// inspected before any walk: a literal number picks a rule for constant exponents and never
// becomes a model.
WalkResult taylor_walk_pow(TaylorContext& ctx, const node::Pow& pw) {
  WalkResult base = taylor_walk(ctx, pw.base);
  if (!base) return base;
  const ExprNode& exp_node = ctx.pool->get(pw.exp);
  if (const auto* k = std::get_if<node::Integer>(&exp_node)) {
    // Must precede mpz_get_si, which keeps only the low bits of a value that does not fit: with a
    // 64-bit long, an exponent of 2^64 would read as 0 and turn the power into x^0.
    if (mpz_fits_slong_p(k->value.get_mpz_t()) == 0) {
      return err(ValidatedError::no_rule("integer exponent does not fit in i64"));
    }
    return taylor_wrap(taylor_powi(**base, static_cast<std::int64_t>(mpz_get_si(k->value.get_mpz_t()))));
  }
  if (const auto* q = std::get_if<node::Rational>(&exp_node)) {
    // The exponent is passed as a ball because a fraction such as 1/3 has no exact binary form;
    // the ball carries that rounding error into the result.
    return taylor_wrap(taylor_pow_const(**base, ArbBall::from_rational(q->value, ctx.prec)));
  }
  if (const auto* v = std::get_if<node::Float>(&exp_node)) {
    return taylor_wrap(taylor_pow_const(**base, taylor_float_ball(v->value, ctx.prec)));
  }
  // General case, base^expo = exp(expo·log base). A constant exponent that is not a number node,
  // such as sqrt(4), also lands here, so the base must then satisfy taylor_log even if the
  // exponent's value is an integer.
  WalkResult expo = taylor_walk(ctx, pw.exp);
  if (!expo) return expo;
  TaylorResult l = taylor_log(**base);
  if (!l) return err(std::move(l).error());
  return taylor_wrap(taylor_exp(TaylorModel::mul(*l, **expo)));
}

// Builds the model of one node without consulting the cache for that node; children go through
// taylor_walk, which does. Leaves take their variable count, order and precision from ctx, so all
// leaf models of a walk have the same shape.
WalkResult taylor_walk_node(TaylorContext& ctx, ExprId e) {
  const ExprNode& n = ctx.pool->get(e);
  const std::size_t nvars = ctx.vars.size();
  switch (kind_of(n)) {
    case NodeKind::Symbol: {
      for (std::size_t i = 0; i < nvars; ++i) {
        // Symbols are matched by id, not by name, so the box must use ids from the pool being
        // walked. The index found is the variable's number: in a box over x then y, y becomes m_1
        // + r_1·t_1. If a symbol is listed twice, the first entry is used.
        if (ctx.vars[i] == e) {
          return std::make_shared<const TaylorModel>(
              TaylorModel::variable(i, ctx.mids[i].inner(), ctx.rads[i].inner(), nvars, ctx.order, ctx.prec));
        }
      }
      return err(ValidatedError::unbound_symbol(std::get<node::Symbol>(n).name));
    }
    case NodeKind::Integer:
      return std::make_shared<const TaylorModel>(TaylorModel::constant(
          ArbBall::from_rational(BigRat(std::get<node::Integer>(n).value), ctx.prec), nvars, ctx.order, ctx.prec));
    case NodeKind::Rational:
      return std::make_shared<const TaylorModel>(TaylorModel::constant(
          ArbBall::from_rational(std::get<node::Rational>(n).value, ctx.prec), nvars, ctx.order, ctx.prec));
    case NodeKind::Float:
      return std::make_shared<const TaylorModel>(TaylorModel::constant(
          taylor_float_ball(std::get<node::Float>(n).value, ctx.prec), nvars, ctx.order, ctx.prec));
    case NodeKind::Add: {
      const auto& args = std::get<node::Add>(n).args;
      if (args.size() > 2) {
        // An empty result is not an error: the sum is then built term by term below, and that walk
        // reports any failure in a term.
        if (std::optional<TaylorModel> poly = taylor_polynomial_model(ctx, args)) {
          return std::make_shared<const TaylorModel>(std::move(*poly));
        }
      }
      // Starting from zero makes an empty sum the zero model. Only acc is consumed by the
      // addition; each term's model may also sit in the cache and is just read.
      TaylorModel acc = TaylorModel::zero(nvars, ctx.order, ctx.prec);
      for (ExprId a : args) {
        WalkResult m = taylor_walk(ctx, a);
        if (!m) return m;
        acc = TaylorModel::add(std::move(acc), **m);
      }
      return std::make_shared<const TaylorModel>(std::move(acc));
    }
    case NodeKind::Mul: {
      // The first factor's model seeds the product (an empty product is 1).
      const auto& args = std::get<node::Mul>(n).args;
      if (args.empty()) {
        return std::make_shared<const TaylorModel>(
            TaylorModel::constant(ArbBall::exact_int(1, ctx.prec), nvars, ctx.order, ctx.prec));
      }
      // Each product is written into the storage of the one before it.
      WalkResult first = taylor_walk(ctx, args[0]);
      // A single factor returns the very pointer it was given, so the product and its factor share
      // one model.
      if (!first || args.size() == 1) return first;
      // Stays empty until the first product exists, because the first factor's model is shared and
      // must not be overwritten. With two or more factors the loop runs at least once, so acc is
      // set when it is read at the end.
      std::optional<TaylorModel> acc;
      TaylorModel next = TaylorModel::zero(nvars, ctx.order, ctx.prec);
      for (std::size_t i = 1; i < args.size(); ++i) {
        WalkResult m = taylor_walk(ctx, args[i]);
        if (!m) return m;
        if (!acc) {
          acc = TaylorModel::mul(**first, **m);
        } else {
          // The target is kept apart from both operands, then swapped in. For a·b·c·d, acc starts
          // as ab; next receives abc and they swap; the storage that held ab then receives abcd.
          TaylorModel::mul_into(next, *acc, **m);
          std::swap(*acc, next);
        }
      }
      return std::make_shared<const TaylorModel>(std::move(*acc));
    }
    case NodeKind::Pow: return taylor_walk_pow(ctx, std::get<node::Pow>(n));
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.args.size() != 1) {
        return err(
            ValidatedError::no_rule("function `" + f.name + "` with " + std::to_string(f.args.size()) + " arguments"));
      }
      // The argument is walked before the name is looked up, so an unknown function of an unbound
      // symbol reports the symbol. A wrong argument count is reported before either.
      WalkResult arg = taylor_walk(ctx, f.args[0]);
      if (!arg) return arg;
      std::optional<TaylorRuleId> rule = taylor_rule_of(f.name);
      if (!rule) return err(ValidatedError::no_rule("function `" + f.name + "`"));
      return taylor_wrap(taylor_apply_rule(*rule, **arg));
    }
    default: return err(ValidatedError::no_rule("expression node " + node_debug(n)));
  }
}

// Memoises by node id, so a subexpression used in several places is expanded once per context.
// Cached models depend on the context's box, order and precision; changing those fields after a
// walk would leave stale models behind.
WalkResult taylor_walk(TaylorContext& ctx, ExprId e) {
  if (!ctx.cache.empty()) {
    auto it = ctx.cache.find(e);
    if (it != ctx.cache.end()) return it->second;
  }
  WalkResult r = taylor_walk_node(ctx, e);
  // Inserted after the recursive walk, which may itself have grown and rehashed the map, so no
  // iterator is held across it. Shared pointers keep models alive and in place when the map moves
  // its entries.
  if (r) ctx.cache.emplace(e, *r);
  return r;
}

}  // namespace

// The context keeps a pointer to the pool, which must outlive it. Checks run in order: empty box,
// order, then each entry in turn, and the first failure is returned.
Result<TaylorContext, ValidatedError> TaylorContext::new_(const ExprPool& pool, const std::vector<BoxEntry>& box,
                                                          std::size_t order, std::uint32_t prec) {
  if (box.empty()) return err(ValidatedError::invalid_request("the box must constrain at least one variable"));
  if (order < 1 || order > MAX_TAYLOR_ORDER) {
    return err(ValidatedError::invalid_request("Taylor order must be in 1..=" + std::to_string(MAX_TAYLOR_ORDER)));
  }
  TaylorContext ctx(pool, order, prec);
  ctx.vars.reserve(box.size());
  ctx.mids.reserve(box.size());
  ctx.rads.reserve(box.size());
  for (const BoxEntry& b : box) {
    // Rejects NaN as well as infinities, and has to come before the lo > hi test: MPFR comparisons
    // with NaN are false, so a NaN end would pass that one.
    if (mpfr_number_p(b.lo.inner()) == 0 || mpfr_number_p(b.hi.inner()) == 0) {
      return err(ValidatedError::invalid_request("box endpoints must be finite (improper domains are not supported)"));
    }
    // The comparison is strict, so lo == hi is accepted and pins the variable to a point.
    if (mpfr_greater_p(b.lo.inner(), b.hi.inner()) != 0) {
      return err(ValidatedError::invalid_request("box interval has lo > hi"));
    }
    // For the entry [1, 3] the ball has midpoint 2 and radius 1, so x = 2 + t. The three vectors
    // grow together, and their common index is the variable number used by the walker.
    ArbBall ball = ArbBall::from_endpoints_at_prec(b.lo.inner(), b.hi.inner(), prec);
    ctx.vars.push_back(b.var);
    ctx.mids.push_back(std::move(ball.mid));
    ctx.rads.push_back(std::move(ball.rad));
  }
  return ctx;
}

Result<TaylorModel, ValidatedError> taylor_model_of_expr(TaylorContext& ctx, ExprId expr) {
  WalkResult r = taylor_walk(ctx, expr);
  if (!r) return err(std::move(r).error());
  // Returns a copy, since the cache may still hold the shared model.
  return TaylorModel(**r);
}

// Uses a context of its own, so nothing is reused between calls. To bound several expressions over
// one box with shared work, build a context and call taylor_model_of_expr.
Result<ArbBall, ValidatedError> taylor_range_ball(ExprId expr, const ExprPool& pool, const std::vector<BoxEntry>& box,
                                                  std::size_t order, std::uint32_t prec) {
  auto ctx = TaylorContext::new_(pool, box, order, prec);
  if (!ctx) return err(std::move(ctx).error());
  WalkResult m = taylor_walk(*ctx, expr);
  if (!m) return err(std::move(m).error());
  ArbBall b = ArbBall::add(TaylorModel::poly_bound(**m), (*m)->remainder);
  // Checked on the final sum, because a bound with an infinite or NaN part tells the caller
  // nothing usable about the range.
  if (b.is_non_finite()) return err(ValidatedError::not_finite("range enclosure"));
  return b;
}

// Answers for name and arity only, matching the walker's one-argument check. True does not promise
// a model: gamma has a rule, yet fails with a domain violation when its argument's range reaches
// 0.
bool taylor_rule_exists(std::string_view name, unsigned arity) {
  return arity == 1 && taylor_rule_of(name).has_value();
}

}  // namespace veltrane
