#pragma once
// The list-building helpers of the curve integrators (the elliptic output,
// the Jacobian torsion search, the logarithmic part, the algebraic tower
// and Coates' construction). Each is a pure function of its inputs that
// keeps the order of its input and allocates its result.
//
//   collect_candidate_log_terms  the candidate lists of the sample points,
//                                concatenated in sample order
//   wide_windows                 consecutive pairs at least g apart
//   squarefree_range             the squarefree integers of [s, e]
//   sort_f64_ascending           stable; NaN last, in input order
//   sort_by_interval_width       stable by hi − lo; a NaN width last
//   collect_pairs_kept           a step over two lists walked pairwise (up
//                                to the shorter), keeping the results it
//                                gives; collect_residue_checks (the torsion
//                                search) and coates_collect (Coates' pair
//                                steps) are it with their steps
//   valuations_at_prime          the exponent of p in each value whose key
//                                is not the excluded one (0 for the value 0)
//   scale_residues_mod           (a·s) mod m through a 128-bit product
//   gather_by_indices            the entries of v at each index list
//   replace_coefficient_by_row_entry
//                                each record with its coefficient replaced
//                                by M[j][h]·c
//   transposed_augmented_rows    (M[0][i], …, M[k−1][i], b[i]) per i
//   column_slice                 M[j][h] over a range of rows
//   tower_dense_coordinates,
//   dense_coordinates_range      A's and B's coefficients 0 … k − 1, zero
//                                padded
//
// An index outside its list, a modulus 0 and a prime below 2 are invariant
// violations (Panic); nothing else fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "kernel/numbers.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

using RationalMatrix = std::vector<std::vector<BigRat>>;

template <class Builder>
auto collect_candidate_log_terms(const std::vector<double>& samples, Builder&& candidates_at)
    -> decltype(candidates_at(0.0)) {
  decltype(candidates_at(0.0)) out;
  for (double p : samples) {
    auto terms = candidates_at(p);
    out.insert(out.end(), terms.begin(), terms.end());
  }
  return out;
}

std::vector<std::pair<double, double>> wide_windows(const std::vector<double>& points, double g);
std::vector<std::int64_t> squarefree_range(std::int64_t s, std::int64_t e);
std::vector<double> sort_f64_ascending(std::vector<double> values);
std::vector<std::pair<double, double>> sort_by_interval_width(std::vector<std::pair<double, double>> intervals);

template <class A, class B, class Step>
auto collect_pairs_kept(const std::vector<A>& first, const std::vector<B>& second, Step&& step)
    -> std::vector<typename decltype(step(first[0], second[0]))::value_type> {
  std::vector<typename decltype(step(first[0], second[0]))::value_type> out;
  const std::size_t n = first.size() < second.size() ? first.size() : second.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (auto r = step(first[i], second[i])) out.push_back(std::move(*r));
  }
  return out;
}

// The torsion search's residue checks over (place, item) pairs and Coates'
// pair steps: both are collect_pairs_kept with their step.
template <class Place, class Item, class Check>
auto collect_residue_checks(const std::vector<Place>& places, const std::vector<Item>& items, Check&& check) {
  return collect_pairs_kept(places, items, std::forward<Check>(check));
}
template <class A, class B, class Step>
auto coates_collect(const std::vector<A>& first, const std::vector<B>& second, Step&& step) {
  return collect_pairs_kept(first, second, std::forward<Step>(step));
}

std::vector<std::uint32_t> valuations_at_prime(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs,
                                               std::uint64_t excluded_key, std::uint64_t p);
std::vector<std::uint64_t> scale_residues_mod(const std::vector<std::uint64_t>& residues, std::uint64_t s,
                                              std::uint64_t m);
std::vector<std::vector<BigRat>> gather_by_indices(const std::vector<std::vector<std::size_t>>& index_lists,
                                                   const std::vector<BigRat>& v);

// The two record kinds whose coefficient replace_coefficient_by_row_entry
// replaces: a residue record (its integer coefficient becomes the numerator
// of M[j][h]·c) and a point record (its rational coefficient becomes
// M[j][h]·c).
struct ResidueCoefficientRecord {
  QPoly a;
  QPoly b;
  QPoly c;
  BigInt coefficient;
  bool flag = false;
};
struct PointCoefficientRecord {
  BigRat x;
  BigRat y;
  BigRat coefficient;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  bool flag = false;
};
std::vector<ResidueCoefficientRecord> replace_coefficient_by_row_entry(
    const std::vector<ResidueCoefficientRecord>& records, const RationalMatrix& rows, std::size_t h, const BigInt& c);
std::vector<PointCoefficientRecord> replace_coefficient_by_row_entry(const std::vector<PointCoefficientRecord>& records,
                                                                     const RationalMatrix& rows, std::size_t h,
                                                                     const BigInt& c);

RationalMatrix transposed_augmented_rows(const RationalMatrix& M, std::size_t k, const std::vector<BigRat>& b,
                                         std::size_t i0, std::size_t i1);
std::vector<BigRat> column_slice(const RationalMatrix& M, std::size_t h, std::size_t j0, std::size_t j1);

struct TowerElement {
  std::vector<BigRat> A;
  std::vector<BigRat> B;
};
std::vector<BigRat> tower_dense_coordinates(const TowerElement& element, std::size_t k);
RationalMatrix dense_coordinates_range(const std::vector<TowerElement>& elements, std::size_t i0, std::size_t i1,
                                       std::size_t k);

}  // namespace veltrane
