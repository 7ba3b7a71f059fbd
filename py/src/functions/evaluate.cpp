// evaluate(expr, bindings, *, mode="auto", precision_bits=None): the unified
// numeric evaluator over four engine back ends (exact rationals, f64,
// complex f64, balls), and interval_eval(expr, bindings, prec=None), ball
// evaluation alone.
//
// A failing back end is reported inside the EvaluationResult (status
// "unsupported", reason "E-EVAL-..."); only bad arguments raise. Binding
// keys must be Exprs of the pool of `expr` (PoolError otherwise: an id of
// another pool would bind an unrelated node of this one). The items of the
// dict are taken once, in its order, before any value is converted, so a
// conversion that runs Python code cannot disturb the walk. The conversions
// run with the interpreter lock held; each engine call runs on the
// signal-polling worker (binding/interruptible.hpp), so Ctrl-C and the
// budget stop it. A budget stop is a failure inside the result, with the
// budget's code as the reason.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "binding/ref.hpp"
#include "convert/arb_ball_object.hpp"
#include "convert/basic.hpp"
#include "convert/evaluation_result_object.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/expr_object.hpp"
#include "convert/numbers.hpp"
#include "errors/errors.hpp"
#include "errors/mapping.hpp"
#include "eval/backends.hpp"
#include "eval/eval_ball.hpp"
#include "functions/functions.hpp"
#include "module/exceptions.hpp"

