// The weighing of the large polynomial products of the determinants
// (DetProductGuard, det_elimination.hpp).
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "matrix/det_elimination.hpp"

namespace veltrane {
namespace {

using Clock = std::chrono::steady_clock;

// The most bytes one product may be expected to need: a determinant whose
// intermediate minors pass it is out of reach in memory anyway.
constexpr double kProductBytesCeiling = double(std::uint64_t{1} << 30);
// Products below this many term pairs take well under a millisecond and are
// neither paced nor used to measure the rate.
constexpr double kPacedPairs = double(1 << 16);

}  // namespace

DetProductGuard::DetProductGuard(const FlintMPolyCtx& ctx)
    : degs_a_(static_cast<std::size_t>(ctx.nvars())),
      degs_b_(static_cast<std::size_t>(ctx.nvars())),
      deadline_(budget_deadline()) {}

std::optional<BudgetExceeded> DetProductGuard::mul(FlintMPoly& out, const FlintMPoly& a, const FlintMPoly& b) {
  const fmpz_mpoly_ctx_struct* ctx = a.ctx().get();
  const double pairs = double(fmpz_mpoly_length(a.get(), ctx)) * double(fmpz_mpoly_length(b.get(), ctx));
  if (pairs < kPacedPairs) {
    fmpz_mpoly_mul(out.get(), a.get(), b.get(), ctx);
    return std::nullopt;
  }
  fmpz_mpoly_degrees_si(degs_a_.data(), a.get(), ctx);
  fmpz_mpoly_degrees_si(degs_b_.data(), b.get(), ctx);
  double box = 1;
  for (std::size_t v = 0; v < degs_a_.size() && box < pairs; ++v) {
    box *= double(std::max<slong>(degs_a_[v], 0) + std::max<slong>(degs_b_[v], 0) + 1);
  }
  const double terms = std::min(pairs, box);
  const double coefficient_bits =
      double(std::labs(fmpz_mpoly_max_bits(a.get())) + std::labs(fmpz_mpoly_max_bits(b.get())));
  const double bytes = terms * (coefficient_bits / 8 + 8.0 * double(degs_a_.size() / 8 + 2));
  if (bytes > kProductBytesCeiling) {
    return BudgetExceeded::memory(static_cast<std::uint64_t>(kProductBytesCeiling), static_cast<std::uint64_t>(bytes));
  }
  if (auto stop = charge_exact_bytes(static_cast<std::uint64_t>(bytes))) return stop;
  const Clock::time_point begin = Clock::now();
  if (deadline_) {
    const auto expected = std::chrono::nanoseconds(static_cast<std::int64_t>(pairs * ns_per_pair_));
    const auto elapsed = std::chrono::duration_cast<Duration>(begin - deadline_->start);
    if (elapsed + expected >= deadline_->limit) {
      return BudgetExceeded::predicted_wall_clock(deadline_->limit, elapsed, expected);
    }
  }
  fmpz_mpoly_mul(out.get(), a.get(), b.get(), ctx);
  const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin);
  ns_per_pair_ = double(took.count()) / pairs;
  return std::nullopt;
}

}  // namespace veltrane
