// Cantor's algorithm on Mumford pairs, once for a generic coefficient
// domain, instantiated for residues modulo a prime (FLINT's nmod_poly), for
// small residues on fixed-size arrays (the torsion search's many additions)
// and for rationals (FLINT's fmpq_poly for the extended gcd).
#include "integrate/algebraic/mumford_divisor.hpp"

#include <flint/fmpq_poly.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <utility>

#include "base/panic.hpp"
#include "budget/budget.hpp"
#include "flint/flint_nmod.hpp"

namespace veltrane {

namespace {

// Adds and multiplies divisor classes of a curve y² = f(x), each held as a pair of polynomials (u,
// v). mumford_cantor_add does the composition and reduction, and a domain object supplies its
// polynomial operations, so the three arithmetics share one control path. Rational data enters the
// modular side through rational_mod_p and qpoly_mod_p, and FastJacobianModP needs the tables that
// make builds before it can add. Coefficients run from the constant term up without trailing
// zeros; the degree tests depend on that.
void mumford_require_prime(std::uint64_t p) {
  if (p < 2 || n_is_prime(p) == 0) panic("Mumford arithmetic: the modulus is not a prime");
}

__extension__ typedef unsigned __int128 MumfordU128;

// The product is formed in 128 bits because two residues can exceed 64 bits before the reduction.
std::uint64_t mumford_mulmod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>((static_cast<MumfordU128>(a) * b) % p);
}

// c^(p−2) mod p by right-to-left square-and-multiply.
std::uint64_t mumford_fermat_inverse(std::uint64_t c, std::uint64_t p) {
  // p must be prime and c not divisible by it, which is not checked here. For c = 3, p = 7 the
  // exponent is 5 = 101₂: out becomes 3, base goes to 2 and then 4, and out ends as 3·4 mod 7 = 5,
  // with 3·5 = 15 ≡ 1.
  if (p == 2) return 1;
  std::uint64_t base = c % p;
  std::uint64_t e = p - 2;
  std::uint64_t out = 1;
  while (e > 0) {
    if ((e & 1U) != 0) out = mumford_mulmod(out, base, p);
    base = mumford_mulmod(base, base, p);
    e >>= 1U;
  }
  return out;
}

void mumford_trim(ModPoly& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

FlintNmodPoly mumford_to_nmod(const ModPoly& a, std::uint64_t p) {
  FlintNmodPoly out(p);
  // Going from the top coefficient down lets FLINT size the polynomial at the first nonzero write.
  for (std::size_t i = a.size(); i-- > 0;) nmod_poly_set_coeff_ui(out.get(), static_cast<slong>(i), a[i] % p);
  return out;
}

ModPoly mumford_from_nmod(const FlintNmodPoly& a) {
  const slong len = nmod_poly_length(a.get());
  ModPoly out(static_cast<std::size_t>(len));
  for (slong i = 0; i < len; ++i) out[static_cast<std::size_t>(i)] = nmod_poly_get_coeff_ui(a.get(), i);
  mumford_trim(out);
  return out;
}

// Owns one FLINT polynomial from construction to destruction. Copying is deleted because a
// member-wise copy would clear the same storage twice.
class MumfordFmpqPoly {
 public:
  MumfordFmpqPoly() { fmpq_poly_init(p_); }
  explicit MumfordFmpqPoly(const QPoly& a) {
    fmpq_poly_init(p_);
    for (std::size_t i = a.size(); i-- > 0;) {
      if (a[i] != 0) fmpq_poly_set_coeff_mpq(p_, static_cast<slong>(i), a[i].get_mpq_t());
    }
  }
  ~MumfordFmpqPoly() { fmpq_poly_clear(p_); }
  MumfordFmpqPoly(const MumfordFmpqPoly&) = delete;
  MumfordFmpqPoly& operator=(const MumfordFmpqPoly&) = delete;
  fmpq_poly_struct* get() { return p_; }
  QPoly to_qpoly() const {
    const slong len = fmpq_poly_length(p_);
    QPoly out(static_cast<std::size_t>(len));
    for (slong i = 0; i < len; ++i) fmpq_poly_get_coeff_mpq(out[static_cast<std::size_t>(i)].get_mpq_t(), p_, i);
    qpoly_trim(out);
    return out;
  }

 private:
  fmpq_poly_t p_;
};

struct MumfordModDomain {
  using Poly = ModPoly;
  std::uint64_t p;

  Poly add(const Poly& a, const Poly& b) const {
    Poly out(std::max(a.size(), b.size()), 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint64_t x = i < a.size() ? a[i] : 0;
      const std::uint64_t y = i < b.size() ? b[i] : 0;
      // One conditional subtraction is enough only for operands already below p, and the sum must
      // not wrap, so p may not exceed 2⁶³.
      const std::uint64_t s = x + y;
      out[i] = s >= p ? s - p : s;
    }
    mumford_trim(out);
    return out;
  }
  Poly neg(const Poly& a) const {
    Poly out = a;
    // Zero stays zero; p − 0 would leave an unreduced p that the trims do not recognise as zero.
    for (std::uint64_t& c : out) c = c == 0 ? 0 : p - c;
    return out;
  }
  Poly sub(const Poly& a, const Poly& b) const { return add(a, neg(b)); }
  Poly mul(const Poly& a, const Poly& b) const { return modp_mul(a, b, p); }
  std::pair<Poly, Poly> divrem(const Poly& a, const Poly& b) const { return modp_divrem(a, b, p); }
  Poly monic(const Poly& a) const { return modp_monic(a, p).first; }
  std::tuple<Poly, Poly, Poly> xgcd(const Poly& a, const Poly& b) const { return modp_xgcd(a, b, p); }
  static std::int64_t degree(const Poly& a) { return static_cast<std::int64_t>(a.size()) - 1; }
};

struct MumfordRationalDomain {
  using Poly = QPoly;

  static Poly add(const Poly& a, const Poly& b) { return qpoly_add(a, b); }
  static Poly neg(const Poly& a) { return qpoly_scale(a, BigRat(-1)); }
  static Poly sub(const Poly& a, const Poly& b) { return qpoly_sub(a, b); }
  static Poly mul(const Poly& a, const Poly& b) { return qpoly_mul(a, b); }
  static std::pair<Poly, Poly> divrem(const Poly& a, const Poly& b) {
    auto [q, r] = qpoly_divrem(a, b);
    qpoly_trim(q);
    qpoly_trim(r);
    return {std::move(q), std::move(r)};
  }
  static Poly monic(const Poly& a) { return qpoly_monic(a); }
  static std::tuple<Poly, Poly, Poly> xgcd(const Poly& a, const Poly& b) { return qpoly_xgcd(a, b); }
  static std::int64_t degree(const Poly& a) { return qpoly_degree(a); }
};

// Composition takes d = gcd(u1, u2, v1 + v2) = s1·u1 + s2·u2 + s3·(v1 + v2), sets u = u1·u2/d² and
// v = (s1·u1·v2 + s2·u2·v1 + s3·(v1·v2 + f))/d mod u; reduction then lowers the degree of u to the
// genus. The input pairs must satisfy u | f − v², which makes the divisions exact and is not
// checked. The identity is u = 1, v = 0, never an empty u.
template <class Domain>
std::pair<typename Domain::Poly, typename Domain::Poly> mumford_cantor_add(
    const Domain& dom, const typename Domain::Poly& f, std::uint64_t genus, const typename Domain::Poly& u1,
    const typename Domain::Poly& v1, const typename Domain::Poly& u2, const typename Domain::Poly& v2) {
  using Poly = typename Domain::Poly;
  if (u1.empty() || u2.empty()) panic("Cantor addition: a zero u");
  const auto [d1, e1, e2] = dom.xgcd(u1, u2);
  const Poly w = dom.add(v1, v2);
  // The second gcd detects opposite points. For u1 = u2 = x − a and v2 = −v1, w is zero, d = x −
  // a, and u1·u2/d² = 1 is the identity. Doubling a point with v1 = b ≠ 0 in odd characteristic
  // gives w = 2b and d = 1, so u = (x − a)² survives.
  const auto [d, c1, c2] = dom.xgcd(d1, w);
  const Poly s1 = dom.mul(c1, e1);
  const Poly s2 = dom.mul(c1, e2);
  const Poly& s3 = c2;
  const Poly dd = dom.mul(d, d);
  Poly u = dom.monic(dom.divrem(dom.mul(u1, u2), dd).first);
  const Poly num = dom.add(dom.add(dom.mul(dom.mul(s1, u1), v2), dom.mul(dom.mul(s2, u2), v1)),
                           dom.mul(s3, dom.add(dom.mul(v1, v2), f)));
  Poly v = dom.divrem(num, d).first;
  v = dom.degree(u) >= 1 ? dom.divrem(v, u).second : Poly{};
  const std::int64_t g = static_cast<std::int64_t>(genus);
  // Each pass replaces u by (f − v²)/u and v by −v. With f of degree 2g + 1 and v of lower degree
  // than u, a u of degree above g gets a strictly smaller one, so the loop ends; degree g + 1
  // drops to g at once.
  while (dom.degree(u) > g) {
    Poly next = dom.monic(dom.divrem(dom.sub(f, dom.mul(v, v)), u).first);
    if (next.empty()) panic("Cantor addition: the reduction met a zero u");
    v = dom.degree(next) >= 1 ? dom.divrem(dom.neg(v), next).second : Poly{};
    u = std::move(next);
  }
  u = dom.monic(u);
  v = dom.degree(u) >= 1 ? dom.divrem(v, u).second : Poly{};
  return {std::move(u), std::move(v)};
}

}  // namespace

// The coefficient domain of FastJacobianModP: the operations of
// MumfordModDomain on fixed-size arrays. Products of residues (below 2³²)
// are summed in 64 bits and reduced once per coefficient.
template <std::uint64_t G>
struct FastJacobianModP<G>::Domain {
  using Poly = typename FastJacobianModP<G>::Poly;
  const FastJacobianModP& jac;

