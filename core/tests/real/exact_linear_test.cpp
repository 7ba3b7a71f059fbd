/*
 * Tests exact rational linear algebra: affine solutions of linear systems, the factorisation of a
 * symmetric matrix into terms d·l·lᵀ, and unit vectors. Fixed cases pin the exact output, pivot
 * choices included. The random tests build inputs that must succeed, then multiply the result back
 * through mat_vec or ldl_product and compare for equality, with no tolerance. Seeds are fixed.
 */
#include "real/exact_linear.hpp"

#include <gtest/gtest.h>

#include <random>

namespace veltrane {
namespace {

RatMatrix mat(std::vector<std::vector<int>> rows) {
  RatMatrix m;
  for (const auto& r : rows) {
    RatVector v;
    for (int e : r) v.emplace_back(e);
    m.push_back(std::move(v));
  }
  return m;
}

RatVector vec(std::vector<int> v) { return RatVector(v.begin(), v.end()); }

// GMP's two-argument constructor does not reduce, while its arithmetic and comparisons expect
// lowest terms: 2/2 has to become 1 before it is used.
BigRat frac(long n, long d) {
  BigRat v(n, d);
  v.canonicalize();
  return v;
}

RatVector mat_vec(const RatMatrix& a, const RatVector& x) {
  RatVector out;
  for (const RatVector& r : a) {
    BigRat s = 0;
    for (std::size_t j = 0; j < r.size(); ++j) s += r[j] * x[j];
    out.push_back(s);
  }
  return out;
}

// Every member x0 + Σ tⱼ·Nⱼ solves the system, and the directions are
// independent of it (A·Nⱼ = 0) with a 1 at their free unknown.
void expect_solution_set(const RatMatrix& a, const RatVector& b, const AffineSolution& s) {
  // By linearity these checks cover every choice of t: A·(x0 + Σ tⱼ·Nⱼ) = b + Σ tⱼ·0.
  EXPECT_EQ(mat_vec(a, s.particular), b);
  for (const RatVector& n : s.basis) {
    EXPECT_EQ(mat_vec(a, n), RatVector(a.size(), BigRat(0)));
  }
}

TEST(SolveAffineExact, Cases) {
  EXPECT_TRUE(solve_affine_exact({}, {})->particular.empty());
  {
    const auto s = solve_affine_exact(mat({{1, 1}}), vec({1}));
    ASSERT_TRUE(s.has_value());
    // The free unknown is 0 in the particular point and 1 in its direction: x1 = 0 gives x0 = 1,
    // and x0 + x1 = 0 with x1 = 1 gives x0 = −1.
    EXPECT_EQ(s->particular, vec({1, 0}));
    EXPECT_EQ(s->basis, (std::vector<RatVector>{vec({-1, 1})}));
  }
  // Taking twice the first row from the second leaves 0 = 3 − 2, so there is no solution.
  EXPECT_FALSE(solve_affine_exact(mat({{1, 1}, {2, 2}}), vec({1, 3})).has_value());
  {
    // A duplicated equation: consistent, one pivot fewer.
    const RatMatrix a = mat({{1, 2, 0}, {1, 2, 0}, {0, 1, 1}});
    const auto s = solve_affine_exact(a, vec({3, 3, 1}));
    ASSERT_TRUE(s.has_value());
    ASSERT_EQ(s->basis.size(), 1U);
    // With x2 = 1 the third row gives x1 = −1, and the first then gives x0 = −2·x1 = 2.
    EXPECT_EQ(s->basis[0], (RatVector{2, -1, 1}));  // free unknown 2
    expect_solution_set(a, vec({3, 3, 1}), *s);
  }
  {
    // Pivot search below the current row: column 0 starts in the second row.
    const RatMatrix a = mat({{0, 2, 4}, {3, 0, 3}});
    const auto s = solve_affine_exact(a, vec({2, 6}));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->particular, vec({2, 1, 0}));
    EXPECT_EQ(s->basis, (std::vector<RatVector>{vec({-1, -2, 1})}));
  }
}

TEST(SolveAffineExact, RandomSystemsCheckedBySubstitution) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coef(-3, 3);
  for (int trial = 0; trial < 40; ++trial) {
    const std::size_t m = 1 + static_cast<std::size_t>(trial % 4);
    const std::size_t n = 2 + static_cast<std::size_t>(trial % 5);
    RatMatrix a(m, RatVector(n));
    RatVector x(n);
    for (auto& r : a) {
      for (auto& e : r) e = frac(coef(rng), 1 + trial % 3);
    }
    for (auto& e : x) e = coef(rng);
    const RatVector b = mat_vec(a, x);  // consistent by construction
    const auto s = solve_affine_exact(a, b);
    ASSERT_TRUE(s.has_value());
    expect_solution_set(a, b, *s);
  }
}

