// resultant, subresultant_prs, real_roots and refine_root: elimination and
// real-root isolation for Python. Each wrapper reads its arguments, borrows
// the pool of the first expression (the other Expr arguments must belong to
// it: PoolError otherwise; the variable of real_roots and refine_root must be
// a symbol, TypeError naming it, where the resultants refuse one with their
// own E-RES-002), runs the depth guard on the polynomials, makes
// one engine call and converts the answer. All four hold the interpreter
// lock throughout.

#include <optional>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/arb_ball_object.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/root_interval_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "poly/real_roots.hpp"
#include "poly/resultant.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane::py {

namespace {

// Engine outcomes leave the pool borrow before they become Python objects or exceptions. The first
// expression's handle owns the pool reference for the whole call, while the other expressions
// travel as bare ids that mean something only beside it. Inside the borrow the depth check comes
// first and the engine second, with the outcome stored in an optional declared outside the block.
// Root refinement splits this path: the pool is needed only to build a univariate polynomial, and
// the numeric work then runs without it.
constexpr Param kResultantParams[] = {Param::required("p"), Param::required("q"), Param::required("var")};
// The wrappers unpack the matched arguments by position, so the order of a table and of its
// structured binding must change together.
constexpr Param kRealRootsParams[] = {Param::required("poly"), Param::required("var")};
constexpr Param kRefineParams[] = {Param::required("poly"), Param::required("interval"), Param::required("var")};

// refine_root always works at double precision.
constexpr std::uint32_t kRefineBits = 53;

// Returns a handle rather than an id, because the caller takes the pool for the remaining
// arguments from it.
ExprHandle rr_expr_param(const char* name, PyObject* obj) {
  return convert_argument(name, [&] { return extract_expr_arg(obj); });
}

// The returned id holds no reference to the pool, so the handle that supplied pool_object must
// outlive it.
ExprId rr_expr_param_in_pool(const char* name, PyObject* pool_object, PyObject* obj) {
  return convert_argument(name, [&] { return expr_arg_in_pool(pool_object, obj); });
}

// Only p keeps the pool alive; q and var are ids in that same pool, so the struct must last as
// long as they are used.
struct ResultantArgs {
  ExprHandle p;
  ExprId q;
  ExprId var;
};

// p is converted first because its pool is what q and var are checked against. A bad p is
// therefore reported before a bad q or var.
ResultantArgs resultant_args(const char* function, PyObject* args, PyObject* kwargs) {
  auto [p_arg, q_arg, var_arg] = match_arguments(function, kResultantParams, args, kwargs);
  ExprHandle p = rr_expr_param("p", p_arg);
  const ExprId q = rr_expr_param_in_pool("q", p.pool.get(), q_arg);
  const ExprId var = rr_expr_param_in_pool("var", p.pool.get(), var_arg);
  return {std::move(p), q, var};
}

// Must run while the pool is borrowed, and before the engine sees either polynomial; it returns
// normally only when both pass.
void check_pair_depth(const ExprPool& pool, ExprId p, ExprId q) {
  if (std::optional<DepthLimitError> e = check_depth_all(pool, {p, q})) throw_exception(depth_error_to_pyerr(*e));
}

// The ball of an engine refinement: both doubles are exact at its precision.
ArbBall rr_ball(const RootBall& b) {
  return ArbBall(BigFloat::from_f64(b.bits, b.mid), BigFloat::from_f64(b.bits, b.rad), b.bits);
}

}  // namespace

PyObject* py_resultant(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  ResultantArgs a = resultant_args("resultant", args, kwargs);
  PyObject* pool_object = a.p.pool.get();
  // Starts empty and is filled inside the borrow, so that the error or the answer can be converted
  // after the borrow has ended.
  std::optional<Result<ResultantResult, ResultantError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    check_pair_depth(borrow.pool(), a.p.id, a.q);
    ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return resultant(a.p.id, a.q, a.var, pool); }));
  }
  if (!result->ok()) throw_exception(resultant_error_to_pyerr(result->error()));
  // The value is moved out so that its log can be handed on without a copy.
  ResultantResult r = std::move(*result).value();
  return new_derived_result_object(make_derived_result(std::move(r.log), pool_object, 0, 0));
}

