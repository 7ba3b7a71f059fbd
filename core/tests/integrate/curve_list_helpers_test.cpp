// The list helpers of the curve integrators and the record-numerator fold.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "base/panic.hpp"
#include "integrate/algebraic/curve_list_helpers.hpp"
#include "poly/rational_folds.hpp"

namespace veltrane {
namespace {

// Runs small list helpers on hand-worked inputs and compares the lists they return, so order,
// length and dropped entries are pinned along with the values. An out-of-range index or a zero
// modulus must raise Panic, while an empty or reversed range simply gives an empty list. NaN
// compares unequal to itself, so results that contain one are checked with isnan. The tests share
// only this constant and can run in any order.
constexpr double kCurveListNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CurveListHelpers, SquarefreeRange) {
  const std::vector<std::int64_t> expected{2,  3,  5,  6,  7,  10, 11, 13, 14, 15, 17, 19, 21, 22, 23,
                                           26, 29, 30, 31, 33, 34, 35, 37, 38, 39, 41, 42, 43, 46, 47};
  EXPECT_EQ(squarefree_range(2, 50), expected);
  // Both ends are inclusive, and values below 2 are skipped, 1 included.
  EXPECT_EQ(squarefree_range(-5, 6), (std::vector<std::int64_t>{2, 3, 5, 6}));
  EXPECT_TRUE(squarefree_range(10, 9).empty());
  // 98 = 2·7², 99 = 3²·11 and 100 = 2²·5² drop out.
  EXPECT_EQ(squarefree_range(98, 102), (std::vector<std::int64_t>{101, 102}));
  // The range may end at the largest integer: 2^63 − 1 = 7²·73·127·337·92737·649657.
  EXPECT_TRUE(squarefree_range(INT64_MAX, INT64_MAX).empty());
}

TEST(CurveListHelpers, WideWindows) {
  using P = std::pair<double, double>;
  // The gaps are 1, 0.5 and 2. A gap equal to the threshold is kept, so only the middle one goes.
  EXPECT_EQ(wide_windows({0.0, 1.0, 1.5, 3.5}, 1.0), (std::vector<P>{{0.0, 1.0}, {1.5, 3.5}}));
  EXPECT_TRUE(wide_windows({1.0}, 0.0).empty());
  EXPECT_TRUE(wide_windows({}, 0.0).empty());
  // Both gaps that touch the NaN are dropped, and the scan still finds the window after it.
  EXPECT_EQ(wide_windows({0.0, kCurveListNaN, 5.0, 7.0}, 1.0), (std::vector<P>{{5.0, 7.0}}));
}

TEST(CurveListHelpers, SortsAreStableWithNaNLast) {
  const std::vector<double> s = sort_f64_ascending({3.0, kCurveListNaN, -1.0, 2.0, kCurveListNaN, -1.0});
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ((std::vector<double>{s[0], s[1], s[2], s[3]}), (std::vector<double>{-1.0, -1.0, 2.0, 3.0}));
  EXPECT_TRUE(std::isnan(s[4]) && std::isnan(s[5]));
  using P = std::pair<double, double>;
  // The widths are 2, 1, NaN, 2, 1. Equal widths keep their input order, so (5, 6) stays ahead of
  // (-1, 0) and (0, 2) ahead of (1, 3).
  const std::vector<P> w = sort_by_interval_width({{0, 2}, {5, 6}, {0, kCurveListNaN}, {1, 3}, {-1, 0}});
  EXPECT_EQ(w[0], P(5, 6));
  EXPECT_EQ(w[1], P(-1, 0));
  EXPECT_EQ(w[2], P(0, 2));
  EXPECT_EQ(w[3], P(1, 3));
  EXPECT_TRUE(std::isnan(w[4].second));
}

TEST(CurveListHelpers, PairwiseCollectionAndCandidates) {
  const std::vector<int> a{1, 2, 3, 4};
  const std::vector<int> b{10, 20, 30};
  auto odd_sum = [](int u, int v) -> std::optional<int> {
    if (u % 2 == 0) return std::nullopt;
    return u + v;
  };
  // Elements are paired by index, not crossed: 1+10 and 3+30 survive, 2 is rejected by the
  // callback, and 4 has no partner.
  EXPECT_EQ(collect_pairs_kept(a, b, odd_sum), (std::vector<int>{11, 33}));
  EXPECT_EQ(collect_residue_checks(b, a, odd_sum), (std::vector<int>{}));
  EXPECT_EQ(coates_collect(a, std::vector<int>{5}, odd_sum), (std::vector<int>{6}));
  auto terms = [](double p) { return std::vector<double>(static_cast<std::size_t>(p), p); };
  // The lists are joined in candidate order; 0.0 yields an empty list and adds nothing.
  EXPECT_EQ(collect_candidate_log_terms({2.0, 0.0, 1.0}, terms), (std::vector<double>{2.0, 2.0, 1.0}));
}

TEST(CurveListHelpers, ValuationsAndResidues) {
  // The second argument is a key to skip and the third is the prime. Both entries keyed 2 vanish,
  // leaving 8 = 2³, 7 and 0, where a zero value counts as valuation 0.
  EXPECT_EQ(valuations_at_prime({{1, 8}, {2, 12}, {3, 7}, {2, 1024}, {4, 0}}, 2, 2),
            (std::vector<std::uint32_t>{3, 0, 0}));
  EXPECT_EQ(valuations_at_prime({{0, 81}}, 9, 3), (std::vector<std::uint32_t>{4}));
  EXPECT_THROW(valuations_at_prime({{0, 4}}, 9, 1), Panic);
  EXPECT_THROW(valuations_at_prime({{0, 4}}, 9, 0), Panic);
  // The square of this value wraps to 1 in 64-bit arithmetic, so the product must be reduced at
  // full width.
  const std::uint64_t big = UINT64_MAX;
  // (2^64 − 1)² mod (2^64 − 59) = 58² = 3364.
  EXPECT_EQ(scale_residues_mod({big, 3}, big, big - 58), (std::vector<std::uint64_t>{3364, (3 * 58) % (big - 58)}));
  EXPECT_THROW(scale_residues_mod({1}, 1, 0), Panic);
}

TEST(CurveListHelpers, RationalGathersAndSlices) {
  const std::vector<BigRat> v{BigRat(1, 2), BigRat(3), BigRat(-5, 7)};
  // An empty index list keeps its place as an empty row, and a repeated index repeats the value.
  const auto g = gather_by_indices({{2, 0}, {}, {1, 1}}, v);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0], (std::vector<BigRat>{BigRat(-5, 7), BigRat(1, 2)}));
  EXPECT_TRUE(g[1].empty());
  EXPECT_EQ(g[2], (std::vector<BigRat>{BigRat(3), BigRat(3)}));
  EXPECT_THROW(gather_by_indices({{3}}, v), Panic);

  const RationalMatrix M{{BigRat(1), BigRat(2), BigRat(3)}, {BigRat(4), BigRat(5), BigRat(6)}};
  EXPECT_EQ(column_slice(M, 1, 0, 2), (std::vector<BigRat>{BigRat(2), BigRat(5)}));
  EXPECT_THROW(column_slice(M, 3, 0, 1), Panic);
  // Takes the first 2 rows of M, appends the extra row, and emits columns 1 and 2 (the end is
  // exclusive) as rows.
  const RationalMatrix T = transposed_augmented_rows(M, 2, {BigRat(7), BigRat(8), BigRat(9)}, 1, 3);
  EXPECT_EQ(T, (RationalMatrix{{BigRat(2), BigRat(5), BigRat(8)}, {BigRat(3), BigRat(6), BigRat(9)}}));
  EXPECT_THROW(transposed_augmented_rows(M, 3, {BigRat(7)}, 0, 1), Panic);

  const std::vector<TowerElement> els{{{BigRat(1), BigRat(2), BigRat(3)}, {BigRat(4)}}, {{}, {BigRat(5), BigRat(6)}}};
  // Each coordinate list is cut or zero-padded to width 2 before joining: {1, 2, 3} becomes 1, 2
  // and {4} becomes 4, 0.
  EXPECT_EQ(dense_coordinates_range(els, 0, 2, 2), (RationalMatrix{{BigRat(1), BigRat(2), BigRat(4), BigRat(0)},
                                                                   {BigRat(0), BigRat(0), BigRat(5), BigRat(6)}}));
  EXPECT_THROW(dense_coordinates_range(els, 1, 3, 1), Panic);
}

