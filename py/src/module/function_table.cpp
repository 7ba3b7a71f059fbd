// The module function table: the 201 functions in registration order.
//
// Each entry names the function, its calling convention, its entry routine
// and its docstring (docstrings.cpp).
//
// A function's wrapper lives in its own file under py/src/functions/ (for
// example functions/diff.cpp), with the shape
//   PyObject* py_diff(PyObject* module, PyObject* args, PyObject* kwargs);
// (or PyObject* f(PyObject* module) for a function without arguments), is
// declared in functions/functions.hpp and named by its row here:
//   VELTRANE_VARARGS(diff, py_diff)
// The entry routine runs the wrapper under the call guard (binding/guard.hpp),
// so a wrapper may throw Panic, std::bad_alloc or PythonError. Arguments are
// matched with binding/args.hpp; engine errors are mapped with errors/.
// The order of the rows is the order of registration and of __all__.

#include "module/function_table.hpp"

#include "binding/guard.hpp"
#include "functions/functions.hpp"
#include "module/docstrings.hpp"

namespace veltrane::py {

namespace {

// Builds a row for a function that takes arguments. The first macro argument supplies both the
// Python-visible name and the docstring symbol, so VELTRANE_VARARGS(And, py_and) yields "And",
// varargs_entry<py_and> and doc_And. The wrapper is a template argument, which gives each one its
// own entry routine with no lookup at call time. METH_KEYWORDS makes the interpreter pass a third
// parameter, the keyword dictionary, which is null when no keywords are given; as_cfunction fits
// that signature to the two-parameter pointer type a method definition stores. CallKind and the
// flags describe the same convention and must change together.
#define VELTRANE_VARARGS(name, wrapper)                                                                            \
  {                                                                                                                \
    CallKind::VarArgs, { #name, as_cfunction(&varargs_entry <wrapper>), METH_VARARGS | METH_KEYWORDS, doc_##name } \
  }
// Builds a row for a function without arguments: VELTRANE_NOARGS(version, version_fn) yields
// "version", noargs_entry<version_fn> and doc_version. Under METH_NOARGS the interpreter itself
// raises TypeError when a caller passes anything, so the wrapper receives only the module. The
// entry routine already has the plain two-parameter signature, hence no as_cfunction here. A
// function that gains its first parameter, even an optional one, has to move to VELTRANE_VARARGS,
// and its wrapper must take args and kwargs as well.
#define VELTRANE_NOARGS(name, wrapper)                                             \
  {                                                                                \
    CallKind::NoArgs, { #name, &noargs_entry < wrapper>, METH_NOARGS, doc_##name } \
  }

// clang-format off
ModuleFunctionEntry kFunctionTable[FUNCTION_COUNT] = {
    VELTRANE_NOARGS(version, version_fn),  // 1
    VELTRANE_VARARGS(_derived_result_context_simplify, py_derived_result_context_simplify),  // 2
    VELTRANE_VARARGS(simplify, py_simplify),  // 3
    VELTRANE_VARARGS(simplify_egraph, py_simplify_egraph),  // 4
    VELTRANE_VARARGS(simplify_egraph_with, py_simplify_egraph_with),  // 5
    VELTRANE_VARARGS(simplify_with, py_simplify_with),  // 7
    VELTRANE_VARARGS(simplify_expanded, py_simplify_expanded),  // 8
    VELTRANE_VARARGS(simplify_trig, py_simplify_trig),  // 9
    VELTRANE_VARARGS(simplify_trig_normal_form, py_simplify_trig_normal_form),  // 10
    VELTRANE_VARARGS(simplify_log_exp, py_simplify_log_exp),  // 11
    VELTRANE_VARARGS(evaluate, py_evaluate),  // 12
    VELTRANE_VARARGS(diff, py_diff),  // 13
    VELTRANE_VARARGS(diff_forward, py_diff_forward),  // 14
    VELTRANE_VARARGS(integrate, py_integrate),  // 15
    VELTRANE_VARARGS(integrate_definite, py_integrate_definite),  // 16
    VELTRANE_VARARGS(integrate_parallel_risch, py_integrate_parallel_risch),  // 18
    VELTRANE_VARARGS(apart, py_apart),  // 19
    VELTRANE_VARARGS(residue, py_residue),  // 20
    VELTRANE_VARARGS(series, py_series),  // 21
    VELTRANE_VARARGS(limit, py_limit),  // 22
    VELTRANE_VARARGS(sum_indefinite, py_sum_indefinite),  // 23
    VELTRANE_VARARGS(sum_definite, py_sum_definite),  // 24
    VELTRANE_VARARGS(product_indefinite, py_product_indefinite),  // 25
    VELTRANE_VARARGS(product_definite, py_product_definite),  // 26
    VELTRANE_VARARGS(solve_linear_recurrence_homogeneous, py_solve_linear_recurrence_homogeneous),  // 27
    VELTRANE_VARARGS(rsolve, py_rsolve),  // 28
    VELTRANE_VARARGS(verify_wz_pair, py_verify_wz_pair),  // 29
    VELTRANE_VARARGS(euler_maclaurin, py_euler_maclaurin),  // 32
    VELTRANE_VARARGS(coefficient_asymptotics, py_coefficient_asymptotics),  // 33
    VELTRANE_VARARGS(zeilberger, py_zeilberger),  // 35
    VELTRANE_VARARGS(q_zeilberger, py_q_zeilberger),  // 38
    VELTRANE_VARARGS(cyclotomic_polynomial, py_cyclotomic_polynomial),  // 39
    VELTRANE_VARARGS(telescope2d, py_telescope2d),  // 41
    VELTRANE_VARARGS(telescope_md, py_telescope_md),  // 43
    VELTRANE_VARARGS(binomial_mod, py_binomial_mod),  // 46
    VELTRANE_VARARGS(asymptotics_from_recurrence, py_asymptotics_from_recurrence),  // 48
    VELTRANE_VARARGS(match_pattern, py_match_pattern),  // 49
    VELTRANE_VARARGS(make_rule, py_make_rule),  // 50
    VELTRANE_VARARGS(subs, py_subs),  // 51
    VELTRANE_VARARGS(sin, py_sin),  // 52
    VELTRANE_VARARGS(cos, py_cos),  // 53
    VELTRANE_VARARGS(exp, py_exp),  // 54
    VELTRANE_VARARGS(log, py_log),  // 55
    VELTRANE_VARARGS(sqrt, py_sqrt),  // 56
    VELTRANE_VARARGS(conjugate, py_conjugate),  // 57
    VELTRANE_VARARGS(re, py_re),  // 58
    VELTRANE_VARARGS(im, py_im),  // 59
    VELTRANE_VARARGS(arg, py_arg),  // 60
    VELTRANE_VARARGS(tan, py_tan),  // 61
    VELTRANE_VARARGS(sinh, py_sinh),  // 62
    VELTRANE_VARARGS(cosh, py_cosh),  // 63
    VELTRANE_VARARGS(tanh, py_tanh),  // 64
    VELTRANE_VARARGS(asin, py_asin),  // 65
    VELTRANE_VARARGS(acos, py_acos),  // 66
    VELTRANE_VARARGS(atan, py_atan),  // 67
    VELTRANE_VARARGS(asinh, py_asinh),  // 68
    VELTRANE_VARARGS(acosh, py_acosh),  // 69
    VELTRANE_VARARGS(atanh, py_atanh),  // 70
    VELTRANE_VARARGS(erf, py_erf),  // 71
    VELTRANE_VARARGS(erfc, py_erfc),  // 72
    VELTRANE_VARARGS(exp_integral_ei, py_exp_integral_ei),  // 73
    VELTRANE_VARARGS(log_integral, py_log_integral),  // 74
    VELTRANE_VARARGS(sin_integral, py_sin_integral),  // 75
    VELTRANE_VARARGS(cos_integral, py_cos_integral),  // 76
    VELTRANE_VARARGS(sinh_integral, py_sinh_integral),  // 77
    VELTRANE_VARARGS(cosh_integral, py_cosh_integral),  // 78
    VELTRANE_VARARGS(abs, py_abs),  // 79
    VELTRANE_VARARGS(sign, py_sign),  // 80
    VELTRANE_VARARGS(floor, py_floor),  // 81
    VELTRANE_VARARGS(ceil, py_ceil),  // 82
    VELTRANE_VARARGS(round, py_round),  // 83
    VELTRANE_VARARGS(gamma, py_gamma),  // 84
    VELTRANE_VARARGS(lambert_w, py_lambert_w),  // 85
    VELTRANE_VARARGS(digamma, py_digamma),  // 86
    VELTRANE_VARARGS(bessel_j0, py_bessel_j0),  // 87
    VELTRANE_VARARGS(bessel_j1, py_bessel_j1),  // 88
    VELTRANE_VARARGS(trigamma, py_trigamma),  // 89
    VELTRANE_VARARGS(fresnels, py_fresnels),  // 90
    VELTRANE_VARARGS(fresnelc, py_fresnelc),  // 91
    VELTRANE_VARARGS(dilog, py_dilog),  // 92
    VELTRANE_VARARGS(heaviside, py_heaviside),  // 93
    VELTRANE_VARARGS(dirac_delta, py_dirac_delta),  // 94
    VELTRANE_VARARGS(dsolve, py_dsolve),  // 95
    VELTRANE_VARARGS(dsolve_system, py_dsolve_system),  // 96
    VELTRANE_VARARGS(laplace_transform, py_laplace_transform),  // 97
    VELTRANE_VARARGS(inverse_laplace_transform, py_inverse_laplace_transform),  // 98
    VELTRANE_VARARGS(fourier_transform, py_fourier_transform),  // 99
    VELTRANE_VARARGS(inverse_fourier_transform, py_inverse_fourier_transform),  // 100
    VELTRANE_VARARGS(z_transform, py_z_transform),  // 101
    VELTRANE_VARARGS(inverse_z_transform, py_inverse_z_transform),  // 102
    VELTRANE_NOARGS(transform_side_conditions, py_transform_side_conditions),  // 103
    VELTRANE_NOARGS(apart_side_conditions, py_apart_side_conditions),  // 104
    VELTRANE_VARARGS(multilimit, py_multilimit),  // 105
    VELTRANE_VARARGS(asymptotic_expand, py_asymptotic_expand),  // 106
    VELTRANE_VARARGS(puiseux_series, py_puiseux_series),  // 107
    VELTRANE_VARARGS(series_solve, py_series_solve),  // 108
    VELTRANE_VARARGS(atan2, py_atan2),  // 110
    VELTRANE_VARARGS(min, py_min),  // 111
    VELTRANE_VARARGS(max, py_max),  // 112
    VELTRANE_VARARGS(elliptic_k, py_elliptic_k),  // 113
    VELTRANE_VARARGS(elliptic_e, py_elliptic_e),  // 114
    VELTRANE_VARARGS(elliptic_f, py_elliptic_f),  // 115
    VELTRANE_VARARGS(elliptic_pi, py_elliptic_pi),  // 116
    VELTRANE_VARARGS(grad, py_grad),  // 131
    VELTRANE_VARARGS(jacobian, py_jacobian),  // 132
    VELTRANE_VARARGS(lower_to_first_order, py_lower_to_first_order),  // 135
    VELTRANE_VARARGS(ode_integrate_rk4, py_ode_integrate_rk4),  // 137
    VELTRANE_VARARGS(ode_integrate_rk45, py_ode_integrate_rk45),  // 138
    VELTRANE_VARARGS(pantelides, py_pantelides),  // 140
    VELTRANE_VARARGS(resistor, py_resistor),  // 144
    VELTRANE_VARARGS(capacitor, py_capacitor),  // 145
    VELTRANE_VARARGS(voltage_source, py_voltage_source),  // 146
    VELTRANE_VARARGS(sensitivity_system, py_sensitivity_system),  // 148
    VELTRANE_VARARGS(adjoint_system, py_adjoint_system),  // 149
    VELTRANE_VARARGS(compile_expr, py_compile_expr),  // 152
    VELTRANE_VARARGS(eval_expr, py_eval_expr),  // 153
    VELTRANE_NOARGS(jit_is_available, py_jit_is_available),  // 154
    VELTRANE_NOARGS(_build_features, build_features_fn),  // 155
    VELTRANE_VARARGS(interval_eval, py_interval_eval),  // 159
    VELTRANE_VARARGS(simplify_par, py_simplify_par),  // 160
    VELTRANE_VARARGS(simplify_redex, py_simplify_redex),  // 161
    VELTRANE_VARARGS(simplify_auto, py_simplify_auto),  // 162
    VELTRANE_VARARGS(simplify_strategy, py_simplify_strategy),  // 163
    VELTRANE_VARARGS(horner, py_horner),  // 164
    VELTRANE_VARARGS(emit_c, py_emit_c),  // 165
    VELTRANE_VARARGS(emit_c_expr, py_emit_c_expr),  // 166
    VELTRANE_VARARGS(emit_c_vec, py_emit_c_vec),  // 167
    VELTRANE_VARARGS(collect_like_terms, py_collect_like_terms),  // 168
    VELTRANE_VARARGS(simplify_pauli, py_simplify_pauli),  // 169
    VELTRANE_VARARGS(simplify_clifford_orthogonal, py_simplify_clifford_orthogonal),  // 170
    VELTRANE_VARARGS(poly_normal, py_poly_normal),  // 171
    VELTRANE_VARARGS(cancel, py_cancel),  // 172
    VELTRANE_VARARGS(together, py_together),  // 173
    VELTRANE_VARARGS(piecewise, py_piecewise),  // 175
    VELTRANE_VARARGS(satisfiable, py_satisfiable),  // 176
    VELTRANE_VARARGS(And, py_and),  // 177
    VELTRANE_VARARGS(Or, py_or),  // 178
    VELTRANE_VARARGS(Not, py_not),  // 179
    VELTRANE_VARARGS(Forall, py_forall),  // 180
    VELTRANE_VARARGS(Exists, py_exists),  // 181
    VELTRANE_VARARGS(decide, py_decide),  // 182
    VELTRANE_VARARGS(cad_project, py_cad_project),  // 183
    VELTRANE_VARARGS(bounds_supported, py_bounds_supported),  // 186
    VELTRANE_VARARGS(bound_on_box, py_bound_on_box),  // 187
    VELTRANE_VARARGS(verified_integral, py_verified_integral),  // 188
    VELTRANE_VARARGS(verified_no_roots, py_verified_no_roots),  // 189
    VELTRANE_VARARGS(verified_sign, py_verified_sign),  // 190
    VELTRANE_VARARGS(sos_decompose, py_sos_decompose),  // 192
    VELTRANE_VARARGS(prove_nonneg, py_prove_nonneg),  // 193
    VELTRANE_VARARGS(cad_lift, py_cad_lift),  // 194
    VELTRANE_VARARGS(routh_hurwitz, py_routh_hurwitz),  // 195
    VELTRANE_VARARGS(to_lean, py_to_lean),  // 196
    VELTRANE_VARARGS(to_smtlib, py_to_smtlib),  // 197
    VELTRANE_VARARGS(to_stablehlo, py_to_stablehlo),  // 198
    VELTRANE_VARARGS(solve_numerical, py_solve_numerical),  // 210
    VELTRANE_VARARGS(diophantine, py_diophantine),  // 211
    VELTRANE_VARARGS(solve, py_solve),  // 212
    VELTRANE_NOARGS(solve_side_conditions, py_solve_side_conditions),  // 213
    VELTRANE_VARARGS(triangularize, py_triangularize),  // 214
    VELTRANE_VARARGS(primary_decomposition, py_primary_decomposition),  // 215
    VELTRANE_VARARGS(radical, py_radical),  // 216
    VELTRANE_VARARGS(rosenfeld_groebner, py_rosenfeld_groebner),  // 217
    VELTRANE_VARARGS(dae_index_reduce, py_dae_index_reduce),  // 218
    VELTRANE_VARARGS(expr_to_gbpoly, py_expr_to_gbpoly),  // 219
    VELTRANE_VARARGS(resultant, py_resultant),  // 220
    VELTRANE_VARARGS(subresultant_prs, py_subresultant_prs),  // 221
    VELTRANE_VARARGS(sparse_interp_univariate, py_sparse_interp_univariate),  // 222
    VELTRANE_VARARGS(sparse_interp, py_sparse_interp),  // 223
    VELTRANE_VARARGS(gcd_sparse, py_gcd_sparse),  // 224
    VELTRANE_VARARGS(real_roots, py_real_roots),  // 226
    VELTRANE_VARARGS(refine_root, py_refine_root),  // 227
    VELTRANE_VARARGS(factor_univariate_mod_p, py_factor_univariate_mod_p),  // 228
    VELTRANE_VARARGS(lat_lll_reduce_rows, py_lat_lll_reduce_rows),  // 229
    VELTRANE_VARARGS(guess_relation, py_guess_relation),  // 230
    VELTRANE_VARARGS(modular_reduce, py_modular_reduce),  // 232
    VELTRANE_VARARGS(modular_lift_crt, py_modular_lift_crt),  // 233
    VELTRANE_VARARGS(modular_rational_reconstruction, py_modular_rational_reconstruction),  // 234
    VELTRANE_VARARGS(modular_mignotte_bound, py_modular_mignotte_bound),  // 235
    VELTRANE_VARARGS(modular_select_lucky_prime, py_modular_select_lucky_prime),  // 236
    VELTRANE_VARARGS(nt_isprime, py_nt_isprime),  // 238
    VELTRANE_VARARGS(nt_factorint, py_nt_factorint),  // 239
    VELTRANE_VARARGS(nt_nextprime, py_nt_nextprime),  // 240
    VELTRANE_VARARGS(nt_totient, py_nt_totient),  // 241
    VELTRANE_VARARGS(nt_jacobi, py_nt_jacobi),  // 242
    VELTRANE_VARARGS(nt_nthroot_mod, py_nt_nthroot_mod),  // 243
    VELTRANE_VARARGS(nt_discrete_log, py_nt_discrete_log),  // 244
    VELTRANE_VARARGS(plot_svg, py_plot_svg),  // 245
    VELTRANE_VARARGS(plot_dot, py_plot_dot),  // 246
    VELTRANE_VARARGS(push_assumptions, py_push_assumptions),  // 288
    VELTRANE_NOARGS(pop_assumptions, py_pop_assumptions),  // 289
    VELTRANE_VARARGS(push_budget, py_push_budget),  // 290
    VELTRANE_NOARGS(_note_context_push, py_note_context_push),  // 291
    VELTRANE_NOARGS(_note_context_pop, py_note_context_pop),  // 292
    VELTRANE_NOARGS(pop_budget, py_pop_budget),  // 293
    VELTRANE_NOARGS(is_budget_active, py_is_budget_active),  // 294
    VELTRANE_NOARGS(budget_seed, py_budget_seed),  // 295
    VELTRANE_NOARGS(budget_bytes_used, py_budget_bytes_used),  // 296
    VELTRANE_NOARGS(gmp_live_bytes, py_gmp_live_bytes),  // 297
    VELTRANE_NOARGS(request_cancel, py_request_cancel),  // 298
    VELTRANE_NOARGS(clear_cancel, py_clear_cancel),  // 299
    VELTRANE_NOARGS(is_cancelled, py_is_cancelled),  // 300
};
// clang-format on

#undef VELTRANE_VARARGS
#undef VELTRANE_NOARGS

}  // namespace

// Hands out the table itself, not a copy, so a change made through the pointer is seen by every
// later caller. The list does not end with a null-name sentinel row, so a loop over it must be
// bounded by FUNCTION_COUNT. That constant has to change with the rows: a surplus row does not
// compile, while a missing one leaves an entry without a name at the end. The numbers after the
// rows skip values (5 is followed by 7) and are not array positions. Static storage matters
// because Python function objects keep a pointer to their method definition instead of copying it.
ModuleFunctionEntry* function_table() { return kFunctionTable; }

}  // namespace veltrane::py
