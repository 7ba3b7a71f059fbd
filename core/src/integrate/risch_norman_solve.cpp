// Exact sparse elimination for the Risch–Norman ansatz.
//
// Every row is a sorted list of (column, coefficient); a row update is a
// linear merge of two such lists. Rows wait in the list of their leading
// column; when column i comes up, its shortest row becomes the pivot
// (normalised to a leading 1, then frozen), and every other row of the list
// drops its column-i entry and moves to the list of its new leading column,
// which always lies after i. A row that empties with a non-zero right-hand
// side is the equation 0 = r: the system has no solution.

#include "integrate/risch_norman_solve.hpp"

#include <string>

#include "base/panic.hpp"
#include "budget/budget.hpp"

namespace veltrane {
namespace {

// row - c·pivot, both sorted by column; column entries that cancel are
// dropped (the shared leading column always does).
AnsatzRow rn_solve_eliminate(const AnsatzRow& row, const BigRat& c, const AnsatzRow& pivot) {
  AnsatzRow out;
  out.entries.reserve(row.entries.size() + pivot.entries.size());
  std::size_t a = 0;
  std::size_t b = 0;
  while (a < row.entries.size() || b < pivot.entries.size()) {
    if (b == pivot.entries.size() || (a < row.entries.size() && row.entries[a].first < pivot.entries[b].first)) {
      out.entries.push_back(row.entries[a]);
      ++a;
    } else if (a == row.entries.size() || pivot.entries[b].first < row.entries[a].first) {
      out.entries.emplace_back(pivot.entries[b].first, BigRat(-c * pivot.entries[b].second));
      ++b;
    } else {
      BigRat v = row.entries[a].second - c * pivot.entries[b].second;
      if (v != 0) out.entries.emplace_back(row.entries[a].first, std::move(v));
      ++a;
      ++b;
    }
  }
  out.rhs = row.rhs - c * pivot.rhs;
  return out;
}

bool rn_solve_stopped() { return is_cancelled() || check_time_and_steps().has_value(); }

}  // namespace

void push_ansatz_row(AnsatzSystem& system, const std::vector<std::pair<std::uint64_t, BigInt>>& entries,
                     const BigInt& rhs) {
  AnsatzRow row;
  row.entries.reserve(entries.size());
  for (const auto& [column, c] : entries) row.entries.emplace_back(column, BigRat(c));
  row.rhs = BigRat(rhs);
  system.rows.push_back(std::move(row));
}

AnsatzSolution solve_ansatz_system(const AnsatzSystem& system) {
  const std::uint64_t n = system.unknowns;
  std::uint64_t cells = 0;
  for (const AnsatzRow& row : system.rows) {
    for (const auto& entry : row.entries) {
      if (entry.first >= n) {
        panic("solve_ansatz_system: column " + std::to_string(entry.first) + " is not below " + std::to_string(n));
      }
    }
    cells += row.entries.size();
  }
  if (cells > kMaxAnsatzSystemCells) return AnsatzGaveUp{};

  std::vector<AnsatzRow> rows = system.rows;
  std::vector<std::vector<std::size_t>> led_by(n);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!rows[r].entries.empty()) {
      led_by[rows[r].entries.front().first].push_back(r);
    } else if (rows[r].rhs != 0) {
      return AnsatzNoSolution{};
    }
  }

  std::vector<std::pair<std::size_t, std::uint64_t>> pivots;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::vector<std::size_t> list = std::move(led_by[i]);
    led_by[i].clear();
    if (list.empty()) continue;
    if (rn_solve_stopped()) return AnsatzGaveUp{};
    std::size_t best = 0;
    for (std::size_t k = 1; k < list.size(); ++k) {
      if (rows[list[k]].entries.size() < rows[list[best]].entries.size()) best = k;
    }
    AnsatzRow& pivot = rows[list[best]];
    if (pivot.entries.front().second != 1) {
      const BigRat inv = 1 / pivot.entries.front().second;
      for (auto& entry : pivot.entries) entry.second *= inv;
      pivot.rhs *= inv;
    }
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (k == best) continue;
      AnsatzRow& row = rows[list[k]];
      const BigRat c = row.entries.front().second;
      const std::size_t old_len = row.entries.size();
      row = rn_solve_eliminate(row, c, pivot);
      cells = cells + row.entries.size() - old_len;
      if (cells > kMaxAnsatzSystemCells) return AnsatzGaveUp{};
      if (!row.entries.empty()) {
        led_by[row.entries.front().first].push_back(list[k]);
      } else if (row.rhs != 0) {
        return AnsatzNoSolution{};
      }
    }
    pivots.emplace_back(list[best], i);
  }

  std::vector<BigRat> values(n);
  for (auto it = pivots.rbegin(); it != pivots.rend(); ++it) {
    const AnsatzRow& row = rows[it->first];
    BigRat v = row.rhs;
    for (std::size_t k = 1; k < row.entries.size(); ++k) v -= row.entries[k].second * values[row.entries[k].first];
    values[it->second] = std::move(v);
  }

  for (const AnsatzRow& row : system.rows) {
    BigRat sum = 0;
    for (const auto& [column, c] : row.entries) {
      if (values[column] != 0) sum += c * values[column];
    }
    if (sum != row.rhs) return AnsatzGaveUp{};
  }
  return AnsatzSolved{std::move(values)};
}

}  // namespace veltrane
