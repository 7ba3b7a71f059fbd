/*
 * Gives the module's registration table and the defining files one shared set of signatures for
 * the functions that Python calls. In the definitions of this layer, a wrapper matches the raw
 * arguments to parameters, converts them to expression handles or ids, does its work and returns a
 * new Python object whose reference passes to the caller. Failure travels as a C++ exception,
 * often PythonError with the Python error already set, so a layer that catches it has to stand
 * between these functions and the interpreter, whose C frames cannot carry a C++ exception.
 */
#pragma once
// The wrappers of the built module functions, one file per family in this
// directory; each is named in its row of module/function_table.cpp.

#include <Python.h>

namespace veltrane {
// A forward declaration is enough to declare a function that returns this class by value. Code
// that calls or defines that function needs the complete class, so it must include the class's own
// header as well.
class DirichletChi;
}  // namespace veltrane

namespace veltrane::py {

// build_info.cpp
PyObject* version_fn(PyObject* module);
// With the module as its sole parameter, this shape has no place for arguments. It also differs
// from the C API's PyCFunction, which takes two parameters, so such a function cannot stand in a
// PyMethodDef row by its own type and needs an adapter.
PyObject* build_features_fn(PyObject* module);

// derived_result.cpp
PyObject* py_derived_result_context_simplify(PyObject* module, PyObject* args, PyObject* kwargs);

// simplify.cpp
PyObject* py_simplify(PyObject* module, PyObject* args, PyObject* kwargs);
// The common signature does not show which arguments a function accepts. In function_nodes.cpp,
// ideal.cpp and integrate.cpp that is written in a Param array beside the definition, whose order
// and names match_arguments follows. For radical, `vars` is optional there: left out it arrives as
// a null pointer, and the wrapper treats an explicit None the same way.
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
// For a call without keywords the C API passes a null kwargs, while args is a tuple even when it
// is empty. A wrapper that reads kwargs itself, instead of handing both to match_arguments, has to
// allow for the null.
PyObject* py_match_pattern(PyObject* module, PyObject* args, PyObject* kwargs);

// number_theory.cpp
// The character of the conductor's text, made on the signal-polling worker
// under the caller's budget (its square-free test factors the conductor);
// a refusal is raised.
DirichletChi dirichlet_chi_on_worker(const std::string& conductor);
// From here the group returns to the shape Python can call. The function above takes a C++ string
// and returns a C++ value, so it serves other C++ code and cannot be a table entry itself.
PyObject* py_nt_isprime(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_nt_factorint(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_nt_nextprime(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_nt_totient(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_nt_jacobi(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_nt_nthroot_mod(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_nt_discrete_log(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_lat_lll_reduce_rows(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_guess_relation(PyObject* module, PyObject* args, PyObject* kwargs);

// resultant_roots.cpp
PyObject* py_resultant(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_subresultant_prs(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_real_roots(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_refine_root(PyObject* module, PyObject* args, PyObject* kwargs);

// validated_bounds.cpp
PyObject* py_bounds_supported(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_bound_on_box(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_verified_integral(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_verified_no_roots(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_verified_sign(PyObject* module, PyObject* args, PyObject* kwargs);

// modular.cpp
PyObject* py_modular_reduce(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_modular_lift_crt(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_modular_rational_reconstruction(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_modular_mignotte_bound(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_modular_select_lucky_prime(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_factor_univariate_mod_p(PyObject* module, PyObject* args, PyObject* kwargs);

// diophantine.cpp
PyObject* py_diophantine(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_solve(PyObject* module, PyObject* args, PyObject* kwargs);
// No argument can name a particular solve, so the answer cannot depend on anything the caller
// passes. A caller who wants the conditions of one equation has to rely on the order of the calls.
PyObject* py_solve_side_conditions(PyObject* module);

// binomial_mod.cpp
PyObject* py_binomial_mod(PyObject* module, PyObject* args, PyObject* kwargs);

// routh_hurwitz.cpp
PyObject* py_routh_hurwitz(PyObject* module, PyObject* args, PyObject* kwargs);

// expr_to_gbpoly.cpp
PyObject* py_expr_to_gbpoly(PyObject* module, PyObject* args, PyObject* kwargs);

// sparse_interp.cpp
PyObject* py_sparse_interp_univariate(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_sparse_interp(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_gcd_sparse(PyObject* module, PyObject* args, PyObject* kwargs);

// logic.cpp
PyObject* py_and(PyObject* module, PyObject* args, PyObject* kwargs);
// `and`, `or` and `not` are operator tokens in C++ and keywords in Python, so neither side can use
// them as plain function names. Hence the prefix here, and the spellings And, Or and Not that the
// error text of py_piecewise gives to Python users.
PyObject* py_or(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_not(PyObject* module, PyObject* args, PyObject* kwargs);
// Quantified formulas have node kinds of their own, Forall and Exists, apart from Predicate. Code
// that asks whether an expression is a condition must test for all three, as py_piecewise does; a
// test for Predicate alone would turn a quantified condition away.
PyObject* py_forall(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_exists(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_satisfiable(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_to_smtlib(PyObject* module, PyObject* args, PyObject* kwargs);

// egraph.cpp
PyObject* py_simplify_egraph(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_simplify_egraph_with(PyObject* module, PyObject* args, PyObject* kwargs);

// evaluate.cpp
PyObject* py_evaluate(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_interval_eval(PyObject* module, PyObject* args, PyObject* kwargs);

// scopes.cpp
PyObject* py_push_budget(PyObject* module, PyObject* args, PyObject* kwargs);
// The push takes arguments but the pop takes none, so a caller cannot say which budget is meant.
// Pushes and pops have to be paired by the order of the calls, on error paths too.
PyObject* py_pop_budget(PyObject* module);
PyObject* py_is_budget_active(PyObject* module);
PyObject* py_budget_seed(PyObject* module);
PyObject* py_budget_bytes_used(PyObject* module);
PyObject* py_gmp_live_bytes(PyObject* module);
// Work on the signal-polling worker, such as that of py_radical, can be stopped by this request.
// That work runs without the interpreter lock, which is what lets another Python thread make this
// call while the engine is still busy.
PyObject* py_request_cancel(PyObject* module);
PyObject* py_clear_cancel(PyObject* module);
PyObject* py_is_cancelled(PyObject* module);
PyObject* py_push_assumptions(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_pop_assumptions(PyObject* module);
PyObject* py_note_context_push(PyObject* module);
PyObject* py_note_context_pop(PyObject* module);

// function_nodes.cpp: the one-argument constructors (parameter `expr`) as
// (Python name, node name); elliptic_k (parameter `m`) and the constructors
// of several arguments are declared one by one.
#define VELTRANE_UNARY_FUNCTION_NODES(X) \
  X(sin, "sin")                          \
  X(cos, "cos")                          \
  X(exp, "exp")                          \
  X(log, "log")                          \
  X(sqrt, "sqrt")                        \
  X(conjugate, "conjugate")              \
  X(re, "re")                            \
  X(im, "im")                            \
  X(arg, "arg")                          \
  X(tan, "tan")                          \
  X(sinh, "sinh")                        \
  X(cosh, "cosh")                        \
  X(tanh, "tanh")                        \
  X(asin, "asin")                        \
  X(acos, "acos")                        \
  X(atan, "atan")                        \
  X(asinh, "asinh")                      \
  X(acosh, "acosh")                      \
  X(atanh, "atanh")                      \
  X(erf, "erf")                          \
  X(erfc, "erfc")                        \
  X(exp_integral_ei, "Ei")               \
  X(log_integral, "li")                  \
  X(sin_integral, "Si")                  \
  X(cos_integral, "Ci")                  \
  X(sinh_integral, "Shi")                \
  X(cosh_integral, "Chi")                \
  X(abs, "abs")                          \
  X(sign, "sign")                        \
  X(floor, "floor")                      \
  X(ceil, "ceil")                        \
  X(round, "round")                      \
  X(gamma, "gamma")                      \
  X(lambert_w, "lambert_w")              \
  X(digamma, "digamma")                  \
  X(bessel_j0, "bessel_j0")              \
  X(bessel_j1, "bessel_j1")              \
  X(trigamma, "trigamma")                \
  X(fresnels, "fresnels")                \
  X(fresnelc, "fresnelc")                \
  X(dilog, "dilog")                      \
  X(heaviside, "heaviside")              \
  X(dirac_delta, "diracdelta")

// Each row pastes its first entry onto `py_`, so X(exp_integral_ei, "Ei") declares
// py_exp_integral_ei. The node name plays no part in a declaration but must stay a parameter,
// because the rows pass two values. The semicolon belongs to this macro since the rows have none.
#define VELTRANE_DECLARE_UNARY(py_name, node_name) \
  PyObject* py_##py_name(PyObject* module, PyObject* args, PyObject* kwargs);
// function_nodes.cpp expands the same list with a defining macro, so a new row yields both
// declaration and definition, while its row in the function table is still added by hand. The list
// macro therefore stays defined after this header. A repeated row would pass here, as a function
// may be declared twice, but would fail there as a second definition.
VELTRANE_UNARY_FUNCTION_NODES(VELTRANE_DECLARE_UNARY)
#undef VELTRANE_DECLARE_UNARY
PyObject* py_elliptic_k(PyObject* module, PyObject* args, PyObject* kwargs);
// Argument order is y, then x, and the node keeps it: atan2(y, x) becomes the node "atan2" with
// arguments {y, x}. The pool comes from y, and an x of another pool is refused.
PyObject* py_atan2(PyObject* module, PyObject* args, PyObject* kwargs);
// Nothing is compared, even for two constants: the wrapper passes a and b on in the order given
// and interns a "min" node. py_max takes the same path and differs in the name alone.
PyObject* py_min(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_max(PyObject* module, PyObject* args, PyObject* kwargs);
// One node name covers both forms, so code that reads an "EllipticE" node must look at its
// argument count. elliptic_e(m) gives {m} and elliptic_e(phi, m) gives {phi, m}: the first
// argument is the parameter in one form and the amplitude in the other. Keyword callers must write
// arg1 and arg2.
PyObject* py_elliptic_e(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_elliptic_f(PyObject* module, PyObject* args, PyObject* kwargs);
// The pool is that of n. phi and m are both resolved against it before the node is interned, so a
// foreign argument raises its error without an "EllipticPi" node being made.
PyObject* py_elliptic_pi(PyObject* module, PyObject* args, PyObject* kwargs);
// All branches are converted before `default`, so a malformed branch is reported ahead of a bad
// default. Then, branch by branch, the pool is checked before the kind of the condition, because
// an id can be looked up only in its own pool. Branch numbers in the error count from zero: if the
// second of two conditions is not a predicate, the text says branch 1.
PyObject* py_piecewise(PyObject* module, PyObject* args, PyObject* kwargs);

// diff.cpp
PyObject* py_diff(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_diff_forward(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_grad(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_jacobian(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_subs(PyObject* module, PyObject* args, PyObject* kwargs);

// eval_expr.cpp
PyObject* py_eval_expr(PyObject* module, PyObject* args, PyObject* kwargs);

// rational_expr.cpp
PyObject* py_apart(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_apart_side_conditions(PyObject* module);

// transforms.cpp
PyObject* py_laplace_transform(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_inverse_laplace_transform(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_fourier_transform(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_inverse_fourier_transform(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_z_transform(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_inverse_z_transform(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_transform_side_conditions(PyObject* module);
// Apart from its name this has nothing in common with the cancellation calls of scopes.cpp: those
// take the module alone, while this one takes arguments.
PyObject* py_cancel(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_together(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_poly_normal(PyObject* module, PyObject* args, PyObject* kwargs);

// plot.cpp
PyObject* py_plot_svg(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_plot_dot(PyObject* module, PyObject* args, PyObject* kwargs);

// series.cpp
PyObject* py_series(PyObject* module, PyObject* args, PyObject* kwargs);
// puiseux.cpp
PyObject* py_puiseux_series(PyObject* module, PyObject* args, PyObject* kwargs);
// integrate.cpp
PyObject* py_integrate(PyObject* module, PyObject* args, PyObject* kwargs);

// integrate_parallel_risch.cpp
PyObject* py_integrate_parallel_risch(PyObject* module, PyObject* args, PyObject* kwargs);
// The definition is in integrate.cpp beside py_integrate, with which it shares the conversion of
// `expr` and `var` and the check that `var` is a symbol.
PyObject* py_residue(PyObject* module, PyObject* args, PyObject* kwargs);
// integrate_definite.cpp
PyObject* py_integrate_definite(PyObject* module, PyObject* args, PyObject* kwargs);
// euler_maclaurin.cpp
PyObject* py_euler_maclaurin(PyObject* module, PyObject* args, PyObject* kwargs);

// recurrences.cpp
PyObject* py_rsolve(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_solve_linear_recurrence_homogeneous(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_asymptotics_from_recurrence(PyObject* module, PyObject* args, PyObject* kwargs);

// limit.cpp
PyObject* py_limit(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_sum_indefinite(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_sum_definite(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_product_indefinite(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_product_definite(PyObject* module, PyObject* args, PyObject* kwargs);
// cyclotomic.cpp
PyObject* py_cyclotomic_polynomial(PyObject* module, PyObject* args, PyObject* kwargs);
// multilimit.cpp
PyObject* py_multilimit(PyObject* module, PyObject* args, PyObject* kwargs);
// asymptotic.cpp
PyObject* py_asymptotic_expand(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_coefficient_asymptotics(PyObject* module, PyObject* args, PyObject* kwargs);

// compile.cpp
PyObject* py_compile_expr(PyObject* module, PyObject* args, PyObject* kwargs);
// Takes no expression, so the answer cannot depend on one: it says nothing about whether a given
// expression can be compiled.
PyObject* py_jit_is_available(PyObject* module);

// export.cpp
PyObject* py_horner(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_emit_c(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_emit_c_expr(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_emit_c_vec(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_to_stablehlo(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_to_lean(PyObject* module, PyObject* args, PyObject* kwargs);

// dsolve.cpp
PyObject* py_dsolve(PyObject* module, PyObject* args, PyObject* kwargs);

// ode_closed_forms.cpp
PyObject* py_dsolve_system(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_series_solve(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_sensitivity_system(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_adjoint_system(PyObject* module, PyObject* args, PyObject* kwargs);

// ode.cpp
PyObject* py_lower_to_first_order(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_ode_integrate_rk4(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_ode_integrate_rk45(PyObject* module, PyObject* args, PyObject* kwargs);

// dae.cpp
PyObject* py_pantelides(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_dae_index_reduce(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_rosenfeld_groebner(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_resistor(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_capacitor(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_voltage_source(PyObject* module, PyObject* args, PyObject* kwargs);

// real_algebra.cpp
PyObject* py_cad_project(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_cad_lift(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_decide(PyObject* module, PyObject* args, PyObject* kwargs);

// sos.cpp
PyObject* py_sos_decompose(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_prove_nonneg(PyObject* module, PyObject* args, PyObject* kwargs);

// triangularize.cpp
PyObject* py_triangularize(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_solve_numerical(PyObject* module, PyObject* args, PyObject* kwargs);

// ideal.cpp
PyObject* py_radical(PyObject* module, PyObject* args, PyObject* kwargs);
// Unlike py_radical, which can collect the free symbols itself, this requires `vars`. It returns a
// Python list of component objects, each with its own copy of the variable ids and its own
// reference to the pool, so a component stays usable after the list is gone.
PyObject* py_primary_decomposition(PyObject* module, PyObject* args, PyObject* kwargs);

// telescoping.cpp
PyObject* py_telescope2d(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_telescope_md(PyObject* module, PyObject* args, PyObject* kwargs);
// zeilberger.cpp
PyObject* py_zeilberger(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_verify_wz_pair(PyObject* module, PyObject* args, PyObject* kwargs);
// q_zeilberger.cpp
PyObject* py_q_zeilberger(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace veltrane::py
