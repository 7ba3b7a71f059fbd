// Arithmetic of dense rational polynomials.
//
// Sums, products and Euclidean division are the schoolbook loops over GMP
// rationals (kept canonical by mpq_class), with FLINT taking over products
// and divisions of long operands; the gcd is not a Euclidean
// algorithm over ℚ but FLINT's integer gcd after clearing denominators, made
// monic on the way back, so the content and sign FLINT chose never show.
// Powers use repeated squaring, which gives the same canonical result as n
// multiplications in a row.
#include "poly/qpoly.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include <flint/fmpq_poly.h>

#include "base/panic.hpp"
#include "budget/budget.hpp"

namespace veltrane {

QPoly qpoly_one() { return QPoly{BigRat(1)}; }

void qpoly_trim(QPoly& p) {
  while (!p.empty() && p.back() == 0) p.pop_back();
}

std::int64_t qpoly_degree(const QPoly& p) {
  for (std::size_t i = p.size(); i > 0; --i) {
    if (p[i - 1] != 0) return static_cast<std::int64_t>(i - 1);
  }
  return -1;
}

// The shorter operand is added into a copy of the longer, its zero
// coefficients skipped: a sum with a dense polynomial of high degree and few
// nonzero terms (x^1000000 - 3x + 1) costs one copy, not a rational addition
// per coefficient.
QPoly qpoly_add(const QPoly& a, const QPoly& b) {
  const bool a_longer = a.size() >= b.size();
  QPoly out = a_longer ? a : b;
  qpoly_add_into(out, a_longer ? b : a);
  return out;
}

void qpoly_add_into(QPoly& acc, const QPoly& b) {
  if (acc.size() < b.size()) {
    QPoly out = b;
    qpoly_add_into(out, acc);
    acc = std::move(out);
    return;
  }
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (sgn(b[i]) == 0) continue;
    if (sgn(acc[i]) == 0) {
      acc[i] = b[i];
    } else {
      acc[i] += b[i];
    }
  }
  qpoly_trim(acc);
}

QPoly qpoly_sub(const QPoly& a, const QPoly& b) { return qpoly_add(a, qpoly_scale(b, BigRat(-1))); }

namespace {

// Below this length of the shorter factor the schoolbook product is faster
// than the trip through FLINT.
constexpr std::size_t kQPolyFlintMulLength = 24;

// La·a times Lb·b in FLINT, divided by La·Lb.
QPoly qpoly_mul_flint(const QPoly& a, const QPoly& b) {
  BigInt la = 1, lb = 1;
  for (const BigRat& c : a) mpz_lcm(la.get_mpz_t(), la.get_mpz_t(), c.get_den_mpz_t());
  for (const BigRat& c : b) mpz_lcm(lb.get_mpz_t(), lb.get_mpz_t(), c.get_den_mpz_t());
  const FlintPoly fa = qpoly_to_fmpz_poly(a);
  const FlintPoly fb = qpoly_to_fmpz_poly(b);
  FlintPoly prod;
  fmpz_poly_mul(prod.get(), fa.get(), fb.get());
  const BigInt den = la * lb;
  QPoly out(static_cast<std::size_t>(prod.length()));
  for (slong i = 0; i < prod.length(); ++i) {
    const fmpz* c = prod.get()->coeffs + i;
    if (fmpz_is_zero(c)) continue;
    BigRat& q = out[static_cast<std::size_t>(i)];
    q = BigRat(fmpz_to_integer(c), den);
    q.canonicalize();
  }
  qpoly_trim(out);
  return out;
}

}  // namespace

QPoly qpoly_mul(const QPoly& a, const QPoly& b) {
  if (a.empty() || b.empty()) return {};
  // A factor 1 (common where a denominator is 1) gives the other, trimmed.
  if (a.size() == 1 || b.size() == 1) {
    const bool a_one = a.size() == 1 && a[0] == 1;
    if (a_one || (b.size() == 1 && b[0] == 1)) {
      QPoly out = a_one ? b : a;
      qpoly_trim(out);
      return out;
    }
  }
  // A monomial factor (a power of the variable, such as the powers of a
  // Pow node) shifts and scales the other.
  for (int side = 0; side < 2; ++side) {
    const QPoly& m = side == 0 ? a : b;
    const QPoly& o = side == 0 ? b : a;
    std::size_t top = m.size();
    while (top > 0 && m[top - 1] == 0) --top;
    if (top == 0) return {};
    bool monomial = true;
    for (std::size_t i = 0; i + 1 < top && monomial; ++i) monomial = m[i] == 0;
    if (!monomial) continue;
    const BigRat& c = m[top - 1];
    QPoly out(top - 1 + o.size());
    for (std::size_t j = 0; j < o.size(); ++j) {
      if (o[j] != 0) mpq_mul(out[top - 1 + j].get_mpq_t(), c.get_mpq_t(), o[j].get_mpq_t());
    }
    qpoly_trim(out);
    return out;
  }
  if (std::min(a.size(), b.size()) >= kQPolyFlintMulLength) return qpoly_mul_flint(a, b);
  QPoly out(a.size() + b.size() - 1);
  BigRat t;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) {
      mpq_mul(t.get_mpq_t(), a[i].get_mpq_t(), b[j].get_mpq_t());
      out[i + j] += t;
    }
  }
  qpoly_trim(out);
  return out;
}

