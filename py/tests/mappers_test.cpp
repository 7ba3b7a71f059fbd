// Error mappers that no module function reaches yet, checked in an embedded
// interpreter: class, exact message, and the code / remediation / span
// attributes of the exception each one builds.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "binding/gil.hpp"
#include "binding/ref.hpp"
#include "budget/budget.hpp"
#include "errors/errors.hpp"
#include "kernel/pool.hpp"

namespace veltrane::py {
namespace {

std::string text_of(PyObject* o) {
  Ref s = Ref::steal(PyObject_Str(o));
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
  return std::string(p, static_cast<std::size_t>(n));
}

// The attribute as text, or none when it is None; "<missing>" when absent.
std::optional<std::string> attr(PyObject* o, const char* name) {
  Ref v = Ref::steal(PyObject_GetAttrString(o, name));
  if (!v) {
    PyErr_Clear();
    return "<missing>";
  }
  if (v.get() == Py_None) return std::nullopt;
  return text_of(v.get());
}

struct Seen {
  PyObject* type;
  std::string message;
  Py_ssize_t nargs;
  std::optional<std::string> code, remediation, span;
};

Seen inspect(const PyException& e) {
  Ref args = Ref::steal(PyObject_GetAttrString(e.value.get(), "args"));
  Seen s{e.type.get(), text_of(e.value.get()), PyTuple_Size(args.get()), attr(e.value.get(), "code"),
         attr(e.value.get(), "remediation"), attr(e.value.get(), "span")};
  return s;
}

struct BudgetCase {
  BudgetExceeded error;
  const char* code;
  const char* text;
};

class BudgetMapping : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(BudgetMapping, RecordedExhaustionBecomesBudgetExceededError) {
  const BudgetCase& c = GetParam();
  set_last_budget_exceeded(c.error);
  std::optional<PyException> e = budget_error_to_pyerr();
  ASSERT_TRUE(e.has_value());
  Seen s = inspect(*e);
  EXPECT_EQ(s.type, exception_type(ExcId::BudgetExceededError));
  const std::string remediation(*c.error.remediation());
  EXPECT_EQ(s.message, std::string("[") + c.code + "] " + c.text + "\nRemediation: " + remediation);
  EXPECT_EQ(s.nargs, 1);
  EXPECT_EQ(s.code, c.code);
  EXPECT_EQ(s.remediation, remediation);
  EXPECT_EQ(s.span, std::nullopt);
  // The record was taken: nothing is left for the next mapper.
  EXPECT_FALSE(budget_error_to_pyerr().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    AllLimits, BudgetMapping,
    ::testing::Values(
        BudgetCase{BudgetExceeded::wall_clock(std::chrono::milliseconds(5), std::chrono::milliseconds(7)),
                   "E-BUDGET-001", "budget exceeded: wall-clock limit 5ms elapsed (7ms elapsed)"},
        BudgetCase{BudgetExceeded::steps(10, 11), "E-BUDGET-002", "budget exceeded: step limit 10 reached (11 steps taken)"},
        BudgetCase{BudgetExceeded::cancelled(), "E-BUDGET-003", "budget: operation was cancelled"},
        BudgetCase{BudgetExceeded::memory(100, 150), "E-BUDGET-004",
                   "budget exceeded: exact-arithmetic memory limit 100 bytes reached (150 bytes held live)"},
        BudgetCase{BudgetExceeded::address_space(1000, 900, 200), "E-BUDGET-005",
                   "budget exceeded: refusing before the process address-space limit (900 of 1000 bytes mapped, "
                   "reserve 200 bytes) — the allocation that would follow cannot fail safely, GMP and the C++ "
                   "allocator both abort"}));

TEST(BudgetMapping, CancellationRemediationNamesTheEngineLanguage) {
  PyException e = budget_error_to_pyerr_as(ExcId::BudgetExceededError, BudgetExceeded::cancelled());
  EXPECT_EQ(inspect(e).remediation,
            "call veltrane.clear_cancel() (Python) or budget::clear_cancel() (C++) before starting the next candidate");
}

TEST(BudgetMapping, BudgetFirstRecordReplacesTheEngineError) {
  const DepthLimitError engine_error{3000};
  set_last_budget_exceeded(BudgetExceeded::steps(1, 2));
  PyException first = budget_first(engine_error, [](const DepthLimitError& d) { return depth_error_to_pyerr(d); });
  EXPECT_EQ(inspect(first).code, "E-BUDGET-002");
  // Without a record the engine error is mapped.
  PyException second = budget_first(engine_error, [](const DepthLimitError& d) { return depth_error_to_pyerr(d); });
  EXPECT_EQ(inspect(second).code, "E-DEPTH-001");
}

TEST(DepthMapping, MessageAndAttributes) {
  Seen s = inspect(depth_error_to_pyerr(DepthLimitError{2049}));
  EXPECT_EQ(s.type, exception_type(ExcId::DepthLimitError));
  EXPECT_EQ(s.message,
            "[E-DEPTH-001] expression nesting depth 2049 exceeds the limit of 2048; recursing over it would overflow "
            "the stack\nRemediation: rebuild the expression with less nesting (a balanced n-ary Add is shallow where "
            "a chain of binary ones is not), or process it in smaller pieces");
  EXPECT_EQ(s.code, "E-DEPTH-001");
}

TEST(DepthMapping, GuardRefusesOnlyBeyondTheLimit) {
  ExprPool pool;
  ExprId e = pool.symbol("x", Domain::Real);
  for (int depth = 1; depth < 2048; ++depth) e = pool.func("sin", {e});
  ASSERT_EQ(pool.depth(e), 2048U);
  EXPECT_FALSE(check_expr_depth(pool, e).has_value());
  ExprId deeper = pool.func("sin", {e});
  std::optional<PyException> refused = check_expr_depth(pool, deeper);
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(inspect(*refused).message.find("depth 2049 exceeds the limit of 2048"), std::string::npos);
}

TEST(EvalMapping, NonFiniteResultIsDomainError) {
  Seen s = inspect(eval_expr_error_to_pyerr(EvalExprError{EvalExprError::Kind::NotFinite}));
  EXPECT_EQ(s.type, exception_type(ExcId::DomainError));
  EXPECT_EQ(s.message,
            "[E-EVAL-009] expression is undefined at this point: substituting the bindings produced a non-finite "
            "result (e.g. division by zero). This is not the same as a removable- singularity limit — if you want "
            "the limiting value, call cancel() first and evaluate the simplified expression.\nRemediation: result is "
            "not finite");
  EXPECT_EQ(s.code, "E-EVAL-009");
  EXPECT_EQ(s.remediation, "result is not finite");
  EXPECT_EQ(s.span, std::nullopt);
}

TEST(EvalMapping, NotEvaluableIsPlainValueError) {
  Seen s = inspect(eval_expr_error_to_pyerr(EvalExprError{EvalExprError::Kind::NotEvaluable}));
  EXPECT_EQ(s.type, PyExc_ValueError);
  EXPECT_EQ(s.message, "expression could not be evaluated (unbound variable or unsupported node)");
  EXPECT_EQ(s.code, "<missing>");
}

TEST(LogicMapping, FormulaConversionKeepsItsCodeUnderTheCallersClass) {
  Seen s = inspect(formula_conversion_error_to_pyerr_as(ExcId::CadError, "relation arity must be 2"));
  EXPECT_EQ(s.type, exception_type(ExcId::CadError));
  EXPECT_EQ(s.message, "[E-LOGIC-001] relation arity must be 2");
  EXPECT_EQ(s.code, "E-LOGIC-001");
  EXPECT_EQ(s.remediation, std::nullopt);
}

TEST(Mapping, TakesTheInterpreterLockWhenCalledWithoutIt) {
  // The limit and series bindings map on a thread that released the lock.
  std::optional<std::string> code;
  {
    ReleasedGil released;
    std::thread worker([&] {
      PyException e = depth_error_to_pyerr(DepthLimitError{5000});
      HeldGil gil;
      code = inspect(e).code;
      PyException dropped = std::move(e);
    });
    worker.join();
  }
  EXPECT_EQ(code, "E-DEPTH-001");
}

TEST(Mapping, RaiseSetsTheInstanceAsTheCurrentError) {
  PyObject* r = depth_error_to_pyerr(DepthLimitError{4096}).raise();
  EXPECT_EQ(r, nullptr);
  ASSERT_TRUE(PyErr_ExceptionMatches(exception_type(ExcId::DepthLimitError)));
  PyException again = PyException::fetch();
  EXPECT_EQ(inspect(again).code, "E-DEPTH-001");
  EXPECT_FALSE(PyErr_Occurred());
}

}  // namespace
}  // namespace veltrane::py