PyObject* py_subresultant_prs(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  ResultantArgs a = resultant_args("subresultant_prs", args, kwargs);
  PyObject* pool_object = a.p.pool.get();
  std::optional<Result<SubresultantResult, ResultantError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    check_pair_depth(borrow.pool(), a.p.id, a.q);
    ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return subresultant_prs(a.p.id, a.q, a.var, pool); }));
  }
  if (!result->ok()) throw_exception(resultant_error_to_pyerr(result->error()));
  // The ids are paired with pool_object again here, which a still keeps alive.
  return ids_to_expr_list(pool_object, result->value().sequence);
}

PyObject* py_real_roots(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [poly_arg, var_arg] = match_arguments("real_roots", kRealRootsParams, args, kwargs);
  const ExprHandle poly = rr_expr_param("poly", poly_arg);
  PyObject* pool_object = poly.pool.get();
  const ExprId var = rr_expr_param_in_pool("var", pool_object, var_arg);
  // Checked before the borrow, so a non-symbol variable fails without a depth walk or an engine
  // run.
  require_symbol(pool_object, "var", var);
  std::optional<Result<std::vector<RootInterval>, RealRootError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    // This check yields a ready Python exception, unlike the pair check above, whose
    // DepthLimitError has to be converted first.
    if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), poly.id)) throw_exception(std::move(*deep));
    ExprPool& pool = borrow.pool();
    result.emplace(run_with_signal_polling([&] { return real_roots(poly.id, var, pool); }));
  }
  if (!result->ok()) throw_exception(real_root_error_to_pyerr(result->error()));
  return root_intervals_to_pylist(std::move(result->value()));
}

PyObject* py_refine_root(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [poly_arg, interval_arg, var_arg] = match_arguments("refine_root", kRefineParams, args, kwargs);
  const ExprHandle poly = rr_expr_param("poly", poly_arg);
  PyObject* pool_object = poly.pool.get();
  // Held as a local value and converted before var, so a wrong interval is reported ahead of a
  // wrong variable.
  const RootInterval interval = convert_argument("interval", [&] {
    // The type test must come before root_interval_of, which is meant for RootInterval objects.
    if (!is_root_interval_object(interval_arg)) raise_conversion_error(interval_arg, "RootInterval");
    return root_interval_of(interval_arg);
  });
  const ExprId var = rr_expr_param_in_pool("var", pool_object, var_arg);
  require_symbol(pool_object, "var", var);
  std::optional<Result<UniPoly, ConversionError>> converted;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), poly.id)) throw_exception(std::move(*deep));
    const ExprPool& pool = borrow.pool();
    // Reading the expression's nodes needs the pool, so this step stays inside the borrow; a const
    // pool is enough for it.
    converted.emplace(run_with_signal_polling([&] { return UniPoly::from_symbolic(poly.id, var, pool); }));
  }
  if (!converted->ok()) {
    // A failed conversion is wrapped as a NotPolynomial root error, so it goes through the same
    // mapping as an engine failure. The empty BudgetExceeded only fills the remaining field.
    throw_exception(real_root_error_to_pyerr(
        RealRootError{RealRootError::Kind::NotPolynomial, std::move(converted->error()), BudgetExceeded{}}));
  }
  // Refers into converted, which must stay alive and unchanged until the refinement returns.
  const FlintPoly& p = converted->value().poly;
  Result<RootBall, RealRootError> ball =
      run_with_signal_polling([&] { return refine_isolated_root(p, interval, kRefineBits); });
  if (!ball.ok()) throw_exception(real_root_error_to_pyerr(ball.error()));
  return new_arb_ball_object(rr_ball(ball.value()));
}

}  // namespace veltrane::py