  // Divides by multiplying with the stored ⌊(2⁶⁴ − 1)/p⌋. The quotient estimate never exceeds the
  // true one and is at most 1 too small, which the subtraction repairs. For p = 7 and x = 14 the
  // estimate is 1, r = 7, and one subtraction gives 0.
  std::uint32_t red(std::uint64_t x) const {
    const auto q = static_cast<std::uint64_t>((static_cast<MumfordU128>(x) * jac.reciprocal_) >> 64);
    std::uint64_t r = x - q * jac.p_;
    while (r >= jac.p_) r -= jac.p_;
    return static_cast<std::uint32_t>(r);
  }
  static void trim(Poly& a) {
    while (a.n > 0 && a.c[a.n - 1] == 0) --a.n;
  }
  Poly scale(const Poly& a, std::uint32_t k) const {
    Poly out;
    out.n = a.n;
    for (std::uint32_t i = 0; i < a.n; ++i) out.c[i] = red(std::uint64_t{a.c[i]} * k);
    trim(out);
    return out;
  }
  Poly add(const Poly& a, const Poly& b) const {
    Poly out;
    out.n = std::max(a.n, b.n);
    for (std::uint32_t i = 0; i < out.n; ++i) {
      // The sum fits 32 bits because make admits only p below 2¹⁶.
      const std::uint32_t s = (i < a.n ? a.c[i] : 0) + (i < b.n ? b.c[i] : 0);
      out.c[i] = s >= jac.p_ ? s - jac.p_ : s;
    }
    trim(out);
    return out;
  }
  Poly neg(const Poly& a) const {
    Poly out = a;
    for (std::uint32_t i = 0; i < out.n; ++i) out.c[i] = out.c[i] == 0 ? 0 : jac.p_ - out.c[i];
    return out;
  }
  Poly sub(const Poly& a, const Poly& b) const { return add(a, neg(b)); }
  Poly mul(const Poly& a, const Poly& b) const {
    if (a.n == 0 || b.n == 0) return Poly{};
    const std::uint32_t n = a.n + b.n - 1;
    if (n > kSlots) panic("fast Cantor addition: a product beyond the coefficient slots");
    std::array<std::uint64_t, kSlots> acc;
    std::fill_n(acc.begin(), n, 0);
    for (std::uint32_t i = 0; i < a.n; ++i) {
      // Each product is below 2³², so a sum over the few slots stays within 64 bits and needs no
      // reduction inside the loop.
      for (std::uint32_t j = 0; j < b.n; ++j) acc[i + j] += std::uint64_t{a.c[i]} * b.c[j];
    }
    Poly out;
    out.n = n;
    for (std::uint32_t i = 0; i < n; ++i) out.c[i] = red(acc[i]);
    trim(out);
    return out;
  }
  std::pair<Poly, Poly> divrem(const Poly& a, const Poly& b) const {
    if (b.n == 0) panic("fast Cantor addition: division by the zero polynomial");
    if (a.n < b.n) return {Poly{}, a};
    // b must be trimmed: its leading coefficient indexes the inverse table, whose entry for 0 is
    // only a placeholder.
    const std::uint32_t inv = jac.inverse_[b.c[b.n - 1]];
    Poly q;
    Poly r = a;
    q.n = a.n - b.n + 1;
    for (std::uint32_t i = a.n; i-- > b.n - 1;) {
      const std::uint32_t k = red(std::uint64_t{r.c[i]} * inv);
      const std::uint32_t at = i - (b.n - 1);
      q.c[at] = k;
      if (k == 0) continue;
      for (std::uint32_t j = 0; j < b.n; ++j) {
        const std::uint32_t t = red(std::uint64_t{k} * b.c[j]);
        r.c[at + j] = r.c[at + j] >= t ? r.c[at + j] - t : r.c[at + j] + jac.p_ - t;
      }
    }
    // The loop has cancelled every coefficient from b.n − 1 upwards, so cutting the length drops
    // only zeros.
    r.n = b.n - 1;
    trim(r);
    trim(q);
    return {q, r};
  }
  Poly monic(const Poly& a) const { return a.n == 0 ? a : scale(a, jac.inverse_[a.c[a.n - 1]]); }
  // Euclid's algorithm keeping r0 = s0·a + t0·b and r1 = s1·a + t1·b at each step. The final
  // scaling by one inverse makes the gcd monic and preserves the identity. Two zero inputs give
  // three zero polynomials, as in modp_xgcd.
  std::tuple<Poly, Poly, Poly> xgcd(const Poly& a, const Poly& b) const {
    Poly r0 = a;
    Poly r1 = b;
    Poly s0;
    s0.n = 1;
    s0.c[0] = 1;
    Poly s1;
    Poly t0;
    Poly t1 = s0;
    while (r1.n != 0) {
      auto [q, r] = divrem(r0, r1);
      r0 = std::exchange(r1, r);
      s0 = std::exchange(s1, sub(s0, mul(q, s1)));
      t0 = std::exchange(t1, sub(t0, mul(q, t1)));
    }
    if (r0.n == 0) return {Poly{}, Poly{}, Poly{}};
    const std::uint32_t inv = jac.inverse_[r0.c[r0.n - 1]];
    return {scale(r0, inv), scale(s0, inv), scale(t0, inv)};
  }
  static std::int64_t degree(const Poly& a) { return static_cast<std::int64_t>(a.n) - 1; }
};

template <std::uint64_t G>
std::optional<FastJacobianModP<G>> FastJacobianModP<G>::make(const CurveModP& curve) {
  // The upper limit on p keeps residue products within 32 bits and bounds the inverse table, which
  // has p entries. Primality makes each nonzero residue invertible.
  if (curve.p < 3 || curve.p >= (std::uint64_t{1} << 16) || n_is_prime(curve.p) == 0) return std::nullopt;
  if (curve.genus > G || curve.f.size() > kSlots) return std::nullopt;
  FastJacobianModP out;
  out.p_ = static_cast<std::uint32_t>(curve.p);
  out.reciprocal_ = ~std::uint64_t{0} / curve.p;
  out.genus_ = curve.genus;
  out.f_.n = static_cast<std::uint32_t>(curve.f.size());
  for (std::size_t i = 0; i < curve.f.size(); ++i) out.f_.c[i] = static_cast<std::uint32_t>(curve.f[i] % curve.p);
  Domain::trim(out.f_);
  out.inverse_.assign(out.p_, 0);
  out.inverse_[1] = 1;
  for (std::uint32_t c = 2; c < out.p_; ++c) {
    // From p = (p/c)·c + p % c follows c⁻¹ = −(p/c)·(p % c)⁻¹. The remainder is smaller than c, so
    // ascending order finds its inverse already stored. For p = 7 and c = 3: 7 − 2·1 = 5.
    out.inverse_[c] = (out.p_ - (out.p_ / c) * out.inverse_[out.p_ % c] % out.p_) % out.p_;
  }
  return out;
}

template <std::uint64_t G>
typename FastJacobianModP<G>::Element FastJacobianModP<G>::element(const MumfordModP& d) const {
  Element out;
  for (auto [to, from] : {std::pair<Poly*, const ModPoly*>{&out.u, &d.u}, {&out.v, &d.v}}) {
    if (from->size() > kSlots) panic("fast Cantor addition: a divisor beyond the coefficient slots");
    to->n = static_cast<std::uint32_t>(from->size());
    for (std::size_t i = 0; i < from->size(); ++i) to->c[i] = static_cast<std::uint32_t>((*from)[i] % p_);
    Domain::trim(*to);
  }
  return out;
}

template <std::uint64_t G>
MumfordModP FastJacobianModP<G>::to_mumford(const Element& d) const {
  MumfordModP out;
  out.u.assign(d.u.c.begin(), d.u.c.begin() + d.u.n);
  out.v.assign(d.v.c.begin(), d.v.c.begin() + d.v.n);
  return out;
}

template <std::uint64_t G>
typename FastJacobianModP<G>::Element FastJacobianModP<G>::identity() const {
  Element out;
  out.u.n = 1;
  out.u.c[0] = 1;
  return out;
}

template <std::uint64_t G>
typename FastJacobianModP<G>::Element FastJacobianModP<G>::add(const Element& a, const Element& b) const {
  auto [u, v] = mumford_cantor_add(Domain{*this}, f_, genus_, a.u, a.v, b.u, b.v);
  return Element{u, v};
}

// Right-to-left double-and-add; n = 0 gives the identity. For n = 6 the first bit is 0, then q
// takes 2d and finally 2d + 4d. The break comes before a doubling that would go unused, so a
// 64-bit n costs at most 64 additions and 63 doublings.
template <std::uint64_t G>
typename FastJacobianModP<G>::Element FastJacobianModP<G>::mul(std::uint64_t n, const Element& d) const {
  Element q = identity();
  Element r = d;
  while (true) {
    if ((n & 1U) != 0) q = add(q, r);
    if (n < 2) break;
    r = add(r, r);
    n >>= 1U;
  }
  return q;
}

// The member definitions live in this source file, so only the sizes instantiated here can be
// linked from elsewhere.
template class FastJacobianModP<2>;
template class FastJacobianModP<9>;

// p must be prime for the inverse to hold. mpz_fdiv_ui returns a non-negative residue for negative
// numerators too: −1/2 mod 7 has nr = 6 and dr = 2, whose inverse is 4, and 24 mod 7 = 3.
std::optional<std::uint64_t> rational_mod_p(const BigRat& q, std::uint64_t p) {
  if (p == 0) panic("rational_mod_p: zero modulus");
  const std::uint64_t dr = mpz_fdiv_ui(q.get_den_mpz_t(), p);
  if (dr == 0) return std::nullopt;
  const std::uint64_t nr = mpz_fdiv_ui(q.get_num_mpz_t(), p);
  return mumford_mulmod(nr, mumford_fermat_inverse(dr, p), p);
}

std::optional<ModPoly> qpoly_mod_p(const QPoly& a, std::uint64_t p) {
  ModPoly out;
  out.reserve(a.size());
  for (const BigRat& c : a) {
    const std::optional<std::uint64_t> r = rational_mod_p(c, p);
    if (!r) return std::nullopt;
    out.push_back(*r);
  }
  // A leading coefficient divisible by p vanishes here, so the result can have a lower degree than
  // the input.
  mumford_trim(out);
  return out;
}

std::optional<std::uint64_t> modp_degree(const ModPoly& a) {
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != 0) return i;
  }
  return std::nullopt;
}

