// The code table of FormulaError: one code for every kind, and no remediation.
#include "base/error_table.hpp"
#include "logic/formula.hpp"

namespace veltrane {
namespace {

using FE = FormulaError;

constexpr ErrorTable<FE, FE::kKinds> kFormulaErrorTable{{
    error_row<FE>("expression is not a predicate or quantified formula", "E-LOGIC-001", ""),
    error_row<FE>("relation arity must be 2", "E-LOGIC-001", ""),
    error_row<FE>("Not predicate arity must be 1", "E-LOGIC-001", ""),
}};

}  // namespace

VELTRANE_ERROR_FROM_TABLE(FormulaError, kFormulaErrorTable)

}  // namespace veltrane
