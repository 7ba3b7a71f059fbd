// Trager's criterion: the reduced echelon form of the coordinate matrix
// (rows are places, columns basis coordinates) picks the pivot columns;
// each one's divisor, its multiplicities taken from the unreduced rows and
// cleared of denominators, goes to the torsion search.
#include "integrate/algebraic/trager_log.hpp"

#include <numeric>

#include "flint/rational_matrix.hpp"
#include "integrate/algebraic/jacobian_torsion.hpp"

namespace veltrane {

namespace {

// The pivot columns, in increasing order, of the rows × dim matrix: the
// leading columns of its reduced row echelon form.
std::vector<std::size_t> trager_pivot_columns(const std::vector<std::vector<BigRat>>& rows, std::size_t dim) {
  // Flattened row-major for FLINT, so each row must already hold exactly dim entries;
  // trager_log_with resizes them first.
  std::vector<BigRat> entries;
  entries.reserve(rows.size() * dim);
  for (const std::vector<BigRat>& row : rows) entries.insert(entries.end(), row.begin(), row.end());
  const std::size_t rank = flint_rational_rref(entries, rows.size(), dim);
  std::vector<std::size_t> pivots;
  // k is not reset between rows because leading columns of an echelon form move strictly right,
  // and a row below the rank is nonzero, so the scan stops inside it. Reduced rows (1, 2, 0) and
  // (0, 0, 1) give the pivots 0 and 2.
  std::size_t k = 0;
  for (std::size_t r = 0; r < rank; ++r) {
    while (entries[r * dim + k] == 0) ++k;
    pivots.push_back(k);
  }
  return pivots;
}

// lcm(a, b) for nonzero a and b; 0 when either is 0 or the lcm passes 64 bits.
std::uint64_t trager_order_lcm(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  std::uint64_t out = 0;
  // Dividing before multiplying keeps the intermediate value no larger than the lcm itself: 4 and
  // 6 give 4/2 · 6 = 12. A returned 0 stays 0 through later calls, so an overflow is not lost.
  if (__builtin_mul_overflow(a / std::gcd(a, b), b, &out)) return 0;
  return out;
}

}  // namespace

TorsionVerdict trager_log_with(const QPoly& p, const std::vector<ResiduePlace>& entries,
                               const std::vector<std::vector<BigRat>>& entry_coordinates,
                               const std::vector<ConjugatePoints>& components,
                               const std::vector<std::vector<BigRat>>& component_coordinates, std::uint64_t dim,
                               const TorsionSearch& search) {
  if (entries.size() != entry_coordinates.size() || components.size() != component_coordinates.size()) {
    return TorsionVerdict::undecided();
  }
  // Rational places come first and the conjugate families after them; the loops below rely on this
  // order when they read family j at row entries.size() + j.
  std::vector<std::vector<BigRat>> rows = entry_coordinates;
  rows.insert(rows.end(), component_coordinates.begin(), component_coordinates.end());
  if (rows.empty()) return TorsionVerdict::undecided();
  if (dim == 0) return TorsionVerdict::torsion(1);
  const std::size_t width = static_cast<std::size_t>(dim);
  // Missing trailing coordinates count as zero, and entries beyond dim are dropped.
  for (std::vector<BigRat>& row : rows) row.resize(width, BigRat(0));
  const std::vector<std::size_t> pivots = trager_pivot_columns(rows, width);
  // No pivot means every coordinate is zero, so there is no divisor to ask about.
  if (pivots.empty()) return TorsionVerdict::torsion(1);
  std::uint64_t order = 1;
  for (std::size_t k : pivots) {
    BigInt l(1);
    // The lcm runs over the original rows, since row reduction mixes places and only the unreduced
    // column holds the multiplicity of each one. A column 1/2, −2/3, 0 gives l = 6 and the
    // multiplicities 3, −4, 0.
    for (const std::vector<BigRat>& row : rows) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), row[k].get_den_mpz_t());
    const BigRat scale(l);
    std::vector<ResiduePlace> divisor_entries = entries;
    // Only the residue of the copied place is replaced; its other data stay as given.
    for (std::size_t j = 0; j < entries.size(); ++j) {
      divisor_entries[j].residue = rows[j][k] * scale;
      divisor_entries[j].residue.canonicalize();
    }
    std::vector<ConjugatePoints> divisor_components = components;
    for (std::size_t j = 0; j < components.size(); ++j) {
      BigRat m = rows[entries.size() + j][k] * scale;
      m.canonicalize();
      // The numerator is the whole value here, because scale clears every denominator of the
      // column.
      divisor_components[j].multiplicity = m.get_num();
    }
    const TorsionVerdict verdict = search(p, divisor_entries, divisor_components);
    // One divisor that is not shown to be torsion settles the answer, so both a non-torsion and an
    // undecided verdict end the loop, and later columns are not searched.
    if (verdict.kind != TorsionVerdict::Kind::Torsion) return verdict;
    order = trager_order_lcm(order, verdict.order);
  }
  return TorsionVerdict::torsion(order);
}

TorsionVerdict trager_log(const QPoly& p, const std::vector<ResiduePlace>& entries,
                          const std::vector<std::vector<BigRat>>& entry_coordinates,
                          const std::vector<ConjugatePoints>& components,
                          const std::vector<std::vector<BigRat>>& component_coordinates, std::uint64_t dim) {
  const TorsionSearch search = [](const QPoly& radicand, const std::vector<ResiduePlace>& e,
                                  const std::vector<ConjugatePoints>& c) {
    return jacobian_torsion_order(2, radicand, e, c);
  };
  return trager_log_with(p, entries, entry_coordinates, components, component_coordinates, dim, search);
}

TorsionVerdict trager_log(const QPoly& p, const std::vector<ResiduePlace>& entries, const ResidueBasis& basis) {
  return trager_log(p, entries, basis.entry_coordinates, basis.points, basis.point_coordinates, basis.dim);
}

}  // namespace veltrane