ModPoly modp_scale(const ModPoly& a, std::uint64_t c, std::uint64_t p) {
  ModPoly out = a;
  for (std::uint64_t& x : out) x = mumford_mulmod(x, c, p);
  mumford_trim(out);
  return out;
}

ModPoly modp_mul(const ModPoly& a, const ModPoly& b, std::uint64_t p) {
  if (a.empty() || b.empty()) return {};
  FlintNmodPoly fa = mumford_to_nmod(a, p);
  FlintNmodPoly fb = mumford_to_nmod(b, p);
  FlintNmodPoly out(p);
  nmod_poly_mul(out.get(), fa.get(), fb.get());
  return mumford_from_nmod(out);
}

// Entries must already be below p, since the trim tests for literal zeros and a leading multiple
// of p would give lc = 0. The second value is the old leading coefficient, 0 for the zero
// polynomial.
std::pair<ModPoly, std::uint64_t> modp_monic(const ModPoly& a_in, std::uint64_t p) {
  ModPoly a = a_in;
  mumford_trim(a);
  if (a.empty()) return {ModPoly{}, 0};
  mumford_require_prime(p);
  const std::uint64_t lc = a.back() % p;
  return {modp_scale(a, mumford_fermat_inverse(lc, p), p), lc};
}

std::pair<ModPoly, ModPoly> modp_divrem(const ModPoly& a, const ModPoly& b_in, std::uint64_t p) {
  ModPoly b = b_in;
  mumford_trim(b);
  // FLINT aborts on a zero divisor: refuse it first.
  if (b.empty()) panic("modp_divrem: division by the zero polynomial");
  mumford_require_prime(p);
  FlintNmodPoly fa = mumford_to_nmod(a, p);
  FlintNmodPoly fb = mumford_to_nmod(b, p);
  FlintNmodPoly q(p);
  FlintNmodPoly r(p);
  nmod_poly_divrem(q.get(), r.get(), fa.get(), fb.get());
  return {mumford_from_nmod(q), mumford_from_nmod(r)};
}

