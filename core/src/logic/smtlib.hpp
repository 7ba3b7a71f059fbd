#pragma once
// SMT-LIB 2 export of predicate formulas.
//
// `to_smtlib` writes a complete script: a header comment, the logic, the
// declarations of the free symbols with their domain assertions, the formula
// as one assertion, and optionally (check-sat) and (get-model). Only what
// SMT-LIB 2 arithmetic states exactly is exported: Int and Real symbols,
// exact integer and rational constants, integer powers expanded into
// products, abs, piecewise values, relations, connectives and quantifiers.
// Everything else is refused with an `SmtlibError` naming the construct.
//
// Two layers: the text layer (smtlib_terms.cpp) turns formulas and terms
// into SMT-LIB text inside an `SmtlibContext` and records the features the
// logic depends on; the script writer (smtlib_script.cpp) collects the sorts
// first, decides where Int terms are coerced to Real, writes the formula,
// checks bound/free name clashes and chooses or checks the logic.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "logic/formula.hpp"

namespace veltrane {

struct SmtlibError {
  enum class Kind : std::uint8_t {
    UnsupportedExpression = 0,
    UnsupportedDomain = 1,
    UnsupportedFunction = 2,
    UnsupportedPower = 3,
    UnusableLogic = 4,
    SymbolConflict = 5,
    NotAFormula = 6,
  };
  static constexpr std::size_t kKinds = 7;
  Kind kind;
  std::string message;  // the detail after the kind's prefix

  static SmtlibError unsupported_expression(std::string m) { return {Kind::UnsupportedExpression, std::move(m)}; }
  static SmtlibError unsupported_domain(std::string m) { return {Kind::UnsupportedDomain, std::move(m)}; }
  static SmtlibError unsupported_function(std::string m) { return {Kind::UnsupportedFunction, std::move(m)}; }
  static SmtlibError unsupported_power(std::string m) { return {Kind::UnsupportedPower, std::move(m)}; }
  static SmtlibError unusable_logic(std::string m) { return {Kind::UnusableLogic, std::move(m)}; }
  static SmtlibError symbol_conflict(std::string m) { return {Kind::SymbolConflict, std::move(m)}; }
  static SmtlibError not_a_formula(std::string m) { return {Kind::NotAFormula, std::move(m)}; }

  bool operator==(const SmtlibError&) const = default;

  // "to_smtlib: <kind words>: <message>".
  std::string display() const;
  // Every kind has the code "E-SMT-002"; the remediation depends on the kind.
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// The largest |exponent| written out as a product.
inline constexpr std::int64_t MAX_POW_EXPANSION = 128;

struct SmtlibOptions {
  std::optional<std::string> logic;  // none: choose the logic from the formula
  bool check_sat = true;
  bool get_model = true;
};

// What a logic allows.
struct LogicFeatures {
  bool quantifiers;
  bool nonlinear;
  bool ints;
  bool reals;
};

// The fifteen accepted logic names, in the order the unknown-logic error
// lists them.
const std::vector<std::string_view>& smtlib_logic_names();
// The features of a logic name (compared byte for byte); none for any other text.
std::optional<LogicFeatures> logic_features(std::string_view name);

enum class SmtSort : std::uint8_t { Int = 0, Real = 1 };

struct SortEntry {
  SmtSort sort;
  Domain domain;
  bool operator==(const SortEntry&) const = default;
};

// Every symbol name of a formula, free or bound, with its sort and domain;
// ordered by name bytes.
using SortTable = std::map<std::string, SortEntry>;

// The writer state of one export.
struct SmtlibContext {
  explicit SmtlibContext(const ExprPool& p) : pool(p) {}

