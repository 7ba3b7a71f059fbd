/*
 * Integrates a rational function A/D over a number field k into a rational part plus logarithms.
 * The fraction is cancelled and made monic, division splits off a polynomial part that is
 * integrated directly, and Hermite reduction turns the proper rest into derivatives of known
 * fractions plus G/L with L squarefree. The logarithms come from the roots of L in k, which are
 * found only up to degree 2. A failed step gives nothing for the whole call, so no partial
 * antiderivative is returned.
 */
#include "integrate/risch/k_rational_integrate.hpp"

namespace veltrane {

namespace {

// The zero polynomial has degree -1, so tests for ≤ 0 catch both zero and constants.
std::int64_t kri_degree(const KPoly& p) { return static_cast<std::int64_t>(kpoly_trim(p).size()) - 1; }

std::optional<KPoly> kri_exact(const NumberField& k, const KPoly& a, const KPoly& b) {
  KResult<KPoly> q = kpoly_exquo(k, a, b);
  if (!q) return std::nullopt;
  return *q;
}

std::optional<KPoly> kri_rem(const NumberField& k, const KPoly& a, const KPoly& b) {
  auto qr = kpoly_divrem(k, a, b);
  if (!qr) return std::nullopt;
  return kpoly_trim(qr->second);
}

std::optional<KPoly> kri_monic(const NumberField& k, const KPoly& a) {
  KResult<KPoly> m = kpoly_monic(k, a);
  if (!m) return std::nullopt;
  return *m;
}

std::optional<KPoly> kri_gcd(const NumberField& k, const KPoly& a, const KPoly& b) {
  KResult<KPoly> g = kpoly_gcd(k, a, b);
  if (!g) return std::nullopt;
  return *g;
}

BigRat kri_coeff(const QPoly& p, std::size_t i) { return i < p.size() ? p[i] : BigRat(0); }

}  // namespace

// Horner's rule from the top coefficient down, reduced in k at each step; an empty p gives the
// empty element, zero.
QPoly kpoly_eval(const NumberField& k, const KPoly& p, const QPoly& a) {
  QPoly v;
  for (std::size_t i = p.size(); i-- > 0;) v = k.add(k.mul(v, a), p[i]);
  return v;
}

// Requires deg r < deg d, since the single-factor branch keeps only r modulo the power. The
// numerator r is taken over the monic associate of d, so a caller with another leading coefficient
// must scale r first. On success r/D is the sum of the derivatives of the pieces plus G/L.
std::optional<std::tuple<std::vector<KRationalPiece>, KPoly, KPoly>> k_hermite_reduce(const NumberField& k,
                                                                                      const KPoly& r,
                                                                                      const KPoly& d_in) {
  auto dm = kri_monic(k, d_in);
  if (!dm) return std::nullopt;
  const KPoly D = *dm;
  if (kri_degree(D) <= 0) return std::make_tuple(std::vector<KRationalPiece>{}, r, D);
  // Yun's squarefree factorisation.
  std::vector<std::pair<KPoly, std::uint32_t>> factors;
  const KPoly dD = kpoly_derivative(k, D);
  auto g = kri_gcd(k, D, dD);
  if (!g) return std::nullopt;
  if (kri_degree(*g) <= 0) {
    factors.emplace_back(D, 1);
  } else {
    auto w = kri_exact(k, D, *g), y = kri_exact(k, dD, *g);
    if (!w || !y) return std::nullopt;
    // For D = x(x+1)², w = x(x+1), y = 3x+1 and z = x: round 1 finds h = x, round 2 has z = 0 and
    // finds h = x+1, so i is the multiplicity.
    KPoly z = kpoly_sub(k, *y, kpoly_derivative(k, *w));
    std::uint32_t i = 1;
    // No multiplicity exceeds deg D, so the cap only stops a loop that fails to make progress.
    const std::int64_t cap = kri_degree(D) + 3;
    while (kri_degree(*w) > 0) {
      if (static_cast<std::int64_t>(i) >= cap) return std::nullopt;
      auto h = kri_gcd(k, *w, z);
      if (!h) return std::nullopt;
      if (kri_degree(*h) >= 1) {
        auto hm = kri_monic(k, *h);
        if (!hm) return std::nullopt;
        factors.emplace_back(*hm, i);
      }
      auto w2 = kri_exact(k, *w, *h), y2 = kri_exact(k, z, *h);
      if (!w2 || !y2) return std::nullopt;
      w = w2;
      z = kpoly_sub(k, *y2, kpoly_derivative(k, *w));
      ++i;
    }
  }
  const KPoly one{k.from_i64(1)};
  std::vector<KPoly> powers;
  for (const auto& [v, m] : factors) {
    KResult<std::vector<KPoly>> p = kpoly_product(k, one, {{v, m}});
    if (!p) return std::nullopt;
    powers.push_back(p->front());
  }
  const std::size_t nf = factors.size();
  std::vector<KPoly> A(nf);
  if (nf == 1) {
    auto a1 = kri_rem(k, r, powers[0]);
    if (!a1) return std::nullopt;
    A[0] = *a1;
  } else {
    // Peels off one partial fraction per round. With s·P + t·C = 1, A = rho·t mod P makes rho −
    // A·C divisible by P, and the quotient is the numerator over C. For 1/(x(x+1)²): A = 1, then
    // rho = (1 − (x+1)²)/x = −x − 2.
    KPoly rho = r;
    for (std::size_t j = 0; j + 1 < nf; ++j) {
      KPoly C = one;
      for (std::size_t l = j + 1; l < nf; ++l) C = kpoly_mul(k, C, powers[l]);
      auto ge = kpoly_gcdex(k, powers[j], C);
      if (!ge) return std::nullopt;
      const auto& [gamma, s, t] = *ge;
      if (kri_degree(gamma) != 0) return std::nullopt;
      auto aj = kri_rem(k, kpoly_mul(k, rho, t), powers[j]);
      if (!aj) return std::nullopt;
      A[j] = *aj;
      auto next = kri_exact(k, kpoly_sub(k, rho, kpoly_mul(k, A[j], C)), powers[j]);
      if (!next) return std::nullopt;
      rho = *next;
    }
    A[nf - 1] = rho;
  }
  KPoly L = one;
  for (const auto& f : factors) L = kpoly_mul(k, L, f.first);
  KPoly G;
  std::vector<KRationalPiece> pieces;
  for (std::size_t j = 0; j < nf; ++j) {
    const KPoly& V = factors[j].first;
    const std::uint32_t ij = factors[j].second;
    auto Q = kri_exact(k, L, V);
    if (!Q) return std::nullopt;
    if (ij == 1) {
      G = kpoly_add(k, G, kpoly_mul(k, A[j], *Q));
      continue;
    }
    const KPoly dV = kpoly_derivative(k, V);
    KPoly a = kpoly_trim(A[j]);
    std::vector<std::pair<KPoly, std::uint32_t>> recorded;
    // Lowers the power of V by one per round: a/V^m = (B/V^kk)′ + next/V^kk. B is chosen so that a
    // + kk·B·V′ vanishes modulo V, which makes the division exact; T is invertible because V is
    // squarefree. For −(x+2)/(x+1)², B = 1 and next = −1.
    for (std::uint32_t m = ij; m >= 2; --m) {
      const std::uint32_t kk = m - 1;
      auto T = kri_rem(k, kpoly_scale(k, dV, k.from_i64(kk)), V);
      if (!T) return std::nullopt;
      KResult<KPoly> Tinv = kpoly_diophantine(k, *T, V);
      if (!Tinv) return std::nullopt;
      auto B = kri_rem(k, kpoly_scale(k, kpoly_mul(k, a, *Tinv), k.from_i64(-1)), V);
      if (!B) return std::nullopt;
      const KPoly num = kpoly_add(k, kpoly_sub(k, a, kpoly_mul(k, kpoly_derivative(k, *B), V)),
                                  kpoly_scale(k, kpoly_mul(k, *B, dV), k.from_i64(kk)));
      auto next = kri_exact(k, num, V);
      if (!next) return std::nullopt;
      a = *next;
      recorded.emplace_back(*B, kk);
    }
    G = kpoly_add(k, G, kpoly_mul(k, a, *Q));
    for (const auto& [B, kk] : recorded) {
      if (kpoly_trim(B).empty()) continue;
      KResult<KPoly> vk = kpoly_pow(k, V, kk);
      if (!vk) return std::nullopt;
      pieces.push_back(KRationalPiece{B, *vk, kk});
    }
  }
  return std::make_tuple(std::move(pieces), kpoly_trim(G), L);
}

// Expects a monic p, as the leading coefficient is never read. Gives every root or nothing; a
// quadratic needs square-root constants.
std::optional<std::vector<QPoly>> k_roots_low_degree(const NumberField& k, const KPoly& p_in,
                                                     const AlgebraicConstants& constants) {
  const KPoly p = kpoly_trim(p_in);
  if (p.empty()) return std::nullopt;
  const std::int64_t deg = kri_degree(p);
  if (deg == 1) return std::vector<QPoly>{k.neg(p[0])};
  if (deg != 2) return std::nullopt;
  const QPoly& b = p[1];
  const QPoly& c = p[0];
  const QPoly delta = k.sub(k.mul(b, b), k.mul(k.from_i64(4), c));
  if (constants.kind != AlgebraicConstants::Kind::SquareRoot) return std::nullopt;
  const BigRat d(static_cast<long>(constants.n));
  const BigRat d0 = kri_coeff(delta, 0), d1 = kri_coeff(delta, 1);
  QPoly root;
  // Solves (a + bθ)² = d0 + d1·θ with θ² = d: a² = (d0 ± s)/2 and b = d1/(2a). Both signs are
  // needed: for 3 + 2√2, s = 1, the plus sign gives 2, not a rational square, and the minus sign
  // gives a = 1, b = 1.
  if (d1 != 0) {
    auto s = rational_sqrt(d0 * d0 - d * d1 * d1);
    if (!s) return std::nullopt;
    bool found = false;
    for (int sign : {1, -1}) {
      const BigRat h = (d0 + BigRat(sign) * *s) / 2;
      if (h < 0) continue;
      auto a = rational_sqrt(h);
      if (!a || *a == 0) continue;
      root = k.reduce(QPoly{*a, d1 / (BigRat(2) * *a)});
      found = true;
      break;
    }
    if (!found) return std::nullopt;
  } else if (auto s = rational_sqrt(d0)) {
    root = k.reduce(QPoly{*s});
  } else if (d0 != 0) {
    // A rational delta may still be the square of a multiple of θ: for d = 2, 8/2 = 4 gives the
    // root 2θ.
    auto s2 = rational_sqrt(d0 / d);
    if (!s2) return std::nullopt;
    root = k.reduce(QPoly{BigRat(0), *s2});
  } else {
    return std::nullopt;
  }
  KResult<QPoly> half = k.inv(k.from_i64(2));
  if (!half) return std::nullopt;
  const QPoly r1 = k.mul(k.add(k.neg(b), root), *half);
  const QPoly r2 = k.mul(k.sub(k.neg(b), root), *half);
  // A double root is refused, so two returned roots are distinct.
  if (r1 == r2) return std::nullopt;
  return std::vector<QPoly>{r1, r2};
}

// Gives nothing when the denominator is constant, before or after cancellation: polynomials are
// left to the caller.
std::optional<KRationalIntegral> k_rational_integrate(const NumberField& k, const AlgebraicConstants& constants,
                                                      const KPoly& a_in, const KPoly& d_in) {
  KPoly A = kpoly_trim(a_in), D = kpoly_trim(d_in);
  if (kri_degree(D) <= 0) return std::nullopt;
  auto g = kri_gcd(k, A, D);
  if (!g) return std::nullopt;
  auto a2 = kri_exact(k, A, *g), d2 = kri_exact(k, D, *g);
  if (!a2 || !d2) return std::nullopt;
  A = *a2;
  D = *d2;
  auto dm = kri_monic(k, D);
  if (!dm) return std::nullopt;
  KResult<QPoly> iota = k.inv(D.back());
  if (!iota) return std::nullopt;
  // Dividing A by the leading coefficient of D keeps the quotient unchanged once dm replaces D.
  A = kpoly_scale(k, A, *iota);
  if (kri_degree(*dm) <= 0) return std::nullopt;
  auto qr = kpoly_divrem(k, A, *dm);
  if (!qr) return std::nullopt;
  const KPoly P = qr->first;
  const KPoly R = kpoly_trim(qr->second);
  if (R.empty()) return std::nullopt;
  auto hr = k_hermite_reduce(k, R, *dm);
  if (!hr) return std::nullopt;
  auto& [pieces, G, L] = *hr;
  KRationalIntegral out;
  if (!kpoly_trim(G).empty() && kri_degree(L) >= 1) {
    auto h = kri_gcd(k, G, L);
    if (!h) return std::nullopt;
    auto g1 = kri_exact(k, G, *h), l0 = kri_exact(k, L, *h);
    if (!g1 || !l0) return std::nullopt;
    auto l1 = kri_monic(k, *l0);
    if (!l1) return std::nullopt;
    if (kri_degree(*l1) >= 1) {
      auto roots = k_roots_low_degree(k, *l1, constants);
      if (!roots) return std::nullopt;
      // With a root missing the logarithmic sum would be incomplete, so the call gives up.
      if (static_cast<std::int64_t>(roots->size()) != kri_degree(*l1)) return std::nullopt;
      const KPoly dl1 = kpoly_derivative(k, *l1);
      for (const QPoly& root : *roots) {
        // The roots are simple because L is squarefree, so the derivative is nonzero there and the
        // residue is g1(root)/l1′(root).
        KResult<QPoly> inv = k.inv(kpoly_eval(k, dl1, root));
        if (!inv) return std::nullopt;
        const QPoly c = k.mul(kpoly_eval(k, *g1, root), *inv);
        if (!qpoly_is_zero(c)) out.logs.push_back(KLogTerm{c, root});
      }
    }
  }
  const KPoly I = kpoly_integrate(k, P);
  if (pieces.empty()) {
    out.numerator = I;
    out.denominator = KPoly{k.from_i64(1)};
    return out;
  }
  // M is the plain product of the denominators, not their least common multiple: pieces over V²
  // and V give V³, so the fraction may be uncancelled.
  KPoly M{k.from_i64(1)};
  for (const auto& piece : pieces) M = kpoly_mul(k, M, piece.denominator);
  KPoly N = kpoly_mul(k, I, M);
  for (const auto& piece : pieces) {
    auto q = kri_exact(k, M, piece.denominator);
    if (!q) return std::nullopt;
    N = kpoly_add(k, N, kpoly_mul(k, piece.numerator, *q));
  }
  out.numerator = kpoly_trim(N);
  out.denominator = M;
  return out;
}

}  // namespace veltrane