std::tuple<ModPoly, ModPoly, ModPoly> modp_xgcd(const ModPoly& a_in, const ModPoly& b_in, std::uint64_t p) {
  ModPoly a = a_in;
  ModPoly b = b_in;
  mumford_trim(a);
  mumford_trim(b);
  if (a.empty() && b.empty()) return {ModPoly{}, ModPoly{}, ModPoly{}};
  mumford_require_prime(p);
  // With one zero operand the gcd is the other made monic, so its cofactor is the inverse of the
  // leading coefficient and the other cofactor is zero.
  if (b.empty()) {
    auto [g, lc] = modp_monic(a, p);
    return {std::move(g), ModPoly{mumford_fermat_inverse(lc, p)}, ModPoly{}};
  }
  if (a.empty()) {
    auto [g, lc] = modp_monic(b, p);
    return {std::move(g), ModPoly{}, ModPoly{mumford_fermat_inverse(lc, p)}};
  }
  FlintNmodPoly fa = mumford_to_nmod(a, p);
  FlintNmodPoly fb = mumford_to_nmod(b, p);
  FlintNmodPoly g(p);
  FlintNmodPoly s(p);
  FlintNmodPoly t(p);
  nmod_poly_xgcd(g.get(), s.get(), t.get(), fa.get(), fb.get());
  return {mumford_from_nmod(g), mumford_from_nmod(s), mumford_from_nmod(t)};
}

