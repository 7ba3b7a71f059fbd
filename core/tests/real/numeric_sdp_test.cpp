/*
 * Checks the floating-point side of a semidefinite search: eigenpairs, projections onto the PSD
 * cone and onto an affine family of matrices, and the iterative drivers that look for a PSD member
 * of such a family. Small matrices with known answers come first; the drivers are then judged by
 * the smallest eigenvalue of the member they return. The budget tests push limits, run a driver,
 * pop, and then read the stop record, which outlives the pop. Grouped runs must equal the runs in
 * turn bit for bit, stops included.
 */
#include "real/numeric_sdp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "budget/budget.hpp"
#include "real/sos_budget.hpp"

namespace veltrane {
namespace {

// The row count fixes the size, so the rows must form a square: a shorter row would be read past
// its end.
DenseMatrix dm(std::vector<std::vector<double>> rows) {
  DenseMatrix m = DenseMatrix::zero(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows.size(); ++c) m(r, c) = rows[r][c];
  }
  return m;
}

double max_abs_diff(const DenseMatrix& a, const DenseMatrix& b) {
  double d = 0;
  for (std::size_t e = 0; e < a.data.size(); ++e) d = std::max(d, std::fabs(a.data[e] - b.data[e]));
  return d;
}

// A·v = λ·v for every pair, the vectors orthonormal.
TEST(NumericSdp, JacobiEigenpairs) {
  const DenseMatrix a = dm({{4, 1, -2, 0.5}, {1, 3, 0, 1}, {-2, 0, 1, -1}, {0.5, 1, -1, 2}});
  const EigenDecomposition e = jacobi_eigen(a, 4);
  ASSERT_EQ(e.values.size(), 4U);
  double trace = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    trace += e.values[i];
    for (std::size_t r = 0; r < 4; ++r) {
      double av = 0;
      for (std::size_t c = 0; c < 4; ++c) av += a(r, c) * e.vectors[i][c];
      // vectors[i] holds the components of the eigenvector that belongs to values[i], so row r of
      // A·v is compared with component r of λ·v.
      EXPECT_NEAR(av, e.values[i] * e.vectors[i][r], 1e-12);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      double dot = 0;
      for (std::size_t r = 0; r < 4; ++r) dot += e.vectors[i][r] * e.vectors[j][r];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
    }
  }
  EXPECT_NEAR(trace, 10.0, 1e-12);
  // Starting from infinity and comparing with EXPECT_EQ asks min_eigenvalue for the very same
  // double as the decomposition, not a close one.
  double smallest = std::numeric_limits<double>::infinity();
  for (double v : e.values) smallest = std::min(smallest, v);
  EXPECT_EQ(min_eigenvalue(a, 4), smallest);
}