// Σ dₖ·lₖ·lₖᵀ, to multiply a factorisation back.
RatMatrix ldl_product(const std::vector<LdlTerm>& terms, std::size_t n) {
  // An empty list of terms gives the zero matrix, which is what a zero matrix factors into.
  RatMatrix out(n, RatVector(n, BigRat(0)));
  for (const LdlTerm& t : terms) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) out[i][j] += t.d * t.l[i] * t.l[j];
    }
  }
  return out;
}

TEST(ExactLdl, PivotsAndRefusals) {
  {
    const auto f = exact_ldl(mat({{2, 1}, {1, 2}}), 2);
    ASSERT_TRUE(f.has_value());
    ASSERT_EQ(f->size(), 2U);
    EXPECT_EQ((*f)[0].d, 2);
    EXPECT_EQ((*f)[0].l, (RatVector{1, BigRat(1, 2)}));
    // What the first pivot leaves on the diagonal: 2 − 2·(1/2)² = 3/2.
    EXPECT_EQ((*f)[1].d, BigRat(3, 2));
    EXPECT_EQ((*f)[1].l, (RatVector{0, 1}));
  }
  {
    const auto f = exact_ldl(mat({{1, 1}, {1, 1}}), 2);
    ASSERT_TRUE(f.has_value());
    ASSERT_EQ(f->size(), 1U);
    EXPECT_EQ((*f)[0].d, 1);
    EXPECT_EQ((*f)[0].l, (RatVector{1, 1}));
  }
  EXPECT_TRUE(exact_ldl({}, 0)->empty());
  // Zero is positive semidefinite, so this is a success with no terms, unlike the refusals below,
  // which hold no value.
  EXPECT_TRUE(exact_ldl(mat({{0, 0}, {0, 0}}), 2)->empty());
  // A zero diagonal with a non-zero entry beside it is indefinite: (1, −1) gives −2.
  EXPECT_FALSE(exact_ldl(mat({{0, 1}, {1, 0}}), 2).has_value());
  EXPECT_FALSE(exact_ldl(mat({{1, 2}, {2, 1}}), 2).has_value());
  EXPECT_FALSE(exact_ldl(mat({{1, 0}, {0, -1}}), 2).has_value());
  // The largest diagonal is pivoted first.
  const auto f = exact_ldl(mat({{1, 0, 1}, {0, 5, 2}, {1, 2, 3}}), 3);
  ASSERT_TRUE(f.has_value());
  // Column 1 divided by its pivot 5; the entries keep the original index order although row 1 was
  // taken first.
  EXPECT_EQ((*f)[0].l, (RatVector{0, 1, BigRat(2, 5)}));
}

// Random Gram matrices Σ wₖ·vₖ·vₖᵀ of rank at most r multiply back exactly,
// with positive pivots and at most r terms; a negative diagonal is refused.
TEST(ExactLdl, RandomPsdMatricesMultiplyBack) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coef(-3, 3);
  for (int trial = 0; trial < 30; ++trial) {
    const std::size_t n = 2 + static_cast<std::size_t>(trial % 4);
    const std::size_t rank = 1 + static_cast<std::size_t>(trial % static_cast<int>(n));
    RatMatrix a(n, RatVector(n, BigRat(0)));
    for (std::size_t k = 0; k < rank; ++k) {
      RatVector v(n);
      for (auto& e : v) e = frac(coef(rng), 1 + trial % 2);
      // The weights 1/2, 1, 3/2 and so on are positive, which keeps the sum semidefinite. The
      // vectors may be zero or dependent, so the number of terms is only bounded by rank.
      const BigRat w = frac(static_cast<long>(1 + k), 2);
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) a[i][j] += w * v[i] * v[j];
      }
    }
    const auto f = exact_ldl(a, n);
    ASSERT_TRUE(f.has_value()) << trial;
    EXPECT_EQ(ldl_product(*f, n), a);
    for (const LdlTerm& t : *f) EXPECT_GT(t.d, 0);
    EXPECT_LE(f->size(), rank);
    RatMatrix b = a;
    // Makes the entry −1 whatever it was, so the first unit vector gives a negative value.
    b[0][0] -= a[0][0] + 1;
    EXPECT_FALSE(exact_ldl(b, n).has_value());
  }
}

TEST(ExactLinear, UnitVectors) {
  // The last two arguments form a half-open range of positions: 1 to 3 gives units 1 and 2, and 2
  // to 2 gives none.
  EXPECT_EQ(unit_vectors(3, 1, 3), (std::vector<RatVector>{vec({0, 1, 0}), vec({0, 0, 1})}));
  EXPECT_TRUE(unit_vectors(3, 2, 2).empty());
}

}  // namespace
}  // namespace veltrane
