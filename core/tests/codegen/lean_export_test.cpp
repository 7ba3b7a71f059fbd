// The Lean writers: the rewrite and derivative proofs stage by stage, the
// derivation export, and the integral, sum, product and limit writers with
// their shapes and refusals. Every non-empty file passes the syntax check.
#include "codegen/lean_export.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "lean_checker.hpp"

namespace veltrane {
namespace {

// GoogleTest builds a new fixture for each test, so expressions never carry over between tests.
// The pool must stay the first member because the symbols below are created from it during
// construction.
class LeanExport : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId inf = pool.pos_infinity();
  ExprId I(std::int64_t v) { return pool.integer_i64(v); }
  ExprId Q(int p, int q) { return pool.rational_i32(p, q); }
  // Interns the product as given instead of going through a simplifying builder. The tests depend
  // on this: M({x, I(1)}) has to stay a product for mul_one to have something to rewrite, and
  // factor order decides which lemma is expected. The sum and power helpers do the same.
  ExprId M(std::vector<ExprId> v) { return pool.intern(node::Mul{IdList(v)}); }
  ExprId A(std::vector<ExprId> v) { return pool.intern(node::Add{IdList(v)}); }
  ExprId P(ExprId base, ExprId e) { return pool.intern(node::Pow{base, e}); }
  ExprId F(const char* f, ExprId arg) { return pool.intern(node::Func{f, IdList{arg}}); }
  DerivationStep S(const char* rule, ExprId before, ExprId after, std::vector<SideCondition> c = {}) {
    return DerivationStep{rule, before, after, std::move(c)};
  }
  // Runs the syntax check and hands the text back for further tests. An empty text means the
  // writer refused and is passed through, so a caller that needs a file must still look for
  // content in it.
  std::string checked(std::string text) {
    if (!text.empty()) lean_test::expect_lean_file(text);
    return text;
  }
  // The text after the header.
  static std::string body(const std::string& text, std::string_view header) {
    // EXPECT is used because an ASSERT cannot return from a function with a result. On a mismatch
    // the text is still cut at the header's length.
    EXPECT_TRUE(text.starts_with(header));
    return text.substr(header.size());
  }
};

TEST_F(LeanExport, HeaderLengths) {
  // Lengths are in bytes, so a changed import, open line or newline in a header shows up here
  // before it breaks the exact-text tests below. The logarithm header is 39 bytes longer than the
  // plain integral one.
  EXPECT_EQ(lean_header_basic().size(), 238u);
  EXPECT_EQ(lean_header_calculus().size(), 594u);
  EXPECT_EQ(lean_header_integral().size(), 364u);
  EXPECT_EQ(lean_header_integral_log().size(), 403u);
  EXPECT_EQ(lean_header_limit().size(), 358u);
  EXPECT_EQ(lean_header_finset().size(), 131u);
}

TEST_F(LeanExport, RewriteProofs) {
  const ExprId xinv = P(x, I(-1));
  const ExprId sinx = F("sin", x);
  // Each row pairs a step with its expected binders and proof; nullopt means the step must get no
  // proof. Cancelling x · x⁻¹ is recognised by shape, whatever the rule is called, and brings the
  // hypothesis x ≠ 0, while an unknown rule such as my_own_rule falls back to "ring_nf; simp".
  // exp_of_log needs x > 0: with no condition, or with just x ≠ 0, it is refused. sin_double_angle
  // needs the sine and cosine factors, so 2 · cos x gets nothing.
  const struct {
    DerivationStep step;
    std::optional<std::pair<const char*, const char*>> proof;
  } cases[] = {
      {S("collect_mul_factors", M({x, xinv}), I(1)), {{"(x : ℝ) (hne : x ≠ 0)", "by field_simp [hne]"}}},
      {S("anything", M({P(x, I(2)), xinv}), x), {{"(x : ℝ) (hne : x ≠ 0)", "by\n    field_simp [hne]\n    ring"}}},
      {S("anything", M({P(x, I(2)), xinv}), P(x, I(1))),
       {{"(x : ℝ) (hne : x ≠ 0)", "by\n    field_simp [hne]\n    ring"}}},
      {S("mul_one", M({sinx, P(sinx, I(-1))}), I(1)), {{"(x : ℝ) (hne : Real.sin x ≠ 0)", "by field_simp [hne]"}}},
      {S("mul_one", M({F("log", x), P(F("log", x), I(-1))}), I(1)), std::nullopt},
      {S("power_rule", M({x, x}), P(x, I(2))), {{"", "by ring"}}},
      {S("inv_inv_rule", P(xinv, I(-1)), x), {{"", "by simp [inv_inv]"}}},
      {S("mul_one", M({x, y, xinv}), y), std::nullopt},
      {S("mul_one", M({x, y, xinv}), M({y, xinv})), {{"", "by simp [mul_one]"}}},
      {S("exp_of_log", F("exp", F("log", x)), x, {SideCondition::positive(x)}),
       {{"(x : ℝ) (hx : 0 < x)", "by rw [Real.exp_log hx]"}}},
      {S("exp_of_log", F("exp", F("log", x)), x), std::nullopt},
      {S("exp_of_log", F("exp", F("log", x)), x, {SideCondition::non_zero(x)}), std::nullopt},
      {S("log_of_quotient", F("log", M({x, P(y, I(-1))})), x, {SideCondition::positive(x), SideCondition::positive(y)}),
       {{"(x : ℝ) (y : ℝ) (hx : 0 < x) (hy : 0 < y)",
         "by rw [Real.log_mul (ne_of_gt hx) (inv_ne_zero (ne_of_gt hy)), Real.log_inv]; ring"}}},
      {S("sum_of_logs", x, y, {SideCondition::positive(x), SideCondition::positive(y)}),
       {{"(x : ℝ) (y : ℝ) (hx : 0 < x) (hy : 0 < y)", "by rw [Real.log_mul (ne_of_gt hx) (ne_of_gt hy)]"}}},
      // Every side condition is a hypothesis of the statement.
      {S("mul_one", M({x, I(1)}), x, {SideCondition::non_zero(y)}), {{"(y : ℝ) (hne : y ≠ 0)", "by simp [mul_one]"}}},
      {S("my_own_rule", x, x), {{"", "by ring_nf; simp"}}},
      {S("int_sin", x, x), std::nullopt},
      {S("sin_double_angle", M({I(2), sinx, F("cos", x)}), x),
       {{"", "by rw [mul_comm ((x : ℝ) : ℝ) (2 : ℝ), Real.sin_two_mul]; ring"}}},
      {S("sin_double_angle", sinx, x), std::nullopt},
      {S("sin_double_angle", M({I(2), F("cos", x)}), x), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step.rule);
    auto p = lean_rewrite_proof(pool, c.step);
    // Whether there is a proof is compared first, so the dereferences below are reached only when
    // both sides have one. A mismatch ends the test, leaving later rows unchecked.
    ASSERT_EQ(p.has_value(), c.proof.has_value());
    if (!p) continue;
    EXPECT_EQ(p->binders, c.proof->first);
    EXPECT_EQ(p->proof, c.proof->second);
  }
}

// A name is written as it is, quoted «…» (a keyword, a notation token, no
// identifier), or refused with "sorry" where quoting cannot make it fresh;
// binders and hypotheses carry the same spelling.
TEST_F(LeanExport, NamesAreQuotedOrRefused) {
  // The name goes in as a pool symbol and text is the spelling expected in Lean, with "sorry"
  // marking a refusal. A closing or opening guillemet inside a name is refused, because it would
  // clash with the quoting itself, while spaces, colons and parentheses can be quoted.
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"x", "x"},
      {"\u03B8", "\u03B8"},
      {"x\u2081", "x\u2081"},
      {"pi", "pi"},
      {"fun", "«fun»"},
      {"\u03BB", "«\u03BB»"},
      {"by", "«by»"},
      {"theorem", "«theorem»"},
      {"_", "«_»"},
      {"\u211D", "«\u211D»"},
      {"\u03C0", "«\u03C0»"},
      {"x'", "«x'»"},
      {"a b", "«a b»"},
      {"x : \u211D) (h : False", "«x : \u211D) (h : False»"},
      {"True", "sorry"},
      {"deriv", "sorry"},
      {"Real", "sorry"},
      {"mul_one", "sorry"},
      {"hne", "sorry"},
      {"a\u00BBb", "sorry"},
      {"a\u00ABb", "sorry"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lean_name(c.name), c.text) << c.name;
    const ExprId s = pool.symbol(c.name, Domain::Real);
    // A refused symbol turns the whole atom into a bare "sorry" with no type, whereas a refused
    // function name keeps its argument, as in "sorry ((x : ℝ))". Either way the placeholder word
    // stays in the text, where it can be found and the file withheld.
    EXPECT_EQ(lean_real_term(pool, s), std::string(c.text) == "sorry" ? "sorry" : "(" + std::string(c.text) + " : ℝ)");
    EXPECT_EQ(lean_real_term(pool, pool.intern(node::Func{c.name, IdList{x}})), std::string(c.text) + " ((x : ℝ))");
  }
  // Infinity and the imaginary unit are not real numbers, so neither has a term of type ℝ.
  EXPECT_EQ(lean_real_term(pool, inf), "sorry");
  EXPECT_EQ(lean_real_term(pool, pool.imaginary_unit()), "sorry");

  // The variable of a derivation and the hypotheses built from a name.
  const ExprId lam = pool.symbol("\u03BB", Domain::Real);
  EXPECT_EQ(lean_deriv_statement(pool, lam, I(1), lam),
            "deriv (fun («\u03BB» : ℝ) => («\u03BB» : ℝ)) «\u03BB» = (1 : ℝ)");
  // When the body does not use the variable, the binder gets a leading underscore, and quoting is
  // decided again on the new name. "_λ" still needs quotes, but "_fun" is no longer a keyword and
  // is written plainly.
  EXPECT_EQ(lean_deriv_statement(pool, I(2), I(0), lam), "deriv (fun («_\u03BB» : ℝ) => (2 : ℝ)) «\u03BB» = (0 : ℝ)");
  const ExprId fn = pool.symbol("fun", Domain::Real);
  EXPECT_EQ(lean_deriv_statement(pool, I(2), I(0), fn), "deriv (fun (_fun : ℝ) => (2 : ℝ)) «fun» = (0 : ℝ)");
  // The hypothesis name is "h" plus the variable's name, quoted as one identifier. The binder and
  // the proof must spell it the same way, or the lemma would refer to an unknown name.
  auto exp_log =
      lean_rewrite_proof(pool, S("exp_of_log", F("exp", F("log", lam)), lam, {SideCondition::positive(lam)}));
  ASSERT_TRUE(exp_log);
  EXPECT_EQ(exp_log->binders, "(«\u03BB» : ℝ) («h\u03BB» : 0 < «\u03BB»)");
  EXPECT_EQ(exp_log->proof, "by rw [Real.exp_log «h\u03BB»]");
  // A cancellation uses the fixed hypothesis name hne, so here the variable alone is quoted.
  auto cancel = lean_rewrite_proof(pool, S("collect_mul_factors", M({fn, P(fn, I(-1))}), I(1)));
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->binders, "(«fun» : ℝ) (hne : «fun» ≠ 0)");
  // Renders of a derivative with a keyword as the variable use one spelling.
  const std::string text = derivation_to_lean(DerivationLog{I(1), {S("diff_identity", fn, I(1))}}, pool, fn);
  EXPECT_NE(text.find("example : deriv (fun («fun» : ℝ) => («fun» : ℝ)) «fun» = (1 : ℝ) :=\n  by simp [deriv_id]"),
            std::string::npos)
      << text;
  // A variable that cannot be written refuses the whole derivation, even though diff_identity
  // itself has a proof.
  EXPECT_EQ(derivation_to_lean(DerivationLog{I(1), {S("diff_identity", pool.symbol("True", Domain::Real), I(1))}}, pool,
                               pool.symbol("True", Domain::Real)),
            "");
}

