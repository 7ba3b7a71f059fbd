// The subresultant remainder sequences over ℤ and over ℤ[n], the exact
// divisions and the content operations of ZnPoly and ZnkPoly.
//
// Both gcds remove the contents once, then run the pseudo-remainder
// sequence a, b, prem(a, b) / (g·h^δ), … in which the divisor g·h^δ (g the
// leading coefficient of the previous divisor, h the subresultant
// multiplier) keeps coefficient growth polynomial; the last non-zero
// remainder, made primitive and multiplied by the gcd of the contents, is
// the gcd. Where a division that theory says is exact fails (it cannot for
// a true remainder sequence), the primitive part stands in, so the kernels
// always return a value. The pseudo-remainder is shared by both rings.
#include <algorithm>
#include <limits>
#include <utility>

#include "base/panic.hpp"
#include "holonomic/int_poly_kernels.hpp"

namespace veltrane {
namespace {

// Clamps instead of wrapping, so the work reported to the ticks cannot become small because a
// polynomial is huge.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t s = 0;
  return __builtin_add_overflow(a, b, &s) ? std::numeric_limits<std::uint64_t>::max() : s;
}

// Bit length plus one, so 5 counts as 4. Zero counts as 1, which makes a long run of zero
// coefficients still register as work.
std::uint64_t coefficient_size(const BigInt& c) {
  if (c == 0) return 1;
  const std::size_t bits = mpz_sizeinbase(c.get_mpz_t(), 2);
  if (bits > std::numeric_limits<std::uint32_t>::max()) panic("overflow");
  return static_cast<std::uint64_t>(bits) + 1;
}

bool zn_is_one(const ZnPoly& a) { return a.size() == 1 && a[0] == 1; }

// The coefficient arithmetic of the remainder sequence over ℤ.
struct IntRemainderRing {
  using Coeff = BigInt;
  using Poly = ZnPoly;
  static bool is_zero(const BigInt& c) { return c == 0; }
  static BigInt mul(const BigInt& a, const BigInt& b) { return a * b; }
  static BigInt sub(const BigInt& a, const BigInt& b) { return a - b; }
  static std::uint64_t size(const ZnPoly& p) { return zn_poly_size(p); }
  static std::optional<BigInt> divide(const BigInt& c, const BigInt& d) {
    // mpz_divexact gives a meaningful result only for an exact division, so divisibility is tested
    // first. The divisor is the top coefficient of a trimmed polynomial and hence not zero.
    if (!mpz_divisible_p(c.get_mpz_t(), d.get_mpz_t())) return std::nullopt;
    BigInt t;
    mpz_divexact(t.get_mpz_t(), c.get_mpz_t(), d.get_mpz_t());
    return t;
  }
  static void submul(BigInt& r, const BigInt& t, const BigInt& b) {
    mpz_submul(r.get_mpz_t(), t.get_mpz_t(), b.get_mpz_t());
  }
  static ZnPoly trimmed(const ZnPoly& p) { return zn_poly_trim(p); }
};

// Trims the inner polynomials as well as the outer list. ZnRemainderRing recognises a zero
// coefficient by its being empty, so one stored as explicit zeros would count as non-zero without
// this step.
ZnkPoly znk_trimmed_copy(const ZnkPoly& a) {
  ZnkPoly out;
  out.reserve(a.size());
  for (const ZnPoly& c : a) out.push_back(zn_poly_trim(c));
  return znk_poly_trim(std::move(out));
}

// The coefficient arithmetic of the remainder sequence over ℤ[n].
struct ZnRemainderRing {
  using Coeff = ZnPoly;
  using Poly = ZnkPoly;
  static bool is_zero(const ZnPoly& c) { return c.empty(); }
  static ZnPoly mul(const ZnPoly& a, const ZnPoly& b) { return zn_poly_mul(a, b); }
  static ZnPoly sub(const ZnPoly& a, const ZnPoly& b) { return zn_poly_sub(a, b); }
  static std::uint64_t size(const ZnkPoly& p) { return znk_poly_size(p); }
  static std::optional<ZnPoly> divide(const ZnPoly& c, const ZnPoly& d) { return zn_poly_exact_div(c, d); }
  static void submul(ZnPoly& r, const ZnPoly& t, const ZnPoly& b) { r = zn_poly_sub(r, zn_poly_mul(t, b)); }
  static ZnkPoly trimmed(const ZnkPoly& p) { return znk_trimmed_copy(p); }
};

// One subtraction can cancel several top coefficients at once; removing them all keeps r.back()
// non-zero, as the next step needs.
template <class Ring>
void remainder_trim(typename Ring::Poly& p) {
  while (!p.empty() && Ring::is_zero(p.back())) p.pop_back();
}

// prem(a, b) = lc(b)^(δ+1)·a − q·b for trimmed a, non-zero trimmed b and
// δ = deg a − deg b ≥ 0; none when a tick aborted.
template <class Ring>
std::optional<typename Ring::Poly> pseudo_remainder(typename Ring::Poly r, const typename Ring::Poly& b) {
  using Coeff = typename Ring::Coeff;
  const std::size_t db = b.size() - 1;
  const Coeff& lb = b.back();
  // Unsigned arithmetic: r must be at least as long as b, which both gcds ensure by swapping their
  // inputs once and by each remainder being shorter than its divisor.
  const std::size_t delta = r.size() - 1 - db;
  std::size_t steps = 0;
  while (!r.empty() && r.size() - 1 >= db) {
    if (kernel_work_tick(Ring::size(r))) return std::nullopt;
    const std::size_t shift = r.size() - 1 - db;
    // Taken as a copy, because pop_back destroys the entry while its value is still needed for the
    // subtraction.
    const Coeff lr = r.back();
    // The top coefficient cancels: lc(b)·lc(r) − lc(r)·lc(b).
    r.pop_back();
    for (Coeff& c : r) {
      if (!Ring::is_zero(c)) c = Ring::mul(lb, c);
    }
    for (std::size_t j = 0; j < db; ++j) {
      if (!Ring::is_zero(b[j])) r[shift + j] = Ring::sub(r[shift + j], Ring::mul(lr, b[j]));
    }
    remainder_trim<Ring>(r);
    ++steps;
  }
  // A step that lowers the degree by more than one leaves fewer than δ+1 multiplications by lc(b);
  // the rest are made up here, since the divisor g·h^δ presumes the full power. For a = 2x²+x+1
  // and b = 2x+1 a single step leaves 2, and the missing factor 2 makes it 4, matching 4a = 4x·b +
  // 4.
  for (; steps < delta + 1; ++steps) {
    for (Coeff& c : r) {
      if (!Ring::is_zero(c)) c = Ring::mul(c, lb);
    }
  }
  return r;
}

// a/b by long division when b divides a exactly: the quotient of the top
// coefficients must be exact at every step and the remainder zero.
template <class Ring>
std::optional<typename Ring::Poly> exact_long_division(const typename Ring::Poly& a0, const typename Ring::Poly& b0) {
  using Poly = typename Ring::Poly;
  const Poly b = Ring::trimmed(b0);
  // Division by zero gives nullopt, while zero divided by a non-zero b gives the empty polynomial.
  if (b.empty()) return std::nullopt;
  Poly r = Ring::trimmed(a0);
  if (r.empty()) return Poly{};
  if (r.size() < b.size()) return std::nullopt;
  const std::size_t db = b.size() - 1;
  Poly q(r.size() - db);
  // Runs i from the top index down to db inclusive. r is not shortened; its eliminated entries
  // become zero and are skipped. Over ℤ[n] the coefficient division is itself a long division over
  // ℤ.
  for (std::size_t i = r.size(); i-- > db;) {
    if (Ring::is_zero(r[i])) continue;
    std::optional<typename Ring::Coeff> t = Ring::divide(r[i], b.back());
    if (!t) return std::nullopt;
    for (std::size_t j = 0; j <= db; ++j) {
      if (!Ring::is_zero(b[j])) Ring::submul(r[i - db + j], *t, b[j]);
    }
    q[i - db] = std::move(*t);
  }
  // Every quotient step can be exact and still leave a remainder: (x²+1)/(x−1) gives the quotient
  // x+1 but leaves 2, so the result is nullopt.
  for (std::size_t i = 0; i < db; ++i) {
    if (!Ring::is_zero(r[i])) return std::nullopt;
  }
  remainder_trim<Ring>(q);
  return q;
}

// The non-negative gcd of the coefficients of every entry (0 for zero).
BigInt int_content(const ZnPoly& a) {
  // Starting from 0 works because gcd(0, c) = |c|. The loop may stop at 1, as no further
  // coefficient can lower it.
  BigInt g = 0;
  for (const BigInt& c : a) {
    if (c == 0) continue;
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_mpz_t());
    if (g == 1) break;
  }
  return g;
}

