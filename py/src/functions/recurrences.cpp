// rsolve, solve_linear_recurrence_homogeneous and
// asymptotics_from_recurrence for Python.
//
// Every Expr argument must belong to the pool of the first expression
// (PoolError otherwise) and passes the depth guard; the index n must be a
// symbol (TypeError naming it). The engines run on the
// signal-polling worker without the interpreter lock, so Ctrl-C and budgets
// stop them (BudgetExceededError). rsolve's failures raise RsolveError, the
// order-1/2 solver's LinearRecurrenceError, both with their codes; the
// asymptotics engine's refusals are plain ValueErrors with its text.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/numbers.hpp"
#include "convert/recurrence_asymptotics_object.hpp"
#include "errors/errors.hpp"
#include "errors/mapping.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"
#include "sum/recurrence_asymptotics.hpp"
#include "sum/rsolve.hpp"

namespace veltrane::py {

namespace {

// Converts the Python arguments to expression ids, exact rationals and 64-bit integers first, then
// does the depth check, the engine call and any expression building inside one pool borrow. The
// engine's answer leaves that scope in an optional declared before it, so failures are raised and
// Python results are built only after the borrow has ended. Input errors set the interpreter's
// error and throw PythonError, so the helpers return a value only on success. The expression whose
// pool is taken as the reference must be converted first, because the other expressions are
// checked against that pool.
constexpr Param kRsolveParams[] = {Param::required("equation"), Param::required("n"), Param::required("seq_name"),
                                   Param::optional("initials")};
constexpr Param kLinearRecurrenceParams[] = {Param::required("n"), Param::required("coeffs"),
                                             Param::required("initials")};
constexpr Param kRecurrenceAsymptoticsParams[] = {Param::required("coeffs"), Param::required("n"),
                                                  Param::keyword_only("terms"), Param::keyword_only("start")};

// PyNumber_Index takes an int or an object with __index__ and refuses a float with TypeError, so
// 2.0 is not silently read as 2. A value outside the signed 64-bit range raises OverflowError.
// Since -1 is both a legal value and the error mark, the pending error tells the two apart.
std::int64_t rec_i64_from_py(PyObject* obj) {
  Ref index = Ref::steal(check(PyNumber_Index(obj)));
  const long long v = PyLong_AsLongLong(index.get());
  if (v == -1 && PyErr_Occurred() != nullptr) throw PythonError{};
  return static_cast<std::int64_t>(v);
}

// The text goes into the interpreter's error state and the C++ exception only unwinds to it, so
// callers need no return after the call.
[[noreturn]] void rec_raise(PyObject* type, const std::string& text) {
  PyErr_SetString(type, text.c_str());
  throw PythonError{};
}

// Needs a live borrow, since the check reads the nodes from the pool. The list must hold every id
// that the engine will walk.
void rec_depth_guard(const ExprPool& pool, const std::vector<ExprId>& ids) {
  if (std::optional<DepthLimitError> deep = check_depth_all(pool, ids)) throw_exception(depth_error_to_pyerr(*deep));
}

// Works for an error type that has budget, code(), display() and remediation(). The budget is
// tested first so that a stopped run surfaces as BudgetExceededError and not as a coded failure of
// the class in cls.
template <class E>
[[noreturn]] void rec_raise_coded(const E& e, ExcId cls) {
  if (e.budget) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *e.budget));
  throw_exception(coded_exception(cls, e.code(), e.display(), e.remediation()));
}

// str and bytes both pass PySequence_Check, so they need a test of their own. Without it the bytes
// 1, 2 would iterate as integers and be read as the polynomial 1 + 2n.
bool rec_is_text(PyObject* obj) { return PyUnicode_Check(obj) || PyBytes_Check(obj); }