// A side condition is a hypothesis of the written statement, or the step has
// no proof.
TEST_F(LeanExport, SideConditionsAreHypotheses) {
  const ExprId w = pool.symbol("w", Domain::NonNegative);
  // The square root of w², which equals w only for w ≥ 0; that is why its first row needs the
  // hypothesis hw.
  const ExprId root = F("sqrt", P(w, I(2)));
  // Same layout as the rewrite table, with the stress on how conditions become binders. Variables
  // are bound first and hypotheses follow in the order of the conditions. For y with ≠ 0, > 0 and
  // ≥ 0 the names are hne, hy and hy2, the last numbered because hy is taken. A condition on a
  // compound term, such as x + 1 ≠ 0, adds a hypothesis but no variable binder.
  const struct {
    DerivationStep step;
    std::optional<std::pair<const char*, const char*>> proof;
  } cases[] = {
      {S("sqrt_of_even_power", root, w, {SideCondition::in_domain(w, Domain::NonNegative)}),
       {{"(w : ℝ) (hw : 0 ≤ w)", "by rw [Real.sqrt_sq hw]"}}},
      // Every real number meets ∈ Real: no hypothesis.
      {S("sqrt_of_even_power", F("sqrt", P(x, I(4))), P(x, I(2)), {SideCondition::in_domain(x, Domain::Real)}),
       {{"", "by ring_nf; simp"}}},
      {S("my_rule", x, y, {SideCondition::in_domain(x, Domain::Positive), SideCondition::non_zero(y)}),
       {{"(x : ℝ) (y : ℝ) (hx : 0 < x) (hne : y ≠ 0)", "by ring_nf; simp"}}},
      {S("collect_mul_factors", x, y, {SideCondition::non_zero(A({x, I(1)}))}),
       {{"(hne : ((x : ℝ) + (1 : ℝ)) ≠ 0)", "by ring"}}},
      // Several conditions on one variable: it is bound once, a repeated
      // hypothesis name is numbered.
      {S("pow_zero", P(y, I(0)), I(1),
         {SideCondition::non_zero(y), SideCondition::positive(y), SideCondition::in_domain(y, Domain::NonNegative)}),
       {{"(y : ℝ) (hne : y ≠ 0) (hy : 0 < y) (hy2 : 0 ≤ y)", "by simp [pow_zero]"}}},
      {S("my_rule", pool.symbol("fun", Domain::Real), y,
         {SideCondition::positive(pool.symbol("fun", Domain::Real)),
          SideCondition::positive(pool.symbol("fun", Domain::Real))}),
       {{"(«fun» : ℝ) («hfun» : 0 < «fun») («hfun2» : 0 < «fun»)", "by ring_nf; simp"}}},
      // Conditions that cannot be written: ∈ Integer, a hypothesis name that
      // is a variable of the step.
      {S("my_rule", x, y, {SideCondition::in_domain(x, Domain::Integer)}), std::nullopt},
      {S("my_rule", pool.symbol("hw", Domain::Real), y, {SideCondition::positive(w)}), std::nullopt},
  };
  for (const auto& c : cases) {
    // Rule names repeat in this table, so a failing row is identified by the printed left-hand
    // side.
    SCOPED_TRACE(lean_real_term(pool, c.step.before));
    auto p = lean_rewrite_proof(pool, c.step);
    ASSERT_EQ(p.has_value(), c.proof.has_value());
    if (!p) continue;
    EXPECT_EQ(p->binders, c.proof->first);
    EXPECT_EQ(p->proof, c.proof->second);
  }
  // Puts the first row through the full exporter: the hypothesis has to land in the example's
  // binders, and the same condition is listed again as a comment after the proof.
  const std::string text = checked(to_lean(DerivationLog{w, {cases[0].step}}, pool));
  EXPECT_EQ(body(text, lean_header_basic()),
            "-- Step 1: sqrt_of_even_power\nexample (w : ℝ) (hw : 0 ≤ w) : Real.sqrt (((w : ℝ)) ^ (2 : ℕ)) = (w : ℝ) "
            ":=\n  by rw [Real.sqrt_sq hw]\n  -- Side conditions: w ∈ NonNegative\n\n");
}

