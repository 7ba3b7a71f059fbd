// The determinant of a matrix of univariate integer polynomials from
// integer determinants at points, against fraction-free elimination of the
// same matrix in FLINT's multivariate polynomials; and its budget stop.
#include <gtest/gtest.h>

#include <random>

#include "budget/budget.hpp"
#include "matrix/det_elimination.hpp"
#include "poly/multipoly.hpp"

namespace veltrane {
namespace {

// A row-major n×n matrix whose entry (i, j) has degree degree(i, j) (−1 for
// zero) and random small coefficients.
template <class Degree>
std::vector<FlintPoly> random_matrix(std::size_t n, Degree degree, std::mt19937& rng) {
  std::uniform_int_distribution<long> c(-9, 9);
  std::vector<FlintPoly> a(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const long d = degree(i, j);
      for (long k = 0; k <= d; ++k) fmpz_poly_set_coeff_si(a[i * n + j].get(), k, k == d ? c(rng) | 1 : c(rng));
    }
  }
  return a;
}

FlintPoly det_by_bareiss(const std::vector<FlintPoly>& a, std::size_t n) {
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(1);
  std::vector<FlintMPoly> m;
  for (const FlintPoly& e : a) {
    m.emplace_back(ctx);
    fmpz_mpoly_set_fmpz_poly(m.back().get(), e.get(), 0, ctx.get());
  }
  const FlintMPoly d = det_poly_bareiss(std::move(m), n, ctx).value();
  FlintPoly out;
  EXPECT_NE(fmpz_mpoly_get_fmpz_poly(out.get(), d.get(), 0, ctx.get()), 0);
  return out;
}

TEST(DetOneSymbol, AgreesWithEliminationOverDegreeProfiles) {
  std::mt19937 rng(7);
  struct Row {
    const char* label;
    std::size_t n;
    long (*degree)(std::size_t i, std::size_t j);
  };
  const Row table[] = {
      {"one entry of degree 1", 12, [](std::size_t i, std::size_t j) { return i == 11 && j == 11 ? 1L : 0L; }},
      // The rows would allow degree 15, the columns only 3.
      {"one column of degree 3", 5, [](std::size_t, std::size_t j) { return j == 2 ? 3L : 0L; }},
      {"one row of degree 4", 6, [](std::size_t i, std::size_t) { return i == 0 ? 4L : 0L; }},
      {"dense, degree 2", 7, [](std::size_t, std::size_t) { return 2L; }},
      {"mixed degrees and zeros", 8,
       [](std::size_t i, std::size_t j) { return static_cast<long>((i * 3 + j * 5) % 4) - 1; }},
      {"a zero row", 5, [](std::size_t i, std::size_t) { return i == 3 ? -1L : 1L; }},
      {"a zero column", 5, [](std::size_t, std::size_t j) { return j == 1 ? -1L : 1L; }},
      {"1×1 of degree 4", 1, [](std::size_t, std::size_t) { return 4L; }},
  };
  for (const Row& row : table) {
    const std::vector<FlintPoly> a = random_matrix(row.n, row.degree, rng);
    const FlintPoly got = det_poly_one_symbol(a, row.n).value();
    const FlintPoly want = det_by_bareiss(a, row.n);
    EXPECT_TRUE(fmpz_poly_equal(got.get(), want.get())) << row.label;
  }
}

TEST(DetOneSymbol, StopsOnTheBudgetBetweenPoints) {
  std::mt19937 rng(3);
  const std::vector<FlintPoly> a = random_matrix(
      6, [](std::size_t, std::size_t) { return 2L; }, rng);
  BudgetLimits limits;
  limits.max_steps = 3;
  push_budget(limits);
  Result<FlintPoly, BudgetExceeded> d = det_poly_one_symbol(a, 6);
  pop_budget();
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().kind, BudgetExceeded::Kind::Steps);
}

}  // namespace
}  // namespace veltrane
