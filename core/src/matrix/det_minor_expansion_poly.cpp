// The determinant of a matrix of multivariate integer polynomials by
// expansion along the rows with every minor of the leading rows formed once.
//
// D_k(S), for a set S of k columns, is the determinant of rows 0 … k−1 on
// the columns S. Expanding along its last row gives
// D_{k+1}(S ∪ {j}) = Σ over j ∉ S of (−1)^|{s ∈ S : s > j}| · a_kj · D_k(S),
// so one level is formed from the previous one by products of a minor with
// a single entry, never of two minors with each other: a matrix of distinct
// symbols costs n·2^(n−1) such products and its intermediate polynomials
// stay the size of its minors. Zero entries and zero minors are skipped.
// The budget is polled before every product, and a level whose minors
// would hold more than 1 GiB is refused as the live-byte ceiling it is
// (a 12×12 matrix of distinct symbols has 479001600 terms in its
// determinant).
#include <bit>
#include <cstdint>
#include <unordered_map>

#include "base/panic.hpp"
#include "matrix/det_elimination.hpp"

namespace veltrane {
namespace {

constexpr double kLevelBytesCeiling = double(std::uint64_t{1} << 30);

}  // namespace

Result<FlintMPoly, BudgetExceeded> det_poly_minor_expansion(const std::vector<FlintMPoly>& a, std::size_t n,
                                                            const FlintMPolyCtx& ctx) {
  if (n > 20) panic("minor expansion of an order above 20");
  const fmpz_mpoly_ctx_struct* c = ctx.get();
  DetProductGuard guard(ctx);
  std::unordered_map<std::uint32_t, FlintMPoly> level;
  level.emplace(0u, FlintMPoly(ctx));
  fmpz_mpoly_one(level.at(0u).get(), c);
  FlintMPoly term(ctx);
  // A term's bytes: its coefficient and its packed exponents, roughly.
  const double term_bytes = 8.0 * double(ctx.nvars() / 8 + 3);
  for (std::size_t k = 0; k < n; ++k) {
    std::unordered_map<std::uint32_t, FlintMPoly> next;
    double held = 0;
    for (const auto& [set, minor] : level) {
      if (fmpz_mpoly_is_zero(minor.get(), c) != 0) continue;
      for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t bit = std::uint32_t{1} << j;
        const FlintMPoly& entry = a[k * n + j];
        if ((set & bit) != 0 || fmpz_mpoly_is_zero(entry.get(), c) != 0) continue;
        if (auto stop = matrix_work_stop()) return err(*stop);
        if (auto stop = guard.mul(term, entry, minor)) return err(*stop);
        FlintMPoly& sum = next.try_emplace(set | bit, ctx).first->second;
        held -= double(fmpz_mpoly_length(sum.get(), c));
        if ((std::popcount(set >> j) & 1) != 0) {
          fmpz_mpoly_sub(sum.get(), sum.get(), term.get(), c);
        } else {
          fmpz_mpoly_add(sum.get(), sum.get(), term.get(), c);
        }
        held += double(fmpz_mpoly_length(sum.get(), c));
        if (held * term_bytes > kLevelBytesCeiling) {
          return err(BudgetExceeded::memory(static_cast<std::uint64_t>(kLevelBytesCeiling),
                                            static_cast<std::uint64_t>(held * term_bytes)));
        }
      }
    }
    level = std::move(next);
  }
  auto full = level.find((std::uint32_t{1} << n) - 1);
  if (full == level.end()) return FlintMPoly(ctx);
  return std::move(full->second);
}

}  // namespace veltrane