std::vector<BigRat> scale_rationals_fold(std::span<const BigRat> values, const BigRat& c) {
  std::vector<BigRat> out;
  out.reserve(values.size());
  for (const BigRat& v : values) out.push_back(v * c);
  return out;
}

QPoly qpoly_scale(const QPoly& p, const BigRat& c) {
  if (c == 0) return {};
  QPoly out;
  out.reserve(p.size());
  for (const BigRat& x : p) out.push_back(x * c);
  qpoly_trim(out);
  return out;
}

namespace {

// p^n by repeated squaring from the highest set bit of n (squaring the 1
// that precedes it would change nothing); stop(a, b) is asked before each
// product a·b.
template <class Stop>
std::optional<QPoly> qpoly_pow_with(const QPoly& p, std::uint32_t n, Stop stop) {
  if (n == 0) return qpoly_one();
  const std::int64_t d = qpoly_degree(p);
  if (d < 0) return QPoly{};
  if (d > 0 && static_cast<std::uint64_t>(d) * n > static_cast<std::uint64_t>(kDenseDegreeCeiling)) {
    panic("qpoly_pow: the power would have degree " + std::to_string(static_cast<std::uint64_t>(d) * n) +
          ", above the dense-polynomial ceiling " + std::to_string(kDenseDegreeCeiling));
  }
  QPoly base = p;
  qpoly_trim(base);
  if (stop(base, base)) return std::nullopt;
  // c·xᵈ to the n: cⁿ·x^(d·n) directly.
  if (std::all_of(base.begin(), base.end() - 1, [](const BigRat& c) { return c == 0; })) {
    QPoly out(static_cast<std::size_t>(d) * n + 1);
    mpz_pow_ui(out.back().get_num_mpz_t(), base.back().get_num_mpz_t(), n);
    mpz_pow_ui(out.back().get_den_mpz_t(), base.back().get_den_mpz_t(), n);
    out.back().canonicalize();
    return out;
  }
  if (n == 1) return base;
  QPoly acc = base;
  for (std::uint32_t bit = static_cast<std::uint32_t>(std::bit_width(n)) - 1; bit-- > 0;) {
    if (stop(acc, acc)) return std::nullopt;
    acc = qpoly_mul(acc, acc);
    if ((n >> bit) & 1u) {
      if (stop(acc, base)) return std::nullopt;
      acc = qpoly_mul(acc, base);
    }
  }
  return acc;
}

std::uint64_t qpoly_largest_limbs(const QPoly& p) {
  std::uint64_t limbs = 1;
  for (const BigRat& c : p) {
    limbs = std::max<std::uint64_t>(limbs, mpz_size(c.get_num_mpz_t()) + mpz_size(c.get_den_mpz_t()));
  }
  return limbs;
}

}  // namespace

QPoly qpoly_pow(const QPoly& p, std::uint32_t n) {
  return *qpoly_pow_with(p, n, [](const QPoly&, const QPoly&) { return false; });
}

std::optional<BudgetExceeded> qpoly_product_charge(const QPoly& a, const QPoly& b) {
  if (a.empty() || b.empty()) return std::nullopt;
  // Only the bytes: the squarings that call this poll the wall clock
  // between products, and a stop a caller cannot see afterwards
  // (budget_stop_reached) would read as an answer about the input.
  return charge_exact_bytes(polynomial_product_bytes(std::uint64_t{a.size()} * b.size(), qpoly_largest_limbs(a),
                                                     qpoly_largest_limbs(b), std::uint64_t{a.size()} + b.size() - 1),
                            ExactPeak::HugeProduct);
}

std::optional<QPoly> qpoly_pow_checked(const QPoly& p, std::uint32_t n, std::optional<BudgetExceeded>* refused) {
  return qpoly_pow_with(p, n, [&](const QPoly& a, const QPoly& b) {
    if (poll_budget().has_value()) return true;
    std::optional<BudgetExceeded> stop = qpoly_product_charge(a, b);
    if (stop && refused != nullptr) *refused = stop;
    return stop.has_value();
  });
}

QPoly qpoly_derivative(const QPoly& p) {
  if (p.size() <= 1) return {};
  QPoly out(p.size() - 1);
  for (std::size_t i = 1; i < p.size(); ++i) out[i - 1] = p[i] * BigRat(static_cast<unsigned long>(i));
  qpoly_trim(out);
  return out;
}

QPoly qpoly_integrate(const QPoly& p) {
  QPoly c = p;
  qpoly_trim(c);
  if (c.empty()) return {};
  QPoly out(c.size() + 1);
  for (std::size_t i = 0; i < c.size(); ++i) out[i + 1] = c[i] / BigRat(static_cast<unsigned long>(i + 1));
  qpoly_trim(out);
  return out;
}

QPoly qpoly_monic(const QPoly& p) {
  QPoly c = p;
  qpoly_trim(c);
  if (c.empty()) return c;
  const BigRat inv = 1 / c.back();
  return qpoly_scale(c, inv);
}

