// The integer number theory, lattice reduction and integer-relation search
// for Python. Integer arguments cross as the decimal text of str(obj) (so a
// float or a bool is refused by the engine's parser), large results come
// back as decimal str. The number-theory calls run on the signal-polling
// worker (binding/interruptible.hpp) under the caller's budget: the budget
// is checked before the work, and the searches (the next prime, discrete
// logarithms, the factoring searches) check it and the cancellation flag
// between their steps, so Ctrl-C stops them with KeyboardInterrupt and a
// budget with BudgetExceededError. A single library call (a quadratic sieve
// of at most 192 bits, a primality proof) is not stopped once it runs; its
// answer to Ctrl-C comes when it returns. Lattice reduction and the relation search
// hold the interpreter lock and poll Python's signal handlers.

#include <mpfr.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "budget/budget.hpp"
#include "convert/basic.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/numbers.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "lattice/lll.hpp"
#include "ntheory/number_theory.hpp"

namespace veltrane::py {

namespace {

template <class T>
T take(Result<T, NumberTheoryError> r) {
  if (!r) throw_exception(number_theory_error_to_pyerr(r.error()));
  return std::move(*r);
}

// The budget's stop for a number-theory call on the worker: asked before
// the work and by the searches between their steps; the first stop is kept
// and raised as BudgetExceededError after the call (a Ctrl-C has already
// raised KeyboardInterrupt by then).
class BudgetPoll {
 public:
  bool operator()() {
    if (!stop_) stop_ = check_budget();
    return stop_.has_value();
  }
  void raise_if_stopped() const {
    if (stop_) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop_));
  }

 private:
  std::optional<BudgetExceeded> stop_;
};

// work(poll) on the worker, unless the budget is spent before it starts;
// its value, or its error raised.
template <class Work>
auto on_worker(Work&& work) {
  BudgetPoll poll;
  using R = std::invoke_result_t<Work&, BudgetPoll&>;
  std::optional<R> r = run_with_signal_polling([&]() -> std::optional<R> {
    if (poll()) return std::nullopt;
    return work(poll);
  });
  poll.raise_if_stopped();
  return take(std::move(*r));
}

// An interrupt for the engine's long searches: runs Python's signal handlers
// every `every` polls (a power of two); once one raised, the search is told
// to stop and the exception stays set for the binding to report.
class SignalPoll {
 public:
  explicit SignalPoll(std::uint64_t every = 1024) : mask_(every - 1) {}
  bool operator()() {
    if (raised_) return true;
    if ((++count_ & mask_) != 0) return false;
    raised_ = PyErr_CheckSignals() != 0;
    return raised_;
  }
  bool raised() const { return raised_; }

 private:
  std::uint64_t mask_;
  std::uint64_t count_ = 0;
  bool raised_ = false;
};

PyObject* text_result(const std::string& s) { return unicode_from_text(s); }

