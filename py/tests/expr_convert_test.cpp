// The expression conversions and DerivedResult checked directly, without a
// module function around them: results packed from engine logs, the
// conversions of number-or-expression arguments, the ambient domain of
// ExprPool.symbol, and node() of the kinds the pool methods do not build.
// Each test builds its values in C++ and states what Python sees of them in
// a short Python snippet.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/ref.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/numbers.hpp"
#include "errors/mapping.hpp"
#include "kernel/display.hpp"
#include "kernel/log.hpp"
#include "module/context_frames.hpp"
#include "module/init.hpp"
#include "embedded_python.hpp"

namespace veltrane::py {
namespace {

using test::eval_python;
using test::Names;
using test::run_python;
using test::veltrane_module;

// Gives each test a new pool held by a Python object, with real symbols x and y in it, and short
// ways to wrap ids and logs from that pool as Python values.
class ExprConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // module and its types.
    ASSERT_NE(veltrane_module(), nullptr);
    pool_object = Ref::steal(new_pool_object(std::make_unique<ExprPool>()));
    x = pool().symbol("x", Domain::Real);
    y = pool().symbol("y", Domain::Real);
  }

  // Expression ids mean something only together with their pool, so ids and Python objects must
  // come from the same one; tests of foreign pools make a second pool object.
  ExprPool& pool() { return *instance_value<PoolValue>(pool_object.get()).pool; }
  // Returns an owning Ref. Where a test writes expr(x).get() inside the argument list of
  // run_python, the temporary lives until that call has returned, so the raw pointer in the names
  // stays valid.
  Ref expr(ExprId id) { return Ref::steal(new_expr_object(pool_object.get(), id)); }
  // Takes the log by value, so a caller can pass a named log and still use it afterwards. Tests
  // that need other trailing arguments or a recorded operation call make_derived_result
  // themselves.
  Ref result(DerivationLog log) {
    return Ref::steal(new_derived_result_object(make_derived_result(std::move(log), pool_object.get(), 0, 0)));
  }
  // An expression nested `depth` levels deep (a leaf has depth 1).
  ExprId nested(std::uint32_t depth) {
    ExprId e = x;
    // Counting starts at 1 because the leaf is already one level: nested(1) returns x unchanged
    // and nested(3) wraps twice, giving f(f(x)).
    for (std::uint32_t i = 1; i < depth; ++i) e = pool().func("f", {e});
    return e;
  }

  // Owns the Python reference to the pool object for the length of the test; x and y are ids
  // within its pool and are set in SetUp.
  Ref pool_object;
  ExprId x = 0;
  ExprId y = 0;
};

// --- DerivedResult ------------------------------------------------------------------

TEST_F(ExprConvert, ResultOfAnEmptyLog) {
  Ref r = result(DerivationLog{x, {}});
  Ref other_pool = Ref::steal(new_pool_object(std::make_unique<ExprPool>()));
  // Dict equality ignores order, so the key order is checked separately through list(). Equality
  // is tried from both sides, since x == r starts from the expression's comparison and r == x from
  // the result's. The symbol x of another pool is unequal despite its name, and ordering or
  // hashing a result must raise TypeError.
  run_python(R"py(
assert r.derivation == "(no steps)" and r.steps == []
assert r.certificate is None, (r.certificate, r.certificate_status)
assert r.certificate_status == {"certifiable": False, "reason": "withheld_no_derivation", "blocking_steps": []}
assert list(r.certificate_status) == ["certifiable", "reason", "blocking_steps"]
assert r.verification == {"status": "unverified", "evidence": "none", "externally_verified": False,
                          "artifact_format": None, "side_conditions": [], "method": "derivation_log"}
assert list(r.verification) == ["status", "evidence", "externally_verified", "artifact_format",
                                "side_conditions", "method"]
assert repr(r) == "DerivedResult(value=x)"
assert r.value == x and r == x and x == r and not (r != x)
assert r != other.symbol("x") and r != 0
assert type(r).SCHEMA_VERSION == 1 and type(r).STEPS_SCHEMA_VERSION == 1
for bad in (lambda: r < 1, lambda: r <= r, lambda: hash(r)):
    try:
        bad()
    except TypeError:
        pass
    else:
        raise AssertionError("accepted")
)py",
             {{"r", r.get()}, {"x", expr(x).get()}, {"other", other_pool.get()}});
}

