// bounds_supported, bound_on_box, verified_integral, verified_sign and
// verified_no_roots: the certified-bounds engine for Python.
//
// The four computing functions run their engine call through
// run_with_signal_polling: the interpreter lock is released, the call runs
// on a worker thread that touches no Python object, and Ctrl-C stops it
// through the cancellation flag (the engine's answer is then dropped and
// the KeyboardInterrupt raised). A failure inside the worker is reported as
// "the validated-bounds worker thread panicked". bounds_supported holds the
// lock throughout.
//
// The expression and every box variable (or var) must come from one pool, and
// the variables must be distinct symbols (TypeError or ValueError naming the
// argument).
//
// Box ends and limits are read as Python holds them (convert/exact_numbers.hpp):
// a float exactly, an int or a Fraction as its rational. The engine's box
// has double ends, so an end that is not a double is rounded outwards:
// a bound and a "true" over the wider box hold for the box asked, while a
// "false" (a counter-example) is kept only when it is found again inside
// the box rounded inwards, which lies within the box asked. The limits of
// an integral are given to the engine as rationals.

#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/numbers.hpp"
#include "convert/validated_objects.hpp"
#include "errors/errors.hpp"
#include "errors/mapping.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "validated/bounds_blocker.hpp"
#include "validated/range_enclosure.hpp"
#include "validated/sign_proofs.hpp"
#include "validated/support_probe.hpp"
#include "validated/verified_integral.hpp"