// The point becomes u = x − x0, v = y0; (3, 2) modulo 7 gives u = {4, 1} and v = {2}. Membership
// in the curve is not tested.
MumfordModP mumford_point_modp(std::uint64_t p, std::uint64_t x0, std::uint64_t y0) {
  if (p == 0) panic("mumford_point_modp: zero modulus");
  const std::uint64_t x = x0 % p;
  const std::uint64_t y = y0 % p;
  MumfordModP out;
  out.u = {x == 0 ? 0 : p - x, 1};
  out.v = y == 0 ? ModPoly{} : ModPoly{y};
  return out;
}

MumfordModP cantor_add_modp(const CurveModP& curve, const MumfordModP& d1, const MumfordModP& d2) {
  mumford_require_prime(curve.p);
  const MumfordModDomain dom{curve.p};
  auto [u, v] = mumford_cantor_add(dom, curve.f, curve.genus, d1.u, d1.v, d2.u, d2.v);
  return MumfordModP{std::move(u), std::move(v)};
}

MumfordModP mumford_mul_modp(const CurveModP& curve, std::uint64_t n, const MumfordModP& d) {
  // The accumulator relies on the default pair being the identity; an empty u would panic in the
  // first addition.
  MumfordModP q;
  MumfordModP r = d;
  while (true) {
    if ((n & 1U) != 0) q = cantor_add_modp(curve, q, r);
    if (n < 2) break;
    r = cantor_add_modp(curve, r, r);
    n >>= 1U;
  }
  return q;
}

