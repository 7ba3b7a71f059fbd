// Eigenvectors, diagonalisation, Jordan forms and matrix exponentials:
// every transform is checked for full rank and M·P = P·J (or P·D), and the
// exponentials against their closed forms.
#include <gtest/gtest.h>

#include <algorithm>

#include "eigen_fixture.hpp"
#include "budget/budget.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Adds to the shared eigen fixture the means to compare Jordan matrices by block structure and
// matrix entries by value. Chains may come out in another order, and an entry may be written in
// another but equal form, so most tests here avoid comparing the transforms node by node.
class JordanForms : public EigenFixture {
 protected:
  // The block sizes of a Jordan matrix, read off its superdiagonal, sorted.
  std::vector<std::size_t> block_sizes(const Matrix& j) {
    // A run of ones on the superdiagonal grows the current block, and any other entry closes it.
    // For J₂(2) ⊕ J₁(2), k = 1 sees a 1 and makes s = 2, k = 2 sees a 0 and stores 2, and k = 3
    // stores the last 1, which sorts to {1, 2}.
    std::vector<std::size_t> sizes;
    std::size_t s = 1;
    // The loop runs one step past the last superdiagonal entry, because the final block has no
    // entry after it to close it.
    for (std::size_t k = 1; k <= j.rows; ++k) {
      // The bound is tested first, so at() is not called with column k = rows. The comparison is
      // between nodes, so a superdiagonal entry counts only if it is exactly the Integer 1.
      if (k < j.rows && j.at(k - 1, k) == n(1)) {
        ++s;
      } else {
        sizes.push_back(s);
        s = 1;
      }
    }
    if (j.rows == 0) sizes.clear();
    // Sorting makes the result independent of the order of the blocks, so expected sizes must be
    // written in ascending order.
    std::sort(sizes.begin(), sizes.end());
    return sizes;
  }
  // The shapes must agree before the loop, since it indexes both entry lists with the same k. An
  // ASSERT that fails here leaves only this helper, not the test that called it.
  void expect_entries(const Matrix& got, const Matrix& want) {
    ASSERT_EQ(got.rows, want.rows);
    ASSERT_EQ(got.cols, want.cols);
    for (std::size_t k = 0; k < got.entries.size(); ++k) {
      // Two equal values can be different nodes, such as ½(e³ + e) and ½e³ + ½e, so the difference
      // got − want is tested for zero instead of comparing ids.
      EXPECT_TRUE(is_zero(pool.add({got.entries[k], pool.mul({n(-1), want.entries[k]})})))
          << "entry " << k << ": " << text(simplify(got.entries[k], pool).value) << " vs " << text(want.entries[k]);
    }
  }
  ExprId ex(long k) { return simplify(pool.func("exp", {n(k)}), pool).value; }
};

TEST_F(JordanForms, EigenvectorsAndDiagonalisation) {
  // The 2×2 shortcut: (−1, 0) for 2 and (0, −1) for 3.
  const Result<std::vector<EigenGroup>, EigenError> g = eigenvects(ints({{2, 0}, {0, 3}}), pool);
  // value() is read below, so a failed result has to end the test here.
  ASSERT_TRUE(g.ok());
  ASSERT_EQ(g.value().size(), 2u);
  EXPECT_EQ(g.value()[0].vectors, (std::vector<Matrix>{rows({{n(-1)}, {n(0)}})}));
  EXPECT_EQ(g.value()[1].vectors, (std::vector<Matrix>{rows({{n(0)}, {n(-1)}})}));
  const Similarity d = diagonalize(ints({{2, 0}, {0, 3}}), pool).value();
  EXPECT_EQ(d.p, ints({{-1, 0}, {0, -1}}));
  // These cover the complex pair ±i, irrational and integer eigenvalues, the symbolic pair x ± 1,
  // a conjugated diagonal matrix, and the eigenvalue 1 taken twice with two independent
  // eigenvectors.
  const Matrix cases[] = {
      ints({{0, -1}, {1, 0}}),
      ints({{1, 2}, {3, 4}}),
      ints({{2, 1}, {1, 2}}),
      rows({{x, n(1)}, {n(1), x}}),
      conjugate(ints({{1, 1, 0}, {0, 1, 1}, {1, 1, 1}}), ints({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}})),
      ints({{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}),
  };
  for (const Matrix& m : cases) {
    const Result<Similarity, EigenError> r = diagonalize(m, pool);
    ASSERT_TRUE(r.ok()) << m.fmt(pool) << ": " << r.error().display();
    expect_similarity(m, r.value().p, r.value().form);
  }
  // The eigenvalue 1 is double but has only the one eigenvector direction (1, 0), so no invertible
  // P exists.
  EXPECT_EQ(diagonalize(ints({{1, 1}, {0, 1}}), pool).error().kind, EigenError::Kind::NotDiagonalizable);
  // The 0×0 matrix is refused here, while matrix_exp accepts it and returns it unchanged.
  EXPECT_EQ(diagonalize(Matrix{}, pool).error().kind, EigenError::Kind::EigenvectorsFailed);
  EXPECT_EQ(diagonalize(ints({{1, 2, 3}}), pool).error().kind, EigenError::Kind::NotSquare);
}