BigInt int_pow(const BigInt& b, std::size_t e) {
  BigInt r;
  mpz_pow_ui(r.get_mpz_t(), b.get_mpz_t(), e);
  return r;
}

// a divided by c, or a itself when the division is not exact.
ZnPoly divide_or_keep(ZnPoly a, const BigInt& c) {
  if (std::optional<ZnPoly> q = zn_poly_div_scalar(a, c)) return std::move(*q);
  return a;
}

}  // namespace

std::uint64_t zn_poly_size(const ZnPoly& a) {
  std::uint64_t s = 0;
  for (const BigInt& c : a) s = saturating_add(s, coefficient_size(c));
  return s;
}

std::uint64_t znk_poly_size(const ZnkPoly& a) {
  std::uint64_t s = 0;
  for (const ZnPoly& c : a) s = saturating_add(s, zn_poly_size(c));
  return s;
}

ZnPoly zn_poly_trim(ZnPoly a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
  return a;
}

ZnPoly zn_poly_mul(const ZnPoly& a, const ZnPoly& b) {
  if (a.empty() || b.empty()) return {};
  ZnPoly out(a.size() + b.size() - 1);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == 0) continue;
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (b[j] == 0) continue;
      mpz_addmul(out[i + j].get_mpz_t(), a[i].get_mpz_t(), b[j].get_mpz_t());
    }
  }
  return zn_poly_trim(std::move(out));
}

