// Roots of a polynomial over a word-size prime field by random splitting
// (Cantor–Zassenhaus for linear factors): for a random r of degree below
// deg f, gcd(f, r^((p−1)/2) − 1) collects the roots at which r is a non-zero
// square, and gcd(f, r^((p−1)/2) + 1) those at which it is a non-square;
// either splits f with probability about one half. Small fields fall back to
// trying every residue.
#include "poly/fp_poly.hpp"

namespace veltrane {
namespace {

constexpr int kFpRootAttempts = 256;
constexpr std::uint64_t kFpRootExhaustiveLimit = 2'500'000;

// The random polynomial of one attempt: d draws, lowest coefficient first;
// all zero draws are replaced by one non-zero coefficient at a drawn
// position.
FpPoly fp_roots_random_poly(std::size_t d, std::uint64_t p, FpRng& rng) {
  FpPoly r(d);
  bool any = false;
  for (std::size_t i = 0; i < d; ++i) {
    r[i] = fp_rand(rng, p);
    any = any || r[i] != 0;
  }
  if (!any) {
    const std::uint64_t v = fp_rand_nonzero(rng, p);
    const std::uint64_t s = rng.next();
    r[s % d] = v;
  }
  return fp_poly_trim(std::move(r));
}

// h + delta in the constant coefficient.
FpPoly fp_roots_shift(FpPoly h, std::uint64_t delta, std::uint64_t p) {
  if (h.empty()) h.push_back(0);
  h[0] = word_add_reduced(h[0], delta, p);
  return h;
}

bool fp_roots_split(const FpPoly& f, const FpPoly& g, std::uint64_t p, FpRng& rng, std::vector<std::uint64_t>& out,
                    FpWorkStop* work) {
  if (!fp_poly_roots(g, p, rng, out, work)) return false;
  return fp_poly_roots(fp_poly_monic(fp_poly_divrem(f, g, p)->first, p), p, rng, out, work);
}

}  // namespace

bool fp_poly_roots(const FpPoly& f_in, std::uint64_t p, FpRng& rng, std::vector<std::uint64_t>& out, FpWorkStop* work) {
  const FpPoly f = fp_poly_monic(f_in, p);
  const std::int64_t d = fp_poly_degree(f);
  if (d <= 0) return true;
  if (d == 1) {
    out.push_back(f[0] == 0 ? 0 : p - f[0]);
    return true;
  }
  const std::uint64_t half = (p - 1) / 2;
  for (int attempt = 0; attempt < kFpRootAttempts; ++attempt) {
    if (work != nullptr && work->poll()) return false;
    const FpPoly r = fp_roots_random_poly(static_cast<std::size_t>(d), p, rng);
    const FpPoly h = fp_poly_powmod(r, half, f, p, work);
    for (std::uint64_t delta : {p - 1, std::uint64_t{1} % p}) {
      const FpPoly g = fp_poly_gcd(f, fp_roots_shift(h, delta, p), p, work);
      if (work != nullptr && work->stopped()) return false;
      const std::int64_t dg = fp_poly_degree(g);
      if (dg > 0 && dg < d) return fp_roots_split(f, g, p, rng, out, work);
    }
  }
  // p·d ≤ limit, without overflow.
  if (p > kFpRootExhaustiveLimit / static_cast<std::uint64_t>(d)) return false;
  for (std::uint64_t x = 0; x < p; ++x) {
    if (fp_poly_eval(f, x, p) == 0) out.push_back(x);
  }
  return true;
}

}  // namespace veltrane
