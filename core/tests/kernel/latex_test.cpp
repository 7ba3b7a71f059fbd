/*
 * Checks the LaTeX rendering of expressions and symbol names, first against exact strings and
 * then, where pdflatex is installed, by compiling a document of renderings. The fixture builds
 * expressions in its pool, and the tables pair them with the text expected from display_latex.
 * write_latex also returns a precedence, which some tests read directly because it bears on where
 * parentheses go. Symbol names go through write_latex_symbol, which needs no pool.
 */
#include "kernel/latex.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace veltrane {
namespace {

// Sums and products are interned exactly as listed, so the cases read in the
// order they print whatever ids the constructors would sort by.
class Latex : public ::testing::Test {
 protected:
  // Declared before the ids because their initialisers call it.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId one = pool.one();
  ExprId two = pool.integer(2);
  ExprId m1 = pool.integer(-1);
  ExprId sym(const char* name) { return pool.symbol(name, Domain::Real); }
  // Interns the node directly instead of calling pool.add, so the operands keep the order given
  // here.
  ExprId add(std::vector<ExprId> a) { return pool.intern(node::Add{std::move(a)}); }
  ExprId mul(std::vector<ExprId> a) { return pool.intern(node::Mul{std::move(a)}); }
  ExprId q(int n, int d) { return pool.rational_i32(n, d); }
  // Parses decimal text, so a test can use integers too large for a built-in type.
  ExprId big(const char* decimal) { return pool.intern(node::Integer{BigInt(decimal)}); }
  std::string s(ExprId e) { return display_latex(pool, e); }
};

struct LatexCase {
  ExprId e;
  std::string text;
};

// A negative term after the first turns into a subtraction, while a leading one keeps its sign: "x
// - y" but "-3 + x". Inside a product, a factor with a negative integer exponent moves under the
// fraction bar with its sign dropped, so x y^-2 has {y}^{2} below. On its own, x^-2 stays a power,
// but x^-1 becomes a fraction. Exponents 1/2 and 1/3 become roots and 2/3 does not. A one-digit
// exponent goes unbraced; 10 needs braces because a TeX superscript takes a single token.
TEST_F(Latex, Examples) {
  const std::vector<LatexCase> cases = {
      {add({x, mul({m1, y})}), "x - y"},
      {add({pool.integer(-3), x}), "-3 + x"},
      {add({q(-1, 2), x}), "-\\frac{1}{2} + x"},
      {mul({m1, x}), "-x"},
      {mul({two, x, pool.pow(y, m1)}), "\\frac{2 x}{y}"},
      {mul({x, pool.pow(y, pool.integer(-2))}), "\\frac{x}{{y}^{2}}"},
      {mul({q(1, 2), x}), "\\frac{1}{2} x"},
      {mul({add({x, one}), y}), "\\left(x + 1\\right) y"},
      {pool.pow(x, q(1, 2)), "\\sqrt{x}"},
      {pool.pow(x, q(1, 3)), "\\sqrt[3]{x}"},
      {pool.pow(x, m1), "\\frac{1}{x}"},
      {pool.pow(x, pool.integer(-2)), "x^{-2}"},
      {pool.pow(x, two), "x^2"},
      {pool.pow(x, pool.integer(10)), "x^{10}"},
      {pool.pow(x, q(2, 3)), "x^{\\frac{2}{3}}"},
      {pool.pow(add({x, one}), two), "\\left(x + 1\\right)^2"},
      {pool.func("sin", {x}), "\\sin\\!\\left(x\\right)"},
      {pool.func("f", {x, y}), "\\operatorname{f}\\!\\left(x, y\\right)"},
      {pool.func("exp", {x}), "e^x"},
      {pool.func("exp", {add({x, one})}), "e^{x + 1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(s(c.e), c.text);
}

// Covers the edges of sums and products. An empty sum gives no text, but an empty product gives 1,
// which is also the numerator when a product holds nothing but y^-1. A zero factor does not
// collapse the product. With -1/2, x, y^-1 and z^-3, the sign goes in front of the whole fraction,
// 1/2 stays in the numerator, and y and z^3 go below. A negative float is not turned into a
// subtraction, unlike a negative integer of any size shown here.
TEST_F(Latex, SumsProductsAndNumbers) {
  // The last two cases sit on either side of -2^63. That exponent still moves to the denominator,
  // although its magnitude, 9223372036854775808, is one more than a signed 64-bit integer can
  // hold.
  const std::vector<LatexCase> cases = {
      {add({}), ""},
      {mul({}), "1"},
      {mul({pool.pow(y, m1)}), "\\frac{1}{y}"},
      {mul({pool.integer(0), x}), "0 x"},
      // The coefficient is the exact product of the numeric factors, never reduced.
      {mul({q(1, 2), q(2, 3), x}), "\\frac{2}{6} x"},
      {mul({q(-1, 2), x, pool.pow(y, m1), pool.pow(z, pool.integer(-3))}), "-\\frac{\\frac{1}{2} x}{y {z}^{3}}"},
      {add({x, big("-1000000000000000000000000000000")}), "x - 1000000000000000000000000000000"},
      {mul({big("1000000000000000000000000000000"), x}), "1000000000000000000000000000000 x"},
      {pool.rational(BigInt(2), BigInt(1)), "\\frac{2}{1}"},
      {pool.rational(BigInt(-7), BigInt(3)), "-\\frac{7}{3}"},
      {add({x, pool.float_(10, -1.5)}), "x + -1.5000"},
      {add({x, add({y, z})}), "x + y + z"},
      {mul({add({x, y}), z}), "\\left(x + y\\right) z"},
      {mul({x, pool.lt(x, y)}), "x \\left(x < y\\right)"},
      // A negative power exponent beyond 2^63 is not a denominator.
      {mul({x, pool.pow(y, big("-9223372036854775809"))}), "x y^{-9223372036854775809}"},
      {mul({x, pool.pow(y, big("-9223372036854775808"))}), "\\frac{x}{{y}^{9223372036854775808}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(s(c.e), c.text);
}

// A power of a power needs parentheses because TeX rejects two superscripts in a row. The root
// form does not apply to exponents -1/2, 1/1 or 1/2^63; these print as fractions in the
// superscript. A sum under a root made from a power keeps its parentheses, whereas the sqrt
// function in a later test prints its argument without them.
TEST_F(Latex, Powers) {
  const std::vector<LatexCase> cases = {
      {pool.pow(pool.integer(-2), x), "\\left(-2\\right)^x"},
      {pool.pow(pool.func("sin", {x}), two), "\\sin\\!\\left(x\\right)^2"},
      {pool.pow(pool.pow(x, two), pool.integer(3)), "\\left(x^2\\right)^3"},
      {pool.pow(x, sym("y_1")), "x^{{y}_{1}}"},
      {pool.pow(x, q(-1, 2)), "x^{-\\frac{1}{2}}"},
      {pool.pow(x, pool.rational(BigInt(1), BigInt(1))), "x^{\\frac{1}{1}}"},
      {pool.pow(add({x, one}), q(1, 2)), "\\sqrt{\\left(x + 1\\right)}"},
      {pool.pow(x, pool.rational(BigInt(1), BigInt(1) << 63)), "x^{\\frac{1}{9223372036854775808}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(s(c.e), c.text);
}

// A name splits at its first underscore, and the remainder becomes the subscript. For a_b_c_d the
// remainder b_c_d is split again, giving b_{c_d} inside the outer braces. A missing part leaves
// empty braces, as in {x}_{} and {}_{x}. Trailing digits also form a subscript after a Greek name,
// so theta12 becomes {\theta}_{12}, while digits in the middle of x1y are left alone.
TEST_F(Latex, Symbols) {
  struct NameCase {
    const char* name;
    const char* text;
  };
  const std::vector<NameCase> cases = {
      {"alpha", "\\alpha"},
      {"Gamma", "\\Gamma"},
      {"Omega", "\\Omega"},
      {"x_1", "{x}_{1}"},
      {"alpha_i", "{\\alpha}_{i}"},
      {"theta12", "{\\theta}_{12}"},
      {"x1y", "x1y"},
      {"a_b_c", "{a}_{b_c}"},
      {"a_b_c_d", "{a}_{b_{c_d}}"},  // never a double subscript
      {"x_", "{x}_{}"},
      {"_x", "{}_{x}"},
      {"a_b_", "{a}_{b_{}}"},
      {"oo", "\\infty"},
      {"inf", "\\infty"},
      {"\u221E", "\\infty"},
      {"omicron", "omicron"},
      {"lamda", "\\lambda"},
      {"Lamda", "Lamda"},
      // Capitals without a LaTeX macro are the upright Latin capitals.
      {"Alpha", "\\mathrm{A}"},
      {"Eta", "\\mathrm{H}"},
      {"Rho", "\\mathrm{P}"},
      {"Chi", "\\mathrm{X}"},
      {"Rho_2", "{\\mathrm{P}}_{2}"},
      // Special characters are escaped and can inject no command.
      {"a#b%c&d$e{f}", "a\\#b\\%c\\&d\\$e\\{f\\}"},
      {"\\input{x}", "\\text{\\textbackslash{}}input\\{x\\}"},
      {"~^", "\\text{\\textasciitilde{}}\\text{\\textasciicircum{}}"},
      {"x_#", "{x}_{\\#}"},
      {"\\_\\", "{\\text{\\textbackslash{}}}_{\\text{\\textbackslash{}}}"},
  };
  // The name is streamed into the message, so a failure shows which row of the table it came from.
  for (const auto& c : cases) EXPECT_EQ(write_latex_symbol(c.name), c.text) << c.name;
}

// Named functions have their own notation, and the form can depend on the number of arguments:
// EllipticE with one argument prints E(k), and with two it puts a bar between them. A name without
// special notation goes into \operatorname, with its underscore escaped. A piecewise with no
// branches still prints a cases block holding just the default.
TEST_F(Latex, FunctionsPiecewisePredicatesAndBinders) {
  ExprId k = sym("k"), n = sym("n");
  ExprId zero = pool.integer(0);
  const std::vector<LatexCase> cases = {
      {pool.func("abs", {x}), "\\left|x\\right|"},
      {pool.func("sqrt", {add({x, one})}), "\\sqrt{x + 1}"},
      {pool.func("floor", {x}), "\\lfloor x \\rfloor"},
      {pool.func("ceil", {x}), "\\lceil x \\rceil"},
      {pool.func("EllipticK", {k}), "K\\!\\left(k\\right)"},
      {pool.func("EllipticE", {k}), "E\\!\\left(k\\right)"},
      {pool.func("EllipticE", {x, k}), "E\\!\\left(x\\,\\middle|\\,k\\right)"},
      {pool.func("EllipticF", {x, k}), "F\\!\\left(x\\,\\middle|\\,k\\right)"},
      {pool.func("EllipticPi", {n, x, k}), "\\Pi\\!\\left(n;x\\,\\middle|\\,k\\right)"},
      {pool.func("asinh", {x}), "\\operatorname{arsinh}\\!\\left(x\\right)"},
      {pool.func("log", {x}), "\\ln\\!\\left(x\\right)"},
      {pool.func("trigamma", {x}), "\\psi_1\\!\\left(x\\right)"},
      {pool.func("dilog", {x}), "\\operatorname{Li}_2\\!\\left(x\\right)"},
      {pool.func("bessel_j1", {x}), "J_1\\!\\left(x\\right)"},
      {pool.func("erf", {x}), "\\operatorname{erf}\\!\\left(x\\right)"},
      {pool.func("my_f", {x}), "\\operatorname{my\\_f}\\!\\left(x\\right)"},
      // Too few arguments for the special form: the default form.
      {pool.func("abs", {}), "\\operatorname{abs}\\!\\left(\\right)"},
      {pool.func("EllipticPi", {x, k}), "\\operatorname{EllipticPi}\\!\\left(x, k\\right)"},
      {pool.piecewise({}, y), "\\begin{cases} y & \\text{otherwise} \\end{cases}"},
      {pool.piecewise({{pool.lt(x, zero), y}}, z),
       "\\begin{cases} y & \\text{if } x < 0 \\\\ z & \\text{otherwise} \\end{cases}"},
      {pool.pred_and({x, y, z}), "x \\land y \\land z"},
      {pool.pred_and({}), ""},
      {pool.pred_or({pool.le(x, y), pool.pred_ne(x, zero)}), "x \\le y \\lor x \\ne 0"},
      {pool.pred_not(pool.pred_eq(x, y)), "\\lnot x = y"},
      {pool.pred_true(), "\\top"},
      {pool.pred_false(), "\\bot"},
      {pool.forall(x, pool.gt(x, zero)), "\\forall x \\, . \\, x > 0"},
      {pool.exists(x, pool.ge(x, zero)), "\\exists x \\, . \\, x \\ge 0"},
      {pool.big_o(pool.pow(x, two)), "\\mathcal{O}\\!\\left(x^2\\right)"},
      {pool.intern(node::RootSum{add({pool.pow(x, two), m1}), x, x}), "\\sum_{x \\, : \\, x^2 - 1 = 0} x"},
  };
  for (const auto& c : cases) EXPECT_EQ(s(c.e), c.text);
}

// Texts that would read as another expression, or would not compile, are
// parenthesised: a power of a power written with a superscript or a root, a
// binder followed by more, and mixed connectives.
TEST_F(Latex, NothingReadsAsAnotherExpression) {
  // Three comparisons, x < 1, y >= x and y < 0, combined below to show which nestings of
  // connectives need parentheses.
  const ExprId pa = pool.lt(x, one), pb = pool.ge(y, x), pc = pool.lt(y, pool.integer(0));
  // Used as the first factor, the last factor and the base of a power. A sum sign reaches over
  // what follows it, so it needs parentheses when y comes after it but not when it ends the
  // product.
  const ExprId root_sum = pool.intern(node::RootSum{add({pool.pow(x, two), m1}), x, x});
  // An "or" inside an "and", or the reverse, is parenthesised, while an "and" inside an "and"
  // prints flat. A quantifier followed by another operand is wrapped because its body would
  // otherwise swallow it: without parentheses, (forall x . x < 1) and y >= x would print exactly
  // like forall x . (x < 1 and y >= x).
  const std::vector<LatexCase> cases = {
      {pool.intern(node::Pow{pool.func("exp", {x}), two}), "\\left(e^x\\right)^2"},
      {pool.intern(node::Pow{pool.func("exp", {two}), pool.integer(3)}), "\\left(e^2\\right)^3"},
      {pool.intern(node::Pow{pool.func("exp", {m1}), two}), "\\left(e^{-1}\\right)^2"},
      {pool.intern(node::Pow{pool.func("exp", {x}), y}), "\\left(e^x\\right)^y"},
      {pool.intern(node::Pow{pool.func("sqrt", {x}), two}), "\\left(\\sqrt{x}\\right)^2"},
      {pool.intern(node::Pow{pool.pow(x, q(1, 2)), two}), "\\left(\\sqrt{x}\\right)^2"},
      {mul({x, pool.func("exp", {x})}), "x e^x"},
      {pool.pred_and({pa, pool.pred_or({pb, pc})}), "x < 1 \\land \\left(y \\ge x \\lor y < 0\\right)"},
      {pool.pred_or({pool.pred_and({pa, pb}), pc}), "\\left(x < 1 \\land y \\ge x\\right) \\lor y < 0"},
      {pool.pred_and({pa, pool.pred_and({pb, pc})}), "x < 1 \\land y \\ge x \\land y < 0"},
      {pool.pred_not(pool.pred_and({pa, pb})), "\\lnot \\left(x < 1 \\land y \\ge x\\right)"},
      {pool.pred_not(pool.pred_not(pa)), "\\lnot \\lnot x < 1"},
      {pool.pred_and({pool.pred_not(pa), pb}), "\\lnot x < 1 \\land y \\ge x"},
      {pool.pred_and({pool.forall(x, pa), pb}), "\\left(\\forall x \\, . \\, x < 1\\right) \\land y \\ge x"},
      {pool.forall(x, pool.pred_and({pa, pb})), "\\forall x \\, . \\, x < 1 \\land y \\ge x"},
      {pool.pred_not(pool.forall(x, pa)), "\\lnot \\left(\\forall x \\, . \\, x < 1\\right)"},
      {pool.pred_eq(pa, pb), "\\left(x < 1\\right) = \\left(y \\ge x\\right)"},
      {add({z, pool.lt(y, one)}), "z + \\left(y < 1\\right)"},
      {pool.intern(node::RootSum{add({pool.pow(x, two), m1}), x, add({x, one})}),
       "\\sum_{x \\, : \\, x^2 - 1 = 0} \\left(x + 1\\right)"},
      {mul({root_sum, y}), "\\left(\\sum_{x \\, : \\, x^2 - 1 = 0} x\\right) y"},
      {mul({y, root_sum}), "y \\sum_{x \\, : \\, x^2 - 1 = 0} x"},
      {pool.intern(node::Pow{root_sum, two}), "\\left(\\sum_{x \\, : \\, x^2 - 1 = 0} x\\right)^2"},
      // A factor after the first that begins with a digit is not run into
      // the one before it (23^x, 1.52.5), nor one with a minus sign read as
      // a difference (x - 1.5).
      {mul({two, pool.intern(node::Pow{pool.integer(3), x})}), "2 \\cdot 3^x"},
      {mul({pool.float_(53, 1.5), pool.float_(53, 2.5)}), "1.5000000000000000 \\cdot 2.5000000000000000"},
      {mul({x, pool.float_(53, -1.5)}), "x \\left(-1.5000000000000000\\right)"},
      {add({x, mul({y, pool.float_(53, -1.5)})}), "x + y \\left(-1.5000000000000000\\right)"},
      {mul({x, pool.intern(node::Pow{pool.integer(3), m1}), pool.intern(node::Pow{pool.integer(5), m1})}),
       "\\frac{x}{3 \\cdot 5}"},
      {mul({pool.float_(53, -1.5), x}), "-1.5000000000000000 x"},
  };
  for (const auto& c : cases) EXPECT_EQ(s(c.e), c.text);
  // Both forms report 30, the same as an ordinary power. That goes with the cases above, where e^x
  // and a square root are wrapped as a base but stand bare as a factor in x e^x.
  EXPECT_EQ(write_latex(pool, pool.func("exp", {x})).precedence, 30);
  EXPECT_EQ(write_latex(pool, pool.func("sqrt", {x})).precedence, 30);
}

// Higher numbers bind tighter: sums and comparisons 10, fractions 20, negative integers 25, powers
// 30, and plain integers and function calls 100. The number alone does not settle every case: a
// sum and a comparison both report 10, yet a sum nested in a sum prints flat while a comparison in
// a sum is parenthesised.
TEST_F(Latex, Precedence) {
  EXPECT_EQ(write_latex(pool, pool.integer(-3)).precedence, 25);
  EXPECT_EQ(write_latex(pool, pool.integer(3)).precedence, 100);
  EXPECT_EQ(write_latex(pool, q(1, 2)).precedence, 20);
  EXPECT_EQ(write_latex(pool, add({x, y})).precedence, 10);
  EXPECT_EQ(write_latex(pool, pool.lt(x, y)).precedence, 10);
  EXPECT_EQ(write_latex(pool, pool.pow(x, two)).precedence, 30);
  EXPECT_EQ(write_latex(pool, pool.func("f", {x})).precedence, 100);
}

// --- a real LaTeX compiles a document of renderings ---------------------------

int run_shell(const std::string& command) {
  // The redirection is appended as text, so in a chain joined by && it applies to the last
  // command.
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  // std::system returns a wait status, not an exit code, so the code has to be extracted. A
  // command ended by a signal gives -1, which callers comparing with 0 treat as a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Latex, CompilesInStandardDocument) {
  // GTEST_SKIP returns from the test body, so machines without LaTeX report a skip instead of a
  // failure.
  if (run_shell("command -v pdflatex") != 0) GTEST_SKIP() << "pdflatex is not installed";
  ExprId zero = pool.integer(0);
  // These rows favour output that could break a compile even if the text looks right: nested
  // superscripts, special characters in symbol and function names, repeated and empty subscripts,
  // Greek capitals with no macro, and \middle bars.
  const std::vector<ExprId> table = {
      add({x, mul({m1, y})}),
      mul({q(1, 2), q(2, 3), x, pool.pow(y, m1), pool.pow(z, pool.integer(-3))}),
      pool.pow(add({x, one}), q(1, 3)),
      pool.pow(pool.integer(-2), sym("y_1")),
      pool.func("exp", {add({x, one})}),
      pool.intern(node::Pow{pool.func("exp", {x}), two}),
      pool.intern(node::Pow{pool.func("exp", {m1}), two}),
      pool.intern(node::Pow{pool.func("exp", {x}), pool.func("exp", {y})}),
      pool.intern(node::Pow{pool.func("sqrt", {x}), two}),
      mul({x, pool.intern(node::Pow{pool.intern(node::Pow{pool.func("exp", {x}), two}), m1})}),
      pool.pred_not(pool.pred_or({pool.pred_and({pool.lt(x, one), pool.ge(y, x)}), pool.forall(x, pool.gt(x, y))})),
      pool.func("EllipticPi", {sym("n"), x, sym("k")}),
      pool.func("EllipticE", {x, sym("k")}),
      pool.func("asinh", {pool.func("dilog", {x})}),
      pool.func("my_f#1", {x}),
      pool.func("\\relax", {x}),
      pool.piecewise({{pool.lt(x, zero), pool.mul({m1, x})}, {pool.pred_and({x, y}), y}}, x),
      pool.pred_or({pool.le(x, y), pool.pred_not(pool.pred_ne(x, zero)), pool.pred_true()}),
      pool.forall(x, pool.exists(y, pool.gt(x, y))),
      pool.big_o(pool.pow(x, pool.integer(3))),
      pool.intern(node::RootSum{add({pool.pow(x, two), m1}), x, pool.func("log", {x})}),
      pool.float_(53, -0.25),
      add({sym("Alpha"), sym("Beta"), sym("Epsilon"), sym("Zeta"), sym("Eta"), sym("Iota"), sym("Kappa"), sym("Mu"),
           sym("Nu"), sym("Rho"), sym("Tau"), sym("Chi"), sym("Omega"), sym("oo"), pool.pos_infinity()}),
      add({sym("a#b"), sym("c%d"), sym("e&f"), sym("g$h"), sym("i{j}"), sym("k\\l"), sym("m~n"), sym("o^p"),
           sym("q_r_s_t"), sym("u_"), sym("_"), sym("v__w")}),
  };
  // amsmath supplies the cases environment, \text and \operatorname, which the renderings use.
  std::string doc = "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n";
  // Each expression gets its own display block, so one document and one pdflatex run cover the
  // whole table.
  for (ExprId e : table) doc += "\\[ " + s(e) + " \\]\n";
  doc += "\\end{document}\n";

  // The process id in the directory name keeps test processes running at the same time from
  // overwriting each other's files.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("veltrane_latex_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before pdflatex opens it.
  std::ofstream(dir / "table.tex") << doc;
  // -halt-on-error makes any error fatal; the log is searched for warnings
  // too (a text command in math mode is only a warning).
  int rc = run_shell("cd '" + dir.string() + "' && pdflatex -interaction=nonstopmode -halt-on-error table.tex");
  std::string log;
  {
    std::ifstream in(dir / "table.log");
    // If no log was written, the stream fails to open and this leaves an empty string. The two
    // searches below then find nothing, so the exit code check is what catches that case.
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::error_code ec;
  // The directory is removed before the checks, which is why the log is read into memory first.
  // The error_code overload keeps a failed removal from throwing and failing the test.
  std::filesystem::remove_all(dir, ec);
  // The files are gone by now, so the message carries the whole source and log needed to trace a
  // failure.
  EXPECT_EQ(rc, 0) << doc << "\n" << log;
  EXPECT_EQ(log.find("invalid in math mode"), std::string::npos) << log;
  EXPECT_EQ(log.find("Undefined control sequence"), std::string::npos) << log;
}

}  // namespace
}  // namespace veltrane
