// solve and solve_side_conditions.
//
// solve(equations, vars, *, numeric=False, method="groebner") converts its
// arguments with the lock held (every Expr of the first equation's pool:
// PoolError otherwise; the nesting depth of every argument checked), then
// runs the whole engine road on the signal-polling worker: for one equation
// in one variable the transcendental solver first, otherwise (or when it
// declines) the exact solver, the homotopy route for method "homotopy" and
// for the numeric fallback of DegreeTooHigh, and the conversion of the
// values (simplified together, or evaluated to floats). The solver's
// per-thread records live on the worker thread, so they are drained and
// taken there. The rendered side conditions are kept per calling thread;
// solve_side_conditions() reads them without consuming them.

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/certified_solution_object.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "eval/eval_f64.hpp"
#include "functions/functions.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"
#include "solver/solve.hpp"
#include "solver/solve_records.hpp"
#include "solver/transcendental.hpp"

namespace veltrane::py {

namespace {

std::vector<std::string>& solve_condition_texts() {
  thread_local std::vector<std::string> texts;
  return texts;
}

// What the worker hands back to the calling thread.
struct SolveRun {
  enum class Kind : std::uint8_t { Values, Floats, Empty, Basis, SolverFailure, HomotopyFailure };
  Kind kind = Kind::Empty;
  std::vector<std::vector<ExprId>> values;
  std::vector<std::vector<double>> floats;
  // Floats: per row, the values that have no float (they hold a parameter),
  // simplified, at their positions; empty when every value is a float.
  std::vector<std::vector<std::optional<ExprId>>> exact;
  std::vector<GbPoly> basis;
  std::vector<ExprId> ring_vars;
  std::optional<SolverError> solver_error;
  std::optional<std::string> undefined_record;
  std::optional<HomotopyError> homotopy_error;
  // The homotopy road: its paths, those it gave up, and whether the
  // solution set was not shown to be finite.
  std::uint64_t paths = 0;
  std::uint64_t paths_given_up = 0;
  bool finiteness_unproven = false;
  std::uint64_t out_of_range = 0;
  // Set on the general Groebner road: the new side-condition texts.
  std::optional<std::vector<std::string>> conditions;
};

SolveRun solve_homotopy_run(const std::vector<ExprId>& equations, const std::vector<ExprId>& vars, ExprPool& pool,
                            SolveRun run) {
  Result<HomotopyPoints, HomotopyError> r = solve_via_homotopy(equations, vars, pool);
  if (!r.ok()) {
    run.kind = SolveRun::Kind::HomotopyFailure;
    run.homotopy_error = r.error();
    return run;
  }
  run.kind = SolveRun::Kind::Floats;
  run.paths = r->paths;
  run.paths_given_up = r->paths_given_up;
  run.finiteness_unproven = r->finiteness_unproven;
  run.out_of_range = r->out_of_range;
  run.floats = std::move(r->points);
  return run;
}

// The solutions as floats. Only real solutions are answered, as on the
// homotopy road: a tuple with a value whose ball is certainly off the real
// line is dropped. Each float is read from the value's ball at the precision
// that fixes it (root_float_value), not from a double evaluation of the root
// formula, which cancels (the root 10⁻¹² of x² − 10¹²x + 1 would read 0). A
// value without a ball is evaluated in doubles; a value without a float (it
// holds a parameter, or lies beyond the double range) stays an expression,
// simplified; no value is ever NaN.
SolveRun solve_floats_run(const std::vector<std::vector<ExprId>>& tuples, ExprPool& pool, SolveRun run) {
  run.kind = SolveRun::Kind::Floats;
  const F64Bindings none;
  std::vector<std::vector<std::optional<ExprId>>> exact;
  std::vector<ExprId> unevaluated;
  // The tuples kept that hold a value without a float, whole.
  std::vector<std::size_t> symbolic_rows;
  std::vector<ExprId> symbolic_tuples;
  for (const std::vector<ExprId>& t : tuples) {
    std::vector<double> row;
    std::vector<std::optional<ExprId>> symbolic(t.size());
    bool real = true;
    for (std::size_t j = 0; j < t.size() && real; ++j) {
      std::optional<double> v;
      if (const std::optional<RootFloat> f = root_float_value(t[j], pool)) {
        real = f->real;
        v = f->value;
      } else {
        v = eval_f64(t[j], none, pool);
      }
      if (v && std::isfinite(*v)) {
        row.push_back(*v);
        continue;
      }
      row.push_back(0.0);
      symbolic[j] = t[j];
    }
    if (!real) continue;
    bool any_symbolic = false;
    for (const std::optional<ExprId>& v : symbolic) {
      if (v) unevaluated.push_back(*v);
      any_symbolic = any_symbolic || v.has_value();
    }
    if (any_symbolic) {
      symbolic_rows.push_back(run.floats.size());
      symbolic_tuples.insert(symbolic_tuples.end(), t.begin(), t.end());
    }
    run.floats.push_back(std::move(row));
    exact.push_back(std::move(symbolic));
  }
  if (unevaluated.empty()) return run;
  const std::vector<DerivationLog> logs = simplify_batch(unevaluated, pool);
  std::size_t k = 0;
  for (std::vector<std::optional<ExprId>>& row : exact) {
    for (std::optional<ExprId>& v : row) {
      if (v) v = logs[k++].value;
    }
  }
  // A tuple with a parameter is not told apart by balls: as on the exact
  // road, one equal to an earlier tuple after simplification (the double
  // root x = a of x² − 2ax + a²) is dropped. Floats alone never merge two
  // tuples, since close roots share their doubles.
  const std::vector<DerivationLog> whole = simplify_batch(symbolic_tuples, pool);
  const std::size_t width = tuples.empty() ? 0 : tuples[0].size();
  std::vector<bool> dropped(run.floats.size(), false);
  for (std::size_t i = 0; i < symbolic_rows.size(); ++i) {
    for (std::size_t e = 0; e < i && !dropped[symbolic_rows[i]]; ++e) {
      if (dropped[symbolic_rows[e]]) continue;
      bool same = true;
      for (std::size_t j = 0; j < width && same; ++j) {
        same = whole[i * width + j].value == whole[e * width + j].value;
      }
      dropped[symbolic_rows[i]] = same;
    }
  }
  std::vector<std::vector<double>> floats;
  std::vector<std::vector<std::optional<ExprId>>> kept;
  for (std::size_t i = 0; i < run.floats.size(); ++i) {
    if (dropped[i]) continue;
    floats.push_back(std::move(run.floats[i]));
    kept.push_back(std::move(exact[i]));
  }
  run.floats = std::move(floats);
  run.exact = std::move(kept);
  return run;
}

// The solutions as the caller receives them: simplified together (a tuple
// equal to an earlier one after simplification is dropped), or floats.
SolveRun solve_values_run(std::vector<std::vector<ExprId>> tuples, bool numeric, ExprPool& pool, SolveRun run) {
  if (tuples.empty()) {
    run.kind = SolveRun::Kind::Empty;
    return run;
  }
  if (numeric) return solve_floats_run(tuples, pool, std::move(run));
  std::vector<ExprId> flat;
  for (const std::vector<ExprId>& t : tuples) flat.insert(flat.end(), t.begin(), t.end());
  const std::vector<DerivationLog> logs = simplify_batch(flat, pool);
  std::size_t k = 0;
  run.kind = SolveRun::Kind::Values;
  for (const std::vector<ExprId>& t : tuples) {
    std::vector<ExprId> row;
    row.reserve(t.size());
    for (std::size_t j = 0; j < t.size(); ++j) row.push_back(logs[k++].value);
    bool seen = false;
    for (const std::vector<ExprId>& earlier : run.values) seen = seen || earlier == row;
    if (!seen) run.values.push_back(std::move(row));
  }
  return run;
}

SolveRun solve_groebner_run(const std::vector<ExprId>& equations, const std::vector<ExprId>& vars, bool numeric,
                            ExprPool& pool) {
  SolveRun run;
  if (equations.size() == 1 && vars.size() == 1) {
    if (std::optional<std::vector<ExprId>> roots = solve_transcendental(equations[0], vars[0], pool)) {
      std::vector<std::vector<ExprId>> tuples;
      for (ExprId r : *roots) tuples.push_back({r});
      return solve_values_run(std::move(tuples), numeric, pool, std::move(run));
    }
  }
  Result<SolveOutcome, SolverError> r = solve(equations, vars, pool);
  std::vector<std::string> texts;
  for (const SideCondition& c : solve_tls_take_ids()) texts.push_back(c.fmt(pool));
  run.conditions = std::move(texts);
  std::optional<std::string> record = solve_tls_take_record();
  if (!r.ok()) {
    if (numeric && r.error().kind == SolverError::Kind::DegreeTooHigh) {
      return solve_homotopy_run(equations, vars, pool, std::move(run));
    }
    run.kind = SolveRun::Kind::SolverFailure;
    run.solver_error = r.error();
    if (r.error().kind == SolverError::Kind::NotPolynomial) run.undefined_record = std::move(record);
    return run;
  }
  SolveOutcome& out = r.value();
  switch (out.kind) {
    case SolveOutcome::Kind::Solutions:
      return solve_values_run(std::move(out.solutions), numeric, pool, std::move(run));
    case SolveOutcome::Kind::NoSolutions: run.kind = SolveRun::Kind::Empty; return run;
    case SolveOutcome::Kind::Basis: break;
  }
  run.kind = SolveRun::Kind::Basis;
  run.basis = std::move(out.basis);
  run.ring_vars = vars;
  for (ExprId p : solve_collect_parameters(equations, vars, pool)) run.ring_vars.push_back(p);
  return run;
}

// A homotopy failure: its wrapped solver failure as SolverError with the
// solver's code, every other kind as HomotopyError.
PyObject* solution_dicts(PyObject* pool_object, const std::vector<ExprId>& vars, const SolveRun& run) {
  const bool floats = run.kind == SolveRun::Kind::Floats;
  const std::size_t count = floats ? run.floats.size() : run.values.size();
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(count))));
  for (std::size_t i = 0; i < count; ++i) {
    Ref dict = Ref::steal(check(PyDict_New()));
    for (std::size_t j = 0; j < vars.size(); ++j) {
      Ref key = Ref::steal(new_expr_object(pool_object, vars[j]));
      const bool exact = floats && !run.exact.empty() && run.exact[i][j].has_value();
      Ref value = Ref::steal(exact    ? new_expr_object(pool_object, *run.exact[i][j])
                             : floats ? check(PyFloat_FromDouble(run.floats[i][j]))
                                      : new_expr_object(pool_object, run.values[i][j]));
      check_status(PyDict_SetItem(dict.get(), key.get(), value.get()));
    }
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), dict.release());  // steals
  }
  return list.release();
}

}  // namespace

