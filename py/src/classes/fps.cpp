// Fps: a lazy formal power series over ℚ. Static constructors build the
// elementary series; operations build new lazy series that share their
// operands. An expression becomes a finite snapshot of its first `order`
// coefficients, expanded once. Every method refuses a thread other than the
// creator's; the engine value is shared with atomic counts, so the last
// reference may go on any thread.
//
// Coefficients enter through the rational conversion (an int, a pair of
// ints, an object with numerator and denominator, or anything whose str is
// a decimal integer) and leave as int or fractions.Fraction. Engine
// refusals are ValueError with the engine's text; a budget stop while
// coefficients are computed is BudgetExceededError. Every call that may
// compute coefficients runs on the signal-polling worker, so Ctrl-C stops
// it; the series is still used by one thread at a time, since the calling
// thread waits for the worker.

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "calculus/fps.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/numbers.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// CPython hands a function with these flags an argument tuple and a keyword dict that may be null.
// Such functions take three parameters, so the table passes them through as_cfunction.
constexpr int kFpsKeywords = METH_VARARGS | METH_KEYWORDS;
// An inclusive bound, applied in bounded_count: 1048576 is accepted and 1048577 is refused. It
// also fits in 32 bits, which the narrowing cast in fps_to_expr relies on.
constexpr std::uint64_t kMaxFpsIndex = 1048576;

// The C++ payload of one Python Fps object. instance_value, instance_size and release_instance
// must all be instantiated with this same type, or the payload would be read or destroyed as
// something else.
struct FpsValue {
  Fps fps;
};

// The thread check comes before the payload is touched, so every method that starts here refuses a
// foreign thread first. The reference points into the Python object and lasts only as long as that
// object is held, which the caller of a method does for self and its arguments.
const Fps& fps_of(PyObject* self) {
  check_owner_thread(self, class_entry(ClassId::Fps).descriptor);
  return instance_value<FpsValue>(self).fps;
}

PyObject* new_fps_object(Fps f) { return new_instance(require_class(ClassId::Fps), FpsValue{std::move(f)}); }

// Sets the Python error first and only then throws, because PythonError itself carries no message.
// The entry points are noexcept, so this must run inside call_guarded; outside it the throw would
// end the process.
[[noreturn]] void raise_fps_error(const FpsError& e) {
  if (e.kind == FpsError::Kind::Budget) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget));
  PyErr_SetString(PyExc_ValueError, e.display().c_str());
  throw PythonError{};
}

// Unwraps an engine result on the calling thread. The error path never returns, so the value is
// moved out only when there is one.
template <class T>
T fps_or_raise(Result<T, FpsError> r) {
  if (!r.ok()) raise_fps_error(r.error());
  return std::move(r).value();
}

// --- the rational conversion ----------------------------------------------------------

// An optional sign and decimal digits, nothing else.
std::optional<BigInt> parse_decimal(const std::string& text) {
  // For "-12" the scan starts at index 1. An empty text or a lone sign leaves no digits after i
  // and is rejected by the next test.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i == text.size()) return std::nullopt;
  // Digits are checked by hand because mpz_set_str ignores white space inside the text and would
  // read "1 2" as 12.
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return std::nullopt;
  }
  BigInt out;
  // GMP takes a leading minus but not a leading plus, so "+7" is passed on as "7". Reading text[0]
  // is valid here because an empty text has already returned.
  if (mpz_set_str(out.get_mpz_t(), text.c_str() + (text[0] == '+' ? 1 : 0), 10) != 0) return std::nullopt;
  return out;
}

// Has to be raised before any canonicalize call: GMP treats a zero denominator there as a division
// by zero and aborts the process instead of reporting an error.
[[noreturn]] void raise_zero_denominator() {
  PyErr_SetString(PyExc_ZeroDivisionError, "Fps coefficient denominator is zero");
  throw PythonError{};
}

