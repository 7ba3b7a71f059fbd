/*
 * Solves small sparse linear systems with integer coefficients and compares the exact rational
 * values, telling a proved contradiction apart from an attempt that was given up. Giving up covers
 * a cell ceiling, met at the start or through fill-in, as well as cancellation and the step limit.
 * A malformed system is a third matter and panics. The budget tests restore the shared state
 * before they assert.
 */
#include "integrate/risch_norman_solve.hpp"

#include <gtest/gtest.h>

#include "budget/budget.hpp"

namespace veltrane {
namespace {

using Entries = std::vector<std::pair<std::uint64_t, BigInt>>;

AnsatzSystem rn_system(std::uint64_t unknowns, const std::vector<std::pair<Entries, long>>& rows) {
  AnsatzSystem s;
  s.unknowns = unknowns;
  for (const auto& [entries, rhs] : rows) push_ansatz_row(s, entries, BigInt(rhs));
  return s;
}

// The initializer list lets the table write whole numbers and BigRat fractions side by side.
std::vector<BigRat> rn_values(std::initializer_list<BigRat> v) { return std::vector<BigRat>(v); }

TEST(RischNormanSolve, Outcomes) {
  struct Case {
    const char* what;
    AnsatzSystem system;
    int outcome;  // 0 solved, 1 no solution, 2 gave up
    std::vector<BigRat> values;
  };
  // Unknowns that no pivot fixes are set to 0, so u0 + u1 = 3 gives (3, 0). In the inconsistent
  // case, subtracting the equal left sides leaves 0 = 1. In the thirds case u0 = 1/3 turns the
  // second row into 6u1 = 1.
  const Case cases[] = {
      {"no rows", rn_system(3, {}), 0, rn_values({0, 0, 0})},
      {"nothing at all", rn_system(0, {}), 0, {}},
      {"0 = 5", rn_system(1, {{{}, 5}}), 1, {}},
      {"0 = 0 is ignored", rn_system(1, {{{}, 0}, {{{0, 2}}, 4}}), 0, rn_values({2})},
      {"inconsistent", rn_system(2, {{{{0, 1}, {1, 1}}, 1}, {{{0, 1}, {1, 1}}, 2}}), 1, {}},
      {"duplicate", rn_system(2, {{{{0, 1}, {1, 1}}, 1}, {{{0, 1}, {1, 1}}, 1}}), 0, rn_values({1, 0})},
      {"under-determined", rn_system(2, {{{{0, 1}, {1, 1}}, 3}}), 0, rn_values({3, 0})},
      // The shorter row 2u0 = 4 pivots; the other becomes u1 + u2 = -1.
      {"shortest pivot", rn_system(3, {{{{0, 1}, {1, 1}, {2, 1}}, 1}, {{{0, 2}}, 4}}), 0, rn_values({2, -1, 0})},
      {"exact thirds", rn_system(2, {{{{0, 3}}, 1}, {{{0, 3}, {1, 6}}, 2}}), 0,
       rn_values({BigRat(1, 3), BigRat(1, 6)})},
      // Back substitution through a chain: u0 - u1 = 1, u1 - u2 = 1, 2u2 = 1.
      {"chain", rn_system(3, {{{{0, 1}, {1, -1}}, 1}, {{{1, 1}, {2, -1}}, 1}, {{{2, 2}}, 1}}), 0,
       rn_values({BigRat(5, 2), BigRat(3, 2), BigRat(1, 2)})},
  };
  for (const Case& c : cases) {
    AnsatzSolution s = solve_ansatz_system(c.system);
    // The outcome numbers are positions in the AnsatzSolution variant, so reordering its
    // alternatives would break this table.
    ASSERT_EQ(static_cast<int>(s.index()), c.outcome) << c.what;
    if (c.outcome == 0) {
      EXPECT_EQ(std::get<AnsatzSolved>(s).values, c.values) << c.what;
    }
  }
}

// 25000 rows u₂ᵢ + u₂ᵢ₊₁ = 1 hold exactly the ceiling of cells.
AnsatzSystem rn_ceiling_system(bool one_more) {
  AnsatzSystem s;
  // Column 50000 exists for the extra row. Without that row it is an unused unknown, which adds no
  // cell.
  s.unknowns = 50001;
  for (std::uint64_t i = 0; i < 25000; ++i) push_ansatz_row(s, {{2 * i, BigInt(1)}, {2 * i + 1, BigInt(1)}}, 1);
  // This single cell takes the count from 25000·2 = 50000 to 50001.
  if (one_more) push_ansatz_row(s, {{50000, BigInt(1)}}, 1);
  return s;
}

TEST(RischNormanSolve, CellCeiling) {
  AnsatzSolution at = solve_ansatz_system(rn_ceiling_system(false));
  ASSERT_TRUE(std::holds_alternative<AnsatzSolved>(at));
  EXPECT_EQ(std::get<AnsatzSolved>(at).values[0], 1);
  EXPECT_EQ(std::get<AnsatzSolved>(at).values[1], 0);
  EXPECT_TRUE(std::holds_alternative<AnsatzGaveUp>(solve_ansatz_system(rn_ceiling_system(true))));

  // Below the ceiling at the start, over it through fill-in: 451 rows of 101
  // cells all led by column 0, each other row doubling to 200 cells when the
  // first is subtracted from it.
  AnsatzSystem fill;
  const std::uint64_t k = 100;
  const std::uint64_t rows = 451;
  // Column 0 is shared and each row owns a separate block of k columns, so subtracting one row
  // from another cancels column 0 and nothing else. The start has 451·101 = 45551 cells; 450 rows
  // of 200 cells would make 90000.
  fill.unknowns = 1 + rows * k;
  for (std::uint64_t r = 0; r < rows; ++r) {
    Entries e{{0, BigInt(1)}};
    for (std::uint64_t c = 0; c < k; ++c) e.emplace_back(1 + r * k + c, BigInt(1));
    push_ansatz_row(fill, e, 1);
  }
  EXPECT_TRUE(std::holds_alternative<AnsatzGaveUp>(solve_ansatz_system(fill)));
}

// The final check compares with the equations as given; the input system is
// not modified by the solve.
TEST(RischNormanSolve, InputUntouched) {
  // The second equation gives u0 = 1, and then 2 + 4u1 = 6 gives u1 = 1.
  const AnsatzSystem s = rn_system(2, {{{{0, 2}, {1, 4}}, 6}, {{{0, 3}}, 3}});
  const AnsatzSystem copy = s;
  AnsatzSolution out = solve_ansatz_system(s);
  ASSERT_TRUE(std::holds_alternative<AnsatzSolved>(out));
  EXPECT_EQ(std::get<AnsatzSolved>(out).values, rn_values({1, 1}));
  ASSERT_EQ(s.rows.size(), copy.rows.size());
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    EXPECT_EQ(s.rows[i].entries, copy.rows[i].entries);
    EXPECT_EQ(s.rows[i].rhs, copy.rows[i].rhs);
  }
}

TEST(RischNormanSolve, CancellationGivesUp) {
  const AnsatzSystem s = rn_system(1, {{{{0, 2}}, 4}});
  request_cancel();
  AnsatzSolution stopped = solve_ansatz_system(s);
  clear_cancel();
  EXPECT_TRUE(std::holds_alternative<AnsatzGaveUp>(stopped));
  EXPECT_TRUE(std::holds_alternative<AnsatzSolved>(solve_ansatz_system(s)));
}

TEST(RischNormanSolve, StepLimitGivesUp) {
  // Two independent equations need two pivots, more work than the single step allowed.
  const AnsatzSystem s = rn_system(2, {{{{0, 1}}, 1}, {{{1, 1}}, 1}});
  BudgetLimits limits;
  limits.max_steps = 1;
  push_budget(limits);
  AnsatzSolution stopped = solve_ansatz_system(s);
  // Asked before pop_budget, while the exhausted budget is still in force; afterwards the call
  // could no longer show that the step limit caused the stop.
  const bool over = check_time_and_steps().has_value();
  pop_budget();
  EXPECT_TRUE(std::holds_alternative<AnsatzGaveUp>(stopped));
  EXPECT_TRUE(over);
}

TEST(RischNormanSolve, ColumnPastUnknownsPanics) {
  // With one unknown, column 0 is the only valid index. Column 1 breaks the caller's contract, so
  // a Panic is expected, not a gave-up result.
  const AnsatzSystem s = rn_system(1, {{{{1, 1}}, 1}});
  EXPECT_THROW(solve_ansatz_system(s), Panic);
}

}  // namespace
}  // namespace veltrane
