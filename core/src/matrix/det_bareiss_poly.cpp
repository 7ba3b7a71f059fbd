// Fraction-free (Bareiss) elimination of a matrix of multivariate integer
// polynomials.
//
// Step k replaces every entry (i, j) with i, j > k by
// (a_ij·a_kk − a_ik·a_kj) / p, p the previous pivot: the division is exact
// (each entry is then a (k+2)×(k+2) minor of the input), so no fraction and
// no gcd is formed on the way. The pivot of a column is its shortest
// non-zero entry, which keeps integer pivots ahead of symbolic ones; a
// column without one makes the determinant 0. Entries whose update has
// nothing to do (both products zero) are skipped, so sparse matrices cost in
// proportion to their fill. The budget is polled before every entry written.
#include "base/panic.hpp"
#include "matrix/det_elimination.hpp"

namespace veltrane {
namespace {

bool is_zero(const FlintMPoly& p) { return fmpz_mpoly_is_zero(p.get(), p.ctx().get()) != 0; }
slong length(const FlintMPoly& p) { return fmpz_mpoly_length(p.get(), p.ctx().get()); }

}  // namespace

Result<FlintMPoly, BudgetExceeded> det_poly_bareiss(std::vector<FlintMPoly> a, std::size_t n,
                                                    const FlintMPolyCtx& ctx) {
  const fmpz_mpoly_ctx_struct* c = ctx.get();
  auto at = [&](std::size_t i, std::size_t j) -> FlintMPoly& { return a[i * n + j]; };
  DetProductGuard guard(ctx);
  FlintMPoly prev(ctx);
  fmpz_mpoly_one(prev.get(), c);
  FlintMPoly t(ctx);
  FlintMPoly u(ctx);
  bool negate = false;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    std::optional<std::size_t> pivot;
    for (std::size_t r = k; r < n; ++r) {
      if (!is_zero(at(r, k)) && (!pivot || length(at(r, k)) < length(at(*pivot, k)))) pivot = r;
    }
    if (!pivot) return FlintMPoly(ctx);
    if (*pivot != k) {
      for (std::size_t j = k; j < n; ++j) fmpz_mpoly_swap(at(k, j).get(), at(*pivot, j).get(), c);
      negate = !negate;
    }
    const bool divide = fmpz_mpoly_is_one(prev.get(), c) == 0;
    for (std::size_t i = k + 1; i < n; ++i) {
      const bool eliminate = !is_zero(at(i, k));
      for (std::size_t j = k + 1; j < n; ++j) {
        const bool keep = !is_zero(at(i, j));
        const bool fill = eliminate && !is_zero(at(k, j));
        if (!keep && !fill) continue;
        if (auto stop = matrix_work_stop()) return err(*stop);
        if (keep) {
          if (auto stop = guard.mul(t, at(i, j), at(k, k))) return err(*stop);
        } else {
          fmpz_mpoly_zero(t.get(), c);
        }
        if (fill) {
          if (auto stop = guard.mul(u, at(i, k), at(k, j))) return err(*stop);
          fmpz_mpoly_sub(t.get(), t.get(), u.get(), c);
        }
        if (divide && !is_zero(t)) {
          if (fmpz_mpoly_divides(at(i, j).get(), t.get(), prev.get(), c) == 0) {
            panic("fraction-free elimination: a minor not divisible by the previous pivot");
          }
        } else {
          fmpz_mpoly_swap(at(i, j).get(), t.get(), c);
        }
      }
    }
    fmpz_mpoly_swap(prev.get(), at(k, k).get(), c);
  }
  FlintMPoly d = std::move(at(n - 1, n - 1));
  if (negate) fmpz_mpoly_neg(d.get(), d.get(), c);
  return d;
}

}  // namespace veltrane
