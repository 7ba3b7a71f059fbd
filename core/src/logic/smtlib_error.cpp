// The code table of the SMT-LIB 2 exporter's error: one code for every
// kind, a text prefix and a remediation per kind.

#include "base/error_table.hpp"
#include "logic/smtlib.hpp"

namespace veltrane {
namespace {

using SE = SmtlibError;

// Rows stand in the order of SmtlibError::Kind, from UnsupportedExpression = 0 to NotAFormula = 6,
// and kKinds fixes their number at 7. A new kind needs its enumerator, a larger kKinds and a row
// at the matching place; two swapped rows would still compile, since all have the same shape and
// code. The {} in a prefix stands for `message`, so callers pass the detail alone: a Complex
// symbol x gives "to_smtlib: unsupported domain: symbol "x" is Complex; ...".
constexpr ErrorTable<SE, SE::kKinds> kSmtlibErrorTable{{
    error_row<SE, &SE::message>(
        "to_smtlib: unsupported expression: {}", "E-SMT-002",
        "the SMT-LIB fragment is polynomial (in)equalities over Int/Real symbols, boolean structure, quantifiers and "
        "Piecewise; rewrite the expression into that fragment, and use pool.rational(p, q) rather than a float "
        "literal"),
    error_row<SE, &SE::message>("to_smtlib: unsupported domain: {}", "E-SMT-002",
                                "declare the symbol over Real, Integer, Positive, NonNegative or NonZero; "
                                "complex-domain symbols have no SMT-LIB arithmetic sort"),
    error_row<SE, &SE::message>("to_smtlib: unsupported function: {}", "E-SMT-002",
                                "only `abs` has an exact SMT-LIB rendering today; substitute or approximate "
                                "transcendental heads before exporting, or keep the query in-tree (prove_nonneg / "
                                "decide)"),
    error_row<SE, &SE::message>("to_smtlib: unsupported power: {}", "E-SMT-002",
                                "use a non-negative integer exponent no larger than "
                                "veltrane_core::logic::smtlib::MAX_POW_EXPANSION; SMT-LIB 2 has no portable `^`, so "
                                "powers are expanded into products and the expansion is bounded"),
    error_row<SE, &SE::message>("to_smtlib: unusable logic: {}", "E-SMT-002",
                                "pass logic=\"auto\" (the default) and let the emitter pick, or name a logic at least "
                                "as strong as the formula needs"),
    error_row<SE, &SE::message>("to_smtlib: symbol conflict: {}", "E-SMT-002",
                                "rename one of the symbols; SMT-LIB has one namespace, so two veltrane symbols that "
                                "share a name but not a domain cannot both be declared"),
    error_row<SE, &SE::message>("to_smtlib: not a formula: {}", "E-SMT-002",
                                "pass a predicate or quantified Expr; build one with pool.gt/le/\u2026 or "
                                "veltrane.And/Or/Not"),
}};

}  // namespace

// Ties the table to the display, code and remediation members that the header declares. It stands
// outside the unnamed namespace because members of SmtlibError must be defined in a namespace
// enclosing the class, and below the table because it names it.
VELTRANE_ERROR_FROM_TABLE(SmtlibError, kSmtlibErrorTable)

}  // namespace veltrane