// Three outcomes: a value, nullopt for an object that is not an int or does not fit 64 bits, and a
// throw for a real Python error. A bool is an int to PyLong_Check, so True gives 1.
std::optional<std::int64_t> small_int(PyObject* obj) {
  if (!PyLong_Check(obj)) return std::nullopt;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
  // On overflow CPython sets this flag without raising, so the caller can go on to another
  // conversion with no pending error to clear. 2**63 is the first positive value to end here.
  if (overflow != 0) return std::nullopt;
  // -1 is also an ordinary result, so it counts as a failure only together with a pending
  // exception.
  if (v == -1 && PyErr_Occurred()) throw PythonError{};
  return static_cast<std::int64_t>(v);
}

// canonicalize divides out the common factor and moves the sign to the numerator, so 6 over -4
// becomes -3/2. GMP's rational arithmetic and equality expect that form.
BigRat rational_of(std::int64_t num, std::int64_t den) {
  if (den == 0) raise_zero_denominator();
  BigRat q(BigInt(static_cast<long>(num)), BigInt(static_cast<long>(den)));
  q.canonicalize();
  return q;
}

// Tries the accepted forms in turn: a small int, a pair of small ints, an object with numerator
// and denominator, then plain text. A form that does not match falls through to the next, while a
// matching form with a bad value raises at once.
BigRat rational_from_py(PyObject* obj) {
  // The short path for common ints. A larger one such as 10**30 is not lost: Python ints have
  // numerator and denominator attributes, so it is read further down as 10**30 over 1.
  if (std::optional<std::int64_t> v = small_int(obj)) return BigRat(BigInt(static_cast<long>(*v)));
  // PyTuple_GetItem returns borrowed references, so nothing is released here. (6, 4) gives 3/2,
  // and (1, 0) raises ZeroDivisionError inside rational_of.
  if (PyTuple_Check(obj) && PyTuple_Size(obj) == 2) {
    std::optional<std::int64_t> n = small_int(PyTuple_GetItem(obj, 0));
    std::optional<std::int64_t> d = small_int(PyTuple_GetItem(obj, 1));
    if (n && d) return rational_of(*n, *d);
  }
  // Matching by attribute instead of by type takes in fractions.Fraction and any other number
  // class that offers both names.
  if (PyObject_HasAttrString(obj, "numerator") && PyObject_HasAttrString(obj, "denominator")) {
    // Both attributes are new references. Ref owns them, so a throw from any step below still
    // releases them.
    Ref num = Ref::steal(check(PyObject_GetAttrString(obj, "numerator")));
    Ref den = Ref::steal(check(PyObject_GetAttrString(obj, "denominator")));
    // Passing through decimal text removes the 64-bit limit, since BigInt reads any number of
    // digits.
    const std::string num_text = integer_text_from_py(num.get());
    const std::string den_text = integer_text_from_py(den.get());
    std::optional<BigInt> n = parse_decimal(num_text);
    if (!n) {
      PyErr_Format(PyExc_TypeError, "invalid numerator: %s", num_text.c_str());
      throw PythonError{};
    }
    std::optional<BigInt> d = parse_decimal(den_text);
    if (!d) {
      PyErr_Format(PyExc_TypeError, "invalid denominator: %s", den_text.c_str());
      throw PythonError{};
    }
    // Tested on the parsed value, before the rational is built and canonicalized.
    if (*d == 0) raise_zero_denominator();
    BigRat q(*n, *d);
    q.canonicalize();
    return q;
  }
  // The last resort reads the whole object as one integer. parse_decimal allows no point or slash,
  // so text like "1.5" or "3/4" becomes a TypeError, never a rounded value.
  const std::string text = integer_text_from_py(obj);
  std::optional<BigInt> v = parse_decimal(text);
  if (!v) {
    PyErr_Format(PyExc_TypeError, "cannot coerce %s to a rational", text.c_str());
    throw PythonError{};
  }
  return BigRat(*v);
}