ZnPoly zn_poly_sub(const ZnPoly& a, const ZnPoly& b) {
  ZnPoly out(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < a.size()) out[i] = a[i];
    if (i < b.size()) out[i] -= b[i];
  }
  return zn_poly_trim(std::move(out));
}

std::optional<ZnPoly> zn_poly_exact_div(const ZnPoly& a, const ZnPoly& b) {
  return exact_long_division<IntRemainderRing>(a, b);
}

// All or nothing: one coefficient that c does not divide gives nullopt for the whole polynomial,
// and so does c = 0.
std::optional<ZnPoly> zn_poly_div_scalar(const ZnPoly& a, const BigInt& c) {
  if (c == 0) return std::nullopt;
  ZnPoly out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!mpz_divisible_p(a[i].get_mpz_t(), c.get_mpz_t())) return std::nullopt;
    mpz_divexact(out[i].get_mpz_t(), a[i].get_mpz_t(), c.get_mpz_t());
  }
  return zn_poly_trim(std::move(out));
}

ZnPoly zn_poly_scale(const ZnPoly& a, const BigInt& c) {
  if (c == 0) return {};
  ZnPoly out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] * c;
  return zn_poly_trim(std::move(out));
}

BigInt zn_poly_content(const ZnPoly& a) { return int_content(a); }

// Also fixes the sign, so the leading coefficient is positive: 4 − 6x has content 2 and a negative
// top, is divided by −2 and becomes −2 + 3x.
ZnPoly zn_poly_primitive(const ZnPoly& a) {
  ZnPoly t = zn_poly_trim(a);
  if (t.empty()) return t;
  BigInt c = int_content(t);
  if (t.back() < 0) c = -c;
  if (std::optional<ZnPoly> q = zn_poly_div_scalar(t, c)) return std::move(*q);
  return t;
}

// Multiplies e times so that a tick can intervene between the products. After an abort the partial
// product is returned, so the value is the power only when no abort occurred.
ZnPoly zn_poly_pow(const ZnPoly& a, std::uint64_t e) {
  ZnPoly acc{BigInt(1)};
  for (std::uint64_t i = 0; i < e; ++i) {
    if (kernel_work_tick(zn_poly_size(acc))) return acc;
    acc = zn_poly_mul(acc, a);
  }
  return acc;
}

