// Gaussian rationals and polynomials and series over them. Every part is a
// separate canonical GMP rational; nothing is put over a common denominator.
#include "poly/gauss.hpp"

#include <algorithm>

#include "base/panic.hpp"

namespace veltrane {

GaussRational gauss_add(const GaussRational& a, const GaussRational& b) { return {a.re + b.re, a.im + b.im}; }

GaussRational gauss_sub(const GaussRational& a, const GaussRational& b) { return {a.re - b.re, a.im - b.im}; }

GaussRational gauss_mul(const GaussRational& a, const GaussRational& b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Multiplies top and bottom by the conjugate of b, so d is the squared modulus of b. For (1 +
// 2i)/(3 + 4i), d = 25 and the result is 11/25 + (2/25)i.
std::optional<GaussRational> gauss_div(const GaussRational& a, const GaussRational& b) {
  const BigRat d = b.re * b.re + b.im * b.im;
  // A sum of two rational squares is zero only when both parts of b are zero, so this one test
  // covers the whole divisor.
  if (sgn(d) == 0) return std::nullopt;
  return GaussRational{(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

GaussRational qpoly_eval_gauss(const QPoly& p, const GaussRational& z) {
  // w equals z^k when coefficient k is read; an empty p leaves acc at 0.
  GaussRational acc{0, 0}, w{1, 0};
  for (const BigRat& c : p) {
    acc = gauss_add(acc, gauss_mul(GaussRational{c, 0}, w));
    w = gauss_mul(w, z);
  }
  return acc;
}

GaussPoly gauss_poly_from_qpoly(const QPoly& p) {
  GaussPoly out;
  out.reserve(p.size());
  for (const BigRat& c : p) out.push_back({c, 0});
  return out;
}

GaussPoly gauss_poly_trim(GaussPoly p) {
  while (p.size() > 1 && p.back().is_zero()) p.pop_back();
  // Without this, size() - 1 in gauss_poly_degree and gauss_poly_divrem would wrap around for an
  // empty sequence such as the derivative of a constant.
  if (p.empty()) p.push_back({0, 0});
  return p;
}

std::size_t gauss_poly_degree(const GaussPoly& p) { return gauss_poly_trim(p).size() - 1; }

GaussPoly gauss_linear_factor(const GaussRational& a) { return {GaussRational{-a.re, -a.im}, GaussRational{1, 0}}; }

GaussPoly gauss_poly_mul(const GaussPoly& a, const GaussPoly& b) {
  // With two empty factors the length a.size() + b.size() - 1 below would wrap around.
  if (a.empty() || b.empty()) return gauss_poly_trim({});
  GaussPoly out(a.size() + b.size() - 1, GaussRational{0, 0});
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) out[i + j] = gauss_add(out[i + j], gauss_mul(a[i], b[j]));
  }
  return gauss_poly_trim(std::move(out));
}

// Binary powering from the lowest bit. For e = 5, result takes p, base goes through p^2 to p^4,
// and result becomes p^5. e = 0 gives 1, even for the zero polynomial.
GaussPoly gauss_poly_pow(const GaussPoly& p, std::uint32_t e) {
  GaussPoly result{GaussRational{1, 0}};
  GaussPoly base = p;
  while (true) {
    if (e & 1u) result = gauss_poly_mul(result, base);
    // Leaving before the squaring saves one large product that no remaining bit would use.
    if (e < 2) break;
    base = gauss_poly_mul(base, base);
    e >>= 1;
  }
  return result;
}

GaussRational gauss_poly_eval(const GaussPoly& p, const GaussRational& a) {
  GaussRational acc{0, 0};
  for (auto it = p.rbegin(); it != p.rend(); ++it) acc = gauss_add(gauss_mul(acc, a), *it);
  return acc;
}

GaussPoly gauss_poly_derivative(const GaussPoly& p) {
  GaussPoly out;
  for (std::size_t k = 1; k < p.size(); ++k) {
    const BigRat f(static_cast<unsigned long>(k));
    out.push_back({p[k].re * f, p[k].im * f});
  }
  return out;
}

// Long division from the top coefficient. For x^2 + 1 by x - i, the first step sets q[1] = 1 and
// leaves r = [1, i]; the second sets q[0] = i and leaves [0], so the quotient is x + i.
std::pair<GaussPoly, GaussPoly> gauss_poly_divrem(const GaussPoly& a, const GaussPoly& b) {
  const GaussPoly bt = gauss_poly_trim(b);
  GaussPoly r = gauss_poly_trim(a);
  const std::size_t c = bt.size() - 1;
  const std::size_t d = r.size() - 1;
  // The zero remainder has degree 0, so by a constant the loop below would
  // never stop.
  if (c == 0) panic("gauss_poly_divrem: the divisor must have degree at least 1");
  if (d < c) return {GaussPoly{}, std::move(r)};
  GaussPoly q(d - c + 1, GaussRational{0, 0});
  while (r.size() - 1 >= c) {
    const std::size_t u = r.size() - 1;
    // A trimmed divisor of degree >= 1 has a non-zero leading coefficient.
    const GaussRational coef = *gauss_div(r[u], bt[c]);
    q[u - c] = coef;
    for (std::size_t j = 0; j <= c; ++j) r[u - c + j] = gauss_sub(r[u - c + j], gauss_mul(coef, bt[j]));
    r[u] = GaussRational{0, 0};
    // Trimming removes at least r[u], so the degree falls on every pass and the loop ends. If it
    // falls by more than one, the skipped entries of q keep their initial zeros.
    r = gauss_poly_trim(std::move(r));
  }
  return {gauss_poly_trim(std::move(q)), std::move(r)};
}

// At step k, q is the k-th derivative and f is k!, which is never zero, so the division result can
// be dereferenced. For x^3 at a = 2 with n = 2 this gives 8, 12, 6. Past the degree q is empty and
// evaluates to 0.
std::vector<GaussRational> gauss_taylor_coefficients(const GaussPoly& p, const GaussRational& a, std::uint32_t n) {
  std::vector<GaussRational> out;
  out.reserve(n + 1);
  GaussRational f{1, 0};
  GaussPoly q = p;
  for (std::uint32_t k = 0; k <= n; ++k) {
    out.push_back(*gauss_div(gauss_poly_eval(q, a), f));
    f = gauss_mul(f, GaussRational{BigRat(static_cast<unsigned long>(k) + 1), 0});
    q = gauss_poly_derivative(q);
  }
  return out;
}

std::optional<std::vector<GaussRational>> gauss_series_inverse(const std::vector<GaussRational>& h) {
  if (h.empty() || h[0].is_zero()) return std::nullopt;
  std::vector<GaussRational> b;
  b.reserve(h.size());
  auto b0 = gauss_div(GaussRational{1, 0}, h[0]);
  if (!b0) return std::nullopt;
  b.push_back(*b0);
  for (std::size_t n = 1; n < h.size(); ++n) {
    GaussRational s{0, 0};
    // Coefficient n of h·b must vanish, which fixes b_n from the earlier b values; hence the
    // increasing order of n. For h = [1, -1, 0] the result is [1, 1, 1].
    for (std::size_t i = 1; i <= n; ++i) s = gauss_add(s, gauss_mul(h[i], b[n - i]));
    auto bn = gauss_div(GaussRational{-s.re, -s.im}, h[0]);
    if (!bn) return std::nullopt;
    b.push_back(*bn);
  }
  return b;
}

std::vector<GaussRational> gauss_series_mul(const std::vector<GaussRational>& u, const std::vector<GaussRational>& v) {
  const std::size_t n = std::max(u.size(), v.size());
  std::vector<GaussRational> out(n, GaussRational{0, 0});
  for (std::size_t i = 0; i < n; ++i) {
    // The bounds on j and i - j read coefficients beyond either input as zero. [1, 1] times [1, 1,
    // 1] gives [1, 2, 2], and the t^3 term is dropped.
    for (std::size_t j = 0; j <= i && j < u.size(); ++j) {
      if (i - j < v.size()) out[i] = gauss_add(out[i], gauss_mul(u[j], v[i - j]));
    }
  }
  return out;
}

}  // namespace veltrane