// Takes any iterable, generators included, and keeps the items in iteration order. An empty one
// gives an empty vector, and the first item that cannot be converted stops the loop with its
// error.
std::vector<BigRat> rationals_from_iterable(PyObject* obj) {
  Ref it = Ref::steal(check(PyObject_GetIter(obj)));
  std::vector<BigRat> out;
  while (PyObject* item = PyIter_Next(it.get())) {
    // PyIter_Next gives a new reference. Ref holds it so that a throw from rational_from_py does
    // not leak the item.
    Ref held = Ref::steal(item);
    out.push_back(rational_from_py(held.get()));
  }
  // A null from PyIter_Next means either the end or a failure in the iterator. Only the pending
  // exception tells them apart; without this test a failing generator would yield a silently
  // shortened series.
  if (PyErr_Occurred()) throw PythonError{};
  return out;
}

// An index, count or order: unsigned (OverflowError naming the argument
// otherwise) and at most 1048576.
std::uint64_t bounded_count(const char* name, PyObject* obj, const char* what, bool u32) {
  // The conversion runs inside a lambda so that unsigned_argument can tie a failure to the
  // argument name. The u32 flag selects the narrower conversion for a caller that later casts to
  // 32 bits.
  const std::uint64_t v =
      unsigned_argument(name, [&]() -> std::uint64_t { return u32 ? u32_from_py(obj) : u64_from_py(obj); });
  // Checked before any engine call, so an oversized request never reaches the worker.
  if (v > kMaxFpsIndex) {
    // Here the longer description is used, not the argument name: "Fps order must be at most
    // 1048576 (got 1048577)".
    PyErr_Format(PyExc_ValueError, "%s must be at most %llu (got %llu)", what,
                 static_cast<unsigned long long>(kMaxFpsIndex), static_cast<unsigned long long>(v));
    throw PythonError{};
  }
  return v;
}

// Confirms the type before fps_of reads the payload, then applies the owner thread check to the
// argument as well as to self. The result is a reference into obj, not a copy.
const Fps& fps_argument(const char* name, PyObject* obj) {
  // The lambda spells out its reference return type; without it the deduced type would be a plain
  // Fps and the function would return a reference to a temporary.
  return convert_argument(name, [&]() -> const Fps& {
    if (!is_instance_of(obj, ClassId::Fps)) raise_conversion_error(obj, "Fps");
    return fps_of(obj);
  });
}

// --- static constructors ---------------------------------------------------------------

template <Fps (*Make)()>
PyObject* fps_nullary(PyObject* /*cls*/, PyObject* /*unused*/) noexcept {
  // Make is a template parameter, so each elementary series gets its own plain function for the
  // method table. It returns an Fps and not a Result, so there is no engine refusal to translate.
  return call_guarded([&] { return new_fps_object(Make()); });
}

