// The list helpers of the curve integrators (see the header).

#include "integrate/algebraic/curve_list_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "poly/word_arith.hpp"

namespace veltrane {
namespace {

// A strict weak order on doubles with every NaN after every number (NaNs
// equal among themselves, so a stable sort keeps them in input order).
bool cl_before(double a, double b) {
  // Testing a first makes two NaNs compare as equal. With the tests swapped, a NaN would come
  // before another NaN, which breaks the strict weak order the sorts rely on.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// The row index is tested before M[j] is read, and the column against that row's own length, so
// ragged matrices are checked correctly. The result refers into M and must not outlive it.
const BigRat& cl_entry(const RationalMatrix& M, std::size_t j, std::size_t h, const char* what) {
  if (j >= M.size() || h >= M[j].size()) {
    panic(std::string(what) + ": index (" + std::to_string(j) + ", " + std::to_string(h) + ") outside the matrix");
  }
  return M[j][h];
}

BigRat cl_scaled(const BigRat& q, const BigInt& c) {
  BigRat r = q * BigRat(c);
  r.canonicalize();
  return r;
}

}  // namespace

std::vector<std::pair<double, double>> wide_windows(const std::vector<double>& points, double g) {
  std::vector<std::pair<double, double>> out;
  // Writing i + 1 < size() rather than i < size() − 1 keeps an empty list from wrapping around to
  // a huge bound. For points 0, 1, 3 and g = 2 only (1, 3) is kept.
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    // A NaN difference fails the comparison and drops the pair.
    if (points[i + 1] - points[i] >= g) out.emplace_back(points[i], points[i + 1]);
  }
  return out;
}

std::vector<std::int64_t> squarefree_range(std::int64_t s, std::int64_t e) {
  std::vector<std::int64_t> out;
  // Nothing below 2 is listed, whatever s is; an e below 2 gives an empty list.
  for (std::int64_t n = std::max<std::int64_t>(s, 2); n <= e; ++n) {
    bool squarefree = true;
    std::int64_t c = n;
    // Trial division on the shrinking cofactor c; the bound d ≤ c / d avoids overflowing d·d. A
    // divisor found once is divided out, and the loop may stop once d² > c because c is then 1 or
    // a prime. For n = 18, d = 2 leaves c = 9, then d = 3 divides both 9 and 9/3, so 18 is
    // rejected.
    for (std::int64_t d = 2; d <= c / d;) {
      if (c % d == 0 && (c / d) % d == 0) {
        squarefree = false;
        break;
      }
      if (c % d == 0) {
        c /= d;
      } else {
        ++d;
      }
    }
    if (squarefree) out.push_back(n);
    if (n == e) break;  // e may be INT64_MAX
  }
  return out;
}

std::vector<double> sort_f64_ascending(std::vector<double> values) {
  std::stable_sort(values.begin(), values.end(), cl_before);
  return values;
}

std::vector<std::pair<double, double>> sort_by_interval_width(std::vector<std::pair<double, double>> intervals) {
  // An interval whose ends are the same infinity has a NaN width and goes last; one with its ends
  // reversed has a negative width and goes before the proper ones.
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const auto& a, const auto& b) { return cl_before(a.second - a.first, b.second - b.first); });
  return intervals;
}

std::vector<std::uint32_t> valuations_at_prime(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs,
                                               std::uint64_t excluded_key, std::uint64_t p) {
  // With p = 0 the remainder below would divide by zero, and with p = 1 the loop would never end.
  // Primality itself is not tested.
  if (p < 2) panic("valuations_at_prime: the prime " + std::to_string(p) + " is below 2");
  std::vector<std::uint32_t> out;
  for (const auto& [key, value] : pairs) {
    // The excluded pair leaves no placeholder, so positions in the result can shift against those
    // in pairs.
    if (key == excluded_key) continue;
    std::uint32_t e = 0;
    // The test v != 0 is what ends the loop for the value 0, which every p divides. For value 24
    // and p = 2, v runs 24, 12, 6, 3 and e is 3.
    for (std::uint64_t v = value; v != 0 && v % p == 0; v /= p) ++e;
    out.push_back(e);
  }
  return out;
}