namespace {

// A rational polynomial held by FLINT (one integer polynomial over a common
// denominator), for the divisions too long for the schoolbook loop, and back.
FmpqPoly qpoly_to_fmpq(const QPoly& p) {
  FmpqPoly out;
  fmpq_poly_fit_length(out.get(), static_cast<slong>(p.size()));
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != 0) fmpq_poly_set_coeff_mpq(out.get(), static_cast<slong>(i), p[i].get_mpq_t());
  }
  return out;
}

QPoly qpoly_from_fmpq(const FmpqPoly& p) {
  QPoly out(static_cast<std::size_t>(fmpq_poly_length(p.get())));
  for (std::size_t i = 0; i < out.size(); ++i)
    fmpq_poly_get_coeff_mpq(out[i].get_mpq_t(), p.get(), static_cast<slong>(i));
  qpoly_trim(out);
  return out;
}

// The schoolbook division costs deg(q)·deg(b) products of growing rationals;
// past this length of both the quotient and the divisor FLINT's division on
// one common denominator is faster.
constexpr std::int64_t kQPolyFlintDivLength = 24;

}  // namespace

std::pair<QPoly, QPoly> qpoly_divrem(const QPoly& a, const QPoly& b) {
  QPoly d = b;
  qpoly_trim(d);
  if (d.empty()) panic("qpoly_divrem: division by the zero polynomial");
  QPoly r = a;
  qpoly_trim(r);
  const std::int64_t db = qpoly_degree(d);
  if (qpoly_degree(r) < db) return {QPoly{}, std::move(r)};
  if (db >= kQPolyFlintDivLength && qpoly_degree(r) - db >= kQPolyFlintDivLength) {
    const FmpqPoly fa = qpoly_to_fmpq(r), fb = qpoly_to_fmpq(d);
    FmpqPoly fq, fr;
    fmpq_poly_divrem(fq.get(), fr.get(), fa.get(), fb.get());
    return {qpoly_from_fmpq(fq), qpoly_from_fmpq(fr)};
  }
  QPoly q(static_cast<std::size_t>(qpoly_degree(r) - db + 1));
  BigRat t, s;
  while (!r.empty() && qpoly_degree(r) >= db) {
    const std::size_t shift = static_cast<std::size_t>(qpoly_degree(r) - db);
    t = r.back() / d.back();
    q[shift] += t;
    for (std::size_t j = 0; j < d.size(); ++j) {
      mpq_mul(s.get_mpq_t(), t.get_mpq_t(), d[j].get_mpq_t());
      r[shift + j] -= s;
    }
    qpoly_trim(r);
  }
  qpoly_trim(q);
  return {std::move(q), std::move(r)};
}

QPoly qpoly_quo(const QPoly& a, const QPoly& b) { return qpoly_divrem(a, b).first; }

QPoly qpoly_gcd(const QPoly& a, const QPoly& b) {
  QPoly x = a, y = b;
  qpoly_trim(x);
  qpoly_trim(y);
  if (x.empty()) return qpoly_monic(y);
  if (y.empty()) return qpoly_monic(x);
  // A monomial c·v^k (a nonzero constant when k = 0) and p = v^j·q with
  // q(0) ≠ 0 have the monic gcd v^min(j, k).
  auto lowest = [](const QPoly& p) {
    std::size_t i = 0;
    while (p[i] == 0) ++i;
    return i;
  };
  const std::size_t lx = lowest(x), ly = lowest(y);
  if (lx + 1 == x.size() || ly + 1 == y.size()) {
    QPoly out(std::min(lx, ly) + 1);
    out.back() = 1;
    return out;
  }
  const FlintPoly fx = qpoly_to_fmpz_poly(x);
  const FlintPoly fy = qpoly_to_fmpz_poly(y);
  const FlintPoly g = fmpz_poly_gcd_new(fx, fy);
  return qpoly_monic(collect_rationals_from_fmpz(g, 0, g.length()));
}

std::optional<QPoly> qpoly_gcd_checked(const QPoly& a, const QPoly& b) {
  if (is_cancelled()) return std::nullopt;
  if (check_time_and_steps()) return std::nullopt;
  return qpoly_gcd(a, b);
}

FlintPoly qpoly_to_fmpz_poly(std::span<const BigRat> coeffs) {
  BigInt l = 1;
  for (const BigRat& c : coeffs) {
    if (c != 0) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  }
  FlintPoly out;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    const BigRat& c = coeffs[i];
    if (c == 0) continue;
    const BigInt v = c.get_num() * (l / c.get_den());
    const Fmpz f = integer_to_fmpz(v);
    fmpz_poly_set_coeff_fmpz(out.get(), static_cast<slong>(i), f.get());
  }
  return out;
}

std::vector<BigRat> collect_rationals_from_fmpz(const FlintPoly& p, std::int64_t start, std::int64_t end) {
  std::vector<BigRat> out;
  for (BigInt& c : fmpz_poly_coefficients(p, start, end)) out.emplace_back(std::move(c));
  return out;
}

}  // namespace veltrane