MumfordModP mumford_neg_modp(std::uint64_t p, const MumfordModP& d) {
  const MumfordModDomain dom{p};
  MumfordModP out;
  out.u = d.u;
  // The inverse class keeps u and negates v, since (x, −y) is the opposite of (x, y). A constant u
  // leaves no room for a remainder, so v is zero.
  out.v = MumfordModDomain::degree(d.u) >= 1 ? modp_divrem(dom.neg(d.v), d.u, p).second : ModPoly{};
  return out;
}

std::tuple<QPoly, QPoly, QPoly> qpoly_xgcd(const QPoly& a_in, const QPoly& b_in) {
  QPoly a = a_in;
  QPoly b = b_in;
  qpoly_trim(a);
  qpoly_trim(b);
  if (a.empty() && b.empty()) return {QPoly{}, QPoly{}, QPoly{}};
  if (b.empty()) return {qpoly_monic(a), QPoly{BigRat(1) / a.back()}, QPoly{}};
  if (a.empty()) return {qpoly_monic(b), QPoly{}, QPoly{BigRat(1) / b.back()}};
  MumfordFmpqPoly fa(a);
  MumfordFmpqPoly fb(b);
  MumfordFmpqPoly g;
  MumfordFmpqPoly s;
  MumfordFmpqPoly t;
  fmpq_poly_xgcd(g.get(), s.get(), t.get(), fa.get(), fb.get());
  return {g.to_qpoly(), s.to_qpoly(), t.to_qpoly()};
}