PyObject* fps_constant(PyObject* /*cls*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("c")};
    auto [c] = match_arguments("constant", kParams, args, kwargs);
    return new_fps_object(Fps::constant(rational_from_py(c)));
  });
}

// alpha goes through the same conversion as a coefficient, so (1, 2) and Fraction(1, 2) both
// arrive as exactly 1/2.
PyObject* fps_binomial(PyObject* /*cls*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("alpha")};
    auto [alpha] = match_arguments("binomial_series", kParams, args, kwargs);
    return new_fps_object(Fps::binomial_series(rational_from_py(alpha)));
  });
}

// The whole iterable is read and converted before the engine sees anything, so a bad item leaves
// no half-built series.
PyObject* fps_from_poly(PyObject* /*cls*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("coeffs")};
    auto [coeffs] = match_arguments("from_poly", kParams, args, kwargs);
    return new_fps_object(Fps::from_poly(rationals_from_iterable(coeffs)));
  });
}

PyObject* fps_from_rational(PyObject* /*cls*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("num"), Param::required("den")};
    auto [num, den] = match_arguments("from_rational", kParams, args, kwargs);
    // num is used up completely before den is read. One iterator passed for both would therefore
    // leave den empty.
    std::vector<BigRat> p = rationals_from_iterable(num);
    std::vector<BigRat> q = rationals_from_iterable(den);
    // Unlike from_poly this engine call returns a Result, so a refused pair of polynomials comes
    // out as a ValueError with the engine's text.
    return new_fps_object(fps_or_raise(Fps::from_rational(std::move(p), std::move(q))));
  });
}

// The snapshot of an expression: its first `order` coefficients, expanded
// once with the interpreter lock held. var must be a symbol (TypeError) of
// the pool of expr.
PyObject* fps_from_expr(PyObject* /*cls*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("expr"), Param::required("var"), Param::optional("order")};
    auto [expr_arg, var_arg, order_arg] = match_arguments("from_expr", kParams, args, kwargs);
    const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
    const ExprHandle var = convert_argument("var", [&] { return extract_expr_arg(var_arg); });
    // A null pointer means the argument was left out, and the default of 32 then skips
    // bounded_count.
    const std::uint64_t order =
        order_arg == nullptr ? 32 : bounded_count("order", order_arg, "Fps order", /*u32=*/false);
    // An id has meaning only within its own pool, so the pools are compared before var.id is used
    // beside expr.id.
    require_same_pool(expr.pool.get(), var.pool.get());
    require_symbol(var.pool.get(), "var", var.id);
    // The optional is declared outside the block so that the result outlives the pool borrow.
    // Raising an engine error and creating the Python object both happen after the borrow has
    // ended.
    std::optional<Result<Fps, FpsError>> made;
    {
      SharedPoolBorrow borrow(expr.pool.get());
      // Excessive nesting is reported as a Python error before the expansion starts to walk the
      // expression.
      if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), {expr.id, var.id})) {
        throw_exception(depth_error_to_pyerr(*deep));
      }
      ExprPool& pool = borrow.pool();
      // The lambda captures locals by reference, which holds because this thread waits for the
      // worker before the block is left.
      made.emplace(run_with_signal_polling([&] { return fps_snapshot_of_expr(expr.id, var.id, order, pool); }));
    }
    return new_fps_object(fps_or_raise(std::move(*made)));
  });
}

// --- methods -----------------------------------------------------------------------------

PyObject* fps_coeff(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    // Done before the arguments are matched, so a call from the wrong thread is reported as such
    // even when its arguments are wrong too.
    const Fps& f = fps_of(self);
    constexpr Param kParams[] = {Param::required("n")};
    auto [n_arg] = match_arguments("coeff", kParams, args, kwargs);
    const std::uint64_t n = bounded_count("n", n_arg, "Fps coefficient index", false);
    // Only f.coeff runs on the worker. Unwrapping the result and building the int or Fraction
    // happen back on the calling thread.
    return rational_to_py_fraction(fps_or_raise(run_with_signal_polling([&] { return f.coeff(n); })));
  });
}

PyObject* fps_coeffs(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    const Fps& f = fps_of(self);
    constexpr Param kParams[] = {Param::required("n")};
    auto [n_arg] = match_arguments("coeffs", kParams, args, kwargs);
    const std::uint64_t n = bounded_count("n", n_arg, "Fps coefficient count", false);
    // The worker returns plain C++ rationals. No Python object is built until the computation has
    // succeeded as a whole.
    const std::vector<BigRat> c = fps_or_raise(run_with_signal_polling([&] { return f.coeffs(n); }));
    // Sized by what the engine returned, not by n, so no slot of the list is left unfilled.
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(c.size()))));
    for (std::size_t i = 0; i < c.size(); ++i) {
      // PyList_SetItem takes over the new reference, so it needs no Ref. If a conversion throws
      // midway, releasing the list frees the items set so far.
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), rational_to_py_fraction(c[i]));
    }
    return list.release();
  });
}

