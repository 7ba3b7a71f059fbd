#include "real/gram_lp.hpp"

#include <gtest/gtest.h>

#include "srp_fixture.hpp"

namespace veltrane {
namespace {

using srptest::poly;
using srptest::q;
using srptest::xy;

TEST(GramLp, MonomialBasisIsGraded) {
  EXPECT_EQ(monomial_basis(2, 2), (std::vector<Exponents>{{0, 0}, {0, 1}, {1, 0}, {0, 2}, {1, 1}, {2, 0}}));
  EXPECT_EQ(monomial_basis(0, 3), (std::vector<Exponents>{{}}));
  EXPECT_EQ(monomial_basis(3, 4).size(), 35U);  // C(7, 4)
  EXPECT_EQ(monomial_basis(1, 0), (std::vector<Exponents>{{0}}));
}

struct Square {
  const char* poly;
  const char* weight;
};

// The certificate depends on the generator order, the row order and the
// pivot rules together: these exact squares catch a change in any of them.
TEST(GramLp, CertificatesFollowThePinnedPivotSequence) {
  struct Case {
    SparseRatPoly p;
    std::vector<std::string> names;
    std::vector<Square> squares;
  };
  const std::vector<std::string> x_only{"x"};
  const Case cases[] = {
      {poly(2, {{{2, 0}, "1"}, {{0, 2}, "1"}}), xy(), {{"-4*x + y", "1/17"}, {"x + 4*y", "1/17"}}},
      {poly(2, {{{2, 0}, "1"}, {{1, 1}, "2"}, {{0, 2}, "1"}}), xy(), {{"x + y", "1"}}},
      {poly(2, {{{2, 0}, "1"}, {{1, 1}, "-1"}, {{0, 2}, "1"}}),
       xy(),
       {{"-2*x + 3*y", "1/100"}, {"-4*x + y", "17/300"}, {"-1*x + 4*y", "4/75"}}},
      {poly(1, {{{2}, "1"}, {{1}, "-2"}, {{0}, "1"}}), x_only, {{"-1*x + 1", "1"}}},
  };
  for (const Case& c : cases) {
    const auto squares = build_gram_lp(c.p, 1);
    ASSERT_TRUE(squares.has_value()) << c.p.to_text(c.names);
    ASSERT_EQ(squares->size(), c.squares.size()) << c.p.to_text(c.names);
    for (std::size_t k = 0; k < squares->size(); ++k) {
      EXPECT_EQ((*squares)[k].poly.to_text(c.names), c.squares[k].poly);
      EXPECT_EQ((*squares)[k].weight, q(c.squares[k].weight));
    }
    EXPECT_EQ(weighted_sum_of_squares(*squares, c.p.nvars), c.p);
  }
}

// build_gram_lp hands the simplex the program by columns; the dense
// program of gram_lp_program reaches the same vertex.
TEST(GramLp, ColumnsAndDenseRowsGiveTheSameCertificate) {
  const SparseRatPoly a = poly(2, {{{2, 0}, "1"}, {{1, 1}, "-3"}, {{0, 0}, "2"}});
  const SparseRatPoly b = poly(2, {{{0, 2}, "1/2"}, {{1, 0}, "1"}});
  const struct {
    SparseRatPoly p;
    std::uint32_t d;
  } cases[] = {
      {poly(2, {{{4, 0}, "1"}, {{0, 2}, "1"}}), 2},
      {add(mul(a, a), mul(b, b)), 2},
      {poly(2, {{{2, 0}, "1"}, {{1, 1}, "-1"}, {{0, 2}, "1"}}), 1},
      {poly(2, {{{2, 0}, "-1"}, {{0, 0}, "3"}}), 1},
      {poly(3, {{{2, 0, 0}, "1"}, {{0, 2, 0}, "2"}, {{0, 0, 2}, "3/4"}, {{1, 0, 1}, "1"}}), 1},
  };
  for (const auto& c : cases) {
    const GramLp lp = gram_lp_program(c.p, c.d);
    const LpOutcome dense = exact_simplex(lp.program);
    const auto squares = build_gram_lp(c.p, c.d);
    ASSERT_EQ(squares.has_value(), dense.kind == LpOutcome::Kind::Optimal);
    if (!squares) continue;
    const auto want = gram_lp_squares(lp, dense.point, c.p.nvars);
    ASSERT_EQ(squares->size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ((*squares)[k].poly, want[k].poly);
      EXPECT_EQ((*squares)[k].weight, want[k].weight);
    }
    EXPECT_EQ(weighted_sum_of_squares(*squares, c.p.nvars), c.p);
  }
}

TEST(GramLp, NoCertificateAndTheZeroTarget) {
  // x⁴ is in no square over (1, y, x): its row reads 0 = 1.
  EXPECT_FALSE(build_gram_lp(poly(2, {{{4, 0}, "1"}}), 1).has_value());
  // −x² is no sum of squares.
  EXPECT_FALSE(build_gram_lp(poly(2, {{{2, 0}, "-1"}}), 1).has_value());
  const auto zero = build_gram_lp(poly(2, {}), 1);
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->empty());
}

// A basis of 12 monomials takes the whole ratio table, one of 13 the first
// ratio only.
TEST(GramLp, RatioTableSize) {
  const SparseRatPoly p11 = poly(11, {{Exponents(11, 0), "1"}});  // basis of 12 at degree 1
  const GramLp small = gram_lp_program(p11, 1);
  EXPECT_EQ(small.basis.size(), 12U);
  EXPECT_EQ(small.generators.size(), 12U + 18U * 66U);
  const SparseRatPoly p12 = poly(12, {{Exponents(12, 0), "1"}});
  const GramLp large = gram_lp_program(p12, 1);
  EXPECT_EQ(large.basis.size(), 13U);
  EXPECT_EQ(large.generators.size(), 13U * 13U);
  EXPECT_EQ(large.generators[13].entries[1].second, 1);
  EXPECT_EQ(large.generators[14].entries[1].second, -1);
  // Rows are the monomials in ascending lexicographic order, the objective
  // is all ones.
  const GramLp lp = gram_lp_program(poly(2, {{{2, 0}, "1"}, {{0, 2}, "1"}}), 1);
  EXPECT_EQ(lp.program.num_vars, 57U);
  EXPECT_EQ(lp.program.constraints.size(), 6U);
  EXPECT_EQ(lp.program.constraints[0].rhs, 0);  // the constant monomial
  EXPECT_EQ(lp.program.constraints[5].rhs, 1);  // x²
  for (const BigRat& c : lp.program.objective) EXPECT_EQ(c, 1);
}

// The program's size is known before it is built; a basis too large for a
// dense program is not searched (three variables at degree 12 would take
// 455² generators times 2925 rows).
TEST(GramLp, OversizedProgramsAreNotBuilt) {
  const SparseRatPoly p = poly(2, {{{2, 0}, "1"}, {{0, 2}, "1"}});
  EXPECT_EQ(gram_lp_entries(p, 1), 57U * 6U);
  const GramLp lp = gram_lp_program(poly(2, {{{4, 0}, "1"}, {{0, 0}, "1"}}), 3);
  EXPECT_EQ(gram_lp_entries(poly(2, {{{4, 0}, "1"}, {{0, 0}, "1"}}), 3),
            lp.program.num_vars * lp.program.constraints.size());
  // x⁴ over the degree-1 basis adds its own row.
  EXPECT_EQ(gram_lp_entries(poly(2, {{{4, 0}, "1"}}), 1), 57U * 7U);
  const SparseRatPoly big = poly(3, {{{24, 0, 0}, "1"}, {{0, 0, 0}, "1"}});
  EXPECT_GT(gram_lp_entries(big, 12), kGramLpMaxEntries);
  EXPECT_FALSE(build_gram_lp(big, 12).has_value());
}

// A sextic over the degree-3 basis (820 generators, the full table): each
// of its squares is a generator, so the program is feasible; the
// certificate re-expands exactly and its weights are a feasible optimum.
TEST(GramLp, SexticOverTheFullTable) {
  // (x³ − 2xy)² + (x²y + 1)² + (3x − y³)² + x⁴.
  const SparseRatPoly a = poly(2, {{{3, 0}, "1"}, {{1, 1}, "-2"}});
  const SparseRatPoly b = poly(2, {{{2, 1}, "1"}, {{0, 0}, "1"}});
  const SparseRatPoly c = poly(2, {{{1, 0}, "3"}, {{0, 3}, "-1"}});
  const SparseRatPoly p = add(add(add(mul(a, a), mul(b, b)), mul(c, c)), poly(2, {{{4, 0}, "1"}}));
  const GramLp lp = gram_lp_program(p, 3);
  EXPECT_EQ(lp.program.num_vars, 820U);
  EXPECT_EQ(lp.program.constraints.size(), 28U);
  const LpOutcome out = exact_simplex(lp.program);
  ASSERT_EQ(out.kind, LpOutcome::Kind::Optimal);
  for (const LpConstraint& row : lp.program.constraints) {
    BigRat lhs = 0;
    for (std::size_t j = 0; j < out.point.size(); ++j) {
      if (out.point[j] != 0) lhs += row.coefficients[j] * out.point[j];
    }
    EXPECT_EQ(lhs, row.rhs);
  }
  for (const BigRat& v : out.point) EXPECT_GE(v, 0);
  EXPECT_EQ(weighted_sum_of_squares(gram_lp_squares(lp, out.point, 2), 2), p);
}

}  // namespace
}  // namespace veltrane
