// The integer lattice of the exponential arguments: an echelon basis over ℤ.
//
// Column by column, Euclid's algorithm runs down the rows not yet used as
// pivots: the row with the smallest absolute entry in the column reduces
// every other row with a non-zero entry there (truncating quotient), until
// at most one such row is left; it becomes the next basis row, made
// positive at its pivot. Only unimodular row operations are used, so the
// basis spans exactly the lattice of the input rows.

#include <string>

#include "base/panic.hpp"
#include "integrate/risch_norman_ring.hpp"

namespace veltrane {
namespace {

const BigInt& rn_lattice_entry(const IntMatrix& m, std::size_t row, std::size_t column) {
  if (row >= m.size() || column >= m[row].size()) {
    panic("risch_norman lattice: entry (" + std::to_string(row) + ", " + std::to_string(column) +
          ") is outside the matrix");
  }
  return m[row][column];
}

}  // namespace

std::vector<std::size_t> rows_with_nonzero_entry(const IntMatrix& m, std::size_t column, std::size_t start,
                                                 std::size_t end) {
  std::vector<std::size_t> out;
  for (std::size_t i = start; i < end; ++i) {
    if (sgn(rn_lattice_entry(m, i, column)) != 0) out.push_back(i);
  }
  return out;
}

std::pair<BigInt, std::size_t> row_with_smallest_entry(const IntMatrix& m, std::size_t column,
                                                       const std::vector<std::size_t>& rows,
                                                       std::pair<BigInt, std::size_t> initial) {
  for (std::size_t i : rows) {
    BigInt a = abs(rn_lattice_entry(m, i, column));
    if (a < initial.first) initial = {std::move(a), i};
  }
  return initial;
}

ExpLattice reduce_exp_lattice(IntMatrix rows) {
  ExpLattice out;
  const std::size_t columns = rows.empty() ? 0 : rows.front().size();
  std::size_t r = 0;
  for (std::size_t j = 0; j < columns && r < rows.size(); ++j) {
    for (;;) {
      const std::vector<std::size_t> candidates = rows_with_nonzero_entry(rows, j, r, rows.size());
      if (candidates.size() < 2) break;
      const std::size_t p =
          row_with_smallest_entry(rows, j, candidates, {abs(rows[candidates[0]][j]), candidates[0]}).second;
      for (std::size_t i : candidates) {
        if (i == p) continue;
        BigInt q;
        mpz_tdiv_q(q.get_mpz_t(), rows[i][j].get_mpz_t(), rows[p][j].get_mpz_t());
        for (std::size_t k = j; k < columns; ++k) rows[i][k] -= q * rows[p][k];
      }
    }
    const std::vector<std::size_t> led = rows_with_nonzero_entry(rows, j, r, rows.size());
    if (led.empty()) continue;
    std::swap(rows[led.front()], rows[r]);
    if (sgn(rows[r][j]) < 0) {
      for (BigInt& v : rows[r]) v = -v;
    }
    out.basis.push_back(rows[r]);
    out.pivot_columns.push_back(j);
    ++r;
  }
  return out;
}

}  // namespace veltrane