TEST_F(ExprConvert, ResultsCompareByPoolObjectAndValue) {
  Ref a = result(DerivationLog{x, {}});
  // Reaches x through a step from y, whereas the first result has no steps; the two must still be
  // equal, because the log takes no part in the comparison.
  Ref b = result(DerivationLog{x, {DerivationStep{"some_rule", y, x, {}}}});
  Ref c = result(DerivationLog{y, {}});
  run_python("assert a == b and a is not b and not (a != b) and a != c",
             {{"a", a.get()}, {"b", b.get()}, {"c", c.get()}});
}

TEST_F(ExprConvert, TruthIsTheValueNotBeingTheNumberZero) {
  // Zero is false in each numeric form, including -0.0, and there is no tolerance: 1e-300 is true.
  // NaN is true because it is not zero. The unsimplified sum x + 0 is true as well, being an
  // expression and not a number.
  const std::pair<ExprId, bool> cases[] = {
      {pool().integer(0), false},
      {pool().rational(BigInt(0), BigInt(5)), false},
      {pool().float_(53, 0.0), false},
      {pool().float_(53, -0.0), false},
      {pool().float_(53, std::nan("")), true},
      {pool().integer(1), true},
      {pool().float_(53, 1e-300), true},
      {x, true},
      {pool().add({x, pool().integer(0)}), true},
  };
  for (const auto& [value, truth] : cases) {
    Ref r = result(DerivationLog{value, {}});
    // PyObject_IsTrue returns -1 when it raises, so comparing with exactly 1 or 0 also fails on an
    // error.
    EXPECT_EQ(PyObject_IsTrue(r.get()), truth ? 1 : 0) << display_plain(pool(), value);
  }
}

TEST_F(ExprConvert, StepsAreRenderedOnceAtPacking) {
  const ExprId zero = pool().integer(0);
  const ExprId sum = pool().add({x, zero});
  const ExprId power = pool().pow(y, zero);
  // The first step carries no side conditions and the second carries three of different kinds, so
  // the checks cover both an empty list and the order in which conditions are kept.
  DerivationLog log{
      x,
      {DerivationStep{"add_zero", sum, x, {}}, DerivationStep{"pow_zero",
                                                              power,
                                                              pool().integer(1),
                                                              {SideCondition::non_zero(y), SideCondition::positive(y),
                                                               SideCondition::in_domain(y, Domain::NonNegative)}}}};
  // The kernel's own rendering is the reference text: the derivation Python sees must equal it
  // character for character.
  const std::string kernel_text = fmt_derivation_log(log, pool());
  Ref r = result(log);
  Ref expected = Ref::steal(PyUnicode_FromString(kernel_text.c_str()));
  // The steps hold rendered strings, not expressions, and each read of r.steps gives a new list,
  // so a caller changing one does not alter the result. The verification dict gathers the side
  // conditions of the steps into one list. Side conditions do not withhold the certificate; they
  // appear in it as a comment.
  run_python(R"py(
assert r.derivation == kernel_text
assert r.derivation.splitlines()[1] == "step 2: pow_zero applied to y^0 → 1  [y ≠ 0]  [y > 0]  [y ∈ NonNegative]"
assert r.steps == [
    {"rule": "add_zero", "before": "(x + 0)", "after": "x", "side_conditions": []},
    {"rule": "pow_zero", "before": "y^0", "after": "1", "side_conditions": ["y ≠ 0", "y > 0", "y ∈ NonNegative"]},
]
assert list(r.steps[0]) == ["rule", "before", "after", "side_conditions"]
assert r.steps is not r.steps
assert r.verification["side_conditions"] == ["y ≠ 0", "y > 0", "y ∈ NonNegative"]
assert r.certificate.startswith("import Mathlib.Tactic\n")
assert "-- Step 2: pow_zero\n" in r.certificate and "  -- Side conditions: y ≠ 0, y > 0, y ∈ NonNegative\n" in r.certificate
assert r.certificate_status == {"certifiable": True, "reason": "emitted", "blocking_steps": []}
)py",
             {{"r", r.get()}, {"kernel_text", expected.get()}});
}

