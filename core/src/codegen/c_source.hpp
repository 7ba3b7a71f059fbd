#pragma once
// C source of expressions and the Horner form of polynomials.
//
//   horner       a univariate integer polynomial rebuilt as
//                a0 + x·(a1 + x·(…)) in the pool
//   emit_c       a C function "double name(double x)" evaluating such a
//                polynomial by Horner's scheme
//   emit_c_expr  a C function of several double parameters returning the
//                value of an expression, with <math.h> functions
//   emit_c_vec   a void C function storing several expressions of the same
//                parameters into its last parameter, "double *out"
//
// Exact numbers are written as the f64 evaluators take them: two or more
// exact operands of a sum or product are combined exactly and written as
// one literal in the place of the first, and a product or power of exact
// numbers is the literal of its exact value. The expression writer
// memoises every node it writes and hoists long
// function calls into local temporaries "_t0", "_t1", ...; a node used
// several times is therefore written once when it was hoisted. Equal
// subexpressions are one shared node, so a text that is not hoisted is
// repeated at every use, and a DAG can ask for far more text than it has
// nodes: every text is capped at kCTextLimit bytes (TooLarge). The output is
// text only; nothing here compiles or runs it.
//
// The function and parameter names are checked first (emit_names.hpp): a
// name C cannot take, or one the code uses itself, is refused with
// EmitNameError and nothing is written.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "codegen/emit_names.hpp"
#include "kernel/pool.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {

inline constexpr std::size_t kCTextLimit = std::size_t{64} << 20;

struct CEmitError {
  enum class Kind : std::uint8_t {
    UnsupportedFunction = 0,  // "function '{}' has no C math.h equivalent"
    UnsupportedNode,          // "expression node not supported in C emission: {}"
    UnlistedSymbol,           // "symbol '{}' is not listed in the vars/var_names parameter"
    TooLarge,                 // "C text would exceed {} bytes"
  };
  Kind kind;
  std::string detail;  // the name, the node's debug form, or the limit

  std::string display() const;
};

// The failures of emit_c (a refused name or an expression that is not an
// integer polynomial) and of emit_c_expr and emit_c_vec (a refused name or
// a node the writer cannot write).
using CPolyFailure = std::variant<EmitNameError, ConversionError>;
using CExprFailure = std::variant<EmitNameError, CEmitError>;
template <class... E>
std::string failure_display(const std::variant<E...>& failure) {
  return std::visit([](const auto& e) { return e.display(); }, failure);
}

Result<ExprId, ConversionError> horner(ExprId expr, ExprId var, ExprPool& pool);
// var_name is checked as a parameter name of the argument "var_name".
Result<std::string, CPolyFailure> emit_c(ExprId expr, ExprId var, const std::string& var_name,
                                         const std::string& fn_name, const ExprPool& pool);
// vars and var_names must be equally long (panic "vars and var_names must
// have the same length" otherwise); a later duplicate var takes its name.
// The names are checked as those of the argument "var_names".
Result<std::string, CExprFailure> emit_c_expr(ExprId expr, const std::vector<ExprId>& vars,
                                              const std::vector<std::string>& var_names, const std::string& fn_name,
                                              const ExprPool& pool);
Result<std::string, CExprFailure> emit_c_vec(const std::vector<ExprId>& exprs, const std::vector<ExprId>& vars,
                                             const std::vector<std::string>& var_names, const std::string& fn_name,
                                             const ExprPool& pool);

// Whether the writer emits `name` itself: its <math.h> functions, NAN and
// INFINITY.
bool is_c_library_name(std::string_view name);

// A C double literal: the shortest decimal that reads back as the value,
// positional with a digit after the point for 0 and 1e-4 <= |x| < 1e16
// ("0.5", "2.0", "-0.0"), scientific otherwise ("1e16", "1.5e-7"); "NAN",
// "INFINITY", "-INFINITY".
std::string c_float_literal(double x);
// The C literal of an integer: its digits and ".0" while its magnitude has
// at most 53 significant bits (exact as a double), else c_float_literal of
// its nearest double.
std::string c_integer_literal(const BigInt& c);
// The shortest round-trip digits of a finite double in the form above, but
// without the ".0" that C adds to whole positional values ("2", "1e16").
std::string shortest_float_digits(double x);

}  // namespace veltrane
