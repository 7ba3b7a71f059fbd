// sparse_interp, sparse_interp_univariate and gcd_sparse for Python.
//
// The two interpolation functions wrap a Python callable as the engine's
// black box and keep the interpreter lock for the whole engine call, since
// the engine calls back into Python on this thread. The wrapper keeps the
// first exception raised by the callable (or by the conversion of its
// result to an unsigned 64-bit int) and answers 0 without calling Python
// again; once the engine returns, that exception is raised, whatever the
// engine concluded. gcd_sparse calls no Python: it runs on the
// signal-polling worker, so Ctrl-C stops it.

#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/poly_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "poly/sparse_gcd.hpp"
#include "poly/sparse_interp.hpp"

namespace veltrane::py {

namespace {

// The black box around one callable, for one engine call.
class PyBlackBox {
 public:
  explicit PyBlackBox(PyObject* callable) : callable_(Ref::borrow(callable)) {}

  // The callable at the argument make() builds (a new reference); 0 after
  // the first error, without building it.
  template <class Make>
  std::uint64_t call(Make&& make) {
    if (failed_) return 0;
    try {
      Ref arg = Ref::steal(check(make()));
      Ref result = Ref::steal(check(PyObject_CallFunctionObjArgs(callable_.get(), arg.get(), nullptr)));
      return u64_from_py(result.get());
    } catch (const PythonError&) {
      failed_ = true;
      PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
      PyErr_Fetch(&type, &value, &traceback);
      type_ = Ref::steal(type);
      value_ = Ref::steal(value);
      traceback_ = Ref::steal(traceback);
      return 0;
    }
  }

  // Raises the kept exception, if any.
  void raise_kept() {
    if (!failed_) return;
    PyErr_Restore(type_.release(), value_.release(), traceback_.release());
    throw PythonError{};
  }

 private:
  Ref callable_;
  bool failed_ = false;
  Ref type_, value_, traceback_;
};

PyObject* interp_int(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }

PyObject* interp_int_list(const std::vector<std::uint64_t>& values) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyObject* item = PyLong_FromUnsignedLongLong(values[i]);
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

// The variables only name the positions of the black box's points; their
// pools are not compared, but each must be a symbol, and a symbol of one pool
// may not name two positions.
std::vector<ExprId> si_var_ids(PyObject* obj) {
  const std::vector<ExprHandle> handles = convert_argument("vars", [&] {
    std::vector<ExprHandle> out;
    for (const Ref& item : sequence_items(obj)) out.push_back(extract_expr_arg(item.get()));
    return out;
  });
  std::vector<ExprId> ids;
  for (std::size_t k = 0; k < handles.size(); ++k) {
    PyObject* pool_object = handles[k].pool.get();
    require_symbol(pool_object, "vars", handles[k].id);
    for (std::size_t j = 0; j < k; ++j) {
      if (handles[j].pool.get() == pool_object) require_distinct(pool_object, "vars", {handles[j].id, handles[k].id});
    }
    ids.push_back(handles[k].id);
  }
  return ids;
}

std::uint64_t si_u64(const char* name, PyObject* obj) {
  return convert_argument(name, [&] { return u64_from_py(obj); });
}

// The keys with their trailing zero exponents removed, the form of MultiPoly.
MultiPolyFp si_trimmed(MultiPolyFp p) {
  FpTerms trimmed;
  for (auto& [key, c] : p.terms) {
    ExpVec k = key;
    while (!k.empty() && k.back() == 0) k.pop_back();
    trimmed.emplace(std::move(k), c);
  }
  p.terms = std::move(trimmed);
  return p;
}

}  // namespace

PyObject* py_sparse_interp_univariate(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("eval"), Param::required("term_bound"), Param::required("prime")};
  auto [eval_arg, t_arg, p_arg] = match_arguments("sparse_interp_univariate", kParams, args, kwargs);
  PyBlackBox box(eval_arg);
  const std::uint64_t T = si_u64("term_bound", t_arg);
  const std::uint64_t p = si_u64("prime", p_arg);
  Result<SparseTerms, SparseInterpError> r =
      sparse_interp_univariate([&](std::uint64_t x) { return box.call([&] { return interp_int(x); }); }, T, p);
  box.raise_kept();
  if (!r) throw_exception(sparse_interp_error_to_pyerr(r.error()));
  Ref out = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(r->size()))));
  for (std::size_t i = 0; i < r->size(); ++i) {
    Ref c = Ref::steal(check(PyLong_FromUnsignedLongLong((*r)[i].first)));
    Ref e = Ref::steal(check(PyLong_FromUnsignedLong((*r)[i].second)));
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), check(PyTuple_Pack(2, c.get(), e.get())));
  }
  return out.release();
}

PyObject* py_sparse_interp(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("eval"),         Param::required("vars"),  Param::required("term_bound"),
                               Param::required("degree_bound"), Param::required("prime"), Param::optional("seed")};
  auto [eval_arg, vars_arg, t_arg, d_arg, p_arg, seed_arg] = match_arguments("sparse_interp", kParams, args, kwargs);
  PyBlackBox box(eval_arg);
  std::vector<ExprId> vars = si_var_ids(vars_arg);
  const std::uint64_t T = si_u64("term_bound", t_arg);
  const std::uint32_t D = convert_argument("degree_bound", [&] { return u32_from_py(d_arg); });
  const std::uint64_t p = si_u64("prime", p_arg);
  const std::uint64_t seed = seed_arg == nullptr ? 0 : si_u64("seed", seed_arg);
  Result<MultiPolyFp, SparseInterpError> r = sparse_interp(
      [&](const std::vector<std::uint64_t>& point) { return box.call([&] { return interp_int_list(point); }); },
      std::move(vars), T, D, p, seed);
  box.raise_kept();
  if (!r) throw_exception(sparse_interp_error_to_pyerr(r.error()));
  return new_multi_poly_fp_object(si_trimmed(std::move(*r)), nullptr);
}

PyObject* py_gcd_sparse(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("f"), Param::required("g"), Param::required("term_bound"),
                               Param::required("degree_bound"), Param::optional("seed")};
  auto [f_arg, g_arg, t_arg, d_arg, seed_arg] = match_arguments("gcd_sparse", kParams, args, kwargs);
  const MultiPolyValue& f = convert_argument("f", [&]() -> const MultiPolyValue& { return multi_poly_from_py(f_arg); });
  const MultiPolyValue& g = convert_argument("g", [&]() -> const MultiPolyValue& { return multi_poly_from_py(g_arg); });
  const std::uint64_t T = si_u64("term_bound", t_arg);
  const std::uint32_t D = convert_argument("degree_bound", [&] { return u32_from_py(d_arg); });
  const std::uint64_t seed = seed_arg == nullptr ? 0 : si_u64("seed", seed_arg);
  // The engine reads only the two polynomials, which the argument objects
  // keep alive and unchanged (they are immutable); their term maps are made
  // here, under the interpreter lock.
  const MultiPoly& fp = f.poly();
  const MultiPoly& gp = g.poly();
  Result<MultiPoly, SparseGcdError> r = run_with_signal_polling([&] { return gcd_sparse(fp, gp, T, D, seed); });
  if (!r) throw_exception(sparse_gcd_error_to_pyerr(r.error()));
  return new_multi_poly_object(std::move(*r), pool_of_either(f.pool, g.pool));
}

}  // namespace veltrane::py
