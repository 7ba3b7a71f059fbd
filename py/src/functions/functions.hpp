#pragma once
// The wrappers of the built module functions, one file per family in this
// directory; each is named in its row of module/function_table.cpp.

#include <Python.h>

namespace veltrane::py {

// build_info.cpp
PyObject* version_fn(PyObject* module);
PyObject* build_features_fn(PyObject* module);

// derived_result.cpp
PyObject* py_derived_result_context_simplify(PyObject* module, PyObject* args, PyObject* kwargs);

// simplify.cpp
PyObject* py_simplify(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_simplify_expanded(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_simplify_trig_normal_form(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_simplify_trig(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_collect_like_terms(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_simplify_pauli(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_simplify_clifford_orthogonal(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_simplify_with(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_simplify_log_exp(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_simplify_par(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_simplify_redex(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_simplify_auto(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_simplify_strategy(PyObject* module, PyObject* args, PyObject* kwargs);

// patterns.cpp
PyObject* py_make_rule(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_match_pattern(PyObject* module, PyObject* args, PyObject* kwargs);

// egraph.cpp
PyObject* py_simplify_egraph(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_simplify_egraph_with(PyObject* module, PyObject* args, PyObject* kwargs);

// evaluate.cpp
PyObject* py_evaluate(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_interval_eval(PyObject* module, PyObject* args, PyObject* kwargs);

// scopes.cpp
PyObject* py_push_budget(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_pop_budget(PyObject* module);
PyObject* py_is_budget_active(PyObject* module);
PyObject* py_budget_seed(PyObject* module);
PyObject* py_budget_bytes_used(PyObject* module);
PyObject* py_gmp_live_bytes(PyObject* module);
PyObject* py_request_cancel(PyObject* module);
PyObject* py_clear_cancel(PyObject* module);
PyObject* py_is_cancelled(PyObject* module);
PyObject* py_push_assumptions(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_pop_assumptions(PyObject* module);
PyObject* py_note_context_push(PyObject* module);
PyObject* py_note_context_pop(PyObject* module);

}  // namespace veltrane::py