TEST_F(LeanExport, DerivativeProofs) {
  // The shared script for derivatives that need no hypotheses. Its text is reused below as the
  // expected proof for x² + sin x and for 3 · sin x, and its byte length is pinned so that an edit
  // to the script is noticed.
  const std::string plain(*derivative_rule_text("sum_rule"));
  EXPECT_EQ(plain.size(), 480u);
  const ExprId sinx = F("sin", x), cosx = F("cos", x), expx = F("exp", x);
  const ExprId three_x = M({I(3), x});
  // Here an empty proof string means that a proof must exist but its text is not compared; the
  // binders still are. Hypotheses come from the term: x⁻¹ needs x ≠ 0, log x in a sum needs 0 < x,
  // and tan x needs cos x ≠ 0. In a product the inverted factor is named hg, but the
  // multiplication keeps the printed order, hence hg.mul hf for (exp x)⁻¹ · sin x. A script does
  // not vouch for the step's result: diff_sin gets one with x given as the derivative.
  const struct {
    DerivationStep step;
    std::optional<std::pair<std::string, std::string>> proof;
  } cases[] = {
      {S("diff_sin", sinx, x), {{"", "by simp [Real.deriv_sin, one_mul, mul_one]"}}},
      {S("diff_sin", F("sin", P(x, I(2))), x),
       {{"", "by\n    have hg := hasDerivAt_pow 2 x\n    rw [(hg.sin).deriv]\n    try push_cast\n    ring"}}},
      {S("diff_sin", F("sin", y), x), std::nullopt},
      {S("diff_exp", F("exp", A({three_x, I(1)})), x),
       {{"",
         "by\n    have hg := ((hasDerivAt_id' x).const_mul (3 : ℝ)).add_const (1 : ℝ)\n    rw [(hg.exp).deriv]\n    "
         "try push_cast\n    ring"}}},
      {S("diff_exp", F("exp", A({I(1), three_x})), x),
       {{"",
         "by\n    have hg := ((hasDerivAt_id' x).const_mul (3 : ℝ)).const_add (1 : ℝ)\n    rw [(hg.exp).deriv]\n    "
         "try push_cast\n    ring"}}},
      {S("diff_sqrt", F("whatever", x), x),
       {{"(x : ℝ) (hx : 0 < x)", "by\n    have h := (Real.hasDerivAt_sqrt hx.ne').deriv\n    rw [h]\n    ring"}}},
      {S("diff_log", F("log", x), x), {{"", "by simp [Real.deriv_log, one_mul, mul_one]"}}},
      {S("diff_primitive_registry", F("tan", M({I(2), x})), x), std::nullopt},
      {S("diff_primitive_registry", F("asin", x), x),
       {{"(x : ℝ) (hx : -1 < x ∧ x < 1)",
         "by\n    have hderiv := (Real.hasDerivAt_arcsin hx.1.ne' hx.2.ne).deriv\n    rw [hderiv, one_div]\n    "
         "ring"}}},
      {S("diff_primitive_registry", F("tan", x), x), {{"(x : ℝ) (hne : Real.cos x ≠ 0)", ""}}},
      {S("diff_primitive_registry", F("sinh", x), x), {{"", "by simp [Real.deriv_sinh, one_mul, mul_one]"}}},
      {S("diff_primitive_registry", F("tanh", x), x), {{"", ""}}},
      {S("diff_primitive_registry", F("erf", x), x), std::nullopt},
      {S("diff_primitive_registry", F("atan", x), x),
       {{"", "by\n    rw [(Real.hasDerivAt_arctan' x).deriv]\n    ring"}}},
      {S("sum_rule", A({P(x, I(2)), sinx}), x), {{"", plain}}},
      {S("sum_rule", A({P(x, I(-1)), x}), x), {{"(x : ℝ) (hx : x ≠ 0)", ""}}},
      {S("sum_rule", A({F("log", x), x}), x), {{"(x : ℝ) (hx : 0 < x)", ""}}},
      {S("sum_rule", A({F("tan", x), x}), x), std::nullopt},
      {S("power_rule", P(x, I(3)), x), {{"", "by simp [deriv_pow, deriv_mul]; try ring"}}},
      {S("power_rule", P(x, I(-1)), x),
       {{"(x : ℝ) (hx : x ≠ 0)",
         "by\n    have h := (hasDerivAt_inv hx).deriv\n    rw [h]\n    field_simp [hx]\n    try ring"}}},
      {S("power_rule", P(x, I(-3)), x),
       {{"(x : ℝ) (hx : x ≠ 0)",
         "by\n    have hinv := hasDerivAt_inv hx\n    rw [(hinv.pow 3).deriv]\n    field_simp [hx]\n    try ring"}}},
      {S("power_rule", P(sinx, I(3)), x),
       {{"", "by\n    have hf := Real.hasDerivAt_sin x\n    rw [(hf.pow 3).deriv]\n    push_cast\n    ring"}}},
      {S("power_rule", P(cosx, I(-1)), x),
       {{"(x : ℝ) (hne : Real.cos x ≠ 0)",
         "by\n    have hf := Real.hasDerivAt_cos x\n    rw [(hf.inv hne).deriv]\n    ring"}}},
      {S("power_rule", P(sinx, I(-2)), x), std::nullopt},
      {S("power_rule_n1", P(x, I(-1)), x), std::nullopt},
      {S("power_rule_n0", P(x, I(0)), x), {{"", "by simp [deriv_const]"}}},
      {S("product_rule", M({sinx, P(cosx, I(-1))}), x),
       {{"(x : ℝ) (hne : Real.cos x ≠ 0)",
         "by\n    have hf := Real.hasDerivAt_sin x\n    have hg := (Real.hasDerivAt_cos x).inv hne\n    rw [(hf.mul "
         "hg).deriv]\n    field_simp [hne]\n    try ring"}}},
      {S("product_rule", M({P(expx, I(-1)), sinx}), x),
       {{"(x : ℝ) (hne : Real.exp x ≠ 0)",
         "by\n    have hf := Real.hasDerivAt_sin x\n    have hg := (Real.hasDerivAt_exp x).inv hne\n    rw [(hg.mul "
         "hf).deriv]\n    field_simp [hne]\n    try ring"}}},
      {S("product_rule", M({I(3), F("sin", M({I(2), x}))}), x),
       {{"",
         "by\n    have hg := (hasDerivAt_id' x).const_mul (2 : ℝ)\n    rw [((hg.sin).const_mul (3 : ℝ)).deriv]\n    "
         "try push_cast\n    ring"}}},
      {S("product_rule", M({I(3), sinx}), x), {{"", plain}}},
      {S("chain_rule", sinx, x), std::nullopt},
      {S("diff_identity", x, x), {{"", "by simp [deriv_id]"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step.rule);
    auto p = lean_derivative_proof(pool, c.step, x);
    // The printed left-hand side is added because many rows share a rule name such as power_rule.
    ASSERT_EQ(p.has_value(), c.proof.has_value()) << lean_real_term(pool, c.step.before);
    if (!p) continue;
    EXPECT_EQ(p->binders, c.proof->first);
    if (!c.proof->second.empty()) {
      EXPECT_EQ(p->proof, c.proof->second);
    }
  }
  // Sums with a singular term get longer scripts than the plain one. Only their byte lengths are
  // pinned here; the table above checks their binders.
  EXPECT_EQ(lean_simp_derivative_proof(pool, A({P(x, I(-1)), x}), x)->proof.size(), 334u);
  EXPECT_EQ(lean_simp_derivative_proof(pool, A({F("log", x), x}), x)->proof.size(), 677u);
  // A variable that is not a Symbol is named "x".
  const ExprId two = I(2);
  // Differentiates sqrt(2) with respect to the constant 2, so the argument is the variable and the
  // square-root rule still applies.
  auto p = lean_derivative_proof(pool, S("diff_sqrt", F("sqrt", two), x), two);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->binders, "(x : ℝ) (hx : 0 < x)");
}

TEST_F(LeanExport, DerivationLogs) {
  const std::string basic(lean_header_basic());
  // A log without steps still yields a file, which states that the result equals itself and closes
  // it with rfl.
  EXPECT_EQ(body(checked(to_lean(DerivationLog{x, {}}, pool)), basic),
            "-- No rewrite steps recorded.\nexample : (x : ℝ) = (x : ℝ) :=\n  rfl\n");
  // A piecewise result cannot be written as a real term, so even the trivial statement is
  // withheld.
  EXPECT_EQ(to_lean(DerivationLog{pool.piecewise({{pool.lt(x, I(0)), I(0)}}, x), {}}, pool), "");
  // One step of these kinds withholds the whole file, although the mul_one step before it could be
  // proved. A partial file would look like a certificate for the full derivation.
  for (const char* tag : {"risch_norman", "int_by_parts", "gosper_indefinite"}) {
    EXPECT_EQ(to_lean(DerivationLog{x, {S("mul_one", M({x, I(1)}), x), S(tag, x, x)}}, pool), "") << tag;
  }
  EXPECT_EQ(body(checked(to_lean(DerivationLog{x, {S("mul_one", M({x, I(1)}), x)}}, pool)), basic),
            "-- Step 1: mul_one\nexample : ((x : ℝ) * (1 : ℝ)) = (x : ℝ) :=\n  by simp [mul_one]\n\n");
  // Both conditions are listed in the trailing comment, including the one on y, which does not
  // occur in the rewritten term.
  const std::string conds = checked(to_lean(
      DerivationLog{x, {S("mul_one", M({x, I(1)}), x, {SideCondition::positive(x), SideCondition::positive(y)})}},
      pool));
  EXPECT_TRUE(conds.ends_with("by simp [mul_one]\n  -- Side conditions: x > 0, y > 0\n\n")) << conds;
  // Without a variable, to_lean has no derivative to state, so a diff_sin step is written as a
  // plain equality with the fallback proof.
  EXPECT_TRUE(checked(to_lean(DerivationLog{x, {S("diff_sin", F("sin", x), F("cos", x))}}, pool))
                  .ends_with("  by ring_nf; simp\n\n"));
  // A step with a proof whose statement cannot be printed withholds the file.
  EXPECT_EQ(to_lean(DerivationLog{x, {S("mul_one", pool.intern(node::Integer{BigInt(1) << 70}), x)}}, pool), "");
  // The binder is _x because the constant body does not use it, while the point of evaluation
  // stays x.
  EXPECT_EQ(lean_deriv_statement(pool, I(2), I(0), x), "deriv (fun (_x : ℝ) => (2 : ℝ)) x = (0 : ℝ)");
  // Passing a variable switches to the calculus header, and a differentiation step is stated with
  // deriv instead of as an equality of its two sides.
  const std::string with_var = checked(derivation_to_lean(DerivationLog{I(0), {S("diff_const", I(2), I(0))}}, pool, x));
  EXPECT_EQ(body(with_var, lean_header_calculus()),
            "-- Step 1: diff_const\nexample : deriv (fun (_x : ℝ) => (2 : ℝ)) x = (0 : ℝ) :=\n  by simp "
            "[deriv_const]\n\n");
  // Every derivative script passes the file check.
  const ExprId sinx = F("sin", x), cosx = F("cos", x);
  // Runs scripts whose text the proof table does not fully compare, such as tan, tanh and the
  // logarithm sum, through the syntax and vocabulary checks. One file holds them all, so the
  // bracket counts must also balance across steps.
  const std::string scripts = checked(derivation_to_lean(
      DerivationLog{x,
                    {S("diff_primitive_registry", F("tan", x), x), S("diff_primitive_registry", F("tanh", x), x),
                     S("diff_primitive_registry", F("asin", x), x), S("product_rule", M({sinx, P(cosx, I(-1))}), x),
                     S("power_rule", P(x, I(-3)), x), S("sum_rule", A({F("log", x), x}), x),
                     S("diff_exp", F("exp", A({M({I(3), x}), I(1)})), x), S("mul_one", M({x, I(1)}), x)}},
      pool, x));
  // An ordinary rewrite inside a derivative log keeps its place in the numbering and is stated as
  // a plain equality, not through deriv.
  EXPECT_NE(scripts.find("-- Step 8: mul_one\nexample : ((x : ℝ) * (1 : ℝ)) = (x : ℝ) :="), std::string::npos);
  // A differentiation step without a proof blocks the log.
  EXPECT_FALSE(lean_certifiability(pool, S("chain_rule", F("sin", x), x), x));
  // With no variable given, the same chain_rule step does not block the log, because it is then
  // not treated as a differentiation step.
  EXPECT_TRUE(lean_certifiability(pool, S("chain_rule", F("sin", x), x), std::nullopt));
  EXPECT_EQ(derivation_to_lean(DerivationLog{x, {S("chain_rule", F("sin", x), x)}}, pool, x), "");
  // The prefix includes the underscore: "diff_" already counts as a derivative rule, "diff" does
  // not.
  EXPECT_TRUE(is_derivative_rule("diff_"));
  EXPECT_FALSE(is_derivative_rule("diff"));
}

TEST_F(LeanExport, DerivativeCertificates) {
  // The first expression is the antiderivative and the second the integrand: x² and 2x. The file
  // proves the derivative of x² and thereby supports the integral named in its comment.
  const std::string t = checked(derivative_to_lean(P(x, I(2)), M({I(2), x}), x, pool));
  ASSERT_FALSE(t.empty());
  const std::size_t comment = t.find("-- ∫ ((2 : ℝ) * (x : ℝ)) dx = ((x : ℝ)) ^ (2 : ℕ)\n-- certified via the FTC");
  ASSERT_NE(comment, std::string::npos) << t;
  // Checks that the first step follows directly after the two comment lines. The inner find gives
  // the end of the first line, the outer one the end of the second, and adding 1 gives the start
  // of the line after it.
  EXPECT_EQ(t.find("-- Step 1"), t.find('\n', t.find('\n', comment) + 1) + 1);
  // An integrand that is not the derivative is refused: x² differentiates to 2x, not 3x.
  EXPECT_EQ(derivative_to_lean(P(x, I(2)), M({I(3), x}), x, pool), "");
  // Being right is not enough. The derivative of x(x + 1) is indeed 2x + 1, yet no certificate is
  // written for this pair.
  EXPECT_EQ(derivative_to_lean(M({x, A({x, I(1)})}), A({M({I(2), x}), I(1)}), x, pool), "");
}

TEST_F(LeanExport, Integrals) {
  const std::string header(lean_header_integral());
  const std::string cos01 = checked(integral_to_lean(pool, F("cos", x), x, I(0), I(1)));
  // These fragments repeat parts of the full text compared below, so a failure points to the
  // antiderivative, the boundary values, the derivative step or the continuity step.
  EXPECT_NE(cos01.find("(F = fun x => Real.sin (x))\n"), std::string::npos);
  EXPECT_NE(cos01.find("= (Real.sin ((1 : ℝ))) - (Real.sin ((0 : ℝ))) := by\n"), std::string::npos);
  EXPECT_NE(cos01.find("    simpa using Real.hasDerivAt_sin x\n"), std::string::npos);
  EXPECT_NE(cos01.find("    Real.continuous_cos.intervalIntegrable _ _\n"), std::string::npos);
  EXPECT_EQ(body(cos01, header),
            "-- ∫ x in (0 : ℝ)..(1 : ℝ), Real.cos ((x : ℝ)) = F (1 : ℝ) - F (0 : ℝ)   (F = fun x => Real.sin (x))\n"
            "-- certified via the second FTC for interval integrals:\n"
            "--   intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable f)\n"
            "example : ∫ x in ((0 : ℝ))..((1 : ℝ)), Real.cos ((x : ℝ)) = (Real.sin ((1 : ℝ))) - (Real.sin ((0 : ℝ))) "
            ":= by\n"
            "  have hderiv : ∀ x ∈ Set.uIcc ((0 : ℝ)) ((1 : ℝ)),\n"
            "      HasDerivAt (fun (x : ℝ) => Real.sin (x)) (Real.cos ((x : ℝ))) x := by\n"
            "    intro x _\n"
            "    simpa using Real.hasDerivAt_sin x\n"
            "  have hint : IntervalIntegrable (fun (x : ℝ) => Real.cos ((x : ℝ))) MeasureTheory.volume ((0 : ℝ)) ((1 : "
            "ℝ)) :=\n"
            "    Real.continuous_cos.intervalIntegrable _ _\n"
            "  exact intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint\n");
  // Each row is integrated from 0 to 1 and must contain all its fragments. The lemmas follow the
  // printed order: 2 · x uses const_mul and x · 2 uses mul_const. For sin(2x + 1) the
  // antiderivative is -cos(2x + 1) / 2, so the script divides by the inner slope 2. For (x² + 1)⁻¹
  // an extra add_comm step is needed, because the arctan lemma has the 1 first.
  const struct {
    ExprId f;
    std::vector<std::string> parts;
  } cases[] = {
      {x, {"(F = fun x => (x) ^ (2 : ℕ) / (2))", "continuous_id.intervalIntegrable _ _"}},
      {P(x, I(3)), {"(hasDerivAt_pow 4 x).div_const 4", "(continuous_pow 3).intervalIntegrable _ _"}},
      {M({I(2), x}),
       {"simpa using ((hasDerivAt_pow 2 x).div_const 2).const_mul ((2 : ℝ))",
        "fun x => ((2 : ℝ)) * ((x) ^ (2 : ℕ) / (2))"}},
      {M({x, I(2)}),
       {"((hasDerivAt_pow 2 x).div_const 2).mul_const ((2 : ℝ))", "fun x => ((x) ^ (2 : ℕ) / (2)) * ((2 : ℝ))"}},
      {A({F("cos", x), F("sin", x), F("exp", x)}),
       {"((Real.hasDerivAt_sin x).add ((Real.hasDerivAt_cos x).neg)).add (Real.hasDerivAt_exp x)"}},
      {F("sin", A({M({I(2), x}), I(1)})),
       {"((((hasDerivAt_id' x).const_mul (2 : ℝ)).add_const (1 : ℝ)).cos).neg).div_const ((2 : ℝ))",
        "fun x => (-Real.cos ((((2 : ℝ) * (x : ℝ)) + (1 : ℝ)))) / ((2 : ℝ))",
        "((-Real.cos ((((2 : ℝ) * ((1 : ℝ))) + (1 : ℝ)))) / ((2 : ℝ))) - "}},
      {F("exp", M({x, Q(1, 2)})), {").div_const ((1 / 2 : ℝ))"}},
      {P(A({I(1), P(x, I(2))}), I(-1)), {"Real.hasDerivAt_arctan' x", "(continuous_const.add (continuous_pow 2))"}},
      {P(A({P(x, I(2)), I(1)}), I(-1)),
       {"(show HasDerivAt Real.arctan ((((x : ℝ)) ^ (2 : ℕ) + (1 : ℝ)))⁻¹ x by simpa [add_comm] using "
        "Real.hasDerivAt_arctan' x)",
        "((continuous_pow 2).add continuous_const)"}},
  };
  for (const auto& c : cases) {
    const std::string t = checked(integral_to_lean(pool, c.f, x, I(0), I(1)));
    for (const std::string& part : c.parts) EXPECT_NE(t.find(part), std::string::npos) << part << "\n" << t;
  }
  // Integrands that get no certificate. Some have easy antiderivatives, such as x + 1 and the
  // constant 3, so a refusal here does not mean that the integral is out of reach.
  for (ExprId f : {A({x, I(1)}), I(3), P(x, I(-1)), M({x, F("sin", x)}), M({I(2), x, x}), F("tan", x),
                   M({pool.intern(node::Integer{BigInt(1) << 70}), x})}) {
    EXPECT_EQ(integral_to_lean(pool, f, x, I(0), I(1)), "") << lean_real_term(pool, f);
  }
  // The integrand x is accepted with finite bounds, so the refusal comes from the bound: infinity
  // is found alone, inside a product and inside a sum.
  for (ExprId hi : {inf, M({I(-1), inf}), A({x, inf})}) EXPECT_EQ(integral_to_lean(pool, x, x, I(0), hi), "");
}

TEST_F(LeanExport, LogarithmIntegrals) {
  const ExprId logx = F("log", x);
  // With numeric bounds the positivity facts ha and hb are proved inside the script by norm_num,
  // so the example needs no binders. They must come before hderiv, whose proof relies on them to
  // keep 0 out of the interval.
  const std::string numeric = checked(integral_to_lean(pool, logx, x, I(1), I(2)));
  EXPECT_NE(numeric.find("example : ∫ x in ((1 : ℝ))..((2 : ℝ))"), std::string::npos);
  EXPECT_NE(numeric.find("  have ha : (0 : ℝ) < (1 : ℝ) := by norm_num\n  have hb : (0 : ℝ) < (2 : ℝ) := by norm_num\n"
                         "  have hderiv"),
            std::string::npos);
  EXPECT_NE(numeric.find("(Set.not_mem_uIcc_of_lt ha hb)"), std::string::npos);
  EXPECT_TRUE(numeric.starts_with(lean_header_integral_log()));
  // Symbolic bounds cannot be checked by norm_num, so their positivity becomes a hypothesis of the
  // example, under the same names ha and hb.
  const std::string symbolic = checked(integral_to_lean(pool, logx, x, a, b));
  EXPECT_NE(symbolic.find("example (a : ℝ) (b : ℝ) (ha : 0 < a) (hb : 0 < b) : ∫ x in ((a : ℝ))..((b : ℝ))"),
            std::string::npos);
  EXPECT_NE(symbolic.find("lt_of_lt_of_le (lt_min ha hb) hx.1"), std::string::npos);
  // Equal bounds are bound once with one hypothesis, which then serves both ends. Binding a twice
  // would shadow the first one.
  const std::string same = checked(integral_to_lean(pool, logx, x, a, a));
  EXPECT_NE(same.find("example (a : ℝ) (ha : 0 < a) : ∫"), std::string::npos);
  EXPECT_NE(same.find("(Set.not_mem_uIcc_of_lt ha ha)"), std::string::npos);
  // Refused bounds for the logarithm: 0 and -1 are not positive, a number paired with a symbol is
  // not handled, and the integration variable cannot be its own bound.
  for (auto [lo, hi] : {std::pair{I(0), I(1)}, {I(1), b}, {I(-1), I(2)}, {x, b}}) {
    EXPECT_EQ(integral_to_lean(pool, logx, x, lo, hi), "");
  }
  // A variable whose name holds a placeholder word withholds every text.
  const ExprId bad = pool.symbol("sorryx", Domain::Real);
  // The cosine over the same bounds is certified for x above, so the name alone is the reason for
  // this refusal.
  EXPECT_EQ(integral_to_lean(pool, F("cos", bad), bad, I(0), I(1)), "");
}

TEST_F(LeanExport, Limits) {
  const ExprId xinv = P(x, I(-1));
  const ExprId exp_neg = F("exp", M({I(-1), x}));
  // The limit point is not an argument: the writer takes it from the recognised form. sin x · x⁻¹
  // is read as a limit at 0, while the forms in the table below are limits at +∞.
  const std::string sine = checked(limit_to_lean(pool, M({F("sin", x), xinv}), x, I(1)));
  EXPECT_EQ(body(sine, lean_header_limit()),
            "-- Filter.Tendsto certificate: lim_{x→0} f(x) = (1 : ℝ)\n"
            "example : Filter.Tendsto (fun (x : ℝ) => (Real.sin ((x : ℝ)) * ((x : ℝ))⁻¹)) (nhdsWithin (0 : ℝ) ({0} "
            ": Set ℝ)ᶜ) (nhds (1 : ℝ)) :=\n  by\n"
            "    have h := hasDerivAt_iff_tendsto_slope.mp (Real.hasDerivAt_sin (0 : ℝ))\n"
            "    simp only [cos_zero] at h\n    convert h using 1\n    ext x\n"
            "    simp [slope, sin_zero, sub_zero, smul_eq_mul, mul_comm]\n");
  // Measures the proof from the word "by" up to, but not including, the final newline: adding 2
  // skips the indent and subtracting 1 drops the newline.
  const std::size_t proof_at = sine.find("  by\n") + 2;
  EXPECT_EQ(sine.size() - 1 - proof_at, 202u);
  // The claimed limit L has to match the form. (1 + 3 · x⁻¹)^x tends to exp 3, and the 3 is passed
  // on to the lemma; a bare x⁻¹ counts as coefficient 1. For x² the script writes the exponent as
  // the successor of 1 to show that it is not zero, and x · exp(-x) uses the power lemma with
  // exponent 1 in either factor order.
  const struct {
    ExprId f;
    ExprId L;
    std::vector<std::string> parts;
  } cases[] = {
      {P(A({I(1), M({I(3), xinv})}), x),
       F("exp", I(3)),
       {"using tendsto_one_plus_div_rpow_exp (3 : ℝ)\n", "(nhds (Real.exp ((3 : ℝ))))"}},
      {P(A({I(1), xinv}), x), F("exp", I(1)), {"tendsto_one_plus_div_rpow_exp (1 : ℝ)"}},
      {exp_neg, I(0), {"\n  tendsto_exp_neg_atTop_nhds_zero\n", "(nhds (0 : ℝ))", "Real.exp ((-(x : ℝ)))"}},
      {M({P(x, I(3)), exp_neg}), I(0), {"tendsto_pow_mul_exp_neg_atTop_nhds_zero 3\n"}},
      {M({exp_neg, x}), I(0), {"tendsto_pow_mul_exp_neg_atTop_nhds_zero 1\n"}},
      {P(x, I(2)), inf, {"tendsto_pow_atTop (Nat.succ_ne_zero 1)"}},
      {x, inf, {"  tendsto_id\n", "f(x) = +∞\n", ") Filter.atTop Filter.atTop :="}},
      {F("exp", x), inf, {"  tendsto_exp_atTop\n"}},
      {xinv, I(0), {"using tendsto_inv_atTop_zero"}},
      {M({I(1), xinv}), I(0), {"using tendsto_inv_atTop_zero"}},
  };
  for (const auto& c : cases) {
    const std::string t = checked(limit_to_lean(pool, c.f, x, c.L));
    for (const std::string& part : c.parts) EXPECT_NE(t.find(part), std::string::npos) << part << "\n" << t;
  }
  // A recognised form with the wrong limit is refused rather than stated: sin x / x tends to 1,
  // and the next case needs exp 3, not exp 2.
  EXPECT_EQ(limit_to_lean(pool, M({F("sin", x), xinv}), x, I(2)), "");
  EXPECT_EQ(limit_to_lean(pool, P(A({I(1), M({I(3), xinv})}), x), x, F("exp", I(2))), "");
  // The square is certified above, but an exponent of 65 is not.
  EXPECT_EQ(limit_to_lean(pool, P(x, I(65)), x, inf), "");
  EXPECT_EQ(limit_to_lean(pool, F("tan", x), x, I(0)), "");
}

TEST_F(LeanExport, GosperSums) {
  // Without bounds the file holds two statements: the antidifference identity G(k+1) − G(k) =
  // F(k), and the sum over range n that telescopes from it.
  const std::string plain = checked(gosper_sum_to_lean(pool, k, k, std::nullopt));
  ASSERT_FALSE(plain.empty());
  EXPECT_NE(plain.find("-- Gosper antidifference: G(k+1) − G(k) = F(k)\nexample (k : ℕ) :\n    (fun t : ℕ => "),
            std::string::npos);
  EXPECT_NE(plain.find(" = (k : ℝ) := by\n  simp\n  ring\n\n-- The difference telescopes on Finset.range.\n"),
            std::string::npos)
      << plain;
  EXPECT_NE(plain.find("    ∑ k ∈ range n, (k : ℝ) = "), std::string::npos);
  // A constant summand does not use the index, so the bound variable is written _k.
  const std::string constant = checked(gosper_sum_to_lean(pool, I(3), k, std::nullopt));
  EXPECT_NE(constant.find("∑ _k ∈ range n, (3 : ℝ)"), std::string::npos) << constant;
  const std::string geometric = checked(gosper_sum_to_lean(pool, P(I(2), k), k, std::nullopt));
  EXPECT_NE(geometric.find("((2 : ℝ)) ^ k"), std::string::npos) << geometric;
  EXPECT_NE(geometric.find("try rw [pow_succ]"), std::string::npos);
  EXPECT_NE(geometric.find("simp [G, pow_succ]"), std::string::npos);
  // A geometric sum with base 2 is accepted, with base 1/2 it is refused.
  EXPECT_EQ(gosper_sum_to_lean(pool, P(Q(1, 2), k), k, std::nullopt), "");
  // 1 / (k(k + 1)) divides by zero at k = 0. The sum without bounds and the one starting at 0 both
  // include that index, so the two are refused, while a sum from 1 to n is accepted.
  const ExprId telescoping = P(M({k, A({k, I(1)})}), I(-1));
  EXPECT_EQ(gosper_sum_to_lean(pool, telescoping, k, std::nullopt), "");
  EXPECT_EQ(gosper_sum_to_lean(pool, telescoping, k, std::pair{I(0), n}), "");
  const std::string tele = checked(gosper_sum_to_lean(pool, telescoping, k, std::pair{I(1), n}));
  ASSERT_FALSE(tele.empty());
  {
    // The difference identity is stated only for k in the summation range, because it fails
    // without k ≠ 0. Membership in Icc 1 n gives that fact, and the sum is then rewritten term by
    // term with hΔ.
    EXPECT_NE(tele.find("have hΔ : ∀ k ∈ Icc (1 : ℕ) n, G (k + 1) - G k = "), std::string::npos) << tele;
    const std::string tactic =
        "intro k hk\n    have hk0 : k ≠ 0 := by\n      rw [mem_Icc] at hk\n      omega\n    simp [G]\n    field_simp "
        "[hk0]\n    ring";
    // The size is in bytes, and the ≠ sign takes three of them in UTF-8.
    EXPECT_EQ(tactic.size(), 119u);
    EXPECT_NE(tele.find(tactic), std::string::npos);
    EXPECT_NE(tele.find("sum_congr rfl fun k hk => (hΔ k hk).symm"), std::string::npos);
  }
  // From 0 to n there are n + 1 terms, so the telescoping lemma is applied with n + 1 and G needs
  // no shift.
  const std::string zero_n = checked(gosper_sum_to_lean(pool, k, k, std::pair{I(0), n}));
  EXPECT_NE(zero_n.find("exact sum_range_sub G ((n + 1))"), std::string::npos) << zero_n;
  EXPECT_NE(zero_n.find("example (n : ℕ) :\n    ∑ k ∈ Icc (0 : ℕ) n, (k : ℝ) = "), std::string::npos);
  // A lower bound other than 0 shifts G so that the range starts at 0 again. From 1 to 10 there
  // are 10 terms, and i = 0 stands for k = 1.
  const std::string one_ten = checked(gosper_sum_to_lean(pool, k, k, std::pair{I(1), I(10)}));
  EXPECT_NE(one_ten.find("convert sum_range_sub (fun i => G (i + 1)) 10 using 1"), std::string::npos) << one_ten;
  EXPECT_NE(one_ten.find("-- Σ_{k=1..10} F(k) = G(hi+1) − G(lo)"), std::string::npos);
  // Here 7 - 3 + 1 = 5 terms, with G shifted by 3.
  const std::string three_seven = checked(gosper_sum_to_lean(pool, k, k, std::pair{I(3), I(7)}));
  EXPECT_NE(three_seven.find("convert sum_range_sub (fun i => G (3 + i)) 5 using 1"), std::string::npos);
  // The refused bounds are, in turn, a symbolic upper end with a lower end of 2, an empty range,
  // infinity, a constant that is no integer, a negative lower end and the summation variable
  // itself. The last case keeps good bounds but has a summand without a certificate.
  EXPECT_EQ(gosper_sum_to_lean(pool, k, k, std::pair{I(2), n}), "");
  EXPECT_EQ(gosper_sum_to_lean(pool, k, k, std::pair{I(5), I(3)}), "");
  EXPECT_EQ(gosper_sum_to_lean(pool, k, k, std::pair{I(0), inf}), "");
  EXPECT_EQ(gosper_sum_to_lean(pool, k, k, std::pair{I(0), pool.pi_symbol()}), "");
  EXPECT_EQ(gosper_sum_to_lean(pool, k, k, std::pair{I(-1), n}), "");
  EXPECT_EQ(gosper_sum_to_lean(pool, k, k, std::pair{I(0), k}), "");
  EXPECT_EQ(gosper_sum_to_lean(pool, F("sin", k), k, std::nullopt), "");
}

TEST_F(LeanExport, FactorialProducts) {
  const std::string symbolic = checked(factorial_product_to_lean(pool, k, k, I(1), n));
  // The statement is about natural numbers, not reals, so the product can equal Nat.factorial n
  // without a cast. The proof first turns the closed interval into a half-open one, which is the
  // form the lemma uses.
  EXPECT_EQ(body(symbolic, lean_header_finset()),
            "-- ∏_{k=1}^{n} k = n!  (Mathlib Finset.prod_Ico_id_eq_factorial)\n"
            "example (n : ℕ) : ∏ k ∈ Icc (1 : ℕ) n, k = Nat.factorial n := by\n"
            "  rw [← Nat.Ico_succ_right]\n  exact prod_Ico_id_eq_factorial n\n");
  // A literal upper bound is written into the statement, so no binder for n remains.
  EXPECT_NE(checked(factorial_product_to_lean(pool, k, k, I(1), I(5)))
                .find("example : ∏ k ∈ Icc (1 : ℕ) 5, k = Nat.factorial 5 := by\n"),
            std::string::npos);
  // The product from 1 to 0 is empty and is refused. A start at 2, a squared factor and an
  // infinite upper bound are refused as well; only k itself, taken from 1, is recognised as a
  // factorial.
  EXPECT_EQ(factorial_product_to_lean(pool, k, k, I(1), I(0)), "");
  EXPECT_EQ(factorial_product_to_lean(pool, k, k, I(2), n), "");
  EXPECT_EQ(factorial_product_to_lean(pool, P(k, I(2)), k, I(1), n), "");
  EXPECT_EQ(factorial_product_to_lean(pool, k, k, I(1), inf), "");
}

TEST_F(LeanExport, LemmaTableRenamesWholeNames) {
  // One lemma name is a prefix of the other here. The text must come back unchanged, which guards
  // against a replacement that matches deriv_pow inside deriv_pow''.
  EXPECT_EQ(lean_finish_names("rw [deriv_pow'', deriv_pow]"), "rw [deriv_pow'', deriv_pow]");
  // The table must keep a row for the lemma used by the logarithm proofs. The written column is
  // the name used inside the proof texts; the syntax checker accepts names from the emitted
  // column.
  bool has_log_route_name = false;
  for (const LeanLemmaName& row : lean_lemma_names()) {
    has_log_route_name = has_log_route_name || row.written == "Set.not_mem_uIcc_of_lt";
  }
  EXPECT_TRUE(has_log_route_name);
}

}  // namespace
}  // namespace veltrane
