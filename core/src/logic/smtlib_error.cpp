// The error of the SMT-LIB 2 exporter: its display texts and remediations,
// one table per kind.

#include "logic/smtlib.hpp"

namespace veltrane {
namespace {

struct KindText {
  std::string_view prefix;
  std::string_view remediation;
};

// Indexed by SmtlibError::Kind.
constexpr KindText kKindTexts[] = {
    {"to_smtlib: unsupported expression: ",
     "the SMT-LIB fragment is polynomial (in)equalities over Int/Real symbols, boolean structure, quantifiers and "
     "Piecewise; rewrite the expression into that fragment, and use pool.rational(p, q) rather than a float literal"},
    {"to_smtlib: unsupported domain: ",
     "declare the symbol over Real, Integer, Positive, NonNegative or NonZero; complex-domain symbols have no "
     "SMT-LIB arithmetic sort"},
    {"to_smtlib: unsupported function: ",
     "only `abs` has an exact SMT-LIB rendering today; substitute or approximate transcendental heads before "
     "exporting, or keep the query in-tree (prove_nonneg / decide)"},
    {"to_smtlib: unsupported power: ",
     "use a non-negative integer exponent no larger than veltrane_core::logic::smtlib::MAX_POW_EXPANSION; SMT-LIB 2 "
     "has no portable `^`, so powers are expanded into products and the expansion is bounded"},
    {"to_smtlib: unusable logic: ",
     "pass logic=\"auto\" (the default) and let the emitter pick, or name a logic at least as strong as the formula "
     "needs"},
    {"to_smtlib: symbol conflict: ",
     "rename one of the symbols; SMT-LIB has one namespace, so two veltrane symbols that share a name but not a "
     "domain cannot both be declared"},
    {"to_smtlib: not a formula: ",
     "pass a predicate or quantified Expr; build one with pool.gt/le/\u2026 or veltrane.And/Or/Not"},
};

const KindText& kind_text(SmtlibError::Kind k) {
  auto i = static_cast<std::size_t>(k);
  if (i >= std::size(kKindTexts)) panic("SmtlibError: kind out of range");
  return kKindTexts[i];
}

}  // namespace

std::string SmtlibError::display() const {
  std::string out(kind_text(kind).prefix);
  out += message;
  return out;
}

std::optional<std::string_view> SmtlibError::remediation() const { return kind_text(kind).remediation; }

}  // namespace veltrane
