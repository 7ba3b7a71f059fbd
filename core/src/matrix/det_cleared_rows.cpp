// The rows of a matrix of rational functions as integer polynomials: every
// entry read as a reduced fraction over the given symbols, row i multiplied
// by the least common multiple L_i of its denominators (built by gcds), so
// that det M = det M' / Π L_i.
#include "base/panic.hpp"
#include "matrix/det_elimination.hpp"
#include "poly/cancel.hpp"

namespace veltrane {
namespace {

void set_constant(FlintMPoly& p, const BigInt& v) {
  Fmpz c;
  fmpz_set_mpz(c.get(), v.get_mpz_t());
  fmpz_mpoly_set_fmpz(p.get(), c.get(), p.ctx().get());
}

// An Integer or Rational entry, the common one of mostly numeric matrices,
// read straight from its node; false for any other.
bool constant_entry(const ExprNode& node, FlintMPoly& numer, FlintMPoly& denom) {
  if (const auto* i = std::get_if<node::Integer>(&node)) {
    set_constant(numer, i->value);
    fmpz_mpoly_one(denom.get(), denom.ctx().get());
    return true;
  }
  if (const auto* q = std::get_if<node::Rational>(&node)) {
    set_constant(numer, q->value.get_num());
    set_constant(denom, q->value.get_den());
    return true;
  }
  return false;
}

}  // namespace

std::optional<Result<ClearedRows, BudgetExceeded>> cleared_rows(const Matrix& m, const std::vector<ExprId>& gens,
                                                                const FlintMPolyCtx& ctx, const ExprPool& pool) {
  using R = Result<ClearedRows, BudgetExceeded>;
  const std::size_t n = m.rows;
  ClearedRows out{{}, FlintMPoly(ctx)};
  fmpz_mpoly_one(out.scale.get(), ctx.get());
  out.a.reserve(n * n);
  std::vector<FlintMPoly> denoms;
  for (std::size_t i = 0; i < n; ++i) {
    if (auto stop = matrix_work_stop()) return R(err(*stop));
    denoms.clear();
    FlintMPoly lcm(ctx);
    fmpz_mpoly_one(lcm.get(), ctx.get());
    for (std::size_t j = 0; j < n; ++j) {
      out.a.emplace_back(ctx);
      denoms.emplace_back(ctx);
      if (!constant_entry(pool.get(m.at(i, j)), out.a.back(), denoms.back())) {
        Result<RationalFunction, ConversionError> rf = to_rational_function(m.at(i, j), gens, pool);
        if (!rf.ok()) {
          if (rf.error().budget) return R(err(*rf.error().budget));
          return std::nullopt;
        }
        out.a.back() = multipoly_to_flint(rf.value().numer, ctx);
        denoms.back() = multipoly_to_flint(rf.value().denom, ctx);
      }
      const FlintMPoly& d = denoms.back();
      if (fmpz_mpoly_is_one(d.get(), ctx.get()) != 0) continue;
      FlintMPoly g(ctx);
      if (fmpz_mpoly_gcd(g.get(), lcm.get(), d.get(), ctx.get()) == 0) return std::nullopt;
      std::optional<FlintMPoly> q = flint_mpoly_divides(d, g);
      if (!q) panic("a gcd that does not divide");
      fmpz_mpoly_mul(lcm.get(), lcm.get(), q->get(), ctx.get());
    }
    if (fmpz_mpoly_is_one(lcm.get(), ctx.get()) != 0) continue;
    for (std::size_t j = 0; j < n; ++j) {
      std::optional<FlintMPoly> f = flint_mpoly_divides(lcm, denoms[j]);
      if (!f) panic("a denominator that does not divide its row's multiplier");
      FlintMPoly& e = out.a[i * n + j];
      fmpz_mpoly_mul(e.get(), e.get(), f->get(), ctx.get());
    }
    fmpz_mpoly_mul(out.scale.get(), out.scale.get(), lcm.get(), ctx.get());
  }
  return R(std::move(out));
}

}  // namespace veltrane