TEST(NumericSdp, JacobiEdgeCases) {
  const EigenDecomposition one = jacobi_eigen(dm({{-3.5}}), 1);
  EXPECT_EQ(one.values, std::vector<double>{-3.5});
  EXPECT_EQ(one.vectors, std::vector<std::vector<double>>{{1.0}});
  // A diagonal input has nothing to rotate, so exact comparison works and the values stay in
  // diagonal order, 2, −1, 5, rather than sorted.
  const EigenDecomposition diag = jacobi_eigen(dm({{2, 0, 0}, {0, -1, 0}, {0, 0, 5}}), 3);
  EXPECT_EQ(diag.values, (std::vector<double>{2, -1, 5}));
  EXPECT_EQ(diag.vectors, (std::vector<std::vector<double>>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  EXPECT_EQ(min_eigenvalue(DenseMatrix::zero(0), 0), std::numeric_limits<double>::infinity());
  // Ties in absolute value keep index order; more vectors than n gives n.
  const auto k = near_kernel_vectors(dm({{3, 0, 0}, {0, -1, 0}, {0, 0, 1}}), 3, 5);
  ASSERT_EQ(k.size(), 3U);
  // By absolute value the eigenvalues 3, −1, 1 rank as −1, 1, 3, so the unit vectors come back for
  // indices 1, 2, 0.
  EXPECT_EQ(k[0], (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(k[1], (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(k[2], (std::vector<double>{1, 0, 0}));
}

TEST(NumericSdp, PsdConeProjection) {
  const DenseMatrix psd = dm({{2, 1}, {1, 2}});
  EXPECT_LT(max_abs_diff(project_onto_psd_cone(psd, 0.0), psd), 1e-14);
  // Trace −5 and determinant 5 make both eigenvalues negative; the projection drops both and
  // leaves exactly zero.
  const DenseMatrix neg = dm({{-2, 1}, {1, -3}});
  EXPECT_EQ(project_onto_psd_cone(neg, 0.0).data, DenseMatrix::zero(2).data);
  // [[0, 1], [1, 0]] has eigenvalues ±1: with floor 0 the result keeps the
  // +1 part, with floor 1/2 the other eigenvalue is raised to 1/2.
  const DenseMatrix swap = dm({{0, 1}, {1, 0}});
  EXPECT_LT(max_abs_diff(project_onto_psd_cone(swap, 0.0), dm({{0.5, 0.5}, {0.5, 0.5}})), 1e-14);
  EXPECT_NEAR(min_eigenvalue(project_onto_psd_cone(swap, 0.5), 2), 0.5, 1e-14);
}

// The family [[1, t], [t, s]] − shifted: C0 = [[1, 0], [0, −1]], A1 = E12 +
// E21, A2 = E22. PSD members need s ≥ 1 + t²: the drivers find one.
NumericGramFamily test_family() {
  return numeric_gram_family(dm({{1, 0}, {0, -1}}), {dm({{0, 1}, {1, 0}}), dm({{0, 0}, {0, 1}})});
}

TEST(NumericSdp, FamilyAndProjection) {
  const NumericGramFamily f = test_family();
  // Entries are the inner products of the directions: ⟨A1, A1⟩ = 2 because the off-diagonal 1
  // counts twice, ⟨A2, A2⟩ = 1, and the two are orthogonal.
  EXPECT_EQ(f.gram, (std::vector<double>{2, 0, 0, 1}));
  const DenseMatrix x = family_matrix(f, {0.5, 3});
  EXPECT_EQ(x.data, (std::vector<double>{1, 0.5, 0.5, 2}));
  // x is a member, so projecting must return its own parameters: ⟨A1, x − C0⟩/2 = 1/2 and ⟨A2, x −
  // C0⟩/1 = 3.
  const auto y = project_onto_family(f, x);
  ASSERT_TRUE(y.has_value());
  EXPECT_NEAR((*y)[0], 0.5, 1e-15);
  EXPECT_NEAR((*y)[1], 3.0, 1e-15);
  // Equal directions make the Gram matrix singular: no projection at all.
  const NumericGramFamily bad = numeric_gram_family(dm({{1}}), {dm({{1}}), dm({{1}})});
  EXPECT_FALSE(bad.factored);
  EXPECT_FALSE(project_onto_family(bad, dm({{2}})).has_value());
  EXPECT_FALSE(sdp_alternating_projections(bad, {0, 0}, 10, 0.0).has_value());
  // No directions: the projection is the empty vector.
  const NumericGramFamily none = numeric_gram_family(dm({{1}}), {});
  EXPECT_EQ(project_onto_family(none, dm({{5}})), std::optional<std::vector<double>>(std::vector<double>{}));
  EXPECT_EQ(sdp_alternating_projections(none, {}, 10, 0.0), std::optional<std::vector<double>>(std::vector<double>{}));
}

TEST(NumericSdp, DriversFindAPsdMember) {
  const NumericGramFamily f = test_family();
  // The start (2, 0) gives [[1, 2], [2, −1]] with determinant −5, so the driver has to move. The
  // bound −1e-9 leaves room for rounding at the edge of the cone.
  const std::vector<double> y = sdp_floor_continuation(f, {2, 0});
  EXPECT_GE(min_eigenvalue(family_matrix(f, y), 2), -1e-9);
  const auto dr = sdp_douglas_rachford(f, {2, 0}, 15000, 0.0, 1.0);
  ASSERT_TRUE(dr.has_value());
  EXPECT_GE(min_eigenvalue(family_matrix(f, *dr), 2), -1e-9);
  const auto starts = sdp_multi_start(f, {{0, 0}, {2, 0}});
  ASSERT_EQ(starts.size(), 2U);
  for (const auto& [score, point] : starts) {
    EXPECT_EQ(score, min_eigenvalue(family_matrix(f, point), 2));
    EXPECT_GE(score, -1e-9);
  }
}

TEST(NumericSdp, BudgetStopsAreRecorded) {
  const NumericGramFamily f = test_family();
  // A stop left over from earlier work would satisfy the check below, so the record is emptied
  // first.
  clear_budget_exceeded();
  push_budget(BudgetLimits{std::nullopt, 0, std::nullopt, std::nullopt});
  const std::vector<double> y = sdp_floor_continuation(f, {2, 0});
  pop_budget();
  EXPECT_EQ(y, (std::vector<double>{2, 0}));  // stopped before the first floor
  ASSERT_TRUE(take_budget_exceeded().has_value());

  // Nothing clears the record between the two runs, so the stop read below is this run's own only
  // if take_budget_exceeded emptied it.
  push_budget(BudgetLimits{std::nullopt, 0, std::nullopt, std::nullopt});
  const auto dr = sdp_douglas_rachford(f, {2, 0}, 15000, 0.0, 1.0);
  pop_budget();
  ASSERT_TRUE(dr.has_value());  // the parameters of the starting point
  EXPECT_NEAR((*dr)[0], 2.0, 1e-15);
  const std::optional<BudgetExceeded> stop = take_budget_exceeded();
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->kind, BudgetExceeded::Kind::Steps);
}

// A 3 × 3 family whose runs take many steps (no early stop within 100).
NumericGramFamily slow_family() {
  // The first two diagonal entries are 1 + c and −1 − c. They sum to zero, so a PSD member would
  // need both to be zero, but the fixed −2 in the first row cannot stand beside a zero diagonal
  // entry. The family therefore has no PSD member, and no run can end by reaching one.
  return numeric_gram_family(dm({{1, 0.5, -2}, {0.5, -1, 0.3}, {-2, 0.3, 0.2}}),
                             {dm({{0, 1, 0}, {1, 0, 0}, {0, 0, 0}}), dm({{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}),
                              dm({{1, 0, 0}, {0, -1, 0}, {0, 0, 0}})});
}

// Exactly the same doubles, NaN included.
bool same_bits(const std::optional<std::vector<double>>& a, const std::optional<std::vector<double>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  // Comparing bytes lets a NaN equal itself and tells 0.0 from −0.0, which == on doubles would
  // not.
  return std::memcmp(a->data(), b->data(), a->size() * sizeof(double)) == 0;
}

// The starts run in groups side by side and the polishes in a pair; under
// every step budget (each check is one step) the results and the stop are
// those of the runs one after the other.
TEST(NumericSdp, SideBySideRunsMatchTheRunsInTurn) {
  const NumericGramFamily f = slow_family();
  const std::vector<std::vector<double>> starts{{0, 0, 0}, {2, -1, 0.5}, {-3, 0.25, 1}};
  // Three starts run as one group, five as groups of two and three, nine as
  // three groups of three.
  std::vector<std::vector<double>> more = starts;
  // Ends on the size, not on i: six more points, from (−1, 2, 0) to (1.5, −3, 0.625), follow the
  // three in starts.
  for (int i = 0; more.size() < 9; ++i) more.push_back({0.5 * i - 1, 2.0 - i, 0.125 * i});
  for (const std::size_t count : {std::size_t{3}, std::size_t{5}, std::size_t{9}}) {
    const std::vector<std::vector<double>> these(more.begin(), more.begin() + static_cast<std::ptrdiff_t>(count));
    for (const std::optional<std::uint64_t> steps :
         {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{0}, std::optional<std::uint64_t>{5},
          std::optional<std::uint64_t>{12}, std::optional<std::uint64_t>{13}, std::optional<std::uint64_t>{20},
          std::optional<std::uint64_t>{30}, std::optional<std::uint64_t>{50}, std::optional<std::uint64_t>{75}}) {
      clear_budget_exceeded();
      push_budget(BudgetLimits{std::nullopt, steps, std::nullopt, std::nullopt});
      std::vector<std::optional<std::vector<double>>> alone;
      // The starts share one budget, so steps spent on one are missing for the next, and the
      // grouped run has to reproduce where that bites.
      for (const auto& s : these) alone.emplace_back(sdp_floor_continuation(f, s));
      pop_budget();
      const bool stopped_alone = take_budget_exceeded().has_value();
      push_budget(BudgetLimits{std::nullopt, steps, std::nullopt, std::nullopt});
      const auto together = sdp_multi_start(f, these);
      pop_budget();
      EXPECT_EQ(take_budget_exceeded().has_value(), stopped_alone);
      ASSERT_EQ(together.size(), these.size());
      for (std::size_t i = 0; i < these.size(); ++i) {
        EXPECT_TRUE(same_bits(alone[i], together[i].second))
            << "start " << i << " of " << count << " steps " << steps.value_or(99);
      }
    }
  }
  for (const std::optional<std::uint64_t> steps :
       {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{0}, std::optional<std::uint64_t>{1},
        std::optional<std::uint64_t>{3}, std::optional<std::uint64_t>{4}, std::optional<std::uint64_t>{6}}) {
    clear_budget_exceeded();
    push_budget(BudgetLimits{std::nullopt, steps, std::nullopt, std::nullopt});
    const auto first = sdp_douglas_rachford(f, starts[1], 350, 0.0, 1.0);
    // This check between the two polishes costs a step itself. The pair receives the same check as
    // its callback and has to charge it at the same point for the results to agree.
    const bool allowed = sos_budget_ok();
    const auto second = allowed ? sdp_douglas_rachford(f, starts[2], 350, 0.0, 1.0) : std::nullopt;
    pop_budget();
    const bool stopped_alone = take_budget_exceeded().has_value();
    push_budget(BudgetLimits{std::nullopt, steps, std::nullopt, std::nullopt});
    const SdpPolishPair pair =
        sdp_douglas_rachford_pair(f, starts[1], starts[2], 350, 0.0, 1.0, [] { return sos_budget_ok(); });
    pop_budget();
    EXPECT_EQ(take_budget_exceeded().has_value(), stopped_alone);
    EXPECT_TRUE(same_bits(first, pair.first)) << steps.value_or(99);
    // second_ran separates a second polish that was never started from one that ran and returned
    // nothing; the optional alone cannot.
    EXPECT_EQ(pair.second_ran, allowed);
    EXPECT_TRUE(same_bits(second, pair.second)) << steps.value_or(99);
  }
}

}  // namespace
}  // namespace veltrane
