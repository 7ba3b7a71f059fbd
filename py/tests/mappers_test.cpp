// Error mappers checked directly in an embedded interpreter: class, exact
// message, and the code / remediation / span attributes of the exception
// each one builds.

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>

#include "binding/gil.hpp"
#include "binding/ref.hpp"
#include "budget/budget.hpp"
#include "errors/errors.hpp"
#include "kernel/pool.hpp"
#include "released_gil.hpp"

namespace veltrane::py {
namespace {

// Returns str(o) as a std::string. The UTF-8 buffer belongs to the str object held by s, so the
// text is copied before s releases it. Passing the length explicitly keeps a NUL inside the text
// from cutting it short. The object must have a working str() whose result encodes as UTF-8.
std::string mapper_text_of(PyObject* o) {
  Ref s = Ref::steal(PyObject_Str(o));
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
  return std::string(p, static_cast<std::size_t>(n));
}

// The attribute as text, or none when it is None; "<missing>" when absent.
std::optional<std::string> attr(PyObject* o, const char* name) {
  Ref v = Ref::steal(PyObject_GetAttrString(o, name));
  if (!v) {
    // The failed lookup leaves an exception pending in the interpreter. It is cleared so that the
    // Python calls that follow do not run with an unrelated error set.
    PyErr_Clear();
    return "<missing>";
  }
  // None and a missing attribute have to stay apart: a coded exception without a remediation has
  // the attribute set to None, while the plain ValueError of the evaluation mapper has no such
  // attribute at all.
  if (v.get() == Py_None) return std::nullopt;
  return mapper_text_of(v.get());
}

// Snapshot of an exception. The strings are copies, so they outlive a temporary PyException passed
// to inspect. type is a bare pointer that holds no reference and serves for identity comparison
// with a class.
struct Seen {
  PyObject* type;
  std::string message;
  // Length of the Python args tuple. The tests expect 1: the message is the sole argument, and
  // code, remediation and span are attributes beside it.
  Py_ssize_t nargs;
  std::optional<std::string> code, remediation, span;
};

// Reads everything from the exception instance through the Python C API, so the calling thread
// must hold the interpreter lock and e.value must be set.
Seen inspect(const PyException& e) {
  Ref args = Ref::steal(PyObject_GetAttrString(e.value.get(), "args"));
  Seen s{e.type.get(),
         mapper_text_of(e.value.get()),
         PyTuple_Size(args.get()),
         attr(e.value.get(), "code"),
         attr(e.value.get(), "remediation"),
         attr(e.value.get(), "span")};
  return s;
}

// One budget limit. error is both what gets recorded and the source of the expected remediation;
// code and text are spelled out in full.
struct BudgetCase {
  BudgetExceeded error;
  const char* code;
  const char* text;
};

// Fixture without state of its own. Its instantiated tests run under the suite name
// AllLimits/BudgetMapping, which keeps them apart from the plain BudgetMapping tests below.
class BudgetMapping : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(BudgetMapping, RecordedExhaustionBecomesBudgetExceededError) {
  const BudgetCase& c = GetParam();
  // The record outlives this call and is removed by the first mapper that looks for it. A test
  // that sets one must also use it up, or a later test would see a budget code in place of its
  // own.
  set_last_budget_exceeded(c.error);
  std::optional<PyException> e = budget_error_to_pyerr();
  // An empty result must stop the test here, because the next line dereferences it.
  ASSERT_TRUE(e.has_value());
  Seen s = inspect(*e);
  EXPECT_EQ(s.type, exception_type(ExcId::BudgetExceededError));
  // Taken from the error itself, so this suite checks that the mapper passes the remediation on,
  // not how it is worded. The dereference requires each case to have one.
  const std::string remediation(*c.error.remediation());
  // For steps(10, 11) this gives "[E-BUDGET-002] budget exceeded: step limit 10 reached (11 steps
  // taken)", then a newline and "Remediation: " with the error's own text.
  EXPECT_EQ(s.message, std::string("[") + c.code + "] " + c.text + "\nRemediation: " + remediation);
  EXPECT_EQ(s.nargs, 1);
  EXPECT_EQ(s.code, c.code);
  EXPECT_EQ(s.remediation, remediation);
  // nullopt means that span exists and is None; an absent attribute would read "<missing>" and
  // fail.
  EXPECT_EQ(s.span, std::nullopt);
  // The record was taken: nothing is left for the next mapper.
  EXPECT_FALSE(budget_error_to_pyerr().has_value());
}

// The arguments differ within each case, so swapped numbers show up in the text. For
// address_space(1000, 900, 200) the limit comes first, then the bytes mapped, then the reserve:
// 900 + 200 = 1100 is over 1000. machine_memory_short(1000, 5000) takes the free bytes before the
// needed ones. These two share E-BUDGET-005 and are told apart by their text.
INSTANTIATE_TEST_SUITE_P(
    AllLimits, BudgetMapping,
    ::testing::Values(
        BudgetCase{BudgetExceeded::wall_clock(std::chrono::milliseconds(5), std::chrono::milliseconds(7)),
                   "E-BUDGET-001", "budget exceeded: wall-clock limit 5ms elapsed (7ms elapsed)"},
        BudgetCase{BudgetExceeded::steps(10, 11), "E-BUDGET-002",
                   "budget exceeded: step limit 10 reached (11 steps taken)"},
        BudgetCase{BudgetExceeded::cancelled(), "E-BUDGET-003", "budget: operation was cancelled"},
        BudgetCase{BudgetExceeded::memory(100, 150), "E-BUDGET-004",
                   "budget exceeded: exact-arithmetic memory limit 100 bytes reached (150 bytes held live)"},
        BudgetCase{BudgetExceeded::address_space(1000, 900, 200), "E-BUDGET-005",
                   "budget exceeded: refusing before the process address-space limit (900 of 1000 bytes mapped, "
                   "reserve 200 bytes) — the allocation that would follow cannot fail safely, GMP and the C++ "
                   "allocator both abort"},
        BudgetCase{BudgetExceeded::machine_memory_short(1000, 5000), "E-BUDGET-005",
                   "budget exceeded: refusing an operation that needs 5000 bytes, more than the 1000 bytes of memory "
                   "the machine has free — the allocation that would follow cannot fail safely, GMP and the C++ "
                   "allocator both abort"}));

// Here the error and the class are handed over directly, so no record is needed and the result is
// not optional. The remediation is written out because the parameterised suite compares it with
// the error's own text and would not notice a change in wording.
TEST(BudgetMapping, CancellationRemediationNamesTheEngineLanguage) {
  PyException e = budget_error_to_pyerr_as(ExcId::BudgetExceededError, BudgetExceeded::cancelled());
  EXPECT_EQ(inspect(e).remediation,
            "call veltrane.clear_cancel() (Python) or budget::clear_cancel() (C++) before starting the next candidate");
}

// budget_first looks for a record before it uses the given mapping. The first call consumes the
// record, so the same call with the same engine error gives E-BUDGET-002 and then E-DEPTH-001.
TEST(BudgetMapping, BudgetFirstRecordReplacesTheEngineError) {
  const DepthLimitError engine_error{3000};
  set_last_budget_exceeded(BudgetExceeded::steps(1, 2));
  PyException first = budget_first(engine_error, [](const DepthLimitError& d) { return depth_error_to_pyerr(d); });
  EXPECT_EQ(inspect(first).code, "E-BUDGET-002");
  // Without a record the engine error is mapped.
  PyException second = budget_first(engine_error, [](const DepthLimitError& d) { return depth_error_to_pyerr(d); });
  EXPECT_EQ(inspect(second).code, "E-DEPTH-001");
}

// An optional report inside the error changes which code is raised. The same error object is
// mapped bare and then with the report filled in, so the report alone accounts for the different
// code.
TEST(MatrixMapping, AReportCarriedByTheErrorIsRaisedInsteadOfTheBareError) {
  ExprPool pool;
  const ZeroTestError undecided = zero_test_report(pool, pool.symbol("x", Domain::Complex), true);
  MatrixError singular{MatrixError::Kind::SingularMatrix};
  EXPECT_EQ(inspect(matrix_error_to_pyerr(singular)).code, "E-MAT-003");
  singular.zero_test = undecided;
  Seen with_report = inspect(matrix_error_to_pyerr(singular));
  // The class stays MatrixError; the report moves the code from E-MAT-003 to E-MAT-004.
  EXPECT_EQ(with_report.type, exception_type(ExcId::MatrixError));
  EXPECT_EQ(with_report.code, "E-MAT-004");

  LinearAlgebraError too_large{LinearAlgebraError::Kind::IrreducibleFactorTooLarge};
  EXPECT_EQ(inspect(linear_algebra_error_to_pyerr(too_large)).code, "E-LINALG-006");
  // A spectrum report takes the error out of the linear algebra codes altogether: E-LINALG-006
  // becomes E-EIGEN-008.
  too_large.spectrum = SpectrumReport{{"1"}, {0.5, 0}, {2, 0}, {3, 0}};
  EXPECT_EQ(inspect(linear_algebra_error_to_pyerr(too_large)).code, "E-EIGEN-008");
  LinearAlgebraError field{LinearAlgebraError::Kind::UnsupportedField};
  // For this kind the zero-test report leads to a code of the E-LINALG family, unlike the matrix
  // mapper, which answers with E-MAT-004.
  field.zero_test = zero_test_report(pool, pool.symbol("y", Domain::Complex), false);
  EXPECT_EQ(inspect(linear_algebra_error_to_pyerr(field)).code, "E-LINALG-010");
}

TEST(MatrixMapping, BudgetStopsComeFirst) {
  // Carried by the error, whatever its kind.
  MatrixError stopped = MatrixError::budget_stop(BudgetExceeded::cancelled());
  Seen seen = inspect(matrix_error_to_pyerr(stopped));
  // The class changes along with the code, so Python code that catches BudgetExceededError also
  // sees stops that arrive inside a matrix error.
  EXPECT_EQ(seen.type, exception_type(ExcId::BudgetExceededError));
  EXPECT_EQ(seen.code, "E-BUDGET-003");
  EXPECT_EQ(inspect(linear_algebra_error_to_pyerr(LinearAlgebraError::budget_stop(BudgetExceeded::steps(1, 2)))).code,
            "E-BUDGET-002");
  // Recorded for the call: taken first, then the bare error is mapped again.
  set_last_budget_exceeded(BudgetExceeded::steps(1, 2));
  // The matrix mapper consults the record by itself, without budget_first at the call site. The
  // second, identical call shows that the record is gone.
  EXPECT_EQ(inspect(matrix_error_to_pyerr(MatrixError::not_square())).code, "E-BUDGET-002");
  EXPECT_EQ(inspect(matrix_error_to_pyerr(MatrixError::not_square())).code, "E-MAT-002");
}

// Pins the boundary of the depth guard: 2048 is accepted and 2049 refused. An empty result means
// that the expression may be processed.
TEST(DepthMapping, GuardRefusesOnlyBeyondTheLimit) {
  ExprPool pool;
  ExprId e = pool.symbol("x", Domain::Real);
  // A lone symbol has depth 1 and each sin adds one. The loop runs 2047 times, for depth 1 to
  // 2047, so the result is 1 + 2047 = 2048 deep.
  for (int depth = 1; depth < 2048; ++depth) e = pool.func("sin", {e});
  ASSERT_EQ(pool.depth(e), 2048U);
  EXPECT_FALSE(check_expr_depth(pool, e).has_value());
  ExprId deeper = pool.func("sin", {e});
  std::optional<PyException> refused = check_expr_depth(pool, deeper);
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(inspect(*refused).message.find("depth 2049 exceeds the limit of 2048"), std::string::npos);
}

// NotEvaluable maps to Python's built-in ValueError, with no bracketed code in the message and no
// code attribute. NotFinite, from the same mapper, becomes a coded DomainError; see the
// EvalNonFinite row below.
TEST(EvalMapping, NotEvaluableIsPlainValueError) {
  Seen s = inspect(eval_expr_error_to_pyerr(EvalExprError{EvalExprError::Kind::NotEvaluable}));
  EXPECT_EQ(s.type, PyExc_ValueError);
  EXPECT_EQ(s.message, "expression could not be evaluated (unbound variable or unsupported node)");
  EXPECT_EQ(s.code, "<missing>");
}

// One row per code of the kernel, simplification and logic families: the
// mapper's class, and the message and attributes spelled out in full.
struct CodedCase {
  // Becomes part of the test name through label_of, so it must be unique within its instantiation
  // and use only letters, digits and underscores.
  const char* label;
  // A plain function pointer, so the lambdas in the tables cannot capture anything. The Python
  // exception is built when the test body calls it, not when the table is set up.
  PyException (*make)();
  // Kept as an id and turned into the class object inside the test body by exception_type.
  ExcId cls;
  const char* code;
  const char* text;
  const char* remediation;  // null: none
};

class CodedMapping : public ::testing::TestWithParam<CodedCase> {};

// Rebuilds the whole message from the row. Without a remediation the second line is left out, so
// IoNodeTag expects exactly "[E-IO-007] pool file has unknown node tag 200" and a remediation
// attribute of None.
TEST_P(CodedMapping, ExactMessageAndAttributes) {
  const CodedCase& c = GetParam();
  Seen s = inspect(c.make());
  EXPECT_EQ(s.type, exception_type(c.cls));
  std::string message = std::string("[") + c.code + "] " + c.text;
  if (c.remediation != nullptr) message += std::string("\nRemediation: ") + c.remediation;
  EXPECT_EQ(s.message, message);
  EXPECT_EQ(s.nargs, 1);
  EXPECT_EQ(s.code, c.code);
  // The two cases need separate checks: an empty optional never compares equal to a const char*,
  // not even to a null one.
  if (c.remediation != nullptr) {
    EXPECT_EQ(s.remediation, c.remediation);
  } else {
    EXPECT_EQ(s.remediation, std::nullopt);
  }
  EXPECT_EQ(s.span, std::nullopt);
}

std::string label_of(const ::testing::TestParamInfo<CodedCase>& info) { return info.param.label; }

// diff and diff_forward have separate codes for the same two failures, and their remediations
// differ as well. The Residue row differs from the others in that its mapper receives code, text
// and remediation as strings, so the row checks how they are assembled. DepthLimit uses 2049, the
// first depth that the guard refuses.
INSTANTIATE_TEST_SUITE_P(
    Kernel, CodedMapping,
    ::testing::Values(
        CodedCase{"DiffUnknown", [] { return diff_error_to_pyerr(DiffError::unsupported_function("f")); },
                  ExcId::DiffError, "E-DIFF-001", "cannot differentiate unknown function 'f'",
                  "replace a function of your own by its formula with subs, and abs, min or max by a piecewise "
                  "expression, before differentiating"},
        CodedCase{"DiffExponent", [] { return diff_error_to_pyerr(DiffError::non_integer_exponent()); },
                  ExcId::DiffError, "E-DIFF-002", "cannot differentiate power with non-integer exponent",
                  "write the power as exp(exponent * log(base)), which diff differentiates"},
        CodedCase{"ForwardUnknown", [] { return diff_error_to_pyerr(DiffError::forward_unsupported_function("g")); },
                  ExcId::DiffError, "E-DIFF-003", "diff_forward: unknown function 'g'",
                  "use diff for a function of several arguments such as atan2; replace a function of your own by its "
                  "formula with subs, and abs, min or max by a piecewise expression, before differentiating"},
        CodedCase{"ForwardExponent", [] { return diff_error_to_pyerr(DiffError::forward_non_integer_exponent()); },
                  ExcId::DiffError, "E-DIFF-004", "diff_forward: non-integer exponent",
                  "write the power as exp(exponent * log(base)), which diff_forward differentiates"},
        CodedCase{"IoBadMagic", [] { return io_error_to_pyerr(PoolFileError::bad_magic()); }, ExcId::IoError,
                  "E-IO-002", "not an veltrane pool file (bad magic)",
                  "file is not an veltrane pool; check the path or regenerate with ExprPool::checkpoint()"},
        CodedCase{"IoVersion", [] { return io_error_to_pyerr(PoolFileError::unsupported_version(9)); }, ExcId::IoError,
                  "E-IO-003", "unsupported pool file version 9; run `veltrane migrate-pool`",
                  "run the `veltrane migrate-pool` CLI to upgrade the file, or regenerate from source"},
        CodedCase{"IoTruncated", [] { return io_error_to_pyerr(PoolFileError::truncated()); }, ExcId::IoError,
                  "E-IO-004", "pool file truncated or incomplete",
                  "file was truncated (likely a crash during checkpoint); rerun from source and checkpoint again"},
        CodedCase{"IoNodeTag", [] { return io_error_to_pyerr(PoolFileError::bad_node_tag(200)); }, ExcId::IoError,
                  "E-IO-007", "pool file has unknown node tag 200", nullptr},
        CodedCase{"PolyZeroDenominator",
                  [] { return conversion_error_to_pyerr(ConversionError::of(ConversionError::Kind::ZeroDenominator)); },
                  ExcId::ConversionError, "E-POLY-007", "denominator is zero", nullptr},
        CodedCase{"DepthLimit", [] { return depth_error_to_pyerr(DepthLimitError{2049}); }, ExcId::DepthLimitError,
                  "E-DEPTH-001",
                  "expression nesting depth 2049 exceeds the limit of 2048; recursing over it would overflow the stack",
                  "rebuild the expression with less nesting (a balanced n-ary Add is shallow where a chain of binary "
                  "ones is not), or process it in smaller pieces"},
        CodedCase{"EvalNonFinite",
                  [] { return eval_expr_error_to_pyerr(EvalExprError{EvalExprError::Kind::NotFinite}); },
                  ExcId::DomainError, "E-EVAL-009",
                  "expression is undefined at this point: substituting the bindings produced a non-finite result (e.g. "
                  "division by zero). This is not the same as a removable- singularity limit — if you want the "
                  "limiting value, call cancel() first and evaluate the simplified expression.",
                  "result is not finite"},
        CodedCase{"Residue",
                  [] { return residue_error_to_pyerr("E-RESIDUE-002", "residue: zero denominator", "check it"); },
                  ExcId::VeltraneError, "E-RESIDUE-002", "residue: zero denominator", "check it"}),
    label_of);

// The seven Smt rows share the class VeltraneError and the code E-SMT-002, so the text after
// "to_smtlib: " and the remediation are what distinguish them. FormulaInCad shows that the caller
// of formula_error_to_pyerr_as picks the class: a logic code, E-LOGIC-001, is raised as CadError.
INSTANTIATE_TEST_SUITE_P(
    Logic, CodedMapping,
    ::testing::Values(
        CodedCase{"Assumption", [] { return assumption_error_to_pyerr(AssumptionError{}); }, ExcId::AssumptionError,
                  "E-SIMPLIFY-001", "assumption contradicts the current context",
                  "remove the conflicting refinement or create a separate AssumptionContext"},
        CodedCase{
            "FormulaInCad",
            [] { return formula_error_to_pyerr_as(ExcId::CadError, FormulaError{FormulaError::Kind::RelationArity}); },
            ExcId::CadError, "E-LOGIC-001", "relation arity must be 2", nullptr},
        CodedCase{"SmtExpression", [] { return smtlib_error_to_pyerr(SmtlibError::unsupported_expression("x")); },
                  ExcId::VeltraneError, "E-SMT-002", "to_smtlib: unsupported expression: x",
                  "the SMT-LIB fragment is polynomial (in)equalities over Int/Real symbols, boolean structure, "
                  "quantifiers and Piecewise; rewrite the expression into that fragment, and use pool.rational(p, q) "
                  "rather than a float literal"},
        CodedCase{"SmtDomain", [] { return smtlib_error_to_pyerr(SmtlibError::unsupported_domain("z")); },
                  ExcId::VeltraneError, "E-SMT-002", "to_smtlib: unsupported domain: z",
                  "declare the symbol over Real, Integer, Positive, NonNegative or NonZero; complex-domain symbols "
                  "have no SMT-LIB arithmetic sort"},
        CodedCase{"SmtFunction", [] { return smtlib_error_to_pyerr(SmtlibError::unsupported_function("sin")); },
                  ExcId::VeltraneError, "E-SMT-002", "to_smtlib: unsupported function: sin",
                  "only `abs` has an exact SMT-LIB rendering today; substitute or approximate transcendental heads "
                  "before exporting, or keep the query in-tree (prove_nonneg / decide)"},
        CodedCase{"SmtPower", [] { return smtlib_error_to_pyerr(SmtlibError::unsupported_power("x^y")); },
                  ExcId::VeltraneError, "E-SMT-002", "to_smtlib: unsupported power: x^y",
                  "use a non-negative integer exponent no larger than veltrane_core::logic::smtlib::MAX_POW_EXPANSION; "
                  "SMT-LIB 2 has no portable `^`, so powers are expanded into products and the expansion is bounded"},
        CodedCase{"SmtLogic", [] { return smtlib_error_to_pyerr(SmtlibError::unusable_logic("QF_LIA")); },
                  ExcId::VeltraneError, "E-SMT-002", "to_smtlib: unusable logic: QF_LIA",
                  "pass logic=\"auto\" (the default) and let the emitter pick, or name a logic at least as strong as "
                  "the formula needs"},
        CodedCase{"SmtConflict", [] { return smtlib_error_to_pyerr(SmtlibError::symbol_conflict("x")); },
                  ExcId::VeltraneError, "E-SMT-002", "to_smtlib: symbol conflict: x",
                  "rename one of the symbols; SMT-LIB has one namespace, so two veltrane symbols that share a name "
                  "but not a domain cannot both be declared"},
        CodedCase{"SmtNotFormula", [] { return smtlib_error_to_pyerr(SmtlibError::not_a_formula("x + 1")); },
                  ExcId::VeltraneError, "E-SMT-002", "to_smtlib: not a formula: x + 1",
                  "pass a predicate or quantified Expr; build one with pool.gt/le/… or veltrane.And/Or/Not"}),
    label_of);

// Not a CodedCase row, because the text after the prefix comes from the operating system and is
// not the same everywhere. Only the fixed parts are compared.
TEST(IoMapping, OperatingSystemFailureHasNoRemediationLine) {
  Seen s = inspect(io_error_to_pyerr(PoolFileError::io(ENOENT)));
  EXPECT_EQ(s.type, exception_type(ExcId::IoError));
  EXPECT_EQ(s.code, "E-IO-001");
  // rfind with start position 0 can match at the very beginning only, so a result of 0 means that
  // the message starts with this prefix.
  EXPECT_EQ(s.message.rfind("[E-IO-001] io error: ", 0), 0U);
  EXPECT_EQ(s.message.find('\n'), std::string::npos);
  EXPECT_EQ(s.remediation, std::nullopt);
}

TEST(Mapping, TakesTheInterpreterLockWhenCalledWithoutIt) {
  // The limit and series bindings map on a thread that released the lock.
  std::optional<std::string> code;
  {
    // Without this the test's own thread would keep the lock, and the worker would wait for it
    // forever.
    test::ReleasedGil released;
    std::thread worker([&] {
      // Called before the worker holds the lock, so the mapper has to acquire it itself to create
      // the Python objects.
      PyException e = depth_error_to_pyerr(DepthLimitError{5000});
      // The mapper's own hold on the lock does not cover the code after it; inspect calls into
      // Python and needs the lock again.
      HeldGil gil;
      code = inspect(e).code;
      // Locals are destroyed in reverse order: dropped, then gil, then e. Moving the exception
      // into dropped releases its references while the lock is still held; left in e, they would
      // be released after gil has given it up.
      PyException dropped = std::move(e);
    });
    // The join must come before released ends. Retaking the lock first and then waiting could
    // block for good on a worker that still needs it. It also makes code, written by the worker,
    // ready to read below.
    worker.join();
  }
  EXPECT_EQ(code, "E-DEPTH-001");
}

// raise() hands the exception to the interpreter and returns a null pointer, the value by which a
// C function tells Python that an error is set.
TEST(Mapping, RaiseSetsTheInstanceAsTheCurrentError) {
  PyObject* r = depth_error_to_pyerr(DepthLimitError{4096}).raise();
  EXPECT_EQ(r, nullptr);
  ASSERT_TRUE(PyErr_ExceptionMatches(exception_type(ExcId::DepthLimitError)));
  // fetch takes the pending exception back out and leaves no error set, as the last check
  // confirms. Later tests in the same interpreter therefore start without one.
  PyException again = PyException::fetch();
  EXPECT_EQ(inspect(again).code, "E-DEPTH-001");
  EXPECT_FALSE(PyErr_Occurred());
}

}  // namespace
}  // namespace veltrane::py
