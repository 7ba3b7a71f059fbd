// The square test solves for the top half of the square root of the monic
// associate and checks the whole square; the radical test uses that yⁿ − a
// is irreducible when a has a simple root (Eisenstein at that root) or when
// gcd(n, deg a) = 1 (the valuation at infinity).
#include "integrate/risch/irreducibility.hpp"

#include <cstdlib>

namespace veltrane {
namespace {

bool irr_perfect_square(const BigInt& n) { return mpz_perfect_square_p(n.get_mpz_t()) != 0; }

}  // namespace

bool qpoly_is_square(const QPoly& p_in) {
  QPoly p = p_in;
  qpoly_trim(p);
  if (p.empty()) return true;
  const BigRat c = p.back();
  if (c < 0) return false;
  if (!irr_perfect_square(abs(c.get_num())) || !irr_perfect_square(abs(c.get_den()))) return false;
  if (qpoly_degree(p) == 0) return true;
  const QPoly m = qpoly_scale(p, BigRat(1 / c));
  const std::int64_t d = qpoly_degree(m);
  if (d % 2 != 0) return false;
  const std::int64_t h = d / 2;
  QPoly s(static_cast<std::size_t>(h + 1));
  s[static_cast<std::size_t>(h)] = 1;
  for (std::int64_t i = h - 1; i >= 0; --i) {
    BigRat w = m[static_cast<std::size_t>(h + i)];
    for (std::int64_t j = i + 1; j <= h - 1; ++j) {
      w -= s[static_cast<std::size_t>(j)] * s[static_cast<std::size_t>(h + i - j)];
    }
    s[static_cast<std::size_t>(i)] = w / 2;
  }
  QPoly sq = qpoly_mul(s, s);
  qpoly_trim(sq);
  return sq == m;
}

bool radical_irreducibility_unproved(std::int64_t n, const QPoly& a_in) {
  QPoly a = a_in;
  qpoly_trim(a);
  if (qpoly_degree(a) < 1) return true;
  if (qpoly_degree(qpoly_gcd(a, qpoly_derivative(a))) <= 0) return false;
  std::uint64_t u = static_cast<std::uint64_t>(std::llabs(n));
  auto v = static_cast<std::uint64_t>(qpoly_degree(a));
  while (v != 0) {
    const std::uint64_t r = u % v;
    u = v;
    v = r;
  }
  return u != 1;
}

bool compositum_irreducibility_unproved(const QPoly& p, const QPoly& q) {
  return qpoly_is_square(p) || qpoly_is_square(q) || qpoly_is_square(qpoly_mul(p, q));
}

bool nested_radical_irreducibility_unproved(const QPoly& a, const QPoly& b) {
  return qpoly_is_square(b) || qpoly_is_square(qpoly_sub(qpoly_mul(a, a), b));
}

}  // namespace veltrane