TEST(CurveListHelpers, CoefficientReplacementKeepsEveryOtherField) {
  const RationalMatrix rows{{BigRat(1, 3), BigRat(5, 6)}, {BigRat(-2), BigRat(7, 4)}};
  const std::vector<ResidueCoefficientRecord> res{{{BigRat(1)}, {BigRat(2)}, {BigRat(3)}, BigInt(9), true},
                                                  {{}, {BigRat(1, 2)}, {}, BigInt(-1), false}};
  const auto r = replace_coefficient_by_row_entry(res, rows, 1, BigInt(4));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].coefficient, BigInt(10));  // numerator of 5/6·4 = 10/3
  // 7/4·4 = 7 is already whole, whereas the record above loses its denominator 3.
  EXPECT_EQ(r[1].coefficient, BigInt(7));
  EXPECT_EQ(r[0].a, res[0].a);
  EXPECT_EQ(r[0].c, res[0].c);
  EXPECT_TRUE(r[0].flag);
  EXPECT_EQ(r[1].b, res[1].b);
  EXPECT_FALSE(r[1].flag);
  const std::vector<PointCoefficientRecord> pts{{BigRat(1, 2), BigRat(3), BigRat(0), 7, 8, true}};
  const auto p = replace_coefficient_by_row_entry(pts, rows, 0, BigInt(6));
  // 1/3·6 = 2. This record type holds a rational coefficient, so the product is stored without
  // taking a numerator.
  EXPECT_EQ(p[0].coefficient, BigRat(2));
  EXPECT_EQ(p[0].x, BigRat(1, 2));
  EXPECT_EQ(p[0].first, 7u);
  EXPECT_EQ(p[0].second, 8u);
  EXPECT_TRUE(p[0].flag);
  EXPECT_THROW(replace_coefficient_by_row_entry(pts, rows, 2, BigInt(1)), Panic);
}

// Minimal record that lets the fold reach its rational through a member pointer.
struct WithRational {
  int tag;
  BigRat value;
};

TEST(CurveListHelpers, RecordNumeratorFold) {
  const WithRational a{1, BigRat(3, 4)}, b{2, BigRat(-5, 6)}, c{3, BigRat(0)};
  const std::vector<const WithRational*> refs{&a, &b, &c};
  // 3/4·6 = 9/2 gives 9, since the product is reduced before its numerator is taken; the sign
  // stays with the numerator.
  EXPECT_EQ(scale_record_rationals_fold(refs, &WithRational::value, BigInt(6)),
            (std::vector<BigInt>{BigInt(9), BigInt(-5), BigInt(0)}));
}

}  // namespace
}  // namespace veltrane
