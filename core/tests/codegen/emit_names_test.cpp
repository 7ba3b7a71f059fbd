// The names the exporters paste into their output: hostile function and
// parameter names are refused by every entry with the argument named, and
// the default parameter names stay identifiers that cannot meet each other.
#include "codegen/emit_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "codegen/c_source.hpp"
#include "codegen/stablehlo.hpp"

namespace veltrane {
namespace {

class EmitNames : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId poly = pool.add({x, pool.integer(1)});

  // The name error of a failed emission, or a test failure.
  template <class F>
  static EmitNameError name_error(const Result<std::string, F>& r) {
    EXPECT_FALSE(r.ok());
    if (r.ok()) return {};
    if constexpr (std::is_same_v<F, EmitNameError>) {
      return r.error();
    } else {
      const auto* e = std::get_if<EmitNameError>(&r.error());
      EXPECT_NE(e, nullptr) << failure_display(r.error());
      return e != nullptr ? *e : EmitNameError{};
    }
  }
};

// Texts that would end a statement, a comment or a token, keywords, reserved
// names and the emitted code's own names.
const std::vector<std::string> kHostileCNames = {
    "x; system(\"rm\")",
    "a b*/",
    "*/ int y; /*",
    "",
    "1x",
    "x\n#include <stdlib.h>",
    "x-y",
    "x.y",
    "caf\xc3\xa9",
    "int",
    "return",
    "typedef",
    "bool",
    "_Bool",
    "__x",
    "_X",
    "_t0",
    "sin",
    "fabs",
    "pow",
    "NAN",
    "INFINITY",
    // macros of <math.h> and of gcc outside strict modes
    "M_PI",
    "HUGE_VAL",
    "FP_NAN",
    "math_errhandling",
    "linux",
};

TEST_F(EmitNames, EveryCEntryRefusesHostileNamesAndNamesTheArgument) {
  for (const std::string& bad : kHostileCNames) {
    SCOPED_TRACE(bad);
    const std::pair<EmitNameError, const char*> cases[] = {
        {name_error(emit_c(poly, x, bad, "f", pool)), "var_name"},
        {name_error(emit_c(poly, x, "x", bad, pool)), "fn_name"},
        {name_error(emit_c_expr(poly, {x}, {bad}, "f", pool)), "var_names"},
        {name_error(emit_c_expr(poly, {x}, {"x"}, bad, pool)), "fn_name"},
        {name_error(emit_c_vec({poly}, {x}, {bad}, "f", pool)), "var_names"},
        {name_error(emit_c_vec({poly}, {x}, {"x"}, bad, pool)), "fn_name"},
    };
    for (const auto& [e, argument] : cases) {
      EXPECT_EQ(e.argument, argument);
      EXPECT_EQ(e.name, bad);
      EXPECT_EQ(e.code(), "E-CODEGEN-001");
      EXPECT_EQ(e.display().rfind(std::string(argument) + " '" + bad + "' cannot be a name in emitted code: ", 0), 0u)
          << e.display();
    }
  }
  // At file scope every leading underscore is reserved; in a block it is not.
  EXPECT_EQ(name_error(emit_c_expr(poly, {x}, {"x"}, "_f", pool)).argument, "fn_name");
  EXPECT_EQ(emit_c_expr(poly, {x}, {"_x"}, "f_1", pool).value().rfind("double f_1(double _x) {\n", 0), 0u);
  // Two parameters of one name, and the output array's own name.
  const ExprId y = pool.symbol("y", Domain::Real);
  EXPECT_EQ(name_error(emit_c_expr(pool.add({x, y}), {x, y}, {"a", "a"}, "f", pool)).reason, "it names two parameters");
  EXPECT_EQ(name_error(emit_c_vec({poly}, {x}, {"out"}, "f", pool)).name, "out");
  EXPECT_TRUE(emit_c_expr(poly, {x}, {"out"}, "f", pool).ok());
}

TEST_F(EmitNames, StableHloTakesMlirSymbolNamesOnly) {
  for (const std::string bad :
       {"f(%arg0: tensor<f64>) -> tensor<f64> {\n", "a b*/", "", "1f", "f}", "\"f\"", "f@g", "caf\xc3\xa9"}) {
    SCOPED_TRACE(bad);
    const EmitNameError e = name_error(to_stablehlo(poly, {x}, bad, pool));
    EXPECT_EQ(e.argument, "fn_name");
    EXPECT_EQ(e.name, bad);
  }
  // MLIR allows '$' and '.', and has no keywords after '@'.
  for (const std::string good : {"f.g$1", "_f", "return", "sin"}) {
    EXPECT_NE(to_stablehlo(poly, {x}, good, pool).value().find("func.func @" + good + "("), std::string::npos);
  }
}

TEST_F(EmitNames, AFunctionIsNotNamedAsWhatMathHDeclares) {
  // Each of these compiled to a conflicting declaration of the header's own
  // function, typedef or macro; as parameters (block scope) the functions
  // and typedefs are fine.
  for (const std::string name : {"ldexp", "fma", "frexpf", "sinl", "nan", "jn", "float_t", "isgreater", "main"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name_error(emit_c_expr(poly, {x}, {"x"}, name, pool)).reason, "<math.h> declares it");
    EXPECT_TRUE(emit_c_expr(poly, {x}, {name}, "g", pool).ok());
  }
  EXPECT_TRUE(emit_c_expr(poly, {x}, {"x"}, "fmaster", pool).ok());
}

TEST_F(EmitNames, DefaultNamesAreIdentifiersThatCannotCollide) {
  // A hostile symbol, a plain one, a non-symbol, a symbol in the generated
  // space, a repeated variable, a keyword, and the vector's output name.
  const ExprId hostile = pool.symbol("x; system(\"rm\")", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId s = pool.func("sin", {x});
  const ExprId v1 = pool.symbol("_v1", Domain::Real);
  const ExprId kw = pool.symbol("int", Domain::Real);
  const ExprId out = pool.symbol("out", Domain::Real);
  const std::vector<ExprId> vars = {hostile, y, s, v1, y, kw, out};
  EXPECT_EQ(c_parameter_names(vars, false, pool),
            (std::vector<std::string>{"_v0", "y", "_v2", "_v3", "_v4", "_v5", "out"}));
  const std::vector<std::string> names = c_parameter_names(vars, true, pool);
  EXPECT_EQ(names.back(), "_v6");
  const ExprId e = pool.add({hostile, y, s, v1, kw, out});
  const std::string text = emit_c_vec({e}, vars, names, "g", pool).value();
  EXPECT_EQ(text.find("system"), std::string::npos) << text;
  EXPECT_EQ(text.substr(0, text.find('{')),
            "void g(double _v0, double y, double _v2, double _v3, double _v4, double _v5, double _v6, double *out) ");
}

}  // namespace
}  // namespace veltrane