TEST_F(ExprConvert, ExpressionsTooDeepToPrintAreNamedByTheirDepth) {
  // The pair straddles the printing limit: depth 2048 is still rendered in full, and 2049 is the
  // first depth replaced by the marker.
  const ExprId deep = nested(2049);
  const ExprId fine = nested(2048);
  // Puts the deep expression in three places: the step's result, its side condition and the value
  // of the whole result.
  Ref r = result(DerivationLog{deep, {DerivationStep{"grow", fine, deep, {SideCondition::non_zero(deep)}}}});
  Ref fine_text = Ref::steal(PyUnicode_FromString(display_plain(pool(), fine).c_str()));
  // Inside steps and derivation the marker replaces only the expression, so the rest of the line,
  // such as " ≠ 0", is kept and packing succeeds. repr has no such fallback and raises
  // DepthLimitError, while r.value itself stays usable.
  run_python(R"py(
marker = "<expression too deep to render: depth 2049>"
assert r.steps == [{"rule": "grow", "before": fine, "after": marker, "side_conditions": [marker + " ≠ 0"]}]
assert r.derivation == "step 1: grow applied to " + fine + " → " + marker + "  [" + marker + " ≠ 0]"
assert r.value.node_tag() == "other"
try:
    repr(r)
except veltrane.DepthLimitError as e:
    assert e.code == "E-DEPTH-001"
else:
    raise AssertionError("rendered")
)py",
             {{"r", r.get()}, {"fine", fine_text.get()}});
}

TEST_F(ExprConvert, TheRecordedOperationNamesTheWithheldShape) {
  struct Case {
    // A plain function pointer is enough because the lambdas below capture nothing; each one gets
    // its ids as arguments.
    void (*record)(DerivedResultValue&, ExprId, ExprId);
    const char* reason;
  };
  // A sum gives the same reason with or without its optional pair, and definite and indefinite
  // integrals share one reason too.
  const Case cases[] = {
      {[](DerivedResultValue& r, ExprId e, ExprId v) {
         r.limit_record = LimitRecord{e, v, v};
       },
       "withheld_tendsto_shape"},
      {[](DerivedResultValue& r, ExprId e, ExprId v) {
         r.sum_record = SumRecord{e, v, std::nullopt};
       },
       "withheld_gosper_shape"},
      {[](DerivedResultValue& r, ExprId e, ExprId v) {
         r.sum_record = SumRecord{e, v, std::pair{v, e}};
       },
       "withheld_gosper_shape"},
      {[](DerivedResultValue& r, ExprId e, ExprId v) {
         r.product_record = ProductRecord{e, v, v, e};
       },
       "withheld_product_shape"},
      {[](DerivedResultValue& r, ExprId e, ExprId v) {
         r.integral_record = IntegralRecord{e, v};
       },
       "withheld_integration_shape"},
      {[](DerivedResultValue& r, ExprId e, ExprId v) {
         r.definite_integral_record = DefiniteIntegralRecord{e, v, v, e};
       },
       "withheld_integration_shape"},
  };
  for (const Case& c : cases) {
    // A new value is made for each case so that exactly one record is set. Its log has a step,
    // which keeps the empty log's reason, withheld_no_derivation, out of play.
    DerivedResultValue v =
        make_derived_result(DerivationLog{x, {DerivationStep{"r", y, x, {}}}}, pool_object.get(), 0, 0);
    // The record has to be set before the value is moved into its Python object on the next line.
    c.record(v, y, x);
    Ref r = Ref::steal(new_derived_result_object(std::move(v)));
    Ref reason = Ref::steal(PyUnicode_FromString(c.reason));
    run_python(R"py(
assert r.certificate_status == {"certifiable": False, "reason": reason, "blocking_steps": []}
assert r.verification["status"] == "unverified"
)py",
               {{"r", r.get()}, {"reason", reason.get()}});
  }
}