PyObject* fps_to_expr(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    const Fps& f = fps_of(self);
    constexpr Param kParams[] = {Param::required("var"), Param::required("order")};
    auto [var_arg, order_arg] = match_arguments("to_expr", kParams, args, kwargs);
    const ExprHandle var = convert_argument("var", [&] { return extract_expr_arg(var_arg); });
    // The cast cannot lose bits: bounded_count has already limited the value to 1048576.
    const auto order = static_cast<std::uint32_t>(bounded_count("order", order_arg, "Fps order", true));
    require_symbol(var.pool.get(), "var", var.id);
    std::optional<Result<ExprId, FpsError>> out;
    {
      // The new expression is made in the pool of var, because a series itself carries no pool.
      // The same pool must then be given to new_expr_object below.
      SharedPoolBorrow borrow(var.pool.get());
      ExprPool& pool = borrow.pool();
      out.emplace(run_with_signal_polling([&] { return f.to_expr(var.id, order, pool); }));
    }
    return new_expr_object(var.pool.get(), fps_or_raise(std::move(*out)));
  });
}

// Shared body of add, sub and mul. Op returns a plain Fps, so there is neither a Result to unwrap
// nor a trip to the worker. The function name is passed in only for argument matching.
template <Fps (Fps::*Op)(const Fps&) const>
PyObject* fps_binary(PyObject* self, PyObject* args, PyObject* kwargs, const char* function) {
  return call_guarded([&] {
    const Fps& f = fps_of(self);
    constexpr Param kParams[] = {Param::required("other")};
    auto [other] = match_arguments(function, kParams, args, kwargs);
    return new_fps_object((f.*Op)(fps_argument("other", other)));
  });
}

// The method table needs a function with exactly three parameters, so this and its two siblings
// fix the operation and the name for fps_binary.
PyObject* fps_add(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return fps_binary<&Fps::add>(self, args, kwargs, "add");
}
PyObject* fps_sub(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return fps_binary<&Fps::sub>(self, args, kwargs, "sub");
}
PyObject* fps_mul(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return fps_binary<&Fps::mul>(self, args, kwargs, "mul");
}

// Kept apart from fps_binary because division can be refused and may compute coefficients at once:
// it returns a Result and runs on the worker.
PyObject* fps_div(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    const Fps& f = fps_of(self);
    constexpr Param kParams[] = {Param::required("other")};
    auto [other] = match_arguments("div", kParams, args, kwargs);
    const Fps& g = fps_argument("other", other);
    return new_fps_object(fps_or_raise(run_with_signal_polling([&] { return f.div(g); })));
  });
}

// self is the outer series and g the inner one, so swapping them asks for a different series. As
// with div, a refusal by the engine is a ValueError.
PyObject* fps_compose(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    const Fps& f = fps_of(self);
    constexpr Param kParams[] = {Param::required("g")};
    auto [g] = match_arguments("compose", kParams, args, kwargs);
    const Fps& inner = fps_argument("g", g);
    return new_fps_object(fps_or_raise(run_with_signal_polling([&] { return f.compose(inner); })));
  });
}

// The factor is fully converted before the series is built, and the scaling itself runs on the
// calling thread.
PyObject* fps_scale(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    const Fps& f = fps_of(self);
    constexpr Param kParams[] = {Param::required("c")};
    auto [c] = match_arguments("scale", kParams, args, kwargs);
    return new_fps_object(f.scale(rational_from_py(c)));
  });
}

// A METH_NOARGS function, so CPython always passes null as the second parameter. The engine may
// refuse the series, hence the Result and the worker.
PyObject* fps_inverse(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const Fps& f = fps_of(self);
    return new_fps_object(fps_or_raise(run_with_signal_polling([&] { return f.inverse(); })));
  });
}
PyObject* fps_revert(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const Fps& f = fps_of(self);
    return new_fps_object(fps_or_raise(run_with_signal_polling([&] { return f.revert(); })));
  });
}
// Builds the new series directly on the calling thread; the engine call gives a plain Fps and has
// no refusal to report. integral follows the same path.
PyObject* fps_derivative(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return new_fps_object(fps_of(self).derivative()); });
}
PyObject* fps_integral(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return new_fps_object(fps_of(self).integral()); });
}

// The text is fixed, so printing a series computes no coefficients. The owner thread is still
// checked, and repr from another thread raises.
PyObject* fps_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    (void)fps_of(self);
    return unicode_from_text("Fps(...)");
  });
}

