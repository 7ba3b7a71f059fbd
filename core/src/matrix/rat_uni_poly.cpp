// Schoolbook arithmetic, division and Euclid's gcd of RatUniPoly.
#include "matrix/rat_uni_poly.hpp"

#include "base/panic.hpp"

namespace veltrane {

// Keeps polynomials over ℚ as coefficient vectors in which length alone gives the degree, so a
// result that could end in zeros passes through ratunipoly_trim before it is returned. Addition
// and subtraction share one loop. Exact quotients, the gcd, the extended gcd and fraction
// normalisation all rest on ratunipoly_divrem. Operands are expected to arrive trimmed, and no
// state outlives a call.
RatUniPoly ratunipoly_x() { return RatUniPoly{{BigRat(0), BigRat(1)}}; }
RatUniPoly ratunipoly_one() { return RatUniPoly{{BigRat(1)}}; }

RatUniPoly ratunipoly_constant(BigRat c) {
  // A stored [0] would report degree 0 and is_zero() false, so zero becomes the empty vector.
  if (c == 0) return RatUniPoly{};
  return RatUniPoly{{std::move(c)}};
}

RatUniPoly ratunipoly_trim(RatUniPoly p) {
  while (!p.coeffs.empty() && p.coeffs.back() == 0) p.coeffs.pop_back();
  return p;
}

namespace {

RatUniPoly ratunipoly_combine(const RatUniPoly& a, const RatUniPoly& b, bool subtract) {
  RatUniPoly out;
  out.coeffs.assign(std::max(a.coeffs.size(), b.coeffs.size()), BigRat(0));
  for (std::size_t i = 0; i < out.coeffs.size(); ++i) {
    if (i < a.coeffs.size()) out.coeffs[i] += a.coeffs[i];
    if (i < b.coeffs.size()) {
      if (subtract) {
        out.coeffs[i] -= b.coeffs[i];
      } else {
        out.coeffs[i] += b.coeffs[i];
      }
    }
  }
  // Leading terms can cancel: (x + 1) − x gives [1, 0], which is trimmed to [1].
  return ratunipoly_trim(std::move(out));
}

void ratunipoly_require_divisor(const RatUniPoly& b) {
  if (b.is_zero()) panic("assertion failed: !b.is_zero()");
}

}  // namespace

RatUniPoly ratunipoly_add(const RatUniPoly& a, const RatUniPoly& b) { return ratunipoly_combine(a, b, false); }
RatUniPoly ratunipoly_sub(const RatUniPoly& a, const RatUniPoly& b) { return ratunipoly_combine(a, b, true); }

RatUniPoly ratunipoly_mul(const RatUniPoly& a, const RatUniPoly& b) {
  if (a.is_zero() || b.is_zero()) return RatUniPoly{};
  RatUniPoly out;
  // Sizes 2 and 3 give 4 coefficients. The early return above keeps the unsigned − 1 from wrapping
  // for two empty operands.
  out.coeffs.assign(a.coeffs.size() + b.coeffs.size() - 1, BigRat(0));
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) {
    for (std::size_t j = 0; j < b.coeffs.size(); ++j) out.coeffs[i + j] += a.coeffs[i] * b.coeffs[j];
  }
  return ratunipoly_trim(std::move(out));
}

RatUniPoly ratunipoly_mul_owned(RatUniPoly a, RatUniPoly b) { return ratunipoly_mul(a, b); }

RatUniPoly ratunipoly_scale(const RatUniPoly& p, const BigRat& c) {
  if (p.is_zero() || c == 1) return p;
  RatUniPoly out = p;
  for (BigRat& x : out.coeffs) x *= c;
  return ratunipoly_trim(std::move(out));
}