PyObject* py_solve(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("equations"), Param::required("vars"), Param::keyword_only("numeric"),
                               Param::keyword_only("method")};
  auto [equations_arg, vars_arg, numeric_arg, method_arg] = match_arguments("solve", kParams, args, kwargs);
  const std::vector<Ref> equations = expr_items_argument("equations", equations_arg);
  const std::vector<Ref> vars = expr_items_argument("vars", vars_arg);
  const bool numeric = numeric_arg != nullptr && convert_argument("numeric", [&] { return bool_from_py(numeric_arg); });
  const std::string method = method_arg == nullptr
                                 ? std::string("groebner")
                                 : convert_argument("method", [&] { return text_from_py(method_arg); });
  if (equations.empty() || vars.empty()) {
    PyErr_SetString(PyExc_ValueError, "solve requires at least one equation and one variable");
    throw PythonError{};
  }
  PyObject* pool_object = expr_pool_object(equations.front().get());
  const std::vector<ExprId> equation_ids = expr_item_ids(pool_object, equations);
  const std::vector<ExprId> var_ids = expr_item_ids(pool_object, vars);
  require_distinct_symbols(pool_object, "vars", var_ids);
  std::optional<SolveRun> run;
  {
    SharedPoolBorrow borrow(pool_object);
    ExprPool& pool = borrow.pool();
    std::vector<ExprId> all = equation_ids;
    all.insert(all.end(), var_ids.begin(), var_ids.end());
    if (std::optional<DepthLimitError> e = check_depth_all(pool, all)) throw_exception(depth_error_to_pyerr(*e));
    solve_condition_texts().clear();
    const bool homotopy = method == "homotopy";
    if (!homotopy && method != "groebner") {
      PyErr_SetString(PyExc_ValueError,
                      ("unknown solve method: " + method + " (expected 'groebner' or 'homotopy')").c_str());
      throw PythonError{};
    }
    run.emplace(run_with_signal_polling([&] {
      (void)solve_tls_take_ids();
      if (homotopy) return solve_homotopy_run(equation_ids, var_ids, pool, SolveRun{});
      return solve_groebner_run(equation_ids, var_ids, numeric, pool);
    }));
  }
  if (run->conditions) solve_condition_texts() = *run->conditions;
  switch (run->kind) {
    case SolveRun::Kind::SolverFailure:
      if (run->undefined_record) {
        throw_exception(engine_error_to_pyerr_as(ExcId::SolverError, UndefinedEquationRecord{*run->undefined_record}));
      }
      throw_exception(solve_error_to_pyerr_as(ExcId::SolverError, *run->solver_error));
    case SolveRun::Kind::HomotopyFailure: throw_exception(homotopy_error_to_pyerr(*run->homotopy_error));
    case SolveRun::Kind::Empty: return check(PyList_New(0));
    case SolveRun::Kind::Floats:
      warn_homotopy_incomplete(run->paths_given_up, run->paths, run->finiteness_unproven, run->out_of_range);
      break;
    case SolveRun::Kind::Basis: {
      GroebnerBasisValue value;
      value.basis = GroebnerBasis{std::move(run->basis), kLex};
      value.n_vars = run->ring_vars.size();
      value.var_ids = std::move(run->ring_vars);
      value.pool = Ref::borrow(pool_object);
      return new_groebner_basis_object(std::move(value));
    }
    case SolveRun::Kind::Values: break;
  }
  return solution_dicts(pool_object, var_ids, *run);
}

PyObject* py_solve_side_conditions(PyObject* /*module*/) { return texts_to_pylist(solve_condition_texts()); }

}  // namespace veltrane::py