namespace veltrane::py {

namespace {

constexpr Param kSupportedParams[] = {Param::required("expr")};
constexpr Param kBoxParams[] = {Param::required("expr"),      Param::required("box"),
                                Param::keyword_only("order"), Param::keyword_only("prec"),
                                Param::keyword_only("tol"),   Param::keyword_only("max_subdivisions")};
constexpr Param kSignParams[] = {Param::required("expr"),
                                 Param::required("box"),
                                 Param::required("predicate"),
                                 Param::keyword_only("order"),
                                 Param::keyword_only("prec"),
                                 Param::keyword_only("tol"),
                                 Param::keyword_only("max_subdivisions")};
constexpr Param kIntegralParams[] = {Param::required("expr"),      Param::required("var"),
                                     Param::required("a"),         Param::required("b"),
                                     Param::keyword_only("order"), Param::keyword_only("prec"),
                                     Param::keyword_only("tol"),   Param::keyword_only("max_subdivisions")};

const char kSupportedDetail[] =
    "every construct has a rigorous Taylor-model rule; the validated-bounds entry points will not refuse this "
    "expression with E-VALIDATED-001 (a particular box may still hit a domain violation)";

struct VbBoxItem {
  PyObject* var_object;  // borrowed from the item tuple, kept alive by the box argument
  ExprId var;
  double lo;  // the ends rounded outwards
  double hi;
  double inner_lo;  // and inwards (the same doubles for ends that are doubles)
  double inner_hi;
  bool crossed;  // both ends held exactly and lo > hi, though the rounded ends may not cross
};

// Whether two ends Python holds exactly cross: 1/3 and the double just
// below it round outwards to one double, yet the box they ask is empty.
// Ends that are not finite or only approximate are left to the engine's
// check of the rounded ends.
bool vb_exact_ends_cross(const PyReal& lo, const PyReal& hi) {
  auto exact = [](const PyReal& r) -> std::optional<BigRat> {
    if (r.kind == PyReal::Kind::Rational) return r.rational;
    if (r.kind == PyReal::Kind::Double && std::isfinite(r.value)) return BigRat(r.value);
    return std::nullopt;
  };
  const std::optional<BigRat> l = exact(lo), h = exact(hi);
  return l && h && *l > *h;
}

std::vector<VbBoxItem> vb_box_items(PyObject* box) {
  return convert_argument("box", [&] {
    std::vector<Ref> items = sequence_items(box);
    std::vector<VbBoxItem> out;
    out.reserve(items.size());
    for (const Ref& item : items) {
      PyObject* t = item.get();
      if (!PyTuple_Check(t)) raise_conversion_error(t, "PyTuple");
      const Py_ssize_t length = PyTuple_Size(t);
      if (length != 3) {
        PyErr_Format(PyExc_ValueError, "expected tuple of length 3, but got tuple of length %zd", length);
        throw PythonError{};
      }
      PyObject* var = PyTuple_GetItem(t, 0);
      if (!is_expr_object(var)) raise_conversion_error(var, "PyExpr");
      const PyReal lo = real_from_py(PyTuple_GetItem(t, 1));
      const PyReal hi = real_from_py(PyTuple_GetItem(t, 2));
      out.push_back(VbBoxItem{var, extract_expr_arg(var).id, real_down(lo), real_up(hi), real_up(lo), real_down(hi),
                              vb_exact_ends_cross(lo, hi)});
    }
    return out;
  });
}

struct VbOptions {
  BoundOptions opts;
  std::uint32_t raw_prec;
};

// The keyword-only options with their defaults.
VbOptions vb_options(PyObject* order, PyObject* prec, PyObject* tol, PyObject* max_subdivisions,
                     std::uint64_t default_order, std::uint64_t default_max) {
  VbOptions o{BoundOptions{}, 128};
  o.opts.order = order != nullptr ? convert_argument("order", [&] { return u64_from_py(order); }) : default_order;
  o.raw_prec = prec != nullptr ? convert_argument("prec", [&] { return u32_from_py(prec); }) : 128U;
  o.opts.tol = tol != nullptr ? convert_argument("tol", [&] { return f64_from_py(tol); }) : 1e-9;
  o.opts.max_subdivisions = max_subdivisions != nullptr
                                ? convert_argument("max_subdivisions", [&] { return u64_from_py(max_subdivisions); })
                                : default_max;
  return o;
}

void vb_empty_box(const char* function, const std::vector<VbBoxItem>& items) {
  if (items.empty()) {
    PyErr_Format(PyExc_ValueError, "%s: the box must constrain at least one variable", function);
    throw PythonError{};
  }
}

void vb_depth(const ExprPool& pool, ExprId expr) {
  if (std::optional<PyException> deep = check_expr_depth(pool, expr)) throw_exception(std::move(*deep));
}

[[noreturn]] void vb_raise(const ValidatedError& e) {
  throw_exception(engine_error_to_pyerr_as(ExcId::ValidatedError, e));
}

// The box's variables must be distinct symbols: two intervals of one symbol
// would let the proof read the one it does not check. A box whose ends
// cross as asked is refused as the engine refuses one whose doubles cross.
std::vector<BoxBound> vb_engine_box(PyObject* pool_object, const std::vector<VbBoxItem>& items) {
  std::vector<BoxBound> box;
  std::vector<ExprId> vars;
  box.reserve(items.size());
  for (const VbBoxItem& it : items) {
    require_same_pool(pool_object, expr_pool_object(it.var_object));
    box.push_back(BoxBound{it.lo, it.var, it.hi});
    vars.push_back(it.var);
  }
  require_distinct_symbols(pool_object, "box", vars);
  for (const VbBoxItem& it : items) {
    if (it.crossed) vb_raise(ValidatedError::invalid_request("box interval has lo > hi"));
  }
  return box;
}

// The box of the ends rounded inwards; nothing when the ends of one
// variable cross (the box asked holds no double point of it) or every end
// is a double (the box is the engine's box already).
std::optional<std::vector<BoxBound>> vb_inner_box(const std::vector<VbBoxItem>& items) {
  std::vector<BoxBound> box;
  bool widened = false;
  for (const VbBoxItem& it : items) {
    if (!(it.inner_lo <= it.inner_hi)) return std::nullopt;
    widened = widened || it.inner_lo != it.lo || it.inner_hi != it.hi;
    box.push_back(BoxBound{it.inner_lo, it.var, it.inner_hi});
  }
  if (!widened) return std::nullopt;
  return box;
}

bool vb_box_widened(const std::vector<VbBoxItem>& items) {
  for (const VbBoxItem& it : items) {
    if (it.inner_lo != it.lo || it.inner_hi != it.hi) return true;
  }
  return false;
}

// A limit as the rationals it lies between; nothing for one that is not
// finite (the engine refuses it from its double).
std::optional<IntegralLimit> vb_limit(const PyReal& r) {
  if (r.kind == PyReal::Kind::Rational) return IntegralLimit{r.rational, r.rational};
  const double lo = real_down(r), hi = real_up(r);
  if (!std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
  return IntegralLimit{BigRat(lo), BigRat(hi)};
}

[[noreturn]] void vb_worker_panicked() {
  PyErr_SetString(PyExc_RuntimeError, "the validated-bounds worker thread panicked");
  throw PythonError{};
}

// Runs the engine call on the polling worker. A failure inside the worker
// wins over a recorded interrupt.
template <class Call>
auto vb_run(Call&& call) -> decltype(call()) {
  bool panicked = false;
  std::optional<decltype(call())> result;
  try {
    run_with_signal_polling([&] {
      try {
        result.emplace(call());
      } catch (...) {
        panicked = true;
      }
    });
  } catch (const PythonError&) {
    if (panicked) {
      PyErr_Clear();
      vb_worker_panicked();
    }
    throw;
  }
  if (panicked || !result) vb_worker_panicked();
  return std::move(*result);
}

PyObject* vb_enclosure(const Enclosure& e) {
  return new_enclosure_object(EnclosureValue{e.ball.lo_f64(), e.ball.hi_f64(), e.subdivisions, e.budget_exhausted});
}

// The verdict of `engine(box)` on the box asked: over the box rounded
// outwards, whose "true" holds for the box asked; a "false" or "undecided"
// there stands when no end was widened, and is otherwise "false" only when
// the box rounded inwards is refuted too, else "undecided".
template <class Engine>
Result<Verdict, ValidatedError> vb_verdict(const std::vector<BoxBound>& outer, const std::vector<VbBoxItem>& items,
                                           Engine engine) {
  Result<Verdict, ValidatedError> verdict = vb_run([&] { return engine(outer); });
  if (!verdict.ok() || verdict.value() == Verdict::True || !vb_box_widened(items)) return verdict;
  const std::optional<std::vector<BoxBound>> inner = vb_inner_box(items);
  if (!inner) return Verdict::Undecided;
  Result<Verdict, ValidatedError> again = vb_run([&] { return engine(*inner); });
  return again.ok() && again.value() == Verdict::False ? Verdict::False : Verdict::Undecided;
}

}  // namespace

PyObject* py_bounds_supported(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg] = match_arguments("bounds_supported", kSupportedParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  BoundsSupportValue v;
  {
    SharedPoolBorrow borrow(expr.pool.get());
    vb_depth(borrow.pool(), expr.id);
    v.blocker = bounds_blocker(expr.id, borrow.pool());
    v.functions = unsupported_functions(expr.id, borrow.pool());
  }
  // A function without a rule that the walk on the probe box did not reach
  // (it stopped earlier at a domain fault) still makes the expression
  // unsupported: bound_on_box would meet it on another box.
  if (!v.blocker && !v.functions.empty()) v.blocker = "function `" + v.functions.front() + "`";
  v.supported = !v.blocker;
  v.detail = v.supported ? std::string(kSupportedDetail)
                         : "the validated-bounds subsystem has no rigorous Taylor-model rule for " + *v.blocker +
                               "; bound_on_box would refuse with E-VALIDATED-001";
  return new_bounds_support_object(std::move(v));
}

namespace {

// The shared course of the calls that take (expr, box, order, prec, tol,
// max_subdivisions): arguments checked in their order, the box read under
// the pool's borrow, the engine run on the signal-polling worker (a verdict
// through vb_verdict), a failure raised; `engine(id, pool, box, opts)` is
// the engine call.
template <class Engine>
auto vb_box_call(const char* name, PyObject* args, PyObject* kwargs, Engine engine) {
  auto [expr_arg, box_arg, order, prec, tol, max_sub] = match_arguments(name, kBoxParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  const std::vector<VbBoxItem> items = vb_box_items(box_arg);
  VbOptions o = vb_options(order, prec, tol, max_sub, 6, 2048);
  vb_empty_box(name, items);
  o.opts.prec = check_precision_bits(o.raw_prec);
  PyObject* pool_object = expr.pool.get();
  using Out = decltype(engine(expr.id, std::declval<ExprPool&>(), std::vector<BoxBound>{}, o.opts));
  std::optional<Out> result;
  {
    SharedPoolBorrow borrow(pool_object);
    vb_depth(borrow.pool(), expr.id);
    const std::vector<BoxBound> box = vb_engine_box(pool_object, items);
    ExprPool& pool = borrow.pool();
    auto run = [&](const std::vector<BoxBound>& b) { return engine(expr.id, pool, b, o.opts); };
    if constexpr (std::is_same_v<Out, Result<Verdict, ValidatedError>>) {
      result.emplace(vb_verdict(box, items, run));
    } else {
      result.emplace(vb_run([&] { return run(box); }));
    }
  }
  if (!result->ok()) vb_raise(result->error());
  return std::move(result->value());
}

}  // namespace

PyObject* py_bound_on_box(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return vb_enclosure(vb_box_call("bound_on_box", args, kwargs,
                                  [](ExprId id, ExprPool& pool, const std::vector<BoxBound>& box, const auto& opts) {
                                    return bound_on_box(id, pool, box, opts);
                                  }));
}

PyObject* py_verified_no_roots(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  const Verdict verdict = vb_box_call("verified_no_roots", args, kwargs,
                                      [](ExprId id, ExprPool& pool, const std::vector<BoxBound>& box,
                                         const auto& opts) { return verified_no_roots(id, pool, box, opts); });
  return unicode_from_text(verdict_text(verdict));
}

PyObject* py_verified_sign(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, box_arg, pred_arg, order, prec, tol, max_sub] =
      match_arguments("verified_sign", kSignParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  const std::vector<VbBoxItem> items = vb_box_items(box_arg);
  const std::string pred_text = convert_argument("predicate", [&] { return text_from_py(pred_arg); });
  VbOptions o = vb_options(order, prec, tol, max_sub, 6, 2048);
  vb_empty_box("verified_sign", items);
  o.opts.prec = check_precision_bits(o.raw_prec);
  PyObject* pool_object = expr.pool.get();
  std::optional<Result<Verdict, ValidatedError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    vb_depth(borrow.pool(), expr.id);
    SignPredicate predicate;
    if (pred_text == "positive") {
      predicate = SignPredicate::Positive;
    } else if (pred_text == "negative") {
      predicate = SignPredicate::Negative;
    } else if (pred_text == "nonnegative") {
      predicate = SignPredicate::Nonnegative;
    } else if (pred_text == "nonpositive") {
      predicate = SignPredicate::Nonpositive;
    } else {
      const std::string message =
          "verified_sign: predicate must be one of 'positive', 'negative', 'nonnegative', 'nonpositive', got " +
          quoted_text(pred_text);
      PyErr_SetString(PyExc_ValueError, message.c_str());
      throw PythonError{};
    }
    const std::vector<BoxBound> box = vb_engine_box(pool_object, items);
    ExprPool& pool = borrow.pool();
    result.emplace(vb_verdict(box, items, [&](const std::vector<BoxBound>& b) {
      return verified_sign(expr.id, pool, b, predicate, o.opts);
    }));
  }
  if (!result->ok()) vb_raise(result->error());
  return unicode_from_text(verdict_text(result->value()));
}

PyObject* py_verified_integral(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [expr_arg, var_arg, a_arg, b_arg, order, prec, tol, max_sub] =
      match_arguments("verified_integral", kIntegralParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  PyObject* pool_object = expr.pool.get();
  const ExprId var = convert_argument("var", [&] { return expr_arg_in_pool(pool_object, var_arg); });
  require_symbol(pool_object, "var", var);
  const PyReal a = convert_argument("a", [&] { return real_from_py(a_arg); });
  const PyReal b = convert_argument("b", [&] { return real_from_py(b_arg); });
  VbOptions o = vb_options(order, prec, tol, max_sub, 8, 4096);
  o.opts.prec = check_precision_bits(o.raw_prec);
  std::optional<Result<Enclosure, ValidatedError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    vb_depth(borrow.pool(), expr.id);
    ExprPool& pool = borrow.pool();
    const std::optional<IntegralLimit> la = vb_limit(a), lb = vb_limit(b);
    if (la && lb && (a.kind != PyReal::Kind::Double || b.kind != PyReal::Kind::Double)) {
      result.emplace(vb_run([&] { return verified_integral(expr.id, pool, var, o.opts, *la, *lb); }));
    } else {
      result.emplace(vb_run([&] { return verified_integral(expr.id, pool, var, o.opts, a.value, b.value); }));
    }
  }
  if (!result->ok()) vb_raise(result->error());
  return vb_enclosure(result->value());
}

}  // namespace veltrane::py
