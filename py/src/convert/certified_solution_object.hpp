#pragma once
// The Python object of one real solution found by solve_numerical: the
// engine's record, the ids of the variables and the pool they belong to.
// Immutable once made, so usable from any thread.

#include <Python.h>

#include <cstdint>
#include <vector>

#include "binding/ref.hpp"
#include "kernel/pool.hpp"
#include "solver/homotopy_solve.hpp"

namespace veltrane::py {

struct CertifiedSolutionValue {
  CertifiedSolution solution;
  std::vector<ExprId> var_ids;
  Ref pool;
};

// A new CertifiedSolution object (throws PythonError when it cannot be made).
PyObject* new_certified_solution_object(CertifiedSolutionValue v);

// The RuntimeWarnings of a homotopy answer that may be incomplete:
// "homotopy continuation gave up <k> of <n> paths; the solution list may be
// incomplete" when k is not 0, and "homotopy continuation could not show
// that the system has finitely many solutions; the solution list may be
// incomplete" when the solution set was not shown to be finite, and
// "homotopy continuation found <k> real solutions with a coordinate beyond
// the double range, which a float cannot hold; the solution list is
// incomplete" when k is not 0. A warning turned into an error is raised
// (PythonError).
void warn_homotopy_incomplete(std::uint64_t given_up, std::uint64_t paths, bool finiteness_unproven,
                              std::uint64_t out_of_range);

// The residual as repr writes it: the shortest round-trip digits, in
// exponent form ("1e-15", "2.5e-7", "1e16") when the magnitude is at least
// 1e16 or below 1e-4 and not zero, otherwise plain with at least one digit
// after the point ("0.5", "3.0").
std::string certified_residual_text(double v);

}  // namespace veltrane::py