TEST_F(JordanForms, ChainsGiveAnInvertibleTransform) {
  struct Case {
    Matrix m;
    std::vector<std::size_t> sizes;  // empty: not compared
  };
  // Reordering rows and columns alike makes this matrix triangular, so its eigenvalues are 2 three
  // times, −1 twice and 4 once. Several chains of different eigenvalues must therefore fit into
  // one invertible P.
  const Matrix m6 = ints({{2, 1, -3, -3, -2, -3},
                          {0, 2, 3, 0, 0, 2},
                          {0, 0, 2, 0, 0, 0},
                          {0, 0, 0, -1, 1, 0},
                          {0, 0, 0, 0, -1, 0},
                          {0, 0, 2, 0, 0, 4}});
  // The determinant is 4, so this matrix can serve as the change of basis for the conjugated cases
  // below.
  const Matrix s4 = ints({{1, 2, 0, 1}, {0, 1, 1, 0}, {1, 1, 1, 1}, {0, 0, 1, 2}});
  const Case cases[] = {
      {ints({{0, 1}, {0, 0}}), {2}},
      // The last kernel vector of A² is e₁, in the kernel of A: an invalid
      // start the search must step over.
      {ints({{0, 0}, {1, 0}}), {2}},
      // J₂(2) ⊕ J₁(2): two blocks for one eigenvalue.
      {ints({{2, 1, 0}, {0, 2, 0}, {0, 0, 2}}), {1, 2}},
      {ints({{2, 0, 0}, {0, 2, 1}, {0, 0, 2}}), {1, 2}},
      {ints({{2, 1, 0}, {0, 2, 1}, {0, 0, 2}}), {3}},
      {ints({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}), {1, 1, 1}},
      {m6, {}},
      // Similarity transforms of J₂(3) ⊕ J₁(3) ⊕ J₁(5) and J₂(1) ⊕ J₂(1).
      {conjugate(s4, ints({{3, 1, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 5}})), {1, 1, 2}},
      {conjugate(s4, ints({{1, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}})), {2, 2}},
      {conjugate(s4, ints({{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}})), {1, 3}},
      // Irrational eigenvalues.
      {ints({{1, 2}, {3, 4}}), {1, 1}},
      {ints({{0, -1}, {1, 0}}), {1, 1}},
  };
  for (const Case& c : cases) {
    const Result<Similarity, LinearAlgebraError> r = jordan_form(c.m, pool);
    ASSERT_TRUE(r.ok()) << c.m.fmt(pool) << ": " << r.error().display();
    // An empty list skips only the comparison of sizes; the similarity check below still runs for
    // that case.
    if (!c.sizes.empty()) {
      EXPECT_EQ(block_sizes(r.value().form), c.sizes) << c.m.fmt(pool);
    }
    expect_similarity(c.m, r.value().p, r.value().form);
  }
}