// The exact term k of `terms`: an int, or a (numerator, denominator) pair.
BigRat rec_term_from_py(PyObject* obj, std::size_t k) {
  // Tested before any conversion so that the message can name the position and the reason.
  if (PyFloat_Check(obj)) {
    rec_raise(PyExc_TypeError, "terms[" + std::to_string(k) +
                                   "] is a float; sequence terms must be exact (an int, or a (numerator, "
                                   "denominator) pair) \u2014 a growth law fitted to rounded terms is a growth law "
                                   "for a different sequence");
  }
  // Only a tuple of exactly two items is a fraction; a list such as [1, 2] falls through to the
  // integer conversion below. The items are borrowed from the tuple, which the caller keeps alive.
  if (PyTuple_Check(obj) && PyTuple_Size(obj) == 2) {
    const BigInt num = big_integer_from_py(PyTuple_GetItem(obj, 0));
    const BigInt den = big_integer_from_py(PyTuple_GetItem(obj, 1));
    // Must come before canonicalize, which cannot reduce a fraction over zero.
    if (den == 0) rec_raise(PyExc_ZeroDivisionError, "terms[" + std::to_string(k) + "] has a zero denominator");
    // Canonical form has no common factor and a positive denominator: (6, -4) becomes -3/2.
    BigRat q(num, den);
    q.canonicalize();
    return q;
  }
  return BigRat(big_integer_from_py(obj));
}

// Coefficient i given as ascending integers.
std::vector<BigInt> rec_integer_list(PyObject* obj, std::size_t i) {
  // The position in the list is the power of n, so zeros are kept here and dropped only when the
  // polynomial is built.
  const std::vector<Ref> items = sequence_items(obj);
  std::vector<BigInt> out;
  for (std::size_t j = 0; j < items.size(); ++j) {
    PyObject* item = items[j].get();
    if (PyFloat_Check(item)) {
      rec_raise(PyExc_TypeError, "coeffs[" + std::to_string(i) + "][" + std::to_string(j) +
                                     "] is a float; a recurrence coefficient must be an exact integer \u2014 the "
                                     "characteristic polynomial is computed in exact arithmetic and a rounded "
                                     "coefficient describes a different recurrence");
    }
    out.push_back(big_integer_from_py(item));
  }
  return out;
}

// Σ c_j·n^j, zero entries left out, simplified.
ExprId rec_integer_coefficient(const std::vector<BigInt>& c, ExprId n, ExprPool& pool) {
  // For c = [3, 0, 2] this collects 3 and 2·n^2: j = 0 is pushed as a bare constant with no power
  // of n, and j = 1 is skipped. The caller must hold the pool borrow, because nodes are created
  // here.
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j < c.size(); ++j) {
    if (c[j] == 0) continue;
    const ExprId cid = rational_to_expr(pool, BigRat(c[j]));
    if (j == 0) {
      terms.push_back(cid);
    } else {
      terms.push_back(pool.mul({cid, pool.pow(n, pool.integer_i64(static_cast<std::int64_t>(j)))}));
    }
  }
  // Reached for an empty list as well as for one of zeros only; both mean the zero polynomial.
  if (terms.empty()) return pool.integer(0);
  return simplify(pool.add(std::move(terms)), pool).value;
}

// Uses str() of the type object, so the message shows the class form and not just the bare name.
std::string rec_type_text(PyObject* obj) {
  Ref s = Ref::steal(check(PyObject_Str(reinterpret_cast<PyObject*>(Py_TYPE(obj)))));
  return text_from_py(s.get());
}

}  // namespace