  const ExprPool& pool;
  std::vector<std::string> bound_names;  // quoted names of the open quantifiers, innermost last
  std::set<std::string> bound_set;       // raw names of every quantifier variable met
  bool uses_int = false;
  bool uses_real = false;
  bool nonlinear = false;
  bool quantified = false;
  // Set before writing: Int-sorted terms meeting Real-sorted ones are wrapped
  // in (to_real ...), and numerals in Real positions are written (to_real n).
  bool coerce_to_real = false;
  // How each symbol name of the formula is written (smtlib_written_names);
  // a name missing here is written as smtlib_written_names would write it
  // alone.
  std::map<std::string, std::string> written_names;
};

// A written term and whether it is Real-sorted (else Int-sorted).
struct SmtTerm {
  std::string text;
  bool is_real;
};

// The whole script with what the writer decided along the way.
struct SmtlibScript {
  std::string text;
  std::string logic;
  std::vector<std::string> declared;  // raw names of the declared symbols, in name order
  bool uses_int = false;
  bool uses_real = false;
  bool nonlinear = false;
  bool quantified = false;
};

// --- script writer -----------------------------------------------------------

Result<std::string, SmtlibError> to_smtlib(ExprId id, const ExprPool& pool, const SmtlibOptions& options);
Result<SmtlibScript, SmtlibError> write_smtlib_script(const Formula& formula, const ExprPool& pool,
                                                      const SmtlibOptions& options);

// Sort collection over every node of every visited expression.
Status<SmtlibError> collect_formula_sorts(const Formula& formula, const ExprPool& pool, SortTable& table);
Status<SmtlibError> collect_smtlib_sorts(ExprId id, const ExprPool& pool, SortTable& table);
// True when the sort collection finds a symbol in the expression, or fails.
bool term_has_symbols(ExprId id, const ExprPool& pool);
inline bool smtlib_mentions_symbol(ExprId id, const ExprPool& pool) { return term_has_symbols(id, pool); }
// True when a symbol named `name` occurs in an atom operand outside every
// quantifier (of the formula or of a nested expression) that binds that name.
bool occurs_free(const Formula& formula, const ExprPool& pool, std::string_view name);

// --- text layer --------------------------------------------------------------

// The name itself when it is a plain SMT-LIB simple symbol, else |name|;
// a name holding '|' or '\' cannot be quoted and is a SymbolConflict.
Result<std::string, SmtlibError> smtlib_quote_symbol(std::string_view name);
// True for a name that the theories of the logics give a meaning, or that
// a solver takes as a keyword: and, true, +, select, bvadd, str.len, names
// beginning with '.' or '@', ... Bars do not make such a name a symbol of
// the formula's own.
bool smtlib_name_clashes(std::string_view name);
// How each of the names is written in one script: a name that clashes is
// written v_name, or v__name, ... as needed to differ from every other name
// of the list (and → v_and, or v__and when v_and is one of them); every
// name is then quoted as smtlib_quote_symbol quotes it.
// Consistent across declarations, quantifiers and uses, and one-to-one. A
// name smtlib_quote_symbol refuses is left out, to be refused where it is
// written.
std::map<std::string, std::string> smtlib_written_names(const std::vector<std::string>& names);
// The written name of a symbol in the context's script.
Result<std::string, SmtlibError> smtlib_symbol_text(const SmtlibContext& ctx, std::string_view name);
// The Real literal of q: (/ p q), each part an integer literal, wrapped
// (to_real ...) when the context coerces.
std::string smtlib_rational_literal(const SmtlibContext& ctx, const BigRat& q);
// Decimal digits; a negative n is "(- <digits of -n>)".
std::string smtlib_integer_literal(const BigInt& n);
inline std::string smtlib_integer(const BigInt& n) { return smtlib_integer_literal(n); }

Result<std::string, SmtlibError> smtlib_formula(SmtlibContext& ctx, const Formula& f);
// Converts the expression with formula_from_expr (its failure becomes
// NotAFormula with the conversion's text) and writes the formula.
Result<std::string, SmtlibError> smtlib_formula_of_expr(SmtlibContext& ctx, ExprId id);
inline Result<std::string, SmtlibError> smtlib_predicate_operand(SmtlibContext& ctx, ExprId id) {
  return smtlib_formula_of_expr(ctx, id);
}
Result<std::string, SmtlibError> smtlib_quantifier(SmtlibContext& ctx, std::string_view keyword, ExprId var,
                                                   const Formula& body);
Result<std::string, SmtlibError> smtlib_relation(SmtlibContext& ctx, std::string_view op,
                                                 const std::vector<ExprId>& operands);
Result<SmtTerm, SmtlibError> smtlib_term(SmtlibContext& ctx, ExprId id);
Result<SmtTerm, SmtlibError> smtlib_nary(SmtlibContext& ctx, std::string_view op, const std::vector<ExprId>& operands,
                                         std::string_view empty);
// The guard a symbol's domain puts on it: (> name 0) for Positive, (>= name 0)
// for NonNegative, (not (= name 0)) for NonZero, none otherwise; the zero is
// (to_real 0) for a Real symbol when coercing.
std::optional<std::string> smtlib_domain_guard(bool coerce_to_real, std::string_view name, Domain domain, bool is_real);
// (to_real text) when Real is required, the term is Int and the context
// coerces; otherwise the text unchanged.
std::string smtlib_coerce_real(const SmtlibContext& ctx, const SmtTerm& term, bool required);
// The formula texts of the operands of an And / Or atom, in order, or the
// first error.
Result<std::vector<std::string>, SmtlibError> collect_operand_texts(SmtlibContext& ctx,
                                                                    const std::vector<ExprId>& operands);

// Descriptions of node kinds used in messages: "a symbol", "an integer", ...
std::string_view smtlib_kind_description(NodeKind kind);
// A name in double quotes with backslash escapes, as error texts show it.
std::string smtlib_quoted_name(std::string_view name);

}  // namespace veltrane