TEST_F(ExprConvert, ContextSimplifyOfASimplifiedValueCopiesTheResult) {
  // The value x has nothing left to simplify, so no context_simplify step is added and the log
  // stays as it was; what comes back is still a new object, equal to the first.
  Ref r = result(DerivationLog{x, {DerivationStep{"input_rule", y, x, {}}}});
  run_python(R"py(
s = veltrane._derived_result_context_simplify(r)
assert type(s) is type(r) and s is not r and s == r
assert s.derivation == r.derivation and s.steps == r.steps
)py",
             {{"r", r.get()}});
}

TEST_F(ExprConvert, ContextSimplifyContinuesTheLog) {
  const ExprId sum = pool().add({x, pool().integer(0)});
  // The log ends in x + 0, which leaves work for the simplifier: y → (x + 0) is the input step,
  // and (x + 0) → x is the one to be added.
  DerivedResultValue v =
      make_derived_result(DerivationLog{sum, {DerivationStep{"input_rule", y, sum, {}}}}, pool_object.get(), 1, x);
  v.limit_record = LimitRecord{y, x, x};
  Ref r = Ref::steal(new_derived_result_object(std::move(v)));
  // Old steps come first and numbering runs on, so context_simplify is step 2; the simplifier's
  // further steps follow it, hence more than two lines. The results differ because their values
  // do, x against x + 0. The call also checks that the argument can be given by the keyword dr.
  run_python(R"py(
s = veltrane._derived_result_context_simplify(dr=r)
lines = s.derivation.splitlines()
assert lines[0] == "step 1: input_rule applied to y → (x + 0)"
assert lines[1] == "step 2: context_simplify applied to (x + 0) → x"
assert len(lines) > 2 and [st["rule"] for st in s.steps][:2] == ["input_rule", "context_simplify"]
assert s.value == x and s != r
# The recorded operation carries over.
assert s.certificate_status["reason"] == "withheld_tendsto_shape"
)py",
             {{"r", r.get()}, {"x", expr(x).get()}});
}

// --- number-or-expression arguments ---------------------------------------------------

TEST_F(ExprConvert, ExprIdFromPy) {
  struct Case {
    const char* python;
    const char* plain;  // the plain text of the node made
    NodeKind kind;
  };
  // 2**63 and -2**63 - 1 lie just outside the signed 64-bit range and must stay exact integers.
  // True counts as the integer 1. A Fraction becomes a float, so 1/4 turns into 0.25 and not a
  // rational node. Strings are read as integers with the leniency of Python's int(): outer spaces
  // and digit underscores are accepted.
  const Case cases[] = {
      {"2**200", "1606938044258990275541962092341162602522202993782792835301376", NodeKind::Integer},
      {"2**63", "9223372036854775808", NodeKind::Integer},
      {"-2**63 - 1", "-9223372036854775809", NodeKind::Integer},
      {"True", "1", NodeKind::Integer},
      {"0.5", "5.0000000000000000e-1", NodeKind::Float},
      {"__import__('fractions').Fraction(1, 4)", "2.5000000000000000e-1", NodeKind::Float},
      {"' -12 '", "-12", NodeKind::Integer},
      {"'4_2'", "42", NodeKind::Integer},
  };
  for (const Case& c : cases) {
    Ref obj = eval_python(c.python);
    const ExprId id = expr_id_from_py(pool_object.get(), obj.get());
    EXPECT_EQ(pool().kind(id), c.kind) << c.python;
    EXPECT_EQ(display_plain(pool(), id), c.plain) << c.python;
  }
  // Values that cannot be converted end in OverflowError whatever their type, even for text or
  // None where Python would usually raise ValueError or TypeError.
  for (const char* bad : {"'abc'", "None", "1j"}) {
    Ref obj = eval_python(bad);
    // The C++ exception only signals failure; the Python error stays pending in the interpreter.
    // That is what the next check reads, and it must be cleared before the following round
    // evaluates more Python.
    EXPECT_THROW(expr_id_from_py(pool_object.get(), obj.get()), PythonError) << bad;
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_OverflowError)) << bad;
    PyErr_Clear();
  }
}