PyObject* py_rsolve(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [equation_arg, n_arg, name_arg, initials_arg] = match_arguments("rsolve", kRsolveParams, args, kwargs);
  const ExprHandle equation = convert_argument("equation", [&] { return extract_expr_arg(equation_arg); });
  PyObject* pool_object = equation.pool.get();
  const ExprHandle n = convert_argument("n", [&] { return extract_expr_arg(n_arg); });
  const std::string seq_name = convert_argument("seq_name", [&] { return text_from_py(name_arg); });
  require_same_pool(pool_object, n.pool.get());
  require_symbol(pool_object, "n", n.id);
  std::optional<RsolveInitials> initials;
  // Gathers the equation, the index and each initial value, so that one guard call covers them
  // all.
  std::vector<ExprId> ids{equation.id, n.id};
  // An omitted argument and None both leave the optional empty, and the engine then gets a null
  // pointer. An empty dict is different: it passes a pointer to an empty map.
  if (initials_arg != nullptr && initials_arg != Py_None) {
    if (!PyDict_Check(initials_arg)) rec_raise(PyExc_TypeError, "initials must be dict[int, Expr] or None");
    initials.emplace();
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(initials_arg, &pos, &key, &value) != 0) {
      // PyDict_Next hands out borrowed references, and converting the key may run Python code
      // through __index__, so both objects are held in Refs meanwhile.
      Ref k_ref = Ref::borrow(key);
      Ref v_ref = Ref::borrow(value);
      const std::int64_t index = rec_i64_from_py(k_ref.get());
      const ExprHandle y = extract_expr_arg(v_ref.get());
      require_same_pool(pool_object, y.pool.get());
      (*initials)[index] = y.id;
      // If two keys convert to the same index, the later one replaces the map entry, but both
      // values still go through the depth guard.
      ids.push_back(y.id);
    }
  }
  std::optional<Result<ExprId, RsolveError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    rec_depth_guard(borrow.pool(), ids);
    ExprPool& pool = borrow.pool();
    // The return type is spelled out because one path returns a Result and the other a plain id.
    // Simplifying inside the worker call keeps that step interruptible too.
    result.emplace(run_with_signal_polling([&]() -> Result<ExprId, RsolveError> {
      Result<ExprId, RsolveError> r = rsolve(pool, equation.id, n.id, seq_name, initials ? &*initials : nullptr);
      if (!r.ok()) return r;
      return simplify(r.value(), pool).value;
    }));
  }
  if (!result->ok()) rec_raise_coded(result->error(), ExcId::RsolveError);
  return new_expr_object(pool_object, result->value());
}

PyObject* py_solve_linear_recurrence_homogeneous(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [n_arg, coeffs_arg, initials_arg] =
      match_arguments("solve_linear_recurrence_homogeneous", kLinearRecurrenceParams, args, kwargs);
  const ExprHandle n = convert_argument("n", [&] { return extract_expr_arg(n_arg); });
  PyObject* pool_object = n.pool.get();
  require_symbol(pool_object, "n", n.id);
  // Each coefficient is a (numerator, denominator) tuple of 64-bit integers; a list pair is
  // refused.
  const std::vector<std::pair<std::int64_t, std::int64_t>> pairs = convert_argument("coeffs", [&] {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const Ref& item : sequence_items(coeffs_arg)) {
      PyObject* t = item.get();
      if (!PyTuple_Check(t)) raise_conversion_error(t, "PyTuple");
      if (PyTuple_Size(t) != 2) {
        rec_raise(PyExc_TypeError,
                  "expected tuple of length 2, but got tuple of length " + std::to_string(PyTuple_Size(t)));
      }
      out.emplace_back(rec_i64_from_py(PyTuple_GetItem(t, 0)), rec_i64_from_py(PyTuple_GetItem(t, 1)));
    }
    return out;
  });
  const std::vector<ExprId> initials = convert_argument("initials", [&] {
    // A str is itself a sequence, so it is refused here before its characters could be taken as
    // elements.
    if (PyUnicode_Check(initials_arg)) rec_raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
    return expr_sequence_in_pool(pool_object, initials_arg);
  });
  std::vector<BigRat> coeffs;
  // Runs after initials has been converted, so an error there is reported before a zero
  // denominator. The pair (2, 4) is stored as 1/2.
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].second == 0)
      rec_raise(PyExc_ZeroDivisionError, "coeffs[" + std::to_string(i) + "] has a zero denominator");
    BigRat q(BigInt(static_cast<long>(pairs[i].first)), BigInt(static_cast<long>(pairs[i].second)));
    q.canonicalize();
    coeffs.push_back(q);
  }
  std::vector<ExprId> ids{n.id};
  ids.insert(ids.end(), initials.begin(), initials.end());
  std::optional<Result<ExprId, LinearRecurrenceError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    rec_depth_guard(borrow.pool(), ids);
    ExprPool& pool = borrow.pool();
    result.emplace(
        run_with_signal_polling([&] { return solve_linear_recurrence_homogeneous(pool, n.id, coeffs, initials); }));
  }
  if (!result->ok()) rec_raise_coded(result->error(), ExcId::LinearRecurrenceError);
  return new_expr_object(pool_object, result->value());
}