// The result has a positive leading coefficient and includes the integer content. For 2x²−2 and
// 4x+4 the contents give d = 2, the parts x²−1 and x+1 leave remainder 0, and the result is 2x+2.
// An abort yields 1, which is a common divisor but perhaps not the greatest.
ZnPoly zn_poly_gcd(const ZnPoly& a0, const ZnPoly& b0) {
  if (kernel_work_entry_tick()) return {BigInt(1)};
  ZnPoly a = zn_poly_trim(a0);
  ZnPoly b = zn_poly_trim(b0);
  if (a.empty()) return zn_poly_scale(zn_poly_primitive(b), int_content(b));
  if (b.empty()) return zn_poly_scale(zn_poly_primitive(a), int_content(a));
  // pseudo_remainder needs the longer polynomial first, and delta is an unsigned difference.
  if (a.size() < b.size()) std::swap(a, b);
  const BigInt ca = int_content(a);
  const BigInt cb = int_content(b);
  BigInt d;
  mpz_gcd(d.get_mpz_t(), ca.get_mpz_t(), cb.get_mpz_t());
  a = divide_or_keep(std::move(a), ca);
  b = divide_or_keep(std::move(b), cb);
  // A constant b has no factor in common with a beyond the contents, so d is the whole gcd.
  if (b.size() == 1) return {d};
  BigInt g = 1;
  BigInt h = 1;
  while (true) {
    if (kernel_work_tick(saturating_add(zn_poly_size(a), zn_poly_size(b)))) return {BigInt(1)};
    const std::size_t delta = a.size() - b.size();
    std::optional<ZnPoly> r = pseudo_remainder<IntRemainderRing>(std::move(a), b);
    if (!r) return {BigInt(1)};
    if (r->empty()) return zn_poly_scale(zn_poly_primitive(b), d);
    // A non-zero constant remainder shows that the primitive parts share no factor, which leaves
    // only the gcd of the contents.
    if (r->size() == 1) return {d};
    a = std::move(b);
    // Uses g and h from the previous round, so it must come before their update below. In the
    // first round both are 1 and the remainder is kept as it is.
    const BigInt divisor = g * int_pow(h, delta);
    if (std::optional<ZnPoly> q = zn_poly_div_scalar(*r, divisor)) {
      b = std::move(*q);
    } else {
      b = zn_poly_primitive(*r);
    }
    // a is now the old divisor, so g becomes its leading coefficient for the next round.
    g = a.back();
    // The update is h = g^δ / h^(δ−1). For δ = 1 it gives h = g; for δ = 0 it leaves h unchanged,
    // and skipping it keeps δ − 1 from wrapping around.
    if (delta != 0) {
      const BigInt gd = int_pow(g, delta);
      const BigInt hd = int_pow(h, delta - 1);
      if (hd != 0 && mpz_divisible_p(gd.get_mpz_t(), hd.get_mpz_t())) {
        mpz_divexact(h.get_mpz_t(), gd.get_mpz_t(), hd.get_mpz_t());
      } else {
        h = gd;
      }
    }
  }
}

ZnkPoly znk_poly_one() { return {ZnPoly{BigInt(1)}}; }

// Removes only top entries that are zero polynomials, including those written with explicit zeros.
// The entries that remain are not trimmed themselves, unlike in znk_trimmed_copy.
ZnkPoly znk_poly_trim(ZnkPoly a) {
  while (!a.empty() && zn_poly_trim(a.back()).empty()) a.pop_back();
  return a;
}

// The gcd in ℤ[n] of all coefficients, starting from the empty polynomial, which stands for zero.
// An aborted zn_poly_gcd returns 1, which ends the loop too.
ZnPoly znk_poly_content(const ZnkPoly& a) {
  ZnPoly g;
  for (const ZnPoly& c : a) {
    g = zn_poly_gcd(g, c);
    if (zn_is_one(g)) break;
  }
  return g;
}