// The double of an object that converts to a Python float (not a str);
// nothing otherwise, with no exception left set.
std::optional<double> float_value(PyObject* obj) {
  if (PyUnicode_Check(obj)) return std::nullopt;
  const double v = PyFloat_AsDouble(obj);
  if (v == -1.0 && PyErr_Occurred() != nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw PythonError{};
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

constexpr Param kN[] = {Param::required("n")};
constexpr Param kNextPrime[] = {Param::required("n"), Param::optional("proved")};
constexpr Param kJacobi[] = {Param::required("a"), Param::required("n")};
constexpr Param kRoot[] = {Param::required("a"), Param::required("k"), Param::required("p")};
constexpr Param kLog[] = {Param::required("residue"), Param::required("base"), Param::required("modulus")};
constexpr Param kLll[] = {Param::required("rows"), Param::optional("delta_num"), Param::optional("delta_den")};
constexpr Param kGuess[] = {Param::required("constants"), Param::optional("precision_bits"),
                            Param::optional("max_abs_coeff")};

std::int64_t i64_argument(const char* name, PyObject* obj) {
  return convert_argument(name, [&] {
    Ref index = Ref::steal(check(PyNumber_Index(obj)));
    const long long v = PyLong_AsLongLong(index.get());
    if (v == -1 && PyErr_Occurred() != nullptr) throw PythonError{};
    return static_cast<std::int64_t>(v);
  });
}

PyObject* i64_or_overflow(const BigInt& v, const char* message) {
  if (!v.fits_slong_p()) {
    PyErr_SetString(PyExc_OverflowError, message);
    throw PythonError{};
  }
  return check(PyLong_FromLong(v.get_si()));
}

}  // namespace

PyObject* py_nt_isprime(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [n] = match_arguments("nt_isprime", kN, args, kwargs);
  const std::string text = integer_text_from_py(n);
  const bool prime = on_worker([&](BudgetPoll&) { return nt_isprime(text); });
  return check(PyBool_FromLong(prime ? 1 : 0));
}

PyObject* py_nt_factorint(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [n] = match_arguments("nt_factorint", kN, args, kwargs);
  const std::string text = integer_text_from_py(n);
  const Factorization f = on_worker([&](BudgetPoll& poll) { return nt_factorint(text, [&poll] { return poll(); }); });
  Ref list = Ref::steal(check(PyList_New(0)));
  for (const auto& [prime, exponent] : f.factors) {
    Ref p = Ref::steal(unicode_from_text(prime));
    Ref e = Ref::steal(check(PyLong_FromUnsignedLongLong(exponent)));
    Ref pair = Ref::steal(check(PyTuple_Pack(2, p.get(), e.get())));
    check_status(PyList_Append(list.get(), pair.get()));
  }
  Ref sign = Ref::steal(check(PyLong_FromLong(f.sign)));
  return check(PyTuple_Pack(2, sign.get(), list.get()));
}

PyObject* py_nt_nextprime(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [n, proved_arg] = match_arguments("nt_nextprime", kNextPrime, args, kwargs);
  const std::string text = integer_text_from_py(n);
  bool proved = true;
  if (proved_arg != nullptr) {
    if (!PyBool_Check(proved_arg)) {
      PyErr_Format(PyExc_TypeError, "argument 'proved': expected bool, got %s", py_type_name(proved_arg).c_str());
      throw PythonError{};
    }
    proved = proved_arg == Py_True;
  }
  const std::string next =
      on_worker([&](BudgetPoll& poll) { return nt_nextprime(text, proved, [&poll] { return poll(); }); });
  return text_result(next);
}

PyObject* py_nt_totient(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [n] = match_arguments("nt_totient", kN, args, kwargs);
  const std::string text = integer_text_from_py(n);
  const std::string phi = on_worker([&](BudgetPoll& poll) { return nt_totient(text, [&poll] { return poll(); }); });
  return text_result(phi);
}

PyObject* py_nt_jacobi(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [a, n] = match_arguments("nt_jacobi", kJacobi, args, kwargs);
  const std::string ta = integer_text_from_py(a), tn = integer_text_from_py(n);
  return check(PyLong_FromLong(take(nt_jacobi(ta, tn))));
}

PyObject* py_nt_nthroot_mod(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [a, k_arg, p] = match_arguments("nt_nthroot_mod", kRoot, args, kwargs);
  const std::uint64_t k = convert_argument("k", [&] { return u64_from_py(k_arg); });
  const std::string ta = integer_text_from_py(a), tp = integer_text_from_py(p);
  return text_result(on_worker([&](BudgetPoll&) { return nt_nthroot_mod(ta, k, tp); }));
}

DirichletChi dirichlet_chi_on_worker(const std::string& conductor) {
  return on_worker([&](BudgetPoll& poll) { return DirichletChi::make(conductor, [&poll] { return poll(); }); });
}

PyObject* py_nt_discrete_log(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [residue, base, modulus] = match_arguments("nt_discrete_log", kLog, args, kwargs);
  const std::string tr = integer_text_from_py(residue), tb = integer_text_from_py(base),
                    tm = integer_text_from_py(modulus);
  return text_result(
      on_worker([&](BudgetPoll& poll) { return nt_discrete_log(tr, tb, tm, [&poll] { return poll(); }); }));
}

PyObject* py_lat_lll_reduce_rows(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [rows_arg, num_arg, den_arg] = match_arguments("lat_lll_reduce_rows", kLll, args, kwargs);
  LatticeRows rows = convert_argument("rows", [&] {
    if (PyUnicode_Check(rows_arg)) {
      PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
      throw PythonError{};
    }
    LatticeRows out;
    for (const Ref& row : sequence_items(rows_arg)) {
      if (PyUnicode_Check(row.get())) {
        PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
        throw PythonError{};
      }
      out.emplace_back();
      for (const Ref& v : sequence_items(row.get())) {
        Ref index = Ref::steal(check(PyNumber_Index(v.get())));
        const long long x = PyLong_AsLongLong(index.get());
        if (x == -1 && PyErr_Occurred() != nullptr) throw PythonError{};
        out.back().emplace_back(static_cast<long>(x));
      }
    }
    return out;
  });
  const bool has_num = num_arg != nullptr && num_arg != Py_None;
  const bool has_den = den_arg != nullptr && den_arg != Py_None;
  const std::int64_t num = has_num ? i64_argument("delta_num", num_arg) : 0;
  const std::int64_t den = has_den ? i64_argument("delta_den", den_arg) : 0;
  // On the worker, without the interpreter lock: a Ctrl-C reaches the
  // reduction through the cancellation flag it polls, and so does
  // request_cancel from another thread.
  Result<LatticeRows, LatticeError> reduced = run_with_signal_polling([&] {
    if (has_num && has_den && den != 0) {
      BigRat d{BigInt(static_cast<long>(num)), BigInt(static_cast<long>(den))};
      d.canonicalize();
      return lat_lll_reduce_rows(rows, d);
    }
    return lat_lll_reduce_rows(rows);
  });
  if (!reduced) throw_exception(lattice_error_to_pyerr(reduced.error()));
  Ref out = Ref::steal(check(PyList_New(0)));
  for (const std::vector<BigInt>& row : *reduced) {
    Ref r = Ref::steal(check(PyList_New(0)));
    for (const BigInt& v : row) {
      Ref x = Ref::steal(i64_or_overflow(v, "LLL matrix entry overflows i64"));
      check_status(PyList_Append(r.get(), x.get()));
    }
    check_status(PyList_Append(out.get(), r.get()));
  }
  return out.release();
}

PyObject* py_guess_relation(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [constants_arg, prec_arg, bound_arg] = match_arguments("guess_relation", kGuess, args, kwargs);
  std::uint32_t prec = 664;
  if (prec_arg != nullptr) prec = convert_argument("precision_bits", [&] { return u32_from_py(prec_arg); });
  check_precision_bits(prec);
  std::optional<BigInt> bound;
  if (bound_arg != nullptr && bound_arg != Py_None) {
    bound = convert_argument("max_abs_coeff", [&] {
      BigInt v = big_integer_from_py(bound_arg);
      if (sgn(v) < 0 || mpz_sizeinbase(v.get_mpz_t(), 2) > 128) {
        PyErr_SetString(PyExc_OverflowError, "max_abs_coeff must lie in 0 … 2^128 − 1");
        throw PythonError{};
      }
      return v;
    });
  }
  if (!PyList_Check(constants_arg)) {
    PyErr_SetString(PyExc_TypeError, "constants must be a list");
    throw PythonError{};
  }
  struct Owned {
    mpfr_t v;
    explicit Owned(mpfr_prec_t p) { mpfr_init2(v, p); }
    ~Owned() { mpfr_clear(v); }
  };
  std::vector<std::unique_ptr<Owned>> values;
  std::vector<const __mpfr_struct*> ptrs;
  for (const Ref& item : sequence_items(constants_arg)) {
    auto value = std::make_unique<Owned>(static_cast<mpfr_prec_t>(prec));
    PyObject* obj = item.get();
    if (PyLong_Check(obj)) {
      const std::string text = integer_text_from_py(obj);
      if (mpfr_set_str(value->v, text.c_str(), 10, MPFR_RNDN) != 0) {
        PyErr_SetString(PyExc_ValueError, "could not parse integer constant as a floating constant");
        throw PythonError{};
      }
    } else if (std::optional<double> d = float_value(obj)) {
      // A double carries its 53 bits and no more (the relation search works
      // at the smallest precision of its constants).
      mpfr_set_prec(value->v, 53);
      mpfr_set_d(value->v, *d, MPFR_RNDN);
    } else if (PyUnicode_Check(obj)) {
      std::string text = text_from_py(obj);
      const std::size_t b = text.find_first_not_of(" \t\n\r\f\v");
      const std::size_t e = text.find_last_not_of(" \t\n\r\f\v");
      text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
      char* end = nullptr;
      const bool parsed = !text.empty() && (mpfr_strtofr(value->v, text.c_str(), &end, 10, MPFR_RNDN), *end == '\0');
      if (!parsed) {
        PyErr_SetString(PyExc_ValueError, "could not parse decimal string as floating constant");
        throw PythonError{};
      }
    } else {
      PyErr_SetString(PyExc_TypeError, "each constant must be a float or decimal string");
      throw PythonError{};
    }
    // A NaN or an infinity (a float, or a text MPFR reads as one) is no real
    // constant to relate: refused here rather than scaled into the lattice.
    if (mpfr_number_p(value->v) == 0) {
      PyErr_Format(PyExc_ValueError, "argument 'constants': constant %zu is not a finite number (%R)", values.size(),
                   obj);
      throw PythonError{};
    }
    ptrs.push_back(value->v);
    values.push_back(std::move(value));
  }
  SignalPoll poll;
  auto r = guess_integer_relation(ptrs, prec, bound, [&] { return poll(); });
  if (poll.raised()) throw PythonError{};
  if (!r) throw_exception(pslq_error_to_pyerr(r.error()));
  if (!r->has_value()) Py_RETURN_NONE;
  Ref out = Ref::steal(check(PyList_New(0)));
  // Coefficients of any size come back as exact Python ints.
  for (const BigInt& a : **r) {
    Ref x = Ref::steal(check(integer_to_py(a)));
    check_status(PyList_Append(out.get(), x.get()));
  }
  return out.release();
}

}  // namespace veltrane::py
