// Hessenberg reduction modulo one prime p (2^61 < p < 2^62) and the
// recurrence of the characteristic polynomial of an upper Hessenberg matrix:
// with p₀ = 1 and, for m = 1 … n (1-based),
//   p_m = (x − h_mm)·p_(m−1) − Σ_(i<m) h_im·(h_(i+1,i) ⋯ h_(m,m−1))·p_(i−1),
// det(xI − A) = pₙ.
#include "matrix/hessenberg_charpoly.hpp"

#include <flint/ulong_extras.h>

#include <cmath>
#include <utility>

#include "base/panic.hpp"

namespace veltrane {
namespace {

struct HessenbergModulus {
  ulong p;
  ulong pinv;
};

const HessenbergModulus& hessenberg_modulus() {
  static const HessenbergModulus m = [] {
    const ulong p = n_nextprime(UWORD(1) << 61, 1);
    return HessenbergModulus{p, n_preinvert_limb(p)};
  }();
  return m;
}

// The largest e_k(r₁, …, rₙ), k = 0 … n, with rᵢ the Euclidean norm of row
// i, in doubles rounded upwards by a relative margin far above their
// rounding error.
double hessenberg_coefficient_bound(std::span<const std::int64_t> a, std::size_t n) {
  std::vector<double> e(n + 1, 0.0);
  e[0] = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    double sq = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double v = static_cast<double>(a[i * n + j]);
      sq += v * v;
    }
    const double r = std::sqrt(sq) * (1.0 + 1e-12);
    for (std::size_t k = i + 1; k > 0; --k) e[k] += r * e[k - 1];
  }
  double most = 0.0;
  for (double v : e) most = std::max(most, v);
  return most * (1.0 + 1e-9);
}

ulong hessenberg_residue(std::int64_t v, ulong p) {
  if (v >= 0) return static_cast<ulong>(v) % p;
  const ulong r = static_cast<ulong>(-(v + 1)) % p;  // −v − 1, without overflow at INT64_MIN
  return p - 1 - r;
}

ulong hessenberg_add(ulong a, ulong b, ulong p) {
  const ulong s = a + b;  // < 2p < 2^63
  return s >= p ? s - p : s;
}

ulong hessenberg_sub(ulong a, ulong b, ulong p) { return a >= b ? a - b : a + (p - b); }

}  // namespace

Result<std::optional<std::vector<std::int64_t>>, BudgetExceeded> hessenberg_charpoly_small(
    std::span<const std::int64_t> a, std::size_t n) {
  if (a.size() != n * n) panic("hessenberg charpoly: entry count is not n²");
  using Out = std::optional<std::vector<std::int64_t>>;
  if (n == 0) return Out{std::vector<std::int64_t>{1}};
  const auto [p, pinv] = hessenberg_modulus();
  // Coefficients below p/4 in size are read back exactly from their
  // symmetric residues.
  if (!(hessenberg_coefficient_bound(a, n) < static_cast<double>(p / 4))) return Out{};
  std::vector<ulong> h(n * n);
  for (std::size_t k = 0; k < n * n; ++k) h[k] = hessenberg_residue(a[k], p);
  auto at = [&](std::size_t i, std::size_t j) -> ulong& { return h[i * n + j]; };

  // Similarity transforms that clear column m − 1 below the subdiagonal.
  for (std::size_t m = 1; m + 1 < n; ++m) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    std::size_t pivot = m;
    while (pivot < n && at(pivot, m - 1) == 0) ++pivot;
    if (pivot == n) continue;
    if (pivot != m) {
      for (std::size_t j = 0; j < n; ++j) std::swap(at(pivot, j), at(m, j));
      for (std::size_t i = 0; i < n; ++i) std::swap(at(i, pivot), at(i, m));
    }
    const ulong inv = n_invmod(at(m, m - 1), p);
    for (std::size_t i = m + 1; i < n; ++i) {
      if (at(i, m - 1) == 0) continue;
      const ulong u = n_mulmod2_preinv(at(i, m - 1), inv, p, pinv);
      const ulong u_shoup = n_mulmod_precomp_shoup(u, p);
      // row i −= u·row m (the columns before m − 1 are zero in both rows)
      for (std::size_t j = m - 1; j < n; ++j) {
        at(i, j) = hessenberg_sub(at(i, j), n_mulmod_shoup(u, at(m, j), u_shoup, p), p);
      }
      // column m += u·column i
      for (std::size_t r = 0; r < n; ++r) {
        at(r, m) = hessenberg_add(at(r, m), n_mulmod_shoup(u, at(r, i), u_shoup, p), p);
      }
    }
  }

  // polys[m] holds p_m, m + 1 coefficients, lowest degree first.
  std::vector<std::vector<ulong>> polys(n + 1);
  polys[0] = {1};
  for (std::size_t m = 1; m <= n; ++m) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    const std::vector<ulong>& prev = polys[m - 1];
    std::vector<ulong> cur(m + 1, 0);
    const ulong diag = at(m - 1, m - 1);
    for (std::size_t k = 0; k < m; ++k) {
      cur[k + 1] = hessenberg_add(cur[k + 1], prev[k], p);
      cur[k] = hessenberg_sub(cur[k], n_mulmod2_preinv(diag, prev[k], p, pinv), p);
    }
    ulong chain = 1;  // h_(i+1,i) ⋯ h_(m,m−1), 1-based, built from i = m − 1 down
    for (std::size_t i = m - 1; i-- > 0;) {
      chain = n_mulmod2_preinv(chain, at(i + 1, i), p, pinv);
      if (chain == 0) break;
      const ulong t = n_mulmod2_preinv(at(i, m - 1), chain, p, pinv);
      if (t == 0) continue;
      const std::vector<ulong>& q = polys[i];
      for (std::size_t k = 0; k < q.size(); ++k) cur[k] = hessenberg_sub(cur[k], n_mulmod2_preinv(t, q[k], p, pinv), p);
    }
    polys[m] = std::move(cur);
  }

  std::vector<std::int64_t> out(n + 1);
  const ulong half = p / 2;
  for (std::size_t k = 0; k <= n; ++k) {
    const ulong r = polys[n][k];
    out[k] = r > half ? -static_cast<std::int64_t>(p - r) : static_cast<std::int64_t>(r);
  }
  return Out{std::move(out)};
}

}  // namespace veltrane