MumfordQ cantor_add_q(const CurveQ& curve, const MumfordQ& d1, const MumfordQ& d2) {
  auto [u, v] = mumford_cantor_add(MumfordRationalDomain{}, curve.f, curve.genus, d1.u, d1.v, d2.u, d2.v);
  return MumfordQ{std::move(u), std::move(v)};
}

std::uint64_t mumford_q_bits(const MumfordQ& d) {
  std::uint64_t bits = 0;
  for (const QPoly* p : {&d.u, &d.v}) {
    for (const BigRat& c : *p) {
      bits = std::max<std::uint64_t>(bits, mpz_sizeinbase(c.get_num_mpz_t(), 2));
      bits = std::max<std::uint64_t>(bits, mpz_sizeinbase(c.get_den_mpz_t(), 2));
    }
  }
  return bits;
}

// Nothing is returned both when the budget stops the work and when coefficients pass the limit, so
// the return value does not tell the two apart. The limit is tested after each addition because
// the coefficients of multiples of a class of infinite order keep growing, with the bit length
// roughly quadrupling at each doubling.
std::optional<MumfordQ> mumford_mul_q(const CurveQ& curve, std::uint64_t n, const MumfordQ& d) {
  MumfordQ q;
  MumfordQ r = d;
  while (true) {
    if (poll_budget()) return std::nullopt;
    if ((n & 1U) != 0) {
      q = cantor_add_q(curve, q, r);
      if (mumford_q_bits(q) > kMumfordCoefficientBitLimit) return std::nullopt;
    }
    if (n < 2) break;
    r = cantor_add_q(curve, r, r);
    if (mumford_q_bits(r) > kMumfordCoefficientBitLimit) return std::nullopt;
    n >>= 1U;
  }
  return q;
}

