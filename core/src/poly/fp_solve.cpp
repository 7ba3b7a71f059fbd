// Linear systems over a word-size prime field: Gauss–Jordan elimination of
// a general square system, and the O(L²) solver of transposed Vandermonde
// systems that the interpolation algorithms produce.
#include "poly/fp_poly.hpp"

namespace veltrane {

std::optional<std::vector<std::uint64_t>> fp_solve(std::vector<std::vector<std::uint64_t>> a,
                                                   std::vector<std::uint64_t> b, std::uint64_t p) {
  const std::size_t n = a.size();
  for (std::size_t e = 0; e < n; ++e) {
    std::size_t pivot = e;
    while (pivot < n && a[pivot][e] % p == 0) ++pivot;
    if (pivot == n) return std::nullopt;
    std::swap(a[pivot], a[e]);
    std::swap(b[pivot], b[e]);
    const std::uint64_t inv = word_inverse(a[e][e] % p, p);
    for (std::size_t c = e; c < n; ++c) a[e][c] = word_mulmod(a[e][c], inv, p);
    b[e] = word_mulmod(b[e], inv, p);
    for (std::size_t k = 0; k < n; ++k) {
      if (k == e) continue;
      const std::uint64_t u = a[k][e] % p;
      if (u == 0) continue;
      for (std::size_t c = e; c < n; ++c) a[k][c] = word_submod(a[k][c], word_mulmod(u, a[e][c], p), p);
      b[k] = word_submod(b[k], word_mulmod(u, b[e], p), p);
    }
  }
  return b;
}

// With M(x) = Π (x − z_l) and q_l = M / (x − z_l): Σ_i q_l[i]·s_i equals
// c_l·q_l(z_l), since q_l vanishes at every other node.
std::optional<std::vector<std::uint64_t>> fp_solve_transposed_vandermonde(const std::vector<std::uint64_t>& z,
                                                                          const std::vector<std::uint64_t>& s,
                                                                          std::uint64_t p, FpWorkStop* work) {
  const std::size_t n = z.size();
  constexpr std::size_t kPollRows = 64;
  FpPoly master{1};  // M, monic, degree n
  for (std::uint64_t node : z) {
    FpPoly next(master.size() + 1, 0);
    const std::uint64_t neg = word_sub_reduced(0, node % p, p);
    for (std::size_t i = 0; i < master.size(); ++i) {
      next[i + 1] = word_add_reduced(next[i + 1], master[i], p);
      next[i] = word_add_reduced(next[i], word_mulmod(master[i], neg, p), p);
    }
    master = std::move(next);
  }
  std::vector<std::uint64_t> out(n);
  FpPoly q(n);
  for (std::size_t l = 0; l < n; ++l) {
    if (work != nullptr && l % kPollRows == kPollRows - 1 && work->poll()) return std::nullopt;
    const std::uint64_t zl = z[l] % p;
    // Synthetic division of M by (x − z_l).
    q[n - 1] = 1;
    for (std::size_t k = n - 1; k > 0; --k) q[k - 1] = word_add_reduced(master[k], word_mulmod(zl, q[k], p), p);
    std::uint64_t num = 0;
    for (std::size_t i = 0; i < n; ++i) num = word_add_reduced(num, word_mulmod(q[i], s[i] % p, p), p);
    const std::uint64_t den = fp_poly_eval(q, zl, p);
    if (den == 0) return std::nullopt;
    out[l] = word_mulmod(num, word_inverse(den, p), p);
  }
  return out;
}

}  // namespace veltrane