TEST_F(ExprConvert, ExpressionArgumentsFollowTheSamePoolRule) {
  Ref other_pool = Ref::steal(new_pool_object(std::make_unique<ExprPool>()));
  Ref r = result(DerivationLog{y, {}});
  Ref mine = expr(x);
  EXPECT_EQ(expr_id_from_py(pool_object.get(), mine.get()), x);
  // A DerivedResult is accepted in place of an expression and stands for its value, here y.
  EXPECT_EQ(expr_id_from_py(pool_object.get(), r.get()), y);
  EXPECT_EQ(expr_operand_from_py(pool_object.get(), mine.get()), std::optional<ExprId>(x));
  for (PyObject* foreign : {mine.get(), r.get()}) {
    EXPECT_THROW(expr_id_from_py(other_pool.get(), foreign), PythonError);
    // The pending error is fetched before PyObject_Str is called, since that function must not run
    // with an exception set.
    PyException e = PyException::fetch();
    Ref text = Ref::steal(PyObject_Str(e.value.get()));
    EXPECT_STREQ(PyUnicode_AsUTF8AndSize(text.get(), nullptr),
                 "expressions belong to different ExprPool instances; combine only symbols and values created "
                 "from the same pool");
  }
}

TEST_F(ExprConvert, OperandsAreExpressionsAndNumbersOnly) {
  Ref r = result(DerivationLog{y, {}});
  // The string '12' is refused here although expr_id_from_py reads integer strings. Refusal is an
  // empty optional with no Python error pending, unlike the throwing conversion.
  for (const char* not_operand : {"'12'", "1j", "None", "[1]"}) {
    Ref obj = eval_python(not_operand);
    EXPECT_EQ(expr_operand_from_py(pool_object.get(), obj.get()), std::nullopt) << not_operand;
    EXPECT_EQ(PyErr_Occurred(), nullptr);
  }
  // Results are not operands either, though expr_id_from_py takes the same object and returns y.
  EXPECT_EQ(expr_operand_from_py(pool_object.get(), r.get()), std::nullopt);
  Ref big = eval_python("2**200");
  std::optional<ExprId> id = expr_operand_from_py(pool_object.get(), big.get());
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(pool().kind(*id), NodeKind::Integer);
}

// --- the ambient domain of ExprPool.symbol ---------------------------------------------

TEST_F(ExprConvert, SymbolAsksThePackageLayerWhileAContextFrameIsOpen) {
  ACTIVE_CONTEXT_FRAMES.store(1);
  // Symbols of one pool with the same name and domain are equal, so each comparison reveals the
  // domain that was chosen. A domain name or a Domain member is used; an unknown name, None, a
  // wrong type, a raised error or a non-callable all fall back to Real. A domain passed explicitly
  // wins over the ambient one.
  run_python(R"py(
import sys, types
ctx = types.ModuleType("veltrane._context")
sys.modules["veltrane._context"] = ctx
p = veltrane.ExprPool()
D = veltrane.Domain
def boom():
    raise RuntimeError("no frame")
cases = [
    (lambda: "integer", D.Integer),
    (lambda: D.Positive, D.Positive),
    (lambda: "nonsense", D.Real),
    (lambda: None, D.Real),
    (boom, D.Real),
    (lambda: 7, D.Real),
    (42, D.Real),
]
for answer, domain in cases:
    ctx.active_domain = answer
    assert p.symbol("n") == p.symbol("n", domain), (answer, domain)
ctx.active_domain = lambda: "integer"
assert p.symbol("n", "real") != p.symbol("n")
del ctx.active_domain
assert p.symbol("n") == p.symbol("n", "real")
del sys.modules["veltrane._context"]
assert p.symbol("n") == p.symbol("n", "real")  # the import fails
)py");
  // The counter is global to the process and would affect later tests. A failing snippet still
  // gets here, because run_python records the failure without leaving the test.
  ACTIVE_CONTEXT_FRAMES.store(0);
}

