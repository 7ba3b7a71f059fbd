// The numeric spectrum check: confirmations, the mismatch report with its
// numbers, the symbol sampling and what only skips comparisons.
#include "matrix/eigenvalue_check.hpp"

#include <gtest/gtest.h>

#include <complex>

namespace veltrane {
namespace {

using Cx = std::complex<double>;

class SpectrumCheckTest : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId n(long v) { return pool.integer_i64(v); }
  ExprId f(double v) { return pool.float_(53, v); }
  Matrix rows(std::vector<std::vector<ExprId>> rr) { return Matrix::from_rows(std::move(rr)).value(); }
  Matrix diag(const std::vector<ExprId>& d) {
    Matrix m{std::vector<ExprId>(d.size() * d.size(), n(0)), d.size(), d.size()};
    for (std::size_t i = 0; i < d.size(); ++i) m.entries[i * d.size() + i] = d[i];
    return m;
  }
  static Cx cx(ComplexValue v) { return {v.re, v.im}; }
};

TEST_F(SpectrumCheckTest, Verdicts) {
  const ExprId pi = pool.symbol("pi", Domain::Real);
  const ExprId unit = pool.symbol("I", Domain::Complex);
  const SpectrumCheck confirmed{SpectrumCheck::Kind::Confirmed, 6};
  const SpectrumCheck unconfirmed{};
  struct Case {
    Matrix a;
    std::vector<ExprId> eigenvalues;
    SpectrumCheck want;
  };
  const Case cases[] = {
      {rows({{n(2), n(1)}, {n(1), n(2)}}), {n(1), n(3)}, confirmed},
      {Matrix{}, {}, confirmed},
      // pi is bound to π, I is the imaginary unit.
      {rows({{pi}}), {f(3.141592653589793)}, confirmed},
      {rows({{n(0), n(-1)}, {n(1), n(0)}}), {unit, pool.mul({n(-1), unit})}, confirmed},
      // Nothing evaluable, or a list of the wrong length: no comparison.
      {rows({{pool.func("gamma_unknown", {n(1)})}}), {n(1)}, unconfirmed},
      {rows({{n(2), n(1)}, {n(1), n(2)}}), {n(1)}, unconfirmed},
      {rows({{n(1), n(2), n(3)}}), {n(1)}, unconfirmed},
  };
  for (const Case& c : cases) {
    const Result<SpectrumCheck, SpectrumReport> got = check_spectrum_numerically(c.a, c.eigenvalues, pool);
    ASSERT_TRUE(got.ok()) << c.a.fmt(pool);
    EXPECT_EQ(got.value(), c.want) << c.a.fmt(pool);
  }
}

TEST_F(SpectrumCheckTest, MismatchReportsTheFirstProbe) {
  const SpectrumReport r = check_spectrum_numerically(diag({n(2), n(2)}), {n(1), n(1)}, pool).error();
  EXPECT_EQ(r.eigenvalue_texts, (std::vector<std::string>{"1", "1"}));
  const Cx z(0.53, 0.29);
  EXPECT_EQ(cx(r.z), z);
  EXPECT_NEAR(std::abs(cx(r.product) - (z - 1.0) * (z - 1.0)), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(cx(r.determinant) - (z - 2.0) * (z - 2.0)), 0.0, 1e-15);
  EXPECT_EQ(r.code(), "E-EIGEN-008");
}

TEST_F(SpectrumCheckTest, SymbolsAreSampledInTextOrderPerPass) {
  // Six symbols made out of text order: pass 1 binds a ... f to 1.7, 0.6,
  // 2.3, 1.1, 0.4 and 1.7 again, so the Floats of that table pass; pass 2
  // binds them to its own table and fails at the first probe, whose
  // determinant shows the pass-2 values.
  const char* names[] = {"f", "c", "a", "e", "b", "d"};
  std::vector<ExprId> by_name(6);
  for (const char* name : names) by_name[static_cast<std::size_t>(name[0] - 'a')] = pool.symbol(name, Domain::Real);
  const double pass1[] = {1.7, 0.6, 2.3, 1.1, 0.4, 1.7};
  const double pass2[] = {0.37, 1.9, 0.83, 2.7, 1.3, 0.37};
  std::vector<ExprId> claimed;
  for (double v : pass1) claimed.push_back(f(v));
  const std::vector<ExprId> entries = {by_name[3], by_name[0], by_name[5], by_name[1], by_name[4], by_name[2]};
  const SpectrumReport r = check_spectrum_numerically(diag(entries), claimed, pool).error();
  const Cx z(0.53, 0.29);
  Cx want(1.0, 0.0);
  for (double v : pass2) want *= z - v;
  EXPECT_EQ(cx(r.z), z);
  EXPECT_NEAR(std::abs(cx(r.determinant) - want), 0.0, 1e-12);
}

TEST_F(SpectrumCheckTest, CollectConstantSymbols) {
  const ExprId pi = pool.symbol("pi", Domain::Real);
  const ExprId unit = pool.symbol("I", Domain::Complex);
  const ExprId x = pool.symbol("x", Domain::Real);
  std::vector<ExprId> got;
  collect_constant_symbols(pool, pool.func("sin", {pool.add({pool.mul({unit, x}), pool.pow(pi, unit)})}), got);
  collect_constant_symbols(pool, pi, got);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_NE(std::find(got.begin(), got.end(), pi), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), unit), got.end());
}

}  // namespace
}  // namespace veltrane
