// E-EVAL: of the evaluation codes only E-EVAL-009 is raised (by eval_expr);
// the others are reason codes inside EvaluationResult.

#include <string>

#include "base/excerpt.hpp"
#include "binding/gil.hpp"
#include "errors/errors.hpp"

namespace veltrane::py {

PyException eval_expr_error_to_pyerr(const EvalExprError& e) {
  if (std::optional<std::string_view> code = e.code()) {
    return coded_exception(ExcId::DomainError, *code, e.display(), e.remediation());
  }
  HeldGil gil;
  PyErr_SetString(PyExc_ValueError, excerpt(e.display()).c_str());
  return PyException::fetch();
}

}  // namespace veltrane::py