std::pair<RatUniPoly, RatUniPoly> ratunipoly_divrem(const RatUniPoly& a, const RatUniPoly& b) {
  ratunipoly_require_divisor(b);
  RatUniPoly r = a;
  RatUniPoly q;
  // A dividend shorter than b gets one zero slot, trimmed away at the end, because the unsigned
  // difference would wrap.
  const std::size_t qlen = a.coeffs.size() >= b.coeffs.size() ? a.coeffs.size() - b.coeffs.size() + 1 : 1;
  q.coeffs.assign(qlen, BigRat(0));
  while (!r.is_zero() && r.coeffs.back() != 0 && r.degree() >= b.degree()) {
    const std::size_t k = static_cast<std::size_t>(r.degree() - b.degree());
    const BigRat t = r.lc() / b.lc();
    q.coeffs[k] += t;
    // The last j cancels the leading term exactly, so the trim lowers the degree and the loop
    // ends. For (x² − 1) / (x − 1), t = 1 at k = 1 leaves x − 1, then t = 1 at k = 0 leaves 0, so
    // q = x + 1.
    for (std::size_t j = 0; j < b.coeffs.size(); ++j) r.coeffs[k + j] -= t * b.coeffs[j];
    r = ratunipoly_trim(std::move(r));
  }
  return {ratunipoly_trim(std::move(q)), ratunipoly_trim(std::move(r))};
}

RatUniPoly RatUniPoly::exquo(const RatUniPoly& a, const RatUniPoly& b) {
  auto [q, r] = ratunipoly_divrem(a, b);
  if (!r.is_zero()) panic("RatUniPoly::exquo: not divisible");
  return q;
}

std::optional<RatUniPoly> ratunipoly_quo(const RatUniPoly& a, const RatUniPoly& b) {
  // Tested first because ratunipoly_divrem panics on a zero divisor.
  if (b.is_zero()) return std::nullopt;
  auto [q, r] = ratunipoly_divrem(a, b);
  if (!r.is_zero()) return std::nullopt;
  return q;
}

RatUniPoly ratunipoly_gcd(const RatUniPoly& a, const RatUniPoly& b) {
  RatUniPoly first = a, second = b;
  if (first.degree() < second.degree()) std::swap(first, second);
  while (!second.is_zero()) {
    RatUniPoly r = ratunipoly_divrem(first, second).second;
    first = std::move(second);
    second = std::move(r);
  }
  // Both inputs were zero; lc() must not be read from an empty vector.
  if (first.is_zero()) return first;
  const BigRat lead = first.lc();
  for (BigRat& c : first.coeffs) c /= lead;
  return ratunipoly_trim(std::move(first));
}

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> ratunipoly_xgcd(const RatUniPoly& a, const RatUniPoly& b) {
  if (b.is_zero()) {
    if (a.is_zero()) return {RatUniPoly{}, RatUniPoly{}, ratunipoly_one()};
    const BigRat inv = BigRat(1) / a.lc();
    return {ratunipoly_scale(a, inv), ratunipoly_constant(inv), RatUniPoly{}};
  }
  auto [q, r] = ratunipoly_divrem(a, b);
  auto [g, s1, t1] = ratunipoly_xgcd(b, r);
  // From g = s1·b + t1·r and r = a − q·b follows g = t1·a + (s1 − q·t1)·b. For a = x, b = x − 1
  // this yields (1, 1, −1).
  RatUniPoly t = ratunipoly_sub(s1, ratunipoly_mul(q, t1));
  return {std::move(g), std::move(t1), std::move(t)};
}

std::pair<RatUniPoly, RatUniPoly> ratunipoly_fraction_normalize(std::pair<RatUniPoly, RatUniPoly> f) {
  // num and den are references into f, so the edits below change the pair that is returned.
  auto& [num, den] = f;
  if (num.is_zero()) return {RatUniPoly{}, ratunipoly_one()};
  const RatUniPoly g = ratunipoly_gcd(num, den);
  if (!g.is_zero()) {
    if (std::optional<RatUniPoly> n = ratunipoly_quo(num, g)) num = std::move(*n);
    if (std::optional<RatUniPoly> d = ratunipoly_quo(den, g)) den = std::move(*d);
  }
  if (!den.is_zero() && den.lc() != 1) {
    // Scaling both parts by one constant keeps the value: 2x/4x cancels to 2/4 and ends as (1/2,
    // 1).
    const BigRat inv = BigRat(1) / den.lc();
    num = ratunipoly_scale(num, inv);
    den = ratunipoly_scale(den, inv);
  }
  return f;
}

}  // namespace veltrane