namespace veltrane::py {

namespace {

constexpr std::uint32_t DEFAULT_BALL_PRECISION = 128;

// The (key, value) pairs of a dict, in its order.
std::vector<std::pair<Ref, Ref>> dict_items(PyObject* dict) {
  Ref items = Ref::steal(check(PyDict_Items(dict)));
  const Py_ssize_t n = PyList_Size(items.get());
  std::vector<std::pair<Ref, Ref>> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pair = PyList_GetItem(items.get(), i);  // borrowed
    out.emplace_back(Ref::borrow(PyTuple_GetItem(pair, 0)), Ref::borrow(PyTuple_GetItem(pair, 1)));
  }
  return out;
}

// A binding key: an Expr of the evaluated pool.
ExprId key_id(PyObject* pool_object, PyObject* key) {
  ExprHandle h = extract_expr_arg(key);
  require_same_pool(pool_object, h.pool.get());
  return h.id;
}

[[noreturn]] void raise_type_error(const char* message) {
  PyErr_SetString(PyExc_TypeError, message);
  throw PythonError{};
}

// A Python complex gives its parts; a tuple of exactly two floats gives
// those. Anything else (and a tuple whose items do not convert) gives none.
std::optional<Complex64> complex_binding_value(PyObject* obj) {
  if (PyComplex_Check(obj)) return Complex64{PyComplex_RealAsDouble(obj), PyComplex_ImagAsDouble(obj)};
  if (PyTuple_Check(obj) && PyTuple_Size(obj) == 2) {
    const double re = PyFloat_AsDouble(PyTuple_GetItem(obj, 0));
    if (re == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    const double im = PyFloat_AsDouble(PyTuple_GetItem(obj, 1));
    if (im == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    return Complex64{re, im};
  }
  return std::nullopt;
}

bool has_ball_binding(const std::vector<std::pair<Ref, Ref>>& items) {
  for (const auto& [key, value] : items) {
    if (is_arb_ball_object(value.get())) return true;
  }
  return false;
}

bool has_complex_binding(const std::vector<std::pair<Ref, Ref>>& items) {
  for (const auto& [key, value] : items) {
    if (complex_binding_value(value.get())) return true;
  }
  return false;
}

// The reason code of a failure. Only the complex evaluator reports branch
// cuts, so only its results use the "branch_cut" code. A budget stop is
// reported with the budget's own code ("E-BUDGET-001" ...).
std::string eval_failure_code(const EvalError& e, bool complex_backend) {
  if (e.kind == EvalError::Kind::Budget) return std::string(e.code());
  static constexpr std::array<std::string_view, 10> kCodes{"E-EVAL-001", "E-EVAL-002", "E-EVAL-003", "E-EVAL-004",
                                                           "E-EVAL-005", "E-EVAL-006", "E-EVAL-007", "E-EVAL-008",
                                                           "E-EVAL-009", "E-EVAL-010"};
  if (complex_backend) return std::string(e.code());
  return std::string(kCodes[static_cast<std::size_t>(e.kind)]);
}

enum class Backend { Exact, F64, Complex, Interval };

EvaluationResultValue failure(const EvalError& e, bool complex_backend) {
  EvaluationResultValue r;
  r.status = "unsupported";
  r.backend = "none";
  r.reason = eval_failure_code(e, complex_backend);
  r.value = Ref::borrow(Py_None);
  return r;
}

EvaluationResultValue success(const char* backend, Ref value, std::optional<std::uint32_t> achieved) {
  EvaluationResultValue r;
  r.status = "ok";
  r.backend = backend;
  r.value = std::move(value);
  r.achieved_precision_bits = achieved;
  return r;
}

EvaluationResultValue exact_result(const Result<BigRat, EvalError>& v) {
  if (!v) return failure(v.error(), false);
  return success("exact_rational", Ref::steal(rational_to_fraction(v.value())), std::nullopt);
}

EvaluationResultValue run_f64(ExprId expr, const ExprPool& pool, PyObject* pool_object,
                              const std::vector<std::pair<Ref, Ref>>& items) {
  F64Bindings map;
  for (const auto& [key, value] : items) {
    const ExprId id = key_id(pool_object, key.get());
    map[id] = f64_from_py(value.get());
  }
  // The achieved bits are those a second evaluation on balls proves right
  // (none claimed when it has no ball): cancellation leaves fewer than 53.
  std::optional<std::uint32_t> bits;
  Result<double, EvalError> v = run_with_signal_polling([&] {
    Result<double, EvalError> r = evaluate_f64(expr, pool, map);
    if (r) bits = f64_accuracy_bits(*r, expr, pool, map);
    return r;
  });
  if (!v) return failure(v.error(), false);
  return success("interpreter_f64", Ref::steal(check(PyFloat_FromDouble(v.value()))), bits);
}

EvaluationResultValue run_complex(ExprId expr, const ExprPool& pool, PyObject* pool_object,
                                  const std::vector<std::pair<Ref, Ref>>& items) {
  ComplexBindings map;
  for (const auto& [key, value] : items) {
    const ExprId id = key_id(pool_object, key.get());
    if (std::optional<Complex64> z = complex_binding_value(value.get())) {
      map[id] = *z;
      continue;
    }
    const double x = PyFloat_AsDouble(value.get());
    if (!(x == -1.0 && PyErr_Occurred())) {
      map[id] = Complex64{x, 0.0};
      continue;
    }
    PyErr_Clear();
    const long n = PyLong_AsLong(value.get());
    if (!(n == -1 && PyErr_Occurred())) {
      map[id] = Complex64{static_cast<double>(n), 0.0};
      continue;
    }
    PyErr_Clear();
    raise_type_error("complex bindings must be complex numbers (or real scalars in mode='complex')");
  }
  std::optional<std::uint32_t> bits;
  Result<Complex64, EvalError> v = run_with_signal_polling([&] {
    Result<Complex64, EvalError> r = evaluate_complex(expr, pool, map);
    if (r) bits = complex_accuracy_bits(*r, expr, pool, map);
    return r;
  });
  if (!v) return failure(v.error(), true);
  return success("interpreter_complex_f64", Ref::steal(check(PyComplex_FromDoubles(v.value().re, v.value().im))), bits);
}

// The ball of each item; the value must be an ArbBall, with `message` as
// the TypeError otherwise (null: the conversion error naming the class).
// Each bound ball takes the requested working precision (its midpoint and
// radius unchanged), so the whole evaluation runs at the precision asked
// for, not at the precision the balls were made with.
BallBindings ball_bindings(PyObject* pool_object, const std::vector<std::pair<Ref, Ref>>& items,
                           std::uint32_t precision, const char* message) {
  BallBindings env(precision);
  for (const auto& [key, value] : items) {
    const ExprId id = key_id(pool_object, key.get());
    if (!is_arb_ball_object(value.get())) {
      if (message != nullptr) raise_type_error(message);
      raise_conversion_error(value.get(), "ArbBall");
    }
    ArbBall ball = arb_ball_of(value.get()).clone();
    ball.prec = precision;
    insert_ball_binding(env, id, std::move(ball));
  }
  return env;
}

EvaluationResultValue run_interval(ExprId expr, const ExprPool& pool, PyObject* pool_object,
                                   const std::vector<std::pair<Ref, Ref>>& items, std::uint32_t precision) {
  BallBindings env = ball_bindings(pool_object, items, precision, "interval bindings must be ArbBall values");
  Result<ArbBall, EvalError> v = run_with_signal_polling([&] { return evaluate_ball(expr, pool, env); });
  if (!v) return failure(v.error(), false);
  // Achieved: the bits of the midpoint that the enclosure settles, not the
  // working precision (a wide enclosure holds fewer).
  const std::uint32_t achieved = v->accuracy_bits();
  Ref ball = Ref::steal(new_arb_ball_object(std::move(v).value()));
  EvaluationResultValue r = success("mpfr_ball", ball, achieved);
  r.enclosure = ball;
  return r;
}

std::optional<Backend> backend_of_mode(std::string_view mode) {
  if (mode == "auto" || mode == "exact") return Backend::Exact;
  if (mode == "f64") return Backend::F64;
  if (mode == "complex") return Backend::Complex;
  if (mode == "interval") return Backend::Interval;
  return std::nullopt;
}

PyObject* dict_param(const char* name, PyObject* obj) {
  convert_argument(name, [&] {
    if (!PyDict_Check(obj)) raise_conversion_error(obj, "PyDict");
  });
  return obj;
}

constexpr Param kEvaluateParams[] = {Param::required("expr"), Param::required("bindings"), Param::keyword_only("mode"),
                                     Param::keyword_only("precision_bits")};
constexpr Param kIntervalParams[] = {Param::required("expr"), Param::required("bindings"), Param::optional("prec")};

}  // namespace

PyObject* py_evaluate(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, bindings_arg, mode_arg, prec_arg] = match_arguments("evaluate", kEvaluateParams, args, kwargs);
  ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  PyObject* bindings = dict_param("bindings", bindings_arg);
  std::string mode = "auto";
  if (mode_arg != nullptr) mode = convert_argument("mode", [&] { return text_from_py(mode_arg); });
  std::optional<std::uint32_t> requested;
  if (prec_arg != nullptr && prec_arg != Py_None) {
    requested = convert_argument("precision_bits", [&] { return u32_from_py(prec_arg); });
  }

  const std::optional<Backend> chosen = backend_of_mode(mode);
  if (!chosen) {
    PyErr_SetString(PyExc_ValueError, "mode must be 'auto', 'exact', 'f64', 'complex', or 'interval'");
    throw PythonError{};
  }
  if (requested) check_precision_bits(*requested);

  SharedPoolBorrow borrow(expr.pool.get());
  const ExprPool& pool = borrow.pool();
  if (std::optional<PyException> e = check_expr_depth(pool, expr.id)) return std::move(*e).raise();

  const std::vector<std::pair<Ref, Ref>> items = dict_items(bindings);
  Backend backend = *chosen;
  if (mode == "auto") {
    if (requested || has_ball_binding(items)) {
      backend = Backend::Interval;
    } else if (has_complex_binding(items)) {
      backend = Backend::Complex;
    }
  }

  PyObject* pool_object = expr.pool.get();
  EvaluationResultValue result;
  switch (backend) {
    case Backend::Exact: {
      RationalBindings map;
      bool all_exact = true;
      for (const auto& [key, value] : items) {
        const ExprId id = key_id(pool_object, key.get());
        try {
          map[id] = exact_binding_to_rational(value.get());
        } catch (const PythonError&) {
          // A value too large to read is refused, not taken as inexact.
          if (PyErr_ExceptionMatches(exception_type(ExcId::BudgetExceededError))) throw;
          PyErr_Clear();
          all_exact = false;
          break;
        }
      }
      if (mode == "auto" && !all_exact) {
        result = run_f64(expr.id, pool, pool_object, items);
        break;
      }
      Result<BigRat, EvalError> v = run_with_signal_polling([&] { return evaluate_exact(expr.id, pool, map); });
      // An unbound pi has no exact value: "auto" goes on in f64, which
      // values it.
      if (mode == "auto" && !v && v.error().note == EvalError::kIrrationalPi) {
        result = run_f64(expr.id, pool, pool_object, items);
      } else {
        result = exact_result(v);
      }
      break;
    }
    case Backend::F64: result = run_f64(expr.id, pool, pool_object, items); break;
    case Backend::Complex: result = run_complex(expr.id, pool, pool_object, items); break;
    case Backend::Interval:
      result = run_interval(expr.id, pool, pool_object, items, requested.value_or(DEFAULT_BALL_PRECISION));
      break;
  }
  result.requested_mode = mode;
  result.requested_precision_bits = requested;
  return new_evaluation_result_object(std::move(result));
}

PyObject* py_interval_eval(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, bindings_arg, prec_arg] = match_arguments("interval_eval", kIntervalParams, args, kwargs);
  ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  PyObject* bindings = dict_param("bindings", bindings_arg);
  std::uint32_t precision = DEFAULT_BALL_PRECISION;
  if (prec_arg != nullptr && prec_arg != Py_None) {
    precision = convert_argument("prec", [&] { return u32_from_py(prec_arg); });
  }
  check_precision_bits(precision);

  SharedPoolBorrow borrow(expr.pool.get());
  if (std::optional<PyException> e = check_expr_depth(borrow.pool(), expr.id)) return std::move(*e).raise();
  BallBindings env = ball_bindings(expr.pool.get(), dict_items(bindings), precision, nullptr);
  const ExprPool& pool = borrow.pool();
  Result<ArbBall, EvalError> ball = run_with_signal_polling([&] { return interval_eval(env, expr.id, pool); });
  if (!ball) {
    if (std::optional<BudgetExceeded> stop = ball.error().budget) {
      throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop));
    }
    PyErr_SetString(PyExc_ValueError, "expression could not be evaluated with ball arithmetic");
    throw PythonError{};
  }
  return new_arb_ball_object(std::move(*ball));
}

}  // namespace veltrane::py