std::vector<std::uint64_t> scale_residues_mod(const std::vector<std::uint64_t>& residues, std::uint64_t s,
                                              std::uint64_t m) {
  if (m == 0) panic("scale_residues_mod: modulus 0");
  std::vector<std::uint64_t> out;
  out.reserve(residues.size());
  for (std::uint64_t a : residues) {
    out.push_back(word_mulmod(a, s, m));
  }
  return out;
}

std::vector<std::vector<BigRat>> gather_by_indices(const std::vector<std::vector<std::size_t>>& index_lists,
                                                   const std::vector<BigRat>& v) {
  std::vector<std::vector<BigRat>> out;
  out.reserve(index_lists.size());
  for (const auto& list : index_lists) {
    std::vector<BigRat> row;
    row.reserve(list.size());
    for (std::size_t i : list) {
      // An index may repeat, which copies its entry again, and an empty index list gives an empty
      // row.
      if (i >= v.size()) panic("gather_by_indices: index " + std::to_string(i) + " outside the vector");
      row.push_back(v[i]);
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<ResidueCoefficientRecord> replace_coefficient_by_row_entry(
    const std::vector<ResidueCoefficientRecord>& records, const RationalMatrix& rows, std::size_t h, const BigInt& c) {
  std::vector<ResidueCoefficientRecord> out = records;
  for (std::size_t j = 0; j < out.size(); ++j) {
    // The denominator left after scaling is dropped: 1/6 with c = 4 becomes 2/3 and stores 2. The
    // result equals the product only when c clears the entry's denominator.
    out[j].coefficient = cl_scaled(cl_entry(rows, j, h, "replace_coefficient_by_row_entry"), c).get_num();
  }
  return out;
}

std::vector<PointCoefficientRecord> replace_coefficient_by_row_entry(const std::vector<PointCoefficientRecord>& records,
                                                                     const RationalMatrix& rows, std::size_t h,
                                                                     const BigInt& c) {
  std::vector<PointCoefficientRecord> out = records;
  for (std::size_t j = 0; j < out.size(); ++j) {
    // Here the denominator survives, unlike in the residue overload. Record j takes row j, so rows
    // needs at least as many rows as there are records.
    out[j].coefficient = cl_scaled(cl_entry(rows, j, h, "replace_coefficient_by_row_entry"), c);
  }
  return out;
}

std::vector<BigRat> column_slice(const RationalMatrix& M, std::size_t h, std::size_t j0, std::size_t j1) {
  std::vector<BigRat> out;
  // A range with j0 ≥ j1 reads nothing and returns an empty vector without any index check.
  for (std::size_t j = j0; j < j1; ++j) out.push_back(cl_entry(M, j, h, "column_slice"));
  return out;
}

RationalMatrix transposed_augmented_rows(const RationalMatrix& M, std::size_t k, const std::vector<BigRat>& b,
                                         std::size_t i0, std::size_t i1) {
  RationalMatrix out;
  for (std::size_t i = i0; i < i1; ++i) {
    // Row i of the result is column i of M, cut to its first k entries, followed by b[i]. With M =
    // ((1, 2), (3, 4)), b = (5, 6) and k = 2, row 0 is (1, 3, 5).
    std::vector<BigRat> row = column_slice(M, i, 0, k);
    if (i >= b.size()) panic("transposed_augmented_rows: index " + std::to_string(i) + " outside the right-hand side");
    row.push_back(b[i]);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<BigRat> tower_dense_coordinates(const TowerElement& element, std::size_t k) {
  // A fills the positions from 0 and B those from k, so all vectors made with one k line up.
  // Coefficients at index k or above are dropped without notice: k = 2, A = (3), B = (5, 7, 9)
  // gives (3, 0, 5, 7).
  std::vector<BigRat> out(2 * k, BigRat(0));
  for (std::size_t i = 0; i < k && i < element.A.size(); ++i) out[i] = element.A[i];
  for (std::size_t i = 0; i < k && i < element.B.size(); ++i) out[k + i] = element.B[i];
  return out;
}

RationalMatrix dense_coordinates_range(const std::vector<TowerElement>& elements, std::size_t i0, std::size_t i1,
                                       std::size_t k) {
  RationalMatrix out;
  for (std::size_t i = i0; i < i1; ++i) {
    if (i >= elements.size()) panic("dense_coordinates_range: element " + std::to_string(i) + " outside the list");
    out.push_back(tower_dense_coordinates(elements[i], k));
  }
  return out;
}

}  // namespace veltrane
