// The ansatz systems of the tower Risch equation from products in ℤ[t, x].
#include "integrate/risch/tower_rde_system.hpp"

#include "base/panic.hpp"

namespace veltrane {

namespace {

// FLINT addresses variables by position, so these two values must agree with the order of the
// context given to the constructor. With them exchanged, delta would differentiate by the wrong
// variable and nothing would fail.
constexpr slong kTrsT = 0;  // the variables of the context: t, then x
constexpr slong kTrsX = 1;

FlintMPoly trs_mul(const FlintMPoly& a, const FlintMPoly& b) {
  FlintMPoly out(a.ctx());
  fmpz_mpoly_mul(out.get(), a.get(), b.get(), a.ctx().get());
  return out;
}

FlintMPoly trs_add(const FlintMPoly& a, const FlintMPoly& b) {
  FlintMPoly out(a.ctx());
  fmpz_mpoly_add(out.get(), a.get(), b.get(), a.ctx().get());
  return out;
}

FlintMPoly trs_sub(const FlintMPoly& a, const FlintMPoly& b) {
  FlintMPoly out(a.ctx());
  fmpz_mpoly_sub(out.get(), a.get(), b.get(), a.ctx().get());
  return out;
}

FlintMPoly trs_derivative(const FlintMPoly& a, slong var) {
  FlintMPoly out(a.ctx());
  fmpz_mpoly_derivative(out.get(), a.get(), var, a.ctx().get());
  return out;
}

// a/b for a divisor b of a (panics otherwise: every quotient taken here is
// of a multiple built for it).
FlintMPoly trs_divexact(const FlintMPoly& a, const FlintMPoly& b) {
  FlintMPoly out(a.ctx());
  if (fmpz_mpoly_divides(out.get(), a.get(), b.get(), a.ctx().get()) == 0) {
    panic("tower ansatz system: an exact quotient in ℤ[t, x] has a remainder");
  }
  return out;
}

FlintMPoly trs_gcd(const FlintMPoly& a, const FlintMPoly& b) {
  FlintMPoly out(a.ctx());
  if (fmpz_mpoly_gcd(out.get(), a.get(), b.get(), a.ctx().get()) == 0) {
    panic("tower ansatz system: the gcd in ℤ[t, x] failed");
  }
  return out;
}

// Dividing b by the gcd first avoids the full product a·b. For a = 2t and b = 4tx the gcd is 2t,
// the quotient 2x and the result 4tx; integer factors count as well, since the gcd is taken over
// ℤ.
FlintMPoly trs_lcm(const FlintMPoly& a, const FlintMPoly& b) { return trs_mul(a, trs_divexact(b, trs_gcd(a, b))); }

// tᵏ (or xᵏ) in the context.
FlintMPoly trs_power(const FlintMPolyCtx& ctx, slong var, std::uint64_t k) {
  FlintMPoly out(ctx);
  ulong exps[2] = {0, 0};
  exps[var] = k;
  fmpz_mpoly_set_coeff_ui_ui(out.get(), 1, exps, ctx.get());
  return out;
}

FlintMPoly trs_scalar(const FlintMPolyCtx& ctx, std::uint64_t c) {
  FlintMPoly out(ctx);
  fmpz_mpoly_set_ui(out.get(), c, ctx.get());
  return out;
}

bool trs_is_zero(const FlintMPoly& a) { return fmpz_mpoly_is_zero(a.get(), a.ctx().get()) != 0; }

}  // namespace

TowerAnsatzSystem::TowerAnsatzSystem(const FlintMPolyCtx& ctx, const TowerLevel& level, const TExpr& z)
    : ctx_(ctx), kind_(level.kind), eta_num_(ctx), eta_den_(ctx), z_(ctx), z_den_(ctx), z1_(ctx), e1_(ctx) {
  // η_n and η_d must be in place before the call of delta further down, which reads both.
  TowerFrac eta = frac(TExpr::from_ratfn(level.eta));
  eta_num_ = std::move(eta.num);
  eta_den_ = std::move(eta.den);
  if (trs_is_zero(eta_den_)) panic("tower ansatz system: a zero derivation denominator");
  TowerFrac zf = frac(z);
  // The test admits any integer denominator, not just 1: Z = t/2 gives z_ = t and z_den_ = 2, and
  // coordinate multiplies that integer back in.
  if (fmpz_mpoly_is_fmpz(zf.den.get(), ctx_.get()) == 0) panic("tower ansatz system: a candidate with a denominator");
  z_ = std::move(zf.num);
  z_den_ = std::move(zf.den);
  // Since D(1/Z) = −δZ/(η_d·Z²), cancelling g = gcd(Z, δZ) leaves −E₁/(η_d·Z·Z₁), which keeps M
  // smaller. For Z = t² and D t = 1/x, δZ = 2t and g = t, hence Z₁ = t and E₁ = 2.
  const FlintMPoly dz = delta(z_);
  const FlintMPoly g = trs_gcd(z_, dz);
  z1_ = trs_divexact(z_, g);
  e1_ = trs_divexact(dz, g);
}

TowerFrac TowerAnsatzSystem::frac(const TExpr& a) const {
  TowerIntegerFraction f = texpr_integer_fraction(a, ctx_);
  return TowerFrac{std::move(f.num), std::move(f.den)};
}

// No common factor is cancelled. A larger denominator can raise the degrees of M in coordinate,
// but it scales the whole equation and leaves its solutions alone.
TowerFrac TowerAnsatzSystem::mul(const TowerFrac& a, const TowerFrac& b) const {
  return TowerFrac{trs_mul(a.num, b.num), trs_mul(a.den, b.den)};
}

TowerFrac TowerAnsatzSystem::scaled(const TowerFrac& a, std::uint64_t p, std::uint64_t q) const {
  return TowerFrac{trs_mul(a.num, trs_scalar(ctx_, p)), trs_mul(a.den, trs_scalar(ctx_, q))};
}

// η_d·D p: η_d·∂p/∂x + η_n·t·∂p/∂t (D t = η·t) or η_n·∂p/∂t (D t = η).
FlintMPoly TowerAnsatzSystem::delta(const FlintMPoly& p) const {
  FlintMPoly dt = trs_mul(eta_num_, trs_derivative(p, kTrsT));
  // The exponential case needs the extra factor t from D t = η·t. With η = 2x, δ(x·t) = t + 2x²·t.
  if (kind_ == TowerLevel::Kind::Exp) dt = trs_mul(dt, trs_power(ctx_, kTrsT, 1));
  return trs_add(trs_mul(eta_den_, trs_derivative(p, kTrsX)), dt);
}

CoefficientPolys TowerAnsatzSystem::coordinate(const std::vector<std::vector<TowerFrac>>& coupling, std::size_t diag,
                                               const TowerFrac& target) const {
  // The derivative and the shift columns are added only when the loop reaches i = diag. An index
  // outside coupling would drop D v from the equation without a sign.
  if (diag >= coupling.size()) panic("tower ansatz system: the diagonal block is one of the blocks");
  // M: a common multiple of η_d·Z·Z₁ (the derivative's denominator), of
  // Z·den h for every coupling term h and of den G_r.
  const FlintMPoly dz_den = trs_mul(trs_mul(eta_den_, z_), z1_);
  // Starting from η_d·Z·Z₁ and growing by lcm makes M a multiple of every denominator used below,
  // so each later trs_divexact is exact. A denominator left out here would end in its panic.
  FlintMPoly m = dz_den;
  for (const std::vector<TowerFrac>& hs : coupling) {
    for (const TowerFrac& h : hs) m = trs_lcm(m, trs_mul(z_, h.den));
  }
  m = trs_lcm(m, target.den);
  const FlintMPoly a = trs_divexact(m, dz_den);

  constexpr std::uint64_t kBlock = 4;  // tᵏ for k = 0 … 3
  const std::size_t blocks = coupling.size() * kBlock;
  // Rows are gathered per unknown, because tower_rows splits one polynomial by powers of t, and
  // are transposed at the end. With two coordinates there are 12: 0–3 and 4–7 for the coordinates,
  // 8–11 for the shift terms, so i = 1, k = 2 lands in row 6.
  std::vector<std::vector<QPoly>> rows(blocks + kBlock);  // rows[β][e]
  // The factor z_den_ belongs to each basis element but not to G_r, so it goes into every column
  // here and not into the target.
  const auto put = [&](std::size_t beta, const FlintMPoly& p) { rows[beta] = tower_rows(trs_mul(p, z_den_)); };
  for (std::size_t i = 0; i < coupling.size(); ++i) {
    FlintMPoly h(ctx_);  // M·H_{r,i}/Z
    for (const TowerFrac& term : coupling[i]) {
      if (trs_is_zero(term.num)) continue;
      h = trs_add(h, trs_mul(trs_divexact(m, trs_mul(z_, term.den)), term.num));
    }
    for (std::uint64_t k = 0; k < kBlock; ++k) {
      const FlintMPoly tk = trs_power(ctx_, kTrsT, k);
      FlintMPoly col = trs_mul(h, tk);
      if (i == diag) {
        // δ(tᵏ) = k·η_n·tᵏ (exponential) or k·η_n·tᵏ⁻¹ (logarithmic).
        FlintMPoly dtk(ctx_);
        // For k = 0 the derivative is zero, and k − 1 would wrap around.
        if (k > 0) {
          const std::uint64_t shift = kind_ == TowerLevel::Kind::Exp ? k : k - 1;
          dtk = trs_mul(trs_mul(eta_num_, trs_scalar(ctx_, k)), trs_power(ctx_, kTrsT, shift));
        }
        // This is the quotient rule over M. For Z = t², D t = 1/x and k = 1 the bracket is 1·t −
        // t·2 = −t; over η_d·Z·Z₁ = x·t³ that is −1/(x·t²), the derivative of 1/t.
        col = trs_add(col, trs_mul(a, trs_sub(trs_mul(dtk, z1_), trs_mul(tk, e1_))));
        put(blocks + k, trs_mul(trs_mul(trs_mul(a, eta_den_), z1_), tk));
      }
      put(i * kBlock + k, col);
    }
  }
  CoefficientPolys out;
  std::vector<QPoly> g = tower_rows(trs_mul(trs_divexact(m, target.den), target.num));
  // All rows and the target are padded to the longest t-length. A power of t that occurs only in
  // G_r thus stays as an equation without unknowns, which makes the system unsolvable instead of
  // being lost.
  std::size_t e_count = g.size();
  for (const std::vector<QPoly>& r : rows) e_count = std::max(e_count, r.size());
  out.terms.assign(e_count, std::vector<QPoly>(rows.size()));
  out.target.assign(e_count, QPoly{});
  for (std::size_t beta = 0; beta < rows.size(); ++beta) {
    for (std::size_t e = 0; e < rows[beta].size(); ++e) out.terms[e][beta] = std::move(rows[beta][e]);
  }
  for (std::size_t e = 0; e < g.size(); ++e) out.target[e] = std::move(g[e]);
  return out;
}

}  // namespace veltrane