TEST_F(JordanForms, Refusals) {
  EXPECT_EQ(jordan_form(ints({{1, 2, 3}}), pool).error().kind, LinearAlgebraError::Kind::SquareRequired);
  EXPECT_EQ(matrix_exp(ints({{1, 2, 3}}), pool).error().kind, LinearAlgebraError::Kind::SquareRequired);
  // This is the companion matrix of λ⁴ − 2, which is irreducible over ℚ. The refusal must
  // therefore report the full degree 4, not that of a smaller factor.
  const Matrix quartic = ints({{0, 0, 0, 2}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}});
  const Result<Similarity, LinearAlgebraError> r = jordan_form(quartic, pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, LinearAlgebraError::Kind::IrreducibleFactorTooLarge);
  EXPECT_EQ(r.error().degree, 4u);
}

TEST_F(JordanForms, MatrixExponentials) {
  const ExprId e1 = ex(1), e2 = ex(2), e3 = ex(3);
  const ExprId half = r(1, 2);
  struct Case {
    Matrix m;
    Matrix want;
  };
  // For a block λI + N the exponential is e^λ·(I + N + N²/2 + …). With the 3×3 block for 2, N² has
  // a single 1 in the top right corner and N³ is zero, which gives the entry ½e² there.
  const Case cases[] = {
      // Diagonal: no spectrum needed, symbols allowed.
      {rows({{x, n(0)}, {n(0), y}}), rows({{pool.func("exp", {x}), n(0)}, {n(0), pool.func("exp", {y})}})},
      {ints({{0, 1}, {0, 0}}), ints({{1, 1}, {0, 1}})},
      {ints({{0, 0}, {1, 0}}), ints({{1, 0}, {1, 1}})},
      {ints({{1, 1}, {0, 1}}), rows({{e1, e1}, {n(0), e1}})},
      {ints({{2, 1, 0}, {0, 2, 1}, {0, 0, 2}}),
       rows({{e2, e2, pool.mul({half, e2})}, {n(0), e2, e2}, {n(0), n(0), e2}})},
      {ints({{2, 1, 0}, {0, 2, 0}, {0, 0, 2}}), rows({{e2, e2, n(0)}, {n(0), e2, n(0)}, {n(0), n(0), e2}})},
      // Diagonalisable: exp([[2, 1], [1, 2]]) = ½[[e³ + e, e³ − e], [e³ − e, e³ + e]].
      {ints({{2, 1}, {1, 2}}),
       rows({{pool.mul({half, pool.add({e3, e1})}), pool.mul({half, pool.add({e3, pool.mul({n(-1), e1})})})},
             {pool.mul({half, pool.add({e3, pool.mul({n(-1), e1})})}), pool.mul({half, pool.add({e3, e1})})}})},
  };
  for (const Case& c : cases) {
    const Result<Matrix, LinearAlgebraError> got = matrix_exp(c.m, pool);
    ASSERT_TRUE(got.ok()) << c.m.fmt(pool) << ": " << got.error().display();
    expect_entries(got.value(), c.want);
  }
  EXPECT_EQ(matrix_exp(Matrix{}, pool).value(), Matrix{});
}

TEST_F(JordanForms, LongWorkStopsOnTheBudget) {
  // A budget of a few steps stops every operation with its own error
  // carrying the stop, not with a wrong or partial result.
  const Matrix m = conjugate(ints({{1, 2, 0, 1}, {0, 1, 1, 0}, {1, 1, 1, 1}, {0, 0, 1, 2}}),
                             ints({{3, 1, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 5}}));
  // The matrix is built before the budget is pushed, so the few steps are spent by the three
  // operations under test and not by conjugate.
  BudgetLimits limits;
  limits.max_steps = 3;
  push_budget(limits);
  const Result<Similarity, LinearAlgebraError> j = jordan_form(m, pool);
  const Result<Matrix, LinearAlgebraError> e = matrix_exp(m, pool);
  const Result<Similarity, LinearAlgebraError> f = rational_canonical_form(m, pool);
  // The budget is popped before any assertion, because a failing ASSERT returns at once and would
  // leave the limit in force.
  pop_budget();
  // The three results have different value types, so the loop goes over pointers to their budget
  // fields.
  for (const auto* budget : {&j.error().budget, &e.error().budget, &f.error().budget}) {
    ASSERT_TRUE(budget->has_value());
    EXPECT_EQ((*budget)->kind, BudgetExceeded::Kind::Steps);
  }
}

}  // namespace
}  // namespace veltrane