PyObject* py_asymptotics_from_recurrence(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [coeffs_arg, n_arg, terms_arg, start_arg] =
      match_arguments("asymptotics_from_recurrence", kRecurrenceAsymptoticsParams, args, kwargs);
  // The items are only split out here; they are interpreted later, once n has supplied the pool to
  // check them against.
  const std::vector<Ref> coeff_items = convert_argument("coeffs", [&] { return sequence_items(coeffs_arg); });
  const ExprHandle n = convert_argument("n", [&] { return extract_expr_arg(n_arg); });
  PyObject* pool_object = n.pool.get();
  require_symbol(pool_object, "n", n.id);
  std::vector<Ref> term_items;
  if (terms_arg != nullptr && terms_arg != Py_None) {
    term_items = convert_argument("terms", [&] { return sequence_items(terms_arg); });
  }
  // Only leaving start out gives 0. Unlike terms, an explicit None goes to the integer conversion,
  // which refuses it.
  const std::int64_t start =
      start_arg == nullptr ? 0 : unsigned_argument("start", [&] { return rec_i64_from_py(start_arg); });
  // Each coefficient is an Expr of the pool of n, or ascending integers.
  std::vector<std::optional<ExprId>> given;
  std::vector<std::vector<BigInt>> integer_lists;
  for (std::size_t i = 0; i < coeff_items.size(); ++i) {
    PyObject* item = coeff_items[i].get();
    // Added for an Expr too, so that given and integer_lists stay aligned by index. With coeffs =
    // [e, [1, 2]], given holds e's id and an empty optional, while the lists are empty and {1, 2}.
    integer_lists.emplace_back();
    if (is_expr_object(item)) {
      const ExprHandle e = extract_expr_arg(item);
      require_same_pool(pool_object, e.pool.get());
      given.emplace_back(e.id);
      continue;
    }
    // Sets and generators are not sequences and are refused here as well.
    if (rec_is_text(item) || PySequence_Check(item) == 0) {
      rec_raise(PyExc_TypeError, "coeffs[" + std::to_string(i) +
                                     "] must be an veltrane Expr or a sequence of integers (ascending coefficients "
                                     "of a polynomial in n), got " +
                                     rec_type_text(item));
    }
    given.emplace_back();
    integer_lists.back() = rec_integer_list(item, i);
  }
  std::vector<BigRat> terms;
  terms.reserve(term_items.size());
  for (std::size_t k = 0; k < term_items.size(); ++k) terms.push_back(rec_term_from_py(term_items[k].get(), k));

  std::optional<Result<RecurrenceAsymptotics, RecurrenceAsymptoticsError>> result;
  // Declared outside the borrow but partly filled inside it: the two exact values need pool nodes,
  // while the record is moved in afterwards.
  RecurrenceAsymptoticsValue value{Ref::borrow(pool_object), {}, std::nullopt, std::nullopt};
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    std::vector<ExprId> coeffs;
    for (std::size_t i = 0; i < given.size(); ++i) {
      // Integer lists become expressions only now, because building them needs the borrowed pool.
      coeffs.push_back(given[i] ? *given[i] : rec_integer_coefficient(integer_lists[i], n.id, pool));
    }
    // Taken after the loop, so the guard also covers the coefficients just built.
    std::vector<ExprId> ids = coeffs;
    ids.push_back(n.id);
    rec_depth_guard(pool, ids);
    result.emplace(
        run_with_signal_polling([&] { return asymptotics_from_recurrence(coeffs, n.id, terms, start, pool); }));
    if (result->ok()) {
      const RecurrenceAnalysis& a = result->value().analysis;
      // An exact value that the analysis lacks stays an empty optional in the result.
      if (a.growth_rate_exact) value.growth_rate_exact = rational_to_expr(pool, *a.growth_rate_exact);
      if (a.polynomial_exponent_exact)
        value.polynomial_exponent_exact = rational_to_expr(pool, *a.polynomial_exponent_exact);
    }
  }
  if (!result->ok()) {
    const RecurrenceAsymptoticsError& e = result->error();
    // The error is a variant, so the budget stop is tried first; std::get below relies on the
    // other alternative being held.
    if (const auto* stop = std::get_if<BudgetExceeded>(&e)) {
      throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop));
    }
    raise_asymptotic_error(std::get<AsymptoticError>(e));
  }
  value.record = std::move(result->value());
  return new_recurrence_asymptotics_object(std::move(value));
}

}  // namespace veltrane::py
