// Composition f∘g (g₀ = 0) and reversion of formal power series.
//
// Both rest on the truncated powers gᵏ, kept across coefficients: row k of
// the power table holds [xᵐ]gᵏ for k ≤ m ≤ D (gᵏ starts at xᵏ since g₀ = 0),
// and raising D by one adds one entry to every row,
//   [xᵐ]gᵏ = Σ_(l ≥ 1, g_l ≠ 0) g_l · [x^(m−l)]g^(k−1),
// so coefficient n of f∘g = f₀ + Σ_(k=1..n) f_k [xⁿ]gᵏ costs one new column
// instead of n truncated products from scratch.
//
// Reversion: with f = x·h (h₀ = f₁ ≠ 0) and φ = 1/h, the compositional
// inverse r satisfies r = x·φ(r), so rₙ = [x^(n−1)] φ∘r, where r's own
// earlier coefficients (the generator's view) feed the power table. These
// are the Lagrange coefficients [x^(n−1)]φⁿ / n, computed with one column
// per coefficient.

#include "budget/budget.hpp"
#include "calculus/fps.hpp"

namespace veltrane {

namespace {

// The truncated powers of a series with zero constant term.
class FpsPowerTable {
 public:
  // Raises the degree to m; g(l) reads coefficient l of the inner series,
  // available for 1 ≤ l ≤ m. A budget stop leaves the table as it was at
  // the last complete degree.
  template <class Get>
  std::optional<BudgetExceeded> extend_to(std::uint64_t m, const Get& g) {
    while (degree_ < m) {
      const std::uint64_t d = degree_ + 1;
      const bool in_support = g(d) != 0;
      if (in_support) support_.push_back(d);
      // column[k - 2] = [x^d]g^k for k = 2 … d (the last one, g₁^d, starts row d).
      std::vector<BigRat> column(d - 1);
      BigRat t;
      for (std::uint64_t k = 2; k <= d; ++k) {
        if ((k & 0xFF) == 0) {
          std::optional<BudgetExceeded> stop;
          if (is_cancelled()) {
            stop = BudgetExceeded::cancelled();
          } else {
            stop = check_time_and_steps();
          }
          if (stop) {
            if (in_support) support_.pop_back();
            return stop;
          }
        }
        const std::vector<BigRat>& below = rows_[k - 2];
        BigRat& sum = column[k - 2];
        for (std::uint64_t l : support_) {
          if (l > d - (k - 1)) break;
          const BigRat& p = below[d - l - (k - 1)];
          if (p == 0) continue;
          mpq_mul(t.get_mpq_t(), g(l).get_mpq_t(), p.get_mpq_t());
          sum += t;
        }
      }
      rows_.emplace_back();
      rows_[0].push_back(g(d));
      for (std::uint64_t k = 2; k <= d; ++k) rows_[k - 1].push_back(std::move(column[k - 2]));
      degree_ = d;
    }
    return std::nullopt;
  }

  // [xᵐ]gᵏ for 1 ≤ k ≤ m ≤ degree.
  const BigRat& power_coeff(std::uint64_t k, std::uint64_t m) const { return rows_[k - 1][m - k]; }

 private:
  std::vector<std::vector<BigRat>> rows_;
  std::vector<std::uint64_t> support_;  // the l ≤ degree with g_l ≠ 0, ascending
  std::uint64_t degree_ = 0;
};

// Σ_(k=1..n) f_k [xⁿ]gᵏ, f read in place (f₁ … fₙ available).
BigRat fps_power_sum(const Fps& f, const FpsPowerTable& table, std::uint64_t n) {
  BigRat sum, t;
  for (std::uint64_t k = 1; k <= n; ++k) {
    const BigRat& fk = f.at(k);
    if (fk == 0) continue;
    const BigRat& p = table.power_coeff(k, n);
    if (p == 0) continue;
    mpq_mul(t.get_mpq_t(), fk.get_mpq_t(), p.get_mpq_t());
    sum += t;
  }
  return sum;
}

}  // namespace

Result<Fps, FpsError> Fps::compose(const Fps& g) const {
  Result<BigRat, FpsError> g0 = g.coeff(0);
  if (!g0.ok()) return err(std::move(g0).error());
  if (g0.value() != 0) return err(FpsError::of(FpsError::Kind::RequiresZeroConstant));
  auto table = std::make_shared<FpsPowerTable>();
  return derived({*this, g}, {0, 0},
                 [table](std::uint64_t n, const FpsView&, const std::vector<Fps>& ops) -> Result<BigRat, FpsError> {
                   const Fps& f = ops[0];
                   const Fps& inner = ops[1];
                   if (Status<FpsError> s = f.ensure(n); !s.ok()) return err(std::move(s).error());
                   if (n == 0) return f.at(0);
                   if (Status<FpsError> s = inner.ensure(n); !s.ok()) return err(std::move(s).error());
                   if (std::optional<BudgetExceeded> b =
                           table->extend_to(n, [&](std::uint64_t l) -> const BigRat& { return inner.at(l); })) {
                     return err(FpsError::budget_stop(*b));
                   }
                   return fps_power_sum(f, *table, n);
                 });
}

Result<Fps, FpsError> Fps::revert() const {
  Result<BigRat, FpsError> f0 = coeff(0);
  if (!f0.ok()) return err(std::move(f0).error());
  if (f0.value() != 0) return err(FpsError::of(FpsError::Kind::RequiresZeroConstant));
  Result<BigRat, FpsError> f1 = coeff(1);
  if (!f1.ok()) return err(std::move(f1).error());
  if (f1.value() == 0) return err(FpsError::of(FpsError::Kind::RequiresNonzeroConstant));
  const Fps h = derived({*this}, {1},
                        [](std::uint64_t n, const FpsView&, const std::vector<Fps>& ops) -> Result<BigRat, FpsError> {
                          if (Status<FpsError> s = ops[0].ensure(n + 1); !s.ok()) return err(std::move(s).error());
                          return ops[0].at(n + 1);
                        });
  Result<Fps, FpsError> phi = h.inverse();
  if (!phi.ok()) return err(std::move(phi).error());
  auto table = std::make_shared<FpsPowerTable>();
  return derived({std::move(phi).value()}, {-1},
                 [table](std::uint64_t n, const FpsView& r, const std::vector<Fps>& ops) -> Result<BigRat, FpsError> {
                   const Fps& inv = ops[0];
                   if (n == 0) return BigRat(0);
                   if (Status<FpsError> s = inv.ensure(n - 1); !s.ok()) return err(std::move(s).error());
                   if (n == 1) return inv.at(0);
                   if (std::optional<BudgetExceeded> b =
                           table->extend_to(n - 1, [&](std::uint64_t l) -> const BigRat& { return r[l]; })) {
                     return err(FpsError::budget_stop(*b));
                   }
                   return fps_power_sum(inv, *table, n - 1);
                 });
}

}  // namespace veltrane
