// The Horner form of a univariate integer polynomial, as an expression
// (horner) and as a C function (emit_c). Zero coefficients stay in the
// nesting, so the form has one level per degree.

#include <optional>
#include <string>

#include "budget/budget.hpp"
#include "codegen/c_source.hpp"
#include "flint/flint.hpp"

namespace veltrane {
Result<ExprId, ConversionError> horner(ExprId expr, ExprId var, ExprPool& pool) {
  Result<UniPoly, ConversionError> p = UniPoly::from_symbolic(expr, var, pool);
  if (!p.ok()) return err(std::move(p.error()));
  const std::vector<BigInt> coeffs = fmpz_poly_coeffs_to_vec(p.value().poly);
  if (coeffs.empty()) return pool.integer(0);
  ExprId acc = pool.from_number(coeffs.back());
  NodePoll poll;
  for (std::size_t k = coeffs.size() - 1; k-- > 0;) {
    if (poll()) return err(ConversionError::budget_stop(*poll.stop));
    acc = pool.add({pool.from_number(coeffs[k]), pool.mul({var, acc})});
  }
  return acc;
}

Result<std::string, CPolyFailure> emit_c(ExprId expr, ExprId var, const std::string& var_name,
                                         const std::string& fn_name, const ExprPool& pool) {
  if (std::optional<EmitNameError> bad = check_c_names(fn_name, {var_name}, "var_name", false)) return err(*bad);
  Result<UniPoly, ConversionError> p = UniPoly::from_symbolic(expr, var, pool);
  if (!p.ok()) return err(std::move(p.error()));
  const std::vector<BigInt> coeffs = fmpz_poly_coeffs_to_vec(p.value().poly);
  // c0 + x * (c1 + x * (... (cn))), written left to right.
  std::string acc = "0.0";
  if (!coeffs.empty()) {
    acc.clear();
    const std::size_t n = coeffs.size() - 1;
    NodePoll poll;
    for (std::size_t k = 0; k < n; ++k) {
      if (poll()) return err(ConversionError::budget_stop(*poll.stop));
      acc += c_integer_literal(coeffs[k]) + " + " + var_name + " * (";
    }
    acc += c_integer_literal(coeffs[n]);
    acc.append(n, ')');
  }
  return "double " + fn_name + "(double " + var_name + ") {\n    return " + acc + ";\n}\n";
}

}  // namespace veltrane