// --- node() of the kinds without a pool method, wrappers, small helpers -----------------

TEST_F(ExprConvert, NodeOfPiecewiseAndRootSum) {
  const ExprId c1 = pool().lt(x, y);
  const ExprId c2 = pool().gt(x, y);
  const ExprId one = pool().integer(1);
  const ExprId piecewise = pool().piecewise({{c1, x}, {c2, y}}, one);
  // The node is interned directly from its struct. Its body x + 1 is the same node that x + one
  // builds in Python, which lets the snippet compare them by equality.
  const ExprId root_sum = pool().intern(node::RootSum{pool().add({x, one}), x, y});
  // The default comes last, after the list of branches, and each branch is a tuple of condition
  // and value.
  run_python(R"py(
assert pw.node() == ["piecewise", [(c1, x), (c2, y)], one]
assert type(pw.node()[1][0]) is tuple
assert rs.node() == ["root_sum", x + one, x, y]
)py",
             {{"pw", expr(piecewise).get()},
              {"rs", expr(root_sum).get()},
              {"c1", expr(c1).get()},
              {"c2", expr(c2).get()},
              {"x", expr(x).get()},
              {"y", expr(y).get()},
              {"one", expr(one).get()}});
}

TEST_F(ExprConvert, ResultWrappers) {
  Ref marker = eval_python("'m'");
  Ref pair = Ref::steal(expr_pair_to_pytuple(pool_object.get(), x, pool_object.get(), y));
  Ref tagged = Ref::steal(object_expr_pair_to_pytuple(marker.get(), pool_object.get(), x));
  // The inner vectors have different lengths, two and one, to show that each becomes its own list
  // with no padding; the 2 arrives as a plain Python integer.
  Ref triple = Ref::steal(eigen_triple_to_pytuple(pool_object.get(), x, 2, {{x, y}, {y}}));
  // Given as y, x, the reverse of the order in which the symbols were made, so the check would
  // notice any reordering.
  Ref row = Ref::steal(expr_row_to_pylist(pool_object.get(), {y, x}));
  run_python(R"py(
assert pair == (x, y) and tagged == ("m", x)
assert triple == (x, 2, [[x, y], [y]])
assert row == [y, x] and type(row) is list
)py",
             {{"pair", pair.get()},
              {"tagged", tagged.get()},
              {"triple", triple.get()},
              {"row", row.get()},
              {"x", expr(x).get()},
              {"y", expr(y).get()}});
}

TEST_F(ExprConvert, TypeNamesAndThePrecisionRange) {
  Ref fraction = eval_python("__import__('fractions').Fraction(1, 3)");
  Ref one = eval_python("1");
  // The name is qualified by module even for built-in types, and the pool type reports builtins as
  // its module.
  EXPECT_EQ(py_type_name(one.get()), "builtins.int");
  EXPECT_EQ(py_type_name(fraction.get()), "fractions.Fraction");
  EXPECT_EQ(py_type_name(pool_object.get()), "builtins.ExprPool");

  // Both ends of the range are allowed and come back unchanged.
  EXPECT_EQ(check_precision_bits(1), 1U);
  EXPECT_EQ(check_precision_bits(16777216), 16777216U);
  // Tries the value just below the range, the one just above it and the largest 32-bit number; the
  // message must repeat the rejected number.
  for (std::uint32_t bad : {0U, 16777217U, 4294967295U}) {
    EXPECT_THROW(check_precision_bits(bad), PythonError);
    PyException e = PyException::fetch();
    Ref text = Ref::steal(PyObject_Str(e.value.get()));
    EXPECT_EQ(std::string(PyUnicode_AsUTF8AndSize(text.get(), nullptr)),
              "precision must be between 1 and 16777216 bits (got " + std::to_string(bad) + ")");
  }
}

}  // namespace
}  // namespace veltrane::py