// Multiplies y² = P by lc^(d−1) and substitutes X = lc·x, Y = lc^g·y, so coefficient i gains
// lc^(d−1−i). For 2x³ + 3x + 5 the model is X³ + 6X + 20. Points must be moved by the same
// substitution before they are used on this curve.
CurveQ monic_odd_model(const QPoly& p) {
  const std::int64_t d = qpoly_degree(p);
  if (d < 1 || d % 2 == 0 || static_cast<std::size_t>(d + 1) != p.size()) {
    panic("monic model: the radicand is not trimmed of odd degree");
  }
  const BigRat& lc = p.back();
  CurveQ curve;
  curve.genus = static_cast<std::uint64_t>((d - 1) / 2);
  curve.f.resize(p.size());
  for (std::int64_t i = 0; i < d; ++i) {
    curve.f[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(i)] * rational_pow_exact(lc, d - 1 - i);
  }
  curve.f.back() = 1;
  qpoly_trim(curve.f);
  return curve;
}

BigRat rational_pow_exact(const BigRat& base, std::int64_t n) {
  // Adding 1 before the negation keeps the smallest 64-bit value from overflowing.
  const std::uint64_t m = n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  if (n < 0 && base == 0) panic("division by zero");
  if (m > ULONG_MAX) panic("rational_pow_exact: exponent beyond the word");
  BigInt num;
  BigInt den;
  mpz_pow_ui(num.get_mpz_t(), base.get_num_mpz_t(), static_cast<unsigned long>(m));
  mpz_pow_ui(den.get_mpz_t(), base.get_den_mpz_t(), static_cast<unsigned long>(m));
  BigRat out = n < 0 ? BigRat(den, num) : BigRat(num, den);
  // Swapping numerator and denominator can leave a negative denominator, as (−2/3)⁻¹ = 3/(−2); GMP
  // expects the canonical −3/2.
  out.canonicalize();
  return out;
}

}  // namespace veltrane