// CPython passes null as the first parameter of a static method, which is why the constructors
// leave cls unused.
constexpr int kFpsStatic = METH_STATIC;

// The text up to the "--" line is the format from which CPython builds the signature shown by
// inspect, with $self marking the bound argument. The type keeps pointers into this table, so it
// needs static storage, and the null entry ends it.
PyMethodDef kFpsMethods[] = {
    {"zero", &fps_nullary<&Fps::zero>, METH_NOARGS | kFpsStatic, "zero()\n--\n\n"},
    {"x", &fps_nullary<&Fps::x>, METH_NOARGS | kFpsStatic, "x()\n--\n\n"},
    {"constant", as_cfunction(&fps_constant), kFpsKeywords | kFpsStatic, "constant(c)\n--\n\n"},
    {"from_poly", as_cfunction(&fps_from_poly), kFpsKeywords | kFpsStatic, "from_poly(coeffs)\n--\n\n"},
    {"from_rational", as_cfunction(&fps_from_rational), kFpsKeywords | kFpsStatic, "from_rational(num, den)\n--\n\n"},
    {"from_expr", as_cfunction(&fps_from_expr), kFpsKeywords | kFpsStatic, "from_expr(expr, var, order=32)\n--\n\n"},
    {"exp_series", &fps_nullary<&Fps::exp_series>, METH_NOARGS | kFpsStatic, "exp_series()\n--\n\n"},
    {"sin_series", &fps_nullary<&Fps::sin_series>, METH_NOARGS | kFpsStatic, "sin_series()\n--\n\n"},
    {"cos_series", &fps_nullary<&Fps::cos_series>, METH_NOARGS | kFpsStatic, "cos_series()\n--\n\n"},
    {"log1p_series", &fps_nullary<&Fps::log1p_series>, METH_NOARGS | kFpsStatic, "log1p_series()\n--\n\n"},
    {"atan_series", &fps_nullary<&Fps::atan_series>, METH_NOARGS | kFpsStatic, "atan_series()\n--\n\n"},
    {"binomial_series", as_cfunction(&fps_binomial), kFpsKeywords | kFpsStatic, "binomial_series(alpha)\n--\n\n"},
    {"coeff", as_cfunction(&fps_coeff), kFpsKeywords, "coeff($self, n)\n--\n\n"},
    {"coeffs", as_cfunction(&fps_coeffs), kFpsKeywords, "coeffs($self, n)\n--\n\n"},
    {"to_expr", as_cfunction(&fps_to_expr), kFpsKeywords, "to_expr($self, var, order)\n--\n\n"},
    {"add", as_cfunction(&fps_add), kFpsKeywords, "add($self, other)\n--\n\n"},
    {"sub", as_cfunction(&fps_sub), kFpsKeywords, "sub($self, other)\n--\n\n"},
    {"mul", as_cfunction(&fps_mul), kFpsKeywords, "mul($self, other)\n--\n\n"},
    {"scale", as_cfunction(&fps_scale), kFpsKeywords, "scale($self, c)\n--\n\n"},
    {"div", as_cfunction(&fps_div), kFpsKeywords, "div($self, other)\n--\n\n"},
    {"inverse", &fps_inverse, METH_NOARGS, "inverse($self)\n--\n\n"},
    {"compose", as_cfunction(&fps_compose), kFpsKeywords, "compose($self, g)\n--\n\n"},
    {"revert", &fps_revert, METH_NOARGS, "revert($self)\n--\n\n"},
    {"derivative", &fps_derivative, METH_NOARGS, "derivative($self)\n--\n\n"},
    {"integral", &fps_integral, METH_NOARGS, "integral($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kFpsSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&fps_repr)},
    {0, nullptr},
};

}  // namespace

// Size and release function must name the same payload type. The fifth field is the property
// table, null here because Fps has only methods.
const ClassImpl kFpsImpl = {
    instance_size<FpsValue>, &release_instance<FpsValue>, kFpsSlots, kFpsMethods, nullptr, nullptr, true,
};

}  // namespace veltrane::py