ZnkPoly znk_poly_primitive(const ZnkPoly& a) {
  const ZnPoly c = znk_poly_content(a);
  // An empty content means that a is zero; testing it here avoids dividing by the zero polynomial.
  if (c.empty() || zn_is_one(c)) return znk_poly_trim(a);
  if (std::optional<ZnkPoly> q = znk_poly_div_zn(a, c)) return std::move(*q);
  return znk_poly_trim(a);
}

std::optional<ZnkPoly> znk_poly_div_zn(const ZnkPoly& a, const ZnPoly& c) {
  ZnkPoly out;
  out.reserve(a.size());
  for (const ZnPoly& x : a) {
    std::optional<ZnPoly> q = zn_poly_exact_div(x, c);
    if (!q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  return znk_poly_trim(std::move(out));
}

// The result is not trimmed: scaling by zero leaves a list of empty entries, so
// int_poly_gcd_kernel trims after the call.
ZnkPoly znk_poly_scale(const ZnkPoly& a, const ZnPoly& c) {
  ZnkPoly out;
  out.reserve(a.size());
  for (const ZnPoly& x : a) out.push_back(zn_poly_mul(x, c));
  return out;
}

// The same sequence as zn_poly_gcd with coefficients in ℤ[n]. If one input is zero, the other is
// returned trimmed but with its sign unchanged.
ZnkPoly int_poly_gcd_kernel(const ZnkPoly& a0, const ZnkPoly& b0) {
  if (kernel_work_entry_tick()) return znk_poly_one();
  ZnkPoly a = znk_trimmed_copy(a0);
  ZnkPoly b = znk_trimmed_copy(b0);
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.size() < b.size()) std::swap(a, b);
  const ZnPoly ca = znk_poly_content(a);
  const ZnPoly cb = znk_poly_content(b);
  const ZnPoly d = zn_poly_gcd(ca, cb);
  if (std::optional<ZnkPoly> q = znk_poly_div_zn(a, ca)) a = std::move(*q);
  if (std::optional<ZnkPoly> q = znk_poly_div_zn(b, cb)) b = std::move(*q);
  if (b.size() == 1) return znk_poly_trim({d});
  ZnPoly g{BigInt(1)};
  ZnPoly h{BigInt(1)};
  while (true) {
    if (kernel_work_tick(saturating_add(znk_poly_size(a), znk_poly_size(b)))) return znk_poly_one();
    const std::size_t delta = a.size() - b.size();
    std::optional<ZnkPoly> r = pseudo_remainder<ZnRemainderRing>(std::move(a), b);
    // The slot is read as well because the helpers over ℤ[n] do not report an abort in their
    // result: an aborted zn_poly_gcd returns 1 and an aborted zn_poly_pow a partial product.
    if (!r || kernel_abort_slot()) return znk_poly_one();
    if (r->empty()) return znk_poly_trim(znk_poly_scale(znk_poly_primitive(b), d));
    // A remainder free of k means that the primitive parts share no factor in k. For n·k+n and
    // n·k−n the parts k+1 and k−1 leave 2, and the gcd is the content n.
    if (r->size() == 1) return znk_poly_trim({d});
    a = std::move(b);
    const ZnPoly e = zn_poly_mul(g, zn_poly_pow(h, delta));
    if (std::optional<ZnkPoly> q = znk_poly_div_zn(*r, e)) {
      b = std::move(*q);
    } else {
      b = znk_poly_primitive(*r);
    }
    g = a.back();
    if (delta != 0) {
      ZnPoly gd = zn_poly_pow(g, delta);
      // For δ = 1 the divisor is h^0 = 1 and h becomes g, as over ℤ. If the division fails, the
      // undivided power g^δ is used.
      if (std::optional<ZnPoly> q = zn_poly_exact_div(gd, zn_poly_pow(h, delta - 1))) {
        h = std::move(*q);
      } else {
        h = std::move(gd);
      }
    }
  }
}

std::optional<ZnkPoly> int_poly_exact_div_kernel(const ZnkPoly& a, const ZnkPoly& b) {
  return exact_long_division<ZnRemainderRing>(a, b);
}

}  // namespace veltrane
