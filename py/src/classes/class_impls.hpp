#pragma once
// The contents of the built classes, one `const ClassImpl k<Class>Impl` per
// class, each defined in its own file of this directory and referenced from
// the class's row of module/class_table.cpp. A class not listed here has its
// identity only.

#include "binding/class_type.hpp"

namespace veltrane::py {

extern const ClassImpl kDomainImpl;                   // domain.cpp
extern const ClassImpl kExprPoolImpl;                 // expr_pool.cpp
extern const ClassImpl kExprImpl;                     // expr.cpp
extern const ClassImpl kDerivedResultImpl;            // derived_result.cpp
extern const ClassImpl kAssumptionsImpl;              // assumptions.cpp
extern const ClassImpl kRewriteRuleImpl;              // rewrite_rule.cpp
extern const ClassImpl kArbBallImpl;                  // arb_ball.cpp
extern const ClassImpl kEvaluationResultImpl;         // evaluation_result.cpp
extern const ClassImpl kEgraphConfigImpl;             // egraph_config.cpp
extern const ClassImpl kMatrixImpl;                   // matrix.cpp
extern const ClassImpl kPrimitiveRegistryImpl;        // primitive_registry.cpp
extern const ClassImpl kDirichletChiImpl;             // dirichlet_chi.cpp
extern const ClassImpl kUniPolyImpl;                  // uni_poly.cpp
extern const ClassImpl kMultiPolyImpl;                // multi_poly.cpp
extern const ClassImpl kMultiPolyFpImpl;              // multi_poly_fp.cpp
extern const ClassImpl kRationalFunctionImpl;         // rational_function.cpp
extern const ClassImpl kUniPolyFactorizationImpl;     // factorizations.cpp
extern const ClassImpl kMultiPolyFactorizationImpl;   // factorizations.cpp
extern const ClassImpl kUniPolyFactorModPImpl;        // factorizations.cpp
extern const ClassImpl kCompiledFnImpl;               // compiled_fn.cpp
extern const ClassImpl kCompileCacheImpl;             // compile_cache.cpp
extern const ClassImpl kRootIntervalImpl;             // root_interval.cpp
extern const ClassImpl kSeriesImpl;                   // series.cpp
extern const ClassImpl kFpsImpl;                      // fps.cpp
extern const ClassImpl kEnclosureImpl;                // enclosure.cpp
extern const ClassImpl kBoundsSupportImpl;            // bounds_support.cpp
extern const ClassImpl kAsymptoticReportImpl;         // asymptotic_report.cpp
extern const ClassImpl kPuiseuxExpansionImpl;         // puiseux_expansion.cpp
extern const ClassImpl kZeilbergerCertificateImpl;    // zeilberger_certificate.cpp
extern const ClassImpl kOdeImpl;                      // ode.cpp
extern const ClassImpl kOdeTrajectoryImpl;            // ode_trajectory.cpp
extern const ClassImpl kSensitivitySystemImpl;        // sensitivity_system.cpp
extern const ClassImpl kEventImpl;                    // hybrid_ode.cpp
extern const ClassImpl kHybridOdeImpl;                // hybrid_ode.cpp
extern const ClassImpl kParallelRischResultImpl;      // parallel_risch_result.cpp
extern const ClassImpl kRecurrenceAsymptoticsImpl;    // recurrence_asymptotics.cpp
extern const ClassImpl kParametricGbPolyImpl;         // parametric_gb_poly.cpp
extern const ClassImpl kParametricGroebnerBasisImpl;  // parametric_groebner_basis.cpp
extern const ClassImpl kGbPolyImpl;                   // gb_poly.cpp
extern const ClassImpl kGroebnerBasisImpl;            // groebner_basis.cpp
extern const ClassImpl kDiophantineSolutionImpl;      // diophantine_solution.cpp
extern const ClassImpl kCertifiedSolutionImpl;        // certified_solution.cpp
extern const ClassImpl kRegularChainImpl;             // regular_chain.cpp
extern const ClassImpl kPrimaryComponentImpl;         // primary_component.cpp
extern const ClassImpl kPositivityCertificateImpl;    // positivity_certificate.cpp
extern const ClassImpl kModularRecurrenceImpl;        // modular_recurrence.cpp
extern const ClassImpl kModularEvaluationImpl;        // modular_recurrence.cpp

// DAEs and their reductions (dae.cpp), acausal models (acausal.cpp).
extern const ClassImpl kDaeImpl;
extern const ClassImpl kDaeIndexReductionImpl;
extern const ClassImpl kRosenfeldGroebnerResultImpl;
extern const ClassImpl kParametricRosenfeldGroebnerResultImpl;
extern const ClassImpl kPortImpl;
extern const ClassImpl kComponentImpl;
extern const ClassImpl kAcausalSystemImpl;

// telescoping_certificates.cpp
extern const ClassImpl kTelescoping2dCertificateImpl;
extern const ClassImpl kTelescopingMdCertificateImpl;

// q_zeilberger_certificate.cpp, q_root_of_unity_specialization.cpp
extern const ClassImpl kQZeilbergerCertificateImpl;
extern const ClassImpl kQRootOfUnitySpecializationImpl;

}  // namespace veltrane::py
